#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// The small HTTPS layer the update client fetches through, so that its rules (no redirects, time-outs,
// size limits, cancellation) hold whatever library carries the bytes.
namespace tovir::update
{
/** One answered request: its status and a pull stream over its body. Used by one thread at a time. */
class HttpResponse
{
public:
    virtual ~HttpResponse() = default;

    virtual int getStatusCode() const = 0;

    /** Waits until some of the body has arrived and copies at most `maxBytes` of it. Returns the count, 0 at
        the end of the body, or -1 on failure: a transfer error, no data for the request's time-out, or a
        cancelled client. The bytes are the body as sent, never decompressed. */
    virtual int read (void* destination, int maxBytes) = 0;
};

class HttpClient
{
public:
    virtual ~HttpClient() = default;

    /** Sends a GET to an https URL, verifying the server's certificate and following no redirect. Waits at
        most `timeoutMs` for the server to answer with its status and headers; the same time-out bounds every
        later wait for more of the body. Returns null when there is no answer. */
    virtual std::unique_ptr<HttpResponse> get (const juce::String& url, int timeoutMs) = 0;

    /** Callable from any thread: every request in progress and every later one fails within a fraction
        of a second. Used when the owner stops. */
    virtual void cancel() = 0;
};

/** The platform's client. `trustedCertificates` (a PEM file) replaces the system's certificate
    authorities when given; only tests give it, to trust their own loopback server. */
std::unique_ptr<HttpClient> createHttpClient (const juce::File& trustedCertificates = {});
} // namespace tovir::update
