#pragma once

#include "update/ManifestSignature.h"

// The update server and manifest key this build was configured with (see cmake/UpdateServer.cmake): the
// real server only in a release build, a loopback test server in every other build.
namespace tovir::update
{
/** Host name, with an optional port, of the update server. */
juce::String builtInUpdateServerHost();

/** The key that verifies the server's manifests. An unset key verifies nothing. */
ManifestPublicKey builtInManifestKey();

/** True when this build talks to the real update server. */
bool isReleaseUpdateServer();
} // namespace tovir::update
