#include "support/TemporaryInstall.h"
#include "versionstore/Verification.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using namespace tovir::versionstore;
using tovir::testing::TemporaryInstall;

const juce::String digestOfNothing = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const juce::String zeroDigest = juce::String::repeatedString ("0", 64);

TEST (Verification, HashesWholeFiles)
{
    const tovir::testing::TemporaryFolder temporary;
    struct Case { std::string content; const char* digest; };
    const Case cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        // Longer than one read buffer, so the digest spans several reads.
        { std::string (1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (const auto& c : cases)
    {
        const auto file = temporary.folder.getChildFile ("file");
        file.deleteFile();
        file.create();   // replaceWithData writes no file for no bytes
        file.appendData (c.content.data(), c.content.size());
        EXPECT_EQ (hashFile (file), juce::String (c.digest)) << c.content.size() << " bytes";

        juce::MemoryBlock data (c.content.data(), c.content.size());
        EXPECT_EQ (hashData (data), juce::String (c.digest));
    }
}

TEST (Verification, FilesThatCannotBeReadHaveNoDigest)
{
    const tovir::testing::TemporaryFolder temporary;
    EXPECT_EQ (hashFile (temporary.folder.getChildFile ("missing")), std::nullopt);
    // Both open, but every read fails: the framework's digest would stop at once and give a fixed value.
    EXPECT_EQ (hashFile (temporary.folder), std::nullopt);
    EXPECT_EQ (hashFile (juce::File ("/proc/self/mem")), std::nullopt);
    // A pipe is refused as it is opened: the digest does not wait for a writer that never comes.
    const auto pipe = temporary.folder.getChildFile ("pipe");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (hashFile (pipe), std::nullopt);
}

TEST (Verification, WellFormedHashes)
{
    struct Case { juce::String hash; bool wellFormed; };
    const Case cases[] = {
        { digestOfNothing, true },
        { digestOfNothing.toUpperCase(), false },
        { digestOfNothing.dropLastCharacters (1), false },
        { digestOfNothing + "0", false },
        { digestOfNothing.replaceSection (10, 1, "g"), false },
        { digestOfNothing.replaceSection (10, 1, " "), false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isWellFormedHash (c.hash), c.wellFormed) << c.hash;
}

TEST (Verification, VerifiesOnlyTheIntactApplicationOfAValidVersion)
{
    TemporaryInstall install;
    const auto hash = install.installVersion ("0.3.0", "Tovir 0.3.0 build 17");
    EXPECT_TRUE (verifyInstalledVersion (install.root, "0.3.0", hash));

    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.0", hash.toUpperCase()));   // case-sensitive
    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.0", digestOfNothing));
    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.0", ""));
    EXPECT_FALSE (verifyInstalledVersion (install.root, "", hash));
    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.1", hash));                 // not installed
    EXPECT_FALSE (verifyInstalledVersion (install.root, "00.3.0", hash));                // not a version string

    // Whole but not runnable: the digest alone does not make an installed version.
    const auto application = getApplicationFile (install.root, "0.3.0").getFullPathName();
    ::chmod (application.toRawUTF8(), 0644);
    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.0", hash));
    ::chmod (application.toRawUTF8(), 0700);
    EXPECT_TRUE (verifyInstalledVersion (install.root, "0.3.0", hash));

    // Another build of the same version.
    install.installVersion ("0.3.0", "Tovir 0.3.0 build 18");
    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.0", hash));
}

TEST (Verification, ARecordedReaderDigestIsCheckedLikeTheApplications)
{
    TemporaryInstall install;
    const auto hash = install.installVersion ("0.3.0", "Tovir 0.3.0");
    const auto readerHash = install.installReader ("0.3.0", "Tovir reader 0.3.0");
    EXPECT_TRUE (verifyInstalledVersion (install.root, "0.3.0", hash, readerHash));
    EXPECT_TRUE (verifyInstalledVersion (install.root, "0.3.0", hash, ""));              // none recorded
    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.0", hash, hash));            // another file's digest
    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.0", hash, readerHash.toUpperCase()));
    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.0", hash, "not a digest"));
    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.0", digestOfNothing, readerHash)); // the application first

    install.installReader ("0.3.0", "Tovir reader 0.3.0, damaged");
    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.0", hash, readerHash));
    getReaderFile (install.root, "0.3.0").deleteFile();
    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.0", hash, readerHash));
    EXPECT_TRUE (verifyInstalledVersion (install.root, "0.3.0", hash, ""));
}

TEST (Verification, VersionWithoutAnApplicationFileDoesNotVerify)
{
    TemporaryInstall install;
    const auto hash = install.installVersion ("0.3.0", "Tovir 0.3.0");
    const auto application = getApplicationFile (install.root, "0.3.0");

    // The version folder without its application.
    application.deleteFile();
    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.0", hash));

    // A folder in the application's place, even one whose (empty) content has the digest of nothing.
    application.createDirectory();
    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.0", hash));
    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.0", digestOfNothing));
    EXPECT_FALSE (verifyInstalledVersion (install.root, "0.3.0", zeroDigest));
}

TEST (Verification, UnreadableApplicationDoesNotVerify)
{
    TemporaryInstall install;
    const auto hash = install.installVersion ("0.3.0", "Tovir 0.3.0");
    const auto otherHash = install.installVersion ("0.2.9", "Tovir 0.2.9");
    ::chmod (getApplicationFile (install.root, "0.3.0").getFullPathName().toRawUTF8(), 0);

    // Root reads every file whatever its mode: the check runs with an ordinary user's rights. The intact
    // readable version shows that the user can reach the files at all.
    const auto root = install.root;
    const auto result = tovir::testing::runUnprivileged ([&]
    {
        int failures = 0;
        failures |= verifyInstalledVersion (root, "0.2.9", otherHash) ? 0 : 1;
        failures |= verifyInstalledVersion (root, "0.3.0", hash) ? 2 : 0;
        failures |= verifyInstalledVersion (root, "0.3.0", digestOfNothing) ? 4 : 0;
        failures |= verifyInstalledVersion (root, "0.3.0", zeroDigest) ? 8 : 0;
        return failures;
    });
    if (! result.has_value())
        GTEST_SKIP() << "running as root and the rights of the user \"nobody\" could not be taken on";
    EXPECT_EQ (*result, 0) << "bit 0: readable version refused; 1, 2, 3: unreadable version verified";
}
} // namespace
