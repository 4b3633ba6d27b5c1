// Search zones of staves and bars on generated pages, and the column run lists built from
// them: collection, merging, refinement into ink runs and the claimed-rectangle list.
#include <gtest/gtest.h>

#include <array>

#include "StaveTestPage.h"
#include "recog/driver/BarlineTable.h"
#include "recog/stave/RunLists.h"
#include "recog/stave/SearchZones.h"

namespace cant::recog::test {
namespace {

// Mean of top (bottom) line rows at two columns, as the zones take them.
int TopAt(const RecogStaveRecord& r, int x) {
  CStaveLineSet l;
  l.x = x;
  CStaveLineSet::Interpolate(l, r);
  return l.lineY[0];
}
int BottomAt(const RecogStaveRecord& r, int x) {
  CStaveLineSet l;
  l.x = x;
  CStaveLineSet::Interpolate(l, r);
  return l.lineY[l.lineCount - 1];
}

RecogBarlineRecord BarsAt(std::initializer_list<std::pair<int, int>> strokes) {
  RecogBarlineRecord b{};
  int k = 1;
  for (auto [l, r] : strokes) {
    b.slots[k].left = static_cast<int16_t>(l);
    b.slots[k].right = static_cast<int16_t>(r);
    ++k;
  }
  b.SetCount(k);
  return b;
}

class Zones : public ::testing::Test {
 protected:
  // Three level staves: the first two 60 rows apart (closer than the zones reach), the third
  // far below; the page ends 150 rows under the last.
  void SetUp() override {
    cant::pages::PageSpec spec = SmallPage(1200, 700);
    spec.staves.push_back(MakeStave(40, 100, 1100, 20, 2));
    spec.staves.push_back(MakeStave(180, 100, 1100, 20, 2));
    spec.staves.push_back(MakeStave(470, 100, 1100, 20, 2));
    page = std::make_unique<StavePage>(spec);
    page->ctx.staveTable->SelectStave(1);
  }
  CRecogZoneStaves Staves(int i) const {
    CRecogZoneStaves s;
    s.current = i;
    s.above = i - 1;
    s.below = i + 1 < 3 ? i + 1 : -1;
    return s;
  }
  std::unique_ptr<StavePage> page;
  CStaveLineSet left, right;
};

TEST_F(Zones, StaveZonesStopAtThePageAndShareTheGaps) {
  CRecogZoneSet z0, z1, z2;
  const RecogStaveTable& t = *page->ctx.staveTable;
  const RecogStaveRecord* const before = t.currentRecord;
  EXPECT_EQ(ComputeStaveZones(page->ctx, Staves(0), left, right, z0), 1);
  EXPECT_EQ(ComputeStaveZones(page->ctx, Staves(1), left, right, z1), 1);
  EXPECT_EQ(ComputeStaveZones(page->ctx, Staves(2), left, right, z2), 1);
  EXPECT_EQ(t.currentStave, 1) << "the cursor ends where it started";
  EXPECT_EQ(t.currentRecord, before);
  EXPECT_EQ(z0.above.top, 0);
  EXPECT_EQ(z0.on.top, 0);
  EXPECT_EQ(z2.below.bottom, 700);
  EXPECT_LE(z2.on.bottom, 700);
  const int H = 80;
  const int bottom0 = BottomAt(page->Record(0), 100), top1 = TopAt(page->Record(1), 100);
  EXPECT_EQ(z1.above.top, bottom0 + H / 4);
  EXPECT_EQ(z0.below.bottom, top1 - H / 4);
  EXPECT_EQ(z1.above.left, 100);
  EXPECT_EQ(z1.above.right, page->Record(1).right);
}

TEST_F(Zones, BarZones) {
  const RecogBarlineRecord bars = BarsAt({{400, 403}, {700, 704}, {1090, 1093}});
  const int u = 4;
  const RecogStaveRecord& rec = page->Record(1);
  for (const int leftLimit : {0, 300}) {
    CRecogZoneSet z;
    z.leftLimit = static_cast<int16_t>(leftLimit);
    ASSERT_EQ(ComputeBarZones(page->ctx, 1, Staves(1), left, right, z, bars), 1);
    EXPECT_EQ(z.on.left, rec.left + u) << "the first bar ignores the left limit";
    EXPECT_EQ(z.on.right, 400 - u);
  }
  CRecogZoneSet z;
  z.leftLimit = 500;
  ASSERT_EQ(ComputeBarZones(page->ctx, 2, Staves(1), left, right, z, bars), 1);
  EXPECT_EQ(z.on.left, 500 + u) << "later bars start right of the limit";
  EXPECT_EQ(z.on.right, 700 - u);
  z.leftLimit = 0;
  ASSERT_EQ(ComputeBarZones(page->ctx, 3, Staves(1), left, right, z, bars), 1);
  EXPECT_EQ(z.on.left, 704 + u);
  // Zone sizes: the stave height on both sides of the middle, the neighbours' gaps shared.
  const int H = 80, top = TopAt(rec, 800), bottom = BottomAt(rec, 800);
  EXPECT_EQ(z.above.bottom, (top + bottom) / 2 - H / 2);
  EXPECT_EQ(z.above.top, BottomAt(page->Record(0), 800) + H / 4);
  EXPECT_EQ(z.below.top, (top + bottom) / 2 + H / 2);

  // The last bar starts within one line spacing of the stave's end: skipped, nothing written.
  CRecogZoneSet untouched;
  untouched.on = ShortRect{1, 2, 3, 4};
  EXPECT_EQ(ComputeBarZones(page->ctx, 4, Staves(1), left, right, untouched, bars), 0);
  EXPECT_EQ(untouched.on, (ShortRect{1, 2, 3, 4}));
  EXPECT_EQ(page->ctx.staveTable->currentStave, 1);

  // A stave marked to be passed over is not the stave above.
  uint8_t skip[3] = {1, 0, 0};
  CRecogZoneStaves s = Staves(1);
  s.skipMarks = skip;
  ASSERT_EQ(ComputeBarZones(page->ctx, 3, s, left, right, z, bars), 1);
  EXPECT_EQ(z.above.top, (top + bottom) / 2 - H / 2 - 2 * H);
}

TEST(ZonesOneLine, OneLineStaveHasAZoneOn) {
  cant::pages::PageSpec spec = SmallPage(800, 400);
  spec.staves.push_back(MakeStave(200, 50, 750, 20, 2, 1));
  StavePage page(spec);
  CStaveLineSet left, right;
  CRecogZoneSet z;
  RecogBarlineRecord bars{};
  CRecogZoneStaves s;
  ASSERT_EQ(ComputeBarZones(page.ctx, 1, s, left, right, z, bars), 1);
  EXPECT_FALSE(IsShortRectEmpty(z.on));
  EXPECT_FALSE(IsShortRectEmpty(z.above));
  EXPECT_FALSE(IsShortRectEmpty(z.below));
}

// Run lists built word by word.
struct RunList {
  std::array<int16_t, kRunListWords> w{};
  RunList() { ClearRunList(w.data()); }
  void Add(int start, int width, int third = 0, int fourth = 0) {
    int16_t* e = w.data() + w[0];
    e[0] = int16_t(start), e[1] = int16_t(width), e[2] = int16_t(third), e[3] = int16_t(fourth);
    w[0] = int16_t(w[0] + 4);
  }
  int Count() const { return (w[0] - 4) / 4; }
  const int16_t* Entry(int i) const { return w.data() + 4 + 4 * i; }
  int16_t* data() { return w.data(); }
};

TEST(RunLists, CollectColumnRuns) {
  const int16_t profile[] = {0, 5, 6, 0, 0, 9, 9, 9, 1, 7};
  RunList list;
  const ShortRect r{100, 0, 110, 50};
  EXPECT_EQ(CollectColumnRuns(5, r, profile, list.data()), 3);
  EXPECT_EQ(list.Entry(0)[0], 101);
  EXPECT_EQ(list.Entry(0)[1], 2);
  EXPECT_EQ(list.Entry(0)[2], 6);
  EXPECT_EQ(list.Entry(1)[0], 105);
  EXPECT_EQ(list.Entry(1)[1], 3);
  EXPECT_EQ(list.Entry(2)[0], 109);
  EXPECT_EQ(CollectColumnRuns(10, r, profile, list.data()), 3) << "nothing reaches 10";
  // Appending stops at word 1000: at most 249 entries.
  int16_t many[600];
  for (int i = 0; i < 600; ++i) many[i] = int16_t(i % 2 ? 0 : 9);
  RunList full;
  EXPECT_EQ(CollectColumnRuns(5, ShortRect{0, 0, 600, 10}, many, full.data()), 249);
  EXPECT_EQ(full.w[0], 1000);
  EXPECT_EQ(CollectColumnRuns(5, ShortRect{0, 0, 600, 10}, many, full.data()), 249);
}

TEST(RunLists, SubtractProfile) {
  int16_t a[6] = {5, 5, 5, 5, 5, 5};
  const int16_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(SubtractProfile(ShortRect{10, 0, 16, 10}, a, ShortRect{13, 5, 17, 20}, b), 1);
  const int16_t expected[6] = {5, 5, 5, 4, 3, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a[i], expected[i]) << i;
  EXPECT_EQ(SubtractProfile(ShortRect{10, 0, 16, 10}, a, ShortRect{13, 10, 17, 20}, b), 0);
}

TEST(RunLists, MergeJoinsTouchingRunsAndKeepsGapsApart) {
  CRecogPageContext ctx;
  ctx.sixtyFourthInch = 4;  // u = 4, tau = 2
  RunList above, on, below, dest;
  on.Add(10, 5, 40, 7);
  above.Add(15, 3, 100, 8);  // starts right at the end of the first: joined
  below.Add(30, 2, 4, 9);
  below.Add(32, 2, 4, 9);    // starts where the previous run ended: joined
  above.Add(61, 2, 4, 9);
  on.Add(61, 1, 4, 5);       // the tie on start goes to the list on the stave
  StartRunBatch(dest.data());
  EXPECT_EQ(MergeRunLists(ctx, dest.data(), above.data(), on.data(), below.data()), 3);
  const int16_t* e = dest.Entry(0);
  EXPECT_EQ(e[0], 8);
  EXPECT_EQ(e[1], 15 + 4 + 3 - 8);
  EXPECT_EQ(e[2], 25);
  EXPECT_EQ(e[3], 7);
  EXPECT_EQ(dest.Entry(1)[0], 28);
  EXPECT_EQ(dest.Entry(1)[1], 10);
  EXPECT_EQ(dest.Entry(2)[0], 59);
  EXPECT_EQ(dest.Entry(2)[3], 5);
  // Sentinels after each source list.
  EXPECT_EQ(on.w[on.w[0]], 32767);

  // One empty column between runs starts a new entry.
  RunList a2, o2, b2, d2;
  o2.Add(10, 5);
  o2.Add(16, 5);
  StartRunBatch(d2.data());
  EXPECT_EQ(MergeRunLists(ctx, d2.data(), a2.data(), o2.data(), b2.data()), 2);
}

TEST(RunLists, ClaimedRectanglesStaySorted) {
  std::array<int16_t, kClaimedListWords> list{};
  ClearRunList(list.data());
  EXPECT_EQ(InsertClaimedRect(ShortRect{50, 10, 60, 20}, list.data()), 1);
  EXPECT_EQ(InsertClaimedRect(ShortRect{20, 10, 30, 20}, list.data()), 1);
  EXPECT_EQ(list[1], 4);
  EXPECT_EQ(InsertClaimedRect(ShortRect{50, 10, 55, 15}, list.data()), 1);
  EXPECT_EQ(list[1], 8) << "equal left and top: the new one first";
  EXPECT_EQ(list[10], 55);
  EXPECT_EQ(list[14], 60);
  EXPECT_EQ(list[0], 16);
  list[0] = 2996;
  EXPECT_EQ(InsertClaimedRect(ShortRect{1, 1, 2, 2}, list.data()), 1);
  EXPECT_EQ(list[0], 3000);
  EXPECT_EQ(InsertClaimedRect(ShortRect{1, 1, 2, 2}, list.data()), 0) << "beyond word 2999";
}

// A bar of a generated stave with a stem standing above it and a notehead below it.
class BarRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    cant::pages::PageSpec spec = SmallPage(1000, 600);
    spec.staves.push_back(MakeStave(250, 50, 950, 20, 2));
    page = std::make_unique<StavePage>(spec);
    for (auto& b : storage) ClearRunList(b.data());
    for (int i = 0; i < 8; ++i) buffers[i] = storage[i].data();
    // A stem from 120 rows above the top line down to 3 rows above it, and a head below.
    const int top = TopAt(page->Record(0), 400), bottom = BottomAt(page->Record(0), 400);
    page->Fill(400, top - 120, 403, top - 3);
    page->Fill(385, bottom + 25, 403, bottom + 42);
    page->Encode();
    CRecogZoneStaves s;
    RecogBarlineRecord bars{};
    ASSERT_EQ(ComputeBarZones(page->ctx, 1, s, left, right, zones, bars), 1);
  }

