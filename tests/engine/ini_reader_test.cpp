/*
 * Tests the reader of profile-style text files and its number parsing by writing raw bytes into a
 * scratch file, opening a reader on it and checking what ValueExists, ReadString, ReadFloat and
 * Truncated report. Table-driven cases pin down the lookup rules: quotes, blanks, case-insensitive
 * names, duplicates, comments, line ends, encodings and the 2047-character cap. Further tests
 * cover UTF-16 input, files past kMaxFileBytes, strict float conversion with a given separator,
 * and the user's separator under a locale set through LC_ALL.
 */
#include "engine/ini_reader.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Each test gets its own scratch folder; mDir must stay declared after mScratch, because members
// are initialised in declaration order and mDir reads the folder's path.
class IniFileTest : public ::testing::Test {
protected:
    ScratchFolder mScratch;
    const fs::path mDir = mScratch.Path();

    // Every call rewrites the same info.ini, so a test that calls this twice reads only the second
    // set of bytes.
    TIniReader ReaderOf(const std::string& aBytes)
    {
        const fs::path path = mDir / "info.ini";
        WriteFileBytes(path, aBytes);
        return TIniReader(path.string());
    }
};

// ---------------------------------------------------------------------------
// One lookup against one file: the profile-string rules the wizard relies on.

struct ReadCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    // Passed to ReadString when the key is absent; a fallback of " " reads as "" and " 0 \t" reads
    // as " 0", so only trailing blanks are trimmed.
    const char* fallback;
    std::optional<std::string> expected;  // nullopt: the key must be missing and read the default
    std::string expectedMissing = "";     // what a missing key reads
};

