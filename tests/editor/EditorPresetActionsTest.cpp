/*
 * Drives the editor's preset actions end to end: a test clicks a button, answers the recorded
 * dialogs in the user's place, then compares the processor's state bytes, the files on disk and
 * the messages shown. Saving passes through a name entry, a file chooser and, in one case, a
 * replace question, so the answers must come in that order. The dialogs object lives as long as
 * the test and keeps its messages until they are cleared, which is why loops clear it before the
 * step they check. Where only the reader matters, the window is skipped and presetFile::read is
 * called directly.
 */
#include "EditorActionsTesting.h"

#include "editor/PresetFile.h"
#include "limits/OutsideInputLimits.h"
#include "processor/state/StateReadBack.h"
#include "support/HostileXml.h"
#include "support/NonRegularPaths.h"
#include "support/SavedStates.h"
#include "support/UnusualFileNames.h"
#include "support/XmlDocuments.h"
#include "support/SmallStack.h"

using namespace tovir::test;

namespace
{
using Chooser = EditorDialogs::Chooser;

// Most helpers return void because they use ASSERT macros, which leave the current function on
// failure. That ends only the helper: the calling test goes on after it, with the failure already
// recorded.
struct PresetActions : EditorActionsFixture
{
    /** "Save Preset" with `typedName`, answered with Save; the save dialog is then open. */
    void enterPresetName (const juce::String& typedName)
    {
        click (editor->presets.savePreset);
        // Exactly one entry may be waiting here, so an earlier name entry must be answered before
        // this helper is called again.
        ASSERT_EQ (dialogs.textEntries.size(), 1u);
        ASSERT_TRUE (dialogs.enterText (1, typedName));
    }

    /** Saves the current state through the dialogs as `chosen`. */
    void savePresetAs (const juce::File& chosen)
    {
        // The typed name only shapes the proposal. The file that gets written follows from the one
        // handed to the chooser, so any name will do.
        enterPresetName ("Any");
        ASSERT_TRUE (dialogs.choose (Chooser::preset, chosen));
    }

    // Returns only after the pending reads are done, so the caller can check state and messages
    // straight away. A refused file is no failure here: the message it leaves behind is for the
    // test to judge.
    void loadPreset (const juce::File& file)
    {
        click (editor->presets.loadPreset);
        ASSERT_TRUE (dialogs.choose (Chooser::preset, file));
        ASSERT_TRUE (waitForReads());
    }

    /** Saves the current state as `target` through the dialogs, answered in the child process that
        `runInChild` makes; expects the one message that names the target and `cause`, and says that the
        file that was there was left as it was exactly when one `existed`. */
    void expectSaveRefused (const std::function<std::optional<int> (const std::function<int()>&)>& runInChild,
                            const juce::File& target, const juce::String& cause, bool existed)
    {
        enterPresetName ("Any");
        // The whole message is compared, not a part of it, so a wrong cause, a missing last
        // sentence or one added without reason all fail.
        const auto expected = "The preset could not be saved as \"" + target.getFullPathName() + "\". " + cause
                              + (existed ? " The file that was there was left as it was." : "");
        // Only an int comes back, because what a child process changes in `dialogs` stays in its
        // own memory. The message is therefore compared inside the callback, where 1 means exactly
        // one message with the expected text.
        const auto outcome = runInChild ([&]
        {
            dialogs.messages.clear();
            dialogs.choose (Chooser::preset, target);
            return dialogs.messages.size() == 1 && dialogs.messages[0].message == expected ? 1 : 0;
        });
        // If the callback ran in a child, this process's chooser is still open and is closed here.
        // If it ran in this process, the chooser has been answered already, so the result of
        // cancel is not checked.
        dialogs.cancel (Chooser::preset);
        // No value means that no answer came back at all, which is kept apart from 0, the answer
        // for a wrong message.
        ASSERT_TRUE (outcome.has_value());
        EXPECT_EQ (*outcome, 1) << expected;
    }

    /** Reads a preset file holding a state around `text`, smaller than the limit on its size, on a small stack. */
    presetFile::ReadResult readPresetHolding (const std::string& text)
    {
        // A larger text could be refused for its size alone, which would prove nothing about its
        // content. This is EXPECT and not ASSERT because the function returns a value.
        EXPECT_LT (text.size(), (size_t) tovir::limits::maxStateBytes);
        juce::MemoryOutputStream bytes;
        // The state is framed by hand as a marker, the text's byte count, the text and a closing
        // zero byte that the count leaves out. This way text that no XmlElement would produce
        // still reaches the reader as a state.
        bytes.writeInt (0x21324356);
        bytes.writeInt ((int) text.size());
        bytes.write (text.data(), text.size());
        bytes.writeByte (0);
        const auto file = filesFolder.getChildFile ("outside.glimmor");
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize()));

        presetFile::ReadResult read;
        // A reader that recursed once per nesting level would run out of stack here, so returning
        // at all is part of what is tested.
        tovir::testing::runOnSmallStack ([&] { read = presetFile::read (file); });
        return read;
    }

    // These are the same bytes a preset file holds, so comparing two results covers the
    // parameters, the cabinet paths and the background path at once.
    juce::MemoryBlock currentState()
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return state;
    }
};
} // namespace

