// Ties between the noteheads of a stave: the space between two equal heads close together
// (and between a stave's outermost heads and its margins) searched for a short curve whose
// thin trail runs from one head to the other, confirmed by the short-tie net.
#include <algorithm>
#include <cstdlib>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocArches.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {

namespace {

constexpr int kTieBelowLabel = 207;
constexpr int kTieAboveLabel = 208;

}  // namespace

void CLocArches::SearchTiesInStave() {
  CLocStave* st = page_ ? page_->GetExistingStave(stave) : nullptr;
  if (!st) return;
  const int count = st->StemCount();
  const auto heads = [&](int i) {
    std::vector<const CLocNote*> out;
    const CLocStem& stem = st->stems[i];
    for (int n = 0; n < std::min(stem.noteCount, kMaxNotesPerStem); ++n) out.push_back(&stem.notes[n]);
    return out;
  };
  // Stems are stored right to left: an earlier stem stands further right.
  for (int i = count - 1; i >= 1; --i) {
    for (const CLocNote* a : heads(i)) {
      for (int j = i - 1; j >= 0; --j) {
        const CLocNote* partner = nullptr;
        for (const CLocNote* b : heads(j))
          if (b->key == a->key) partner = b;
        if (!partner) continue;
        if (partner->headRect.left - a->headRect.right <= H + s) {
          SearchTie(a->headRect, partner->headRect, 1);
          SearchTie(a->headRect, partner->headRect, -1);
        }
        break;
      }
    }
  }
  if (count == 0) return;
  // Ties leaving or entering the stave: a phantom head a stave height beyond.
  for (const CLocNote* a : heads(count - 1)) {
    CRect phantom = a->headRect;
    phantom.left -= H + a->headRect.Width();
    phantom.right -= H + a->headRect.Width();
    SearchTie(phantom, a->headRect, 1);
    SearchTie(phantom, a->headRect, -1);
  }
  for (const CLocNote* a : heads(0)) {
    CRect phantom = a->headRect;
    phantom.left += H + a->headRect.Width();
    phantom.right += H + a->headRect.Width();
    SearchTie(a->headRect, phantom, 1);
    SearchTie(a->headRect, phantom, -1);
  }
}

void CLocArches::SearchTie(const CRect& left, const CRect& right, int dir) {
  const int m = (3 * s + 1) / 2;
  CRect region((left.left + left.right) / 2, 0, (right.left + right.right) / 2, 0);
  if (dir > 0) {
    region.top = left.top - m;
    region.bottom = (right.top + right.bottom) / 2;
  } else {
    region.top = (left.top + left.bottom) / 2 + 1;
    region.bottom = right.bottom + m;
  }
  region.left = std::max(region.left, 0);
  region.top = std::max(region.top, 0);
  region.right = std::min(region.right, PageWidth() - 1);
  region.bottom = std::min(region.bottom, PageHeight() - 1);
  if (region.right <= region.left || region.bottom <= region.top) return;
  std::vector<std::pair<CPoint, CPoint>> found;
  const auto visit = [&](int y) {
    for (int x = region.left; x < region.right;) {
      PixelRun r;
      const bool black = BlackRowRun(x, y, r);
      if (r.e <= x) break;
      if (black && r.s >= region.left && r.e <= region.right)
        BuildTieBetweenNotes(left, right, dir, y, r.s, r.e - 1, found);
      x = r.e;
    }
  };
  if (dir > 0)
    for (int y = region.top; y <= region.bottom; ++y) visit(y);
  else
    for (int y = region.bottom; y >= region.top; --y) visit(y);
}

CPoint CLocArches::FollowTieTrail(int x, int top, int bottom, int step, int dir) const {
  const int thick = (4 * s + 3) / 6;
  const int k = std::max(3, (2 * s + 5) / 10);
  std::vector<std::pair<int, int>> sets;  // per column: top, bottom
  sets.push_back({top, bottom});
  CPoint end(x, dir > 0 ? bottom : top);
  for (int cx = x + step; cx >= 0 && cx < PageWidth(); cx += step) {
    // The runs of this column touching the last set (8-connected).
    const auto [pt, pb] = sets.back();
    int nt = 0x7fffffff, nb = -1;
    for (int y = std::max(pt - 1, 0); y <= std::min(pb + 1, PageHeight() - 1);) {
      PixelRun r;
      const bool black = BlackColumnRun(cx, y, r);
      if (r.e <= y) break;
      if (black) {
        nt = std::min(nt, r.s);
        nb = std::max(nb, r.e - 1);
      }
      y = r.e;
    }
    if (nb < 0) break;                // the trail ends
    if (nb - nt + 1 >= thick) break;  // into a head, a beam or a line
    const size_t n = sets.size();
    if (n >= static_cast<size_t>(k)) {
      // No nearer the heads than k columns back: the curve has turned away.
      const auto [kt, kb] = sets[n - static_cast<size_t>(k)];
      const bool nearer = dir > 0 ? nb > kb : nt < kt;
      if (!nearer) break;
    }
    sets.push_back({nt, nb});
    end = CPoint(cx, dir > 0 ? nb : nt);
  }
  return end;
}