  std::unique_ptr<StavePage> page;
  std::array<std::array<int16_t, 4000>, 8> storage;
  int16_t* buffers[8];
  CRecogZoneSet zones;
  CStaveLineSet left, right;
};

TEST_F(BarRuns, StemAboveAndHeadBelowGiveTwoInkRuns) {
  ASSERT_EQ(BuildBarZoneRuns(page->ctx, page->Record(0), buffers, zones), 1);
  const int16_t* list = buffers[0];
  const int n = (list[0] - list[1]) / 4;
  ASSERT_EQ(n, 2) << "the stem and the head; the stave lines are too thin";
  const int16_t* stem = list + list[1];
  const int16_t* head = stem + 4;
  EXPECT_LE(stem[0], 400);
  EXPECT_GE(stem[0] + stem[1], 403);
  EXPECT_GE(stem[2], 100) << "height of the stem's ink run";
  EXPECT_GE(head[2], 15);
  EXPECT_LT(stem[3], head[3]);
}

TEST_F(BarRuns, EmptyZoneAboveGivesNoRuns) {
  zones.above = ShortRect{50, 10, 50, 100};
  EXPECT_EQ(BuildBarZoneRuns(page->ctx, page->Record(0), buffers, zones), 0);
  EXPECT_EQ(buffers[0][0], 4);
  EXPECT_EQ(buffers[2][0], 4);
}

