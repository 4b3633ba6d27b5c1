// The Instrument Templates and drum track dialogs as widgets. With CANT_SCREENSHOT_DIR set
// each dialog is also saved as a PNG there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QCheckBox>
#include <QRadioButton>
#include <QTabBar>
#include <QKeyEvent>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>

#include "DialogSnapshot.h"
#include "support/TestEnv.h"
#include "tools/drums/ui/DrumTrackDialogs.h"
#include "tools/instruments/InstrumentTemplateTable.h"
#include "tools/instruments/InstrumentNames.h"
#include "tools/instruments/ui/InstrumentSettingsDialog.h"
#include "tools/instruments/ui/InstrumentTemplatesDialog.h"

namespace {

using tools_test::Snapshot;

// Loads a fresh built-in table on each call, so a test can edit its entries without touching
// another test's table. A failed load would show up in the row count of 69 checked below.
CInstrumentTemplateTable BuiltIn() {
  CInstrumentTemplateTable table;
  instruments::LoadDefaults(table);
  return table;
}

TEST(InstrumentTemplatesDialogUi, AddDisabledAtTheLimitAndPercussionCells) {
  CInstrumentTemplateTable full;
  // 256 entries is as many as AddDefaultEntry accepts, so the dialog opens with button 1025
  // already disabled.
  for (int i = 0; i < 256; ++i) instruments::AddDefaultEntry(full);
  CInstrumentTemplatesDialog fullDialog(full);
  EXPECT_FALSE(fullDialog.Control(1025)->isEnabled());

  CInstrumentTemplateTable table = BuiltIn();
  // Row 68 is the last of the 69 built-in rows. With percussion set, its program is read as a drum
  // key, so 36 shows "Bass Drum 1" in red instead of an instrument name.
  table.GetEntryMutable(68)->percussion = true;
  table.GetEntryMutable(68)->program = 36;
  CInstrumentTemplatesDialog dialog(table);
  // Controls are fetched by number and come back as a general widget type. static_cast does not
  // check the kind at run time, so each number must match the widget class named here.
  auto* list = static_cast<QTableWidget*>(dialog.Control(1120));
  ASSERT_EQ(list->rowCount(), 69);
  EXPECT_EQ(list->item(68, 3)->text(), "Bass Drum 1");
  EXPECT_EQ(list->item(68, 3)->foreground().color(), QColor(Qt::red));
  EXPECT_EQ(list->item(68, 4)->text(), "");
  // The transposition cell of a percussion row is empty and must not open an editor. That is also
  // why 1025 stays enabled on the next check: it is disabled only while an edit is open, as seen
  // further down.
  dialog.ClickCell(68, 4);
  EXPECT_EQ(list->cellWidget(68, 4), nullptr);
  EXPECT_TRUE(dialog.Control(1025)->isEnabled());

  // A name edited in place, then OK.
  dialog.ClickCell(2, 1);
  // The in-place editor is looked up by its object name. Its limit of 25 characters equals the
  // length to which the template text cuts a name.
  auto* edit = dialog.findChild<QLineEdit*>("1153");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->maxLength(), 25);
  EXPECT_FALSE(dialog.Control(1025)->isEnabled());
  edit->setText("E. Piano");
  dialog.accept();  // commits and stays
  // 0 is the result a QDialog starts with, so the first accept() only closed the edit and did not
  // finish the dialog.
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(list->item(2, 1)->text(), "E. Piano");
  // Opens the instrument cell's editor so that the snapshot shows it. It is committed explicitly
  // afterwards, because accept() with an open editor would again only end the edit.
  dialog.ClickCell(5, 3);
  Snapshot(dialog, "instrument_templates");
  dialog.CommitEditor();
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Model().Table().GetName(2), "E. Piano");
}

// Each test body runs after SetUp, so the data directory is in place when the body calls
// FindDrumStyles. setenv copies the string, so the temporary path may die at the end of that
// statement.
class DrumDialogsUi : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CANTORELLE_DATA_DIR", cant::test::BuildShareDir().c_str(), 1);
  }
  void TearDown() override { unsetenv("CANTORELLE_DATA_DIR"); }
};

TEST_F(DrumDialogsUi, OnePartHidesThePartComboAndSilencesHideTheFields) {
  ::CDrumStyleRangeList record;
  drums::CSelectAutoDrumModel model(record, {"Piano"}, -1, drums::FindDrumStyles());
  CSelectAutoDrumDialog dialog(model);
  // isVisible() is true only when a widget and its ancestors are shown. Without show() the checks
  // for hidden controls would pass whatever the dialog did.
  dialog.show();
  EXPECT_FALSE(dialog.Control(2076)->isVisible());
  EXPECT_FALSE(dialog.Control(2077)->isVisible());
  EXPECT_FALSE(dialog.Control(2027)->isVisible());
  EXPECT_FALSE(dialog.Control(2028)->isVisible());
  auto* styles = static_cast<QTreeWidget*>(dialog.Control(1173));
  ASSERT_EQ(styles->topLevelItemCount(), 48);
  EXPECT_EQ(styles->topLevelItem(0)->text(2), "4");
  // "Insert" from 0 with the first style selected inserts from measure 1.
  styles->setCurrentItem(styles->topLevelItem(0));
  // The value must be set before the click, since the insert uses it: the second line of the list
  // then shows the same 3 in field 2027.
  static_cast<QSpinBox*>(dialog.Control(2022))->setValue(3);
  static_cast<QPushButton*>(dialog.Control(2012))->click();
  auto* ranges = static_cast<QListWidget*>(dialog.Control(2019));
  ASSERT_EQ(ranges->count(), 2);
  ranges->setCurrentRow(1);
  EXPECT_TRUE(dialog.Control(2027)->isVisible());
  EXPECT_EQ(static_cast<QSpinBox*>(dialog.Control(2027))->value(), 3);
  EXPECT_FALSE(dialog.Control(2028)->isVisible());
  Snapshot(dialog, "automatic_drum_track");
  dialog.hide();
}

