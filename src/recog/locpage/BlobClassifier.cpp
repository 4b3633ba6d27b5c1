/*
 * Cuts the black of each band into blobs and turns those it can explain into items of the page.
 * FindBlobs narrows a band by column edges, rows, columns and rows again, and AddBlob unites boxes
 * that touch. Classify sends the blobs singly, then in pairs, through ClassifyBlob, where the
 * first test to accept ends the chain; the head grouper and the post passes work on what remains.
 * The steps share blobs_, where a negated left edge marks a taken blob until DropTaken removes it.
 * Removal swaps in the last blob, so order and indices do not last.
 */
#include "recog/locpage/BlobClassifier.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/MeasureRepeatTest.h"
#include "recog/locpage/RestRecognizer.h"
#include "recog/locpage/WholeNoteGrouper.h"
#include "recog/stave/LocExceptions.h"

namespace cant::recog {

namespace {

struct StaveEnds {
  int leftTop, leftBottom, rightTop, rightBottom;
};

StaveEnds EndsOf(const RecogStaveRecord& r) {
  // Held to at least one sample, and the line counts below to at least one line, so the indices
  // stay in range for an empty record; a single sample serves as both ends.
  const int count = std::clamp<int>(r.sampleCount, 1, kMaxStaveSamples);
  const CStaveLineSet& a = r.samples[0];
  const CStaveLineSet& b = r.samples[count - 1];
  const int na = std::clamp<int>(a.lineCount, 1, kMaxStaveLines);
  const int nb = std::clamp<int>(b.lineCount, 1, kMaxStaveLines);
  return {a.lineY[0], a.lineY[na - 1], b.lineY[0], b.lineY[nb - 1]};
}

CRect Exclusive(const CRect& r) { return CRect(r.left, r.top, r.right + 1, r.bottom + 1); }

}  // namespace

CBlobClassifier::CBlobClassifier(CRecogRunLengths& runs, const RecogStaveTable& staves, CLocPage& page,
                                 int pageWidth, int pageHeight)
    : runs_(runs), staves_(staves), page_(page), pageWidth_(pageWidth), pageHeight_(pageHeight) {
  bandProfile_.resize(static_cast<size_t>(std::max(pageWidth, 1)));
  blobs_.reserve(1000);
}

CBlobClassifier::~CBlobClassifier() = default;

// The buffers only grow, so entries past n can be left from an earlier cut. CutBand goes on
// reading its profile while the inner cuts run, so it must not share a buffer with them.
int16_t* CBlobClassifier::Grow(std::vector<int16_t>& buffer, int n) {
  if (static_cast<int>(buffer.size()) < n) buffer.resize(static_cast<size_t>(n));
  return buffer.data();
}

int CBlobClassifier::Run() {
  runs_.Settle();
  if (staves_.staveCount <= 0) return 0;
  FindBlobs();
  Classify();
  return 0;
}

void CBlobClassifier::GetLeftoverBoxes(std::vector<CRecogBox>& out) const {
  out.resize(blobs_.size());
  for (size_t i = 0; i < blobs_.size(); ++i) {
    const TBlob& b = blobs_[i];
    // Reads left as stored, so taken blobs must be gone by now; Classify drops them in its kPairs
    // step.
    out[i] = CRecogBox{b.left, b.top, b.right - b.left + 1, b.bottom - b.top + 1};
  }
}

// ---- finding ----

std::vector<CBlobClassifier::Band> CBlobClassifier::Bands() const {
  std::vector<Band> bands;
  const int n = std::clamp<int>(staves_.staveCount, 0, kMaxStaves);
  // A stave of fewer than five lines (a percussion or rhythm line) holds glyphs of a
  // five-line stave's size: its bands are as high as those of a five-line stave.
  auto height = [&](int s) {
    const RecogStaveRecord& r = staves_.staves[s];
    const StaveEnds e = EndsOf(r);
    const int lines = std::clamp<int>(r.samples[0].lineCount, 1, kMaxStaveLines);
    return std::max(e.leftBottom - e.leftTop, lines < 5 ? 4 * r.lineSpacing : 0);
  };
  // Even k are gaps and odd k staves, from top to bottom: with two staves, 0 lies above the first,
  // 1 is stave 0, 2 the gap, 3 stave 1 and 4 below the last.
  for (int k = 0; k <= 2 * n; ++k) {
    Band b{};
    if (k % 2 == 0) {
      if (!(options_ & kGapBands)) continue;
      const int s = k / 2;
      if (s == 0) {
        const RecogStaveRecord& r = staves_.staves[0];
        const StaveEnds e = EndsOf(r);
        b = {r.left, 0, r.right, std::min(e.leftTop, e.rightTop), height(0) / 2};
      } else if (s == n) {
        const RecogStaveRecord& r = staves_.staves[n - 1];
        const StaveEnds e = EndsOf(r);
        b = {r.left, std::max(e.leftBottom, e.rightBottom), r.right, pageHeight_, height(n - 1) / 2};
      } else {
        const RecogStaveRecord& up = staves_.staves[s - 1];
        const RecogStaveRecord& lo = staves_.staves[s];
        const StaveEnds eu = EndsOf(up), el = EndsOf(lo);
        // With slanted staves the gap runs from the higher end of the upper stave's bottom line to
        // the lower end of the lower stave's top line, so it overlaps stave corners and leaves no
        // wedge out. Heights of 80 and 100 give a half height of 45.
        b = {std::min(up.left, lo.left), std::min(eu.leftBottom, eu.rightBottom), std::max(up.right, lo.right),
             std::max(el.leftTop, el.rightTop), ((height(s - 1) + height(s)) / 2) / 2};
      }
    } else {
      if (!(options_ & kStaveBands)) continue;
      const int s = k / 2;
      const RecogStaveRecord& r = staves_.staves[s];
      const StaveEnds e = EndsOf(r);
      const int h = height(s);
      // Lines from 100 to 180 give a band from 60 to 220. This overlaps the gap bands, so black
      // can be cut twice when both kinds are on; AddBlob then unites the boxes that touch.
      b = {r.left, std::min(e.leftTop, e.rightTop) - h / 2, r.right, std::max(e.leftBottom, e.rightBottom) + h / 2,
           h / 2};
    }
    b.top = std::max(b.top, 0);
    b.bottom = std::min(b.bottom, pageHeight_);
    b.left = std::max(b.left, 0);
    b.right = std::min(b.right, pageWidth_);
    bands.push_back(b);
  }
  return bands;
}

void CBlobClassifier::FindBlobs() {
  for (const Band& band : Bands()) CutBand(band);
}

// A run opens at a value above c but goes on through values equal to c: with c = 1, the profile 0
// 1 3 1 0 gives start 2 and end 4.
bool CBlobClassifier::FindRun(const int16_t* p, int n, int c, int from, int& start, int& end, int& next) {
  int i = std::max(from, 0);
  while (i < n && p[i] <= c) ++i;
  if (i >= n) return false;
  start = i++;
  while (i < n && p[i] >= c) ++i;
  if (i < n) {
    end = i;
    next = i;
  } else {
    // A run still open at the end of the profile gets its last index as end, not one past it, and
    // next = n makes the following search fail. CutColumnRange adds one to its run ends, which
    // keeps this last row in.
    end = n - 1;
    next = n;
  }
  return true;
}

std::vector<std::pair<int, int>> CBlobClassifier::Runs(const int16_t* profile, int n, int threshold) {
  std::vector<std::pair<int, int>> found;
  for (int from = 0, start = 0, end = 0, next = 0; FindRun(profile, n, threshold, from, start, end, next); from = next)
    found.emplace_back(start, end);
  return found;
}

void CBlobClassifier::CutBand(const Band& band) {
  const int n = band.right - band.left;
  if (n <= 1 || band.bottom <= band.top) return;
  int16_t* v = Grow(bandProfile_, n);
  ShortRect r;
  SetShortRect(r, band.left, band.top, band.right, band.bottom);
  int mn = 0, mx = 0, mean = 0, sum = 0;
  runs_.ColumnBlackCounts(r, &mn, &mx, &mean, v, &sum);
  // Differences to the next column (stave lines drop out), then each run of rises summed
  // into its first column and each run of falls into its last.
  for (int i = 0; i + 1 < n; ++i) v[i] = static_cast<int16_t>(v[i + 1] - v[i]);
  v[n - 1] = 0;
  // Counts 10 10 14 18 18 12 10 10 give differences 0 4 4 0 -6 -2 0 0, which become 0 8 0 0 0 -8 0
  // 0, so an edge spread over several columns counts with its full height.
  for (int i = 0; i < n;) {
    if (v[i] > 0) {
      int j = i + 1, total = v[i];
      while (j < n && v[j] > 0) {
        total += v[j];
        v[j++] = 0;
      }
      v[i] = static_cast<int16_t>(std::clamp(total, -32768, 32767));
      i = j;
    } else if (v[i] < 0) {
      int j = i, total = 0;
      while (j < n && v[j] < 0) total += v[j++];
      for (int k = i; k < j - 1; ++k) v[k] = 0;
      v[j - 1] = static_cast<int16_t>(std::clamp(total, -32768, 32767));
      i = j;
    } else {
      ++i;
    }
  }
  for (int b = 0; b < n;) {
    if (v[b] < 4) {
      ++b;
      continue;
    }
    const int start = b;
    // Picks, among the falls within halfHeight - 1 columns, the one that brings the count nearest
    // to its level before the rise; of equal ones the first wins. In the example above, the rise
    // at 1 meets the fall at 5 with a running sum of 0.
    int end = -1, best = INT_MAX, running = v[b];
    for (int j = b + 1; j < n && j <= b + band.halfHeight - 1; ++j) {
      running += v[j];
      if (v[j] < 0 && std::abs(running) < best) {
        best = std::abs(running);
        end = j;
      }
    }
    if (end < 0) {
      ++b;
      continue;
    }
    // A difference at start describes the step into the next column, so the raised columns are
    // start + 1 to end and the range keeps one column of margin on each side: 1 and 5 give columns
    // 1 to 6. A single raised column is skipped.
    if (end - start > 1) CutColumnRange(band.left + start, band.left + end + 2, band.top, band.bottom);
    // Resuming shortly past the middle lets a second glyph open its own range before a wide first
    // one ends.
    b = std::max((start + end) / 2 + 2, b + 1);
  }
}

void CBlobClassifier::CutColumnRange(int left, int right, int top, int bottom) {
  right = std::min(right, pageWidth_);
  const int n = bottom - top;
  if (n <= 0 || right <= left) return;
  ShortRect r;
  SetShortRect(r, left, top, right, bottom);
  int16_t* p = Grow(rowProfile_, n);
  runs_.RowBlackCounts(r, nullptr, nullptr, nullptr, p);
  for (const auto& [a, z] : Runs(p, n, 1)) CutRowBand(left, right, top + a, top + z + 1);
}

void CBlobClassifier::CutRowBand(int left, int right, int top, int bottom) {
  bottom = std::min(bottom, pageHeight_);
  const int n = right - left;
  if (n <= 0 || bottom <= top) return;
  ShortRect r;
  SetShortRect(r, left, top, right, bottom);
  int16_t* p = Grow(columnProfile_, n);
  int mn = 0;
  runs_.ColumnBlackCounts(r, &mn, nullptr, nullptr, p, nullptr);
  // The smallest column count is treated as background common to the band, such as stave lines
  // crossing it. With mn = 3 a column needs 6 black pixels to open a run and 5 to stay in it.
  for (const auto& [a, z] : Runs(p, n, mn + 2)) CutColumnBand(left + a, left + z, top, bottom);
}

void CBlobClassifier::CutColumnBand(int left, int right, int top, int bottom) {
  const int n = bottom - top;
  if (n <= 0 || right < left) return;
  ShortRect r;
  SetShortRect(r, left, top, std::min(right + 1, pageWidth_), bottom);
  int16_t* p = Grow(runProfile_, n);
  runs_.RowBlackCounts(r, nullptr, nullptr, nullptr, p);
  // Separates pieces stacked in the same columns. When a blank row closes a run, z is that row, so
  // the blob's bottom edge lies one past its black.
  for (const auto& [a, z] : Runs(p, n, 1)) {
    TBlob blob;
    blob.left = static_cast<int16_t>(left);
    blob.top = static_cast<int16_t>(top + a);
    blob.right = static_cast<int16_t>(right);
    blob.bottom = static_cast<int16_t>(top + z);
    AddBlob(blob);
  }
}

// Both directions are tested because a large box around a small one has no corner in it. Boxes
// that cross like a plus count as apart: columns 0 to 10, rows 4 to 6 against columns 4 to 6, rows
// 0 to 10.
bool CBlobClassifier::Touch(const TBlob& a, const TBlob& b) {
  auto inside = [](int x, int y, const TBlob& o) {
    return x >= o.Left() && x <= o.right && y >= o.top && y <= o.bottom;
  };
  auto corners = [&](const TBlob& p, const TBlob& q) {
    return inside(p.Left(), p.top, q) || inside(p.right, p.top, q) || inside(p.Left(), p.bottom, q) ||
           inside(p.right, p.bottom, q);
  };
  return corners(a, b) || corners(b, a);
}

void CBlobClassifier::AddBlob(TBlob blob) {
  // The union can reach blobs that neither part touched, so the search starts anew after each
  // merge; each merge takes one blob off the list, which bounds the loop.
  for (;;) {
    int hit = -1;
    for (int k = static_cast<int>(blobs_.size()) - 1; k >= 0; --k)
      if (Touch(blobs_[static_cast<size_t>(k)], blob)) {
        hit = k;
        break;
      }
    if (hit < 0) break;
    const TBlob other = blobs_[static_cast<size_t>(hit)];
    blobs_[static_cast<size_t>(hit)] = blobs_.back();
    blobs_.pop_back();
    TBlob u;
    u.left = static_cast<int16_t>(std::min(other.Left(), blob.Left()));
    u.top = std::min(other.top, blob.top);
    u.right = std::max(other.right, blob.right);
    u.bottom = std::max(other.bottom, blob.bottom);
    blob = u;
  }
  if (blobs_.size() == blobs_.capacity()) blobs_.reserve(blobs_.capacity() + 200);
  blobs_.push_back(blob);
}

// ---- classification ----

int CBlobClassifier::NearestStave(const RecogStaveTable& staves, const CRect& rect) {
  const int cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
  long long best = -1;
  int index = 0;
  const int n = std::clamp<int>(staves.staveCount, 0, kMaxStaves);
  for (int s = 0; s < n; ++s) {
    const RecogStaveRecord& r = staves.staves[s];
    const StaveEnds e = EndsOf(r);
    const long long ml = (e.leftTop + e.leftBottom) / 2, mr = (e.rightTop + e.rightBottom) / 2;
    long long d;
    // Beyond an end, the squared distance to the middle of that end counts; between the ends, only
    // the vertical distance to the mean middle. A centre at (90, 230), left of a stave that starts
    // at 100 with middle 200, gives 100 + 900 = 1000. Ties keep the earlier stave.
    if (cx < r.left) {
      d = (long long)(cx - r.left) * (cx - r.left) + (cy - ml) * (cy - ml);
    } else if (cx > r.right) {
      d = (long long)(cx - r.right) * (cx - r.right) + (cy - mr) * (cy - mr);
    } else {
      const long long m = (ml + mr) / 2;
      d = (cy - m) * (cy - m);
    }
    if (best < 0 || d < best) {
      best = d;
      index = s;
    }
  }
  return index;
}

// For columns 40 to 60 and rows 100 to 120, a blob must lie within columns 30 to 70 and end at
// most 9 rows above. The first match in list order is returned, not the nearest.
int CBlobClassifier::FindFreeBlobAbove(const CRect& rect) const {
  const int w = (rect.right - rect.left) / 2, h = (rect.bottom - rect.top) / 2;
  for (size_t i = 0; i < blobs_.size(); ++i) {
    const TBlob& b = blobs_[i];
    if (b.Taken()) continue;
    if (b.bottom <= rect.top && b.Left() >= rect.left - w && b.right <= rect.right + w && rect.top - b.bottom < h)
      return static_cast<int>(i);
  }
  return -1;
}

bool CBlobClassifier::ClassifyBlob(CRect& rect, int lastMerged) {
  const int stave = NearestStave(rect);
  const int spacing = stave < staves_.staveCount ? staves_.staves[stave].lineSpacing : 0;
  if (rests_) {
    // Classify works on a copy, so a refused blob reaches the later tests unchanged and a refused
    // extension leaves the last accepted box in rect.
    CRect copy = rect;
    int duration = 15, score = 0, kept = 15;
    bool ok = rests_->Classify(copy, stave, duration, score) && !OnBeams(copy);
    const bool first = ok;
    while (ok) {
      rect = copy;
      kept = duration;
      // A merged blob is marked only once the box that includes it has been accepted; a refused
      // one stays free. With -1 the first round marks nothing.
      if (lastMerged >= 0 && lastMerged < static_cast<int>(blobs_.size()) && !blobs_[size_t(lastMerged)].Taken())
        blobs_[size_t(lastMerged)].left = static_cast<int16_t>(-blobs_[size_t(lastMerged)].left);
      // Only durations 5 to 9 look for further pieces above; each accepted piece enlarges the box,
      // and the search repeats from there.
      if (duration < 5 || duration > 9) break;
      const int above = FindFreeBlobAbove(rect);
      if (above < 0) break;
      const TBlob& b = blobs_[size_t(above)];
      copy = CRect(std::min(std::abs(rect.left), b.Left()), std::min<int>(rect.top, b.top),
                   std::max<int>(rect.right, b.right), std::max<int>(rect.bottom, b.bottom));
      lastMerged = above;
      ok = rests_->Classify(copy, stave, duration, score);
    }
    if (first) {
      try {
        // A percussion clef's strokes are as tall as a longa rest: a block on a clef, or a
        // space beside one, is none.
        const auto byClef = [&] {
          for (int i = 0; i < page_.clefs.GetCount(); ++i) {
            const CRect& c = page_.clefs.GetItem(i)->rect;
            if (c.left - spacing <= rect.right && rect.left < c.right + spacing && c.top <= rect.bottom && rect.top < c.bottom)
              return true;
          }
          return false;
        };
        // Adds no rest, yet the blob counts as taken and reaches no further test.
        if (kept == CRestRecognizer::kLongaDuration && byClef()) {
        } else if (kept == CRestRecognizer::kLongaDuration) {
          // Two breve rests, the block's left and right halves.
          const int middle = (rect.left + rect.right + 1) / 2;
          // Inclusive columns 10 to 29 give middle 20, hence halves 10 to 19 and 20 to 29 without
          // gap or overlap.
          page_.rests.AddRestItem(stave, Exclusive(CRect(rect.left, rect.top, middle - 1, rect.bottom)), 1, 0, spacing);
          page_.rests.AddRestItem(stave, Exclusive(CRect(middle, rect.top, rect.right, rect.bottom)), 1, 0, spacing);
        } else {
          page_.rests.AddRestItem(stave, Exclusive(rect), kept, 0, spacing);
        }
      } catch (const CLocExc&) {
      }
      return true;
    }
  }
  if ((options_ & kHeads) && recognizers_) {
    try {
      if (recognizers_->RecognizeHead(rect, stave)) return true;
    } catch (const CLocExc&) {
      // A throw also ends the chain with the blob taken, as a failed AddRestItem does above.
      return true;
    }
  }
  if ((options_ & kArpeggios) && recognizers_) {
    // A quarter of the stave's size (four line spacings).
    if (recognizers_->TestArpeggio(rect, stave, spacing)) return true;
  }
  if ((options_ & kSymbols) && recognizers_ && recognizers_->RecognizeSymbol(rect, stave)) return true;
  if (options_ & kMeasureRepeats) {
    CMeasureRepeatTest test(&runs_, &staves_, pageWidth_, pageHeight_, &repeatScores_);
    if (test.Test(stave, rect) && stave < staves_.staveCount) {
      const bool weak = test.Doubtful();
      const int width = rect.right - rect.left, height = rect.bottom - rect.top;
      const int cx = (2 * rect.left + width - 1) / 2, cy = (2 * rect.top + height - 1) / 2;
      CStaveLineSet lines;
      lines.x = cx;
      const RecogStaveRecord& r = staves_.staves[stave];
      CStaveLineSet::Interpolate(lines, r);
      const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
      int g = lines.lineY[n - 1] - lines.lineY[0];
      if (n <= 3) g += 2 * r.lineThickness;
      g += 1;
      const CRecogBox box{cx - g / 2, cy - g / 2, g, g};
      const bool onPage = box.x >= 0 && box.y >= 0 && box.x + g <= pageWidth_ && box.y + g <= pageHeight_;
      if (onPage && nets_ && nets_->ClassifySimileMark(box) == 193) {
        page_.measureRepeats.AddValueItem(stave, Exclusive(rect), weak ? 1 : 0);
        return true;
      }
    }
  }
  return false;
}

void CBlobClassifier::DropTaken() {
  for (size_t i = 0; i < blobs_.size();) {
    if (blobs_[i].Taken()) {
      blobs_[i] = blobs_.back();
      blobs_.pop_back();
    } else {
      ++i;
    }
  }
}

void CBlobClassifier::MergePairs(int s) {
  // ClassifyBlob marks blobs without adding or removing any, so n and the references below stay
  // good.
  const int n = static_cast<int>(blobs_.size());
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n && !blobs_[size_t(i)].Taken(); ++j) {
      TBlob& a = blobs_[size_t(i)];
      TBlob& b = blobs_[size_t(j)];
      if (b.Taken()) continue;
      auto within = [](const TBlob& p, const TBlob& q) {
        return p.Left() >= q.Left() && p.right <= q.right && p.top >= q.top && p.bottom <= q.bottom;
      };
      if (within(a, b) || within(b, a)) continue;
      CRect u(std::min(a.Left(), b.Left()), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom));
      if (u.right - u.left > 4 * s || u.bottom - u.top > 4 * s) continue;
      if (u.left == u.right || u.top == u.bottom) continue;
      const CRect united = u;
      if (!ClassifyBlob(u, -1)) continue;
      // Left() is needed here: ClassifyBlob may already have marked either blob while extending a
      // rest upwards, and negating the stored edge again would free it.
      a.left = static_cast<int16_t>(-a.Left());
      b.left = static_cast<int16_t>(-b.Left());
      for (TBlob& o : blobs_) {
        if (o.Taken()) continue;
        // ClassifyBlob can change u, so free blobs inside either the accepted box or the original
        // union go with the pair.
        const bool inResult = o.left >= u.left && o.right <= u.right && o.top >= u.top && o.bottom <= u.bottom;
        const bool inUnion =
            o.left >= united.left && o.right <= united.right && o.top >= united.top && o.bottom <= united.bottom;
        if (inResult || inUnion) o.left = static_cast<int16_t>(-o.left);
      }
      break;
    }
  }
}

