// Page "FX": cabinet, delay and reverb, distortion, compressor, modulation, equaliser and tremolo.

#include "editor/QuarnAudioProcessorEditor.h"

using namespace editorLayout;

// Registers the page's controls and gives them captions and colours; their places come from
// layoutFxPage at each layout. A new control therefore needs an entry in both: here as a knob or a
// slider row, and there in the matching grid or row of its card.
void QuarnAudioProcessorEditor::createFxPage()
{
    constexpr auto page = Page::fx;
    // Starts from the label's own font and changes only its height, so typeface and style stay as
    // they are.
    const auto statusFont = [] (const juce::Label& label) { return label.getFont().withHeight (12.5f); };

    for (auto* button : { &cabinet.loadA, &cabinet.clearA, &cabinet.loadB, &cabinet.clearB })
        addToPage (page, *button);
    addStatusLabel (page, cabinet.slotALabel, juce::Justification::centredLeft, juce::Colours::white,
                    statusFont (cabinet.slotALabel));
    addStatusLabel (page, cabinet.slotBLabel, juce::Justification::centredLeft, juce::Colours::white,
                    statusFont (cabinet.slotBLabel));
    addToPage (page, cabinet.autoAlignB);
    addToggle (page, cabinet.flipA, "Flip A");
    addToggle (page, cabinet.flipB, "Flip B");
    // Stands only until updateCabSection first runs, which replaces it with the correlation and
    // delay, or with the hint to load both IRs.
    cabinet.alignmentLabel.setText ("Align: --", juce::dontSendNotification);
    addStatusLabel (page, cabinet.alignmentLabel, juce::Justification::centredLeft,
                    juce::Colour (0xffadd8e6).withAlpha (0.85f), statusFont (cabinet.alignmentLabel));
    addToggle (page, cabinet.irPhase, "IR Phase");
    addKnob (page, cabinet.irLowCut, "IR Low Cut");
    addKnob (page, cabinet.irHighCut, "IR High Cut");
    addKnob (page, cabinet.irLevel, "IR Level");
    addKnob (page, cabinet.blend, "Cab Blend");
    addSliderRow (page, cabinet.levelA, "Cab A Level", true);
    addSliderRow (page, cabinet.levelB, "Cab B Level", true);
    addSliderRow (page, cabinet.pan, "Cab Pan", true);
    // Its text comes from updateCabSection, and layoutFxPage gives it no size.
    addStatusLabel (page, cabinet.headingLabel, juce::Justification::centredLeft, juce::Colour (0xff90ee90),
                    statusFont (cabinet.headingLabel));

    addToggle (page, delayReverb.delaySync, "Delay Sync");
    addChoice (page, delayReverb.division, "Division");
    addKnob (page, delayReverb.delayTime, "Delay Time");
    addKnob (page, delayReverb.delayMix, "Delay Mix");
    addKnob (page, delayReverb.reverbMix, "Reverb Mix");
    addSliderRow (page, delayReverb.feedback, "Feedback", true);
    addSliderRow (page, delayReverb.modRate, "Mod Rate", true);
    addSliderRow (page, delayReverb.modDepth, "Mod Depth", true);
    addSliderRow (page, delayReverb.room, "Room", true);
    addSliderRow (page, delayReverb.damping, "Damping", true);
    addSliderRow (page, delayReverb.width, "Width", true);
    addSliderRow (page, delayReverb.preDelay, "Pre-Delay", true);

    addToggle (page, distortion.enable, "Dist");
    addChoice (page, distortion.mode, "Mode");
    addKnob (page, distortion.gain, "Gain");
    addKnob (page, distortion.drive, "Drive");
    addKnob (page, distortion.tone, "Tone");
    addKnob (page, distortion.mix, "Mix");
    addKnob (page, distortion.output, "Output");
    addKnob (page, distortion.lowCut, "LowCut");
    addKnob (page, distortion.hiCut, "HiCut");
    addKnob (page, distortion.presence, "Presence");
    addKnob (page, distortion.gate, "Gate");

    addToggle (page, compressor.enable, "Comp");
    addChoice (page, compressor.oversampling, "Oversampling");
    addKnob (page, compressor.threshold, "Thresh");
    addKnob (page, compressor.ratio, "Ratio");
    addKnob (page, compressor.attack, "Attack");
    addKnob (page, compressor.release, "Release");
    addKnob (page, compressor.makeup, "Makeup");
    addKnob (page, compressor.mix, "Mix");

    // The three effects share captions such as "Rate" and "Mix". What tells them apart on screen
    // is the toggle that layoutFxPage puts above each group of knobs.
    addToggle (page, modulation.chorus, "Chorus");
    addKnob (page, modulation.chorusRate, "Rate");
    addKnob (page, modulation.chorusDepth, "Depth");
    addKnob (page, modulation.chorusMix, "Mix");
    addToggle (page, modulation.phaser, "Phaser");
    addKnob (page, modulation.phaserRate, "Rate");
    addKnob (page, modulation.phaserDepth, "Depth");
    addKnob (page, modulation.phaserFeedback, "Feedback");
    addKnob (page, modulation.phaserMix, "Mix");
    addToggle (page, modulation.flanger, "Flanger");
    addKnob (page, modulation.flangerRate, "Rate");
    addKnob (page, modulation.flangerDepth, "Depth");
    addKnob (page, modulation.flangerFeedback, "Feedback");
    addKnob (page, modulation.flangerMix, "Mix");

    addToggle (page, equaliserTremolo.equaliser, "PEQ");
    // Three entries per band, in the order of bandCaptions. Reordering one table without the other
    // would put wrong captions on the knobs.
    ParameterSlider* bands[] = { &equaliserTremolo.freq1, &equaliserTremolo.gain1, &equaliserTremolo.q1,
                                 &equaliserTremolo.freq2, &equaliserTremolo.gain2, &equaliserTremolo.q2,
                                 &equaliserTremolo.freq3, &equaliserTremolo.gain3, &equaliserTremolo.q3 };
    const char* const bandCaptions[] = { "Freq", "Gain", "Q" };
    // `band` counts from 1 because it is also the number in the caption. Band 2 with k = 1 reads
    // index 3 * 1 + 1 = 4, which is gain2, captioned "Gain2".
    for (int band = 1; band <= 3; ++band)
        for (int k = 0; k < 3; ++k)
            addKnob (page, *bands[3 * (band - 1) + k], bandCaptions[k] + juce::String (band));
    addToggle (page, equaliserTremolo.tremolo, "Tremolo");
    addToggle (page, equaliserTremolo.sync, "Sync");
    addChoice (page, equaliserTremolo.shape, "Shape");
    addChoice (page, equaliserTremolo.division, "Div");
    addSliderRow (page, equaliserTremolo.rate, "Rate", true);
    addSliderRow (page, equaliserTremolo.depth, "Depth", true);

    // Comes after the addChoice calls, so this text colour replaces any set there.
    for (auto* box : { &delayReverb.division.box, &distortion.mode.box, &compressor.oversampling.box,
                       &equaliserTremolo.shape.box, &equaliserTremolo.division.box })
        box->setColour (juce::ComboBox::textColourId, palette::cream);
}

