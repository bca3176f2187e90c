#include "platform/Platform.h"

#include <csignal>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace tovir::platform
{
std::uint32_t getCurrentProcessId()
{
    return (std::uint32_t) ::getpid();
}

bool startProgram (const juce::File& program, const juce::StringArray& arguments)
{
    std::vector<std::string> texts { program.getFullPathName().toStdString() };
    for (const auto& argument : arguments)
        texts.push_back (argument.toStdString());
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    // Like a program started by the shell: nothing of ours stays open in it (sockets, files), no blocked or
    // ignored signals, and a session of its own so that it outlives this process and its terminal.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init (&actions);
    posix_spawnattr_init (&attributes);

    sigset_t noSignals, allSignals;
    sigemptyset (&noSignals);
    sigfillset (&allSignals);
    const bool prepared = posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1) == 0
                       && posix_spawnattr_setsigmask (&attributes, &noSignals) == 0
                       && posix_spawnattr_setsigdefault (&attributes, &allSignals) == 0
                       && posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK
                                                                     | POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t child = 0;
    const bool started = prepared && ::posix_spawn (&child, texts.front().c_str(), &actions, &attributes,
                                                    argv.data(), environ) == 0;
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return started;
}
} // namespace tovir::platform
