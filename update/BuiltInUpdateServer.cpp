/*
 * Returns the update server's host, the manifest key and the release flag from macros fixed when
 * the program is built.
 */
#include "update/BuiltInUpdateServer.h"

#include "UpdateServerSettings.h"

namespace tovir::update
{
juce::String builtInUpdateServerHost()
{
    return TOVIR_UPDATE_SERVER_HOST;
}

ManifestPublicKey builtInManifestKey()
{
    return { TOVIR_UPDATE_KEY_MODULUS_HEX, TOVIR_UPDATE_KEY_EXPONENT_HEX, TOVIR_UPDATE_KEY_ID };
}

bool isReleaseUpdateServer()
{
    return TOVIR_UPDATE_SERVER_IS_RELEASE;
}
} // namespace tovir::update
