#pragma once

// Helpers for tests that work with the system: environment variables set for one scope, temporary folders
// every user can reach, the record of the stand-in application, and checks run in a child process: without
// root's rights, or with a limit on the size of files.

#include "platform/Platform.h"

#include <juce_core/juce_core.h>

#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

extern char** environ;

namespace tovir::testing
{
/** Sets (or, with nothing, unsets) an environment variable until the end of the scope. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* variableName, const std::optional<juce::String>& value) : name (variableName)
    {
        if (const char* old = std::getenv (name))
            previous = juce::String::fromUTF8 (old);
        if (value.has_value())
            ::setenv (name, value->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous.has_value())
            ::setenv (name, previous->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

    ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

private:
    const char* name;
    std::optional<juce::String> previous;
};

/** A fresh folder in the system's temporary folder, which every user can reach (the framework's own
    temporary folder lies in the home folder); deleted with everything in it at the end of the scope. */
class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (juce::String (std::filesystem::temp_directory_path().string())
                  + "/tovir-test-" + juce::Uuid().toString())
    {
        folder.createDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

    TemporaryFolder (const TemporaryFolder&) = delete;
    TemporaryFolder& operator= (const TemporaryFolder&) = delete;

    const juce::File folder;
};

/** A copy of the system's sleep program at `path`, started with a long time and killed at the end of the
    scope: a stand-in for a running application whose image lies where the test wants it. */
class RunningCopyOfSleep
{
public:
    explicit RunningCopyOfSleep (const juce::File& path)
    {
        const auto sleep = findSleep();
        if (sleep == juce::File())
            return;
        path.getParentDirectory().createDirectory();
        sleep.copyFileTo (path);
        path.setExecutePermission (true);

        const auto program = path.getFullPathName().toStdString();
        std::string seconds = "600";
        char* argv[] = { const_cast<char*> (program.c_str()), seconds.data(), nullptr };
        started = ::posix_spawn (&processId, program.c_str(), nullptr, nullptr, argv, environ) == 0;
    }

    ~RunningCopyOfSleep()
    {
        if (started)
        {
            ::kill (processId, SIGKILL);
            ::waitpid (processId, nullptr, 0);
        }
    }

    RunningCopyOfSleep (const RunningCopyOfSleep&) = delete;
    RunningCopyOfSleep& operator= (const RunningCopyOfSleep&) = delete;

    static juce::File findSleep()
    {
        for (const auto* path : { "/usr/bin/sleep", "/bin/sleep" })
            if (juce::File (path).existsAsFile())
                return juce::File (path);
        return {};
    }

    bool started = false;

private:
    pid_t processId = 0;
};

/** A child process running the system's sleep for `seconds`, killed and reaped at the end of the scope
    (an ended child stays until then, so its id is not reused meanwhile). */
class SleepingChild
{
public:
    explicit SleepingChild (const char* seconds)
    {
        std::string text = seconds;
        char program[] = "sleep";
        char* argv[] = { program, text.data(), nullptr };
        started = ::posix_spawnp (&processId, "sleep", nullptr, nullptr, argv, environ) == 0;
    }

    ~SleepingChild()
    {
        if (started)
        {
            ::kill (processId, SIGKILL);
            ::waitpid (processId, nullptr, 0);
        }
    }

    SleepingChild (const SleepingChild&) = delete;
    SleepingChild& operator= (const SleepingChild&) = delete;

    bool started = false;
    pid_t processId = 0;
};

/** The id of a process that has ended and been reaped. */
inline pid_t makeGoneProcessId()
{
    pid_t processId = 0;
    {
        const SleepingChild child ("0");
        processId = child.processId;
    }
    return processId;
}

/** The lines "key=value" written by the stand-in application (tests/support/RecordingApplication.cpp). */
struct ApplicationRecord
{
    juce::String workingFolder;
    bool sessionLeader = false;
    bool sigtermBlocked = false;
    bool fileSizeSignalIgnored = false; // SIGXFSZ
    juce::StringArray openFiles; // inherited descriptors above standard error
    juce::StringArray arguments;
};

/** Waits until the stand-in application has written its record to `file` (it is started detached, so the
    only sign that it ran is the record), then reads it. */
inline ApplicationRecord waitForRecord (const juce::File& file)
{
    // A generous bound only so that a broken start fails the test instead of hanging it.
    for (int attempt = 0; attempt < 6000 && ! file.existsAsFile(); ++attempt)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    ApplicationRecord record;
    juce::StringArray lines;
    file.readLines (lines);
    for (const auto& line : lines)
    {
        const auto key = line.upToFirstOccurrenceOf ("=", false, false);
        const auto value = line.fromFirstOccurrenceOf ("=", false, false);
        if (key == "cwd")
            record.workingFolder = value;
        else if (key == "sessionLeader")
            record.sessionLeader = value == "1";
        else if (key == "sigtermBlocked")
            record.sigtermBlocked = value == "1";
        else if (key == "sigxfszIgnored")
            record.fileSizeSignalIgnored = value == "1";
        else if (key == "openFile")
            record.openFiles.add (value);
        else if (key == "arg")
            record.arguments.add (value);
    }
    return record;
}

/** Runs `check` in a child process once `prepare` has made it ready (false when it could not). Returns the
    check's result (0 to 124), or nothing when the child could not be made or prepared, or did not end
    normally (a signal). What the child changes about itself (its rights, its limits) binds it alone; `check`
    must report through its result only. */
inline std::optional<int> runInChildProcess (const std::function<bool()>& prepare, const std::function<int()>& check)
{
    constexpr int notPrepared = 125;
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0)
        ::_exit (prepare() ? check() : notPrepared);

    int status = 0;
    if (::waitpid (child, &status, 0) != child || ! WIFEXITED (status) || WEXITSTATUS (status) == notPrepared)
        return std::nullopt;
    return WEXITSTATUS (status);
}

/** Runs `check` without the rights of root, which pass every permission check: in a child process as the
    user "nobody" when the tests run as root, in place otherwise. Returns the check's result (0 to 124), or
    nothing when the rights could not be dropped. `check` must report through its result only. */
inline std::optional<int> runUnprivileged (const std::function<int()>& check)
{
    if (::geteuid() != 0)
        return check();

    const auto* nobody = ::getpwnam ("nobody");
    if (nobody == nullptr)
        return std::nullopt;
    const auto userId = nobody->pw_uid;
    const auto groupId = nobody->pw_gid;
    return runInChildProcess ([userId, groupId]
                              { return ::setgroups (0, nullptr) == 0 && ::setgid (groupId) == 0 && ::setuid (userId) == 0; },
                              check);
}

/** Runs `check` in a child process whose files cannot grow past `bytes`, as on a nearly full disk. The child
    is readied as our programs ready themselves: SIGXFSZ at its default, as a program starts, then
    platform::prepareProgramStart. A write past the limit then fails with "File too large" or stops short;
    had the child been left to the signal, it would end it and the result would be nothing. Returns as
    runInChildProcess does. */
inline std::optional<int> runWithFileSizeLimit (rlim_t bytes, const std::function<int()>& check)
{
    return runInChildProcess ([bytes]
                              {
                                  rlimit limit {};
                                  if (::signal (SIGXFSZ, SIG_DFL) == SIG_ERR || ::getrlimit (RLIMIT_FSIZE, &limit) != 0)
                                      return false;
                                  platform::prepareProgramStart();
                                  limit.rlim_cur = bytes;
                                  return ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
                              },
                              check);
}
} // namespace tovir::testing
