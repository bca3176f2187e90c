/*
 * Drives the recording card of the editor from the button press to the finished WAV file. Pressing
 * "Record WAV" makes the recordings folder, opens a chooser with a proposed name and, once a file
 * is chosen, starts the processor's recorder; audio rendered through the processor is then
 * captured until "Stop / Save". The tests follow this path and its refusals, checking the card's
 * texts and enabled buttons together with the recorder's flag and the files on disk. The processor
 * must be prepared before a recording can start.
 */
#include "EditorActionsTesting.h"

using namespace tovir::test;

namespace
{
using Chooser = EditorDialogs::Chooser;

// The middle dot is not ASCII, so the text is decoded explicitly as UTF-8 and not through the
// plain char constructor of juce::String.
const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");

struct Recording : EditorActionsFixture
{
    // Worked out from the fixture's Music folder, so a test can block it by putting a file in that
    // folder's place.
    juce::File recordingsFolder() const { return musicFolder.getChildFile ("Tovir Recordings"); }
    RecordingCard& card() { return editor->recording; }

    /** Starts a recording into `file` through "Record WAV" and the dialog. */
    void recordInto (const juce::File& file)
    {
        click (card().recordWav);
        ASSERT_TRUE (dialogs.choose (Chooser::recording, file));
    }

    void play (double seconds)
    {
        // The length in samples is the seconds times 48000, so 0.5 gives 24000. The recorder
        // counts what passes through the processor, so the time it shows follows from this and not
        // from the clock.
        const auto input = makeSine (processor.getTotalNumInputChannels(), (int) (seconds * 48000.0), 48000.0, 220.0, 0.3f);
        render (processor, input, { 48000.0, 128, false });
    }
};
} // namespace

TEST_F (Recording, RecordWavProposesANewFileInTheRecordingsFolder)
{
    prepare();
    EXPECT_EQ (card().statusLabel.getText(), "24-bit WAV" + dot + "device sample rate" + dot + "maximum 10 minutes");

    for (const auto& [sourceId, prefix] : { std::pair { 1, "Tovir-DI-" }, std::pair { 2, "Tovir-Output-" } })
    {
        // The synchronous notification lets the change take effect before the button is clicked,
        // so the proposal already uses the new source.
        card().sourceBox.setSelectedId (sourceId, juce::sendNotificationSync);
        const auto requestsBefore = dialogs.fileRequests.size();
        click (card().recordWav);
        ASSERT_TRUE (dialogs.isOpen (Chooser::recording));
        EXPECT_TRUE (recordingsFolder().isDirectory());

        const auto& request = dialogs.choosers.at (Chooser::recording).request;
        EXPECT_EQ (request.title, "Save recording as a new WAV file");
        EXPECT_EQ (request.patterns, "*.wav");
        EXPECT_EQ (request.flags, 6); // no overwrite question: the recorder refuses existing files itself
        EXPECT_EQ (request.initialFile.getParentDirectory(), recordingsFolder());
        const auto name = request.initialFile.getFileName();
        EXPECT_TRUE (name.startsWith (prefix)) << name;
        const auto stamp = name.fromFirstOccurrenceOf (prefix, false, false).upToLastOccurrenceOf (".wav", false, false);
        // The stamp is eight digits, a dash and six digits, 15 characters in all, with the dash at
        // index 8. The dash check alone would let other characters through, so the rest must be
        // digits.
        EXPECT_TRUE (stamp.length() == 15 && stamp[8] == '-' && stamp.removeCharacters ("-").containsOnly ("0123456789")) << name;

        // While the dialog is open, "Record WAV" is off and a second press opens nothing.
        EXPECT_TRUE (editor->isRecordChooserOpen());
        EXPECT_FALSE (card().recordWav.isEnabled());
        // Called directly because the button is disabled: the function itself has to refuse a
        // second chooser.
        editor->startRecording();
        EXPECT_EQ (dialogs.fileRequests.size(), requestsBefore + 1);

        // Cancelled: no file, and "Record WAV" works again.
        ASSERT_TRUE (dialogs.cancel (Chooser::recording));
        EXPECT_FALSE (editor->isRecordChooserOpen());
        EXPECT_TRUE (card().recordWav.isEnabled());
        EXPECT_EQ (recordingsFolder().getNumberOfChildFiles (juce::File::findFiles), 0);
    }
}

