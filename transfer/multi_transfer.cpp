#include "transfer/multi_transfer.h"

#include "transfer/curl_easy.h"
#include "transfer/local_files.h"
#include "transfer/range_reply.h"
#include "transfer/url_text.h"

#include "base/text.h"
#include "components/block_digest.h"
#include "platform/block_writer.h"
#include "platform/posix_util.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <curl/curl.h>

namespace {

constexpr long kReceiveBufferSize = 512 * 1024;
constexpr int kPollTimeoutMs = 5000;  // only a bound on one wait: Abort wakes it at once

std::string RangeText(std::uint64_t aFirst, std::uint64_t aEnd)
{
    return std::to_string(aFirst) + "-" + std::to_string(aEnd - 1);
}

}  // namespace

struct TRangedCallbacks {
    static std::size_t OnHeader(char* aBuffer, std::size_t aSize, std::size_t aCount, void* aClient);
    static std::size_t OnWrite(char* aData, std::size_t aSize, std::size_t aCount, void* aClient);
    static curl_socket_t OnOpenSocket(void* aClient, curlsocktype aPurpose, curl_sockaddr* aAddress);
};

// One connection's request: a range of the file (or, after a fallback, the
// whole of it) and the writer that puts its bytes at their offset.
struct TRangedTransfer::Part {
    TRangedTransfer* owner = nullptr;
    CurlEasy easy{curl_easy_init()};
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers{nullptr, &curl_slist_free_all};
    std::string rangeText;            // curl keeps the pointer
    std::optional<TByteRange> range;  // empty: the whole file, without a Range header
    bool openEnded = false;           // asked "0-" before the size was known; cut at the range's end
    bool added = false;
    bool accepted = false;  // its reply is the partial reply asked for
    bool complete = false;
    std::uint64_t received = 0;
    std::unique_ptr<TBlockWriter> writer;
    std::string etag, lastModified, contentRange;  // of the reply whose headers are arriving
};

TRangedTransfer::TRangedTransfer(void* aMulti, const TBinding& aBinding, TDownLoadURL& aSender,
                                 const TDownLoadURL::TDownloadProgressEvent& aHandler,
                                 TRangedSettings aSettings)
    : mMulti(aMulti),
      mBinding(aBinding),
      mSender(aSender),
      mHandler(aHandler),
      mSettings(std::move(aSettings))
{
}

TRangedTransfer::~TRangedTransfer()
{
    for (const auto& part : mParts)
        if (part->added)
            curl_multi_remove_handle(static_cast<CURLM*>(mMulti), part->easy.get());
    // The writers go before the digest their sink hands blocks to.
    for (const auto& part : mParts)
        part->writer.reset();
}

std::vector<TByteRange> TRangedTransfer::Ranges() const
{
    std::vector<TByteRange> ranges;
    for (const auto& part : mParts)
        ranges.push_back(part->range.value_or(TByteRange{0, mTotal.value_or(part->received)}));
    return ranges;
}

TRangedTransfer::TOutcome TRangedTransfer::Run()
{
    std::optional<TByteRange> leading;
    if (mSettings.expectedSize) {
        // A listed size plans the ranges before the first reply; a file too
        // small for two goes in one piece without a request of its own.
        const auto plan = PlanRanges(*mSettings.expectedSize, mSettings.connections, mSettings.leastRange);
        if (plan.size() < 2)
            return TOutcome::Whole;
        leading = plan.front();
    }
    if (!Notify(0, TURLDownloadStatus::dsFindingResource, HostOf(mSettings.address)))
        Fail();
    AddPart(leading.value_or(TByteRange{0, 0}), !leading);
    const bool completed = Drive();
    if (mCallbackError) {
        mParts.clear();
        std::rethrow_exception(mCallbackError);
    }
    if (mWhole && !mCommitted)
        return TOutcome::Whole;
    if (!completed || Stopped())
        Fail();
    Finish();
    return TOutcome::Done;
}