TEST_F(BarRuns, EmptyZoneBelowLeavesTheListAsItIs) {
  RunList list;
  list.Add(400, 3, 9, 9);
  StartRunBatch(list.data());
  list.w[1] = 4;
  int16_t* b[8];
  for (int i = 0; i < 8; ++i) b[i] = buffers[i];
  b[0] = list.data();
  CRecogZoneSet z = zones;
  z.below = ShortRect{};
  EXPECT_EQ(RefineBarRuns(page->ctx, page->Record(0), b, z), 1);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Entry(0)[2], 9);
}

TEST_F(BarRuns, KnownBoxesTakeTheirInkOut) {
  // The stem is already explained: a known box over it takes its columns, widened by a
  // line spacing, out of the zones above and on the stave; the head alone is too short.
  int16_t* known = buffers[6];
  known[4] = 398, known[5] = 0, known[6] = 406, known[7] = 300;
  known[0] = 8;
  ASSERT_EQ(BuildBarZoneRuns(page->ctx, page->Record(0), buffers, zones), 1);
  EXPECT_EQ(buffers[1][0], buffers[1][1]) << "no run above";
  EXPECT_EQ(buffers[2][0], buffers[2][1]) << "no run on the stave";
  EXPECT_EQ(buffers[0][0], buffers[0][1]);
}

}  // namespace
}  // namespace cant::recog::test