bool CBlobClassifier::OnBeams(const CRect& rect) const { return page_.beams.LiesOnBeams(rect); }

void CBlobClassifier::RestPostPass() {
  for (size_t i = 0; i < blobs_.size();) {
    const TBlob& b = blobs_[i];
    const CRect r(b.Left(), b.top, b.right, b.bottom);
    const int stave = NearestStave(r);
    int duration = 15;
    const CRestRecognizer::TNetResult found =
        rests_->ClassifyByNet(CRecogBox{b.Left(), b.top, b.right - b.Left(), b.bottom - b.top}, stave, duration);
    const CRect at(found.box.x, found.box.y, found.box.x + found.box.width, found.box.y + found.box.height);
    // An empty box or one on beams leaves the blob in the list. Otherwise the rest gets the net's
    // box, not the blob's, and the blob goes even when AddRestItem throws.
    if (found.box.width > 0 && found.box.height > 0 && !OnBeams(at)) {
      const int s = staves_.staves[stave].lineSpacing;
      try {
        page_.rests.AddRestItem(stave,
                                CRect(found.box.x, found.box.y, found.box.x + found.box.width,
                                      found.box.y + found.box.height),
                                duration, found.symbolCode, s);
      } catch (const CLocExc&) {
      }
      blobs_[i] = blobs_.back();
      blobs_.pop_back();
      continue;
    }
    ++i;
  }
}

