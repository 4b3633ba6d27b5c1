// The key-signature manager: items from the search after the clef and from the page-wide
// recognisers, the natural signs of a change of key, the post-passes against stems, emit and
// mask.
#include <algorithm>

#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocManagers.h"
#include "recog/locpage/LocMask.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/stave/BoxOps.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {

namespace {

// Smallest rectangle holding both; an empty one adds nothing, two empty ones give all zero.
CRect JoinRects(const CRect& a, const CRect& b) {
  if (a.IsRectEmpty()) return b.IsRectEmpty() ? CRect() : b;
  if (b.IsRectEmpty()) return a;
  return CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom));
}

CRecogBox AsBox(const CRect& r) {
  CRecogBox b;
  RectToXYWH(b, r);
  return b;
}

CRect AsRect(const CRecogBox& b) {
  CRect r;
  RectToLTRB(r, b);
  return r;
}

// The stave index is stored as the item's key; the later passes use it to look up the stave and to
// compare items of the same stave.
std::unique_ptr<CLocMgrKeySign::TKeySignData> NewItem(int stave, int flats) {
  auto item = std::make_unique<CLocMgrKeySign::TKeySignData>();
  item->key = stave;
  item->flats = flats;
  return item;
}

}  // namespace

// Signs past kMaxSigns are dropped before the rect is touched, so the rect covers just the stored
// signs. The first sign of either kind replaces the rect instead of joining it.
void CLocMgrKeySign::TKeySignData::AddAccidental(const CRect& r) {
  if (accidentalCount >= kMaxSigns) return;
  rect = (accidentalCount == 0 && naturalCount == 0) ? r : JoinRects(rect, r);
  accidentals[accidentalCount++] = r;
}

void CLocMgrKeySign::TKeySignData::AddNatural(const CRect& r) {
  if (naturalCount >= kMaxSigns) return;
  rect = (accidentalCount == 0 && naturalCount == 0) ? r : JoinRects(rect, r);
  naturals[naturalCount++] = r;
}

// boxes must hold at least one entry, because boxes[0] is read before count is looked at. The item
// is appended without a comparison with those already there, and confirmed keeps its default,
// which matters to RemoveItemsOnStems.
void CLocMgrKeySign::AddItemFromCode(int stave, int flats, int count, const ShortRect* boxes) {
  auto item = NewItem(stave, flats);
  const auto rectOf = [](const ShortRect& s) { return CRect(s.left, s.top, s.right, s.bottom); };
  item->rect = rectOf(boxes[0]);
  // The rect starts as the first box; every box is then joined to it.
  for (int i = 0; i < std::min(count, kMaxSigns); ++i) {
    item->accidentals[item->accidentalCount++] = rectOf(boxes[i]);
    item->rect = JoinRects(item->rect, rectOf(boxes[i]));
  }
  items_.push_back(std::move(item));
}

// Tells whether the existing item's sign after the first n stands clearly apart from them, n being
// the count of the added item. With gaps of 4 and 5 between the first three signs, a fourth after
// a gap of 11 gives 1 (10 < 11), after a gap of 10 gives -1. Fewer than three signs give too few
// gaps to judge by. The signs must be stored from left to right.
int CLocMgrKeySign::HasTrailingGap(const TKeySignData& added, const TKeySignData& existing) {
  const int n = added.accidentalCount;
  if (n < 3) return -1;
  // existing.accidentals[n] is read below, so the existing item needs more than n signs.
  if (n >= existing.accidentalCount) throw CLocExc_BadNum(n);
  int widest = 0;
  for (int i = 0; i + 1 < n; ++i)
    widest = std::max(widest, existing.accidentals[i + 1].left - existing.accidentals[i].right);
  const int last = existing.accidentals[n].left - existing.accidentals[n - 1].right;
  return 2 * widest < last ? 1 : -1;
}

// Settles the new item against those of the same stave that it meets. An existing item gives way
// if it is of the other kind, has fewer signs, or has more signs with a trailing gap after the new
// item's count. Otherwise it stays and the new one is refused, as with equal kind and count.
bool CLocMgrKeySign::AddAccidentalItem(int stave, int flats, int count, const CRecogBox* boxes) {
  auto item = NewItem(stave, flats);
  item->confirmed = 1;
  for (int i = 0; i < count; ++i) item->AddAccidental(AsRect(boxes[i]));
  const CRecogBox a = AsBox(item->rect);
  for (int i = 0; i < GetCount();) {
    const TKeySignData& e = *KeyItem(i);
    if (e.key != stave || !BoxIntersects(AsBox(e.rect), a)) {
      ++i;
      continue;
    }
    bool removeExisting = false;
    if (e.flats != item->flats || item->accidentalCount > e.accidentalCount) removeExisting = true;
    else if (item->accidentalCount < e.accidentalCount) removeExisting = HasTrailingGap(*item, e) == 1;
    if (!removeExisting) return false;
    // The next item moves into slot i, so i is not advanced.
    RemoveAt(i);
  }
  items_.push_back(std::move(item));
  return true;
}

