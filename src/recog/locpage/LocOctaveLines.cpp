#include "recog/locpage/LocOctaveLines.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stave/LocRecords.h"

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
      // A band that reaches no other stave holds this stave's lines alone, whichever way
      // their hooks point.
      const bool staveAbove = s > 0 && StaveLinesAt(s - 1, x0, top, bottom) && bottom >= upper;
      int lower = p.TopLineAt(xm);
      if (lower - upper > 0) ProcessBand(x0, x1, upper, lower, staveAbove ? 0 : 1);
      upper = p.BottomLineAt(xm);
      lower = std::min(pageHeight, p.TopLineAt(x0) + 3 * h);
      if (s + 1 < n && staves.staves[s + 1].joinFlags == 0 && StaveLinesAt(s + 1, x0, top, bottom)) lower = top;
      const bool staveBelow = s + 1 < n && StaveLinesAt(s + 1, x0, top, bottom) && top <= lower;
      if (lower - upper > 0) ProcessBand(x0, x1, upper, lower, staveBelow ? 0 : -1);
    }
    if (cancelled && cancelled()) break;
  }
  PruneLines();
}

void CLocOctaveLines::ProcessBand(int x0, int x1, int top, int bottom, int side) {
  bandSide_ = side;
  CollectPieces(CRect(x0, top, x1, bottom), true, true);
  ChainPieces();
  TestChainTexts();
  chains_.clear();
  pieces_.clear();
  bandSide_ = 0;
}

void CLocOctaveLines::Reset() {
  pieces_.clear();
  chains_.clear();
  lines_.clear();
}

// ---- pieces ----

void CLocOctaveLines::CollectPieces(const CRect& band, bool dropTop, bool dropBottom) {
  CRect b;
  std::vector<CRect> found;
  if (!TraceInk(band, b, found)) return;
  const size_t first = pieces_.size();
  const int height = b.Height();
  for (const CRect& box : found) {
    if (box.Height() >= Spacing() / 2 + 1) continue;
    if (dropTop && box.top == b.top) continue;
    if (dropBottom && box.bottom - b.top >= height - 1) continue;
    pieces_.push_back(box);
  }
  // By left edge, equal ones in the order they were found.
  const auto byLeft = [](const CRect& a, const CRect& c) { return a.left < c.left; };
  std::stable_sort(pieces_.begin() + static_cast<std::ptrdiff_t>(first), pieces_.end(), byLeft);
  std::inplace_merge(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(first), pieces_.end(), byLeft);
}

bool CLocOctaveLines::TraceInk(const CRect& band, CRect& b, std::vector<CRect>& found) {
  if (!runs_) return false;
  b = band;
  const int pageWidth = page_ ? page_->GetPageWidth() : runs_->Format().width;
  const int pageHeight = page_ ? page_->GetPageHeight() : runs_->Format().height;
  b.left = std::max(b.left, 0);
  b.right = std::min(b.right, pageWidth);
  b.top = std::max(b.top, 0);
  b.bottom = std::min(b.bottom, pageHeight);
  if (b.right <= b.left || b.bottom <= b.top) return false;
  // The band's black runs row by row, the last column left out (no piece reaches the band's
  // right edge), joined into 8-connected pieces: a run touches a run of the row above that
  // overlaps it or ends next to it diagonally.
  std::vector<RowRun>& runs = runs8_;
  runs.clear();
  size_t above = 0, aboveEnd = 0;
  for (int y = b.top; y < b.bottom; ++y) {
    const size_t rowStart = runs.size();
    for (int x = b.left; x < b.right - 1;) {
      int start = x, end = x;
      const int colour = runs_->GetRowRunAt(start, end, y);
      if (end <= x) break;
      const int x0 = std::max(start, b.left), x1 = std::min(end, b.right - 1);
      if (colour == 0 && x1 > x0) runs.push_back(RowRun{x0, x1, y, static_cast<int>(runs.size())});
      x = end;
    }
    size_t j = above;
    for (size_t i = rowStart; i < runs.size(); ++i) {
      while (j < aboveEnd && runs[j].x1 < runs[i].x0) ++j;
      for (size_t k = j; k < aboveEnd && runs[k].x0 <= runs[i].x1; ++k) Join(static_cast<int>(i), static_cast<int>(k));
    }
    above = rowStart;
    aboveEnd = runs.size();
  }
  // Each piece's box, in the order of its first pixel on the page.
  std::vector<int>& slot = pieceSlot_;
  slot.assign(runs.size(), -1);
  found.clear();
  for (size_t i = 0; i < runs.size(); ++i) {
    const int root = Find(static_cast<int>(i));
    const RowRun& r = runs[i];
    if (slot[static_cast<size_t>(root)] < 0) {
      slot[static_cast<size_t>(root)] = static_cast<int>(found.size());
      found.emplace_back(r.x0, r.y, r.x1, r.y + 1);
      continue;
    }
    CRect& box = found[static_cast<size_t>(slot[static_cast<size_t>(root)])];
    box.left = std::min(box.left, r.x0);
    box.right = std::max(box.right, r.x1);
    box.bottom = std::max(box.bottom, r.y + 1);
  }
  return true;
}

