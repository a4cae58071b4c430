#pragma once
// The one record through which the window and the worker talk.
//
// Thread safety: every flag and figure is an atomic, and every text sits
// behind one mutex that is held only to copy the text in or out, so a reader
// never sees a half-written value and the worker is never held up for long.
// Readers get copies. Several fields read one after another are not a
// consistent snapshot; the window recomputes its display on each update.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/outcome.h"
#include "platform/folder_handle.h"
#include "platform/verified_file.h"
#include "transfer/url_download_status.h"

enum class TWebOperation : std::uint8_t {
    twoConfiguration = 0,  // find, fetch and read the info file; fetch a newer wizard
    twoDownloader = 1,     // start the newer wizard fetched by the configuration
    twoDownload = 2,       // download, verify and place every listed file
    twoInstall = 3,        // start the product's setup program
};

// The setup program or the newer wizard as it was verified, held open from
// that check until it is started.
struct TVerifiedProgram {
    TVerifiedFile file;
    std::string localName;  // its name inside its folder, "/"-separated
    std::string sha1;       // the digests it matched; "" when none was listed
    std::string sha256;
};

// One field of the record. Flags, figures and enumerations are atomics
// that never lock. Texts and shared handles are copied in and out under the
// record's one mutex, passed in by the record, and a value replaced is freed
// only once the mutex is released.
template <typename T, bool = std::is_trivially_copyable_v<T>> class TDataField {
public:
    TDataField() = default;
    explicit TDataField(T aInitial) : mValue(aInitial) {}
    T Get(std::mutex&) const { return mValue.load(); }
    void Set(std::mutex&, T aValue) { mValue.store(aValue); }

private:
    static_assert(std::atomic<T>::is_always_lock_free, "a figure the worker may never wait for");
    std::atomic<T> mValue{};
};

template <typename T> class TDataField<T, false> {
public:
    T Get(std::mutex& aMutex) const
    {
        std::lock_guard lock(aMutex);
        return mValue;
    }
    void Set(std::mutex& aMutex, T aValue)
    {
        T old;  // freed outside the lock
        std::lock_guard lock(aMutex);
        std::swap(old, mValue);
        mValue = std::move(aValue);
    }

private:
    T mValue{};
};

// The field mNAME of the record with its property NAME() / SetNAME(), as a
// line of its own; any further argument is the field's first value.
#define DOWNLOAD_DATA_FIELD(aType, aName, ...)                                                               \
public:                                                                                                      \
    aType aName() const                                                                                      \
    {                                                                                                        \
        return m##aName.Get(mTextMutex);                                                                     \
    }                                                                                                        \
    void Set##aName(aType aValue)                                                                            \
    {                                                                                                        \
        m##aName.Set(mTextMutex, std::move(aValue));                                                         \
    }                                                                                                        \
                                                                                                             \
private:                                                                                                     \
    TDataField<aType> m##aName{__VA_ARGS__};

class TDownloadData {
public:
    TDownloadData() = default;
    TDownloadData(const TDownloadData&) = delete;
    TDownloadData& operator=(const TDownloadData&) = delete;

