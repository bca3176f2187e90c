#include "platform/Platform.h"
#include "platform/SingleFolder.h"
#include "platform/ArgumentVectorLinux.h"
#include "platform/RegularFileReading.h"
#include "limits/OutsideInputLimits.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>


namespace tovir::platform
{
namespace
{
juce::File homeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** $XDG_CONFIG_HOME when it is an absolute path, otherwise ~/.config. */
juce::File configFolder()
{
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    return juce::File::isAbsolutePath (configHome) ? juce::File (configHome) : homeFolder().getChildFile (".config");
}

/** The value of `key` in the XDG user-dirs file, with $HOME expanded; empty when the file does not set it
    to a usable absolute path. */
juce::String readUserDir (const juce::String& key)
{
    // Read on the window's thread: a pipe or a device there must not hold it.
    const auto contents = readRegularFile (configFolder().getChildFile ("user-dirs.dirs"), tovir::limits::maxUserFoldersFileBytes);
    juce::StringArray lines;
    if (contents.wasRead())
        lines.addLines (juce::String::fromUTF8 (contents.bytes.data(), (int) contents.bytes.size()));

    for (auto line : lines)
    {
        line = line.trim();
        if (line.startsWithChar ('#') || ! line.startsWith (key + "="))
            continue;

        auto value = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
        if (value.startsWith ("$HOME"))
            value = homeFolder().getFullPathName() + value.substring (5);
        return juce::File::isAbsolutePath (value) ? value : juce::String();
    }
    return {};
}

/** The folder the user-dirs file names for `key`, else `fallbackName` in the home folder. */
juce::File userDirOrDefault (const juce::String& key, const juce::String& fallbackName)
{
    const auto configured = readUserDir (key);
    // A user-dirs entry equal to the home folder itself means "disabled".
    if (configured.isNotEmpty() && juce::File (configured) != homeFolder())
        return juce::File (configured);
    return homeFolder().getChildFile (fallbackName);
}
} // namespace

void prepareProgramStart()
{
    // Ignored, the signal leaves the failed write's EFBIG to the code that made it.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    ::sigaction (SIGXFSZ, &ignore, nullptr);
}

juce::File getUserMusicFolder()
{
    return userDirOrDefault ("XDG_MUSIC_DIR", "Music");
}

juce::File getUserDocumentsFolder()
{
    return userDirOrDefault ("XDG_DOCUMENTS_DIR", "Documents");
}

//==============================================================================
// Processes and files for the version store, the launcher and the installer.
namespace
{
/** The variable's value when it is an absolute path, otherwise empty. */
juce::String absolutePathFromEnvironment (const char* name)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (name, {});
    return juce::File::isAbsolutePath (value) ? value : juce::String();
}

bool isProcessIdName (const char* name)
{
    if (*name == 0)
        return false;
    for (; *name != 0; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

/** fsync through a descriptor of its own: the cause when the path cannot be opened or the sync fails. */
WriteResult syncToDisk (const juce::File& file, int openFlags)
{
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), openFlags | O_CLOEXEC);
    if (descriptor < 0)
        return WriteResult::fromLastSystemError();
    const auto synced = ::fsync (descriptor) == 0 ? WriteResult::ok() : WriteResult::fromLastSystemError();
    ::close (descriptor);
    return synced;
}
} // namespace

juce::File getLocalAppDataFolder()
{
    if (const auto localAppData = absolutePathFromEnvironment ("LOCALAPPDATA"); localAppData.isNotEmpty())
        return juce::File (localAppData);

    // Relative values are invalid by the XDG rules and are ignored.
    if (const auto dataHome = absolutePathFromEnvironment ("XDG_DATA_HOME"); dataHome.isNotEmpty())
        return juce::File (dataHome);

    const auto home = homeFolder();
    return home == juce::File() ? juce::File() : home.getChildFile (".local/share");
}

std::optional<juce::StringArray> getRunningProcessImagePaths()
{
    const std::unique_ptr<DIR, int (*) (DIR*)> processes (::opendir ("/proc"), ::closedir);
    if (processes == nullptr)
        return std::nullopt;

    const auto ownId = std::to_string (::getpid());
    bool sawOwnProcess = false;
    std::vector<char> target (32768);
    juce::StringArray paths;

    for (;;)
    {
        errno = 0;
        const auto* entry = ::readdir (processes.get());
        if (entry == nullptr)
        {
            if (errno != 0)
                return std::nullopt;
            break;
        }
        if (! isProcessIdName (entry->d_name))
            continue;
        sawOwnProcess = sawOwnProcess || ownId == entry->d_name;

        // Fails for processes that ended meanwhile, kernel threads and other users' processes: skipped.
        const auto link = "/proc/" + std::string (entry->d_name) + "/exe";
        const auto length = ::readlink (link.c_str(), target.data(), target.size());
        if (length > 0 && static_cast<size_t> (length) < target.size())
            paths.add (juce::String::fromUTF8 (target.data(), static_cast<int> (length)));
    }

    // A /proc without our own process is not the process list (procfs not mounted, for example).
    if (! sawOwnProcess)
        return std::nullopt;
    return paths;
}

juce::String getFinalPathName (const juce::File& file)
{
    const std::unique_ptr<char, void (*) (void*)> resolved (::realpath (file.getFullPathName().toRawUTF8(), nullptr),
                                                            std::free);
    return resolved != nullptr ? juce::String::fromUTF8 (resolved.get()) : file.getFullPathName();
}

