#include "platform/Platform.h"
#include "platform/SingleFolder.h"
#include "platform/WindowsSupport.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <limits>
#include <vector>

namespace tovir::platform
{
namespace
{
using windows::ScopedHandle, windows::toWide, windows::quoteArgument;

/** A shell special folder (SHGetSpecialFolderPathW), not created; the empty path when the shell has none. */
juce::File getSpecialFolder (int csidl)
{
    WCHAR path[MAX_PATH + 1] = {};
    if (! ::SHGetSpecialFolderPathW (nullptr, path, csidl, FALSE))
        return {};
    return juce::File (juce::String (path));
}
} // namespace

void prepareProgramStart()
{
    // A write past a size limit (a disk quota) fails with an error here already; there is no signal to set.
}

juce::File getUserMusicFolder()
{
    return getSpecialFolder (CSIDL_MYMUSIC);
}

juce::File getUserDocumentsFolder()
{
    return getSpecialFolder (CSIDL_PERSONAL);
}

//==============================================================================
// Processes and files for the version store, the launcher and the installer.

juce::File getLocalAppDataFolder()
{
    const auto localAppData = juce::SystemStats::getEnvironmentVariable ("LOCALAPPDATA", {});
    return juce::File::isAbsolutePath (localAppData) ? juce::File (localAppData) : juce::File();
}

std::optional<juce::StringArray> getRunningProcessImagePaths()
{
    const ScopedHandle snapshot (::CreateToolhelp32Snapshot (TH32CS_SNAPPROCESS, 0));
    if (! snapshot.isValid())
        return std::nullopt;

    juce::StringArray paths;
    std::vector<WCHAR> imagePath (32768);
    PROCESSENTRY32W entry {};
    entry.dwSize = sizeof (entry);

    for (BOOL more = ::Process32FirstW (snapshot.get(), &entry); more; more = ::Process32NextW (snapshot.get(), &entry))
    {
        // Processes of other users and protected ones cannot be opened: skipped.
        const ScopedHandle process (::OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (! process.isValid())
            continue;

        auto length = static_cast<DWORD> (imagePath.size());
        if (::QueryFullProcessImageNameW (process.get(), 0, imagePath.data(), &length))
            paths.add (juce::String (imagePath.data(), static_cast<size_t> (length)));
    }
    return paths;
}

juce::String getFinalPathName (const juce::File& file)
{
    // A folder opens only with backup semantics; sharing everything disturbs nobody.
    const ScopedHandle handle (::CreateFileW (toWide (file.getFullPathName()).c_str(), 0,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (! handle.isValid())
        return file.getFullPathName();

    std::vector<WCHAR> path (32768);
    const auto length = ::GetFinalPathNameByHandleW (handle.get(), path.data(), static_cast<DWORD> (path.size()),
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= path.size())
        return file.getFullPathName();

    // The answer has the long-path prefix, which process image paths do not carry.
    juce::String finalPath (path.data(), static_cast<size_t> (length));
    if (finalPath.startsWith ("\\\\?\\UNC\\"))
        return "\\\\" + finalPath.substring (8);
    if (finalPath.startsWith ("\\\\?\\"))
        return finalPath.substring (4);
    return finalPath;
}

WriteResult moveFileReplaceExisting (const juce::File& source, const juce::File& target)
{
    if (::MoveFileExW (toWide (source.getFullPathName()).c_str(), toWide (target.getFullPathName()).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        == 0)
        return WriteResult::fromLastSystemError();
    return WriteResult::ok();
}

juce::File getRunningExecutableFile()
{
    // A path longer than the buffer is cut to its size and reported as an insufficient buffer.
    std::vector<WCHAR> path (MAX_PATH + 1);
    for (;;)
    {
        const auto length = ::GetModuleFileNameW (nullptr, path.data(), static_cast<DWORD> (path.size()));
        if (length == 0)
            return {};
        if (length < path.size())
            return juce::File (juce::String (path.data(), static_cast<size_t> (length)));
        if (path.size() >= 32768)
            return {};
        path.resize (path.size() * 2);
    }
}

bool canRunAsProgram (const juce::File& file)
{
    return file.existsAsFile();
}

bool makeExecutable (const juce::File& file)
{
    // Windows runs a file by its extension: there is no permission to add, only the file to be there.
    return file.existsAsFile();
}

bool startDetachedProcess (const juce::File& executable, const juce::File& workingFolder,
                           const juce::StringArray& arguments)
{
    juce::StringArray quoted;
    for (const auto& argument : arguments)
        quoted.add (quoteArgument (argument));
    const auto parameters = toWide (quoted.joinIntoString (" "));
    const auto folder = toWide (workingFolder.getFullPathName());

    // The shell's result is an instance handle only for compatibility: values above 32 mean success.
    const auto result = ::ShellExecuteW (nullptr, L"open", toWide (executable.getFullPathName()).c_str(),
                                         parameters.empty() ? nullptr : parameters.c_str(),
                                         folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR> (result) > 32;
}

bool waitForProcessToEnd (juce::int64 processId, int timeoutMilliseconds)
{
    // No process can have an id that does not fit: it is gone.
    if (processId <= 0 || processId > std::numeric_limits<DWORD>::max())
        return true;

    const ScopedHandle process (::OpenProcess (SYNCHRONIZE, FALSE, static_cast<DWORD> (processId)));
    if (! process.isValid())
        return true;
    return ::WaitForSingleObject (process.get(), static_cast<DWORD> (timeoutMilliseconds)) == WAIT_OBJECT_0;
}

namespace
{
class WindowsMutexLock final : public NamedMutexLock
{
public:
    explicit WindowsMutexLock (HANDLE ownedMutex) : mutex (ownedMutex) {}
    ~WindowsMutexLock() override
    {
        ::ReleaseMutex (mutex);
        ::CloseHandle (mutex);
    }

private:
    const HANDLE mutex;
};
} // namespace

NamedMutexAttempt tryLockNamedMutex (const juce::String& name, const juce::File&)
{
    // Not inheritable (no security attributes), so the programs this process starts do not hold it. Access
    // is denied when a process of another integrity level (an installer run as administrator) made the
    // mutex and has it open: that one is at work.
    const auto mutex = ::CreateMutexW (nullptr, FALSE, toWide ("Local\\" + name).c_str());
    if (mutex == nullptr)
    {
        const auto error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED)
            return { nullptr, true };
        return { nullptr, false, WriteResult::fromSystemError (static_cast<int> (error)) };
    }

    // A mutex abandoned by a process that ended while holding it counts as taken: the other installer may
    // have left its work half done, and the user is better told than an install run over it.
    const auto waited = ::WaitForSingleObject (mutex, 0);
    if (waited != WAIT_OBJECT_0)
    {
        const auto failure = WriteResult::fromLastSystemError();
        ::CloseHandle (mutex);
        const bool held = waited == WAIT_TIMEOUT || waited == WAIT_ABANDONED;
        return { nullptr, held, held ? WriteResult::ok() : failure };
    }
    return { std::make_unique<WindowsMutexLock> (mutex) };
}

WriteResult flushFileBuffers (const juce::File& fileOrFolder)
{
    // Backup semantics let a folder be opened too, whose flush makes the names in it last.
    const ScopedHandle handle (::CreateFileW (toWide (fileOrFolder.getFullPathName()).c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (! handle.isValid() || ::FlushFileBuffers (handle.get()) == 0)
        return WriteResult::fromLastSystemError();
    return WriteResult::ok();
}

namespace detail
{
WriteResult makeSingleFolder (const juce::File& folder)
{
    // Another process may make it in the meantime: a folder there is what was wanted.
    if (! ::CreateDirectoryW (toWide (folder.getFullPathName()).c_str(), nullptr))
    {
        const auto error = ::GetLastError();
        if (! (error == ERROR_ALREADY_EXISTS && folder.isDirectory()))
            return WriteResult::fromSystemError (static_cast<int> (error));
    }
    return WriteResult::ok();
}
} // namespace detail

//==============================================================================
// The update hand-over.

juce::File getRoamingAppDataFolder()
{
    return getSpecialFolder (CSIDL_APPDATA);
}

std::uint32_t getCurrentProcessId()
{
    return static_cast<std::uint32_t> (::GetCurrentProcessId());
}
} // namespace tovir::platform
