/*
 * Installs the program's catalogue for a locale and, when the system has it, Qt's base one,
 * replacing any earlier set. A function-local static vector owns the translators while
 * QCoreApplication holds only their pointers, and removal uninstalls them before the vector frees
 * them.
 */
#include "app/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>
#include <vector>

namespace {

// Installed ones; QCoreApplication keeps only pointers.
std::vector<std::unique_ptr<QTranslator>>& Installed()
{
    static std::vector<std::unique_ptr<QTranslator>> installed;
    return installed;
}

}  // namespace

bool WindowTranslationsBuiltIn()
{
    return DOWNLOADER_TRANSLATIONS != 0;
}

bool InstallWindowTranslations(const QLocale& aLocale)
{
    // Clearing first means a failed load leaves no older language behind, only the texts as
    // written.
    RemoveWindowTranslations();
    if (!WindowTranslationsBuiltIn())
        return false;
    auto ours = std::make_unique<QTranslator>();
    // The catalogues are built in under :/translations (app/CMakeLists.txt).
    if (!ours->load(aLocale, QStringLiteral("downloader"), QStringLiteral("_"),
                    QStringLiteral(":/translations")))
        return false;
    QCoreApplication::installTranslator(ours.get());
    Installed().push_back(std::move(ours));
    auto qt = std::make_unique<QTranslator>();
    if (qt->load(aLocale, QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt.get());
        Installed().push_back(std::move(qt));
    }
    return true;
}

void RemoveWindowTranslations()
{
    // Each is uninstalled before clear(), because clearing deletes the translators Qt would still
    // point to.
    for (const auto& translator : Installed())
        QCoreApplication::removeTranslator(translator.get());
    Installed().clear();
}