TEST_F(DrumDialogsUi, TwoPartsShowTheCombo) {
  ::CDrumStyleRangeList record;
  drums::CSelectAutoDrumModel model(record, {"Piano", "Bass"}, 1, drums::FindDrumStyles());
  CSelectAutoDrumDialog dialog(model);
  dialog.show();
  EXPECT_TRUE(dialog.Control(2076)->isVisible());
  // The model was given part index 1, and the combo numbers parts from one, hence "2: Bass".
  EXPECT_EQ(static_cast<QComboBox*>(dialog.Control(2076))->currentText(), "2: Bass");
  dialog.hide();
}

TEST_F(DrumDialogsUi, GenerateDialogCutsTheLength) {
  CDrumTrackCreateDialog::Source source;
  source.trackNames = {"Drum Set"};
  std::vector<drums::CaptureSystem> systems;
  // Eight systems set the upper limit of the beginning field to 8. Both the systems and the notes
  // hold two lists, so their sizes agree.
  for (int i = 0; i < 8; ++i) systems.push_back({i * 1920, 1920, 4, i});
  source.systems = {systems, systems};
  source.notes = {{}, {}};
  CDrumTrackCreateDialog dialog(source);
  auto* beginning = static_cast<QSpinBox*>(dialog.Control(1167));
  auto* length = static_cast<QSpinBox*>(dialog.Control(1169));
  EXPECT_EQ(beginning->maximum(), 8);
  // The length goes in first, while the beginning still leaves room for 8. Moving the beginning to
  // 5 leaves systems 5 to 8, so the length is cut to 8 - 5 + 1 = 4.
  length->setValue(8);
  beginning->setValue(5);
  // setValue() emits valueChanged but not editingFinished, so the signal is raised by hand to
  // trigger the cut.
  Q_EMIT beginning->editingFinished();
  EXPECT_EQ(length->value(), 4);
  EXPECT_EQ(static_cast<QComboBox*>(dialog.Control(20996))->currentText(), "All");
  Snapshot(dialog, "generate_drum_pattern");
}

}  // namespace

namespace {

// Sends a press and a release per character straight to the widget, so its input checks see each
// key as they would from a keyboard. The key code is 0 and only the text counts; characters must
// be Latin-1. sendEvent returns after delivery, so the events can live on the stack.
void Type(QWidget* widget, const char* keys) {
  for (const char* k = keys; *k; ++k) {
    const QString text(QChar::fromLatin1(*k));
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
  }
}

TEST(InstrumentSettingsDialogUi, BankTextsAndOk) {
  instruments::CInstrumentSettingsModel model({instruments::OutputPort{0, {}}});
  CInstrumentSettingsDialog dialog(model);
  auto* bank = static_cast<QLineEdit*>(dialog.Control(21027));
  EXPECT_FALSE(bank->isEnabled());  // "All" banks
  static_cast<QCheckBox*>(dialog.Control(21029))->click();
  ASSERT_TRUE(bank->isEnabled());
  bank->setFocus();
  // With everything selected, the first typed character replaces the old text. The "a" is refused,
  // which leaves "20".
  bank->selectAll();
  Type(bank, "20a");
  EXPECT_EQ(bank->text(), "20");
  // Return or a loss of focus would normally raise this signal; neither happens here, so it is
  // emitted before the bank is read.
  Q_EMIT bank->editingFinished();
  EXPECT_EQ(model.Bank(), 20);
  static_cast<QRadioButton*>(dialog.Control(21059))->setChecked(true);  // channel 1 plays drums
  Snapshot(dialog, "instrument_settings");
  dialog.accept();
  // The port started without records, and bank 20 sits at index 20, so the list has to grow to 21.
  ASSERT_EQ(model.Ports()[0].banks.size(), 21u);
  // Bit 0 stands for channel 1. The default 0x200 has bit 9 set, for channel 10, and adding
  // channel 1 gives 0x0201.
  EXPECT_EQ(model.Ports()[0].banks[20].drumChannels, 0x0201);
}

TEST(CustomNamesDialogUi, TakeNamesOnTheDrumPage) {
  // The custom names are shared by the whole process, so an earlier test's changes must be undone
  // before the dialog reads them.
  instruments::ResetCustomInstrumentNames();
  CCustomNamesDialog dialog;
  auto* tabs = static_cast<QTabBar*>(dialog.Control(1093));
  tabs->setCurrentIndex(1);
  // Choice 1 on the drum page is "General Midi Drums". Button 1026 empties the names first, so the
  // text seen after 1027 can only come from that set.
  static_cast<QComboBox*>(dialog.Control(1136))->setCurrentIndex(1);
  static_cast<QPushButton*>(dialog.Control(1026))->click();
  auto* list = static_cast<QListWidget*>(dialog.Control(200));
  // Lines are numbered from one while rows and keys count from zero, so row 35 starts with "36"
  // and a tab.
  EXPECT_EQ(list->item(35)->text(), "36\t");
  static_cast<QPushButton*>(dialog.Control(1027))->click();
  EXPECT_EQ(list->item(35)->text(), "36\tAcou Bass Drum");
  dialog.reject();
  EXPECT_EQ(instruments::GetCustomDrumName(40), "Electric Snare");
}

}  // namespace
