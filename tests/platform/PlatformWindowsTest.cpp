// The Windows side of our platform layer, run under wine by scripts/test-windows.sh.
#include "platform/Platform.h"
#include "support/WindowsTesting.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace tovir::platform;
using tovir::testing::TemporaryFolder;

TEST (LocalAppDataFolder, IsLocalAppDataOnlyWhenThatIsAnAbsolutePath)
{
    struct Case { const char* value; juce::File expected; };
    // A drive path and a network share count as absolute. A relative or empty value gives an empty
    // juce::File instead of being resolved against the current folder.
    const Case cases[] = {
        { "C:\\Users\\ana\\AppData\\Local", juce::File ("C:\\Users\\ana\\AppData\\Local") },
        { "\\\\server\\ana\\Local", juce::File ("\\\\server\\ana\\Local") },
        { "AppData\\Local", juce::File() },
        { "", juce::File() },
    };
    // The loop changes the variable for the whole process, so it is put back at the end. The
    // checks are EXPECT rather than ASSERT, so that a failing case does not return before that.
    const auto saved = juce::SystemStats::getEnvironmentVariable ("LOCALAPPDATA", {});
    for (const auto& c : cases)
    {
        ::SetEnvironmentVariableW (L"LOCALAPPDATA", juce::String (c.value).toWideCharPointer());
        EXPECT_EQ (getLocalAppDataFolder(), c.expected) << c.value;
    }
    ::SetEnvironmentVariableW (L"LOCALAPPDATA", nullptr);
    // The null value above removes the variable, a different state from the empty text in the
    // table.
    EXPECT_EQ (getLocalAppDataFolder(), juce::File());
    ::SetEnvironmentVariableW (L"LOCALAPPDATA", saved.toWideCharPointer());
}

TEST (ShellFolders, AreAbsolutePathsOfTheirOwn)
{
    // Compared pairwise below, because two lookups that ended in the same folder would still pass
    // the check for absolute paths.
    const juce::File folders[] = { getUserMusicFolder(), getUserDocumentsFolder(), getRoamingAppDataFolder() };
    for (const auto& folder : folders)
        EXPECT_TRUE (juce::File::isAbsolutePath (folder.getFullPathName())) << folder.getFullPathName();
    EXPECT_NE (folders[0], folders[1]);
    EXPECT_NE (folders[1], folders[2]);
    EXPECT_NE (folders[0], folders[2]);
}

TEST (RunningProcesses, IncludeThisProgramByItsFullPath)
{
    const auto paths = getRunningProcessImagePaths();
    ASSERT_TRUE (paths.has_value());
    const auto self = getRunningExecutableFile().getFullPathName();
    // The true asks for a comparison that ignores case, as Windows does with paths.
    EXPECT_TRUE (paths->contains (self, true)) << self << " not in\n" << paths->joinIntoString ("\n");
}

TEST (FinalPathName, HasNoLongPathPrefix)
{
    const TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    EXPECT_TRUE (getFinalPathName (folder.get()).equalsIgnoreCase (folder.get().getFullPathName()))
        << getFinalPathName (folder.get());
    EXPECT_TRUE (getFinalPathName (file).equalsIgnoreCase (file.getFullPathName())) << getFinalPathName (file);

    const auto missing = folder.get().getChildFile ("missing");
    // A path that cannot be resolved comes back as it was given, not as an empty text.
    EXPECT_EQ (getFinalPathName (missing), missing.getFullPathName());
}

TEST (MoveFileReplaceExisting, ReplacesTheTargetOrLeavesBothAlone)
{
    const TemporaryFolder folder;
    const auto source = folder.get().getChildFile ("new.tmp");
    const auto target = folder.get().getChildFile ("current.json");
    ASSERT_TRUE (source.replaceWithText ("new"));
    ASSERT_TRUE (target.replaceWithText ("old"));

    EXPECT_TRUE (moveFileReplaceExisting (source, target));
    // The source is gone after the first move, so repeating the same call below serves as the case
    // of a missing source.
    EXPECT_FALSE (source.exists());
    EXPECT_EQ (target.loadFileAsString(), "new");

    // A missing source, and a target that is a folder: nothing moves.
    EXPECT_FALSE (moveFileReplaceExisting (source, target));
    EXPECT_EQ (target.loadFileAsString(), "new");
    const auto folderTarget = folder.get().getChildFile ("folder");
    ASSERT_TRUE (folderTarget.createDirectory().wasOk());
    // Made again because the successful move used it up; without it the next call would fail for
    // want of a source and say nothing about the folder in the way.
    ASSERT_TRUE (source.replaceWithText ("again"));
    EXPECT_FALSE (moveFileReplaceExisting (source, folderTarget));
    EXPECT_EQ (source.loadFileAsString(), "again");
    EXPECT_TRUE (folderTarget.isDirectory());
}

