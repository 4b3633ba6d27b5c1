/*
 * Turns the symbols located on a page into calls on the score builder. Recognisers first store
 * items, each a box with a stave key and some kind-specific data. Rests and grace notes are
 * checked against the stored items on the way in, so one printed sign found twice does not become
 * two items. Later passes drop implausible sets or paint boxes into the mask, and the EmitItem
 * overrides finally hand the surviving items to the builder at the given cursor. Anything an
 * override reads besides its own item, such as the other fingerings or the page's time signatures,
 * must still be in place at that point.
 */
#include "recog/locpage/LocManagers.h"

#include "recog/clefs/ClefRecognizer.h"

#include <algorithm>
#include <array>

#include "recog/driver/RecogGeometry.h"
#include "recog/locpage/LocMask.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"

namespace cant::recog {

namespace {
CRecogBox Box(const CRect& r) {
  CRecogBox b;
  RectToXYWH(b, r);
  return b;
}
// Right and bottom edges are exclusive, so columns 0..10 and 10..20 do not meet, and a box without
// width or height meets nothing.
bool Intersects(const CRect& a, const CRect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}
// An empty box is not skipped: an all-zero one would stretch the result to the page origin.
CRect Union(const CRect& a, const CRect& b) {
  return CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom));
}
}  // namespace

void CLocMgrTrill::EmitItem(int i, CRecogScoreBuilder& builder, int cursor) {
  builder.AddTrill(cursor, GetItem(i)->rect);
}

bool CLocMgrTrill::IntersectsAnyItem(const CRect& box) const {
  const CRecogBox b = Box(box);
  for (const auto& item : items_) {
    const CRecogBox ib = Box(item->rect);
    if (CRecogBox::OverlapWidth(b, ib) > 0 && CRecogBox::OverlapHeight(b, ib) > 0) return true;
  }
  return false;
}

// ---- clefs ----

void CLocMgrClef::CommitAll(CRecogScoreBuilder& builder, int cursor) {
  BaseSort();
  const int n = GetCount();
  int selected = -1;
  for (const bool changes : {false, true})
    for (int i = 0; i < n; ++i) {
      const auto* item = static_cast<const TValueItem*>(GetItem(i));
      if (((item->value & 0x80) != 0) != changes) continue;
      // EmitItem passes no stave, so the item's key reaches the builder only through this
      // selection. It is repeated only when the key changes, and the second pass carries on from
      // the stave the first one ended with.
      if (item->key != selected) {
        builder.SelectPageStave(cursor, item->key);
        selected = item->key;
      }
      EmitItem(i, builder, cursor);
    }
}

void CLocMgrClef::EmitItem(int i, CRecogScoreBuilder& builder, int cursor) {
  const auto* item = static_cast<const TValueItem*>(GetItem(i));
  builder.AddClef(cursor, item->rect, item->value);
}

void CLocMgrClef::AddRectsToMask(CLocMask& mask) {
  for (const auto& item : items_) {
    CRect r = item->rect;
    // Narrowing to a signed byte makes every value with bit 0x80 negative, so such clefs fail the
    // test below and are masked at their plain box. A plain treble clef 60 high grows by 10 at the
    // top and at the bottom.
    const auto code = static_cast<int8_t>(static_cast<const TValueItem&>(*item).value & 0xFF);
    if (code >= 0 && PlainClefCode(code & 0x0F) == kClefTreble) {
      const int grow = (r.bottom - r.top) / 6;
      r.top -= grow;
      r.bottom += grow;
    }
    mask.FillBox(r);
  }
}

// ---- rests ----

void CLocMgrRest::AddRestItem(int key, const CRect& box, int duration, int symbolCode, int s) {
  // The first stored item that matches one of the cases below settles the call, so their order
  // matters. The stave key is not compared. Where an item takes the new box in, it keeps its own
  // duration and symbol code.
  auto in = [](int code, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), code) != set.end(); };
  const CRecogBox nb = Box(box);
  for (auto& p : items_) {
    auto& e = static_cast<TRestItem&>(*p);
    const CRecogBox eb = Box(e.rect);
    const bool overlapV = std::max(box.top, e.rect.top) < std::min(box.bottom, e.rect.bottom);
    if ((symbolCode == 112 || symbolCode == 113) && (e.duration == 2 || e.duration == 3) && overlapV) {
      if (CRecogBox::HorizontalGap(nb, eb) <= s) {
        // Only a narrow item is widened: with s = 10, one at most 5 wide. A wider one already
        // stands for the sign, and the new box is dropped either way.
        if (e.rect.right - e.rect.left <= (s + 1) / 2) e.rect = Union(e.rect, box);
        return;
      }
    }
    const bool overlapH = std::max(box.left, e.rect.left) < std::min(box.right, e.rect.right);
    // The boxes must share columns and lie at most half a spacing apart, rounded up: 5 for s = 10.
    // Pieces of one sign stacked above each other are thus joined into one box.
    const bool near = overlapH && CRecogBox::VerticalGap(nb, eb) <= (s + 1) / 2;
    if (near && in(symbolCode, {114, 197, 198}) && in(e.symbolCode, {114, 197, 198})) {
      e.rect = Union(e.rect, box);
      return;
    }
    if (near && in(symbolCode, {115, 199, 200}) && in(e.symbolCode, {115, 199, 200})) {
      e.rect = Union(e.rect, box);
      return;
    }
    // Last resort for a repeated find: same duration and a real overlap keep the stored item
    // unchanged. Overlapping boxes of different durations both stay.
    if (duration == e.duration && Intersects(box, e.rect)) return;
  }
  auto item = std::make_unique<TRestItem>();
  item->key = key;
  item->rect = box;
  item->duration = duration;
  item->symbolCode = symbolCode;
  items_.push_back(std::move(item));
}