int CLocOctaveLines::Find(int i) {
  while (runs8_[static_cast<size_t>(i)].parent != i) {
    RowRun& r = runs8_[static_cast<size_t>(i)];
    r.parent = runs8_[static_cast<size_t>(r.parent)].parent;
    i = r.parent;
  }
  return i;
}

void CLocOctaveLines::Join(int a, int b) {
  a = Find(a);
  b = Find(b);
  // The earlier run stays the root: it holds the piece's first pixel.
  if (a < b) runs8_[static_cast<size_t>(b)].parent = a;
  else if (b < a) runs8_[static_cast<size_t>(a)].parent = b;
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
      // A dash that falls on a barline or a stem joins the stroke and is no piece: the gap
      // where it is missing is two gaps and a dash wide, and a stroke crosses it.
      const bool near = gap > 0 && gap < 2 * sp && gap < 3 * wq;
      const bool dashes = wq <= sp && wv <= sp;
      const bool bridged =
          dashes && gap > 0 && gap < 4 * sp && gap < 7 * wq && StrokeCrosses(v.right, q.left, (q.top + q.bottom) / 2);
      if (alike && row && (near || bridged)) {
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
  // A line over a single note may be one dash and its hook (the hook, taller than a piece,
  // is none): such a dash stays a chain.
  std::erase_if(chains_, [this, sp](const CLocOctaveLine& chain) {
    if (!HasFewerThanTwoPieces(chain)) return IsLetterDots(chain);
    if (chain.pieces.empty()) return true;
    const CRect& q = chain.pieces.front();
    return q.Width() > 2 * sp || q.Width() < 2 * q.Height() || !HookStandsFree(q);
  });
  // Two hyphens of a verse with a syllable between them chain like two dashes; the gap of a
  // line's dashes holds no ink on their row but for a barline or a stem crossing it.
  std::erase_if(chains_, [this](const CLocOctaveLine& chain) {
    return chain.pieces.size() == 2 && HasInkBetween(chain.pieces[0], chain.pieces[1]);
  });
}

bool CLocOctaveLines::HasInkBetween(const CRect& a, const CRect& b) const {
  if (!runs_) return false;
  const int sp = Spacing();
  const int y = (b.top + b.bottom) / 2;
  for (int x = a.right; x < b.left;) {
    int start = x, end = x;
    const int colour = runs_->GetRowRunAt(start, end, y);
    if (end <= x) break;
    if (colour == 0)
      for (int c = std::max(start, a.right); c < std::min(end, b.left); ++c) {
        int top = y, bottom = y;
        if (runs_->GetColumnRunAt(c, top, bottom) == 0 && bottom - top <= 2 * sp) return true;
      }
    x = end;
  }
  return false;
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
    std::optional<ArcTextItem> eight = FirstEight(readText_(search));
    // Other ink in the box (a barline beside the 8, stave lines, a title above) can keep the
    // 8 from being read with the box: the glyph that leads the glyphs just left of the chain
    // is then read alone, as a digit.
    if (!eight && readGlyphDigit_ && IsDashed(chain)) {
      const std::vector<CRect> glyphs = GlyphsBefore(chain);
      if (!glyphs.empty() && readGlyphDigit_(glyphs.front()) == 8) {
        CRect box = glyphs.front();
        for (const CRect& g : glyphs)
          box = CRect(std::min(box.left, g.left), std::min(box.top, g.top), std::max(box.right, g.right),
                      std::max(box.bottom, g.bottom));
        eight = ArcTextItem{box, "8"};
      }
    }
    if (!eight) continue;
    // A lone dash (ChainPieces) follows its 8 closely.
    if (chain.pieces.size() < 2 && eight->box.right < first.left - 2 * d) continue;
    CLocOctaveLine line = chain;
    line.box = CRect(eight->box.left, eight->box.top, chain.pieces.back().right - d, eight->box.bottom);
    line.stave = staveIndex_;
    FindHookKind(line);
    line.hook = line.kind;
    // Engravers differ in where the hook points (towards the stave or away from it): in a
    // band of this stave alone the side tells above from below.
    if (bandSide_ != 0 && line.kind == -bandSide_) line.kind = bandSide_;
    // A line with its hook covers the notes up to the hook: the last head under the line
    // ends just before it, and an up-stem stands at that head's right edge.
    line.box.right = std::max(line.box.right, HookAt(chain));
    lines_.push_back(std::move(line));
  }
}

