// The program's entry: the window, or with --silent the same job on a terminal.

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#ifdef DOWNLOADER_WINDOW_BY_EXEC
#include "app/window_program.h"
#else
#include "app/wizard_window.h"
#endif
#include "console/console_catalogue.h"
#include "console/silent_mode.h"
#include "engine/thread_downloads.h"
#include "transfer/curl_global.h"

namespace {

// Set from the signal handler and read by the silent run, so it is atomic; nothing in this file
// ever clears it once set.
std::atomic<bool> gCancelRequested{false};

// Runs in signal context on whichever thread takes the signal; it only raises the flag and wakes
// the silent run.
extern "C" void OnStopSignal(int)
{
    gCancelRequested = true;
    WakeSilentMode();  // the silent run answers at once, not at its next look
}

// These handlers are installed only on the silent path, after the window branches have returned.
// The braces zero sa_flags, so SA_RESTART is off: a blocking call that the signal interrupts
// returns with EINTR instead of resuming. SA_RESETHAND is off too, so a second Ctrl-C runs the
// handler again rather than killing the process.
void InstallStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Printed alone to standard output for --help, and to standard error after a parse error's
// message.
const char* const kUsage =
    "Usage: downloader [RELEASE]\n"
    "       downloader --silent [--dest DIR] [--install] [--resume] [--connections N]\n"
    "                  [RELEASE]\n"
    "\n"
    "Downloads the files of a product release, checks each against its SHA-1\n"
    "and offers to start the release's setup program.\n"
    "\n"
    "  --silent      run without a window; progress goes to standard error\n"
    "  --dest DIR    download into DIR (created when missing)\n"
    "  --install     start the setup program once every file is verified\n"
    "  --resume      resume broken transfers and skip files already verified\n"
    "                in the destination, for any release\n"
    "  --connections N\n"
    "                fetch large files over N connections at once (1-16),\n"
    "                whatever the release says; 1 turns it off\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "\n"
    "RELEASE is a release number for the vendor's info service.\n"
    "\n"
    "Exit codes of --silent: 0 done, 1 usage error, 2 not connected,\n"
    "3 download failed, 4 cancelled, 5 destination folder not usable,\n"
    "6 files placed but setup not started.\n";

// main acts on error first, then help, then version, so an error wins over --help given on the
// same line.
struct CommandLine {
    bool silent = false;
    bool help = false;
    bool version = false;
    // Collects every word of the command line in order, option values included, next to the
    // destination, install, resume and connection settings for the silent run.
    TSilentOptions options;
    std::string release;
    std::string error;
};

// Reads the words left to right. A word that does not start with "--" and is not "-h" counts as a
// release, so "-x" becomes the release rather than an error. An option that lacks its value stops
// the parse at once. Any other error is recorded and the parse goes on, so a later error replaces
// an earlier one. The cross-option checks after the loop run only while no error is set.
CommandLine ParseCommandLine(int argc, char** argv)
{
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        line.options.arguments.push_back(argument);
        // Once "--" has been seen, every word is positional, whatever it starts with.
        if (optionsEnded || (argument.rfind("--", 0) != 0 && argument != "-h")) {
            // Later words are for a newer wizard (it gets ours and "1").
            if (line.release.empty())
                line.release = argument;
        } else if (argument == "--") {
            optionsEnded = true;  // a release number that starts with "--" follows
        } else if (argument == "--silent") {
            line.silent = true;
        } else if (argument == "--install") {
            line.options.install = true;
        } else if (argument == "--resume") {
            line.options.resume = true;
        } else if (argument == "--connections" || argument.rfind("--connections=", 0) == 0) {
            std::string count;
            if (argument == "--connections") {
                if (i + 1 >= argc) {
                    line.error = "--connections needs a number from 1 to 16";
                    break;
                }
                // The value is the next word, which the loop then skips; it is recorded in the
                // arguments as well.
                count = argv[++i];
                line.options.arguments.push_back(count);
            } else {
                // The text after "--connections=", which is 14 characters long; "--connections="
                // alone gives an empty count.
                count = argument.substr(14);
            }
            // At most two digits, so stoi can neither overflow nor throw; a sign, a space or a
            // third digit makes it not a number. For example, "4" gives 4, while "017" and "-1"
            // give 0, which then fails the range check below.
            const bool number = !count.empty() && count.size() <= 2
                                && count.find_first_not_of("0123456789") == std::string::npos;
            line.options.connections = number ? std::stoi(count) : 0;
            // Zero from a non-number, a literal "0", and "17" to "99" all land here; the message
            // quotes the word as given, empty for "--connections=".
            if (line.options.connections < 1 || line.options.connections > 16)
                line.error = "--connections needs a number from 1 to 16, not " + count;
        } else if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument == "--dest" || argument.rfind("--dest=", 0) == 0) {
            if (argument == "--dest") {
                if (i + 1 >= argc) {
                    line.error = "--dest needs a folder";
                    break;
                }
                line.options.destination = argv[++i];
                line.options.arguments.push_back(line.options.destination);
            } else {
                // The text after "--dest=", which is 7 characters; an empty remainder is caught
                // just below.
                line.options.destination = argument.substr(7);
            }
            if (line.options.destination.empty())
                line.error = "--dest needs a folder";
        } else {
            line.error = "unknown option " + argument;
        }
    }
    // These options only take effect in the run without a window, so with the window they are a
    // usage error.
    if (line.error.empty() && !line.silent
        && (line.options.install || line.options.resume || !line.options.destination.empty()))
        line.error = "--dest, --install and --resume go with --silent";
    if (line.error.empty() && !line.silent && line.options.connections > 0)
        line.error = "--connections goes with --silent";
    return line;
}

}  // namespace

int main(int argc, char** argv)
{
    const CommandLine line = ParseCommandLine(argc, argv);
    // A usage error prints the message and the usage text to standard error and returns the usage
    // exit code, even when --help was also given.
    if (!line.error.empty()) {
        std::cerr << "downloader: " << line.error << "\n" << kUsage;
        return static_cast<int>(TSilentExit::Usage);
    }
    if (line.help) {
        std::cout << kUsage;
        return 0;
    }
    if (line.version) {
        std::cout << "downloader " << ThreadDownloads::kVersion << "\n";
        return 0;
    }

#ifdef DOWNLOADER_WINDOW_BY_EXEC
    // In this build the window is a separate program. It runs before the curl object and the
    // worker environment exist, and it gets the command line unchanged.
    if (!line.silent)
        return ExecWindowProgram(argv);
#endif
    // Lives until main returns, across both the window and the silent run.
    const CurlGlobal curl;
    // Built from the release and every word of the command line, then moved into whichever run
    // follows.
    TWorkerEnvironment environment = TWorkerEnvironment::FromProcess(line.release, line.options.arguments);
#ifndef DOWNLOADER_WINDOW_BY_EXEC
    if (!line.silent)
        return RunWizardWindow(argc, argv, std::move(environment));
#endif

    // Only this path installs the stop signals; the window runs above return before reaching it.
    InstallStopSignals();
    SelectConsoleLanguage(CatalogueLanguage(MessagesLocaleFromEnvironment()));
    // The fourth argument tells the run whether standard error is a terminal. The atomic flag
    // cannot be copied, so the run sees the very flag the signal handler stores into.
    return RunSilent(line.options, std::move(environment), std::cerr, isatty(STDERR_FILENO) == 1,
                     gCancelRequested);
}