TRangedTransfer::Part& TRangedTransfer::AddPart(std::optional<TByteRange> aRange, bool aOpenEnded)
{
    auto part = std::make_unique<Part>();
    part->owner = this;
    part->range = aRange;
    part->openEnded = aOpenEnded;
    CURL* easy = part->easy.get();
    if (!easy)
        Fail();
    curl_easy_setopt(easy, CURLOPT_URL, mSettings.address.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    SetCommonOptions(easy);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Later ranges wait for the first connection to learn whether it can
    // carry them all (HTTP/2) rather than open their own at once.
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    // The stall rule holds for each connection, not only for their sum.
    if (mSettings.rangeSilenceLimit.count() > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(mSettings.rangeSilenceLimit.count()));
    }
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &TRangedCallbacks::OnOpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TRangedCallbacks::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, part.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TRangedCallbacks::OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, part.get());
    if (aRange) {
        part->rangeText = aOpenEnded ? "0-" : RangeText(aRange->first, aRange->End());
        curl_easy_setopt(easy, CURLOPT_RANGE, part->rangeText.c_str());
        // The first request has no validator to guard it yet; it is the one
        // every later range is checked against.
        if (!mValidator.empty()) {
            part->headers.reset(curl_slist_append(nullptr, ("If-Range: " + mValidator).c_str()));
            if (!part->headers)
                Fail();
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, part->headers.get());
        }
    }
    if (curl_multi_add_handle(static_cast<CURLM*>(mMulti), easy) != CURLM_OK)
        Fail();
    part->added = true;
    mParts.push_back(std::move(part));
    return *mParts.back();
}

bool TRangedTransfer::Drive()
{
    auto* multi = static_cast<CURLM*>(mMulti);
    while (!Stopped()) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            return false;
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            for (const auto& part : mParts)
                if (part->easy.get() == message->easy_handle) {
                    Done(*part, message->data.result);
                    break;
                }
        }
        if (mWhole && !mCommitted)
            return false;
        if (mFallback && !Stopped()) {
            mPending.clear();
            FallBackToWhole();
            continue;
        }
        if (!mPending.empty() && !Stopped()) {
            for (const TByteRange& range : std::exchange(mPending, {})) {
                Part& part = AddPart(range, false);
                part.writer = std::make_unique<TBlockWriter>(mTarget.Get(), range.first);
            }
            continue;
        }
        HashLeadingParts();
        if (Stopped())
            return false;
        if (AllComplete())
            return true;
        if (running == 0 && !mFallback)
            return false;  // nothing left to run, yet a part is missing
        if (curl_multi_poll(multi, nullptr, 0, kPollTimeoutMs, nullptr) != CURLM_OK)
            return false;
    }
    return false;
}

void TRangedTransfer::Done(Part& aPart, int aResult)
{
    curl_multi_remove_handle(static_cast<CURLM*>(mMulti), aPart.easy.get());
    aPart.added = false;
    if (mFallback || mStopped || (mWhole && !mCommitted))
        return;
    const auto result = static_cast<CURLcode>(aResult);
    // The leading part asked before the size was known is cut on purpose.
    const bool cut = aPart.openEnded && aPart.range && aPart.received == aPart.range->length;
    if (result != CURLE_OK && !cut) {
        if (aPart.range && aPart.accepted)
            NoteFailure("the range of bytes " + RangeText(aPart.range->first, aPart.range->End())
                        + " ended after " + std::to_string(aPart.received) + " of "
                        + std::to_string(aPart.range->length) + " bytes");
        else
            mStopped = true;
        return;
    }
    if (!aPart.accepted) {
        // An empty file in one piece never calls the writer.
        if (!aPart.range && mCommitted) {
            aPart.accepted = true;
        } else {
            mStopped = true;
            return;
        }
    }
    const std::uint64_t length = aPart.range ? aPart.range->length : aPart.received;
    if (aPart.received != length) {
        NoteFailure("the range of bytes " + RangeText(aPart.range->first, aPart.range->End())
                    + " ended after " + std::to_string(aPart.received) + " of " + std::to_string(length)
                    + " bytes");
        return;
    }
    if (!aPart.range)
        mTotal = aPart.received;
    if (aPart.writer && !aPart.writer->Flush()) {
        NoteFailure("cannot write " + mSettings.filename + ": " + ErrnoText(errno));
        return;
    }
    aPart.complete = true;
}

bool TRangedTransfer::AllComplete() const
{
    return std::all_of(mParts.begin(), mParts.end(), [](const auto& aPart) { return aPart->complete; });
}

