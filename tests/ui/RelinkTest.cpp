// The "Re-link parts" dialog's logic: ticks, their count and the merge refusal.
#include <gtest/gtest.h>

#include "tools/setup/RelinkLogic.h"

namespace {

struct FakeSystem : IRelinkSystem {
  int staves = 4;
  // Zero-based indices into the real staves. Their number is the count of ticks that OK insists
  // on.
  std::vector<int32_t> shown = {0, 2};
  std::vector<int32_t> relinked;
  int32_t scope = 0;
  bool mergeable = false;
  std::vector<std::pair<std::string, std::string>> RealStaves() const override {
    std::vector<std::pair<std::string, std::string>> v;
    for (int i = 0; i < staves; ++i) v.push_back({"Staff " + std::to_string(i + 1), "St. " + std::to_string(i + 1)});
    return v;
  }
  std::vector<int32_t> ShownRealStaves() const override { return shown; }
  // Keeps the arguments for the test and shows the new rows, so a later load would tick those.
  bool RelinkStaves(const std::vector<int32_t>& rows, int32_t s, CUndoTransaction*) override {
    relinked = rows;
    scope = s;
    shown = rows;
    return true;
  }
  bool CanMergeWith(bool) const override { return mergeable; }
  bool MergeWith(bool, CUndoTransaction*) override { return true; }
};

}  // namespace

TEST(Relink, TicksFollowTheShownStavesAndTheirCountMustStay) {
  FakeSystem system;
  CRelinkLogic logic;
  logic.system = &system;
  std::vector<std::string> messages;
  logic.message = [&](const std::string& m) { messages.push_back(m); };
  logic.LoadSystem();
  // Staves 0 and 2 are shown, so rows 0 and 2 of the four start ticked.
  EXPECT_EQ(logic.ticked, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(logic.FormatRow(1), "Staff 2\tSt. 2");
  logic.OnCheck(1, true);
  // Three ticks against two shown staves leave one too many; the message names that surplus and
  // nothing is relinked.
  EXPECT_FALSE(logic.OnOK());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "You cannot change number of parts in system.\nPlease uncheck 1 part(s).");
  logic.OnCheck(2, false);
  EXPECT_TRUE(logic.OnOK());
  // The rows arrive in list order, whatever the order in which they were ticked.
  EXPECT_EQ(system.relinked, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(system.scope, 128);
}

TEST(Relink, TenBoxesFollowTheListsScrolling) {
  FakeSystem system;
  // More staves than the dialog has boxes: ten boxes serve twelve rows and are refilled as the
  // list scrolls.
  system.staves = 12;
  system.shown = {2, 5};
  CRelinkLogic logic;
  logic.system = &system;
  logic.LoadSystem();
  EXPECT_EQ(logic.checksShown, 10);
  // Row 2 becomes the top one, so box n shows row n + 2. The ticks at rows 2 and 5 appear in boxes
  // 0 and 3.
  logic.ShowChecks(2);
  EXPECT_EQ(logic.checkStates[0], 1);  // box 1040 shows row 2
  EXPECT_EQ(logic.checkStates[3], 1);  // row 5
  // OnCheck takes a box and not a row: box 0 plus the top row 2 clears the tick of row 2.
  logic.OnCheck(0, false);
  EXPECT_EQ(logic.ticked[2], 0);
}

TEST(Relink, MergingWithADifferentSystemIsRefused) {
  FakeSystem system;
  CRelinkLogic logic;
  logic.system = &system;
  std::vector<std::string> messages;
  logic.message = [&](const std::string& m) { messages.push_back(m); };
  // Set before LoadSystem. The fake system answers that it cannot be merged, so the step is
  // refused with a message.
  logic.mergeWith = true;
  logic.LoadSystem();
  EXPECT_FALSE(logic.OnStep(CRelinkLogic::kFirstButton + 3));
  ASSERT_EQ(messages.size(), 1u);
  // Compares just the first 46 characters, the length of the expected text.
  EXPECT_EQ(messages[0].substr(0, 46), "Numbers of barlines in systems aren't equal or");
}
