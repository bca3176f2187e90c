/*
 * Takes the update card from the first check to the start of the installer, against a TLS server
 * run by the test and with dialogs that the test answers. Opening an editor starts the check by
 * itself; the tests then wait for status texts, because these mark the moment when the buttons
 * have changed as well. The conditions for updating are tested at three points: when the button is
 * enabled, when it is clicked and when the question is answered. `now` is the client's clock and
 * can be moved while an editor is open. The installer is a small recording program, and quitting
 * is only counted, so the test process survives a successful update.
 */
#include "EditorTesting.h"
#include "support/SystemTesting.h"
#include "update/LoopbackTlsServer.h"
#include "update/ManifestSigning.h"
#include "update/TestClientSettings.h"

#include <juce_cryptography/juce_cryptography.h>

#include <unistd.h>

using namespace tovir::test;
using tovir::update::UpdateClient;

namespace
{
// The ellipsis is written as its UTF-8 bytes and wrapped in `CharPointer_UTF8`, since a
// `juce::String` made from a plain char literal expects ASCII. `waitForStatus` and the checks
// compare whole texts, so these constants must match the card's wording exactly.
const juce::String checking { juce::CharPointer_UTF8 ("Checking for updates\xe2\x80\xa6") };
const juce::String verified { "Update verified. Ready to install and restart." };
const juce::String refusal { "Stop playing and recording before updating. VST3 updates require the DAW to be closed." };
const juce::String confirmation { "Save your work. Tovir will close, install the verified update and reopen. Continue?" };
const juce::String installerUnverified { "The downloaded installer could not be verified. Download it again." };
const std::string manifestPath = "/updates/stable.json";

std::string contentOf (const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    // The size is passed along because a program contains zero bytes, at which a plain C string
    // would end.
    return std::string (static_cast<const char*> (data.getData()), data.getSize());
}

/** Stands in for the application object, to see whether the editor asks it to quit. */
struct QuitRecordingApplication final : juce::JUCEApplication
{
    const juce::String getApplicationName() override { return "Tovir"; }
    const juce::String getApplicationVersion() override { return UpdateClient::applicationVersion; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    // Counts the request instead of quitting, so the test can go on. Constructing the object makes
    // it the current application instance, so it has to exist before the answer that may lead to a
    // quit.
    void systemRequestedQuit() override { ++quitRequests; }

    int quitRequests = 0;
};

/** What the processor is doing when the card is looked at or the question answered. */
enum class Activity { none, recording, looperPlaying, inputAtLimit, inputAboveLimit };

const char* describe (Activity activity)
{
    switch (activity)
    {
        case Activity::none:            return "quiet";
        case Activity::recording:       return "recording";
        case Activity::looperPlaying:   return "looper playing";
        case Activity::inputAtLimit:    return "input level 0.002";
        case Activity::inputAboveLimit: return "input level 0.0021";
    }
    return "";
}

/** A processor and the update card's editor, whose client talks to the test's own update server. */
class UpdateCard : public ::testing::Test
{
protected:
    UpdateClient::Settings settings() { return makeTestClientSettings (server, now); }

    /** Serves a signed manifest offering `version`, whose installer is the stand-in application. */
    void offer (const juce::String& version)
    {
        // Size and digest are taken from the same bytes that are served below, otherwise the
        // download would fail its verification.
        const auto digest = juce::SHA256 (installer.data(), installer.size()).toHexString();
        auto payload = goodPayload (server.host(), now.load(), version, (juce::int64) installer.size(), digest);
        // The value is JSON text and so brings its own quotes; the card shows the notes without
        // them. It has to be set before signing, because the signature is made over the finished
        // payload.
        payload.set ("notes", "\"Notes for " + version.toStdString() + "\"");
        server.setAnswer (manifestPath, { .body = signManifest (payload.toJson()).toJson().toStdString() });
        server.setAnswer ("/downloads/tovir-" + version.toStdString() + "-setup", { .body = installer });
    }

    // The wrapper type is picked up during construction, so it is set just before and put back
    // just after. Processors made later are then not standalone by accident.
    static std::unique_ptr<QuarnAudioProcessor> makeProcessor (bool standalone)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                                 : juce::AudioProcessor::wrapperType_Undefined);
        auto processor = std::make_unique<QuarnAudioProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    // Constructs the editor directly instead of asking the processor for one, as this is where the
    // scripted dialogs and the client settings are handed in.
    OpenEditor<> openCard (QuarnAudioProcessor& processor)
    {
        return OpenEditor<> (new QuarnAudioProcessorEditor (processor, dialogs.makeHandle(), settings()));
    }