    DOWNLOAD_DATA_FIELD(TWebOperation, Operacion, TWebOperation::twoConfiguration)
    DOWNLOAD_DATA_FIELD(std::string, Mensaje)
    DOWNLOAD_DATA_FIELD(bool, Result)
    // Stored last by the worker: once the window reads true, every result is visible.
    DOWNLOAD_DATA_FIELD(bool, Terminado)
    DOWNLOAD_DATA_FIELD(std::int32_t, VersionLocal)
    DOWNLOAD_DATA_FIELD(std::string, CarpetaOrigen)
    DOWNLOAD_DATA_FIELD(std::string, CarpetaDestino)
    DOWNLOAD_DATA_FIELD(std::string, ArchSetup)
    DOWNLOAD_DATA_FIELD(std::string, ArchIniLocal)
    DOWNLOAD_DATA_FIELD(std::string, ArchIniRemoto)
    DOWNLOAD_DATA_FIELD(bool, Restart)
    DOWNLOAD_DATA_FIELD(std::string, ArchivoDown)
    DOWNLOAD_DATA_FIELD(std::string, ArchivoHash)
    DOWNLOAD_DATA_FIELD(std::string, ArchivoDownloader)
    DOWNLOAD_DATA_FIELD(std::string, CarpetaDownloader)
    DOWNLOAD_DATA_FIELD(std::int32_t, Total)
    DOWNLOAD_DATA_FIELD(std::int32_t, Number)
    DOWNLOAD_DATA_FIELD(bool, MostrarProgreso)
    // Byte figures are 64-bit: files of 4 GiB and more are common.
    DOWNLOAD_DATA_FIELD(std::uint64_t, ArchProgreso)
    DOWNLOAD_DATA_FIELD(std::uint64_t, ArchProgresoMax)
    DOWNLOAD_DATA_FIELD(bool, Cancelado)
    DOWNLOAD_DATA_FIELD(std::string, Line1)
    DOWNLOAD_DATA_FIELD(std::string, Link)
    DOWNLOAD_DATA_FIELD(std::string, InfoLink)
    DOWNLOAD_DATA_FIELD(std::string, TotalFiles)
    DOWNLOAD_DATA_FIELD(std::string, InfoSize)
    DOWNLOAD_DATA_FIELD(double, Size)
    DOWNLOAD_DATA_FIELD(std::string, End1)
    DOWNLOAD_DATA_FIELD(std::string, End2)
    DOWNLOAD_DATA_FIELD(double, Acumulado)
    DOWNLOAD_DATA_FIELD(double, AcumuladosEnteros)
    DOWNLOAD_DATA_FIELD(std::uintptr_t, MainHandle)
    DOWNLOAD_DATA_FIELD(TURLDownloadStatus, StatusCode, TURLDownloadStatus::dsFindingResource)
    DOWNLOAD_DATA_FIELD(std::string, StatusText)
    // Ticks in milliseconds; 0 means "none yet".
    DOWNLOAD_DATA_FIELD(double, TAcumStart)
    DOWNLOAD_DATA_FIELD(double, TStart)
    DOWNLOAD_DATA_FIELD(bool, Redirect)
    DOWNLOAD_DATA_FIELD(std::string, URLRedirected)
    DOWNLOAD_DATA_FIELD(std::string, DownloadingURL)
    DOWNLOAD_DATA_FIELD(std::string, LastCacheURL)

    // Resume and skip, off unless a release asks for them: the info file's
    // [Downloads] "Resume" is "1".
    DOWNLOAD_DATA_FIELD(bool, Resume)
    // Bytes that count as received without this run having fetched them, for
    // estimates that go by this run's rate: of the current file (held from an
    // earlier attempt or run), and of the files already counted in Acumulado.
    DOWNLOAD_DATA_FIELD(std::uint64_t, ArchHeld)
    DOWNLOAD_DATA_FIELD(double, AcumHeld)

    // Signed releases only (a vendor key built in), empty otherwise: why a
    // fetched newer wizard is not started; the release goes on.
    DOWNLOAD_DATA_FIELD(std::string, UpdateRefused)

    // Held by the operation that verified the file, for the one that starts
    // it; null when there is none.
    DOWNLOAD_DATA_FIELD(std::shared_ptr<TVerifiedProgram>, VerifiedSetup)
    DOWNLOAD_DATA_FIELD(std::shared_ptr<TVerifiedProgram>, VerifiedWizard)
    // The private temporary folder, held open by the configuration for the
    // operations after it; null before.
    DOWNLOAD_DATA_FIELD(std::shared_ptr<const TFolderHandle>, PrivateFolder)
    // Why the last launch did not start its program; "" when it did or was
    // not asked to.
    DOWNLOAD_DATA_FIELD(std::string, LaunchProblem)

    // How the last operation ended; stored before Terminado.
    DOWNLOAD_DATA_FIELD(TOutcome, Outcome)

private:
    mutable std::mutex mTextMutex;  // guards the text fields and handles; held only to copy
};

#undef DOWNLOAD_DATA_FIELD