TEST_F (PresetActions, SaveAsksForANameAndProposesItInTheDocumentsFolder)
{
    // The typed text is trimmed, so "  Lead Tone \t" proposes "Lead Tone.glimmor". Text that is
    // empty after trimming falls back to "MyPreset", the name the entry starts with.
    struct Case { const char* typed; const char* proposed; };
    const Case cases[] = {
        { "  Lead Tone \t", "Lead Tone.glimmor" },
        { "", "MyPreset.glimmor" },
        { "   ", "MyPreset.glimmor" },
        { "crunch.v2", "crunch.glimmor" }, // the extension replaces what follows the last dot
    };

    // "Cancel" in the name entry ends the action, and makes nothing.
    click (editor->presets.savePreset);
    // The first argument is the button's result: 0 is "Cancel" and 1 is "Save".
    ASSERT_TRUE (dialogs.enterText (0, "Ignored"));
    EXPECT_FALSE (dialogs.isOpen (Chooser::preset));
    // The folder is made only once a name has been accepted, so cancelling must leave no trace on
    // disk.
    EXPECT_FALSE (documentsFolder.exists());

    for (const auto& c : cases)
    {
        click (editor->presets.savePreset);
        // A count of one on every pass also shows that the entry answered in the pass before has
        // left the list.
        ASSERT_EQ (dialogs.textEntries.size(), 1u);
        // This refers into the list of waiting entries, so it is read before enterText answers the
        // entry.
        const auto& entry = dialogs.textEntries.front().entry;
        EXPECT_EQ (entry.title, "Save Preset");
        EXPECT_EQ (entry.message, "Enter preset name");
        EXPECT_EQ (entry.fieldName, "presetName");
        EXPECT_EQ (entry.initialText, "MyPreset");
        EXPECT_EQ (entry.fieldLabel, "Name:");
        EXPECT_EQ (entry.firstButton, "Save");
        EXPECT_EQ (entry.secondButton, "Cancel");
        ASSERT_TRUE (dialogs.enterText (1, c.typed));

        ASSERT_TRUE (dialogs.isOpen (Chooser::preset)) << c.typed;
        const auto& request = dialogs.choosers.at (Chooser::preset).request;
        EXPECT_EQ (request.title, "Save preset");
        EXPECT_EQ (request.patterns, "*.glimmor");
        EXPECT_EQ (request.flags, 0x86);
        EXPECT_EQ (request.initialFile, documentsFolder.getChildFile (c.proposed)) << c.typed;
        // Each pass closes its chooser, so the request checked in the next pass can only be a new
        // one.
        ASSERT_TRUE (dialogs.cancel (Chooser::preset));
    }
}

TEST_F (PresetActions, ASavedPresetLoadsBackStateAndPathsAndTheLabelsShowThemAtOnce)
{
    const auto ir = writeImpulse ("cab.wav", 512, { { 0, 1.0f } });
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, ir));
    setParameter (processor, "drive", 7.5f);
    // The expected bytes are taken before the save, so a save that altered the processor's state
    // would show up in the comparison as well.
    const auto saved = currentState();

    // The chosen name has no extension, so "mine" must end up on disk as "mine.glimmor".
    savePresetAs (filesFolder.getChildFile ("mine"));
    const auto file = filesFolder.getChildFile ("mine.glimmor");
    ASSERT_TRUE (file.existsAsFile());
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    // A preset file is the processor's state byte for byte, with nothing added around it.
    EXPECT_EQ (written, saved);
    EXPECT_TRUE (dialogs.messages.empty());

    // Slot and parameter are both moved away from the saved values. Otherwise a load that did
    // nothing would pass.
    processor.clearCabinetSlot (0);
    setParameter (processor, "drive", 2.0f);
    editor->updateCabSection();
    // The label must first show the empty slot, or the check after the load could be satisfied by
    // a text left over from before.
    ASSERT_EQ (editor->cabinet.slotALabel.getText(), "A: Slot A (Default)");

    loadPreset (file);
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 7.5f);
    EXPECT_EQ (processor.getCabinetFileA(), ir);
    EXPECT_EQ (editor->cabinet.slotALabel.getText(), "A: cab.wav"); // without waiting for the timer
    EXPECT_EQ (currentState(), saved);
    EXPECT_TRUE (dialogs.messages.empty());

    // The load dialog as the table gives it.
    click (editor->presets.loadPreset);
    const auto& request = dialogs.choosers.at (Chooser::preset).request;
    EXPECT_EQ (request.title, "Load preset");
    EXPECT_EQ (request.patterns, "*.glimmor");
    EXPECT_EQ (request.flags, 5);
    // Unlike the save dialog, the load dialog is given no starting file or folder.
    EXPECT_EQ (request.initialFile, juce::File());
}

