#pragma once

#include <juce_core/juce_core.h>

namespace tovir::platform
{
/** What a write to the disk gave (creating a file or a folder, writing, flushing, moving): success, or the
    cause that the failing system call itself reported, taken at the failure, so that a message can name it.
    A full disk, a full quota and a file-size limit (ulimit -f) are one cause for the user: no room. */
class WriteResult
{
public:
    enum class Cause
    {
        none,    // it worked
        noSpace, // ENOSPC, EDQUOT, EFBIG; ERROR_DISK_FULL, ERROR_HANDLE_DISK_FULL, ERROR_DISK_QUOTA_EXCEEDED, ERROR_FILE_TOO_LARGE
        other    // any other error, or a failure no system call reported (`reason` says which)
    };

    static WriteResult ok() { return {}; }

    /** From the error code of the failing call: errno on Linux, GetLastError on Windows. */
    static WriteResult fromSystemError (int code);

    /** From the error code of the last failed call of this thread, read at once. */
    static WriteResult fromLastSystemError();

    /** A failure that no system call reported, such as bytes that read back differently. */
    static WriteResult fail (const juce::String& reason) { return { Cause::other, reason }; }

    bool wasOk() const noexcept { return cause == Cause::none; }
    bool failed() const noexcept { return ! wasOk(); }
    bool isNoSpace() const noexcept { return cause == Cause::noSpace; }
    explicit operator bool() const noexcept { return wasOk(); }

    Cause getCause() const noexcept { return cause; }

    /** The system's text for the cause ("No space left on device", "Not a directory", ...); empty on success. */
    const juce::String& getReason() const noexcept { return reason; }

    /** The same failure described by `sentence`, which says what was written where and gives the reason. */
    WriteResult describedAs (const juce::String& sentence) const;

    /** The sentence given to describedAs, else the reason; empty on success (as with juce::Result). */
    juce::String getErrorMessage() const { return description.isNotEmpty() ? description : reason; }

    /** As a framework result with the same message. */
    juce::Result toResult() const { return wasOk() ? juce::Result::ok() : juce::Result::fail (getErrorMessage()); }

private:
    WriteResult() = default;
    WriteResult (Cause c, juce::String r) : cause (c), reason (std::move (r)) {}

    Cause cause = Cause::none;
    juce::String reason, description;
};

/** The user's message for a failed write of `what` (a noun phrase such as "The update download"):
    `noSpaceMessage` when there was no room, otherwise "{what} could not be written: {reason}." */
juce::String describeWriteFailure (const WriteResult& failure, const juce::String& noSpaceMessage,
                                   const juce::String& what);
} // namespace tovir::platform
