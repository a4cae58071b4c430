#pragma once
// Every fixed text of the window, word for word: the string table, then the
// layout's texts page by page. The folder-check warnings are shared with the
// silent mode and live in engine/destination_folder.h.

#include <QCoreApplication>
#include <QString>

namespace strings {

// aText in the user's language when a catalogue is installed
// (app/translations.h); aText itself otherwise. The texts below are marked
// for Qt's lupdate in the context "strings".
inline QString Tr(const char* aText)
{
    return QCoreApplication::translate("strings", aText);
}

// The string table.
inline constexpr const char* kCaptionPrefix =
    QT_TRANSLATE_NOOP("strings", "Downloader - Version ");  // followed by the version
inline constexpr const char* kFolderHint =
    QT_TRANSLATE_NOOP("strings", "<here indicate the destination path>");
inline constexpr const char* kDownloader = QT_TRANSLATE_NOOP("strings", "Downloader");
inline constexpr const char* kCanceling = QT_TRANSLATE_NOOP("strings", "Canceling...");
inline constexpr const char* kCancel = QT_TRANSLATE_NOOP("strings", "Cancel");
inline constexpr const char* kDownloading = QT_TRANSLATE_NOOP("strings", "Downloading");
inline constexpr const char* kTimeLeft = QT_TRANSLATE_NOOP("strings", "Estimated time left: ");

// Message boxes, the folder dialog, the progress figures.
inline constexpr const char* kWarning = QT_TRANSLATE_NOOP("strings", "Warning");
inline constexpr const char* kUnexpectedError = QT_TRANSLATE_NOOP("strings", "unexpected error");
inline constexpr const char* kBrowseCaption = QT_TRANSLATE_NOOP("strings", "Select destination path");
inline constexpr const char* kDownloadingCaptionEnd =
    QT_TRANSLATE_NOOP("strings", "...");  // after kDownloading, before the share
inline constexpr const char* kNoShareYet = QT_TRANSLATE_NOOP("strings", "0 %");
inline constexpr const char* kWidestShare =
    QT_TRANSLATE_NOOP("strings", "100.00 %");  // measured for the layout, never shown

// Buttons.
inline constexpr const char* kCancelButton = QT_TRANSLATE_NOOP("strings", "&Cancel");
inline constexpr const char* kRetryButton = QT_TRANSLATE_NOOP("strings", "Retry");
inline constexpr const char* kStartButton = QT_TRANSLATE_NOOP("strings", "Start");
inline constexpr const char* kBrowseButton = QT_TRANSLATE_NOOP("strings", "...");
inline constexpr const char* kInstallButton = QT_TRANSLATE_NOOP("strings", "&Install");
inline constexpr const char* kCloseButton = QT_TRANSLATE_NOOP("strings", "&Close");

// Page 0, connecting.
inline constexpr const char* kConnectingHeading = QT_TRANSLATE_NOOP("strings", "Connecting...");
inline constexpr const char* kConnectingWait =
    QT_TRANSLATE_NOOP("strings", "Please wait while Downloader connects to download server");

// Page 1, not connected.
inline constexpr const char* kNotConnectedHeading = QT_TRANSLATE_NOOP("strings", "Not Connected.");
inline constexpr const char* kNotConnectedCauses =
    QT_TRANSLATE_NOOP("strings", "Connection to download server failed. Possible causes include:");
inline constexpr const char* kCauseNoInternet =
    QT_TRANSLATE_NOOP("strings", "- Internet connection not available");
inline constexpr const char* kCauseServerProblems =
    QT_TRANSLATE_NOOP("strings", "- Download Server problems");
inline constexpr const char* kCauseTransitory =
    QT_TRANSLATE_NOOP("strings", "- Transitory internet conditions");

// Page 2, destination. Placeholders are replaced before the page shows.
inline constexpr const char* kReadyHeading = QT_TRANSLATE_NOOP("strings", "Download ready to start.");
inline constexpr const char* kLineInfoPlaceholder = QT_TRANSLATE_NOOP("strings", "Loomwright Ver 8.10");
inline constexpr const char* kInfoLinkPlaceholder = QT_TRANSLATE_NOOP("strings", "Version Information");
inline constexpr const char* kInfoSizePlaceholder =
    QT_TRANSLATE_NOOP("strings", "23 Files - 317 Mb total size - Estimated 1h 40' (ADSL - Cable)");
inline constexpr const char* kDestinationLabel = QT_TRANSLATE_NOOP("strings", "Destination:");

// Page 3, download. The file name shows until the first progress update.
inline constexpr const char* kDownloadingHeading = QT_TRANSLATE_NOOP("strings", "Downloading files...");
inline constexpr const char* kFilePlaceholder = QT_TRANSLATE_NOOP("strings", "data1.cab");
inline constexpr const char* kCurrentFileLabel = QT_TRANSLATE_NOOP("strings", "Current file");
inline constexpr const char* kTotalDownloadLabel = QT_TRANSLATE_NOOP("strings", "Total download");
inline constexpr const char* kSharePlaceholder = QT_TRANSLATE_NOOP("strings", "999.99 %");
inline constexpr const char* kTimeLeftPlaceholder =
    QT_TRANSLATE_NOOP("strings", "Estimated Time Left 00:00:00");

// Page 4, interrupted.
inline constexpr const char* kInterruptedHeading = QT_TRANSLATE_NOOP("strings", "Download interrupted.");
inline constexpr const char* kConnectionProblem =
    QT_TRANSLATE_NOOP("strings", "Download process stopped due a connection problem.");
inline constexpr const char* kPressRetry =
    QT_TRANSLATE_NOOP("strings", "Please press Retry to resume the process.");
inline constexpr const char* kFilesPreserved =
    QT_TRANSLATE_NOOP("strings", "Files already downloaded will be preserved.");

// Page 5, install.
inline constexpr const char* kCompletedHeading = QT_TRANSLATE_NOOP("strings", "Download Completed.");
inline constexpr const char* kEnd1Placeholder =
    QT_TRANSLATE_NOOP("strings", "Please, click Install to start installation now.");
inline constexpr const char* kEnd2Placeholder = QT_TRANSLATE_NOOP(
    "strings", "You can run the installation later running Setup.exe in destination folder.");

// Names for assistive technology, where a control shows no text of its own.
inline constexpr const char* kBrowseForFolderName = QT_TRANSLATE_NOOP("strings", "Browse for folder");
inline constexpr const char* kCurrentFileName = QT_TRANSLATE_NOOP("strings", "Current file");
inline constexpr const char* kTotalDownloadName = QT_TRANSLATE_NOOP("strings", "Total download");

}  // namespace strings
