// Page "Tools": neural model, presets and snapshots, performance, levels and spectrum, metronome and looper,
// MIDI and appearance, recording, updates.

#include "editor/QuarnAudioProcessorEditor.h"

using namespace editorLayout;

// Sets the fixed texts, colours, fonts and list items, card by card; positions come from
// layoutToolsPage. It has to run before that method, which dereferences spectrumAnalyzer, and only
// once: a second call would add the combo box items again under the same ids and replace the
// analyzer. A control added here also needs a place there, because a JUCE component starts with
// empty bounds and shows nothing until it is given a size.
void QuarnAudioProcessorEditor::createToolsPage()
{
    constexpr auto page = Page::tools;
    // Returns a changed copy of the label's own font, so typeface and style stay as they are and
    // only the height becomes 12.5.
    const auto statusFont = [] (const juce::Label& label) { return label.getFont().withHeight (12.5f); };

    addToPage (page, neuralAmp.loadNam);
    addToPage (page, neuralAmp.clearNam);
    addStatusLabel (page, neuralAmp.statusLabel, juce::Justification::centredLeft, juce::Colour (0xff90ee90),
                    statusFont (neuralAmp.statusLabel));
    // A load failure is a long text: it wraps over the label's lines instead of being squeezed into one.
    neuralAmp.statusLabel.setMinimumHorizontalScale (1.0f);
    addStatusLabel (page, neuralAmp.matchLabel, juce::Justification::centredLeft,
                    juce::Colour (0xff90ee90).withAlpha (0.75f), statusFont (neuralAmp.matchLabel));
    addToggle (page, neuralAmp.bypass, "NAM Bypass");
    addToggle (page, neuralAmp.fullRig, "NAM Full Rig");
    addToggle (page, neuralAmp.autoMatch, "NAM Auto Match");
    addSliderRow (page, neuralAmp.blend, "NAM Blend", false);

    // The element type is spelled out so that pointers to different component classes can share
    // one list. A plain braced list, as used for the looper buttons below, compiles only when all
    // its pointers have the same type.
    for (auto* button : std::initializer_list<juce::Component*> { &presets.savePreset, &presets.loadPreset,
                                                                  &presets.captureA, &presets.captureB,
                                                                  &presets.compareB, &presets.undo, &presets.redo })
        addToPage (page, *button);
    presets.factoryPresetsLabel.setText ("Factory Presets", juce::dontSendNotification);
    addStatusLabel (page, presets.factoryPresetsLabel, juce::Justification::centredLeft, juce::Colour (0xffa0a0a0),
                    presets.factoryPresetsLabel.getFont().withHeight (13.0f).boldened());
    // The presets go into the model before it is attached, because setModel refreshes the list at
    // once; rows changed later need an updateContent call to appear. The list box keeps a plain
    // pointer and does not own the model, so presetListModel must stay alive for as long as the
    // list uses it.
    presetListModel.presets = QuarnAudioProcessor::getFactoryPresets();
    presets.factoryList.setModel (&presetListModel);
    presets.factoryList.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff1a1a1a));
    presets.factoryList.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff404040));
    presets.factoryList.setOutlineThickness (1);
    addToPage (page, presets.factoryList);
    addToPage (page, presets.loadFactoryPreset);

    addToggle (page, performance.metalMode, "Metal Mode");
    addToggle (page, performance.globalBypass, "Global Bypass");
    addSliderRow (page, performance.pitch, "Pitch", false);
    addSliderRow (page, performance.tightCut, "Tight Cut", false);
    addToggle (page, performance.wah, "Wah");
    addToggle (page, performance.autoWah, "Auto Wah");
    addSliderRow (page, performance.wahFreq, "Wah Freq", false);
    addSliderRow (page, performance.wahDepth, "Wah Depth", false);
    addToggle (page, performance.killSwitch, "Kill Switch");
    addChoice (page, performance.killRate, "Kill Rate");
    addSliderRow (page, performance.killDepth, "Kill Depth", false);

    addSliderRow (page, levels.inputTrim, "Input Trim", true);
    addToggle (page, levels.limiter, "Limiter");
    // Zero alpha: the label has no visible background, only its red text.
    levels.clipLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    addStatusLabel (page, levels.clipLabel, juce::Justification::centred, juce::Colour (0xffff0000),
                    juce::Font (11.0f, juce::Font::bold));
    addSliderRow (page, levels.limiterThreshold, "Lim Thresh", true);
    addToggle (page, levels.widener, "Widener");
    addSliderRow (page, levels.width, "Width", false);
    // Built here rather than with the editor's other members, so the pointer is null until this
    // line. The constructor already starts the analyzer's timer, but its ticks change and repaint
    // nothing until a full block of samples has been transformed.
    spectrumAnalyzer = std::make_unique<SpectrumAnalyzer>();
    addToPage (page, *spectrumAnalyzer);

    addToggle (page, metronomeLooper.metronome, "Metro");
    addToggle (page, metronomeLooper.hostSync, "Host Sync");
    addToPage (page, metronomeLooper.tapTempo);
    addSliderRow (page, metronomeLooper.bpm, "BPM", true);
    addSliderRow (page, metronomeLooper.level, "Level", true);
    addChoice (page, metronomeLooper.timeSignature, "Time Sig");
    for (auto* button : { &metronomeLooper.looperRecord, &metronomeLooper.looperPlay, &metronomeLooper.looperStop,
                          &metronomeLooper.looperClear })
        addToPage (page, *button);
    metronomeLooper.looperStateLabel.setText ("Stopped", juce::dontSendNotification);
    addStatusLabel (page, metronomeLooper.looperStateLabel, juce::Justification::centred, juce::Colour (0xff90ee90), {});
    addSliderRow (page, metronomeLooper.loopVolume, "Loop Vol", true);

    // Ids start at 1 because a JUCE combo box uses 0 for "nothing selected". They follow the order
    // of the mappable parameters, so an id minus 1 is the position in that list: the third entry
    // has id 3 and position 2.
    int id = 1;
    for (const auto& entry : QuarnAudioProcessor::getMidiMappableParameters())
        midiAppearance.midiLearnBox.addItem (entry.label, id++);
    // The change is announced asynchronously, from the message loop after this call has returned,
    // so a handler attached in the meantime still hears about the first selection.
    midiAppearance.midiLearnBox.setSelectedId (1, juce::sendNotificationAsync);
    addToPage (page, midiAppearance.midiLearnBox);
    addToPage (page, midiAppearance.midiLearn);
    addStatusLabel (page, midiAppearance.mappingsLabel, juce::Justification::centredLeft, juce::Colour (0xffadd8e6),
                    statusFont (midiAppearance.mappingsLabel));
    addToPage (page, midiAppearance.loadBackground);
    addToPage (page, midiAppearance.clearBackground);
    addStatusLabel (page, midiAppearance.backgroundLabel, juce::Justification::centredLeft, juce::Colour (0xffd3d3d3),
                    statusFont (midiAppearance.backgroundLabel));

    // Label and box are separate members here, unlike the rows made by addChoice, so the caption,
    // the items and the page membership are each set by hand.
    recording.sourceLabel.setText ("Source", juce::dontSendNotification);
    addToPage (page, recording.sourceLabel);
    // The ids tell the two sources apart, 1 for the dry signal and 2 for the processed one; the
    // dry signal is selected to begin with.
    recording.sourceBox.addItem ("Dry DI (before effects)", 1);
    recording.sourceBox.addItem ("Tovir Output (with effects)", 2);
    recording.sourceBox.setSelectedId (1, juce::sendNotificationAsync);
    addToPage (page, recording.sourceBox);
    for (auto* button : { &recording.recordWav, &recording.stopSave, &recording.openFolder })
        addToPage (page, *button);
    addStatusLabel (page, recording.statusLabel, juce::Justification::centredLeft, palette::cream, juce::Font (12.5f));

    for (auto* button : { &updates.check, &updates.download, &updates.updateRestart })
        addToPage (page, *button);
    addStatusLabel (page, updates.statusLabel, juce::Justification::centredLeft, palette::cream, juce::Font (12.5f));
    addStatusLabel (page, updates.notesLabel, juce::Justification::centredLeft, palette::muted, juce::Font (12.0f));
    updates.notesLabel.setMinimumHorizontalScale (1.0f); // release notes wrap onto more lines instead of squeezing

    for (auto* box : { &performance.killRate.box, &midiAppearance.midiLearnBox, &metronomeLooper.timeSignature.box })
        box->setColour (juce::ComboBox::textColourId, palette::cream);
}

