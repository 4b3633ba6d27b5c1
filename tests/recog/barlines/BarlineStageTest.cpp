// The barline stage on small drawn pages: windows and runs, gap pieces, the per-stave test,
// width classes, repeat dots, the stage's memory failure and its bounds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "recog/barlines/BarlineStage.h"
#include "recog/barlines/BarlineTestPage.h"
#include "recog/barlines/SymbolOutline.h"

namespace cant::recog {
namespace {

using test::BarlinePage;
using test::DrawnStave;
using test::Entries;
using ::testing::ElementsAre;

DrawnStave MakeStave(int left, int right, int top, int spacing = 20, int lines = 5) {
  DrawnStave s;
  s.left = left;
  s.right = right;
  s.top = top;
  s.spacing = spacing;
  s.lines = lines;
  return s;
}

std::vector<int> Lefts(const RecogBarlineRecord& r) {
  std::vector<int> v;
  for (const auto& e : Entries(r)) v.push_back(e.left);
  return v;
}

// Within `tol` pixels of each other.
MATCHER_P2(Near, value, tol, "") { return arg >= value - tol && arg <= value + tol; }

// ---- Windows, plain columns, runs -------------------------------------------------------

TEST(StaveWindow, OneLineStaveReachesOneSpacingAndUAboveAndBelow) {
  BarlinePage p(2000, 600);
  p.AddStave(MakeStave(200, 1800, 200, 20, 1));
  p.AddStave(MakeStave(30, 1990, 10, 20, 5));  // touches the page's left, right and top edges
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineStage& stage = p.Stage();
  const int centre = p.staves[0].LineCentre(0, 200);
  const BarWindow w = stage.StaveWindow(0);
  EXPECT_EQ(w.top, centre - 20 - 4);
  EXPECT_EQ(w.bottom, centre + 20 + 4);
  EXPECT_EQ(w.left, 200 - 4 * 20);
  EXPECT_EQ(w.right, 1800 + 2 * 20);
  const BarWindow e = stage.StaveWindow(1);
  EXPECT_EQ(e.left, 0);
  EXPECT_EQ(e.right, 2000);
  EXPECT_EQ(e.top, p.staves[1].FirstLine(30) - 4);
  EXPECT_EQ(e.bottom, p.staves[1].LastLine(30) + 4);
}

TEST(StaveWindow, PlainColumnCount) {
  struct Case {
    const char* what;
    DrawnStave stave;
    int height, lo, hi;
  };
  const Case cases[] = {
      // Five lines of three pixels: the count of a column that crosses only the lines.
      {"ordinary stave", MakeStave(200, 1800, 200), 600, 15, 17},
      // A window of 2000 rows or more keeps the default (U/2 = 2 at 300 dpi).
      {"window of 2000 rows", MakeStave(200, 1800, 100, 500), 2400, 2, 2},
      // Three columns cross the lines: the peak never rises above the level, u + u/4.
      {"three columns", MakeStave(500, 503, 200), 600, 25, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BarlinePage p(2000, c.height);
    p.AddStave(c.stave);
    ASSERT_TRUE(p.Prepare());
    p.Stage().ComputePlainColumnCount(0);
    EXPECT_GE(p.Record(0).lineThickness, c.lo);
    EXPECT_LE(p.Record(0).lineThickness, c.hi);
  }
}

TEST(ColumnRuns, AtMost99RunsThatNeverTouch) {
  BarlinePage p(400, 100);
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineStage& stage = p.Stage();
  // 150 runs of one or two columns, one column apart, the last reaching the window's end.
  std::vector<int16_t> counts;
  for (int k = 0; k < 150; ++k) {
    counts.push_back(9);
    if (k % 2) counts.push_back(7);
    counts.push_back(1);
  }
  counts.back() = 8;
  ColumnRunList runs;
  const BarWindow w{10, 0, 10 + static_cast<int>(counts.size()), 50};
  EXPECT_EQ(stage.FindColumnRuns(5, w, counts.data(), runs), 198);
  EXPECT_EQ(runs.Count(), 99);
  EXPECT_EQ(runs.words[1], 0);
  EXPECT_EQ(runs.X(1), 10);
  EXPECT_EQ(runs.Width(1), 1);
  EXPECT_EQ(runs.Width(2), 2);
  for (int k = 2; k <= runs.Count(); ++k) EXPECT_GT(runs.X(k), runs.End(k - 1)) << k;

  // A run that reaches the window's right edge ends there.
  const int16_t tail[] = {0, 6, 6, 0, 0, 6, 6, 6};
  EXPECT_EQ(stage.FindColumnRuns(5, {0, 0, 8, 10}, tail, runs), 4);
  EXPECT_EQ(runs.X(2), 5);
  EXPECT_EQ(runs.Width(2), 3);
}

// ---- Gap pieces ---------------------------------------------------------------------------

// Two staves joined at their right ends, 300 rows apart.
BarlinePage TwoStaves(int dpi = 300) {
  BarlinePage p(2000, 900, dpi);
  DrawnStave a = MakeStave(200, 1800, 200);
  a.joinFlags = 4;
  a.rightJoinFlags = 4;
  DrawnStave b = MakeStave(200, 1800, 500);
  b.joinFlags = 8;
  b.rightJoinFlags = 8;
  p.AddStave(a);
  p.AddStave(b);
  return p;
}

TEST(GapPieces, OnePieceDoesNotLinkTwoDo) {
  for (int pieces : {1, 2, 3}) {
    SCOPED_TRACE(pieces);
    BarlinePage p = TwoStaves();
    const int xs[] = {700, 1100, 1500};
    for (int k = 0; k < pieces; ++k) p.SystemBarline(0, 1, xs[k], 3);
    ASSERT_TRUE(p.Prepare());
    CRecogBarlineStage& stage = p.Stage();
    stage.ComputePlainColumnCount(0);
    stage.ComputePlainColumnCount(1);
    stage.FindGapPieces(1);
    EXPECT_EQ(p.Gaps(1).Count(), pieces + 1);
    const bool linked = pieces >= 2;
    EXPECT_EQ((p.Record(0).barlineFlags & 4) != 0, linked);
    EXPECT_EQ((p.Record(1).barlineFlags & 8) != 0, linked);
    for (const auto& e : Entries(p.Gaps(1))) EXPECT_EQ(e.kind, 2);  // thin lines through the gap
  }
}

TEST(GapPieces, WideRunAtStaveStartIsNarrowedOntoTheLeftEnd) {
  BarlinePage p = TwoStaves();
  p.SystemBarline(0, 1, 200 - 8, 16);  // a bracket's thick stroke centred on the stave starts
  p.SystemBarline(0, 1, 900, 3);
  p.SystemBarline(0, 1, 1300, 3);
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineStage& stage = p.Stage();
  stage.ComputePlainColumnCount(0);
  stage.ComputePlainColumnCount(1);
  stage.FindGapPieces(1);
  const auto e = Entries(p.Gaps(1));
  ASSERT_EQ(e.size(), 3u);
  const int w0 = 8;  // max(6, 2U)
  EXPECT_EQ(e[0].left, 200 - (w0 + 1) / 2);
  EXPECT_EQ(e[0].right, 200 - (w0 + 1) / 2 + w0);
  EXPECT_NE(e[0].kind, 0);
  EXPECT_EQ(e[1].left, 900);
  EXPECT_EQ(e[2].left, 1300);
}

TEST(GapPieces, StrokeEndingAtTheStaveEndIsAlwaysABarStroke) {
  BarlinePage p(2000, 600);
  p.AddStave(MakeStave(200, 1800, 200));
  // A stem with a note head beside it, once in the stave and once at its right end.
  for (int x : {1000, 1797}) {
    p.Barline(0, x, 3, 30, 30);
    p.page.Fill(x - 22, 268, x, 284);
  }
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineStage& stage = p.Stage();
  stage.ComputePlainColumnCount(0);
  const RecogStaveRecord& s = p.Record(0);
  EXPECT_LE(stage.IsBarStroke(s, {990, 170, 1013, 310}, 20), 0);
  EXPECT_EQ(stage.IsBarStroke(s, {1787, 170, 1810, 310}, 20), 1);
}

TEST(SymbolOutline, StrokeIsNoSymbolAHeadOnAStemIs) {
  BarlinePage p(200, 300);
  p.Stroke(50, 20, 260, 3);
  p.Stroke(150, 20, 260, 3);
  p.page.Fill(134, 200, 153, 216);  // a head on the second stroke
  ASSERT_TRUE(p.Prepare());
  const auto rect = [](int l, int t, int r, int b) {
    ShortRect s;
    SetShortRect(s, l, t, r, b);
    return s;
  };
  EXPECT_FALSE(HasSymbolOutline(p.context->runLengths, rect(40, 10, 64, 280)));
  EXPECT_TRUE(HasSymbolOutline(p.context->runLengths, rect(130, 10, 160, 280)));
  EXPECT_FALSE(HasSymbolOutline(p.context->runLengths, rect(0, 10, 200, 280)));  // too wide to judge
}

// ---- The per-stave test ---------------------------------------------------------------

TEST(StaveBarlines, StrokeRunningIntoTheGapBelowIsNotTheStavesBarline) {
  struct Case {
    const char* what;
    int joinFlags, rightJoinFlags;
    bool found;
  };
  const Case cases[] = {
      {"single stave", 0, 0, false},
      {"joined, not continuing below", 4, 0, false},
      {"joined and continuing below", 4, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BarlinePage p(2000, 600);
    p.AddStave(MakeStave(200, 1800, 200));
    p.Barline(0, 800, 3);
    p.Barline(0, 1200, 3, 0, 60);  // runs on 60 rows below the bottom line
    ASSERT_TRUE(p.Prepare());
    CRecogBarlineStage& stage = p.Stage();
    stage.ComputePlainColumnCount(0);
    p.Record(0).joinFlags = c.joinFlags;
    p.Record(0).rightJoinFlags = c.rightJoinFlags;
    stage.FindStaveBarlines(0);
    EXPECT_EQ(Lefts(p.Bars(0)), c.found ? std::vector<int>({800, 1200}) : std::vector<int>({800}));
  }
}

TEST(StaveBarlines, StemsWithHeadsAndStavesWithoutStrokes) {
  BarlinePage p(2000, 900);
  p.AddStave(MakeStave(200, 1800, 200));
  p.AddStave(MakeStave(200, 1800, 500));
  p.Barline(0, 1000, 3);
  // A stem with its head on the stave, as tall as a barline.
  p.Barline(0, 1400, 3);
  p.page.Fill(1380, 258, 1400, 274);
  ASSERT_TRUE(p.Prepare());
  p.Bars(1).SetCount(7);  // the second stave has no stroke: its count stays as it was
  CRecogBarlineStage& stage = p.Stage();
  for (int i : {0, 1}) {
    stage.ComputePlainColumnCount(i);
    stage.FindStaveBarlines(i);
  }
  EXPECT_EQ(Lefts(p.Bars(0)), std::vector<int>({1000}));
  EXPECT_EQ(p.Bars(1).Count(), 7);
}

TEST(StaveBarlines, StrokesNearTheStaveStart) {
  struct Case {
    const char* what;
    int offset, top, bottom;  // stroke column from the stave's left end; rows from the top line's first row
    std::vector<int> kinds;   // kinds of the stave's entries after pass 3
  };
  const Case cases[] = {
      // A full stroke on the left end is the system's start line (kind 8).
      {"full stroke at the left end", 0, 0, 83, {8}},
      // Shorter than p + 2u pixels: accepted with reservations.
      {"short stroke at the left end", 0, 0, 45, {1}},
      // More than u/2 and less than 2u right of the start (a clef's bar): never a barline.
      {"stroke a space after the start", 30, 0, 83, {}},
      {"stroke three spaces after the start", 60, 0, 83, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BarlinePage p(2000, 600);
    p.AddStave(MakeStave(200, 1800, 200));
    p.Stroke(200 + c.offset, 200 + c.top, 200 + c.bottom, 3);
    ASSERT_TRUE(p.Prepare());
    CRecogBarlineStage& stage = p.Stage();
    stage.ComputePlainColumnCount(0);
    stage.FindStaveBarlines(0);
    std::vector<int> kinds;
    for (const auto& e : Entries(p.Bars(0))) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, c.kinds);
  }
}

TEST(TracedStroke, SidesDarkerThanTheStavesPlainColumns) {
  BarlinePage p(2000, 600);
  p.AddStave(MakeStave(200, 1800, 200));
  p.page.Fill(500, 190, 560, 300);  // a solid block over the stave
  // Hatching between the lines: the columns beside the stroke are somewhat darker than
  // plain columns (the lines' 9 pixels inside the strips' rows, and 12 more).
  for (int y : {205, 210, 215, 225, 230, 235, 245, 250, 255, 265, 270, 275}) p.page.Fill(900, y, 960, y + 1);
  p.Barline(0, 928, 4);
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineStage& stage = p.Stage();
  stage.ComputePlainColumnCount(0);
  const RecogStaveRecord& s = p.Record(0);
  const int p0 = s.lineThickness;
  const int y0 = p.staves[0].FirstLine(0), y1 = p.staves[0].LastLine(0);
  // Both side strips darker than p + (p + 1)/2 and alike: not a barline's sides.
  ASSERT_GT(y1 - y0 - 8, p0 + (p0 + 1) / 2);
  EXPECT_EQ(stage.CheckStrokeSides(s, {528, y0, 532, y1}, s.lineSpacing), -1);
  // Darker than p but below p + (p + 1)/2: the sides of a thick barline.
  EXPECT_EQ(stage.CheckStrokeSides(s, {928, y0, 932, y1}, s.lineSpacing), -2);
}

// A percussion line's barlines reach a space above and below its line.
TEST(StaveBarlines, OneLineStaveKeepsItsBarlines) {
  BarlinePage p(2000, 600);
  p.AddStave(MakeStave(200, 1800, 300, 20, 1));
  for (int x : {600, 1000, 1400}) p.Stroke(x, 300 - 20, 300 + 3 + 20, 3);
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineDetection stage;
  ASSERT_EQ(stage.DetectBarlines(*p.context), 1);
  EXPECT_EQ(Lefts(p.Bars(0)), std::vector<int>({600, 1000, 1400}));
}

TEST(TracedStroke, LowResolutionAcceptsEveryStrokeWithWhiteEnds) {
  BarlinePage p(1000, 400, 150);
  p.AddStave(MakeStave(100, 900, 100, 10));
  p.Barline(0, 400, 2);
  p.page.Fill(380, 130, 400, 138);  // a head beside it makes no difference here
  p.Barline(0, 600, 2, 0, 30);      // runs on into the gap below
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineStage& stage = p.Stage();
  stage.ComputePlainColumnCount(0);
  const RecogStaveRecord& s = p.Record(0);
  const int y0 = p.staves[0].FirstLine(400), y1 = p.staves[0].LastLine(400);
  EXPECT_EQ(stage.CheckTracedStroke(s, {400, y0, 402, y1}), 1);
  EXPECT_EQ(stage.CheckTracedStroke(s, {600, y0, 602, y1}), -1);
}

// ---- Width classes ----------------------------------------------------------------------

void SetBars(RecogBarlineRecord& r, std::initializer_list<std::pair<int, int>> barsLeftWidth, int kind = 2) {
  int k = 1;
  for (auto [left, width] : barsLeftWidth) {
    r.slots[k] = RecogBarlineEntry{static_cast<int16_t>(left), 100, static_cast<int16_t>(left + width), 200,
                                   static_cast<int16_t>(kind)};
    ++k;
  }
  r.SetCount(k);
}

std::vector<int> Kinds(const RecogBarlineRecord& r) {
  std::vector<int> v;
  for (const auto& e : Entries(r)) v.push_back(e.kind);
  return v;
}

TEST(WidthClasses, TwoWidthsMakeEveryIndexThinOrThickByMajority) {
  BarlinePage p(2000, 1200);
  for (int i = 0; i < 3; ++i) p.AddStave(MakeStave(200, 1800, 200 + 300 * i));
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineStage& stage = p.Stage();
  // Index 3 is thick on two staves of three, index 2 thick on one only; index 4 has a kind
  // with a high bit on one stave (a traced stroke whose sides looked thick).
  SetBars(p.Bars(0), {{300, 3}, {600, 12}, {900, 12}, {1200, 3}});
  SetBars(p.Bars(1), {{300, 3}, {600, 3}, {900, 12}, {1200, 3}});
  SetBars(p.Bars(2), {{300, 4}, {600, 3}, {900, 3}, {1200, 3}});
  p.Bars(2).slots[4].kind = static_cast<int16_t>(0xFFFE);
  p.Bars(1).slots[1].kind = 0;  // a stave without a stroke at index 1 still gets the class
  stage.ClassifyBarlineWidths(0, 3);
  EXPECT_THAT(Kinds(p.Bars(0)), ElementsAre(2, 2, 4, 2));
  EXPECT_THAT(Kinds(p.Bars(1)), ElementsAre(2, 2, 4, 2));
  EXPECT_THAT(Kinds(p.Bars(2)), ElementsAre(2, 2, 4, 4));
}

TEST(WidthClasses, SingleWidthKeepsHighBitsAndEmptySystemsStayUnchanged) {
  BarlinePage p(2000, 900);
  for (int i = 0; i < 2; ++i) p.AddStave(MakeStave(200, 1800, 200 + 300 * i));
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineStage& stage = p.Stage();
  SetBars(p.Bars(0), {{300, 3}, {600, 4}}, 1);
  SetBars(p.Bars(1), {{300, 3}, {600, 3}}, 8);
  p.Bars(1).slots[2].kind = static_cast<int16_t>(0xFFFE);
  stage.ClassifyBarlineWidths(0, 2);
  EXPECT_THAT(Kinds(p.Bars(0)), ElementsAre(2, 2));
  EXPECT_THAT(Kinds(p.Bars(1)), ElementsAre(2, static_cast<int16_t>(0xFFC2)));

  // Counts of 1: nothing to classify, nothing written.
  p.Bars(0) = RecogBarlineRecord{};
  p.Bars(1) = RecogBarlineRecord{};
  p.Bars(0).SetCount(1);
  p.Bars(1).SetCount(1);
  p.Bars(0).slots[1].kind = 1;
  stage.ClassifyBarlineWidths(0, 2);
  EXPECT_EQ(p.Bars(0).slots[1].kind, 1);
  EXPECT_EQ(p.Bars(0).Count(), 1);
}

// ---- Compaction and repeat dots -------------------------------------------------------

TEST(RepeatDots, CompactionRemovesClearedEntries) {
  BarlinePage p(2000, 600);
  p.AddStave(MakeStave(200, 1800, 200));
  p.AddStave(MakeStave(200, 1800, 400));
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineStage& stage = p.Stage();
  SetBars(p.Bars(0), {{300, 3}, {600, 3}, {900, 12}});
  p.Bars(0).slots[2].kind = 0;
  p.Bars(0).slots[3].kind = 4;
  p.Bars(1).SetCount(0);
  stage.FindRepeatDots();
  EXPECT_EQ(p.Bars(0).Count(), 3);
  EXPECT_THAT(Kinds(p.Bars(0)), ElementsAre(2, 4));
  EXPECT_THAT(Lefts(p.Bars(0)), ElementsAre(300, 900));
  EXPECT_EQ(p.Bars(1).Count(), 1);
}

struct RepeatCase {
  const char* what;
  bool startRepeat;  // thick, thin, dots right; else dots left, thin, thick
  int firstSpace, secondSpace;
  bool dots;
  bool expectMark;
};

TEST(RepeatDots, DotsInTheMiddleSpacesBesideAThinThickPair) {
  const RepeatCase cases[] = {
      {"start repeat", true, 1, 2, true, true},
      {"end repeat", false, 1, 2, true, true},
      {"start repeat without dots", true, 1, 2, false, false},
      {"dots in the outer spaces", true, 0, 3, true, false},
      {"end repeat, dots in the outer spaces", false, 0, 3, true, false},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.what);
    BarlinePage p(2000, 600);
    p.AddStave(MakeStave(200, 1800, 200));
    const int thick = 10, thin = 3, gap = 8;  // the thin line 2U right of the thick one
    int thinX, thickX;
    if (c.startRepeat) {
      thickX = 1000;
      thinX = thickX + thick + gap;
      if (c.dots) p.RepeatDots(0, thinX + thin + 12, 9, c.firstSpace, c.secondSpace);
    } else {
      thinX = 1000;
      thickX = thinX + thin + gap;
      if (c.dots) p.RepeatDots(0, thinX - 12, 9, c.firstSpace, c.secondSpace);
    }
    p.Barline(0, thinX, thin);
    p.Barline(0, thickX, thick);
    ASSERT_TRUE(p.Prepare());
    CRecogBarlineStage& stage = p.Stage();
    stage.ComputePlainColumnCount(0);
    if (c.startRepeat) {
      SetBars(p.Bars(0), {{thickX, thick}, {thinX, thin}});
      p.Bars(0).slots[1].kind = 4;
    } else {
      SetBars(p.Bars(0), {{thinX, thin}, {thickX, thick}});
      p.Bars(0).slots[2].kind = 4;
    }
    const int thinIndex = c.startRepeat ? 2 : 1;
    const int thickIndex = 3 - thinIndex;
    stage.FindRepeatDots();
    EXPECT_EQ((p.Bars(0).slots[thinIndex].kind & 16) != 0, c.expectMark);
    EXPECT_EQ(p.Bars(0).slots[thickIndex].kind & 16, 0);
  }
}

TEST(RepeatDots, ADoubleLineIsNoRepeatAndDistantThinPairsAreNotTested) {
  BarlinePage p(2000, 600);
  p.AddStave(MakeStave(200, 1800, 200));
  // Thick-thin followed at once by another line: a further line, not dots.
  p.Barline(0, 600, 10);
  p.Barline(0, 618, 3);
  p.Barline(0, 626, 3);
  // Two thin lines 5U apart with dots beside them.
  p.Barline(0, 1000, 3);
  p.Barline(0, 1020, 3);
  p.RepeatDots(0, 1035, 9);
  ASSERT_TRUE(p.Prepare());
  CRecogBarlineStage& stage = p.Stage();
  stage.ComputePlainColumnCount(0);
  SetBars(p.Bars(0), {{600, 10}, {618, 3}, {1000, 3}, {1020, 3}});
  p.Bars(0).slots[1].kind = 4;
  stage.FindRepeatDots();
  for (const auto& e : Entries(p.Bars(0))) EXPECT_EQ(e.kind & 16, 0) << e.left;
}

// ---- The stage as the driver calls it ---------------------------------------------------

class RecordingSink : public IRecogMessageSink {
 public:
  void ShowMessage(const RecogMessage& m) override { messages.push_back(m); }
  std::vector<RecogMessage> messages;
};

class OutOfMemoryBarlines : public CRecogBarlineDetection {
 protected:
  bool AllocateColumnCounts(std::vector<int16_t>&, size_t) override { return false; }
};

TEST(BarlineStage, OutOfMemoryForTheColumnTableIsReportedOnceAndFailsThePage) {
  BarlinePage p(2000, 600);
  p.AddStave(MakeStave(200, 1800, 200));
  p.Barline(0, 1000, 3);
  RecordingSink sink;
  ASSERT_TRUE(p.Prepare(&sink));
  OutOfMemoryBarlines stage;
  EXPECT_EQ(stage.DetectBarlines(*p.context), 0);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].textId, kStrGetBarlinesMemory);
  EXPECT_EQ(sink.messages[0].captionId, kStrError);
  EXPECT_EQ(sink.messages[0].icon, RecogMessageIcon::Error);
}

class CountingAlignment : public IRecogBarlineAlignment {
 public:
  int AlignBarlineColumns(CRecogPageContext&) override { return ++calls; }
  int calls = 0;
};

TEST(BarlineStage, EveryStaveEndsWithCleanRecordsAndAlignmentPerScannedSystem) {
  BarlinePage p(2000, 1500);
  for (int i = 0; i < 4; ++i) p.AddStave(MakeStave(200, 1800, 150 + 300 * i));
  for (int i = 0; i < 3; ++i) {
    for (int x : {600, 1000, 1400}) p.Barline(i, x + 7 * i, 3);
    p.Barline(i, 1797, 3);
  }
  // Stave 3 has no barline at all.
  ASSERT_TRUE(p.Prepare());
  CountingAlignment align;
  CRecogBarlineDetection stage(&align);
  ASSERT_EQ(stage.DetectBarlines(*p.context), 1);
  EXPECT_EQ(align.calls, 3);  // once per system that had a stroke
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Lefts(p.Bars(i)), std::vector<int>({600 + 7 * i, 1000 + 7 * i, 1400 + 7 * i, 1797}));
  EXPECT_EQ(p.Bars(3).Count(), 1);
  for (int i = 0; i < 4; ++i) {
    for (const auto& e : Entries(p.Bars(i))) EXPECT_EQ(e.kind, 2);
    // A plain stave has no link words.
    EXPECT_EQ(p.Record(i).barlineWord3, 0);
    EXPECT_EQ(p.Record(i).barlineWord5, 0);
    EXPECT_EQ(p.Record(i).endAdjustFlags, 0);
    EXPECT_EQ(p.Record(i).barlineWord6, 0);
  }
}

