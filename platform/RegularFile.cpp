#include "platform/RegularFile.h"

#include <algorithm>
#include <array>

namespace tovir::platform
{
std::string namesNoFile (FileKind kind)
{
    switch (kind)
    {
        case FileKind::folder: return "names a folder, not a file";
        case FileKind::pipe: return "names a pipe, not a file";
        case FileKind::device: return "names a device, not a file";
        case FileKind::socket: return "names a socket, not a file";
        case FileKind::regular:
        case FileKind::other: break;
    }
    return "names no regular file";
}

FileContents readRegularFile (const std::filesystem::path& path, std::size_t maxBytes,
                              const std::function<void()>& beforeEachPiece)
{
    using Outcome = FileContents::Outcome;
    FileContents contents;
    RegularFile file (path);
    switch (file.getStatus())
    {
        case RegularFile::Status::opened: break;
        case RegularFile::Status::missing: contents.outcome = Outcome::missing; return contents;
        case RegularFile::Status::notRegular:
            contents.outcome = Outcome::notRegular;
            contents.kind = file.getKind();
            return contents;
        case RegularFile::Status::failed:
            contents.failure = file.getFailure();
            return contents;
    }

    // Room for the whole file at once (its size when opened, within the bound): grown by doubling, the text of
    // a file near the bound would hold up to twice its size, and its old storage beside the new while it moves.
    if (const auto size = file.getSize(); size >= 0)
        contents.bytes.reserve ((std::size_t) std::min<std::uint64_t> ((std::uint64_t) size, maxBytes));

    std::array<char, 1 << 16> piece;
    for (;;)
    {
        if (beforeEachPiece)
            beforeEachPiece();
        const auto count = file.read (piece.data(), piece.size());
        if (count < 0)
        {
            contents.failure = file.getFailure();
            contents.bytes.clear();
            return contents;
        }
        if (count == 0)
            break;
        if (contents.bytes.size() + (std::size_t) count > maxBytes)
        {
            contents.outcome = Outcome::tooLarge;
            contents.bytes.clear();
            return contents;
        }
        contents.bytes.append (piece.data(), (std::size_t) count);
    }
    contents.outcome = Outcome::read;
    return contents;
}
} // namespace tovir::platform
