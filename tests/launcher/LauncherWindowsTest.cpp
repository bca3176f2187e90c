// The launcher's rollback on Windows, where it meets the installer at the mutex "Local\Tovir-Installer-v1";
// run under wine by scripts/test-windows.sh.
#include "launcher/Launcher.h"
#include "platform/Platform.h"
#include "support/FakeMessageBoxes.h"
#include "support/WindowsTesting.h"
#include "versionstore/InstallLayout.h"
#include "versionstore/Selection.h"
#include "versionstore/Verification.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace
{
using namespace tovir;
using tovir::testing::FakeMessageBoxes;
using tovir::testing::Message;

// Hashes the file after writing it, because the returned value must describe the text on disk. The
// text contains the version, so two installed versions give different hashes.
juce::String installVersion (const juce::File& root, const juce::String& version)
{
    const auto application = versionstore::getApplicationFile (root, version);
    application.getParentDirectory().createDirectory();
    application.replaceWithText ("Tovir " + version);
    return *versionstore::hashFile (application);
}

TEST (LauncherRollback, ChangesNothingWhileTheInstallersMutexIsHeld)
{
    const tovir::testing::TemporaryFolder folder;
    const auto root = folder.get().getChildFile ("Programs\\Tovir");
    const auto newHash = installVersion (root, "0.3.0");
    const auto oldHash = installVersion (root, "0.2.9");
    // 0.3.0 is the selected version and 0.2.9 the one to fall back to, each with the hash of its
    // own file.
    ASSERT_TRUE (versionstore::writeSelection (root, versionstore::makeSelection ("0.3.0", newHash, "0.2.9", oldHash)));
    const auto selectionFile = versionstore::getSelectionFile (root);
    const auto before = selectionFile.loadFileAsString();

    FakeMessageBoxes boxes;
    // Any question would be answered with yes, so a refusal below can't come from a declined
    // prompt.
    boxes.answer = true;
    std::vector<juce::File> starts;
    // Records the executable and reports success in place of starting a process.
    launcher::Launcher launcher (boxes, [&starts] (const juce::File& executable, const juce::File&)
                                 {
                                     starts.push_back (executable);
                                     return true;
                                 });

    // A mutex is re-entrant for the thread that owns it: another thread holds it, as an installer would.
    std::promise<bool> taken;
    std::promise<void> installerDone;
    std::thread installer ([&]
    {
        // The lock is a local of the thread, so it must stay in scope until installerDone is set;
        // returning earlier would free the mutex before the launcher tries it.
        const auto lock = platform::tryLockNamedMutex ("Tovir-Installer-v1", {}).lock;
        taken.set_value (lock != nullptr);
        installerDone.get_future().wait();
    });
    // Blocks until the thread has tried the mutex, so the launcher can't get there first.
    const bool held = taken.get_future().get();
    const int refusedExit = launcher.run (root, "--rollback");
    // Release and join come before the assertions: a failing ASSERT returns at once, and
    // destroying a joinable thread ends the process. The join also ensures the mutex is free for
    // the second run.
    installerDone.set_value();
    installer.join();

    ASSERT_TRUE (held);
    EXPECT_EQ (refusedExit, 1);
    const Message inProgress { "Tovir", "A Tovir installation is in progress. Switch versions when it has finished." };
    EXPECT_EQ (boxes.errors, std::vector<Message> { inProgress });
    EXPECT_TRUE (boxes.questions.empty());
    EXPECT_TRUE (starts.empty());
    EXPECT_EQ (selectionFile.loadFileAsString(), before);

    // Once the installer is done, the rollback goes through.
    boxes.errors.clear();
    EXPECT_EQ (launcher.run (root, "--rollback"), 0);
    EXPECT_TRUE (boxes.errors.empty());
    // One entry in total: the refused run added none.
    EXPECT_EQ (starts, std::vector<juce::File> { versionstore::getApplicationFile (root, "0.2.9") });
    EXPECT_EQ (versionstore::getSelectionText (versionstore::readSelection (root), versionstore::selectionKeys::version), "0.2.9");
}
} // namespace