// The end of one reply's headers: whether its body is to be taken.
bool TRangedTransfer::EndOfHeaders(Part& aPart)
{
    CURL* easy = aPart.easy.get();
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200)
        return true;  // an interim reply: the real one follows
    curl_off_t announced = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    const std::string validator = RangeValidator(aPart.etag, aPart.lastModified);
    const auto contentRange = ParseContentRange(aPart.contentRange);

    if (!mCommitted) {
        // The first reply decides. Anything but its partial reply, with a
        // validator and the size, is left to the one-piece transfer, which
        // knows redirects, errors and whole replies.
        const bool usable =
            status == 206 && contentRange && contentRange->first == 0 && contentRange->total
            && IsUsableValidator(validator)
            && (!mSettings.expectedSize || *contentRange->total == *mSettings.expectedSize)
            && (aPart.openEnded ? contentRange->last + 1 == *contentRange->total
                                : contentRange->last + 1 == aPart.range->End())
            && (announced < 0 || static_cast<std::uint64_t>(announced) == contentRange->last + 1);
        if (!usable) {
            mWhole = true;
            return false;
        }
        mValidator = validator;
        return CommitToRanges(aPart, *contentRange->total);
    }
    if (!aPart.range) {
        // The fallback's whole reply.
        if (status != 200) {
            mStopped = true;
            return false;
        }
        mValidator = validator;
        if (mSettings.byteLimit && announced > 0
            && static_cast<std::uint64_t>(announced) > *mSettings.byteLimit) {
            NoteFailure("the server sent more than " + std::to_string(*mSettings.byteLimit) + " bytes for "
                        + mSettings.messageURL);
            return false;
        }
        aPart.accepted = true;
        return true;
    }
    const TByteRange& range = *aPart.range;
    const bool exact = status == 206 && contentRange && contentRange->first == range.first
                       && contentRange->last + 1 == range.End() && contentRange->total == mTotal
                       && validator == mValidator
                       && (announced < 0 || static_cast<std::uint64_t>(announced) == range.length);
    if (!exact) {
        if (status >= 400 && status != 416) {
            mStopped = true;  // the server fails now: the attempt fails as with one connection
            return false;
        }
        mFallback = true;  // another version, a whole reply, or no ranges after all
        return false;
    }
    aPart.accepted = true;
    return true;
}

bool TRangedTransfer::CommitToRanges(Part& aProbe, std::uint64_t aTotal)
{
    if (mSettings.byteLimit && aTotal > *mSettings.byteLimit) {
        NoteFailure("the server sent more than " + std::to_string(*mSettings.byteLimit) + " bytes for "
                    + mSettings.messageURL);
        return false;
    }
    const auto plan = PlanRanges(aTotal, mSettings.connections, mSettings.leastRange);
    if (plan.size() < 2 && aProbe.openEnded) {
        // Small enough for one connection: this reply is the whole file.
        aProbe.range = TByteRange{0, aTotal};
        aProbe.openEnded = false;
    } else if (plan.empty() || (!aProbe.openEnded && plan.front() != *aProbe.range)) {
        mWhole = true;
        return false;
    } else {
        aProbe.range = plan.front();
    }
    mTotal = aTotal;
    if (!OpenTarget())
        return false;
    mCommitted = true;
    aProbe.accepted = true;
    aProbe.writer = std::make_unique<TBlockWriter>(mTarget.Get(), 0);
    if (mDigest)
        aProbe.writer->SetBlockSink([digest = mDigest.get()](TBlockWriter::TBlock aBlock, std::size_t aSize) {
            return digest->Exchange(std::move(aBlock), aSize);
        });
    if (!Notify(0, TURLDownloadStatus::dsBeginDownloadData, mSettings.messageURL))
        return false;
    // Added once curl has returned: no handle joins the multi handle from
    // inside its callbacks.
    mPending.assign(plan.begin() + 1, plan.end());
    return true;
}

