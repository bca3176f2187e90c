// The HTTPS layer on WinHTTP, the system's client. Requests are synchronous with the time-out on every
// stage (name resolution, connection, sending, each wait for data). A cancel closes the open request
// handles, which is how WinHTTP ends a synchronous call in progress on another thread.
#include "update/HttpClient.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <mutex>
#include <set>

namespace tovir::update
{
namespace
{
struct InternetHandleCloser
{
    void operator() (void* handle) const { ::WinHttpCloseHandle (handle); }
};

using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

/** The request handles in use, shared by the client and its responses: a cancel closes them all, and a
    response closes its own only when the cancel has not. */
class OpenRequests
{
public:
    /** False when the client is cancelled: the request is then closed at once. */
    bool add (HINTERNET request)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (cancelled)
        {
            ::WinHttpCloseHandle (request);
            return false;
        }
        requests.insert (request);
        return true;
    }

    void close (HINTERNET request)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        if (requests.erase (request) > 0)
            ::WinHttpCloseHandle (request);
    }

    void cancel()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        cancelled = true;
        for (auto* request : requests)
            ::WinHttpCloseHandle (request);
        requests.clear();
    }

    bool isCancelled()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return cancelled;
    }

private:
    std::mutex mutex;
    std::set<HINTERNET> requests;
    bool cancelled = false;
};

/** A request handle registered with the open requests, closed through them. */
class Request
{
public:
    Request (std::shared_ptr<OpenRequests> openRequests, HINTERNET requestHandle)
        : requests (std::move (openRequests)), handle (requestHandle)
    {
    }
    ~Request() { requests->close (handle); }
    Request (const Request&) = delete;
    Request& operator= (const Request&) = delete;

    HINTERNET get() const { return handle; }

private:
    const std::shared_ptr<OpenRequests> requests;
    const HINTERNET handle;
};

class WinHttpResponse final : public HttpResponse
{
public:
    WinHttpResponse (InternetHandle sessionToKeep, InternetHandle connectionToKeep,
                     std::unique_ptr<Request> requestToRead, int status)
        : session (std::move (sessionToKeep)), connection (std::move (connectionToKeep)),
          request (std::move (requestToRead)), statusCode (status)
    {
    }

    int getStatusCode() const override
    {
        return statusCode;
    }

    int read (void* destination, int maxBytes) override
    {
        if (maxBytes <= 0)
            return 0;

        // Waits for the next data within the receive time-out; 0 bytes read is the end of the body. A
        // cancel closes the handle, which fails the read in progress and every later one.
        DWORD received = 0;
        if (! ::WinHttpReadData (request->get(), destination, static_cast<DWORD> (maxBytes), &received))
            return -1;
        return static_cast<int> (received);
    }

private:
    // Destroyed in reverse order: the request before its connection and session.
    InternetHandle session;
    InternetHandle connection;
    std::unique_ptr<Request> request;
    const int statusCode;
};

class WinHttpClient final : public HttpClient
{
public:
    explicit WinHttpClient (const juce::File& trustedCertificatesToUse)
        : usesOwnCertificates (trustedCertificatesToUse != juce::File())
    {
    }

    std::unique_ptr<HttpResponse> get (const juce::String& url, int timeoutMs) override
    {
        // The system's certificate store is the only one WinHTTP checks against: a client asked to trust
        // other authorities instead trusts nothing rather than the system's.
        if (openRequests->isCancelled() || usesOwnCertificates)
            return nullptr;

        const std::wstring wideUrl (url.toWideCharPointer());
        URL_COMPONENTS parts {};
        parts.dwStructSize = sizeof (parts);
        parts.dwHostNameLength = static_cast<DWORD> (-1);
        parts.dwUrlPathLength = static_cast<DWORD> (-1);
        parts.dwExtraInfoLength = static_cast<DWORD> (-1);
        if (! ::WinHttpCrackUrl (wideUrl.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS)
            return nullptr;
        const std::wstring host (parts.lpszHostName, parts.dwHostNameLength);
        const std::wstring path = std::wstring (parts.lpszUrlPath, parts.dwUrlPathLength)
                                + std::wstring (parts.lpszExtraInfo, parts.dwExtraInfoLength);

        InternetHandle session (::WinHttpOpen (L"Tovir", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                               WINHTTP_NO_PROXY_BYPASS, 0));
        if (session == nullptr || ! ::WinHttpSetTimeouts (session.get(), timeoutMs, timeoutMs, timeoutMs, timeoutMs))
            return nullptr;

        InternetHandle connection (::WinHttpConnect (session.get(), host.c_str(), parts.nPort, 0));
        if (connection == nullptr)
            return nullptr;

        const auto requestHandle = ::WinHttpOpenRequest (connection.get(), L"GET", path.c_str(), nullptr,
                                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                         WINHTTP_FLAG_SECURE);
        if (requestHandle == nullptr || ! openRequests->add (requestHandle))
            return nullptr;
        auto request = std::make_unique<Request> (openRequests, requestHandle);

        // A redirect is an answer of its own, never followed; the certificate checks stay as they are.
        DWORD redirectPolicy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        if (! ::WinHttpSetOption (request->get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirectPolicy, sizeof (redirectPolicy))
            || ! ::WinHttpSendRequest (request->get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)
            || ! ::WinHttpReceiveResponse (request->get(), nullptr))
            return nullptr;

        DWORD status = 0;
        DWORD size = sizeof (status);
        if (! ::WinHttpQueryHeaders (request->get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                     WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return nullptr;

        return std::make_unique<WinHttpResponse> (std::move (session), std::move (connection), std::move (request),
                                                  static_cast<int> (status));
    }

    void cancel() override
    {
        openRequests->cancel();
    }

private:
    const bool usesOwnCertificates;
    const std::shared_ptr<OpenRequests> openRequests = std::make_shared<OpenRequests>();
};
} // namespace

std::unique_ptr<HttpClient> createHttpClient (const juce::File& trustedCertificates)
{
    return std::make_unique<WinHttpClient> (trustedCertificates);
}
} // namespace tovir::update
