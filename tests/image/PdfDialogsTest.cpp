/*
 * Drives the dialogs of the PDF to TIFF conversion as a user would: the question about an existing
 * TIFF, the progress notice and the error message. The modal ones block their caller, so a test
 * first queues an action with WhenModal and then makes the call; the action checks the window and
 * closes it. The progress notice does not block and is looked up among the application's top-level
 * widgets.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>

#include "base/StringTable.h"
#include "image/PdfDialogs.h"

namespace cant {
namespace {

// Runs `act` on the modal window once it is up.
void WhenModal(std::function<void(QWidget*)> act) {
  // The timer can fire only once an event loop runs, here the one inside the blocking dialog call,
  // so WhenModal must come before that call. The lambda copies `act` because this function has
  // returned by then.
  QTimer::singleShot(0, [act] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    act(modal);
  });
}

TEST(PdfDialogs, ExistingTiffQuestion) {
  CPdfConvertDialogs dialogs;
  CPdfToTiffFileExistDlg dlg;
  dlg.existingPath = "/music/score.tif";
  WhenModal([](QWidget* w) {
    EXPECT_EQ(w->objectName(), "302");
    EXPECT_EQ(w->findChild<QLineEdit*>("1185")->text(), "/music/score.tif");
    EXPECT_TRUE(w->findChild<QRadioButton*>("1179")->isChecked());
    w->findChild<QRadioButton*>("1180")->click();
    w->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  ASSERT_TRUE(dialogs.AskExistingTiff(dlg));
  EXPECT_EQ(dlg.reuseChoice, CPdfToTiffFileExistDlg::kUseExisting);

  WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(dialogs.AskExistingTiff(dlg));
}

TEST(PdfDialogs, ProgressNoticeAndFailureMessage) {
  CPdfConvertDialogs dialogs;
  dialogs.BeginProgress({"/music/score.pdf", "/music/score.tif"});
  QWidget* notice = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "301" && w->isVisible()) notice = w;
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->findChild<QLineEdit*>("1185")->text(), "/music/score.pdf");
  EXPECT_EQ(notice->findChild<QLineEdit*>("1186")->text(), "/music/score.tif");
  // Without a third value in the braces there is no note label at all, rather than an empty one.
  EXPECT_EQ(notice->findChild<QLabel*>("note"), nullptr);
  dialogs.Progress(2, 4);
  EXPECT_EQ(notice->findChild<QLabel*>("pages")->text(), "Page 2 of 4 converted.");
  dialogs.EndProgress();
  // Hidden windows count here too, unlike in the search above: the notice must be gone, not merely
  // hidden.
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->objectName(), "301");

  // Converting into the cache: the notice says why.
  dialogs.BeginProgress({"/cd/score.pdf", "/home/u/.cache/Cantorelle/score-1-2.tif", "The folder of the PDF cannot be written."});
  notice = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "301" && w->isVisible()) notice = w;
  ASSERT_NE(notice, nullptr);
  ASSERT_NE(notice->findChild<QLabel*>("note"), nullptr);
  EXPECT_EQ(notice->findChild<QLabel*>("note")->text(), "The folder of the PDF cannot be written.");
  dialogs.EndProgress();
  for (QWidget* w : QApplication::topLevelWidgets()) EXPECT_NE(w->objectName(), "301");

  WhenModal([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "PDF to Tiff conversion failed.");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    box->accept();
  });
  // An empty detail adds no line break: the text checked above is the bare message.
  dialogs.ShowError(kStrPdfConversionFailed, "");
  // The file and what is wrong with it come below the message.
  WhenModal([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "PDF to Tiff conversion failed.\n/scores/song.pdf: it has no pages");
    box->accept();
  });
  dialogs.ShowError(kStrPdfConversionFailed, "/scores/song.pdf: it has no pages");
}

}  // namespace
}  // namespace cant
