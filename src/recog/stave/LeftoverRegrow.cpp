#include "recog/stave/LeftoverRegrow.h"

#include <algorithm>
#include <utility>

namespace cant::recog {

namespace {

void Paint(CRecogGreyImage& image, const CRecogBox& box, int left, int right, unsigned char value) {
  const int w = static_cast<int>(image.width()), h = static_cast<int>(image.height());
  const int x0 = std::max({0, box.x, left}), x1 = std::min({w, box.x + box.width, right});
  const int y0 = std::max(0, box.y), y1 = std::min(h, box.y + box.height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) image(static_cast<unsigned>(x), static_cast<unsigned>(y)) = value;
}

}  // namespace

CLeftoverRegrower::CLeftoverRegrower(CRecogGreyImage page, const std::vector<CRecogBox>& lineSegments)
    : image_(std::move(page)), tracer_(&image_) {
  AddSegments(lineSegments, true);
}

CLeftoverRegrower::CLeftoverRegrower(const RecogBitmapView& page, const std::vector<CRecogBox>& lineSegments)
    : image_(static_cast<unsigned>(std::max(0, page.width)), static_cast<unsigned>(std::max(0, page.height)), 1, 1),
      tracer_(&image_),
      page_(page) {
  const int bands = (static_cast<int>(image_.height()) + kBandRows - 1) / kBandRows;
  bandMade_.assign(static_cast<size_t>(bands), 0);
  bandSegments_.resize(static_cast<size_t>(bands));
  AddSegments(lineSegments, false);
  const int h = static_cast<int>(image_.height());
  for (size_t k = 0; k < segments_.size(); ++k) {
    const CRecogBox& s = segments_[k];
    const int top = std::max(0, s.y), bottom = std::min(h, s.y + s.height);
    for (int band = top / kBandRows; band * kBandRows < bottom; ++band)
      bandSegments_[static_cast<size_t>(band)].push_back(static_cast<int>(k));
  }
}

void CLeftoverRegrower::AddSegments(const std::vector<CRecogBox>& lineSegments, bool paint) {
  const int w = static_cast<int>(image_.width());
  byColumn_.resize(static_cast<size_t>(std::max(0, w)));
  segments_.reserve(lineSegments.size());
  for (const CRecogBox& b : lineSegments) {
    if (b.width <= 0 || b.height <= 0) continue;
    const int x0 = std::max(0, b.x), x1 = std::min(w, b.x + b.width);
    if (x0 >= x1) continue;
    const int k = static_cast<int>(segments_.size());
    segments_.push_back(b);
    for (int x = x0; x < x1; ++x) byColumn_[static_cast<size_t>(x)].push_back(k);
    if (paint) Paint(image_, b, x0, x1, 255);
  }
}

void CLeftoverRegrower::EnsureRows(int top, int bottom) {
  if (bandMade_.empty()) return;
  const int h = static_cast<int>(image_.height());
  top = std::max(0, top);
  bottom = std::min(h, bottom);
  for (int band = top / kBandRows; band * kBandRows < bottom; ++band) {
    if (bandMade_[static_cast<size_t>(band)]) continue;
    bandMade_[static_cast<size_t>(band)] = 1;
    const int y0 = band * kBandRows, y1 = std::min(h, y0 + kBandRows);
    MakeGreyRows(page_, image_, y0, y1);
    // The line pieces, within this band's rows only: a piece is painted white once in
    // every band it spans, before anything else writes there.
    for (int k : bandSegments_[static_cast<size_t>(band)]) {
      const CRecogBox& s = segments_[static_cast<size_t>(k)];
      const int from = std::max(s.y, y0), to = std::min(s.y + s.height, y1);
      Paint(image_, CRecogBox{s.x, from, s.width, to - from}, 0, static_cast<int>(image_.width()), 255);
    }
  }
}

bool CLeftoverRegrower::RestoreCrossingLines(const CRecogBox& box) {
  if (box.width <= 0 || box.height <= 0) return false;
  const int top = box.y - 1, bottom = box.y + box.height + 2;  // rows [top, bottom)
  const int left = std::max(0, box.x), right = std::min<int>(static_cast<int>(byColumn_.size()), box.x + box.width);
  bool any = false;
  for (int x = left; x < right; ++x) {
    for (int k : byColumn_[static_cast<size_t>(x)]) {
      const CRecogBox& s = segments_[static_cast<size_t>(k)];
      if (s.y >= bottom || s.y + s.height <= top) continue;
      // A segment over several columns is painted once, from its first column in the box.
      if (x > left && s.x < x) continue;
      EnsureRows(s.y, s.y + s.height);
      Paint(image_, s, box.x, box.x + box.width, 0);
      any = true;
    }
  }
  return any;
}

CRecogBox CLeftoverRegrower::Regrow(const CRecogBox& candidate, int h) {
  const CRecogBox none{-1, -1, -1, -1};
  if (h <= 0 || candidate.width <= 0 || candidate.height <= 0) return none;
  EnsureRows(candidate.y, candidate.y + candidate.height);
  const RecogPoint seed = FirstZeroTopDown(image_, candidate);
  if (seed.x < 0 || seed.y < 0) return none;
  const int w = static_cast<int>(image_.width());
  const int x = std::max(0, seed.x - h / 2);
  CRecogBox window{x, seed.y - h, std::max(1, std::min(h, w - x)), 2 * h};
  const auto grow = [&] {
    EnsureRows(window.y, window.y + window.height);
    CRecogBox box = tracer_.Trace(seed.x, seed.y, &window);
    // Each pass can only add line pieces inside the window, so the growth ends; the bound
    // only guards against a region that keeps changing. A region that is a lone thin stroke
    // gets the pieces back within the candidate's own columns as well: a line running along a
    // stroke of the glyph (the bars of a natural lie on stave lines) parted it from the rest.
    for (int pass = 0; pass < 64; ++pass) {
      CRecogBox restore = box;
      if (6 * box.width <= h) {
        restore.x = std::min(box.x, candidate.x);
        restore.y = std::min(box.y, candidate.y);
        restore.width = std::max(box.x + box.width, candidate.x + candidate.width) - restore.x;
        restore.height = std::max(box.y + box.height, candidate.y + candidate.height) - restore.y;
      }
      if (!RestoreCrossingLines(restore)) break;
      const CRecogBox again = tracer_.Trace(seed.x, seed.y, &window);
      if (again == box) break;
      box = again;
    }
    return box;
  };
  CRecogBox box = grow();
  // A glyph that runs on past the window's last row is grown once more in a window twice as
  // deep below the seed, and taken so when it is taller than the stave (2 h): the rests of
  // the shortest values, four and five hooks high, which cut at the window look like rests of
  // two or three hooks. A shorter glyph keeps its cut, unless the deeper one ends within the
  // candidate's own rows (a natural, whose foot reaches further below its top than the
  // window does: cut there it reads as a flat).
  if (box.y + box.height >= window.y + window.height) {
    window.height = 4 * h;
    const CRecogBox deeper = grow();
    if (deeper.height > 2 * h || deeper.y + deeper.height <= candidate.y + candidate.height) box = deeper;
  }
  if (box.width <= 0 || box.height <= 0) return none;
  return box;
}

}  // namespace cant::recog
