#include "LoopbackTlsServer.h"

#include "update/HttpClient.h"

#include <gtest/gtest.h>

#include <thread>

using tovir::update::createHttpClient;
using tovir::update::HttpResponse;
using Answer = LoopbackTlsServer::Answer;

namespace
{
constexpr int timeoutMs = 5000;

class HttpClientTest : public testing::Test
{
protected:
    juce::String url (const std::string& path) const { return "https://" + server.host() + path; }

    /** Reads the whole body in pieces of at most `pieceBytes`; -1 ends it as a failure. */
    static std::pair<std::string, int> readAll (HttpResponse& response, int pieceBytes)
    {
        std::string body;
        std::vector<char> piece ((size_t) pieceBytes);
        for (;;)
        {
            const auto count = response.read (piece.data(), pieceBytes);
            if (count <= 0)
                return { body, count };
            EXPECT_LE (count, pieceBytes);
            body.append (piece.data(), (size_t) count);
        }
    }

    LoopbackTlsServer server;
    std::unique_ptr<tovir::update::HttpClient> client = createHttpClient (server.certificateFile());
};

std::string patterned (size_t size)
{
    std::string text (size, ' ');
    for (size_t i = 0; i < size; ++i)
        text[i] = (char) ('a' + (i * 7 + i / 251) % 26);
    return text;
}
} // namespace

TEST_F (HttpClientTest, ReadsTheBodyAsSentInPiecesOfAnySize)
{
    // Larger than the client's own buffer, so that the transfer is held back and resumed many times.
    const auto body = patterned (1 << 20);
    server.setAnswer ("/big", { .body = body });
    for (const int piece : { 1000, 65536, 1 << 20 })
    {
        const auto response = client->get (url ("/big"), timeoutMs);
        ASSERT_NE (response, nullptr);
        EXPECT_EQ (response->getStatusCode(), 200);
        const auto [received, end] = readAll (*response, piece);
        EXPECT_EQ (end, 0);
        EXPECT_TRUE (received == body) << piece << ": " << received.size() << " bytes";
        char more = 0;
        EXPECT_EQ (response->read (&more, 1), 0); // the end stays the end
    }
}

TEST_F (HttpClientTest, ReportsStatusesAndFollowsNoRedirect)
{
    server.setAnswer ("/moved", { .status = 302, .location = "/target", .body = "elsewhere" });
    server.setAnswer ("/permanent", { .status = 301, .location = url ("/target").toStdString() });
    server.setAnswer ("/target", { .body = "the target" });

    for (const auto& [path, status] : std::vector<std::pair<std::string, int>> { { "/moved", 302 }, { "/permanent", 301 }, { "/nothing", 404 } })
    {
        const auto response = client->get (url (path), timeoutMs);
        ASSERT_NE (response, nullptr) << path;
        EXPECT_EQ (response->getStatusCode(), status) << path;
        readAll (*response, 4096);
    }
    EXPECT_EQ (server.requestCount ("/target"), 0);
}

TEST_F (HttpClientTest, AnEarlyEndIsAFailureAfterTheDataThatArrived)
{
    server.setAnswer ("/cut", { .body = patterned (10000), .closeAfter = 4000 });
    const auto response = client->get (url ("/cut"), timeoutMs);
    ASSERT_NE (response, nullptr);
    const auto [received, end] = readAll (*response, 65536);
    EXPECT_EQ (received, patterned (4000));
    EXPECT_EQ (end, -1);
}

TEST_F (HttpClientTest, TheServerCertificateIsAlwaysVerified)
{
    server.setAnswer ("/", { .body = "hello" });
    // The system's authorities do not know the test server.
    EXPECT_EQ (createHttpClient()->get (url ("/"), timeoutMs), nullptr);
    // The certificate names 127.0.0.1, not localhost.
    EXPECT_EQ (client->get ("https://localhost:" + juce::String (server.port()) + "/", timeoutMs), nullptr);
    // Only https is spoken.
    EXPECT_EQ (client->get ("http://" + server.host() + "/", timeoutMs), nullptr);
    EXPECT_NE (client->get (url ("/"), timeoutMs), nullptr);
}

TEST_F (HttpClientTest, NoAnswerWithinTheTimeOutIsNoResponse)
{
    server.setAnswer ("/silent", { .stallBeforeHead = true });
    EXPECT_EQ (client->get (url ("/silent"), 300), nullptr);

    // A port nobody listens on: the test server's, once it has closed.
    const auto closedUrl = [] { LoopbackTlsServer gone; return "https://" + gone.host() + "/"; }();
    EXPECT_EQ (client->get (closedUrl, timeoutMs), nullptr);
}

TEST_F (HttpClientTest, AStalledBodyFailsAfterTheTimeOut)
{
    server.setAnswer ("/stall", { .body = patterned (10000), .stallAfter = 3000 });
    const auto response = client->get (url ("/stall"), 300);
    ASSERT_NE (response, nullptr);
    const auto [received, end] = readAll (*response, 65536);
    EXPECT_EQ (received.size(), 3000u);
    EXPECT_EQ (end, -1);
}

TEST_F (HttpClientTest, CancelEndsAReadThatIsWaitingForData)
{
    server.setAnswer ("/stall", { .body = patterned (10000), .stallAfter = 3000 });
    // A time-out far longer than the server's patience for a silent client: only the cancel can end the read.
    auto response = client->get (url ("/stall"), 600000);
    ASSERT_NE (response, nullptr);
    ASSERT_TRUE (server.waitUntilStalling());

    std::thread canceller ([this] { client->cancel(); });
    const auto [received, end] = readAll (*response, 65536);
    canceller.join();
    EXPECT_EQ (end, -1);

    // Once the response is gone the connection closes, while the server still waits for more to send.
    response.reset();
    server.waitUntilQuiet();
    EXPECT_EQ (server.connectionsLeftByClient(), 1);

    // A cancelled client makes no more requests.
    server.setAnswer ("/", { .body = "hello" });
    EXPECT_EQ (client->get (url ("/"), timeoutMs), nullptr);
    EXPECT_EQ (server.requestCount ("/"), 0);
}