WriteResult moveFileReplaceExisting (const juce::File& source, const juce::File& target)
{
    // The data must be on disk before the new name points at it, or a crash could leave the target empty.
    if (auto synced = syncToDisk (source, O_RDONLY); synced.failed())
        return synced;
    if (::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return WriteResult::fromLastSystemError();

    // The move has happened once rename returns; syncing the folder only makes it outlast a crash, so its
    // failure does not turn the move into a failed one.
    syncToDisk (target.getParentDirectory(), O_RDONLY | O_DIRECTORY);
    return WriteResult::ok();
}

juce::File getRunningExecutableFile()
{
    // The kernel's own record of the program, not argv[0]: the framework's currentExecutableFile takes that
    // name and resolves it against the working folder, which names something else for a program started
    // through a link on PATH, or with any argv[0] its starter chose.
    std::vector<char> target (4096);
    for (;;)
    {
        const auto length = ::readlink ("/proc/self/exe", target.data(), target.size());
        if (length <= 0)
            return {};
        if (static_cast<size_t> (length) < target.size())
        {
            const auto path = juce::String::fromUTF8 (target.data(), static_cast<int> (length));
            return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
        }
        if (target.size() >= 65536)
            return {};
        target.resize (target.size() * 2);
    }
}

bool canRunAsProgram (const juce::File& file)
{
    return ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
}

bool makeExecutable (const juce::File& file)
{
    return file.setExecutePermission (true);
}

bool startDetachedProcess (const juce::File& executable, const juce::File& workingFolder,
                           const juce::StringArray& arguments)
{
    ArgumentVector argv (executable, arguments);

    // A session of its own keeps the program running when the starter's terminal goes away.
    ProcessSpawn spawn;
    spawn.require (posix_spawn_file_actions_addchdir_np (&spawn.actions, workingFolder.getFullPathName().toRawUTF8()));
    spawn.flags = POSIX_SPAWN_SETSID;

    // glibc reports a failed chdir or exec as the result of posix_spawn. The starters (launcher, installer)
    // exit right after this, so the program is handed to init instead of being waited for.
    return spawn.start (argv.path(), argv.get()).has_value();
}

bool waitForProcessToEnd (juce::int64 processId, int timeoutMilliseconds)
{
    // No process can have an id that does not fit: it is gone.
    if (processId <= 0 || processId > std::numeric_limits<pid_t>::max())
        return true;

    // The descriptor stays tied to this very process even if its id is reused, and becomes readable when
    // the process ends (a process that is not our child is never reaped by us).
    // Called directly: glibc 2.36 declares its wrapper without C linkage.
    const int descriptor = static_cast<int> (::syscall (SYS_pidfd_open, static_cast<pid_t> (processId), 0));
    if (descriptor < 0)
        return true;

    pollfd watched { descriptor, POLLIN, 0 };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    int ready = 0;
    for (;;)
    {
        // A signal cuts the wait short: it goes on for the time that is left.
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        ready = ::poll (&watched, 1, static_cast<int> (std::max<std::chrono::milliseconds::rep> (remaining.count(), 0)));
        if (ready >= 0 || errno != EINTR)
            break;
    }
    ::close (descriptor);
    return ready > 0;
}

namespace
{
class FlockMutexLock final : public NamedMutexLock
{
public:
    explicit FlockMutexLock (int lockedDescriptor) : descriptor (lockedDescriptor) {}
    ~FlockMutexLock() override { ::close (descriptor); }

private:
    const int descriptor;
};
} // namespace

NamedMutexAttempt tryLockNamedMutex (const juce::String& name, const juce::File& folder)
{
    // Always this folder, whatever the environment: two processes that lock the same name for the same
    // folder must meet at the same file. The folder is not made here: the launcher must not create the
    // install root.
    if (folder.getFullPathName().isEmpty())
        return { nullptr, false, WriteResult::fail ("There is no folder for the lock.") };

    // The lock file itself stays: removing it would let a third process lock a new file of the same name
    // while a second one still waits on the old one. Close-on-exec keeps the launcher the installer starts
    // from holding the lock on.
    const auto path = folder.getChildFile (name + ".lock").getFullPathName();
    const int descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return { nullptr, false, WriteResult::fromLastSystemError() };
    if (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        const auto failure = WriteResult::fromLastSystemError();
        const bool held = errno == EWOULDBLOCK;
        ::close (descriptor);
        return { nullptr, held, held ? WriteResult::ok() : failure };
    }
    return { std::make_unique<FlockMutexLock> (descriptor) };
}

WriteResult flushFileBuffers (const juce::File& fileOrFolder)
{
    return syncToDisk (fileOrFolder, fileOrFolder.isDirectory() ? O_RDONLY | O_DIRECTORY : O_RDONLY);
}

namespace detail
{
WriteResult makeSingleFolder (const juce::File& folder)
{
    // Another process may make it in the meantime: a folder there is what was wanted.
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) != 0 && ! (errno == EEXIST && folder.isDirectory()))
        return WriteResult::fromLastSystemError();
    return WriteResult::ok();
}
} // namespace detail

//==============================================================================
// The update hand-over: where the application keeps downloaded installers, and the process id an installer
// waits for.

juce::File getRoamingAppDataFolder()
{
    return configFolder();
}

std::uint32_t getCurrentProcessId()
{
    return (std::uint32_t) ::getpid();
}
} // namespace tovir::platform
