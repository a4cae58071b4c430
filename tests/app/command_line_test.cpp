/*
 * Runs the built downloader binary through a shell with a stripped environment and checks both its
 * exit code and that its combined stdout and stderr contain an expected text. Each CommandCase row
 * goes to RunProgram, which puts a scratch folder in place of the DEST token and builds an env -i
 * command line. The parameterised CommandLine test then compares the result with the row. A
 * separate test starts the window offscreen with a registry-format settings file that points at an
 * info file naming a newer wizard script. It then waits for that script to record the arguments it
 * was given.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/silent_mode.h"
#include "downloader_version.h"
#include "tests/support/eventually.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shell_command.h"
#include "tests/support/versions.h"

namespace {

// One row of the command-line table. The name also becomes the gtest case name through the
// instantiation's name generator, so it must be unique and usable as an identifier.
struct CommandCase {
    const char* name;
    const char* arguments;
    int exitCode;
    std::string output;  // a text the output must hold
};

// The exit codes are taken from the silent-mode enum, so the table follows any change to its
// values. kNoWindow is a plain literal because the window's failure is not expressed through
// TSilentExit here.
constexpr int kDone = static_cast<int>(TSilentExit::Done);
constexpr int kUsage = static_cast<int>(TSilentExit::Usage);
constexpr int kNoWindow = 1;  // the window's own failure to start

// DEST is replaced in RunProgram. Rows whose arguments reach the window, such as the empty ones or
// those after --, get no DISPLAY from the bare environment. connections_taken_silently shows that
// a valid count of 4 passes the parser, and that the run ends at the same not-connected exit as a
// silent run without a count.
const CommandCase kCommandCases[] = {
    {"unknown_option", "--frobnicate", kUsage, "unknown option --frobnicate"},
    {"dest_needs_silent", "--dest /tmp/x", kUsage, "--dest, --install and --resume go with --silent"},
    {"resume_needs_silent", "--resume", kUsage, "--dest, --install and --resume go with --silent"},
    {"dest_needs_a_folder", "--silent --dest", kUsage, "--dest needs a folder"},
    {"connections_need_silent", "--connections 4", kUsage, "--connections goes with --silent"},
    {"connections_need_a_number", "--silent --connections", kUsage,
     "--connections needs a number from 1 to 16"},
    {"connections_zero", "--silent --connections 0", kUsage,
     "--connections needs a number from 1 to 16, not 0"},
    {"connections_past_sixteen", "--silent --connections=17", kUsage,
     "--connections needs a number from 1 to 16, not 17"},
    {"connections_not_a_number", "--silent --connections four", kUsage,
     "--connections needs a number from 1 to 16, not four"},
    {"connections_taken_silently", "--silent --connections 4 --dest DEST",
     static_cast<int>(TSilentExit::NotConnected), "not connected"},
    {"version", "--version", kDone, "downloader " + std::string(kDownloaderVersion)},
    {"help", "--help", kDone, "--silent"},
    {"no_display", "", kNoWindow, "--silent"},
    {"silent_without_info_address", "--silent --dest DEST", static_cast<int>(TSilentExit::NotConnected),
     "not connected"},
    {"double_dash_ends_the_options", "-- --help", kNoWindow, "cannot open a display"},
};

// gtest prints a failing parameter through this overload, so a failure shows the row's name
// instead of the struct's raw bytes.
void PrintTo(const CommandCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

// Runs the program with a bare environment (no display, a private home) and
// returns its exit code; aOutput gets stdout and stderr.
int RunProgram(const std::filesystem::path& aRoot, const CommandCase& aCase, std::string& aOutput,
               const std::string& aEnvironment = "")
{
    // Only the first DEST is replaced, and 4 is the token's length. For example, "--silent --dest
    // DEST" becomes "--silent --dest <root>/dest".
    std::string arguments = aCase.arguments;
    if (const auto dest = arguments.find("DEST"); dest != std::string::npos)
        arguments.replace(dest, 4, (aRoot / "dest").string());
    // env -i drops every inherited variable, so no display or session setting leaks in. HOME and
    // the XDG folders point into the scratch root, which keeps settings reads and writes private
    // to the case. aEnvironment comes before PATH so that a caller can add variables such as
    // QT_QPA_PLATFORM. stdin is /dev/null, and stderr joins stdout so that one string holds both.
    const std::string command =
        "env -i " + aEnvironment + " PATH=/usr/bin:/bin HOME='" + (aRoot / "home").string()
        + "' XDG_CONFIG_HOME='" + (aRoot / "config").string() + "' XDG_RUNTIME_DIR='"
        + (aRoot / "runtime").string() + "' '" + DOWNLOADER_BINARY + "' " + arguments + " 2>&1 </dev/null";
    return RunShellCommand(command, aOutput);
}

}  // namespace

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, ExitsWithItsCodeAndSaysWhy)
{
    // Each case gets a fresh scratch root, so settings written by one run cannot steer another.
    const ScratchHome scratch;
    std::string output;
    EXPECT_EQ(RunProgram(scratch.Root(), GetParam(), output), GetParam().exitCode) << output;
    // find only checks containment, so the expected text may be any part of a longer message.
    EXPECT_NE(output.find(GetParam().output), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(kCommandCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// The window, like the silent mode, gives a newer wizard the command line it
// was started with and then "1": without a built-in address the release
// number is what tells the newer wizard which release to fetch.
TEST(WindowMode, NewerWizardGetsOurArgumentsAndOne)
{
    const ScratchHome scratch;
    const auto& root = scratch.Root();
    const auto marker = root / "arguments";
    std::filesystem::create_directories(root / "wiz");
    // The newer wizard is a shell script that writes its arguments, joined by spaces through $*,
    // into the marker file. That file is the only trace the test can read after the program exits.
    WriteFileBytes(root / "wiz" / "downloader-new", "#!/bin/sh\necho \"$*\" > '" + marker.string() + "'\n");
    // The info file names a version above this build and points Path at the scratch wiz folder, so
    // the newer wizard is found as a local file.
    WriteFileBytes(root / "info.ini", "[General]\nVersion=" + NewerVersion()
                                          + "\nDownloader=downloader-new\nPath=" + (root / "wiz").string()
                                          + "\n");
    // The settings folder under XDG_CONFIG_HOME holds a registry-format user.reg whose INIConfig
    // value is the info file's path. This is how the window finds the info file in this test.
    std::filesystem::create_directories(root / "config" / "Corvane");
    WriteFileBytes(
        root / "config" / "Corvane" / "user.reg",
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Corvane\\Downloader]\n"
        "\"INIConfig\"=\""
            + (root / "info.ini").string() + "\"\n");

    std::string output;
    // The offscreen platform is passed as the extra environment, and the run is expected to exit
    // with 0.
    EXPECT_EQ(RunProgram(root, {"window", "7 extra", 0, ""}, output, "QT_QPA_PLATFORM=offscreen"), 0)
        << output;
    // The newer wizard runs on its own: wait for its mark.
    std::string arguments;
    // Eventually polls the lambda, so the test tolerates the script writing its mark after the
    // program has already exited.
    EXPECT_TRUE(Eventually([&] {
        arguments = ReadFileBytes(marker);
        return !arguments.empty();
    }));
    // The expected line is the original "7 extra", then the appended 1, then echo's newline.
    EXPECT_EQ(arguments, "7 extra 1\n") << output;
}
