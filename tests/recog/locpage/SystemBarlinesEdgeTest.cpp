// The system barline pass at its edges: groups no barline shape matches, systems whose
// strokes all lie left of the staves, rows that are full or lack entries when the columns
// are aligned.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeScoreTarget.h"
#include "StaveTableMaker.h"
#include "recog/locpage/LocMgr.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/SystemBarlines.h"

namespace cant::recog {
namespace {

constexpr int kThin = 2, kThick = 4;

struct Stroke {
  int left, width, flags;
};

// Systems at 300 dpi (U = 4): staves 80 px high from x 100 to `right`.
class SystemBarlinesEdgeTest : public ::testing::Test {
 protected:
  void Build(std::initializer_list<int> systems, int right = 2100) {
    table = test::MakeSystems(systems, 100, right);
    builder.CreatePart();
    builder.BeginPage("", 1, {60000, 80000}, 300);
    builder.BuildMeasures(*table);
    bars = std::make_unique<RecogBarlineTable>();
    items.RemoveAll();
  }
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

// Groups whose strokes match no barline shape still register a plain barline, never an
// unset code.
TEST_F(SystemBarlinesEdgeTest, UnmatchedGroupsRegisterAPlainBarline) {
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
TEST_F(SystemBarlinesEdgeTest, AllStrokesLeadingGiveNoStartBarline) {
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
TEST_F(SystemBarlinesEdgeTest, AFullRowSkipsAColumnItLacks) {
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
TEST_F(SystemBarlinesEdgeTest, InsertedEntriesTakeTheRowsHeightAndTheColumnsKind) {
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
