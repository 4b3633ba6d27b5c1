// The key-signature manager's items: rows from the key code, recognised rows against the
// items already there, natural signs in front of a key, the post-passes against stems, and
// the resolution of candidate rows that claim the same place.
#include <gtest/gtest.h>

#include <vector>

#include "recog/locpage/LocManagers.h"
#include "recog/locpage/LocPage.h"
#include "recog/signs/KeySignatureCandidate.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog::test {
namespace {

// A row of signs of width w and height 40 at y 100, starting at x with the given gaps.
std::vector<CRecogBox> Row(int x, int w, std::vector<int> gaps) {
  std::vector<CRecogBox> row{{x, 100, w, 40}};
  for (int g : gaps) row.push_back({row.back().x + w + g, 100, w, 40});
  return row;
}

KeySignatureCandidate Candidate(int stave, int kind, const std::vector<CRecogBox>& boxes) {
  KeySignatureCandidate c;
  c.Init(stave, 0, kind);
  for (const auto& b : boxes) c.signs[c.count++] = b;
  return c;
}

struct Groups {
  std::vector<std::vector<KeySignatureCandidate>> g = std::vector<std::vector<KeySignatureCandidate>>(6);
  int counts[6] = {};
  void Put(int group, const KeySignatureCandidate& c) {
    g[group].push_back(c);
    counts[group] = static_cast<int>(g[group].size());
  }
  void Resolve() {
    KeySignatureCandidate* ptrs[6];
    for (int i = 0; i < 6; ++i) {
      g[i].resize(std::max<size_t>(g[i].size(), 1));
      ptrs[i] = g[i].data();
    }
    RemoveOverlappingCandidates(ptrs, counts, 6);
  }
};

TEST(KeySignCandidates, OverlappingRowsKeepTheLongerOrTheLeftOne) {
  struct Case {
    const char* what;
    int groupA, xA, nA, groupB, xB, nB, staveB;
    int survivorsA, survivorsB;
  };
  const Case cases[] = {
      {"3 sharps at 100, 4 at 105: the 4 stay", 0, 100, 3, 2, 105, 4, 0, 0, 1},
      {"the same met the other way round", 2, 105, 4, 0, 100, 3, 0, 1, 0},
      {"equal rows: the left one stays", 1, 100, 3, 3, 104, 3, 0, 1, 0},
      {"equal rows at one x: the one met later stays", 1, 100, 3, 3, 100, 3, 0, 0, 1},
      {"another stave never competes", 0, 100, 3, 2, 105, 4, 1, 1, 1},
      {"overlap under 15 % of the narrower row", 0, 100, 3, 1, 147, 3, 0, 1, 1},
  };
  for (const Case& c : cases) {
    Groups g;
    g.Put(c.groupA, Candidate(0, 0, Row(c.xA, 12, std::vector<int>(c.nA - 1, 8))));
    g.Put(c.groupB, Candidate(c.staveB, 0, Row(c.xB, 12, std::vector<int>(c.nB - 1, 8))));
    g.Resolve();
    EXPECT_EQ(g.counts[c.groupA], c.survivorsA) << c.what;
    EXPECT_EQ(g.counts[c.groupB], c.survivorsB) << c.what;
    if (g.counts[c.groupB] == 1) {
      EXPECT_EQ(g.g[c.groupB][0].signs[0].x, c.xB) << c.what;
    }
  }
}

TEST(KeySignCandidates, RemovalShiftsTheGroupAndTheWalkGoesOn) {
  Groups g;
  g.Put(0, Candidate(0, 0, Row(100, 12, {8, 8})));        // loses to the 4 flats
  g.Put(0, Candidate(0, 0, Row(400, 12, {8})));           // alone
  g.Put(3, Candidate(0, 1, Row(102, 12, {8, 8, 8})));     // survives
  g.Put(3, Candidate(0, 1, Row(402, 12, {8, 8})));        // beats the 2 sharps at 400
  g.Resolve();
  ASSERT_EQ(g.counts[0], 0);
  ASSERT_EQ(g.counts[3], 2);
  EXPECT_EQ(g.g[3][0].count, 4);
  EXPECT_EQ(g.g[3][1].count, 3);
}

class KeySignItems : public ::testing::Test {
 protected:
  CLocPage page{nullptr, nullptr, 1000, 1000};
  CLocMgrKeySign& keys = page.keySignatures;

