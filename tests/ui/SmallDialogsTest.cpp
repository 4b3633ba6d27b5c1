// "Add empty pages", "Repeats", "System Report " and "Bracketing Options".
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <initializer_list>
#include <QPushButton>
#include <QSpinBox>

#include "app/framework/MessageBox.h"
#include "ui/dialogs/BracketLogic.h"
#include "ui/dialogs/SmallScoreDialogs.h"

namespace {

// Makes n ungrouped staves named from 1 upwards, while the selected rows count from 0: row 1 is
// "Staff 2".
CBracketLogic Staves(size_t n, const std::vector<size_t>& selected) {
  std::vector<std::string> names;
  for (size_t i = 0; i < n; ++i) names.push_back("Staff " + std::to_string(i + 1));
  CBracketLogic logic(std::vector<uint32_t>(n, 0), names);
  for (size_t i : selected) logic.selected[i] = true;
  return logic;
}

}  // namespace

TEST(SmallDialogs, AddEmptyPagesRanges) {
  CAddEmptyPagesDlg dialog(250, 0);
  auto* systems = dialog.findChild<QSpinBox*>("1185");
  auto* bars = dialog.findChild<QSpinBox*>("1162");
  EXPECT_EQ(systems->minimum(), 1);
  EXPECT_EQ(systems->maximum(), 100);
  EXPECT_EQ(bars->maximum(), 10);
  // 250 is cut to the maximum of 100, and the 0 bars are raised to 1.
  EXPECT_EQ(dialog.Systems(), 100);  // clamped into the range
  EXPECT_EQ(dialog.BarsPerSystem(), 1);
}

// Each small dialog is wide enough for its title: "Add empty pages" was cut to "Add e... pages".
TEST(SmallDialogs, TheTitlesAreWhole) {
  CAddEmptyPagesDlg pages(3, 3);
  CAltEndRepDlg repeats(0);
  CSummaryAfterRecogDlg report(CSummaryAfterRecogDlg::Counts{});
  for (QDialog* dialog : std::initializer_list<QDialog*>{&pages, &repeats, &report}) {
    // Gives the dialog its natural size without showing it, so that the width below means
    // something.
    dialog->adjustSize();
    QFont bold = dialog->font();
    bold.setBold(true);
    // Measured in bold, the wider case, with 128 pixels to spare beside the text.
    EXPECT_GE(dialog->width(), QFontMetrics(bold).horizontalAdvance(dialog->windowTitle()) + 128)
        << dialog->windowTitle().toStdString();
  }
}

TEST(SmallDialogs, RepeatsBoxesSetTheLowBitsOnly) {
  // Box i stands for bit i: boxes 2 and 4 give 0x04 + 0x10 = 0x14.
  EXPECT_EQ(CAltEndRepDlg::ApplyBoxes(0, {false, false, true, false, true, false, false, false}), 0x14u);
  // The boxes own the low eight bits. With none ticked those are cleared and the higher ones stay:
  // 0x3FF becomes 0x300.
  EXPECT_EQ(CAltEndRepDlg::ApplyBoxes(0x3FF, {}), 0x300u);
  CAltEndRepDlg dialog(0x101);
  EXPECT_TRUE(dialog.findChild<QCheckBox*>("1040")->isChecked());
  // Box 1040 is bit 0 and box 1047 is bit 7. Clearing the one and setting the other turns 0x101
  // into 0x180; bit 8 has no box and is carried through.
  dialog.findChild<QCheckBox*>("1040")->setChecked(false);
  dialog.findChild<QCheckBox*>("1047")->setChecked(true);
  EXPECT_EQ(dialog.Mask(), 0x180u);
}