TEST(BarlineStage, PageWithoutStavesSucceeds) {
  BarlinePage p(300, 200);
  ASSERT_TRUE(p.Prepare());
  ASSERT_EQ(p.context->staveTable->staveCount, 0);
  CRecogBarlineDetection stage;
  EXPECT_EQ(stage.DetectBarlines(*p.context), 1);
}

// Nonsense stave records (as a broken detection could leave them) and crowded pages must
// never write outside the tables; the sanitizers watch every access.
TEST(BarlineStage, GarbageStaveTablesStayInBounds) {
  std::mt19937 rng(7);
  auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    BarlinePage p(600, 500, round % 3 == 0 ? 150 : 300);
    for (int k = 0; k < 400; ++k) p.page.Set(any(0, 599), any(0, 499), true);
    for (int k = 0; k < 30; ++k) p.Stroke(any(0, 590), any(0, 400), any(0, 499), any(1, 8));
    const int staves = any(1, kMaxStaves);
    for (int i = 0; i < staves; ++i) {
      DrawnStave s = MakeStave(any(-50, 650), any(-50, 650), any(-50, 550), any(-5, 60), any(0, 12));
      s.joinFlags = any(0, 15);
      s.rightJoinFlags = any(0, 31);
      p.staves.push_back(s);
    }
    ASSERT_TRUE(p.Prepare());
    for (int i = 0; i < staves; ++i) {
      p.Record(i).sampleCount = any(-2, 12);
      p.Bars(i).SetCount(any(-5, 200));
      p.Gaps(i).SetCount(any(-5, 200));
    }
    CRecogBarlineDetection stage;
    EXPECT_EQ(stage.DetectBarlines(*p.context), 1);
    for (int i = 0; i < kMaxStaves; ++i) {
      EXPECT_GE(p.Bars(i).Count(), 0);
      EXPECT_LE(p.Bars(i).Count(), kBarlineSlots);
    }
  }
}

}  // namespace
}  // namespace cant::recog
