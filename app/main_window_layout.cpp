// The pages and their controls, placed as at 96 dpi; Qt scales them on
// high-density screens.

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

#include "app/artwork.h"
#include "app/elided_label.h"
#include "app/hyperlink_label.h"
#include "app/main_window.h"
#include "app/string_table.h"

namespace {

// Pages are 450 by 160 inside the 458 by 170 client area.
constexpr int kPageWidth = 450;
constexpr int kPageHeight = 160;
// The button bar's height: the bar starts at y 160 - 38 = 122 on each page.
constexpr int kBarHeight = 38;
// That is 227: left buttons land at 227 + 63 = 290 and right ones at 227 + 142 = 369, ending at
// 444 with their width of 75.
constexpr int kGroupLeft = kPageWidth - 223;  // the button group sits at the bar's right end
// That is 364, so a text line starting at x 80 ends at 444, 6 pixels short of the page edge.
constexpr int kTextWidth = kPageWidth - 80 - 6;
constexpr int kLineHeight = 15;

QFont WindowFont()
{
    // Tahoma at 8 points when it is installed; otherwise the application font, also at 8 points.
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma")))
        return QFont(QStringLiteral("Tahoma"), 8);
    QFont font = QApplication::font();
    font.setPointSize(8);
    return font;
}

TElidedLabel* AddLabel(QWidget* aParent, const char* aName, const QString& aText, QRect aGeometry,
                       bool aBold = false)
{
    auto* label = new TElidedLabel(aText, aParent);
    label->setObjectName(QLatin1String(aName));
    // Texts come from the info file: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(aGeometry);
    // Bold copies the label's own font, so only the weight differs from the window font.
    if (aBold) {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }
    return label;
}

QLabel* AddLine(QWidget* aParent, const char* aName, const QString& aText, int aY, bool aBold = false)
{
    // The text column of every page: x 80, beside the picture, 364 wide and 15 high.
    return AddLabel(aParent, aName, aText, QRect(80, aY, kTextWidth, kLineHeight), aBold);
}

TArtwork* AddPicture(QWidget* aParent, const char* aName, TArtKind aKind)
{
    auto* picture = new TArtwork(aKind, aParent);
    picture->setObjectName(QLatin1String(aName));
    // Every page's picture has its top-left corner at (29, 16), level with the first text line at
    // y 16.
    picture->move(29, 16);
    return picture;
}

// The strip along the bottom of a page that holds its buttons.
class TButtonBar : public QWidget {
public:
    explicit TButtonBar(QWidget* aPage) : QWidget(aPage)
    {
        // Spans the full page width at y 122, so its children's y values count from the bar's top.
        setGeometry(0, kPageHeight - kBarHeight, kPageWidth, kBarHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QColor(0xdf, 0xdf, 0xdf));
        // One light grey line along the top edge, from x 6 to width - 7 (443 on a 450-wide page),
        // separating the buttons from the page text.
        painter.drawLine(6, 0, width() - 7, 0);
    }
};

// Most styles draw the default button's frame like a focus frame and show the
// focus only once a key has moved it, so that two buttons look focused or
// none. The focused button gets a dotted frame inside that nothing else has.
class TVisibleFocusStyle : public QProxyStyle {
public:
    void drawControl(ControlElement aElement, const QStyleOption* aOption, QPainter* aPainter,
                     const QWidget* aWidget) const override
    {
        // The base style draws the button first. The dotted rectangle is then added only to a push
        // button that has the focus, in the button text colour, inset 3 pixels at the top-left and
        // 4 at the bottom-right.
        QProxyStyle::drawControl(aElement, aOption, aPainter, aWidget);
        if (aElement != CE_PushButton || !(aOption->state & State_HasFocus))
            return;
        // save and restore keep the pen and brush changes from reaching later drawing with the
        // same painter.
        aPainter->save();
        QPen pen(aOption->palette.color(QPalette::ButtonText), 1, Qt::DotLine);
        aPainter->setPen(pen);
        aPainter->setBrush(Qt::NoBrush);
        aPainter->drawRect(aOption->rect.adjusted(3, 3, -4, -4));
        aPainter->restore();
    }
};

QPushButton* AddButton(QWidget* aBar, const char* aName, const QString& aText, int aX, int aY,
                       int aWidth = 75)
{
    auto* button = new QPushButton(aText, aBar);
    button->setObjectName(QLatin1String(aName));
    // x counts from the group's left edge, 227; the height is always 25.
    button->setGeometry(kGroupLeft + aX, aY, aWidth, 25);
    // Enter is routed by TfrmMain::keyPressEvent, and only the buttons BuildLayout marks with
    // setDefault are drawn as default.
    button->setAutoDefault(false);
    return button;
}

QPushButton* AddLeftButton(QWidget* aBar, const char* aName, const QString& aText)
{
    // x 290, y 6: the left slot of a page's pair of buttons.
    return AddButton(aBar, aName, aText, 63, 6);
}

QPushButton* AddRightButton(QWidget* aBar, const char* aName, const QString& aText)
{
    // x 369, y 6: the right slot, which every page uses for its cancel or close button.
    return AddButton(aBar, aName, aText, 142, 6);
}

QWidget* AddPage(QStackedWidget* aControl, const char* aName)
{
    // Made without a parent; addWidget makes PC its parent and owner.
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(aName));
    // Fixed at 450 by 160, so the stack never resizes its pages.
    page->setFixedSize(kPageWidth, kPageHeight);
    aControl->addWidget(page);
    return page;
}

