#include "EditorActionsTesting.h"

#include "editor/BackgroundImage.h"

using namespace tovir::test;

namespace
{
using Chooser = EditorDialogs::Chooser;
using FileActions = EditorActionsFixture;

/** A cabinet-like response: decaying noise of `length` samples, `delay` samples late, scaled by `gain`. */
juce::AudioBuffer<float> decayingNoise (int length, int delay = 0, float gain = 1.0f)
{
    juce::Random random (7);
    juce::AudioBuffer<float> buffer (1, length + delay);
    buffer.clear();
    for (int i = 0; i < length; ++i)
        buffer.setSample (0, i + delay, gain * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-6.0f * (float) i / (float) length));
    return buffer;
}

void letTimerRun() { runMessageLoop (3 * QuarnAudioProcessorEditor::timerIntervalMs); }
} // namespace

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
        { &editor->cabinet.loadA, Chooser::impulse, "Choose cabinet IR for Slot A", "*.wav" },
        { &editor->loadIrButton, Chooser::impulse, "Choose cabinet IR for Slot A", "*.wav" },
        { &editor->cabinet.loadB, Chooser::impulse, "Choose cabinet IR for Slot B", "*.wav" },
        { &editor->neuralAmp.loadNam, Chooser::model, "Choose NAM model", "*.nam" },
        { &editor->midiAppearance.loadBackground, Chooser::background, "Choose background image", "*.png;*.jpg;*.jpeg;*.webp" },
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
        ASSERT_TRUE (dialogs.cancel (c.chooser));
    }
    EXPECT_TRUE (dialogs.messages.empty());
}

TEST_F (FileActions, ModelLoadsShowsItsProgressAndClears)
{
    const auto model = writeGainModel ("clean.nam", { 0.5f }, true);
    TestGainBuilds::gateOpen() = false;
    click (editor->neuralAmp.loadNam);
    ASSERT_TRUE (dialogs.choose (Chooser::model, model));
    EXPECT_EQ (processor.getNamModelPath(), model.getFullPathName());
    EXPECT_EQ (editor->neuralAmp.statusLabel.getText(), "NAM: Loading clean.nam"); // at once, not on the next tick

    TestGainBuilds::gateOpen() = true;
    ASSERT_TRUE (waitForModelLoads());
    letTimerRun();
    EXPECT_TRUE (processor.hasNamModel());
    EXPECT_TRUE (editor->neuralAmp.statusLabel.getText().startsWith ("NAM: clean.nam [")) << editor->neuralAmp.statusLabel.getText();

    click (editor->neuralAmp.clearNam);
    EXPECT_FALSE (processor.hasNamModel());
    EXPECT_EQ (editor->neuralAmp.statusLabel.getText(), "NAM: Off");
    EXPECT_EQ (processor.getNamModelPath(), "");

    // Cancelled, vanished or a folder: nothing is loaded.
    for (const auto& choice : { juce::File(), filesFolder.getChildFile ("gone.nam"), filesFolder })
    {
        click (editor->neuralAmp.loadNam);
        ASSERT_TRUE (dialogs.choose (Chooser::model, choice));
        EXPECT_EQ (processor.getNamModelPath(), "");
        EXPECT_EQ (editor->neuralAmp.statusLabel.getText(), "NAM: Off");
    }
}

TEST_F (FileActions, AModelThatFailsToLoadIsReportedInTheStatus)
{
    const auto broken = filesFolder.getChildFile ("broken.nam");
    ASSERT_TRUE (broken.replaceWithText ("{ \"version\": \"0.5.4\", \"architecture\": \"NoSuchThing\" }"));
    click (editor->neuralAmp.loadNam);
    ASSERT_TRUE (dialogs.choose (Chooser::model, broken));
    ASSERT_TRUE (waitForModelLoads());
    letTimerRun();
    EXPECT_FALSE (processor.hasNamModel());
    EXPECT_TRUE (editor->neuralAmp.statusLabel.getText().startsWith ("NAM: Load failed; no model loaded. "))
        << editor->neuralAmp.statusLabel.getText();
    EXPECT_EQ (editor->neuralAmp.matchLabel.getText(), "NAM Match: --");
}

TEST_F (FileActions, ImpulseResponsesLoadIntoTheirSlotsAndClear)
{
    const auto room = writeImpulse ("room.wav", 256, { { 0, 1.0f } });
    const auto close = writeImpulse ("close.wav", 256, { { 2, 0.7f } });

    click (editor->cabinet.loadA);
    ASSERT_TRUE (dialogs.choose (Chooser::impulse, room));
    EXPECT_EQ (editor->cabinet.slotALabel.getText(), "A: room.wav");
    EXPECT_FALSE (editor->cabinet.autoAlignB.isEnabled());

    click (editor->cabinet.loadB);
    ASSERT_TRUE (dialogs.choose (Chooser::impulse, close));
    EXPECT_EQ (editor->cabinet.slotBLabel.getText(), "B: close.wav");
    EXPECT_TRUE (editor->cabinet.autoAlignB.isEnabled());
    EXPECT_TRUE (editor->cabinet.alignmentLabel.getText().startsWith ("Align Corr: "));

    // Refused files (three channels, not audio) and cancelled or vanished choices leave the slot as it was.
    const auto threeChannels = filesFolder.getChildFile ("three.wav");
    ASSERT_TRUE (writeImpulseFile (threeChannels, makeTaps (64, { { 0, 1.0f } }, 3), 48000.0));
    const auto notAudio = filesFolder.getChildFile ("notes.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not an impulse response"));
    for (const auto& choice : { threeChannels, notAudio, juce::File(), filesFolder.getChildFile ("gone.wav") })
    {
        click (editor->cabinet.loadA);
        ASSERT_TRUE (dialogs.choose (Chooser::impulse, choice));
        EXPECT_EQ (processor.getCabinetFileA(), room) << choice.getFileName();
        EXPECT_EQ (editor->cabinet.slotALabel.getText(), "A: room.wav");
    }
    EXPECT_TRUE (dialogs.messages.empty());

    click (editor->cabinet.clearB);
    EXPECT_EQ (editor->cabinet.slotBLabel.getText(), "B: Slot B (Empty)");
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align: Load IR A and B");
    EXPECT_FALSE (editor->cabinet.autoAlignB.isEnabled());

    // The hidden pair acts on slot A.
    click (editor->loadIrButton);
    ASSERT_TRUE (dialogs.choose (Chooser::impulse, close));
    EXPECT_EQ (editor->cabinet.slotALabel.getText(), "A: close.wav");
    click (editor->clearIrButton);
    EXPECT_EQ (editor->cabinet.slotALabel.getText(), "A: Slot A (Default)");
    EXPECT_EQ (processor.getCabinetFileA(), juce::File());
}

