#pragma once

// Helpers of the Windows test program (tests/windows), which scripts/test-windows.sh runs under wine.

#include <juce_core/juce_core.h>

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <thread>

namespace tovir::testing
{
/** A fresh folder in the temporary folder, deleted with everything in it when the object goes. */
class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tovir-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    const juce::File& get() const { return folder; }

private:
    juce::File folder;
};

/** Started with this option and a file, the test program writes its working folder and the arguments after
    the file into it, one a line (see WindowsTestMain.cpp), and ends. */
inline constexpr const char* writeArgumentsOption = "--write-arguments";

/** Started with this option and a behaviour, the test program acts as a limited process would (see
    WindowsTestMain.cpp): "answer" writes "answer" and ends, "allocate" asks for more memory than the limit
    and writes "refused" when it gets none, "limits" writes the limits a process it started would run under
    at most ("<bytes>/<seconds>", from 1 GiB and 5 s), "spin" keeps the processor busy, "sleep" waits. */
inline constexpr const char* limitedChildOption = "--limited-child";

/** Waits until `file` exists; the writer moves it into place whole. */
inline bool waitForFile (const juce::File& file)
{
    while (! file.existsAsFile())
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    return true;
}
} // namespace tovir::testing