TEST(SmallDialogs, SystemReportSaysOnPageForASingleSystem) {
  // The order is systems, pages, then parts, number of systems and page for the largest, and the
  // same three for the smallest. The page is named when a single system has that size; otherwise
  // the systems are counted.
  const std::string one = CSummaryAfterRecogDlg::ReportText({5, 2, 4, 1, 2, 2, 3, 1});
  EXPECT_NE(one.find("Number of Systems Found = 5  system(s) found on 2 pages\r\n"), std::string::npos);
  EXPECT_NE(one.find("Largest System Found = 4 part(s) found in 1 system on Page 2\r\n"), std::string::npos);
  EXPECT_NE(one.find("Smallest System Found = 2 part(s) found in 3 systems\r\n"), std::string::npos);
  const std::string two = CSummaryAfterRecogDlg::ReportText({5, 2, 4, 2, 1, 2, 3, 1});
  EXPECT_NE(two.find("Largest System Found = 4 part(s) found in 2 systems\r\n"), std::string::npos);
  CSummaryAfterRecogDlg dialog({1, 1, 1, 1, 1, 1, 1, 1});
  // The button's id serves as the dialog's result, so the caller can tell which one closed it.
  dialog.findChild<QPushButton*>("4")->click();
  EXPECT_EQ(dialog.result(), 4);
}

TEST(Bracketing, SetAndClearGroups) {
  struct Case {
    const char* what;
    size_t staves;
    std::vector<size_t> rows;
    CBracketLogic::Group group;
    std::vector<uint32_t> expected;
  };
  // Each word has three 4-bit fields: barlines lowest, then bracket, then brace. In a field 1
  // means inside a group, 2 adds its start and 4 its end: 3 starts, 1 continues, 5 ends, and 7 is
  // a group of one staff. In the barline case the unselected third staff becomes a 7 of its own.
  const std::vector<Case> cases = {
      {"bracket over 2-4", 5, {1, 2, 3}, CBracketLogic::kBracket, {0, 0x30, 0x10, 0x50, 0}},
      {"brace over 1-2", 5, {0, 1}, CBracketLogic::kBrace, {0x300, 0x500, 0, 0, 0}},
      {"one staff", 3, {1}, CBracketLogic::kBracket, {0, 0x70, 0}},
      {"barlines over 1-2", 3, {0, 1}, CBracketLogic::kBarline, {0x3, 0x5, 0x7}},
  };
  for (const Case& c : cases) {
    CBracketLogic logic = Staves(c.staves, c.rows);
    logic.SetGroup(c.group);
    EXPECT_EQ(logic.words, c.expected) << c.what;
  }
  CBracketLogic logic = Staves(3, {0, 1, 2});
  logic.SetGroup(CBracketLogic::kBracket);
  logic.SetGroup(CBracketLogic::kBrace);
  logic.selected = {false, true, false};
  logic.ClearSelected();
  // Clearing empties the staff's whole word, bracket and brace alike, even in the middle of both
  // groups.
  EXPECT_EQ(logic.words[1], 0u);
}

TEST(Bracketing, CorrectionRepairsOpenAndLooseEnds) {
  struct Case {
    const char* what;
    std::vector<uint32_t> words, repaired;
    int32_t firstBad;
  };
  // firstBad is the row where the fault is noticed, not always the row that is repaired. With
  // 0x30, 0x30, 0x50 the second start shows the fault at row 1, but row 0 is closed to 0x70. An
  // open group is noticed at row 2, the first staff outside, and repaired at row 1.
  const std::vector<Case> cases = {
      {"middle without a start", {0x10, 0x50}, {0x30, 0x50}, 0},
      {"a loose end becomes a one-staff group", {0x50, 0x10, 0x50}, {0x70, 0x30, 0x50}, 0},
      {"a new start closes the group above", {0x30, 0x30, 0x50}, {0x70, 0x30, 0x50}, 1},
      {"an open group ends at the next outside staff", {0x30, 0x10, 0}, {0x30, 0x50, 0}, 2},
      {"a bracket's first in a brace opens it", {0x130, 0x550}, {0x330, 0x550}, 0},
      {"consistent", {0x30, 0x50, 0x70}, {0x30, 0x50, 0x70}, -1},
  };
  for (const Case& c : cases) {
    CBracketLogic check(c.words);
    // False reports without touching the words, true repairs them. -1 means consistent, which a
    // single repair has to reach.
    EXPECT_EQ(check.CheckGroups(false), c.firstBad) << c.what;
    EXPECT_EQ(check.words, c.words) << c.what;
    CBracketLogic repair(c.words);
    repair.CheckGroups(true);
    EXPECT_EQ(repair.words, c.repaired) << c.what;
    EXPECT_EQ(repair.CheckGroups(false), -1) << c.what;
  }
}

