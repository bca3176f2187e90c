#pragma once

// An install root of its own per test, with helpers that install versions and write the selection.

#include "support/SystemTesting.h"
#include "versionstore/InstallLayout.h"
#include "versionstore/Selection.h"
#include "versionstore/Verification.h"

namespace tovir::testing
{
/** "Programs/Tovir" in a temporary local application-data folder. */
class TemporaryInstall
{
public:
    TemporaryInstall() { root.createDirectory(); }

    /** Writes the application of `version` with `content`, runnable as an install leaves it; returns its
        digest. */
    juce::String installVersion (const juce::String& version, const juce::String& content)
    {
        const auto application = versionstore::getApplicationFile (root, version);
        application.getParentDirectory().createDirectory();
        application.replaceWithText (content);
        application.setExecutePermission (true);
        return *versionstore::hashFile (application);
    }

    /** Copies `program` as the application of `version`; returns its digest. */
    juce::String installProgram (const juce::String& version, const juce::File& program)
    {
        const auto application = versionstore::getApplicationFile (root, version);
        application.getParentDirectory().createDirectory();
        program.copyFileTo (application);
        application.setExecutePermission (true);
        return *versionstore::hashFile (application);
    }

    /** Writes the reader program of `version` with `content`, runnable as an install leaves it; returns its
        digest. */
    juce::String installReader (const juce::String& version, const juce::String& content)
    {
        const auto reader = versionstore::getReaderFile (root, version);
        reader.getParentDirectory().createDirectory();
        reader.replaceWithText (content);
        reader.setExecutePermission (true);
        return *versionstore::hashFile (reader);
    }

    void select (const juce::String& version, const juce::String& hash,
                 const juce::var& previous = {}, const juce::var& previousHash = {},
                 const juce::StringPairArray& readerHashes = {})
    {
        versionstore::writeSelection (root, versionstore::makeSelection (version, hash, previous, previousHash, readerHashes));
    }

    juce::String selectionFileText() const { return versionstore::getSelectionFile (root).loadFileAsString(); }

    TemporaryFolder localAppData;
    const juce::File root = localAppData.folder.getChildFile ("Programs/Tovir");
};
} // namespace tovir::testing