bool CLocMgrRest::IsInFermataZone(const CRect& box) const {
  for (const auto& p : items_) {
    const CRect& f = static_cast<const TRestItem&>(*p).fermata;
    if (f.right <= f.left || f.bottom <= f.top) continue;
    // The zone is the fermata's box grown by half its size on every side, so columns 100..140
    // become 80..160. Both corners of the box must fall inside, and since the far edges are
    // exclusive, a box whose right edge is 160 fails.
    const int gw = (f.right - f.left) / 2, gh = (f.bottom - f.top) / 2;
    const CRect g(f.left - gw, f.top - gh, f.right + gw, f.bottom + gh);
    auto inside = [&g](int x, int y) { return x >= g.left && x < g.right && y >= g.top && y < g.bottom; };
    if (inside(box.left, box.top) && inside(box.right, box.bottom)) return true;
  }
  return false;
}

void CLocMgrRest::EmitItem(int i, CRecogScoreBuilder& builder, int cursor) {
  const auto* item = static_cast<const TRestItem*>(GetItem(i));
  builder.AddRest(cursor, item->rect.left, item->duration, item->dots, item->rect);
}

// ---- barlines ----

void CLocMgrBarline::EmitItem(int i, CRecogScoreBuilder& builder, int cursor) {
  auto* item = static_cast<TFlaggedValueItem*>(GetItem(i));
  if (item->flag) return;
  builder.SplitBarAt(cursor, item->rect.left, endTolerance, item->rect.right - item->rect.left);
}

// ---- others ----

void CLocMgrJumps::EmitItem(int i, CRecogScoreBuilder& builder, int cursor) {
  const auto* item = static_cast<const TValueItem*>(GetItem(i));
  if (item->value == 'S') builder.AddJump(cursor, item->rect, 6);
  else if (item->value == 'C') builder.AddJump(cursor, item->rect, 8);
}

void CLocMgrMultiMeasureRests::EmitItem(int i, CRecogScoreBuilder& builder, int cursor) {
  const auto* item = static_cast<const TValueItem*>(GetItem(i));
  builder.SetMultiMeasureRest(cursor, item->rect, item->value);
}

void CLocMgrMeasureRepeat::EmitItem(int i, CRecogScoreBuilder& builder, int cursor) {
  const auto* item = static_cast<const TValueItem*>(GetItem(i));
  builder.SetMeasureRepeat(cursor, item->rect, item->value != 0);
}

// Nothing is reordered; the set is kept or dropped as a whole, over all staves together. Counts of
// 4, 3 and 3 for the digits 1, 2 and 3 keep it, while nine 1s and nine 2s alone clear it. The
// digits 0 and 6 to 9 never help.
void CLocMgrFingering::Sort() {
  std::array<int, 10> counts{};
  for (const auto& p : items_) {
    const int v = static_cast<const TValueItem&>(*p).value;
    if (v >= 0 && v <= 9) ++counts[static_cast<size_t>(v)];
  }
  int n = 0;
  for (int d = 1; d <= 5; ++d) n += counts[static_cast<size_t>(d)] >= 3 ? 1 : 0;
  if (n < 3) RemoveAll();
}

// The division rounds down, and a stave without digits gives 0. Heights 10, 11 and 13 average to
// 11, so EmitItem asks for a text size of 22.
int CLocMgrFingering::AverageHeight(int key) const {
  int sum = 0, count = 0;
  for (const auto& p : items_) {
    if (p->key != key) continue;
    sum += p->rect.bottom - p->rect.top;
    ++count;
  }
  return count ? sum / count : 0;
}

