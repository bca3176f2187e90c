// The causes of failed writes as Windows reports them: GetLastError.

#include "platform/WriteResult.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

// A user's disk quota is full (winerror.h of the Windows SDK; MinGW's headers lack it).
#ifndef ERROR_DISK_QUOTA_EXCEEDED
 #define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace tovir::platform
{
namespace
{
/** The system's text for `code`, without the line end it comes with; its number when it has none. */
juce::String systemMessage (DWORD code)
{
    WCHAR* buffer = nullptr;
    const auto length = ::FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, code, 0, reinterpret_cast<LPWSTR> (&buffer), 0, nullptr);
    juce::String text;
    if (length > 0 && buffer != nullptr)
        text = juce::String (buffer, (size_t) length).trim();
    ::LocalFree (buffer);
    return text.isNotEmpty() ? text : "error " + juce::String ((juce::int64) code);
}
} // namespace

WriteResult WriteResult::fromSystemError (int code)
{
    const auto error = static_cast<DWORD> (code);
    const bool noSpace = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL
                      || error == ERROR_DISK_QUOTA_EXCEEDED || error == ERROR_FILE_TOO_LARGE;
    return { noSpace ? Cause::noSpace : Cause::other, systemMessage (error) };
}

WriteResult WriteResult::fromLastSystemError()
{
    return fromSystemError (static_cast<int> (::GetLastError()));
}
} // namespace tovir::platform
