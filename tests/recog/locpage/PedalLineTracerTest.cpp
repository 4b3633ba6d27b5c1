// Pedal lines under a stave: thin lines closed by hooks, pieces joined across notches, and
// the arcs pass handing such lines to the page's pedal lines instead of keeping them as arcs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "InkPage.h"
#include "StaveTableMaker.h"
#include "recog/locpage/LocArches.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/PedalLineTracer.h"

namespace cant::recog {
namespace {

// One stave (top line 200, spacing 20, two-pixel lines: thin limit 5) over a wide page; the
// line pieces are drawn three rows thick at rows 320 .. 322, well under the bottom line (280).
struct PedalPage {
  static constexpr int kRow = 320;
  explicit PedalPage(int width = 1200) : ink(width, 420) { test::AddStave(table, 50, width - 50, 200, 20, false, 2, 10); }
  // A piece from x0 to x1 (inclusive) with optional hooks rising 15 rows at its ends.
  void Piece(int x0, int x1, bool hookLeft, bool hookRight) {
    ink.Box(x0, kRow, x1, kRow + 2);
    if (hookLeft) ink.Box(x0, kRow - 15, x0 + 1, kRow + 2);
    if (hookRight) ink.Box(x1 - 1, kRow - 15, x1, kRow + 2);
  }
  // A notch over the gap between two pieces: a block above the line from the last columns of
  // the left piece to the first columns of the right one, leaving the line's rows white.
  void Notch(int leftEnd, int rightStart) { ink.Box(leftEnd - 3, kRow - 14, rightStart + 3, kRow - 1); }
  CPedalLineTracer Tracer() { return CPedalLineTracer(&ink.Encode(), &table.staves[0], 20); }
  test::InkPage ink;
  RecogStaveTable table;
};

TEST(PedalLineTracer, AThinLineWithHooksAtBothEndsIsAPedalLine) {
  PedalPage p;
  p.Piece(200, 299, true, true);
  CPedalLineTracer t = p.Tracer();
  ASSERT_TRUE(t.Check(CRect(220, 300, 280, 322)));
  EXPECT_EQ(t.Thin(), 5);
  EXPECT_EQ(t.LeftCode(), 0);
  EXPECT_EQ(t.RightCode(), 0);
  EXPECT_TRUE(t.Joints().empty());
  EXPECT_EQ(t.LineBox(), CRect(200, 305, 300, 323));
  // The trace alone: four spacings of thin columns score 1.
  PedalPage q;
  q.Piece(200, 299, true, true);
  CPedalLineTracer u = q.Tracer();
  ASSERT_TRUE(u.Confirm(CRect(220, 300, 280, 322), false, false));
  EXPECT_DOUBLE_EQ(u.TraceLine(), 1.0);
}

TEST(PedalLineTracer, LinesThatAreNoPedalLinesAreRefused) {
  struct Case {
    const char* what;
    int row;        // where the line lies
    bool hooks;
    int x0, x1;     // its columns
  } const cases[] = {
      {"over the stave", 250, true, 200, 299},
      {"above the stave", 150, true, 200, 299},
      {"without hooks", PedalPage::kRow, false, 200, 299},
      {"before the stave's first column", PedalPage::kRow, true, 0, 49},
      {"too short to be thin over four spacings", PedalPage::kRow, true, 200, 239},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PedalPage p;
    p.ink.Box(c.x0, c.row, c.x1, c.row + 2);
    if (c.hooks) {
      p.ink.Box(c.x0, c.row - 15, c.x0 + 1, c.row + 2);
      p.ink.Box(c.x1 - 1, c.row - 15, c.x1, c.row + 2);
    }
    CPedalLineTracer t = p.Tracer();
    const int mid = (c.x0 + c.x1) / 2;
    EXPECT_FALSE(t.Check(CRect(mid - 10, c.row - 20, mid + 10, c.row + 2)));
  }
}

TEST(PedalLineTracer, AHookHangingDownIsNoPedalLineEnd) {
  PedalPage p;
  p.ink.Box(200, PedalPage::kRow, 299, PedalPage::kRow + 2);
  p.ink.Box(200, PedalPage::kRow, 201, PedalPage::kRow + 15);
  p.ink.Box(298, PedalPage::kRow, 299, PedalPage::kRow + 15);
  CPedalLineTracer t = p.Tracer();
  EXPECT_FALSE(t.Check(CRect(220, 300, 280, 322)));
}

TEST(PedalLineTracer, ANotchBridgingAGapJoinsThePieceBeyond) {
  PedalPage p;
  p.Piece(200, 299, true, false);
  p.Piece(320, 419, false, true);
  p.Notch(299, 320);
  // From either piece the whole line is found with one joint in the middle of the gap.
  for (const CRect& candidate : {CRect(220, 300, 280, 322), CRect(340, 300, 400, 322)}) {
    CPedalLineTracer t = p.Tracer();
    ASSERT_TRUE(t.Check(candidate));
    EXPECT_EQ(t.LineBox(), CRect(200, 305, 420, 323));
    ASSERT_EQ(t.Joints().size(), 1u);
    EXPECT_NEAR(t.Joints()[0], 310, 1);
  }
  CPedalLineTracer t = p.Tracer();
  ASSERT_TRUE(t.Check(CRect(220, 300, 280, 322)));
  EXPECT_EQ(t.LeftCode(), 0);
  EXPECT_EQ(t.RightCode(), 2);
}

TEST(PedalLineTracer, ALongLineOfManyPiecesIsWalkedToItsEnd) {
  constexpr int kPieces = 40, kPitch = 120;
  PedalPage p(100 + kPieces * kPitch + 200);
  for (int i = 0; i < kPieces; ++i) {
    const int x0 = 200 + i * kPitch;
    p.Piece(x0, x0 + kPitch - 21, i == 0, i + 1 == kPieces);
    if (i > 0) p.Notch(x0 - 21, x0);
  }
  CPedalLineTracer t = p.Tracer();
  ASSERT_TRUE(t.Check(CRect(220, 300, 280, 322)));
  EXPECT_EQ(t.LineBox().left, 200);
  EXPECT_EQ(t.LineBox().right, 200 + kPieces * kPitch - 20);
  ASSERT_EQ(t.Joints().size(), static_cast<size_t>(kPieces - 1));
  for (int i = 1; i < kPieces; ++i) EXPECT_NEAR(t.Joints()[i - 1], 200 + i * kPitch - 10, 1);
}

TEST(PedalLineTracer, TheArcsPassGivesPedalLinesToThePage) {
  PedalPage p;
  p.Piece(200, 299, true, false);
  p.Piece(320, 419, false, true);
  p.Notch(299, 320);
  CRecogRunLengths& runs = p.ink.Encode();
  CLocPage page(&runs, &p.table, p.ink.w, p.ink.h);
  CLocArches arches(&runs, &page);
  arches.Run(p.table);
  EXPECT_TRUE(arches.Arcs().empty());
  ASSERT_EQ(page.longPedals.GetCount(), 1);
  const auto* item = static_cast<const CLocMgrLongPedal::TPedalLineItem*>(page.longPedals.GetItem(0));
  EXPECT_EQ(item->key, 0);
  EXPECT_EQ(item->rect, CRect(200, 305, 420, 323));
  ASSERT_EQ(item->steps.size(), 1u);
  EXPECT_NEAR(item->steps[0], 310, 1);
}

TEST(PedalLineTracer, TheHalvesOfALineAcrossAPeakedNotchAreOneLine) {
  // The notch as engraved: two slanted legs rising from the halves' inner ends two rows a
  // column to a peak, the line's rows white under it. The left half turns up at its inner end
  // only: no arc, no tuplet's bracket (the line runs on over the notch to a hook at either end),
  // a pedal line. A line with hooks at both ends follows a spacing after the right half.
  PedalPage p;
  p.Piece(200, 303, true, false);
  p.Piece(317, 420, false, true);
  for (int x = 303; x <= 317; ++x) {
    const int rise = 14 - std::abs(x - 310) * 2;
    p.ink.Box(x, PedalPage::kRow - rise - 2, x, PedalPage::kRow - rise + 2);
  }
  p.Piece(441, 540, true, true);
  CRecogRunLengths& runs = p.ink.Encode();
  CLocPage page(&runs, &p.table, p.ink.w, p.ink.h);
  CLocArches arches(&runs, &page);
  arches.Run(p.table);
  EXPECT_TRUE(arches.Arcs().empty());
  const auto line = [&](int left) -> const CLocMgrLongPedal::TPedalLineItem* {
    for (int i = 0; i < page.longPedals.GetCount(); ++i)
      if (page.longPedals.GetItem(i)->rect.left == left)
        return static_cast<const CLocMgrLongPedal::TPedalLineItem*>(page.longPedals.GetItem(i));
    return nullptr;
  };
  ASSERT_TRUE(line(200));
  ASSERT_TRUE(line(441));
  // The right half, less than a spacing away on the same rows, joins the left one with its
  // step under the peak; the line a spacing away stays a line of its own.
  ASSERT_TRUE(arches.AbsorbPedalLine(CRect(317, 301, 420, 321), 0));
  ASSERT_EQ(page.longPedals.GetCount(), 2);
  ASSERT_TRUE(line(200));
  EXPECT_EQ(line(200)->rect.right, 421);
  ASSERT_EQ(line(200)->steps.size(), 1u);
  EXPECT_NEAR(line(200)->steps[0], 310, 2);
  EXPECT_EQ(line(441)->rect.right, 541);
}

}  // namespace
}  // namespace cant::recog
