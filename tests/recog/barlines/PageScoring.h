#pragma once
// Scoring of the barline stage on a page with ground truth. Staff detection is not part of
// it: the stave table is filled from the page's truth, as a perfect staff detection would
// fill it, so that what is measured is the barline stage alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "recog/barlines/BarlineStage.h"
#include "recog/barlines/BarlineTestPage.h"
#include "support/pages/PageBitmap.h"
#include "support/pages/PageTruth.h"

namespace cant::recog::test {

using pages::PageGeometry;

// Fills the stave table from a page's truth, with the join flags that staff detection's end
// analysis gives a system: joined at the left end within a system of several staves, joined
// at the right end where a barline runs on through the gap.
class TruthStaffDetection : public IRecogStaffDetection {
 public:
  explicit TruthStaffDetection(const PageGeometry& g) : g_(g) {}
  int DetectStaves(CRecogPageContext& context) override {
    RecogStaveTable& t = *context.staveTable;
    const int n = std::min<int>(static_cast<int>(g_.staves.size()), kMaxStaves);
    t.staveCount = n;
    for (int i = 0; i < n; ++i) {
      const pages::StaveTruth& s = g_.staves[static_cast<size_t>(i)];
      RecogStaveRecord& r = t.staves[i];
      r.left = static_cast<int>(std::lround(s.left));
      r.right = static_cast<int>(std::lround(s.right));
      // A one-line stave has no spacing of its own; staff detection gives it the page's.
      double spacing = s.spacing;
      for (const auto& o : g_.staves) spacing = spacing > 0 ? spacing : o.spacing;
      r.lineSpacing = static_cast<int>(std::lround(spacing));
      r.sampleCount = 3;
      const int xs[3] = {r.left, (r.left + r.right) / 2, r.right};
      for (int k = 0; k < 3; ++k) {
        CStaveLineSet& ls = r.samples[k];
        ls.x = xs[k];
        ls.lineCount = std::min<int>(static_cast<int>(s.lines.size()), kMaxStaveLines);
        for (int l = 0; l < ls.lineCount; ++l)
          ls.lineY[l] = static_cast<int>(std::floor(s.LineY(static_cast<size_t>(l), xs[k])));
      }
    }
    for (const auto& sys : g_.systems) {
      if (sys.size() < 2) continue;
      for (size_t k = 0; k < sys.size(); ++k) {
        if (sys[k] >= n) continue;
        RecogStaveRecord& r = t.staves[sys[k]];
        r.joinFlags |= 2 | (k > 0 ? 8 : 0) | (k + 1 < sys.size() ? 4 : 0);
      }
    }
    for (const auto& b : g_.barlines) {
      for (int s = b.first_stave + 1; s <= b.last_stave && s < n; ++s) {
        t.staves[s].rightJoinFlags |= 8;
        t.staves[s - 1].rightJoinFlags |= 4;
      }
    }
    t.SelectStave(0);
    return 1;
  }

