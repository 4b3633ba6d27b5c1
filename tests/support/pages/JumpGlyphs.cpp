/*
 * Draws labelled music glyphs on blank pages, cuts each to its ink and hands the cuts to a
 * callback. ForEachJumpGlyph draws the coda and segno itself and leaves label 2 to DrawOther, then
 * Cut trims the result. One generator, seeded once, runs through all the draws, so changing their
 * order or number changes the later blocks for the same seed.
 */
#include "support/pages/JumpGlyphs.h"

#include <algorithm>
#include <random>

namespace cant::pages {

namespace {

void DrawOther(MusicFont& font, PageBitmap& page, double s, std::mt19937& rng) {
  static const char* names[] = {"gClef",        "fClef",         "cClef",       "timeSigCommon", "timeSigCutCommon",
                                "fermataAbove", "fermataBelow",  "restQuarter", "rest16th",      "ornamentTrill",
                                "ornamentTurn", "keyboardPedalPed", "timeSig8",  "timeSig5",      "repeat1Bar",
                                "flag16thDown"};
  constexpr int kNames = sizeof(names) / sizeof(names[0]);
  // Both ends count, so with 16 names k runs from 0 to 16, and 16 falls through to the head with a
  // stem.
  std::uniform_int_distribution<int> pick(0, kNames);
  const int k = pick(rng);
  if (k < kNames) {
    font.Draw(page, names[k], 4 * s, 60, 150);
    return;
  }
  // A head with a stem piece.
  const auto head = font.Draw(page, "noteheadBlack", 4 * s, 60, 150);
  if (head)
    page.FillRect(static_cast<int>(head->right) - 2, static_cast<int>(150 - 3 * s), static_cast<int>(head->right),
                  150);
}

// The block: the page's ink box.
bool Cut(const PageBitmap& page, PageBitmap& out) {
  int left = page.Width(), right = -1, top = page.Height(), bottom = -1;
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x)
      if (page.Black(x, y)) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  // Without ink, right stays at -1, below left, and out is left untouched.
  if (right < left) return false;
  out = PageBitmap(right - left + 1, bottom - top + 1);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x)
      if (page.Black(x, y)) out.Set(x - left, y - top);
  return true;
}

}  // namespace

void ForEachJumpGlyph(MusicFont& font, uint32_t seed,
                      const std::function<void(const PageBitmap& cut, int label, bool heldOut)>& take) {
  std::mt19937 rng(seed);
  // Scales a coda or segno only: at spacing 20 its em of 80 varies from 72 to 92.
  std::uniform_real_distribution<double> size(0.9, 1.15);
  int index = 0;
  for (int round = 0; round < 8; ++round)
    for (int s = 12; s <= 25; ++s)
      for (int label = 0; label < 3; ++label)
        for (int variant = 0; variant < (label == 2 ? 4 : 2); ++variant) {
          PageBitmap page(300, 300);
          if (label == 2) DrawOther(font, page, s, rng);
          else font.Draw(page, label == 0 ? "coda" : "segno", 4 * s * size(rng), 60, 200);
          PageBitmap glyph;
          if (!Cut(page, glyph)) continue;
          // The index moves only for blocks handed on, so the 5th, 10th, 15th and so on are held
          // out.
          take(glyph, label, index++ % 5 == 4);
        }
}

}  // namespace cant::pages
