#pragma once
// Reading the info file's local copy (engine/checked_info_file.cpp).

#include <optional>
#include <string>

#include "engine/download_data.h"
#include "engine/ini_reader.h"
#include "engine/worker_host.h"

// The reader of aDownloadData's ArchIniLocal; with aPublicKey, only after its
// signature has been checked against the copy in the private folder (empty
// when refused, reported as TEarlyEnd::InfoSignatureRefused), and after the
// file has shown that it belongs at the record's ArchIniRemoto (and to
// aReleaseAsked, the release number the configuration asked the info service
// for, "" when the address was found another way) and is not older than one
// accepted there before (empty when not, reported as
// TEarlyEnd::SignedInfoRefused).
std::optional<TIniReader> ReadCheckedInfoFile(TDownloadData& aDownloadData, TWorkerHost& aHost,
                                              const std::string& aPublicKey,
                                              const std::string& aReleaseAsked);
