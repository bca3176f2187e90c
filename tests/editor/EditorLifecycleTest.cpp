#include "EditorTesting.h"


using namespace tovir::test;

namespace
{
/** The editor in a real window on the desktop, as the standalone application shows it. */
struct EditorWindow
{
    explicit EditorWindow (QuarnAudioProcessor& processorToShow) : processor (processorToShow)
    {
        window.setContentOwned (processor.createEditorIfNeeded(), true);
        window.setTopLeftPosition (20, 20);
        window.setVisible (true);
    }

    ~EditorWindow()
    {
        // As the standalone window does: the processor forgets the editor before the window deletes it.
        processor.editorBeingDeleted (&editor());
        window.clearContentComponent();
    }

    QuarnAudioProcessorEditor& editor() { return dynamic_cast<QuarnAudioProcessorEditor&> (*window.getContentComponent()); }

    QuarnAudioProcessor& processor;
    juce::DocumentWindow window { "Window", juce::Colours::black, juce::DocumentWindow::allButtons };
};

void renderBlocks (QuarnAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int blocks, double& phase)
{
    juce::MidiBuffer midi;
    for (int block = 0; block < blocks; ++block)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto sample = 0.4f * (float) std::sin (phase);
            phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0;
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                buffer.setSample (channel, i, sample);
        }
        processor.processBlock (buffer, midi);
    }
}
} // namespace

TEST (EditorLifecycle, OpensAndClosesRepeatedlyInAWindow)
{
    QuarnAudioProcessor processor;
    const auto desktopComponents = juce::Desktop::getInstance().getNumComponents();

    for (int round = 0; round < 12; ++round)
    {
        {
            EditorWindow shown (processor);
            ASSERT_EQ (processor.getActiveEditor(), &shown.editor());
            shown.editor().setPage (round % 3);
            runMessageLoop (30);
            EXPECT_TRUE (shown.window.isOnDesktop());
        }
        EXPECT_EQ (processor.getActiveEditor(), nullptr);
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), desktopComponents);
    }
    // Messages the closed editors left behind find nothing to act on.
    runMessageLoop (50);
}

TEST (EditorLifecycle, TheStandaloneWindowIsNamedTovir)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    QuarnAudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    EditorWindow shown (processor);
    EXPECT_EQ (shown.window.getName(), "Window");
    EXPECT_TRUE (findComponent<juce::TextButton> (shown.editor(), "Audio Settings")->isEnabled());
    runMessageLoop (50);
    EXPECT_EQ (shown.window.getName(), "Tovir");
}

TEST (EditorLifecycle, AudioSettingsNeedTheStandaloneApplication)
{
    QuarnAudioProcessor processor;
    EditorWindow shown (processor);
    EXPECT_FALSE (findComponent<juce::TextButton> (shown.editor(), "Audio Settings")->isEnabled());
    runMessageLoop (50);
    EXPECT_EQ (shown.window.getName(), "Window");
}

TEST (EditorLifecycle, SpectrumIsFedOnlyWhileItIsShown)
{
    QuarnAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 128);
    processor.prepareToPlay (48000.0, 128);
    EditorWindow shown (processor);
    auto& editor = shown.editor();
    juce::AudioBuffer<float> buffer (2, 128);
    double phase = 0.0;

    // Amp page: the view is hidden, the processor's block stays waiting.
    renderBlocks (processor, buffer, 8, phase);
    ASSERT_EQ (processor.spectrumReady.load(), 1);
    runMessageLoop (150);
    EXPECT_EQ (processor.spectrumReady.load(), 1);

    // Tools page: the editor's timer takes the block and the view shows the tone near bin 1000 / 93.75 Hz.
    editor.setPage (2);
    for (int round = 0; round < 6; ++round)
    {
        runMessageLoop (80);
        renderBlocks (processor, buffer, 4, phase);
    }
    runMessageLoop (80);
    const auto& levels = editor.getSpectrumAnalyzer()->getDisplayLevels();
    const auto peak = std::max_element (levels.begin() + 1, levels.end()) - levels.begin();
    EXPECT_NEAR ((double) peak, 1000.0 / (48000.0 / 512.0), 1.0);
    processor.releaseResources();
}

TEST (EditorLifecycle, AudioCallbackStaysRealTimeSafeWithTheEditorOpen)
{
    // In the real-time-sanitized twin, any allocation, lock or wait in the audio callback aborts this test while
    // the editor's timers read meters and take spectrum blocks between the callbacks.
    QuarnAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    EditorWindow shown (processor);
    juce::AudioBuffer<float> buffer (2, 256);
    double phase = 0.0;

    for (int page : { 0, 2, 1, 2 })
    {
        shown.editor().setPage (page);
        for (int round = 0; round < 4; ++round)
        {
            renderBlocks (processor, buffer, 6, phase);
            runMessageLoop (70);
        }
    }
    EXPECT_GT (processor.getOutputLevel(), 0.0f);
    processor.releaseResources();
}
