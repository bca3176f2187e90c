#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

/** Files whose path comes from outside (a model, a preset, a state, the settings) are read only when they are
    regular files. Opening a FIFO waits for a writer, a device or a stalled mount may not answer at all, and a
    thread held there could neither be cancelled nor be waited for at quit: such a path is opened without
    blocking and refused by what the opened file is. Plain C++ without the framework, so that the model engine
    reads through it too. Any thread. */
namespace tovir::platform
{
/** What a path names, as far as reading it is concerned. */
enum class FileKind
{
    regular,
    folder,
    pipe,
    device,
    socket,
    other
};

/** The end of a refusal whose subject is a path: "names a pipe, not a file", "names no regular file". */
std::string namesNoFile (FileKind kind);

/** A file opened for reading only if it is a regular file, and then read from what was opened, never from
    the path again (Linux: open with O_NONBLOCK, O_CLOEXEC and O_NOCTTY, fstat on the descriptor, then reads that
    wait as usual; Windows: a device path refused by its name and a folder by its attributes before anything is
    opened, then CreateFileW, GetFileType and the attributes of the handle). */
class RegularFile
{
public:
    enum class Status
    {
        opened,
        missing,
        notRegular,
        failed
    };

    explicit RegularFile (const std::filesystem::path& path);
    ~RegularFile();

    RegularFile (const RegularFile&) = delete;
    RegularFile& operator= (const RegularFile&) = delete;

    Status getStatus() const noexcept { return status; }
    /** What the path names; `regular` unless the status is notRegular. */
    FileKind getKind() const noexcept { return kind; }
    /** The system's reason when the status is failed. */
    const std::string& getFailure() const noexcept { return failure; }

    /** Reads up to `size` bytes: the number read, 0 at the end, -1 on failure (getFailure() then says why). */
    std::ptrdiff_t read (void* buffer, std::size_t size);

    /** Where the next read starts, counted from the file's start; false on failure (getFailure() then says why). */
    bool seek (std::uint64_t position);

    /** The size of what was opened, -1 on failure. */
    std::int64_t getSize() const;

private:
    static constexpr std::intptr_t closedHandle = -1;

    Status status = Status::failed;
    FileKind kind = FileKind::regular;
    std::string failure;
    std::intptr_t handle = closedHandle;
};

/** The whole of a regular file, or why not. */
struct FileContents
{
    enum class Outcome
    {
        read,
        missing,
        notRegular,
        tooLarge,
        failed
    };

    Outcome outcome = Outcome::failed;
    std::string bytes;       // when read
    FileKind kind = FileKind::regular; // when notRegular
    std::string failure;     // the system's reason, when failed

    bool wasRead() const noexcept { return outcome == Outcome::read; }
};

/** Reads the regular file at `path` when it holds at most `maxBytes`, in pieces, without reading more than one
    piece past the bound (the file may grow while it is read). `beforeEachPiece`, when given, runs before each
    piece is read and may throw to stop the reading. */
FileContents readRegularFile (const std::filesystem::path& path, std::size_t maxBytes,
                              const std::function<void()>& beforeEachPiece = {});
} // namespace tovir::platform
