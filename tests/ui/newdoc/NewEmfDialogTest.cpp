// The New Document window: Piano picked, a title typed and a tempo chosen build a two-staff
// score with that title and tempo; a value out of range keeps the window open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "support/AppSettingsSources.h"
#include "base/PropertiesOwner.h"
#include "score/model/EventChunkClasses.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "support/TestEnv.h"
#include "tools/structure/NewScore.h"
#include "ui/newdoc/NewEmfDialog.h"
#include "ui/pagesetup/DocumentPageSetupLogic.h"
#include "ui/pagesetup/PageSetupDialogs.h"
#include "undo/UndoOperations.h"

// Runs the New Document window through its real controls, looked up by number, and reads the
// outcome from its model. Each test begins with a fresh profile and defined settings, which the
// window needs when it is built. Choices go from the controls into the model's specification on
// accept, and the first test passes that on to build a score. The last test opens the nested page
// setup window and checks which page templates come back.
TEST(NewEmfDialog, PianoWithTitleAndTempoBuildsThatScore) {
  cant::test::UseFreshProfile();
  InstallUndoOperations();
  RegisterEventChunkClasses();
  score_tree::RegisterRecords();
  IPropertiesOwner settings;
  cant::test::DefineTestAppSettings(settings);
  CNewEmfDlg dialog(&settings);
  // Replaces the tempo window: it fills in the three values and returns true, as if OK had been
  // pressed.
  dialog.runTempo = [](int& unit, int& dots, int& rate) {
    unit = 4;
    dots = 1;
    rate = 80;
    return true;
  };
  dialog.Open(true);
  dialog.show();
  auto* types = static_cast<QComboBox*>(dialog.Control(CNewEmfDlgModel::kIdSystemType));
  ASSERT_EQ(types->count(), 18);
  EXPECT_TRUE(dialog.Control(CNewEmfDlgModel::kIdPageSetup)->isEnabled());
  // Qt sends activated for a user's choice and not for a change of index made in code, so the test
  // sends the signal itself.
  Q_EMIT types->activated(1);
  EXPECT_EQ(settings.GetInt(CNewEmfDlgModel::kSetType), 1);
  // The piano type fixes the number of staves, so the field cannot be changed.
  EXPECT_FALSE(dialog.Control(CNewEmfDlgModel::kIdStaves)->isEnabled());
  static_cast<QLineEdit*>(dialog.Control(CNewEmfDlgModel::kIdTitle))->setText("Test");
  static_cast<QPushButton*>(dialog.Control(CNewEmfDlgModel::kIdTempo))->click();
  dialog.accept();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  CNewEmfDlgModel& m = dialog.Model();
  EXPECT_EQ(m.spec.title, "Test");
  CDetachedScoreDocument document;
  CScore score;
  document.score = &score;
  // The tempo and title chosen above arrive here through the model's specification; a result of 1
  // means the score was built.
  ASSERT_EQ(BuildNewScore(score, &document, m.paperType, m.spec, m.layout, m.pageTemplates, dialog.Table()), 1);
  EXPECT_EQ(score.GetTitle(), "Test");
  ASSERT_EQ(score.GetPartCount(), 1);
  EXPECT_EQ(score.GetPart(0)->GetSystemManager()->GetStaffCount(), 2);
  // The template's bars: its measures per system on each of its systems.
  const CSystemTemplate& piano = dialog.Table().Get(1);
  EXPECT_EQ(score.GetPart(0)->GetSystemManager()->GetSystemCount(), piano.a0 * piano.d);
  int32_t unit = 0, dots = 0, rate = 0;
  score.GetDefaultTempo(unit, dots, rate);
  EXPECT_EQ(std::vector<int32_t>({unit, dots, rate}), std::vector<int32_t>({4, 1, 80}));

  // Custom with 33 systems per page stays open with the range message.
  CNewEmfDlg custom(&settings);
  std::string shown;
  // Catches the message as text, so no message box waits for a click.
  custom.showMessage = [&](const std::string& text) { shown = text; };
  custom.Open(true);
  custom.show();
  // Index 17 is the last of the 18 types and the one that opens the number fields.
  Q_EMIT static_cast<QComboBox*>(custom.Control(CNewEmfDlgModel::kIdSystemType))->activated(17);
  auto* systems = static_cast<QSpinBox*>(custom.Control(CNewEmfDlgModel::kIdSystems));
  EXPECT_TRUE(systems->isEnabled());
  // The spin box itself has to take 33, one above the limit; the range is checked in accept, which
  // then leaves the window open.
  systems->setValue(33);
  custom.accept();
  EXPECT_NE(custom.result(), QDialog::Accepted);
  EXPECT_EQ(shown, "Please enter an integer between 1 and 32.");
}

