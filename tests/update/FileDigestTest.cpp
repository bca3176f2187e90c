/*
 * Checks the file hash against fixed digests for tiny inputs and against OpenSSL's one-shot digest
 * for a large one, then checks that paths which cannot be read give an empty string.
 */
#include "support/SystemTesting.h"
#include "update/FileDigest.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

using tovir::update::sha256OfFile;

namespace
{
juce::String opensslDigest (const juce::MemoryBlock& data)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest (data.getData(), data.getSize(), digest, &length, EVP_sha256(), nullptr);
    // Group size 0 keeps spaces out of the hex, so the text compares directly with the digest
    // under test.
    return juce::String::toHexString (digest, (int) length, 0);
}
} // namespace

TEST (FileDigest, HashesTheWholeContentInLowerCaseHex)
{
    const tovir::testing::TemporaryFolder temp;
    const auto abc = temp.folder.getChildFile ("abc");
    abc.replaceWithText ("abc");
    EXPECT_EQ (sha256OfFile (abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // An empty file still has a digest, unlike a file that cannot be read.
    const auto empty = temp.folder.getChildFile ("empty");
    empty.create();
    EXPECT_EQ (sha256OfFile (empty), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    // Larger than the read buffer and not a multiple of it.
    juce::MemoryBlock data (1000003);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random (42);
    for (size_t i = 0; i < data.getSize(); ++i)
        data[i] = (char) random.nextInt (256);
    const auto large = temp.folder.getChildFile ("large");
    large.replaceWithData (data.getData(), data.getSize());
    EXPECT_EQ (sha256OfFile (large), opensslDigest (data));
}

TEST (FileDigest, AFileThatCannotBeReadHasNoDigest)
{
    const tovir::testing::TemporaryFolder temp;
    EXPECT_EQ (sha256OfFile (temp.folder.getChildFile ("missing")), "");
    EXPECT_EQ (sha256OfFile (juce::File()), "");
    // A folder opens for reading but every read fails.
    EXPECT_EQ (sha256OfFile (temp.folder), "");
}
