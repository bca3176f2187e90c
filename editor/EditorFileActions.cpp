// The actions that move files and whole states: preset files, the A/B snapshots, factory presets, neural
// models, the cabinet impulse responses with their alignment, and the background picture.

#include "editor/QuarnAudioProcessorEditor.h"

#include "editor/BackgroundImage.h"
#include "editor/FilePatterns.h"
#include "editor/PresetFile.h"
#include "editor/UserFolders.h"
#include "platform/FileRefusals.h"
#include "platform/Platform.h"
#include "processor/state/StateReadBack.h"

namespace
{
using Chooser = EditorDialogs::Chooser;
using SafeEditor = juce::Component::SafePointer<QuarnAudioProcessorEditor>;

constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                          | juce::FileBrowserComponent::warnAboutOverwriting;

/** A completion that runs `action` with the chosen file only while the editor exists and the choice names an
    existing file; a cancelled dialog gives the empty file, which exists nowhere and so does nothing. */
template <typename Action>
EditorDialogs::FileCompletion withExistingFile (QuarnAudioProcessorEditor* editor, Action action)
{
    return [safeEditor = SafeEditor (editor), action] (const juce::File& chosen)
    {
        if (safeEditor != nullptr && chosen.existsAsFile())
            action (*safeEditor, chosen);
    };
}
} // namespace

void QuarnAudioProcessorEditor::connectFileActions()
{
    cabinet.loadA.onClick = [this] { chooseCabinetIR (0); };
    cabinet.loadB.onClick = [this] { chooseCabinetIR (1); };
    for (auto [button, slot] : { std::pair { &cabinet.clearA, 0 }, { &cabinet.clearB, 1 } })
        button->onClick = [this, slot = slot]
        {
            processor.clearCabinetSlot (slot);
            updateCabSection();
        };
    cabinet.autoAlignB.onClick = [this] { autoAlignCabinets(); };

    presets.savePreset.onClick = [this] { showSavePresetDialog(); };
    presets.loadPreset.onClick = [this] { choosePresetToLoad(); };
    presets.captureA.onClick = [this] { captureSnapshot (snapshotA, "Capture A"); };
    presets.captureB.onClick = [this] { captureSnapshot (snapshotB, "Capture B"); };
    presets.compareB.onClick = [this] { recallSnapshot(); };
    presets.loadFactoryPreset.onClick = [this] { loadSelectedFactoryPreset(); };

    neuralAmp.loadNam.onClick = [this] { chooseNamModel(); };
    neuralAmp.clearNam.onClick = [this]
    {
        processor.unloadNamModel();
        updateStatusTexts();
    };

    midiAppearance.loadBackground.onClick = [this] { chooseBackground(); };
    midiAppearance.clearBackground.onClick = [this] { clearBackground(); };
}

//==============================================================================
// Cabinet

void QuarnAudioProcessorEditor::chooseCabinetIR (int slot)
{
    const auto title = slot == 1 ? "Choose cabinet IR for Slot B" : "Choose cabinet IR for Slot A";
    dialogs->chooseFile (Chooser::impulse, { title, {}, filePatternsInEitherCase ({ "wav" }), openFlags },
                         withExistingFile (this, [slot] (QuarnAudioProcessorEditor& editor, const juce::File& file)
                         {
                             // The timer shows the new label once the file is read, or why it was refused.
                             editor.processor.loadCabinetImpulse (slot, file);
                         }));
}

void QuarnAudioProcessorEditor::showCabinetRefusals()
{
    // A refused file leaves the slot with its previous file, label and sound; one that could not be prepared for
    // playing leaves it empty.
    for (int slot = 0; slot < CabinetStage::numSlots; ++slot)
        if (const auto refusal = processor.takeCabinetRefusal (slot))
            dialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Cabinet IR",
                                  "\"" + refusal->file.getFileName() + "\": " + refusal->reason
                                      + (slot == 1 ? " Slot B" : " Slot A")
                                      + (refusal->slotEmptied ? " is empty now." : " keeps its current impulse response."));
}

void QuarnAudioProcessorEditor::autoAlignCabinets()
{
    if (processor.autoAlignCabinets())
    {
        failedAlignmentSlots.reset();
        updateCabSection();
        return;
    }
    failedAlignmentSlots = std::pair { processor.getCabinetFileA(), processor.getCabinetFileB() };
    cabinet.alignmentLabel.setText ("Align: Load IR A and B", juce::dontSendNotification);
}

