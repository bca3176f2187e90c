#pragma once

// Small pieces the Windows implementations of platform/ share. Windows only.

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <juce_core/juce_core.h>

#include <string>
#include <utility>

namespace tovir::platform::windows
{
/** Closes a kernel handle when it goes; an invalid or null handle is left alone. */
class ScopedHandle
{
public:
    explicit ScopedHandle (HANDLE h) : handle (h) {}
    ~ScopedHandle()
    {
        if (isValid())
            ::CloseHandle (handle);
    }
    ScopedHandle (const ScopedHandle&) = delete;
    ScopedHandle& operator= (const ScopedHandle&) = delete;

    bool isValid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle; }
    /** Hands the handle over to the caller, who closes it. */
    HANDLE release() { return std::exchange (handle, nullptr); }

private:
    HANDLE handle;
};

inline std::wstring toWide (const juce::String& text)
{
    return text.toWideCharPointer();
}

/** One argument as the program's C runtime (CommandLineToArgvW) reads it back: quoted when it holds a
    blank or a quote, with quotes and the backslashes before them escaped. */
inline juce::String quoteArgument (const juce::String& argument)
{
    if (argument.isNotEmpty() && ! argument.containsAnyOf (" \t\n\v\""))
        return argument;

    juce::String quoted ("\"");
    int backslashes = 0;
    for (auto c : argument)
    {
        if (c == '\\')
        {
            ++backslashes;
            continue;
        }
        if (c == '"')
            quoted << juce::String::repeatedString ("\\", backslashes * 2 + 1) << "\"";
        else
            quoted << juce::String::repeatedString ("\\", backslashes) << juce::String::charToString (c);
        backslashes = 0;
    }
    quoted << juce::String::repeatedString ("\\", backslashes * 2) << "\"";
    return quoted;
}
} // namespace tovir::platform::windows
