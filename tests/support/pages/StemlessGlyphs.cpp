/*
 * Draws small synthetic glyph pages, crops each to a narrow window and hands the crop to a
 * callback with its label and held-out flag. ForEachStemlessGlyph starts a fresh page per sample,
 * lets DrawOther or DrawGrace ink it, then passes it through Cut. One random generator runs
 * through all the draws, so adding or reordering a draw changes the samples after it, even for the
 * same seed.
 */
#include "support/pages/StemlessGlyphs.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace cant::pages {

namespace {

void Line(PageBitmap& page, double x0, double y0, double x1, double y1, double thick) {
  // Two samples per pixel of length leave no gaps between the stamped squares, and the + 1 keeps
  // the division below valid for a line of zero length.
  const int steps = static_cast<int>(std::hypot(x1 - x0, y1 - y0) * 2) + 1;
  for (int i = 0; i <= steps; ++i) {
    const double x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
    page.FillRect(static_cast<int>(x - thick / 2), static_cast<int>(y - thick / 2),
                  static_cast<int>(x + thick / 2) + 1, static_cast<int>(y + thick / 2) + 1);
  }
}

// A small note with its stem up: head, stem 2.2 to 2.8 spacings, optionally a flag and a slash.
void DrawGrace(MusicFont& font, PageBitmap& page, double s, std::mt19937& rng, bool slash, bool flag) {
  std::uniform_real_distribution<double> u(0, 1);
  const double scale = 0.6 + 0.1 * u(rng);
  const double em = 4 * s * scale;
  const double ox = 60, oy = 150;
  const auto head = font.Draw(page, "noteheadBlack", em, ox, oy);
  if (!head) return;
  const double stemW = std::max(1.0, s * 0.12);
  const double length = s * (2.2 + 0.6 * u(rng));
  // The stem's right edge meets the right edge of the head's ink, so the stem overlaps the head
  // instead of standing beside it.
  const double x = head->right - stemW;
  page.FillRect(static_cast<int>(x), static_cast<int>(oy - length), static_cast<int>(x + stemW) + 1,
                static_cast<int>(oy));
  if (flag) font.Draw(page, "flag8thUp", em, x, oy - length);
  if (slash)
    Line(page, x - 0.6 * s * scale * 1.6, oy - length * 0.35, x + 0.9 * s * scale * 1.6, oy - length * 0.8,
         std::max(1.0, s * 0.1));
}

void DrawOther(MusicFont& font, PageBitmap& page, double s, std::mt19937& rng) {
  static const char* names[] = {"accidentalFlat", "accidentalNatural", "accidentalSharp", "accidentalDoubleFlat",
                                "noteheadHalf", "fClef", "rest8th", "flag8thDown"};
  std::uniform_int_distribution<int> pick(0, 9);
  // 0 to 7 pick a glyph from the table, 8 a bare stroke and 9 a full-size head, each one time in
  // ten on average.
  const int k = pick(rng);
  if (k < 8) {
    font.Draw(page, names[k], 4 * s, 60, 150);
  } else if (k == 8) {
    // A plain stroke (a barline or stem piece) with no head.
    std::uniform_real_distribution<double> len(1.6, 3.0);
    page.FillRect(60, static_cast<int>(150 - len(rng) * s), 60 + std::max(2, static_cast<int>(s * 0.15)), 150);
  } else {
    // A full-size head with a short stem piece.
    const auto head = font.Draw(page, "noteheadBlack", 4 * s, 60, 150);
    if (head) page.FillRect(static_cast<int>(head->right) - 2, static_cast<int>(150 - 2.5 * s),
                            static_cast<int>(head->right), 150);
  }
}

// The cut: one hollow-head width around the tallest column, the rows with ink there.
bool Cut(const PageBitmap& page, double s, PageBitmap& out) {
  int bestX = -1, best = 0;
  for (int x = 0; x < page.Width(); ++x) {
    int n = 0;
    for (int y = 0; y < page.Height(); ++y) n += page.Black(x, y);
    // The strict comparison keeps the leftmost of equally tall columns; on a blank page bestX
    // stays -1 and the cut fails.
    if (n > best) best = n, bestX = x;
  }
  if (bestX < 0) return false;
  // Spacing 20 gives 24 columns: twelve left of bestX and twelve from it rightward. The width
  // ignores the ink's extent; only the rows are cropped to it.
  const int w = static_cast<int>(std::lround(1.18 * s));
  const int left = bestX - w / 2, right = left + w;
  int top = page.Height(), bottom = -1;
  for (int y = 0; y < page.Height(); ++y)
    for (int x = left; x < right; ++x)
      if (page.Black(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
  if (bottom < top) return false;
  out = PageBitmap(w, bottom - top + 1);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x < right; ++x)
      if (page.Black(x, y)) out.Set(x - left, y - top);
  return true;
}

}  // namespace

void ForEachStemlessGlyph(MusicFont& font, uint32_t seed,
                          const std::function<void(const PageBitmap& cut, int label, bool heldOut)>& take) {
  std::mt19937 rng(seed);
  int index = 0;
  for (int round = 0; round < 12; ++round)
    for (int s = 12; s <= 25; ++s)
      for (int label = 0; label < 3; ++label)
        for (int variant = 0; variant < (label == 0 ? 4 : 2); ++variant) {
          PageBitmap page(240, 240);
          if (label == 0) DrawOther(font, page, s, rng);
          else DrawGrace(font, page, s, rng, label == 1, variant == 0);
          PageBitmap glyph;
          if (!Cut(page, s, glyph)) continue;
          // Holds out indices 4, 9, 14 and so on; a failed cut does not advance the index. With
          // eight samples per spacing and no skips, the held-out place moves through every label
          // and variant, since 5 and 8 share no factor.
          take(glyph, label, index++ % 5 == 4);
        }
}

}  // namespace cant::pages