std::optional<ArcTextItem> CLocOctaveLines::FirstEight(const std::vector<ArcTextItem>& texts) {
  for (const ArcTextItem& t : texts)
    if (!t.text.empty() && (t.text[0] == '8' || t.text[0] == 'g')) return t;
  return std::nullopt;
}

std::vector<CRect> CLocOctaveLines::GlyphsBefore(const CLocOctaveLine& chain) {
  const int d = Spacing();
  const CRect& first = chain.pieces.front();
  const CRect area(first.left - 4 * d, first.top - 2 * d, first.left, first.bottom + 2 * d);
  CRect b;
  std::vector<CRect> found;
  if (d <= 0 || !TraceInk(area, b, found)) return {};
  // Glyph-sized ink wholly inside the area (a barline or a stave line runs out of it).
  std::vector<CRect> glyphs;
  for (const CRect& g : found) {
    if (g.left == b.left || g.top == b.top || g.bottom == b.bottom || g.right >= b.right - 1) continue;
    if (g.Height() < d || g.Height() > 3 * d || g.Width() > 2 * d) continue;
    glyphs.push_back(g);
  }
  // From the glyph nearest the chain leftwards, while the glyphs follow at a letter's gap.
  std::sort(glyphs.begin(), glyphs.end(), [](const CRect& p, const CRect& q) { return p.right > q.right; });
  std::vector<CRect> text;
  for (const CRect& g : glyphs) {
    if (text.empty() ? first.left - g.right > 2 * d : g.right < text.front().left - d / 2) break;
    text.insert(text.begin(), g);
  }
  return text;
}

bool CLocOctaveLines::IsDashed(const CLocOctaveLine& chain) const {
  const int sp = Spacing();
  const auto shortPiece = [sp](const CRect& p) { return p.Width() <= sp; };
  return 2 * std::count_if(chain.pieces.begin(), chain.pieces.end(), shortPiece) > static_cast<std::ptrdiff_t>(chain.pieces.size());
}

bool CLocOctaveLines::IsLetterDots(const CLocOctaveLine& chain) {
  if (chain.pieces.empty() || chain.pieces.size() > 2) return false;
  const auto dash = [](const CRect& p) { return p.Width() >= 2 * p.Height(); };
  if (std::any_of(chain.pieces.begin(), chain.pieces.end(), dash)) return false;
  const CRect& first = chain.pieces.front();
  const CRect& last = chain.pieces.back();
  const int sp = Spacing();
  if (last.right - first.left >= sp) return false;
  // The letter under the dots: ink beginning within half a spacing below them, under each of
  // them (the two strokes of a u may join below the rows looked at), at least half a spacing
  // tall and no more than two wide (no stave or ledger line). Beside a note's two augmentation
  // dots the space below is empty.
  const int bottom = std::max(first.bottom, last.bottom);
  CRect b;
  std::vector<CRect> found;
  if (!TraceInk(CRect(first.left - sp, bottom, last.right + sp, bottom + 3 * sp / 2), b, found)) return false;
  const auto letterUnder = [&](const CRect& dot) {
    return std::any_of(found.begin(), found.end(), [&](const CRect& g) {
      return g.top - bottom <= sp / 2 && g.left < dot.right && g.right > dot.left && g.Height() >= sp / 2 &&
             g.Width() <= 2 * sp;
    });
  };
  return letterUnder(first) && letterUnder(last);
}

