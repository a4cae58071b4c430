/*
 * Reads one byte count from the info file's size section, giving nothing when it is absent and
 * throwing when its text is not a whole number.
 */
#include "engine/listed_size.h"

#include <stdexcept>

#include "base/text.h"

std::optional<std::uint64_t> ListedSize(const TIniReader& aIni, const std::string& aKey,
                                        const std::string& aName)
{
    const std::string text = aIni.ReadString(kSizeSection, aKey, "");
    // The empty default makes a missing key and an empty value alike, so both leave the file
    // without a listed bound.
    if (text.empty())
        return std::nullopt;
    const std::optional<std::uint64_t> size = WholeDecimal(text);
    if (!size)
        throw std::runtime_error("refusing the size of " + aName + ": \"" + TrimControl(text)
                                 + "\" is not a whole number of bytes");
    return size;
}
