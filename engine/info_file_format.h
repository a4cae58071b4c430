#pragma once
// The info file's layout, shared by the wizard that reads it and by
// downloader-publish that writes it: every section and key name, the FileN
// numbering and the ".rename" rule. A name spelled here once cannot drift
// between the two sides; the round trip in tests/publish holds them together.
//
// Names match without regard to case when read (engine/ini_reader.h); they
// are written as spelled here. A text key is read with the default
// kTextDefault, which reads as empty.

#include <cstddef>
#include <string>
#include <string_view>

// The default every text key is read with: one blank, trimmed to nothing.
inline constexpr const char* kTextDefault = " ";

// [General]: the newest wizard, the setup program, and what ties a signed
// file to where it is published.
inline constexpr const char* kGeneralSection = "General";
inline constexpr const char* kVersionKey = "Version";  // dotted; missing reads as kVersionDefault
inline constexpr const char* kVersionDefault = "0";
inline constexpr const char* kWizardNameKey = "Downloader";
inline constexpr const char* kSetupKey = "Setup";
inline constexpr const char* kWizardPathKey = "Path";  // the wizard's folder, not the release's
// Read only by a wizard with a vendor key built in: the newer wizard's
// SHA-256, and the address and release number a signed file answers, so
// that an older release's genuine file served elsewhere is refused.
inline constexpr const char* kWizardSha256Key = "DownloaderSHA256";
inline constexpr const char* kInfoAddressKey = "InfoAddress";
inline constexpr const char* kReleaseKey = "Release";

// [Downloads]: where the release lives and what it lists.
inline constexpr const char* kDownloadsSection = "Downloads";
inline constexpr const char* kReleasePathKey = "Path";  // the release's folder, not the wizard's
// Resume and skip, off unless the value is exactly kResumeOn.
inline constexpr const char* kResumeKey = "Resume";
inline constexpr const char* kResumeOn = "1";
// Several connections per file and other places holding the same files:
// reserved for the multi-connection transfer, which reads them; a wizard
// without it ignores them.
inline constexpr const char* kConnectionsKey = "Connections";
inline constexpr const char* kMirrorKeyPrefix = "Mirror";

// [Checksum]: FileN = the SHA-1 of release file N as served, 40 upper-case
// hexadecimal digits. [Checksum256]: FileN = its SHA-256, which only a
// wizard with a vendor key checks.
inline constexpr const char* kChecksumSection = "Checksum";
inline constexpr const char* kChecksum256Section = "Checksum256";

// [Size]: FileN = the bytes of release file N, Downloader = those of the
// newer wizard; a transfer stops there (engine/listed_size.h).
inline constexpr const char* kSizeSection = "Size";
inline constexpr const char* kWizardSizeKey = "Downloader";

// [Info]: the texts the window shows.
inline constexpr const char* kInfoSection = "Info";
inline constexpr const char* kLine1Key = "Line1";
inline constexpr const char* kLinkKey = "Link";
inline constexpr const char* kInfoLinkKey = "Info Link";
inline constexpr const char* kTotalFilesKey = "Total Files";
inline constexpr const char* kInfoSizeKey = "Info Size";
inline constexpr const char* kTotalSizeKey = "Size";  // bytes of every release file together
inline constexpr const char* kEnd1Key = "End1";
inline constexpr const char* kEnd2Key = "End2";

// The key of entry aNumber (1-based) in [Downloads], [Checksum],
// [Checksum256] and [Size]: "File" and the number in decimal without
// leading zeros. Entries count from File1 up to the first number missing.
std::string FileKey(std::size_t aNumber);
// The key of the aNumber-th (1-based) other place in [Downloads]: "Mirror1", ...
std::string MirrorKey(std::size_t aNumber);

// The extension that the placement step drops from a listed name.
inline constexpr const char* kRenameExtension = ".rename";

// The name a file listed as aName ends under once verified: aName less a
// final kRenameExtension, compared exactly (case-sensitively, no blanks
// trimmed). The last "/"-separated component must keep something that names
// a file: when dropping the extension would leave it "", "." or "..", aName
// stands unchanged. So ".rename" and "dir/.rename" stay as they are,
// "a.rename.rename" becomes "a.rename", "x.RENAME" and "x.rename " stay.
std::string FinalPathOf(std::string_view aName);