bool CLocMgrFingering::OverlapsItemMostly(const CRect& box) const {
  const CRecogBox b = Box(box);
  for (const auto& p : items_) {
    const CRecogBox ib = Box(p->rect);
    const long long area = static_cast<long long>(ib.width) * ib.height;
    if (area <= 0) continue;
    // The share is measured against the stored item, not the box asked about, so a large box over
    // a small digit counts. For an item of area 100, an overlap of 60 is enough and 59 is not.
    if (static_cast<long long>(CRecogBox::OverlapArea(b, ib)) * 1000 / area > 599) return true;
  }
  return false;
}

void CLocMgrFingering::EmitItem(int i, CRecogScoreBuilder& builder, int) {
  const auto* item = static_cast<const TValueItem*>(GetItem(i));
  builder.AddText(0, item->rect, std::to_string(item->value), 2 * AverageHeight(item->key), false);
}

void CLocMgrLongPedal::AddPedalLineItem(int key, const CRect& box, const std::vector<int>& steps) {
  auto item = std::make_unique<TPedalLineItem>();
  item->key = key;
  item->rect = box;
  item->steps = steps;
  items_.push_back(std::move(item));
}

void CLocMgrLongPedal::EmitItem(int i, CRecogScoreBuilder& builder, int cursor) {
  const auto* item = static_cast<const TPedalLineItem*>(GetItem(i));
  builder.AddLongPedal(cursor, item->rect, item->steps);
}

int CDynamicSymbol::KindOfTool(int toolId) {
  switch (toolId) {
    case 16508: return 3;
    case 16509: return 4;
    case 16510: return 5;
    case 16511: return 6;
    case 16512: return 7;
    case 16513: return 8;
    case 16514: return 9;
    case 16515: return 10;
    case 16516: return 11;
    case 16517: return 12;
    case 16554: return 13;
    case 16555: return 14;
    case 16558: return 15;
    default: return 5;
  }
}

void CDynamicSymbol::EmitItem(int i, CRecogScoreBuilder& builder, int cursor) {
  builder.AddDynamics(cursor, GetItem(i)->rect, KindOfTool(ToolId()));
}

void CPedalSymbol::EmitItem(int i, CRecogScoreBuilder& builder, int cursor) {
  builder.AddPedal(cursor, GetItem(i)->rect, ToolId() == 16532 ? 1 : 0);
}

}  // namespace cant::recog

namespace cant::recog {

void CLocMgrGuitarChord::EmitItem(int i, CRecogScoreBuilder& builder, int cursor) {
  const auto* item = dynamic_cast<const TPayloadItem<std::array<uint8_t, 56>>*>(GetItem(i));
  // An item that does not carry the 56-byte record fails the cast and is passed over.
  if (item) builder.AddGuitarChord(cursor, item->rect, item->payload, false, 0);
}

CLocMgrGraceNotes::TGraceNoteData* CLocMgrGraceNotes::NewGroup(int stave, const CRect& rect) {
  const CRecogBox nb = Box(rect);
  const long newArea = static_cast<long>(std::max(nb.width, 0)) * std::max(nb.height, 0);
  for (const auto& p : items_) {
    const CRecogBox eb = Box(p->rect);
    const long area = static_cast<long>(std::max(eb.width, 0)) * std::max(eb.height, 0);
    const long smaller = std::min(area, newArea);
    // Skipping a zero area also keeps the division below from dividing by zero.
    if (smaller == 0) continue;
    // A 10 by 10 box sharing 50 pixels with a 20 by 20 one gives 500 and is refused. Measuring
    // against the smaller area catches a small box inside a large one in either order of arrival.
    if (static_cast<long>(CRecogBox::OverlapArea(eb, nb)) * 1000 / smaller >= 500) return nullptr;
  }
  auto item = std::make_unique<TGraceNoteData>();
  item->key = stave;
  item->rect = rect;
  // The list owns the item; the caller gets a plain pointer to fill in the stems and must not free
  // it.
  TGraceNoteData* result = item.get();
  items_.push_back(std::move(item));
  return result;
}

void CLocMgrGraceNotes::EmitItem(int i, CRecogScoreBuilder& builder, int cursor) {
  TGraceNoteData* item = GraceItem(i);
  // Must come before the read of the first stem below, as front() on an empty vector is undefined.
  if (item->stems.empty()) return;
  // A stroke of a time signature's digit beside the first stem is no grace note.
  if (const CLocPage* page = Owner()) {
    const CRecogBox b = Box(item->rect);
    const long long area = static_cast<long long>(std::max(b.width, 0)) * std::max(b.height, 0);
    // The limit is just under half of the item's box: for an area of 100, a time signature item
    // covering 50 suppresses the grace note and one covering 49 does not.
    if (area > 0 && static_cast<long long>(page->timeSignatures.MaxItemArea(b)) * 1000 > 499 * area) return;
  }
  const CLocNote* note = item->stems.front().GetNote(0);
  builder.AddGraceNote(cursor, item->rect, static_cast<int>(note->key));
}

}  // namespace cant::recog
