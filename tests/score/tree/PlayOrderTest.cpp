// Play order: repeats, counts, endings and jumps unfolded over small hand-built grids, and
// the barlines of a real MusicXML file with a repeat and two endings.
#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>
#include <functional>
#include <string>
#include <vector>

#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/PlayOrder.h"
#include "score/tree/PlayOrderBuilder.h"
#include "score/tree/SystemManagerFixture.h"
#include "support/TestEnv.h"

using tree_test::AddPartWithGrid;
using tree_test::FakeDocument;

namespace {

// The jump kinds as the grids store them. The numbers are not consecutive (10 is left out), so new
// entries need an explicit value.
enum : int32_t {
  kDcAlCoda = 1, kDsAlCoda = 2, kDcAlFine = 3, kDcAlSegno = 4, kFine = 5, kSegno = 6,
  kDsAlFine = 7, kCoda = 8, kToCoda = 9, kDc = 11, kDs = 12
};

// One part with a hand-built grid of one staff.
struct PlayGrid {
  explicit PlayGrid(int32_t columns) {
    part = AddPartWithGrid(score, 1, std::vector<int32_t>(static_cast<size_t>(columns), 0), document.counter);
    grid = part->GetSystemManager();
  }
  // Barline n stands before column n (n = column count: after the last column).
  CBarlineChunk* Bar(int32_t n) {
    // Barline n is also the right barline of column n - 1, so a mark set here is seen from both
    // sides. The end position has no column of its own and is reached through the last one; the
    // grid therefore needs at least one column.
    const int32_t count = grid->GetSystemCount();
    return n < count ? grid->GetSystem(n)->GetLeftBarline() : grid->GetSystem(count - 1)->GetRightBarline();
  }
  void Kind(int32_t n, int32_t kind) { Bar(n)->SetParam(CBarlineChunk::kParamKind, kind); }
  // The counter is raised first so that each jump gets a new id. One barline can hold several
  // jumps, as the al coda case does at barline 3.
  void Jump(int32_t n, int32_t kind) { Bar(n)->AddJump(new CJumpChunk(++document.counter, kind)); }
  std::vector<int32_t> Columns() {
    CPlayOrder order;
    part->BuildPlayOrder(order);
    std::vector<int32_t> result;
    for (const PlayOrderEntry& e : order.GetEntries()) {
      // The entry's pointer and index must name the same column, since the tests then compare
      // indexes alone.
      EXPECT_EQ(e.column, grid->GetSystem(e.columnIndex));
      result.push_back(e.columnIndex);
    }
    return result;
  }

  FakeDocument document;
  CScore score;
  CPart* part = nullptr;
  CSystemManager* grid = nullptr;
};

// One row of the table: marks is applied to a fresh grid of the given size, and expected lists
// column indexes in playing order.
struct Case {
  const char* name;
  int32_t columns;
  std::function<void(PlayGrid&)> marks;
  std::vector<int32_t> expected;
};

}  // namespace