    /** Runs the message loop until the card shows `status`, so its buttons are as that state enables them. */
    static void waitForStatus (QuarnAudioProcessorEditor& editor, const juce::String& status)
    {
        while (editor.updates.statusLabel.getText() != status)
            runMessageLoop (20);
    }

    /** Checks, downloads and waits until the card offers the verified installer. */
    void download (QuarnAudioProcessorEditor& editor)
    {
        waitForStatus (editor, "Tovir 0.4.0 is available.");
        editor.updates.download.onClick();
        waitForStatus (editor, verified);
    }

    // The assertions in here and in `playLoop` leave only the helper when they fail, not the test
    // that called it.
    void begin (Activity activity, QuarnAudioProcessor& processor)
    {
        switch (activity)
        {
            case Activity::none: break;
            case Activity::recording:
                // `start` returns an error text, empty on success. The random name keeps
                // recordings of different cases apart in the shared folder.
                ASSERT_EQ (processor.recorder.start (configHome.folder.getChildFile (juce::Uuid().toString() + ".wav"),
                                                     48000.0, 2, 0), "");
                break;
            case Activity::looperPlaying: playLoop (processor); break;
            // Written straight into the meter value. No block is processed afterwards in these
            // cases, so nothing overwrites it.
            case Activity::inputAtLimit: processor.inputLevel = 0.002f; break;
            case Activity::inputAboveLimit: processor.inputLevel = 0.0021f; break;
        }
    }

    /** Records a block into the looper and plays it; the test releases the processor's resources. */
    void playLoop (QuarnAudioProcessor& processor)
    {
        processor.setPlayConfigDetails (2, 2, 48000.0, 128);
        processor.prepareToPlay (48000.0, 128);
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        // One block per command, as commands take effect while a block is processed. The first
        // block records 128 samples, which gives `play` something to play.
        for (const auto command : { Looper::recordOrOverdub, Looper::stop, Looper::play })
        {
            processor.pushLooperCommand (command);
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
        ASSERT_TRUE (processor.isLooperPlaying());
    }

    // The order of these members matters: the folder must exist before the variables that point
    // into it, and it outlives them on the way down.
    tovir::testing::TemporaryFolder configHome;
    // The user's roaming application-data folder, where the updates folder goes.
    const tovir::testing::ScopedEnvironmentVariable configHomeVariable { "XDG_CONFIG_HOME", configHome.folder.getFullPathName() };
    const juce::File startRecord = configHome.folder.getChildFile ("installer record");
    // The recording program finds its output path in this variable, which it inherits from the
    // test process.
    const tovir::testing::ScopedEnvironmentVariable recordFile { "TOVIR_TEST_RECORD_FILE", startRecord.getFullPathName() };
    LoopbackTlsServer server;
    // Seconds since 1970. The settings made in `settings()` follow later changes, which the test
    // with the expired manifest needs.
    std::atomic<juce::int64> now { juce::Time::currentTimeMillis() / 1000 };
    const std::string installer = contentOf (juce::File (TOVIR_RECORDING_APPLICATION));
    ScriptedDialogs dialogs;
};

struct ButtonStates
{
    bool check, download, updateRestart;

    static ButtonStates of (QuarnAudioProcessorEditor& editor)
    {
        return { editor.updates.check.isEnabled(), editor.updates.download.isEnabled(),
                 editor.updates.updateRestart.isEnabled() };
    }

