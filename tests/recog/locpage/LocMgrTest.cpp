/*
 * Checks the located-item list CLocMgr, the grace note manager built on it, and the two exception
 * families that item handling relies on. Items go in with a stave key and a rectangle, are read
 * back through GetItem, and reach a fake score when CommitAll hands them to the score builder.
 * Tests that commit share a fixture whose builder already has a part, a page and measures, because
 * emission needs a stave for the cursor to select. The remaining tests use a bare manager or throw
 * exceptions directly.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "FakeScoreTarget.h"
#include "StaveTableMaker.h"
#include "recog/driver/RecogGeometry.h"
#include "recog/locpage/LocManagers.h"
#include "recog/locpage/LocMgr.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/stave/LocExceptions.h"

namespace cant::recog {
namespace {

// A kind that records what it emits: (key, left) and the page stave the cursor names.
class RecordingMgr : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  // Runs once per committed item. Reading the stave from the cursor here, rather than from the
  // item, shows which stave CommitAll had selected at the moment of emission.
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override {
    const TLocMgrData* item = GetItem(i);
    emitted.emplace_back(item->key, item->rect.left);
    staves.push_back(builder.GetCursorStavePageIndex(cursor));
  }
  std::vector<std::pair<int, int>> emitted;
  std::vector<int> staves;
};

// A kind whose explicit sort keeps insertion order.
class UnsortedMgr : public RecordingMgr {
 public:
  using RecordingMgr::RecordingMgr;
  // With this override empty, an explicit Sort changes nothing, so any order seen after CommitAll
  // has to come from CommitAll itself.
  void Sort() override {}
};

// Lists key and left edge in storage order, so a test can compare the whole order at once.
std::vector<std::pair<int, int>> Keys(const CLocMgr& m) {
  std::vector<std::pair<int, int>> out;
  for (int i = 0; i < m.GetCount(); ++i) out.emplace_back(m.GetItem(i)->key, m.GetItem(i)->rect.left);
  return out;
}

// Each test gets a fresh score and builder, so chunks and cursor state do not leak between tests.
class LocMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    builder.CreatePart();
    builder.BeginPage("", 1, {20000, 28000}, 300);
    auto table = test::MakeSystems({2, 1});
    builder.BuildMeasures(*table);
  }
  // The builder is constructed from the score and the id counter, so both must stay declared
  // before it: members are initialised in declaration order.
  test::FakeScoreTarget score;
  RecogObjectIdCounter ids{0};
  CRecogScoreBuilder builder{score, ids};
};

TEST_F(LocMgrTest, CommitOrdersByStaveThenRightToLeftAndSelectsEachStave) {
  // Both kinds must commit identically: the ordering may not depend on the virtual Sort having
  // done its work.
  for (bool emptySort : {false, true}) {
    std::unique_ptr<RecordingMgr> m = emptySort ? std::make_unique<UnsortedMgr>(nullptr) : std::make_unique<RecordingMgr>(nullptr);
    m->AddValueItem(1, CRect(10, 0, 12, 5), 0);
    m->AddValueItem(1, CRect(50, 0, 52, 5), 0);
    // Added last but on the lowest stave, so it has to move to the front; on stave 1 the item at
    // 50 then precedes the one at 10.
    m->AddValueItem(0, CRect(5, 0, 7, 5), 0);
    m->Sort();
    m->CommitAll(builder, 0);
    EXPECT_EQ(m->emitted, (std::vector<std::pair<int, int>>{{0, 5}, {1, 50}, {1, 10}}));
    EXPECT_EQ(m->staves, (std::vector<int>{0, 1, 1}));
  }
}

TEST_F(LocMgrTest, EmptyManagerCommitsNothingAndSelectsNoStave) {
  RecordingMgr m(nullptr);
  builder.ResetCursor(0);
  m.CommitAll(builder, 0);
  EXPECT_TRUE(m.emitted.empty());
  // The system stays at -1 because a stave is selected only on behalf of an item.
  EXPECT_EQ(builder.GetCursorSystem(0), -1);
}

// Insertion places items by ascending key and then ascending left edge, which is the opposite
// horizontal direction to the right-to-left order of a commit.
TEST(LocMgr, InsertItemSortedKeepsKeyThenLeftOrder) {
  CLocMgr m(nullptr);
  m.InsertItemSorted(2, CRect(5, 0, 6, 1), 0, 0);
  m.InsertItemSorted(1, CRect(10, 0, 11, 1), 0, 0);
  m.InsertItemSorted(1, CRect(40, 0, 41, 1), 0, 0);
  ASSERT_EQ(Keys(m), (std::vector<std::pair<int, int>>{{1, 10}, {1, 40}, {2, 5}}));
  // Left edge 30 falls between 10 and 40 of key 1, so the item lands at index 1. The last two
  // arguments come back as flag 7 and value 9.
  m.InsertItemSorted(1, CRect(30, 0, 31, 1), 7, 9);
  EXPECT_EQ(Keys(m), (std::vector<std::pair<int, int>>{{1, 10}, {1, 30}, {1, 40}, {2, 5}}));
  auto* item = dynamic_cast<CLocMgr::TFlaggedValueItem*>(m.GetItem(1));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->flag, 7);
  EXPECT_EQ(item->value, 9);
  // Same key and left edge: the new item goes first; into an empty list it is appended.
  m.InsertItemSorted(1, CRect(30, 0, 31, 1), 8, 0);
  EXPECT_EQ(dynamic_cast<CLocMgr::TFlaggedValueItem*>(m.GetItem(1))->flag, 8);
  CLocMgr empty(nullptr);
  empty.InsertItemSorted(3, CRect(1, 0, 2, 1), 0, 0);
  EXPECT_EQ(empty.GetCount(), 1);
}

TEST(LocMgr, GetItemOutsideTheListThrowsBadNumThatItemHandlersDoNotCatch) {
  CLocMgr m(nullptr);
  m.AddValueItem(0, CRect(0, 0, 1, 1), 3);
  // A plain EXPECT_THROW could not look at the index and the description, so the exception is
  // caught by hand and FAIL covers the case of no throw.
  try {
    m.GetItem(1);
    FAIL();
  } catch (const CLocExc_BadNum& e) {
    EXPECT_EQ(e.index, 1);
    EXPECT_EQ(e.GetDescription(), "CLocExc_BadNum(1)");
  }
  // Imitates a loop body that forgives a bad item. A bad index must escape this handler, since
  // CLocExc_BadNum does not derive from CLocExc.
  auto perItem = [&] {
    try {
      m.GetItem(-1);
    } catch (const CLocExc&) {
      return true;
    }
    return false;
  };
  EXPECT_THROW(perItem(), CLocExc_BadNum);
  m.RemoveAll();
  EXPECT_EQ(m.GetCount(), 0);
}

TEST(LocMgr, PayloadItemsAreCopiedWhole) {
  struct Payload {
    int a = 0;
    double b = 0;
    std::vector<int> owned;  // items may own memory; the manager releases it
  };
  CLocMgr m(nullptr);
  m.AddItem(2, CRect(1, 2, 3, 4), Payload{5, 2.5, {1, 2, 3}});
  // The cast succeeds only for an item built for exactly this payload type, so it checks the
  // stored type as well as giving access to the data.
  auto* item = dynamic_cast<CLocMgr::TPayloadItem<Payload>*>(m.GetItem(0));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->payload.a, 5);
  EXPECT_EQ(item->payload.owned.size(), 3u);
}

// The result is the largest single overlap, not a sum. The box from 10 to 110 shares 10 by 10 with
// each item and yields 100, not 200; the box from 5 to 205 covers the first item wholly and yields
// 10000.
TEST(LocMgr, MaxItemAreaIsTheLargestOverlap) {
  CLocMgr m(nullptr);
  EXPECT_EQ(m.MaxItemArea(CRecogBox{0, 0, 10, 10}), 0);
  m.AddValueItem(0, CRect(100, 100, 200, 200), 0);
  m.AddValueItem(0, CRect(0, 0, 20, 20), 0);
  EXPECT_EQ(m.MaxItemArea(CRecogBox{500, 500, 10, 10}), 0);
  EXPECT_EQ(m.MaxItemArea(CRecogBox{110, 110, 10, 20}), 200);
  EXPECT_EQ(m.MaxItemArea(CRecogBox{10, 10, 100, 100}), 100);
  EXPECT_EQ(m.MaxItemArea(CRecogBox{5, 5, 200, 200}), 100 * 100);
}

TEST(LocExceptions, HandlersOfOneRootDoNotCatchTheOther) {
  // Returns 1 when the CLocExc handler catches and 2 when the CLocExc_BadNum handler does, so the
  // number tells which root a thrown type belongs to.
  auto catchesAsLocExc = [](auto thrower) {
    try {
      thrower();
    } catch (const CLocExc&) {
      return 1;
    } catch (const CLocExc_BadNum&) {
      return 2;
    }
    return 0;
  };
  EXPECT_EQ(catchesAsLocExc([] { throw CLocExc_BadNumNote(3); }), 2);
  EXPECT_EQ(catchesAsLocExc([] { throw CLocExc_NoEmptyNote(); }), 1);
  EXPECT_EQ(catchesAsLocExc([] { throw CLocExc_BadRect(10, 20, 10, 40); }), 1);
  EXPECT_EQ(CLocExc_BadRect(10, 20, 10, 40).GetDescription(), "CLocExc_BadRect(10,20,10,40)");
}

// The try block sits inside the loop, so the throw at stem 2 ends that pass alone and stems 3 to 5
// are still handled.
TEST(LocExceptions, AStemLoopLosesOnlyTheStemThatThrew) {
  std::vector<int> done;
  for (int stem = 0; stem < 6; ++stem) {
    try {
      if (stem == 2) throw CLocExc_NoEmptyNote();
      done.push_back(stem);
    } catch (const CLocExc&) {
    }
  }
  EXPECT_EQ(done, (std::vector<int>{0, 1, 3, 4, 5}));
}

}  // namespace
}  // namespace cant::recog

namespace cant::recog {
namespace {

// A new group is refused once its overlap with an existing one reaches half the area of the
// smaller box. The limit is inclusive: 5000 of 10000 is refused, 4990 is accepted.
TEST(GraceNoteGroups, HalfOfTheSmallerBoxCoveredIsRefused) {
  struct Case {
    CRect first, second;
    int firstStave, secondStave;
    bool added;
  };
  const Case cases[] = {
      {CRect(0, 0, 10, 100), CRect(5, 0, 15, 50), 0, 0, false},       // 250 of the smaller 500
      {CRect(0, 0, 1000, 10), CRect(501, 0, 1501, 10), 0, 0, true},   // 4990 of 10000: 49.9 %
      {CRect(0, 0, 1000, 10), CRect(500, 0, 1500, 10), 0, 0, false},  // exactly a half
      {CRect(0, 0, 1000, 10), CRect(500, 0, 1500, 10), 0, 3, false},  // staves are not looked at
      {CRect(0, 0, 10, 10), CRect(5, 5, 5, 5), 0, 0, true},           // no area: never blocked
      {CRect(5, 5, 5, 5), CRect(0, 0, 10, 10), 0, 0, true},           // ... and never blocks
      {CRect(0, 0, 10, 10), CRect(20, 0, 30, 10), 0, 0, true},        // apart
  };
  for (const Case& c : cases) {
    // A new manager per case means the second box is compared with the first box only.
    CLocMgrGraceNotes m(nullptr);
    ASSERT_NE(m.NewGroup(c.firstStave, c.first), nullptr);
    // A refused group gives a null pointer and leaves the list unchanged, so callers must test the
    // result before adding stems.
    auto* item = m.NewGroup(c.secondStave, c.second);
    EXPECT_EQ(item != nullptr, c.added) << c.second.left << "," << c.second.top;
    EXPECT_EQ(m.GetCount(), c.added ? 2 : 1);
    if (item) {
      EXPECT_EQ(item->key, c.secondStave);
      EXPECT_EQ(item->rect, c.second);
      EXPECT_TRUE(item->stems.empty());
    }
  }
}

TEST_F(LocMgrTest, GraceNoteItemsEmitTheirFirstNoteAndSkipThoseWithoutStems) {
  CLocMgrGraceNotes m(nullptr);
  m.NewGroup(0, CRect(1200, 300, 1210, 360));  // no stem record: skipped
  auto* item = m.NewGroup(0, CRect(1500, 310, 1510, 370));
  ASSERT_NE(item, nullptr);
  CLocStem stem;
  stem.AddNote(130, CRect(1500, 350, 1510, 370));
  item->stems.push_back(stem);
  m.CommitAll(builder, 0);
  int grace = 0;
  for (const auto& p : score.chunks)
    if (p.chunk.grace) ++grace;
  EXPECT_EQ(grace, 1);
  // The pitch is built from the 130 given to AddNote: 130 + 32640 is 32770, and the bit 0x80000 is
  // then set on top of it.
  EXPECT_EQ(score.chunks.back().chunk.pitch, (130 + 32640) | 0x80000);
}

}  // namespace
}  // namespace cant::recog