// The editor asks its own question only when it adds the extension and thereby arrives at a file
// the dialog never showed. Answer 0 keeps that file and answer 1 replaces it.
TEST_F (PresetActions, TheAddedExtensionIsAskedAboutBeforeAnExistingFileIsReplaced)
{
    const auto existing = filesFolder.getChildFile ("mine.glimmor");
    ASSERT_TRUE (existing.replaceWithText ("the user's older preset"));

    // The dialog asked about "mine"; "mine.glimmor" is another file, so the editor asks.
    savePresetAs (filesFolder.getChildFile ("mine"));
    ASSERT_EQ (dialogs.questions.size(), 1u);
    const auto& question = dialogs.questions.front().question;
    EXPECT_EQ (question.title, "Save preset");
    EXPECT_TRUE (question.message.contains ("mine.glimmor")) << question.message;
    EXPECT_EQ (question.firstButton, "Replace");
    ASSERT_TRUE (dialogs.answer (0));
    EXPECT_EQ (existing.loadFileAsString(), "the user's older preset");

    // The same choice asks again, because the refusal above is not remembered.
    savePresetAs (filesFolder.getChildFile ("mine"));
    ASSERT_TRUE (dialogs.answer (1));
    juce::MemoryBlock written;
    ASSERT_TRUE (existing.loadFileAsData (written));
    EXPECT_EQ (written, currentState());

    // A name with an extension is written as chosen: the dialog has asked about exactly that file.
    const auto xml = filesFolder.getChildFile ("mine.xml");
    ASSERT_TRUE (xml.replaceWithText ("old"));
    savePresetAs (xml);
    // Both earlier questions were answered, so a question found here could only come from choosing
    // "mine.xml".
    EXPECT_TRUE (dialogs.questions.empty());
    juce::MemoryBlock writtenAsXml;
    ASSERT_TRUE (xml.loadFileAsData (writtenAsXml));
    EXPECT_EQ (writtenAsXml, currentState());
}

TEST_F (PresetActions, AFreshAccountSavesIntoTheProposedFolderWhichIsMadeForIt)
{
    // A new user's home has no Documents folder: it is made before the save dialog opens, since the dialog
    // opens in the home folder, and saves there, when the proposal's folder is missing.
    ASSERT_FALSE (documentsFolder.exists());
    enterPresetName ("My Crunch");
    EXPECT_TRUE (documentsFolder.isDirectory());
    const auto proposal = dialogs.choosers.at (Chooser::preset).request.initialFile;
    ASSERT_EQ (proposal, documentsFolder.getChildFile ("My Crunch.glimmor"));
    // The proposal is accepted unchanged, as by a user who just presses Save. This works only if
    // the folder exists by then.
    ASSERT_TRUE (dialogs.choose (Chooser::preset, proposal));
    // GoogleTest evaluates the streamed text only when the check fails, that is when there is at
    // least one message, so reading messages[0] is within bounds. The same form is used further
    // down.
    EXPECT_TRUE (dialogs.messages.empty()) << dialogs.messages[0].message;
    juce::MemoryBlock written;
    ASSERT_TRUE (proposal.loadFileAsData (written));
    EXPECT_EQ (written, currentState());

    // Several missing levels are made as well.
    const auto deeper = filesFolder.getChildFile ("missing/folder/p.glimmor");
    // Neither "missing" nor "missing/folder" exists, and here the folders are made after the
    // choice, not before the dialog.
    savePresetAs (deeper);
    EXPECT_TRUE (dialogs.messages.empty());
    EXPECT_TRUE (deeper.existsAsFile());
}

// Failing to make the proposed folder is not reported, because the user may still choose another
// place. Only a failure at the chosen target ends the save.
TEST_F (PresetActions, ADocumentsFolderThatCannotBeMadeStillLetsTheUserChooseWhere)
{
    // A file where the folder would be: the save dialog opens all the same, and the user picks a folder there.
    ASSERT_TRUE (documentsFolder.replaceWithText ("not a folder"));
    enterPresetName ("Clean");
    ASSERT_TRUE (dialogs.isOpen (Chooser::preset));
    EXPECT_TRUE (documentsFolder.existsAsFile());
    EXPECT_TRUE (dialogs.messages.empty());

    const auto elsewhere = filesFolder.getChildFile ("Clean.glimmor");
    ASSERT_TRUE (dialogs.choose (Chooser::preset, elsewhere));
    EXPECT_TRUE (elsewhere.existsAsFile());
}