// Opens the target only once the server has accepted ranges; an older
// file at the name is given up only now.
bool TRangedTransfer::OpenTarget()
{
    try {
        mTarget = mSettings.opener ? mSettings.opener() : OpenFilename(mSettings.filename);
    } catch (const std::exception& error) {
        NoteFailure(error.what());
        return false;
    }
    struct stat info {};
    if (::fstat(mTarget.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        NoteFailure("cannot write " + mSettings.filename + ": not a regular file");
        return false;
    }
    if (mTotal && mSettings.freeSpaceProbe) {
        const std::optional<std::uint64_t> free = mSettings.freeSpaceProbe(mTarget.Get());
        const auto held = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
        if (free && *free + held < *mTotal) {
            NoteFailure("cannot write " + mSettings.filename + ": the folder has too little room for "
                        + std::to_string(*mTotal) + " bytes");
            return false;
        }
    }
    if (info.st_size > 0 && ::ftruncate(mTarget.Get(), 0) != 0) {
        NoteFailure("cannot write " + mSettings.filename + ": " + ErrnoText(errno));
        return false;
    }
    if (mSettings.digest != TTargetFile::TDigest::None) {
        mDigest = std::make_unique<TBlockDigest>(TBlockWriter::kBlockSize,
                                                 mSettings.digest == TTargetFile::TDigest::Sha1AndSha256);
        // The later ranges are hashed from the file: read through the open
        // file itself (the target may be open for writing only), never
        // through its name, which someone may have swapped meanwhile.
        const std::string self = "/proc/self/fd/" + std::to_string(mTarget.Get());
        mReader = UniqueFd(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat read {};
        if (!mReader || ::fstat(mReader.Get(), &read) != 0 || read.st_dev != info.st_dev
            || read.st_ino != info.st_ino)
            mDigest.reset();  // the caller then reads the file itself
    }
    return true;
}

// A range came back as something else: every byte of the ranges goes, and
// one connection fetches the whole file from its first byte.
void TRangedTransfer::FallBackToWhole()
{
    mFallback = false;
    mFellBack = true;
    for (const auto& part : mParts)
        if (part->added)
            curl_multi_remove_handle(static_cast<CURLM*>(mMulti), part->easy.get());
    for (const auto& part : mParts)
        part->writer.reset();
    mParts.clear();
    mDigest.reset();
    mHashed = 0;
    mTotal.reset();
    if (::ftruncate(mTarget.Get(), 0) != 0) {
        NoteFailure("cannot write " + mSettings.filename + ": " + ErrnoText(errno));
        return;
    }
    if (mSettings.digest != TTargetFile::TDigest::None)
        mDigest = std::make_unique<TBlockDigest>(TBlockWriter::kBlockSize,
                                                 mSettings.digest == TTargetFile::TDigest::Sha1AndSha256);
    mValidator.clear();
    Part& whole = AddPart(std::nullopt, false);
    whole.writer = std::make_unique<TBlockWriter>(mTarget.Get(), 0);
    if (mDigest)
        whole.writer->SetBlockSink([digest = mDigest.get()](TBlockWriter::TBlock aBlock, std::size_t aSize) {
            return digest->Exchange(std::move(aBlock), aSize);
        });
    Notify(0, TURLDownloadStatus::dsBeginDownloadData, mSettings.messageURL);
}

bool TRangedTransfer::Write(Part& aPart, const char* aData, std::size_t aSize)
{
    if (!aPart.accepted || !aPart.writer)
        return false;
    std::size_t take = aSize;
    if (aPart.range) {
        const std::uint64_t room = aPart.range->length - aPart.received;
        if (aSize > room && !aPart.openEnded) {
            NoteFailure("the server sent more than asked for the range of bytes "
                        + RangeText(aPart.range->first, aPart.range->End()));
            return false;
        }
        take = static_cast<std::size_t>(std::min<std::uint64_t>(aSize, room));
    } else if (mSettings.byteLimit && aPart.received + aSize > *mSettings.byteLimit) {
        NoteFailure("the server sent more than " + std::to_string(*mSettings.byteLimit) + " bytes for "
                    + mSettings.messageURL);
        return false;
    }
    if (take > 0 && !aPart.writer->Append(aData, take)) {
        NoteFailure("cannot write " + mSettings.filename + ": " + ErrnoText(errno));
        return false;
    }
    aPart.received += take;
    if (!Notify(Received(), TURLDownloadStatus::dsDownloadingData, mSettings.messageURL))
        return false;
    // The leading part asked without an end stops where its range ends.
    return take == aSize;
}

// Feeds the digest in file order: the leading part's writer hands over its
// blocks as it writes; each later part is read back from the file once it
// and every part before it are complete, so that little is left to read
// after the last byte.
void TRangedTransfer::HashLeadingParts()
{
    if (!mDigest)
        return;
    while (mHashed < mParts.size() && mParts[mHashed]->complete) {
        Part& part = *mParts[mHashed];
        if (mHashed > 0) {
            TBlockDigest::TBlock block(new std::uint8_t[TBlockWriter::kBlockSize]);
            std::uint64_t offset = part.range->first;
            while (offset < part.range->End()) {
                const auto want = static_cast<std::size_t>(
                    std::min<std::uint64_t>(TBlockWriter::kBlockSize, part.range->End() - offset));
                const ssize_t count = ::pread(mReader.Get(), block.get(), want, static_cast<off_t>(offset));
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0) {
                    // Unreadable: the caller reads the file itself.
                    mDigest.reset();
                    return;
                }
                offset += static_cast<std::uint64_t>(count);
                block = mDigest->Exchange(std::move(block), static_cast<std::size_t>(count));
            }
        }
        ++mHashed;
    }
}

void TRangedTransfer::Finish()
{
    for (const auto& part : mParts)
        if (part->writer && !part->writer->Flush()) {
            NoteFailure("cannot write " + mSettings.filename + ": " + ErrnoText(errno));
            Fail();
        }
    HashLeadingParts();
    const std::uint64_t total = mTotal.value_or(Received());
    if (!Notify(total, TURLDownloadStatus::dsEndDownloadData, mSettings.messageURL)) {
        if (mCallbackError)
            std::rethrow_exception(mCallbackError);
        Fail();
    }
    if (mDigest && mHashed == mParts.size()) {
        if (const auto identity = WrittenFileAt(mTarget.Get(), mSettings.filename, total)) {
            for (const auto& part : mParts)
                part->writer.reset();
            mWrittenDigest = mDigest->Finish();
            mWrittenFile = TDownLoadURL::TWrittenFile{*identity, total};
        }
    }
    if (!mTarget.Close()) {
        mWrittenDigest.reset();
        mWrittenFile.reset();
        Fail();
    }
}

std::uint64_t TRangedTransfer::Received() const
{
    std::uint64_t received = 0;
    for (const auto& part : mParts)
        received += part->received;
    return received;
}

bool TRangedTransfer::Notify(std::uint64_t aProgress, TURLDownloadStatus aStatus,
                             const std::string& aText) noexcept
{
    if (!mHandler)
        return !mStopped;
    try {
        bool cancel = false;
        mHandler(mSender, aProgress, mTotal.value_or(0), aStatus, TrimControl(aText), cancel);
        if (cancel)
            mStopped = true;
    } catch (...) {
        mCallbackError = std::current_exception();
        mStopped = true;
    }
    return !mStopped;
}

void TRangedTransfer::NoteFailure(std::string aReason)
{
    if (mFailReason.empty())
        mFailReason = std::move(aReason);
    mStopped = true;
}

bool TRangedTransfer::Stopped() const
{
    return mStopped || mBinding.Aborted();
}

void TRangedTransfer::Fail()
{
    for (const auto& part : mParts)
        if (part->added) {
            curl_multi_remove_handle(static_cast<CURLM*>(mMulti), part->easy.get());
            part->added = false;
        }
    for (const auto& part : mParts)
        part->writer.reset();
    mDigest.reset();
    mTarget.Close();
    throw TransferError("Error downloading URL: " + mSettings.messageURL
                        + (mFailReason.empty() ? "" : ": " + mFailReason));
}

std::size_t TRangedCallbacks::OnHeader(char* aBuffer, std::size_t aSize, std::size_t aCount, void* aClient)
{
    auto& part = *static_cast<TRangedTransfer::Part*>(aClient);
    auto& self = *part.owner;
    const std::size_t size = aSize * aCount;
    if (self.Stopped() || self.mFallback || (self.mWhole && !self.mCommitted))
        return 0;
    if (part.accepted)
        return size;  // trailers after a chunked body
    try {
        const std::string_view line(aBuffer, size);
        if (line == "\r\n" || line == "\n")
            return self.EndOfHeaders(part) ? size : 0;
        if (StartsWithNoCase(line, "http/")) {
            part.etag.clear();
            part.lastModified.clear();
            part.contentRange.clear();
        } else if (StartsWithNoCase(line, "etag:")) {
            part.etag = TrimControl(line.substr(5));
        } else if (StartsWithNoCase(line, "last-modified:")) {
            part.lastModified = TrimControl(line.substr(14));
        } else if (StartsWithNoCase(line, "content-range:")) {
            part.contentRange = TrimControl(line.substr(14));
        }
        return size;
    } catch (...) {
        self.mCallbackError = std::current_exception();
        self.mStopped = true;
        return 0;
    }
}

std::size_t TRangedCallbacks::OnWrite(char* aData, std::size_t aSize, std::size_t aCount, void* aClient)
{
    auto& part = *static_cast<TRangedTransfer::Part*>(aClient);
    auto& self = *part.owner;
    const std::size_t size = aSize * aCount;
    if (self.Stopped() || self.mFallback)
        return 0;
    try {
        return self.Write(part, aData, size) ? size : 0;
    } catch (...) {
        self.mCallbackError = std::current_exception();
        self.mStopped = true;
        return 0;
    }
}

curl_socket_t TRangedCallbacks::OnOpenSocket(void* aClient, curlsocktype aPurpose, curl_sockaddr* aAddress)
{
    auto& self = *static_cast<TRangedTransfer*>(aClient);
    const curl_sockaddr* address = aAddress;
    if (self.Stopped())
        return CURL_SOCKET_BAD;
    if (aPurpose == CURLSOCKTYPE_IPCXN && !self.Notify(self.Received(), TURLDownloadStatus::dsConnecting, ""))
        return CURL_SOCKET_BAD;
    // Close-on-exec: the program later starts other programs.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}