#include "recog/stave/RunWalk.h"

namespace cant::recog::test {
namespace {

// The profiles gathered by walking column records in order agree with the page's own
// counts, across the 16-column steps of the record index and at the page's edges.
TEST(RunWalk, ProfilesAgreeWithThePageCounts) {
  cant::pages::PageSpec spec = SmallPage(301, 233);
  spec.staves.push_back(MakeStave(60, 0, 301, 16, 3));
  StavePage page(spec);
  for (int k = 0; k < 40; ++k) page.Fill(7 * k % 290, 13 * k % 220, 7 * k % 290 + 1 + k % 9, 13 * k % 220 + 3 + k % 17);
  page.Encode();
  const CRecogRunLengths& rl = page.ctx.runLengths;
  const ShortRect rects[] = {{0, 0, 301, 233}, {15, 10, 49, 120}, {16, 50, 17, 51}, {280, 200, 301, 233},
                             {31, 0, 33, 233}, {100, 100, 100, 120}, {-1, 0, 10, 10}, {290, 0, 302, 10}};
  for (const ShortRect& r : rects) {
    std::vector<int16_t> a(400, 7), b(400, 7);
    int mn = 0, mx = 0, mean = 0, mx2 = 0, mean2 = 0;
    rl.ColumnBlackCounts(r, &mn, &mx, &mean, a.data(), nullptr);
    WalkColumnCounts(rl, r, b.data(), &mx2, &mean2);
    EXPECT_EQ(a, b) << r.left << " " << r.top << " " << r.right << " " << r.bottom;
    EXPECT_EQ(mx, mx2);
    EXPECT_EQ(mean, mean2);
    std::vector<int16_t> c(400, 0), d(400, 0);
    rl.RowBlackCounts(r, &mn, &mx, &mean, c.data());
    WalkRowCounts(rl, r, d.data());
    EXPECT_EQ(c, d) << r.left << " " << r.top << " " << r.right << " " << r.bottom;
  }
  ColumnWalker walk(rl.Columns());
  EXPECT_EQ(walk.At(300), rl.Columns().Record(300));
  EXPECT_EQ(walk.At(rl.Columns().LineCount()), nullptr) << "past the table";
  EXPECT_EQ(walk.At(-1), nullptr);
  EXPECT_EQ(walk.At(17), rl.Columns().Record(17));
  EXPECT_EQ(walk.At(18), rl.Columns().Record(18));
}

}  // namespace
}  // namespace cant::recog::test