TEST_F (PresetActions, AFailedSaveNamesItsCauseAndLeavesWhatWasThere)
{
    // The folder holds a file, so a save that removed the folder to make room for the preset would
    // be noticed.
    const auto folderInTheWay = filesFolder.getChildFile ("taken.glimmor");
    ASSERT_TRUE (folderInTheWay.createDirectory());
    ASSERT_TRUE (folderInTheWay.getChildFile ("inside.txt").replaceWithText ("kept"));
    const auto plainFile = filesFolder.getChildFile ("plain.txt");
    ASSERT_TRUE (plainFile.replaceWithText ("a file, not a folder"));

    struct Case { juce::File target; juce::String cause; };
    // The first target is itself a folder. The second would need a folder where a plain file
    // stands, and its expected cause stops at the opening bracket because the system's own error
    // text follows there.
    const Case cases[] = {
        { folderInTheWay, "A folder of that name is in the way." },
        { plainFile.getChildFile ("p.glimmor"), "The folder \"" + plainFile.getFullPathName() + "\" could not be created (" },
    };
    for (const auto& c : cases)
    {
        dialogs.messages.clear();
        savePresetAs (c.target);
        ASSERT_EQ (dialogs.messages.size(), 1u) << c.target.getFullPathName();
        EXPECT_EQ (dialogs.messages[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (dialogs.messages[0].title, "Save preset");
        const auto& message = dialogs.messages[0].message;
        // Only the beginning is compared, which leaves the system's error text open.
        EXPECT_TRUE (message.startsWith ("The preset could not be saved as \"" + c.target.getFullPathName() + "\". " + c.cause))
            << message;
        EXPECT_FALSE (message.contains ("left as it was")) << "nothing was there: " << message;
    }
    EXPECT_TRUE (folderInTheWay.isDirectory());
    EXPECT_EQ (folderInTheWay.getChildFile ("inside.txt").loadFileAsString(), "kept");
    EXPECT_EQ (plainFile.loadFileAsString(), "a file, not a folder");
    // Nothing of the temporary files is left behind.
    EXPECT_EQ (filesFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2);
}

TEST_F (PresetActions, AFolderWithoutWriteAccessIsNamedAsTheCause)
{
    const auto locked = filesFolder.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    const auto existing = locked.getChildFile ("old.glimmor");
    ASSERT_TRUE (existing.replaceWithText ("the user's older preset"));
    // With mode 0555 the folder can be listed and entered, but nothing can be created, renamed or
    // removed in it. The preset inside keeps its own permissions.
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);

    // The dialog is answered without root's rights, in a child process when the tests run as root.
    const auto cause = "No file can be created in the folder \"" + locked.getFullPathName() + "\" (Permission denied).";
    expectSaveRefused (tovir::testing::runUnprivileged, locked.getChildFile ("new.glimmor"), cause, false);
    // Replacing a preset fails with the same cause as making a new one, although the old file
    // itself is not locked: the save needs to create a file beside it. Only the closing sentence
    // about the old file differs.
    expectSaveRefused (tovir::testing::runUnprivileged, existing, cause, true);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (existing.loadFileAsString(), "the user's older preset");
    EXPECT_FALSE (locked.getChildFile ("new.glimmor").exists());
}

// A file-size limit stands for a disk that fills up part way through the preset: it was reported as saved
// when the state fitted the file stream's buffer, with the first bytes written over the user's preset.
TEST_F (PresetActions, ASaveCutShortByAFullDiskIsReportedAndLeavesWhatWasThere)
{
    // The limit is in bytes and must lie below the size of the state, which the next check makes
    // sure of. Otherwise the save would fit and nothing would be cut short.
    constexpr rlim_t limit = 512;
    ASSERT_GT (currentState().getSize(), (size_t) limit);
    const auto existing = filesFolder.getChildFile ("old.glimmor");
    ASSERT_TRUE (existing.replaceWithText ("the user's older preset"));

    // This binds the limit, so that the helper has the one-argument form expectSaveRefused takes.
    // The lambda needs no capture because `limit` is a constant expression.
    const auto underTheLimit = [] (const std::function<int()>& check) { return tovir::testing::runWithFileSizeLimit (limit, check); };
    const auto cause = "Writing to the folder \"" + filesFolder.getFullPathName() + "\" failed (File too large).";
    expectSaveRefused (underTheLimit, filesFolder.getChildFile ("new.glimmor"), cause, false);
    expectSaveRefused (underTheLimit, existing, cause, true);
    EXPECT_EQ (existing.loadFileAsString(), "the user's older preset");
    // A count of one shows both that "new.glimmor" was not left half written and that no temporary
    // file remains.
    EXPECT_EQ (filesFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "only the old preset";
}

TEST_F (PresetActions, PresetsNestedFarTooDeepAreRefusedOnASmallStack)
{
    auto documents = deeplyNestedDocuments ("Parameters", "cc_drive=\"3\"", 200000);
    // Never closed, so that it stays within the size a preset may have.
    std::string open;
    // Each level takes 3 bytes, so 900000 levels come to 2.7 million bytes and stay below the 4 MB
    // limit. With closing tags each would take 7 bytes, 6.3 million in all, and the size check
    // could refuse the file instead.
    for (int i = 0; i < 900000; ++i)
        open += "<g>";
    documents.push_back ({ "900000 levels never closed", "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Parameters>" + open, true });

    for (const auto& document : documents)
    {
        SCOPED_TRACE (document.trick);
        const auto read = readPresetHolding (document.text);
        // However a document nests, the user reads the same sentence as for any damaged file, and
        // no partial state is handed out with it.
        EXPECT_EQ (read.error, "The file is not a Tovir preset, or it is damaged. The current sound was kept.");
        EXPECT_TRUE (read.state.isEmpty());
    }
}

TEST_F (PresetActions, PresetsPastTheReadersBoundsAreRefusedOnASmallStack)
{
    using tovir::limits::maxXmlDistinctNames;
    // The documents use the root name and the attribute of a Tovir state, so a refusal cannot be
    // put down to a foreign root element.
    const std::string root = "Parameters", rootAttributes = "cc_drive=\"3\"";
    struct Case { const char* what; std::string text; bool taken; };
    // The wrapper already uses three names, so maxXmlDistinctNames - 3 generated ones reach the
    // limit exactly and are taken, while one more is refused. An entity used only a few times is
    // refused too, which shows that entities are not judged by the size they expand to.
    const Case cases[] = {
        // Their names, with "Parameters", "cc_drive" and the children's "n".
        { "distinct names at the limit", manyDistinctNames (root, rootAttributes, maxXmlDistinctNames - 3), true },
        { "one distinct name past the limit", manyDistinctNames (root, rootAttributes, maxXmlDistinctNames - 2), false },
        { "300000 distinct names", manyDistinctNames (root, rootAttributes, 300000), false },
        { "attribute-list defaults", attributeListDefaults (root, rootAttributes, 4000, 60000), false },
        { "an entity used a few times", entityExpansion (root, rootAttributes, 30, 3), false },
        { "a 4 MB preset expanding thirtyfold", entityExpansion (root, rootAttributes, 100, 1300000), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto read = readPresetHolding (c.text);
        // An empty error stands for success, and the state must then be filled. Error and state
        // are checked together so that a refusal never comes with data.
        EXPECT_EQ (read.error, c.taken ? "" : "The file is not a Tovir preset, or it is damaged. The current sound was kept.");
        EXPECT_EQ (read.state.isEmpty(), ! c.taken);
    }
}

TEST_F (PresetActions, PathsHoldingAnyCharacterAFileNameMayHoldSurviveAPresetAndASnapshot)
{
    // The framework writes control characters as references that XML 1.0 refuses: Tovir once refused the
    // presets it had saved itself, and snapshots did nothing.
    for (const auto& name : unusualFileNames())
    {
        // The trace gives the name's bytes in hexadecimal, since the names may hold characters
        // that cannot be printed.
        SCOPED_TRACE (juce::String::toHexString (name.toRawUTF8(), (int) name.getNumBytesAsUTF8()));
        const auto ir = writeImpulse (name + ".wav", 64, { { 0, 1.0f } });
        // Only the path is under test, so no image is written there. The state has to carry the
        // text whether or not the file exists.
        const auto background = filesFolder.getChildFile (name + ".png").getFullPathName();
        ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, ir));
        processor.setBackgroundImagePath (background);
        setParameter (processor, "drive", 7.5f);
        const auto saved = currentState();
        // Puts all three restored values back to something else before each way of restoring, so
        // that the second cannot pass on what the first one left.
        const auto clear = [this]
        {
            processor.clearCabinetSlot (0);
            processor.setBackgroundImagePath ({});
            setParameter (processor, "drive", 2.0f);
        };
        // The three single checks tell which value was lost. The comparison of the whole state
        // then catches any other difference.
        const auto expectRestored = [&] (const char* how)
        {
            EXPECT_EQ (processor.getCabinetFileA(), ir) << how;
            EXPECT_EQ (processor.getBackgroundImagePath(), background) << how;
            EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 7.5f) << how;
            EXPECT_EQ (currentState(), saved) << how;
        };

        const auto file = filesFolder.getChildFile ("unusual.glimmor");
        // From the second name on this file already exists. It is chosen with its extension, so it
        // is replaced without a question from the editor.
        savePresetAs (file);
        EXPECT_EQ (presetFile::read (file).error, "");
        clear();
        loadPreset (file);
        EXPECT_TRUE (dialogs.messages.empty());
        expectRestored ("from the preset");

        // Snapshot A takes the full state and B the cleared one. Going to B and back then shows
        // that the paths come from snapshot A and not from the live state.
        click (editor->presets.captureA);
        clear();
        click (editor->presets.captureB);
        click (editor->presets.compareB); // on: B
        EXPECT_EQ (processor.getCabinetFileA(), juce::File());
        click (editor->presets.compareB); // off: A
        // Going back to A brings the cabinet path back too, so pending reads are finished before
        // the results are compared.
        ASSERT_TRUE (waitForReads());
        expectRestored ("from snapshot A");
        dialogs.messages.clear();
    }
}

