/*
 * Tries for one fixed mutex name, so callers exclude each other.
 */
#include "versionstore/InstallationLock.h"

namespace tovir::versionstore
{
platform::NamedMutexAttempt tryLockInstallation (const juce::File& root)
{
    return platform::tryLockNamedMutex ("Tovir-Installer-v1", root);
}
} // namespace tovir::versionstore
