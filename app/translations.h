#pragma once
// The window's texts in the user's language, when the build carries the
// catalogues (-DDOWNLOADER_TRANSLATIONS=ON): Spanish, German and French,
// picked by the locale. Without them every text stays as written in
// app/string_table.h.

#include <QLocale>

// Whether this build carries the catalogues.
bool WindowTranslationsBuiltIn();

// Installs the catalogue of aLocale's language (and Qt's own, for the
// folder dialog's buttons, when the system has it) in place of any installed
// before; true when one of ours was found. Without the catalogues built in it
// installs nothing and returns false. GUI thread, after the application
// object exists.
bool InstallWindowTranslations(const QLocale& aLocale = QLocale());

// Back to the texts as written.
void RemoveWindowTranslations();
