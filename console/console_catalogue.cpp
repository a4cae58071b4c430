/*
 * Selects the console's language and looks up translated lines. CatalogueLanguage reduces a locale
 * name to "es", "de" or "fr". SelectConsoleLanguage stores that language in gLanguage, but only
 * when translations are built in. ConsoleText then scans kCatalogue for the matching language and
 * English text. FillText substitutes %1 to %9 into the result.
 */
#include "console/console_catalogue.h"

#include <cstdlib>
#include <cstring>

namespace {

struct TCatalogueEntry {
    const char* language;
    const char* english;
    const char* translated;
};

#if DOWNLOADER_TRANSLATIONS
#include "console_catalogue_table.inc"  // kCatalogue[], made from the .ts files
#else
// A build without translations gets a single empty entry; gLanguage then always stays empty, so
// this entry is never scanned.
constexpr TCatalogueEntry kCatalogue[] = {{"", "", ""}};
#endif

std::string gLanguage;

}  // namespace

bool ConsoleTranslationsBuiltIn()
{
    return DOWNLOADER_TRANSLATIONS != 0;
}

std::string CatalogueLanguage(std::string_view aLocaleName)
{
    // Example: "de_DE.UTF-8" gives "de"; "C" stays "C" and matches nothing, so the result is "".
    const std::string_view language = aLocaleName.substr(0, aLocaleName.find_first_of("_.@"));
    for (const char* known : {"es", "de", "fr"})
        if (language == known)
            return known;
    return "";
}

std::string MessagesLocaleFromEnvironment()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty is skipped, so the next one is tried.
        if (value && *value)
            return value;
    }
    return "";
}

void SelectConsoleLanguage(const std::string& aLanguage)
{
    gLanguage = ConsoleTranslationsBuiltIn() ? aLanguage : std::string();
}

const char* ConsoleText(const char* aEnglish)
{
    if (gLanguage.empty())
        return aEnglish;
    // The scan is linear; the first entry whose language and English text both match wins.
    for (const TCatalogueEntry& entry : kCatalogue)
        if (gLanguage == entry.language && std::strcmp(aEnglish, entry.english) == 0)
            return entry.translated;
    return aEnglish;
}

std::string FillText(std::string_view aTemplate, std::initializer_list<std::string_view> aArguments)
{
    std::string text;
    for (std::size_t at = 0; at < aTemplate.size(); ++at) {
        const char c = aTemplate[at];
        // A "%" at the end, "%0", or a digit beyond the number of arguments is copied as written.
        // "%10" is read as %1 followed by "0".
        if (c == '%' && at + 1 < aTemplate.size() && aTemplate[at + 1] >= '1' && aTemplate[at + 1] <= '9') {
            const auto index = static_cast<std::size_t>(aTemplate[at + 1] - '1');
            if (index < aArguments.size()) {
                text += *(aArguments.begin() + index);
                ++at;
                continue;
            }
        }
        text += c;
    }
    return text;
}
