#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FakeScoreTarget.h"
#include "StaveTableMaker.h"
#include "recog/locpage/LocMgr.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/SystemBarlines.h"

namespace cant::recog {
namespace {

constexpr int kThin = 2, kThick = 4, kDots = 0x10;

struct Stroke {
  int left, width, flags;
};

// Systems of the given stave counts at 300 dpi (U = 4, V = 50); staves run x 100 .. 2100,
// 80 px high. Every stave of the system gets the same strokes unless changed afterwards.
class SystemBarlinesTest : public ::testing::Test {
 protected:
  void Build(std::initializer_list<int> systems) {
    table = test::MakeSystems(systems);
    builder.CreatePart();
    builder.BeginPage("", 1, {60000, 80000}, 300);
    builder.BuildMeasures(*table);
    bars = std::make_unique<RecogBarlineTable>();
  }
  void SetRow(int stave, const std::vector<Stroke>& strokes) {
    RecogBarlineRecord& r = (*bars)[static_cast<size_t>(stave)];
    r = {};
    r.SetCount(static_cast<int>(strokes.size()) + 1);
    const RecogStaveRecord& st = table->staves[stave];
    for (size_t k = 0; k < strokes.size(); ++k) {
      RecogBarlineEntry& e = r.slots[k + 1];
      e.left = static_cast<int16_t>(strokes[k].left);
      e.right = static_cast<int16_t>(strokes[k].left + strokes[k].width);
      e.top = static_cast<int16_t>(st.samples[0].lineY[0]);
      e.bottom = static_cast<int16_t>(st.samples[0].lineY[4]);
      e.kind = static_cast<int16_t>(strokes[k].flags);
    }
  }
  void SetAll(const std::vector<Stroke>& strokes) {
    for (int s = 0; s < table->staveCount; ++s) SetRow(s, strokes);
  }
  std::vector<int> Kinds() const {
    std::vector<int> out;
    for (int i = 0; i < items.GetCount(); ++i)
      out.push_back(static_cast<const CLocMgr::TFlaggedValueItem*>(items.GetItem(i))->value);
    return out;
  }
  const RecogBarlineRecord& Row(int s) const { return (*bars)[static_cast<size_t>(s)]; }

