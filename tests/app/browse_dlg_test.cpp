/*
 * Tests the browse dialog in two parts. First, a table of option sets is checked against the flag
 * word that BrowseFlags makes of each set. Second, TBrowseDlg is run with an exec hook that
 * receives the configured QFileDialog, inspects or drives it (showing it, selecting, emitting
 * signals, accepting) and returns the answer that Execute reports. No test waits for input. Each
 * test gets a fresh scratch folder and a fresh dialog from the fixture.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>

#include "app/browse_dlg.h"
#include "tests/support/scratch_folder.h"

namespace {

using enum NBrowseOption;

// One row of the table: the test's name, an option set and the flag word expected from it.
struct FlagCase {
    const char* name;
    SBrowseOptions options;
    std::uint32_t flags;
};

// Lets gtest print only the case name in failure messages.
void PrintTo(const FlagCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

// Overlapping options do not add up. boEditBox with boNewDialogStyle, boUseNewUI alone, and
// boUseNewUI with boEditBox all give 0x50, so the word is an OR of each option's flags.
const FlagCase kFlagCases[] = {
    {"empty", {}, 0},
    {"edit_box_new_style", {boEditBox, boNewDialogStyle}, 0x50},
    {"use_new_ui", {boUseNewUI}, 0x50},
    {"use_new_ui_overlaps_its_parts", {boUseNewUI, boEditBox}, 0x50},
    {"every_option",
     {boBrowseForComputer, boBrowseForPrinter, boBrowseIncludeFiles, boBrowseIncludeURLs, boDontGoBelowDomain,
      boEditBox, boNewDialogStyle, boNoNewFolderButton, boReturnFSAncestors, boReturnOnlyFSDirs, boShareable,
      boStatusText, boUAHint, boUseNewUI, boValidate},
     0xF3FF},
    {"computer_printer_files", {boBrowseForComputer, boBrowseForPrinter, boBrowseIncludeFiles}, 0x7000},
};

class BrowseFlagWord : public ::testing::TestWithParam<FlagCase> {};

TEST_P(BrowseFlagWord, OrsTheFlagOfEachOption)
{
    EXPECT_EQ(BrowseFlags(GetParam().options), GetParam().flags);
}

// Each row's name becomes its test name, so names use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BrowseFlagWord, ::testing::ValuesIn(kFlagCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// mScratch is declared before mRoot, which reads its path while being built. Members are built in
// declaration order.
class BrowseDialog : public ::testing::Test {
protected:
    ScratchFolder mScratch;
    const QString mRoot = QString::fromStdString(mScratch.Path().string());
    // Creates the folder, with any missing parents, under the scratch root. It returns the cleaned
    // path, in the form the tests compare with what the dialog reports.
    QString Folder(const QString& aName)
    {
        QDir(mRoot).mkpath(aName);
        return QDir::cleanPath(mRoot + "/" + aName);
    }
    TBrowseDlg mDialog;
};

TEST_F(BrowseDialog, ConfirmSetsPathAndFolderAndCancelKeepsThePath)
{
    const QString first = Folder("first");
    const QString second = Folder("second");
    mDialog.SetCaption("Select destination path");
    mDialog.SetInitialDir(Folder("start/deeper"));
    mDialog.SetInitialIDList(second);  // wins over InitialDir
    QString shownDirectory, shownCaption;
    mDialog.SetExecHook([&](QFileDialog& aDialog) {
        shownDirectory = aDialog.directory().absolutePath();
        shownCaption = aDialog.windowTitle();
        aDialog.selectFile(first);
        return true;
    });
    ASSERT_TRUE(mDialog.Execute(nullptr));
    EXPECT_EQ(shownDirectory, second);
    EXPECT_EQ(shownCaption, "Select destination path");
    EXPECT_EQ(mDialog.Path(), first);
    // Folder is the last part of the confirmed path: ".../first" gives "first".
    EXPECT_EQ(mDialog.Folder(), "first");

    // A hook returning false acts as a cancel. Path keeps the earlier confirm's value, while
    // Folder becomes empty.
    mDialog.SetExecHook([](QFileDialog&) { return false; });
    EXPECT_FALSE(mDialog.Execute(nullptr));
    EXPECT_EQ(mDialog.Path(), first);
    EXPECT_TRUE(mDialog.Folder().isEmpty());
}

TEST_F(BrowseDialog, StartsInTheNearestExistingFolderOfAMissingInitialDir)
{
    // "here" exists but "here/not/yet" does not, so the dialog is expected to open in "here", the
    // nearest existing folder.
    mDialog.SetInitialDir(Folder("here") + "/not/yet");
    QString shownDirectory;
    mDialog.SetExecHook([&](QFileDialog& aDialog) {
        shownDirectory = aDialog.directory().absolutePath();
        return false;
    });
    mDialog.Execute(nullptr);
    EXPECT_EQ(shownDirectory, Folder("here"));
}

TEST_F(BrowseDialog, SelectionVetoDisablesOkUnlessOnlyFileSystemFoldersAreAsked)
{
    // The same dialog is run twice. SetOptions replaces the previous options each time.
    for (const bool onlyFsDirs : {false, true}) {
        SCOPED_TRACE(onlyFsDirs ? "boReturnOnlyFSDirs" : "no boReturnOnlyFSDirs");
        mDialog.SetOptions(onlyFsDirs ? SBrowseOptions{boReturnOnlyFSDirs} : SBrowseOptions{});
        QString seen;
        mDialog.OnSelectionChange = [&](TBrowseDlg&, const QString& aSelection, bool& aAllow) {
            seen = aSelection;
            aAllow = false;
        };
        bool okEnabled = true;
        mDialog.SetExecHook([&](QFileDialog& aDialog) {
            aDialog.show();
            // Emitting currentChanged hands the picked folder to TBrowseDlg as a user's click
            // would, and the handler vetoes it.
            emit aDialog.currentChanged(Folder("picked"));
            QPushButton* ok = aDialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
            ok->setEnabled(true);  // what the dialog's own selection update does next
            okEnabled = ok->isEnabled();
            return false;
        });
        mDialog.Execute(nullptr);
        EXPECT_EQ(seen, Folder("picked"));
        // The veto keeps OK disabled only without boReturnOnlyFSDirs. With that option, OK stays
        // enabled.
        EXPECT_EQ(okEnabled, onlyFsDirs);
    }
}

TEST_F(BrowseDialog, StartingFolderGoesThroughTheSelectionVeto)
{
    const QString start = Folder("start");
    mDialog.SetInitialDir(start);
    for (const bool onlyFsDirs : {false, true}) {
        SCOPED_TRACE(onlyFsDirs ? "boReturnOnlyFSDirs" : "no boReturnOnlyFSDirs");
        mDialog.SetOptions(onlyFsDirs ? SBrowseOptions{boReturnOnlyFSDirs} : SBrowseOptions{});
        QStringList seen;
        mDialog.OnSelectionChange = [&](TBrowseDlg&, const QString& aSelection, bool& aAllow) {
            seen << aSelection;
            aAllow = false;
        };
        bool okEnabled = true;
        mDialog.SetExecHook([&](QFileDialog& aDialog) {
            aDialog.show();
            // After the events run, the starting folder must be the first selection passed to the
            // handler.
            QCoreApplication::processEvents();  // one turn of the modal loop
            okEnabled = aDialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->isEnabled();
            aDialog.hide();
            return false;
        });
        mDialog.Execute(nullptr);
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.first().toStdString(), start.toStdString());
        EXPECT_EQ(okEnabled, onlyFsDirs);
    }
}

TEST_F(BrowseDialog, InstructionLineKeepsQtsOwnDialogSoItIsShown)
{
    // The instruction text is expected as the LookIn label, which only Qt's own dialog shows.
    mDialog.SetText("Choose where the files go");
    bool ownDialog = false;
    QString label;
    mDialog.SetExecHook([&](QFileDialog& aDialog) {
        ownDialog = aDialog.testOption(QFileDialog::DontUseNativeDialog);
        label = aDialog.labelText(QFileDialog::LookIn);
        return false;
    });
    mDialog.Execute(nullptr);
    EXPECT_TRUE(ownDialog);
    EXPECT_EQ(label.toStdString(), "Choose where the files go");
}

TEST_F(BrowseDialog, TypedNameThatIsNoFolderStaysOpenOnlyWhenTheHandlerAllows)
{
    // With boValidate, a typed name that is no folder goes to OnValidateFailed.
    mDialog.SetOptions({boValidate});
    mDialog.SetInitialDir(mRoot);
    // Steps shared by both runs: type a missing name, accept, and record whether the dialog is
    // still visible before hiding it.
    const auto typeMissingAndAccept = [this](bool& aStillOpen) {
        mDialog.SetExecHook([&aStillOpen](QFileDialog& aDialog) {
            aDialog.show();
            aDialog.selectFile("no-such-folder");
            static_cast<QDialog&>(aDialog).accept();  // as the accept button does
            aStillOpen = aDialog.isVisible();
            aDialog.hide();
            return false;
        });
        mDialog.Execute(nullptr);
    };

    QString typed;
    // The handler leaves its bool untouched, and the dialog still stays open. With no handler, the
    // same accept closes it.
    mDialog.OnValidateFailed = [&](TBrowseDlg&, const QString& aName, bool&) { typed = aName; };
    bool stillOpen = false;
    typeMissingAndAccept(stillOpen);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(typed.toStdString(), "no-such-folder");  // as written, not joined to the current folder

    mDialog.OnValidateFailed = nullptr;
    typeMissingAndAccept(stillOpen);
    EXPECT_FALSE(stillOpen);
}

TEST_F(BrowseDialog, InitEventComesOnceTheDialogRuns)
{
    int inits = 0;
    mDialog.OnInit = [&](TBrowseDlg& aSender) {
        ++inits;
        // Dialog() gives the QFileDialog only while Execute runs. It is null again once Execute
        // returns.
        EXPECT_NE(aSender.Dialog(), nullptr);
    };
    mDialog.SetExecHook([](QFileDialog&) {
        // Running events inside the hook lets the init event arrive during the run, and exactly
        // once.
        QCoreApplication::processEvents();
        return false;
    });
    mDialog.Execute(nullptr);
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(mDialog.Dialog(), nullptr);
}

}  // namespace
