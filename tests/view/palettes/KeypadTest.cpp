// The step-time keypad: its regions, the keys it lights and the codes it sends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "view/widgets/StepKeypad.h"

namespace {

// Each test gets its own keypad window and a list of the codes it sent, in order.
class KeypadTest : public ::testing::Test {
 protected:
  // The sink is static and captures this fixture, so TearDown has to clear it before the fixture
  // goes away.
  void SetUp() override { CStepRecWnd::SetStepKeySink([this](int code) { sent.push_back(code); }); }
  void TearDown() override { CStepRecWnd::SetStepKeySink(nullptr); }
  // The region number indexes the list directly with no check, so it must be from 0 to 19.
  QPoint Centre(int region) const { return window.Picture()->Regions()[static_cast<size_t>(region)].rect.center(); }
  CStepRecWnd window;
  std::vector<int> sent;
};

TEST_F(KeypadTest, KeysLightTheirRegionAndSendTheirCode) {
  CBtnBmpStatic* pic = window.Picture();
  ASSERT_EQ(pic->Regions().size(), 20u);
  // Region 10 is latched from the start; it is the one that key 98 lights below.
  EXPECT_EQ(pic->LatchedRegion(), 10);
  EXPECT_EQ(window.windowTitle(), "Step Time Recording Keyboard");
  struct Case {
    int key;
    bool ctrl;
    int region;  // lit while down
    int code;
  };
  // For the numeric pad keys the code is the key plus 220: 101 gives 321 and 98 gives 318. Ctrl
  // picks another region and code for the arrows. Enter (13) sends the same 325 as the plain right
  // arrow but lights its own region, and Delete (46) sends a code while lighting none.
  for (const Case& c : {Case{101, false, 7, 321}, Case{98, false, 10, 318}, Case{39, true, 18, 327},
                        Case{39, false, 15, 325}, Case{37, true, 17, 326}, Case{37, false, 14, 324},
                        Case{13, false, 16, 325}, Case{46, false, -1, 323}}) {
    sent.clear();
    EXPECT_TRUE(window.FilterStepKey(c.key, c.ctrl, true)) << c.key;
    EXPECT_EQ(pic->KeyRegion(), c.region) << c.key;
    // The release is also taken by the keypad, but it only puts the light out.
    EXPECT_TRUE(window.FilterStepKey(c.key, c.ctrl, false));
    EXPECT_EQ(pic->KeyRegion(), -1);
    EXPECT_EQ(sent, (std::vector<int>{c.code})) << c.key;  // nothing more on release
  }
  sent.clear();
  EXPECT_FALSE(window.FilterStepKey(65, false, true));  // 'A' is no step key
  EXPECT_TRUE(sent.empty());
}

TEST_F(KeypadTest, QtKeysMapToKeyCodesOnly) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    QString text;
    int code;
  };
  // The keypad modifier decides how a digit is read: 1 on the pad is key 97 and sends 317, while
  // the upper row's 9 is key 57 and sends 315. The pad's plus sends the same code as Ctrl with the
  // right arrow.
  for (const Case& c : {Case{Qt::Key_5, Qt::KeypadModifier, "5", 321}, Case{Qt::Key_1, Qt::KeypadModifier, "1", 317},
                        Case{Qt::Key_Right, Qt::ControlModifier, "", 327}, Case{Qt::Key_Right, Qt::NoModifier, "", 325},
                        Case{Qt::Key_Plus, Qt::KeypadModifier, "+", 327}, Case{Qt::Key_9, Qt::NoModifier, "9", 315}}) {
    sent.clear();
    QKeyEvent e(QEvent::KeyPress, c.key, c.mods, c.text);
    EXPECT_TRUE(window.FilterKeyEvent(e)) << c.key;
    EXPECT_EQ(sent, (std::vector<int>{c.code}));
  }
  // A letter whose character code equals a keypad key code is not a step key.
  sent.clear();
  // The text "a" has character code 97, the same number as the pad's 1, so the mapping must not go
  // by the text alone.
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_FALSE(window.FilterKeyEvent(a));
  QKeyEvent one(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, "1");
  EXPECT_FALSE(window.FilterKeyEvent(one));
  EXPECT_TRUE(sent.empty());
}

TEST_F(KeypadTest, TextFieldsKeepTheirKeys) {
  QLineEdit field;
  field.show();
  QApplication::setActiveWindow(&field);
  field.setFocus();
  QApplication::processEvents();
  // Without real focus the rest would prove nothing, so the test is skipped there.
  if (QApplication::focusWidget() != &field) GTEST_SKIP() << "the platform gives no focus";
  QKeyEvent nine(QEvent::KeyPress, Qt::Key_9, Qt::NoModifier, "9");
  QApplication::sendEvent(&field, &nine);
  EXPECT_EQ(field.text(), "9");
  EXPECT_TRUE(sent.empty());
  bool typing = true;
  // The query refers to a local variable, so it has to be removed before the test returns.
  CStepRecWnd::SetTextEntryQuery([&typing] { return typing; });
  EXPECT_FALSE(window.FilterStepKey(101, false, true));
  typing = false;
  field.clearFocus();
  EXPECT_TRUE(window.FilterStepKey(101, false, true));
  CStepRecWnd::SetTextEntryQuery(nullptr);
}

TEST_F(KeypadTest, ClicksSendCodesAndLatchTheValueKeys) {
  CBtnBmpStatic* pic = window.Picture();
  pic->LeftDown(Centre(5));
  // The value key latches on the press, before its code is sent on the release.
  EXPECT_EQ(pic->LatchedRegion(), 5);
  pic->LeftUp(Centre(5));
  EXPECT_EQ(sent, (std::vector<int>{315}));
  pic->LeftDown(Centre(14));
  pic->LeftUp(Centre(14));
  // Region 14 sends its code without latching, so the value key chosen earlier stays latched.
  EXPECT_EQ(pic->LatchedRegion(), 5);
  EXPECT_EQ(sent.back(), 324);
  // Pressed on one key and let go over another: nothing.
  sent.clear();
  pic->LeftDown(Centre(3));
  pic->MoveTo(Centre(4), true);
  pic->LeftUp(Centre(4));
  EXPECT_TRUE(sent.empty());
  // The latch was set by the press on region 3 and stays there although the release sent nothing.
  EXPECT_EQ(pic->LatchedRegion(), 3);
  EXPECT_EQ(pic->HitTest(0, 0), -1);
  EXPECT_EQ(pic->HitTest(150, 14), 0);
  EXPECT_EQ(pic->HitTest(199, 49), -1);
}

TEST_F(KeypadTest, ClosingHidesTheWindow) {
  window.show();
  window.CheckBox()->setChecked(true);
  window.reject();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.GetCheckState(), 1);
  // Closing only hides the window: it keeps its check state and is still the current one.
  EXPECT_EQ(CStepRecWnd::Current(), &window);
}

}  // namespace
