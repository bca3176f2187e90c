// Page "Amp": amplifier, tone stack, gate envelope, tuner and meters.

#include "editor/QuarnAudioProcessorEditor.h"

using namespace editorLayout;

void QuarnAudioProcessorEditor::createAmpPage()
{
    constexpr auto page = Page::amp;

    addChoice (page, amplifier.engine, Param::ampEngine, "Engine");
    addChoice (page, amplifier.ampType, Param::ampType, "Amp Type");
    amplifier.ampType.box.setColour (juce::ComboBox::textColourId, palette::cream);
    addKnob (page, amplifier.gate, Param::gateThreshold, "Gate");
    addKnob (page, amplifier.boost, Param::boostDb, "Boost");
    addKnob (page, amplifier.drive, Param::drive, "Drive");
    addKnob (page, amplifier.volume, Param::outputVolume, "Volume");

    addKnob (page, toneStack.bass, Param::ampBassDb, "Bass");
    addKnob (page, toneStack.mid, Param::ampMidDb, "Mid");
    addKnob (page, toneStack.treble, Param::ampTrebleDb, "Treble");
    addKnob (page, toneStack.presence, Param::ampPresenceDb, "Presence");

    addSliderRow (page, gateEnvelope.attack, Param::gateAttackMs, "Gate Attack", true);
    addSliderRow (page, gateEnvelope.release, Param::gateReleaseMs, "Gate Release", true);
    addSliderRow (page, gateEnvelope.hysteresis, Param::gateHysteresisDb, "Gate Hyst", true);
    addSliderRow (page, gateEnvelope.range, Param::gateRangeDb, "Gate Range", true);

    addToPage (page, tunerLevels.showTuner);
    tunerLevels.showTuner.onClick = [this] { updatePageVisibility(); };
    addStatusLabel (page, tunerLevels.tunerNoteLabel, juce::Justification::centred, juce::Colour (0xffffa500),
                    juce::Font (36.0f, juce::Font::bold));
    addStatusLabel (page, tunerLevels.tunerFrequencyLabel, juce::Justification::centred, juce::Colour (0xfff5f5f5), {});
}

void QuarnAudioProcessorEditor::layoutAmpPage()
{
    auto area = addCard (Card::amplifier);
    layoutComboRow (area, amplifier.engine);
    layoutComboRow (area, amplifier.ampType);
    layoutKnobGrid (area, { &amplifier.gate, &amplifier.boost, &amplifier.drive, &amplifier.volume }, 4);

    area = addCard (Card::toneStack);
    layoutKnobGrid (area, { &toneStack.bass, &toneStack.mid, &toneStack.treble, &toneStack.presence }, 4);

    area = addCard (Card::gateEnvelope);
    for (auto* row : { &gateEnvelope.attack, &gateEnvelope.release, &gateEnvelope.hysteresis, &gateEnvelope.range })
        layoutSliderRow (area, *row);

    // The meters stand at the right of the card; the tuner rows fill what is left of it.
    area = addCard (Card::tunerLevels);
    const auto zone = area.removeFromRight (std::min (meters::zoneWidth, area.getWidth()));
    const auto inWidth = std::min (zone.getWidth(), meters::meterWidth);
    inMeterBounds = { zone.getX(), zone.getY(), inWidth, meters::meterHeight };
    outMeterBounds = { zone.getX() + inWidth + std::min (zone.getWidth() - inWidth, meters::meterGap), zone.getY(),
                       meters::meterWidth, meters::meterHeight };
    layoutInlineRow (area, { &tunerLevels.showTuner });
    layoutFullWidth (area, tunerLevels.tunerNoteLabel, meters::tunerNoteHeight);
    layoutFullWidth (area, tunerLevels.tunerFrequencyLabel, meters::tunerFrequencyHeight);
}
