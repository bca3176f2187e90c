// The HTTPS layer on libcurl. Each request runs on a multi handle that the reading thread drives itself,
// in steps of at most 50 ms, so that every wait can be bounded by the time-out and ended by a cancel.
#include "update/HttpClient.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace tovir::update
{
namespace
{
// Longest sleep in one poll, so a cancel set from another thread meanwhile is noticed within about
// this time.
constexpr int stepMs = 50;
constexpr size_t maxBufferedBytes = 65536;

bool initialiseLibrary()
{
    // The static runs the global set-up once, even when several threads arrive together, and keeps
    // the outcome: after a failure every later request fails too.
    static const bool initialised = curl_global_init (CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// One transfer, driven only from start() and read() on the caller's thread; libcurl's callbacks
// run inside those calls, so the buffer and flags need no lock. start() must succeed before read()
// is used. The easy handle keeps this object's address, and the object keeps a reference to the
// client's cancel flag, so the client must outlive it.
class CurlResponse final : public HttpResponse
{
public:
    CurlResponse (const std::atomic<bool>& cancelledFlag, int timeoutMsToUse)
        : cancelled (cancelledFlag), timeoutMs (timeoutMsToUse)
    {
    }

    ~CurlResponse() override
    {
        // The easy handle leaves the multi handle before either is freed, the order libcurl asks
        // for. The null checks cover a start() that failed half-way.
        if (multi != nullptr && easy != nullptr)
            curl_multi_remove_handle (multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup (easy);
        if (multi != nullptr)
            curl_multi_cleanup (multi);
    }

    /** Sends the request and waits for the status and headers; false when no answer came in time. */
    bool start (const juce::String& url, const juce::File& trustedCertificates)
    {
        multi = curl_multi_init();
        easy = curl_easy_init();
        if (multi == nullptr || easy == nullptr || ! configure (url, trustedCertificates)
            || curl_multi_add_handle (multi, easy) != CURLM_OK)
            return false;

        const auto started = nowMs();
        while (! headersComplete && ! finished)
        {
            if (cancelled.load() || nowMs() - started >= timeoutMs)
                return false;
            step();
        }
        // The transfer ended before a final header block, for example on a refused connection.
        if (! headersComplete)
            return false;

        long code = 0;
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &code);
        statusCode = (int) code;
        return true;
    }

    int getStatusCode() const override
    {
        return statusCode;
    }

    int read (void* destination, int maxBytes) override
    {
        if (maxBytes <= 0)
            return 0;

        // The clock restarts with each call, so the time-out bounds one wait for data and not the
        // whole body.
        const auto started = nowMs();
        for (;;)
        {
            if (cancelled.load())
                return -1;

            // Buffered bytes go out before the end or an error is reported, so a transfer that
            // finished in the last step still delivers its tail.
            if (const auto available = buffer.size() - readPosition; available > 0)
            {
                const auto count = std::min (available, (size_t) maxBytes);
                std::memcpy (destination, buffer.data() + readPosition, count);
                readPosition += count;
                if (readPosition == buffer.size())
                    resumeAfterDraining();
                return (int) count;
            }

            if (finished)
                return result == CURLE_OK ? 0 : -1;
            if (nowMs() - started >= timeoutMs)
                return -1;
            step();
        }
    }

private:
    bool configure (const juce::String& url, const juce::File& trustedCertificates)
    {
        // curl_easy_setopt is variadic and reads numbers as long, hence the L suffixes and the
        // cast. It copies these string values, so the temporary texts may go afterwards.
        const auto set = [this] (CURLoption option, auto value) { return curl_easy_setopt (easy, option, value) == CURLE_OK; };
        return set (CURLOPT_URL, url.toRawUTF8())
            && set (CURLOPT_PROTOCOLS_STR, "https")
            && set (CURLOPT_FOLLOWLOCATION, 0L)
            && set (CURLOPT_NOSIGNAL, 1L)
            && set (CURLOPT_CONNECTTIMEOUT_MS, (long) timeoutMs)
            && set (CURLOPT_SSL_VERIFYPEER, 1L)
            && set (CURLOPT_SSL_VERIFYHOST, 2L)
            // A proxy never stands between this machine and itself.
            && set (CURLOPT_NOPROXY, "127.0.0.1,localhost,::1")
            && (trustedCertificates == juce::File()
                || set (CURLOPT_CAINFO, trustedCertificates.getFullPathName().toRawUTF8()))
            && set (CURLOPT_HEADERFUNCTION, &CurlResponse::onHeader)
            && set (CURLOPT_HEADERDATA, this)
            && set (CURLOPT_WRITEFUNCTION, &CurlResponse::onBody)
            && set (CURLOPT_WRITEDATA, this);
    }

    /** Lets the library move data; waits up to one step when nothing new arrived. */
    void step()
    {
        int running = 0;
        const auto bufferedBefore = buffer.size();
        const auto headersBefore = headersComplete;
        if (curl_multi_perform (multi, &running) != CURLM_OK)
        {
            finished = true;
            result = CURLE_RECV_ERROR;
            return;
        }

        int queued = 0;
        // The transfer's final result arrives through this message queue; the buffer may still
        // hold unread bytes at that point.
        while (const auto* message = curl_multi_info_read (multi, &queued))
        {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            {
                finished = true;
                result = message->data.result;
            }
        }

        // Sleeps only when the call above brought nothing new; otherwise the reader could wait up
        // to 50 ms for data already in the buffer.
        if (! finished && buffer.size() == bufferedBefore && headersComplete == headersBefore)
            curl_multi_poll (multi, nullptr, 0, stepMs, nullptr);
    }

    void resumeAfterDraining()
    {
        // Buffer and flag are reset before the transfer resumes, because resuming can call onBody
        // at once: it appends to this buffer and may pause again, and a later reset would lose
        // both.
        buffer.clear();
        readPosition = 0;
        if (paused)
        {
            paused = false;
            curl_easy_pause (easy, CURLPAUSE_CONT); // may hand over the held-back data at once
        }
    }

    static size_t onHeader (char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<CurlResponse*> (user);
        const auto length = size * count;
        // The empty line ends a header block; informational (1xx) blocks come before the real answer.
        if ((length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n'))
        {
            long code = 0;
            curl_easy_getinfo (self.easy, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200)
                self.headersComplete = true;
        }
        return length;
    }

    static size_t onBody (char* data, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<CurlResponse*> (user);
        const auto length = size * count;
        self.headersComplete = true;

        // Hold the transfer back instead of buffering without bound while the reader is busy.
        const auto buffered = self.buffer.size() - self.readPosition;
        // With 60000 bytes unread, a chunk of 16384 makes 76384 and is refused; libcurl keeps it
        // and offers it again after the resume. An empty buffer takes a chunk of any size, so a
        // pause always leaves unread bytes whose draining ends it.
        if (buffered > 0 && buffered + length > maxBufferedBytes)
        {
            self.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        self.buffer.insert (self.buffer.end(), data, data + length);
        return length;
    }

    const std::atomic<bool>& cancelled;
    const int timeoutMs;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    bool headersComplete = false;
    bool finished = false;
    bool paused = false;
    CURLcode result = CURLE_OK;
    int statusCode = 0;
    std::vector<char> buffer;
    size_t readPosition = 0;
};

class CurlHttpClient final : public HttpClient
{
public:
    explicit CurlHttpClient (const juce::File& trustedCertificatesToUse)
        : trustedCertificates (trustedCertificatesToUse)
    {
    }

    std::unique_ptr<HttpResponse> get (const juce::String& url, int timeoutMs) override
    {
        if (cancelled.load() || ! initialiseLibrary())
            return nullptr;

        auto response = std::make_unique<CurlResponse> (cancelled, timeoutMs);
        if (! response->start (url, trustedCertificates))
            return nullptr;
        return response;
    }

    void cancel() override
    {
        cancelled.store (true);
    }

private:
    const juce::File trustedCertificates;
    // Never set back to false: a cancelled client stays cancelled, and get() returns null from
    // then on.
    std::atomic<bool> cancelled { false };
};
} // namespace

std::unique_ptr<HttpClient> createHttpClient (const juce::File& trustedCertificates)
{
    return std::make_unique<CurlHttpClient> (trustedCertificates);
}
} // namespace tovir::update
