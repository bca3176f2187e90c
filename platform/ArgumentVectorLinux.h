#pragma once

// Linux only: shared by the process starts of platform/.

#include <juce_core/juce_core.h>

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace tovir::platform
{
/** A program's path and its arguments as exec and posix_spawn take them, made before the process starts (after
    a fork nothing may allocate). */
class ArgumentVector
{
public:
    ArgumentVector (const juce::File& program, const juce::StringArray& arguments)
        : texts { program.getFullPathName().toStdString() }
    {
        for (const auto& argument : arguments)
            texts.push_back (argument.toStdString());
        for (auto& text : texts)
            pointers.push_back (text.data());
        pointers.push_back (nullptr);
    }

    const char* path() const { return texts.front().c_str(); }
    char* const* get() { return pointers.data(); }

private:
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

/** posix_spawn as every start of ours uses it: the program starts with no blocked signals and every handler at
    its default, whatever the starter has set, and with nothing of the starter's open in it but standard input,
    output and error. A start adds its own actions and flags before `start`. */
class ProcessSpawn
{
public:
    ProcessSpawn()
    {
        posix_spawn_file_actions_init (&actions);
        posix_spawnattr_init (&attributes);
        sigset_t noSignals, allSignals;
        sigemptyset (&noSignals);
        sigfillset (&allSignals);
        prepared = posix_spawnattr_setsigmask (&attributes, &noSignals) == 0
                && posix_spawnattr_setsigdefault (&attributes, &allSignals) == 0;
    }

    ~ProcessSpawn()
    {
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
    }

    ProcessSpawn (const ProcessSpawn&) = delete;
    ProcessSpawn& operator= (const ProcessSpawn&) = delete;

    /** Notes whether an action or attribute of the start's own was taken (`result` as posix_spawn's calls give it). */
    void require (int result) { prepared = prepared && result == 0; }

    /** The started process's id; nothing when it could not be started (glibc reports a failed exec here). */
    std::optional<pid_t> start (const char* path, char* const* argv)
    {
        // The descriptors go last, after the start's own actions have used theirs.
        require (posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1));
        require (posix_spawnattr_setflags (&attributes, (short) (flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)));
        pid_t processId = 0;
        if (! prepared || ::posix_spawn (&processId, path, &actions, &attributes, argv, environ) != 0)
            return std::nullopt;
        return processId;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    short flags = 0; // the start's own flags

private:
    bool prepared = false;
};
} // namespace tovir::platform
