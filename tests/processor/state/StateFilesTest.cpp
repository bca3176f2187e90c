// Files named in the processor state (impulse responses, the neural model) are saved, restored and emptied when
// they no longer load; factory presets remove the model and empty both cabinet slots.
#include "support/ImpulseFiles.h"
#include "support/TestModels.h"
#include "support/OfflineRender.h"
#include "support/ParameterValues.h"
#include "support/UnusualFileNames.h"

#include <gtest/gtest.h>

using namespace tovir::test;

namespace
{
// Builds a processor, saves its state, loads that into a second processor and checks what came
// back, by getters and by comparing the bytes of a second save. The fixture gives each test its
// own temporary folder with two differing impulse files, so a swap of the cabinet slots would
// show. Loading a state only starts the file work: the tests wait for cabinet reads or model loads
// before they ask for the result. States hold paths and not file contents, so the named files must
// exist until the second processor has read them.
struct StateFiles : testing::Test
{
    StateFiles()
    {
        folder.createDirectory();
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_TRUE (writeImpulseFile (irA, makeTaps (256, { { 0, 1.0f } }), 48000.0));
        EXPECT_TRUE (writeImpulseFile (irB, makeTaps (512, { { 3, 0.5f } }), 48000.0));
    }

    ~StateFiles() override { folder.deleteRecursively(); }

    // The placeholder tells an unreadable state from an attribute that is absent or empty: those
    // two both give an empty string.
    juce::String stateAttribute (const juce::MemoryBlock& saved, const char* key)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        return xml != nullptr ? xml->getStringAttribute (key) : juce::String ("<no state>");
    }

    // Runs the message loop until no load is pending. That says the loads have ended, not that
    // they succeeded, so callers check hasNamModel() or the status afterwards.
    static bool waitForModelLoads (QuarnAudioProcessor& processor)
    {
        return runMessageLoopUntil ([&] { return processor.getNumNamLoadsInProgress() == 0; });
    }

    // createTempFile only picks an unused name; the constructor makes the directory. The folder
    // must stay declared before the impulse files, whose initialisers use it.
    juce::File folder = juce::File::createTempFile ("tovir-state-files");
    juce::File irA = folder.getChildFile ("cab A.wav"), irB = folder.getChildFile ("cab B.wav");
};
} // namespace

TEST_F (StateFiles, CabinetPathsAreSavedAndRestored)
{
    QuarnAudioProcessor processor;
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, irA));
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (1, irB));

    const auto saved = saveState (processor);
    // Slot 0 is written under two keys, cabIrPath and cabIrPathA, and both must hold the same
    // path.
    EXPECT_EQ (stateAttribute (saved, "cabIrPath"), irA.getFullPathName());
    EXPECT_EQ (stateAttribute (saved, "cabIrPathA"), irA.getFullPathName());
    EXPECT_EQ (stateAttribute (saved, "cabIrPathB"), irB.getFullPathName());

    QuarnAudioProcessor restored;
    loadState (restored, saved);
    // Saved while the files may still be read, the state names them all the same.
    EXPECT_TRUE (saveState (restored) == saved);
    ASSERT_TRUE (restored.waitForCabinetReads (60 * 1000));
    EXPECT_EQ (restored.getCabinetFileA(), irA);
    EXPECT_EQ (restored.getCabinetFileB(), irB);
    // Finishing the reads must not change the saved bytes: the same comparison held before the
    // wait.
    EXPECT_TRUE (saveState (restored) == saved);
}

TEST_F (StateFiles, AFileThatNoLongerLoadsEmptiesItsSlot)
{
    QuarnAudioProcessor processor;
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, irA));
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (1, irB));
    const auto saved = saveState (processor);
    // Deleted only after the save, so the state still names a file that is gone by the time it is
    // loaded.
    ASSERT_TRUE (irB.deleteFile());

    QuarnAudioProcessor restored;
    restored.prepareToPlay (48000.0, 128);
    loadState (restored, saved);
    ASSERT_TRUE (restored.waitForCabinetReads (60 * 1000));
    EXPECT_EQ (restored.getCabinetFileA(), irA);
    // An empty slot reports a default File. Slot A keeps its file, so one failed read does not
    // undo the other.
    EXPECT_EQ (restored.getCabinetFileB(), juce::File());
    EXPECT_EQ (stateAttribute (saveState (restored), "cabIrPathB"), "");
}

