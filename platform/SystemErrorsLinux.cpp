// The causes of failed writes as Linux reports them: errno.

#include "platform/WriteResult.h"

#include <cerrno>
#include <cstring>

namespace tovir::platform
{
WriteResult WriteResult::fromSystemError (int code)
{
    // A file-size limit stops a file as a full disk does: for the user both mean no room for it.
    const bool noSpace = code == ENOSPC || code == EDQUOT || code == EFBIG;
    return { noSpace ? Cause::noSpace : Cause::other, juce::String (std::strerror (code)) };
}

WriteResult WriteResult::fromLastSystemError()
{
    return fromSystemError (errno);
}
} // namespace tovir::platform
