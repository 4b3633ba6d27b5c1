// Octave lines: dashed lines along a stave with an "8" at their left end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "InkPage.h"
#include "StaveTableMaker.h"
#include "recog/driver/RunLengths.h"
#include "recog/locpage/LocArches.h"
#include "recog/locpage/LocOctaveLines.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/ScoreBuilder.h"

namespace cant::recog {
namespace {

// A page of one stave (lines at 300 .. 380, spacing 20) whose ink the tests draw.
struct OctavePage : test::InkPage {
  OctavePage() : InkPage(1200, 700) { test::AddStave(t, 100, 1100, 300, 20, false); }
  // Dashes of w x h pixels from x0, `gap` apart, top at y.
  void Dashes(int x0, int y, int count, int width, int height, int gap) {
    for (int k = 0; k < count; ++k) Box(x0 + k * (width + gap), y, x0 + k * (width + gap) + width - 1, y + height - 1);
  }
  CLocPage& Encode() {
    page = std::make_unique<CLocPage>(&InkPage::Encode(), &t, w, h);
    return *page;
  }
  RecogStaveTable t;
  std::unique_ptr<CLocPage> page;
};

// Reads `text` at a fixed box whenever asked; records the boxes asked about.
struct FixedReader {
  std::string text;
  CRect box;
  std::vector<CRect>* asked;
  std::vector<ArcTextItem> operator()(const CRect& r) const {
    asked->push_back(r);
    if (text.empty()) return {};
    return {{box, text}};
  }
};

TEST(OctaveLinesTest, PiecesAreFlatInkClearOfTheBandsEdges) {
  OctavePage p;
  p.Box(200, 205, 209, 209);  // 5 rows: half the spacing (10) + 1 is the limit
  p.Box(220, 205, 229, 215);  // 11 rows: too tall
  p.Box(240, 200, 249, 202);  // touches the band's first row
  p.Box(260, 237, 269, 238);  // ends on the band's second-to-last row
  p.Box(280, 230, 289, 233);
  p.Box(295, 220, 299, 221);  // reaches the band's right edge: its last column is left out
  CLocPage& page = p.Encode();
  CLocOctaveLines& lines = page.OctaveLines();
  lines.SetStave(&p.t.staves[0], 0);
  lines.CollectPieces(CRect(150, 200, 300, 240), true, true);
  const std::vector<CRect> expected = {CRect(200, 205, 210, 210), CRect(280, 230, 290, 234), CRect(295, 220, 299, 222)};
  EXPECT_EQ(lines.Pieces(), expected);
  // Without the flags the edge pieces stay.
  lines.SetPieces({});
  lines.CollectPieces(CRect(150, 200, 300, 240), false, false);
  EXPECT_EQ(lines.Pieces().size(), 5u);
}

TEST(OctaveLinesTest, ChainsOfLikePiecesAlongARow) {
  OctavePage p;
  CLocPage& page = p.Encode();
  CLocOctaveLines& lines = page.OctaveLines();
  lines.SetStave(&p.t.staves[0], 0);  // spacing 20
  const auto dashes = [](int x0, int count, int width, int height, int gap) {
    std::vector<CRect> out;
    for (int k = 0; k < count; ++k) out.emplace_back(x0 + k * (width + gap), 200, x0 + k * (width + gap) + width, 200 + height);
    return out;
  };
  struct Case {
    std::vector<CRect> pieces;
    std::vector<size_t> chainSizes;
  };
  const std::vector<Case> cases = {
      {dashes(100, 1, 10, 3, 5), {}},           // one piece is no chain
      {dashes(100, 5, 2, 2, 5), {}},            // 2 x 2 pieces are ignored
      {dashes(100, 5, 3, 2, 5), {5}},           // 3 x 2 are chained
      {dashes(100, 3, 14, 3, 39), {3}},         // a gap just below twice the spacing
      {dashes(100, 3, 14, 3, 40), {}},          // a gap of twice the spacing breaks the chain
      {dashes(100, 3, 3, 3, 9), {}},            // a gap of three piece widths too
      {dashes(100, 2, 5, 5, 4), {2}},           // two dots reaching less than a spacing, nothing under them
      {dashes(100, 2, 10, 5, 4), {2}},          // two dashes as close
      {dashes(100, 2, 5, 5, 10), {2}},          // two dots reaching a spacing
      {dashes(100, 3, 5, 5, 4), {3}},           // three dots
  };
  for (const Case& c : cases) {
    lines.SetPieces(c.pieces);
    lines.ChainPieces();
    std::vector<size_t> sizes;
    for (const CLocOctaveLine& chain : lines.Chains()) sizes.push_back(chain.pieces.size());
    EXPECT_EQ(sizes, c.chainSizes) << c.pieces.size() << " pieces " << c.pieces[0].Width() << " wide";
    lines.Reset();
  }
}

TEST(OctaveLinesTest, AChainIsAnOctaveLineWhenItsLeftEndReadsEight) {
  struct Case {
    std::string text;
    bool found;
  };
  const std::vector<Case> cases = {{"8va", true}, {"g", true}, {"8", true}, {"a", false}, {"", false}};
  for (const Case& c : cases) {
    OctavePage p;
    p.Dashes(300, 250, 10, 12, 3, 8);  // above the stave (lines from 300)
    p.Box(493, 254, 494, 275);         // the hook down at the right end
    CLocPage& page = p.Encode();
    std::vector<CRect> asked;
    page.OctaveLines().SetTextReader(FixedReader{c.text, CRect(260, 240, 290, 262), &asked});
    page.RunOctaveLines(p.t);
    ASSERT_EQ(page.OctaveLines().Lines().size(), c.found ? 1u : 0u) << c.text;
    // The text is sought around the chain's first piece: from 6 spacings left of it to 3
    // right, 3 spacings above and below.
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], CRect(300 - 120, 250 - 60, 300 + 60, 253 + 60));
    if (!c.found) continue;
    const CLocOctaveLine& line = page.OctaveLines().Lines()[0];
    // From the text to the hook at the line's end.
    EXPECT_EQ(line.box, CRect(260, 240, 494, 262));
    EXPECT_EQ(line.kind, 1);
    EXPECT_EQ(line.pieces.size(), 10u);
    EXPECT_TRUE(page.MeetsListedRect(CRect(300, 250, 310, 255)));
    EXPECT_FALSE(page.MeetsListedRect(CRect(300, 300, 310, 305)));
    page.ClearPage();
    EXPECT_TRUE(page.OctaveLines().Lines().empty());
  }
}