int CLocOctaveLines::HookAt(const CLocOctaveLine& chain) const {
  const CRect& last = chain.pieces.back();
  if (!runs_) return last.right;
  const int x = HookColumn(last);
  return x >= 0 ? x + 1 : last.right - Spacing();
}

bool CLocOctaveLines::HookStrokeAt(int x, const CRect& piece) const {
  const int sp = Spacing();
  const int top = piece.top - 2, bottom = piece.bottom + 2;
  const int height = runs_->Format().height;
  for (int y = top; y < bottom; ++y) {
    int start = y, end = y;
    if (runs_->GetColumnRunAt(x, start, end) != 0 || end <= start) continue;
    // Not across the row, as a digit's stroke through a line would run.
    if (start < top && end > bottom) return false;
    // A dashed hook: its dashes, a quarter space apart at most, away from the row.
    for (bool more = true; more && end - start <= sp / 2;) {
      more = false;
      int gapStart = start >= top ? end : start - 1, gapEnd = gapStart;
      if (gapStart < 0 || gapStart >= height || runs_->GetColumnRunAt(x, gapStart, gapEnd) == 0) break;
      const int gap = gapEnd - gapStart;
      if (gap <= 0 || 4 * gap > sp) break;
      int dashStart = start >= top ? gapEnd : gapStart - 1, dashEnd = dashStart;
      if (dashStart < 0 || dashStart >= height || runs_->GetColumnRunAt(x, dashStart, dashEnd) != 0) break;
      if (start >= top) end = dashEnd;
      else start = dashStart;
      more = true;
    }
    if (end - start > sp / 2) return true;
    y = std::max(y, end - 1);
  }
  return false;
}

int CLocOctaveLines::HookColumn(const CRect& piece) const {
  const int sp = Spacing();
  if (!runs_) return -1;
  // A stroke down or up from the piece's row, at most a line spacing on.
  for (int x = piece.right; x < piece.right + sp; ++x)
    if (HookStrokeAt(x, piece)) return x;
  // The hook joined to a last dash (too tall with it to be a piece): the dash begins within a
  // line spacing, the hook stands at its far end.
  const int width = runs_->Format().width;
  for (int y = piece.top; y < piece.bottom; ++y) {
    int start = piece.right, end = piece.right;
    if (start >= width || runs_->GetRowRunAt(start, end, y) == 0) continue;
    int dashStart = end, dashEnd = end;
    if (end >= std::min(piece.right + sp, width) || runs_->GetRowRunAt(dashStart, dashEnd, y) != 0 ||
        dashEnd - dashStart > sp)
      continue;
    for (int x = dashEnd - 3; x < dashEnd + 2; ++x)
      if (x >= dashStart && HookStrokeAt(x, piece)) return x;
  }
  return -1;
}

bool CLocOctaveLines::HookStandsFree(const CRect& piece) const {
  const int sp = Spacing();
  int x = HookColumn(piece);
  if (x < 0) return false;
  // The hook's own columns, then nothing beside it on the far side: a letter's stroke after a
  // hyphen in a verse has the rest of its letter there.
  const int last = x + std::max(sp / 4, 1);
  while (x < last && HookStrokeAt(x + 1, piece)) ++x;
  const CRect beside(x + 2, piece.top - sp / 2, x + 2 + sp / 2, piece.bottom + sp / 2);
  const int width = runs_->Format().width, height = runs_->Format().height;
  for (int y = std::max(beside.top, 0); y < std::min(beside.bottom, height); ++y) {
    int start = beside.left, end = beside.left;
    if (start >= width) return true;
    if (runs_->GetRowRunAt(start, end, y) == 0 || end < std::min(beside.right, width)) return false;
  }
  return true;
}

bool CLocOctaveLines::StrokeCrosses(int from, int to, int y) const {
  if (!runs_) return false;
  const int sp = Spacing();
  for (int x = std::max(from, 0); x < to; ++x) {
    int start = y, end = y;
    if (runs_->GetColumnRunAt(x, start, end) == 0 && end - start > 2 * sp) return true;
  }
  return false;
}