TEST_F (PresetActions, AFileThatIsNoPresetIsRefusedAndTheSoundStays)
{
    setParameter (processor, "drive", 3.0f);
    juce::MemoryBlock valid;
    {
        // The valid state comes from a second processor with another drive value. If it were
        // applied by mistake, drive would read 9 instead of 3.
        QuarnAudioProcessor other;
        setParameter (other, "drive", 9.0f);
        other.getStateInformation (valid);
    }
    juce::MemoryBlock otherRoot;
    // Well-formed XML in the right framing, but with another root element: the root's name alone
    // must be enough to refuse it.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("Settings"), otherRoot);
    juce::MemoryBlock tooLarge (valid);
    // The added bytes are zeros and the state in front of them stays whole, so only the size can
    // be the reason for refusing it.
    tooLarge.setSize ((size_t) tovir::limits::maxStateBytes + 1, true); // a valid state, padded past the limit

    struct Case { const char* name; juce::MemoryBlock bytes; const char* reason; };
    // The cut case keeps the first half of the valid state. The noise case counts 22 bytes because
    // the literal's closing zero is included after its 21 characters.
    const Case cases[] = {
        { "empty", {}, "not a Tovir preset" },
        { "cut", juce::MemoryBlock (valid.getData(), valid.getSize() / 2), "not a Tovir preset" },
        { "noise", juce::MemoryBlock ("\x13\x37 not a state at all", 22), "not a Tovir preset" },
        { "other root", otherRoot, "not a Tovir preset" },
        { "too large", tooLarge, "too large to be a Tovir preset" },
    };
    const auto before = currentState();
    for (const auto& c : cases)
    {
        const auto file = filesFolder.getChildFile (juce::String (c.name) + ".glimmor");
        // Given no bytes, JUCE's replaceWithData deletes the file instead of writing an empty one.
        // The empty case therefore passes here by its second condition, and its file is made by
        // create() in the next step.
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()) || c.bytes.isEmpty());
        ASSERT_TRUE (file.existsAsFile() || file.create().wasOk());
        dialogs.messages.clear();

        loadPreset (file);
        ASSERT_EQ (dialogs.messages.size(), 1u) << c.name;
        EXPECT_EQ (dialogs.messages[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (dialogs.messages[0].title, "Load preset");
        EXPECT_TRUE (dialogs.messages[0].message.contains (c.reason)) << dialogs.messages[0].message;
        // The message must name the file as well as the reason, since the dialog that showed the
        // name is closed by then.
        EXPECT_TRUE (dialogs.messages[0].message.contains (file.getFileName()));
        EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 3.0f) << c.name;
        EXPECT_EQ (currentState(), before) << c.name;
    }

    // The same state within the limit loads.
    const auto good = filesFolder.getChildFile ("good.glimmor");
    // This is the counterpart to the refusals: the bytes that were cut and padded above are
    // accepted when left whole, so the refusals came from the damage.
    ASSERT_TRUE (good.replaceWithData (valid.getData(), valid.getSize()));
    dialogs.messages.clear();
    loadPreset (good);
    EXPECT_TRUE (dialogs.messages.empty());
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 9.0f);
}