  void AddConfirmed(int stave, int flats, const std::vector<CRecogBox>& row, bool expected = true) {
    EXPECT_EQ(keys.AddAccidentalItem(stave, flats, static_cast<int>(row.size()), row.data()), expected);
  }
};

TEST_F(KeySignItems, FromTheKeyCodeStoredAsItComes) {
  const ShortRect boxes[9] = {{10, 20, 18, 40}, {20, 10, 28, 35}, {30, 25, 38, 50}, {}, {}, {}, {}, {}, {}};
  keys.AddItemFromCode(2, 1, 0x203 & 0xFF, boxes);
  keys.AddItemFromCode(2, 1, 0x203 & 0xFF, boxes);  // no overlap test for code items
  ASSERT_EQ(keys.GetCount(), 2);
  const auto* item = keys.KeyItem(0);
  EXPECT_EQ(item->key, 2);
  EXPECT_EQ(item->accidentalCount, 3);
  EXPECT_EQ(item->confirmed, 0);
  EXPECT_EQ(item->rect, CRect(10, 10, 38, 50));
  keys.AddItemFromCode(3, 0, 0, boxes);  // no signs: the rect is the first box
  EXPECT_EQ(keys.KeyItem(2)->accidentalCount, 0);
  EXPECT_EQ(keys.KeyItem(2)->rect, CRect(10, 20, 18, 40));
  keys.AddItemFromCode(3, 0, 9, boxes);  // at most eight
  EXPECT_EQ(keys.KeyItem(3)->accidentalCount, 8);
}

TEST_F(KeySignItems, ShortRowReplacesTwoRowsRunTogetherOnlyAtAWideGap) {
  struct Case {
    int thirdGap;
    bool replaced;
  };
  for (const Case c : {Case{20, true}, Case{10, false}}) {
    keys.RemoveAll();
    AddConfirmed(0, 1, Row(100, 12, {4, 5, c.thirdGap, 5}));
    AddConfirmed(0, 1, Row(100, 12, {4, 5}), c.replaced);
    ASSERT_EQ(keys.GetCount(), 1);
    EXPECT_EQ(keys.KeyItem(0)->accidentalCount, c.replaced ? 3 : 5) << c.thirdGap;
  }
}

TEST_F(KeySignItems, RecognisedRowsAgainstTheItemsTheyMeet) {
  AddConfirmed(0, 1, Row(100, 12, {6, 6, 6, 6}));  // five flats
  AddConfirmed(0, 0, Row(110, 12, {6}));           // two sharps meeting them: the flats go
  ASSERT_EQ(keys.GetCount(), 1);
  EXPECT_EQ(keys.KeyItem(0)->flats, 0);
  AddConfirmed(0, 0, Row(112, 12, {6}), false);  // equal count: the new row is dropped
  AddConfirmed(0, 0, Row(112, 12, {6, 6}));      // more signs: the old row goes
  AddConfirmed(1, 0, Row(112, 12, {6}));         // another stave: both stay
  ASSERT_EQ(keys.GetCount(), 2);
  EXPECT_EQ(keys.KeyItem(0)->accidentalCount, 3);
  EXPECT_EQ(keys.KeyItem(0)->confirmed, 1);
}

TEST_F(KeySignItems, NaturalsJoinTheKeyAfterThemOrStandAlone) {
  const auto naturals = Row(200, 12, {6});  // x 200, width 30
  AddConfirmed(0, 1, Row(236, 12, {6}));
  ASSERT_TRUE(keys.AttachNaturals(0, naturals.data(), 2, 60));  // 236 - 200 - 30 + 1 = 7
  ASSERT_EQ(keys.GetCount(), 1);
  const auto* item = keys.KeyItem(0);
  EXPECT_EQ(item->naturalCount, 2);
  EXPECT_EQ(item->accidentalCount, 2);
  EXPECT_EQ(item->rect, CRect(200, 100, 266, 140));
  EXPECT_EQ(item->naturals[0].right + 5, 217);  // where the key is placed at commit

  // Over an existing item: refused. Too far from any item: an item of its own.
  EXPECT_FALSE(keys.AttachNaturals(0, Row(240, 12, {6}).data(), 2, 60));
  const auto far = Row(500, 12, {6});
  AddConfirmed(0, 1, Row(600, 12, {6}));
  EXPECT_TRUE(keys.AttachNaturals(0, far.data(), 2, 60));
  ASSERT_EQ(keys.GetCount(), 3);
  EXPECT_EQ(keys.KeyItem(2)->flats, 1);
  EXPECT_EQ(keys.KeyItem(2)->accidentalCount, 0);
  EXPECT_EQ(keys.KeyItem(2)->naturalCount, 2);
}

TEST_F(KeySignItems, PostPassesAgainstStems) {
  CLocStave* stave = page.GetStave(0);
  stave->AddStem(CRect(105, 60, 108, 150));   // through the first sign of the rows at 100
  stave->AddStem(CRect(700, 60, 703, 150));   // clear of every row
  const ShortRect code[2] = {{100, 100, 112, 140}, {118, 100, 130, 140}};
  keys.AddItemFromCode(0, 0, 2, code);         // a code item: never taken out by a stem
  page.GetStave(1)->AddStem(CRect(305, 60, 308, 150));
  AddConfirmed(1, 0, Row(300, 12, {6}));       // confirmed two sharps on a stem: goes
  AddConfirmed(1, 0, Row(400, 12, {6, 6}));    // three sharps: stays
  page.GetStave(1)->AddStem(CRect(405, 60, 408, 150));
  keys.RemoveItemsOnStems();
  ASSERT_EQ(keys.GetCount(), 2);
  EXPECT_EQ(keys.KeyItem(0)->key, 0);
  EXPECT_EQ(keys.KeyItem(1)->accidentalCount, 3);

  keys.RemoveStemsUnderItems();
  ASSERT_EQ(stave->StemCount(), 1);
  EXPECT_EQ(stave->GetStem(0)->stemRect.left, 700);
  EXPECT_EQ(page.GetStave(1)->StemCount(), 1);  // the one under the two sharps that went
}

TEST_F(KeySignItems, EmptyPageRunsTheMaskAndPostPasses) {
  keys.RemoveItemsOnStems();
  keys.RemoveStemsUnderItems();
  EXPECT_EQ(keys.GetCount(), 0);
}

}  // namespace
}  // namespace cant::recog::test
