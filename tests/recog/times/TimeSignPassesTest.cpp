// The time-signature passes of the stave starts: each stave's search on generated staves,
// the barline veto, and the vote of a system.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocMgrTimeSign.h"
#include "TimesTestGlyphs.h"
#include "recog/stave/StaveTestPage.h"
#include "recog/times/TimeSignPasses.h"

namespace cant::recog::test {
namespace {

// Checks the time-signature passes from the single stave up to the system. FindTimeSignature is
// run on drawn glyphs, starting from an empty region that it moves onto the sign it finds; the
// barline veto and the quick test get regions placed by hand or cut from the page's truth. For the
// vote, RunVote puts CannedPasses in place of the real search, so the system's decision is tested
// apart from the image. One further test lets the real search and the vote work together on two
// joined staves.
std::unique_ptr<StavePage> MakePage(double spacing, const std::vector<cant::pages::GlyphSpec>& glyphs, int staves = 1) {
  cant::pages::PageSpec spec = SmallPage(1200, 250 + 250 * staves);
  for (int i = 0; i < staves; ++i)
    spec.staves.push_back(MakeStave(150 + 250 * i, 60, 1140, spacing, spacing >= 20 ? 3 : 2));
  spec.glyphs = glyphs;
  return std::make_unique<StavePage>(spec);
}

// The empty region at column x of stave i, top line to bottom line.
ShortRect StartRegion(StavePage& p, int stave, int x) {
  // Takes the line positions of the stave's first sample and needs five lines. Left and right are
  // the same column, so any width seen later was put there by the search.
  const RecogStaveRecord& r = p.Record(stave);
  ShortRect s;
  SetShortRect(s, x, r.samples[0].lineY[0], x, r.samples[0].lineY[4]);
  return s;
}

TEST(TimeSignPasses, FindsStackedNumbersAfterTheRegion) {
  struct Case {
    int numerator, denominator;
  };
  // Three sizes show that the search scales with the stave and is not tied to pixel counts.
  for (double spacing : {16.0, 20.0, 25.0}) {
    for (Case c : {Case{3, 4}, Case{2, 4}, Case{6, 8}, Case{4, 4}}) {
      auto p = MakePage(spacing, {Glyph("timeSig" + std::to_string(c.numerator), 0, 6, 300),
                                  Glyph("timeSig" + std::to_string(c.denominator), 0, 2, 300)});
      CTimeSignPasses passes(p->ctx);
      ShortRect region = StartRegion(*p, 0, 250);
      // The code packs both numbers: 3/4 is 3 * 256 + 4 = 772 and 6/8 is 6 * 256 + 8 = 1544.
      EXPECT_EQ(passes.FindTimeSignature(region, 0), c.numerator * 256 + c.denominator)
          << "spacing " << spacing << " " << c.numerator << "/" << c.denominator;
      // The region holds the digits' columns (to within a resolution unit of their ink).
      const auto& ink = p->generated.truth.symbols[0].box;
      EXPECT_NEAR(region.left, ink.left, 2);
      EXPECT_NEAR(region.right, ink.right, 5);  // thin ends of a digit fall below the threshold
    }
  }
}

TEST(TimeSignPasses, FindsCommonAndCutTime) {
  for (double spacing : {16.0, 20.0, 25.0}) {
    for (const char* glyph : {"timeSigCommon", "timeSigCutCommon"}) {
      auto p = MakePage(spacing, {Glyph(glyph, 0, 4, 300)});
      CTimeSignPasses passes(p->ctx);
      ShortRect region = StartRegion(*p, 0, 250);
      const int code = passes.FindTimeSignature(region, 0);
      EXPECT_EQ(code, std::string(glyph) == "timeSigCommon" ? kTimeCommonTime : kTimeCutTime)
          << glyph << " spacing " << spacing;
      const auto& ink = p->generated.truth.symbols[0].box;
      // It starts at the first strong column of the arc.
      EXPECT_GE(region.left, ink.left) << glyph << " spacing " << spacing;
      // At spacing 20 the region may start up to 10 pixels inside the ink, and by the check below
      // it must end more than 20 pixels after the ink's left edge.
      EXPECT_LE(region.left, ink.left + spacing / 2) << glyph << " spacing " << spacing;
      EXPECT_GT(region.right, ink.left + spacing) << glyph << " spacing " << spacing;
      EXPECT_LE(region.right, ink.right + 5) << glyph << " spacing " << spacing;
    }
  }
}

TEST(TimeSignPasses, FindsNothingOnAnEmptyStaveOrAfterThePageEnd) {
  auto p = MakePage(20, {});
  CTimeSignPasses passes(p->ctx);
  ShortRect region = StartRegion(*p, 0, 250);
  // A copy to compare with: a search that finds nothing must hand the region back unchanged, since
  // the caller goes on using it.
  const ShortRect entry = region;
  EXPECT_EQ(passes.FindTimeSignature(region, 0), 0);
  EXPECT_EQ(region, entry);
  // Column 1195 is beyond the stave's end at 1140 and five pixels short of the page width of 1200.
  ShortRect late = StartRegion(*p, 0, 1195);
  EXPECT_EQ(passes.FindTimeSignature(late, 0), 0);
  ShortRect none = StartRegion(*p, 0, 250);
  EXPECT_EQ(passes.FindTimeSignature(none, 5), 0);  // no such stave
}

TEST(TimeSignPasses, TheStaveCursorIsLeftWhereItWas) {
  auto p = MakePage(20, {Glyph("timeSig3", 0, 6, 300), Glyph("timeSig4", 0, 2, 300)}, 2);
  // The table and its cursor are shared with other code. Stave 1 is selected while stave 0 is
  // searched, so a search that moves the cursor and does not put it back shows up below.
  p->ctx.staveTable->SelectStave(1);
  CTimeSignPasses passes(p->ctx);
  ShortRect region = StartRegion(*p, 0, 250);
  EXPECT_EQ(passes.FindTimeSignature(region, 0), 3 * 256 + 4);
  EXPECT_EQ(p->ctx.staveTable->currentStave, 1);
}

TEST(TimeSignPasses, BarlineVetoStopsAThinStroke) {
  auto p = MakePage(20, {});
  const RecogStaveRecord& r = p->Record(0);
  const int top = r.samples[0].lineY[0], bottom = r.samples[0].lineY[4];
  // The right and bottom edges are exclusive: 400 to 403 fills three columns, and bottom + 1 takes
  // in the row of the bottom line.
  p->Fill(400, top, 403, bottom + 1);  // a barline 3 px wide
  // The stroke is painted after the page was built, so the page has to be encoded again before the
  // passes look at it.
  p->Encode();
  CTimeSignPasses passes(p->ctx);
  ShortRect stroke;
  SetShortRect(stroke, 396, top, 408, bottom);
  // Zero is the veto. Blank columns, tested next, have no stroke to object to and give a nonzero
  // answer.
  EXPECT_EQ(passes.PassesBarlineVeto(stroke, 0), 0);
  ShortRect blank;
  SetShortRect(blank, 600, top, 640, bottom);
  EXPECT_EQ(passes.PassesBarlineVeto(blank, 0), 1028);
}

// The search answers what a table says per stave.
class CannedPasses : public CTimeSignPasses {
 public:
  using CTimeSignPasses::CTimeSignPasses;
  // Keeps the real search's contract: the region changes only along with a nonzero code. The
  // columns differ by stave, 300 to 330 on stave 0 and 302 to 332 on stave 2, so results can be
  // told apart.
  int FindTimeSignature(ShortRect& region, int stave) override {
    const int code = codes.at(static_cast<size_t>(stave));
    if (code != 0) {
      region.left = static_cast<int16_t>(300 + stave);
      region.right = static_cast<int16_t>(330 + stave);
    }
    return code;
  }
  // Must hold one code per stave before the vote starts; at() throws for a stave without an entry.
  std::vector<int> codes;
};

// What the vote left behind, copied out because the page and manager end with RunVote. With no
// item the numbers stay -1 and the part count 0.
struct Vote {
  std::vector<int> codes;
  int items = 0;
  int numerator = -1, denominator = -1;
  size_t parts = 0;
};

Vote RunVote(const std::vector<int>& found) {
  const int n = static_cast<int>(found.size());
  auto p = MakePage(20, {}, n);
  RecogStaveTable& t = *p->ctx.staveTable;
  // Joins the staves into one system; left apart, they would not vote together.
  for (int i = 0; i + 1 < n; ++i) t.staves[i].joinFlags |= 4;
  CannedPasses passes(p->ctx);
  passes.codes = found;
  std::vector<CStaveStartRegions> regions(static_cast<size_t>(n));
  // All candidate regions of a stave get the same empty region, so it does not matter which of
  // them the vote takes as chosen.
  for (int i = 0; i < n; ++i) regions[static_cast<size_t>(i)].regions.fill(StartRegion(*p, i, 250));
  // The codes and start columns go in empty, and the vote gives the codes one entry per stave.
  std::vector<int> keys(static_cast<size_t>(n), 0), codes, startX;
  CLocMgrTimeSign mgr(nullptr);
  passes.VoteTimeSignatures(regions, keys, codes, startX, &mgr);
  Vote v;
  v.codes = codes;
  v.items = mgr.GetCount();
  // There is no item 0 to read when the vote rejected everything.
  if (v.items > 0) {
    v.numerator = mgr.GetTimeItem(0)->numerator;
    v.denominator = mgr.GetTimeItem(0)->denominator;
    v.parts = mgr.GetTimeItem(0)->parts.size();
  }
  return v;
}

// The same packing as the search's result, so the table below can be written as fractions.
constexpr int Pair(int n, int d) { return n * 256 + d; }

TEST(TimeSignPasses, TheSystemVotes) {
  struct Case {
    const char* what;
    std::vector<int> found;
    int numerator, denominator;  // -1: no time signature
  };
  // The rows to compare are the lone 8/8 and the lone 3/8: an 8/8 found on one stave of two is
  // dropped and needs the second stave's support, while a 3/8 stands on its own.
  const Case cases[] = {
      {"three 3/4 and a 3/8", {Pair(3, 4), Pair(3, 4), Pair(3, 8), Pair(3, 4)}, 3, 4},
      {"8/4 ties 3/4: three wins", {Pair(8, 4), Pair(3, 4)}, 3, 4},
      {"8/8 beside nothing", {Pair(8, 8), 0}, -1, -1},
      {"8/8 on both", {Pair(8, 8), Pair(8, 8)}, 8, 8},
      {"3/8 beside nothing", {Pair(3, 8), 0}, 3, 8},
      {"nothing anywhere", {0, 0, 0}, -1, -1},
  };
  for (const Case& c : cases) {
    const Vote v = RunVote(c.found);
    if (c.numerator < 0) {
      EXPECT_EQ(v.items, 0) << c.what;
      // Rejection also clears what a stave had found: in the lone 8/8 row stave 0 came in with a
      // code and must leave with 0.
      for (int code : v.codes) EXPECT_EQ(code, 0) << c.what;
    } else {
      ASSERT_EQ(v.items, 1) << c.what;
      EXPECT_EQ(v.numerator, c.numerator) << c.what;
      EXPECT_EQ(v.denominator, c.denominator) << c.what;
      // The item has a part for each stave of the system, including those where nothing was found:
      // the lone 3/8 gives two parts.
      EXPECT_EQ(v.parts, c.found.size()) << c.what;
    }
  }
}

// Common time on one of two staves: the system decides it, the check passes where it is
// printed, and both staves get it. Drawn on neither, no stave keeps a code.
TEST(TimeSignPasses, CommonTimeOnOneOfTwoStaves) {
  for (bool drawn : {true, false}) {
    std::vector<cant::pages::GlyphSpec> glyphs;
    if (drawn) glyphs.push_back(Glyph("timeSigCommon", 0, 4, 300));
    auto p = MakePage(20, glyphs, 2);
    p->ctx.staveTable->staves[0].joinFlags |= 4;
    CTimeSignPasses passes(p->ctx);
    std::vector<CStaveStartRegions> regions(2);
    for (int i = 0; i < 2; ++i) regions[static_cast<size_t>(i)].regions.fill(StartRegion(*p, i, 250));
    std::vector<int> keys(2, 0), codes, startX;
    CLocMgrTimeSign mgr(nullptr);
    passes.VoteTimeSignatures(regions, keys, codes, startX, &mgr);
    if (!drawn) {
      EXPECT_EQ(mgr.GetCount(), 0);
      EXPECT_EQ(codes, (std::vector<int>{0, 0}));
      EXPECT_EQ(regions[0].Chosen().left, -250);  // collapsed to the (negated) key end
      // The checks below read item 0, which this case does not have.
      continue;
    }
    // The codes still tell where the sign is printed. Stave 1 keeps 0 although the item below has
    // a part for it.
    EXPECT_EQ(codes, (std::vector<int>{kTimeCommonTime, 0}));
    ASSERT_EQ(mgr.GetCount(), 1);
    EXPECT_EQ(mgr.GetTimeItem(0)->numerator, 0);
    EXPECT_EQ(mgr.GetTimeItem(0)->denominator, 4);
    EXPECT_EQ(mgr.GetTimeItem(0)->parts.size(), 2u);
    EXPECT_EQ(regions[1].Chosen().left, regions[0].Chosen().left);  // the template's columns
    EXPECT_EQ(startX[0], 0);
  }
}

// The key-signature reader's quick test: symbols stop the key, accidentals do not.
TEST(TimeSignPasses, QuickTestTellsTimeSymbolsFromAccidentals) {
  for (double spacing : {16.0, 20.0, 25.0}) {
    auto p = MakePage(spacing, {Glyph("timeSigCommon", 0, 4, 300), Glyph("timeSigCutCommon", 0, 4, 500),
                                Glyph("accidentalSharp", 0, 6, 700), Glyph("accidentalFlat", 0, 4, 800)});
    CTimeSignPasses passes(p->ctx);
    const CStaveLineSet lines = p->Record(0).samples[0];
    std::vector<int> got;
    // The symbols stand in the order the glyphs were given, so got[i] belongs to glyph i.
    for (size_t i = 0; i < 4; ++i) {
      const auto& ink = p->generated.truth.symbols[i].box;
      ShortRect r;
      // Columns come from the glyph's ink and rows from the stave's outer lines, so the test sees
      // the full stave height whatever the glyph's own height.
      SetShortRect(r, static_cast<int>(ink.left), lines.lineY[0], static_cast<int>(ink.right), lines.lineY[4]);
      got.push_back(passes.IsTimeSignatureStart(r, lines));
    }
    EXPECT_EQ(got[0], kTimeCommonTime) << spacing;
    EXPECT_EQ(got[1], kTimeCutTime) << spacing;
    EXPECT_EQ(got[2], 0) << spacing;
    EXPECT_EQ(got[3], 0) << spacing;
  }
}

}  // namespace
}  // namespace cant::recog::test
