/*
 * Runs a scripted HTTPS server on one background thread. The constructor makes a key and
 * certificate, binds a port and starts the thread, which takes connections one after another and
 * answers each from a table of answers by path. Test threads share that table, the counters and
 * the state flags with it under one mutex, and a condition variable announces changes of the
 * flags. An answer must be set before its request arrives, or the client gets a 404. Stopping only
 * raises a flag, which the server thread looks for between its waits.
 */
#include "LoopbackTlsServer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr auto serverLifetime = std::chrono::minutes (5);
constexpr auto connectionLifetime = std::chrono::seconds (90); // bounds every stall and trickle
constexpr int socketTimeoutSeconds = 10;
// The longest single wait for a connection or for a stalled client to leave, and so roughly how
// late those loops notice a stop.
constexpr int pollStepMs = 20;
constexpr size_t maxRequestHeadBytes = 16384;

struct KeyFree  { void operator() (EVP_PKEY* key) const { EVP_PKEY_free (key); } };
struct CertFree { void operator() (X509* certificate) const { X509_free (certificate); } };

// Throws out of the server's constructor, since each caller runs there, before the thread starts.
void require (bool condition, const char* what)
{
    if (! condition)
        throw std::runtime_error (std::string ("Test server: ") + what);
}

void addExtension (X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb (&context);
    // The certificate is both issuer and subject here because it signs itself.
    X509V3_set_ctx (&context, certificate, certificate, nullptr, nullptr, 0);
    auto* extension = X509V3_EXT_conf_nid (nullptr, &context, nid, value);
    require (extension != nullptr && X509_add_ext (certificate, extension, -1) == 1, "certificate extension");
    // X509_add_ext stores a copy, so this one is still ours to free.
    X509_EXTENSION_free (extension);
}

/** A self-signed certificate for the address 127.0.0.1 only, valid for a day. */
std::unique_ptr<X509, CertFree> makeCertificate (EVP_PKEY* key)
{
    std::unique_ptr<X509, CertFree> certificate (X509_new());
    require (certificate != nullptr, "certificate");
    auto* x = certificate.get();
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version (x, 2);
    // nextInt gives 0 to 2^30 - 1, so adding 1 keeps the serial number positive.
    ASN1_INTEGER_set (X509_get_serialNumber (x), juce::Random::getSystemRandom().nextInt (1 << 30) + 1);
    X509_gmtime_adj (X509_getm_notBefore (x), -3600);
    X509_gmtime_adj (X509_getm_notAfter (x), 86400);
    X509_set_pubkey (x, key);
    auto* name = X509_get_subject_name (x);
    X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*> ("Tovir test server"), -1, -1, 0);
    // Issuer equals subject, and CA:TRUE with keyCertSign below lets the certificate act as its
    // own authority for a client that loads the PEM file.
    X509_set_issuer_name (x, name);
    addExtension (x, NID_basic_constraints, "critical,CA:TRUE");
    addExtension (x, NID_key_usage, "critical,digitalSignature,keyCertSign");
    // A client that connects by address checks it against this IP entry, not against the common
    // name.
    addExtension (x, NID_subject_alt_name, "IP:127.0.0.1");
    // Signing comes last because the signature covers all the fields set above.
    require (X509_sign (x, key, EVP_sha256()) > 0, "certificate signature");
    return certificate;
}

const char* reasonPhrase (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 404: return "Not Found";
        default:  return "Status";
    }
}

// Repeats until everything is written. On false, part of the data may already have gone out.
bool writeAll (SSL* ssl, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = SSL_write (ssl, data, (int) size);
        if (written <= 0)
            return false;
        data += written;
        size -= (size_t) written;
    }
    return true;
}

/** True when the client has closed its side (the only thing it sends after its request). */
bool clientHasLeft (SSL* ssl, int socket, int waitMs)
{
    pollfd descriptor { socket, POLLIN, 0 };
    // Silence for `waitMs` counts as the client still being there.
    if (poll (&descriptor, 1, waitMs) <= 0)
        return false;
    char byte = 0;
    return SSL_read (ssl, &byte, 1) <= 0;
}
} // namespace

// Keeps OpenSSL's types out of the header. SSL_CTX_free ignores null, so destruction also works
// when no context was made.
struct LoopbackTlsServer::Tls
{
    ~Tls() { SSL_CTX_free (context); }
    SSL_CTX* context = nullptr;
};

