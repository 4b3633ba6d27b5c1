#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "FakeScoreTarget.h"
#include "StaveTableMaker.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/text/WordDictionary.h"

namespace cant::recog {
namespace {

class ScoreBuilderTest : public ::testing::Test {
 protected:
  void Page(std::unique_ptr<RecogStaveTable> table, int resolution = 300, RecogPageTemplate page = {60000, 80000}) {
    table_ = std::move(table);
    builder.BeginPage("page.tif", 1, page, resolution);
    builder.BuildMeasures(*table_);
  }
  test::FakeScoreTarget score;
  RecogObjectIdCounter ids{0};
  CRecogScoreBuilder builder{score, ids};
  std::unique_ptr<RecogStaveTable> table_;
};

TEST_F(ScoreBuilderTest, ContinuationFlagsMakeSystemsAndTheFirstSystemReusesThePartsColumn) {
  builder.CreatePart();
  EXPECT_EQ(builder.Phase(), 1);
  Page(test::MakeSystems({3, 1}));
  EXPECT_EQ(builder.Phase(), 3);
  EXPECT_EQ(builder.PageIndex(), 0);
  ASSERT_EQ(builder.GetSystemCount(), 2);
  EXPECT_EQ(builder.Systems()->System(0).StaveCount(), 3);
  EXPECT_EQ(builder.Systems()->System(1).StaveCount(), 1);
  EXPECT_EQ(score.ColumnCount(), 2);
  EXPECT_EQ(score.RowCount(), 3);
  EXPECT_FALSE(score.columns[0].split);
  EXPECT_EQ(score.calls[1], "SetPageImage 0 page.tif 1");
  // One stave system in a part of three rows: the bottom row is in use (setting 524 off).
  EXPECT_FALSE(score.GetMeasure(1, 0).inUse);
  EXPECT_FALSE(score.GetMeasure(1, 1).inUse);
  EXPECT_TRUE(score.GetMeasure(1, 2).inUse);
  // 2000 px at 300 dpi.
  EXPECT_EQ(score.GetColumnWidth(0), 60960);
  EXPECT_EQ(score.GetMeasure(0, 1).lineSpacing, builder.ToUnits(20));
  EXPECT_EQ(score.GetMeasure(0, 1).recogRect, CRect(100, 500, 2100, 580));
  EXPECT_EQ(builder.Stats().mostStaves, 3);
  EXPECT_EQ(builder.Stats().fewestStaves, 1);
  builder.EndPage();
  EXPECT_EQ(builder.Phase(), 1);
  // A later page's first system appends a column.
  Page(test::MakeSystems({1}));
  EXPECT_EQ(builder.PageIndex(), 1);
  EXPECT_EQ(score.ColumnCount(), 3);
}

TEST_F(ScoreBuilderTest, PageStavesMapToSystemAndStave) {
  builder.CreatePart();
  Page(test::MakeSystems({3, 2}));
  ASSERT_TRUE(builder.SelectPageStave(0, 3));
  EXPECT_EQ(builder.GetCursorSystem(0), 1);
  EXPECT_EQ(builder.GetCursorStave(0), 0);
  EXPECT_EQ(builder.GetCursorStavePageIndex(0), 3);
  EXPECT_FALSE(builder.SelectPageStave(0, 5));
  EXPECT_FALSE(builder.SelectPageStave(0, -1));
  EXPECT_EQ(builder.GetCursorSystem(0), 1);  // unchanged on failure
  EXPECT_EQ(builder.GetCursorStave(0), 0);
  // Next system after the last: both none.
  EXPECT_FALSE(builder.SelectSystem(0, CRecogScoreBuilder::kNext));
  EXPECT_EQ(builder.GetCursorSystem(0), -1);
  EXPECT_EQ(builder.GetCursorStave(0), -1);
  // Saved cursors come back; a pop without a saved copy changes nothing.
  builder.SelectPageStave(1, 4);
  builder.PushCursors();
  builder.ResetCursor(1);
  builder.PopCursors();
  EXPECT_EQ(builder.GetCursorStavePageIndex(1), 4);
  builder.PopCursors();
  EXPECT_EQ(builder.GetCursorStavePageIndex(1), 4);
  builder.SelectNearestStave(2, 1130);  // stave 3 spans 1100..1180
  EXPECT_EQ(builder.GetCursorStavePageIndex(2), 3);
}

TEST_F(ScoreBuilderTest, UnitsAndStaffPositions) {
  builder.CreatePart();
  Page(test::MakeSystems({1}));
  EXPECT_EQ(builder.ToUnits(100), 3048);
  EXPECT_EQ(builder.ToUnits(1), 30);
  CRecogStaveInfo stave;
  stave.top = 1000;
  stave.bottom = 1080;
  stave.lineCount = 5;
  EXPECT_EQ(stave.GetStaffPosition(1040), 0x800400);
  EXPECT_EQ(stave.GetStaffPosition(1000), 0x800800);
  EXPECT_EQ(stave.GetStaffPosition(1080), 0x800000);
  stave.lineCount = 1;
  stave.lineSpacing = 20;
  EXPECT_EQ(stave.GetStaffPosition(1020), 0x800400 + 512);
}

TEST_F(ScoreBuilderTest, SplitBarAtCutsTheBarAndItsRecognitionRectangle) {
  builder.CreatePart();
  // 9144 dpi: one pixel is one length unit. A stave 1000 px long, 80 px high.
  auto table = std::make_unique<RecogStaveTable>();
  test::AddStave(*table, 100, 1100, 200, 20, false);
  Page(std::move(table), 9144);
  ASSERT_EQ(score.GetColumnWidth(0), 1000);
  RecogMeasureData m = score.GetMeasure(0, 0);
  m.recogRect = CRect(100, 200, 600, 280);
  score.SetMeasure(0, 0, m);
  ASSERT_TRUE(builder.SelectPageStave(0, 0));

  EXPECT_EQ(builder.SplitBarAt(0, 400, -1), (RecogBarRef{1, false}));
  ASSERT_EQ(score.ColumnCount(), 2);
  EXPECT_TRUE(score.columns[1].split);
  EXPECT_EQ(score.GetColumnWidth(0), 400);
  EXPECT_EQ(score.GetColumnWidth(1), 600);
  EXPECT_EQ(score.GetMeasure(0, 0).recogRect, CRect(100, 200, 300, 280));
  EXPECT_EQ(score.GetMeasure(1, 0).recogRect, CRect(300, 200, 600, 280));
  EXPECT_EQ(score.GetMeasure(1, 0).lineSpacing, 20);
  EXPECT_TRUE(score.GetMeasure(1, 0).inUse);
  EXPECT_TRUE(builder.IsSystemStart(0));
  EXPECT_FALSE(builder.IsSystemStart(1));
  EXPECT_TRUE(builder.IsSystemEnd(1));

  // The same x again finds the new bar's left barline.
  EXPECT_EQ(builder.SplitBarAt(0, 400, -1), (RecogBarRef{1, false}));
  EXPECT_EQ(score.ColumnCount(), 2);
  // Within half a stave height of the end: the right barline.
  EXPECT_EQ(builder.SplitBarAt(0, 980, -1), (RecogBarRef{1, true}));
  // Lookups across the columns.
  int offset = 0;
  EXPECT_EQ(builder.FindBarColumnAt(0, 400, offset), 1);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(builder.FindBarColumnAt(0, 5000, offset), 1);
  EXPECT_EQ(offset, 4600);
  EXPECT_EQ(builder.FindBarColumnAt(0, -5, offset), 0);
  EXPECT_EQ(offset, -5);
}

TEST_F(ScoreBuilderTest, SplitNearABarStartSplitsNothing) {
  builder.CreatePart();
  Page(test::MakeSystems({2}));
  ASSERT_TRUE(builder.SelectPageStave(0, 1));
  EXPECT_EQ(builder.SplitBarAt(0, 3, -1), (RecogBarRef{0, false}));
  EXPECT_EQ(score.ColumnCount(), 1);
}

TEST_F(ScoreBuilderTest, StaveLeftPastAWideBarlineIsMeasuredFromItsRightEdge) {
  // 9144 dpi: one pixel is one length unit. A stave 1000 px long, 80 px high: a bar ends
  // where less than 40 px of stave is left.
  struct Case {
    int x, width;
    bool split;
  };
  const Case cases[] = {
      {950, 0, true},    // a thin stroke 50 px from the end: a short bar follows
      {950, 20, false},  // a final barline 20 px wide: 30 px of bare stave past it end the bar
      {930, 20, true},   // 50 px past its right edge: a bar
      {965, 35, false},  // the barline reaching the stave's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    RecogStaveTable table;
    test::AddStave(table, 100, 1100, 200, 20, false);
    test::FakeScoreTarget fresh;
    RecogObjectIdCounter counter{0};
    CRecogScoreBuilder b{fresh, counter};
    b.CreatePart();
    b.BeginPage("page.tif", 1, {60000, 80000}, 9144);
    b.BuildMeasures(table);
    ASSERT_TRUE(b.SelectPageStave(0, 0));
    EXPECT_EQ(b.SplitBarAt(0, c.x, -1, c.width), (RecogBarRef{c.split ? 1 : 0, !c.split}));
    EXPECT_EQ(fresh.ColumnCount(), c.split ? 2 : 1);
  }
}

TEST_F(ScoreBuilderTest, EndPageTakesMarginsFromTheSystems) {
  struct Case {
    int firstTop;
    int margin, rest;
  };
  for (const Case& c : {Case{9000, 6858, 2142}, Case{2000, 2000, 0}}) {
    test::FakeScoreTarget target;
    RecogObjectIdCounter counter{0};
    CRecogScoreBuilder b(target, counter);
    b.CreatePart();
    auto table = std::make_unique<RecogStaveTable>();
    test::AddStave(*table, 500, 8500, c.firstTop, 20, false);
    b.BeginPage("", 1, {9500, 30000}, 9144);
    b.BuildMeasures(*table);
    b.EndPage();
    ASSERT_EQ(target.pages.size(), 1u);
    EXPECT_EQ(target.pages[0].topMargin, c.margin);
    EXPECT_EQ(target.GetMeasure(0, 0).spaceAbove, c.rest);
    EXPECT_EQ(target.pages[0].leftMargin, 500);
    EXPECT_EQ(target.pages[0].rightMargin, 9500 - 500 - 8000 - 1);
    EXPECT_EQ(target.GetColumnParam(0, 1), 0);
    EXPECT_EQ(target.GetColumnParam(0, 3), 2286 - 500);
  }
}

TEST_F(ScoreBuilderTest, AnAddedRecordBecomesAnOssiaStaveAboveItsStave) {
  builder.CreatePart();
  Page(test::MakeSystems({2, 1}));
  ASSERT_EQ(score.RowCount(), 2);
  // The refinement found an ossia (lines 220 .. 276, x 600 .. 1200) over the first stave.
  RecogStaveTable refined = *table_;
  for (int k = refined.staveCount; k > 0; --k) refined.staves[k] = refined.staves[k - 1];
  ++refined.staveCount;
  RecogStaveRecord& ossia = refined.staves[0];
  ossia.addedStave = 1;
  ossia.joinFlags = 4;
  ossia.lineSpacing = 14;
  ossia.sampleCount = 2;
  for (int k = 0; k < 2; ++k) {
    ossia.samples[k].x = k == 0 ? 600 : 1200;
    for (int j = 0; j < 5; ++j) ossia.samples[k].lineY[j] = 220 + 14 * j;
  }
  builder.BuildOssias(refined);
  const CRecogSystemInfo& first = builder.Systems()->System(0);
  ASSERT_EQ(first.StaveCount(), 3);
  EXPECT_TRUE(first.Stave(0).ossia);
  EXPECT_EQ(first.Stave(0).left, 600);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(first.Stave(j).pageIndex, j);
  EXPECT_EQ(builder.Systems()->System(1).Stave(0).pageIndex, 3);
  ASSERT_EQ(score.RowCount(), 3);
  EXPECT_TRUE(score.IsOssiaRow(0));
  EXPECT_EQ(score.CountRealStaves(), 2);
  EXPECT_TRUE(score.GetMeasure(0, 0).inUse);
  EXPECT_EQ(score.GetMeasure(0, 0).lineSpacing, builder.ToUnits(56) / 4);
  EXPECT_FALSE(score.GetMeasure(1, 0).inUse) << "only over its own system";
  // Page staves select the rows below them: the ossia's, then the two staves'.
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(builder.SelectPageStave(0, k));
    EXPECT_EQ(builder.GetCursorFirstMeasure(0).row, k);
  }
  ASSERT_TRUE(builder.SelectPageStave(0, 3));
  EXPECT_EQ(builder.GetCursorFirstMeasure(0).column, 1);
  EXPECT_EQ(builder.GetCursorFirstMeasure(0).row, 2);
}

TEST(ScoreBuilderIds, BuildersOnTwoThreadsTakeDistinctIds) {
  RecogObjectIdCounter counter{0};
  test::FakeScoreTarget a, b;
  CRecogScoreBuilder ba(a, counter), bb(b, counter);
  std::vector<uint32_t> ia, ib;
  std::thread ta([&] {
    for (int i = 0; i < 20000; ++i) ia.push_back(ba.NextId());
  });
  std::thread tb([&] {
    for (int i = 0; i < 20000; ++i) ib.push_back(bb.NextId());
  });
  ta.join();
  tb.join();
  std::set<uint32_t> all(ia.begin(), ia.end());
  all.insert(ib.begin(), ib.end());
  EXPECT_EQ(all.size(), 40000u);
  EXPECT_EQ(*all.begin(), 1u);
}

}  // namespace
}  // namespace cant::recog