 private:
  const PageGeometry& g_;
};

struct Score {
  int truth = 0, found = 0, matched = 0;
  int repeats = 0, repeatsFound = 0, repeatMarks = 0;
  int staves = 0, stavesExact = 0;  // truth staves, and those whose stroke count came out exact
  void Add(const Score& o) {
    truth += o.truth;
    found += o.found;
    matched += o.matched;
    repeats += o.repeats;
    repeatsFound += o.repeatsFound;
    repeatMarks += o.repeatMarks;
    staves += o.staves;
    stavesExact += o.stavesExact;
  }
  double Precision() const { return found ? double(matched) / found : 1.0; }
  double Recall() const { return truth ? double(matched) / truth : 1.0; }
};

// The strokes of a repeat barline that have its dots beside them: the last stroke of a
// start repeat, the first of an end repeat, both outer strokes of a double repeat.
inline bool CarriesDots(const PageGeometry& g, size_t i) {
  const pages::BarlineTruth& b = g.barlines[i];
  const bool first = i == 0 || g.barlines[i - 1].group != b.group;
  const bool last = i + 1 >= g.barlines.size() || g.barlines[i + 1].group != b.group;
  if (b.style == "repeat-start") return last;
  if (b.style == "repeat-end") return first;
  if (b.style == "repeat-both") return first || last;
  return false;
}

// Truth stave of each stave of the table: the one whose top line lies within half a spacing
// of the record's top line at sample 0; -1 for none.
inline std::vector<int> MatchStaves(const RecogStaveTable& t, const PageGeometry& g) {
  std::vector<int> map;
  for (int s = 0; s < t.staveCount; ++s) {
    const RecogStaveRecord& r = t.staves[s];
    const CStaveLineSet& s0 = r.samples[0];
    int best = -1;
    double bestDistance = 0;
    for (size_t i = 0; i < g.staves.size(); ++i) {
      const pages::StaveTruth& st = g.staves[i];
      const double reach = std::max(st.spacing, 4.0);
      if (st.lines.empty() || s0.x < st.left - reach || s0.x > st.right + reach) continue;
      const double d = std::abs(st.LineY(0, s0.x) - s0.lineY[0]);
      if (d <= std::max(st.spacing / 2, 2.0) && (best < 0 || d < bestDistance)) {
        best = static_cast<int>(i);
        bestDistance = d;
      }
    }
    map.push_back(best);
  }
  return map;
}

// Runs the stage over a page and scores its strokes stave by stave against the truth. The
// stave table comes from `detection`, or from the truth when it is null. The page is kept
// in `holder` for the caller's further checks.
inline Score Evaluate(const pages::PageBitmap& bitmap, int dpi, const PageGeometry& g,
                      std::unique_ptr<BarlinePage>& holder, IRecogStaffDetection* detection = nullptr) {
  holder = std::make_unique<BarlinePage>(bitmap.Width(), bitmap.Height(), dpi);
  BarlinePage& p = *holder;
  // Ink clears its bit in the bottom-up packed rows recognition reads.
  const std::vector<uint8_t>& px = bitmap.Pixels();
  std::vector<uint8_t>& bits = p.page.Bits();
  const int w = bitmap.Width(), h = bitmap.Height(), stride = p.page.Stride();
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = px.data() + static_cast<size_t>(y) * w;
    uint8_t* row = bits.data() + static_cast<size_t>(h - 1 - y) * stride;
    for (int x = 0; x < w; ++x)
      if (src[x]) row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  }
  TruthStaffDetection truthStaves(g);
  p.staffDetection = detection ? detection : &truthStaves;  // used by Prepare only
  Score sc;
  const bool prepared = p.Prepare();
  p.staffDetection = nullptr;
  if (!prepared) {
    if (!detection) ADD_FAILURE() << "page not prepared";
    // Nothing detected: every truth stroke is missed.
    for (int t = 0; t < static_cast<int>(g.staves.size()); ++t) sc.truth += int(pages::BarlineEntriesOf(g, t).size());
    sc.staves = static_cast<int>(g.staves.size());
    return sc;
  }
  CRecogBarlineDetection stage;
  EXPECT_EQ(stage.DetectBarlines(*p.context), 1);
  const int U = p.context->sixtyFourthInch;
  const int n = p.context->staveTable->staveCount;
  const std::vector<int> map = MatchStaves(*p.context->staveTable, g);
  std::vector<bool> seen(g.staves.size(), false);
  for (int s = 0; s < n; ++s) {
    const RecogBarlineRecord& bars = p.Bars(s);
    std::vector<bool> used(static_cast<size_t>(bars.EntryCount() + 1), false);
    sc.found += bars.EntryCount();
    for (int k = 1; k <= bars.EntryCount(); ++k) {
      if (bars.Entry(k).kind & 16) ++sc.repeatMarks;
      // Every entry the stage hands on is a measured stroke on the page.
      EXPECT_GT(bars.Entry(k).right, bars.Entry(k).left) << "stave " << s << " entry " << k;
      EXPECT_GT(bars.Entry(k).left, 0) << "stave " << s << " entry " << k;
    }
    const int t = map[static_cast<size_t>(s)];
    if (t < 0 || seen[static_cast<size_t>(t)]) continue;
    seen[static_cast<size_t>(t)] = true;
    ++sc.staves;
    int strokes = 0;
    for (const size_t i : pages::BarlineEntriesOf(g, t)) {
      const pages::BarlineTruth& b = g.barlines[i];
      ++sc.truth;
      ++strokes;
      const bool dots = CarriesDots(g, i);
      if (dots) ++sc.repeats;
      for (int k = 1; k <= bars.EntryCount(); ++k) {
        const RecogBarlineEntry& e = bars.Entry(k);
        if (used[static_cast<size_t>(k)]) continue;
        const double centre = (e.left + e.right) / 2.0;
        if (centre >= b.box.left - 2 * U && centre <= b.box.right + 2 * U) {
          used[static_cast<size_t>(k)] = true;
          ++sc.matched;
          if (dots && (e.kind & 16)) ++sc.repeatsFound;
          break;
        }
      }
    }
    if (strokes == bars.EntryCount()) ++sc.stavesExact;
    if (std::getenv("BARLINE_EXTRAS")) {  // lists the strokes no truth stroke explains
      for (int k = 1; k <= bars.EntryCount(); ++k) {
        const RecogBarlineEntry& e = bars.Entry(k);
        if (!used[static_cast<size_t>(k)]) {
          std::printf("  extra stave %d: %d..%d kind %d (stave %d..%d)\n", s, e.left, e.right, e.kind, p.Record(s).left,
                      p.Record(s).right);
        }
      }
    }
  }
  // Staves the table does not hold: their strokes are missed.
  for (size_t t = 0; t < g.staves.size(); ++t) {
    if (seen[t]) continue;
    ++sc.staves;
    sc.truth += int(pages::BarlineEntriesOf(g, static_cast<int>(t)).size());
  }
  return sc;
}

}  // namespace cant::recog::test
