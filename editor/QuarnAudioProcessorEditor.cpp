/*
 * Builds the editor and keeps it current. The constructor creates the controls before it connects
 * their actions, synchronises the choices and lays out the first page, and it starts the timer
 * near the end, once there is something to refresh. A page change sets the current page, shows
 * that page's widgets and lays out again. Each timer tick polls the processor for what may have
 * changed, repaints the meters and the header, and passes on a spectrum block when one is ready.
 */
#include "editor/QuarnAudioProcessorEditor.h"

#include "editor/BackgroundImage.h"

QuarnAudioProcessorEditor::QuarnAudioProcessorEditor (QuarnAudioProcessor& p, std::unique_ptr<EditorDialogs> dialogsToUse,
                                                      tovir::update::UpdateClient::Settings updateSettings,
                                                      PictureReader reader)
    : juce::AudioProcessorEditor (p), processor (p), dialogs (std::move (dialogsToUse)),
      updateClient (std::move (updateSettings)), pictureReader (std::move (reader))
{
    setLookAndFeel (&lookAndFeel);

    createHeader();
    createAmpPage();
    createFxPage();
    createToolsPage();
    connectFileActions();
    connectRecordingActions();
    connectToolActions();
    connectUpdateCard();

    // The stored picture shows once it is read; the default one until then.
    backgroundPath = processor.getBackgroundImagePath();
    backgroundImage = backgroundImage::getDefault();
    if (backgroundPath.isNotEmpty())
        startBackgroundRead (backgroundImage::fileFromStoredPath (backgroundPath), false);

    resynchroniseChoices();

    addAndMakeVisible (viewport);
    // False: the viewport must not delete the surface, which is a member of the editor.
    viewport.setViewedComponent (&surface, false);
    viewport.setScrollBarsShown (true, false);
    surface.paintCallback = [this] (juce::Graphics& g) { paintModuleSurface (g); };

    updateCabSection();
    updateTunerDisplay();
    updateStatusTexts();

    processor.getStateInformation (snapshotA);
    snapshotB = snapshotA;

    currentPage = 0;
    viewport.setViewPosition (0, 0);
    updatePageVisibility();
    resized();

    // Added last so that it stays above the viewport, in the header.
    addAndMakeVisible (jumpToModuleBox);
    jumpToModuleBox.setTextWhenNothingSelected ("Jump to module");
    jumpToModuleBox.setColour (juce::ComboBox::textColourId, palette::copper);
    jumpToModuleBox.onChange = [this] { jumpToSection(); };

    // During construction the editor has no parent window yet, so the renaming waits for the
    // message loop. The safe pointer turns null if the editor is deleted before then.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<QuarnAudioProcessorEditor> (this)]
        {
            if (safeThis == nullptr)
                return;
            // Climbs from the editor to the nearest enclosing document window and stops there;
            // without one nothing is renamed.
            for (auto* parent = safeThis->getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
                if (auto* window = dynamic_cast<juce::DocumentWindow*> (parent))
                {
                    window->setName ("Tovir");
                    return;
                }
        });

    startTimer (timerIntervalMs);
    // A changed size calls resized() at once, so this comes after every control has been created.
    setWindowSize (editorLayout::defaultSizePreset);
}

QuarnAudioProcessorEditor::~QuarnAudioProcessorEditor()
{
    stopTimer();
    // The look and feel is a member and is destroyed before the Component base, which must not
    // still point at it.
    setLookAndFeel (nullptr);
    // The list box goes after its model (declared later), so it must forget the model first.
    presets.factoryList.setModel (nullptr);
}

void QuarnAudioProcessorEditor::createHeader()
{
    // Each button captures the count by value: Amp gets 0, FX 1 and Tools 2, the numbers setPage()
    // takes.
    int page = 0;
    for (auto* button : { &ampPageButton, &fxPageButton, &toolsPageButton })
    {
        addAndMakeVisible (*button);
        button->onClick = [this, page] { setPage (page); };
        ++page;
    }

    addAndMakeVisible (sizeLabel);
    sizeLabel.setJustificationType (juce::Justification::centredRight);

    addAndMakeVisible (sizeBox);
    sizeBox.addItemList ({ "Small", "Medium", "Large", "XLarge" }, 1);
    // Id 2 is "Medium". The change message is delivered later, when onChange below has been set,
    // so the handler runs for this first selection too.
    sizeBox.setSelectedId (2, juce::sendNotificationAsync);
    sizeBox.setColour (juce::ComboBox::textColourId, palette::cream);
    sizeBox.onChange = [this]
    {
        const auto id = sizeBox.getSelectedId();
        // Ids start at 1 and presets at 0: "Large" has id 3 and gives preset 2. An id outside the
        // table, such as 0 for no selection, gives the default.
        setWindowSize (id >= 1 && id <= (int) editorLayout::windowSizes.size() ? id - 1 : editorLayout::defaultSizePreset);
    };

    addAndMakeVisible (audioSettingsButton);
    // Only the standalone application manages its own audio device; in a plug-in the host does.
    audioSettingsButton.setEnabled (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone);
}

