/*
 * Builds the text of a release's info file, the INI-style file the wizard reads. BuildInfoFile
 * first checks every field against what the reader accepts: UTF-8 without line breaks, value
 * length, web addresses, the version, file names, checksums, unique arrival paths and a total size
 * that fits. It throws invalid_argument on the first refusal. Only then does it write the sections
 * in a fixed order with "\r\n" line ends, leaving out keys whose value is empty, and it refuses a
 * result larger than the reader's limit. OrderReleaseFiles, RefusalOfFileName and
 * DescribeTotalSize serve callers that prepare the description.
 */
#include "publish/info_file_writer.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include "base/text.h"
#include "components/sha256.h"
#include "engine/info_file_format.h"
#include "engine/ini_reader.h"

namespace {

// Every section header and key line ends with it, and a lone one separates each section from the
// next.
constexpr std::string_view kLineEnd = "\r\n";

bool IsBlankChar(char aChar)
{
    return aChar == ' ' || aChar == '\t';
}

std::size_t CountChars(std::string_view aUtf8)
{
    return static_cast<std::size_t>(std::count_if(aUtf8.begin(), aUtf8.end(), [](char aChar) {
        // Counts code points by skipping UTF-8 continuation bytes, so "é" (two bytes) counts as
        // one. Both callers check for valid UTF-8 before counting.
        return (static_cast<unsigned char>(aChar) & 0xC0) != 0x80;
    }));
}

// The reader trims blanks and takes off one pair of enclosing quotes, so a
// value that would lose something that way is written inside double quotes:
// the reader then takes off exactly the quotes we added.
std::string QuotedIfNeeded(const std::string& aValue)
{
    if (aValue.empty())
        return aValue;
    const bool blankEnds = IsBlankChar(aValue.front()) || IsBlankChar(aValue.back());
    // A value with a blank at either end, or one enclosed in a matching pair of ' or " such as
    // 'a', gets an added pair of double quotes. A lone " of one character is left as it is.
    const bool quoteEnds = aValue.size() >= 2 && (aValue.front() == '"' || aValue.front() == '\'')
                           && aValue.back() == aValue.front();
    return blankEnds || quoteEnds ? "\"" + aValue + "\"" : aValue;
}

void CheckText(std::string_view aWhat, const std::string& aValue)
{
    if (!IsValidUtf8(aValue))
        throw std::invalid_argument("cannot write " + std::string(aWhat) + ": the text is not valid UTF-8");
    // The explicit length 3 puts the NUL into the set; a view built from the literal alone would
    // stop before it.
    if (aValue.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw std::invalid_argument("cannot write " + std::string(aWhat)
                                    + ": the text holds a line break or NUL");
    if (CountChars(aValue) > TIniReader::kMaxValueChars)
        throw std::invalid_argument("cannot write " + std::string(aWhat) + ": "
                                    + std::to_string(CountChars(aValue)) + " characters, the wizard reads "
                                    + std::to_string(TIniReader::kMaxValueChars));
}

void CheckWebAddress(std::string_view aWhat, const std::string& aAddress)
{
    CheckText(aWhat, aAddress);
    const bool hasHost = (StartsWithNoCase(aAddress, "http://") && aAddress.size() > 7)
                         || (StartsWithNoCase(aAddress, "https://") && aAddress.size() > 8);
    if (!hasHost || std::any_of(aAddress.begin(), aAddress.end(), [](char aChar) {
            return aChar == ' ' || IsControlByte(aChar);
        }))
        throw std::invalid_argument("cannot use " + std::string(aWhat) + " " + aAddress
                                    + ": not an http:// or https:// address without blanks");
}

// The wizard turns the version into an integer by dropping the dots; a
// present but unreadable version ends its start-up with an error.
void CheckVersion(const std::string& aVersion)
{
    std::string digits;
    // "1.2.10" gives "1210". Leading zeros are dropped before the comparison, and "0.0.0" becomes
    // "0".
    for (char c : aVersion) {
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c != '.')
            throw std::invalid_argument("cannot use wizard version " + aVersion
                                        + ": only digits and dots are allowed");
    }
    if (digits.empty())
        throw std::invalid_argument("cannot use wizard version " + aVersion + ": it holds no digit");
    const auto leading = digits.find_first_not_of('0');
    const std::string significant = leading == std::string::npos ? "0" : digits.substr(leading);
    const std::string limit = std::to_string(std::numeric_limits<std::int32_t>::max());
    // Decimal strings of equal length compare as numbers do, so "2147483648" is refused against
    // "2147483647", while "2147483647" itself passes.
    if (significant.size() > limit.size() || (significant.size() == limit.size() && significant > limit))
        throw std::invalid_argument("cannot use wizard version " + aVersion
                                    + ": too large once its dots are removed");
}

void CheckFileName(std::string_view aWhat, const std::string& aName)
{
    if (const auto refusal = RefusalOfFileName(aName))
        throw std::invalid_argument("cannot list " + std::string(aWhat) + " \"" + aName + "\": " + *refusal);
}

void AppendSection(std::string& aOut, std::string_view aSection)
{
    aOut += '[';
    aOut += aSection;
    aOut += ']';
    aOut += kLineEnd;
}

void AppendKey(std::string& aOut, std::string_view aKey, const std::string& aValue)
{
    // An empty value writes no line at all, so the reader finds the key absent.
    if (aValue.empty())
        return;
    aOut += aKey;
    aOut += '=';
    aOut += QuotedIfNeeded(aValue);
    aOut += kLineEnd;
}

std::string OneDecimal(double aValue)
{
    // Rounds half up to tenths: 1.46 gives 15 tenths, "1.5", and 9.94 gives "9.9".
    const auto tenths = static_cast<std::uint64_t>(aValue * 10 + 0.5);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::optional<std::string> RefusalOfFileName(std::string_view aName)
{
    if (aName.empty())
        return "the name is empty";
    if (!IsValidUtf8(aName))
        return "the name is not valid UTF-8";
    if (IsBlankChar(aName.front()) || IsBlankChar(aName.back()))
        return "the name begins or ends with a blank";
    if (HasControlCharacter(aName))
        return "the name holds a control character";
    for (char c : aName) {
        if (c == '/' || c == '\\')
            return "the name holds a folder separator (\"/\" or \"\\\"); only plain file names are allowed";
        if (c == '#' || c == '?' || c == '%')
            return std::string("the name holds \"") + c
                   + "\", which the download address would read as syntax";
    }
    // The wizard refuses a "." or ".." path component, not dots elsewhere:
    // "setup..old.bin" is a file like any other. With the separators refused
    // above, the whole name is the one component.
    if (aName == "." || aName == ".." || aName == kRenameExtension)
        return "the name is \"" + std::string(aName) + "\"";
    if (aName.front() == '.')
        return "the name starts with \".\", and the wizard refuses hidden files";
    if (CountChars(aName) > TIniReader::kMaxValueChars)
        return "the name is longer than the wizard reads";
    return std::nullopt;
}

std::string DescribeTotalSize(std::size_t aFileCount, std::uint64_t aTotalBytes)
{
    std::string text = std::to_string(aFileCount) + (aFileCount == 1 ? " file, " : " files, ");
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
    if (aTotalBytes < 1024) {
        text += std::to_string(aTotalBytes) + (aTotalBytes == 1 ? " byte" : " bytes");
    } else {
        double value = static_cast<double>(aTotalBytes) / 1024;
        std::size_t unit = 0;
        // Divides by 1024 until the value is below 1024 or the last unit is reached. A total of
        // 1536 bytes in 3 files gives "3 files, 1.5 KB in all", and 125829120 bytes gives "120
        // MB". Sizes beyond PB stay in PB.
        while (value >= 1024 && unit + 1 < std::size(kUnits)) {
            value /= 1024;
            ++unit;
        }
        // One decimal while it says something ("1.5 MB"), whole numbers above ("120 MB").
        text += value < 9.95 ? OneDecimal(value) : std::to_string(static_cast<std::uint64_t>(value + 0.5));
        text += ' ';
        text += kUnits[unit];
    }
    return text + " in all";
}

std::vector<TReleaseFile> OrderReleaseFiles(std::vector<TReleaseFile> aFiles,
                                            const std::vector<std::string>& aOrder, std::string_view aSetup)
{
    std::sort(aFiles.begin(), aFiles.end(),
              [](const TReleaseFile& aLeft, const TReleaseFile& aRight) { return aLeft.name < aRight.name; });
    // Rank 0.. for the names given first, one rank after them for the rest;
    // the stable sort keeps the rest in name order.
    std::map<std::string, std::size_t, std::less<>> rank;
    for (const std::string& name : aOrder) {
        // Before insertion, rank.size() is the next free rank, so aOrder {"c", "a"} ranks c as 0
        // and a as 1. A repeated name fails emplace and throws.
        if (!rank.emplace(name, rank.size()).second)
            throw std::invalid_argument("cannot order the files: \"" + name + "\" is named twice");
        if (std::none_of(aFiles.begin(), aFiles.end(),
                         [&](const TReleaseFile& aFile) { return aFile.name == name; }))
            throw std::invalid_argument("cannot order the files: \"" + name
                                        + "\" is not among the release files");
    }
    // Without an explicit order, the files whose FinalPathOf equals aSetup get rank 0 and come
    // first. The rest keep name order.
    if (aOrder.empty() && !aSetup.empty())
        for (const TReleaseFile& file : aFiles)
            if (FinalPathOf(file.name) == aSetup)
                rank.emplace(file.name, 0);
    const auto rankOf = [&](const TReleaseFile& aFile) {
        const auto found = rank.find(aFile.name);
        // Unranked files get rank.size(), one past every given rank. Files b, a, c with aOrder
        // {"c"} come out as c, a, b.
        return found == rank.end() ? rank.size() : found->second;
    };
    std::stable_sort(aFiles.begin(), aFiles.end(),
                     [&](const TReleaseFile& aLeft, const TReleaseFile& aRight) {
                         return rankOf(aLeft) < rankOf(aRight);
                     });
    return aFiles;
}

std::string BuildInfoFile(const TReleaseDescription& aRelease)
{
    const bool anyWizard =
        !aRelease.wizardVersion.empty() || !aRelease.wizardName.empty() || !aRelease.wizardUrl.empty();
    if (anyWizard) {
        // The three wizard fields go all or none, and a SHA-256 without them is refused below.
        if (aRelease.wizardVersion.empty() || aRelease.wizardName.empty() || aRelease.wizardUrl.empty())
            throw std::invalid_argument("cannot offer a wizard: its version, name and address go together");
        CheckVersion(aRelease.wizardVersion);
        CheckFileName("the wizard", aRelease.wizardName);
    }
    if (!aRelease.wizardSha256.empty()) {
        if (!anyWizard)
            throw std::invalid_argument("cannot give the wizard's SHA-256 without offering a wizard");
        if (!IsSha256Text(aRelease.wizardSha256))
            throw std::invalid_argument("cannot list the wizard's SHA-256: it is not 64 hexadecimal digits");
    }
    std::string wizardUrl = aRelease.wizardUrl;
    while (!wizardUrl.empty() && wizardUrl.back() == '/')
        wizardUrl.pop_back();
    if (anyWizard)
        CheckWebAddress("the wizard's address", wizardUrl);

    std::string baseUrl = aRelease.baseUrl;
    while (!baseUrl.empty() && baseUrl.back() == '/')
        baseUrl.pop_back();
    CheckWebAddress("the release address", baseUrl);

    std::set<std::string, std::less<>> arrivals;
    std::uint64_t totalBytes = 0;
    for (const TReleaseFile& file : aRelease.files) {
        CheckFileName("file", file.name);
        // Arrival paths, as FinalPathOf gives them, must be unique. The same set then serves the
        // setup check below.
        if (!arrivals.insert(FinalPathOf(file.name)).second)
            throw std::invalid_argument("cannot list file \"" + file.name
                                        + "\": another file also arrives as \"" + FinalPathOf(file.name)
                                        + "\"");
        // The SHA-1 column accepts only upper-case hexadecimal, while IsSha256Text decides for
        // SHA-256.
        if (file.sha1.size() != 40 || file.sha1.find_first_not_of("0123456789ABCDEF") != std::string::npos)
            throw std::invalid_argument("cannot list file \"" + file.name
                                        + "\": its checksum is not 40 upper-case hexadecimal digits");
        if (!IsSha256Text(file.sha256))
            throw std::invalid_argument("cannot list file \"" + file.name
                                        + "\": its SHA-256 is not 64 hexadecimal digits");
        // The test is written as a subtraction so that it cannot overflow itself: with totalBytes
        // at the maximum minus 5, a 6-byte file is refused.
        if (file.size > std::numeric_limits<std::uint64_t>::max() - totalBytes)
            throw std::invalid_argument("cannot add up the release size: it overflows");
        totalBytes += file.size;
    }
    if (!aRelease.setup.empty()) {
        CheckFileName("the setup program", aRelease.setup);
        // The setup name is looked up among the arrival paths, not among the listed names.
        if (!arrivals.count(aRelease.setup))
            throw std::invalid_argument("cannot name \"" + aRelease.setup
                                        + "\" as the setup program: no release file arrives under that name");
    }
    const std::string infoSize =
        aRelease.infoSize.empty() ? DescribeTotalSize(aRelease.files.size(), totalBytes) : aRelease.infoSize;
    const std::pair<const char*, const std::string*> texts[] = {
        {"the title", &aRelease.title},
        {"the link", &aRelease.link},
        {"the link caption", &aRelease.infoLink},
        {"the size text", &infoSize},
        {"the first closing text", &aRelease.end1},
        {"the second closing text", &aRelease.end2},
        {"the info file's address", &aRelease.infoAddress},
        {"the release number", &aRelease.release},
    };
    // Every free text goes through the same UTF-8, line-break and length check before writing
    // starts.
    for (const auto& [what, text] : texts)
        CheckText(what, *text);

    std::string out;
    AppendSection(out, kGeneralSection);
    AppendKey(out, kVersionKey, aRelease.wizardVersion);
    AppendKey(out, kWizardNameKey, aRelease.wizardName);
    AppendKey(out, kSetupKey, aRelease.setup);
    AppendKey(out, kWizardPathKey, wizardUrl);
    AppendKey(out, kWizardSha256Key, aRelease.wizardSha256);
    AppendKey(out, kInfoAddressKey, aRelease.infoAddress);
    AppendKey(out, kReleaseKey, aRelease.release);
    out += kLineEnd;
    AppendSection(out, kDownloadsSection);
    AppendKey(out, kReleasePathKey, baseUrl);
    if (aRelease.resume)
        AppendKey(out, kResumeKey, kResumeOn);
    // Only a count above 1 is written; 0 or 1 leaves the key out.
    if (aRelease.connections > 1)
        AppendKey(out, kConnectionsKey, std::to_string(aRelease.connections));
    for (std::size_t i = 0; i < aRelease.mirrors.size(); ++i)
        AppendKey(out, MirrorKey(i + 1), aRelease.mirrors[i]);
    // Files are numbered from 1 in list order here and in the following sections, so the n-th file
    // key of each section belongs to the same file.
    for (std::size_t i = 0; i < aRelease.files.size(); ++i)
        AppendKey(out, FileKey(i + 1), aRelease.files[i].name);
    out += kLineEnd;
    AppendSection(out, kChecksumSection);
    for (std::size_t i = 0; i < aRelease.files.size(); ++i)
        AppendKey(out, FileKey(i + 1), aRelease.files[i].sha1);
    out += kLineEnd;
    AppendSection(out, kChecksum256Section);
    for (std::size_t i = 0; i < aRelease.files.size(); ++i)
        AppendKey(out, FileKey(i + 1), aRelease.files[i].sha256);
    out += kLineEnd;
    AppendSection(out, kSizeSection);
    for (std::size_t i = 0; i < aRelease.files.size(); ++i)
        AppendKey(out, FileKey(i + 1), std::to_string(aRelease.files[i].size));
    // The wizard's size follows the file sizes in the same section, and only when one is given.
    if (aRelease.wizardSize)
        AppendKey(out, kWizardSizeKey, std::to_string(*aRelease.wizardSize));
    out += kLineEnd;
    AppendSection(out, kInfoSection);
    AppendKey(out, kLine1Key, aRelease.title);
    AppendKey(out, kLinkKey, aRelease.link);
    AppendKey(out, kInfoLinkKey, aRelease.infoLink);
    AppendKey(out, kTotalFilesKey, std::to_string(aRelease.files.size()));
    AppendKey(out, kInfoSizeKey, infoSize);
    AppendKey(out, kTotalSizeKey, std::to_string(totalBytes));
    AppendKey(out, kEnd1Key, aRelease.end1);
    AppendKey(out, kEnd2Key, aRelease.end2);
    // The limit is checked on the finished text. The message gives it in MiB by shifting out 20
    // bits, so 1048576 bytes reads as 1.
    if (out.size() > TIniReader::kMaxFileBytes)
        throw std::invalid_argument("cannot describe " + std::to_string(aRelease.files.size())
                                    + " files in one info file: it would be larger than the "
                                    + std::to_string(TIniReader::kMaxFileBytes >> 20)
                                    + " MiB the wizard reads");
    return out;
}
