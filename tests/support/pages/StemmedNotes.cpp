#include "support/pages/StemmedNotes.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace cant::pages {

namespace {

int Round(double v) { return int(std::floor(v + 0.5)); }

// Which heads of a chord sit on the stem's unusual side: walking from the head at the stem's
// end outward, a head a second beyond a head on the usual side flips.
std::vector<bool> FlippedHeads(const std::vector<double>& sorted_from_end) {
  std::vector<bool> flip(sorted_from_end.size(), false);
  for (size_t i = 1; i < sorted_from_end.size(); ++i)
    if (std::abs(sorted_from_end[i] - sorted_from_end[i - 1]) < 1.5 && !flip[i - 1]) flip[i] = true;
  return flip;
}

}  // namespace

bool DrawChords(GeneratedPage& page, MusicFont& font, const std::vector<ChordSpec>& chords, StemmedTruth& truth,
                std::string* error) {
  for (const ChordSpec& c : chords) {
    if (c.stave < 0 || size_t(c.stave) >= page.truth.staves.size() || c.steps.empty()) {
      if (error) *error = "chord names a missing stave or has no heads";
      return false;
    }
    const StaveTruth& st = page.truth.staves[size_t(c.stave)];
    const double sp = st.spacing;
    const double em = 4 * sp;
    const auto hb = font.Bounds(c.head, em);
    if (!hb) {
      if (error) *error = "unknown head " + c.head;
      return false;
    }
    const double hw = hb->right - hb->left;
    const int w = std::max(1, Round(0.12 * sp));
    // The stem's columns: at the right edge of a usual-side head for an up stem, at its left
    // edge for a down stem.
    const int sl = c.up ? Round(c.x + hw) - w : Round(c.x);
    const int sr = sl + w;

    std::vector<double> steps = c.steps;
    // From the stem's end (lowest head for an up stem) outward.
    std::sort(steps.begin(), steps.end());
    if (!c.up) std::reverse(steps.begin(), steps.end());
    const std::vector<bool> flip = FlippedHeads(steps);
    const double endY = st.StepY(steps.front(), c.x);
    const double farY = st.StepY(steps.back(), c.x);
    double top = c.up ? farY - c.length * sp : endY;
    double bottom = c.up ? endY : farY + c.length * sp;

    const int stemIndex = int(truth.stems.size());
    auto drawHead = [&](const std::string& name, double step, bool left, int voice) -> bool {
      const auto b = font.Bounds(name, em);
      if (!b) {
        if (error) *error = "unknown head " + name;
        return false;
      }
      const double width = b->right - b->left;
      const double ox = left ? sr - width - b->left : sl - b->left;
      const double oy = st.StepY(step, c.x);
      const auto ink = font.Draw(page.bitmap, name, em, ox, oy);
      if (!ink) return false;
      // Ledger lines between the stave and the head.
      const double topStep = double(st.lines.size() - 1) * 2;
      const int lt = int(st.thickness);
      const double ext = std::max(2.0, 0.4 * sp);
      auto ledger = [&](double s) {
        const double y = st.StepY(s, c.x);
        const int r0 = Round(y - lt / 2.0);
        const int l = Round(ink->left - ext), r = Round(ink->right + ext);
        page.bitmap.FillRect(l, r0, r, r0 + lt);
        page.truth.symbols.push_back(SymbolTruth{"ledgerLine", c.stave, s, double(l), y,
                                                 Box{double(l), double(r0), double(r), double(r0 + lt)}});
      };
      for (double s = topStep + 2; s <= step; s += 2) ledger(s);
      for (double s = -2; s >= step; s -= 2) ledger(s);
      page.truth.symbols.push_back(SymbolTruth{name, c.stave, step, ox, oy, *ink});
      HeadTruth h;
      h.name = name;
      h.step = step;
      h.box = *ink;
      h.left_of_stem = left;
      h.solid = name == "noteheadBlack";
      h.stem = stemIndex;
      h.voice = voice;
      truth.heads.push_back(h);
      return true;
    };
    const size_t firstHead = truth.heads.size();
    for (size_t i = 0; i < steps.size(); ++i) {
      const bool left = c.up ? !flip[i] : flip[i];
      if (!drawHead(c.head, steps[i], left, 0)) return false;
    }
    if (!c.other_steps.empty()) {
      // The second voice: stem the other way from the chord's far end.
      std::vector<double> o = c.other_steps;
      std::sort(o.begin(), o.end());
      if (c.up) std::reverse(o.begin(), o.end());  // its stem goes down: from its top head
      const std::vector<bool> of = FlippedHeads(o);
      for (size_t i = 0; i < o.size(); ++i) {
        const bool left = c.up ? of[i] : !of[i];
        if (!drawHead(c.other_head, o[i], left, 1)) return false;
      }
      const double oy = st.StepY(o.front(), c.x);
      if (c.up)
        top = oy;
      else
        bottom = oy;
    }
    const Box b{double(sl), double(Round(top)), double(sr), double(Round(bottom))};
    page.bitmap.FillRect(sl, int(b.top), sr, int(b.bottom));
    page.truth.symbols.push_back(SymbolTruth{"stem", c.stave, std::nullopt, b.left, c.up ? b.bottom : b.top, b});
    StemTruth stem{c.stave, b, c.up};
    if (c.flags > 0) {
      static const char* const kUp[] = {"flag8thUp", "flag16thUp", "flag32ndUp", "flag64thUp"};
      static const char* const kDown[] = {"flag8thDown", "flag16thDown", "flag32ndDown", "flag64thDown"};
      if (c.flags > 4) {
        if (error) *error = "at most four flags";
        return false;
      }
      const std::string name = (c.up ? kUp : kDown)[c.flags - 1];
      const auto ink = font.Draw(page.bitmap, name, em, b.left, c.up ? b.top : b.bottom);
      if (!ink) return false;
      page.truth.symbols.push_back(SymbolTruth{name, c.stave, std::nullopt, b.left, c.up ? b.top : b.bottom, *ink});
      stem.flags = c.flags;
      stem.flag_box = *ink;
    }
    if (c.dots > 0) {
      // Behind the chord's rightmost ink, in the space of each head (above it for a head on
      // a line), one dot after another.
      double right = b.right;
      for (size_t i = firstHead; i < truth.heads.size(); ++i) right = std::max(right, truth.heads[i].box.right);
      for (size_t i = firstHead; i < truth.heads.size(); ++i) {
        HeadTruth& h = truth.heads[i];
        if (h.voice != 0) continue;
        const double space = std::fmod(std::fabs(h.step), 2.0) < 0.5 ? h.step + 1 : h.step;
        const double y = st.StepY(space, c.x);
        for (int k = 0; k < c.dots; ++k) {
          const double ox = right + 0.5 * sp + k * 0.7 * sp;
          const auto ink = font.Draw(page.bitmap, "augmentationDot", em, ox, y);
          if (!ink) return false;
          page.truth.symbols.push_back(SymbolTruth{"augmentationDot", c.stave, space, ox, y, *ink});
        }
        h.dots = c.dots;
      }
    }
    truth.stems.push_back(stem);
  }
  return true;
}

