// The property dialogs on screen: their controls, found by id, follow the logic.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QPushButton>
#include <QSlider>
#include <QApplication>
#include <QMouseEvent>
#include <QComboBox>
#include <QDialog>
#include <QRadioButton>
#include <QTabBar>

#include <memory>

#include <cstdlib>

#include "tools/properties/DrumSetDialog.h"
#include "tools/properties/ObjectPropertyDialogs.h"
#include "tools/properties/DynaChunkPropDialog.h"
#include "tools/properties/ObjectPropertyWindows.h"
#include "tools/properties/StaffPropDialog.h"

namespace {

// Looks a control up by its id and casts it. qobject_cast gives null when the widget is of another
// class, so a test that uses the result at once depends on asking for the right type.
template <class W>
W* Find(const CDynaChunkPropDialog& dialog, int32_t id) {
  return qobject_cast<W*>(dialog.Control(id));
}

TEST(PropertyDialogsUi, StartEndSlidersFollowTheOrderAndNoneSwitchesTheSecondOff) {
  using D = CDynaChunkPropDlg;
  // The logic is declared before the dialog, so it is destroyed after it. OK writes into this same
  // object, which is why the checks at the end read logic and not the dialog.
  D logic;
  logic.title = "Hairpin Properties";
  logic.minimum = 10;
  logic.maximum = 127;
  // With this set the start may not lie below the end. The opening pair 100 and 40 already keeps
  // that order, so nothing moves until a slider does.
  logic.firstAtLeastSecond = true;  // a closing hairpin
  logic.first = 100;
  logic.second = 40;
  logic.hideNone = false;
  logic.defaultFirst = 110;
  logic.defaultSecond = 40;
  logic.showName = true;
  logic.name = "  dim.  ";
  CDynaChunkPropDialog dialog(logic);
  auto* first = Find<QSlider>(dialog, D::kFirstSlider);
  auto* second = Find<QSlider>(dialog, D::kSecondSlider);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Hairpin Properties");
  EXPECT_EQ(Find<QLineEdit>(dialog, D::kSecondEdit)->text(), "40");
  second->setValue(120);  // the end pushed above the start pulls the start up
  EXPECT_EQ(first->value(), 120);
  EXPECT_EQ(Find<QLineEdit>(dialog, D::kFirstEdit)->text(), "120");
  // "None" is ticked before the defaults are restored, so the later check that the slider is
  // enabled proves that the button unticked it.
  Find<QCheckBox>(dialog, D::kNone)->setChecked(true);
  EXPECT_FALSE(second->isEnabled());
  // Both sliders stand at 120 by now, so the defaults 110 and 40 each show up as a change.
  Find<QPushButton>(dialog, D::kBackToDefault)->click();
  EXPECT_EQ(first->value(), 110);
  EXPECT_EQ(second->value(), 40);
  EXPECT_TRUE(second->isEnabled());  // the default has "None" unticked
  // Control 1 is the button that accepts the dialog. The name reaches logic on this click, with
  // the blanks around it cut off: "  dim.  " becomes "dim.".
  Find<QPushButton>(dialog, 1)->click();
  EXPECT_EQ(logic.name, "dim.");
}

TEST(PropertyDialogsUi, AOneValueDialogHidesTheFirstSlider) {
  using D = CDynaChunkPropDlg;
  D logic;
  logic.hideFirst = true;
  logic.showApplyToAll = false;
  logic.showReset = false;
  CDynaChunkPropDialog dialog(logic);
  // isVisible() is false for the children of a window that is not shown. Without this call the
  // check on the second slider would fail, and the checks for hidden controls would pass without
  // proving anything.
  dialog.show();
  EXPECT_FALSE(dialog.Control(D::kFirstSlider)->isVisible());
  EXPECT_TRUE(dialog.Control(D::kSecondSlider)->isVisible());
  EXPECT_FALSE(dialog.Control(D::kApplyToAll)->isVisible());
  EXPECT_FALSE(dialog.Control(D::kResetDefaults)->isVisible());
  EXPECT_FALSE(dialog.Control(D::kName)->isVisible());
}

// Sends a press and a release straight to the widget, whichever widget has the focus. A line edit
// inserts the event's text and not its key code, so digits need the text argument, while arrows,
// Backspace and Return do without it.
void Key(QWidget* widget, int key, const QString& text = {}) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &up);
}