bool CLocMgrKeySign::AttachNaturals(int stave, const CRecogBox* boxes, int count) {
  CRecogBox a;
  for (int i = 0; i < count; ++i) {
    if (i == 0) a = boxes[0];
    else BoxUnion(a, a, boxes[i]);
  }
  const CLocStave* s = Owner()->GetStave(stave);
  // Without stave parameters the reach stays 0, and an item must then begin no further right than
  // the naturals' last column to receive them.
  int reach = 0;
  if (s && s->params.stave) {
    CStaveLineSet lines;
    // The stave is measured at the last column of the joined naturals, next to where the key's
    // signs would follow.
    lines.x = a.x + a.width - 1;
    CStaveLineSet::Interpolate(lines, *s->params.stave);
    reach = lines.GetPositionY(6) - lines.GetPositionY(0);
  }
  return AttachNaturals(stave, boxes, count, reach);
}

bool CLocMgrKeySign::AttachNaturals(int stave, const CRecogBox* boxes, int count, int reach) {
  CRecogBox a;
  for (int i = 0; i < count; ++i) {
    if (i == 0) a = boxes[0];
    else BoxUnion(a, a, boxes[i]);
  }
  for (int i = 0; i < GetCount(); ++i) {
    TKeySignData& e = *KeyItem(i);
    if (e.key != stave) continue;
    const CRecogBox b = AsBox(e.rect);
    const int narrower = std::min(a.width, b.width);
    // An overlap of more than a quarter of the narrower box means the place is taken. With widths
    // 40 and 20, an overlap of 6 gives 300 and refuses, while 5 gives 250 and passes. The test for
    // a positive width also guards the division.
    if (narrower > 0 && CRecogBox::OverlapWidth(a, b) * 1000 / narrower > 250) return false;
    // The item must begin at or after the naturals' left edge and at most reach columns past their
    // last one. Naturals at x 100 with width 30 end in column 129, so a reach of 20 admits items
    // up to x 149.
    if (b.x >= a.x && b.x - a.x - a.width + 1 <= reach) {
      for (int k = 0; k < count; ++k) e.AddNatural(AsRect(boxes[k]));
      return true;
    }
  }
  // Naturals with no key after them make an item of their own. Its flats value of 1 describes no
  // sign; EmitItem sends such an item with a count of 0.
  auto item = NewItem(stave, 1);
  item->confirmed = 1;
  for (int k = 0; k < count; ++k) item->AddNatural(AsRect(boxes[k]));
  items_.push_back(std::move(item));
  return true;
}

// Tests the box of each sign, not the item's joined rect, so a stem standing in a gap between two
// signs stays. This is the counterpart of RemoveItemsOnStems: where a stem meets a sign, the pass
// that runs first can decide which of the two survives.
void CLocMgrKeySign::RemoveStemsUnderItems() {
  CLocPage* page = Owner();
  for (int i = 0; i < GetCount(); ++i) {
    const TKeySignData& item = *KeyItem(i);
    CLocStave* stave = page->GetStave(item.key);
    if (!stave) continue;
    const auto sweep = [&](const CRect& sign) {
      const CRecogBox box = AsBox(sign);
      for (int j = 0; j < stave->StemCount();) {
        if (BoxIntersects(AsBox(stave->GetStem(j)->stemRect), box)) page->RemoveStem(item.key, j);
        else ++j;
      }
    };
    for (int k = 0; k < item.accidentalCount; ++k) sweep(item.accidentals[k]);
    for (int k = 0; k < item.naturalCount; ++k) sweep(item.naturals[k]);
  }
}

void CLocMgrKeySign::RemoveItemsOnStems() {
  CLocPage* page = Owner();
  for (int s = 0; s < page->CountStaves(); ++s) {
    CLocStave* stave = page->GetStave(s);
    if (!stave) continue;
    const int spacing = stave->params.stave ? stave->params.stave->lineSpacing : 0;
    for (int j = 0; j < stave->StemCount(); ++j) {
      const CRecogBox stem = AsBox(stave->GetStem(j)->boundingRect);
      for (int i = 0; i < GetCount();) {
        const TKeySignData& item = *KeyItem(i);
        CRecogBox b = AsBox(item.rect);
        b.width += spacing;
        // Three or more signs, naturals included, are enough to hold against a stem. The box was
        // widened by a line spacing on the right alone, so a stem closely following a short item
        // removes it too.
        if (item.confirmed == 1 && item.accidentalCount + item.naturalCount < 3 && BoxIntersects(b, stem))
          RemoveAt(i);
        else
          ++i;
      }
    }
  }
}

void CLocMgrKeySign::EmitItem(int i, CRecogScoreBuilder& builder, int cursor) {
  const TKeySignData& item = *KeyItem(i);
  // With naturals present the reported rect begins 5 past the right edge of the first one stored,
  // while its other sides stay those of the whole item.
  const int x0 = item.naturalCount > 0 ? item.naturals[0].right + 5 : item.rect.left;
  builder.AddKeySignature(cursor, CRect(x0, item.rect.top, item.rect.right, item.rect.bottom),
                          item.flats ? 32 : 128, item.accidentalCount);
}

void CLocMgrKeySign::AddRectsToMask(CLocMask& mask) {
  for (int i = 0; i < GetCount(); ++i) {
    const TKeySignData& item = *KeyItem(i);
    // Filling sign by sign leaves the ink between the signs unmasked.
    for (int k = 0; k < item.accidentalCount; ++k) mask.FillBox(item.accidentals[k]);
    for (int k = 0; k < item.naturalCount; ++k) mask.FillBox(item.naturals[k]);
  }
}

}  // namespace cant::recog
