/*
 * Exercises replacing a file's whole contents through a temporary file on a real folder. Each test
 * first puts known bytes in place, then makes a replacement succeed or fail and looks at three
 * things: the reported result, the bytes of the target and the names left in the folder. Failures
 * are provoked by a taken temporary name, a missing folder, a folder without write access and a
 * file-size limit; where a target already existed, it must keep its old bytes.
 */
#include "platform/FileReplacement.h"
#include "support/SystemTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using tovir::platform::replaceFileContents;
using tovir::testing::TemporaryFolder;

// Reduces the result to success or failure; tests that check the reason call replaceFileContents
// directly. An empty string passes a size of 0.
bool replaceWithText (const juce::File& target, const std::string& text)
{
    return replaceFileContents (target, text.data(), text.size()).wasOk();
}

/** Every name in the folder: nothing may be left behind beside the target. */
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    // Directory iteration promises no order, while comparing two StringArrays depends on it, so
    // the names are sorted first.
    names.sort (false);
    return names;
}

TEST (ReplaceFileContents, WritesNewAndReplacesExistingFilesLeavingNothingBeside)
{
    const TemporaryFolder temporary;
    const auto target = temporary.folder.getChildFile ("MyPreset.glimmor");

    ASSERT_TRUE (replaceWithText (target, "first"));
    EXPECT_EQ (target.loadFileAsString(), "first");
    ASSERT_TRUE (replaceWithText (target, "second, longer"));
    EXPECT_EQ (target.loadFileAsString(), "second, longer");
    // Empty contents are still contents: the target must shrink to 0 bytes, not vanish or keep the
    // previous text.
    ASSERT_TRUE (replaceWithText (target, ""));
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (target.getSize(), 0);

    EXPECT_EQ (namesIn (temporary.folder), juce::StringArray { "MyPreset.glimmor" });
}

TEST (ReplaceFileContents, AFailedWriteLeavesTheTargetAsItWas)
{
    const TemporaryFolder temporary;
    const auto target = temporary.folder.getChildFile ("current.json");
    ASSERT_TRUE (replaceWithText (target, "good"));

    // The temporary file's name is taken: nothing is written over it and the target keeps its bytes.
    const auto taken = temporary.folder.getChildFile ("taken.tmp");
    ASSERT_TRUE (taken.replaceWithText ("someone else's"));
    EXPECT_FALSE (replaceFileContents (target, "new", 3, taken));
    EXPECT_EQ (target.loadFileAsString(), "good");
    EXPECT_EQ (taken.loadFileAsString(), "someone else's");

    // No folder to write into.
    EXPECT_FALSE (replaceWithText (temporary.folder.getChildFile ("missing/file"), "x"));
    EXPECT_EQ (target.loadFileAsString(), "good");
}

TEST (ReplaceFileContents, AFolderWithoutWriteAccessIsRefused)
{
    const TemporaryFolder temporary;
    const auto target = temporary.folder.getChildFile ("preset.glimmor");
    ASSERT_TRUE (replaceWithText (target, "kept"));
    // Mode 0555 takes write access from the folder only; the target's own mode stays as it was.
    // The refusal therefore comes from being unable to create or rename entries in the folder.
    // Access is restored before the assertions below, which may leave the test early.
    ASSERT_EQ (::chmod (temporary.folder.getFullPathName().toRawUTF8(), 0555), 0);

    // Root passes permission checks regardless of the mode, so the attempt has to run without
    // privileges. The value 0 stands for a refused write.
    const auto result = tovir::testing::runUnprivileged ([&target] { return replaceWithText (target, "lost") ? 1 : 0; });
    ::chmod (temporary.folder.getFullPathName().toRawUTF8(), 0755);

    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (*result, 0);
    EXPECT_EQ (target.loadFileAsString(), "kept");
}
TEST (ReplaceFileContents, AFailureSaysWhy)
{
    const TemporaryFolder temporary;
    const auto folder = temporary.folder.getFullPathName();
    const auto taken = temporary.folder.getChildFile ("taken.tmp");
    ASSERT_TRUE (taken.replaceWithText ("someone else's"));

    // The message names the parent folder that could not be used, not the target, followed by the
    // system's text for the error.
    const auto missing = temporary.folder.getChildFile ("missing/file");
    EXPECT_EQ (replaceFileContents (missing, "x", 1).getErrorMessage(),
               "No file can be created in the folder \"" + folder + "/missing\" (No such file or directory).");
    EXPECT_EQ (replaceFileContents (temporary.folder.getChildFile ("a"), "x", 1, taken).getErrorMessage(),
               "The temporary file \"" + taken.getFullPathName() + "\" is in the way.");

    EXPECT_EQ (namesIn (temporary.folder), juce::StringArray { "taken.tmp" }) << "no temporary file is left";
}

// A file-size limit stands for a nearly full disk: the temporary file stops at 512 bytes. Below the stream
// buffer's 16 KiB a payload goes out in one write that comes back short; above it the write goes out at once.
TEST (ReplaceFileContents, AFileCutShortNeverTakesTheTargetsPlace)
{
    const TemporaryFolder temporary;
    const auto target = temporary.folder.getChildFile ("current.json");
    // The 2000 old bytes run from a to z over and over, ending in 'x' (1999 % 26 = 23). Neither
    // their length nor their pattern matches a payload of 'n', so even a partial overwrite would
    // show.
    std::string old;
    for (int i = 0; i < 2000; ++i)
        old += (char) ('a' + i % 26);
    ASSERT_TRUE (replaceWithText (target, old));
    const auto tooLarge = "Writing to the folder \"" + temporary.folder.getFullPathName() + "\" failed (File too large).";

    // All four sizes exceed the 512-byte limit: two lie below the 16384-byte buffer, one fills it
    // exactly and one is far beyond it.
    for (const int size : { 1000, 8000, 16384, 100000 })
    {
        const std::string payload ((std::size_t) size, 'n');
        const auto outcome = tovir::testing::runWithFileSizeLimit (512, [&]
        {
            const auto result = replaceFileContents (target, payload.data(), payload.size());
            // 0 requires both a failure and the exact "File too large" message, so failing for an
            // unrelated reason does not pass.
            return result.wasOk() ? 1 : result.getErrorMessage() == tooLarge ? 0 : 2;
        });
        ASSERT_TRUE (outcome.has_value()) << size;
        EXPECT_EQ (*outcome, 0) << size << " bytes; 1: reported as written, 2: another reason";
        EXPECT_EQ (target.getSize(), 2000) << size;
        EXPECT_TRUE (target.loadFileAsString().toStdString() == old) << size << ": the old bytes, byte for byte";
        EXPECT_EQ (namesIn (temporary.folder), juce::StringArray { "current.json" }) << size;

        // Without the limit the same bytes go through whole.
        ASSERT_TRUE (replaceWithText (target, payload)) << size;
        EXPECT_TRUE (target.loadFileAsString().toStdString() == payload) << size;
        // Puts the 2000 bytes back, since the next size again expects to find them after its
        // failed write.
        ASSERT_TRUE (replaceWithText (target, old));
    }
}
} // namespace