// Every field of a dialog that shows a number takes the keyboard and typing, or is a read-out
// of the slider beside it: read-only, drawn on the dialog's face and out of the focus chain, so
// that nobody types into a field that ignores the keys.
void ExpectNumberFieldsTakeTypingOrReadOut(QWidget* dialog, const std::vector<QWidget*>& readOuts) {
  // Counts the fields that were checked, so that a dialog in which none is found fails at the end
  // instead of passing with an empty loop.
  int fields = 0;
  for (QLineEdit* field : dialog->findChildren<QLineEdit*>()) {
    // Spin boxes and editable combo boxes hold a line edit of their own. The one in a spin box is
    // covered by the loop over spin boxes below; the one in a combo box is not checked.
    if (qobject_cast<QAbstractSpinBox*>(field->parentWidget()) || qobject_cast<QComboBox*>(field->parentWidget()))
      continue;
    bool number = false;
    // Only text that reads as a whole number counts, so a name or an empty field is passed over.
    // The dialog must therefore already show its values when this is called.
    field->text().toInt(&number);
    if (!number) continue;
    ++fields;
    SCOPED_TRACE(field->objectName().toStdString());
    // Fields are matched by pointer. A null in the list, from a lookup that failed, matches
    // nothing, and the field it stood for is then held to the rules for typing.
    if (std::find(readOuts.begin(), readOuts.end(), field) != readOuts.end()) {
      EXPECT_TRUE(field->isReadOnly());
      EXPECT_EQ(field->focusPolicy(), Qt::NoFocus);
      EXPECT_EQ(field->palette().color(QPalette::Base), field->palette().color(QPalette::Window));
    } else {
      EXPECT_FALSE(field->isReadOnly());
      EXPECT_NE(field->focusPolicy(), Qt::NoFocus);
    }
  }
  for (QAbstractSpinBox* spin : dialog->findChildren<QAbstractSpinBox*>()) {
    ++fields;
    EXPECT_FALSE(spin->isReadOnly()) << spin->objectName().toStdString();
  }
  EXPECT_GT(fields, 0);
}

// The Volume of a dynamic mark (and any one value of a mark's performance) is set with its
// slider, which has the keyboard when the dialog opens; the number beside it shows the value.
TEST(PropertyDialogsUi, AMarksValueIsSetWithItsSliderTheNumberBesideItShowsIt) {
  using D = CDynaChunkPropDlg;
  D logic;
  logic.title = "Dynamic Marking Properties";
  logic.hideFirst = true;
  logic.minimum = 10;
  logic.maximum = 127;
  logic.second = 85;
  logic.showName = true;
  CDynaChunkPropDialog dialog(logic);
  auto* slider = Find<QSlider>(dialog, D::kSecondSlider);
  auto* volume = Find<QLineEdit>(dialog, D::kSecondEdit);
  ASSERT_TRUE(slider && volume);
  // For a window that is not yet active, focusWidget() names the child that will get the keyboard,
  // so the dialog need not be shown.
  EXPECT_EQ(dialog.focusWidget(), slider);
  // findChildren also returns hidden widgets, so the read-out of the first value is listed
  // although this dialog hides the first slider.
  ExpectNumberFieldsTakeTypingOrReadOut(&dialog, {Find<QLineEdit>(dialog, D::kFirstEdit), volume});
  Key(slider, Qt::Key_Up);
  EXPECT_EQ(volume->text(), "86");
  // The size of a page step is not fixed here, so the test asks only for a smaller number than 86.
  Key(slider, Qt::Key_PageDown);
  EXPECT_LT(volume->text().toInt(), 86);
  Key(slider, Qt::Key_End);
  EXPECT_EQ(volume->text(), "127");
  Find<QPushButton>(dialog, 1)->click();
  EXPECT_EQ(logic.second, 127);

  CTrillPropDlg trill;
  // With no parent the dialog belongs to the unique_ptr. Its controls carry their id as a decimal
  // object name, which is how findChild reaches them.
  std::unique_ptr<QDialog> trillDialog(MakeTrillDialog(trill, nullptr));
  ExpectNumberFieldsTakeTypingOrReadOut(trillDialog.get(),
                                        {trillDialog->findChild<QLineEdit*>(QString::number(kEdit1185))});
}

