// The property dialogs on screen: their controls, found by id, follow the logic.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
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
#include "tools/properties/DynaChunkPropDialog.h"
#include "tools/properties/ObjectPropertyWindows.h"
#include "tools/properties/StaffPropDialog.h"

namespace {

template <class W>
W* Find(const CDynaChunkPropDialog& dialog, int32_t id) {
  return qobject_cast<W*>(dialog.Control(id));
}

TEST(PropertyDialogsUi, StartEndSlidersFollowTheOrderAndNoneSwitchesTheSecondOff) {
  using D = CDynaChunkPropDlg;
  D logic;
  logic.title = "Hairpin Properties";
  logic.minimum = 10;
  logic.maximum = 127;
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
  Find<QCheckBox>(dialog, D::kNone)->setChecked(true);
  EXPECT_FALSE(second->isEnabled());
  Find<QPushButton>(dialog, D::kBackToDefault)->click();
  EXPECT_EQ(first->value(), 110);
  EXPECT_EQ(second->value(), 40);
  EXPECT_TRUE(second->isEnabled());  // the default has "None" unticked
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
  dialog.show();
  EXPECT_FALSE(dialog.Control(D::kFirstSlider)->isVisible());
  EXPECT_TRUE(dialog.Control(D::kSecondSlider)->isVisible());
  EXPECT_FALSE(dialog.Control(D::kApplyToAll)->isVisible());
  EXPECT_FALSE(dialog.Control(D::kResetDefaults)->isVisible());
  EXPECT_FALSE(dialog.Control(D::kName)->isVisible());
}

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
  EXPECT_EQ(qobject_cast<QTabBar*>(dialog.Control(CDrumSetDlg::kTabs))->currentIndex(), 4);
  const CDrumField drum = *logic.picture.DrumOfKey(38);
  const CDrumField slot = logic.picture.Positions()[12];
  Mouse(picture, QEvent::MouseButtonPress, Middle(drum), Qt::LeftButton);
  Mouse(picture, QEvent::MouseMove, Middle(slot), Qt::LeftButton);
  Mouse(picture, QEvent::MouseButtonRelease, Middle(slot), Qt::LeftButton);
  EXPECT_EQ(logic.picture.WorkingTable()[12], 38);
  EXPECT_EQ(logic.picture.WorkingTable()[6], 0);  // 38 left its default slot
  // A right click on the position takes the link away again.
  Mouse(picture, QEvent::MouseButtonPress, Middle(slot), Qt::RightButton);
  EXPECT_EQ(logic.picture.WorkingTable()[12], 0);
  Mouse(picture, QEvent::MouseButtonPress, Middle(drum), Qt::LeftButton);
  Mouse(picture, QEvent::MouseMove, Middle(slot), Qt::LeftButton);
  Mouse(picture, QEvent::MouseButtonRelease, Middle(slot), Qt::LeftButton);
  // A picture of the dialog beside the test program, for people to look at.
  dialog.grab().save(QString(CANT_TEST_ARTEFACT_DIR) + "/percussion-map.png");
  dialog.Control(1)->setFocus();
  qobject_cast<QPushButton*>(dialog.Control(1))->click();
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
  qobject_cast<QCheckBox*>(dialog.Control(CStaffPropDlg::kApplyType))->setChecked(true);
  EXPECT_TRUE(type->isEnabled());
  type->setCurrentIndex(9);
  EXPECT_TRUE(dialog.Control(CStaffPropDlg::kPercussionMap)->isEnabled());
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
  logic.Open();
  std::unique_ptr<QDialog> dialog(MakeStemDialog(logic, nullptr));
  auto* edit = dialog->findChild<QLineEdit*>(QString::number(CStemPropDlg::kEdit));
  auto* tabs = dialog->findChild<QTabBar*>(QString::number(CStemPropDlg::kTabs));
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_EQ(edit->text(), "130");
  tabs->setCurrentIndex(3);
  auto* slider = dialog->findChild<QSlider*>(QString::number(CStemPropDlg::kSlider));
  slider->setValue(slider->minimum());
  EXPECT_EQ(edit->text(), "90");
  tabs->setCurrentIndex(0);
  EXPECT_FALSE(slider->isEnabled());  // the note has no staccato
  dialog->grab().save(QString(CANT_TEST_ARTEFACT_DIR) + "/note-properties.png");
}

}  // namespace
