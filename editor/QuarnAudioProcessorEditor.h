#pragma once

#include "editor/EditorDialogs.h"
#include "editor/EditorLayout.h"
#include "editor/ModernKnobLookAndFeel.h"
#include "editor/ModuleCards.h"
#include "editor/PresetListModel.h"
#include "editor/SpectrumAnalyzer.h"
#include "processor/QuarnAudioProcessor.h"
#include "update/UpdateClient.h"

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

/** The whole user interface: a fixed header (page buttons, window size, audio settings, "Jump to module") over a
    scrolling surface that holds the module cards of three pages, "Amp", "FX" and "Tools", in two columns.

    It reaches the processor only through its public operations, its parameter tree and the values it publishes,
    which a 66 ms timer reads. Message thread only. */
class QuarnAudioProcessorEditor : public juce::AudioProcessorEditor,
                                  private juce::Timer
{
public:
    /** One card of the current page, in surface coordinates (its outer bounds). */
    struct Section
    {
        int x = 0, y = 0, width = 0, height = 0;
        juce::String title;
    };

    /** The tall component the viewport scrolls; the editor paints the cards on it through `paintCallback`. */
    class ModuleSurface : public juce::Component
    {
    public:
        std::function<void (juce::Graphics&)> paintCallback;

        void paint (juce::Graphics& g) override
        {
            if (paintCallback)
                paintCallback (g);
        }
    };

    using SpectrumAnalyzer = ::SpectrumAnalyzer;
    using PresetListModel = ::PresetListModel;

    static constexpr int timerIntervalMs = 66;

    /** Reads a background picture file, returning soon after `cancelled` becomes true. */
    using PictureReader = std::function<tovir::reading::PictureResult (const juce::File&, const std::atomic<bool>&)>;

    /** The editor opens its file dialogs and message boxes through `dialogs`; its update client asks the server
        of `updateSettings`; it reads background pictures with `pictureReader`, away from the message thread. */
    explicit QuarnAudioProcessorEditor (QuarnAudioProcessor&,
                                        std::unique_ptr<EditorDialogs> dialogs = makeNativeEditorDialogs(),
                                        tovir::update::UpdateClient::Settings updateSettings
                                            = tovir::update::UpdateClient::builtInSettings(),
                                        PictureReader pictureReader = tovir::reading::readPicture);
    ~QuarnAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows page 0 ("Amp"), 1 ("FX") or 2 ("Tools") from its top. */
    void setPage (int page);
    /** Shows the controls of the current page and hides the others. */
    void updatePageVisibility();
    /** Sizes the editor for preset 0 to 3 ("Small" to "XLarge"); other values give the medium size. */
    void setWindowSize (int preset);
    /** Scrolls the card chosen in "Jump to module" to just below the top of the view. */
    void jumpToSection();

    /** One level meter: grey body, a bar in green, yellow or red by its height, and the caption. */
    static void drawLevelMeter (juce::Graphics&, juce::Rectangle<int> bounds, float level, const juce::String& caption);
    /** The header emblem, designed in a 64 x 64 square and scaled into `area`. */
    static void drawEmblem (juce::Graphics&, juce::Rectangle<float> area, juce::Colour colour);

    //==============================================================================
    // Read by the painter, the status refresh and the tests.
    const std::vector<Section>& getSections() const noexcept { return sections; }
    juce::Rectangle<int> getInMeterBounds() const noexcept { return inMeterBounds; }
    juce::Rectangle<int> getOutMeterBounds() const noexcept { return outMeterBounds; }
    int getCurrentPage() const noexcept { return currentPage; }
    int getSizePreset() const noexcept { return sizePreset; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    ModuleSurface& getModuleSurface() noexcept { return surface; }
    juce::ComboBox& getJumpToModuleBox() noexcept { return jumpToModuleBox; }
    SpectrumAnalyzer* getSpectrumAnalyzer() noexcept { return spectrumAnalyzer.get(); }
    const juce::Image& getBackgroundImage() const noexcept { return backgroundImage; }

    /** Milliseconds of a steady clock; "Tap Tempo" measures the time between taps with it. */
    using TapClock = std::function<double()>;
    void setTapClock (TapClock clock) { tapClock = std::move (clock); }

    //==============================================================================
    // The refreshes of the status texts (EditorStatusTexts.cpp): run by the timer, and by the actions right
    // after they change something, so that the change shows at once.
    void updateStatusTexts();
    /** How the background line begins while the picture a restored state named is read. */
    static constexpr const char* backgroundLoadingStatus = "Background: Loading ";
    void updateTunerDisplay();
    /** Slot labels and alignment; a failed "Auto Align B" stays shown until the slots change. */
    void updateCabSection();

    //==============================================================================
    // Actions on files and whole states (EditorFileActions.cpp) and recording (EditorRecording.cpp), as their
    // buttons run them.
    void chooseCabinetIR (int slot);
    void autoAlignCabinets();
    void showSavePresetDialog();
    void loadSelectedFactoryPreset();
    void recallSnapshot();
    /** Takes the current state into `snapshot`, unless it would not be read again; then the alert `title` says why. */
    void captureSnapshot (juce::MemoryBlock& snapshot, const juce::String& title);
    /** Starts reading the picture in `file` and returns at once; once read, it is shown and its path stored in
        the processor. A file that cannot be used is refused in an alert that says why, and the current picture
        stays. A newer choice, a clear or closing the editor cancels the read. */
    void setBackgroundImage (const juce::File& file);
    void clearBackground();
    /** Whether a background picture is being read, or read and not yet shown. */
    bool isReadingBackground() const { return backgroundReader.isBusy() || backgroundReadsToShow.load() > 0; }
    void startRecording();
    bool isRecordChooserOpen() const noexcept { return recordChooserOpen; }

private:
    QuarnAudioProcessor& processor;
    std::unique_ptr<EditorDialogs> dialogs;
    tovir::update::UpdateClient updateClient; // checks for updates from the moment the editor opens

    // Header and scrolling area, before every module control.
    juce::ComboBox jumpToModuleBox;
    ModuleSurface surface;
    juce::Viewport viewport;
    std::vector<Section> sections;

    juce::TextButton ampPageButton { "Amp" }, fxPageButton { "FX" }, toolsPageButton { "Tools" };
    juce::Label sizeLabel { {}, "Size" };
    juce::ComboBox sizeBox;
    juce::TextButton audioSettingsButton { "Audio Settings" };

public:
    //==============================================================================
    // The module controls, card by card (each attachment lives next to its control). Public so that the status
    // refresh, the actions and the tests can reach them like a user would.
    AmplifierCard amplifier;
    ToneStackCard toneStack;
    GateEnvelopeCard gateEnvelope;
    TunerLevelsCard tunerLevels;

    CabinetCard cabinet;
    DelayReverbCard delayReverb;
    DistortionCard distortion;
    CompressorCard compressor;
    ModulationCard modulation;
    EqualiserTremoloCard equaliserTremolo;

    NeuralAmpCard neuralAmp;
    PresetsCard presets;
    PerformanceCard performance;
    LevelsCard levels;
    MetronomeLooperCard metronomeLooper;
    MidiAppearanceCard midiAppearance;
    RecordingCard recording;
    UpdatesCard updates;

private:
    //==============================================================================
    juce::Rectangle<int> inMeterBounds, outMeterBounds; // surface coordinates, set on the Amp page only

    juce::MemoryBlock snapshotA, snapshotB; // the processor state when the editor opened, until captured again

    juce::Image backgroundImage;
    juce::String backgroundPath;
    juce::String shownBackgroundPath; // the stored path whose picture is shown; empty while the default shows
    /** The stored path whose picture could not be read, and why; the line says so while the path stays. */
    struct BackgroundFailure
    {
        juce::String path, reason;
    };
    std::optional<BackgroundFailure> backgroundFailure;
    PictureReader pictureReader;
    std::uint64_t backgroundReadGeneration = 0; // raised by every read started and every clear; the newest shows
    std::atomic<int> backgroundReadsToShow { 0 }; // read, on their way to this thread

    bool recordChooserOpen = false;
    /** The slot files when "Auto Align B" last failed; the failure stays shown while they are the same. */
    std::optional<std::pair<juce::File, juce::File>> failedAlignmentSlots;

    ModernKnobLookAndFeel lookAndFeel;

    int currentPage = 0;
    int sizePreset = editorLayout::defaultSizePreset;

    PresetListModel presetListModel;
    std::unique_ptr<SpectrumAnalyzer> spectrumAnalyzer;

    /** The widgets of each page, shown only while that page is current. */
    std::array<std::vector<juce::Component*>, 3> pageComponents;

    /** Width of the surface and of one column of cards, set at the start of each layout. */
    int surfaceWidth = 0, columnWidth = 0;

    //==============================================================================
    // Building the pages (AmpPage.cpp, FxPage.cpp, ToolsPage.cpp): create, bind and style the controls.
    void createAmpPage();
    void createFxPage();
    void createToolsPage();
    void createHeader();
    void resynchroniseChoices();

    /** Adds a widget to the surface as a member of `page`. */
    void addToPage (editorLayout::Page page, juce::Component& component);
    void addKnob (editorLayout::Page, ParameterSlider&, const juce::String& caption);
    void addSliderRow (editorLayout::Page, ParameterSlider&, const juce::String& caption, bool styledAsKnob);
    void addToggle (editorLayout::Page, ParameterToggle&, const juce::String& caption);
    void addChoice (editorLayout::Page, ParameterChoice&, const juce::String& caption);
    void addStatusLabel (editorLayout::Page, juce::Label&, juce::Justification, juce::Colour, std::optional<juce::Font>);

    // Laying out the pages (same files): each places its cards through the helpers below.
    void layoutAmpPage();
    void layoutFxPage();
    void layoutToolsPage();

    // Row helpers (EditorResized.cpp). Each takes what it uses from the top of `area`.
    juce::Rectangle<int> addSection (const juce::String& title, int column, int y, int height, int span);
    juce::Rectangle<int> addCard (editorLayout::Card);
    void layoutSliderRow (juce::Rectangle<int>& area, juce::Slider&, juce::Label&);
    void layoutSliderRow (juce::Rectangle<int>& area, ParameterSlider&);
    void layoutKnobGrid (juce::Rectangle<int>& area, std::initializer_list<ParameterSlider*> knobs, int columns);
    void layoutComboRow (juce::Rectangle<int>& area, juce::Label&, juce::ComboBox&);
    void layoutComboRow (juce::Rectangle<int>& area, ParameterChoice&);
    void layoutButtonRow (juce::Rectangle<int>& area, std::initializer_list<juce::Component*> components);
    /** A row of height 30 whose items keep their share even when the row is narrow, then a gap of 10. */
    void layoutInlineRow (juce::Rectangle<int>& area, std::initializer_list<juce::Component*> components);
    /** One component across the card, `height` high. */
    static void layoutFullWidth (juce::Rectangle<int>& area, juce::Component&, int height);

    //==============================================================================
    // Painting (EditorPainting.cpp).
    void paintModuleSurface (juce::Graphics&);
    void drawBackground (juce::Graphics&, juce::Rectangle<float> editorArea) const;

    //==============================================================================
    // Action handlers (EditorFileActions.cpp, EditorRecording.cpp).
    void connectFileActions();
    void connectRecordingActions();
    void chooseNamModel();
    void choosePresetToLoad();
    void chooseBackground();
    void savePresetNameEntered (int result, const juce::String& typedName);
    void savePresetToFile (const juce::File& chosen);
    void writePresetFile (const juce::File& target);
    void loadPresetFromFile (const juce::File& file);
    void recordingFileChosen (const juce::File& chosen, int source);
    /** Makes a folder a recording goes into; a failure is shown in the "Recording" alert. */
    bool makeFolderOrReport (const juce::File& folder);

    //==============================================================================
    // Tools and navigation actions (EditorToolActions.cpp).
    void connectToolActions();
    void showAudioSettings();
    void startMidiLearnForSelection();
    void tapTempo();
    void revealLastRecording();

    TapClock tapClock { [] { return juce::Time::getMillisecondCounterHiRes(); } };
    double lastTapMs = 0.0;               // 0: no tap yet
    std::array<double, 4> tapIntervals {};
    int tapCount = 0;

    //==============================================================================
    // The update card (UpdateCard.cpp).
    void connectUpdateCard();
    void refreshUpdateCard();
    void requestUpdateInstall();
    void installConfirmedUpdate (int result);

    //==============================================================================
    void timerCallback() override;
    /** Loads the picture again when the processor's background path has changed (a state or preset load). */
    void reloadBackgroundIfChanged();
    /** Reads `file` on the background thread: a picture `chosen` by the user replaces the current one only when
        it can be used, a stored one replaces it either way (by the default picture when it cannot). */
    void startBackgroundRead (const juce::File& file, bool chosen);
    void showBackgroundRead (std::uint64_t generation, const juce::File& file, bool chosen,
                             const tovir::reading::PictureResult& read);
    /** Tells the user why a slot refused the impulse response they chose. */
    void showCabinetRefusals();
    void updateLimiterAndLooperLabels();
    /** Hands a finished block of the processor's output to the spectrum view, while the view is shown. */
    void feedSpectrum();

    std::array<float, QuarnAudioProcessor::spectrumSize> spectrumScratch {};

    // Last, so that it ends first: closing cancels the read and joins the thread, which ends soon after.
    NewestJobThread backgroundReader { "Tovir background" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuarnAudioProcessorEditor)
};
