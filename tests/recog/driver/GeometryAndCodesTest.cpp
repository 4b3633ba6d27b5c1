/*
 * Checks the low-level helpers of the recognition driver with small hand-computed inputs:
 * expanding packed bitmap rows to bytes, box and rectangle arithmetic, segment intersection, and
 * the numeric codes for characters and time signatures. The tests share no state and can run in
 * any order. Two rectangle forms meet here: a CRecogBox holds position and size, while CRect and
 * ShortRect hold edges whose right and bottom lie just outside the area.
 */
#include <gtest/gtest.h>

#include <vector>

#include "recog/driver/RecogBitmap.h"
#include "recog/driver/RecogGeometry.h"
#include "recog/driver/SymbolCodes.h"

namespace cant::recog {
namespace {

// Whole bytes, a partial last byte and no pixels: every pixel as its bit says, nothing written
// past the width.
TEST(RecogBitmap, BitRowsExpandToPaperAndInkBytes) {
  const std::vector<uint8_t> bits = {0xA5, 0xFF, 0x00, 0x3C};
  for (int width : {0, 1, 7, 8, 13, 16, 29, 32}) {
    // The filler 7 is neither 0 nor 255, so a write past the width shows up; at width 0 all 40
    // bytes must keep it.
    std::vector<uint8_t> out(40, 7);
    ExpandBitRow(bits.data(), width, out.data());
    for (int x = 0; x < width; ++x)
      EXPECT_EQ(out[size_t(x)], (bits[size_t(x >> 3)] & (0x80 >> (x & 7))) ? 255 : 0) << width << " " << x;
    for (size_t x = size_t(width); x < out.size(); ++x) EXPECT_EQ(out[x], 7) << width << " " << x;
  }
}

TEST(RecogBox, OverlapsAndGaps) {
  struct Case { CRecogBox a, b; int overlapH, gapV; };
  // Boxes are x, y, width, height. The gap counts from the last row of one box to the first row of
  // the other: rows 10..14 and 15..19 give 15 - 14 = 1, so 0 is left for boxes that share a row.
  const Case cases[] = {
      {{0, 10, 5, 5}, {0, 15, 5, 5}, 0, 1},   // adjacent rows
      {{0, 10, 5, 5}, {0, 14, 5, 5}, 1, 0},
      {{0, 10, 5, 5}, {0, 30, 5, 5}, 0, 16},
      {{0, 30, 5, 5}, {0, 10, 5, 5}, 0, 16},  // order does not matter
      {{0, 10, 5, 20}, {0, 12, 5, 2}, 2, 0},  // contained
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CRecogBox::OverlapHeight(c.a, c.b), c.overlapH);
    EXPECT_EQ(CRecogBox::VerticalGap(c.a, c.b), c.gapV);
    // The same along x after swapping the axes.
    const CRecogBox ax{c.a.y, 0, c.a.height, 1}, bx{c.b.y, 0, c.b.height, 1};
    EXPECT_EQ(CRecogBox::OverlapWidth(ax, bx), c.overlapH);
    EXPECT_EQ(CRecogBox::HorizontalGap(ax, bx), c.gapV);
  }
  EXPECT_EQ(CRecogBox::OverlapArea({0, 0, 10, 10}, {5, 7, 10, 10}), 5 * 3);
}

TEST(RecogBox, ConversionsRoundTrip) {
  const CRect r(3, 4, 17, 9);
  CRecogBox box;
  RectToXYWH(box, r);
  // Width is 17 - 3 = 14 and height 9 - 4 = 5, with no extra 1 because the right and bottom edges
  // are exclusive.
  EXPECT_EQ(box, (CRecogBox{3, 4, 14, 5}));
  CRect back;
  RectToLTRB(back, box);
  EXPECT_EQ(back, r);
  ShortRect s;
  BoxToShortRect(s, box);
  EXPECT_EQ(s, (ShortRect{3, 4, 17, 9}));
  CThickSegment seg;
  seg.Set(2, 9, 12, 4, 3);
  // Both end points count: columns 2..12 make 11. Rows 4..9 make 6, and thickness 3 adds two more
  // below, giving 8.
  EXPECT_EQ(seg.GetBoundingBox(), (CRecogBox{2, 4, 11, 8}));
}

TEST(RecogGeometry, ShortRectOperations) {
  const ShortRect a{0, 0, 10, 10}, b{10, 0, 20, 10}, c{5, 5, 15, 15}, e{3, 3, 3, 9};
  EXPECT_TRUE(ShortRectsOverlapHorizontally(a, b));  // touching counts
  // A rectangle of zero width overlaps nothing, even when it lies inside the other's range.
  EXPECT_FALSE(ShortRectsOverlapHorizontally(a, e));
  ShortRect out{};
  EXPECT_EQ(IntersectShortRects(out, a, c), 1);
  EXPECT_EQ(out, (ShortRect{5, 5, 10, 10}));
  // The shared edge x = 10 leaves an intersection of zero width, which counts as empty although
  // the overlap test above accepts it.
  EXPECT_EQ(IntersectShortRects(out, a, b), 0);
  EXPECT_EQ(UnionShortRects(out, a, c), 1);
  EXPECT_EQ(out, (ShortRect{0, 0, 15, 15}));
  EXPECT_EQ(UnionShortRects(out, a, e), 0);
  ShortRect m = a;
  EXPECT_EQ(OffsetShortRect(m, -2, 3), 1);
  EXPECT_EQ(m, (ShortRect{-2, 3, 8, 13}));
}

TEST(RecogGeometry, SegmentIntersection) {
  int collinear = -1;
  RecogPoint p;
  EXPECT_TRUE(SegmentsIntersect({0, 0}, {10, 10}, {0, 10}, {10, 0}, &collinear, &p));
  EXPECT_EQ(collinear, 0);
  EXPECT_EQ(p, (RecogPoint{5, 5}));
  // The endless lines would cross at (3, 3), but the second segment only starts at x = 6.
  EXPECT_FALSE(SegmentsIntersect({0, 0}, {4, 4}, {6, 0}, {10, -4}, &collinear, &p));
  // A vertical segment against a sloped one, given in either order.
  EXPECT_TRUE(SegmentsIntersect({5, -10}, {5, 10}, {10, 10}, {0, 0}, &collinear, &p));
  EXPECT_EQ(p, (RecogPoint{5, 5}));
  EXPECT_TRUE(SegmentsIntersect({0, 0}, {10, 10}, {5, 10}, {5, -10}, nullptr, &p));
  EXPECT_EQ(p, (RecogPoint{5, 5}));
  // Parallel: on one line and overlapping, or apart.
  EXPECT_TRUE(SegmentsIntersect({0, 0}, {10, 0}, {5, 0}, {20, 0}, &collinear, nullptr));
  EXPECT_EQ(collinear, 1);
  EXPECT_FALSE(SegmentsIntersect({0, 0}, {10, 0}, {0, 1}, {10, 1}, &collinear, nullptr));
  EXPECT_TRUE(CRecogBox::IntersectsSegment({10, 10, 5, 5}, 0, 12, 30, 12));
  EXPECT_FALSE(CRecogBox::IntersectsSegment({10, 10, 5, 5}, 0, 0, 30, 2));
}

TEST(SymbolCodes, CharacterPredicates) {
  // In these checks a code is the ASCII value minus 31, so digits take 17..26, capitals 34..59 and
  // small letters 66..91, with non-alphanumeric codes between them.
  EXPECT_EQ(CharCode('0'), 17);
  EXPECT_EQ(CharCode('A'), 34);
  EXPECT_EQ(CharCode('z'), 91);
  EXPECT_TRUE(IsTallCharCode(85));    // t
  EXPECT_FALSE(IsTallCharCode(72));   // g
  EXPECT_TRUE(IsTallCharCode(CharCode('Q')));
  EXPECT_TRUE(IsDescenderCharCode(75));  // j
  EXPECT_FALSE(IsDescenderCharCode(CharCode('J')));
  EXPECT_TRUE(IsDigitCode(26));
  EXPECT_FALSE(IsDigitCode(27));
  EXPECT_TRUE(IsAlnumCode(66));
  EXPECT_FALSE(IsAlnumCode(60));
  EXPECT_FALSE(IsLetterCode(17));
}

TEST(SymbolCodes, TimeSignatureTableBothWays) {
  EXPECT_EQ(TimeSignatureCode(4, 4), 130);
  EXPECT_EQ(TimeSignatureCode(6, 8), 132);
  // 0 means the pair has no code; the reverse lookup reports an unknown code as -1 instead.
  EXPECT_EQ(TimeSignatureCode(2, 3), 0);
  EXPECT_EQ(TimeSignatureCode(3, 1), 0);
  EXPECT_EQ(TimeSignatureCode(8, 8), 0);
  EXPECT_EQ(TimeSignatureFromCode(130), (TimeSignaturePair{4, 4}));
  EXPECT_EQ(TimeSignatureFromCode(156), (TimeSignaturePair{12, 8}));
  EXPECT_EQ(TimeSignatureFromCode(157), (TimeSignaturePair{-1, -1}));
  int pairs = 0;
  for (int code = 0; code < 400; ++code) {
    const auto p = TimeSignatureFromCode(code);
    if (p.numerator < 0) continue;
    ++pairs;
    // Coming back to the same code also proves that no two codes share a pair, so the count below
    // is of distinct signatures.
    EXPECT_EQ(TimeSignatureCode(p.numerator, p.denominator), code);
  }
  EXPECT_EQ(pairs, 18);
  EXPECT_EQ(TimeSignatureNumberFromCode(172), 1);
  EXPECT_EQ(TimeSignatureNumberFromCode(190), 19);
  EXPECT_EQ(TimeSignatureNumberFromCode(191), -1);
}

}  // namespace
}  // namespace cant::recog
