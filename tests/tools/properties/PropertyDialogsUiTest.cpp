// The property dialogs on screen: their controls, found by id, follow the logic.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "tools/properties/DynaChunkPropDialog.h"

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

}  // namespace
