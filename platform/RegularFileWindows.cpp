#include "platform/RegularFile.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string_view>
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

wchar_t upper (wchar_t c) { return c >= L'a' && c <= L'z' ? (wchar_t) (c - L'a' + L'A') : c; }

bool sameIgnoringCase (std::wstring_view a, std::wstring_view b)
{
    return a.size() == b.size()
        && std::equal (a.begin(), a.end(), b.begin(), [] (wchar_t x, wchar_t y) { return upper (x) == upper (y); });
}

bool startsWithIgnoringCase (std::wstring_view text, std::wstring_view start)
{
    return text.size() >= start.size() && sameIgnoringCase (text.substr (0, start.size()), start);
}

bool isDriveLetter (wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

/** A name that Windows takes for a device in any folder: CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9 (also
    with a superscript digit), CONIN$ and CONOUT$, whatever follows its first dot or colon, and with trailing
    spaces and dots. */
bool isReservedName (std::wstring_view name)
{
    name = name.substr (0, name.find_first_of (L".:"));
    while (! name.empty() && (name.back() == L' ' || name.back() == L'.'))
        name.remove_suffix (1);
    for (const auto* reserved : { L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$" })
        if (sameIgnoringCase (name, reserved))
            return true;
    const auto isPortDigit = [] (wchar_t c) { return (c >= L'0' && c <= L'9') || c == L'\u00b9' || c == L'\u00b2' || c == L'\u00b3'; };
    return name.size() == 4 && (startsWithIgnoringCase (name, L"COM") || startsWithIgnoringCase (name, L"LPT"))
        && isPortDigit (name[3]);
}

/** For \\server\share\...: the server's pipes and mailslots are reached through the shares of those names. */
std::optional<FileKind> kindOfShare (std::wstring_view path)
{
    const auto afterServer = path.find (L'\\', 2);
    if (afterServer == std::wstring_view::npos)
        return std::nullopt;
    auto share = path.substr (afterServer + 1);
    share = share.substr (0, share.find (L'\\'));
    if (sameIgnoringCase (share, L"pipe"))
        return FileKind::pipe;
    if (sameIgnoringCase (share, L"mailslot"))
        return FileKind::device;
    return std::nullopt;
}

/** What the path names when its name alone tells that it is no file on a disk: the device forms \\.\ and \\?\
    (\\?\C:\... and \\?\UNC\... are ordinary paths, written long), a named pipe, or a reserved name. Opening one
    may do something by itself: a serial line raises its control lines, a pipe's server answers, and a waiting
    pipe is connected to. */
std::optional<FileKind> kindByName (std::wstring path)
{
    std::replace (path.begin(), path.end(), L'/', L'\\');
    const std::wstring_view view (path);
    const bool local = startsWithIgnoringCase (view, L"\\\\.\\");
    if (local || startsWithIgnoringCase (view, L"\\\\?\\") || startsWithIgnoringCase (view, L"\\??\\"))
    {
        const auto rest = view.substr (4);
        if (! local && rest.size() >= 3 && isDriveLetter (rest[0]) && rest[1] == L':' && rest[2] == L'\\')
            return std::nullopt; // read as written: no name in it is a device
        if (! local && startsWithIgnoringCase (rest, L"UNC\\"))
            return kindOfShare (L"\\\\" + std::wstring (rest.substr (4)));
        return startsWithIgnoringCase (rest, L"pipe\\") ? FileKind::pipe : FileKind::device;
    }
    if (startsWithIgnoringCase (view, L"\\\\"))
        if (const auto share = kindOfShare (view))
            return share;

    auto name = view.substr (view.find_last_of (L'\\') + 1);
    if (name.size() >= 2 && isDriveLetter (name[0]) && name[1] == L':')
        name.remove_prefix (2);
    if (isReservedName (name))
        return FileKind::device;
    return std::nullopt;
}
} // namespace

RegularFile::RegularFile (const std::filesystem::path& path)
{
    const auto noteError = [this] (DWORD error)
    {
        status = isMissing (error) ? Status::missing : Status::failed;
        failure = std::system_category().message ((int) error);
    };

    // What the path names is known before anything is opened, as far as the system tells it without opening:
    // by its name for devices and pipes, by its attributes (which open nothing) for folders.
    if (const auto named = kindByName (path.native()))
    {
        status = Status::notRegular;
        kind = *named;
        return;
    }
    const auto attributes = ::GetFileAttributesW (path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES && isMissing (::GetLastError()))
    {
        noteError (::GetLastError());
        return;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
    {
        status = Status::notRegular;
        kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::folder : FileKind::device;
        return;
    }

    // It may have been replaced since, or lead elsewhere: what was opened decides. Opening a pipe whose
    // instances are busy fails instead of waiting, and a pipe's server may only identify us, not act as us.
    const auto opened = ::CreateFileW (path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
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

bool RegularFile::seek (std::uint64_t position)
{
    if (handle == closedHandle)
        return false;
    LARGE_INTEGER distance {};
    distance.QuadPart = (LONGLONG) position;
    if (! ::SetFilePointerEx (reinterpret_cast<HANDLE> (handle), distance, nullptr, FILE_BEGIN))
    {
        failure = std::system_category().message ((int) ::GetLastError());
        return false;
    }
    return true;
}

std::int64_t RegularFile::getSize() const
{
    LARGE_INTEGER size {};
    if (handle == closedHandle || ! ::GetFileSizeEx (reinterpret_cast<HANDLE> (handle), &size))
        return -1;
    return (std::int64_t) size.QuadPart;
}
} // namespace tovir::platform
