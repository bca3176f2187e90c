/*
 * Checks that a processor's saved state restores what was saved, and that a damaged, oversized or
 * malformed state leaves the processor as it was. Tests write a blob by hand from XML text or save
 * one from a processor, load it, then compare parameter values, paths and controller assignments,
 * often by saving again and comparing the bytes. The fixture starts from a processor moved off its
 * defaults, so a load that wrongly takes effect, or one that restores nothing, shows up as a
 * difference.
 */
#include "limits/OutsideInputLimits.h"
#include "support/DecimalCommaLocale.h"
#include "support/HostileXml.h"
#include "support/OfflineRender.h"
#include "support/ParameterValues.h"
#include "support/XmlDocuments.h"
#include "support/SmallStack.h"
#include "support/StateBlobs.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tovir::test;

namespace
{
// Skips the 8 header bytes (4 of magic, 4 of length) and leaves off the closing zero: a 100-byte
// blob yields 91 characters. The blob must be at least 9 bytes, or the unsigned length wraps
// around.
std::string textOf (const juce::MemoryBlock& blob)
{
    return { static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9 };
}

float value (QuarnAudioProcessor& processor, const char* id) { return getParameter (processor, id); }

/** A processor away from every default, with a background image and some controller assignments. */
struct ConfiguredProcessor : testing::Test
{
    ConfiguredProcessor()
    {
        // Later tests count on values set here: drive at 8.2 and ampEngine at 1.
        moveEveryParameterAwayFromDefault (processor);
        // The path holds characters with a meaning in XML, so the round trip fails unless they are
        // escaped on saving and decoded on loading.
        processor.setBackgroundImagePath ("/home/player/Pictures/stage <\"night\" & 'day'>.png");
        processor.midiCcAssignments[0] = 7;   // Drive
        processor.midiCcAssignments[7] = 10;  // Cab Pan
        processor.midiCcAssignments[1] = 0;   // Output
        processor.midiCcAssignments[63] = 127; // Looper Level
        processor.midiCcAssignments[62] = 7;  // Metro Level, same controller as Drive
    }

    QuarnAudioProcessor processor;
};
} // namespace

TEST_F (ConfiguredProcessor, SavedStateRestoresEverythingByteForByte)
{
    const auto saved = saveState (processor);

    // The framework's wrapper: "VC2!", the text length (size - 9), a single-line text, a closing zero.
    ASSERT_GT (saved.getSize(), 9u);
    EXPECT_EQ (std::string (static_cast<const char*> (saved.getData()), 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (saved.getData(), 4)), saved.getSize() - 9);
    EXPECT_EQ (saved[saved.getSize() - 1], 0);
    const auto text = textOf (saved);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    const auto prefix = (xmlDeclaration + "<Parameters cabIrPath=\"\" cabIrPathA=\"\" cabIrPathB=\"\" bgImagePath=\"").toStdString();
    // rfind with position 0 can match at the very start or not at all, so this is a starts-with
    // check; it also fixes the order of the path attributes.
    EXPECT_EQ (text.rfind (prefix, 0), 0u);
    // Controller attributes follow namModelPath in table order, and an unassigned entry is written
    // as -1 rather than left out.
    EXPECT_NE (text.find ("namModelPath=\"\" cc_drive=\"7\" cc_output=\"0\" cc_gate=\"-1\""), std::string::npos);
    EXPECT_NE (text.find ("cc_metroLevel=\"7\" cc_looperLevel=\"127\"><PARAM id="), std::string::npos);

    QuarnAudioProcessor restored;
    loadState (restored, saved);

    EXPECT_EQ (parameterValues (restored), parameterValues (processor));
    EXPECT_EQ (restored.getBackgroundImagePath(), processor.getBackgroundImagePath());
    for (size_t entry = 0; entry < restored.midiCcAssignments.size(); ++entry)
        EXPECT_EQ (restored.midiCcAssignments[entry].load(), processor.midiCcAssignments[entry].load()) << entry;
    EXPECT_EQ (restored.getMidiMappingSummary(), "Drive=CC7 | Output=CC0 | Cab Pan=CC10 | Metro Level=CC7 | Looper Level=CC127");

    const auto resaved = saveState (restored);
    EXPECT_EQ (textOf (resaved), text);
    EXPECT_TRUE (resaved == saved);

    // The block starts with 100000 bytes in it: appending to them, or keeping the old size, would
    // make the comparison fail.
    juce::MemoryBlock reused (100000, true);
    processor.getStateInformation (reused);
    EXPECT_TRUE (reused == saved) << "the block's previous contents are replaced";
}

