// Renders every page of the wizard window, with sample texts and a download
// under way, to PNG files:
//   app_screenshots --screenshots DIR [--theme light|dark] [--locale NAME]
// The theme is Fusion's own light palette or a dark one, as a desktop's dark
// theme gives the window; --locale installs that language's catalogue when
// the build carries them. Runs headless; the settings and folders it touches
// live in a scratch HOME.

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/artwork.h"
#include "app/main_window.h"
#include "app/translations.h"
#include "engine/tick_count.h"

namespace {

// Looks up the named child first as a label and then as a line edit. A name that matches neither
// is ignored, so a renamed widget leaves its sample text unset instead of stopping the run.
void SetText(TfrmMain& aWindow, const char* aName, const QString& aText)
{
    if (auto* label = aWindow.findChild<QLabel*>(QLatin1String(aName)))
        label->setText(aText);
    else if (auto* edit = aWindow.findChild<QLineEdit*>(QLatin1String(aName)))
        edit->setText(aText);
}

// A dark desktop theme's colours, as KDE's Breeze Dark and GNOME's Adwaita
// dark give them to Qt programs.
QPalette DarkPalette()
{
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2b), base(0x1e, 0x1e, 0x1e), text(0xe6, 0xe6, 0xe6);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    palette.setColor(QPalette::HighlightedText, Qt::black);
    palette.setColor(QPalette::Link, QColor(0x3d, 0xae, 0xe9));
    // The role-only setColor calls above set every colour group. These three then override the
    // Disabled group alone, so disabled texts stay grey.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x70, 0x70, 0x70));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x70, 0x70, 0x70));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x70, 0x70, 0x70));
    return palette;
}

