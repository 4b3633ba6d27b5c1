/*
 * Finds digit-like ink on the lines of six-line and four-line staves, has a caller-supplied reader
 * turn it into numbers, and gathers numbers that overlap sideways into chords. Run drives the
 * steps in a fixed order over one shared list: the search fills numbers_, reading sets each value,
 * joining merges two-digit numbers and drops unread boxes, and grouping copies what is left into
 * chords_. Joining compares list neighbours, so it depends on the search adding boxes line by line
 * and left to right. Commit is a separate later step that uses only chords_. Run appends to both
 * lists without emptying them, so Clear belongs between two passes.
 */
#include "recog/locpage/LocTabulature.h"

#include <algorithm>
#include <cstdlib>

#include "recog/driver/RecogGeometry.h"
#include "recog/driver/RecogServices.h"
#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/ChordDiagrams.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"

namespace cant::recog {

namespace {

int Mean(const std::vector<int16_t>& v) {
  if (v.empty()) return 0;
  long sum = 0;
  for (int16_t c : v) sum += c;
  return static_cast<int>(sum / static_cast<long>(v.size()));
}

bool Empty(const CRect& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

void CLocTabulature::Run(const int16_t* barWords, int staveCount, const DigitReader& reader,
                         IRecogProgress* progress) {
  SetBarTable(barWords, staveCount);
  FindNumbers(progress);
  if (progress && progress->IsCancelled()) return;
  ReadNumbers(reader);
  JoinDigits();
  GroupChords();
}

void CLocTabulature::FindNumbers(IRecogProgress* progress) {
  const RecogStaveTable* table = page_ ? page_->Staves() : nullptr;
  if (!table || !barWords_ || !runs_) return;
  // The bar table and the stave table may disagree on the number of staves, so only staves present
  // in both are searched.
  const int staves = std::clamp(std::min(staveCount_, static_cast<int>(table->staveCount)), 0, kMaxStaves);
  for (int s = 0; s < staves; ++s) {
    currentStave_ = s;
    const RecogStaveRecord& rec = table->staves[s];
    const int16_t* block = barWords_ + static_cast<size_t>(s) * kBarBlockWords;
    // Bars are read inside the stave's own block only.
    const int n = std::min<int>(block[0], (kBarBlockWords - 1 - 5) / 5);
    // With 750 words to a block the cap is (750 - 1 - 5) / 5 = 148 bars, so the last word read is
    // 5 * 148 + 5 = 745.
    for (int i = 1; i <= n; ++i) {
      const int x0 = block[5 * i + 2], x1 = block[5 * i + 5];
      CStaveLineSet a, b;
      a.x = x0;
      b.x = x1;
      CStaveLineSet::Interpolate(a, rec);
      CStaveLineSet::Interpolate(b, rec);
      // Both bar edges must show the same count of six or four lines, since line j at the left
      // edge is paired with line j at the right edge below.
      const int lines = a.lineCount;
      if ((lines != 6 && lines != 4) || b.lineCount != lines) continue;
      // The line sets' thickness value (under stave tracking the page's line spacing).
      const int d = (a.spacingHint + b.spacingHint) / 2 + 1;
      if (x1 - x0 < 2 * d) continue;
      for (int j = 0; j < lines; ++j) {
        // The band covers both ends of a slanted line plus half of d on either side. A line at row
        // 100 on the left and 104 on the right with d = 21 gives rows 90 to 114.
        const int top = std::min(a.lineY[j], b.lineY[j]) - d / 2;
        const int bottom = std::max(a.lineY[j], b.lineY[j]) + d / 2;
        FindNumbersOnLine(CRect(x0, top, x1, bottom), a.lineY[j], j);
      }
    }
    if (progress && progress->IsCancelled()) break;
  }
  currentStave_ = -1;
}

// Tells digits from the bare line by counting black pixels per column above and below it, leaving
// out the rows within h of lineRow. A band reaching outside the page is dropped whole, not
// clipped. A band 24 rows high gives h = 5, so 11 rows around the line are not counted.
void CLocTabulature::FindNumbersOnLine(const CRect& band, int lineRow, int string) {
  const int pw = page_->GetPageWidth(), ph = page_->GetPageHeight();
  if (band.left < 0 || band.top < 0 || band.right > pw || band.bottom > ph || Empty(band)) return;
  const int height = band.Height();
  const int h = height / 6 + 1;
  const std::vector<int16_t> upper =
      ClippedBlackCounts(*runs_, pw, ph, band.left, band.top, band.right, std::max(band.top, lineRow - h), false);
  const int below = std::min(band.bottom, lineRow + h + 1);
  const std::vector<int16_t> lower =
      ClippedBlackCounts(*runs_, pw, ph, band.left, below, band.right, band.bottom, false);
  // The test is strictly greater than the average, so a blank band, with a threshold of 0, yields
  // no inked column.
  const int threshold = Mean(upper) + Mean(lower);
  std::vector<CRect> candidates;
  int start = -1;
  for (int k = 0; k < band.Width(); ++k) {
    const bool inked = upper[static_cast<size_t>(k)] + lower[static_cast<size_t>(k)] > threshold;
    if (inked) {
      if (start < 0) start = k;
      continue;
    }
    if (start < 0) continue;
    const CRect box(band.left + start, band.top, band.left + k, band.bottom);
    start = -1;
    const std::vector<int16_t> rows =
        ClippedBlackCounts(*runs_, pw, ph, box.left, box.top, box.right, box.bottom, true);
    // Fewer than half of the rows may be empty: of 24 rows, 11 empty ones pass and 12 do not. This
    // drops small specks that are not as tall as a digit.
    const long empty = std::count(rows.begin(), rows.end(), int16_t{0});
    if (2 * empty < static_cast<long>(rows.size())) candidates.push_back(box);
  }
  // Pieces of one number are merged into the right-hand box, so a chain of pieces keeps growing as
  // k advances. With h = 5 and a band height of 24, boxes 10..16 and 20..28 merge: the gap is 4
  // and the joined width 18.
  for (size_t k = 0; k + 1 < candidates.size(); ++k) {
    CRect& a = candidates[k];
    CRect& b = candidates[k + 1];
    if (Empty(a)) continue;
    if (b.left - a.right <= h && b.right - a.left < height) {
      b.left = a.left;
      a = CRect();
    }
  }
  for (CRect& c : candidates) {
    if (Empty(c)) continue;
    FitNumberBox(c);
    numbers_.push_back(Number{c, currentStave_, string, -1});
  }
}

// Counts black pixels per row from half a box height above the box to half below it. For a box 24
// rows high, c = 12 and d = 48, so the box spans k = 12 to 36. The top is searched from k = 16
// upwards and the bottom from k = 32 downwards.
void CLocTabulature::FitNumberBox(CRect& box) const {
  const int c = (box.bottom - box.top) / 2;
  const int first = box.top - c;
  const int d = box.bottom - box.top + 2 * c;
  if (d < 0) return;
  const std::vector<int16_t> count = ClippedBlackCounts(*runs_, page_->GetPageWidth(), page_->GetPageHeight(),
                                                        box.left, first, box.right, first + d + 1, true);
  auto at = [&](int k) { return static_cast<double>(count[static_cast<size_t>(k)]); };
  // Top: the row above the ink, a local minimum looking upwards.
  int best = -1;
  double bestCost = 0;
  for (int k = (2 * c + d / 2) / 3; k >= 3; --k) {
    if (k + 1 > d) continue;
    if (at(k) < at(k + 1) && at(k - 1) >= at(k)) {
      // The cost grows with the distance from the old edge and with the ink in the row, so a blank
      // row costs 0 and beats any row with ink.
      const double w = std::abs(k - c) + 1;
      const double cost = w * w * at(k) * at(k);
      if (best < 0 || cost < bestCost) {
        best = k;
        bestCost = cost;
      }
    }
  }
  const int topRow = best >= 0 ? first + best : box.top;
  // Bottom: the first row under the ink, a local minimum looking downwards.
  best = -1;
  for (int k = (d / 2 + 2 * (box.bottom - first)) / 3; k <= d - 3; ++k) {
    if (k < 1) continue;
    if (at(k) < at(k - 1) && at(k + 1) >= at(k)) {
      const double w = std::abs(first + k - box.bottom) + 1;
      const double cost = w * w * at(k) * at(k);
      if (best < 0 || cost < bestCost) {
        best = k;
        bestCost = cost;
      }
    }
  }
  // The chosen rows lie just outside the ink: the top steps past its row, while the exclusive
  // bottom takes its row unchanged.
  box.top = topRow + 1;
  if (best >= 0) box.bottom = first + best;
}

void CLocTabulature::ReadNumbers(const DigitReader& reader) {
  // Without a reader every number stays at -1, and JoinDigits then removes them all.
  for (Number& n : numbers_) n.number = reader ? reader(n.box) : -1;
}

void CLocTabulature::JoinDigits() {
  auto unread = [](const Number& n) { return n.number == -1; };
  // Unread boxes go first, so that the two digits of a number become direct neighbours in the
  // list.
  std::erase_if(numbers_, unread);
  for (size_t k = 0; k + 1 < numbers_.size(); ++k) {
    Number& a = numbers_[k];
    Number& b = numbers_[k + 1];
    if (b.number == -1 || a.stave != b.stave || a.string != b.string) continue;
    const int gap = b.box.left - a.box.right;
    // A leading 1 joins the digit after it; a 2 only the 0 to 4 of the highest frets, when
    // the two stand as close as the digits of one number (two notes on a string stand apart).
    const bool teen = a.number == 1 && gap < std::max(a.box.Width(), b.box.Width());
    // With two digits 9 columns wide, 2 and 4 become 24 only at a gap of 2 or less, while a
    // leading 1 accepts a gap of up to 8.
    const bool twenty = a.number == 2 && b.number <= 4 && 3 * gap < std::min(a.box.Width(), b.box.Width());
    if (!teen && !twenty) continue;
    a.number = a.number * 10 + b.number;
    a.box.right = b.box.right;
    // The used digit is marked -1, so on the next turn it cannot act as a leading 1 or 2.
    b.number = -1;
  }
  std::erase_if(numbers_, unread);
}

void CLocTabulature::GroupChords() {
  for (const Number& e : numbers_) {
    Chord* taker = nullptr;
    for (Chord& g : chords_) {
      if (g.stave != e.stave) continue;
      const long gl = g.box.left, gr = g.box.right;
      // The number must reach more than an eighth of the chord's width into the chord. For a chord
      // from 100 to 116 it must start left of 114 and end right of 102.
      if (8L * e.box.left < 7 * gr + gl && 7 * gl + gr < 8L * e.box.right) {
        taker = &g;
        break;
      }
    }
    if (!taker) {
      chords_.push_back(Chord{e.box, e.stave, {e}});
      continue;
    }
    taker->numbers.push_back(e);
    // The box grows with each number taken, so later numbers are tested against the wider chord.
    taker->box = CRect(std::min(taker->box.left, e.box.left), std::min(taker->box.top, e.box.top),
                       std::max(taker->box.right, e.box.right), std::max(taker->box.bottom, e.box.bottom));
  }
}

void CLocTabulature::Commit(CRecogScoreBuilder& builder, int cursor) {
  currentStave_ = -1;
  for (const Chord& g : chords_) {
    if (!builder.SelectPageStave(cursor, g.stave)) continue;
    const CRecogStaveInfo* stave = builder.CursorStaveRecord(cursor);
    if (!stave) continue;
    const int chunk = builder.AddTabStem(cursor, g.box, 9, 0);
    if (chunk < 0) continue;
    const int lines = stave->lineCount;
    for (const Number& n : g.numbers) {
      if (n.number < 0) continue;
      // Strings are counted from the top here and from the bottom in the builder: on six lines,
      // string 0 becomes 5 and string 5 becomes 0.
      builder.AddTabNote(chunk, lines - n.string - 1, n.number, n.box);
    }
  }
}

void CLocTabulature::Clear() {
  numbers_.clear();
  chords_.clear();
  // The bar table belongs to the caller, so only the pointer is dropped.
  barWords_ = nullptr;
  staveCount_ = 0;
  currentStave_ = -1;
}

}  // namespace cant::recog