//==============================================================================
// Presets and snapshots

void QuarnAudioProcessorEditor::showSavePresetDialog()
{
    dialogs->askForText ({ "Save Preset", "Enter preset name", "presetName", "MyPreset", "Name:", "Save", "Cancel" },
                         [safeThis = SafeEditor (this)] (int result, const juce::String& typedName)
                         {
                             if (safeThis != nullptr)
                                 safeThis->savePresetNameEntered (result, typedName);
                         });
}

void QuarnAudioProcessorEditor::savePresetNameEntered (int result, const juce::String& typedName)
{
    if (result != 1)
        return;

    auto name = typedName.trim();
    if (name.isEmpty())
        name = "MyPreset";
    // The dialog opens in the proposal's folder only when that exists; otherwise it opens in the home folder
    // and the preset lands there. A new account may have no Documents folder yet, so it is made here. Should
    // that fail, the dialog still opens and shows where it is.
    const auto documents = tovir::platform::getUserDocumentsFolder();
    createUserFolder (documents);
    const auto proposal = documents.getChildFile (name).withFileExtension (presetFile::extension);

    dialogs->chooseFile (Chooser::preset, { "Save preset", proposal, "*.glimmor", saveFlags },
                         [safeThis = SafeEditor (this)] (const juce::File& chosen)
                         {
                             if (safeThis != nullptr)
                                 safeThis->savePresetToFile (chosen);
                         });
}

void QuarnAudioProcessorEditor::savePresetToFile (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    // The dialog asked about overwriting the name as typed; the extension added here makes another name,
    // so an existing file of that name is asked about again.
    if (chosen.getFileName().containsChar ('.'))
    {
        writePresetFile (chosen);
        return;
    }

    const auto target = chosen.withFileExtension (presetFile::extension);
    if (! target.exists())
    {
        writePresetFile (target);
        return;
    }

    dialogs->ask ({ juce::MessageBoxIconType::WarningIcon, "Save preset",
                    "\"" + target.getFileName() + "\" already exists. Do you want to replace it?", "Replace", "Cancel" },
                  [safeThis = SafeEditor (this), target] (int answer)
                  {
                      if (safeThis != nullptr && answer == 1)
                          safeThis->writePresetFile (target);
                  });
}

void QuarnAudioProcessorEditor::writePresetFile (const juce::File& target)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const bool replacing = target.existsAsFile();
    if (const auto written = presetFile::write (target, state); written.failed())
        dialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Save preset",
                              "The preset could not be saved as \"" + target.getFullPathName() + "\". "
                                  + written.getErrorMessage()
                                  + (replacing ? " The file that was there was left as it was." : ""));
}

void QuarnAudioProcessorEditor::choosePresetToLoad()
{
    dialogs->chooseFile (Chooser::preset, { "Load preset", {}, "*.glimmor", openFlags },
                         withExistingFile (this, [] (QuarnAudioProcessorEditor& editor, const juce::File& file)
                         {
                             editor.loadPresetFromFile (file);
                         }));
}

void QuarnAudioProcessorEditor::loadPresetFromFile (const juce::File& file)
{
    // Checked before the processor sees it, so that a refused file is reported and changes nothing.
    const auto preset = presetFile::read (file);
    if (preset.error.isNotEmpty())
    {
        dialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Load preset",
                              "\"" + file.getFileName() + "\": " + preset.error);
        return;
    }

    if (const auto refusal = processor.loadState (preset.state.getData(), (int) preset.state.getSize()); refusal.isNotEmpty())
    {
        dialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Load preset",
                              "\"" + file.getFileName() + "\": " + refusal + " The current sound was kept.");
        return;
    }
    updateCabSection();
    updateStatusTexts();
}

void QuarnAudioProcessorEditor::captureSnapshot (juce::MemoryBlock& snapshot, const juce::String& title)
{
    // A snapshot is recalled through the same check as a preset: one that could not be read again is not taken.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    if (const auto refusal = processorstate::whyNotReadBack (state); refusal.isNotEmpty())
    {
        dialogs->showMessage (juce::MessageBoxIconType::WarningIcon, title,
                              refusal + " The snapshot keeps what it held.");
        return;
    }
    snapshot = std::move (state);
}

