// Start-up, teardown and the window's own events.

#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <exception>

#include "app/artwork.h"
#include "app/hyperlink_label.h"
#include "app/string_table.h"
#include "app/taskbar_progress.h"
#include "engine/destination_folder.h"
#include "platform/settings.h"
#include "platform/system_helpers.h"

namespace {

// Tells the window which worker ended, so that a late event of a worker
// already gone is not taken for the current one's.
class TWorkerEndedEvent : public QEvent {
public:
    // Carries the serial that StartDownloadWorker gave the worker; customEvent compares it with
    // mWorkerSerial.
    explicit TWorkerEndedEvent(std::uint64_t aSerial) : QEvent(kWorkerEndedEvent), mSerial(aSerial) {}
    std::uint64_t mSerial;
};

}  // namespace

// The default message sink: errors get a critical box, anything else a warning box with only OK.
// SetMessageSink can replace it.
void ShowMessageBox(QWidget* aParent, TMessageKind aKind, const QString& aCaption, const QString& aText)
{
    if (aKind == TMessageKind::Error)
        QMessageBox::critical(aParent, aCaption, aText);
    else
        QMessageBox::warning(aParent, aCaption, aText, QMessageBox::Ok);
}

// BuildLayout must come first, because WireHandlers connects the button and edit pointers that it
// fills in. The browse dialog gets neither boValidate nor boBrowseIncludeFiles, so it shows
// folders only and accepts any confirmed choice.
TfrmMain::TfrmMain(TWorkerEnvironment aEnvironment, QWidget* aParent)
    : QWidget(aParent), mEnvironment(std::move(aEnvironment))
{
    BuildLayout();
    WireHandlers();
    bdlgDirs.SetCaption(strings::Tr(strings::kBrowseCaption));
    bdlgDirs.SetOptions({NBrowseOption::boEditBox, NBrowseOption::boNewDialogStyle});
    FormCreate(this);
}

TfrmMain::~TfrmMain()
{
    // The worker reads and writes the record: it ends before the record goes.
    StopWorker();
    gDownloadData.reset();
    mTmr.reset();
}

// Errors are reported through mMessageSink. A std::exception shows its what() text read as UTF-8,
// anything else a fixed unexpected-error text. Work the handler did before the throw is not
// undone.
template <typename THandler> void TfrmMain::Guarded(THandler&& aHandler)
{
    try {
        aHandler();
    } catch (const std::exception& error) {
        mMessageSink(this, TMessageKind::Error, strings::Tr(strings::kDownloader),
                     QString::fromUtf8(error.what()));
    } catch (...) {
        mMessageSink(this, TMessageKind::Error, strings::Tr(strings::kDownloader),
                     strings::Tr(strings::kUnexpectedError));
    }
}

void TfrmMain::WireHandlers()
{
    // Every click goes through Guarded, so an error in one handler is shown and the window keeps
    // running; the member pointer is captured by value.
    const auto wire = [this](QPushButton* aButton, void (TfrmMain::*aHandler)()) {
        connect(aButton, &QPushButton::clicked, this,
                [this, aHandler] { Guarded([&] { (this->*aHandler)(); }); });
    };
    wire(btDownload, &TfrmMain::btDownloadClick);
    wire(btBrowse, &TfrmMain::btBrowseClick);
    wire(btCancel, &TfrmMain::btCancelClick);
    // All five exit and cancel-exit buttons share btExitClick.
    for (QPushButton* exit : {btCancelExit3, btCancelExit2, btExit, btCancelExit, btExit2})
        wire(exit, &TfrmMain::btExitClick);
    wire(btInstall, &TfrmMain::btInstallClick);
    wire(btRetry, &TfrmMain::btRetryClick);
    wire(btRetryDown, &TfrmMain::btRetryDownClick);
    connect(txtFolder, &QLineEdit::textChanged, this, [this] { Guarded([this] { txtFolderChange(); }); });
    connect(lblInfoLink, &THyperlinkLabel::clicked, this,
            [this] { Guarded([this] { lblInfoLinkClick(); }); });
}

void TfrmMain::FormCreate(QObject*)
{
    // On older systems TaskbarProgress stays null and Taskbar() returns null. When it is made, it
    // is a child of the window and goes with it.
    if (IsWindows7OrLater())
        TaskbarProgress = new TTaskbarProgress(this);
}

bool TfrmMain::Inicializa()
{
    SettingsRootKey.store(HKEY_CURRENT_USER);

    // Started here rather than in the constructor: every 60000 ms the timer runs mTmrTimer under
    // Guarded, for as long as the timer lives.
    mTmr = std::make_unique<QTimer>();
    mTmr->setInterval(kRefreshIntervalMs);
    connect(mTmr.get(), &QTimer::timeout, this, [this] { Guarded([this] { mTmrTimer(); }); });
    mTmr->start();

    for (QLabel* label : {edNumber, edTotal, edNumberLeft, edTotalLeft})
        label->clear();

    AniConectando->Play();
    AniDownloading->Play();

    setWindowTitle(strings::Tr(strings::kCaptionPrefix) + QLatin1String(kVersion));
    txtFolder->setPlaceholderText(strings::Tr(strings::kFolderHint));
    txtFolder->setText(QString::fromStdString(GuessDestinationFolder()));

    // Made last, replacing any earlier record.
    gDownloadData = std::make_unique<TDownloadData>();
    return true;
}

