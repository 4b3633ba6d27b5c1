/*
 * Gathers time signatures from two sources, reduces them to one item per place and system, and
 * hands the result to the score and the mask. AddStaveSignature writes straight into the item
 * list, while AddFoundSignature groups glyphs in a list of the caller's, which AppendFound then
 * copies in behind the existing items and merges. That order matters, because ties in the ranking
 * go to the earlier item. SystemOf decides which items are compared at all and depends on the
 * owner's stave table. Removal and emission work on the item list as it stands, so merging belongs
 * before them.
 */
#include "recog/locpage/LocMgrTimeSign.h"

#include <algorithm>
#include <memory>

#include "recog/driver/RecogGeometry.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocMask.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/stave/BoxOps.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {

namespace {

// The edges are half-open: a rect ending at 50 and one beginning at 50 do not overlap.
bool OverlapsHorizontally(const CRect& a, const CRect& b) { return a.left < b.right && b.left < a.right; }
bool Overlaps(const CRect& a, const CRect& b) {
  return OverlapsHorizontally(a, b) && a.top < b.bottom && b.top < a.bottom;
}
CRect Union(const CRect& a, const CRect& b) {
  return CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom));
}

}  // namespace

bool CLocMgrTimeSign::TTimeSignData::FullyFound() const {
  return std::all_of(parts.begin(), parts.end(), [](const TTimeSignPart& p) { return p.found == 1; });
}

int CLocMgrTimeSign::SystemOf(int stave) const {
  const RecogStaveTable* t = Owner() ? Owner()->Staves() : nullptr;
  if (!t) return 0;
  int system = 0;
  const int n = std::min<int>(t->staveCount, kMaxStaves);
  // A stave whose flag 4 is set shares its system with the next one, so the staves before this one
  // that lack the flag are counted. With flags 4, 0, 4, 0 the staves 0 and 1 get system 0, and 2
  // and 3 get system 1.
  for (int i = 0; i < stave && i < n; ++i)
    if (!(t->staves[i].joinFlags & 4)) ++system;
  return system;
}

void CLocMgrTimeSign::AddStaveSignature(bool first, int stave, const CRect& rect, int numerator, int denominator) {
  if (first || items_.empty()) {
    auto item = std::make_unique<TTimeSignData>();
    item->key = stave;
    item->rect = rect;
    item->numerator = numerator;
    item->denominator = denominator;
    // The 0 keeps FullyFound false for this item, so a conflicting signature found wholly by the
    // localiser outranks it.
    item->parts.push_back({rect, 0});
    items_.push_back(std::move(item));
    return;
  }
  // Neither system nor position is compared here, so the caller's first flag is what separates two
  // signatures with the same numbers.
  auto& last = static_cast<TTimeSignData&>(*items_.back());
  if (last.numerator == numerator && last.denominator == denominator) {
    last.parts.push_back({rect, 0});
    last.rect = Union(last.rect, rect);
  }
}

void CLocMgrTimeSign::AddFoundSignature(int numerator, int denominator, const CRecogBox& box, int stave,
                                        FoundList& found) const {
  const CRect r(box.x, box.y, box.x + box.width, box.y + box.height);
  const int system = SystemOf(stave);
  for (TTimeSignData& rec : found) {
    if (SystemOf(rec.key) == system && OverlapsHorizontally(rec.rect, r) && rec.numerator == numerator &&
        rec.denominator == denominator) {
      rec.parts.push_back({r, 1});
      // The rect grows with every glyph taken in, so a later glyph may match the union without
      // overlapping the first glyph. The key stays the stave of the first one.
      rec.rect = Union(rec.rect, r);
      return;
    }
  }
  TTimeSignData rec;
  rec.key = stave;
  rec.rect = r;
  rec.numerator = numerator;
  rec.denominator = denominator;
  rec.parts.push_back({r, 1});
  found.push_back(std::move(rec));
}

