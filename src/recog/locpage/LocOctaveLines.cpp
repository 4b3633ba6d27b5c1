#include "recog/locpage/LocOctaveLines.h"

#include <algorithm>
#include <cstdlib>
#include <deque>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocStaveParams.h"

namespace cant::recog {

namespace {

// The straight course of a stave (top line from its first sample with its slope); false for
// a stave the parameter block cannot take.
bool StaveCourse(const RecogStaveRecord& rec, CLocStaveParams& p) {
  static const uint16_t kNoPage[2] = {0, 0};
  try {
    p.SetFromStave(&rec, kNoPage, 0, 0, 0);
  } catch (const CLocExc&) {
    return false;
  }
  return true;
}

bool Intersect(const CRect& a, const CRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// ---- work grid ----

CLocBitGrid::CLocBitGrid(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), stride_((width_ + 7) / 8 * 8) {
  bytes_.assign(static_cast<size_t>(height_) * static_cast<size_t>(stride_) / 8, 0);
}

void CLocBitGrid::SetSpan(int x0, int x1, int row) {
  if (row < 0 || row >= height_) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width_);
  if (x1 <= x0) return;
  uint8_t* line = bytes_.data() + static_cast<size_t>(row) * static_cast<size_t>(stride_ / 8);
  const int b0 = x0 / 8, b1 = (x1 - 1) / 8;
  if (b0 == b1) {
    for (int x = x0; x < x1; ++x) line[b0] |= static_cast<uint8_t>(1u << (x % 8));
    return;
  }
  line[b0] |= static_cast<uint8_t>(0xFFu << (x0 % 8));
  for (int b = b0 + 1; b < b1; ++b) line[b] = 0xFF;
  line[b1] |= static_cast<uint8_t>(0xFFu >> (7 - (x1 - 1) % 8));
}

bool CLocBitGrid::Get(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  const size_t bit = static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(stride_);
  return (bytes_[bit / 8] >> (bit % 8)) & 1u;
}

void CLocBitGrid::Clear(int x, int y) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const size_t bit = static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(stride_);
  bytes_[bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
}

// ---- the run over the page ----

int CLocOctaveLines::Spacing() const { return stave_ ? stave_->lineSpacing : 0; }

bool CLocOctaveLines::StaveLinesAt(int k, int x, int& top, int& bottom) const {
  if (!staves_ || k < 0 || k >= std::min<int>(staves_->staveCount, kMaxStaves)) return false;
  CLocStaveParams p;
  if (!StaveCourse(staves_->staves[k], p)) return false;
  top = p.TopLineAt(x);
  bottom = p.BottomLineAt(x);
  return true;
}

void CLocOctaveLines::Run(const RecogStaveTable& staves, const std::function<bool()>& cancelled) {
  staves_ = &staves;
  const int n = std::clamp<int>(staves.staveCount, 0, kMaxStaves);
  const int pageHeight = page_ ? page_->GetPageHeight() : 0;
  for (int s = 0; s < n; ++s) {
    const RecogStaveRecord& rec = staves.staves[s];
    CLocStaveParams p;
    if (StaveCourse(rec, p)) {
      SetStave(&rec, s);
      const int x0 = rec.left, x1 = rec.right, xm = (x0 + x1) / 2, h = p.staveHeight;
      int upper = std::max(p.TopLineAt(x0) - 2 * h, 0);
      int top = 0, bottom = 0;
      if (s > 0 && rec.joinFlags == 0 && StaveLinesAt(s - 1, x0, top, bottom)) upper = bottom;
      int lower = p.TopLineAt(xm);
      if (lower - upper > 0) ProcessBand(x0, x1, upper, lower);
      upper = p.BottomLineAt(xm);
      lower = std::min(pageHeight, p.TopLineAt(x0) + 3 * h);
      if (s + 1 < n && staves.staves[s + 1].joinFlags == 0 && StaveLinesAt(s + 1, x0, top, bottom)) lower = top;
      if (lower - upper > 0) ProcessBand(x0, x1, upper, lower);
    }
    if (cancelled && cancelled()) break;
  }
  PruneLines();
}

void CLocOctaveLines::ProcessBand(int x0, int x1, int top, int bottom) {
  CollectPieces(CRect(x0, top, x1, bottom), true, true);
  ChainPieces();
  TestChainTexts();
  chains_.clear();
  pieces_.clear();
}

void CLocOctaveLines::Reset() {
  pieces_.clear();
  chains_.clear();
  lines_.clear();
}

// ---- pieces ----

void CLocOctaveLines::CollectPieces(const CRect& band, bool dropTop, bool dropBottom) {
  if (!runs_) return;
  CRect b = band;
  const int pageWidth = page_ ? page_->GetPageWidth() : runs_->Format().width;
  const int pageHeight = page_ ? page_->GetPageHeight() : runs_->Format().height;
  b.left = std::max(b.left, 0);
  b.right = std::min(b.right, pageWidth);
  b.top = std::max(b.top, 0);
  b.bottom = std::min(b.bottom, pageHeight);
  if (b.right <= b.left || b.bottom <= b.top) return;
  CLocBitGrid grid(b.Width(), b.Height());
  for (int y = b.top; y < b.bottom; ++y) {
    for (int x = b.left; x < b.right;) {
      int start = x, end = x;
      const int colour = runs_->GetRowRunAt(start, end, y);
      if (end <= x) break;
      // The last column stays clear: no piece reaches the band's right edge.
      if (colour == 0) grid.SetSpan(std::max(0, start - b.left), std::min(end - b.left, grid.Width() - 1), y - b.top);
      x = end;
    }
  }
  for (int y = 0; y < grid.Height(); ++y)
    for (int x = 0; x < grid.Width(); ++x)
      if (grid.Get(x, y)) TracePiece(b, x, y, grid, dropTop, dropBottom);
}

void CLocOctaveLines::TracePiece(const CRect& band, int x, int y, CLocBitGrid& grid, bool dropTop, bool dropBottom) {
  std::deque<std::pair<int, int>> work;
  grid.Clear(x, y);
  work.emplace_back(x, y);
  CRect box(x, y, x, y);
  static constexpr int kSteps[8][2] = {{-1, 0}, {0, -1}, {-1, -1}, {1, 0}, {0, 1}, {1, 1}, {1, -1}, {-1, 1}};
  while (!work.empty()) {
    const auto [px, py] = work.front();
    work.pop_front();
    for (const auto& d : kSteps) {
      const int nx = px + d[0], ny = py + d[1];
      if (grid.Get(nx, ny)) {
        grid.Clear(nx, ny);
        work.emplace_back(nx, ny);
      }
    }
    box.left = std::min(box.left, px);
    box.right = std::max(box.right, px + 1);
    box.top = std::min(box.top, py);
    box.bottom = std::max(box.bottom, py + 1);
  }
  if (box.Height() >= Spacing() / 2 + 1) return;
  if (dropTop && box.top == 0) return;
  if (dropBottom && box.bottom >= grid.Height() - 1) return;
  box.OffsetRect(band.left, band.top);
  pieces_.push_back(box);
  std::stable_sort(pieces_.begin(), pieces_.end(), [](const CRect& a, const CRect& b) { return a.left < b.left; });
}

// ---- chains and their text ----

void CLocOctaveLines::ChainPieces() {
  const int sp = Spacing();
  for (const CRect& q : pieces_) {
    const int wq = q.Width(), hq = q.Height();
    if (wq <= 1 || hq <= 1 || wq * hq <= 4) continue;
    CLocOctaveLine* fit = nullptr;
    for (CLocOctaveLine& chain : chains_) {
      const CRect& v = chain.pieces.back();
      const int wv = v.Width(), hv = v.Height();
      const bool alike = hq + 2 < 2 * hv + 4 && wq + 2 < 2 * wv + 4 && hv + 2 < 2 * hq + 4 && wv + 2 < 2 * wq + 4;
      const bool row = std::abs(v.top - q.top) < hv;
      const int gap = q.left - v.right;
      if (alike && row && gap > 0 && gap < 2 * sp && gap < 3 * wq) {
        fit = &chain;
        break;
      }
    }
    if (fit) {
      fit->pieces.push_back(q);
    } else {
      CLocOctaveLine chain;
      chain.pieces.push_back(q);
      chain.stave = staveIndex_;
      chains_.push_back(std::move(chain));
    }
  }
  std::erase_if(chains_, HasFewerThanTwoPieces);
}

void CLocOctaveLines::TestChainTexts() {
  if (!readText_) return;
  const int d = Spacing();
  const int pageWidth = page_ ? page_->GetPageWidth() : (runs_ ? runs_->Format().width : 0);
  const int pageHeight = page_ ? page_->GetPageHeight() : (runs_ ? runs_->Format().height : 0);
  for (const CLocOctaveLine& chain : chains_) {
    const CRect& first = chain.pieces.front();
    CRect search(first.left - 6 * d, first.top - 3 * d, first.left + 3 * d, first.bottom + 3 * d);
    search.left = std::max(search.left, 0);
    search.top = std::max(search.top, 0);
    search.right = std::min(search.right, pageWidth);
    search.bottom = std::min(search.bottom, pageHeight);
    if (search.right <= search.left || search.bottom <= search.top) continue;
    for (const ArcTextItem& t : readText_(search)) {
      if (t.text.empty() || (t.text[0] != '8' && t.text[0] != 'g')) continue;
      CLocOctaveLine line = chain;
      line.box = CRect(t.box.left, t.box.top, chain.pieces.back().right - d, t.box.bottom);
      line.stave = staveIndex_;
      FindHookKind(line);
      lines_.push_back(std::move(line));
      break;
    }
  }
}

void CLocOctaveLines::FindHookKind(CLocOctaveLine& line) const {
  if (!runs_ || line.pieces.empty()) return;
  const int sp = Spacing();
  const int r = line.pieces.back().right;
  const CRect& ref = line.pieces.size() < 3 ? line.pieces.back() : line.pieces[line.pieces.size() - 2];
  const int width = runs_->Format().width, height = runs_->Format().height;
  const auto longest = [&](int top, int bottom, int& probeHeight) {
    const int left = std::max(r - sp / 2, 0), right = std::min(r + sp / 2, width);
    top = std::max(top, 0);
    bottom = std::min(bottom, height);
    probeHeight = std::max(bottom - top, 0);
    if (right <= left || bottom <= top) return 0;
    ShortRect probe{static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                    static_cast<int16_t>(bottom)};
    int mn = 0, mx = 0, mean = 0;
    runs_->ColumnBlackCounts(probe, &mn, &mx, &mean, nullptr, nullptr);
    return mx;
  };
  int hb = 0, ha = 0;
  const int below = longest(ref.bottom, ref.bottom + 2 * sp, hb);
  const int above = longest(ref.top - 2 * sp, ref.top, ha);
  const bool hookAbove = above > ha / 3, hookBelow = below > hb / 3;
  if (hookAbove && hookBelow)
    line.kind = below < above ? -1 : 1;
  else if (hookBelow)
    line.kind = 1;
  else if (hookAbove)
    line.kind = -1;
}

void CLocOctaveLines::PruneLines() {
  const auto middleDistance = [this](const CLocOctaveLine& l) {
    int top = 0, bottom = 0;
    if (!StaveLinesAt(l.stave, l.box.left, top, bottom)) return 0;
    return std::abs((l.box.top + l.box.bottom) / 2 - (top + bottom) / 2);
  };
  for (CLocOctaveLine& l : lines_) {
    int top = 0, bottom = 0;
    if (!StaveLinesAt(l.stave, l.box.left, top, bottom)) continue;
    if ((l.kind == -1 && l.box.top < bottom) || (l.kind == 1 && l.box.bottom > top)) l.stave = -1;
  }
  for (size_t i = 0; i < lines_.size(); ++i) {
    for (size_t j = i + 1; j < lines_.size(); ++j) {
      CLocOctaveLine& a = lines_[i];
      CLocOctaveLine& b = lines_[j];
      if (a.stave < 0 || b.stave < 0 || a.stave == b.stave || !Intersect(a.box, b.box)) continue;
      if (middleDistance(b) > middleDistance(a))
        b.stave = -1;
      else
        a.stave = -1;
    }
  }
  std::erase_if(lines_, IsLineDropped);
}

// ---- results ----

void CLocOctaveLines::CommitAll(CRecogScoreBuilder& builder, int cursor) const {
  for (const CLocOctaveLine& l : lines_) {
    builder.SelectPageStave(cursor, l.stave);
    builder.AddAll8(cursor, l.box);
  }
}

bool CLocOctaveLines::MeetsLine(const CRect& r) const {
  return std::any_of(lines_.begin(), lines_.end(), [&r](const CLocOctaveLine& l) { return Intersect(l.box, r); });
}

}  // namespace cant::recog
