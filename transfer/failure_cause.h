#pragma once
// Why a transfer failed, in words a user can act on: "(HTTP 404 Not Found)",
// "(connection refused)". The words go after a failure's own text, so that
// text stays first and the cause reads as its explanation.

#include <string>
#include <string_view>

// What curl and the server said about one ended transfer. The header keeps
// curl's own out, for silent mode reads the words too.
struct TFailureFacts {
    int result = 0;          // curl's CURLcode; 0 is CURLE_OK
    long httpStatus = 0;     // the final reply's status; 0 for none
    long connectStatus = 0;  // a proxy's answer to CONNECT; 0 for none
    long osErrno = 0;        // of a failed connect; 0 for none
    std::string errorText;   // curl's error buffer: the TLS library's reason
    std::string host;        // the host the address names
};

// The cause in parentheses, in lower case, with every control character of
// the server's (or the TLS library's) text as "?"; "" when nothing tells
// more than the failure itself: a transfer that succeeded, or that we ended
// (a cancel, a write refused, a handler's answer).
std::string FailureCause(const TFailureFacts& aFacts);

// The cause at the end of a failure's text (" (...)" as FailureCause makes
// it), without the blank before it; "" when the text ends with none.
std::string CauseAtEnd(std::string_view aText);

// The cause of a file whose bytes arrived whole but did not match the
// checksum the info file lists.
inline constexpr const char* kChecksumMismatchCause = "(checksum does not match)";