LoopbackTlsServer::LoopbackTlsServer() : tls (std::make_unique<Tls>())
{
    // A client that leaves mid-answer must fail our write, not end the test program.
    std::signal (SIGPIPE, SIG_IGN);

    // Key and certificate are released when the constructor ends; the TLS context holds references
    // of its own.
    const std::unique_ptr<EVP_PKEY, KeyFree> key (EVP_EC_gen ("P-256"));
    require (key != nullptr, "key");
    const auto x509 = makeCertificate (key.get());

    certificate = juce::File::createTempFile (".pem");
    auto* pem = BIO_new_file (certificate.getFullPathName().toRawUTF8(), "w");
    require (pem != nullptr && PEM_write_bio_X509 (pem, x509.get()) == 1, "certificate file");
    // Freeing the BIO flushes and closes the file, so the whole certificate is on disk before a
    // client loads it.
    BIO_free (pem);

    tls->context = SSL_CTX_new (TLS_server_method());
    require (tls->context != nullptr
                 && SSL_CTX_set_min_proto_version (tls->context, TLS1_2_VERSION) == 1
                 && SSL_CTX_use_certificate (tls->context, x509.get()) == 1
                 && SSL_CTX_use_PrivateKey (tls->context, key.get()) == 1,
             "TLS context");

    listener = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK); // this machine only
    // Port 0 lets the system pick a free port, so several servers can run at once; getsockname
    // below reads back which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof (address);
    require (listener >= 0
                 && bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
                 && listen (listener, 8) == 0
                 && getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) == 0,
             "listening socket");
    listeningPort = ntohs (address.sin_port);

    // Started last, as the thread uses the context and the listener. A client may connect before
    // it runs, because the kernel already queues connections.
    thread = std::thread ([this] { serve(); });
}

LoopbackTlsServer::~LoopbackTlsServer()
{
    stop();
    thread.join();
    // Only after the join, because the thread polls this descriptor until it ends.
    close (listener);
    certificate.deleteFile();
}

juce::String LoopbackTlsServer::host() const
{
    return "127.0.0.1:" + juce::String (listeningPort);
}

void LoopbackTlsServer::setAnswer (const std::string& path, Answer answer)
{
    const std::lock_guard<std::mutex> guard (mutex);
    answers[path] = std::move (answer);
}

// A request is counted once its head has been read, before any answer is sent, and also when its
// path has no answer.
int LoopbackTlsServer::requestCount (const std::string& path) const
{
    const std::lock_guard<std::mutex> guard (mutex);
    const auto found = requests.find (path);
    return found == requests.end() ? 0 : found->second;
}

// Sees only a stall still in progress: one that ended before the call is not remembered, and the
// wait goes on to the next stall or the stop.
bool LoopbackTlsServer::waitUntilStalling()
{
    std::unique_lock<std::mutex> guard (mutex);
    changed.wait (guard, [this] { return stalling || stopping; });
    return stalling;
}

bool LoopbackTlsServer::waitUntilTrickling()
{
    std::unique_lock<std::mutex> guard (mutex);
    changed.wait (guard, [this] { return trickling || stopping; });
    return trickling;
}

bool LoopbackTlsServer::waitUntilPaused()
{
    std::unique_lock<std::mutex> guard (mutex);
    changed.wait (guard, [this] { return paused || stopping; });
    return paused;
}

// Has no effect before the pause begins, since pausing sets the flag anew, so call
// waitUntilPaused() first.
void LoopbackTlsServer::resume()
{
    const std::lock_guard<std::mutex> guard (mutex);
    paused = false;
    changed.notify_all();
}

// Returns at once if no stall or trickle has begun yet, so wait for its start first.
void LoopbackTlsServer::waitUntilQuiet()
{
    std::unique_lock<std::mutex> guard (mutex);
    changed.wait (guard, [this] { return ! stalling && ! trickling; });
}

int LoopbackTlsServer::connectionsLeftByClient() const
{
    const std::lock_guard<std::mutex> guard (mutex);
    return leftByClient;
}

void LoopbackTlsServer::stop()
{
    const std::lock_guard<std::mutex> guard (mutex);
    stopping = true;
    changed.notify_all();
}

void LoopbackTlsServer::serve()
{
    const auto deadline = Clock::now() + serverLifetime;
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            if (stopping || Clock::now() >= deadline)
            {
                // At the deadline the server marks itself stopped, so that test threads blocked in
                // a wait for a stall, trickle or pause wake up instead of hanging.
                stopping = true;
                changed.notify_all();
                return;
            }
        }

        pollfd descriptor { listener, POLLIN, 0 };
        if (poll (&descriptor, 1, pollStepMs) <= 0)
            continue;
        const auto connection = accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        handle (connection);
        close (connection);
    }
}