  test::FakeScoreTarget score;
  RecogObjectIdCounter ids{0};
  CRecogScoreBuilder builder{score, ids};
  std::unique_ptr<RecogStaveTable> table;
  std::unique_ptr<RecogBarlineTable> bars;
  CLocMgr items{nullptr};
  CRecogSystemBarlines pass{300};
};

TEST_F(SystemBarlinesTest, UnitsFollowTheResolution) {
  EXPECT_EQ(pass.U(), 4);
  EXPECT_EQ(pass.V(), 50);
  EXPECT_EQ(CRecogSystemBarlines(100).U(), 1);
  EXPECT_EQ(CRecogSystemBarlines(600).U(), 9);
}

TEST_F(SystemBarlinesTest, EveryBarlineShapeRegistersOneItemOfItsKind) {
  Build({4});
  SetAll({{100, 3, kThin},                                            // start
          {500, 3, kThin}, {510, 3, kThin},                           // double
          {800, 3, kThin}, {810, 12, kThick},                         // final
          {1100, 12, kThick}, {1120, 3, kThin | kDots},               // repeat start
          {1400, 3, kThin | kDots}, {1410, 12, kThick},               // repeat end
          {1700, 3, kThin}, {1710, 12, kThick}, {1725, 3, kThin},     // both sides
          {2095, 3, kThin}});                                         // closing
  ASSERT_EQ(pass.GroupSystems(*table, *bars, builder, items), 1);
  EXPECT_EQ(Kinds(), (std::vector<int>{2, 3, 4, 5, 6}));
  for (int i = 0; i < items.GetCount(); ++i) EXPECT_EQ(items.GetItem(i)->key, 0);
  EXPECT_EQ(items.GetItem(0)->rect.left, 500 - 100);
  for (int s = 0; s < 4; ++s) {
    const RecogBarlineRecord& r = Row(s);
    ASSERT_EQ(r.Count(), 8) << s;  // start, five groups, closing
    EXPECT_EQ(r.slots[1].left, 100 - 4 - 2);
    EXPECT_EQ(r.slots[1].right, 100 + 4 + 2);
    // The closing barline is centred on the staves' end.
    EXPECT_EQ(r.slots[7].left, 2100 - 1);
    EXPECT_EQ(r.slots[7].right, 2100 + 1);
  }
  EXPECT_EQ(builder.GetCursorSystem(0), -1);
}

TEST_F(SystemBarlinesTest, ClosingBarlineFarFromTheEndStaysAndIsNotRegistered) {
  Build({1});
  SetAll({{100, 3, kThin}, {900, 3, kThin}, {2080, 3, kThin}});
  pass.GroupSystems(*table, *bars, builder, items);
  EXPECT_EQ(Kinds(), (std::vector<int>{1}));
  ASSERT_EQ(Row(0).Count(), 4);
  EXPECT_EQ(Row(0).slots[3].left, 2080);  // 17 px off, an eighth of 80 is 10
}

// A system that stops without a barline (a pickup piece, a page ending mid-line): its last
// stroke lies well inside the staves and is a barline of its own, splitting the system. Within
// half a stave height (40 px) of the staves' end it is the closing barline.
TEST_F(SystemBarlinesTest, LastStrokeInsideTheStavesIsABarlineNotTheClosingOne) {
  struct Case {
    int left;  // of the last stroke, 3 px wide; the staves end at 2100
    std::vector<int> kinds;
  };
  for (const Case& c : {Case{1500, {1, 1}}, Case{2057, {1, 1}}, Case{2058, {1}}}) {
    items.RemoveAll();
    Build({1});
    SetAll({{100, 3, kThin}, {900, 3, kThin}, {c.left, 3, kThin}});
    pass.GroupSystems(*table, *bars, builder, items);
    EXPECT_EQ(Kinds(), c.kinds) << c.left;
    ASSERT_EQ(Row(0).Count(), 4) << c.left;  // start, 900, the last stroke
    EXPECT_LE(Row(0).slots[3].left, c.left) << c.left;
    EXPECT_GE(Row(0).slots[3].right, c.left + 3) << c.left;
    if (c.kinds.size() == 2) EXPECT_EQ(items.GetItem(1)->rect.left, c.left - 100) << c.left;
  }
}

TEST_F(SystemBarlinesTest, StrokeDistanceDecidesBetweenARepeatAndTwoSingles) {
  struct Case {
    int gap;
    std::vector<int> kinds;
  };
  for (const Case& c : {Case{28, {5}}, Case{32, {1, 1}}}) {
    items.RemoveAll();
    Build({1});
    SetAll({{100, 3, kThin}, {1000, 3, kThin | kDots}, {1000 + c.gap, 12, kThick}, {1500, 3, kThin}, {2098, 3, kThin}});
    pass.GroupSystems(*table, *bars, builder, items);
    std::vector<int> kinds = Kinds();
    kinds.erase(std::remove(kinds.end() - 1, kinds.end(), 1), kinds.end());  // the single at 1500
    EXPECT_EQ(kinds, c.kinds) << c.gap;
  }
}

TEST_F(SystemBarlinesTest, NarrowStartBarlineIsWidenedAroundTheStaveStart) {
  Build({2});
  SetAll({{101, 2, kThin}, {1000, 3, kThin}, {2098, 3, kThin}});
  pass.GroupSystems(*table, *bars, builder, items);
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(Row(s).slots[1].left, 100 - 7);
    EXPECT_EQ(Row(s).slots[1].right, 100 + 6);
  }
}

TEST_F(SystemBarlinesTest, FarFirstBarlineGetsAStartBarlineOfItsOwn) {
  Build({1});
  SetAll({{160, 3, kThin}, {1000, 3, kThin}, {2098, 3, kThin}});
  pass.GroupSystems(*table, *bars, builder, items);
  ASSERT_EQ(Row(0).Count(), 5);
  EXPECT_EQ(Row(0).slots[1].left, 100);
  EXPECT_EQ(Row(0).slots[1].right, 104);
  EXPECT_EQ(Row(0).slots[2].left, 160 - 4 - 3);  // the narrow single, widened
  EXPECT_EQ(Kinds(), (std::vector<int>{1, 1}));
}

TEST_F(SystemBarlinesTest, AlignmentInsertsAMissingStrokeAndDropsALonelyOne) {
  Build({6});
  SetAll({{100, 3, kThin}, {1000, 3, kThin}, {2098, 3, kThin}});
  SetRow(2, {{100, 3, kThin}, {2098, 3, kThin}});                                     // missing 1000
  SetRow(4, {{100, 3, kThin}, {600, 3, kThin}, {1000, 3, kThin}, {2098, 3, kThin}});  // extra 600
  pass.AlignBarlineColumns(*table, *bars, &builder);
  for (int s = 0; s < 6; ++s) {
    ASSERT_EQ(Row(s).Count(), 4) << s;
    EXPECT_EQ(Row(s).slots[2].left, 1000) << s;
    EXPECT_EQ(Row(s).slots[3].left, 2098) << s;
  }
  EXPECT_EQ(Row(2).slots[2].right, 1004);
  EXPECT_EQ(Row(2).slots[2].kind, kThin);  // unified with the column
}

TEST_F(SystemBarlinesTest, ToleranceGrowsWithTheLargestSystemAndStays) {
  struct Case {
    std::initializer_list<int> systems;
    int tolerance;
  };
  for (const Case& c : {Case{{7}, 20}, Case{{8}, 24}, Case{{12}, 36}, Case{{12, 2}, 36}}) {
    Build(c.systems);
    pass.AlignBarlineColumns(*table, *bars, &builder);
    EXPECT_EQ(pass.LastTolerance(), c.tolerance);
  }
  // Without systems in the builder the stave table's chains are the groups.
  auto chains = test::MakeSystems({8, 3});
  RecogBarlineTable empty{};
  pass.AlignBarlineColumns(*chains, empty, nullptr);
  EXPECT_EQ(pass.LastTolerance(), 24);
}

TEST_F(SystemBarlinesTest, FullRowsRefuseInsertions) {
  Build({2});
  std::vector<Stroke> many;
  for (int k = 0; k < 149; ++k) many.push_back({110 + 13 * k, 2, kThin});
  SetRow(0, many);
  many.erase(many.begin() + 100);
  SetRow(1, many);
  pass.AlignBarlineColumns(*table, *bars, &builder);
  EXPECT_LE(Row(0).Count(), kBarlineSlots);
  EXPECT_LE(Row(1).Count(), kBarlineSlots);
}

}  // namespace
}  // namespace cant::recog