void CLocOctaveLines::FindHookKind(CLocOctaveLine& line) const {
  if (!runs_ || line.pieces.empty()) return;
  const int sp = Spacing();
  // The hook itself first: a stroke up or down from the line's row at its end, joined to its
  // last dash or just after its last piece. Ink that is no hook (a lyric line under an 8vb
  // line, the notes over an 8va line) can fill the probes below, which then outvote it.
  int up = 0, down = 0;
  HookStrokes(line.pieces.back(), up, down);
  if (up != down) {
    line.kind = down > up ? 1 : -1;
    return;
  }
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

void CLocOctaveLines::HookStrokes(const CRect& last, int& up, int& down) const {
  up = down = 0;
  const int x0 = HookColumn(last);
  if (x0 < 0) return;
  // The hook's columns: from the first one found, a quarter space on.
  const int sp = Spacing();
  const int top = last.top - 2, bottom = last.bottom + 2;
  for (int x = x0; x <= x0 + sp / 4; ++x)
    for (int y = top; y < bottom; ++y) {
      int a = y, b = y;
      if (runs_->GetColumnRunAt(x, a, b) != 0 || b - a <= sp / 2 || (a < top && b > bottom)) continue;
      if (a < last.top) up = std::max(up, last.top - a);
      if (b > last.bottom) down = std::max(down, b - last.bottom);
      y = b;
    }
}

int CLocOctaveLines::NotesReach(int k, int left, int right, bool above) const {
  int top = 0, bottom = 0;
  if (!StaveLinesAt(k, (left + right) / 2, top, bottom)) return 0;
  int reach = above ? top : bottom;
  CLocStave* st = page_ ? page_->GetExistingStave(k) : nullptr;
  for (int i = 0; st && i < st->StemCount(); ++i) {
    const CRect& b = st->stems[i].boundingRect;
    if (b.IsRectEmpty() || b.right < left || b.left > right) continue;
    reach = above ? std::min(reach, b.top) : std::max(reach, b.bottom);
  }
  return reach;
}

void CLocOctaveLines::SettleLinesBetweenStaves() {
  const int n = staves_ ? std::min<int>(staves_->staveCount, kMaxStaves) : 0;
  for (CLocOctaveLine& l : lines_) {
    if (l.hook < 0) continue;
    for (int k = l.stave - 1; k <= l.stave; ++k) {
      int top = 0, bottom = 0, nextTop = 0, nextBottom = 0;
      if (k < 0 || k + 1 >= n || !StaveLinesAt(k, l.box.left, top, bottom) ||
          !StaveLinesAt(k + 1, l.box.left, nextTop, nextBottom) || l.box.top <= bottom || l.box.bottom >= nextTop)
        continue;
      const int fromUpper = l.box.top - NotesReach(k, l.box.left, l.box.right, false);
      const int fromLower = NotesReach(k + 1, l.box.left, l.box.right, true) - l.box.bottom;
      if (fromUpper < fromLower) {
        l.stave = k;
        l.kind = -1;
      } else if (fromLower < fromUpper) {
        l.stave = k + 1;
        l.kind = 1;
      }
      break;
    }
  }
}

void CLocOctaveLines::PruneLines() {
  SettleLinesBetweenStaves();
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
  for (size_t i = 0; i < lines_.size(); ++i)
    for (size_t j = i + 1; j < lines_.size(); ++j)
      if (lines_[i].stave >= 0 && lines_[j].stave == lines_[i].stave && Intersect(lines_[i].box, lines_[j].box))
        lines_[j].stave = -1;
  std::erase_if(lines_, IsLineDropped);
}

// ---- results ----

void CLocOctaveLines::CommitAll(CRecogScoreBuilder& builder, int cursor) const {
  for (const CLocOctaveLine& l : lines_) {
    builder.SelectPageStave(cursor, l.stave);
    // The 8 may stand right over the first head under the line, its left edge on the head's,
    // where that note's event is: a line with its hook begins half a line space before the 8.
    CRect box = l.box;
    if (l.kind != 0 && staves_ && l.stave >= 0 && l.stave < std::min<int>(staves_->staveCount, kMaxStaves))
      box.left -= staves_->staves[l.stave].lineSpacing / 2;
    builder.AddAll8(cursor, box);
  }
}

bool CLocOctaveLines::MeetsLine(const CRect& r) const {
  return std::any_of(lines_.begin(), lines_.end(), [&r](const CLocOctaveLine& l) { return Intersect(l.box, r); });
}

}  // namespace cant::recog