bool TfrmMain::Conectar()
{
    // SetPage alone raises no PCChange, so PCChange is called directly; an error there is shown,
    // and Conectar still returns true.
    SetPage(tbConectando);
    Guarded([this] { PCChange(nullptr); });
    return true;
}

void TfrmMain::PostProgress() noexcept
{
    // Runs on the worker thread. postEvent may be called from any thread, and customEvent handles
    // the event on the window's thread. Each call queues an event of its own.
    QCoreApplication::postEvent(this, new QEvent(kProgressEvent));  // Qt deletes it
}

void TfrmMain::customEvent(QEvent* aEvent)
{
    if (aEvent->type() == kProgressEvent) {
        Guarded([this] { WMDownloadProgress(); });
    } else if (aEvent->type() == kWorkerEndedEvent) {
        const auto* ended = static_cast<TWorkerEndedEvent*>(aEvent);
        // The end event is acted on only when a worker exists, it is the free-running download and
        // the serial matches. For example, if worker 3 ends after a retry has started worker 4,
        // its event carries 3 against mWorkerSerial 4 and is dropped. After ForgetWorker,
        // mFreeRunning is false, so every late event is dropped.
        if (gThrDownloads && mFreeRunning && ended->mSerial == mWorkerSerial)
            Guarded([this] { DoTerminate(); });
    } else {
        QWidget::customEvent(aEvent);
    }
}

void TfrmMain::closeEvent(QCloseEvent* aEvent)
{
    mQuitRequested = true;
    // The close is never refused, whichever branch follows.
    aEvent->accept();
    // A wait in progress ends first; RunOperationAndWait ends the program
    // afterwards. Only the connection is cut short: a launch the user asked
    // for is not taken back.
    if (mWaitDepth > 0) {
        if (gThrDownloads && gDownloadData->Operacion() == TWebOperation::twoConfiguration)
            gThrDownloads->CancelDownload();
        return;
    }
    // With no wait running, the worker is cancelled and joined before the event loop is told to
    // quit.
    StopWorker();
    QCoreApplication::quit();
}

void TfrmMain::keyPressEvent(QKeyEvent* aEvent)
{
    // A button counts only if it is enabled, visible within the current page and a descendant of
    // it, so buttons of hidden pages never react. A null pointer counts as not pressable; this
    // covers the null slots, such as the missing default buttons of the connecting and download
    // pages.
    const auto pressable = [this](QPushButton* aButton) {
        return aButton && aButton->isEnabled() && aButton->isVisibleTo(PC->currentWidget())
               && PC->currentWidget()->isAncestorOf(aButton);
    };
    const int page = ActivePage();
    // Keypad keys still count as plain, so keypad Enter works like Return; with Shift, Ctrl or Alt
    // held, the key goes on to QWidget.
    const bool plain = (aEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && aEvent->key() == Qt::Key_Escape) {
        if (pressable(mCancelButtons[page]))
            mCancelButtons[page]->click();
        // Accepted even when nothing was pressed, so Esc goes no further than this window.
        aEvent->accept();
        return;
    }
    if (plain && (aEvent->key() == Qt::Key_Return || aEvent->key() == Qt::Key_Enter)) {
        // A button with the focus takes Enter; otherwise the page's default button.
        auto* target = qobject_cast<QPushButton*>(focusWidget());
        if (!pressable(target))
            target = mDefaultButtons[page];
        if (pressable(target))
            target->click();
        aEvent->accept();
        return;
    }
    QWidget::keyPressEvent(aEvent);
}

void TfrmMain::StartDownloadWorker()
{
    gThrDownloads = std::make_unique<ThreadDownloads>(true, *gDownloadData, *this, mEnvironment);
    // The serial goes up before the worker starts, and the callback keeps its own copy, so its end
    // event names this worker and no later one.
    const std::uint64_t serial = ++mWorkerSerial;
    mFreeRunning = true;
    gThrDownloads->SetOnTerminate(
        [this, serial] { QCoreApplication::postEvent(this, new TWorkerEndedEvent(serial)); });
    gThrDownloads->Start();
}

void TfrmMain::ForgetWorker()
{
    // Cleared before the reset, so an end event still in the queue is dropped by customEvent.
    mFreeRunning = false;
    gThrDownloads.reset();  // joins a thread that has already ended its operation
}

void TfrmMain::StopWorker()
{
    // Does nothing when no worker exists; otherwise the worker is asked to cancel before
    // ForgetWorker joins it.
    if (!gThrDownloads)
        return;
    gThrDownloads->CancelDownload();
    ForgetWorker();
}

void TfrmMain::SetPage(int aPage)
{
    // Changes only the visible page; a page whose entry must run PCChange goes through EnterPage.
    PC->setCurrentIndex(aPage);
}

void TfrmMain::EnterPage(int aPage)
{
    SetPage(aPage);
    PCChange(nullptr);
}

int TfrmMain::ActivePage() const
{
    return PC->currentIndex();
}

void TfrmMain::ShowWarning(const QString& aText)
{
    mMessageSink(this, TMessageKind::Warning, strings::Tr(strings::kWarning), aText);
}