// Two dots side by side, reaching less than a spacing, over a letter (the diaeresis of a ü in
// a lyric line under the stave) are no chain; with nothing under them (a note's two
// augmentation dots), over a stave line, or over a letter further down they stay one.
TEST(OctaveLinesTest, TwoDotsOverALetterAreNoChain) {
  struct Case {
    const char* what;
    std::vector<CRect> under;  // ink drawn under the dots (inclusive corners)
    std::vector<size_t> chainSizes;
  };
  // The dots at columns 100 .. 104 and 109 .. 113, rows 200 .. 204 (spacing 20).
  const std::vector<Case> cases = {
      {"a u under them", {CRect(98, 209, 102, 228), CRect(109, 209, 113, 228)}, {}},
      {"an a under them", {CRect(98, 208, 114, 225)}, {}},
      {"nothing", {}, {2}},
      {"a stave line", {CRect(40, 210, 180, 211)}, {2}},
      {"a ledger line", {CRect(95, 210, 119, 211)}, {2}},
      {"a letter further down", {CRect(98, 216, 114, 233)}, {2}},
  };
  for (const Case& c : cases) {
    OctavePage p;
    p.Dashes(100, 200, 2, 5, 5, 4);
    for (const CRect& r : c.under) p.Box(r.left, r.top, r.right, r.bottom);
    CLocPage& page = p.Encode();
    CLocOctaveLines& lines = page.OctaveLines();
    lines.SetStave(&p.t.staves[0], 0);
    lines.SetPieces({CRect(100, 200, 105, 205), CRect(109, 200, 114, 205)});
    lines.ChainPieces();
    std::vector<size_t> sizes;
    for (const CLocOctaveLine& chain : lines.Chains()) sizes.push_back(chain.pieces.size());
    EXPECT_EQ(sizes, c.chainSizes) << c.what;
  }
}

