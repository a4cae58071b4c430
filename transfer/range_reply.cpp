/*
 * Reads the headers of a partial reply: it picks the validator that may guard a range request and
 * parses a Content-Range value into first, last and optional total. IsPartialReplyFrom combines
 * the parse with the offset asked for and the body length, to tell whether a reply is exactly the
 * rest of the file from that offset.
 */
#include "transfer/range_reply.h"

#include <algorithm>

#include "base/text.h"

namespace {

// An entity tag as RFC 9110 writes it: a quoted string of visible bytes
// (obs-text included) without a quote inside.
bool IsQuotedTag(std::string_view aTag)
{
    if (aTag.size() < 2 || aTag.front() != '"' || aTag.back() != '"')
        return false;
    for (const char c : aTag.substr(1, aTag.size() - 2)) {
        // A space or quote inside the quotes, or a control byte, makes it no tag.
        if (c == ' ' || c == '"' || IsControlByte(c))
            return false;
    }
    return true;
}

bool TakeChar(std::string_view& aText, char aChar)
{
    if (aText.empty() || aText.front() != aChar)
        return false;
    aText.remove_prefix(1);
    return true;
}

}  // namespace

bool IsUsableValidator(std::string_view aText)
{
    constexpr std::size_t kMaxValidator = 512;
    // Empty, longer than 512 bytes or holding a control byte: not usable, since the text is sent
    // back as a header value.
    if (aText.empty() || aText.size() > kMaxValidator)
        return false;
    return std::none_of(aText.begin(), aText.end(), IsControlByte);
}

std::string RangeValidator(std::string_view aEtag, std::string_view aLastModified)
{
    if (StartsWithNoCase(aEtag, "w/"))
        return "";  // a weak tag may not guard a range, and it rules out the date
    // A strong quoted tag is preferred; an unquoted ETag is ignored and the Last-Modified date is
    // used instead.
    if (IsQuotedTag(aEtag))
        return IsUsableValidator(aEtag) ? std::string(aEtag) : "";
    return IsUsableValidator(aLastModified) ? std::string(aLastModified) : "";
}

std::optional<TContentRange> ParseContentRange(std::string_view aContentRange)
{
    // The unit and its following space are matched without regard to case.
    constexpr std::string_view kUnit = "bytes ";
    if (!StartsWithNoCase(aContentRange, kUnit))
        return std::nullopt;
    std::string_view rest = aContentRange.substr(kUnit.size());
    TContentRange range;
    const auto first = TakeDecimal(rest);
    if (!first || !TakeChar(rest, '-'))
        return std::nullopt;
    const auto last = TakeDecimal(rest);
    if (!last || !TakeChar(rest, '/'))
        return std::nullopt;
    range.first = *first;
    range.last = *last;
    // A "*" total means the size is unknown, so total stays empty.
    if (rest != "*") {
        range.total = TakeDecimal(rest);
        if (!range.total || !rest.empty())
            return std::nullopt;
    }
    // For "bytes 0-99/1000": first 0, last 99, total 1000; a reversed range or a last byte at or
    // past the total is refused, which also rules out a total of 0.
    if (range.first > range.last || (range.total && range.last >= *range.total))
        return std::nullopt;
    return range;
}

bool IsPartialReplyFrom(std::string_view aContentRange, std::uint64_t aStart,
                        std::optional<std::uint64_t> aBodyLength)
{
    const auto range = ParseContentRange(aContentRange);
    if (!range || range->first != aStart)
        return false;
    // The range must end at the file's last byte, e.g. last 999 for total 1000; the parse has
    // already refused total 0, so total - 1 cannot wrap.
    if (range->total && range->last != *range->total - 1)
        return false;
    // Compared without adding 1, which would wrap at LAST = 2^64 - 1.
    return !aBodyLength || (*aBodyLength > 0 && range->last - range->first == *aBodyLength - 1);
}