void QuarnAudioProcessorEditor::recallSnapshot()
{
    const bool recallsB = presets.compareB.getToggleState();
    const auto& snapshot = recallsB ? snapshotB : snapshotA;
    if (snapshot.isEmpty())
        return;

    if (const auto refusal = processor.loadState (snapshot.getData(), (int) snapshot.getSize()); refusal.isNotEmpty())
    {
        presets.compareB.setToggleState (! recallsB, juce::dontSendNotification);
        dialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Compare B", refusal + " The current sound was kept.");
        return;
    }
    updateCabSection();
    updateStatusTexts();
}

void QuarnAudioProcessorEditor::loadSelectedFactoryPreset()
{
    const auto row = presets.factoryList.getSelectedRow (0);
    if (row < 0)
        return;

    processor.loadFactoryPreset (row);
    updateCabSection();
    updateStatusTexts();
}

//==============================================================================
// Neural model

void QuarnAudioProcessorEditor::chooseNamModel()
{
    dialogs->chooseFile (Chooser::model, { "Choose NAM model", {}, filePatternsInEitherCase ({ "nam" }), openFlags },
                         withExistingFile (this, [] (QuarnAudioProcessorEditor& editor, const juce::File& file)
                         {
                             editor.processor.loadNamModel (file.getFullPathName());
                             editor.updateStatusTexts();
                         }));
}

//==============================================================================
// Background

void QuarnAudioProcessorEditor::chooseBackground()
{
    dialogs->chooseFile (Chooser::background, { "Choose background image", {}, backgroundImage::filePatterns(), openFlags },
                         withExistingFile (this, [] (QuarnAudioProcessorEditor& editor, const juce::File& file)
                         {
                             editor.setBackgroundImage (file);
                         }));
}

void QuarnAudioProcessorEditor::setBackgroundImage (const juce::File& file)
{
    startBackgroundRead (file, true);
}

void QuarnAudioProcessorEditor::startBackgroundRead (const juce::File& file, bool chosen)
{
    const auto generation = ++backgroundReadGeneration;
    // The thread ends before the editor's other members: the job may count on this one.
    backgroundReader.start ([this, reader = pictureReader, file, chosen, generation, safeThis = SafeEditor (this)] (const std::atomic<bool>& cancelled)
    {
        // A stored path that names no file on this system is not read at all.
        using tovir::platform::OutsideFile;
        auto read = file == juce::File()
                        ? tovir::reading::PictureResult { {}, tovir::platform::missingFileRefusal (OutsideFile::picture) }
                        : reader (file, cancelled);
        if (cancelled.load())
            return;
        ++backgroundReadsToShow;
        juce::MessageManager::callAsync ([safeThis, file, chosen, generation, read = std::move (read)]
        {
            if (safeThis != nullptr)
                safeThis->showBackgroundRead (generation, file, chosen, read);
        });
    });
}

void QuarnAudioProcessorEditor::showBackgroundRead (std::uint64_t generation, const juce::File& file, bool chosen,
                                                    const tovir::reading::PictureResult& read)
{
    --backgroundReadsToShow;
    if (generation != backgroundReadGeneration)
        return; // a newer choice, a state load or a clear has replaced this read

    if (chosen && ! read.image.isValid())
    {
        dialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Background",
                              "\"" + file.getFileName() + "\": " + read.refusal + " The current background was kept.");
        return;
    }
    backgroundImage = read.image.isValid() ? read.image : backgroundImage::getDefault();
    if (chosen)
    {
        // The timer then sees the path it already shows and does not read the file a second time.
        backgroundPath = file.getFullPathName();
        processor.setBackgroundImagePath (backgroundPath);
    }
    // A stored picture that cannot be read leaves the default one, and the line says why, once, until the path
    // changes.
    shownBackgroundPath = read.image.isValid() ? backgroundPath : juce::String();
    if (read.image.isValid())
        backgroundFailure.reset();
    else
        backgroundFailure = BackgroundFailure { backgroundPath, read.refusal };
    updateStatusTexts();
    repaint();
}

void QuarnAudioProcessorEditor::clearBackground()
{
    ++backgroundReadGeneration;
    backgroundReader.cancel();
    backgroundImage = backgroundImage::getDefault();
    backgroundPath = {};
    shownBackgroundPath = {};
    backgroundFailure.reset();
    processor.setBackgroundImagePath ({});
    updateStatusTexts();
    repaint();
}
