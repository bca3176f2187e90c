#pragma once

#include "platform/Platform.h"

#include <juce_core/juce_core.h>

// The lock that lets one writer at a time change an installation: the installer holds it for its whole run
// (it removes temporary files as leftovers and writes the selection), the launcher while a rollback reads
// and writes the selection.
namespace tovir::versionstore
{
/** Takes the installation's lock without waiting: on Windows the mutex "Local\Tovir-Installer-v1", elsewhere
    the file "Tovir-Installer-v1.lock" in the install root, which must exist. No lock when another process
    holds it (`heldElsewhere`) or it cannot be made. */
platform::NamedMutexAttempt tryLockInstallation (const juce::File& root);
} // namespace tovir::versionstore