TEST_F (PresetActions, APathThatNamesNoRegularFileIsRefusedWithoutWaiting)
{
    // The chooser runs on the message thread: opening a FIFO there would wait for a writer with the window.
    const NonRegularPaths nonRegular;
    ASSERT_TRUE (nonRegular.wereMade());
    const auto toFile = [] (const std::filesystem::path& path) { return juce::File (juce::String (path.string())); };
    // The middle of the sentence comes from the same function the platform code provides for each
    // kind of path, so this test fixes the sentence around it and not the wording for the kind.
    const auto refusal = [] (const NonRegularPaths::Path& c)
    {
        return "The preset path " + juce::String (tovir::platform::namesNoFile (c.kind)) + ". The current sound was kept.";
    };
    for (const auto& c : nonRegular.all())
    {
        // Each kind goes straight to the reader here. A blocking open would show as a test that
        // hangs, not as a failed check.
        const auto read = presetFile::read (toFile (c.path));
        EXPECT_EQ (read.error, refusal (c)) << c.what;
        EXPECT_TRUE (read.state.isEmpty()) << c.what;
    }

    // Chosen in the window, the FIFO is reported there and the sound stays.
    setParameter (processor, "drive", 3.0f);
    const auto before = currentState();
    dialogs.messages.clear();
    const auto fifo = toFile (nonRegular.fifo().path);
    loadPreset (fifo);
    ASSERT_EQ (dialogs.messages.size(), 1u);
    // The window puts the file's name in front of the reader's own error text, which does not
    // contain it.
    EXPECT_EQ (dialogs.messages[0].message, "\"" + fifo.getFileName() + "\": " + refusal (nonRegular.fifo()));
    EXPECT_EQ (currentState(), before);
}

