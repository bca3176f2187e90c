#pragma once

#include <juce_core/juce_core.h>

// The folder where the application keeps downloaded installers, and the names in it. A download is written
// under a partial name and takes an installer's name only once its size and digest are verified, so that
// nothing unverified ever looks like an installer; only the newest verified installer is kept.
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

/** Removes the partial downloads in `folder`: what an application stopped mid-download left. */
void removePartialDownloads (const juce::File& folder);

/** Removes every verified installer in `folder` except `newest`. */
void removeInstallersOtherThan (const juce::File& folder, const juce::File& newest);
} // namespace tovir::update