void CLocMgrTimeSign::AppendFound(const FoundList& found) {
  for (const TTimeSignData& rec : found) items_.push_back(std::make_unique<TTimeSignData>(rec));
  MergeItems();
}

// Changes lhs just when the numbers agree. Otherwise an item found wholly by the localiser beats
// one that is not, then the larger number of parts wins, and a tie goes to lhs: 2 parts against 3
// give -1, 2 against 2 give 1.
int CLocMgrTimeSign::MergeOrRank(TTimeSignData& lhs, const TTimeSignData& rhs) const {
  if (SystemOf(lhs.key) != SystemOf(rhs.key) || !OverlapsHorizontally(lhs.rect, rhs.rect)) return 0;
  if (lhs.numerator == rhs.numerator && lhs.denominator == rhs.denominator) {
    for (const TTimeSignPart& p : rhs.parts) {
      const bool met = std::any_of(lhs.parts.begin(), lhs.parts.end(),
                                   [&](const TTimeSignPart& q) { return Overlaps(p.rect, q.rect); });
      // A part that meets one of lhs is taken as the same glyph and dropped with its found mark,
      // so lhs keeps its own mark.
      if (met) continue;
      lhs.parts.push_back(p);
      lhs.rect = Union(lhs.rect, p.rect);
    }
    return 1;
  }
  const bool lf = lhs.FullyFound(), rf = rhs.FullyFound();
  if (lf != rf) return lf ? 1 : -1;
  return rhs.parts.size() > lhs.parts.size() ? -1 : 1;
}

void CLocMgrTimeSign::MergeItems() {
  size_t i = 0;
  while (i < items_.size()) {
    bool restart = false;
    size_t j = i + 1;
    while (j < items_.size()) {
      // Both references are fetched anew in each round, because the erasures below destroy the
      // item one of them refers to.
      auto& lhs = static_cast<TTimeSignData&>(*items_[i]);
      const auto& rhs = static_cast<const TTimeSignData&>(*items_[j]);
      const int r = MergeOrRank(lhs, rhs);
      if (r == 1) {
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(j));
      } else if (r == -1) {
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
        // The item after the loser has moved into slot i, so i is kept and that item is compared
        // with all those behind it.
        restart = true;
        break;
      } else {
        ++j;
      }
    }
    if (!restart) ++i;
  }
}

void CLocMgrTimeSign::RemoveCoveredStems(CLocPage& page) {
  const int staves = page.CountStaves();
  for (int s = 0; s < staves; ++s) {
    CLocStave* stave = page.GetExistingStave(s);
    if (!stave) continue;
    for (const auto& item : items_) {
      for (const TTimeSignPart& part : static_cast<const TTimeSignData&>(*item).parts) {
        int k = 0;
        while (k < stave->StemCount()) {
          // Removal brings the next stem to index k, so k advances only when nothing was removed.
          if (Overlaps(stave->GetStem(k)->stemRect, part.rect)) page.RemoveStem(s, k);
          else ++k;
        }
      }
    }
  }
}

namespace {

bool OverlapsVertically(const CRect& a, const CRect& b) { return a.top < b.bottom && b.top < a.bottom; }

// Whether a note or rest stands left of `part` in its bar: right of the last barline before
// it (that meets it vertically) and left of it, on the staves it meets.
bool FollowsBarEvent(CLocPage& page, const CRect& part) {
  // With no barline before the part this stays -1, and events from column 0 on count.
  int barRight = -1;
  for (int i = 0; i < page.barlines.GetCount(); ++i) {
    const CRect& r = page.barlines.GetItem(i)->rect;
    // A barline may reach one column into the part: for a part beginning at 200, a right edge of
    // 201 still counts as before it.
    if (OverlapsVertically(r, part) && r.right <= part.left + 1) barRight = std::max(barRight, r.right);
  }
  const auto before = [&](const CRect& r) { return r.left > barRight && r.right <= part.left && OverlapsVertically(r, part); };
  for (int s = 0; s < page.CountStaves(); ++s) {
    const CLocStave* stave = page.GetExistingStave(s);
    if (!stave) continue;
    for (int k = 0; k < stave->StemCount(); ++k) {
      // The rect of the heads is tested, and stems without notes are passed over, so a bare stem
      // candidate cannot condemn a signature.
      const CLocStem& stem = stave->stems[k];
      if (stem.valid && stem.noteCount > 0 && before(stem.headsRect)) return true;
    }
  }
  for (int i = 0; i < page.rests.GetCount(); ++i)
    if (before(page.rests.GetItem(i)->rect)) return true;
  return false;
}

}  // namespace

