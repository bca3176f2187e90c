// States written by hand as an older or a newer version would write them, or on another system: what they
// restore, the model status they lead to, and what the next save holds.
#include "support/ImpulseFiles.h"
#include "support/OfflineRender.h"
#include "support/ParameterValues.h"
#include "support/TestModels.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace tovir::test;

namespace
{
/** A prepared processor away from every default, with the working directory in a folder that holds a model and
    an impulse response under the state's own names, relative and Windows ones included, so that a path that
    is not absolute would load if anything looked it up there. */
struct HandWrittenStates : testing::Test
{
    HandWrittenStates()
    {
        // createTempFile only picks an unused name, so the folder has to be made before anything
        // is written to it.
        EXPECT_TRUE (folder.createDirectory());
        const auto model = juce::String (gainModelJson ({ 0.5f }).dump());
        // A single unit tap at the start, which makes a valid impulse response that passes the
        // signal unchanged.
        const auto impulse = makeTaps (256, { { 0, 1.0f } });
        // Where a backslash is not a separator, the second name is one plain file in the folder
        // whose name contains the whole Windows path.
        for (const auto* name : { "amp.nam", "C:\\Models\\amp.nam" })
            EXPECT_TRUE (folder.getChildFile (name).replaceWithText (model));
        for (const auto* name : { "cab.wav", "irs/cab.wav", "C:\\IRs\\cab.wav" })
        {
            // Creates "irs" for the nested name; for a folder that already exists the call simply
            // succeeds.
            EXPECT_TRUE (folder.getChildFile (name).getParentDirectory().createDirectory());
            EXPECT_TRUE (writeImpulseFile (folder.getChildFile (name), impulse, 48000.0));
        }
        // The working directory belongs to the whole process, so the destructor has to put it back
        // for later tests.
        EXPECT_TRUE (folder.setAsCurrentWorkingDirectory());

        // Parameters start away from their defaults so that one reset by mistake differs from one
        // that kept its value.
        moveEveryParameterAwayFromDefault (processor);
        processor.prepareToPlay (48000.0, 128);
    }

    ~HandWrittenStates() override
    {
        // Leaves the folder before deleting it, as some systems refuse to remove the current
        // directory.
        previousWorkingDirectory.setAsCurrentWorkingDirectory();
        folder.deleteRecursively();
    }

    /** Loads a state and waits for the model load it starts. */
    void load (const juce::MemoryBlock& state)
    {
        loadState (processor, state);
        // Runs the message loop while it waits, so that work posted to this thread can finish. A
        // failed assertion leaves only load(), not the calling test.
        ASSERT_TRUE (runMessageLoopUntil ([this] { return processor.getNumNamLoadsInProgress() == 0; }));
        ASSERT_TRUE (processor.waitForCabinetReads (60 * 1000));
    }

    /** "$DIR" stands for the folder's full path. */
    juce::String inFolder (const juce::String& text) const { return text.replace ("$DIR", folder.getFullPathName()); }

    // Initialised before the constructor body changes the working directory, so it holds the
    // original one.
    const juce::File previousWorkingDirectory = juce::File::getCurrentWorkingDirectory();
    const juce::File folder = juce::File::createTempFile ("tovir-hand-written-states");
    QuarnAudioProcessor processor;
};

// Packs hand-written XML in the binary form that hosts store. Malformed XML gives an empty block,
// which the caller can check for.
juce::MemoryBlock blobOf (const juce::String& attributes, const juce::String& children)
{
    const auto xml = juce::parseXML ("<Parameters " + attributes + ">" + children + "</Parameters>");
    juce::MemoryBlock blob;
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    return blob;
}

/** The saved XML text after the declaration. */
juce::String savedElement (const juce::MemoryBlock& saved)
{
    // copyXmlToBinary puts 8 bytes in front of the text, a marker and a length, and a terminating
    // zero after it. A block of 100 bytes thus holds 91 bytes of XML.
    const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (saved.getData()) + 8), saved.getSize() - 9);
    // Without a declaration the result is empty, so a prefix check on it fails.
    return text.fromFirstOccurrenceOf ("?> ", false, false);
}
} // namespace