namespace cant::recog {
namespace {

// A one-stave page at 9144 dpi (one pixel, one unit): stave lines 1000 .. 1080, x 0 .. 4000.
void BeginOneStavePage(CRecogScoreBuilder& b) {
  b.CreatePart();
  auto table = std::make_unique<RecogStaveTable>();
  test::AddStave(*table, 0, 4000, 1000, 20, false);
  b.BeginPage("", 1, {10000, 20000}, 9144);
  b.BuildMeasures(*table);
  ASSERT_TRUE(b.SelectPageStave(0, 0));
}

// Builds on that page.
class ScoreBuilderEventsTest : public ::testing::Test {
 protected:
  void SetUp() override { BeginOneStavePage(builder); }
  const RecogChunk& Last() const { return score.chunks.back().chunk; }
  test::FakeScoreTarget score;
  RecogObjectIdCounter ids{100};
  CRecogScoreBuilder builder{score, ids};
};

TEST_F(ScoreBuilderEventsTest, NotesTakeTheirPitchWordAndAttachToTheCurrentStem) {
  EXPECT_EQ(builder.AddNote(132, 0, 0, CRect(10, 10, 20, 20)), -1);  // no stem yet
  const int stem = builder.AddStem(0, 1000, 4, 0, false);
  ASSERT_GE(stem, 0);
  EXPECT_EQ(score.chunks[static_cast<size_t>(stem)].chunk.kind, RecogChunkKind::Stem);
  struct Case {
    int step, accidental, side;
    int pitch, storedAccidental;
  };
  for (const Case& c : {Case{132, 0, 0, 0x8004 | 0x80000, 0}, Case{130, 32, -1, 0x8002 | 0x200000, 32},
                        Case{134, 7, 1, 0x8006 | 0x10000, 0}, Case{128, 192, 0, 0x8000 | 0x80000, 192}}) {
    ASSERT_GE(builder.AddNote(c.step, c.accidental, c.side, CRect(990, 1030, 1010, 1050)), 0);
    EXPECT_EQ(score.chunks.back().owner, stem);
    EXPECT_EQ(Last().pitch, c.pitch);
    EXPECT_EQ(Last().accidental, c.storedAccidental);
    EXPECT_EQ(Last().pageRect, CRect(990, 1030, 1010, 1050));
  }
}

TEST_F(ScoreBuilderEventsTest, RestsSnapToTheStaveAndFarRestsAreRefused) {
  // Quarter rests, referenced at their middle; one staff step is 10 px here.
  auto restAt = [&](int middleY) {
    return builder.AddRest(0, 1000, 4, 0, CRect(1000, middleY - 15, 1010, middleY + 15));
  };
  struct Case {
    int y;
    int step;  // -1: refused
  };
  const Case cases[] = {
      {1040, 0x8004},            // middle line
      {1040 + 14, 0x8004},       // 0x170 below the middle line still snaps to it
      {1040 + 15, 0x8002},       // 0x180 below: step 0x8002 and stays
      {1040 + 30, 0x8001 - 1},   // a step below the lowest line goes one lower
      {1040 - 30, 0x8007 + 1},   // and above one higher
      {1000 - 200, 0x8008 + 20 + 1},  // 20 steps above the top line: placed
      {1000 - 210, -1},          // 21 steps above: refused
  };
  for (const Case& c : cases) {
    const int handle = restAt(c.y);
    if (c.step < 0) {
      EXPECT_EQ(handle, -1) << c.y;
      continue;
    }
    ASSERT_GE(handle, 0) << c.y;
    EXPECT_EQ(Last().kind, RecogChunkKind::Rest);
    EXPECT_EQ(Last().restPosition, c.step | 0x80000) << c.y;
  }
  // A whole rest keeps its step (referenced at its bottom).
  ASSERT_GE(builder.AddRest(0, 2000, 2, 0, CRect(2000, 1010, 2020, 1020)), 0);
  EXPECT_EQ(Last().restPosition, 0x8006 | 0x80000);
}

TEST_F(ScoreBuilderEventsTest, ClefsAtABarStartWidenTheLeadingSpace) {
  ASSERT_GE(builder.AddClef(0, CRect(10, 990, 60, 1090), 3), 0);
  EXPECT_EQ(Last().position, 0);
  EXPECT_EQ(Last().value, 3);
  EXPECT_EQ(score.GetMeasure(0, 0).leadingSpace, 60);
  ASSERT_GE(builder.AddClef(0, CRect(20, 990, 40, 1090), 3), 0);
  EXPECT_EQ(score.GetMeasure(0, 0).leadingSpace, 60);
  // Kept in place inside the bar: a position, no leading space change.
  ASSERT_GE(builder.AddClef(0, CRect(2030, 990, 2080, 1090), 0x83), 0);
  EXPECT_EQ(Last().value, 3);
  EXPECT_EQ(Last().position, static_cast<int>((2030.0 - 60) * 32768 / (4000 - 60)));
  EXPECT_EQ(score.GetMeasure(0, 0).leadingSpace, 60);
}

// The stave's one bar column ends its system. A key signature at the bar's start opens it; one
// in the right half of the last column, after the notes, announces the next system's key and
// stays out of this bar, whose notes keep their order from left to right.
TEST(ScoreBuilderKeys, KeyChangesAtASystemsEndStayOutOfItsLastBar) {
  RecogObjectIdCounter ids{100};
  struct Case {
    const char* name;
    CRect key;
    bool placed;
    int leadingSpace;
  } cases[] = {
      {"key at the bar's start", CRect(100, 990, 180, 1090), true, 180},
      {"key after the notes, as at a line's end", CRect(3600, 990, 3700, 1090), false, 0},
      {"naturals and flats reaching the stave's end", CRect(3300, 990, 3990, 1090), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeScoreTarget score;
    CRecogScoreBuilder builder{score, ids};
    BeginOneStavePage(builder);
    if (HasFatalFailure()) return;

    const size_t before = score.chunks.size();
    const int key = builder.AddKeySignature(0, c.key, 32, 2);
    EXPECT_EQ(key >= 0, c.placed);
    EXPECT_EQ(score.chunks.size(), before + (c.placed ? 1 : 0));
    EXPECT_EQ(score.GetMeasure(0, 0).leadingSpace, c.leadingSpace);
    // A dotted half and a half after it: two events in order.
    ASSERT_GE(builder.AddStem(0, 2500, 5, 1, false), 0);
    const int first = score.chunks[static_cast<size_t>(score.chunks.back().owner)].chunk.position;
    ASSERT_GE(builder.AddStem(0, 3200, 5, 0, true), 0);
    const int second = score.chunks[static_cast<size_t>(score.chunks.back().owner)].chunk.position;
    EXPECT_GT(first, 0);
    EXPECT_GT(second, first);
  }
}

TEST_F(ScoreBuilderEventsTest, TextsAreStyledByHeightAndSymbolsPlaced) {
  test::FakeScoreTarget target;
  RecogObjectIdCounter counter{0};
  CRecogScoreBuilder b(target, counter);
  b.CreatePart();
  auto table = std::make_unique<RecogStaveTable>();
  test::AddStave(*table, 100, 2000, 300, 20, false);
  b.BeginPage("", 1, {60000, 80000}, 300);
  b.BuildMeasures(*table);
  ASSERT_TRUE(b.SelectPageStave(0, 0));
  ASSERT_GE(b.AddText(0, CRect(500, 200, 700, 260), "Allegro 50%", 60, true), 0);
  EXPECT_EQ(target.chunks.back().chunk.textSize, 14);
  EXPECT_EQ(target.chunks.back().chunk.text, "Allegro 50b");
  ASSERT_GE(b.AddDynamics(0, CRect(500, 420, 540, 440), 5), 0);
  EXPECT_EQ(target.chunks.back().chunk.placement, b.Systems()->GetStave(0)->GetStaffPosition(430) | 0x8000000);
  // A guitar chord is placed at the middle of its box and by its bottom, its record kept.
  std::array<uint8_t, 56> chord{};
  chord[0] = 7;
  chord[55] = 9;
  const size_t before = target.chunks.size();
  ASSERT_GE(b.AddGuitarChord(0, CRect(600, 150, 800, 190), chord, true, 3), 0);
  ASSERT_EQ(target.chunks.size(), before + 1);
  const RecogChunk g = target.chunks.back().chunk;
  EXPECT_EQ(g.kind, RecogChunkKind::GuitarChord);
  EXPECT_EQ(g.chord, chord);
  EXPECT_TRUE(g.lookUp);
  EXPECT_EQ(g.value, 3);
  EXPECT_EQ(g.placement, b.Systems()->GetStave(0)->GetStaffPosition(190) | 0x8000000);
  ASSERT_GE(b.AddText(0, CRect(700, 150, 710, 190), "x", 60, false), 0);
  EXPECT_EQ(g.position, target.chunks.back().chunk.position);  // the middle of 600 .. 800
}

// What the recogniser could not read never reaches a text: words the chosen word list knows
// are repaired, the marks left become spaces.
TEST_F(ScoreBuilderEventsTest, TextsAreRepairedByTheWordListAndLoseTheirMarks) {
  CWordDictionary words;
  std::istringstream list("Allegro moderato cats");
  words.ReadWords(list);
  struct Case {
    const CWordDictionary* list;
    const char* read;
    const char* placed;
  };
  const Case cases[] = {
      {nullptr, "Allegro mode@ato", "Allegro mode ato"},
      {&words, "Allegro mode@ato", "Allegro moderato"},
      {&words, "c@ts and do*^$s", "cats and do s"},
      {nullptr, "de$p ~", "de p  "},
      {&words, "Iine 1995", "Iine 1995"},
  };
  for (const Case& c : cases) {
    test::FakeScoreTarget target;
    RecogObjectIdCounter counter{0};
    CRecogScoreBuilder b(target, counter);
    b.wordList = c.list;
    b.CreatePart();
    auto table = std::make_unique<RecogStaveTable>();
    test::AddStave(*table, 100, 2000, 300, 20, false);
    b.BeginPage("", 1, {60000, 80000}, 300);
    b.BuildMeasures(*table);
    ASSERT_TRUE(b.SelectPageStave(0, 0));
    ASSERT_GE(b.AddText(0, CRect(500, 200, 700, 260), c.read, 60, false), 0) << c.read;
    EXPECT_EQ(target.chunks.back().chunk.text, c.placed) << c.read << (c.list ? " with the list" : "");
  }
}

}  // namespace
}  // namespace cant::recog

namespace cant::recog {
namespace {

// One stave, 9144 dpi, split into bars of 1000 and 3000 units.
class ScoreBuilderBarlineMarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    builder.CreatePart();
    auto table = std::make_unique<RecogStaveTable>();
    test::AddStave(*table, 0, 4000, 1000, 20, false);
    builder.BeginPage("", 1, {10000, 20000}, 9144);
    builder.BuildMeasures(*table);
    ASSERT_TRUE(builder.SelectPageStave(0, 0));
    ASSERT_EQ(builder.SplitBarAt(0, 1000, -1), (RecogBarRef{1, false}));
  }
  test::FakeScoreTarget score;
  RecogObjectIdCounter ids{0};
  CRecogScoreBuilder builder{score, ids};
};

TEST_F(ScoreBuilderBarlineMarksTest, JumpsGoToTheNearerBarlineOnce) {
  const int segno = builder.AddJump(0, CRect(1100, 900, 1140, 940), 6);  // near column 1's left barline
  ASSERT_GE(segno, 0);
  EXPECT_EQ(score.chunks[static_cast<size_t>(segno)].row, -2);
  EXPECT_EQ(builder.AddJump(0, CRect(1100, 900, 1140, 940), 6), -1);  // the same kind again
  const int coda = builder.AddJump(0, CRect(3900, 900, 3940, 940), 8);
  ASSERT_GE(coda, 0);
  EXPECT_EQ(score.chunks[static_cast<size_t>(coda)].row, -3);
  // A second coda kind replaces the first; the first kind cannot come back.
  EXPECT_EQ(builder.AddJump(0, CRect(3900, 900, 3940, 940), 9), coda);
  EXPECT_EQ(score.chunks[static_cast<size_t>(coda)].chunk.value, 9);
  EXPECT_EQ(builder.AddJump(0, CRect(3900, 900, 3940, 940), 8), -1);
}

TEST_F(ScoreBuilderBarlineMarksTest, EndingsMarkTheNearestBarlines) {
  builder.AddEnding(0, CRect(1010, 800, 2900, 830), true, true, 0);
  EXPECT_EQ(score.endings.at({1, false}), 255);
  EXPECT_EQ(score.endingEnds.count({1, true}), 1u);  // 1900 of 3000: the right half
  builder.AddEnding(0, CRect(1010, 800, 1900, 830), false, true, 2);
  EXPECT_EQ(score.endingEnds.count({1, false}), 1u);
  EXPECT_EQ(score.endings.size(), 1u);
}

TEST_F(ScoreBuilderBarlineMarksTest, GraceNotesTabStemsAndStemLengths) {
  const int stem = builder.AddStem(0, 2000, 4, 0, false);
  const int grace = builder.AddGraceNote(0, CRect(1500, 1030, 1510, 1040), 130);
  ASSERT_GE(grace, 0);
  EXPECT_EQ(builder.CurrentStem(), stem);
  EXPECT_EQ(score.GetStemLength(grace), 0xE00 / 2);
  EXPECT_TRUE(score.chunks[static_cast<size_t>(score.chunks[static_cast<size_t>(grace)].owner)].chunk.grace);
  EXPECT_EQ(score.chunks.back().chunk.pitch, 0x8002 | 0x80000);
  builder.SetStemLength(0, stem, true, CRect(2000, 960, 2002, 1040));
  EXPECT_EQ(score.GetStemLength(stem), 0x800800 + 0x400 - 0x800400);  // 4 staff steps, up
  builder.SetStemLength(0, stem, false, CRect(2000, 960, 2002, 1040));
  EXPECT_EQ(score.GetStemLength(stem), -0x800);
  const int tab = builder.AddTabStem(0, CRect(2500, 1000, 2502, 1080), 4, 1);
  ASSERT_GE(tab, 0);
  ASSERT_GE(builder.AddTabNote(tab, 3, 7, CRect(2490, 1030, 2510, 1045)), 0);
  EXPECT_EQ(score.chunks.back().owner, tab);
  EXPECT_EQ(score.chunks.back().chunk.count, 3);
  EXPECT_EQ(score.chunks.back().chunk.value, 7);
}

}  // namespace
}  // namespace cant::recog
