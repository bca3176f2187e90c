/*
 * Gives the processor class a factory that builds a new editor around the processor passed to it.
 */
#include "editor/EditorRegistration.h"

#include "editor/QuarnAudioProcessorEditor.h"

void registerEditor() noexcept
{
    QuarnAudioProcessor::setEditorFactory ([] (QuarnAudioProcessor& processor) -> juce::AudioProcessorEditor*
    {
        return new QuarnAudioProcessorEditor (processor);
    });
}