    bool operator== (const ButtonStates&) const = default;
};

// GoogleTest finds this through the argument's namespace and uses it to name the buttons in a
// failure message.
void PrintTo (const ButtonStates& s, std::ostream* os)
{
    *os << "Check " << s.check << ", Download " << s.download << ", Update / Restart " << s.updateRestart;
}
} // namespace

TEST_F (UpdateCard, EverythingWaitsWhileTheClientIsBusy)
{
    // The server holds back its answer, so the client stays in the checking state for the whole
    // test.
    server.setAnswer (manifestPath, { .stallBeforeHead = true });
    auto processor = makeProcessor (true);
    auto editor = openCard (*processor);
    runMessageLoop (150);
    EXPECT_EQ (editor->updates.statusLabel.getText(), checking);
    EXPECT_EQ (ButtonStates::of (*editor), (ButtonStates { false, false, false }));
}

TEST_F (UpdateCard, UpToDateLeavesOnlyCheck)
{
    const juce::String own = UpdateClient::applicationVersion;
    // Offering the running version itself: an equal version is not an update, yet its notes are
    // shown.
    offer (own);
    auto processor = makeProcessor (true);
    auto editor = openCard (*processor);
    waitForStatus (*editor, "Tovir " + own + " is up to date.");
    EXPECT_EQ (ButtonStates::of (*editor), (ButtonStates { true, false, false }));
    EXPECT_EQ (editor->updates.notesLabel.getText(), "Notes for " + own);
}

TEST_F (UpdateCard, UpdateRestartNeedsAVerifiedDownloadInTheStandaloneApplicationAndNoRecording)
{
    struct Case
    {
        bool standalone;
        Activity activity;
        bool updateRestart;
    };
    // The looper and the input level are tested on the click, not here.
    const Case cases[] {
        { true, Activity::none, true },
        { false, Activity::none, false },
        { true, Activity::recording, false },
        { true, Activity::looperPlaying, true },
        { true, Activity::inputAboveLimit, true },
    };
    offer ("0.4.0");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.standalone ? "standalone, " : "plug-in, ") + describe (c.activity));
        auto processor = makeProcessor (c.standalone);
        auto editor = openCard (*processor);
        // Started before the waiting begins, so the activity is already under way when the card
        // sets its buttons for the new states.
        begin (c.activity, *processor);

        waitForStatus (*editor, "Tovir 0.4.0 is available.");
        EXPECT_EQ (editor->updates.notesLabel.getText(), "Notes for 0.4.0");
        // Also holds in the later cases, though an earlier one downloaded the same version: a new
        // card asks for its own download before it enables the restart.
        EXPECT_EQ (ButtonStates::of (*editor), (ButtonStates { true, true, false }));

        download (*editor);
        EXPECT_EQ (ButtonStates::of (*editor), (ButtonStates { true, false, c.updateRestart }));
        processor->releaseResources(); // ends the recording
    }
}

TEST_F (UpdateCard, UnsafeMomentsAreRefusedAndSafeOnesConfirmed)
{
    struct Case
    {
        bool standalone;
        Activity activity;
        bool refused;
    };
    const Case cases[] {
        { true, Activity::none, false },
        { false, Activity::none, true },
        { true, Activity::recording, true },
        { true, Activity::looperPlaying, true },
        { true, Activity::inputAboveLimit, true },
        { true, Activity::inputAtLimit, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.standalone ? "standalone, " : "plug-in, ") + describe (c.activity));
        // The dialogs belong to the fixture and outlive the editors. Questions are left unanswered
        // here, so they must be cleared or the counts below would include those of earlier cases.
        dialogs.messages.clear();
        dialogs.questions.clear();
        auto processor = makeProcessor (c.standalone);
        auto editor = openCard (*processor);
        begin (c.activity, *processor);

        // Clicked as a user would if the button were enabled.
        editor->updates.updateRestart.onClick();
        if (c.refused)
        {
            // A refusal is a message alone. A plug-in gets it even when nothing is playing.
            ASSERT_EQ (dialogs.messages.size(), 1u);
            EXPECT_EQ (dialogs.messages[0].icon, juce::MessageBoxIconType::InfoIcon);
            EXPECT_EQ (dialogs.messages[0].title, "Tovir update");
            EXPECT_EQ (dialogs.messages[0].message, refusal);
            EXPECT_TRUE (dialogs.questions.empty());
        }
        else
        {
            EXPECT_TRUE (dialogs.messages.empty());
            // No installer has been downloaded, but the question comes all the same: verification
            // waits until the user has agreed.
            ASSERT_EQ (dialogs.questions.size(), 1u);
            const auto& question = dialogs.questions[0].question;
            EXPECT_EQ (question.icon, juce::MessageBoxIconType::QuestionIcon);
            EXPECT_EQ (question.title, "Update Tovir");
            EXPECT_EQ (question.message, confirmation);
            EXPECT_EQ (question.firstButton, "Update");
            EXPECT_EQ (question.secondButton, "Cancel");
        }
        processor->releaseResources(); // ends the recording
    }
}