void QuarnAudioProcessorEditor::resynchroniseChoices()
{
    // Every choice box, "Engine" included, shows its parameter's value when the editor opens.
    for (auto* choice : { &amplifier.engine, &amplifier.ampType, &compressor.oversampling, &delayReverb.division,
                          &performance.killRate, &distortion.mode, &equaliserTremolo.shape,
                          &equaliserTremolo.division, &metronomeLooper.timeSignature })
        parameterBinding::resynchronise (*choice, processor.parameters);
}

//==============================================================================
void QuarnAudioProcessorEditor::setPage (int page)
{
    // Set first, because updatePageVisibility() decides by it what to show.
    currentPage = page;
    if (viewport.getViewedComponent() != nullptr)
        viewport.setViewPosition (0, 0);
    updatePageVisibility();
    resized();
}

void QuarnAudioProcessorEditor::updatePageVisibility()
{
    for (size_t page = 0; page < pageComponents.size(); ++page)
        for (auto* component : pageComponents[page])
            component->setVisible ((int) page == currentPage);

    // The tuner labels need both the Amp page and their switch. This comes after the loop so that
    // it overrides whatever the loop set for them.
    const bool tunerShown = currentPage == (int) editorLayout::Page::amp && tunerLevels.showTuner.getToggleState();
    tunerLevels.tunerNoteLabel.setVisible (tunerShown);
    tunerLevels.tunerFrequencyLabel.setVisible (tunerShown);
}

void QuarnAudioProcessorEditor::setWindowSize (int preset)
{
    sizePreset = preset;
    const auto size = editorLayout::windowSizeFor (preset);
    setSize (size.width, size.height);
}

void QuarnAudioProcessorEditor::jumpToSection()
{
    // Ids start at 1, so no selection gives -1 and is ignored. A card at y 250 scrolls to 240; one
    // at y 4 would give -6 and is held at 0.
    const auto index = jumpToModuleBox.getSelectedId() - 1;
    if (index >= 0 && index < (int) sections.size())
        viewport.setViewPosition (0, std::max (sections[(size_t) index].y - 10, 0));
}

//==============================================================================
void QuarnAudioProcessorEditor::timerCallback()
{
    reloadBackgroundIfChanged();
    showCabinetRefusals();
    updateTunerDisplay();
    updateStatusTexts();
    // The slots change behind the editor too: a state restore, a device restart that finds a file gone.
    updateCabSection();
    updateLimiterAndLooperLabels();

    // One rectangle around both meters, so a single repaint covers them. On pages without meters
    // both are empty and the surface is not repainted.
    const auto meters = inMeterBounds.getUnion (outMeterBounds); // an empty one adds nothing
    if (! meters.isEmpty())
        surface.repaint (meters);

    // Only the header strip is repainted here, cut to the window's height when that is smaller.
    repaint (0, 0, getWidth(), std::min (getHeight(), editorLayout::header::stripHeight));

    feedSpectrum();
}

void QuarnAudioProcessorEditor::feedSpectrum()
{
    // While the view is hidden a finished block stays where it is with the flag at 1, so the first
    // block shown afterwards may be an older one.
    if (spectrumAnalyzer == nullptr || ! spectrumAnalyzer->isVisible())
        return;
    // Acquire keeps the copy below from being moved ahead of this check.
    if (processor.spectrumReady.load (std::memory_order_acquire) != 1)
        return;

    // The audio thread writes the block only while the flag is 0: copy first, then hand the block back.
    std::copy (processor.spectrumBuffer.begin(), processor.spectrumBuffer.end(), spectrumScratch.begin());
    // Release makes sure the copy is complete before the audio thread can see the 0 and write
    // again.
    processor.spectrumReady.store (0, std::memory_order_release);
    // Works from the scratch copy, so the shared block is already free while the samples are
    // processed.
    spectrumAnalyzer->pushSamples (spectrumScratch.data(), (int) spectrumScratch.size());
}