TEST_F (StateFiles, TheModelPathIsSavedAndTheModelLoadsAgain)
{
    // Lives to the end of the test, because the second processor reads the model from this path
    // again.
    const TemporaryFile model (gainModelJson ({ 0.5f }).dump());
    const juce::String modelPath (model.getPath().string());

    QuarnAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    processor.loadNamModel (modelPath);
    ASSERT_TRUE (waitForModelLoads (processor));
    ASSERT_TRUE (processor.hasNamModel());
    const auto saved = saveState (processor);
    EXPECT_EQ (stateAttribute (saved, "namModelPath"), modelPath);

    QuarnAudioProcessor restored;
    restored.prepareToPlay (48000.0, 128);
    loadState (restored, saved);
    ASSERT_TRUE (waitForModelLoads (restored));
    EXPECT_TRUE (restored.hasNamModel());
    EXPECT_EQ (restored.getNamModelPath(), modelPath);

    // A state without a model removes the playing one.
    loadState (restored, saveState (*std::make_unique<QuarnAudioProcessor>()));
    ASSERT_TRUE (waitForModelLoads (restored));
    EXPECT_FALSE (restored.hasNamModel());
    EXPECT_EQ (restored.getNamStatusText(), "NAM: Off");
}

TEST_F (StateFiles, FactoryPresetsRemoveTheModelAndEmptyBothCabinetSlots)
{
    const TemporaryFile model (gainModelJson ({ 0.5f }).dump());
    QuarnAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, irA));
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (1, irB));
    processor.loadNamModel (juce::String (model.getPath().string()));
    ASSERT_TRUE (waitForModelLoads (processor));
    ASSERT_TRUE (processor.hasNamModel());

    // The checks below follow without a wait: the model and both files must be gone when this call
    // returns.
    processor.loadFactoryPreset (0);
    EXPECT_EQ (processor.getCabinetFileA(), juce::File());
    EXPECT_EQ (processor.getCabinetFileB(), juce::File());
    EXPECT_FALSE (processor.hasNamModel());
    EXPECT_EQ (processor.getNamStatusText(), "NAM: Off");

    // An index outside the list touches nothing.
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, irA));
    // Slot A was refilled because preset 0 had emptied it; otherwise "untouched" and "emptied"
    // would look alike. If the list grows to 12 presets, 11 becomes a valid index and this check
    // needs a higher one.
    processor.loadFactoryPreset (11);
    EXPECT_EQ (processor.getCabinetFileA(), irA);
}

namespace
{
/** A state's text as the framework's own reader reads it. */
std::unique_ptr<juce::XmlElement> frameworkReading (const juce::MemoryBlock& state)
{
    // Skips the 8-byte header and leaves out the closing zero byte: a state of 109 bytes holds 100
    // bytes of text, at offsets 8 to 107. The state must be at least 9 bytes long.
    return juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9));
}
} // namespace

TEST_F (StateFiles, EveryFactoryPresetAndAStateNamingEveryFileReloadToTheSameBytes)
{
    // Paths holding letters beyond ASCII, a character beyond the basic plane, a tab and every character the
    // framework's writer escapes.
    const auto named = folder.getChildFile (juce::CharPointer_UTF8 ("B\xc3\xbchne <\"night\" & 'day'> \xf0\x9f\x8e\xb8\t#"));
    ASSERT_TRUE (named.createDirectory());
    const auto cabinetA = named.getChildFile (juce::CharPointer_UTF8 ("A \xc3\xa9.wav"));
    // Already looks escaped: the ampersand has to be escaped once more on saving and unescaped
    // only once on reading, or the path would come back as "B&.wav".
    const auto cabinetB = named.getChildFile ("B&amp;.wav");
    const auto model = named.getChildFile (juce::CharPointer_UTF8 ("amp \xe2\x99\xab.nam"));
    ASSERT_TRUE (writeImpulseFile (cabinetA, makeTaps (256, { { 0, 1.0f } }), 48000.0));
    ASSERT_TRUE (writeImpulseFile (cabinetB, makeTaps (128, { { 2, 0.5f } }), 44100.0));
    ASSERT_TRUE (model.replaceWithText (gainModelJson ({ 0.5f }).dump()));

    QuarnAudioProcessor processor;
    processor.prepareToPlay (48000.0, 128);
    // A parameter left at its default would look restored even if the state had lost it.
    moveEveryParameterAwayFromDefault (processor);
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, cabinetA));
    ASSERT_TRUE (processor.loadCabinetImpulseAndWait (1, cabinetB));
    processor.loadNamModel (model.getFullPathName());
    ASSERT_TRUE (waitForModelLoads (processor));
    ASSERT_TRUE (processor.hasNamModel());
    // No such file is created: only the path has to survive.
    processor.setBackgroundImagePath (named.getChildFile (juce::CharPointer_UTF8 ("\xe8\x83\x8c\xe6\x99\xaf.svg")).getFullPathName());
    // Gives even controller numbers within 0 to 126: entry 3 gets 6, and an entry 70 would wrap
    // from 140 to 12.
    for (size_t entry = 0; entry < processor.midiCcAssignments.size(); ++entry)
        processor.midiCcAssignments[entry] = (int) (entry * 2 % 128);

    const auto namingEveryFile = saveState (processor);
    const auto xml = processorstate::readStateXml (namingEveryFile.getData(), (int) namingEveryFile.getSize());
    ASSERT_NE (xml, nullptr);
    const auto paths = processorstate::readPaths (juce::ValueTree::fromXml (*xml));
    EXPECT_EQ (paths.cabinetA, cabinetA.getFullPathName());
    EXPECT_EQ (paths.cabinetB, cabinetB.getFullPathName());
    EXPECT_EQ (paths.namModel, model.getFullPathName());
    EXPECT_EQ (paths.background, processor.getBackgroundImagePath());

    std::vector<std::pair<juce::String, juce::MemoryBlock>> states { { "every file named", namingEveryFile } };
    const auto presets = QuarnAudioProcessor::getFactoryPresets();
    for (int preset = 0; preset < (int) presets.size(); ++preset)
    {
        // A fresh processor for each preset, so nothing set by the one before can reach its state.
        QuarnAudioProcessor factory;
        factory.loadFactoryPreset (preset);
        states.emplace_back (presets[(size_t) preset].name, saveState (factory));
    }

    for (const auto& [name, saved] : states)
    {
        SCOPED_TRACE (name);
        const auto read = processorstate::readStateXml (saved.getData(), (int) saved.getSize());
        const auto framework = frameworkReading (saved);
        ASSERT_NE (read, nullptr);
        ASSERT_NE (framework, nullptr);
        // With false, the order of attributes counts too, so both readers must agree on it.
        EXPECT_TRUE (read->isEquivalentTo (framework.get(), false));

        QuarnAudioProcessor reloaded;
        reloaded.prepareToPlay (48000.0, 128);
        loadState (reloaded, saved);
        // Cabinet reads are not awaited, since a state saved while they are pending names the same
        // files.
        ASSERT_TRUE (waitForModelLoads (reloaded));
        EXPECT_TRUE (saveState (reloaded) == saved);
    }
}