TEST_F (UpdateCard, TheAnswerIsTestedAgainstWhatChangedWhileTheQuestionWasOpen)
{
    struct Case
    {
        const char* what;
        int answer;
        Activity startedMeanwhile;
        bool reachesTheInstaller;
    };
    // Nothing is downloaded: an answer that reaches the installer shows that it cannot be verified.
    const Case cases[] {
        { "update", 1, Activity::none, true },
        { "cancel", 0, Activity::none, false },
        { "recording started", 1, Activity::recording, false },
        { "looper started", 1, Activity::looperPlaying, false },
        { "input rose", 1, Activity::inputAboveLimit, false },
    };
    QuitRecordingApplication application;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dialogs.messages.clear();
        auto processor = makeProcessor (true);
        auto editor = openCard (*processor);
        // Clicked while the processor is quiet, so the question opens; the activity begins only
        // afterwards.
        editor->updates.updateRestart.onClick();
        ASSERT_EQ (dialogs.questions.size(), 1u);

        begin (c.startedMeanwhile, *processor);
        // 1 is the first button, "Update", and 0 is "Cancel".
        dialogs.answer (c.answer);
        if (c.reachesTheInstaller)
        {
            ASSERT_EQ (dialogs.messages.size(), 1u);
            EXPECT_EQ (dialogs.messages[0].icon, juce::MessageBoxIconType::WarningIcon);
            EXPECT_EQ (dialogs.messages[0].title, "Tovir update");
            EXPECT_EQ (dialogs.messages[0].message, installerUnverified);
        }
        else
        {
            // An activity that began meanwhile ends the update without a word, just as cancelling
            // does.
            EXPECT_TRUE (dialogs.messages.empty());
        }
        EXPECT_EQ (application.quitRequests, 0);
        processor->releaseResources(); // ends the recording
    }
}

TEST_F (UpdateCard, AnAnswerAfterTheEditorClosedIsIgnored)
{
    QuitRecordingApplication application;
    auto processor = makeProcessor (true);
    auto editor = openCard (*processor);
    editor->updates.updateRestart.onClick();
    ASSERT_EQ (dialogs.questions.size(), 1u);

    // Closing the editor drops open file dialogs but not the question, whose completion therefore
    // still runs and must not touch the deleted editor.
    editor.reset();
    dialogs.answer (1);
    EXPECT_TRUE (dialogs.messages.empty());
    EXPECT_EQ (application.quitRequests, 0);
}

TEST_F (UpdateCard, AnInstallerWhoseManifestExpiredIsNotStarted)
{
    QuitRecordingApplication application;
    offer ("0.4.0");
    auto processor = makeProcessor (true);
    auto editor = openCard (*processor);
    download (*editor);

    // Two days on, the manifest accepted during the download has expired. The answer must lead to
    // a new check of it, not to a reliance on the earlier verdict.
    now = now.load() + 2 * 86400;
    editor->updates.updateRestart.onClick();
    dialogs.answer (1);
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0].icon, juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (dialogs.messages[0].title, "Tovir update");
    EXPECT_EQ (dialogs.messages[0].message, installerUnverified);
    EXPECT_EQ (application.quitRequests, 0) << "the application keeps running";
    EXPECT_FALSE (startRecord.exists());
}

TEST_F (UpdateCard, AConfirmedUpdateStartsTheInstallerAndQuits)
{
    QuitRecordingApplication application;
    offer ("0.4.0");
    auto processor = makeProcessor (true);
    auto editor = openCard (*processor);
    download (*editor);
    ASSERT_TRUE (editor->updates.updateRestart.isEnabled());

    editor->updates.updateRestart.onClick();
    dialogs.answer (1);
    EXPECT_TRUE (dialogs.messages.empty());
    // The quit is requested within the answer itself, so no message loop has to run before this
    // check.
    EXPECT_EQ (application.quitRequests, 1) << "without a further question";
    EXPECT_TRUE (dialogs.questions.empty());

    // The installer is a separate process, so its record is waited for. It receives the id of the
    // process that asked for the update, which here is the test itself.
    const auto started = tovir::testing::waitForRecord (startRecord);
    EXPECT_EQ (started.arguments, juce::StringArray ("--update", juce::String ((int) ::getpid())));
}
