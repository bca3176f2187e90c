#include "platform/RegularFile.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <system_error>

namespace tovir::platform
{
namespace
{
bool isMissing (DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
}

FileKind kindOfType (DWORD type)
{
    if (type == FILE_TYPE_PIPE)
        return FileKind::pipe;
    if (type == FILE_TYPE_CHAR)
        return FileKind::device;
    return FileKind::other;
}
} // namespace

RegularFile::RegularFile (const std::filesystem::path& path)
{
    const auto noteError = [this] (DWORD error)
    {
        status = isMissing (error) ? Status::missing : Status::failed;
        failure = std::system_category().message ((int) error);
    };

    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS: it is recognised first, to be refused as one.
    const auto attributes = ::GetFileAttributesW (path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    {
        status = Status::notRegular;
        kind = FileKind::folder;
        return;
    }

    // Opening a pipe whose instances are busy fails instead of waiting; what was opened decides.
    const auto opened = ::CreateFileW (path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
    {
        noteError (::GetLastError());
        return;
    }
    const auto type = ::GetFileType (opened);
    BY_HANDLE_FILE_INFORMATION information {};
    if (type != FILE_TYPE_DISK)
    {
        status = Status::notRegular;
        kind = kindOfType (type);
    }
    else if (! ::GetFileInformationByHandle (opened, &information))
    {
        noteError (::GetLastError());
    }
    else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    {
        status = Status::notRegular;
        kind = FileKind::folder;
    }
    else
    {
        handle = reinterpret_cast<std::intptr_t> (opened);
        status = Status::opened;
        return;
    }
    ::CloseHandle (opened);
}

RegularFile::~RegularFile()
{
    if (handle != closedHandle)
        ::CloseHandle (reinterpret_cast<HANDLE> (handle));
}

std::ptrdiff_t RegularFile::read (void* buffer, std::size_t size)
{
    if (handle == closedHandle)
        return -1;
    DWORD count = 0;
    const auto asked = (DWORD) std::min<std::size_t> (size, 1u << 30);
    if (! ::ReadFile (reinterpret_cast<HANDLE> (handle), buffer, asked, &count, nullptr))
    {
        failure = std::system_category().message ((int) ::GetLastError());
        return -1;
    }
    return (std::ptrdiff_t) count;
}
} // namespace tovir::platform