// The amount of a note's articulation is typed, or set with the slider: the slider follows a
// typed number in the tab's range, and a number past it goes to the nearer end.
TEST(PropertyDialogsUi, ANotesArticulationAmountIsTyped) {
  CStemPropDlg logic;
  logic.hasNote = logic.hasStem = logic.hasDurationObject = true;
  logic.stemDurationCode = 5;
  // The amount 30 opens as 130 in the field. The last argument tells whether the note has the
  // articulation; the dialog opens on the first tab where it is true, here the tenuto.
  logic.AddTab(CStemPropDlg::kTenuto, 30, true);
  logic.AddTab(CStemPropDlg::kFermata, 50, true);
  logic.Open();
  std::unique_ptr<QDialog> dialog(MakeStemDialog(logic, nullptr));
  auto* edit = dialog->findChild<QLineEdit*>(QString::number(CStemPropDlg::kEdit));
  auto* slider = dialog->findChild<QSlider*>(QString::number(CStemPropDlg::kSlider));
  ASSERT_TRUE(edit && slider);
  ASSERT_EQ(edit->text(), "130");
  ExpectNumberFieldsTakeTypingOrReadOut(dialog.get(), {});
  edit->setFocus();
  // With the whole text selected, the first digit replaces 130 instead of being added to it.
  edit->selectAll();
  Key(edit, Qt::Key_1, "1");
  Key(edit, Qt::Key_4, "4");
  Key(edit, Qt::Key_5, "5");
  EXPECT_EQ(edit->text(), "145");
  EXPECT_EQ(slider->value(), 145);
  // Two Backspaces leave "1" of "145", and the two nines make it "199". The number is checked
  // against the tab's range after Return.
  Key(edit, Qt::Key_Backspace);
  Key(edit, Qt::Key_Backspace);
  Key(edit, Qt::Key_9, "9");
  Key(edit, Qt::Key_9, "9");
  Key(edit, Qt::Key_Return);
  EXPECT_EQ(edit->text(), "150");  // 199 is past the tenuto's 150
  // The fermata's slider runs the other way: typed 80 puts it near its left end.
  dialog->findChild<QTabBar*>(QString::number(CStemPropDlg::kTabs))->setCurrentIndex(1);
  edit->selectAll();
  Key(edit, Qt::Key_8, "8");
  Key(edit, Qt::Key_0, "0");
  // The position is mirrored: minimum + maximum - value. The fermata's largest value is 90, so 80
  // stands 10 steps from the left end.
  EXPECT_EQ(slider->value(), slider->minimum() + slider->maximum() - 80);
  dialog->findChild<QPushButton*>("1")->click();
  // Accepting stores both tabs, not just the current one: the tenuto keeps its 150 after the
  // switch to the fermata.
  EXPECT_EQ(logic.GetTabs()[0].value, 150);
  EXPECT_EQ(logic.GetTabs()[1].value, 80);
}

// Takes a point in the widget's own coordinates. The button is also passed as the one held down,
// except on a release, when no button is held any more.
void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button) {
  QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)), button,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

QPoint Middle(const CDrumField& f) { return {(f.left + f.right) / 2, (f.top + f.bottom) / 2}; }