TEST (ProcessorState, FreshStateListsEveryParameterSortedByIdentifier)
{
    QuarnAudioProcessor processor;
    // Pointer and size come from two separate saves, equal because nothing changes between them.
    // Both temporary blocks live until the full expression ends, so the pointer holds while the
    // reader runs.
    const auto xml = processorstate::readStateXml (saveState (processor).getData(), (int) saveState (processor).getSize());
    ASSERT_NE (xml, nullptr);

    juce::StringArray ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        EXPECT_EQ (child->getNumAttributes(), 2);
        ids.add (child->getStringAttribute ("id"));
    }
    auto sorted = parameterIdentifiers (processor);
    std::sort (sorted.begin(), sorted.end(), [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });
    EXPECT_EQ (ids, sorted);
    EXPECT_EQ (ids.size(), 112);
    // The fallback of 99 is not -1, so a missing attribute fails instead of looking like an
    // unassigned entry.
    EXPECT_EQ (xml->getIntAttribute ("cc_looperLevel", 99), -1);
}

//==============================================================================
namespace
{
struct DamagedBlob
{
    const char* name;
    juce::MemoryBlock blob;
};

// The values differ from the fixture's (drive 9 against 8.2, ampEngine 0 against 1, controller 3
// against 7), so even a partial load of this state shows.
std::string validText()
{
    return stateText ("bgImagePath=\"/other.png\" cc_drive=\"3\"",
                      "<PARAM id=\"drive\" value=\"9\"/><PARAM id=\"ampEngine\" value=\"0\"/>");
}

std::vector<DamagedBlob> damagedBlobs()
{
    const auto valid = makeBlob (validText());
    std::string nested;
    for (int i = 0; i < 200000; ++i)
        nested += "<a>";

    // A length of 2^31 turns negative if read as a signed 32-bit number. The cut blob still names
    // its full length, which alone is tolerated, but its XML breaks off halfway. \xf0 opens a
    // four-byte UTF-8 sequence with nothing after it, not even the closing zero, so a decoder that
    // goes by the lead byte would read past the end.
    return {
        { "empty", {} },
        { "8 bytes of header", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", makeBlob (validText(), {}, true, 0x21334356) },
        { "zero length", makeBlob (validText(), 0u) },
        { "length of 2^31", makeBlob (validText(), 0x80000000u) },
        { "text cut in the middle", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        { "not XML", makeBlob ("this is no state at all") },
        { "wrong root", makeBlob ((xmlDeclaration + "<Other cc_drive=\"3\"><PARAM id=\"drive\" value=\"9\"/></Other>").toStdString()) },
        { "malformed UTF-8", makeBlob (xmlDeclaration.toStdString() + "<Parameters bgImagePath=\"/\xff\xfe.png\"/>") },
        { "UTF-8 sequence cut at the end", makeBlob ("<Parameters a=\"\xf0", {}, false) },
        { "nested 200000 levels deep", makeBlob (stateText ("", juce::String (nested))) },
    };
}
} // namespace

TEST_F (ConfiguredProcessor, DamagedStatesChangeNothing)
{
    const auto before = saveState (processor);
    for (const auto& [name, blob] : damagedBlobs())
    {
        SCOPED_TRACE (name);
        // One processor takes the whole series without a reset, so each refusal has to leave it
        // exactly as it was.
        loadState (processor, blob);
        EXPECT_TRUE (saveState (processor) == before);
        EXPECT_EQ (value (processor, "drive"), 8.2f);
    }
    processor.setStateInformation (nullptr, 100);
    EXPECT_TRUE (saveState (processor) == before);
}

TEST_F (ConfiguredProcessor, StatesNestedFarTooDeepChangeNothingOnASmallStack)
{
    // Hosts restore states on threads of their own, some with a 1 MiB stack: reading a state must not recurse
    // once per level, whatever trick the nesting hides behind.
    std::vector<tovir::test::DeepXml> documents = tovir::test::deeplyNestedDocuments ("Parameters", "cc_drive=\"3\"", 200000);
    std::string open, close;
    // Closed, this makes 900000 levels in about 6.3 MB of text. A 1 MiB stack leaves little more
    // than one byte per level, so one call per level cannot fit.
    for (int i = 0; i < 900000; ++i)
    {
        open += "<g>";
        close += "</g>";
    }
    documents.push_back ({ "900000 levels", stateText ("", juce::String (open + close)), true });
    documents.push_back ({ "900000 levels never closed", stateText ("", juce::String (open)), true });

    const auto before = saveState (processor);
    for (const auto& document : documents)
    {
        SCOPED_TRACE (document.trick);
        const auto blob = makeBlob (document.text);
        // Only the load runs on the small stack; building the blob and saving for comparison stay
        // outside, so an overflow here points to the reader.
        tovir::testing::runOnSmallStack ([&] { loadState (processor, blob); });
        EXPECT_TRUE (saveState (processor) == before);
    }
}

TEST_F (ConfiguredProcessor, StatesPastTheReadersBoundsChangeNothingOnASmallStack)
{
    using tovir::limits::maxXmlDistinctNames, tovir::limits::maxStateBytes;
    const std::string root = "Parameters", rootAttributes = "cc_drive=\"3\"";
    const auto repeated = [] (const std::string& text, int times)
    {
        std::string all;
        for (int i = 0; i < times; ++i)
            all += text;
        return juce::String::fromUTF8 (all.data(), (int) all.size());
    };
    // The added part is zero-filled and lies past the length the header names, so a padded blob
    // holds the same text and differs in total size alone.
    const auto padded = [] (juce::MemoryBlock blob, std::int64_t size)
    {
        blob.setSize ((size_t) size, true);
        return blob;
    };

    struct Case { const char* what; juce::MemoryBlock blob; bool loads; };
    // U+FDD0 takes three bytes in UTF-8 and eight as a written reference: 1.3 million of them are
    // 3.9 MB as loaded but 10.4 MB once saved, while 400000 come to 3.2 MB and load. A state is
    // thus refused when saving it again would break the limits. The entity used a few times is
    // refused like the thirtyfold one, so refusal does not wait for a large expansion.
    const Case cases[] = {
        // Their names, with "Parameters", "cc_drive" and the children's "n": as many as are read, but a save would add
        // the names of the parameters, paths and controllers (StateReadBackTest has states saved at the limit).
        { "distinct names at the limit, more once saved", makeBlob (manyDistinctNames (root, rootAttributes, maxXmlDistinctNames - 3)), false },
        { "one distinct name past the limit", makeBlob (manyDistinctNames (root, rootAttributes, maxXmlDistinctNames - 2)), false },
        { "300000 distinct names", makeBlob (manyDistinctNames (root, rootAttributes, 300000)), false },
        { "attribute-list defaults", makeBlob (attributeListDefaults (root, rootAttributes, 4000, 60000)), false },
        { "an entity used a few times", makeBlob (entityExpansion (root, rootAttributes, 30, 3)), false },
        { "a 4 MB state expanding thirtyfold", makeBlob (entityExpansion (root, rootAttributes, 100, 1300000)), false },
        // The pass that reads control characters as XML 1.1 does triples these, and no more; saved, each is written
        // as a reference of eight bytes, past the size limit.
        { "a path of 1.3 million U+FDD0", makeBlob (stateText (juce::String (rootAttributes) + " bgImagePath=\"" + repeated ("\xef\xb7\x90", 1300000) + "\"", "")), false },
        { "a path of 400000 U+FDD0", makeBlob (stateText (juce::String (rootAttributes) + " bgImagePath=\"" + repeated ("\xef\xb7\x90", 400000) + "\"", "")), true },
        { "a path of a million control characters", makeBlob (stateText (juce::String (rootAttributes) + " bgImagePath=\"" + repeated ("&#1;", 1000000) + "\"", "")), true },
        { "a state padded to the size limit", padded (makeBlob (validText()), maxStateBytes), true },
        { "a state padded past the size limit", padded (makeBlob (validText()), maxStateBytes + 1), false },
    };
    const auto before = saveState (processor);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Guards the cases themselves: a blob far past the size limit would be refused for its
        // size, whatever bound it was written to test.
        ASSERT_LE (c.blob.getSize(), (size_t) maxStateBytes + 1);
        tovir::testing::runOnSmallStack ([&] { loadState (processor, c.blob); });
        if (c.loads)
        {
            EXPECT_EQ (processor.getMidiMappingSummary(), "Drive=CC3");
            // Puts the fixture's state back after an accepted load, so the comparison below fits
            // both outcomes and the next case starts from the same point.
            loadState (processor, before);
        }
        EXPECT_TRUE (saveState (processor) == before);
    }
}

TEST_F (ConfiguredProcessor, NumbersAreReadTheSameWhateverTheNumericLocale)
{
    // Saved before the locale changes, so that the save made under the locale further down is
    // compared with one made outside it.
    const auto saved = saveState (processor);
    const auto handWritten = makeBlob (stateText ("", "<PARAM id=\"drive\" value=\" 2.25 \"/><PARAM id=\"outputVolume\" value=\"-1.5e0\"/>"
                                                       "<PARAM id=\"boostDb\" value=\"2,5\"/>"));

    tovir::testing::DecimalCommaLocale locale;
    if (! locale.isActive())
        GTEST_SKIP() << "no locale with a decimal comma on this system, and localedef could not make one";
    SCOPED_TRACE (locale.description());
    // With a decimal comma, strtod stops at the point and returns 0 for "0.5". This proves that
    // the locale reaches the C library, without which the test would pass for nothing.
    ASSERT_EQ (std::strtod ("0.5", nullptr), 0.0) << "the C library reads numbers with a decimal comma now";

    QuarnAudioProcessor restored;
    loadState (restored, saved);
    EXPECT_EQ (parameterValues (restored), parameterValues (processor));
    EXPECT_TRUE (saveState (restored) == saved);

    const auto boost = value (restored, "boostDb");
    loadState (restored, handWritten);
    EXPECT_FLOAT_EQ (value (restored, "drive"), 2.25f);
    EXPECT_NEAR (value (restored, "outputVolume"), -1.5f, 1e-5f);
    EXPECT_EQ (value (restored, "boostDb"), boost) << "a decimal comma is no number in a state";
}

TEST_F (ConfiguredProcessor, LengthPastTheEndOrMissingZeroByteReadsTheTextPresent)
{
    // The first blob claims 1000000 bytes, more than it has; the second gives the right length but
    // lacks the closing zero. In both cases the reader has to stop at the end of the block.
    for (const auto& blob : { makeBlob (validText(), 1000000u), makeBlob (validText(), (juce::uint32) validText().size(), false) })
    {
        // Moves drive off 9, so the second blob cannot pass on what the first one left.
        setParameter (processor, "drive", 1.0f);
        loadState (processor, blob);
        EXPECT_FLOAT_EQ (value (processor, "drive"), 9.0f);
        EXPECT_EQ (processor.getBackgroundImagePath(), "/other.png");
        EXPECT_EQ (processor.getMidiMappingSummary(), "Drive=CC3");
    }
}

TEST_F (ConfiguredProcessor, ControllerNumbersAreClampedOrReadAsTheFrameworkReadsIntegers)
{
    struct Case { const char* text; int expected; };
    // Text without leading digits reads as 0, which assigns controller 0 and not none. The long
    // numbers lie past a wrap: 4294967297 is 2^32 + 1 and would become 1 in 32 bits,
    // 18446744073709551617 is 2^64 + 1 and would do so in 64, and -4294967295 would become 1 in 32
    // bits as well.
    const Case cases[] = { { "300", 127 }, { "999", 127 }, { "127", 127 }, { "-7", -1 }, { "-1", -1 },
                           { "0", 0 }, { "abc", 0 }, { "12abc", 12 }, { "", 0 },
                           // Past the range of any integer: held, where the framework's reading wraps around.
                           { "4294967297", 127 }, { "18446744073709551617", 127 }, { "-2147483648", -1 },
                           { "-4294967295", -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        loadState (processor, makeBlob (stateText (juce::String ("cc_drive=\"") + c.text + "\"", "")));
        EXPECT_EQ (processor.midiCcAssignments[0].load(), c.expected);
        // The fixture had entries 1, 7, 62 and 63 assigned, so a load clears assignments the state
        // does not name, whereas a parameter it does not name keeps its value, ampEngine aside.
        for (size_t entry = 1; entry < processor.midiCcAssignments.size(); ++entry)
            ASSERT_EQ (processor.midiCcAssignments[entry].load(), -1) << "a missing key loads as no controller";
    }
}

TEST_F (ConfiguredProcessor, ParameterValuesOutsideTheRangeAreClampedAndNonNumbersKeepTheValue)
{
    const float driveBefore = value (processor, "drive");
    struct Case { const char* text; float expected; };
    // Drive runs from 1 to 10. 1e30 is finite and clamps to 10, but "inf" and 1e99999999999 give
    // no finite value and keep the old one. 0e99999999999 is zero whatever its exponent, so it
    // clamps to 1, while 2e-99999999999 is too small to represent and counts as no number.
    const Case cases[] = { { "999", 10.0f }, { "-5", 1.0f }, { "4.5", 4.5f }, { "1e30", 10.0f },
                           { "abc", driveBefore }, { "nan", driveBefore }, { "inf", driveBefore }, { "", driveBefore },
                           { " +2.5 ", 2.5f }, { "+-2", driveBefore }, { "0x3", driveBefore }, { "3,5", driveBefore },
                           // Exponents past any integer: the framework's reader overflows on them.
                           { "0e99999999999", 1.0f }, { "2e-99999999999", driveBefore }, { "1e99999999999", driveBefore } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Without this reset, a rejected text would be compared with what an earlier case loaded,
        // such as the 10 that "1e30" leaves ahead of "abc".
        setParameter (processor, "drive", driveBefore);
        loadState (processor, makeBlob (stateText ("", juce::String ("<PARAM id=\"drive\" value=\"") + c.text + "\"/>")));
        EXPECT_FLOAT_EQ (value (processor, "drive"), c.expected);
    }
}

TEST_F (ConfiguredProcessor, StateWithoutAmpEngineSelectsTheFirstEngine)
{
    // The fixture has engine 1, so the 0 below has to come from the load. This parameter is the
    // exception: left out of a state, it goes to 0, where others keep their value.
    ASSERT_EQ (value (processor, "ampEngine"), 1.0f);
    loadState (processor, makeBlob (stateText ("", "<PARAM id=\"drive\" value=\"2\"/>")));
    EXPECT_EQ (value (processor, "ampEngine"), 0.0f);
    EXPECT_FLOAT_EQ (value (processor, "drive"), 2.0f);

    // The appended child follows the state's own ones in the next saved state, its value written as every
    // other value is.
    const auto text = textOf (saveState (processor));
    const auto enginePosition = text.find ("<PARAM id=\"ampEngine\" value=\"0.0\"/>");
    ASSERT_NE (enginePosition, std::string::npos);
    EXPECT_LT (text.find ("<PARAM id=\"drive\""), enginePosition);

    // The processor is on engine 0 by now, so reaching 1 shows that a stated engine wins over the
    // fallback.
    loadState (processor, makeBlob (stateText ("", "<PARAM id=\"ampEngine\" value=\"1\"/>")));
    EXPECT_EQ (value (processor, "ampEngine"), 1.0f);
}

TEST_F (ConfiguredProcessor, ParametersAStateDoesNotNameKeepTheirValuesAndAreSavedAfterItsOwn)
{
    // ampEngine is named because a state without it would select engine 0 and gain an element for
    // it.
    const auto partial = makeBlob (stateText ("", "<PARAM id=\"widenerWidth\" value=\"0.5\"/><PARAM id=\"ampEngine\" value=\"1\"/>"));
    auto expected = parameterValues (processor);
    const auto ids = parameterIdentifiers (processor);
    expected[(size_t) ids.indexOf ("widenerWidth")] = 0.5f;
    expected[(size_t) ids.indexOf ("ampEngine")] = 1.0f;
    // Should the expected values equal the defaults, the fresh processor at the end would match
    // even if the save had lost them.
    ASSERT_NE (expected, defaultParameterValues (processor));

    // Loaded twice: the second time nothing changes, and the saved state must still hold every value.
    for (int load = 0; load < 2; ++load)
    {
        SCOPED_TRACE (load);
        loadState (processor, partial);
        EXPECT_EQ (parameterValues (processor), expected);

        const auto saved = saveState (processor);
        const auto xml = processorstate::readStateXml (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        juce::StringArray savedIds;
        for (auto* child : xml->getChildIterator())
        {
            savedIds.add (child->getStringAttribute ("id"));
            EXPECT_EQ (child->getNumAttributes(), 2) << savedIds.strings.getLast();
            EXPECT_TRUE (child->hasAttribute ("value")) << savedIds.strings.getLast();
        }
        ASSERT_EQ (savedIds.size(), ids.size());
        // The state's own elements come first in their given order, here against the alphabet; the
        // added ones follow, sorted case-sensitively.
        EXPECT_EQ (savedIds[0], "widenerWidth");
        EXPECT_EQ (savedIds[1], "ampEngine");
        auto rest = savedIds;
        rest.removeRange (0, 2);
        auto sorted = rest;
        sorted.sort (false);
        EXPECT_EQ (rest, sorted);

        QuarnAudioProcessor fresh;
        loadState (fresh, saved);
        EXPECT_EQ (parameterValues (fresh), expected) << "the saved state holds every value, not only the loaded ones";
    }
}

TEST_F (ConfiguredProcessor, LoadingAStateClearsUndoHistoryAndKeepsAPendingLearn)
{
    // A pending learn is not part of what a load replaces, though the assignments are. Undo
    // history goes, since a step recorded earlier would reach back past the load.
    processor.startMidiLearn (5);
    loadState (processor, makeBlob (validText()));
    EXPECT_EQ (processor.midiLearnTarget.load(), 5);
    EXPECT_FALSE (processor.canUndo());
}

TEST (ProcessorState, StatePathsFollowTheOlderKeyAndAreReadAsTheStateHoldsThem)
{
    struct Case { const char* attributes; StatePaths expected; };
    // Expected paths are in the order cabinet A, cabinet B, model, background. cabIrPath supplies
    // cabinet A just when cabIrPathA is absent: an empty cabIrPathA still counts as present, so
    // the second case yields no path at all. Relative paths, backslashes and ".." come back
    // untouched.
    const Case cases[] = {
        { "cabIrPath=\"/ir/old.wav\"", { "/ir/old.wav", "", "", "" } },
        { "cabIrPath=\"/ir/old.wav\" cabIrPathA=\"\"", { "", "", "", "" } },
        { "cabIrPath=\"/ir/old.wav\" cabIrPathA=\"/ir/a.wav\" cabIrPathB=\"/ir/b.wav\"", { "/ir/a.wav", "/ir/b.wav", "", "" } },
        { "namModelPath=\"/models/amp.nam\" bgImagePath=\"/bg.png\"", { "", "", "/models/amp.nam", "/bg.png" } },
        { "cabIrPathA=\"ir/a.wav\" cabIrPathB=\"b.wav\" namModelPath=\"amp.nam\" bgImagePath=\"bg.png\"",
          { "ir/a.wav", "b.wav", "amp.nam", "bg.png" } },
        { "cabIrPath=\"C:\\IRs\\a.wav\" namModelPath=\"C:\\Models\\amp.nam\" bgImagePath=\"/pictures//stage/../bg.png\"",
          { "C:\\IRs\\a.wav", "", "C:\\Models\\amp.nam", "/pictures//stage/../bg.png" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        const auto blob = makeBlob (stateText (c.attributes, ""));
        const auto xml = processorstate::readStateXml (blob.getData(), (int) blob.getSize());
        ASSERT_NE (xml, nullptr);
        const auto paths = processorstate::readPaths (juce::ValueTree::fromXml (*xml));
        EXPECT_EQ (paths.cabinetA, c.expected.cabinetA);
        EXPECT_EQ (paths.cabinetB, c.expected.cabinetB);
        EXPECT_EQ (paths.namModel, c.expected.namModel);
        EXPECT_EQ (paths.background, c.expected.background);
    }

    // The background path is the editor's to load: it is kept as given, and saved back so.
    QuarnAudioProcessor processor;
    processor.setBackgroundImagePath ("/bg.png");
    loadState (processor, makeBlob (stateText ("bgImagePath=\"pictures/bg.png\"", "")));
    EXPECT_EQ (processor.getBackgroundImagePath(), "pictures/bg.png");
    EXPECT_NE (textOf (saveState (processor)).find ("bgImagePath=\"pictures/bg.png\""), std::string::npos);
}

// A key given twice is not well-formed XML: such a state is refused whole, wherever the repetition is. (Read
// leniently, a controller key given twice with a number out of range once travelled into the next save as the
// second number while the first had been read, and a parameter element holding "value" twice played the first
// but saved the last.)
TEST_F (ConfiguredProcessor, RepeatedAttributesAreNotWellFormedAndChangeNothing)
{
    const auto before = saveState (processor);
    // Each pair holds root attributes and child elements. The repetition moves from the root to a
    // parameter's value, to an extra attribute and down into a nested unknown element, where code
    // that looks up values by name might not meet it.
    const std::pair<const char*, const char*> repeated[] = {
        { "cc_cabPan=\"-1\" cc_cabPan=\"4005762787\"", "" },
        { "", "<PARAM id=\"outputVolume\" value=\"-8.0eomSize\" value=\"0.550000011920929\"/>" },
        { "", "<PARAM id=\"drive\" value=\"3\" value=\"5\"/>" },
        { "", "<PARAM id=\"drive\" value=\"6\" colour=\"red\" colour=\"blue\"/>" },
        { "", "<Unknown a=\"1\"><Deeper b=\"2\" b=\"2\"/></Unknown>" },
    };
    for (const auto& [attributes, children] : repeated)
    {
        SCOPED_TRACE (std::string (attributes) + children);
        loadState (processor, makeBlob (stateText (attributes, children)));
        EXPECT_TRUE (saveState (processor) == before);
    }
}

//==============================================================================
namespace
{
/** The value attributes a saved state holds for one parameter, as written. */
juce::StringArray savedValueTexts (const juce::MemoryBlock& saved, const juce::String& identifier)
{
    juce::StringArray texts;
    const auto xml = processorstate::readStateXml (saved.getData(), (int) saved.getSize());
    for (auto* child : xml->getChildIterator())
        if (child->getStringAttribute ("id") == identifier)
            texts.add (child->getStringAttribute ("value", "(none)"));
    return texts;
}
} // namespace

// Found by fuzzing: stray children took effect without being checked (the framework takes any child whose "id"
// names a parameter) or came back in every later save.
TEST_F (ConfiguredProcessor, ParameterElementsRestoreOneCheckedValueAndSaveExactlyThat)
{
    const float outputBefore = value (processor, "outputVolume");
    const float driveBefore = value (processor, "drive");
    const float driveDefault = QuarnAudioProcessor().parameters.getRawParameterValue ("drive")->load();
    // `saved` is a piece of text the next save must hold.
    struct Case { const char* name; const char* children; const char* id; float expected; const char* saved = ""; };
    // The first of two elements wins (3, not 5), an element with another tag is ignored even when
    // its id matches, and an element without a value sets the default, unlike a bad value, which
    // keeps the current one. Values are rewritten on saving, "6" as "6.0", while extra attributes
    // and the attribute order stay.
    const Case cases[] = {
        { "value that is no number", "<PARAM id=\"outputVolume\" value=\"-8.0eomSize\"/>", "outputVolume", outputBefore },
        { "element named twice", "<PARAM id=\"drive\" value=\"3\"/><PARAM id=\"drive\" value=\"5\"/>", "drive", 3.0f },
        { "other element type", "<Foo id=\"drive\" value=\"nan\"/>", "drive", driveBefore },
        { "other element type before the real one", "<Foo id=\"drive\" value=\"nan\"/><PARAM id=\"drive\" value=\"4\"/>", "drive", 4.0f },
        { "extra attribute, carried along", "<PARAM id=\"drive\" value=\"6\" colour=\"red\"/>", "drive", 6.0f,
          "<PARAM id=\"drive\" value=\"6.0\" colour=\"red\"/>" },
        { "attributes in another order", "<PARAM value=\"7\" id=\"drive\"/>", "drive", 7.0f, "<PARAM value=\"7.0\" id=\"drive\"/>" },
        { "no value", "<PARAM id=\"drive\"/>", "drive", driveDefault },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setParameter (processor, "drive", driveBefore);
        setParameter (processor, "outputVolume", outputBefore);
        loadState (processor, makeBlob (stateText ("", c.children)));
        EXPECT_FLOAT_EQ (value (processor, c.id), c.expected);

        const auto saved = saveState (processor);
        const auto texts = savedValueTexts (saved, c.id);
        // A single entry means that a repeated element was dropped on loading rather than carried
        // into the save.
        ASSERT_EQ (texts.size(), 1);
        EXPECT_EQ (texts[0].getFloatValue(), value (processor, c.id)) << texts[0];
        const auto text = textOf (saved);
        EXPECT_EQ (text.find ("Foo"), std::string::npos);
        EXPECT_NE (text.find (c.saved), std::string::npos) << c.saved;

        QuarnAudioProcessor reloaded;
        loadState (reloaded, saved);
        EXPECT_EQ (parameterValues (reloaded), parameterValues (processor));
        EXPECT_TRUE (saveState (reloaded) == saved);
    }
}

TEST (ProcessorState, EveryParameterRestoresOffGridValuesAsTheValueItsNextSaveWrites)
{
    QuarnAudioProcessor processor;
    const auto ids = parameterIdentifiers (processor);
    for (const double position : { 0.0, 0.123456789, 0.5500001, 0.987654321, 1.0 })
    {
        // Values between the parameters' steps, in the fixed notation a hand-edited preset might hold.
        juce::String children;
        for (const auto& id : ids)
        {
            // For drive, with its range of 1 to 10, position 0.123456789 gives 1 + 9 * 0.123456789
            // = 2.111111101, written with nine decimals that need not lie on a step of the
            // parameter.
            const auto& range = processor.parameters.getParameter (id)->getNormalisableRange();
            children << "<PARAM id=\"" << id << "\" value=\""
                     << juce::String (range.start + (range.end - range.start) * position, 9) << "\"/>";
        }
        SCOPED_TRACE (position);

        QuarnAudioProcessor restored;
        loadState (restored, makeBlob (stateText ("", children)));
        const auto saved = saveState (restored);
        for (const auto& id : ids)
        {
            const auto texts = savedValueTexts (saved, id);
            ASSERT_EQ (texts.size(), 1) << id;
            // The comparison is exact: a value snapped to its step on saving but not on loading
            // would differ from what the next session restores.
            EXPECT_EQ (texts[0].getFloatValue(), value (restored, id.toRawUTF8())) << id << " saved as " << texts[0];
        }

        QuarnAudioProcessor reloaded;
        loadState (reloaded, saved);
        EXPECT_EQ (parameterValues (reloaded), parameterValues (restored));
        EXPECT_TRUE (saveState (reloaded) == saved);
        // Feeding a processor its own save checks that repeated loads do not drift.
        loadState (restored, saved);
        EXPECT_TRUE (saveState (restored) == saved);
    }
}