TEST_F (Recording, AProposedNameThatIsTakenGetsANumber)
{
    prepare();
    card().sourceBox.setSelectedId (1, juce::sendNotificationSync);
    ASSERT_TRUE (recordingsFolder().createDirectory());
    // The names of this second and the next are taken, whichever the proposal falls in.
    const auto now = juce::Time::getCurrentTime();
    // The clock may move on between here and the click. If it reads 12:00:59 now, the names ending
    // in 120059 and 120100 are both taken, so either proposal has to be numbered.
    for (const auto& time : { now, now + juce::RelativeTime::seconds (1.0) })
        ASSERT_TRUE (recordingsFolder().getChildFile ("Tovir-DI-" + time.formatted ("%Y%m%d-%H%M%S") + ".wav").create());

    click (card().recordWav);
    const auto name = dialogs.choosers.at (Chooser::recording).request.initialFile.getFileName();
    EXPECT_TRUE (name.endsWith ("(2).wav")) << name;
}

TEST_F (Recording, RecordsUntilStoppedWithTheTextsOfEachState)
{
    prepare();
    const auto typed = filesFolder.getChildFile ("take.mp3"); // the extension becomes .wav
    const auto take = filesFolder.getChildFile ("take.wav");
    recordInto (typed);
    // Without a running recording the texts and buttons checked below would have no meaning, so
    // the test ends here.
    ASSERT_TRUE (processor.recorder.recording.load());
    EXPECT_FALSE (typed.exists());
    EXPECT_TRUE (take.existsAsFile());

    EXPECT_EQ (card().statusLabel.getText(), "Recording 0.0 s" + dot + "Dry DI");
    EXPECT_FALSE (card().recordWav.isEnabled());
    EXPECT_TRUE (card().stopSave.isEnabled());
    EXPECT_FALSE (card().sourceBox.isEnabled());
    EXPECT_FALSE (card().openFolder.isEnabled());

    play (0.5);
    // The text is refreshed while the message loop runs, not by rendering, so the loop has to run
    // until the new time appears.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return card().statusLabel.getText().startsWith ("Recording 0.5 s"); }))
        << card().statusLabel.getText();

    click (card().stopSave);
    EXPECT_FALSE (processor.recorder.recording.load());
    EXPECT_EQ (card().statusLabel.getText(), "Saved: take.wav");
    EXPECT_TRUE (card().recordWav.isEnabled());
    EXPECT_FALSE (card().stopSave.isEnabled());
    EXPECT_TRUE (card().sourceBox.isEnabled());
    EXPECT_TRUE (card().openFolder.isEnabled());

    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and the argument true makes JUCE delete it even
    // if no reader can be made.
    const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (take.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ ((int) reader->numChannels, processor.getTotalNumInputChannels());
    // Half a second at 48000 Hz is 24000 samples. The exact number shows that stopping wrote
    // everything still waiting and added nothing.
    EXPECT_EQ (reader->lengthInSamples, 24000);

    // "Open Folder" needs the file itself.
    ASSERT_TRUE (take.deleteFile());
    // Refreshes the card at once, so the test need not wait for the button to notice that the file
    // is gone.
    editor->updateStatusTexts();
    EXPECT_FALSE (card().openFolder.isEnabled());

    // "Stop / Save" with nothing recording changes nothing.
    click (card().stopSave);
    EXPECT_EQ (card().statusLabel.getText(), "Saved: take.wav");
}

TEST_F (Recording, TheProcessedOutputIsRecordedWithTheOutputChannels)
{
    prepare();
    // Source 2 is the processed output, so the file must have the output's channel count, where
    // the dry source has the input's.
    card().sourceBox.setSelectedId (2, juce::sendNotificationSync);
    const auto take = filesFolder.getChildFile ("out.wav");
    recordInto (take);
    EXPECT_EQ (card().statusLabel.getText(), "Recording 0.0 s" + dot + "Tovir output");
    play (0.1);
    click (card().stopSave);

    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (take.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ ((int) reader->numChannels, processor.getTotalNumOutputChannels());
}

TEST_F (Recording, RefusedStartsAreShownInAnAlertAndNothingRecords)
{
    const auto existing = filesFolder.getChildFile ("earlier.wav");
    ASSERT_TRUE (existing.replaceWithText ("an earlier take"));

    struct Case { bool prepared; juce::File chosen; juce::String text; };
    // The unprepared case must come first, because the loop prepares the processor for the second
    // one and never undoes it. The literal is split before "192" because a hexadecimal escape
    // would otherwise take in the digits that follow it.
    const Case cases[] = {
        { false, filesFolder.getChildFile ("new.wav"), juce::String::fromUTF8 ("Start the audio device first (32\xe2\x80\x93" "192 kHz, mono/stereo).") },
        { true, existing, "Choose a new filename; recordings are never overwritten." },
    };
    for (const auto& c : cases)
    {
        if (c.prepared)
            prepare();
        dialogs.messages.clear();
        recordInto (c.chosen);
        ASSERT_EQ (dialogs.messages.size(), 1u) << c.text;
        EXPECT_EQ (dialogs.messages[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (dialogs.messages[0].title, "Recording");
        EXPECT_EQ (dialogs.messages[0].message, c.text);
        // The flag is checked besides the alert, since a refusal that still left the recorder
        // running would look the same on screen.
        EXPECT_FALSE (processor.recorder.recording.load());
        EXPECT_TRUE (card().recordWav.isEnabled());
    }
    EXPECT_EQ (existing.loadFileAsString(), "an earlier take");
    EXPECT_FALSE (filesFolder.getChildFile ("new.wav").exists());
}

TEST_F (Recording, ARecordingsFolderThatCannotBeMadeIsReported)
{
    prepare();
    // With a file in place of the Music folder, the recordings folder below it cannot be made, and
    // the action stops before its dialog opens.
    ASSERT_TRUE (musicFolder.replaceWithText ("a file where the Music folder should be"));
    click (card().recordWav);
    EXPECT_FALSE (dialogs.isOpen (Chooser::recording));
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0].title, "Recording");
    EXPECT_EQ (dialogs.messages[0].message, "The folder \"" + recordingsFolder().getFullPathName()
                                                + "\" could not be created (File exists).");
    // The chooser flag must not stay set on this early way out, or "Record WAV" would remain
    // disabled.
    EXPECT_FALSE (editor->isRecordChooserOpen());
    EXPECT_TRUE (card().recordWav.isEnabled());
}

TEST_F (Recording, AChosenFolderThatIsMissingIsMadeAndOneThatCannotBeIsReported)
{
    prepare();
    const auto plainFile = filesFolder.getChildFile ("plain.txt");
    ASSERT_TRUE (plainFile.replaceWithText ("a file, not a folder"));

    // The parent of the chosen file is itself a plain file, so the failure comes after the dialog
    // and not before it.
    recordInto (plainFile.getChildFile ("take.wav"));
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0].title, "Recording");
    EXPECT_EQ (dialogs.messages[0].message, "The folder \"" + plainFile.getFullPathName() + "\" could not be created (File exists).");
    EXPECT_FALSE (processor.recorder.recording.load());
    EXPECT_TRUE (card().recordWav.isEnabled());

    dialogs.messages.clear();
    // Two folder levels are missing here. The recording must start, which also shows that the
    // failed attempt before it left nothing blocked.
    const auto take = filesFolder.getChildFile ("new/session/take.wav");
    recordInto (take);
    EXPECT_TRUE (dialogs.messages.empty());
    ASSERT_TRUE (processor.recorder.recording.load());
    play (0.1);
    click (card().stopSave);
    EXPECT_TRUE (take.existsAsFile());
}