TEST(Bracketing, BreakModesRebuildTheBarlineGroups) {
  CBracketLogic logic({0x30, 0x50, 0, 0x300, 0x500});
  logic.SetBreakMode(CBracketLogic::kByBrackets, true);
  // The barline field copies the bracket or brace field: 0x30 becomes 0x33 and 0x500 becomes
  // 0x505. The staff outside both gets 7, a barline group of its own.
  EXPECT_EQ(logic.words, (std::vector<uint32_t>{0x33, 0x55, 0x7, 0x303, 0x505}));
  logic.SetBreakMode(CBracketLogic::kByStaff, true);
  for (uint32_t w : logic.words) EXPECT_EQ(w & 7, 7u);
  EXPECT_FALSE(logic.ClearAllEnabled());
  logic.selected[0] = true;
  // Breaking at every staff fixes the barline groups, so they cannot be set by hand even with a
  // row selected; the other group buttons still follow the selection.
  EXPECT_FALSE(logic.SetBarlineEnabled());
  EXPECT_TRUE(logic.GroupButtonsEnabled());
}

TEST(Bracketing, OnlyTheFirstHundredSelectedRowsChange) {
  CBracketLogic logic = Staves(120, {});
  logic.selected.assign(120, true);
  // Correction is off, so the words are SetGroup's own work. The group must end at row 99, the
  // hundredth, and be consistent without a repair.
  logic.correction = false;
  logic.SetGroup(CBracketLogic::kBracket);
  EXPECT_EQ(logic.words[0], 0x30u);
  EXPECT_EQ(logic.words[99], 0x50u);
  EXPECT_EQ(logic.words[100], 0u);
  EXPECT_EQ(logic.CheckGroups(false), -1);
}

TEST(Bracketing, OkWithAnOpenGroupAsksRetryOrCancel) {
  std::vector<cant::fw::MessageBoxRequest> asked;
  // The hook reads this variable by reference, so changing it later changes the next reply.
  int answer = cant::fw::IDRETRY;
  cant::fw::SetMessageBoxHook([&](const cant::fw::MessageBoxRequest& r) {
    asked.push_back(r);
    return cant::fw::MessageBoxAnswer{answer};
  });
  CBracketLogic logic({0, 0x30, 0x10, 0}, {"Flute", "Violin", "Viola", "Cello"});
  // Without correction the group opened at Violin stays open, and OK has to report it.
  logic.correction = false;
  CBracketDlg dialog(logic);
  dialog.show();
  dialog.OnOK();
  ASSERT_EQ(asked.size(), 1u);
  // The group has no end, which is noticed at the first staff outside it: row 3, shown to the user
  // as part 4.
  EXPECT_EQ(asked[0].text, "Error at part 4 (\"Cello\")");
  // The low four bits of the flags hold the button set; icon and other flags lie above them.
  EXPECT_EQ(asked[0].flags & 0xF, cant::fw::MB_RETRYCANCEL);
  // Retry keeps the window open and selects the faulty row alone, ready to be corrected.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(logic.selected, (std::vector<bool>{false, false, false, true}));
  answer = cant::fw::IDCANCEL;
  dialog.OnOK();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  // The hook is global and refers to this test's locals, so it has to go before they do.
  cant::fw::SetMessageBoxHook(nullptr);
}

TEST(Bracketing, TheWindowFollowsTheBreakModes) {
  CBracketLogic logic({0, 0, 0});
  CBracketDlg dialog(logic);
  // Ticking the box drives the logic at once, without OK: every staff becomes a barline group of
  // its own.
  dialog.findChild<QCheckBox*>("1042")->setChecked(true);
  EXPECT_EQ(logic.words, (std::vector<uint32_t>{7, 7, 7}));
  EXPECT_FALSE(dialog.findChild<QPushButton*>("1027")->isEnabled());
  EXPECT_FALSE(dialog.findChild<QPushButton*>("1028")->isEnabled());
  // The two break modes exclude each other. Check boxes do not do that by themselves, so the
  // dialog has to untick the first.
  dialog.findChild<QCheckBox*>("1041")->setChecked(true);
  EXPECT_FALSE(dialog.findChild<QCheckBox*>("1042")->isChecked());
}