// Gives the page's controls their bounds, one card after another. addCard returns the room inside
// a card, and the calls that follow work through that same area in order, so their order decides
// what sits above what. Assigning the next card's area drops whatever was left of the previous
// one. Where a control takes all the remaining room, it has to come last in its card.
void QuarnAudioProcessorEditor::layoutToolsPage()
{
    auto area = addCard (Card::neuralAmp);
    layoutInlineRow (area, { &neuralAmp.loadNam, &neuralAmp.clearNam });
    layoutFullWidth (area, neuralAmp.statusLabel, labels::namStatus);
    layoutFullWidth (area, neuralAmp.matchLabel, labels::namMatch);
    layoutButtonRow (area, { &neuralAmp.bypass.button });
    layoutButtonRow (area, { &neuralAmp.fullRig.button });
    layoutButtonRow (area, { &neuralAmp.autoMatch.button });
    layoutSliderRow (area, neuralAmp.blend);

    area = addCard (Card::presets);
    layoutButtonRow (area, { &presets.savePreset, &presets.loadPreset });
    layoutButtonRow (area, { &presets.captureA, &presets.captureB, &presets.compareB });
    layoutButtonRow (area, { &presets.undo, &presets.redo });
    layoutFullWidth (area, presets.factoryPresetsLabel, labels::factoryPresets);
    // The button and the gap are cut from the bottom first, so that the list can take everything
    // between the caption and the button. Placing the list earlier would make it cover the button.
    // On a card that is too short, removeFromBottom hands out no more than is left, so the list
    // shrinks to nothing before the button loses height.
    presets.loadFactoryPreset.setBounds (area.removeFromBottom (labels::factoryLoadButton));
    area.removeFromBottom (labels::factoryLoadGap);
    presets.factoryList.setBounds (area);

    area = addCard (Card::performance);
    layoutButtonRow (area, { &performance.metalMode.button, &performance.globalBypass.button });
    layoutSliderRow (area, performance.pitch);
    layoutSliderRow (area, performance.tightCut);
    layoutButtonRow (area, { &performance.wah.button, &performance.autoWah.button });
    layoutSliderRow (area, performance.wahFreq);
    layoutSliderRow (area, performance.wahDepth);
    layoutButtonRow (area, { &performance.killSwitch.button });
    layoutComboRow (area, performance.killRate);
    layoutSliderRow (area, performance.killDepth);

    area = addCard (Card::levels);
    layoutSliderRow (area, levels.inputTrim);
    // The clip label shares the limiter's row, as the row takes labels as well as buttons.
    layoutButtonRow (area, { &levels.limiter.button, &levels.clipLabel });
    layoutSliderRow (area, levels.limiterThreshold);
    layoutButtonRow (area, { &levels.widener.button });
    layoutSliderRow (area, levels.width);
    // The returned strip is dropped on purpose: it only leaves a gap. The analyzer gets the rest
    // of the card and scales its bars to it; at 512 pixels wide, each bin has a 2 pixel step and a
    // bar 1.8 pixels wide.
    area.removeFromTop (labels::spectrumGap);
    spectrumAnalyzer->setBounds (area);

    area = addCard (Card::metronomeLooper);
    layoutButtonRow (area, { &metronomeLooper.metronome.button, &metronomeLooper.hostSync.button,
                             &metronomeLooper.tapTempo });
    layoutSliderRow (area, metronomeLooper.bpm);
    layoutSliderRow (area, metronomeLooper.level);
    layoutComboRow (area, metronomeLooper.timeSignature);
    layoutButtonRow (area, { &metronomeLooper.looperRecord, &metronomeLooper.looperPlay, &metronomeLooper.looperStop,
                             &metronomeLooper.looperClear });
    layoutFullWidth (area, metronomeLooper.looperStateLabel, labels::looperState);
    layoutSliderRow (area, metronomeLooper.loopVolume);

    area = addCard (Card::midiAppearance);
    layoutButtonRow (area, { &midiAppearance.midiLearnBox, &midiAppearance.midiLearn });
    layoutFullWidth (area, midiAppearance.mappingsLabel, labels::midiMappings);
    layoutButtonRow (area, { &midiAppearance.loadBackground, &midiAppearance.clearBackground });
    layoutFullWidth (area, midiAppearance.backgroundLabel, labels::background);

    area = addCard (Card::recording);
    // Uses the form that takes label and box separately, to match how this row was built.
    layoutComboRow (area, recording.sourceLabel, recording.sourceBox);
    layoutButtonRow (area, { &recording.recordWav, &recording.stopSave, &recording.openFolder });
    layoutFullWidth (area, recording.statusLabel, labels::recordingStatus);

    area = addCard (Card::updates);
    layoutButtonRow (area, { &updates.check, &updates.download, &updates.updateRestart });
    layoutFullWidth (area, updates.statusLabel, labels::updateStatus);
    // Release notes vary in length, so they get all the height left under the status line instead
    // of a fixed one.
    updates.notesLabel.setBounds (area);
}