TEST_F (PresetActions, CancelledOrVanishedChoicesDoNothing)
{
    const auto before = currentState();
    click (editor->presets.loadPreset);
    ASSERT_TRUE (dialogs.cancel (Chooser::preset));
    // A file that is gone and a folder are treated like a cancelled choice: no message appears,
    // unlike for a file that exists but holds no preset.
    loadPreset (filesFolder.getChildFile ("gone.glimmor"));
    loadPreset (filesFolder); // a folder
    // An empty File stands for a chooser that closed without a choice after the name had been
    // entered.
    savePresetAs ({});
    EXPECT_TRUE (dialogs.messages.empty());
    EXPECT_TRUE (dialogs.questions.empty());
    EXPECT_EQ (currentState(), before);
    EXPECT_EQ (filesFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST_F (PresetActions, PresetsComeBackIdenticalOrAreRefusedAtLoad)
{
    // Presets that Tovir once loaded and then saved, as the session at quit, larger than it reads back.
    const auto withNote = [] (const std::string& note) { return stateWith (0, 0, { " note=\"" + note + "\"", "" }); };
    struct Row { const char* what; juce::MemoryBlock preset; bool taken; };
    // A short file can grow when it is saved again. JUCE writes '>' as "&gt;", so 1.1 million of
    // them become 4.4 million bytes. The two-byte letter becomes "&#233;", so 700000 of them
    // become 4.2 million. Both pass 4 MB, although the files given are far smaller. The last two
    // rows sit on either side of the exact limit.
    const Row rows[] = {
        { "1.1 MB of '>'", withNote (std::string (1100000, '>')), false },
        { "1.4 MB of non-ASCII letters", withNote (repeated ("\xc3\xa9", 700000)), false },
        { "saved at the size limit", stateSavedAs (tovir::limits::maxStateBytes), true },
        { "saved a byte past the size limit", stateSavedAs (tovir::limits::maxStateBytes + 1), false },
    };
    setParameter (processor, "drive", 3.0f);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto file = filesFolder.getChildFile ("given.glimmor");
        ASSERT_TRUE (file.replaceWithData (row.preset.getData(), row.preset.getSize()));
        // Taken anew for every row, because a row that is accepted leaves its own state behind for
        // the next one.
        const auto before = currentState();
        dialogs.messages.clear();
        loadPreset (file);
        if (! row.taken)
        {
            ASSERT_EQ (dialogs.messages.size(), 1u);
            EXPECT_EQ (dialogs.messages[0].title, "Load preset");
            const auto& message = dialogs.messages[0].message;
            // The exact number of bytes is left open between the two fixed parts of the text.
            EXPECT_TRUE (message.startsWith ("\"given.glimmor\": This state takes ") && message.contains (" bytes as Tovir saves it, more than the 4 MB it reads back.")
                         && message.endsWith (" The current sound was kept."))
                << message;
            EXPECT_EQ (currentState(), before);
            continue;
        }
        ASSERT_TRUE (dialogs.messages.empty()) << dialogs.messages[0].message;
        const auto loaded = currentState();
        // Equality shows that the row really lies on the limit once Tovir has written it, so the
        // largest accepted state is the one being tested.
        EXPECT_EQ (loaded.getSize(), (size_t) tovir::limits::maxStateBytes);

        // Saved again, as a preset and as a snapshot, it comes back identical.
        const auto again = filesFolder.getChildFile ("again.glimmor");
        savePresetAs (again);
        EXPECT_TRUE (dialogs.messages.empty());
        juce::MemoryBlock written;
        ASSERT_TRUE (again.loadFileAsData (written));
        EXPECT_EQ (written, loaded);
        click (editor->presets.captureA);
        // Drive is moved off the loaded value, so the load that follows has something to put back.
        setParameter (processor, "drive", 4.0f);
        loadPreset (again);
        EXPECT_TRUE (dialogs.messages.empty());
        EXPECT_EQ (currentState(), loaded);
        click (editor->presets.compareB); // on: B, the state the editor opened with
        click (editor->presets.compareB); // off: A
        EXPECT_TRUE (dialogs.messages.empty());
        EXPECT_EQ (currentState(), loaded);
    }
}

TEST_F (PresetActions, AStateThatGrewPastTheLimitIsNotSavedAndWhatWasThereStays)
{
    const auto kept = filesFolder.getChildFile ("kept.glimmor");
    // The first save is of the small opening state and must succeed, since its bytes are what the
    // refused save below has to leave alone.
    savePresetAs (kept);
    juce::MemoryBlock previous;
    ASSERT_TRUE (kept.loadFileAsData (previous));

    // A preset that saves at the limit, then a value that takes more digits than the one it held.
    const auto atLimit = filesFolder.getChildFile ("limit.glimmor");
    // Starting exactly at the limit, a few more digits in one value are enough to pass it. No load
    // checks such growth, so the save and the capture have to.
    const auto preset = stateSavedAs (tovir::limits::maxStateBytes);
    ASSERT_TRUE (atLimit.replaceWithData (preset.getData(), preset.getSize()));
    loadPreset (atLimit);
    ASSERT_TRUE (dialogs.messages.empty()) << dialogs.messages[0].message;
    setParameter (processor, "drive", 1.2345678f);
    const auto grown = currentState();
    // The rest of the test means nothing unless the state has really passed the limit.
    ASSERT_GT (grown.getSize(), (size_t) tovir::limits::maxStateBytes);
    const auto tooLarge = "This state takes " + processorstate::formatByteCount (grown.getSize())
                          + " bytes as Tovir saves it, more than the 4 MB it reads back.";

    savePresetAs (kept);
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0].message, "The preset could not be saved as \"" + kept.getFullPathName() + "\". " + tooLarge
                                                + " The file that was there was left as it was.");
    juce::MemoryBlock after;
    ASSERT_TRUE (kept.loadFileAsData (after));
    // The old preset must be the same byte for byte, not merely still there.
    EXPECT_EQ (after, previous);

    // Nor is it taken as a snapshot: the snapshot keeps the state the editor opened with.
    dialogs.messages.clear();
    click (editor->presets.captureB);
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0].title, "Capture B");
    EXPECT_EQ (dialogs.messages[0].message, tooLarge + " The snapshot keeps what it held.");
    click (editor->presets.compareB);
    // The opening state is small and the grown one is over 4 MB, so a size below 100000 bytes
    // shows which of them snapshot B held.
    EXPECT_LT (currentState().getSize(), 100000u);
}