// Lets gtest print a failing case by its name rather than dumping its file bytes.
void PrintTo(const ReadCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

// One character past the 2047 cap, so substr(1) is exactly 2047 characters and the full string is
// one too many.
const std::string kLongAscii(2048, 'x');
// Concatenates aCount copies; a count of zero or less gives an empty string.
std::string Repeat(const std::string& aText, int aCount)
{
    std::string out;
    for (int i = 0; i < aCount; ++i)
        out += aText;
    return out;
}

// The row "nul_ends_the_line" uses the s suffix so its embedded NUL stays inside the std::string;
// a plain literal would end the file bytes at "ab".
const ReadCase kReadCases[] = {
    {"double_quotes_removed", "[General]\r\nSetup=\"Setup.exe\"\r\n", "General", "Setup", " ", "Setup.exe"},
    {"single_quotes_removed", "[General]\r\nSetup='My Setup.exe'\r\n", "General", "Setup", " ",
     "My Setup.exe"},
    {"blanks_inside_quotes_kept", "[I]\r\nLine1=\" x \"\r\n", "I", "Line1", " ", " x "},
    {"mismatched_quotes_kept", "[I]\r\nLine1=\"abc'\r\n", "I", "Line1", " ", "\"abc'"},
    {"lone_quote_kept", "[I]\r\nLine1=\"\r\n", "I", "Line1", " ", "\""},
    {"blanks_around_key_and_value", "[I]\r\n \tLine1 \t=  \t Sample Suite 5.2 \t \r\n", "I", "Line1", " ",
     "Sample Suite 5.2"},
    {"value_after_first_equals", "[Info]\r\nLink=http://h/p?a=b=c\r\n", "Info", "Link", " ",
     "http://h/p?a=b=c"},
    {"names_ignore_case", "[gEnErAl]\r\nsetup=s.exe\r\n", "GENERAL", "Setup", " ", "s.exe"},
    {"non_ascii_names_ignore_case",
     "[\xC3\x9C"
     "bersicht]\r\n\xC3\x84nderung=1\r\n",
     "\xC3\xBC"
     "bersicht",
     "\xC3\xA4NDERUNG", " ", "1"},
    {"section_with_blanks", "  [ Info ]  trailing\r\nEnd1=e\r\n", "Info", "End1", " ", "e"},
    {"section_without_bracket", "[Info\r\nEnd1=e\r\n", "Info", "End1", " ", "e"},
    {"empty_value_present", "[Downloads]\r\nFile1=\r\n", "Downloads", "File1", " ", ""},
    {"quoted_empty_value", "[Downloads]\r\nFile1=\"\"\r\n", "Downloads", "File1", " ", ""},
    {"first_duplicate_wins", "[S]\r\nA=1\r\na=2\r\nA=3\r\n", "S", "A", " ", "1"},
    {"sections_merged", "[S]\r\nA=1\r\n[T]\r\nB=2\r\n[s]\r\nC=3\r\nA=4\r\n", "s", "C", " ", "3"},
    {"merged_section_keeps_first", "[S]\r\nA=1\r\n[T]\r\nB=2\r\n[s]\r\nC=3\r\nA=4\r\n", "S", "A", " ", "1"},
    {"same_key_other_section", "[General]\r\nPath=w\r\n[Downloads]\r\nPath=r\r\n", "Downloads", "Path", " ",
     "r"},
    {"comment_ignored", "[S]\r\n;A=1\r\n", "S", "A", " ", std::nullopt},
    {"indented_comment_ignored", "[S]\r\n  ;A=1\r\n", "S", "A", " ", std::nullopt},
    {"key_before_any_section_ignored", "A=1\r\n[S]\r\n", "S", "A", " ", std::nullopt},
    {"line_without_equals_ignored", "[S]\r\nA\r\nB=2\r\n", "S", "A", " ", std::nullopt},
    {"missing_key_blank_default_is_empty", "[S]\r\nA=1\r\n", "S", "Line1", " ", std::nullopt},
    {"missing_key_default_trimmed_at_end", "[S]\r\n", "S", "Version", " 0 \t", std::nullopt, " 0"},
    {"missing_section", "[S]\r\nA=1\r\n", "T", "A", "0", std::nullopt, "0"},
    {"lf_lines", "[S]\nA=1\nB=2\n", "S", "B", " ", "2"},
    {"cr_only_lines", "[S]\rA=1\rB=2\r", "S", "B", " ", "2"},
    {"mixed_line_ends", "[S]\r\n\r\rA=1\n\rB=2", "S", "B", " ", "2"},
    {"utf8_bom_dropped", "\xEF\xBB\xBF[S]\r\nA=1\r\n", "S", "A", " ", "1"},
    {"utf8_kept", "[I]\r\nLine1=Caf\xC3\xA9 \xE2\x82\xAC\r\n", "I", "Line1", " ", "Caf\xC3\xA9 \xE2\x82\xAC"},
    {"windows1252_converted", "[I]\r\nLine1=Caf\xE9 \x80\r\n", "I", "Line1", " ", "Caf\xC3\xA9 \xE2\x82\xAC"},
    {"nul_ends_the_line", "[S]\r\nA=ab\0cd\r\n"s, "S", "A", " ", "ab"},
    {"value_of_2047_kept", "[S]\r\nA=" + kLongAscii.substr(1) + "\r\n", "S", "A", " ", kLongAscii.substr(1)},
    {"value_cut_to_2047", "[S]\r\nA=" + kLongAscii + "\r\n", "S", "A", " ", kLongAscii.substr(1)},
    // Characters, not bytes: 2048 two-byte characters keep 2047 whole ones.
    {"multibyte_value_cut_to_2047_chars", "[S]\r\nA=" + Repeat("\xC3\xA9", 2048) + "\r\n", "S", "A", " ",
     Repeat("\xC3\xA9", 2047)},
    // The quotes go before the cut: 2047 characters between them stay whole.
    {"quoted_value_of_2047_kept", "[S]\r\nA=\"" + kLongAscii.substr(1) + "\"\r\n", "S", "A", " ",
     kLongAscii.substr(1)},
};

// Joins the scratch-file fixture with the parameter, so each case reads its own freshly written
// file.
class IniReadRules : public IniFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniReadRules, ReadsAsTheProfileRulesSay)
{
    const ReadCase& c = GetParam();
    const TIniReader reader = ReaderOf(c.file);
    // Presence must match the table exactly: a case with nullopt must report the key as absent,
    // not as present and empty.
    EXPECT_EQ(reader.ValueExists(c.section, c.key), c.expected.has_value());
    // Present keys must read their expected value; absent ones read the trimmed fallback recorded
    // in expectedMissing.
    EXPECT_EQ(reader.ReadString(c.section, c.key, c.fallback), c.expected.value_or(c.expectedMissing));
    // Every case here is far below kMaxFileBytes, so none may report a cut.
    EXPECT_FALSE(reader.Truncated());
}