TEST(PropertyDialogsUi, ADrumDraggedOntoAPositionLinksIt) {
  ::setenv("XDG_DATA_HOME", "/nonexistent-cantorelle-test", 1);  // no templates of the user
  CDrumSetDlg logic;
  logic.lines = 5;
  CDrumSetDialog dialog(logic);
  auto* picture = dialog.Control(CDrumSetDlg::kPicture);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->size(), QSize(460, 400));
  // The tabs count lines from one, so a staff of 5 lines opens on index 4.
  EXPECT_EQ(qobject_cast<QTabBar*>(dialog.Control(CDrumSetDlg::kTabs))->currentIndex(), 4);
  // The drum and the position are copied, so their coordinates stay usable while the drags below
  // change the links.
  const CDrumField drum = *logic.picture.DrumOfKey(38);
  const CDrumField slot = logic.picture.Positions()[12];
  Mouse(picture, QEvent::MouseButtonPress, Middle(drum), Qt::LeftButton);
  Mouse(picture, QEvent::MouseMove, Middle(slot), Qt::LeftButton);
  Mouse(picture, QEvent::MouseButtonRelease, Middle(slot), Qt::LeftButton);
  // The working table is indexed by position and holds the key linked there, with 0 for an empty
  // position.
  EXPECT_EQ(logic.picture.WorkingTable()[12], 38);
  EXPECT_EQ(logic.picture.WorkingTable()[6], 0);  // 38 left its default slot
  // A right click on the position takes the link away again.
  Mouse(picture, QEvent::MouseButtonPress, Middle(slot), Qt::RightButton);
  EXPECT_EQ(logic.picture.WorkingTable()[12], 0);
  // The drum is linked again after the right click, so that accepting the dialog has a link to
  // store.
  Mouse(picture, QEvent::MouseButtonPress, Middle(drum), Qt::LeftButton);
  Mouse(picture, QEvent::MouseMove, Middle(slot), Qt::LeftButton);
  Mouse(picture, QEvent::MouseButtonRelease, Middle(slot), Qt::LeftButton);
  // A picture of the dialog beside the test program, for people to look at.
  dialog.grab().save(QString(CANT_TEST_ARTEFACT_DIR) + "/percussion-map.png");
  dialog.Control(1)->setFocus();
  qobject_cast<QPushButton*>(dialog.Control(1))->click();
  // After the click the link is read from the staff map, which is addressed by the line count and
  // then the position.
  EXPECT_EQ(logic.staffMap.At(5, 12), 38);
}

TEST(PropertyDialogsUi, ShiftClickSoundsTheDrumUnderThePointer) {
  ::setenv("XDG_DATA_HOME", "/nonexistent-cantorelle-test", 1);
  CDrumSetDlg logic;
  logic.lines = 5;
  CDrumSetDialog dialog(logic);
  auto* picture = dynamic_cast<CDrumStatic*>(dialog.Control(CDrumSetDlg::kPicture));
  ASSERT_NE(picture, nullptr);
  std::vector<int32_t> played;
  picture->SetPreviewPlayer([&](int32_t key) { played.push_back(key); });
  // Unlike Mouse, this holds Shift and separates the button that caused the event from the buttons
  // held down: a move is caused by none while the left one stays pressed.
  auto shifted = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), picture->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::ShiftModifier);
    QApplication::sendEvent(picture, &event);
  };
  const QPoint snare = Middle(*logic.picture.DrumOfKey(38));
  const QPoint ride = Middle(*logic.picture.DrumOfKey(51));
  shifted(QEvent::MouseButtonPress, snare, Qt::LeftButton);
  shifted(QEvent::MouseMove, snare + QPoint(1, 0), Qt::LeftButton);  // the same drum: once
  shifted(QEvent::MouseMove, ride, Qt::LeftButton);
  shifted(QEvent::MouseMove, QPoint(1, 1), Qt::LeftButton);  // off every field: silence
  // One entry for each change of drum: 38 on the press, nothing for the move within the snare, 51
  // on the ride, and 0 to stop the sound off the fields.
  EXPECT_EQ(played, (std::vector<int32_t>{38, 51, 0}));
  EXPECT_EQ(picture->PreviewedKey(), 0);
  // A plain click sounds nothing.
  Mouse(picture, QEvent::MouseButtonPress, snare, Qt::LeftButton);
  Mouse(picture, QEvent::MouseButtonRelease, snare, Qt::LeftButton);
  EXPECT_EQ(played.size(), 3u);
}

