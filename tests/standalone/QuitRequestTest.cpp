// Tovir as built, on the display of the test run, with a home folder of its own: asked to quit from outside its
// window (Ctrl+C in its terminal, a logout or shutdown), it saves the session as its close button does and ends
// normally.

#include "standalone/SessionSettings.h"

#include "support/ParameterValues.h"
#include "support/StateBlobs.h"
#include "support/SystemTesting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
using tovir::testing::TemporaryFolder;

/** Tovir started with `home` as its home folder, its output going to `log`; killed at the end of the scope
    should it still run. */
class RunningTovir
{
public:
    RunningTovir (const juce::File& home, const juce::File& log)
    {
        std::vector<std::string> texts;
        for (char** variable = environ; *variable != nullptr; ++variable)
        {
            const std::string text (*variable);
            if (text.rfind ("HOME=", 0) != 0 && text.rfind ("XDG_CONFIG_HOME=", 0) != 0)
                texts.push_back (text);
        }
        texts.push_back ("HOME=" + home.getFullPathName().toStdString());
        texts.push_back ("XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName().toStdString());
        std::vector<char*> environment;
        for (auto& text : texts)
            environment.push_back (text.data());
        environment.push_back (nullptr);
        std::string program (TOVIR_APPLICATION_PROGRAM);
        char* const arguments[] = { program.data(), nullptr };

        const int output = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        processId = ::fork();
        if (processId == 0)
        {
            sigset_t noSignals;
            sigemptyset (&noSignals);
            ::sigprocmask (SIG_SETMASK, &noSignals, nullptr);
            if (output >= 0 && ::dup2 (output, STDOUT_FILENO) >= 0 && ::dup2 (output, STDERR_FILENO) >= 0)
                ::execve (arguments[0], arguments, environment.data());
            ::_exit (127);
        }
        if (output >= 0)
            ::close (output);
    }

    ~RunningTovir()
    {
        if (processId > 0)
        {
            ::kill (processId, SIGKILL);
            ::waitpid (processId, nullptr, 0);
        }
    }

    RunningTovir (const RunningTovir&) = delete;
    RunningTovir& operator= (const RunningTovir&) = delete;

    /** Waits until Tovir handles `signal` itself (the mask SigCgt of /proc/<pid>/status); false when it ended
        first. The framework handles SIGINT from the start, Tovir's own handlers come with SIGTERM's. */
    bool waitUntilItHandles (int signal)
    {
        // A generous bound only so that a program that never gets there fails the test instead of hanging it.
        for (int attempt = 0; attempt < 12000; ++attempt)
        {
            if (::waitpid (processId, &status, WNOHANG) != 0)
            {
                processId = -1;
                return false;
            }
            juce::StringArray lines;
            juce::File ("/proc/" + juce::String (processId) + "/status").readLines (lines);
            for (const auto& line : lines)
                if (line.startsWith ("SigCgt:")
                    && ((line.fromFirstOccurrenceOf (":", false, false).trim().getHexValue64() >> (signal - 1)) & 1) != 0)
                    return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return false;
    }

    void send (int signal) const { ::kill (processId, signal); }

    /** Waits for the end; the exit code, or nothing when a signal ended it or it did not end. */
    std::optional<int> waitForExit()
    {
        // As above: generous, so that only a Tovir that never ends fails here.
        for (int attempt = 0; processId > 0 && attempt < 36000; ++attempt)
        {
            if (::waitpid (processId, &status, WNOHANG) == processId)
            {
                processId = -1;
                return WIFEXITED (status) ? std::optional<int> (WEXITSTATUS (status)) : std::nullopt;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        return std::nullopt;
    }

private:
    pid_t processId = -1;
    int status = 0;
};

struct QuitCase
{
    const char* name;
    int signal;
};

class QuitRequest : public ::testing::TestWithParam<QuitCase>
{
};

TEST_P (QuitRequest, SavesTheSessionThenEndsNormally)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "Tovir needs a display: run under xvfb-run";

    const TemporaryFolder home;
    const auto settingsFile = home.folder.getChildFile (".config/Quarn.settings");

    // The session Tovir starts with: a state that names only a gate threshold away from its default. Tovir's
    // own state names every parameter, so a state saved at quit differs from it.
    constexpr float threshold = -31.0f;
    const auto prepared = tovir::test::makeBlob (tovir::test::stateText ("", "<PARAM id=\"gateThreshold\" value=\"-31\"/>"))
                              .toBase64Encoding();
    {
        SessionSettings settings (settingsFile);
        settings.setValue ("filterState", prepared);
        ASSERT_TRUE (settings.write().wasOk());
    }

    const auto log = home.folder.getChildFile ("output.txt");
    RunningTovir tovir (home.folder, log);
    ASSERT_TRUE (tovir.waitUntilItHandles (SIGTERM)) << log.loadFileAsString();
    tovir.send (GetParam().signal);
    const auto exitCode = tovir.waitForExit();
    const auto output = log.loadFileAsString();

    ASSERT_TRUE (exitCode.has_value()) << output;
    EXPECT_EQ (*exitCode, 0) << output;
    EXPECT_FALSE (output.contains ("session")) << output;

    const SessionSettings saved (settingsFile);
    ASSERT_NE (saved.getValue ("filterState"), prepared) << "the state was not saved";
    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (saved.getValue ("filterState")));
    QuarnAudioProcessor restored;
    tovir::test::loadState (restored, state);
    auto* parameter = restored.parameters.getParameter ("gateThreshold");
    EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getValue()), threshold);
}

TEST (QuitRequest, ASettingsPathThatNamesAFifoIsNeitherWaitedOnNorReplaced)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "Tovir needs a display: run under xvfb-run";

    const TemporaryFolder home;
    const auto settingsFile = home.folder.getChildFile (".config/Quarn.settings");
    ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory().wasOk());
    ASSERT_EQ (::mkfifo (settingsFile.getFullPathName().toRawUTF8(), 0600), 0);

    const auto log = home.folder.getChildFile ("output.txt");
    RunningTovir tovir (home.folder, log);
    ASSERT_TRUE (tovir.waitUntilItHandles (SIGTERM)) << "Tovir did not start: " << log.loadFileAsString();
    tovir.send (SIGTERM);
    const auto exitCode = tovir.waitForExit();
    const auto output = log.loadFileAsString();

    ASSERT_TRUE (exitCode.has_value()) << output;
    EXPECT_EQ (*exitCode, 0) << output;
    const auto quoted = "\"" + settingsFile.getFullPathName() + "\"";
    EXPECT_TRUE (output.contains ("The settings path " + quoted + " names a pipe, not a file, which Tovir leaves as it is."))
        << output;
    EXPECT_TRUE (output.contains ("The session was not saved: " + quoted + " names a pipe, not a file.")) << output;
    struct stat after {};
    ASSERT_EQ (::stat (settingsFile.getFullPathName().toRawUTF8(), &after), 0);
    EXPECT_TRUE (S_ISFIFO (after.st_mode));
}

const QuitCase quitCases[] = {
    { "InterruptFromTheTerminal", SIGINT },
    { "TerminationFromTheSystem", SIGTERM },
};

INSTANTIATE_TEST_SUITE_P (Signals, QuitRequest, ::testing::ValuesIn (quitCases),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
