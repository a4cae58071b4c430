#include "transfer/fetch_url_text.h"
#include "transfer/curl_easy.h"
#include "transfer/failure_cause.h"
#include "transfer/url_text.h"

#include "base/text.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>
#include <thread>

#include <curl/curl.h>

namespace {

constexpr long kMaxRedirects = 5;
// Without a floor on speed a server that accepts and then says nothing
// would hold the worker, and the window waiting for it, for good.
constexpr long kTextFetchSilenceLimitSeconds = 60;

struct FetchState {
    CURL* easy = nullptr;
    std::string* text = nullptr;
    std::size_t limit = 0;
    int waitMs = 0;
    bool locationSeen = false;  // in the current header block
    std::string location;       // its value
    bool opened = false;        // the final reply's headers have arrived
    bool full = false;          // we stopped reading on purpose
    bool failed = false;
    bool redirectRefused = false;  // from https to http
};

bool HasValue(std::string_view aHeader)
{
    const auto colon = aHeader.find(':');
    return aHeader.find_first_not_of(" \t\r\n", colon + 1) != std::string_view::npos;
}

std::size_t OnHeader(char* aBuffer, std::size_t aSize, std::size_t aCount, void* aClient)
{
    auto& state = *static_cast<FetchState*>(aClient);
    const std::size_t size = aSize * aCount;
    const std::string_view line(aBuffer, size);
    if (state.opened)
        return size;  // trailers
    if (StartsWithNoCase(line, "http/")) {
        state.locationSeen = false;
        state.location.clear();
    } else if (StartsWithNoCase(line, "location:")) {
        state.locationSeen = HasValue(line);
        try {
            state.location = TrimControl(line.substr(9));
        } catch (...) {
            return 0;
        }
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(state.easy, CURLINFO_RESPONSE_CODE, &status);
        // Interim replies and redirects that curl follows are not the reply.
        const bool followed = status >= 300 && status < 400 && state.locationSeen;
        if (followed) {
            char* from = nullptr;
            curl_easy_getinfo(state.easy, CURLINFO_EFFECTIVE_URL, &from);
            // From https, a target that cannot be read is refused too.
            std::string to;
            try {
                to = from ? ResolveReference(from, state.location) : "";
            } catch (...) {
                return 0;
            }
            if (from && LosesTls(from, to)) {
                state.redirectRefused = true;
                return 0;  // curl ends the transfer before it follows
            }
        }
        if (status >= 200 && !followed) {
            state.opened = true;
            if (state.waitMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(state.waitMs));
        }
    }
    return size;
}

std::size_t OnWrite(char* aData, std::size_t aSize, std::size_t aCount, void* aClient)
{
    auto& state = *static_cast<FetchState*>(aClient);
    const std::size_t size = aSize * aCount;
    try {
        const std::size_t take = std::min(size, state.limit - state.text->size());
        state.text->append(aData, take);
    } catch (...) {
        state.failed = true;
        return 0;
    }
    if (state.text->size() >= state.limit) {
        state.full = true;
        return 0;  // the rest is not wanted: curl ends the transfer here
    }
    return size;
}

int OnProgress(void* aAbort, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(aAbort)->load() ? 1 : 0;
}

constexpr int kPollTimeoutMs = 1000;

struct MultiDeleter {
    void operator()(CURLM* aMulti) const { curl_multi_cleanup(aMulti); }
};

}  // namespace

// Shows the running multi handle to TFetchAbort::Abort for as long as the
// fetch runs, and hides it before the handle goes.
class TFetchAbortAttachment {
public:
    TFetchAbortAttachment(TFetchAbort* aAbort, CURLM* aMulti) : mAbort(aAbort)
    {
        if (mAbort != nullptr) {
            std::lock_guard lock(mAbort->mMutex);
            mAbort->mMulti = aMulti;
        }
    }
    ~TFetchAbortAttachment()
    {
        if (mAbort != nullptr) {
            std::lock_guard lock(mAbort->mMutex);
            mAbort->mMulti = nullptr;
        }
    }
    TFetchAbortAttachment(const TFetchAbortAttachment&) = delete;
    TFetchAbortAttachment& operator=(const TFetchAbortAttachment&) = delete;

private:
    TFetchAbort* mAbort;
};

void TFetchAbort::Abort()
{
    mAborted = true;
    std::lock_guard lock(mMutex);
    if (mMulti != nullptr)
        curl_multi_wakeup(static_cast<CURLM*>(mMulti));
}

TFetchResult FetchURLText(const std::string& aURL, std::string& aText, std::size_t aBufferSize,
                          int aConnectTimeoutMs, int aWaitMs, const std::atomic<bool>* aAbort,
                          TFetchAbort* aAbortNow, std::string* aCause)
{
    aText.clear();
    if (aCause)
        aCause->clear();
    const CurlEasy easy{curl_easy_init()};
    if (!easy)
        return TFetchResult::NoHandle;

    FetchState state;
    state.easy = easy.get();
    state.text = &aText;
    state.limit = aBufferSize;
    state.waitMs = aWaitMs;

    CURL* handle = easy.get();
    const std::string address = NormalizeAddress(aURL);
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // The header callback refuses each step from https to http; from an
    // https start curl itself then follows nothing but https.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR,
                     StartsWithNoCase(address, "https://") ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    SetCommonOptions(handle);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kTextFetchSilenceLimitSeconds);
    if (aConnectTimeoutMs > 0)
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(aConnectTimeoutMs));
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &OnWrite);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);
    if (aAbort != nullptr) {
        // curl asks at least once a second, also while the line is silent.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, aAbort);
    }

    // The multi interface only for its wake-up: Abort ends the wait at once.
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        return TFetchResult::NoHandle;
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    {
        const TFetchAbortAttachment attached(aAbortNow, multi.get());
        int running = 1;
        while (running > 0 && (aAbortNow == nullptr || !aAbortNow->Aborted())) {
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
                break;
            if (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, kPollTimeoutMs, nullptr) != CURLM_OK)
                break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
                result = message->data.result;
    }
    curl_multi_remove_handle(multi.get(), handle);
    if (state.full || (result == CURLE_OK && !state.failed))
        return TFetchResult::Ok;
    aText.clear();
    const bool cancelled =
        (aAbort != nullptr && aAbort->load()) || (aAbortNow != nullptr && aAbortNow->Aborted());
    if (aCause && !cancelled && !state.redirectRefused) {
        TFailureFacts facts;
        facts.result = result;
        curl_easy_getinfo(handle, CURLINFO_HTTP_CONNECTCODE, &facts.connectStatus);
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &facts.osErrno);
        facts.errorText = errorBuffer;
        facts.host = HostOf(address);
        *aCause = FailureCause(facts);
    }
    if (state.redirectRefused)
        return TFetchResult::RedirectRefused;
    return state.opened || state.failed ? TFetchResult::ReadFailed : TFetchResult::OpenFailed;
}
