// Whatever the processor saves it reads again: states at and around each limit the reader keeps, holding text the
// framework's writer escapes, either come back identical after a save or are refused at load with the current
// state kept. None is saved in a form that is then refused.

#include "limits/OutsideInputLimits.h"
#include "processor/state/StateReadBack.h"
#include "support/OfflineRender.h"
#include "support/ParameterValues.h"
#include "support/SavedStates.h"
#include "support/StateBlobs.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace tovir::test;

namespace
{
using tovir::limits::maxStateBytes;

/** A root holding `count` attributes of its own, and the names it adds to the document. */
StateShape attributes (int count)
{
    StateShape shape;
    for (int i = 0; i < count; ++i)
        shape.rootAttributes += " extra" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
    return shape;
}

/** Children nested `levels` deep below the root (the root being level 1). */
StateShape nested (int levels)
{
    StateShape shape;
    for (int level = 2; level <= levels; ++level)
        shape.children += "<level n='" + mixedText + "'>";
    for (int level = 2; level <= levels; ++level)
        shape.children += "</level>";
    return shape;
}

/** Children each with a name of its own, `count` of them. */
StateShape distinctNames (int count)
{
    StateShape shape;
    for (int i = 0; i < count; ++i)
        shape.children += "<name" + std::to_string (i) + "/>";
    return shape;
}

/** The attributes and names a saved state holds, besides those a shape adds: measured on a small state. */
struct SavedCounts
{
    int rootAttributes, names;
};

SavedCounts savedCounts()
{
    QuarnAudioProcessor processor;
    const auto state = stateWith (1, 1);
    EXPECT_EQ (processor.loadState (state.getData(), (int) state.getSize()), "");
    const auto saved = saveState (processor);
    const auto xml = processorstate::readStateXml (saved.getData(), (int) saved.getSize());
    std::set<juce::String> names { xml->getTagName() };
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.insert (xml->getAttributeName (i));
    for (auto* child : xml->getChildIterator())
    {
        names.insert (child->getTagName());
        for (int i = 0; i < child->getNumAttributes(); ++i)
            names.insert (child->getAttributeName (i));
    }
    return { xml->getNumAttributes(), (int) names.size() };
}

struct RoundTrip
{
    const char* what;
    std::function<juce::MemoryBlock()> state;
    bool taken;
};

struct StateReadBack : testing::TestWithParam<RoundTrip>
{
};

TEST_P (StateReadBack, ASavedStateReadsBackIdenticalOrTheLoadIsRefused)
{
    const auto& row = GetParam();
    const auto state = row.state();
    ASSERT_LE (state.getSize(), (size_t) maxStateBytes) << "the reader itself would refuse it";

    QuarnAudioProcessor processor;
    setParameter (processor, "drive", 3.5f);
    const auto before = saveState (processor);
    const auto refusal = processor.loadState (state.getData(), (int) state.getSize());
    if (! row.taken)
    {
        EXPECT_TRUE (refusal.startsWith ("This state ") || refusal.startsWith ("As Tovir saves it")) << refusal;
        EXPECT_TRUE (saveState (processor) == before) << "the state that played is kept";
        return;
    }
    ASSERT_EQ (refusal, "");

    const auto saved = saveState (processor);
    EXPECT_LE (saved.getSize(), (size_t) maxStateBytes);
    EXPECT_EQ (processorstate::whyNotReadBack (saved), "");
    const auto read = processorstate::readStateXml (saved.getData(), (int) saved.getSize());
    const auto given = processorstate::readStateXml (state.getData(), (int) state.getSize());
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getStringAttribute ("mixed"), given->getStringAttribute ("mixed")) << "the text means what it meant";

    QuarnAudioProcessor restored;
    ASSERT_EQ (restored.loadState (saved.getData(), (int) saved.getSize()), "");
    EXPECT_TRUE (saveState (restored) == saved);
    EXPECT_EQ (parameterValues (restored), parameterValues (processor));
}

// Each limit the reader keeps, reached by the form the processor saves: the state's size (after escaping and the
// values the processor adds), a root's attributes (the processor adds its paths and controller numbers), the
// document's distinct names, and the nesting.
const RoundTrip roundTrips[] = {
    { "saved at the size limit", [] { return stateSavedAs (maxStateBytes); }, true },
    { "saved a byte past the size limit", [] { return stateSavedAs (maxStateBytes + 1); }, false },
    { "saved well under the size limit", [] { return stateSavedAs (maxStateBytes - 100000); }, true },
    { "given at the size limit, saved larger", [] {
          auto state = stateWith (1, 0);
          const auto padding = maxStateBytes - (std::int64_t) state.getSize();
          return stateWith (1, padding);
      }, false },
    { "given in references the writer shortens, at the size limit", [] {
          // "&#65;" is written "A": a state at the size limit whose saved form is smaller.
          const std::string reference ("&#65;");
          const auto pieces = (maxStateBytes - 20000) / (std::int64_t) reference.size();
          const auto padding = maxStateBytes - (std::int64_t) stateWith (pieces, 0, {}, reference).getSize();
          return stateWith (pieces, padding, {}, reference);
      }, true },
    { "saved with as many attributes on the root as are read", [] {
          const auto counts = savedCounts();
          return stateWith (1, 1, attributes (tovir::limits::maxXmlAttributesPerElement - counts.rootAttributes));
      }, true },
    { "saved with one attribute on the root past those read", [] {
          const auto counts = savedCounts();
          return stateWith (1, 1, attributes (tovir::limits::maxXmlAttributesPerElement - counts.rootAttributes + 1));
      }, false },
    { "saved with as many names as are read", [] {
          const auto counts = savedCounts();
          return stateWith (1, 1, distinctNames (tovir::limits::maxXmlDistinctNames - counts.names));
      }, true },
    { "saved with one name past those read", [] {
          const auto counts = savedCounts();
          return stateWith (1, 1, distinctNames (tovir::limits::maxXmlDistinctNames - counts.names + 1));
      }, false },
    { "nested as deep as is read", [] { return stateWith (1, 1, nested (tovir::limits::maxStateNesting)); }, true },
};

INSTANTIATE_TEST_SUITE_P (Limits, StateReadBack, testing::ValuesIn (roundTrips),
                          [] (const auto& info)
                          {
                              auto name = juce::String (info.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ");
                              return juce::StringArray::fromTokens (name, " ", "").joinIntoString ("_").toStdString();
                          });

TEST (StateReadBack, TheRefusalGivesTheSizeTheStateWouldBeSavedIn)
{
    // 1.1 MB of ">", each written "&gt;": a session that, saved at quit, was refused at the next start.
    const auto withNotes = [] (std::int64_t count) { return stateWith (0, 0, { " note=\"" + std::string ((size_t) count, '>') + "\"", "" }); };
    const auto savedWithOne = savedSize (withNotes (1));
    const auto state = withNotes (1100000);
    QuarnAudioProcessor processor;
    EXPECT_EQ (processor.loadState (state.getData(), (int) state.getSize()),
               "This state takes " + processorstate::formatByteCount (savedWithOne + 1099999 * 4)
                   + " bytes as Tovir saves it, more than the 4 MB it reads back.");
    EXPECT_EQ (processorstate::formatByteCount (4406008), "4,406,008");
    EXPECT_EQ (processorstate::formatByteCount (999), "999");
}
} // namespace
