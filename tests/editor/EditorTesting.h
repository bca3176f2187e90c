#pragma once

#include "ScriptedDialogs.h"
#include "editor/QuarnAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace tovir::test
{
/** Closes an editor as a host does: the processor forgets it before it is deleted (the framework asserts
    otherwise). */
struct EditorCloser
{
    void operator() (juce::AudioProcessorEditor* editor) const
    {
        editor->processor.editorBeingDeleted (editor);
        delete editor;
    }
};

/** An editor the test owns and closes like a host. */
template <typename EditorType = QuarnAudioProcessorEditor>
using OpenEditor = std::unique_ptr<EditorType, EditorCloser>;

/** Opens the processor's editor as a host does. */
inline OpenEditor<> openEditor (QuarnAudioProcessor& processor)
{
    return OpenEditor<> (dynamic_cast<QuarnAudioProcessorEditor*> (processor.createEditorIfNeeded()));
}

/** An editor whose dialogs the test answers through `dialogs`. Made directly, so it is not the processor's
    active editor. */
inline OpenEditor<> openEditor (QuarnAudioProcessor& processor, ScriptedDialogs& dialogs)
{
    return OpenEditor<> (new QuarnAudioProcessorEditor (processor, dialogs.makeHandle()));
}

/** A processor with its editor open (not on the desktop), as the standalone window would create it. */
struct EditorFixture : ::testing::Test
{
    QuarnAudioProcessor processor;
    OpenEditor<> editor = openEditor (processor);
};

/** Every component under `root` (not `root` itself), depth first. */
inline void forEachDescendant (juce::Component& root, const std::function<void (juce::Component&)>& visit)
{
    for (auto* child : root.getChildren())
    {
        visit (*child);
        forEachDescendant (*child, visit);
    }
}

/** The first component under `root` of type T whose caption (button text, label text or combo box text when
    nothing is selected) is `text`. */
template <typename T>
T* findComponent (juce::Component& root, const juce::String& text)
{
    T* found = nullptr;
    forEachDescendant (root, [&] (juce::Component& component)
    {
        auto* candidate = dynamic_cast<T*> (&component);
        if (found != nullptr || candidate == nullptr)
            return;
        juce::String caption;
        if (auto* button = dynamic_cast<juce::Button*> (&component))
            caption = button->getButtonText();
        else if (auto* label = dynamic_cast<juce::Label*> (&component))
            caption = label->getText();
        else if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
            caption = box->getTextWhenNothingSelected();
        if (caption == text)
            found = candidate;
    });
    return found;
}

/** Runs the message loop for a while, so that timers and asynchronous messages are delivered. */
inline void runMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace tovir::test
