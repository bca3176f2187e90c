#include "versionstore/Verification.h"

#include "platform/Platform.h"
#include "platform/RegularFileReading.h"
#include "versionstore/InstallLayout.h"
#include "versionstore/VersionString.h"

#include <juce_cryptography/juce_cryptography.h>

namespace tovir::versionstore
{
namespace
{
/** A regular file's bytes as the framework's digest asks for them: each read filled until the file ends. A
    failed read ends the bytes too, and is noted: the digest would otherwise be that of the part before it. */
class RegularFileStream final : public juce::InputStream
{
public:
    explicit RegularFileStream (platform::RegularFile& fileToRead) : file (fileToRead) {}

    bool readFailed() const { return failed; }

    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return ended; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override { return newPosition == position; }

    int read (void* destination, int size) override
    {
        auto* bytes = static_cast<char*> (destination);
        int count = 0;
        while (count < size && ! ended)
        {
            const auto got = file.read (bytes + count, static_cast<size_t> (size - count));
            if (got <= 0)
            {
                ended = true;
                failed = got < 0;
                break;
            }
            count += static_cast<int> (got);
        }
        position += count;
        return count;
    }

private:
    platform::RegularFile& file;
    juce::int64 position = 0;
    bool ended = false, failed = false;
};
} // namespace

std::optional<juce::String> hashFile (const juce::File& file)
{
    // Opened without waiting and only as a regular file: a pipe put in a program's place must not hold the
    // launcher, and a device must not be read.
    platform::RegularFile regularFile (platform::toFileSystemPath (file));
    if (regularFile.getStatus() != platform::RegularFile::Status::opened)
        return std::nullopt;

    RegularFileStream stream (regularFile);
    juce::BufferedInputStream buffered (stream, 1 << 16);
    const juce::SHA256 digest (buffered, -1);
    if (stream.readFailed())
        return std::nullopt;
    return digest.toHexString();
}

juce::String hashData (const juce::MemoryBlock& data)
{
    return juce::SHA256 (data).toHexString();
}

bool isWellFormedHash (const juce::String& hash)
{
    return hash.length() == 64 && hash.containsOnly ("0123456789abcdef");
}

namespace
{
/** Whole and runnable: a regular file whose whole content has the digest, and which the user may run. */
bool isWholeAndRunnable (const juce::File& file, const juce::String& expectedHash)
{
    if (! isWellFormedHash (expectedHash))
        return false;
    const auto actualHash = hashFile (file);
    return actualHash.has_value() && *actualHash == expectedHash && platform::canRunAsProgram (file);
}
} // namespace

bool verifyInstalledVersion (const juce::File& root, const juce::String& version, const juce::String& expectedHash)
{
    return isValidVersionString (version) && isWholeAndRunnable (getApplicationFile (root, version), expectedHash);
}

bool verifyInstalledVersion (const juce::File& root, const juce::String& version, const juce::String& expectedHash,
                             const juce::String& expectedReaderHash)
{
    return verifyInstalledVersion (root, version, expectedHash)
        && (expectedReaderHash.isEmpty() || isWholeAndRunnable (getReaderFile (root, version), expectedReaderHash));
}
} // namespace tovir::versionstore
