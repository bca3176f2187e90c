/*
 * Builds the messages for failed writes, either attached to a result or composed from its reason.
 */
#include "platform/WriteResult.h"

namespace tovir::platform
{
WriteResult WriteResult::describedAs (const juce::String& sentence) const
{
    // Cause and reason stay in the copy, so isNoSpace still answers as before.
    auto described = *this;
    described.description = sentence;
    return described;
}

juce::String describeWriteFailure (const WriteResult& failure, const juce::String& noSpaceMessage,
                                   const juce::String& what)
{
    if (failure.isNoSpace())
        return noSpaceMessage;
    auto reason = failure.getReason().trim();
    // The sentence adds its own full stop; a reason of nothing but stops ends up as "unknown
    // reason".
    while (reason.endsWithChar ('.'))
        reason = reason.dropLastCharacters (1);
    return what + " could not be written: " + (reason.isNotEmpty() ? reason : juce::String ("unknown reason")) + ".";
}
} // namespace tovir::platform
