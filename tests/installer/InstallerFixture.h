#pragma once

// An install root of its own with an installer whose system services are stand-ins: payloads in memory,
// recorded message boxes, process waits, shortcuts and launcher starts.

#include "installer/Installer.h"
#include "support/FakeMessageBoxes.h"
#include "support/TemporaryInstall.h"
#include "versionstore/InstallLayout.h"
#include "versionstore/Selection.h"
#include "versionstore/Verification.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace tovir::testing
{
inline juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

inline Message installerError (const char* text)
{
    return { "Tovir", text };
}

/** Every file and folder under `folder`, with the digest of each file: equal listings mean nothing changed. */
inline juce::StringArray describeTree (const juce::File& folder)
{
    juce::StringArray entries;
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
    {
        const auto path = entry.getRelativePathFrom (folder);
        entries.add (entry.isDirectory() ? path + "/" : path + " " + versionstore::hashFile (entry).value_or ("unreadable"));
    }
    entries.sort (false);
    return entries;
}

/** Runs `body` in a child process and returns its wait status; the child ends with `body`'s result, without
    running this process's exit handlers. */
inline int runInChildProcess (const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit (body());
    int status = 0;
    ::waitpid (child, &status, 0);
    return status;
}

class InstallerFixture
{
public:
    static constexpr const char* version = "0.3.0";

    InstallerFixture()
    {
        boxes.answer = true;
        installer.setStepObserver ([this] (installer::Installer::Step step)
        {
            steps.push_back (step);
            if (onStep != nullptr)
                onStep (step);
        });
    }

    int run (const juce::String& commandLine = {}) { return installer.run (install.root, commandLine); }

    juce::String applicationHash() const { return versionstore::hashData (applicationPayload); }

    juce::File versionFolder (const juce::String& v) const { return versionstore::getVersionFolder (install.root, v); }

    /** The selection file's exact text for this selection, as an install of `version` writes it: with the
        digest of the carried reader, and the previous version's reader digest when one was recorded. */
    juce::String selectionText (const juce::String& v, const juce::String& hash,
                                const juce::var& previous = {}, const juce::var& previousHash = {},
                                const juce::String& previousReaderHash = {}) const
    {
        juce::StringPairArray readerHashes;
        if (v == version)
            readerHashes.set (v, versionstore::hashData (readerPayload));
        if (previousReaderHash.isNotEmpty())
            readerHashes.set (previous.toString(), previousReaderHash);
        return versionstore::makeSelectionText (versionstore::makeSelection (v, hash, previous, previousHash, readerHashes));
    }

    /** Whether the selection file names a version that verifies, its reader included when one is recorded. */
    bool selectionVerifies() const
    {
        const auto selection = versionstore::readSelection (install.root);
        const auto selected = versionstore::getSelectionText (selection, versionstore::selectionKeys::version);
        return versionstore::verifyInstalledVersion (install.root, selected,
                                                     versionstore::getSelectionText (selection, versionstore::selectionKeys::hash),
                                                     versionstore::getReaderHash (selection, selected));
    }

    juce::StringArray foldersInVersions (const juce::String& pattern) const
    {
        juce::StringArray names;
        for (const auto& folder : versionstore::getVersionsFolder (install.root).findChildFiles (juce::File::findDirectories, false, pattern))
            names.add (folder.getFileName());
        return names;
    }

    /** The carried executable `identifier`. */
    juce::MemoryBlock payload (installer::PayloadIdentifier identifier) const
    {
        switch (identifier)
        {
            case installer::applicationPayload: return applicationPayload;
            case installer::launcherPayload: return launcherPayload;
            case installer::readerPayload: return readerPayload;
        }
        return {};
    }

    TemporaryInstall install;
    FakeMessageBoxes boxes;
    juce::MemoryBlock applicationPayload = bytesOf ("Tovir 0.3.0, the application");
    juce::MemoryBlock launcherPayload = bytesOf ("Tovir launcher");
    juce::MemoryBlock readerPayload = bytesOf ("Tovir reader");
    bool processEnds = true;
    std::vector<std::pair<juce::int64, int>> waits;
    std::vector<juce::File> shortcuts, launcherStarts;
    std::vector<installer::Installer::Step> steps;
    std::function<void (installer::Installer::Step)> onStep;
    /** The shortcut step's writing, for tests that let it write (installer::createShortcuts): by default only
        recorded. */
    std::function<platform::WriteResult (const juce::File&)> writeShortcuts;

    installer::Installer installer {
        { boxes,
          [this] (juce::int64 processId, int timeout)
          {
              waits.emplace_back (processId, timeout);
              return processEnds;
          },
          [this] (installer::PayloadIdentifier identifier) { return payload (identifier); },
          [this] (const juce::File& launcher)
          {
              shortcuts.push_back (launcher);
              return writeShortcuts != nullptr ? writeShortcuts (launcher) : platform::WriteResult::ok();
          },
          [this] (const juce::File& launcher) { launcherStarts.push_back (launcher); } },
        version
    };
};
} // namespace tovir::testing
