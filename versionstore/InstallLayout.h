#pragma once

#include <juce_core/juce_core.h>

// Where a per-user installation lives and how its files are named. Every name is fixed; `root` is the
// install root. Nothing here touches the disk.
namespace tovir::versionstore
{
/** "Programs/Tovir" in the user's local application-data folder; the empty path when there is none
    (the callers treat that as fatal). Creates nothing. */
juce::File getInstallRoot();

/** versions: one folder per installed version. */
juce::File getVersionsFolder (const juce::File& root);

/** versions/{version}: the folder of one installed version, named by the plain version string. */
juce::File getVersionFolder (const juce::File& root, const juce::String& version);

/** versions/{version}/Tovir (Tovir.exe on Windows): the application of that version. */
juce::File getApplicationFile (const juce::File& root, const juce::String& version);

/** versions/{version}/TovirReader (TovirReader.exe on Windows): the program that reads pictures and impulse
    responses for the application of that version, beside it. */
juce::File getReaderFile (const juce::File& root, const juce::String& version);

/** Tovir (Tovir.exe on Windows) in the install root: the launcher. */
juce::File getLauncherFile (const juce::File& root);

/** current.json: the selection file. */
juce::File getSelectionFile (const juce::File& root);

/** The 32 lower-case hexadecimal digits of a fresh random version-4 UUID, without dashes. */
juce::String makeUniqueSuffix();

/** versions/{version}.staging-{uuid32}, with a fresh suffix: where the installer writes and checks a new
    application before moving the folder into place. */
juce::File makeStagingFolder (const juce::File& root, const juce::String& version);

/** versions/{version}.damaged-{uuid32}, with a fresh suffix: where a version folder that did not verify is
    set aside (never deleted). */
juce::File makeSetAsideFolder (const juce::File& root, const juce::String& version);

/** launcher-{uuid32}.tmp, with a fresh suffix: the new launcher before it is moved over the old one. */
juce::File makeLauncherTemporaryFile (const juce::File& root);

/** current-{uuid32}.tmp, with a fresh suffix: the new selection before it is moved over current.json. */
juce::File makeSelectionTemporaryFile (const juce::File& root);

/** What an installer that was stopped part way may have left: staging folders, launcher-{uuid32}.tmp and
    current-{uuid32}.tmp, matched by their exact name forms. Never a version folder, a set-aside folder or
    current.json. Reads the folders only. */
juce::Array<juce::File> findInstallerLeftovers (const juce::File& root);
} // namespace tovir::versionstore