TEST_F (HandWrittenStates, RestoreWhatTheyHoldAndSaveItBack)
{
    struct Case
    {
        const char* name;
        // May contain "$DIR", which is replaced before use; `children` goes into the state as
        // written.
        const char* attributes;
        const char* children;
        // The cases share one processor, so values carry over from one to the next: the drive of 3
        // set by the third case still holds in the last. An engine choice missing from the state
        // is the exception and becomes 0, so it is listed here.
        std::vector<std::pair<const char*, float>> restored; // every other parameter keeps its value
        // Compared in full, including the line break that ends the load errors.
        const char* status;
        // Saved attributes keep the order of the loaded state, and the missing ones follow after
        // them.
        const char* savedStartTag; // the start of the saved root element, up to the attributes checked
        const char* savedChildren; // the start of the saved children
    };
    // The saved text shows the rules. The older cabIrPath fills slot A only when cabIrPathA is
    // absent; otherwise it is overwritten with slot A's path, as "/old.wav" is. Impulse and model
    // paths that are relative, foreign or gone are saved as empty, while the background image path
    // is kept whatever it holds. Unknown entries stay in place, even the repeated futureKnob, and
    // known values are rewritten, "4" becoming "4.0".
    const Case cases[] = {
        { "older: no engine choice, the older slot key, few parameters",
          R"(cabIrPath="$DIR/cab.wav" bgImagePath="" namModelPath="" cc_drive="7")",
          R"(<PARAM id="drive" value="2"/><PARAM id="pitchShiftSemi" value="-5"/>)",
          { { "drive", 2.0f }, { "pitchShiftSemi", -5.0f }, { "ampEngine", 0.0f } },
          "NAM: Off",
          R"(<Parameters cabIrPath="$DIR/cab.wav" bgImagePath="" namModelPath="" cc_drive="7" cabIrPathA="$DIR/cab.wav" cabIrPathB="" cc_output="-1" )",
          R"(<PARAM id="drive" value="2.0"/><PARAM id="pitchShiftSemi" value="-5.0"/><PARAM id="ampEngine" value="0.0"/><PARAM id="ampBassDb" )" },
        { "newer: unknown parameters, elements and attributes",
          R"(cabIrPathA="" cabIrPathB="" bgImagePath="" namModelPath="" roomSize="big" cc_drive="-1" cc_futureKnob="12")",
          R"(<PARAM id="futureKnob" value="0.7"/><PARAM id="drive" value="4" lane="2"/><Macro name="m1"><Step at="2"/></Macro>)"
          R"(<PARAM id="reverbMix" value="0.25"/><PARAM id="ampEngine" value="1"/><PARAM id="futureKnob" value="0.1"/>)",
          { { "drive", 4.0f }, { "reverbMix", 0.25f }, { "ampEngine", 1.0f } },
          "NAM: Off",
          R"(<Parameters cabIrPathA="" cabIrPathB="" bgImagePath="" namModelPath="" roomSize="big" cc_drive="-1" cc_futureKnob="12" cabIrPath="" cc_output="-1" )",
          R"(<PARAM id="futureKnob" value="0.7"/><PARAM id="drive" value="4.0" lane="2"/><Macro name="m1"><Step at="2"/></Macro>)"
          R"(<PARAM id="reverbMix" value="0.25"/><PARAM id="ampEngine" value="1.0"/><PARAM id="futureKnob" value="0.1"/><PARAM id="ampBassDb" )" },
        { "attributes in another order",
          R"(cc_drive="5" namModelPath="" bgImagePath="/pictures/bg.png" cabIrPathB="" cabIrPathA="$DIR/cab.wav" cabIrPath="/old.wav")",
          R"(<PARAM value="3" id="drive"/><PARAM id="ampEngine" value="1"/>)",
          { { "drive", 3.0f }, { "ampEngine", 1.0f } },
          "NAM: Off",
          R"(<Parameters cc_drive="5" namModelPath="" bgImagePath="/pictures/bg.png" cabIrPathB="" cabIrPathA="$DIR/cab.wav" cabIrPath="$DIR/cab.wav" cc_output="-1" )",
          R"(<PARAM value="3.0" id="drive"/><PARAM id="ampEngine" value="1.0"/><PARAM id="ampBassDb" )" },
        { "Windows paths",
          R"(cabIrPathA="C:\IRs\cab.wav" cabIrPathB="D:/IRs/cab.wav" bgImagePath="C:\Pictures\stage.png" namModelPath="C:\Models\amp.nam")",
          R"(<PARAM id="ampEngine" value="1"/>)",
          { { "ampEngine", 1.0f } },
          "NAM: Load failed; no model loaded. Config file doesn't exist!\n",
          R"(<Parameters cabIrPathA="" cabIrPathB="" bgImagePath="C:\Pictures\stage.png" namModelPath="" cabIrPath="" cc_drive="-1" )",
          R"(<PARAM id="ampEngine" value="1.0"/><PARAM id="ampBassDb" )" },
        { "relative paths",
          R"(cabIrPathA="cab.wav" cabIrPathB="irs/cab.wav" bgImagePath="pictures/bg.png" namModelPath="amp.nam")",
          R"(<PARAM id="ampEngine" value="1"/>)",
          { { "ampEngine", 1.0f } },
          "NAM: Load failed; no model loaded. Config file doesn't exist!\n",
          R"(<Parameters cabIrPathA="" cabIrPathB="" bgImagePath="pictures/bg.png" namModelPath="" cabIrPath="" cc_drive="-1" )",
          R"(<PARAM id="ampEngine" value="1.0"/><PARAM id="ampBassDb" )" },
        { "files present and gone",
          R"(cabIrPathA="$DIR/cab.wav" cabIrPathB="$DIR/gone.wav" bgImagePath="$DIR/gone.png" namModelPath="$DIR/amp.nam")",
          R"(<PARAM id="ampEngine" value="1"/>)",
          { { "ampEngine", 1.0f } },
          "NAM: amp.nam | 48000 Hz",
          R"(<Parameters cabIrPathA="$DIR/cab.wav" cabIrPathB="" bgImagePath="$DIR/gone.png" namModelPath="$DIR/amp.nam" cabIrPath="$DIR/cab.wav" )",
          R"(<PARAM id="ampEngine" value="1.0"/><PARAM id="ampBassDb" )" },
        { "a model file that is gone",
          R"(cabIrPathA="" cabIrPathB="" bgImagePath="" namModelPath="$DIR/gone.nam")",
          R"(<PARAM id="ampEngine" value="1"/>)",
          { { "ampEngine", 1.0f } },
          "NAM: Load failed; no model loaded. Config file doesn't exist!\n",
          R"(<Parameters cabIrPathA="" cabIrPathB="" bgImagePath="" namModelPath="" cabIrPath="" )",
          R"(<PARAM id="ampEngine" value="1.0"/><PARAM id="ampBassDb" )" },
    };

    const auto ids = parameterIdentifiers (processor);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Taken before the load, so it includes what earlier cases left behind; only the listed
        // parameters are then changed.
        auto expected = parameterValues (processor);
        for (const auto& [id, value] : c.restored)
        {
            // indexOf gives -1 for an unknown identifier, which the cast below would turn into a
            // huge index.
            ASSERT_GE (ids.indexOf (id), 0) << id;
            expected[(size_t) ids.indexOf (id)] = value;
        }

        const auto state = blobOf (inFolder (c.attributes), c.children);
        // Catches a typing error in a case's XML, which would otherwise look like a restore that
        // changed nothing.
        ASSERT_FALSE (state.isEmpty());
        load (state);
        EXPECT_EQ (parameterValues (processor), expected);
        EXPECT_EQ (processor.getNamStatusText(), c.status);

        const auto saved = saveState (processor);
        const auto element = savedElement (saved);
        EXPECT_TRUE (element.startsWith (inFolder (c.savedStartTag))) << element;
        // The text after the first ">" begins right behind the root's start tag, so this checks
        // the first children and their order.
        EXPECT_TRUE (element.fromFirstOccurrenceOf (">", false, false).startsWith (c.savedChildren)) << element;

        // What was saved comes back as it was saved.
        load (saved);
        EXPECT_EQ (parameterValues (processor), expected);
        // Compares all bytes, so loading and saving again must neither add, drop nor reorder
        // anything.
        EXPECT_TRUE (saveState (processor) == saved);
    }
}

