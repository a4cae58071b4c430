#pragma once
// How one operation of the worker ended: set by the worker on every way out,
// read by the front ends once Terminado is set.

#include <cstdint>
#include <string>

enum class TOutcomeCode : std::uint8_t {
    Done,       // the operation did its work
    Cancelled,  // Cancelado was set before it ended
    // The configuration ended without a usable info file (or, for the two
    // signature codes, a download found its copy no longer signed); detail
    // as TEarlyEnd's aDetail.
    NoInfoAddress,
    ServiceGaveNoAddress,
    PrivateFolderRefused,
    InfoFileNotFetched,
    InfoFileTruncated,
    InfoSignatureRefused,
    SignedInfoRefused,
    FileFailed,     // a listed file failed its attempts; detail: the last reason
    LaunchRefused,  // a program was not started; detail: LaunchProblem
    Error,          // an error ended the operation midway; detail: its text
};

struct TOutcome {
    TOutcomeCode code = TOutcomeCode::Done;
    std::string detail;  // why, as the layer that failed said it; "" for Done
    std::string file;    // the file or address it concerns, "" when none
};
