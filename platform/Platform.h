#pragma once

// Our layer over the operating system's interfaces that have no portable equivalent in the framework: plain
// functions named after what the Windows call provides, one implementation per operating system.

#include <juce_core/juce_core.h>

#include <optional>

namespace tovir::platform
{
/** The user's Music folder (on Windows the shell's "My Music" folder), whether or not it exists yet;
    never created here. */
juce::File getUserMusicFolder();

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
    fsync of the file, rename, fsync of the folder). False when the move did not happen: `source` is then
    left where it was and `target` unchanged. */
bool moveFileReplaceExisting (const juce::File& source, const juce::File& target);

/** Starts a program with `arguments` in `workingFolder` and does not wait for it (on Windows ShellExecuteW
    with the verb "open" and SW_SHOWNORMAL; on Linux posix_spawn in a session of its own). True when the
    program was started. */
bool startDetachedProcess (const juce::File& executable, const juce::File& workingFolder,
                           const juce::StringArray& arguments = {});
} // namespace tovir::platform