// A dash that falls on a barline or a stem becomes part of that stroke: the chain goes on over
// the gap it leaves when a stroke longer than twice the spacing crosses the row there, and
// breaks where nothing, or something no taller than a digit, does.
TEST(OctaveLinesTest, AChainGoesOnOverADashLostOnABarline) {
  struct Case {
    int stroke;  // rows of the stroke through the gap's middle, 0 for none
    std::vector<size_t> chainSizes;
  };
  const std::vector<Case> cases = {{110, {5}}, {0, {3, 2}}, {30, {3, 2}}};
  for (const Case& c : cases) {
    OctavePage p;
    // Dashes 8 wide, 12 apart along row 200, the fourth missing where the stroke stands.
    if (c.stroke) p.Box(163, 201 - c.stroke / 2, 165, 201 + c.stroke / 2);
    CLocPage& page = p.Encode();
    CLocOctaveLines& lines = page.OctaveLines();
    lines.SetStave(&p.t.staves[0], 0);  // spacing 20
    std::vector<CRect> pieces;
    for (const int x : {100, 120, 140, 180, 200}) pieces.emplace_back(x, 200, x + 8, 203);
    lines.SetPieces(pieces);
    lines.ChainPieces();
    std::vector<size_t> sizes;
    for (const CLocOctaveLine& chain : lines.Chains()) sizes.push_back(chain.pieces.size());
    EXPECT_EQ(sizes, c.chainSizes) << "stroke " << c.stroke;
  }
}

// When the box around the chain's left end reads no 8 (a barline beside the 8, stave lines
// or a title in the box), the glyph just left of the chain is read alone as a digit; the
// line then starts at that glyph. Dashes that are the stretches of a line between numbers,
// longer than a line space, are no octave line that way.
TEST(OctaveLinesTest, TheEightBesideABarlineIsReadAlone) {
  struct Case {
    int dashWidth, digit;
    bool found;
  };
  const std::vector<Case> cases = {{12, 8, true}, {12, 3, false}, {30, 8, false}};
  for (const Case& c : cases) {
    OctavePage p;
    p.Dashes(300, 250, 8, c.dashWidth, 3, 8);
    p.Box(260, 238, 284, 266);  // the 8, 25 x 29 pixels
    p.Box(250, 150, 252, 299);  // a barline through the band, just left of it
    CLocPage& page = p.Encode();
    std::vector<CRect> asked, glyphs;
    page.OctaveLines().SetTextReader(FixedReader{"", CRect(), &asked});
    page.OctaveLines().SetGlyphDigitReader([&glyphs, &c](const CRect& r) {
      glyphs.push_back(r);
      return c.digit;
    });
    page.RunOctaveLines(p.t);
    ASSERT_EQ(page.OctaveLines().Lines().size(), c.found ? 1u : 0u) << c.dashWidth << " " << c.digit;
    if (c.dashWidth > 20) {
      EXPECT_TRUE(glyphs.empty());
      continue;
    }
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs[0], CRect(260, 238, 285, 267));
    if (c.found) EXPECT_EQ(page.OctaveLines().Lines()[0].box.left, 260);
  }
}

TEST(OctaveLinesTest, TheLongerStrokeAtTheEndDecidesTheKind) {
  struct Case {
    int above, below;  // stroke lengths at the right end, 0 for none
    int kind;
  };
  const std::vector<Case> cases = {{0, 20, 1}, {20, 0, -1}, {20, 30, 1}, {30, 20, -1}, {20, 20, 1}, {0, 0, 7}};
  for (const Case& c : cases) {
    OctavePage p;
    p.Dashes(300, 200, 4, 12, 3, 8);  // last piece 360 .. 372, rows 200 .. 203
    if (c.above) p.Box(372, 200 - c.above, 373, 199);
    if (c.below) p.Box(372, 203, 373, 202 + c.below);
    CLocPage& page = p.Encode();
    CLocOctaveLines& lines = page.OctaveLines();
    lines.SetStave(&p.t.staves[0], 0);
    CLocOctaveLine line;
    for (int k = 0; k < 4; ++k) line.pieces.emplace_back(300 + 20 * k, 200, 312 + 20 * k, 203);
    line.kind = 7;
    lines.FindHookKind(line);
    EXPECT_EQ(line.kind, c.kind) << c.above << "/" << c.below;
  }
}