TEST_F (HandWrittenStates, ANewerStateKeepsWhatThisVersionDoesNotKnowThroughParameterChanges)
{
    load (blobOf (R"(futureMode="2" cabIrPathA="")",
                  R"(<PARAM id="futureKnob" value="0.7"/><PARAM id="drive" value="4"/><PARAM id="ampEngine" value="1"/>)"));
    // The save between the two changes shows that unknown content survives repeated saves, and
    // that the last one holds the newest drive, 5, rather than 6.
    setParameter (processor, "drive", 6.0f);
    saveState (processor);
    setParameter (processor, "drive", 5.0f);

    const auto element = savedElement (saveState (processor));
    EXPECT_TRUE (element.startsWith (R"(<Parameters futureMode="2" cabIrPathA="" )")) << element;
    // The leading ">" ties futureKnob to the end of the root's start tag, so it must still be the
    // first child, directly before drive.
    EXPECT_TRUE (element.contains (R"(><PARAM id="futureKnob" value="0.7"/><PARAM id="drive" value="5.0"/>)")) << element;

    // A state that does not hold them leaves none of them behind.
    load (saveState (*std::make_unique<QuarnAudioProcessor>()));
    // The state comes from a new processor that never saw the unknown entries. Searching for
    // "future" covers both the futureMode attribute and the futureKnob element.
    const auto fresh = savedElement (saveState (processor));
    EXPECT_FALSE (fresh.contains ("future")) << fresh;
}
