/*
 * Reads time signatures by counting ink in the columns and rows of small bands placed relative to
 * the five stave lines. The central search takes one stave from the end of its key signature and
 * tries cut time, common time, then two stacked numbers. The vote runs it over the staves of a
 * system and settles one result; the barline scan runs it after looking for naturals and a new
 * key. Codes are 0 for nothing, a value below 256 for a symbol, and numerator times 256 plus
 * denominator for numbers. Counts live in shared buffers that the next count overwrites.
 */
#include "recog/times/TimeSignPasses.h"

#include <algorithm>
#include <array>
#include <climits>

#include "recog/driver/PageContext.h"
#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocManagers.h"
#include "recog/locpage/LocMgrTimeSign.h"
#include "recog/times/BandCounts.h"
#include "recog/times/KeySignatureSearch.h"

namespace cant::recog {

namespace {

CRect ToRect(const ShortRect& r) { return CRect(r.left, r.top, r.right, r.bottom); }

// Puts the stave cursor back where a pass found it.
struct CursorKeeper {
  RecogStaveTable* table;
  int stave;
  // A null table gives stave 0 and a destructor that does nothing, so a pass can create the keeper
  // before it knows whether there is a table.
  explicit CursorKeeper(RecogStaveTable* t) : table(t), stave(t ? t->currentStave : 0) {}
  ~CursorKeeper() {
    if (table) table->SelectStave(stave);
  }
};

// Winner of a tally of 20: from 1, each later value with a count at least the winner's.
int TallyWinner(const std::array<int, 20>& t) {
  // Starting from 1 keeps value 0 out of the vote. Ties go to the larger value, so equal counts
  // for 3 and 4 give 4. An empty tally gives 19 with a count of 0, so the winner's count must be
  // tested before the winner is used.
  int w = 1;
  for (int v = 2; v < 20; ++v)
    if (t[static_cast<size_t>(v)] >= t[static_cast<size_t>(w)]) w = v;
  // An 8 or 9 that merely ties with 3 gives way to 3, against the rule that the larger value wins
  // a tie.
  if ((w == 8 || w == 9) && t[3] == t[static_cast<size_t>(w)]) w = 3;
  return w;
}

}  // namespace

// u_ is the unit for stroke widths and small gaps in the tests below. Holding it at 1 or more
// keeps limits such as 2 * u_ from becoming zero at a low resolution.
CTimeSignPasses::CTimeSignPasses(CRecogPageContext& ctx)
    : ctx_(ctx), u_(std::max<int>(1, ctx.sixtyFourthInch)), digits_(ctx) {}

// The counts stay in cols_, where Col() reads them, until the next Columns call overwrites them.
// Rows() fills rows_ instead, so rows can be counted in between without losing the columns.
CTimeSignPasses::Counts CTimeSignPasses::Columns(int left, int top, int right, int bottom) {
  return CountBandColumns(ctx_.runLengths, cols_, left, top, right, bottom);
}

CTimeSignPasses::Counts CTimeSignPasses::Rows(int left, int top, int right, int bottom) {
  return CountBandRows(ctx_.runLengths, rows_, left, top, right, bottom);
}

// Checks for a missing table and a stave number outside it before moving the cursor, so callers
// may pass a number unchecked and test the result.
bool CTimeSignPasses::SelectStave(int stave) {
  return ctx_.staveTable && stave >= 0 && stave < ctx_.staveTable->staveCount && ctx_.staveTable->SelectStave(stave);
}

CStaveLineSet CTimeSignPasses::LinesAt(int stave, int x) const { return StaveLinesAt(ctx_.staveTable, stave, x); }

std::vector<std::vector<int>> CTimeSignPasses::Systems() const {
  std::vector<std::vector<int>> systems;
  if (!ctx_.staveTable) return systems;
  const int n = std::min<int>(ctx_.staveTable->staveCount, kMaxStaves);
  for (int i = 0; i < n; ++i) {
    // Bit 4 of a stave's joinFlags ties it to the next stave: flags 4, 0, 0 give staves 0 and 1 as
    // one system and stave 2 as another. The test for an empty list must come first, as it keeps
    // stave 0 from reading the entry before it.
    if (systems.empty() || !(ctx_.staveTable->staves[i - 1].joinFlags & 4)) systems.emplace_back();
    systems.back().push_back(i);
  }
  return systems;
}

// ---------------------------------------------------------------------------------------------
// The vote

void CTimeSignPasses::VoteTimeSignatures(std::vector<CStaveStartRegions>& regions, const std::vector<int>& keyResults,
                                         std::vector<int>& codes, std::vector<int>& startX, CLocMgrTimeSign* manager) {
  // Goes system by system: search the staves one by one, tally the readings, check a winning
  // symbol on the page, then hand regions and result to the manager. The size of regions sets the
  // number of staves; keyResults may be shorter, and manager may be null.
  const size_t staves = regions.size();
  codes.assign(staves, 0);
  startX.assign(staves, INT_MIN);
  auto keyCount = [&](size_t w) {
    // The low byte is the number of signs in the key. It also picks one of the regions 0 to 7, so
    // a larger count is treated as no key.
    const int k = w < keyResults.size() ? (keyResults[w] & 0xFF) : 0;
    return k > 7 ? 0 : k;
  };
  for (const std::vector<int>& system : Systems()) {
    std::vector<size_t> ws;
    for (int w : system)
      if (static_cast<size_t>(w) < staves) ws.push_back(static_cast<size_t>(w));
    if (ws.empty()) continue;
    const int n = static_cast<int>(ws.size());
    // The vote and the symbol check below can clear entries of codes. found keeps what the stave's
    // own search returned, which later tells whose region holds a real position.
    std::vector<int> found(ws.size(), 0);
    for (size_t i = 0; i < ws.size(); ++i) {
      const size_t w = ws[i];
      CStaveStartRegions& r = regions[w];
      r.Chosen() = r.regions[static_cast<size_t>(keyCount(w))];
      codes[w] = FindTimeSignature(r.Chosen(), static_cast<int>(w));
      if (codes[w] == 0) r.Chosen() = r.regions[static_cast<size_t>(keyCount(w))];
      // INT_MIN stays in place for a stave with no reading, which sets it apart from a start at x
      // = 0.
      if (codes[w] >= 1) startX[w] = r.Chosen().left;
      found[i] = codes[w];
    }
    std::array<int, 20> nums{}, dens{}, singles{};
    for (size_t w : ws) {
      // Numerator and denominator are tallied apart, so a stave that misread one number still
      // supports the other. Readings of 3/4, 3/8 and 4/4 give 3 two votes and 4 two votes, hence
      // 3/4. A code of 0 lands in singles[0], which cannot win.
      const int c = codes[w];
      if (c > 255) {
        if ((c >> 8) < 20) ++nums[static_cast<size_t>(c >> 8)];
        if ((c & 255) < 20) ++dens[static_cast<size_t>(c & 255)];
      } else if (c < 20) {
        ++singles[static_cast<size_t>(c)];
      }
    }
    const int wn = TallyWinner(nums), wd = TallyWinner(dens);
    int ws1 = 1;
    for (int v = 2; v < 20; ++v)
      if (singles[static_cast<size_t>(v)] >= singles[static_cast<size_t>(ws1)]) ws1 = v;
    const int cn = nums[static_cast<size_t>(wn)], cd = dens[static_cast<size_t>(wd)], cs = singles[static_cast<size_t>(ws1)];
    int symbol = 0, numerator = 0, denominator = 0;
    // A symbol goes first when it has more votes than the numerator or than the denominator, but
    // it then needs half the staves, rounded up: 3 of 5. If it falls short, the numbers are not
    // tried and the system stays undecided.
    if (cs > cn || cs > cd) {
      if (cs >= 1 && cs >= (n + 1) / 2) symbol = ws1;
    } else if (cn >= 1 && cd >= 1 && (wn != 8 || cn + cd > std::min(n, 2))) {
      // A numerator of 8 needs more support than other values: with two or more staves, its votes
      // and the denominator's must total at least 3, so a single stave reading 8 over something is
      // not enough.
      numerator = wn;
      denominator = wd;
    }
    const bool decided = symbol != 0 || numerator != 0;
    int refX = INT_MIN;
    if (symbol != 0) {
      for (size_t w : ws)
        if ((codes[w] & 255) == symbol && startX[w] != INT_MIN) {
          refX = startX[w];
          break;
        }
    } else if (decided) {
      // The reference is the first stave that read exactly the winning pair. The pair may have
      // been put together from different staves, so failing that the first stave with one of the
      // two numbers right serves.
      for (size_t w : ws)
        if (codes[w] == (numerator << 8 | denominator) && startX[w] != INT_MIN) {
          refX = startX[w];
          break;
        }
      if (refX == INT_MIN)
        for (size_t w : ws)
          if (codes[w] > 255 && ((codes[w] >> 8) == numerator || (codes[w] & 255) == denominator)) {
            refX = startX[w];
            break;
          }
    }
    if (!decided)
      for (size_t w : ws) codes[w] = 0;
    // Starts turn from page positions into offsets from the reference stave: 412 against a
    // reference of 410 becomes 2. Staves without a reading keep INT_MIN, and an undecided system
    // has no reference, so its starts stay as they are.
    if (refX != INT_MIN)
      for (size_t w : ws)
        if (startX[w] != INT_MIN) startX[w] -= refX;
    if (symbol != 0) {
      // Every stave checked for the symbol over the union of what was found.
      ShortRect united{};
      bool any = false;
      for (size_t i = 0; i < ws.size(); ++i) {
        if (found[i] == 0) continue;
        const ShortRect& c = regions[ws[i]].regions[8];
        if (!any) united = c;
        else UnionShortRects(united, united, c);
        any = true;
      }
      if (any) {
        // The loop below selects one stave after another; the keeper restores the cursor when this
        // block ends.
        CursorKeeper keep(ctx_.staveTable);
        const int left = std::max(0, united.left - 2 * u_);
        const int right = std::min<int>(ctx_.pageFormat.width, united.right + 2 * u_);
        for (size_t w : ws) {
          SelectStave(static_cast<int>(w));
          CStaveLineSet lines = LinesAt(static_cast<int>(w), left);
          if (lines.lineCount < 5) {
            codes[w] = 0;
            continue;
          }
          // Left and right are common to the system, while top and bottom follow this stave's own
          // lines with a margin of 2 * u_.
          const ShortRect r = MakeShortRect(left, std::max(0, lines.lineY[0] - 2 * u_), right,
                                       std::min<int>(ctx_.pageFormat.height, lines.lineY[4] + 2 * u_));
          const bool ok = symbol == kTimeCutTime ? CheckCutTime(r, lines) : CheckCommonTime(r, lines);
          if (!ok) codes[w] = 0;
        }
      }
    }
    int remaining = 0;
    for (size_t w : ws)
      if (codes[w] != 0) ++remaining;
    // At least a quarter of the staves must still carry a code: 1 of 4, but 2 of 5. An undecided
    // system has none left, so it also takes this path and nothing is added to the manager.
    if (remaining * 4 < n) {
      for (size_t w : ws) {
        ShortRect& c = regions[w].Chosen();
        const int k = keyCount(w);
        // The region shrinks to zero width at the right edge of the key signature. Where no key
        // was read, the right edge of region 0 is stored negated instead.
        const int x = (w < keyResults.size() && keyResults[w] != 0) ? regions[w].regions[static_cast<size_t>(k)].right
                                                                    : -regions[w].regions[0].right;
        c.left = c.right = static_cast<int16_t>(x);
      }
      continue;
    }
    // Staves whose own search found nothing borrow left and right from the first stave that found
    // something. Their top and bottom stay their own.
    ShortRect templ{};
    for (size_t i = 0; i < ws.size(); ++i)
      if (found[i] != 0) {
        templ = regions[ws[i]].Chosen();
        break;
      }
    for (size_t i = 0; i < ws.size(); ++i) {
      ShortRect& c = regions[ws[i]].Chosen();
      if (found[i] == 0) {
        c.left = templ.left;
        c.right = templ.right;
      }
      // The first stave of the system is flagged. A symbol is passed in the denominator's place
      // with a numerator of 0.
      if (manager)
        manager->AddStaveSignature(i == 0, static_cast<int>(ws[i]), ToRect(c), symbol != 0 ? 0 : numerator,
                                   symbol != 0 ? symbol : denominator);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Checks

int CTimeSignPasses::PassesBarlineVeto(const ShortRect& rect, int stave) {
  // Returns 0 when the ink looks like a single or double barline and the nonzero 1028 otherwise,
  // so the result is meant to be compared with 0.
  const CStaveLineSet lines = LinesAt(stave, rect.left);
  const int H = lines.lineCount >= 5 ? lines.lineY[4] - lines.lineY[0] : 0;
  ShortRect r = rect;
  ctx_.InflateRectClipped(r, u_, 0);
  const Counts c = Columns(r.left, r.top, r.right, r.bottom);
  // A barline spans the stave. With H = 80, a tallest column of 70 or less rules one out at once.
  if (c.maximum <= H - H / 8) return 1028;
  // The first two runs of columns above the mean, with their peaks.
  int runs = 0, width[2] = {0, 0}, peak[2] = {0, 0};
  int i = 0;
  while (i < c.size && runs < 2) {
    while (i < c.size && Col(i) <= c.mean) ++i;
    if (i >= c.size) break;
    const int s = i;
    while (i < c.size && Col(i) > c.mean) {
      peak[runs] = std::max(peak[runs], Col(i));
      ++i;
    }
    width[runs++] = i - s;
  }
  // A single run counts as a barline when narrower than u_. For a pair only the second run's width
  // is limited, so a thick line followed by a thin one also counts; both must peak above three
  // quarters of the maximum. The walk stops at two runs, so a count of 2 can also mean more.
  const int strong = c.maximum - c.maximum / 4;
  if (runs >= 1) {
    if (width[0] < u_ && runs == 1 && peak[0] > strong) return 0;
    if (runs == 2 && width[1] < u_ + u_ / 2 && peak[0] > strong && peak[1] > strong) return 0;
  }
  return 1028;
}

// Tells whether a stroke is part of a printed number. The stroke is grown sideways over
// neighbouring ink into a box, the box is tested for size and for white above and below, and then
// both halves must read as a plausible signature.
bool CTimeSignPasses::IsDigitStroke(int stave, const ShortRect& stroke) {
  CursorKeeper keep(ctx_.staveTable);
  const CStaveLineSet L = LinesAt(stave, (stroke.left + stroke.right) / 2);
  if (L.lineCount != 5) return false;
  const int y0 = L.lineY[0], y4 = L.lineY[4], H = y4 - y0, s = H / 4;
  if (s < 4 || stroke.right <= stroke.left) return false;
  const int pageW = ctx_.pageFormat.width;
  // Only the stave's start is searched: clef, key and signature there take up to fourteen
  // spaces. Further on, the bars of a C clef change can read as digits, and the clef-change
  // search finds that clef from the barline the barline stage made of them.
  if (!ctx_.staveTable || stave < 0 || stave >= ctx_.staveTable->staveCount) return false;
  if (stroke.left >= ctx_.staveTable->staves[stave].samples[0].x + 14 * s) return false;
  const int wl = std::max(0, stroke.left - 4 * s), wr = std::min(pageW, stroke.right + 4 * s);
  if (wr - wl <= stroke.right - stroke.left) return false;
  const Counts c = Columns(wl, y0, wr, y4 + 1);
  // Paper columns hold the stave lines' ink alone; digits of one number stand a hair apart.
  const int paper = c.minimum + std::max(1, s / 8);
  const int gapLimit = std::max(1, s / 5);
  int a = stroke.left - wl, b = stroke.right - 1 - wl;
  for (int i = a - 1, gap = 0; i >= 0; --i) {
    if (Col(i) > paper) a = i, gap = 0;
    else if (++gap > gapLimit) break;
  }
  for (int i = b + 1, gap = 0; i < c.size; ++i) {
    if (Col(i) > paper) b = i, gap = 0;
    else if (++gap > gapLimit) break;
  }
  // Ink running on to the window's edge is more than a signature.
  if (a <= 0 || b >= c.size - 1) return false;
  const int left = wl + a, right = wl + b + 1;
  // One and a half to five spaces: for s = 20 the box must be 30 to 100 columns wide, which leaves
  // out a lone thin stroke.
  if (right - left < s + s / 2 || right - left > 5 * s) return false;
  const int e16 = (H + 8) / 16;
  const int above = y0 - (H + 4) / 8, below = y4 + (H + 4) / 8;
  // A minimum of 0 means that the band has at least one row without ink, so nothing runs through
  // it. With H = 80 the upper band lies 5 to 15 rows above the top line.
  if (Rows(left - u_, above - e16, right + u_, above + e16).minimum != 0 ||
      Rows(left - u_, below - e16, right + u_, below + e16).minimum != 0)
    return false;
  if (!SelectStave(stave)) return false;
  // Both numbers as printed: a denominator the signature reader would take a 3, 6 or 9 for an
  // 8 for is no signature here (the bowls of a C clef read so).
  ShortRect upper, lower;
  std::array<int, 5> lines{};
  // The box begins one row inside the outer lines. The split also fills in five line positions;
  // the middle one, lines[2], bounds both numbers.
  digits_.SplitTimeSignatureBox(MakeShortRect(left, y0 + 1, right, y4 - 1), upper, lower, lines);
  const int numerator = digits_.ReadTimeSignatureNumber(upper, lines[0], lines[1], lines[2]);
  const int denominator = digits_.ReadTimeSignatureNumber(lower, lines[2], lines[3], lines[4]);
  static constexpr int kDenominators[] = {2, 4, 8, 16, 32};
  return numerator > 0 && numerator <= 32 &&
         std::find(std::begin(kDenominators), std::end(kDenominators), denominator) != std::end(kDenominators);
}

// Takes the first run of columns at the full maximum as the stroke and asks for enough ink to its
// left. The tallest columns of the upper and lower halves must then fall on that same stroke. L
// must hold five lines.
bool CTimeSignPasses::CheckCutTime(const ShortRect& R, const CStaveLineSet& L) {
  const int y0 = L.lineY[0], y2 = L.lineY[2], y3 = L.lineY[3], y4 = L.lineY[4];
  const int H = y4 - y0;
  const int h = (u_ + 1) / 2;
  Counts c = Columns(R.left, R.top, R.right, R.bottom);
  // The tallest column must hold three spaces of ink, 60 rows when a space is 20.
  if (c.maximum < y3 - y0) return false;
  int xs = 0;
  while (xs < c.size && Col(xs) != c.maximum) ++xs;
  int w1 = 0;
  while (xs + w1 < c.size && Col(xs + w1) == c.maximum) ++w1;
  int leftMax = 0;
  for (int i = 0; i < xs; ++i) leftMax = std::max(leftMax, Col(i));
  if (leftMax < (H + 4) / 4) return false;
  // A run belongs to the stroke if it starts within it, or if it starts to the left, reaches it
  // and does not end beyond its right side. The stroke is taken as at least h wide, so a
  // one-column maximum still leaves some tolerance.
  auto onStroke = [&](int x, int w) {
    if (x >= xs && x <= xs + std::max(h, w1)) return true;
    return x < xs && x + std::max(w, h) >= xs && x + w <= xs + std::max(h, w1);
  };
  // Counts again and so overwrites the columns of the whole box; xs, w1 and leftMax have to be
  // taken before the first call.
  auto tallest = [&](int top, int bottom, int& at, int& run) {
    const Counts k = Columns(R.left, top, R.right, bottom);
    at = 0;
    while (at < k.size && Col(at) != k.maximum) ++at;
    run = 0;
    while (at + run < k.size && Col(at + run) == k.maximum) ++run;
    return k.maximum;
  };
  int xu = 0, w2 = 0;
  const int t2 = tallest(y0 - (H + 4) / 8, y2, xu, w2);
  const int e16 = (H + 8) / 16;
  // With H = 80 the tallest upper column must hold 5 to 45 rows. The band is 50 rows high, so a
  // column that fills it, as a longer line would, fails.
  if (t2 < e16 || t2 > e16 + (H + 1) / 2 || !onStroke(xu, w2)) return false;
  int xl = 0, w3 = 0;
  tallest(y2, y4 + (H + 4) / 8, xl, w3);
  return onStroke(xl, w3);
}

// Accepts a sign confined to the two middle spaces: the outer spaces must be nearly blank, the
// left half must have ink in all its rows, and the lower right must have uneven columns. L must
// hold five lines.
bool CTimeSignPasses::CheckCommonTime(const ShortRect& R, const CStaveLineSet& L) {
  const int y0 = L.lineY[0], y1 = L.lineY[1], y2 = L.lineY[2], y3 = L.lineY[3], y4 = L.lineY[4];
  const int H = y4 - y0;
  const int e = (H + 8) / 16, e8 = (H + 4) / 8;
  if (Rows(R.left, y0 + e, R.right, y1 - e).mean != 0) {
    // A stave line lying slightly off its computed place can leave ink in these rows, so they are
    // tried once more a quarter of u_ higher before the sign is refused.
    const int up = (u_ + 2) / 4;
    if (Rows(R.left, y0 + e - up, R.right, y1 - e - up).mean != 0) return false;
  }
  Counts c = Columns(R.left, y0 + e8, R.right, y1);
  // A narrow mark may vanish in the mean of the rows, but it shows here as a column more than 4
  // above the mean.
  if (c.maximum > c.mean + 4) return false;
  if (Rows(R.left, y3 + e, R.right, y4 - e).mean != 0) return false;
  c = Columns(R.left, y3, R.right, y4 - e8);
  if (c.maximum > c.mean + 4) return false;
  if (Rows(R.left, y1 + e, R.right, y3 - e).mean < e) return false;
  const int mid = (R.left + R.right) / 2;
  c = Columns(mid, y2 + e, R.right, y3);
  if (c.maximum < c.mean + 2) return false;
  // The closed back of a C puts ink in all rows of the left half; one blank row in either middle
  // space fails the check.
  if (Rows(R.left, y1, mid, y2).minimum <= 0) return false;
  return Rows(R.left, y2, mid, y3).minimum > 0;
}


// ---------------------------------------------------------------------------------------------
// The search on one stave

int CTimeSignPasses::FindTimeSignature(ShortRect& region, int stave) {
  // The search begins at the right edge of region. On success region becomes the box of the sign;
  // a failed search leaves it as it came in.
  CursorKeeper keep(ctx_.staveTable);
  if (!SelectStave(stave)) return 0;
  const ShortRect entry = region;
  const int pageW = ctx_.pageFormat.width;
  CStaveLineSet L = LinesAt(stave, region.left);
  if (L.lineCount < 5) return 0;
  int y0 = L.lineY[0], y1 = L.lineY[1], y2 = L.lineY[2], y3 = L.lineY[3], y4 = L.lineY[4];
  const int H = y4 - y0;
  if (H <= 0) return 0;
  const int e16 = (H + 8) / 16;
  // 1. Where the ink starts after the region.
  const int wl = region.right + 2 * u_;
  // The window reaches two stave heights past the region and starts 2 * u_ after it, clear of the
  // ink at its edge. If f is still wr after the loop, no strong column was found.
  const int wr = std::min(region.right + 2 * H, pageW - u_);
  if (wl < wr) {
    Counts c = Columns(wl, y1, wr, y3);
    int f = wr;
    for (int i = 0; i < c.size; ++i)
      if (Col(i) > c.maximum - c.maximum / 4 && c.maximum > 0) {
        f = wl + i;
        break;
      }
    if (f < wr) {
      // 2. The first run of strong columns.
      const int wl2 = std::max(wl, f - H / 4);
      const int wr2 = std::min(f + H / 2, pageW);
      // A stave may slope or bend, so the lines are taken again at the new x. Step 5 goes back to
      // the entry region and takes them there once more.
      L = LinesAt(stave, wl2);
      y0 = L.lineY[0], y1 = L.lineY[1], y2 = L.lineY[2], y3 = L.lineY[3], y4 = L.lineY[4];
      c = Columns(wl2, y1, wr2, y3);
      int v = std::min(Col(f - wl2) + 1, c.maximum - c.maximum / 4);
      int x = f;
      // The threshold climbs to three quarters of the tallest column met: a column of 40 raises it
      // to 30. The run thus ends at a clear drop and not at a fixed height. Its final value is
      // kept for the gap search in step 4.
      while (x < wr2 && Col(x - wl2) > v) {
        v = std::max(v, Col(x - wl2) - Col(x - wl2) / 4);
        ++x;
      }
      const int e = std::max(f, x - 1);
      const int walkV = v;
      const int bandTop = y1 - (H + 4) / 8, bandBottom = y3 + (H + 4) / 8;
      const Counts band = Columns(wl2, bandTop, wr2, bandBottom);
      const int bandH = bandBottom - bandTop;
      const int T = band.maximum;
      bool skipCommon = false;
      // 3. A stroke through the band: cut time.
      if (T >= bandH - H / 8) {
        // The band's columns are copied because the count to the right of the stroke, further
        // down, overwrites the buffer.
        std::vector<int16_t> bc(cols_.begin(), cols_.begin() + band.size);
        auto at = [&](int i) { return i >= 0 && i < band.size ? bc[static_cast<size_t>(i)] : 0; };
        int xs = 0;
        while (xs < band.size && at(xs) != T) ++xs;
        int sl = xs, thr = T / 2;
        // The stroke is widened from its tallest column. A neighbour must reach half of T at
        // first, then three quarters of the tallest neighbour taken in so far on that side.
        while (sl - 1 >= 0 && at(sl - 1) >= thr) {
          --sl;
          thr = std::max(thr, at(sl) - at(sl) / 4);
        }
        int sr = xs;
        thr = T / 2;
        while (sr + 1 < band.size && at(sr + 1) >= thr) {
          ++sr;
          thr = std::max(thr, at(sr) - at(sr) / 4);
        }
        const int strokeL = wl2 + sl, strokeR = wl2 + sr;
        // The stroke must stand clear to the right of the first run, which is then the back of the
        // C, and be thinner than 2 * u_.
        if (strokeL > e && strokeR - strokeL + 1 < 2 * u_) {
          const int from = strokeR + u_ / 2 + 1;
          const Counts k = Columns(from, bandTop, wr, bandBottom);
          int i = 0;
          while (i < k.size && Col(i) < H / 4) ++i;
          if (i < k.size) {
            int t = H / 4;
            int j = i;
            while (j < k.size && Col(j) >= t) {
              t = std::max(t, Col(j) - Col(j) / 4);
              ++j;
            }
            const int ns = from + i, ne = from + j - 1;
            const int m01 = (y0 + y1) / 2, m34 = (y3 + y4) / 2;
            const Counts a = Rows(f, m01 - e16, ne + 1, m01 + e16);
            const Counts b = Rows(f, m34 - e16, ne + 1, m34 + e16);
            const int lim = u_ + (u_ + 1) / 2;
            // In the outer spaces little more than the stroke itself may cross, so both the
            // minimum and the mean row stay under one and a half u_.
            const bool thin = a.minimum < lim && a.mean < lim && b.minimum < lim && b.mean < lim;
            // The part right of the stroke needs a blank row between the second and fourth lines:
            // the opening of the C.
            if (thin && Rows(ns, y1, ne + 1, y3).minimum == 0) {
              region = MakeShortRect(f, bandTop, ne + 1, bandBottom);
              return kTimeCutTime;
            }
          }
        }
        // A stroke this close to the full band cannot belong to a plain C, so the common-time test
        // is passed over and the search goes on to the numbers.
        if (T >= bandH - H / 16) skipCommon = true;
      }
      // 4. Common time: a short gap and a second run close after the first.
      if (!skipCommon) {
        c = Columns(wl2, y1, wr, y3);
        int t = walkV;
        int i = e + u_ / 2 + 1 - wl2;
        while (i < c.size && Col(i) <= t) {
          // In the gap the threshold falls to twice the lowest column seen. From 30, a gap column
          // of 6 brings it to 12, and a column of 14 then starts the second run. A blank gap
          // column brings it to 0, so any ink will do.
          t = std::min(t, 2 * Col(i));
          ++i;
        }
        const int ns = wl2 + i;
        while (i < c.size && Col(i) > t) ++i;
        const int ne = wl2 + i - 1;
        // With H = 80 the gap may be at most 20 columns and the whole sign at most 40 from first
        // to last column.
        if (e > f && ns > e && ne > ns && ns - e <= (H + 2) / 4 && ne - f <= (H + 1) / 2) {
          const int m01 = (y0 + y1) / 2, m12 = (y1 + y2) / 2, m23 = (y2 + y3) / 2, m34 = (y3 + y4) / 2;
          const int l = f - u_, r = ne + 1 + u_;
          const Counts a = Rows(l, m01 - e16, r, m01 + e16);
          const Counts b = Rows(l, m34 - e16, r, m34 + e16);
          bool ok = a.minimum == 0 && a.mean < u_ && b.minimum == 0 && b.mean < u_;
          if (ok) {
            // The inner spaces are the reverse of the outer ones: no row may hold u_ or less,
            // since the C's back crosses them all.
            const Counts p = Rows(l, m12 - e16, r, m12 + e16);
            const Counts q = Rows(l, m23 - e16, r, m23 + e16);
            ok = p.minimum > u_ && p.mean > u_ && q.minimum > u_ && q.mean > u_;
          }
          if (ok) {
            const int h1 = 2 * e16;
            ok = Columns(f - u_, m12 - e16, f + 2 * u_, m12 + e16).maximum > h1 / 2 &&
                 Rows(f - 2 * u_, m23 - e16, f + 3 * u_, m23 + e16).maximum > h1 / 2;
          }
          if (ok) {
            // The right end must be open, shown by a blank row. If there is none, the sign still
            // passes when the upper space holds more ink there than the lower one, by peak and by
            // mean.
            bool common = Rows(ne + 1 - 2 * u_, y1, ne + 1 + u_, y3).minimum == 0;
            if (!common) {
              const Counts p = Rows(ne + 1 - 2 * u_, m12 - e16, ne + 1 + u_, m12 + e16);
              const Counts q = Rows(ne + 1 - 2 * u_, m23 - e16, ne + 1 + u_, m23 + e16);
              common = p.maximum > q.maximum && p.mean > q.mean;
            }
            if (common) {
              region = MakeShortRect(f, y1, ne + 1, y3);
              return kTimeCommonTime;
            }
          }
        }
      }
    }
  }
  // 5. Two stacked numbers.
  region = entry;
  L = LinesAt(stave, region.left);
  y0 = L.lineY[0], y1 = L.lineY[1], y2 = L.lineY[2], y3 = L.lineY[3], y4 = L.lineY[4];
  if (wl >= wr) return 0;
  const Counts cu = Columns(wl, y0, wr, y2);
  // The upper and lower halves are profiled separately and copied, since the second count
  // overwrites the first.
  std::vector<int16_t> up(cols_.begin(), cols_.begin() + cu.size);
  const Counts cl = Columns(wl, y2, wr, y4);
  std::vector<int16_t> lo(cols_.begin(), cols_.begin() + cl.size);
  const int n = static_cast<int>(up.size());
  // Finds the next run of columns holding more than a quarter of the stave height. s reaches n
  // when there is none, which ends the loop below.
  auto nextRun = [&](const std::vector<int16_t>& p, int from, int& s, int& e) {
    s = from;
    while (s < n && p[static_cast<size_t>(s)] <= H / 4) ++s;
    e = s;
    while (e + 1 < n && p[static_cast<size_t>(e + 1)] > H / 4) ++e;
  };
  int su = 0, eu = 0, sl = 0, el = 0;
  nextRun(up, 0, su, eu);
  nextRun(lo, 0, sl, el);
  for (int round = 0; su < n && sl < n && (round == 0 || (eu < n && el < n)); ++round) {
    // The two numbers stand one above the other, so their runs must start within one space of each
    // other.
    if (std::abs(su - sl) < H / 4) {
      const int mid = wl + (su + sl) / 2;
      const int rl = std::max(wl, mid - H / 4);
      const int rr = std::min(pageW, wl + (eu + el) / 2 + H / 2 + 1);
      const Counts c = Columns(rl, y0, rr, y4);
      // The border between paper and ink lies at one and a half times the minimum or midway
      // between minimum and mean, whichever is larger: 10 and 30 give 20.
      const int V = std::max(c.minimum + c.minimum / 2, (c.minimum + c.mean) / 2);
      int dl = mid - rl, dr = mid - rl;
      while (dl - 1 >= 0 && Col(dl - 1) > V) --dl;
      while (dr + 1 < c.size && Col(dr + 1) > V) ++dr;
      // A box narrower than a space may be one thin digit of a longer number. A neighbour within 3
      // * u_ is taken in if it is wide enough and ends soon enough; otherwise the box is simply
      // widened by 3 * u_, up to the window's end.
      if (dr - dl + 1 < H / 4) {
        int s = dr + 1;
        while (s < c.size && s <= dr + 3 * u_ && Col(s) <= V) ++s;
        int e = s;
        while (e + 1 < c.size && Col(e + 1) > V) ++e;
        if (s < c.size && s <= dr + 3 * u_ && e < dr + 3 * u_ + 2 * u_ && e - s + 1 >= H / 8) dr = e;
        else dr = std::min(c.size - 1, dr + 3 * u_);
      }
      const int left = rl + dl, right = rl + dr + 1;
      bool ok = right - left >= H / 8;
      const int bl = left - u_, br = right + u_;
      if (ok) {
        const int above = y0 - (H + 4) / 8, below = y4 + (H + 4) / 8;
        ok = Rows(bl, above - e16, br, above + e16).minimum == 0 && Rows(bl, below - e16, br, below + e16).minimum == 0;
      }
      if (ok) {
        // Each of the four spaces should hold digit ink. For u_ = 8 the limits are 3 and 7: a mean
        // of 7 or less, or a peak of 11 or less, makes a space weak, as does a small minimum with
        // a mean up to 16. The minimum test is one stricter in the upper space of each number.
        const int c0 = u_ / 2 - (u_ + 4) / 8;
        const int weakMean = u_ - (u_ + 4) / 8;
        const int ys[4] = {(y0 + y1) / 2, (y1 + y2) / 2, (y2 + y3) / 2, (y3 + y4) / 2};
        for (int k = 0; k < 4 && ok; ++k) {
          const int z = (k % 2 == 0) ? 1 : 0;
          auto weak = [&](const Counts& b) {
            return (b.minimum + z <= c0 && b.mean <= 2 * u_) || b.mean <= weakMean || b.maximum <= c0 + u_;
          };
          const Counts b = Rows(bl, ys[k] - e16, br, ys[k] + e16);
          if (!weak(b)) continue;
          // A space that is weak by its minimum alone gets a second try with the band moved one
          // row, down in the upper space of a number and up in the lower one. Too little ink
          // overall fails at once.
          if (b.mean > weakMean && b.maximum > c0 + u_) {
            const int dy = z == 1 ? 1 : -1;
            ok = !weak(Rows(bl, ys[k] - e16 + dy, br, ys[k] + e16 + dy));
          } else {
            ok = false;
          }
        }
      }
      if (ok) {
        const int narrow = (right - left + 4) / 8;
        const Counts inner = Columns(left + narrow, y0, right - narrow, y4);
        const int height = y4 - y0;
        const ShortRect range = MakeShortRect(left, y0, right, y4);
        int num = 0, den = 0;
        // A nearly solid block or a barline ends the whole search here; later runs are not tried,
        // so no signature is read from beyond a barline.
        if (inner.mean >= height - height / 16 || PassesBarlineVeto(range, stave) == 0) return 0;
        SelectStave(stave);
        if (!digits_.ReadTimeSignatureDigits(range, num, den)) return 0;
        // The region takes in every digit the reader read: the run above can hold only the
        // first digit of a two-digit number, whose other digit would then be left to the
        // stem and barline searches.
        ShortRect upper, lower;
        std::array<int, 5> lines{};
        digits_.SplitTimeSignatureBox(range, upper, lower, lines);
        region = range;
        for (const ShortRect& part : {upper, lower}) {
          if (IsShortRectEmpty(part)) continue;
          region.left = std::min(region.left, part.left);
          region.right = std::max(region.right, part.right);
        }
        // A reading of 3/4 gives 3 * 256 + 4 = 772.
        return num * 256 + den;
      }
    }
    // Moves on whichever half's run starts further left, so the two lists are walked in step until
    // a pair lines up.
    if (su <= sl) nextRun(up, eu + u_ + 1, su, eu);
    else nextRun(lo, el + u_ + 1, sl, el);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The quick test of the key-signature reader

template <class Rise>
void CTimeSignPasses::ColumnRun(int from, int size, int threshold, Rise rise, int& start, int& end) const {
  // Works on the columns of the latest Columns call. The threshold is a copy, so the caller does
  // not see how far the run raised it. Equal start and end mean that no run was found, and a start
  // beyond size is accepted and gives that result too.
  int i = std::max(0, from);
  while (i < size && Col(i) <= threshold) ++i;
  start = i;
  while (i < size && Col(i) > threshold) {
    threshold = std::max(threshold, rise(i));
    ++i;
  }
  end = i;
}

// Judges from the first few columns of rect whether a time signature begins there, returning its
// code or 0. The tests run in order and the first match decides.
int CTimeSignPasses::IsTimeSignatureStart(const ShortRect& rect, const CStaveLineSet& L) {
  if (L.lineCount < 5) return 0;
  const int y0 = L.lineY[0], y2 = L.lineY[2], y4 = L.lineY[4];
  const int H = y4 - y0;
  if (H <= 0) return 0;
  const int left = rect.left;
  // At most 15 columns for H = 80, so the bands see little more than the sign's left part.
  const int right = std::min<int>(left + H / 4 - (H + 8) / 16, rect.right);
  if (right <= left) return 0;
  // With lines at 0, 20, 40, 60 and 80, half is 20 and shift is 40: the middle band covers rows 20
  // to 60, and the other two are centred on the top and bottom lines, -20 to 20 and 60 to 100.
  const int half = (H + 2) / 4, shift = (H + 1) / 2;
  struct Band {
    int top, bottom, empty, filled;
    Counts cols;
  };
  auto measure = [&](int top, int bottom) {
    Band b{top, bottom, 0, 0, {}};
    const Counts r = Rows(left, top, right, bottom);
    for (int i = 0; i < r.size; ++i)
      if (rows_[static_cast<size_t>(i)] == 0) ++b.empty;
    b.filled = r.size - b.empty;
    b.cols = Columns(left, top, right, bottom);
    return b;
  };
  const Band upper = measure(y2 - half - shift, y2 + half - shift);
  const Band lower = measure(y2 - half + shift, y2 + half + shift);
  const Band middle = measure(y2 - half, y2 + half);  // last: its columns stay in the buffer
  const int h = middle.bottom - middle.top;
  // 1. Common time: a full middle band with little above and below it.
  const int lim = H / 4 - H / 16;
  if (middle.empty <= u_ && upper.filled < std::min(lim, upper.cols.mean + upper.cols.minimum) &&
      lower.filled < std::min(lim, lower.cols.mean + lower.cols.minimum)) {
    const int n = middle.cols.size;
    // The starting threshold is about nine sixteenths of the inked rows: 40 filled rows give 2 +
    // 20 = 22.
    const int t = middle.filled / 16 + middle.filled / 2;
    auto rise = [&](int i) { return Col(i) - Col(i) / 4; };
    int s1 = 0, e1 = 0, s2 = 0, e2 = 0;
    ColumnRun(0, n, t, rise, s1, e1);
    // The gap and the second run, the threshold as the first run left it.
    int thr = t;
    for (int i = s1; i < e1; ++i) thr = std::max(thr, rise(i));
    ColumnRun(e1, n, thr, rise, s2, e2);
    const int L2 = std::clamp((upper.cols.minimum + lower.cols.minimum) / 2, u_ + u_ / 2, 2 * u_);
    // Refused here is a thin first run that ends inside the window with nothing wider than one and
    // a half u_ after it, as thin upright strokes give. Such ink goes on to the later tests.
    if (s1 == e1 || e1 - s1 > L2 || e1 >= n || e2 - s2 > u_ + u_ / 2) return kTimeCommonTime;
  }
  // 2. Two numbers: both halves of the stave filled, little gap at the middle line.
  if (middle.empty < u_ && upper.filled >= (h - u_ + 1) / 2 && upper.filled <= (h + 2 * u_ + 1) / 2 &&
      lower.filled >= (h - u_ + 1) / 2 && lower.filled <= (h + 2 * u_ + 1) / 2) {
    // The outer bands are centred on the outer lines, so a number fills about half of each: for h
    // = 40 and u_ = 4, 18 to 24 rows. Once this shape matches, the digit reader has the last word,
    // and a failed reading returns 0 without trying cut time.
    int num = 0, den = 0;
    if (!digits_.ReadTimeSignatureDigits(MakeShortRect(rect.left, y0 + 1, rect.right, y4 - 1), num, den)) return 0;
    return num * 256 + den;
  }
  // 3. Thin strokes ending together in all three bands: the stroke of a cut-time sign,
  // confirmed by the bands' ink left of it.
  if (std::abs(upper.filled - lower.filled) < H / 8 && middle.empty <= u_) {
    const int thin = u_ + (u_ + 1) / 2;
    struct Run {
      int start = 0, end = 0;  // columns [start, end) from the bands' left edge
    };
    // Three profiles are needed side by side, so they are copied out of the buffer, which holds
    // one at a time.
    std::array<std::vector<int16_t>, 3> prof;
    const Band* bands[3] = {&upper, &middle, &lower};
    for (int b = 0; b < 3; ++b) {
      Columns(left, bands[b]->top, right, bands[b]->bottom);
      prof[static_cast<size_t>(b)].assign(cols_.begin(), cols_.begin() + (right - left));
    }
    const int n = right - left;
    auto at = [&](int b, int i) { return prof[static_cast<size_t>(b)][static_cast<size_t>(i)]; };
    // The rightmost run above the threshold, walking from the right edge.
    auto rightmost = [&](int b, int threshold) {
      Run r;
      int i = n - 1;
      while (i >= 0 && at(b, i) <= threshold) --i;
      r.end = i + 1;
      while (i >= 0 && at(b, i) > threshold) --i;
      r.start = i + 1;
      return r;
    };
    const Run ru = rightmost(0, upper.filled - upper.filled / 4);
    const Run rm = rightmost(1, middle.filled - middle.filled / 8);
    const Run rl = rightmost(2, lower.filled - lower.filled / 4);
    // The stroke must be thin in all three bands and end at nearly the same column. It must also
    // start more than u_ from the left edge in the outer bands, which leaves room for the curve of
    // the C.
    const bool strong = ru.end > ru.start && rm.end > rm.start && rl.end > rl.start && ru.end - ru.start < thin &&
                        rm.end - rm.start < thin && rl.end - rl.start < thin && std::abs(ru.end - rm.end) < u_ &&
                        std::abs(rm.end - rl.end) < u_ && ru.start - 1 > u_ && rl.start - 1 > u_;
    if (strong) {
      const int xr = (ru.end - 1 + rl.end - 1 + u_ + 1) / 2;  // relative to the bands' left edge
      // The first run of each band above its half-ink threshold, from the left edge to xr.
      auto firstRun = [&](int b, int threshold) {
        Run r;
        int i = 0;
        const int stop = std::min(xr, n);
        while (i < stop && at(b, i) <= threshold) ++i;
        r.start = i;
        while (i < stop && at(b, i) > threshold) ++i;
        r.end = i;
        return r;
      };
      const Run fu = firstRun(0, (upper.filled + 1) / 2);
      const Run fm = firstRun(1, 7 * middle.filled / 8);
      const Run fl = firstRun(2, (lower.filled + 1) / 2);
      const bool wide = fu.end - fu.start >= thin || fm.end - fm.start >= thin || fl.end - fl.start >= thin;
      const bool apart = std::abs(fu.start - fm.start) >= u_ || std::abs(fm.start - fl.start) >= u_ ||
                         std::abs(fu.start - fl.start) >= u_;
      // The ink on the left must be thick somewhere or start at different columns in the bands, as
      // a curve does. Thin runs in line would be a second upright stroke, so they are refused.
      if (wide || apart) {
        const int cl = left + xr - 2 * u_, cr = left + xr + 1;
        const int a = Columns(cl, upper.top + H / 4, cr, upper.bottom).maximum;
        const int b = Columns(cl, lower.top, cr, lower.bottom - H / 4).maximum;
        // The stroke must reach about equally far into both outer bands: for H = 80 the two peaks
        // may differ by 5.
        if (std::abs(a - b) <= H / 16) return kTimeCutTime;
      }
    }
  }
  // 4. A stroke through the middle line: cut time.
  const int pageW = ctx_.pageFormat.width, pageH = ctx_.pageFormat.height;
  const int bl = std::max(0, left - (H + 4) / 8), br = std::min(pageW, right + (H + 4) / 8);
  // With H = 80 the box runs 30 rows up and down from the middle line, which makes it 60 high.
  const int reach = (H + 2) / 4 + (H + 4) / 8;
  const int bt = std::max(0, y2 - reach), bb = std::min(pageH, y2 + reach);
  const Counts box = Columns(bl, bt, br, bb);
  const int boxH = bb - bt;
  auto tallRun = [&](int from, int& s, int& e, int& peak) {
    s = std::max(0, from);
    while (s < box.size && Col(s) < H / 2) ++s;
    e = s;
    peak = 0;
    while (e < box.size && Col(e) >= H / 2) peak = std::max(peak, Col(e++));
  };
  int s1 = 0, e1 = 0, m1 = 0, s2 = 0, e2 = 0, m2 = 0;
  tallRun(0, s1, e1, m1);
  tallRun(e1 + u_, s2, e2, m2);
  const int e16 = (H + 8) / 16;
  if (e1 > s1 && e1 - s1 < 2 * u_ && boxH - box.maximum < (H + 16) / 32) {
    // Two thin strokes of nearly equal height, both almost as high as the box, are a pair of
    // uprights and not a cut-time sign, which has a single one.
    const bool twin = e2 > s2 && e2 - s2 < 2 * u_ && std::abs(m1 - m2) < e16 && boxH - m1 < e16 && boxH - m2 < e16;
    if (!twin) return kTimeCutTime;
  }
  // 5. A thick run, then a thin one.
  int xc = 0;
  // The next window is centred on the box when the two runs lie far enough apart, otherwise on the
  // tallest columns. For H = 80 the second run must end more than 25 columns after the first
  // begins.
  if (e2 > s2 && (e2 - 1) > s1 + H / 16 + H / 4) {
    xc = (bl + br) / 2;
  } else {
    int a = 0;
    while (a < box.size && Col(a) < box.maximum) ++a;
    int b = a;
    while (b < box.size && Col(b) >= box.maximum) ++b;
    xc = bl + (a + b - 1) / 2;
  }
  const int dx = (H + 16) / 32 + (H + 2) / 4, dy = (H + 4) / 8 + (H + 8) / 16;
  const int cl = std::max(0, xc - dx), cr = std::min(pageW, xc + 1 + dx);
  const int ct = std::max(0, y2 - dy), cb = std::min(pageH, y2 + 1 + dy);
  const Counts c = Columns(cl, ct, cr, cb);
  const int start = std::max({(cb - ct + 1) / 2, (c.maximum + 1) / 2, (c.maximum + c.mean) / 2});
  // Four columns ahead of the box's end count as white.
  auto rise = [&](int i) { return Col(i) - (i + 4 < c.size ? Col(i + 4) : 0) / 8; };
  int a1 = 0, b1 = 0, a2 = 0, b2 = 0;
  ColumnRun(0, c.size, start, rise, a1, b1);
  ColumnRun(b1 + u_, c.size, start, rise, a2, b2);
  const int w1 = b1 - a1, w2 = b2 - a2, thin = u_ + (u_ + 1) / 2;
  // The back of the C is the thick run and the stroke the thin one. With u_ = 4 the limit is 6, so
  // widths of 11 and 5 pass, while 7 and 5 differ too little.
  if (w1 > 0 && w2 > 0 && std::abs(w1 - w2) >= u_ && w1 > thin && w2 <= thin) return kTimeCutTime;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Key and time after a barline

bool CTimeSignPasses::ScanKeyAndTimeAfterBarline(int stave, int x, CBarlineKeyScan& scan, CKeySignatureSearch& keys,
                                                 std::vector<ShortRect>& strokes, CLocMgrKeySign* items) {
  // scan.key comes in as the key in force and goes out as the change found: a new key, a negative
  // count for a cancellation alone, or 0 for no change. scan.chosen goes out as the region where
  // reading ended.
  const CStaveLineSet lines = LinesAt(stave, x);
  if (lines.lineCount < 5) {
    scan.key = scan.code = 0;
    scan.chosen = MakeShortRect(x, 0, x, 0);
    return false;
  }
  const ShortRect region0 = MakeShortRect(x, lines.lineY[0], x, lines.lineY[4]);
  ShortRect working = region0;
  // A key of 0 or a negative one left by an earlier cancellation means no signs in force. The low
  // byte of P is the count and the bits 0x300 are the kind.
  const int P = scan.key > 0 ? scan.key : 0;
  const int pCount = P & 0xFF, pKind = P & 0x300;
  // Naturals cancelling the key in force.
  int c = 0;
  ShortRect cancellation = region0;
  if (P != 0) {
    c = keys.FindKeyCancellation(scan.clef, P, cancellation, strokes, stave);
    if (c > 0) {
      working = cancellation;
      working.right = static_cast<int16_t>(working.right + u_);
    }
  }
  // Naturals right after the barline that the key in force does not explain (it was read
  // wrongly, or the change cancels no whole key): signs of a key change all the same. The
  // new key is looked for after them, and they are never read as a time signature.
  std::vector<ShortRect> leading;
  if (c == 0) {
    const int H = lines.lineY[4] - lines.lineY[0];
    // The first natural must start within two times three spaces of the barline, 120 columns for a
    // space of 20, and a later one within half a stave height of the one before. Stopping at the
    // first gap relies on the naturals coming from left to right.
    int edge = x + 2 * (lines.lineY[4] - lines.lineY[1]);
    for (const ShortRect& n : keys.FindNaturals(stave, x + 1, x + 3 * H, strokes)) {
      if (n.left > edge) break;
      leading.push_back(n);
      edge = n.right + H / 2;
    }
    if (!leading.empty()) {
      working = region0;
      working.right = static_cast<int16_t>(leading.back().right + u_);
    }
  }
  // A new key after them.
  KeyBoxes boxes{};
  // boxes[0] carries the starting region into the search; afterwards the array holds the boxes of
  // the signs found.
  boxes[0] = working;
  int K = keys.FindKeySignature(0, scan.clef, boxes, stave);
  const int k = K & 0xFF, kKind = K & 0x300;
  // Gives a zero-width region at the right edge of sign j, so j = 3 uses boxes[2]. Without a key
  // it falls back to the region after any naturals.
  auto regionAfter = [&](int j) {
    if (j <= 0 || K == 0) return working;
    const int edge = boxes[static_cast<size_t>(std::min(j, 7) - 1)].right;
    return MakeShortRect(edge, region0.top, edge, region0.bottom);
  };
  // A new key with fewer signs may have its naturals after it instead of before, so when none were
  // found in front they are looked for behind the new signs.
  if (K != 0 && c == 0 && (kKind == pKind || pKind == 0) && k < pCount && P != 0) {
    cancellation = regionAfter(k);
    c = keys.FindKeyCancellation(scan.clef, P, cancellation, strokes, stave);
  }
  bool accepted = false;
  // Naturals may cancel part of the old key when the kind stays the same, but must cancel all of
  // it otherwise. K = 0 has no kind, so dropping a key of 3 sharps needs 3 naturals. With no
  // naturals at all the key must grow: 2 signs to 4 pass, 4 to 2 do not.
  if (c > 0) accepted = (kKind == pKind && c <= pCount) || (kKind != pKind && c == pCount);
  else if (!leading.empty()) accepted = K != 0;
  else accepted = K != 0 && (kKind == pKind || pKind == 0) && k > pCount;
  if (accepted) {
    scan.key = K != 0 ? K : -c;
    scan.chosen = regionAfter(k);
    if (items) {
      // A cancellation alone is a key of no signs standing where the naturals are.
      if (K == 0) boxes[0] = cancellation;
      items->AddItemFromCode(stave, (K == 0 || (K & kKeyFlats)) ? 1 : 0, k, boxes.data());
      auto* item = items->KeyItem(items->GetCount() - 1);
      if (c > 0) item->AddNatural(ToRect(cancellation));
      for (const ShortRect& n : leading) item->AddNatural(ToRect(n));
    }
  } else {
    scan.key = 0;
    // Unexplained naturals are still stepped over here, so the search below starts after them.
    scan.chosen = leading.empty() ? region0 : working;
  }
  scan.code = FindTimeSignature(scan.chosen, stave);
  // When no time is found the region falls back to the end of an accepted key, or to the barline,
  // so a refused key leaves nothing skipped for whatever reads on from here.
  if (scan.code == 0) scan.chosen = (!accepted || k > 7) ? region0 : regionAfter(k);
  if (!accepted && scan.code == 0) scan.chosen = region0;
  return accepted || scan.code != 0;
}

}  // namespace cant::recog