TEST_F (StateFiles, PathsHoldingAnyCharacterAFileNameMayHoldAreRestoredUnchanged)
{
    // The framework writes control characters as references that XML 1.0 refuses: such a state once failed to
    // load at all, and every parameter went back to its default at the next start.
    for (const auto& name : unusualFileNames())
    {
        // Shown as hex bytes because a name may hold characters that would garble the test's
        // output.
        SCOPED_TRACE (juce::String::toHexString (name.toRawUTF8(), (int) name.getNumBytesAsUTF8()));
        // Puts the name into the directory as well as the files: for "x" the first cabinet is "in
        // x/x A.wav".
        const auto named = folder.getChildFile ("in " + name);
        ASSERT_TRUE (named.createDirectory());
        const auto cabinetA = named.getChildFile (name + " A.wav"), cabinetB = named.getChildFile (name + " B.wav");
        const auto model = named.getChildFile (name + ".nam");
        ASSERT_TRUE (writeImpulseFile (cabinetA, makeTaps (64, { { 0, 1.0f } }), 48000.0));
        ASSERT_TRUE (writeImpulseFile (cabinetB, makeTaps (64, { { 1, 0.5f } }), 48000.0));
        ASSERT_TRUE (model.replaceWithText (gainModelJson ({ 0.5f }).dump()));

        QuarnAudioProcessor processor;
        processor.prepareToPlay (48000.0, 128);
        // Shows that the parameters arrived along with the paths; this works only while 7.5 is not
        // the default.
        setParameter (processor, "drive", 7.5f);
        ASSERT_TRUE (processor.loadCabinetImpulseAndWait (0, cabinetA));
        ASSERT_TRUE (processor.loadCabinetImpulseAndWait (1, cabinetB));
        processor.loadNamModel (model.getFullPathName());
        ASSERT_TRUE (waitForModelLoads (processor));
        ASSERT_TRUE (processor.hasNamModel());
        processor.setBackgroundImagePath (named.getChildFile (name + ".png").getFullPathName());
        const auto saved = saveState (processor);

        QuarnAudioProcessor restored;
        restored.prepareToPlay (48000.0, 128);
        loadState (restored, saved);
        ASSERT_TRUE (waitForModelLoads (restored));
        // Needed here before the getters are read, unlike a comparison of saved bytes alone.
        ASSERT_TRUE (restored.waitForCabinetReads (60 * 1000));
        EXPECT_FLOAT_EQ (getParameter (restored, "drive"), 7.5f);
        EXPECT_EQ (restored.getCabinetFileA(), cabinetA);
        EXPECT_EQ (restored.getCabinetFileB(), cabinetB);
        EXPECT_EQ (restored.getNamModelPath(), model.getFullPathName());
        EXPECT_TRUE (restored.hasNamModel());
        EXPECT_EQ (restored.getBackgroundImagePath(), processor.getBackgroundImagePath());
        EXPECT_TRUE (saveState (restored) == saved);
    }
}
