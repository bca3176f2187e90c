#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

/** An HTTPS server on 127.0.0.1 for tests, with a certificate made when it starts, that answers each path
    with a scripted answer. It serves one connection at a time and stops by itself when destroyed or after
    a few minutes, whichever comes first; every stall and trickle is bounded too. */
class LoopbackTlsServer
{
public:
    struct Answer
    {
        int status = 200;
        std::string location {};                  // sent as the Location header when not empty
        std::string body {};
        std::optional<size_t> announcedLength {}; // Content-Length; the body's size when not given
        size_t chunkBytes = 0;                    // 0: the body in one piece
        int msBetweenChunks = 0;
        bool stallBeforeHead = false;             // accept the request and never answer it
        std::optional<size_t> stallAfter {};      // after this many body bytes, send nothing more until the client leaves
        std::optional<size_t> closeAfter {};      // after this many body bytes, close the connection
        std::optional<size_t> pauseAfter {};      // after this many body bytes, send the rest only on resume()
    };

    LoopbackTlsServer();
    ~LoopbackTlsServer();

    /** "127.0.0.1:" and the port. */
    juce::String host() const;
    int port() const { return listeningPort; }

    /** The PEM file of the server's certificate, the only authority a client of this server should trust. */
    juce::File certificateFile() const { return certificate; }

    void setAnswer (const std::string& path, Answer answer);

    /** How many requests arrived for `path`. */
    int requestCount (const std::string& path) const;

    /** Block until a connection is stalling, or trickling; false if the server stopped first. */
    bool waitUntilStalling();
    bool waitUntilTrickling();

    /** Blocks until a connection has paused; false if the server stopped first. */
    bool waitUntilPaused();

    /** Lets the paused connection send the rest of its answer. */
    void resume();

    /** Blocks until no connection stalls or trickles any more (the client left, or the server gave up). */
    void waitUntilQuiet();

    /** How many stalls and trickles ended because the client left, rather than by the server's own limits. */
    int connectionsLeftByClient() const;

    /** Ends every stall and stops answering before the next connection. */
    void stop();

private:
    struct Tls;
    void serve();
    void handle (int socket);

    std::unique_ptr<Tls> tls;
    juce::File certificate;
    int listener = -1;
    int listeningPort = 0;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, Answer> answers;
    std::map<std::string, int> requests;
    bool stalling = false;
    bool trickling = false;
    bool paused = false;
    bool stopping = false;
    int leftByClient = 0;

    std::thread thread;
};
