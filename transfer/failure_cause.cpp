/*
 * Turns the facts of a failed transfer into a short cause in parentheses, and finds such a cause
 * at the end of a message. Words picks its text by precedence: first a proxy's refusal of the
 * tunnel, then an HTTP error status, then curl's result code. The results that come from our own
 * stopping (OK, write error, callback abort) give empty words, so FailureCause returns "".
 * Parentheses inside curl's text become brackets, so CauseAtEnd can take the last "(" as the
 * cause's start.
 */
#include "transfer/failure_cause.h"

#include <cerrno>
#include <cstring>

#include <curl/curl.h>

#include "base/errno_text.h"
#include "base/text.h"

namespace {

// RFC 9110's reason phrases; a server's own phrase is not shown, since any
// text could stand there.
const char* ReasonPhrase(long aStatus)
{
    // Only the listed statuses get a phrase; any other, such as 418, yields nullptr and the status
    // number stands alone.
    switch (aStatus) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 426: return "Upgrade Required";
    case 429: return "Too Many Requests";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return nullptr;
    }
}

// curl's error buffer, without curl's own heading and the parentheses that
// would make the cause's end ambiguous.
std::string Detail(std::string_view aText, std::string_view aHeading = {})
{
    // The heading is removed only when the text starts with it exactly; otherwise the whole text
    // is kept.
    if (!aHeading.empty() && aText.substr(0, aHeading.size()) == aHeading)
        aText.remove_prefix(aHeading.size());
    std::string detail = TrimControl(aText);
    for (char& c : detail) {
        if (c == '(')
            c = '[';
        else if (c == ')')
            c = ']';
    }
    return detail;
}

std::string WithDetail(const std::string& aWords, const std::string& aDetail)
{
    // An empty detail leaves the words alone, so no dangling ": " is added.
    return aDetail.empty() ? aWords : aWords + ": " + aDetail;
}

// The words without the parentheses.
std::string Words(const TFailureFacts& aFacts)
{
    // A proxy that refused the tunnel never let the request reach the server.
    if (aFacts.connectStatus >= 300)
        return "proxy answered " + std::to_string(aFacts.connectStatus);
    // For example, 404 gives "HTTP 404 Not Found", while 499 gives just "HTTP 499".
    if (aFacts.httpStatus >= 400) {
        const char* phrase = ReasonPhrase(aFacts.httpStatus);
        return "HTTP " + std::to_string(aFacts.httpStatus) + (phrase ? std::string(" ") + phrase : "");
    }
    const auto result = static_cast<CURLcode>(aFacts.result);
    switch (result) {
    case CURLE_OK:
    case CURLE_WRITE_ERROR:                     // our write callback said stop
    case CURLE_ABORTED_BY_CALLBACK: return "";  // a cancel or an abort
    case CURLE_COULDNT_RESOLVE_HOST: return "cannot resolve host " + Detail(aFacts.host);
    case CURLE_COULDNT_RESOLVE_PROXY: return "cannot resolve the proxy's host";
    case CURLE_COULDNT_CONNECT:
        // Refusal is named on its own, without the errno text; other errnos are spelled out, and
        // errno 0 gives plain "cannot connect".
        if (aFacts.osErrno == ECONNREFUSED)
            return "connection refused";
        return aFacts.osErrno != 0 ? "cannot connect: " + ErrnoText(static_cast<int>(aFacts.osErrno))
                                   : "cannot connect";
    case CURLE_OPERATION_TIMEDOUT: return "timed out";
    case CURLE_PEER_FAILED_VERIFICATION:
        return WithDetail("the server's certificate is not trusted",
                          Detail(aFacts.errorText, "SSL certificate problem: "));
    case CURLE_SSL_CACERT_BADFILE:
        return WithDetail("cannot read the trusted certificates", Detail(aFacts.errorText));
    case CURLE_SSL_CONNECT_ERROR: return WithDetail("secure connection failed", Detail(aFacts.errorText));
    case CURLE_GOT_NOTHING: return "the server sent no reply";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return "the connection broke off";
    case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
    case CURLE_FILE_COULDNT_READ_FILE: return "cannot read the file";
    default: break;
    }
    // Fallback for every other code: curl's own message, with its first letter lowered so it reads
    // like the cases above.
    std::string words = curl_easy_strerror(result);
    if (!words.empty() && words[0] >= 'A' && words[0] <= 'Z')
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
    return words;
}

}  // namespace

std::string FailureCause(const TFailureFacts& aFacts)
{
    const std::string words = Words(aFacts);
    // Empty words give an empty cause, so a caller appends nothing for a cancel or an abort.
    return words.empty() ? "" : PrintableText("(" + words + ")");
}

std::string CauseAtEnd(std::string_view aText)
{
    // A cause can only sit at the very end, so text without a closing ")" has none.
    if (aText.empty() || aText.back() != ')')
        return "";
    // FailureCause puts no parenthesis inside its words.
    const auto open = aText.rfind('(');
    // The "(" must follow a space and must not open the text. For example, "x (timed out)" yields
    // "(timed out)", while "f(x)" and "(x)" both yield "".
    if (open == std::string_view::npos || open == 0 || aText[open - 1] != ' ')
        return "";
    return std::string(aText.substr(open));
}