// Runs from resized once the column widths are known. Each addCard records a card and returns its
// inner area, and each helper cuts its row from the top of that area, so the order of calls is the
// order on screen. The order of the cards is also their order in the jump list.
void QuarnAudioProcessorEditor::layoutFxPage()
{
    auto area = addCard (Card::cabinet);
    layoutButtonRow (area, { &cabinet.loadA, &cabinet.clearA, &cabinet.loadB, &cabinet.clearB });
    layoutFullWidth (area, cabinet.slotALabel, labels::slotLabel);
    layoutFullWidth (area, cabinet.slotBLabel, labels::slotLabel);
    // The toggles are wrappers, so their inner button is what gets placed. The three items have
    // equal widths.
    layoutInlineRow (area, { &cabinet.autoAlignB, &cabinet.flipA.button, &cabinet.flipB.button });
    layoutFullWidth (area, cabinet.alignmentLabel, labels::alignmentLabel);
    // A single item has no gaps to share, so the toggle spans the whole card.
    layoutInlineRow (area, { &cabinet.irPhase.button });
    // Two rows of two: the cuts above, level and blend below.
    layoutKnobGrid (area, { &cabinet.irLowCut, &cabinet.irHighCut, &cabinet.irLevel, &cabinet.blend }, 2);
    for (auto* row : { &cabinet.levelA, &cabinet.levelB, &cabinet.pan })
        layoutSliderRow (area, *row);
    // An empty rectangle takes no room in the card and leaves the heading unseen, although its
    // text is still kept up to date.
    cabinet.headingLabel.setBounds (area.withSize (0, 0));

    // The area is replaced, not continued: whatever height the cabinet card had left is dropped,
    // and this card's position comes only from its own placement.
    area = addCard (Card::delayReverb);
    layoutInlineRow (area, { &delayReverb.delaySync.button });
    layoutComboRow (area, delayReverb.division);
    layoutKnobGrid (area, { &delayReverb.delayTime, &delayReverb.delayMix, &delayReverb.reverbMix }, 3);
    for (auto* row : { &delayReverb.feedback, &delayReverb.modRate, &delayReverb.modDepth, &delayReverb.room,
                       &delayReverb.damping, &delayReverb.width, &delayReverb.preDelay })
        layoutSliderRow (area, *row);

    area = addCard (Card::distortion);
    layoutInlineRow (area, { &distortion.enable.button });
    layoutComboRow (area, distortion.mode);
    // Nine knobs fill three full rows, and the list order is the reading order: gain, drive and
    // tone are on top.
    layoutKnobGrid (area, { &distortion.gain, &distortion.drive, &distortion.tone, &distortion.mix, &distortion.output,
                            &distortion.lowCut, &distortion.hiCut, &distortion.presence, &distortion.gate }, 3);

    area = addCard (Card::compressor);
    layoutInlineRow (area, { &compressor.enable.button });
    layoutComboRow (area, compressor.oversampling);
    // Two rows: threshold, ratio and attack, then release, makeup and mix.
    layoutKnobGrid (area, { &compressor.threshold, &compressor.ratio, &compressor.attack, &compressor.release,
                            &compressor.makeup, &compressor.mix }, 3);

    // Three effects stacked in one card. Each grid removes its full rows from the area, which is
    // what puts the next toggle below the knobs. The card has to hold three toggle rows and five
    // knob rows (one for the chorus, two each for phaser and flanger); in a shorter card the later
    // toggles would get little or no height.
    area = addCard (Card::modulation);
    layoutInlineRow (area, { &modulation.chorus.button });
    layoutKnobGrid (area, { &modulation.chorusRate, &modulation.chorusDepth, &modulation.chorusMix }, 3);
    layoutInlineRow (area, { &modulation.phaser.button });
    // Four knobs in two columns make two full rows; three columns would leave the mix knob alone
    // in the second.
    layoutKnobGrid (area, { &modulation.phaserRate, &modulation.phaserDepth, &modulation.phaserFeedback,
                            &modulation.phaserMix }, 2);
    layoutInlineRow (area, { &modulation.flanger.button });
    layoutKnobGrid (area, { &modulation.flangerRate, &modulation.flangerDepth, &modulation.flangerFeedback,
                            &modulation.flangerMix }, 2);

    area = addCard (Card::equaliserTremolo);
    layoutInlineRow (area, { &equaliserTremolo.equaliser.button });
    // Three columns make each row one band, with frequency, gain and Q side by side. The list has
    // the same order as `bands` in createFxPage: q2 is at index 5, so it lands in the third column
    // (5 % 3 = 2) of the second row (5 / 3 = 1).
    layoutKnobGrid (area, { &equaliserTremolo.freq1, &equaliserTremolo.gain1, &equaliserTremolo.q1,
                            &equaliserTremolo.freq2, &equaliserTremolo.gain2, &equaliserTremolo.q2,
                            &equaliserTremolo.freq3, &equaliserTremolo.gain3, &equaliserTremolo.q3 }, 3);
    // From here on the tremolo uses what the equaliser's grid left of the card.
    layoutInlineRow (area, { &equaliserTremolo.tremolo.button, &equaliserTremolo.sync.button });
    layoutComboRow (area, equaliserTremolo.shape);
    layoutComboRow (area, equaliserTremolo.division);
    // The last rows of the card are the first to be squeezed if its height is reduced, since each
    // row is clipped to what is left.
    layoutSliderRow (area, equaliserTremolo.rate);
    layoutSliderRow (area, equaliserTremolo.depth);
}