TEST_F (PresetActions, SnapshotsCompareTwoStatesWithoutChangingEachOther)
{
    // Right after opening, B is a copy of the opening state.
    const auto opening = getParameter (processor, "drive");
    // Drive is changed without a capture, so the first compare must bring back the opening value
    // from B, and the second one from A. The change made while B was active must not flow into
    // either snapshot.
    setParameter (processor, "drive", 6.0f);
    click (editor->presets.compareB);
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), opening);
    setParameter (processor, "drive", 6.0f);
    click (editor->presets.compareB);
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), opening);

    const auto ir = writeImpulse ("b.wav", 128, { { 0, 1.0f } });
    setParameter (processor, "drive", 2.0f);
    click (editor->presets.captureA);
    setParameter (processor, "drive", 8.0f);
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (1, ir));
    click (editor->presets.captureB);
    // The live value 5 is in neither snapshot, so the 8 and the 2 read below can only come from B
    // and A.
    setParameter (processor, "drive", 5.0f);

    // Two clicks above have turned the toggle on and off again, and the steps below rely on
    // starting from off.
    ASSERT_FALSE (editor->presets.compareB.getToggleState());
    click (editor->presets.compareB); // on: B
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 8.0f);
    EXPECT_EQ (editor->cabinet.slotBLabel.getText(), "B: b.wav");
    click (editor->presets.compareB); // off: A
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 2.0f);
    EXPECT_EQ (editor->cabinet.slotBLabel.getText(), "B: Slot B (Empty)");
    // B is applied a second time to show that going back to A did not overwrite it.
    click (editor->presets.compareB);
    EXPECT_FLOAT_EQ (getParameter (processor, "drive"), 8.0f);
}

TEST_F (PresetActions, FactoryPresetLoadsTheSelectedRowAndClearsTheCabinet)
{
    const auto ir = writeImpulse ("cab.wav", 128, { { 0, 1.0f } });
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, ir));
    editor->updateCabSection();
    const auto before = currentState();

    click (editor->presets.loadFactoryPreset); // no row selected
    // Without a selected row the button must change nothing at all, including the impulse in slot
    // A.
    EXPECT_EQ (currentState(), before);

    // The expected values come from a second processor given the same preset index, so the test
    // does not repeat the preset's numbers and stays valid when they are retuned.
    QuarnAudioProcessor reference;
    reference.loadFactoryPreset (1);
    editor->presets.factoryList.selectRow (1);
    click (editor->presets.loadFactoryPreset);
    for (auto* parameter : processor.getParameters())
    {
        // The cast is needed because the parameter's ID, which both lookups use, is read through
        // RangedAudioParameter.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            EXPECT_FLOAT_EQ (getParameter (processor, ranged->getParameterID()),
                             getParameter (reference, ranged->getParameterID())) << ranged->getParameterID();
        }
    }
    // The impulse loaded at the start must be gone, and the label must say so without a call to
    // updateCabSection.
    EXPECT_EQ (editor->cabinet.slotALabel.getText(), "A: Slot A (Default)");
    EXPECT_EQ (editor->cabinet.slotBLabel.getText(), "B: Slot B (Empty)");
}

TEST_F (PresetActions, DialogsAnsweredAfterTheEditorClosedDoNothing)
{
    const auto existing = filesFolder.getChildFile ("mine.glimmor");
    ASSERT_TRUE (existing.replaceWithText ("kept"));
    // "mine" becomes "mine.glimmor", which exists, so the save stops at the replace question and
    // nothing has been written yet.
    savePresetAs (filesFolder.getChildFile ("mine")); // the replace question stays open
    click (editor->presets.savePreset);               // and so does a second name entry
    ASSERT_EQ (dialogs.questions.size(), 1u);
    ASSERT_EQ (dialogs.textEntries.size(), 1u);

    // Both dialogs outlive the editor. Their answers must find out that it is gone and not reach
    // into it.
    editor.reset();
    // The question can still be answered, and 1 would mean "Replace" while the editor lives. The
    // file checked below must stay as it was all the same.
    EXPECT_TRUE (dialogs.answer (1));
    EXPECT_TRUE (dialogs.enterText (1, "Late"));
    EXPECT_EQ (existing.loadFileAsString(), "kept");
    // A late name must not open the file chooser, which would be the next step of a save.
    EXPECT_TRUE (dialogs.choosers.empty());
    EXPECT_TRUE (dialogs.messages.empty());
}
