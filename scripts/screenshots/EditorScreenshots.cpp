// Opens the editor in a window on the X display and photographs it with ImageMagick's `import` at every window
// size, on every page and scrolled to every row of cards, while a plucked test tone plays through the processor
// so that the meters and the spectrum move. Usage: editor_screenshots <output folder>

#include "editor/EditorRegistration.h"
#include "editor/QuarnAudioProcessorEditor.h"

#include <cmath>
#include <iostream>

namespace
{
/** Feeds the processor a plucked note every second, as the audio device would, from the message thread. */
class TestTone : private juce::Timer
{
public:
    explicit TestTone (QuarnAudioProcessor& p) : processor (p)
    {
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        startTimer (5);
    }

    ~TestTone() override
    {
        stopTimer();
        processor.releaseResources();
    }

private:
    void timerCallback() override
    {
        const auto due = (juce::int64) ((juce::Time::getMillisecondCounterHiRes() - start) * sampleRate / 1000.0);
        while (rendered + blockSize <= due)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto t = (double) ((rendered + i) % (juce::int64) sampleRate) / sampleRate;
                double sample = 0.0;
                for (int harmonic = 1; harmonic <= 6; ++harmonic)
                    sample += std::sin (2.0 * juce::MathConstants<double>::pi * 110.0 * harmonic * t) / harmonic;
                const auto value = (float) (0.5 * std::exp (-2.5 * t) * sample);
                buffer.setSample (0, i, value);
                buffer.setSample (1, i, value);
            }
            processor.processBlock (buffer, midi);
            rendered += blockSize;
        }
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;
    QuarnAudioProcessor& processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    double start = juce::Time::getMillisecondCounterHiRes();
    juce::int64 rendered = 0;
};

bool photograph (juce::Component& window, const juce::File& file)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (600);
    juce::ChildProcess import;
    const auto windowId = juce::String::toHexString ((juce::pointer_sized_int) window.getWindowHandle());
    if (! import.start (juce::StringArray { "import", "-window", "0x" + windowId, file.getFullPathName() }))
        return false;
    import.waitForProcessToFinish (20000);
    return import.getExitCode() == 0 && file.existsAsFile();
}
/** Scrolls the current page to the card titled `title`. */
void showCard (QuarnAudioProcessorEditor& editor, const juce::String& title)
{
    const auto& sections = editor.getSections();
    for (size_t card = 0; card < sections.size(); ++card)
        if (sections[card].title == title)
            editor.getJumpToModuleBox().setSelectedId ((int) card + 1, juce::sendNotificationSync);
}

/** A linear model file of `taps` taps (a plain gain for one tap); a long one takes a while to load. */
juce::File writeLinearModel (const juce::File& file, int taps)
{
    juce::MemoryOutputStream json;
    json << "{\"version\": \"0.5.4\", \"architecture\": \"Linear\", \"sample_rate\": 48000, "
         << "\"config\": {\"receptive_field\": " << taps << ", \"bias\": false}, \"weights\": [0.5";
    for (int i = 1; i < taps; ++i)
        json << ", 0.0";
    json << "]}";
    file.replaceWithText (json.toString());
    return file;
}

/** Photographs a model loading, loaded and failed, a recording running, and the cabinet after a failed
    alignment; the files go to `folder` as live-*.png. Returns the number of failed photographs. */