QLabel* AddPercentLabel(QWidget* aPage, const char* aName, int aY)
{
    // Starts at x 89, 48 wide and right aligned; BuildLayout moves and widens it when the font is
    // wide.
    auto* label =
        AddLabel(aPage, aName, strings::Tr(strings::kSharePlaceholder), QRect(89, aY, 48, kLineHeight));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLabel* AddTimeLeftLabel(QWidget* aPage, const char* aName, int aY)
{
    // Right edge as laid out (315 + 122); wider to the left for long separators and fonts.
    auto* label =
        AddLabel(aPage, aName, strings::Tr(strings::kTimeLeftPlaceholder), QRect(437 - 220, aY, 220, 13));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont small = label->font();
    // 7 points, one below the window font, to suit the 13-pixel height.
    small.setPointSizeF(7.0);
    label->setFont(small);
    return label;
}

QProgressBar* AddProgressBar(QWidget* aPage, const char* aName, int aY)
{
    auto* bar = new QProgressBar(aPage);
    bar->setObjectName(QLatin1String(aName));
    // x 140 and 297 wide, so it ends at 437 like the time-left labels under it; BuildLayout may
    // move its left edge but keeps that right end.
    bar->setGeometry(140, aY, 297, 15);
    bar->setTextVisible(false);
    bar->setRange(0, 13);
    bar->setValue(0);
    return bar;
}

}  // namespace

