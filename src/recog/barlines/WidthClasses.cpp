// Thin or thick is decided per system from the dominant stroke widths, and written the same
// on every stave of the system.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "recog/barlines/BarlineStage.h"
#include "recog/barlines/StageUtil.h"

namespace cant::recog {

using namespace barlines;

namespace {

struct WidthClass {
  int width = 0;
  int members = 0;
};

constexpr int kMaxWidthClasses = 10;
constexpr int kLowBits = 0x3F;

// Folds into `into` every other class within `tol` of its width; true when any was folded.
bool FoldInto(std::vector<WidthClass>& classes, size_t& into, int tol) {
  bool folded = false;
  for (size_t i = 0; i < classes.size();) {
    if (i != into && std::abs(classes[i].width - classes[into].width) <= tol) {
      classes[into].members += classes[i].members;
      classes.erase(classes.begin() + static_cast<std::ptrdiff_t>(i));
      if (i < into) --into;
      folded = true;
    } else {
      ++i;
    }
  }
  return folded;
}

// The most populous class (the first on ties), skipping `skip`.
size_t MostPopulous(const std::vector<WidthClass>& classes, size_t skip) {
  size_t best = classes.size();
  for (size_t i = 0; i < classes.size(); ++i) {
    if (i == skip) continue;
    if (best == classes.size() || classes[i].members > classes[best].members) best = i;
  }
  return best;
}

// A slot no stroke was ever measured into on this stave (its rectangle is empty: zeros from
// the page start). Giving it a class where the other staves have a barline would hand on a
// barline at column 0; it stays without one and the compaction removes it.
bool NeverMeasured(const RecogBarlineEntry& e) { return e.kind == 0 && e.right <= e.left; }

}  // namespace

void CRecogBarlineStage::ClassifyBarlineWidths(int head, int end) {
  const int U = ctx_.sixtyFourthInch;
  head = std::clamp(head, 0, StaveCount());
  end = std::clamp(end, head, StaveCount());
  const int n = end - head;
  if (n <= 0) return;

  // 1. Classes of widths.
  const int tol = U > 4 ? 2 : (U < 1 ? 1 : (U + 1) / 2);
  std::vector<WidthClass> classes;
  int maxCount = 1;
  for (int s = head; s < end; ++s) {
    const RecogBarlineRecord& bars = Bars(s);
    const int count = CountOf(bars);
    maxCount = std::max(maxCount, count);
    for (int k = 1; k < count; ++k) {
      const RecogBarlineEntry& e = bars.slots[k];
      if (e.kind == 0) continue;
      const int w = e.right - e.left;
      auto it = std::find_if(classes.begin(), classes.end(),
                             [&](const WidthClass& c) { return std::abs(c.width - w) <= tol; });
      if (it != classes.end()) {
        const int m = it->members + 1;
        it->width = (it->width * it->members + w + m / 2) / m;
        it->members = m;
        continue;
      }
      if (static_cast<int>(classes.size()) == kMaxWidthClasses) {
        size_t drop = 0;
        for (size_t i = 1; i < classes.size(); ++i) {
          if (classes[i].members <= classes[drop].members) drop = i;
        }
        classes.erase(classes.begin() + static_cast<std::ptrdiff_t>(drop));
      }
      classes.push_back({w, 1});
    }
  }

  // 2. Merge classes close to the two most populous ones.
  const int tol2 = std::clamp(U - (U + 2) / 4, 2, 3);
  for (;;) {
    if (classes.size() < 2) break;
    size_t b = MostPopulous(classes, classes.size());
    if (FoldInto(classes, b, tol2)) continue;
    size_t s = MostPopulous(classes, b);
    if (s < classes.size() && FoldInto(classes, s, tol2)) continue;
    break;
  }

  auto zeroAt = [&](int j) {
    int z = 0;
    for (int s = head; s < end; ++s) {
      const RecogBarlineRecord& bars = Bars(s);
      if (j >= CountOf(bars) || bars.slots[j].kind == 0) ++z;
    }
    return z;
  };
  const int last = std::min(maxCount, kBarlineSlots);
  const size_t b = classes.empty() ? 0 : MostPopulous(classes, classes.size());
  const size_t s = classes.size() < 2 ? classes.size() : MostPopulous(classes, b);
  if (s < classes.size()) {
    const int wb = classes[b].width, ws = classes[s].width;
    if (std::abs(wb - ws) >= std::max(3, std::min(wb, ws) * 3 / 4)) {
      // 3. Two widths: thick where most staves have a wide stroke at that index.
      const int thr = (wb + ws + 1) / 2;
      for (int j = 1; j < last; ++j) {
        if (zeroAt(j) >= n) continue;
        int wide = 0;
        for (int st = head; st < end; ++st) {
          const RecogBarlineRecord& bars = Bars(st);
          if (j < CountOf(bars) && bars.slots[j].right - bars.slots[j].left > thr) ++wide;
        }
        for (int st = head; st < end; ++st) {
          RecogBarlineEntry& e = Bars(st).slots[j];
          if (NeverMeasured(e)) continue;
          const bool high = (static_cast<uint16_t>(e.kind) & ~kLowBits) != 0;
          e.kind = static_cast<int16_t>((wide >= n / 2 + 1 || high) ? 4 : 2);
        }
      }
      return;
    }
  }
  // 4. A single width: every barline thin, bits above the low six kept.
  for (int j = 1; j < last; ++j) {
    if (zeroAt(j) >= n) continue;
    for (int st = head; st < end; ++st) {
      RecogBarlineEntry& e = Bars(st).slots[j];
      if (NeverMeasured(e)) continue;
      e.kind = static_cast<int16_t>((static_cast<uint16_t>(e.kind) & ~kLowBits) | 2);
    }
  }
}

}  // namespace cant::recog
