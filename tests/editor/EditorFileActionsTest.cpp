/*
 * Drives the editor's file buttons through scripted dialogs and checks what the user sees (labels,
 * alerts, the picture) against what the processor holds (paths, files, saved state). A typical
 * test writes files into the temporary folder, clicks a button, answers its chooser, waits for the
 * background read or model load, and then compares. A refused choice leaves the previous impulse
 * response or picture in place and raises one alert, while a file named by a restored state falls
 * back to the default and is explained only in the label. The processor, dialogs and editor belong
 * to the fixture, so messages pile up within a test until it clears them.
 */
#include "EditorActionsTesting.h"

#include "editor/BackgroundImage.h"

#include <algorithm>

using namespace tovir::test;

namespace
{
using Chooser = EditorDialogs::Chooser;
using FileActions = EditorActionsFixture;

/** A cabinet-like response: decaying noise of `length` samples, `delay` samples late, scaled by `gain`. */
juce::AudioBuffer<float> decayingNoise (int length, int delay = 0, float gain = 1.0f)
{
    // The fixed seed gives the same noise on each call, so two responses that differ only in
    // `delay` are exact shifted copies. The auto-align test relies on this to reach a correlation
    // of 1.00.
    juce::Random random (7);
    juce::AudioBuffer<float> buffer (1, length + delay);
    // AudioBuffer does not zero its samples on construction, and the loop below never writes the
    // first `delay` of them.
    buffer.clear();
    // The envelope falls from 1 at the first sample to about exp (-6) = 0.0025 at the last,
    // roughly 52 dB down, whatever the length.
    for (int i = 0; i < length; ++i)
        buffer.setSample (0, i + delay, gain * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-6.0f * (float) i / (float) length));
    return buffer;
}

// Waits three timer periods rather than one, so that a late tick still falls inside the wait.
void letTimerRun() { runMessageLoop (3 * QuarnAudioProcessorEditor::timerIntervalMs); }