void TfrmMain::BuildLayout()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(strings::Tr(strings::kDownloader));
    // CustomizeWindowHint: exactly these buttons, so that no window manager
    // adds a maximise button, which could do nothing for a fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    // Fixed at 458 by 170; with the size policy also fixed, no layout can stretch the window.
    setFixedSize(kClientWidth, kClientHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(WindowFont());
    // The page is white whatever the desktop's theme; its controls get the
    // light palette that goes with it, every role set so that none of a dark
    // theme's colours shows through.
    QPalette palette(QColor(0xf0, 0xf0, 0xf0));
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x00, 0x78, 0xd7));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xdc));
    palette.setColor(QPalette::ToolTipText, Qt::black);
    palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    setPalette(palette);
    setAutoFillBackground(true);

    PC = new QStackedWidget(this);
    PC->setObjectName(QStringLiteral("PC"));
    // Centred: ((458 - 450) / 2, (170 - 160) / 2) = (4, 5).
    PC->setGeometry((kClientWidth - kPageWidth) / 2, (kClientHeight - kPageHeight) / 2, kPageWidth,
                    kPageHeight);

    // Page 0: connecting.
    QWidget* page = AddPage(PC, "tbConectando");
    AniConectando = AddPicture(page, "AniConectando", TArtKind::Connecting);
    AddLine(page, "Label8", strings::Tr(strings::kConnectingHeading), 16, true);
    AddLine(page, "Label9", strings::Tr(strings::kConnectingWait), 34);
    lblAutoUpdate = AddLine(page, "lblAutoUpdate", QString(), 50);
    QWidget* bar = new TButtonBar(page);
    btCancelExit3 = AddRightButton(bar, "btCancelExit3", strings::Tr(strings::kCancelButton));
    // The connecting page has only a cancel slot; its default stays null, so Enter does nothing
    // there.
    mCancelButtons[tbConectando] = btCancelExit3;

    // Page 1: not connected.
    page = AddPage(PC, "tbNoConectado");
    AddPicture(page, "Image3", TArtKind::NotConnected);
    AddLine(page, "Label10", strings::Tr(strings::kNotConnectedHeading), 16, true);
    AddLine(page, "Label11", strings::Tr(strings::kNotConnectedCauses), 34);
    AddLine(page, "Label12", strings::Tr(strings::kCauseNoInternet), 50);
    AddLine(page, "Label13", strings::Tr(strings::kCauseServerProblems), 66);
    AddLine(page, "Label14", strings::Tr(strings::kCauseTransitory), 82);
    lblNotConnectedCause = AddLine(page, "lblNotConnectedCause", QString(), 98);
    // Hidden at start.
    lblNotConnectedCause->hide();
    bar = new TButtonBar(page);
    btRetry = AddLeftButton(bar, "btRetry", strings::Tr(strings::kRetryButton));
    btCancelExit2 = AddRightButton(bar, "btCancelExit2", strings::Tr(strings::kCancelButton));
    mDefaultButtons[tbNoConectado] = btRetry;
    mCancelButtons[tbNoConectado] = btCancelExit2;

    // Page 2: destination.
    page = AddPage(PC, "tbDestino");
    AddPicture(page, "Image4", TArtKind::Connected);
    AddLine(page, "Label7", strings::Tr(strings::kReadyHeading), 16, true);
    lblLineInfo1 = AddLine(page, "lblLineInfo1", strings::Tr(strings::kLineInfoPlaceholder), 34);
    lblInfoLink = new THyperlinkLabel(page);
    lblInfoLink->setObjectName(QStringLiteral("lblInfoLink"));
    lblInfoLink->setText(strings::Tr(strings::kInfoLinkPlaceholder));
    // Starts two pixels left of the text column and has an indent of 2, so its text lines up with
    // the other lines at x 80.
    lblInfoLink->setGeometry(78, 47, 347, kLineHeight);
    lblInfoLink->setIndent(2);
    // A 10-pixel label just left of the link, hidden at start.
    lblLink = AddLabel(page, "lblLink", QString(), QRect(75, 50, 10, kLineHeight));
    lblLink->hide();
    lblInfoSize = AddLine(page, "lblInfoSize", strings::Tr(strings::kInfoSizePlaceholder), 66);
    QLabel* destination =
        AddLabel(page, "Label1", strings::Tr(strings::kDestinationLabel), QRect(13, 97, 64, kLineHeight));
    // Laid out for a narrow font; a wider desktop font moves the edit, never the label's text.
    const int editLeft =
        std::max(78, 13 + destination->fontMetrics().horizontalAdvance(destination->text()) + 4);
    // The caption gets all the room up to the edit, so its text is never cut.
    destination->setFixedWidth(editLeft - 13);
    txtFolder = new QLineEdit(page);
    txtFolder->setObjectName(QStringLiteral("txtFolder"));
    // The edit always ends at x 401, next to the browse button at 402, so it narrows as editLeft
    // grows: 323 pixels at 78.
    txtFolder->setGeometry(editLeft, 94, 401 - editLeft, 21);
    destination->setBuddy(txtFolder);  // names the field for screen readers
    btBrowse = new QPushButton(strings::Tr(strings::kBrowseButton), page);
    btBrowse->setObjectName(QStringLiteral("btBrowse"));
    btBrowse->setAccessibleName(strings::Tr(strings::kBrowseForFolderName));
    btBrowse->setGeometry(402, 93, 23, 23);
    btBrowse->setAutoDefault(false);
    bar = new TButtonBar(page);
    btDownload = AddLeftButton(bar, "btDownload", strings::Tr(strings::kStartButton));
    // Starts disabled, so Enter on this page does nothing until it is enabled.
    btDownload->setEnabled(false);
    btExit = AddRightButton(bar, "btExit", strings::Tr(strings::kCancelButton));
    mDefaultButtons[tbDestino] = btDownload;
    mCancelButtons[tbDestino] = btExit;
    // Tab order on this page runs link, folder, browse, start, cancel.
    setTabOrder(lblInfoLink, txtFolder);
    setTabOrder(txtFolder, btBrowse);
    setTabOrder(btBrowse, btDownload);
    setTabOrder(btDownload, btExit);

    // Page 3: download.
    page = AddPage(PC, "tbDownload");
    AniDownloading = AddPicture(page, "AniDownloading", TArtKind::Downloading);
    AddLine(page, "Label2", strings::Tr(strings::kDownloadingHeading), 16, true);
    TElidedLabel* fileName =
        AddLabel(page, "lblFile", strings::Tr(strings::kFilePlaceholder), QRect(80, 34, 357, kLineHeight));
    fileName->SetElideMode(Qt::ElideMiddle);  // file names differ at their ends
    lblFile = fileName;
    QLabel* currentFile =
        AddLabel(page, "Label15", strings::Tr(strings::kCurrentFileLabel), QRect(5, 60, 84, kLineHeight));
    edNumber = AddPercentLabel(page, "edNumber", 60);
    pbFile = AddProgressBar(page, "pbFile", 59);
    pbFile->setAccessibleName(strings::Tr(strings::kCurrentFileName));
    edNumberLeft = AddTimeLeftLabel(page, "edNumberLeft", 78);
    QLabel* totalDownload =
        AddLabel(page, "Label16", strings::Tr(strings::kTotalDownloadLabel), QRect(5, 93, 84, kLineHeight));
    edTotal = AddPercentLabel(page, "edTotal", 93);
    pbAll = AddProgressBar(page, "pbAll", 92);
    pbAll->setAccessibleName(strings::Tr(strings::kTotalDownloadName));
    edTotalLeft = AddTimeLeftLabel(page, "edTotalLeft", 110);
    {
        // Laid out for a narrow font: with a wider one the captions and
        // percentages keep their room and the bars give way.
        const QFontMetrics metrics = currentFile->fontMetrics();
        const int captionWidth = std::max(metrics.horizontalAdvance(currentFile->text()),
                                          metrics.horizontalAdvance(totalDownload->text()))
                                 + 4;
        const int percentWidth =
            std::max(48, metrics.horizontalAdvance(strings::Tr(strings::kWidestShare)) + 2);
        // Example: captions 80 pixels wide give captionWidth 84 and percentLeft max(89, 89) = 89;
        // with percentWidth 48, barLeft is max(140, 89 + 48 + 3) = 140, the laid-out geometry.
        // Captions 100 wide give percentLeft 109 and barLeft 160, so each bar shrinks to 437 - 160
        // = 277.
        const int percentLeft = std::max(89, 5 + captionWidth);
        const int barLeft = std::max(140, percentLeft + percentWidth + 3);
        for (QLabel* caption : {currentFile, totalDownload})
            caption->setFixedWidth(percentLeft - 5);
        for (QLabel* percent : {edNumber, edTotal})
            percent->setGeometry(percentLeft, percent->y(), percentWidth, percent->height());
        // The bars keep their right end at 437, matching the time-left labels.
        for (QProgressBar* bar : {pbFile, pbAll})
            bar->setGeometry(barLeft, bar->y(), 437 - barLeft, bar->height());
    }
    bar = new TButtonBar(page);
    // At x 227 + 136 = 363 and y 5, one pixel higher than the paired buttons; the download page
    // has no default button, so only Esc acts there.
    btCancel = AddButton(bar, "btCancel", strings::Tr(strings::kCancelButton), 136, 5);
    mCancelButtons[tbDownload] = btCancel;

    // Page 4: interrupted.
    page = AddPage(PC, "tbInterrupted");
    AddPicture(page, "Image2", TArtKind::NotConnected);
    AddLine(page, "Label4", strings::Tr(strings::kInterruptedHeading), 16, true);
    lblConnectionProblem =
        AddLine(page, "lblConnectionProblem", strings::Tr(strings::kConnectionProblem), 34);
    AddLine(page, "Label6", strings::Tr(strings::kPressRetry), 50);
    AddLine(page, "Label17", strings::Tr(strings::kFilesPreserved), 66);
    lblInterruptedCause = AddLine(page, "lblInterruptedCause", QString(), 82);
    lblInterruptedCause->hide();
    bar = new TButtonBar(page);
    btRetryDown = AddLeftButton(bar, "btRetryDown", strings::Tr(strings::kRetryButton));
    btCancelExit = AddRightButton(bar, "btCancelExit", strings::Tr(strings::kCancelButton));
    mDefaultButtons[tbInterrupted] = btRetryDown;
    mCancelButtons[tbInterrupted] = btCancelExit;

    // Page 5: install.
    page = AddPage(PC, "tbInstalar");
    AddPicture(page, "Image1", TArtKind::Completed);
    AddLine(page, "Label3", strings::Tr(strings::kCompletedHeading), 16, true);
    lblEnd1 = AddLine(page, "lblEnd1", strings::Tr(strings::kEnd1Placeholder), 34);
    lblEnd2 = AddLine(page, "lblEnd2", strings::Tr(strings::kEnd2Placeholder), 50);
    bar = new TButtonBar(page);
    // 80 wide at x 284, so it ends at 364, five pixels before the close button at 369.
    btInstall = AddButton(bar, "btInstall", strings::Tr(strings::kInstallButton), 57, 6, 80);
    btExit2 = AddRightButton(bar, "btExit2", strings::Tr(strings::kCloseButton));
    mDefaultButtons[tbInstalar] = btInstall;
    mCancelButtons[tbInstalar] = btExit2;

    // Only pages 1, 2, 4 and 5 have default buttons; the null slots are skipped.
    for (QPushButton* button : mDefaultButtons)
        if (button)
            button->setDefault(true);  // drawn as the page's default button

    // The window opens on the destination page; Conectar switches to the connecting page.
    PC->setCurrentIndex(tbDestino);

    // Made after the pages, so that it outlives their buttons.
    auto* focusStyle = new TVisibleFocusStyle;
    focusStyle->setParent(this);
    // findChildren searches every descendant, so every push button of every page, btBrowse
    // included, gets the style. setStyle does not take ownership, hence the parent set above.
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setStyle(focusStyle);

    // The same picture as the destination page serves as the window's icon.
    QIcon icon;
    // The artwork is scaled by size / 32, for example 0.5 at 16 and 2 at 64.
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        // Filled transparent so the area around the picture shows whatever lies behind the icon.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.scale(size / 32.0, size / 32.0);
        PaintArt(painter, TArtKind::Connected, 0);
        // The painter must end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    setWindowIcon(icon);
}
