// Page "Amp": amplifier, tone stack, gate envelope, tuner and meters.

#include "editor/QuarnAudioProcessorEditor.h"

using namespace editorLayout;

// Creates the page's controls without giving them a position; layoutAmpPage places the same ones,
// so a control added here needs a row there too.
void QuarnAudioProcessorEditor::createAmpPage()
{
    constexpr auto page = Page::amp;

    addChoice (page, amplifier.engine, "Engine");
    addChoice (page, amplifier.ampType, "Amp Type");
    amplifier.ampType.box.setColour (juce::ComboBox::textColourId, palette::cream);
    addKnob (page, amplifier.gate, "Gate");
    addKnob (page, amplifier.boost, "Boost");
    addKnob (page, amplifier.drive, "Drive");
    addKnob (page, amplifier.volume, "Volume");

    addKnob (page, toneStack.bass, "Bass");
    addKnob (page, toneStack.mid, "Mid");
    addKnob (page, toneStack.treble, "Treble");
    addKnob (page, toneStack.presence, "Presence");

    addSliderRow (page, gateEnvelope.attack, "Gate Attack", true);
    addSliderRow (page, gateEnvelope.release, "Gate Release", true);
    addSliderRow (page, gateEnvelope.hysteresis, "Gate Hyst", true);
    addSliderRow (page, gateEnvelope.range, "Gate Range", true);

    addToPage (page, tunerLevels.showTuner);
    // The tuner switch changes what the page shows, so a click goes through the same visibility
    // update as the rest of the editor instead of hiding labels by itself.
    tunerLevels.showTuner.onClick = [this] { updatePageVisibility(); };
    addStatusLabel (page, tunerLevels.tunerNoteLabel, juce::Justification::centred, juce::Colour (0xffffa500),
                    juce::Font (36.0f, juce::Font::bold));
    addStatusLabel (page, tunerLevels.tunerFrequencyLabel, juce::Justification::centred, juce::Colour (0xfff5f5f5), {});
}

// The rows of a card share one `area`, so the order of the calls is the order on the page, and
// each addCard starts a fresh one.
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
    // Taken off before the tuner rows are laid out; otherwise they would claim the full width and
    // run under the meters.
    const auto zone = area.removeFromRight (std::min (meters::zoneWidth, area.getWidth()));
    const auto inWidth = std::min (zone.getWidth(), meters::meterWidth);
    inMeterBounds = { zone.getX(), zone.getY(), inWidth, meters::meterHeight };
    // The gap gives way first when space is short. With meters 40 wide and a gap of 10, a zone of
    // 100 puts this meter at 50; a zone of 45 leaves a gap of 5 and puts it at 45.
    outMeterBounds = { zone.getX() + inWidth + std::min (zone.getWidth() - inWidth, meters::meterGap), zone.getY(),
                       meters::meterWidth, meters::meterHeight };
    layoutInlineRow (area, { &tunerLevels.showTuner });
    layoutFullWidth (area, tunerLevels.tunerNoteLabel, meters::tunerNoteHeight);
    layoutFullWidth (area, tunerLevels.tunerFrequencyLabel, meters::tunerFrequencyHeight);
}
