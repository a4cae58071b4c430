#pragma once
// One file fetched as several byte ranges at once, through one curl multi
// handle that drives an easy handle per range: for servers that cap each
// connection. The first request asks for the leading range; only a partial
// reply with a validator and the whole file's size commits the transfer to
// ranges. Every other range is then asked for with If-Range on that
// validator and written at its offset into the one target descriptor.
//
// A first reply that does not allow ranges leaves the target untouched and
// the caller fetches the file in one piece as usual. A later range answered
// with anything but its own partial reply of the same version throws away
// every byte of the ranges and fetches the whole file again over one
// connection, in the same transfer: no file mixes two versions.

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/file_digests.h"
#include "transfer/download_url.h"
#include "transfer/range_plan.h"
#include "transfer/target_file.h"

struct TRangedSettings {
    std::string address;     // the web address fetched
    std::string messageURL;  // the address named in errors
    std::string filename;
    TDownLoadURL::TTargetOpener opener;  // empty: filename, without following a link
    int connections = 2;
    std::uint64_t leastRange = 0;  // no range is shorter, so smaller files go in one piece
    std::optional<std::uint64_t> byteLimit;
    std::optional<std::uint64_t> expectedSize;
    TDownLoadURL::TFreeSpaceProbe freeSpaceProbe;
    std::chrono::seconds rangeSilenceLimit{0};  // per connection; 0: none
    TTargetFile::TDigest digest = TTargetFile::TDigest::None;
};

class TRangedTransfer {
public:
    TRangedTransfer(void* aMulti, const TBinding& aBinding, TDownLoadURL& aSender,
                    const TDownLoadURL::TDownloadProgressEvent& aHandler, TRangedSettings aSettings);
    ~TRangedTransfer();
    TRangedTransfer(const TRangedTransfer&) = delete;
    TRangedTransfer& operator=(const TRangedTransfer&) = delete;

    enum class TOutcome {
        Whole,  // the server did not offer ranges: fetch the file in one piece; nothing was written
        Done,   // the file is complete at the target
    };
    // Throws TransferError on failure, cancel or abort, or what the handler
    // threw.
    TOutcome Run();

    // After Done: the digests of the file as written, when they were asked
    // for and the file at the name is still the one written.
    std::optional<TFileDigestTexts>& WrittenDigest() { return mWrittenDigest; }
    const std::optional<TDownLoadURL::TWrittenFile>& WrittenFile() const { return mWrittenFile; }
    // The validator of the reply whose bytes are in the file.
    const std::string& Validator() const { return mValidator; }
    // The ranges the file came in; one when it fell back to one connection.
    std::vector<TByteRange> Ranges() const;

private:
    struct Part;
    Part& AddPart(std::optional<TByteRange> aRange, bool aOpenEnded);
    bool Drive();
    void Done(Part& aPart, int aResult);
    bool EndOfHeaders(Part& aPart);
    bool CommitToRanges(Part& aProbe, std::uint64_t aTotal);
    bool OpenTarget();
    void FallBackToWhole();
    bool Write(Part& aPart, const char* aData, std::size_t aSize);
    void HashLeadingParts();
    bool AllComplete() const;
    void Finish();
    bool Notify(std::uint64_t aProgress, TURLDownloadStatus aStatus, const std::string& aText) noexcept;
    [[noreturn]] void Fail();
    void NoteFailure(std::string aReason);
    bool Stopped() const;
    std::uint64_t Received() const;

    friend struct TRangedCallbacks;  // curl's callbacks, beside the curl headers

    void* const mMulti;
    const TBinding& mBinding;
    TDownLoadURL& mSender;
    const TDownLoadURL::TDownloadProgressEvent mHandler;
    const TRangedSettings mSettings;

    std::vector<std::unique_ptr<Part>> mParts;
    std::vector<TByteRange> mPending;     // ranges planned, their requests not yet made
    std::optional<std::uint64_t> mTotal;  // the file's size, once a reply said it
    std::string mValidator;
    UniqueFd mTarget;
    UniqueFd mReader;  // the target opened again for reading, to hash its later ranges
    std::unique_ptr<TBlockDigest> mDigest;
    std::size_t mHashed = 0;  // leading parts whose bytes went to mDigest
    bool mCommitted = false;  // the target is open and the parts run
    bool mWhole = false;      // the first reply allowed no ranges
    bool mFallback = false;   // a range was refused: start over with one connection
    bool mFellBack = false;
    bool mBegun = false;
    bool mStopped = false;
    std::string mFailReason;
    std::exception_ptr mCallbackError;
    std::optional<TFileDigestTexts> mWrittenDigest;
    std::optional<TDownLoadURL::TWrittenFile> mWrittenFile;
};
