#pragma once

// Our layer over the operating system's interfaces that have no portable equivalent in the framework: plain
// functions named after what the Windows call provides, one implementation per operating system.

#include "platform/WriteResult.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace tovir::platform
{
/** Readies this process at the start of each of our programs, before anything is written. A write past the
    limit on file sizes (ulimit -f) then fails with "File too large", as one on a full disk does, and is reported
    and cleaned up like it, instead of the system ending the program on the spot with no message and its
    temporary file left behind (on Linux SIGXFSZ is ignored; a program started with startDetachedProcess still
    begins with it at its default). Windows has no such signal: nothing is needed there. */
void prepareProgramStart();

//==============================================================================
/** The user's Music folder (on Windows the shell's "My Music" folder), whether or not it exists yet;
    never created here. */
juce::File getUserMusicFolder();

/** The user's Documents folder (on Windows the shell's "My Documents" folder, CSIDL_PERSONAL), whether or not
    it exists yet; never created here. */
juce::File getUserDocumentsFolder();

//==============================================================================
// Processes and files for the version store, the launcher and the installer.

/** The user's local application-data folder (on Windows the folder named by "LOCALAPPDATA" when that is
    an absolute path). On Linux: "LOCALAPPDATA" when it is an absolute path, otherwise the XDG data folder
    ("XDG_DATA_HOME" when absolute, else ~/.local/share). The empty path when there is none; never created. */
juce::File getLocalAppDataFolder();

/** The image paths of all running processes that can be inspected (on Windows a process snapshot with
    CreateToolhelp32Snapshot and QueryFullProcessImageNameW for each process; on Linux the targets of
    /proc/<pid>/exe). Processes that cannot be inspected are left out; nothing when the process list itself
    cannot be read. */
std::optional<juce::StringArray> getRunningProcessImagePaths();

/** The path with every link resolved, in the form getRunningProcessImagePaths reports (on Windows
    GetFinalPathNameByHandleW); the path as given when it cannot be resolved, for example when it does not
    exist. */
juce::String getFinalPathName (const juce::File& file);

/** Moves `source` over `target`, replacing an existing file in one step, and returns only once the move
    is on disk (on Windows MoveFileExW with MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH; on Linux
    fsync of the file, rename, fsync of the folder). A failure, with the failing call's cause, when the move
    did not happen: `source` is then left where it was and `target` unchanged. */
WriteResult moveFileReplaceExisting (const juce::File& source, const juce::File& target);

/** The program file this process runs (on Linux the target of /proc/self/exe; on Windows GetModuleFileNameW
    for the process's own module), however it was started: through a link, a relative name or a made-up
    argv[0], from any working folder. Our programs find their own files beside it, never by argv[0]. The empty
    path when the system does not say. */
juce::File getRunningExecutableFile();

/** The file `name` beside the running executable; the empty path when that is not known. */
juce::File getFileBesideRunningExecutable (const juce::String& name);

/** Whether the user may run the file as a program (on Linux access with X_OK, which also refuses a file on a
    file system mounted noexec; on Windows that is its extension's work: true when it exists as a file). */
bool canRunAsProgram (const juce::File& file);

/** Lets the file be run as a program (on Windows that is its extension's work: true when the file exists;
    on Linux the execute permission). False when that failed. */
bool makeExecutable (const juce::File& file);

/** Starts a program with `arguments` in `workingFolder` and does not wait for it (on Windows ShellExecuteW
    with the verb "open" and SW_SHOWNORMAL; on Linux posix_spawn in a session of its own). The program
    inherits no open file of ours beyond standard input, output and error. True when it was started. */
bool startDetachedProcess (const juce::File& executable, const juce::File& workingFolder,
                           const juce::StringArray& arguments = {});

/** Waits at most `timeoutMilliseconds` for the process `processId` to end (on Windows OpenProcess with
    SYNCHRONIZE and WaitForSingleObject; on Linux a process descriptor from pidfd_open, polled). True when
    it ended in that time, and also when it cannot be opened: it is already gone, or it is not ours to
    watch. False when it was still running at the end of the wait. */
bool waitForProcessToEnd (juce::int64 processId, int timeoutMilliseconds);

/** A named mutex that this process holds; released when the object is destroyed. */
class NamedMutexLock
{
public:
    virtual ~NamedMutexLock() = default;
};

/** What trying to take a named mutex gave: the lock, or why there is none. */
struct NamedMutexAttempt
{
    std::unique_ptr<NamedMutexLock> lock; // nothing when it was not taken
    bool heldElsewhere = false;           // not taken because another holder has it; else it could not be made
    WriteResult failure = WriteResult::ok(); // why it could not be made (on Linux its file could not be written)
};

/** Takes the named mutex `name` that guards `folder`, without waiting (on Windows CreateMutexW with "Local\"
    and the name, then WaitForSingleObject with a zero time-out; on Linux an exclusive non-blocking flock on
    the file "{name}.lock" in `folder`, which must exist; the file is created if needed, whatever the
    environment says). No lock when another process holds it or it cannot be made. The lock is not handed to
    programs that this process starts. */
NamedMutexAttempt tryLockNamedMutex (const juce::String& name, const juce::File& folder);

/** Writes the file's data through to the disk (on Windows FlushFileBuffers; on Linux fsync, which for a
    folder makes the names in it outlast a crash). A failure, with its cause, when that failed. */
WriteResult flushFileBuffers (const juce::File& fileOrFolder);

/** Creates `folder` and any missing parents (on Windows CreateDirectoryW; on Linux mkdir). Succeeds when it
    exists as a folder afterwards; otherwise the cause the failing call gave (a file in the way of a folder
    reads as "Not a directory" or "File exists"). */
WriteResult createFolder (const juce::File& folder);

//==============================================================================
// Program shortcuts.

/** The folder for the shortcuts of the program group `groupName` (on Windows its child folder of the
    Start-menu programs folder, FOLDERID_Programs; on Linux the user's XDG applications folder itself,
    "XDG_DATA_HOME/applications" when that is absolute, else ~/.local/share/applications, since menus
    group desktop entries by their categories). The empty path when there is none; never created. */
juce::File getProgramShortcutFolder (const juce::String& groupName);

/** The shortcut file named `name` in `folder` (name.lnk on Windows, name.desktop on Linux). */
juce::File getShortcutFile (const juce::File& folder, const juce::String& name);

/** Writes the shortcut `link` that starts `target` with `arguments` in the target's folder and shows
    `description` (on Windows a shell link; on Linux a desktop entry named after the link's file name), with
    the picture in the file `icon` when one is given (the entry's Icon key; the link's icon location), else
    the system's choice. A failure, with its cause, when it was not saved. */
WriteResult createShortcut (const juce::File& target, const juce::File& link, const juce::StringArray& arguments,
                     const juce::String& description, const juce::File& icon = {});

//==============================================================================
// The update hand-over: where the application keeps downloaded installers, and the process id an installer
// waits for (the application starts it with startDetachedProcess).

/** The user's roaming application-data folder (on Windows the shell's CSIDL_APPDATA folder; here
    $XDG_CONFIG_HOME when it is an absolute path, otherwise ~/.config), whether or not it exists yet; never
    created here. */
juce::File getRoamingAppDataFolder();

/** This process's id (GetCurrentProcessId). */
std::uint32_t getCurrentProcessId();
} // namespace tovir::platform