TEST(NewEmfDialog, ATitleOfSeveralWordsIsKeptWhole) {
  cant::test::UseFreshProfile();
  InstallUndoOperations();
  RegisterEventChunkClasses();
  score_tree::RegisterRecords();
  IPropertiesOwner settings;
  cant::test::DefineTestAppSettings(settings);
  CNewEmfDlg dialog(&settings);
  dialog.Open(true);
  dialog.show();
  const std::string title = "Kleines Abendlied in C, for a choir of four voices";
  auto* edit = static_cast<QLineEdit*>(dialog.Control(CNewEmfDlgModel::kIdTitle));
  edit->setText(QString::fromStdString(title));
  // Checked before accept as well, which tells a title cut by the field from one cut on its way
  // into the model.
  EXPECT_EQ(edit->text().toStdString(), title);
  dialog.accept();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Model().spec.title, title);
}

TEST(NewEmfDialog, PageSetupButtonEditsTheNewScoresPagesInDocumentPageSetup) {
  cant::test::UseFreshProfile();
  IPropertiesOwner settings;
  cant::test::DefineTestAppSettings(settings);
  CNewEmfDlg dialog(&settings);
  dialog.Open(true);
  dialog.show();
  auto* button = static_cast<QPushButton*>(dialog.Control(CNewEmfDlgModel::kIdPageSetup));
  ASSERT_TRUE(button->isEnabled());
  // Legal, landscape, then OK; a second time Cancel keeps what the first chose.
  for (const bool ok : {true, false}) {
    bool seen = false, allPartsOffered = true, formatOffered = true, slotChosen = false;
    // The click below blocks in the setup window's own event loop, so this is queued first and
    // runs once that loop is going.
    QTimer::singleShot(0, [&] {
      auto* setup = qobject_cast<CDialogDocumentPageSetup*>(QApplication::activeModalWidget());
      // If another window or none is active, seen stays false and the check after the click
      // reports it.
      if (!setup) return;
      seen = true;
      // The states are copied into locals because they can be read while the window is open, and
      // the checks come after it has closed.
      allPartsOffered = setup->findChild<QCheckBox*>()->isVisible();
      formatOffered = !setup->findChild<QPushButton*>(QString::number(CDocumentPageSetupLogic::kFormatScore))->isHidden();
      // The new score's pages start from the default paper's built-in layouts.
      slotChosen = setup->findChild<QComboBox*>(QString::number(CDocumentPageSetupLogic::kSingle))->currentIndex() >= 0;
      auto* paper = setup->findChild<QComboBox*>(QString::number(CDocumentPageSetupLogic::kPaper));
      auto* orientation = setup->findChild<QComboBox*>(QString::number(CDocumentPageSetupLogic::kOrientation));
      // Matches the start of the entry, since the text may continue after the paper's name.
      paper->setCurrentIndex(paper->findText("Legal", Qt::MatchStartsWith));
      // The second round picks Portrait before Cancel. Without a different choice the checks below
      // could not tell a discarded change from one that was kept.
      orientation->setCurrentIndex(ok ? orientation->findText("Landscape") : orientation->findText("Portrait"));
      setup->findChild<QPushButton*>(ok ? "1" : "2")->click();
    });
    button->click();
    ASSERT_TRUE(seen);
    EXPECT_FALSE(allPartsOffered);  // the new score has one part
    EXPECT_FALSE(formatOffered);    // and nothing to format yet
    EXPECT_TRUE(slotChosen);
    CPartPageTemplates chosen;
    // Read from the dialog's model in both rounds, so Legal and landscape (1) must still be there
    // after the cancelled one.
    chosen.FromRecord(dialog.Model().pageTemplates);
    EXPECT_EQ(CDocumentPageSetupLogic::PaperText(chosen.GetPaperType()).rfind("Legal", 0), 0u)
        << CDocumentPageSetupLogic::PaperText(chosen.GetPaperType());
    EXPECT_EQ(chosen.GetOrientation(), 1);
  }
}
