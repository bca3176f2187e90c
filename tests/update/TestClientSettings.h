#pragma once

#include "LoopbackTlsServer.h"
#include "ManifestSigning.h"
#include "update/UpdateClient.h"

#include <atomic>

/** Client settings for the tests: the client reaches only `server`, trusts only its certificate, verifies
    with the test's own signing key and reads the time from `now`, which the test moves. */
inline tovir::update::UpdateClient::Settings makeTestClientSettings (const LoopbackTlsServer& server,
                                                                    const std::atomic<juce::int64>& now)
{
    tovir::update::UpdateClient::Settings s;
    s.serverHost = server.host();
    s.key = TestKeyPair::signing().publicKey();
    s.trustedCertificates = server.certificateFile();
    s.currentTimeSeconds = [&now] { return now.load(); };
    return s;
}