TEST (FlushFileBuffers, FlushesFilesAndFoldersThatExist)
{
    const TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("file.bin");
    ASSERT_TRUE (file.replaceWithText ("data"));
    EXPECT_TRUE (flushFileBuffers (file));
    EXPECT_FALSE (flushFileBuffers (folder.get().getChildFile ("missing")));
}

TEST (MakeExecutable, NeedsTheFileToExist)
{
    const TemporaryFolder folder;
    const auto file = folder.get().getChildFile ("Tovir.exe");
    EXPECT_FALSE (makeExecutable (file));
    ASSERT_TRUE (file.replaceWithText ("MZ"));
    EXPECT_TRUE (makeExecutable (file));
}

TEST (NamedMutex, IsHeldByOneOwnerAtATime)
{
    // The random part keeps another run of this program from holding the same name.
    const auto name = "Tovir-Test-" + juce::Uuid().toString();
    auto held = tryLockNamedMutex (name, {}).lock;
    ASSERT_NE (held, nullptr);

    // A mutex is re-entrant for the thread that owns it: another thread stands for another installer.
    const auto tryFromAnotherThread = [&name]
    {
        // Filled in by the other thread and read only after join, so it needs no lock of its own.
        NamedMutexAttempt attempt;
        std::thread other ([&] { attempt = tryLockNamedMutex (name, {}); });
        other.join();
        return attempt;
    };
    const auto refused = tryFromAnotherThread();
    EXPECT_EQ (refused.lock, nullptr);
    // Tells a mutex that someone else holds from one that could not be had for another reason; the
    // null lock alone does not.
    EXPECT_TRUE (refused.heldElsewhere);
    // Dropping the lock must free the mutex, or the attempt on the next line is refused as well.
    held.reset();
    EXPECT_NE (tryFromAnotherThread().lock, nullptr);
}

TEST (WaitForProcessToEnd, WaitsOnlyForARunningProcess)
{
    EXPECT_TRUE (waitForProcessToEnd (4000000000LL, 0)) << "an id no process can have";
    // Cut to 32 bits this would become 1215752191, an id that a process could have, so the range
    // has to be checked before any conversion.
    EXPECT_TRUE (waitForProcessToEnd (99999999999LL, 0)) << "an id beyond 32 bits";
    EXPECT_FALSE (waitForProcessToEnd (getCurrentProcessId(), 100)) << "this process runs on";
    EXPECT_EQ (getCurrentProcessId(), ::GetCurrentProcessId());
}

TEST (StartDetachedProcess, HandsEveryArgumentOverIntact)
{
    // This program, started again, writes the arguments it was given (see WindowsTestMain.cpp).
    const TemporaryFolder folder;
    const auto record = folder.get().getChildFile ("arguments.txt");
    // Windows hands a new process one command line, not a list, so the starter must quote the
    // arguments so that the child splits them back the same way. The samples cover what makes that
    // hard: spaces, an empty argument, inner quotes, and backslashes at the end or near a quote.
    // The first two arguments tell the child what to do and do not appear in its record.
    const juce::StringArray arguments { tovir::testing::writeArgumentsOption, record.getFullPathName(),
                                        "plain", "two words", "", "a \"quoted\" word", "back\\slash\\",
                                        "trailing\\\\ \"", "--update" };
    ASSERT_TRUE (startDetachedProcess (getRunningExecutableFile(),
                                       folder.get(), arguments));

    // The start returns without waiting for the child to finish, so the record may not be there
    // yet.
    ASSERT_TRUE (tovir::testing::waitForFile (record));
    juce::StringArray received;
    received.addLines (record.loadFileAsString());
    // Drops blank lines left by the splitting. An empty argument survives this because it is
    // recorded as "(empty)".
    received.removeString ("");
    EXPECT_EQ (received.joinIntoString ("|"), "folder=" + folder.get().getFullPathName() + "|plain|two words|(empty)"
                                              "|a \"quoted\" word|back\\slash\\|trailing\\\\ \"|--update");
}
} // namespace
