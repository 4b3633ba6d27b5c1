// The stepping base of the score-setup dialogs.
#include <gtest/gtest.h>

#include "base/PropertiesOwner.h"
#include "tools/setup/PrevNextLogic.h"

namespace {

// A score of two parts of two pages of two systems each.
struct FakeNavigator : IPrevNextNavigator {
  // Zero-based positions, each 0 or 1. The tests start at the very first system.
  int part = 0, page = 0, system = 0;
  int refreshed = 0;
  bool CanGoToPrevPart() const override { return part > 0; }
  bool CanGoToPrevPage() const override { return part > 0 || page > 0; }
  bool CanGoToPrevSystem() const override { return part > 0 || page > 0 || system > 0; }
  bool CanGoToNextSystem() const override { return part < 1 || page < 1 || system < 1; }
  bool CanGoToNextPage() const override { return part < 1 || page < 1; }
  bool CanGoToNextPart() const override { return part < 1; }
  void GoToPrevPart() override { part = 0, page = 0, system = 0; }
  void GoToPrevPage() override { page = std::max(0, page - 1), system = 0; }
  void GoToPrevSystem() override { system = std::max(0, system - 1); }
  void GoToNextSystem() override {
    // Steps within the page first, then on to the first system of the next page: page 0, system 1
    // leads to page 1, system 0.
    if (system < 1) ++system;
    else if (page < 1) ++page, system = 0;
  }
  void GoToNextPage() override { page = std::min(1, page + 1), system = 0; }
  void GoToNextPart() override { part = 1, page = 0, system = 0; }
  void RefreshScoreView() override { ++refreshed; }
};

// Counts the calls the base makes. CommitPending hands over to ConfirmChanges, so the stored
// answer or the question decides whether a step may go on.
struct Counting : CRuzPrevNextLogic {
  int applied = 0, reloaded = 0;
  bool CommitPending() override { return ConfirmChanges(); }
  void Apply() override {
    ++applied;
    // Nothing is pending once applied, while a cancelled step leaves the flag set.
    modified = false;
  }
  void Reload() override { ++reloaded; }
};

// Preference 769 holds the remembered answer: 0 asks each time, 1 applies and 2 discards.
void DefinePrefs(IPropertiesOwner& o, int answer) {
  o.CreatePreferenceSet(false);
  o.BeginPage(1);
  o.BeginGroup(2, 0, 0, 10, 10);
  o.AddInt(769, true, answer);
}

}  // namespace

TEST(PrevNext, TheFirstSystemHasNoPreviousButtons) {
  FakeNavigator nav;
  Counting dialog;
  dialog.navigator = &nav;
  dialog.UpdateNavigation(true);
  // The three "previous" buttons come first, then the three "next" ones. At part 0, page 0, system
  // 0 nothing lies before.
  EXPECT_EQ(dialog.enabled, (std::array<bool, 6>{false, false, false, true, true, true}));
  // Command 1032 steps to the next system. A step that succeeds also refreshes the score, reloads
  // the dialog and updates the buttons.
  EXPECT_TRUE(dialog.OnNavigate(1032));
  EXPECT_EQ(nav.system, 1);
  EXPECT_EQ(nav.refreshed, 1);
  EXPECT_EQ(dialog.reloaded, 1);
  // Entry 2 is the previous system, which exists now that the navigator stands on system 1.
  EXPECT_TRUE(dialog.enabled[2]);
  // False switches all six off, whatever the navigator would allow.
  dialog.UpdateNavigation(false);
  EXPECT_EQ(dialog.enabled, (std::array<bool, 6>{}));
}

TEST(PrevNext, PendingChangesFollowTheStoredAnswerOrTheQuestion) {
  struct Case {
    const char* what;
    int stored;
    CRuzPrevNextLogic::Answer answer;
    bool ticked;
    bool moves;
    int applied;
    int asked;
    int storedAfter;
  };
  // In the two stored cases the reply differs from the stored answer, so a question asked by
  // mistake would show in the counts. A ticked box stores the reply: 1 for Apply, 2 for Discard.
  const Case cases[] = {
      {"stored discard: neither asks nor applies", 2, CRuzPrevNextLogic::kApply, false, true, 0, 0, 2},
      {"stored apply", 1, CRuzPrevNextLogic::kCancel, false, true, 1, 0, 1},
      {"asked, Apply, ticked", 0, CRuzPrevNextLogic::kApply, true, true, 1, 1, 1},
      {"asked, Discard, ticked", 0, CRuzPrevNextLogic::kDiscard, true, true, 0, 1, 2},
      {"asked, Cancel: stays with its changes", 0, CRuzPrevNextLogic::kCancel, false, false, 0, 1, 0},
  };
  for (const Case& c : cases) {
    // Fresh preferences for each case, since a ticked reply changes them.
    IPropertiesOwner prefs;
    DefinePrefs(prefs, c.stored);
    FakeNavigator nav;
    Counting dialog;
    dialog.navigator = &nav;
    dialog.prefs = &prefs;
    dialog.modified = true;
    int asked = 0;
    dialog.askChanges = [&](bool& ticked) {
      ++asked;
      ticked = c.ticked;
      return c.answer;
    };
    EXPECT_EQ(dialog.OnNavigate(1032), c.moves) << c.what;
    EXPECT_EQ(nav.system, c.moves ? 1 : 0) << c.what;
    EXPECT_EQ(dialog.applied, c.applied) << c.what;
    EXPECT_EQ(asked, c.asked) << c.what;
    EXPECT_EQ(prefs.GetPrefInt(769), c.storedAfter) << c.what;
    // Cancel must not lose the edits: the dialog stays on its system with the changes still
    // pending.
    if (!c.moves) EXPECT_TRUE(dialog.modified) << c.what;
  }
}

TEST(PrevNext, HitTestFindsTheColumnBetweenTabStops) {
  const std::vector<int> stops = {12, 66, 91, 0};
  // Tab stops are in dialog units, here 1.5 pixels each and cut to whole pixels: 12, 66 and 91
  // become 18, 99 and 136.
  const auto pixels = [](int units) { return units * 3 / 2; };
  const QRect item(10, 40, 300, 16);
  struct Case {
    int unitsIn, column;
  };
  // 5 units are 7 pixels, before the first stop at 18: column 0. 70 are 105, between 99 and 136:
  // column 2. 95 are 142, past the last stop: column 3.
  for (const Case& c : {Case{5, 0}, Case{70, 2}, Case{95, 3}}) {
    int cell[2] = {-1, -1};
    QRect out;
    EXPECT_EQ(HitTestListCell(stops, pixels, item, QPoint(10 + pixels(c.unitsIn), 45), 4, cell, &out, true), c.column)
        << c.unitsIn;
    EXPECT_EQ(cell[1], 4);
  }
  // With the last argument false the point is not used; the cell passed in, column 1 of row 0, is
  // kept and its rectangle computed.
  int cell[2] = {1, 0};
  QRect out;
  EXPECT_EQ(HitTestListCell(stops, pixels, item, QPoint(), 0, cell, &out, false), 1);
  // Column 1 runs from stop 18 to stop 99, shifted by the item's left edge of 10: x from 26 to
  // 106. QRect counts its corner points in, so the item's bottom is 55 and the result's 57.
  EXPECT_EQ(out, QRect(QPoint(10 + 18 - 2, 38), QPoint(10 + 99 - 3, 40 + 15 + 2)));
}