void CBlobClassifier::TrillPostPass() {
  if (!recognizers_) return;
  for (size_t i = 0; i < blobs_.size();) {
    const TBlob& b = blobs_[i];
    CRecogBox box{b.Left(), b.top, b.right - b.Left(), b.bottom - b.top};
    ClipRecogBox(box, pageWidth_, pageHeight_);
    CRecogBox out;
    if (recognizers_->TestTrill(box, out) == 201) {
      const CRect r(out.x, out.y, out.x + out.width, out.y + out.height);
      if (!page_.trills.IntersectsAnyItem(r)) {
        page_.trills.AddBoxItem(NearestStave(CRect(b.Left(), b.top, b.right, b.bottom)), r);
        // The sign's other pieces (its t or r), up to its very edges, go with it.
        for (size_t k = 0; k < blobs_.size();) {
          const TBlob& o = blobs_[k];
          if (k != i && o.Left() >= r.left && o.right <= r.right && o.top >= r.top && o.bottom <= r.bottom) {
            // Removing k moves the last blob into its slot; if that is blob i, i must follow, or
            // the removal after the loop would hit another blob. With six blobs, i = 5 and k = 2
            // make i = 2.
            if (blobs_.size() - 1 == i) i = k;
            blobs_[k] = blobs_.back();
            blobs_.pop_back();
          } else {
            ++k;
          }
        }
        blobs_[i] = blobs_.back();
        blobs_.pop_back();
        continue;
      }
    }
    ++i;
  }
}

