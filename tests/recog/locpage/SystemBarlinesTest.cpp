// The system barline pass: barline groups and their kinds across the staves of a system,
// start and closing barlines, rows aligned column by column, and the edges (groups no
// barline shape matches, strokes all left of the staves, full rows, rows lacking entries).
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
  void Build(std::initializer_list<int> systems, int right = 2100) {
    table = test::MakeSystems(systems, 100, right);
    builder.CreatePart();
    builder.BeginPage("", 1, {60000, 80000}, 300);
    builder.BuildMeasures(*table);
    bars = std::make_unique<RecogBarlineTable>();
    items.RemoveAll();
  }
  // The row's strokes, each from `top` to `bottom` (the stave's outer lines when -1).
  void SetRow(int stave, const std::vector<Stroke>& strokes, int top = -1, int bottom = -1) {
    RecogBarlineRecord& r = (*bars)[static_cast<size_t>(stave)];
    r = {};
    r.SetCount(static_cast<int>(strokes.size()) + 1);
    const RecogStaveRecord& st = table->staves[stave];
    for (size_t k = 0; k < strokes.size(); ++k) {
      RecogBarlineEntry& e = r.slots[k + 1];
      e.left = static_cast<int16_t>(strokes[k].left);
      e.right = static_cast<int16_t>(strokes[k].left + strokes[k].width);
      e.top = static_cast<int16_t>(top >= 0 ? top : st.samples[0].lineY[0]);
      e.bottom = static_cast<int16_t>(bottom >= 0 ? bottom : st.samples[0].lineY[4]);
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
  std::vector<int> Lefts(int stave) const {
    const RecogBarlineRecord& r = (*bars)[static_cast<size_t>(stave)];
    std::vector<int> out;
    for (int j = 1; j < r.Count(); ++j) out.push_back(r.slots[j].left);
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
    if (c.kinds.size() == 2) {
      EXPECT_EQ(items.GetItem(1)->rect.left, c.left - 100) << c.left;
    }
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

// A column whose strokes sit close behind the column before on some stave while many staves
// have theirs far along is no barline column: the mean gap to the column before decides. On a
// tall, wide system the gaps add up past what 16 bits hold; the sum must not wrap round and
// let the column through (it would then be copied onto every stave).
TEST_F(SystemBarlinesTest, MeanGapOfATallWideSystemDoesNotWrapRound) {
  Build({20}, 6000);  // tolerance T = 60, a column needs 12 of 20 staves near
  for (int s = 0; s < 20; ++s) {
    std::vector<Stroke> strokes{{100, 3, kThin}, {s == 0 ? 1040 : 1000, 3, kThin}};
    strokes.push_back({s < 12 ? 1090 : 5600, 3, kThin});  // 8 gaps of 4,597 px: 36,776 in all
    strokes.push_back({5998, 3, kThin});
    SetRow(s, strokes);
  }
  pass.AlignBarlineColumns(*table, *bars, &builder);
  for (int s = 0; s < 20; ++s)
    for (int left : Lefts(s)) EXPECT_NE(left, 1090) << "stave " << s;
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

// Groups whose strokes match no barline shape still register a plain barline, never an
// unset code.
TEST_F(SystemBarlinesTest, UnmatchedGroupsRegisterAPlainBarline) {
  struct Case {
    const char* what;
    std::vector<Stroke> group;
  };
  const std::vector<Case> cases = {
      {"two thin strokes too far apart for a double barline", {{1000, 3, kThin}, {1023, 3, kThin}}},
      {"a pair of strokes of neither width", {{1000, 3, 0}, {1010, 3, 0}}},
      {"three thin strokes", {{1000, 3, kThin}, {1010, 3, kThin}, {1020, 3, kThin}}},
      {"a thick, a thin and a thick stroke", {{1000, 12, kThick}, {1016, 3, kThin}, {1024, 12, kThick}}},
      {"a single stroke of neither width", {{1000, 3, 0}}},
  };
  for (const Case& c : cases) {
    Build({2});
    std::vector<Stroke> strokes{{100, 3, kThin}};
    strokes.insert(strokes.end(), c.group.begin(), c.group.end());
    strokes.push_back({2098, 3, kThin});
    for (int s = 0; s < 2; ++s) SetRow(s, strokes);
    ASSERT_EQ(pass.GroupSystems(*table, *bars, builder, items), 1) << c.what;
    EXPECT_EQ(Kinds(), (std::vector<int>{1})) << c.what;
    for (int s = 0; s < 2; ++s) EXPECT_EQ(Row(s).Count(), 4) << c.what << ", stave " << s;  // start, group, closing
  }
}

// Strokes that all lie left of the staves' start (a brace, a bracket) give no start barline
// and register nothing.
TEST_F(SystemBarlinesTest, AllStrokesLeadingGiveNoStartBarline) {
  Build({2});
  const std::vector<Stroke> strokes{{20, 3, kThin}, {50, 3, kThick}, {80, 3, kThin}};
  for (int s = 0; s < 2; ++s) SetRow(s, strokes);
  ASSERT_EQ(pass.GroupSystems(*table, *bars, builder, items), 1);
  EXPECT_TRUE(Kinds().empty());
  // No entry was made or widened round the stave start (x 100): every one keeps its own
  // width left of the staves.
  for (int s = 0; s < 2; ++s) {
    ASSERT_GE(Row(s).Count(), 2) << s;
    for (int j = 1; j < Row(s).Count(); ++j) {
      EXPECT_LE(Row(s).slots[j].right, 83) << s << " " << j;
      EXPECT_EQ(Row(s).slots[j].right - Row(s).slots[j].left, 3) << s << " " << j;
    }
  }
}

// A full row cannot take a stroke the other rows of its system have: it skips that column and
// keeps its own entries; the other rows are not touched.
TEST_F(SystemBarlinesTest, AFullRowSkipsAColumnItLacks) {
  Build({3}, 8000);
  std::vector<Stroke> all;
  for (int k = 0; k < kBarlineSlots - 1; ++k) all.push_back({110 + 50 * k, 3, kThin});
  std::vector<Stroke> full = all;
  full.erase(full.begin() + 100);
  full.push_back({110 + 50 * (kBarlineSlots - 1), 3, kThin});
  SetRow(0, full);
  SetRow(1, all);
  SetRow(2, all);
  ASSERT_EQ(Row(0).Count(), kBarlineSlots);
  const std::vector<int> before0 = Lefts(0), before1 = Lefts(1);
  pass.AlignBarlineColumns(*table, *bars, &builder);
  EXPECT_EQ(Lefts(0), before0);
  EXPECT_EQ(Lefts(1), before1);
  EXPECT_EQ(Lefts(2), before1);
  for (int s = 0; s < 3; ++s) EXPECT_LE(Row(s).Count(), kBarlineSlots) << s;
}

// An entry put into a row that ends before the column takes the previous entry's top and
// bottom, or the stave's outer lines when the row has no entry; it starts without flags and
// takes only the kind the column's entries agree on (a thick stroke's width is its own).
TEST_F(SystemBarlinesTest, InsertedEntriesTakeTheRowsHeightAndTheColumnsKind) {
  struct Case {
    const char* what;
    std::vector<Stroke> shortRow;
    int top, bottom;  // of the short row's own entries
    int insertedAt;
    int wantTop, wantBottom;  // -1: the stave's outer lines
    int wantKind;
  };
  const std::vector<Case> cases = {
      {"after the row's last entry", {{100, 3, kThin}}, 410, 470, 2, 410, 470, 0},
      {"into an empty row", {}, -1, -1, 1, -1, -1, kThin},
  };
  for (const Case& c : cases) {
    Build({3});
    const std::vector<Stroke> strokes{{100, 3, kThin}, {1000, 12, kThick}};
    SetRow(0, c.shortRow, c.top, c.bottom);
    SetRow(1, strokes);
    SetRow(2, strokes);
    pass.AlignBarlineColumns(*table, *bars, &builder);
    const RecogStaveRecord& st = table->staves[0];
    const int wantTop = c.wantTop >= 0 ? c.wantTop : st.samples[0].lineY[0];
    const int wantBottom = c.wantBottom >= 0 ? c.wantBottom : st.samples[0].lineY[4];
    ASSERT_GT(Row(0).Count(), c.insertedAt) << c.what;
    const RecogBarlineEntry& e = Row(0).slots[c.insertedAt];
    const RecogBarlineEntry& model = Row(1).slots[c.insertedAt];
    EXPECT_EQ(e.left, model.left) << c.what;
    EXPECT_EQ(e.right, model.left + 4) << c.what;  // U wide
    EXPECT_EQ(e.top, wantTop) << c.what;
    EXPECT_EQ(e.bottom, wantBottom) << c.what;
    EXPECT_EQ(e.kind, c.wantKind) << c.what;
  }
}

}  // namespace
}  // namespace cant::recog
