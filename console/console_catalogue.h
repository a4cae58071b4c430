#pragma once
// Silent mode's own catalogue of translated lines, without Qt. A build with
// translations (-DDOWNLOADER_TRANSLATIONS=ON) carries the Spanish, German and
// French lines, taken at build time from the window's catalogues in
// resources/translations/; any other build, or any other language, prints
// the English lines as written.

#include <initializer_list>
#include <string>
#include <string_view>

// Whether this build carries translations at all.
bool ConsoleTranslationsBuiltIn();

// The language of a locale name as the C library spells it ("de_DE.UTF-8",
// "fr", "C"): "es", "de" or "fr" when the catalogue has it, "" otherwise.
std::string CatalogueLanguage(std::string_view aLocaleName);

// The locale that names the language of messages: LC_ALL, else
// LC_MESSAGES, else LANG, the first that is set and not empty.
std::string MessagesLocaleFromEnvironment();

// Chooses the language of ConsoleText; "" is English. Call before any
// thread prints.
void SelectConsoleLanguage(const std::string& aLanguage);

// aEnglish in the chosen language; aEnglish itself when there is no
// translation. aEnglish is one of console_texts.h's texts.
const char* ConsoleText(const char* aEnglish);

// aTemplate with %1 to %9 replaced by the arguments in one pass, so that an
// argument's own "%2" stays as it is.
std::string FillText(std::string_view aTemplate, std::initializer_list<std::string_view> aArguments);
