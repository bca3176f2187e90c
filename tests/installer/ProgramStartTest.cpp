// How each of our programs, as built, readies itself at its start. Each is held at its first message, which
// none writes before its start-up is done: without a display the application says it needs one, the
// launcher finds no installed version and the installer asks its question.

#include "support/ProgramTesting.h"
#include "support/SystemTesting.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace
{
using tovir::testing::ScopedEnvironmentVariable;

// A write past a limit on file sizes (ulimit -f) must fail as one on a full disk does, with the program's
// message and clean-up, instead of the signal ending the program on the spot. Each program is started with
// the signal at its default, as from a shell.
TEST (ProgramStart, EveryProgramIgnoresTheSignalOfAFileSizeLimit)
{
    const tovir::testing::TemporaryFolder home;
    const ScopedEnvironmentVariable homeVariable ("HOME", home.folder.getFullPathName());
    const ScopedEnvironmentVariable localAppData ("LOCALAPPDATA", home.folder.getChildFile ("AppData/Local").getFullPathName());
    const ScopedEnvironmentVariable configHome ("XDG_CONFIG_HOME", home.folder.getChildFile ("config").getFullPathName());
    const ScopedEnvironmentVariable dataHome ("XDG_DATA_HOME", home.folder.getChildFile ("data").getFullPathName());
    const ScopedEnvironmentVariable display ("DISPLAY", std::nullopt);
    const ScopedEnvironmentVariable waylandDisplay ("WAYLAND_DISPLAY", std::nullopt);

    for (const auto* program : { TOVIR_APPLICATION_PROGRAM, TOVIR_LAUNCHER_PROGRAM, TOVIR_SETUP_PROGRAM })
    {
        tovir::testing::ProgramHeldAtItsFirstMessage held { juce::StringArray (program) };
        ASSERT_TRUE (held.waitForItsFirstMessage()) << program;
        EXPECT_TRUE (held.ignores (SIGXFSZ)) << program;
    }
}
} // namespace
