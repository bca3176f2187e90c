/*
 * Judges a state's bytes by running the real reader over them and discarding the tree, and words
 * any refusal for the user.
 */
#include "processor/state/StateReadBack.h"

#include "limits/OutsideInputLimits.h"
#include "processor/state/ProcessorState.h"

namespace processorstate
{
juce::String whyNotReadBack (const juce::MemoryBlock& written)
{
    // Checked before the parse, so that an oversized state gets a message of its own instead of
    // the one about attributes and names.
    if (written.getSize() > (std::size_t) tovir::limits::maxStateBytes)
        return "This state takes " + formatByteCount (written.getSize()) + " bytes as Tovir saves it, more than the "
               + juce::String (tovir::limits::maxStateBytes >> 20) + " MB it reads back.";
    if (readStateXml (written.getData(), (int) written.getSize()) == nullptr)
        return "As Tovir saves it, this state could not be read back: Tovir reads at most "
               + juce::String (tovir::limits::maxXmlAttributesPerElement) + " attributes on one element and "
               + juce::String (tovir::limits::maxXmlDistinctNames) + " names in all.";
    return {};
}

juce::String formatByteCount (std::uint64_t bytes)
{
    auto digits = juce::String ((juce::uint64) bytes);
    // Working from the right keeps the remaining positions valid: "4406008" becomes "4406,008" at
    // position 4, then "4,406,008" at 1.
    for (int position = digits.length() - 3; position > 0; position -= 3)
        digits = digits.substring (0, position) + "," + digits.substring (position);
    return digits;
}
} // namespace processorstate
