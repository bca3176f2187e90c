// The Windows test program's entry point: GoogleTest, or the child that StartDetachedProcess and
// StartLimitedProcess tests start.
#include "platform/LimitedProcess.h"
#include "support/WindowsTesting.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <cstring>

namespace
{
/** The command line as a C runtime reads it; the child mode when it asks for it. */
int writeArguments()
{
    int count = 0;
    const auto arguments = ::CommandLineToArgvW (::GetCommandLineW(), &count);
    // Arguments 0 to 2 are the program, the option and the record file, so fewer than three leave
    // nowhere to write and the exit code is -1.
    if (arguments == nullptr || count < 3 || juce::String (arguments[1]) != tovir::testing::writeArgumentsOption)
        return -1;

    const juce::File record { juce::String (arguments[2]) };
    juce::String text = "folder=" + juce::File::getCurrentWorkingDirectory().getFullPathName() + "\n";
    // An empty argument gets a visible marker, so each argument still has text on its line.
    for (int i = 3; i < count; ++i)
        text << (arguments[i][0] == 0 ? juce::String ("(empty)") : juce::String (arguments[i])) << "\n";
    ::LocalFree (arguments);

    // waitForFile only checks that the record exists, so the text is completed under another name
    // in the same folder and then renamed.
    const auto temporary = record.getSiblingFile (record.getFileName() + ".tmp");
    return temporary.replaceWithText (text) && temporary.moveFileTo (record) ? 0 : 1;
}


/** What the limited child does (WindowsTesting.h). */
int actAsLimitedChild (const juce::String& behaviour)
{
    const auto say = [] (const char* text) { return tovir::platform::writeStandardOutput (text, std::strlen (text)) ? 0 : 1; };
    if (behaviour == "answer")
        return say ("answer");
    // Asks for 2 GiB, committed and not just reserved. A granted request ends with 0 and no
    // output, so only the text tells the outcomes apart.
    if (behaviour == "allocate")
        return ::VirtualAlloc (nullptr, (SIZE_T) 1 << 31, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE) == nullptr ? say ("refused") : 0;
    if (behaviour == "limits")
    {
        const auto inForce = tovir::platform::limitsInForce ({ std::uint64_t { 1 } << 30, 5 });
        return say ((juce::String ((juce::int64) inForce.memoryBytes) + "/" + juce::String (inForce.processorSeconds)).toRawUTF8());
    }
    // The volatile counter keeps the compiler from dropping the empty loop. Any unmatched
    // behaviour, "sleep" included, goes on to the endless wait.
    if (behaviour == "spin")
        for (volatile unsigned turns = 0;; turns = turns + 1) {}
    ::Sleep (INFINITE);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Both child modes return before GoogleTest starts, so a child runs no tests.
    if (argc > 1 && juce::String (argv[1]) == tovir::testing::writeArgumentsOption)
        return writeArguments();
    if (argc > 2 && juce::String (argv[1]) == tovir::testing::limitedChildOption)
        return actAsLimitedChild (argv[2]);

    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