juce::MemoryBlock currentState (QuarnAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

/** The processor's state with the given path attributes set to the given files. */
juce::MemoryBlock stateNaming (QuarnAudioProcessor& processor, const std::vector<std::pair<const char*, juce::File>>& paths)
{
    // Starting from the processor's own state keeps all other attributes as they are, so restoring
    // the result changes only the named paths.
    const auto state = currentState (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    for (const auto& [attribute, file] : paths)
        xml->setAttribute (attribute, file.getFullPathName());
    juce::MemoryBlock blob;
    // Puts the XML back into the binary wrapping that getXmlFromBinary took off, which makes the
    // blob fit for setStateInformation.
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    return blob;
}
} // namespace

// Clicks each load button in turn and compares the request recorded by the scripted dialogs with
// the row's title and patterns; no file is ever chosen.
TEST_F (FileActions, EachButtonOpensItsChooserWithTitlePatternsAndFlags)
{
    struct Case
    {
        juce::Button* button;
        Chooser chooser;
        const char* title;
        const char* patterns;
    };
    const Case cases[] = {
        { &editor->cabinet.loadA, Chooser::impulse, "Choose cabinet IR for Slot A", "*.wav;*.WAV" },
        { &editor->cabinet.loadB, Chooser::impulse, "Choose cabinet IR for Slot B", "*.wav;*.WAV" },
        { &editor->neuralAmp.loadNam, Chooser::model, "Choose NAM model", "*.nam;*.NAM" },
        { &editor->midiAppearance.loadBackground, Chooser::background, "Choose background image",
          "*.png;*.PNG;*.jpg;*.JPG;*.jpeg;*.JPEG;*.gif;*.GIF;*.svg;*.SVG" },
    };
    for (const auto& c : cases)
    {
        click (*c.button);
        ASSERT_TRUE (dialogs.isOpen (c.chooser)) << c.title;
        const auto& request = dialogs.choosers.at (c.chooser).request;
        EXPECT_EQ (request.title, c.title);
        EXPECT_EQ (request.patterns, c.patterns);
        EXPECT_EQ (request.flags, 5) << c.title;
        EXPECT_EQ (request.initialFile, juce::File());
        // Slots A and B share the key Chooser::impulse, so each request is ended before the next
        // row opens its own.
        ASSERT_TRUE (dialogs.cancel (c.chooser));
    }
    EXPECT_TRUE (dialogs.messages.empty());
}

TEST_F (FileActions, ModelLoadsShowsItsProgressAndClears)
{
    // The last argument marks the model as gated, so its load can be held in progress while the
    // label is read.
    const auto model = writeGainModel ("clean.nam", { 0.5f }, true);
    // The gate has to be closed before the file is chosen; otherwise the load might end before the
    // "Loading" text is checked.
    TestGainBuilds::gateOpen() = false;
    click (editor->neuralAmp.loadNam);
    ASSERT_TRUE (dialogs.choose (Chooser::model, model));
    // The path is already stored while the model is still loading, so it says what was asked for,
    // not what is playing; hasNamModel() is checked for that once the load has ended.
    EXPECT_EQ (processor.getNamModelPath(), model.getFullPathName());
    EXPECT_EQ (editor->neuralAmp.statusLabel.getText(), "NAM: Loading clean.nam"); // at once, not on the next tick

    // Must come before the wait, which ends only when no load is in progress.
    TestGainBuilds::gateOpen() = true;
    ASSERT_TRUE (waitForModelLoads());
    // The end of the load reaches the label through the timer, unlike the "Loading" text, which
    // the choice itself sets.
    letTimerRun();
    EXPECT_TRUE (processor.hasNamModel());
    EXPECT_TRUE (editor->neuralAmp.statusLabel.getText().startsWith ("NAM: clean.nam [")) << editor->neuralAmp.statusLabel.getText();

    // Clearing needs neither a load nor a tick: the model, the label and the path are all checked
    // straight after the click.
    click (editor->neuralAmp.clearNam);
    EXPECT_FALSE (processor.hasNamModel());
    EXPECT_EQ (editor->neuralAmp.statusLabel.getText(), "NAM: Off");
    EXPECT_EQ (processor.getNamModelPath(), "");

    // Cancelled, vanished or a folder: nothing is loaded.
    for (const auto& choice : { juce::File(), filesFolder.getChildFile ("gone.nam"), filesFolder })
    {
        click (editor->neuralAmp.loadNam);
        ASSERT_TRUE (dialogs.choose (Chooser::model, choice));
        // An accepted file has its path stored at once, as seen above with the gate closed, so an
        // empty path right after the choice shows that it was not taken up.
        EXPECT_EQ (processor.getNamModelPath(), "");
        EXPECT_EQ (editor->neuralAmp.statusLabel.getText(), "NAM: Off");
    }
}

TEST_F (FileActions, AModelThatFailsToLoadIsReportedInTheStatus)
{
    const auto broken = filesFolder.getChildFile ("broken.nam");
    // Well-formed JSON with an architecture nobody registers: the file exists and is accepted as a
    // choice, and the failure comes from the load itself.
    ASSERT_TRUE (broken.replaceWithText ("{ \"version\": \"0.5.4\", \"architecture\": \"NoSuchThing\" }"));
    click (editor->neuralAmp.loadNam);
    ASSERT_TRUE (dialogs.choose (Chooser::model, broken));
    ASSERT_TRUE (waitForModelLoads());
    letTimerRun();
    EXPECT_FALSE (processor.hasNamModel());
    // Only the fixed start is compared; the reason that follows it is left open.
    EXPECT_TRUE (editor->neuralAmp.statusLabel.getText().startsWith ("NAM: Load failed; no model loaded. "))
        << editor->neuralAmp.statusLabel.getText();
    EXPECT_EQ (editor->neuralAmp.matchLabel.getText(), "NAM Match: --");
}

// Fills slot A, then slot B, and empties them in reverse order, checking at each stage that
// alignment is offered only while both slots hold a file.
TEST_F (FileActions, ImpulseResponsesLoadIntoTheirSlotsAndClear)
{
    const auto room = writeImpulse ("room.wav", 256, { { 0, 1.0f } });
    const auto close = writeImpulse ("close.wav", 256, { { 2, 0.7f } });

    click (editor->cabinet.loadA);
    ASSERT_TRUE (dialogs.choose (Chooser::impulse, room));
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (editor->cabinet.slotALabel.getText(), "A: room.wav");
    EXPECT_FALSE (editor->cabinet.autoAlignB.isEnabled());

    click (editor->cabinet.loadB);
    ASSERT_TRUE (dialogs.choose (Chooser::impulse, close));
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (editor->cabinet.slotBLabel.getText(), "B: close.wav");
    EXPECT_TRUE (editor->cabinet.autoAlignB.isEnabled());
    // The figures depend on the two responses, so only the prefix is compared; it shows that the
    // label has left its "Load IR A and B" text.
    EXPECT_TRUE (editor->cabinet.alignmentLabel.getText().startsWith ("Align Corr: "));

    // Cancelled or vanished choices leave the slot as it was, silently.
    for (const auto& choice : { juce::File(), filesFolder.getChildFile ("gone.wav") })
    {
        click (editor->cabinet.loadA);
        ASSERT_TRUE (dialogs.choose (Chooser::impulse, choice));
        ASSERT_TRUE (waitForReads());
        // Both the processor's file and the label are checked, since either could change without
        // the other.
        EXPECT_EQ (processor.getCabinetFileA(), room) << choice.getFileName();
        EXPECT_EQ (editor->cabinet.slotALabel.getText(), "A: room.wav");
    }
    EXPECT_TRUE (dialogs.messages.empty());

    click (editor->cabinet.clearB);
    EXPECT_EQ (editor->cabinet.slotBLabel.getText(), "B: Slot B (Empty)");
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align: Load IR A and B");
    EXPECT_FALSE (editor->cabinet.autoAlignB.isEnabled());

    click (editor->cabinet.clearA);
    EXPECT_EQ (editor->cabinet.slotALabel.getText(), "A: Slot A (Default)");
    // "Default" in the label stands for no file: the processor reports an empty juce::File, not a
    // path to some built-in response.
    EXPECT_EQ (processor.getCabinetFileA(), juce::File());
}

// Covers both ways a bad response can arrive: chosen in a dialog, where the slot keeps what it
// had, and named by a restored state, where the slot is emptied.
TEST_F (FileActions, RefusedImpulseResponsesSayWhyAndTheSoundStays)
{
    const auto room = writeImpulse ("room.wav", 256, { { 0, 1.0f }, { 200, 0.5f } });
    click (editor->cabinet.loadA);
    ASSERT_TRUE (dialogs.choose (Chooser::impulse, room));
    ASSERT_TRUE (waitForReads());
    // Taken once room.wav is installed, this snapshot is compared byte for byte after each
    // refusal, so a refused file may not change anything that would be saved.
    const auto before = currentState (processor);

    const auto notAudio = filesFolder.getChildFile ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not an impulse response"));
    const auto tooLong = filesFolder.getChildFile ("hall.wav");
    // 20 * 48000 = 960000 samples at 48 kHz last 20.0 seconds, twice the limit of 10; the length
    // is the only thing wrong with this file.
    ASSERT_TRUE (writeImpulseFile (tooLong, makeTaps (20 * 48000, { { 0, 1.0f } }), 48000.0));
    const auto threeChannels = filesFolder.getChildFile ("three.wav");
    // The third argument of makeTaps sets three channels, one above the limit; at 64 samples the
    // file is well within the permitted length.
    ASSERT_TRUE (writeImpulseFile (threeChannels, makeTaps (64, { { 0, 1.0f } }, 3), 48000.0));

    // `slot` is the name used in the alert and `label` the complete text the slot must still show.
    // The slot B row starts empty, so "keeps its current impulse response" is also tested with no
    // file loaded.
    struct Case { juce::Button* load; juce::File file; const char* reason; const char* slot; const char* label; };
    const Case cases[] = {
        { &editor->cabinet.loadA, notAudio, "The file is not a readable audio file.", "Slot A", "A: room.wav" },
        { &editor->cabinet.loadA, tooLong, "The impulse response is 20.0 seconds long; at most 10 seconds can be used.",
          "Slot A", "A: room.wav" },
        { &editor->cabinet.loadB, threeChannels, "The impulse response has 3 channels; at most 2 can be used.",
          "Slot B", "B: Slot B (Empty)" },
    };
    for (const auto& c : cases)
    {
        // Emptied for each row, so that the count of exactly one below belongs to this choice
        // alone.
        dialogs.messages.clear();
        click (*c.load);
        ASSERT_TRUE (dialogs.choose (Chooser::impulse, c.file));
        ASSERT_TRUE (waitForReads());
        // Has to be an ASSERT: the lines below index messages[0], which does not exist if no alert
        // was raised.
        ASSERT_EQ (dialogs.messages.size(), 1u) << c.file.getFileName();
        EXPECT_EQ (dialogs.messages[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (dialogs.messages[0].title, "Cabinet IR");
        EXPECT_EQ (dialogs.messages[0].message, "\"" + c.file.getFileName() + "\": " + c.reason + " " + c.slot
                                                    + " keeps its current impulse response.");
        EXPECT_EQ (c.load == &editor->cabinet.loadA ? editor->cabinet.slotALabel.getText()
                                                    : editor->cabinet.slotBLabel.getText(), c.label);
        EXPECT_EQ (processor.getCabinetFileA(), room);
        EXPECT_EQ (processor.getCabinetFileB(), juce::File());
        EXPECT_TRUE (currentState (processor) == before) << c.file.getFileName();
    }

    // A state naming such files (a preset, a host's restore) empties the slots as before, and each slot's line
    // says why, without an alert.
    const auto blob = stateNaming (processor, { { "cabIrPathA", notAudio }, { "cabIrPathB", tooLong } });
    dialogs.messages.clear();
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    letTimerRun();
    ASSERT_TRUE (waitForReads());
    EXPECT_TRUE (dialogs.messages.empty());
    // Slot A held room.wav until now. Unlike a refused choice, a failed restore does not keep the
    // earlier file, because the state asked for another one.
    EXPECT_EQ (processor.getCabinetFileA(), juce::File());
    EXPECT_EQ (editor->cabinet.slotALabel.getText(),
               "A: Slot A (Default); \"notes.wav\" failed to load. The file is not a readable audio file.");
    EXPECT_EQ (editor->cabinet.slotBLabel.getText(),
               "B: Slot B (Empty); \"hall.wav\" failed to load. "
               "The impulse response is 20.0 seconds long; at most 10 seconds can be used.");

    // A file chosen for the slot ends it.
    click (editor->cabinet.loadA);
    ASSERT_TRUE (dialogs.choose (Chooser::impulse, room));
    ASSERT_TRUE (waitForReads());
    // The whole text is compared, so nothing of the earlier failure note may remain behind the
    // file name.
    EXPECT_EQ (editor->cabinet.slotALabel.getText(), "A: room.wav");
}

// Follows the alignment label through its cases: a file missing, a failed attempt that later ticks
// must not overwrite, and a success that must also survive them.
TEST_F (FileActions, AutoAlignShowsTheResultAndAFailureStaysUntilTheSlotsChange)
{
    const auto a = filesFolder.getChildFile ("a.wav");
    const auto later = filesFolder.getChildFile ("later.wav");
    const auto tooShort = filesFolder.getChildFile ("short.wav");
    ASSERT_TRUE (writeImpulseFile (a, decayingNoise (3000), 48000.0));
    // The same 3000 noise samples as a.wav behind 48 samples of silence, 3048 in all, so nothing
    // is cut off the tail.
    ASSERT_TRUE (writeImpulseFile (later, decayingNoise (3000, 48), 48000.0));
    ASSERT_TRUE (writeImpulseFile (tooShort, decayingNoise (40), 48000.0)); // under 64 samples

    // With slot A alone the button is off; run directly, the action still says what is missing.
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, a));
    // The file was loaded through the processor, past the editor's button, so the cabinet section
    // is refreshed by hand instead of waiting for a tick.
    editor->updateCabSection();
    EXPECT_FALSE (editor->cabinet.autoAlignB.isEnabled());
    editor->autoAlignCabinets();
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align: Load IR A and B");

    // Both slots hold files, but B is too short to align: the failure stays over later ticks.
    click (editor->cabinet.loadB);
    ASSERT_TRUE (dialogs.choose (Chooser::impulse, tooShort));
    ASSERT_TRUE (waitForReads());
    // Two loaded files are enough for a correlation figure and an enabled button, even though B is
    // too short to be aligned. The failure appears only on the click that follows.
    ASSERT_TRUE (editor->cabinet.alignmentLabel.getText().startsWith ("Align Corr: "));
    click (editor->cabinet.autoAlignB);
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align: Load IR A and B");
    letTimerRun();
    // The text from before the click was "Align Corr: ", so a tick that simply redrew the figures
    // would show up here.
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align: Load IR A and B");
    EXPECT_TRUE (editor->cabinet.autoAlignB.isEnabled()); // it may be tried again

    // A new B ends the failure; aligning it finds the 48 samples (1 ms) it is late.
    click (editor->cabinet.loadB);
    ASSERT_TRUE (dialogs.choose (Chooser::impulse, later));
    ASSERT_TRUE (waitForReads());
    // The loaded pair is measured as it stands. Noise compared with itself 48 samples away hardly
    // correlates, hence 0.00, and the new file starts without any delay.
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align Corr: +0.00 | B Delay: +0.00 ms");
    click (editor->cabinet.autoAlignB);
    // 48 samples / 48000 Hz = 1 ms. The sign is negative because B is late and has to move
    // earlier; once shifted, the two are the same noise and correlate fully.
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align Corr: +1.00 | B Delay: -1.00 ms");
    letTimerRun();
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align Corr: +1.00 | B Delay: -1.00 ms");
}

// Takes the background through a good choice, refused choices, clearing, and paths set directly on
// the processor. Pictures are told apart by their bounds, so the test needs the 64 x 48 picture to
// differ in size from the default.
TEST_F (FileActions, BackgroundIsAcceptedRefusedAndCleared)
{
    const auto defaultSize = backgroundImage::getDefault().getBounds();
    ASSERT_EQ (editor->getBackgroundImage().getBounds(), defaultSize);

    juce::Image picture (juce::Image::RGB, 64, 48, true);
    const auto png = filesFolder.getChildFile ("stage.png");
    {
        // The stream lives in its own block so that it is flushed and closed before the editor
        // opens the file.
        juce::FileOutputStream out (png);
        juce::PNGImageFormat format;
        ASSERT_TRUE (format.writeImageToStream (picture, out));
    }
    const auto webp = filesFolder.getChildFile ("photo.webp");
    // Carries the opening text of a WebP file but no picture data, so the file exists and fails
    // only when it is read.
    ASSERT_TRUE (webp.replaceWithText ("RIFF....WEBPVP8 "));

    click (editor->midiAppearance.loadBackground);
    ASSERT_TRUE (dialogs.choose (Chooser::background, png));
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (editor->getBackgroundImage().getBounds(), picture.getBounds());
    EXPECT_EQ (processor.getBackgroundImagePath(), png.getFullPathName());
    EXPECT_EQ (editor->midiAppearance.backgroundLabel.getText(), "Background: stage.png");

    // A picture the decoders cannot read, a cancelled or a vanished choice: the picture stays.
    for (const auto& choice : { webp, juce::File(), filesFolder.getChildFile ("gone.png") })
    {
        click (editor->midiAppearance.loadBackground);
        ASSERT_TRUE (dialogs.choose (Chooser::background, choice));
        ASSERT_TRUE (waitForReads());
        EXPECT_EQ (editor->getBackgroundImage().getBounds(), picture.getBounds()) << choice.getFileName();
        // The stored path must stay with the picture on show; otherwise a saved session would name
        // a file the user never got to see.
        EXPECT_EQ (processor.getBackgroundImagePath(), png.getFullPathName());
    }

    click (editor->midiAppearance.clearBackground);
    EXPECT_EQ (editor->getBackgroundImage().getBounds(), defaultSize);
    EXPECT_EQ (processor.getBackgroundImagePath(), "");
    EXPECT_EQ (editor->midiAppearance.backgroundLabel.getText(), "Background: Default");

    // A path stored behind the editor's back (a preset, a host's state) is shown on the next tick; one that
    // does not decode shows the default picture, and the line says so and why.
    processor.setBackgroundImagePath (png.getFullPathName());
    // The editor notices a path set on the processor during a tick. Waiting for reads first could
    // find none in progress, because the read would not have begun.
    letTimerRun();
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (editor->getBackgroundImage().getBounds(), picture.getBounds());
    EXPECT_EQ (editor->midiAppearance.backgroundLabel.getText(), "Background: stage.png");
    processor.setBackgroundImagePath (webp.getFullPathName());
    letTimerRun();
    ASSERT_TRUE (waitForReads());
    EXPECT_EQ (editor->getBackgroundImage().getBounds(), defaultSize);
    EXPECT_EQ (editor->midiAppearance.backgroundLabel.getText(),
               "Background: Default; \"photo.webp\" failed to load. "
               "The file is not a picture Tovir can read (PNG, JPEG or GIF).");
    // The path is kept although the default picture is shown, unlike a refused choice, which never
    // stores its path.
    EXPECT_EQ (processor.getBackgroundImagePath(), webp.getFullPathName());
}

// Checks that the chooser's patterns and the editor's reader agree: a name is offered exactly when
// a file of that kind is accepted.
TEST_F (FileActions, TheBackgroundChooserOffersWhatCanBeRead)
{
    // Taking the format by rvalue reference lets a temporary be passed in and still be used for
    // writing, which needs a non-const object.
    const auto encoded = [] (juce::ImageFileFormat&& format)
    {
        juce::MemoryOutputStream out;
        EXPECT_TRUE (format.writeImageToStream (juce::Image (juce::Image::RGB, 4, 3, true), out));
        return out.getMemoryBlock();
    };
    const auto bytes = [] (std::initializer_list<int> values)
    {
        // The list is of int so that character literals and values above 127, such as 0xff, can be
        // mixed without a narrowing error; each is cut to one byte below.
        juce::MemoryBlock block;
        for (const auto value : values)
        {
            const auto byte = (juce::uint8) value;
            block.append (&byte, 1);
        }
        return block;
    };
    // getNumBytesAsUTF8 leaves out the terminating null, so the block holds the text alone.
    const auto utf8 = [] (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };
    const auto png = encoded (juce::PNGImageFormat());
    const auto jpeg = encoded (juce::JPEGImageFormat());
    // One white pixel, the smallest complete GIF; one black pixel as a 24-bit BMP.
    const auto gif = bytes ({ 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
                              ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, ';' });
    const auto bmp = bytes ({ 'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                              1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0 });
    const auto svg = utf8 ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"3\"><rect width=\"4\" height=\"3\"/></svg>");
    const auto webp = utf8 ("RIFF....WEBPVP8 ");
    const auto text = utf8 ("not a picture");

    // Each file holds what its name says.
    struct Case { const char* name; juce::MemoryBlock content; bool usable; };
    const Case cases[] = {
        { "a.png", png, true },    { "A.PNG", png, true },
        { "b.jpg", jpeg, true },   { "B.JPG", jpeg, true },   { "c.JPEG", jpeg, true },   { "c.jpeg", jpeg, true },
        { "d.gif", gif, true },    { "D.GIF", gif, true },
        { "e.svg", svg, true },    { "E.SVG", svg, true },
        { "f.webp", webp, false }, { "g.bmp", bmp, false },   { "h.txt", text, false },   { "noextension", text, false },
    };
    for (const auto& c : cases)
    {
        const auto file = filesFolder.getChildFile (c.name);
        ASSERT_TRUE (file.replaceWithData (c.content.getData(), c.content.getSize())) << c.name;
        dialogs.messages.clear();
        // Each row starts from an empty path, so a match below can only come from this row's own
        // choice.
        click (editor->midiAppearance.clearBackground);

        click (editor->midiAppearance.loadBackground);
        ASSERT_TRUE (dialogs.isOpen (Chooser::background));
        // The framework's own browser ignores the case of patterns; some systems' dialogs (GTK's) heed it.
        const auto& patterns = dialogs.choosers.at (Chooser::background).request.patterns;
        EXPECT_EQ (juce::WildcardFileFilter (patterns, {}, {}).isFileSuitable (file), c.usable) << c.name;
        const auto withCase = juce::StringArray::fromTokens (patterns, ";", "");
        // The second argument turns off ignoring case, so A.PNG passes only because the list also
        // contains *.PNG. The WildcardFileFilter check above would accept it with *.png alone.
        EXPECT_EQ (std::any_of (withCase.begin(), withCase.end(),
                                [&] (const juce::String& pattern) { return file.getFileName().matchesWildcard (pattern, false); }),
                   c.usable) << c.name;

        // The scripted dialog hands over the file whether or not the patterns list it, so unlisted
        // kinds show that the editor refuses them itself.
        ASSERT_TRUE (dialogs.choose (Chooser::background, file));

        ASSERT_TRUE (waitForReads());
        EXPECT_EQ (processor.getBackgroundImagePath() == file.getFullPathName(), c.usable) << c.name;
        EXPECT_EQ (dialogs.messages.empty(), c.usable) << c.name;
    }
}

TEST_F (FileActions, ImpulseAndModelChoosersListTheNamesTheirFilesHave)
{
    // Whether the patterns list a name in a dialog that ignores case (Windows', the framework's own browser)
    // and in one that heeds it (GTK's): lower and upper case are listed by both, mixed case only where case is
    // ignored. Each file holds what its name says; a listed file is read, any other is refused.
    struct Case { Chooser chooser; const char* name; bool listed; bool listedWhereCaseCounts; };
    // The bare names "wav" and "nam" have no dot, so *.wav and *.nam do not match them: the ending
    // alone does not make a file listed.
    const Case cases[] = {
        { Chooser::impulse, "room.wav", true, true }, { Chooser::impulse, "CAB.WAV", true, true },
        { Chooser::impulse, "Cab.Wav", true, false }, { Chooser::impulse, "notes.txt", false, false },
        { Chooser::impulse, "wav", false, false },
        { Chooser::model, "lead.nam", true, true },   { Chooser::model, "LEAD.NAM", true, true },
        { Chooser::model, "Lead.Nam", true, false },  { Chooser::model, "notes.txt", false, false },
        { Chooser::model, "nam", false, false },
    };
    for (const auto& c : cases)
    {
        const bool impulse = c.chooser == Chooser::impulse;
        auto file = filesFolder.getChildFile (c.name);
        // Unlisted names get plain text. The two writers return the same path under the files
        // folder, so assigning to `file` changes nothing but the content on disk.
        if (! c.listed)
            ASSERT_TRUE (file.replaceWithText ("neither audio nor a model")) << c.name;
        else if (impulse)
            file = writeImpulse (c.name, 256, { { 0, 1.0f } });
        else
            file = writeGainModel (c.name, { 0.5f });
        dialogs.messages.clear();
        // Both kinds are cleared before each row, because a response or model left by an earlier
        // row could pass for this one's result.
        click (editor->cabinet.clearA);
        click (editor->neuralAmp.clearNam);

        click (impulse ? editor->cabinet.loadA : editor->neuralAmp.loadNam);
        ASSERT_TRUE (dialogs.isOpen (c.chooser)) << c.name;
        const auto& patterns = dialogs.choosers.at (c.chooser).request.patterns;
        EXPECT_EQ (juce::WildcardFileFilter (patterns, {}, {}).isFileSuitable (file), c.listed) << c.name;
        const auto withCase = juce::StringArray::fromTokens (patterns, ";", "");
        EXPECT_EQ (std::any_of (withCase.begin(), withCase.end(),
                                [&] (const juce::String& pattern) { return file.getFileName().matchesWildcard (pattern, false); }),
                   c.listedWhereCaseCounts) << c.name;

        ASSERT_TRUE (dialogs.choose (c.chooser, file));
        if (impulse)
        {
            ASSERT_TRUE (waitForReads());
            EXPECT_EQ (processor.getCabinetFileA() == file, c.listed) << c.name;
            EXPECT_EQ (dialogs.messages.empty(), c.listed) << c.name;
        }
        else
        {
            ASSERT_TRUE (waitForModelLoads());
            // Models are judged by hasNamModel() alone, without counting alerts, since a failed
            // model load is reported in the status label.
            EXPECT_EQ (processor.hasNamModel(), c.listed) << c.name;
        }
    }
}

// Puts a good picture in place, then offers three files that each break a different rule, and
// finally restores a state naming one of them to show the other kind of report.
TEST_F (FileActions, RefusedBackgroundsSayWhyAndThePictureStays)
{
    const auto writePng = [this] (const juce::String& name, int width, int height)
    {
        const auto file = filesFolder.getChildFile (name);
        // The stream closes when the lambda returns, so the file is complete before the caller
        // passes it on.
        juce::FileOutputStream out (file);
        juce::PNGImageFormat format;
        EXPECT_TRUE (format.writeImageToStream (juce::Image (juce::Image::RGB, width, height, true), out));
        return file;
    };
    const auto stage = writePng ("stage.png", 64, 48);
    click (editor->midiAppearance.loadBackground);
    ASSERT_TRUE (dialogs.choose (Chooser::background, stage));
    ASSERT_TRUE (waitForReads());
    ASSERT_EQ (editor->getBackgroundImage().getBounds(), juce::Rectangle<int> (0, 0, 64, 48));

    const auto notAPicture = filesFolder.getChildFile ("notes.png");
    ASSERT_TRUE (notAPicture.replaceWithText ("not a picture"));
    const auto nested = filesFolder.getChildFile ("nested.svg");
    // The 200000 opening tags are matched by as many closing ones, so the document is well formed
    // and only its depth, far past 128, can be the reason for refusal.
    ASSERT_TRUE (nested.replaceWithText ("<svg xmlns=\"http://www.w3.org/2000/svg\">" + juce::String::repeatedString ("<g>", 200000)
                                         + juce::String::repeatedString ("</g>", 200000) + "</svg>"));

    struct Case { juce::File file; juce::String reason; };
    // The 9000 x 1 banner has fewer pixels than many small pictures, which shows that the limit
    // applies to each side and not to the area.
    const Case cases[] = {
        { notAPicture, "The file is not a picture Tovir can read (PNG, JPEG or GIF)." },
        { writePng ("banner.png", 9000, 1), "The picture is 9000 x 1 pixels; at most 8192 on each side can be used." },
        { nested, "The drawing nests its elements more than 128 levels deep." },
    };
    for (const auto& c : cases)
    {
        dialogs.messages.clear();
        click (editor->midiAppearance.loadBackground);
        ASSERT_TRUE (dialogs.choose (Chooser::background, c.file));
        ASSERT_TRUE (waitForReads());
        ASSERT_EQ (dialogs.messages.size(), 1u) << c.file.getFileName();
        EXPECT_EQ (dialogs.messages[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (dialogs.messages[0].title, "Background");
        EXPECT_EQ (dialogs.messages[0].message, "\"" + c.file.getFileName() + "\": " + c.reason + " The current background was kept.");
        EXPECT_EQ (editor->getBackgroundImage().getBounds(), juce::Rectangle<int> (0, 0, 64, 48));
        EXPECT_EQ (processor.getBackgroundImagePath(), stage.getFullPathName());
        EXPECT_EQ (editor->midiAppearance.backgroundLabel.getText(), "Background: stage.png");
    }

    // Restored from a state, such a file shows the default picture, and the line says why, without an alert.
    dialogs.messages.clear();
    // Built while stage.png is still the stored picture; only the background path is replaced, so
    // the restore itself must move the editor off that picture.
    const auto blob = stateNaming (processor, { { "bgImagePath", nested } });
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    letTimerRun();
    ASSERT_TRUE (waitForReads());
    EXPECT_TRUE (dialogs.messages.empty());
    EXPECT_EQ (editor->getBackgroundImage().getBounds(), backgroundImage::getDefault().getBounds());
    EXPECT_EQ (editor->midiAppearance.backgroundLabel.getText(),
               "Background: Default; \"nested.svg\" failed to load. The drawing nests its elements more than 128 levels deep.");
}

TEST_F (FileActions, FilesTheSessionNamesThatCannotBeReadAtStartAreReportedOnceOnTheirCards)
{
    // A good file in slot B shows that the failure in slot A does not stop the other slot from
    // being restored.
    const auto room = writeImpulse ("room.wav", 256, { { 0, 1.0f }, { 200, 0.5f } });
    const auto broken = filesFolder.getChildFile ("broken.png");
    ASSERT_TRUE (broken.replaceWithText ("not a picture"));
    // The session as saved: slot A names a file deleted since, slot B a good one, and the picture is damaged.
    const auto session = stateNaming (processor, { { "cabIrPathA", filesFolder.getChildFile ("gone.wav") },
                                                   { "cabIrPathB", room },
                                                   { "bgImagePath", broken } });

    // As the application starts: the state is restored, then the window opens.
    editor.reset();
    prepare();
    processor.setStateInformation (session.getData(), (int) session.getSize());
    editor = openEditor (processor, dialogs);
    // Read before the message loop runs again, so the text must be set while the editor is being
    // opened, not by a later tick.
    EXPECT_EQ (editor->midiAppearance.backgroundLabel.getText(), "Background: Loading broken.png");

    ASSERT_TRUE (waitForReads());
    // A lambda because the same set of checks runs twice, once after the reads and once after
    // further ticks, and has to give the same answer.
    const auto expectReported = [this]
    {
        EXPECT_EQ (editor->cabinet.slotALabel.getText(),
                   "A: Slot A (Default); \"gone.wav\" failed to load. The impulse-response file no longer exists.");
        EXPECT_EQ (editor->cabinet.slotBLabel.getText(), "B: room.wav");
        EXPECT_EQ (editor->midiAppearance.backgroundLabel.getText(),
                   "Background: Default; \"broken.png\" failed to load. "
                   "The file is not a picture Tovir can read (PNG, JPEG or GIF).");
        EXPECT_EQ (editor->getBackgroundImage().getBounds(), backgroundImage::getDefault().getBounds());
        EXPECT_TRUE (dialogs.messages.empty());
    };
    expectReported();
    // Said once, on the cards: the timer keeps the lines and raises no alert.
    letTimerRun();
    expectReported();

    // Saved now, the session names no impulse response for slot A, and still the picture for the next start.
    const auto saved = currentState (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    // An ASSERT, because the lines below dereference the pointer, which is null if the state
    // cannot be parsed.
    ASSERT_NE (xml, nullptr);
    // The two kinds of file differ here: a failed restore drops the impulse response's path, while
    // the background's path outlives its failure.
    EXPECT_EQ (xml->getStringAttribute ("cabIrPathA"), "");
    EXPECT_EQ (xml->getStringAttribute ("bgImagePath"), broken.getFullPathName());
}