TEST(PropertyDialogsUi, StaffDialogScopeAndTypeRules) {
  CStaffPropDlg logic;
  logic.partName = "Drum Set";
  logic.visibility = true;
  logic.linePresent = true;
  CStaffPropDialog dialog(logic, nullptr);
  auto* scope = qobject_cast<QComboBox*>(dialog.Control(CStaffPropDlg::kScope));
  auto* type = qobject_cast<QComboBox*>(dialog.Control(CStaffPropDlg::kType));
  ASSERT_NE(scope, nullptr);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(scope->currentIndex(), CStaffPropDlg::kEntirePart);
  EXPECT_TRUE(dialog.Control(CStaffPropDlg::kHide)->isEnabled());
  EXPECT_FALSE(type->isEnabled());
  // setChecked and setCurrentIndex emit the signals for a changed state, but not clicked or
  // activated. Rules tied only to those last two would not run in this test.
  qobject_cast<QCheckBox*>(dialog.Control(CStaffPropDlg::kApplyType))->setChecked(true);
  EXPECT_TRUE(type->isEnabled());
  type->setCurrentIndex(9);
  EXPECT_TRUE(dialog.Control(CStaffPropDlg::kPercussionMap)->isEnabled());
  // All parts together cannot be hidden, so this scope disables "Hide" and selects "Show".
  scope->setCurrentIndex(CStaffPropDlg::kAllParts);
  EXPECT_FALSE(dialog.Control(CStaffPropDlg::kHide)->isEnabled());
  EXPECT_TRUE(qobject_cast<QRadioButton*>(dialog.Control(CStaffPropDlg::kShow))->isChecked());
  dialog.grab().save(QString(CANT_TEST_ARTEFACT_DIR) + "/staff-properties.png");
}

TEST(PropertyDialogsUi, NoteDialogTabsShowTheirAmounts) {
  CStemPropDlg logic;
  logic.hasNote = logic.hasStem = logic.hasDurationObject = true;
  logic.stemDurationCode = 5;
  logic.stemHasBeam = true;
  logic.ornament = CStemPropDlg::kTurn;
  logic.durationIndex = 4;
  logic.AddTab(CStemPropDlg::kStaccato, 50, false);
  logic.AddTab(CStemPropDlg::kTenuto, 30, true);
  logic.AddTab(CStemPropDlg::kAccents, 25, false);
  logic.AddTab(CStemPropDlg::kFermata, 50, true);
  // Open comes after the last AddTab and before the dialog is built.
  logic.Open();
  std::unique_ptr<QDialog> dialog(MakeStemDialog(logic, nullptr));
  auto* edit = dialog->findChild<QLineEdit*>(QString::number(CStemPropDlg::kEdit));
  auto* tabs = dialog->findChild<QTabBar*>(QString::number(CStemPropDlg::kTabs));
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->count(), 4);
  // The staccato at index 0 is not on the note, so the dialog opens on the tenuto, the first
  // articulation that is.
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_EQ(edit->text(), "130");
  tabs->setCurrentIndex(3);
  auto* slider = dialog->findChild<QSlider*>(QString::number(CStemPropDlg::kSlider));
  // The fermata's scale is mirrored, so the slider's minimum stands for the largest value: minimum
  // + maximum - minimum = 90.
  slider->setValue(slider->minimum());
  EXPECT_EQ(edit->text(), "90");
  tabs->setCurrentIndex(0);
  EXPECT_FALSE(slider->isEnabled());  // the note has no staccato
  dialog->grab().save(QString(CANT_TEST_ARTEFACT_DIR) + "/note-properties.png");
}

}  // namespace