// grab renders the widget into a pixmap without a real screen, which lets this work under the
// offscreen platform. The printed line reports each file whether or not it was written.
bool Save(QWidget& aWidget, const QString& aPath)
{
    const bool saved = aWidget.grab().save(aPath);
    std::printf("%s %s\n", saved ? "wrote" : "cannot write", qPrintable(aPath));
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* theme = "light";
    const char* locale = nullptr;
    // argv[1] must be --screenshots and argv[2] the folder. Options follow in name-value pairs
    // from argv[3]. A trailing name without a value (at + 1 >= argc) or an unknown name sets
    // usage, which ends the loop.
    bool usage = argc < 3 || std::strcmp(argv[1], "--screenshots") != 0;
    for (int at = 3; !usage && at < argc; at += 2) {
        if (at + 1 >= argc)
            usage = true;
        else if (std::strcmp(argv[at], "--theme") == 0)
            theme = argv[at + 1];
        else if (std::strcmp(argv[at], "--locale") == 0)
            locale = argv[at + 1];
        else
            usage = true;
    }
    // Any usage error returns 2, including a theme other than light or dark.
    if (usage || (std::strcmp(theme, "light") != 0 && std::strcmp(theme, "dark") != 0)) {
        std::fprintf(stderr,
                     "usage: app_screenshots --screenshots DIR [--theme light|dark] [--locale NAME]\n");
        return 2;
    }
    // A platform the caller set is kept; otherwise offscreen lets the run work without a display.
    // This has to happen before QApplication is constructed, because that is when the platform is
    // chosen.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Settings go to a temporary HOME that QTemporaryDir removes when main returns, so the user's
    // own configuration is left untouched. Unsetting the session bus address keeps the program off
    // the desktop session.
    QTemporaryDir home;
    setenv("HOME", qPrintable(home.path()), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(home.path() + "/.config"), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication application(argc, argv);
    // One style for both, so that the palette is all that differs.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Fusion's standardPalette serves as the light theme, and the dark palette replaces it
    // wholesale.
    QApplication::setPalette(std::strcmp(theme, "dark") == 0 ? DarkPalette()
                                                             : QApplication::style()->standardPalette());
    // A missing catalogue is only reported: the screenshots are still taken, with the English
    // texts.
    if (locale && !InstallWindowTranslations(QLocale(QString::fromLocal8Bit(locale))))
        std::fprintf(stderr, "app_screenshots: no catalogue for %s in this build: English texts\n", locale);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(folder);

    TfrmMain window;
    window.Inicializa();
    window.show();
    // Lets pending show and layout events run before the child widgets are looked up and filled.
    QApplication::processEvents();
    auto* pages = window.findChild<QStackedWidget*>(QStringLiteral("PC"));

    SetText(window, "lblLineInfo1", QStringLiteral("Sample Suite 5.2"));
    SetText(window, "lblInfoLink", QStringLiteral("Version information"));
    SetText(window, "lblInfoSize",
            QStringLiteral("3 files - 120 MB total size - Estimated 10 min (ADSL - Cable)"));
    SetText(window, "txtFolder", QStringLiteral("/home/ana/Downloads/Sample Suite"));
    SetText(window, "lblEnd1", QStringLiteral("Please, click Install to start installation now."));
    SetText(window, "lblEnd2",
            QStringLiteral("You can run the installation later running setup.sh in destination folder."));

    // Six names in page order, matching stack indexes 0 to 5. The loop bound of 6 must match this
    // array.
    const char* names[] = {"0-connecting", "1-not-connected", "2-destination",
                           "3-download",   "4-interrupted",   "5-install"};
    bool ok = true;
    for (int page = 0; page < 6; ++page) {
        pages->setCurrentIndex(page);
        // Only the download page gets progress figures: file 2 of 3, 31.2 of 48 MB of data2.cab,
        // and 71.2 of 120 MB overall.
        if (page == TfrmMain::tbDownload) {
            TDownloadData& data = *window.DownloadData();
            data.SetMostrarProgreso(true);
            data.SetArchivoDown("data2.cab");
            data.SetArchProgresoMax(48'000'000);
            data.SetArchProgreso(31'200'000);
            data.SetNumber(2);
            data.SetTotal(3);
            data.SetSize(120'000'000);
            data.SetAcumulado(71'200'000);
            // 20 s into the file and 50 s into the release, as the window's clock reads.
            const double now = MonotonicTickCount();
            // The ticks are in milliseconds, so subtracting 20000 and 50000 places the file start
            // 20 s back and the release start 50 s back.
            data.SetTStart(now - 20000);
            data.SetTAcumStart(now - 50000);
            // UpdateProgress reads the record just filled, so the page shows these figures before
            // it is grabbed.
            window.UpdateProgress();
        }
        QApplication::processEvents();
        // Save is evaluated before && ok, so a failed page does not stop the later pages from
        // being written.
        ok = Save(window, folder + "/" + names[page] + ".png") && ok;
    }

    // The pictures and every clip frame, large, to judge the drawing.
    const TArtKind kinds[] = {TArtKind::Connected, TArtKind::NotConnected, TArtKind::Completed,
                              TArtKind::Connecting, TArtKind::Downloading};
    constexpr int kScale = 4;
    // Six columns of 32-pixel frames by five rows, each scaled by 4, give 768 by 640 pixels. A
    // kind with fewer frames leaves the rest of its row white.
    QImage sheet(6 * 32 * kScale, 5 * 32 * kScale, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (int row = 0; row < 5; ++row)
        for (int frame = 0; frame < ArtFrameCount(kinds[row]); ++frame) {
            painter.save();
            // save and restore keep one frame's translate and scale from piling onto the next.
            // Translating before scaling puts the offsets in sheet pixels, while PaintArt draws in
            // its own 32-unit space.
            painter.translate(frame * 32 * kScale, row * 32 * kScale);
            painter.scale(kScale, kScale);
            PaintArt(painter, kinds[row], frame);
            painter.restore();
        }
    // The painter has to end before the image is saved, because it is still attached to the image
    // until then.
    painter.end();
    const QString artPath = folder + "/pictures.png";
    ok = sheet.save(artPath) && ok;
    std::printf("wrote %s\n", qPrintable(artPath));
    // Returns 1 when any image failed to save.
    return ok ? 0 : 1;
}
