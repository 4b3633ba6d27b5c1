#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "recog/clefs/BlobScanner.h"
#include "recog/clefs/BlobStemScans.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stave/StaveTestPage.h"

namespace cant::recog::test {
namespace {

// Answers a full stop (or `answer`) and remembers the squares it was shown.
class FakeDots : public IDotClassifier {
 public:
  int ClassifyDot(int x, int y, int width, int height) override {
    asked.push_back({x, y, width, height});
    return answer;
  }
  int answer = kFullStopCode;
  std::vector<CRecogBox> asked;
};

void FillDisc(StavePage& page, int cx, int cy, int radius) {
  for (int y = cy - radius; y <= cy + radius; ++y)
    for (int x = cx - radius; x <= cx + radius; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius) page.generated.bitmap.Set(x, y);
}

// A blank 600 x 400 page; the stave values of a stave of spacing 20 with lines 2 thick.
struct BlankPage {
  BlankPage() : page(SmallPage(600, 400)) {}
  CBlobScanner Scanner() { return CBlobScanner(page.ctx.runLengths, 600, 400, &dots); }
  int Find(const ShortRect& box, int m, int M, int g, ShortRect& out) {
    return Scanner().FindFilledBlob(box, rows, edges, m, M, g, out);
  }
  StavePage page;
  FakeDots dots;
  DotStaveValues stave{2, 20, 80, 5};
  std::array<int16_t, 512> rows{};
  std::array<int16_t, 1024> edges{};
};

TEST(FilledBlob, FindsASquareAtItsRightmostColumn) {
  BlankPage p;
  p.page.Fill(100, 100, 110, 110);  // columns and rows 100..109
  p.page.Encode();
  ShortRect out;
  EXPECT_EQ(p.Find({90, 90, 130, 125}, 4, 15, 0, out), 109);
  EXPECT_EQ(out, (ShortRect{100, 100, 109, 110}));
}

TEST(FilledBlob, FindsADiscAndSkipsWhatDoesNotFit) {
  struct Case {
    const char* name;
    int radius;   // of a disc at (200, 200); 0 for the bar below
    int m, M, margin;
    bool found;
  };
  const Case cases[] = {
      {"disc of 13 pixels", 6, 4, 15, 0, true},
      {"disc larger than the largest size", 10, 4, 15, 0, false},
      {"disc smaller than the smallest size", 2, 8, 15, 0, false},
      {"right margin reaches the disc", 6, 4, 15, 15, false},
      {"bar three times wider than high", 0, 4, 40, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlankPage p;
    if (c.radius > 0) FillDisc(p.page, 200, 200, c.radius);
    else p.page.Fill(185, 195, 215, 205);  // 30 x 10
    p.page.Encode();
    ShortRect out;
    const int column = p.Find({180, 185, 220, 220}, c.m, c.M, c.margin, out);
    EXPECT_EQ(column != 0, c.found);
    if (c.found) {
      // The one-pixel rows at the disc's top and bottom are too thin for the trace.
      EXPECT_EQ(column, 200 + c.radius);
      EXPECT_EQ(out.top, 200 - c.radius + 1);
      EXPECT_EQ(out.bottom, 200 + c.radius);
    }
  }
}

TEST(FilledBlob, EmptyOrThinAreasFindNothing) {
  BlankPage p;
  p.page.Fill(100, 150, 400, 152);  // a line of two rows
  p.page.Encode();
  ShortRect out;
  EXPECT_EQ(p.Find({90, 140, 410, 160}, 4, 15, 0, out), 0);
  EXPECT_EQ(p.Find({50, 50, 50, 80}, 4, 15, 0, out), 0);   // no columns
  EXPECT_EQ(p.Find({50, 50, 80, 80}, 0, 15, 0, out), 0);   // no probing step
  EXPECT_EQ(p.Find({590, 390, 700, 500}, 4, 15, 0, out), 0);  // leaves the page
}

// The net is shown a square of three tenths of the stave height (about a space and a fifth, the
// size it learnt dots at) around the box's centre.
TEST(DotTest, AsksTheNetForTheSquareAroundTheBoxCentre) {
  BlankPage p;
  p.page.Encode();
  CBlobScanner scanner = p.Scanner();
  EXPECT_TRUE(scanner.IsDotAt({100, 100, 9, 9}, 40));
  ASSERT_EQ(p.dots.asked.size(), 1u);
  EXPECT_EQ(p.dots.asked[0], (CRecogBox{98, 98, 12, 12}));
  p.dots.answer = 171;
  EXPECT_FALSE(scanner.IsDotAt({100, 100, 9, 9}, 40));
  p.dots.answer = kFullStopCode;
  EXPECT_FALSE(scanner.IsDotAt({100, 100, 9, 9}, 0));
  EXPECT_FALSE(scanner.IsDotAt({0, 100, 4, 4}, 40));    // square leaves the page on the left
  EXPECT_FALSE(scanner.IsDotAt({596, 100, 4, 4}, 40));  // and on the right
  EXPECT_EQ(p.dots.asked.size(), 2u);
  CBlobScanner noNet(p.page.ctx.runLengths, 600, 400, nullptr);
  EXPECT_FALSE(noNet.IsDotAt({100, 100, 9, 9}, 40));
}

TEST(DotBlob, DenseCleanBlobIsADotWithoutTheNet) {
  BlankPage p;
  p.page.Fill(196, 196, 205, 205);
  p.page.Encode();
  const CRecogBox limit{180, 180, 40, 40};
  const CRecogBox dot = p.Scanner().CheckDotBlob(196, 204, 200, limit, {}, p.stave);
  EXPECT_EQ(dot, (CRecogBox{196, 196, 9, 9}));
  EXPECT_TRUE(p.dots.asked.empty());
  const CRecogBox ignore[] = {{203, 203, 5, 5}};
  EXPECT_EQ(p.Scanner().CheckDotBlob(196, 204, 200, limit, ignore, p.stave), CRecogBox{});
}

TEST(DotBlob, RoundBlobBelowTheDensityAsksTheNet) {
  BlankPage p;
  FillDisc(p.page, 200, 200, 4);  // 49 of 81 pixels
  p.page.Encode();
  const CRecogBox limit{180, 180, 40, 40};
  EXPECT_EQ(p.Scanner().CheckDotBlob(196, 204, 200, limit, {}, p.stave), (CRecogBox{196, 196, 9, 9}));
  ASSERT_EQ(p.dots.asked.size(), 1u);
  EXPECT_EQ(p.dots.asked[0], (CRecogBox{188, 188, 24, 24}));
  p.dots.answer = 171;
  EXPECT_EQ(p.Scanner().CheckDotBlob(196, 204, 200, limit, {}, p.stave), CRecogBox{});
}

TEST(DotBlob, ShapeTestsRejectBeforeTheNet) {
  struct Case {
    const char* name;
    int left, top, right, bottom;  // filled rows and columns, exclusive ends
  };
  const Case cases[] = {
      {"three times wider than high", 190, 198, 211, 205},
      {"below the smallest size", 199, 199, 202, 202},
      {"above the largest size", 190, 190, 205, 205},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlankPage p;
    p.page.Fill(c.left, c.top, c.right, c.bottom);
    p.page.Encode();
    const int row = (c.top + c.bottom) / 2;
    EXPECT_EQ(p.Scanner().CheckDotBlob(c.left, c.right - 1, row, {150, 150, 100, 100}, {}, p.stave), CRecogBox{});
  }
}

TEST(DotBlob, DotOnAStaveLineIsLeftToTheNet) {
  StavePage page(SmallPage(600, 400));
  page.Fill(100, 200, 500, 202);  // a line two rows thick
  page.Fill(296, 192, 304, 202);  // a dot of 8 x 10 pixels, its lowest rows on the line
  page.Encode();
  FakeDots dots;
  CBlobScanner scanner(page.ctx.runLengths, 600, 400, &dots);
  const DotStaveValues stave{2, 20, 80, 5};
  // Grown from the dot's top row: the line makes the downward growth too wide.
  bool clean = false;
  const CRecogBox down = scanner.GrowRunBlob(296, 303, 192, {280, 180, 40, 40}, +1, stave, clean);
  EXPECT_FALSE(clean);
  EXPECT_EQ(down, (CRecogBox{296, 192, 8, 8}));
  const CRecogBox up = scanner.GrowRunBlob(296, 303, 192, {280, 180, 40, 40}, -1, stave, clean);
  EXPECT_TRUE(clean);
  EXPECT_EQ(up, (CRecogBox{296, 192, 8, 1}));
  const CRecogBox dot = scanner.CheckDotBlob(296, 303, 192, {280, 180, 40, 40}, {}, stave);
  EXPECT_EQ(dots.asked.size(), 1u);
  EXPECT_EQ(dot, (CRecogBox{296, 192, 8, 8}));
  dots.answer = 171;
  EXPECT_EQ(scanner.CheckDotBlob(296, 303, 192, {280, 180, 40, 40}, {}, stave), CRecogBox{});
}

TEST(DotBlob, GrowthStopsAtTheLimitBox) {
  BlankPage p;
  p.page.Fill(200, 200, 208, 208);
  p.page.Encode();
  bool clean = true;
  const CRecogBox b = p.Scanner().GrowRunBlob(200, 207, 200, {190, 190, 30, 14}, +1, p.stave, clean);
  EXPECT_FALSE(clean);
  EXPECT_EQ(b, (CRecogBox{200, 200, 8, 4}));
  EXPECT_EQ(p.Scanner().GrowRunBlob(200, 207, 200, {201, 190, 30, 30}, +1, p.stave, clean), CRecogBox{});
}

TEST(CentreScan, TriesRowsAStepAwayFromTheCentre) {
  struct Case {
    const char* name;
    int dotTop;  // an 8 x 8 dot at columns 300..307
    bool found;
  };
  // Box rows 180..219, centre row 199, step max(4, (3*2+1)/2) = 4: rows 199, 203, 195, 207, ...
  const Case cases[] = {
      {"dot on the centre row", 196, true},
      {"dot first met a step below", 201, true},
      {"dot between the probed rows", 200, true},  // rows 200..207 hold row 203
      {"dot beyond the box", 230, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlankPage p;
    p.page.Fill(300, c.dotTop, 308, c.dotTop + 8);
    p.page.Encode();
    const CRecogBox dot = p.Scanner().ScanBoxCentre({280, 180, 50, 40}, {}, p.stave);
    if (c.found) EXPECT_EQ(dot, (CRecogBox{300, c.dotTop, 8, 8}));
    else EXPECT_EQ(dot, CRecogBox{});
  }
}

TEST(CentreScan, SkipsKnownDotsAndStavesWithoutLines) {
  BlankPage p;
  p.page.Fill(300, 196, 308, 204);
  p.page.Encode();
  const CRecogBox known[] = {{300, 196, 8, 8}};
  EXPECT_EQ(p.Scanner().ScanBoxCentre({280, 180, 50, 40}, known, p.stave), CRecogBox{});
  DotStaveValues noLines = p.stave;
  noLines.lineCount = 0;
  EXPECT_EQ(p.Scanner().ScanBoxCentre({280, 180, 50, 40}, {}, noLines), CRecogBox{});
  // A box hanging off the page is clipped first.
  EXPECT_EQ(p.Scanner().ScanBoxCentre({-20, -20, 10, 10}, {}, p.stave), CRecogBox{});
}

}  // namespace
}  // namespace cant::recog::test

namespace cant::recog::test {
namespace {

TEST(StemScans, AnswerTheStemEvaluationsQuestions) {
  cant::pages::PageSpec spec = SmallPage(600, 400);
  spec.staves.push_back(MakeStave(100, 50, 550, 20, 2));
  StavePage page(spec);
  page.Fill(300, 250, 308, 258);  // a dot below the stave
  page.Fill(400, 250, 410, 260);  // a 10 x 10 blob
  page.Encode();
  FakeDots dots;
  CBlobStemScans scans(CBlobScanner(page.ctx.runLengths, 600, 400, &dots));
  CLocStaveParams params;
  params.stave = &page.Record(0);
  params.staveHeight = 80;

  CRect blob;
  int column = 0;
  ASSERT_TRUE(scans.FindFilledBlob(CRect(390, 240, 430, 275), 4, 15, 0, blob, column));
  EXPECT_EQ(column, 409);
  EXPECT_EQ(blob, CRect(400, 250, 409, 260));
  EXPECT_FALSE(scans.FindFilledBlob(CRect(100, 240, 200, 275), 4, 15, 0, blob, column));

  EXPECT_EQ(scans.ScanBoxCentre(CRect(290, 240, 320, 270), {}, params), CRect(300, 250, 308, 258));
  EXPECT_EQ(scans.ScanBoxCentre(CRect(290, 240, 320, 270), {CRect(300, 250, 308, 258)}, params), CRect());
  EXPECT_TRUE(scans.IsDotAt(CRect(300, 250, 308, 258), 20));
  ASSERT_EQ(dots.asked.size(), 1u);
  EXPECT_EQ(dots.asked[0], (CRecogBox{300, 250, 6, 6}));
}

}  // namespace
}  // namespace cant::recog::test