INSTANTIATE_TEST_SUITE_P(Rules, IniReadRules, ::testing::ValuesIn(kReadCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// ---------------------------------------------------------------------------
// File entries: the engine counts File1, File2, ... up to the first missing key.

int CountFileEntries(const TIniReader& aReader)
{
    // Probes File1, File2, ... in Downloads and stops at the first absent key; the 100000 ceiling
    // only bounds the loop. Example: File1, File2 and File4 present gives 2.
    int total = 0;
    while (total < 100000 && aReader.ValueExists("Downloads", "File" + std::to_string(total + 1)))
        ++total;
    return total;
}

TEST_F(IniFileTest, FileEntriesStopAtTheFirstGap)
{
    // File3 sits under Checksum, not Downloads, so the gap after File2 stays and File4 is still
    // readable by name.
    const TIniReader reader = ReaderOf("[Downloads]\r\nPath=http://h/r\r\nFile1=a.cab\r\nFile2=b.cab\r\n"
                                       "File4=d.cab\r\n[Checksum]\r\nFile3=X\r\n");
    EXPECT_EQ(CountFileEntries(reader), 2);
    EXPECT_EQ(reader.ReadString("Downloads", "File4", " "), "d.cab");
}

TEST_F(IniFileTest, EmptyFirstEntryIsCounted)
{
    // An empty value still counts as an entry, so the count is 1 rather than 0.
    const TIniReader reader = ReaderOf("[Downloads]\r\nFile1=\r\n");
    EXPECT_EQ(CountFileEntries(reader), 1);
    EXPECT_EQ(reader.ReadString("Downloads", "File1", " "), "");
}

TEST_F(IniFileTest, ThousandsOfEntriesReadBack)
{
    std::string file = "[Downloads]\r\n";
    std::string checksums = "[Checksum]\r\n";
    // Checksum keys are written as lower-case "file" and read back as "File", exercising
    // case-insensitive keys across 5000 entries; ASSERT stops at the first mismatch instead of
    // reporting thousands.
    for (int n = 1; n <= 5000; ++n) {
        file += "File" + std::to_string(n) + "=part" + std::to_string(n) + ".cab\r\n";
        checksums += "file" + std::to_string(n) + "=H" + std::to_string(n) + "\r\n";
    }
    const TIniReader reader = ReaderOf(file + checksums);
    ASSERT_EQ(CountFileEntries(reader), 5000);
    for (int n = 1; n <= 5000; ++n) {
        const std::string key = "File" + std::to_string(n);
        ASSERT_EQ(reader.ReadString("Downloads", key, " "), "part" + std::to_string(n) + ".cab");
        ASSERT_EQ(reader.ReadString("Checksum", key, " "), "H" + std::to_string(n));
    }
}

TEST_F(IniFileTest, MissingFileOrFolderReadsAsEmpty)
{
    // Neither a path that does not exist nor a folder is an error: both read as an empty file, and
    // ReadFloat gives 0.
    for (const fs::path& path : {mDir / "absent.ini", mDir}) {
        const TIniReader reader(path.string());
        EXPECT_FALSE(reader.ValueExists("General", "Version")) << path;
        EXPECT_EQ(reader.ReadString("General", "Version", "0"), "0") << path;
        EXPECT_EQ(reader.ReadFloat("Info", "Size"), 0) << path;
        EXPECT_EQ(CountFileEntries(reader), 0) << path;
    }
}

// ---------------------------------------------------------------------------
// UTF-16 little-endian files, recognised by their byte-order mark.

std::string Utf16LeBytes(const std::u16string& aText)
{
    // Starts with the FF FE little-endian byte-order mark, then writes each 16-bit unit low byte
    // first; a character above U+FFFF is already two surrogate units in the u16string.
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : aText) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

TEST_F(IniFileTest, Utf16LittleEndianFileIsRead)
{
    const TIniReader reader = ReaderOf(Utf16LeBytes(
        u"[Info]\r\nLine1=Caf\u00E9 \u20AC \U0001F600\r\n[downloads]\r\nfile1=\"Setup.exe.rename\"\r\n"));
    EXPECT_EQ(reader.ReadString("Info", "Line1", " "), "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(reader.ReadString("Downloads", "File1", " "), "Setup.exe.rename");
}

TEST_F(IniFileTest, InvalidUtf16IsReplacedNotFatal)
{
    // A lone high surrogate, a lone low one and an odd last byte.
    std::string bytes = Utf16LeBytes(u"[S]\r\nA=x") + "\x00\xD8"s + Utf16LeBytes(u"y").substr(2) + "\x00\xDC"s
                        + Utf16LeBytes(u"\r\nB=2").substr(2) + "\x41"s;
    // The bytes hold 0xD800 before "y", 0xDC00 alone, and a single trailing 0x41; substr(2) strips
    // the mark from each later piece so only one mark leads the file.
    const TIniReader reader = ReaderOf(bytes);
    // Each broken surrogate becomes U+FFFD (EF BF BD), while the key after them still reads
    // normally.
    EXPECT_EQ(reader.ReadString("S", "A", " "), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
    EXPECT_EQ(reader.ReadString("S", "B", " "), "2");
    EXPECT_TRUE(IsValidUtf8(reader.ReadString("S", "A", " ")));
}

// ---------------------------------------------------------------------------
// Hostile files: large, long-lined, full of NUL bytes.

TEST_F(IniFileTest, HugeFileIsReadUpToTheLimitOnly)
{
    const fs::path path = mDir / "huge.ini";
    // Seeking is done in long offsets, so the limit is converted once here.
    const long limit = static_cast<long>(TIniReader::kMaxFileBytes);
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::string head =
            "[S]\r\nA=1\r\nLong=" + std::string(TIniReader::kMaxFileBytes / 2, 'x') + "\r\nB=2\r\n";
        std::fwrite(head.data(), 1, head.size(), file);
        // Megabytes of NUL bytes (a sparse hole), then a line that straddles
        // the limit and a key wholly past it; the file ends at 100 MB.
        const std::string straddling = "\r\nCut=" + std::string(100, 'c') + "\r\n";
        // Seeking past the end leaves a hole of zero bytes; the "Cut=" line begins about 48 bytes
        // before the limit and its 100 "c" bytes run past it.
        std::fseek(file, limit - 50, SEEK_SET);
        std::fwrite(straddling.data(), 1, straddling.size(), file);
        const std::string after = "Late=1\r\n";
        std::fwrite(after.data(), 1, after.size(), file);
        // 100L << 20 is 104857600 bytes, far past the limit, so only the first kMaxFileBytes can
        // ever be read.
        std::fseek(file, 100L << 20, SEEK_SET);
        std::fputc('\n', file);
        ASSERT_EQ(std::fclose(file), 0);
    }
    const TIniReader reader(path.string());
    EXPECT_TRUE(reader.Truncated());
    EXPECT_EQ(reader.ReadString("S", "A", " "), "1");
    // Long holds kMaxFileBytes / 2 characters but reads back capped at 2047.
    EXPECT_EQ(reader.ReadString("S", "Long", " "), std::string(2047, 'x'));
    EXPECT_EQ(reader.ReadString("S", "B", " "), "2");
    EXPECT_FALSE(reader.ValueExists("S", "Cut"));  // a cut value is never handed out
    EXPECT_FALSE(reader.ValueExists("S", "Late"));
}

TEST_F(IniFileTest, FileCutInsideAUtf8CharacterStaysUtf8)
{
    // Without dropping the cut line, the broken last character would make the
    // whole file read as Windows-1252.
    std::string file = "[S]\r\nA=\xC3\xA9\r\nPad=";
    // The pad leaves the text at kMaxFileBytes - 1 bytes, so the two-byte C3 A9 straddles the
    // limit: C3 is the last byte read and A9 falls past it.
    file += std::string(TIniReader::kMaxFileBytes - file.size() - 1, 'p');
    file += "\xC3\xA9";
    const TIniReader reader = ReaderOf(file);
    EXPECT_TRUE(reader.Truncated());
    EXPECT_EQ(reader.ReadString("S", "A", " "), "\xC3\xA9");
    EXPECT_FALSE(reader.ValueExists("S", "Pad"));
}

// ---------------------------------------------------------------------------
// Numbers: "Size" with an explicit separator, and with the user's own.

struct FloatCase {
    // separator is the only decimal separator accepted; ok is the expected success flag and value
    // the expected result, 0 whenever the text is refused.
    const char* name;
    const char* text;
    char separator;
    bool ok;
    double value;
};

void PrintTo(const FloatCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

// Example for large_whole_number: 9007199254740993 is 2^53 + 1, which a double cannot hold, so it
// rounds to 9007199254740992.
const FloatCase kFloatCases[] = {
    {"whole_bytes_point", "120000000", '.', true, 120000000},
    {"whole_bytes_comma", "120000000", ',', true, 120000000},
    {"point_separator", "1234.5", '.', true, 1234.5},
    {"comma_separator", "1234,5", ',', true, 1234.5},
    {"comma_under_point_locale", "1234,5", '.', false, 0},
    {"point_under_comma_locale", "1234.5", ',', false, 0},
    {"thousands_separator_refused", "1.234,5", ',', false, 0},
    {"two_separators_refused", "1.2.3", '.', false, 0},
    {"blanks_sign_exponent", " \t-2.5e+3 ", '.', true, -2500},
    {"plus_sign", "+3", '.', true, 3},
    {"leading_separator", ",5", ',', true, 0.5},
    {"trailing_separator", "5.", '.', true, 5},
    {"large_whole_number", "9007199254740993", '.', true, 9007199254740992.0},
    {"empty", "", '.', false, 0},
    {"blank", "  ", '.', false, 0},
    {"separator_only", ".", '.', false, 0},
    {"letters", "12MB", '.', false, 0},
    {"exponent_without_digits", "1e", '.', false, 0},
    {"hex", "0x10", '.', false, 0},
    {"nan", "nan", '.', false, 0},
    {"infinity", "inf", '.', false, 0},
    {"out_of_range", "1e999", '.', false, 0},
};

class FloatConversion : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatConversion, IsStrict)
{
    const FloatCase& c = GetParam();
    // Starting ok at the opposite of the expected result makes the check fail if the conversion
    // never sets it.
    bool ok = !c.ok;
    EXPECT_EQ(StrToFloatWithSeparator(c.text, c.separator, ok), c.value);
    EXPECT_EQ(ok, c.ok);
}

INSTANTIATE_TEST_SUITE_P(Size, FloatConversion, ::testing::ValuesIn(kFloatCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Sets one environment variable for the life of the object.
class ScopedEnv {
public:
    // The old value is copied because setenv may invalidate the pointer getenv returned; mName
    // keeps only the pointer, so the name must outlive the object, as string literals do.
    ScopedEnv(const char* aName, const char* aValue) : mName(aName)
    {
        if (const char* old = std::getenv(aName))
            mOld = old;
        setenv(aName, aValue, 1);
    }
    // Puts back the earlier value, or removes the variable if there was none, so one test's locale
    // does not leak into the next.
    ~ScopedEnv()
    {
        if (mOld)
            setenv(mName, mOld->c_str(), 1);
        else
            unsetenv(mName);
    }
    // Copying would restore the variable twice, so it is forbidden.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* mName;
    std::optional<std::string> mOld;
};

TEST_F(IniFileTest, SizeUsesTheUserSeparator)
{
    // The C locale uses a point; the ASSERT stops the test if the separator is anything else,
    // since every expectation below depends on it.
    const ScopedEnv locale("LC_ALL", "C");
    ASSERT_EQ(UserDecimalSeparator(), '.');
    const TIniReader reader = ReaderOf("[Info]\r\nSize=120000000\r\nHalf=1234.5\r\nComma=1234,5\r\n"
                                       "Words=about 120 MB\r\nEmpty=\r\n");
    EXPECT_EQ(reader.ReadFloat("Info", "Size"), 120000000);
    // Section and key names match regardless of case here too.
    EXPECT_EQ(reader.ReadFloat("info", "half"), 1234.5);
    // Under a point locale "1234,5" is refused outright and reads as 0, not as 1234.
    EXPECT_EQ(reader.ReadFloat("Info", "Comma"), 0);  // another locale's separator
    EXPECT_EQ(reader.ReadFloat("Info", "Words"), 0);
    EXPECT_EQ(reader.ReadFloat("Info", "Empty"), 0);
    EXPECT_EQ(reader.ReadFloat("Info", "Missing"), 0);
}

TEST(UserDecimalSeparatorTest, UnknownLocaleFallsBackToPoint)
{
    // A locale name that matches no installed locale must not change the separator from a point.
    const ScopedEnv locale("LC_ALL", "xx_NOWHERE.UTF-8");
    EXPECT_EQ(UserDecimalSeparator(), '.');
}

}  // namespace
