#pragma once

#include "EditorTesting.h"
#include "support/ImpulseFiles.h"
#include "support/OfflineRender.h"
#include "support/SystemTesting.h"
#include "support/TestModels.h"

namespace tovir::test
{
/** An editor whose dialogs the test answers, with the user's Music and Documents folders in a fresh
    temporary home (named by a user-dirs file), so that recordings and preset proposals land there. */
struct EditorActionsFixture : ::testing::Test
{
    tovir::testing::TemporaryFolder home;
    juce::File musicFolder = home.folder.getChildFile ("Music");
    juce::File documentsFolder = home.folder.getChildFile ("Documents");
    juce::File filesFolder = home.folder.getChildFile ("files"); // what the test chooses in the dialogs
    tovir::testing::ScopedEnvironmentVariable configHome { "XDG_CONFIG_HOME", writeUserDirs() };

    QuarnAudioProcessor processor;
    ScriptedDialogs dialogs;
    OpenEditor<> editor = openEditor (processor, dialogs);

    juce::String writeUserDirs()
    {
        const auto config = home.folder.getChildFile ("config");
        config.createDirectory();
        filesFolder.createDirectory();
        config.getChildFile ("user-dirs.dirs")
            .replaceWithText ("XDG_MUSIC_DIR=\"" + musicFolder.getFullPathName() + "\"\n"
                              + "XDG_DOCUMENTS_DIR=\"" + documentsFolder.getFullPathName() + "\"\n");
        return config.getFullPathName();
    }

    /** Prepares the processor as a 48 kHz device with 128-sample blocks would. */
    void prepare()
    {
        processor.setRateAndBufferSizeDetails (48000.0, 128);
        processor.prepareToPlay (48000.0, 128);
    }

    /** A "TestGain" model file (one gain per output) named `name` in the files folder. */
    juce::File writeGainModel (const juce::String& name, std::vector<float> gains, bool gated = false)
    {
        registerTestGainArchitecture();
        const nlohmann::json config { { "inputs", 1 }, { "outputs", gains.size() }, { "gated", gated } };
        const auto file = filesFolder.getChildFile (name);
        file.replaceWithText (makeModelJson ("TestGain", config, std::move (gains)).dump());
        return file;
    }

    /** A one-channel impulse response of `length` samples at 48 kHz with the given taps. */
    juce::File writeImpulse (const juce::String& name, int length, const std::vector<std::pair<int, float>>& taps)
    {
        const auto file = filesFolder.getChildFile (name);
        EXPECT_TRUE (writeImpulseFile (file, makeTaps (length, taps), 48000.0));
        return file;
    }

    /** Runs the message loop until the background picture and impulse-response reads have ended and the
        timer has shown what they gave. */
    bool waitForReads()
    {
        const bool ended = runMessageLoopUntil ([this] { return ! editor->isReadingBackground() && ! processor.isReadingCabinetImpulses(); },
                                                60 * 1000);
        runMessageLoop (3 * QuarnAudioProcessorEditor::timerIntervalMs);
        return ended;
    }

    bool waitForModelLoads()
    {
        return runMessageLoopUntil ([this] { return processor.getNumNamLoadsInProgress() == 0; });
    }

    /** Clicks a button as the user would. */
    static void click (juce::Button& button) { button.triggerClick(); runMessageLoop (1); }
};
} // namespace tovir::test
