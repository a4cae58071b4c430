// The window in the user's language when the build carries the catalogues,
// and the texts as written under every locale when it does not.

#include "tests/app/wizard_flow_fixture.h"

#include "app/string_table.h"
#include "app/translations.h"

namespace {

struct WindowLanguageCase {
    const char* name;
    const char* locale;
    // What the not-connected page shows with the catalogues built in.
    const char* heading;
    const char* retry;
};

void PrintTo(const WindowLanguageCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

const WindowLanguageCase kWindowLanguageCases[] = {
    {"spanish", "es_ES", "Sin conexión.", "Reintentar"},
    {"german", "de_DE", "Nicht verbunden.", "Wiederholen"},
    {"french", "fr_CA", "Non connecté.", "Réessayer"},
    {"english", "en_GB", "Not Connected.", "Retry"},
    {"c_locale", "C", "Not Connected.", "Retry"},
    {"no_catalogue", "pt_BR", "Not Connected.", "Retry"},
};

class WindowLanguage : public WizardFlow, public ::testing::WithParamInterface<WindowLanguageCase> {
protected:
    void TearDown() override
    {
        WizardFlow::TearDown();
        RemoveWindowTranslations();
    }
};

TEST_P(WindowLanguage, FollowsTheLocaleOnlyWithTheCatalogues)
{
    const WindowLanguageCase& c = GetParam();
    const bool translated = WindowTranslationsBuiltIn() && std::string_view(c.heading) != "Not Connected.";
    EXPECT_EQ(InstallWindowTranslations(QLocale(QString::fromLatin1(c.locale))), translated);

    Open();  // no info file: the not-connected page
    ASSERT_EQ(Page(), 1);
    EXPECT_EQ(Text("Label10"), QString::fromUtf8(translated ? c.heading : "Not Connected."));
    EXPECT_EQ(Find<QPushButton>("btRetry")->text(), QString::fromUtf8(translated ? c.retry : "Retry"));
    EXPECT_EQ(Text("Label11"),
              translated
                  ? strings::Tr(strings::kNotConnectedCauses)
                  : QString::fromLatin1("Connection to download server failed. Possible causes include:"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowLanguage, ::testing::ValuesIn(kWindowLanguageCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