TEST_F (FileActions, AutoAlignShowsTheResultAndAFailureStaysUntilTheSlotsChange)
{
    const auto a = filesFolder.getChildFile ("a.wav");
    const auto later = filesFolder.getChildFile ("later.wav");
    const auto tooShort = filesFolder.getChildFile ("short.wav");
    ASSERT_TRUE (writeImpulseFile (a, decayingNoise (3000), 48000.0));
    ASSERT_TRUE (writeImpulseFile (later, decayingNoise (3000, 48), 48000.0));
    ASSERT_TRUE (writeImpulseFile (tooShort, decayingNoise (40), 48000.0)); // under 64 samples

    // With slot A alone the button is off; run directly, the action still says what is missing.
    ASSERT_TRUE (processor.loadCabinetImpulse (0, a));
    editor->updateCabSection();
    EXPECT_FALSE (editor->cabinet.autoAlignB.isEnabled());
    editor->autoAlignCabinets();
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align: Load IR A and B");

    // Both slots hold files, but B is too short to align: the failure stays over later ticks.
    click (editor->cabinet.loadB);
    ASSERT_TRUE (dialogs.choose (Chooser::impulse, tooShort));
    ASSERT_TRUE (editor->cabinet.alignmentLabel.getText().startsWith ("Align Corr: "));
    click (editor->cabinet.autoAlignB);
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align: Load IR A and B");
    letTimerRun();
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align: Load IR A and B");
    EXPECT_TRUE (editor->cabinet.autoAlignB.isEnabled()); // it may be tried again

    // A new B ends the failure; aligning it finds the 48 samples (1 ms) it is late.
    click (editor->cabinet.loadB);
    ASSERT_TRUE (dialogs.choose (Chooser::impulse, later));
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align Corr: +0.00 | B Delay: +0.00 ms");
    click (editor->cabinet.autoAlignB);
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align Corr: +1.00 | B Delay: -1.00 ms");
    letTimerRun();
    EXPECT_EQ (editor->cabinet.alignmentLabel.getText(), "Align Corr: +1.00 | B Delay: -1.00 ms");
}

TEST_F (FileActions, BackgroundIsAcceptedRefusedAndCleared)
{
    const auto defaultSize = backgroundImage::getDefault().getBounds();
    ASSERT_EQ (editor->getBackgroundImage().getBounds(), defaultSize);

    juce::Image picture (juce::Image::RGB, 64, 48, true);
    const auto png = filesFolder.getChildFile ("stage.png");
    {
        juce::FileOutputStream out (png);
        juce::PNGImageFormat format;
        ASSERT_TRUE (format.writeImageToStream (picture, out));
    }
    const auto webp = filesFolder.getChildFile ("photo.webp");
    ASSERT_TRUE (webp.replaceWithText ("RIFF....WEBPVP8 "));

    click (editor->midiAppearance.loadBackground);
    ASSERT_TRUE (dialogs.choose (Chooser::background, png));
    EXPECT_EQ (editor->getBackgroundImage().getBounds(), picture.getBounds());
    EXPECT_EQ (processor.getBackgroundImagePath(), png.getFullPathName());
    EXPECT_EQ (editor->midiAppearance.backgroundLabel.getText(), "Background: stage.png");

    // A picture the decoders cannot read, a cancelled or a vanished choice: the picture stays.
    for (const auto& choice : { webp, juce::File(), filesFolder.getChildFile ("gone.png") })
    {
        click (editor->midiAppearance.loadBackground);
        ASSERT_TRUE (dialogs.choose (Chooser::background, choice));
        EXPECT_EQ (editor->getBackgroundImage().getBounds(), picture.getBounds()) << choice.getFileName();
        EXPECT_EQ (processor.getBackgroundImagePath(), png.getFullPathName());
    }

    click (editor->midiAppearance.clearBackground);
    EXPECT_EQ (editor->getBackgroundImage().getBounds(), defaultSize);
    EXPECT_EQ (processor.getBackgroundImagePath(), "");
    EXPECT_EQ (editor->midiAppearance.backgroundLabel.getText(), "Background: Default");

    // A path stored behind the editor's back (a preset, a host's state) is shown on the next tick; one that
    // does not decode shows the default picture under its own name.
    processor.setBackgroundImagePath (png.getFullPathName());
    letTimerRun();
    EXPECT_EQ (editor->getBackgroundImage().getBounds(), picture.getBounds());
    processor.setBackgroundImagePath (webp.getFullPathName());
    letTimerRun();
    EXPECT_EQ (editor->getBackgroundImage().getBounds(), defaultSize);
    EXPECT_EQ (editor->midiAppearance.backgroundLabel.getText(), "Background: photo.webp");
}