// The 8 of a line may stand right over the first head under it, its left edge on the head's:
// a line with its hook begins half a line space before its 8, so that it covers that note. A
// line without a hook (of a chain whose end showed no stroke) begins at its 8.
TEST(OctaveLinesTest, ALineWithItsHookBeginsHalfASpaceBeforeItsEight) {
  for (const int kind : {1, 0}) {
    OctavePage p;
    CLocPage& page = p.Encode();
    CLocOctaveLines& lines = page.OctaveLines();
    lines.Run(p.t);  // binds the table; nothing on the page
    CRecogScoreGrid grid;
    RecogObjectIdCounter ids{0};
    CRecogScoreBuilder builder{grid, ids};
    builder.CreatePart();
    builder.BeginPage("", 1, {60000, 80000}, 300);
    builder.BuildMeasures(p.t);
    builder.SelectSystem(0, 0);
    builder.SelectStave(0, 0);
    builder.AddStem(0, 500, 4, 0, false);  // the note's event, at its head's left edge
    CLocOctaveLine line;
    line.stave = 0;
    line.kind = kind;
    line.box = CRect(502, 250, 800, 262);  // the 8 two pixels right of it
    line.pieces = {CRect(540, 255, 550, 258), CRect(560, 255, 570, 258)};
    lines.AddLine(line);
    lines.CommitAll(builder, 0);
    ASSERT_EQ(grid.spans.size(), 1u);
    int event = -1;
    for (const auto& c : grid.chunks)
      if (c.chunk.kind == RecogChunkKind::VerticalEvent) event = c.chunk.position;
    if (kind != 0)
      EXPECT_LT(grid.spans[0].start.position, event);
    else
      EXPECT_GT(grid.spans[0].start.position, event);
  }
}

TEST(OctaveLinesTest, PruningKeepsLinesOnTheirSideAndNearTheirStave) {
  OctavePage p;
  test::AddStave(p.t, 100, 1100, 500, 20, false);  // a second stave, lines 500 .. 580
  CLocPage& page = p.Encode();
  CLocOctaveLines& lines = page.OctaveLines();
  lines.Run(p.t);  // binds the table; nothing on the page
  const auto line = [](int stave, int kind, const CRect& box) {
    CLocOctaveLine l;
    l.stave = stave;
    l.kind = kind;
    l.box = box;
    return l;
  };
  lines.AddLine(line(0, 1, CRect(200, 250, 400, 262)));   // above stave 0: kept
  lines.AddLine(line(0, 1, CRect(500, 380, 700, 392)));   // hook down but below stave 0: dropped
  lines.AddLine(line(0, -1, CRect(800, 370, 900, 382)));  // hook up reaching into stave 0: dropped
  // Between the staves, claimed by both: the one nearer its stave's middle stays.
  lines.AddLine(line(0, -1, CRect(200, 420, 400, 432)));  // 86 from stave 0's middle
  lines.AddLine(line(1, 1, CRect(300, 420, 500, 432)));   // 114 from stave 1's
  lines.PruneLines();
  ASSERT_EQ(lines.Lines().size(), 2u);
  EXPECT_EQ(lines.Lines()[0].box, CRect(200, 250, 400, 262));
  EXPECT_EQ(lines.Lines()[1].box, CRect(200, 420, 400, 432));
}

// A line over a single note may be one dash and its hook: the dash stays a chain when a hook
// (a stroke up or down from its row, not across it) stands within a line spacing after it,
// and becomes a line when its 8 stands close before it.
TEST(OctaveLinesTest, ALoneDashWithItsHookIsALine) {
  struct Case {
    const char* name;
    int strokeTop, strokeBottom;  // the stroke after the dash (rows, inclusive); 0 for none
    int strokeX;
    int textRight;  // the right edge of the 8
    bool found;
  };
  const std::vector<Case> cases = {
      {"hook up", 412, 433, 318, 290, true},
      {"hook down a gap after", 430, 452, 320, 290, true},
      {"no hook", 0, 0, 0, 290, false},
      {"a stem across the row", 400, 470, 318, 290, false},
      {"a hook too far on", 412, 433, 335, 290, false},
      {"the 8 far before it", 412, 433, 318, 255, false},
  };
  for (const Case& c : cases) {
    OctavePage p;
    p.Box(300, 430, 311, 433);  // the dash below the stave (lines 300 .. 380)
    if (c.strokeTop) p.Box(c.strokeX, c.strokeTop, c.strokeX + 1, c.strokeBottom);
    CLocPage& page = p.Encode();
    std::vector<CRect> asked;
    page.OctaveLines().SetTextReader(FixedReader{"8", CRect(c.textRight - 20, 420, c.textRight, 442), &asked});
    page.RunOctaveLines(p.t);
    ASSERT_EQ(page.OctaveLines().Lines().size(), c.found ? 1u : 0u) << c.name;
    if (!c.found) continue;
    const CLocOctaveLine& line = page.OctaveLines().Lines()[0];
    EXPECT_EQ(line.stave, 0) << c.name;
    EXPECT_EQ(line.kind, -1) << c.name;
    EXPECT_EQ(line.box.right, c.strokeX + 1) << c.name;  // to the hook
  }
}