int CLocMgrTimeSign::RemoveItemsAfterBarEvents(CLocPage& page) {
  int removed = 0;
  for (int i = 0; i < GetCount();) {
    const TTimeSignData* item = GetTimeItem(i);
    // One late part drops the item with its parts on all staves.
    const bool late = std::any_of(item->parts.begin(), item->parts.end(),
                                  [&](const TTimeSignPart& p) { return FollowsBarEvent(page, p.rect); });
    if (late) {
      RemoveAt(i);
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

bool CLocMgrTimeSign::IsCautionary(int i) const {
  const TTimeSignData* item = GetTimeItem(i);
  const int system = SystemOf(item->key);
  for (int j = 0; j < GetCount(); ++j) {
    const TTimeSignData* other = GetTimeItem(j);
    if (j == i || SystemOf(other->key) != system) continue;
    // Of items with equal right edges the one with the lowest index counts as rightmost, so at
    // most one item per system passes.
    if (other->rect.right > item->rect.right || (other->rect.right == item->rect.right && j < i)) return false;
  }
  const RecogStaveTable* t = Owner() ? Owner()->Staves() : nullptr;
  // Without a usable stave record the answer is false, and EmitItem then commits the item.
  if (!t || item->key < 0 || item->key >= std::min<int>(t->staveCount, kMaxStaves)) return false;
  const RecogStaveRecord& rec = t->staves[item->key];
  if (rec.sampleCount <= 0) return false;
  const int last = rec.samples[std::min(rec.sampleCount, kMaxStaveSamples) - 1].x;
  CStaveLineSet lines;
  // The lines are measured 10 columns before the stave's last sample.
  lines.x = last - 10;
  CStaveLineSet::Interpolate(lines, rec);
  if (lines.lineCount <= 0) return false;
  int top = lines.GetLineY(0), bottom = lines.GetLineY(lines.lineCount - 1);
  // Few lines give little or no height, so a spacing is added on both sides. One line at 300 with
  // a hint of 12 gives 288 to 312, a side of 24; with the last sample at 1000 the square begins at
  // 976.
  if (lines.lineCount <= 3) {
    top -= lines.spacingHint;
    bottom += lines.spacingHint;
  }
  const int side = bottom - top;
  const CRecogBox square{last - side, top, side, side};
  const CRecogBox box{item->rect.left, item->rect.top, item->rect.right - item->rect.left,
                      item->rect.bottom - item->rect.top};
  return BoxIntersects(box, square);
}

void CLocMgrTimeSign::EmitItem(int i, CRecogScoreBuilder& builder, int cursor) {
  // The answer depends on the other items of the system, so the list must be final before the
  // first item is emitted.
  if (IsCautionary(i)) return;
  const TTimeSignData* item = GetTimeItem(i);
  builder.AddTimeSignature(cursor, item->rect, item->numerator, item->denominator);
}

void CLocMgrTimeSign::AddRectsToMask(CLocMask& mask) {
  for (const auto& item : items_)
    for (const TTimeSignPart& part : static_cast<const TTimeSignData&>(*item).parts) mask.FillBox(part.rect);
}

}  // namespace cant::recog