TEST(PlayOrderTest, UnfoldsRepeatsEndingsAndJumps) {
  using K = CBarlineChunk;
  std::vector<int32_t> thirtyTwo;
  // 32 rounds of columns 0 and 1, then column 2 once: 65 entries in all.
  for (int i = 0; i < 32; ++i) thirtyTwo.insert(thirtyTwo.end(), {0, 1});
  thirtyTwo.push_back(2);
  // Marks sit on barlines, so a jump at barline 3 acts after column 2. With a segno at barline 1
  // and D.S. at 3, the order is 0 1 2, back to 1 2, and then on to 3, because the jump is not
  // taken a second time. A Fine likewise only stops the music once its D.C. or D.S. has been
  // taken.
  const Case cases[] = {
      {"plain", 4, [](PlayGrid&) {}, {0, 1, 2, 3}},
      {"repeat", 4, [](PlayGrid& g) { g.Kind(0, K::kLeftRepeat); g.Kind(2, K::kRightRepeat); }, {0, 1, 0, 1, 2, 3}},
      {"two endings", 4,
       [](PlayGrid& g) {
         g.Kind(0, K::kLeftRepeat);
         // Ending numbers are a bit mask, where bit 0 is pass 1 and bit 1 is pass 2. Column 2 thus
         // belongs to the first pass and column 3, marked with 2, to the second: 0 1 2, then 0 1
         // 3.
         g.Bar(2)->SetEndingNumbersRaw(1);
         g.Kind(3, K::kRightRepeat);
         g.Bar(3)->SetEndingNumbersRaw(2);
         g.Bar(4)->SetEndingEndRaw(true);
       },
       {0, 1, 2, 0, 1, 3}},
      {"count 3", 4,
       [](PlayGrid& g) { g.Kind(0, K::kLeftRepeat); g.Bar(0)->SetParam(K::kParamPasses, 3); g.Kind(2, K::kRightRepeat); },
       {0, 1, 0, 1, 0, 1, 2, 3}},
      {"count 0", 4,
       [](PlayGrid& g) { g.Kind(0, K::kLeftRepeat); g.Bar(0)->SetParam(K::kParamPasses, 0); g.Kind(2, K::kRightRepeat); },
       {2, 3}},
      {"count above 32 plays 32 times", 3,
       [](PlayGrid& g) { g.Kind(0, K::kLeftRepeat); g.Bar(0)->SetParam(K::kParamPasses, 1000); g.Kind(2, K::kRightRepeat); },
       thirtyTwo},
      {"count 1 with two endings still two passes", 3,
       [](PlayGrid& g) {
         g.Kind(0, K::kLeftRepeat);
         // The count asks for one pass, but ending 2 needs a second one, and the endings win: 0 1,
         // then 0 2.
         g.Bar(0)->SetParam(K::kParamPasses, 1);
         g.Bar(1)->SetEndingNumbersRaw(1);
         g.Kind(2, K::kRightRepeat);
         g.Bar(2)->SetEndingNumbersRaw(2);
         g.Bar(3)->SetEndingEndRaw(true);
       },
       {0, 1, 0, 2}},
      {"end repeat without begin repeats from 0", 4, [](PlayGrid& g) { g.Kind(2, K::kRightRepeat); }, {0, 1, 0, 1, 2, 3}},
      {"second end repeat without begin is passed over", 4,
       [](PlayGrid& g) { g.Kind(1, K::kRightRepeat); g.Kind(3, K::kRightRepeat); }, {0, 0, 1, 2, 3}},
      {"fine and d.c. al fine", 4, [](PlayGrid& g) { g.Jump(2, kFine); g.Jump(4, kDcAlFine); }, {0, 1, 2, 3, 0, 1}},
      {"d.c. al fine without fine ends there", 4, [](PlayGrid& g) { g.Jump(2, kDcAlFine); }, {0, 1}},
      {"plain D.C. after column 2", 4, [](PlayGrid& g) { g.Jump(3, kDc); }, {0, 1, 2, 0, 1, 2}},
      {"D.S. to the segno", 4, [](PlayGrid& g) { g.Jump(1, kSegno); g.Jump(3, kDs); }, {0, 1, 2, 1, 2, 3}},
      {"D.S. without segno", 4, [](PlayGrid& g) { g.Jump(3, kDs); }, {0, 1, 2}},
      {"d.s. al fine", 5,
       [](PlayGrid& g) { g.Jump(1, kSegno); g.Jump(3, kFine); g.Jump(5, kDsAlFine); }, {0, 1, 2, 3, 4, 1, 2}},
      {"d.c. al coda with To Coda", 5,
       [](PlayGrid& g) { g.Jump(2, kToCoda); g.Jump(3, kDcAlCoda); g.Jump(3, kCoda); }, {0, 1, 2, 0, 1, 3, 4}},
      {"To Coda without al coda leaves for the coda", 5,
       [](PlayGrid& g) { g.Jump(2, kToCoda); g.Jump(4, kCoda); }, {0, 1, 4}},
      {"d.c. al segno", 4, [](PlayGrid& g) { g.Jump(2, kSegno); g.Jump(3, kDcAlSegno); }, {0, 1, 2, 0, 1, 3}},
      {"D.C. inside a repeat plays its replay once", 3,
       [](PlayGrid& g) { g.Kind(0, K::kLeftRepeat); g.Kind(2, K::kRightRepeat); g.Jump(2, kDc); },
       {0, 1, 0, 1, 0, 1, 2}},
      {"coda at the section's first column goes on there", 4,
       [](PlayGrid& g) { g.Kind(1, K::kLeftRepeat); g.Jump(1, kCoda); g.Jump(2, kToCoda); g.Kind(3, K::kRightRepeat); },
       {0, 1, 1, 2, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new grid for each case keeps marks from carrying over to the next.
    PlayGrid g(c.columns);
    c.marks(g);
    EXPECT_EQ(g.Columns(), c.expected);
  }
}

TEST(PlayOrderTest, PassNumbersCountEarlierPlacements) {
  PlayGrid g(4);
  g.Kind(0, CBarlineChunk::kLeftRepeat);
  g.Kind(2, CBarlineChunk::kRightRepeat);
  CPlayOrder order;
  g.part->BuildPlayOrder(order);
  std::vector<int32_t> passes;
  for (const PlayOrderEntry& e : order.GetEntries()) passes.push_back(e.pass);
  // The pass counts how often the same column was placed before, starting at 0. The order is 0 1 0
  // 1 2 3, so columns 2 and 3 are at 0 again although they follow the second round.
  EXPECT_EQ(passes, (std::vector<int32_t>{0, 0, 1, 1, 0, 0}));
  EXPECT_EQ(order.GetLastEntry().columnIndex, 3);
  // Column 1 stands at entries 1 and 3; the first one is returned.
  EXPECT_EQ(order.IndexOfColumn(g.grid->GetSystem(1)), 1);
}

TEST(PlayOrderTest, EmptyPartAndQueriesOutOfRange) {
  // A grid without columns has no barlines, so Bar, Kind and Jump must not be called on it. Each
  // query has to give a neutral answer: -1, null or 0.
  PlayGrid g(0);
  CPlayOrder order;
  g.part->BuildPlayOrder(order);
  EXPECT_TRUE(order.IsEmpty());
  EXPECT_EQ(order.GetTotalTicks(), 0);
  EXPECT_EQ(order.FindEntryAtTicks(0), -1);
  EXPECT_EQ(order.GetMidiSystem(0), nullptr);
  EXPECT_EQ(order.GetMidiSystem(-1), nullptr);
  EXPECT_EQ(order.GetStartTicks(5), 0);
}

TEST(PlayOrderTest, NearestEntryOfAColumnNeverPlayed) {
  PlayGrid g(5);
  g.Kind(1, CBarlineChunk::kLeftRepeat);
  // A count of 0 skips the whole section, which leaves columns without any entry.
  g.Bar(1)->SetParam(CBarlineChunk::kParamPasses, 0);
  g.Kind(3, CBarlineChunk::kRightRepeat);  // columns 1 and 2 are never played
  CPlayOrder order;
  g.part->BuildPlayOrder(order);
  ASSERT_EQ(order.GetCount(), 3);  // 0 3 4
  EXPECT_EQ(order.IndexOfColumn(g.grid->GetSystem(2)), -1);
  // The result is an entry index, not a column. Column 3 is one step from column 2 and column 0 is
  // two steps away, so entry 1 is nearest.
  EXPECT_EQ(order.FindNearestEntry(g.grid->GetSystem(2), true, true), 1);   // next: column 3
  EXPECT_EQ(order.FindNearestEntry(g.grid->GetSystem(1), true, true), 0);   // previous wins at distance 1
  EXPECT_EQ(order.FindNearestEntry(g.grid->GetSystem(2), false, true), 0);  // only backward
  // The first flag allows the search forward, the second backward. Forward only, column 1 finds
  // column 3 although column 0 is closer; with both flags off nothing can be found.
  EXPECT_EQ(order.FindNearestEntry(g.grid->GetSystem(1), true, false), 1);
  EXPECT_EQ(order.FindNearestEntry(g.grid->GetSystem(2), false, false), -1);
}

TEST(SectionPassMaskTest, WidensEndingsThatHoldANestedRepeat) {
  // Ending 2 holds a nested repeat played three times: pass 2 widens into passes 2..4.
  SectionPassMask inNested;
  inNested.passes = 0b10;
  inNested.nestedPasses = 0b10;
  inNested.nestedCount = 3;
  inNested.Expand(0b10, 2);
  // Bit 1 becomes bits 1 to 3, one for each of the three nested rounds.
  EXPECT_EQ(inNested.passes, 0b1110u);
  SectionPassMask common;  // every pass: the widened pass plays it only on its first round
  common.Expand(0b10, 2);
  EXPECT_EQ(common.passes, 0b0011u);
  SectionPassMask huge;
  huge.nestedPasses = 0xFFFFFFFFu;
  huge.nestedCount = 1000;
  huge.Expand(0xFFFFFFFFu, 1000);  // cut to the first 32 passes, no undefined shift
  EXPECT_EQ(huge.passes, 0xFFFFFFFFu);
}

// The barlines of a MusicXML file (repeat with two endings, four bars) set on four columns:
// <barline location="left|right"> with <ending number type> and <repeat direction>.
TEST(PlayOrderTest, CorpusRepeatWithAlternatives) {
  QFile file(QString::fromStdString(
      (cant::test::TestDataDir() / "pages/corpus/sources/45b-RepeatWithAlternatives.xml").string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  PlayGrid g(4);
  // Starts at -1 so that the first measure element makes it 0. Anything read before that is
  // dropped by the check below.
  int32_t measure = -1;
  // Kept across rounds of the loop, because repeat and ending are children of barline and are read
  // after it.
  bool right = false;
  while (!xml.atEnd()) {
    // This also returns false at an end element, so it must not end the loop; only atEnd() does.
    if (!xml.readNextStartElement()) continue;
    if (xml.name() == u"measure") ++measure;
    // A barline without a location counts as right, which is the MusicXML default.
    if (xml.name() == u"barline") right = xml.attributes().value("location") != u"left";
    if (measure < 0) continue;
    // The right barline of measure m is barline m + 1 in the grid.
    const int32_t at = measure + (right ? 1 : 0);
    if (xml.name() == u"repeat")
      g.Kind(measure + (right ? 1 : 0),
           xml.attributes().value("direction") == u"backward" ? CBarlineChunk::kRightRepeat : CBarlineChunk::kLeftRepeat);
    if (xml.name() == u"ending") {
      const auto type = xml.attributes().value("type");
      // Ending n sets bit n - 1, so ending 2 gives the mask 2.
      if (type == u"start") g.Bar(at)->SetEndingNumbersRaw(1u << (xml.attributes().value("number").toInt() - 1));
      else g.Bar(at)->SetEndingEndRaw(true);
    }
  }
  // Four measures must have been read, one for each column; otherwise the order below would say
  // nothing about the file.
  ASSERT_EQ(measure, 3);
  // Each ending is one column long: 0 1 on the first pass, 0 2 on the second, then column 3.
  EXPECT_EQ(g.Columns(), (std::vector<int32_t>{0, 1, 0, 2, 3}));
}

TEST(PlayOrderTest, MarkedColumnsPlayAsTheyStandElseThePartUnfolds) {
  PlayGrid g(8);
  g.Kind(0, CBarlineChunk::kLeftRepeat);
  g.Kind(6, CBarlineChunk::kRightRepeat);
  CPlayOrder order;
  g.part->BuildPerformedOrder(order);
  EXPECT_EQ(order.GetCount(), 14);  // nothing marked: 0..5 twice, then 6 and 7
  // Column 6 is left unmarked, so 7 is cut off from the run 3..5. Marking the measure of the only
  // staff is enough to mark its column.
  for (int32_t c : {3, 4, 5, 7}) g.grid->GetSystem(c)->GetMeasure(0)->Mark();
  // The same order object is used again, so the build must replace the 14 earlier entries, not add
  // to them.
  g.part->BuildPerformedOrder(order);
  std::vector<int32_t> columns, passes;
  for (const PlayOrderEntry& e : order.GetEntries()) {
    columns.push_back(e.columnIndex);
    passes.push_back(e.pass);
  }
  EXPECT_EQ(columns, (std::vector<int32_t>{3, 4, 5}));  // the first unbroken run only
  // The run lies inside the repeated section but is played once, so each pass stays 0.
  EXPECT_EQ(passes, (std::vector<int32_t>{0, 0, 0}));
}
