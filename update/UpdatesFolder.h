#pragma once

#include <juce_core/juce_core.h>

// The folder where the application keeps downloaded installers, and the names in it. A download is written
// under a partial name and takes an installer's name only once its size and digest are verified, so that
// nothing unverified ever looks like an installer. Several copies of the application may share the folder:
// each holds the lock on its download (platform/FileLock.h) from its creation until it has started it as an
// installer or forgotten it, and removes only what no copy holds.
namespace tovir::update
{
/** "Quarn/updates" in the user's roaming application-data folder; the empty path when there is none. Not
    created here. */
juce::File getUpdatesFolder();

/** A fresh name for downloading `version` into `folder`: "tovir-{version}-{uuid32}" (with ".exe" on
    Windows) followed by ".partial". */
juce::File makePartialDownloadFile (const juce::File& folder, const juce::String& version);

/** The installer name a verified partial download takes: its name without ".partial". */
juce::File getVerifiedInstallerFile (const juce::File& partialDownload);

/** Removes, of the downloads in `folder` that no copy of the application holds, the partial ones (what a
    copy stopped mid-download left) and the verified installers of a lower version than the highest one
    there; given `verified`, an installer just verified, also the others of its version, so that one
    installer of the highest verified version stays. Neither `verified` nor a newer installer is removed. */
void removeSupersededDownloads (const juce::File& folder, const juce::File& verified = {});
} // namespace tovir::update
