#pragma once

#include "platform/WriteResult.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace tovir::platform
{
/** A file open for writing in which every write, the flush to the disk and the close are checked, each
    failure carrying the cause the system gave at that call. Nothing is buffered: a write has reached the
    system when it returns. (The framework's output stream reports a short write, as a full disk makes one,
    without a cause, and on Windows only as text.) */
class WritableFile
{
public:
    /** Opens `file` for writing from its start, creating it when it is missing and emptying it otherwise
        (on Windows CreateFileW with OPEN_ALWAYS and sharing reading; on Linux open with O_CREAT). */
    explicit WritableFile (const juce::File& file);

    /** Closes the file if close() was not called; a failure then goes unseen. */
    ~WritableFile();

    WritableFile (const WritableFile&) = delete;
    WritableFile& operator= (const WritableFile&) = delete;

    /** Whether the file was opened, and if not, why. */
    const WriteResult& getOpenResult() const noexcept { return openResult; }

    /** Writes all `size` bytes; a write the system cut short is continued, so that the call that cannot go
        on gives its cause (a full disk, a file-size limit). */
    WriteResult write (const void* data, std::size_t size);

    /** Sends what was written to the device (fsync; FlushFileBuffers). */
    WriteResult flushToDisk();

    /** Closes the file: some file systems report a failed write only here. */
    WriteResult close();

private:
    static constexpr std::intptr_t closedHandle = -1;

    WriteResult openResult = WriteResult::ok();
    std::intptr_t handle = closedHandle;
};
} // namespace tovir::platform
