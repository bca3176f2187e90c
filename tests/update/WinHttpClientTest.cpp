// The update client's HTTPS layer on WinHTTP: what it refuses and when it gives no answer. Run under wine
// by scripts/test-windows.sh.
#include "update/HttpClient.h"

#include <gtest/gtest.h>


namespace
{
using tovir::update::createHttpClient;

/** A port on this machine that takes connections and never answers: a TLS handshake waits on it. */
class SilentServer
{
public:
    SilentServer() { listening = socket.createListener (0, "127.0.0.1"); }

    bool isListening() const { return listening; }
    juce::String url() const { return "https://127.0.0.1:" + juce::String (socket.getBoundPort()) + "/updates/stable.json"; }

private:
    juce::StreamingSocket socket;
    bool listening = false;
};

TEST (WinHttpClient, RefusesWhatIsNotHttps)
{
    const auto client = createHttpClient();
    for (const char* url : { "http://127.0.0.1:47443/updates/stable.json", "ftp://127.0.0.1/x", "not a url", "" })
        EXPECT_EQ (client->get (url, 1000), nullptr) << url;
}

TEST (WinHttpClient, GivesNoAnswerWhereNobodyListens)
{
    // A listener that is closed again leaves a port on which connections are refused.
    juce::String url;
    {
        const SilentServer closed;
        ASSERT_TRUE (closed.isListening());
        url = closed.url();
    }
    EXPECT_EQ (createHttpClient()->get (url, 5000), nullptr);
}

TEST (WinHttpClient, TrustsNoOtherAuthoritiesThanTheSystems)
{
    const SilentServer server;
    ASSERT_TRUE (server.isListening());
    const auto client = createHttpClient (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ca.pem"));
    EXPECT_EQ (client->get (server.url(), 5000), nullptr);
}

TEST (WinHttpClient, ACancelledClientStartsNoRequest)
{
    // Against a server that never answers, only the cancel keeps this from waiting out its ten minutes.
    // (How a cancel ends a request already waiting, by closing its handle, is not tried here: wine's
    // WinHTTP does not end a waiting call when its handle is closed, as Windows does.)
    const SilentServer server;
    ASSERT_TRUE (server.isListening());
    const auto client = createHttpClient();
    client->cancel();
    EXPECT_EQ (client->get (server.url(), 600000), nullptr);
}
} // namespace