void CBlobClassifier::FingeringPostPass() {
  if (!recognizers_ || !fingerings_) return;
  const int staves = page_.CountStaves();
  for (size_t i = 0; i < blobs_.size();) {
    const TBlob& b = blobs_[i];
    const int stave = NearestStave(CRect(b.Left(), b.top, b.right, b.bottom));
    const CRecogBox box{b.Left(), b.top, b.right - b.Left(), b.bottom - b.top};
    const int digit = stave < staves ? recognizers_->ReadFingering(box, stave) : 0;
    if (digit > 0) {
      page_.fingeringCandidates.push_back({box, digit});
      blobs_[i] = blobs_.back();
      blobs_.pop_back();
      continue;
    }
    ++i;
  }
}

void CBlobClassifier::Classify() {
  std::unique_ptr<CRestRecognizer> rests;
  if (options_ & kRests) {
    rests = std::make_unique<CRestRecognizer>(runs_, staves_, pageWidth_, pageHeight_, nets_);
    // ClassifyBlob and RestPostPass reach the recogniser through this pointer, which borrows the
    // local object and is therefore cleared before Classify returns.
    rests_ = rests.get();
  }
  const int n = std::clamp<int>(staves_.staveCount, 1, kMaxStaves);
  int total = 0;
  for (int s = 0; s < n; ++s) total += staves_.staves[s].lineSpacing;
  const int spacing = total / n;
  std::unique_ptr<CStaveCandidateGrouper> grouper;
  if (options_ & kHeads) {
    grouper = std::make_unique<CStaveCandidateGrouper>(page_, runs_, staves_, pageWidth_, pageHeight_, nets_);
    for (const TBlob& b : blobs_) {
      CRecogBox box{b.Left(), b.top, b.right - b.Left(), b.bottom - b.top};
      ClipRecogBox(box, pageWidth_, pageHeight_);
      grouper->AddBox(box);
    }
  }

  for (size_t i = 0; i < blobs_.size(); ++i) {
    TBlob& b = blobs_[i];
    // Asked afresh for each blob, because a rest found earlier in this loop may have absorbed it.
    if (b.Taken() || b.Empty()) continue;
    CRect r(b.left, b.top, b.right, b.bottom);
    if (ClassifyBlob(r, -1)) blobs_[i].left = static_cast<int16_t>(-blobs_[i].Left());
  }
  if (options_ & kPairs) {
    // MergePairs starts with free blobs only, and the second call clears its marks for the steps
    // below, which do not ask Taken.
    DropTaken();
    MergePairs(spacing);
    DropTaken();
  }
  if (grouper) {
    std::vector<CStaveCandidateGrouper::TCandidate> heads;
    grouper->Run(heads);
    // The stemless groups just put into the staves may meet the stems found before them.
    if (grouper->GroupAndCommit(heads) > 0) page_.ResolveStemOverlaps();
    // Blobs that are mostly a head found are explained.
    for (size_t i = 0; i < blobs_.size();) {
      const TBlob& b = blobs_[i];
      const CRecogBox box{b.Left(), b.top, b.right - b.Left(), b.bottom - b.top};
      bool gone = false;
      for (const auto& c : heads) {
        const CRecogBox head{c.x, c.y, c.width, c.height};
        const long long smaller = std::min(static_cast<long long>(box.width) * box.height,
                                           static_cast<long long>(head.width) * head.height);
        // The overlap is measured in thousandths of the smaller box: a 20 by 20 blob and a 30 by
        // 20 head sharing 160 pixels give 400 and the blob goes; with 159 it stays at 397.
        if (smaller > 0 && 1000LL * CRecogBox::OverlapArea(box, head) / smaller > 399) {
          gone = true;
          break;
        }
      }
      if (gone) {
        blobs_[i] = blobs_.back();
        blobs_.pop_back();
      } else {
        ++i;
      }
    }
  }
  if ((options_ & kRests) && rests_) {
    // The rest net and the trill test read the page as it was before the symbols went.
    const CLocPage::Unmasked unmasked(page_, runs_);
    // Trills first: the rest net takes a trill's t for a rest.
    TrillPostPass();
    RestPostPass();
    // Each pass removes what it takes, so digits are sought only among blobs that became neither
    // trill nor rest.
    FingeringPostPass();
  }
  rests_ = nullptr;
}

}  // namespace cant::recog