// Engravers differ in where the hook of a line below the stave points. A line in a band that
// no other stave's band reaches is its stave's line whichever way its hook points; where the
// band reaches the next stave, a line with its hook down goes to the stave it lies nearer (no
// notes here: the staves' lines), under the upper one or over the lower one.
TEST(OctaveLinesTest, InABandOfItsOwnTheHookDoesNotMoveTheLine) {
  struct Case {
    const char* name;
    int nextTop;  // the next stave's top line; 0 for none
    int stave, kind;
  };
  const std::vector<Case> cases = {
      {"no stave below", 0, 0, -1},
      {"the stave below far off (lines 560 .. 640)", 560, 0, -1},
      {"the stave below nearer (lines 470 .. 550)", 470, 1, 1},
  };
  for (const Case& c : cases) {
    OctavePage p;
    if (c.nextTop) test::AddStave(p.t, 100, 1100, c.nextTop, 20, false);
    p.Dashes(300, 430, 10, 12, 3, 8);  // below stave 0, 50 px under its bottom line
    p.Box(493, 434, 494, 455);         // the hook down at the right end
    CLocPage& page = p.Encode();
    std::vector<CRect> asked;
    page.OctaveLines().SetTextReader(FixedReader{"8", CRect(260, 420, 290, 442), &asked});
    page.RunOctaveLines(p.t);
    ASSERT_EQ(page.OctaveLines().Lines().size(), 1u) << c.name;
    const CLocOctaveLine& line = page.OctaveLines().Lines()[0];
    EXPECT_EQ(line.stave, c.stave) << c.name;
    EXPECT_EQ(line.kind, c.kind) << c.name;
    EXPECT_EQ(line.box, CRect(260, 420, 494, 442)) << c.name;
  }
}

// An engraver may join the hook to the line's last dash: that dash and its hook are no piece,
// and the probes at the last piece's end find no stroke; the hook still tells the line's kind.
// Between two staves a hook up makes it the upper stave's line (an 8vb line under it) even
// nearer the lower stave; a hook down leaves it to the stave it lies nearer (an 8va line over
// the lower stave, or an 8vb line under the upper one hooked away from it).
TEST(OctaveLinesTest, AHookJoinedToTheLastDashTellsTheStaveBetweenTwo) {
  struct Case {
    const char* name;
    int y;         // the dashes' top row; the 8's box is 455 .. 477 or 483 .. 505
    bool down;     // the hook points down
    int stave, kind;
  };
  // Stave 0: lines 300 .. 380 (middle 340); stave 1: lines 560 .. 640 (middle 600).
  const std::vector<Case> cases = {
      {"8va over the lower stave, nearer it", 493, true, 1, 1},
      {"8vb hooked down under the upper stave, nearer it", 465, true, 0, -1},
      {"8vb under the upper stave, nearer the lower", 493, false, 0, -1},
  };
  for (const Case& c : cases) {
    OctavePage p;
    test::AddStave(p.t, 100, 1100, 560, 20, false);
    p.Dashes(300, c.y, 10, 12, 3, 8);  // pieces 300 .. 491
    p.Box(500, c.y, 511, c.y + 2);     // the last dash, and its hook joined to it
    if (c.down)
      p.Box(510, c.y, 511, c.y + 20);
    else
      p.Box(510, c.y - 18, 511, c.y + 2);
    CLocPage& page = p.Encode();
    std::vector<CRect> asked;
    page.OctaveLines().SetTextReader(FixedReader{"8", CRect(260, c.y - 10, 290, c.y + 12), &asked});
    page.RunOctaveLines(p.t);
    ASSERT_EQ(page.OctaveLines().Lines().size(), 1u) << c.name;
    const CLocOctaveLine& line = page.OctaveLines().Lines()[0];
    EXPECT_EQ(line.stave, c.stave) << c.name;
    EXPECT_EQ(line.kind, c.kind) << c.name;
  }
}

}  // namespace
}  // namespace cant::recog