int photographLiveStates (QuarnAudioProcessorEditor& editor, QuarnAudioProcessor& processor, const juce::File& folder)
{
    int failures = 0;
    const auto shoot = [&] (const juce::String& name)
    {
        const auto file = folder.getChildFile ("live-" + name + ".png");
        if (photograph (editor, file))
            std::cout << file.getFullPathName() << "\n";
        else
            ++failures;
    };
    const auto files = folder.getChildFile ("live-files");
    files.createDirectory();

    editor.setPage (2);
    processor.loadNamModel (writeLinearModel (files.getChildFile ("Long Linear Model.nam"), 1 << 20).getFullPathName());
    editor.updateStatusTexts();
    shoot ("tools-model-loading");
    processor.loadNamModel (writeLinearModel (files.getChildFile ("Plexi Crunch.nam"), 1).getFullPathName());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    shoot ("tools-model-loaded");
    files.getChildFile ("Broken.nam").replaceWithText ("{ \"version\": \"0.5.4\" }");
    processor.loadNamModel (files.getChildFile ("Broken.nam").getFullPathName());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    shoot ("tools-model-failed");

    showCard (editor, "RECORDING / WAV");
    processor.recorder.start (files.getChildFile ("Take.wav"), processor.getSampleRate(),
                              processor.getTotalNumInputChannels(), AudioRecorder::sourceInput);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1500);
    shoot ("tools-recording");
    processor.recorder.stop();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    shoot ("tools-recording-saved");

    // Two responses, B too short to align.
    editor.setPage (1);
    juce::AudioBuffer<float> response (1, 2048);
    for (int i = 0; i < response.getNumSamples(); ++i)
        response.setSample (0, i, std::exp (-0.005f * (float) i) * std::sin (0.3f * (float) i));
    juce::WavAudioFormat wav;
    for (const auto& [name, length] : { std::pair { "Greenback 4x12.wav", 2048 }, { "Click.wav", 16 } })
    {
        const auto file = files.getChildFile (name);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 48000.0,
                                                                              1, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (response, 0, length);
        writer.reset();
        processor.loadCabinetImpulseAndWait (std::string_view (name) == "Click.wav" ? 1 : 0, file);
    }
    editor.updateCabSection();
    editor.autoAlignCabinets();
    shoot ("fx-cabinet-align-failed");

    editor.setPage (0);
    editor.tunerLevels.showTuner.setToggleState (true, juce::sendNotificationSync);
    showCard (editor, "04 / TUNER & LEVELS");
    shoot ("amp-tuner-on");

    processor.unloadNamModel();
    files.deleteRecursively();
    return failures;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: editor_screenshots <output folder>\n";
        return 2;
    }
    // A GUI application, as Tovir is: the framework then sets X up for a display without window manager.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    const juce::ScopedJuceInitialiser_GUI gui;
    registerEditor();

    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    QuarnAudioProcessor processor;
    const TestTone tone (processor);
    // Closed as a host closes it: the processor forgets the editor before it goes.
    const auto close = [&processor] (juce::AudioProcessorEditor* e) { processor.editorBeingDeleted (e); delete e; };
    std::unique_ptr<juce::AudioProcessorEditor, decltype (close)> opened (processor.createEditorIfNeeded(), close);
    auto& editor = dynamic_cast<QuarnAudioProcessorEditor&> (*opened);
    editor.setTopLeftPosition (0, 0);
    editor.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    editor.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    // The window size is chosen as a user does, with the header's size box.
    juce::ComboBox* sizeBox = nullptr;
    for (auto* child : editor.getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && box->getItemText (3) == "XLarge")
            sizeBox = box;
    if (sizeBox == nullptr)
        return 1;

    const char* const sizes[] = { "small", "medium", "large", "xlarge" };
    const char* const pages[] = { "amp", "fx", "tools" };
    int failures = 0;
    for (int size = 0; size < 4; ++size)
    {
        sizeBox->setSelectedId (size + 1, juce::sendNotificationSync);
        for (int page = 0; page < 3; ++page)
        {
            editor.setPage (page);
            editor.tunerLevels.showTuner.setToggleState (page == 0 && size == 1, juce::sendNotificationSync);

            int shot = 0;
            const auto takeShot = [&]
            {
                const auto file = folder.getChildFile (juce::String (sizes[size]) + "-" + pages[page] + "-"
                                                       + juce::String (++shot) + ".png");
                if (photograph (editor, file))
                    std::cout << file.getFullPathName() << "\n";
                else
                    ++failures;
            };

            // One picture per row of cards not yet well in view (the first card of a row is in the left column),
            // then the end of the page if it is not in view yet.
            auto& viewport = editor.getViewport();
            const auto sections = editor.getSections();
            for (size_t card = 0; card < sections.size(); ++card)
            {
                const bool newRow = card == 0 || sections[card].y != sections[card - 1].y;
                if (newRow && (card == 0 || sections[card].y - 10 >= viewport.getViewPositionY() + viewport.getHeight() / 2))
                {
                    editor.getJumpToModuleBox().setSelectedId ((int) card + 1, juce::sendNotificationSync);
                    takeShot();
                }
            }
            const auto lastView = editor.getModuleSurface().getHeight() - viewport.getHeight();
            if (lastView > viewport.getViewPositionY())
            {
                viewport.setViewPosition (0, lastView);
                takeShot();
            }
        }
    }
    // The states a guitarist meets while working, at the medium size.
    sizeBox->setSelectedId (2, juce::sendNotificationSync);
    failures += photographLiveStates (editor, processor, folder);

    editor.removeFromDesktop();
    return failures == 0 ? 0 : 1;
}