bool CLocArches::CheckTieEnds(const CRect& left, const CRect& right, int dir, int row, int x0, int x1,
                              const CPoint& a, const CPoint& b) const {
  if (b.x - a.x > H) return false;
  if (a.x < left.left || b.x > right.right) return false;
  const int beyond = (2 * s + 5) / 10;
  if (x0 - a.x < beyond || b.x - x1 < beyond) return false;
  // The middle between the ends falls on no head of any stave.
  const CPoint mid((a.x + b.x) / 2, (std::min({a.y, b.y, row}) + std::max({a.y, b.y, row})) / 2);
  for (int k = 0; k < staveCount_; ++k) {
    CLocStave* st = page_ ? page_->GetExistingStave(k) : nullptr;
    if (!st) continue;
    for (int i = 0; i < st->StemCount(); ++i) {
      const CLocStem& stem = st->stems[i];
      for (int n = 0; n < std::min(stem.noteCount, kMaxNotesPerStem); ++n) {
        const CRect& h = stem.notes[n].headRect;
        if (h.left <= mid.x && mid.x <= h.right && h.top <= mid.y && mid.y <= h.bottom) return false;
      }
    }
  }
  // The ends lie on the heads' side of the run (below it for a tie above).
  const int da = dir > 0 ? a.y - row : row - a.y, db = dir > 0 ? b.y - row : row - b.y;
  if (5 * da < s || 5 * db < s) return false;
  return 4 * da >= s && 4 * db >= s;
}

bool CLocArches::OverlapsExistingArc(const CArcheInfo& arc) const {
  const auto area = [](const CRect& r) {
    return static_cast<long long>(std::max(0, r.right - r.left + 1)) * std::max(0, r.bottom - r.top + 1);
  };
  for (const CArcheInfo& e : arcs_) {
    const int w = std::min(e.inner.right, arc.inner.right) - std::max(e.inner.left, arc.inner.left) + 1;
    const int h = std::min(e.inner.bottom, arc.inner.bottom) - std::max(e.inner.top, arc.inner.top) + 1;
    if (w <= 0 || h <= 0) continue;
    if (static_cast<long long>(w) * h * 1000 > 499 * std::min(area(e.inner), area(arc.inner))) return true;
  }
  return false;
}

bool CLocArches::BuildTieBetweenNotes(const CRect& left, const CRect& right, int dir, int row, int x0, int x1,
                                      std::vector<std::pair<CPoint, CPoint>>& found) {
  const int thick = (4 * s + 3) / 6;
  PixelRun first, last;
  if (!BlackColumnRun(x0, row, first) || !BlackColumnRun(x1, row, last)) return false;
  if (first.e - first.s >= thick || last.e - last.s >= thick) return false;
  if (2 * (x1 - x0 + 1) < s + 1) return false;
  const CPoint a = FollowTieTrail(x0, first.s, first.e - 1, -1, dir);
  const CPoint b = FollowTieTrail(x1, last.s, last.e - 1, 1, dir);
  if (!CheckTieEnds(left, right, dir, row, x0, x1, a, b)) return false;
  for (const auto& [fa, fb] : found)
    if (fa == a && fb == b) return false;
  found.push_back({a, b});
  CArcheInfo arc;
  arc.kind = kArcKindTie;
  arc.bulgesDown = dir < 0 ? 1 : 0;
  arc.box = CRect(x0, row, x1, row);
  TightenBox(arc.box, dir > 0);
  arc.left = a;
  arc.right = b;
  arc.UpdateInnerRect();
  arc.stave = AssignStave(stave, -dir, arc.box.left, (arc.box.top + arc.box.bottom) / 2);
  if (OverlapsExistingArc(arc)) return false;
  // The short-tie net looks at a square a stave height wide around the tie.
  const int cx = (a.x + b.x) / 2, cy = (std::min({a.y, b.y, row}) + std::max({a.y, b.y, row})) / 2;
  const CRect square(cx - H / 2, cy - H / 2, cx - H / 2 + H, cy - H / 2 + H);
  if (square.left < 0 || square.top < 0 || square.right > PageWidth() || square.bottom > PageHeight()) return false;
  if (!classifyTie_) return false;
  const int label = classifyTie_(square);
  if (label != (dir > 0 ? kTieAboveLabel : kTieBelowLabel)) return false;
  arcs_.push_back(arc);
  return true;
}

}  // namespace cant::recog
