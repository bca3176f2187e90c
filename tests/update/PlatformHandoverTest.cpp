#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
/** Sets an environment variable for one test (unset when `value` is null) and restores it afterwards. */
struct ScopedEnvironment
{
    ScopedEnvironment (const char* nameToSet, const char* value) : name (nameToSet)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

    const char* name;
    std::optional<std::string> previous;
};

/** The program writes its report under another name and then moves it into place: it appears whole. */
juce::String waitForText (const juce::File& file)
{
    while (! file.existsAsFile())
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return file.loadFileAsString();
}
} // namespace

TEST (PlatformHandover, RoamingAppDataFollowsXdgConfigHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    struct Case { const char* value; juce::File expected; };
    const Case cases[] = {
        { "/srv/config", juce::File ("/srv/config") },
        { "relative/config", home.getChildFile (".config") }, // not an absolute path: ignored
        { "", home.getChildFile (".config") },
        { nullptr, home.getChildFile (".config") },
    };
    for (const auto& c : cases)
    {
        const ScopedEnvironment environment ("XDG_CONFIG_HOME", c.value);
        EXPECT_EQ (tovir::platform::getRoamingAppDataFolder(), c.expected) << (c.value != nullptr ? c.value : "(unset)");
    }
}

TEST (PlatformHandover, ProcessIdIsThisProcess)
{
    EXPECT_EQ (tovir::platform::getCurrentProcessId(), (std::uint32_t) getpid());
}

TEST (PlatformHandover, StartedProgramGetsItsArgumentsAndNoOpenFilesOfOurs)
{
    const auto folder = juce::File::createTempFile ("start");
    folder.createDirectory();
    const auto report = folder.getChildFile ("report");
    const auto program = folder.getChildFile ("program with blanks");
    // Reports its arguments, one per line, then what each of its open descriptors refers to.
    const auto script = "#!/bin/sh\n"
                        "{ for a in \"$@\"; do echo \"[$a]\"; done; echo fds; for f in /proc/$$/fd/*; do readlink \"$f\"; done; } > \""
                        + report.getFullPathName() + ".tmp\"\n"
                        "mv \"" + report.getFullPathName() + ".tmp\" \"" + report.getFullPathName() + "\"\n";
    ASSERT_TRUE (program.replaceWithData (script.toRawUTF8(), script.getNumBytesAsUTF8()));
    ASSERT_TRUE (program.setExecutePermission (true));

    // A file of ours held open without close-on-exec, which the program must not inherit.
    const auto held = folder.getChildFile ("held open");
    held.replaceWithText ("x");
    juce::FileInputStream heldOpen (held);
    ASSERT_TRUE (heldOpen.openedOk());

    ASSERT_TRUE (tovir::platform::startProgram (program, { "--update", "4242", "two words", "$HOME;`x`" }));
    const auto lines = juce::StringArray::fromLines (waitForText (report).trimEnd());
    ASSERT_GE (lines.size(), 5);
    EXPECT_EQ (lines[0], "[--update]");
    EXPECT_EQ (lines[1], "[4242]");
    EXPECT_EQ (lines[2], "[two words]");
    EXPECT_EQ (lines[3], "[$HOME;`x`]"); // passed as it is, never through a shell
    EXPECT_EQ (lines[4], "fds");
    EXPECT_FALSE (lines.contains (held.getFullPathName())) << lines.joinIntoString ("\n");

    folder.deleteRecursively();
}

TEST (PlatformHandover, AProgramThatCannotStartIsReported)
{
    const auto folder = juce::File::createTempFile ("start");
    folder.createDirectory();
    EXPECT_FALSE (tovir::platform::startProgram (folder.getChildFile ("missing"), {}));

    // Without any execute permission not even root may run it.
    const auto notExecutable = folder.getChildFile ("plain");
    notExecutable.replaceWithData ("#!/bin/sh\n", 10);
    EXPECT_FALSE (tovir::platform::startProgram (notExecutable, {}));
    folder.deleteRecursively();
}