StemmedPage RandomStemmedPage(uint32_t seed, double sp, int staves) {
  std::mt19937 rng(seed);
  auto uni = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  StemmedPage out;
  PageSpec& p = out.spec;
  p.dpi = 300;
  p.width = 2480;
  const double gap = 9 * sp;
  p.height = std::min(3508, int(250 + staves * (4 * sp + gap)) + 200);
  const int thickness = std::max(1, Round(sp / 8));
  double y = 200;
  for (int i = 0; i < staves; ++i) {
    StaveSpec s;
    s.top = y;
    s.left = 150;
    s.right = p.width - 150;
    s.spacing = sp;
    s.thickness = thickness;
    p.staves.push_back(s);
    double x = 150 + 3 * sp;
    while (x < p.width - 150 - 5 * sp) {
      ChordSpec c;
      c.stave = i;
      c.x = x;
      const int kind = uni(0, 9);
      const int base = uni(-4, 12);
      c.head = uni(0, 3) == 0 ? "noteheadHalf" : "noteheadBlack";
      if (kind < 5) {
        c.steps = {double(base)};
      } else if (kind < 8) {
        // A chord of thirds, sometimes with a second.
        const int n = uni(2, 4);
        for (int k = 0; k < n; ++k) c.steps.push_back(base + 2 * k);
        if (uni(0, 1)) c.steps.push_back(base + 2 * n - 1);
      } else {
        c.steps = {double(base), double(base + 1)};
      }
      // Stems the usual way (down from heads above the middle line), now and then the other
      // way while the chord stays near the stave.
      {
        double lo = c.steps.front(), hi = c.steps.front();
        for (double st : c.steps) {
          lo = std::min(lo, st);
          hi = std::max(hi, st);
        }
        c.up = (lo + hi) / 2 < 4;
        if (lo >= -2 && hi <= 10 && uni(0, 6) == 0) c.up = !c.up;
      }
      c.length = 3.0 + 0.5 * uni(0, 3);
      if (kind == 9 && base < 6) {
        // Two voices on one stroke: an up stem from the lower head meets a down stem from
        // the upper one.
        c.up = true;
        c.steps = {double(base)};
        c.other_steps = {double(base + 6)};
      }
      out.chords.push_back(c);
      x += 3.2 * sp + uni(0, int(sp));
    }
    y += 4 * sp + gap;
  }
  return out;
}

}  // namespace cant::pages