void LoopbackTlsServer::handle (int socket)
{
    // A client that goes silent makes a blocking read or write fail after 10 seconds, in the
    // handshake too, instead of holding up the only thread.
    const timeval timeout { socketTimeoutSeconds, 0 };
    setsockopt (socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
    setsockopt (socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));
    const auto connectionDeadline = Clock::now() + connectionLifetime;

    std::unique_ptr<SSL, decltype (&SSL_free)> ssl (SSL_new (tls->context), &SSL_free);
    if (ssl == nullptr || SSL_set_fd (ssl.get(), socket) != 1 || SSL_accept (ssl.get()) != 1)
    {
        // A client that rejects the certificate ends up here. OpenSSL's error queue belongs to the
        // thread, so it is emptied before the next connection uses it.
        ERR_clear_error();
        return;
    }

    std::string head;
    while (head.find ("\r\n\r\n") == std::string::npos && head.size() < maxRequestHeadBytes)
    {
        char buffer[1024];
        const auto count = SSL_read (ssl.get(), buffer, sizeof (buffer));
        if (count <= 0)
            return;
        head.append (buffer, (size_t) count);
    }
    // In "GET /big HTTP/1.1" the first space is at 3 and the next at 8, so `pathStart` is 4 and
    // the path is the 4 characters "/big".
    const auto pathStart = head.find (' ') + 1;
    const auto path = head.substr (pathStart, head.find (' ', pathStart) - pathStart);

    Answer answer;
    {
        // The answer is copied, so sending needs no lock and a later setAnswer() affects only
        // later requests.
        const std::lock_guard<std::mutex> guard (mutex);
        ++requests[path];
        if (const auto found = answers.find (path); found != answers.end())
            answer = found->second;
        else
            answer.status = 404;
    }

    // Waits, without sending, until the client leaves, the server stops or the connection's time is up.
    const auto hold = [&]
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            stalling = true;
            changed.notify_all();
        }
        bool left = false;
        while (! left && Clock::now() < connectionDeadline)
        {
            {
                const std::lock_guard<std::mutex> guard (mutex);
                if (stopping)
                    break;
            }
            // Waits with the mutex released, so stop() and the test's queries are not held up.
            left = clientHasLeft (ssl.get(), socket, pollStepMs);
        }
        const std::lock_guard<std::mutex> guard (mutex);
        stalling = false;
        // Counted under the same lock that clears `stalling`, so a test returning from
        // waitUntilQuiet() already sees the new count.
        leftByClient += left ? 1 : 0;
        changed.notify_all();
    };

    if (answer.stallBeforeHead)
        return hold();

    const auto length = answer.announcedLength.value_or (answer.body.size());
    std::string response = "HTTP/1.1 " + std::to_string (answer.status) + " " + reasonPhrase (answer.status) + "\r\n"
                         + "Content-Length: " + std::to_string (length) + "\r\nConnection: close\r\n";
    if (! answer.location.empty())
        response += "Location: " + answer.location + "\r\n";
    response += "\r\n";
    if (! writeAll (ssl.get(), response.data(), response.size()))
        return;

    // A body of 10000 bytes with `stallAfter` 3000 ends at 3000. With a limit of 20000 it stays
    // 10000, the comparisons after the loop do not match, and the answer ends normally.
    auto end = answer.body.size();
    if (answer.stallAfter)
        end = std::min (end, *answer.stallAfter);
    if (answer.closeAfter)
        end = std::min (end, *answer.closeAfter);
    const auto chunk = answer.chunkBytes > 0 ? answer.chunkBytes : std::max<size_t> (end, 1);
    const bool trickle = answer.msBetweenChunks > 0;

    // Waits, without sending, until the test resumes, the server stops or the connection's time is up.
    const auto pause = [&]
    {
        std::unique_lock<std::mutex> guard (mutex);
        paused = true;
        changed.notify_all();
        changed.wait_until (guard, connectionDeadline, [this] { return ! paused || stopping; });
        // After a stop or the deadline nobody else has cleared the flag.
        paused = false;
    };

    for (size_t sent = 0; sent < end;)
    {
        if (answer.pauseAfter && sent == *answer.pauseAfter)
            pause();
        if (trickle)
        {
            // The first chunk goes out at once. The sleep holds no lock, and the stop flag is
            // checked after it, so a stop can be noticed one interval late.
            if (sent > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (answer.msBetweenChunks));
            const std::lock_guard<std::mutex> guard (mutex);
            trickling = true;
            changed.notify_all();
            if (stopping || Clock::now() >= connectionDeadline)
            {
                trickling = false;
                changed.notify_all();
                return;
            }
        }
        // Cuts the chunk at the pause point so that `sent` lands on it exactly, as the equality
        // test above needs. With chunks of 1000, `end` 5000 and a pause after 2500, the counts are
        // 1000, 1000, 500, then 1000, 1000, 500. A pause point at or past `end` is never acted on.
        const auto pauseAt = answer.pauseAfter && sent < *answer.pauseAfter ? *answer.pauseAfter : end;
        const auto count = std::min (chunk, std::min (end, pauseAt) - sent);
        // A write can succeed after the client has gone, as it may only fill the socket's buffer,
        // so a trickle first looks for the close without waiting.
        const bool left = (trickle && clientHasLeft (ssl.get(), socket, 0))
                       || ! writeAll (ssl.get(), answer.body.data() + sent, count);
        if (left)
        {
            const std::lock_guard<std::mutex> guard (mutex);
            trickling = false;
            // A client leaving during an answer without a trickle is not counted.
            leftByClient += trickle ? 1 : 0;
            changed.notify_all();
            return;
        }
        sent += count;
    }
    if (trickle)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        trickling = false;
        changed.notify_all();
    }

    if (answer.stallAfter && end == *answer.stallAfter)
        return hold();
    if (answer.closeAfter && end == *answer.closeAfter)
        return; // cut off without a TLS close: the transfer ends early
    // Sends the TLS close notice, which marks a proper end, before serve() closes the socket.
    SSL_shutdown (ssl.get());
}
