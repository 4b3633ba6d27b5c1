// Look-ups the page's passes share: whether a box lies on an item some other pass already
// found (pedal and dynamics marks, clefs, time signatures, pedal lines, beam groups) or in a
// line of the page's text.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <string>

#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocArches.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/text/TextResult.h"

namespace cant::recog {

namespace {

// Edges counted inclusive.
bool Meets(const CRect& a, const CRect& b) {
  // Boxes that share only one edge coordinate still meet: x ranges 0..10 and 10..20 do, 0..10 and
  // 11..20 do not.
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// The first item of `mgr` meeting the box, or -1.
int FindMeetingItem(const CLocMgr& mgr, const CRect& box) {
  for (int i = 0; i < mgr.GetCount(); ++i)
    if (Meets(mgr.GetItem(i)->rect, box)) return i;
  return -1;
}

// The box is both input and output: on a hit it becomes the found item's rectangle, on a miss it
// stays as it was. A caller that still needs the original box must pass a copy.
bool ReplaceByMeetingItem(const CLocMgr& mgr, CRect& box) {
  const int i = FindMeetingItem(mgr, box);
  if (i < 0) return false;
  box = mgr.GetItem(i)->rect;
  return true;
}

// Right and bottom count as exclusive here, so boxes that merely touch have area 0 although Meets
// accepts them.
long long OverlapArea(const CRect& a, const CRect& b) {
  const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  // Both sides must be positive, since the two negative sides of boxes lying apart in x and in y
  // would multiply to a positive area.
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

bool CLocPage::IsBoxInSymbols(CRect& box) const {
  const CLocMgr* const symbols[] = {&pedalPed, &pedalStar, &dynamicPPPP, &dynamicPPP, &dynamicPP, &dynamicP,
                                    &dynamicMP, &dynamicMF, &dynamicF, &dynamicFF, &dynamicFFF, &dynamicFFFF,
                                    &dynamicSF, &dynamicSFZ};
  // List order decides, not distance: the first manager with an item meeting the box supplies the
  // new rectangle.
  for (const CLocMgr* s : symbols)
    if (ReplaceByMeetingItem(*s, box)) return true;
  return false;
}

// Works on a copy, so area is written only on a hit and keeps its old value on a miss.
bool CLocPage::IsBoxInSymbols(const CRect& box, CRect& area) const {
  CRect r = box;
  if (!IsBoxInSymbols(r)) return false;
  area = r;
  return true;
}

bool CLocPage::IsTextOnSymbol(CRect& box, const std::string& text) const {
  const int n = static_cast<int>(text.size());
  if (ReplaceByMeetingItem(pedalPed, box) && n <= 3) return true;
  if (ReplaceByMeetingItem(pedalStar, box)) return true;
  const std::array<std::pair<const CLocMgr*, int>, 12> dynamics = {{{&dynamicPPPP, 4},
                                                                    {&dynamicPPP, 3},
                                                                    {&dynamicPP, 2},
                                                                    {&dynamicP, 1},
                                                                    {&dynamicMP, 2},
                                                                    {&dynamicMF, 2},
                                                                    {&dynamicF, 1},
                                                                    {&dynamicFF, 2},
                                                                    {&dynamicFFF, 3},
                                                                    {&dynamicFFFF, 4},
                                                                    {&dynamicSF, 2},
                                                                    {&dynamicSFZ, 3}}};
  // A text of two letters passes on a mark of two or more, such as dynamicPPP with 3, but not on
  // dynamicP with 1. A text of five letters passes on none of these, as the largest count is 4.
  for (const auto& [symbol, letters] : dynamics)
    if (ReplaceByMeetingItem(*symbol, box) && letters >= n) return true;
  return false;
}

bool CLocPage::IsBoxOnClef(CRect& box) const { return ReplaceByMeetingItem(clefs, box); }

bool CLocPage::IsBoxOnTimeSignature(CRect& box) const { return ReplaceByMeetingItem(timeSignatures, box); }

// Needs a real common area, so a box that only touches the edge of a pedal line does not count;
// the box is left unchanged.
bool CLocPage::IsBoxOnLongPedal(const CRect& box) const {
  for (int i = 0; i < longPedals.GetCount(); ++i)
    if (OverlapArea(longPedals.GetItem(i)->rect, box) > 0) return true;
  return false;
}

bool CLocPage::IsOnBeamLine(CRect& box, int minWidth) const {
  for (int k = 0; k < beams.GroupCount(); ++k) {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (beams.GetGroupStart(k, x0, y0) < 0 || beams.GetGroupEnd(k, x1, y1) < 0) continue;
    // The end points may come in either order, so they are sorted into a box; for a slanted beam
    // it spans the whole rise. A level beam gives a box of height 0, which Meets still accepts
    // because its edges are inclusive.
    const CRect line(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    // A minWidth below 1 switches the width test off; with 40, a group running from x 100 to 130
    // is skipped.
    if (minWidth >= 1 && line.Width() < minWidth) continue;
    if (!Meets(line, box)) continue;
    box = line;
    return true;
  }
  return false;
}

bool CLocPage::IsBoxInTextLine(const CRect& box) {
  if (!textLines_) return false;
  // Negative sides count as 0, and the widening comes before the product so that a large box
  // cannot overflow int.
  const long long boxArea = static_cast<long long>(std::max(box.Width(), 0)) * std::max(box.Height(), 0);
  for (const CTextLine& line : *textLines_) {
    if (line.words.empty()) continue;
    const CTextBox b = RectListBounds(line.words);
    const CRect r(b.left, b.top, b.right, b.bottom);
    const int height = r.Height();
    if (height <= 0 || r.Width() <= 0) continue;
    // A line lying in a stave is no text line for this question; the lines after it may be.
    try {
      int index = 0;
      if (CLocStave* s = FindStaveNearestBox(r, &index); s && s->params.stave) {
        const int cx = (r.left + r.right) / 2;
        const int top = s->params.TopLineAt(cx), bottom = s->params.BottomLineAt(cx);
        const int covered = std::min(bottom, r.bottom) - std::max(top, r.top);
        // A line from y 100 to 120 over a stave from 105 to 150 has 15 of its 20 rows covered,
        // more than the 12 needed, and is skipped.
        if (covered >= 0.6 * height) continue;
      }
    } catch (const CLocExc&) {
      // Staves without their geometry: no band to lie in.
    }
    const long long overlap = OverlapArea(r, box);
    const long long lineArea = static_cast<long long>(r.Width()) * height;
    // Either share is enough, so a small box inside a long line counts: a 20 by 20 box wholly
    // within a 400 by 20 line covers 5 percent of the line but all of itself.
    if (overlap > 0 && (overlap >= 0.4 * lineArea || overlap >= 0.4 * boxArea)) return true;
  }
  return false;
}

bool CLocPage::IsBoxOnRestOfKind5(CRect& box) const {
  for (int i = 0; i < rests.GetCount(); ++i) {
    const auto* item = dynamic_cast<const CLocMgrRest::TRestItem*>(rests.GetItem(i));
    // Only the low four bits of the duration are compared, so 0x15 matches as well as 5. Items of
    // another type fail the cast and are passed over.
    if (!item || (item->duration & 0xF) != 5 || !Meets(item->rect, box)) continue;
    box = item->rect;
    return true;
  }
  return false;
}

// Staves are read from slot 0 up to the first empty slot. If none of them has the segment marked,
// the answer is left to the rests' fermata zone.
bool CLocPage::IsBoxOnStemOrRest(const CRect& box) {
  for (int i = 0; i < kMaxLocStaves; ++i) {
    const CLocStave* s = GetExistingStave(i);
    if (!s) break;
    if (s->IsSegmentMarked(box.left, box.top, box.right, box.bottom)) return true;
  }
  return rests.IsInFermataZone(box);
}

// ---- fingerings ----

namespace {

// x 10 with width 5 gives left 10 and right 15, so Width() returns the 5 again when a rectangle is
// turned back into a CRecogBox.
CRect RectOf(const CRecogBox& b) { return CRect(b.x, b.y, b.x + b.width, b.y + b.height); }

}  // namespace

// A candidate lying on a tuplet is kept only if the tuplet's source is 2; without arches nothing
// is filtered. Kept digits are filed under the index of the nearest stave.
void CLocPage::AddFingerings(const CLocArches* arches) {
  for (const FingeringCandidate& c : fingeringCandidates) {
    const CTuplet* tuplet = arches ? arches->FindTupletAt(c.box) : nullptr;
    if (tuplet && tuplet->source != 2) continue;
    const CRect r = RectOf(c.box);
    int stave = 0;
    try {
      if (!FindStaveNearestBox(r, &stave)) continue;
    } catch (const CLocExc&) {
      continue;  // a stave without its geometry: no stave to give the digit to
    }
    fingerings.AddValueItem(stave, r, c.digit);
  }
}

// Digits held both as fingering and as tuplet are settled in two steps whose order matters. Where
// two or more fingerings belong to stems of one beam group, the tuplets at their places are
// removed; afterwards each fingering that still lies on a tuplet is removed. The other way round,
// the fingerings that the first step counts would already be gone.
void CLocPage::ResolveFingeringTuplets(CLocArches* arches) {
  if (arches && beams.GroupCount() > 0 && fingerings.GetCount() > 0) {
    // The stem of the head nearest each fingering (its centre to the head's centre).
    struct Owner {
      int stave = -1, stem = -1;
    };
    // This list runs parallel to fingerings by index, so no fingering may be added or removed
    // until the beam groups are done.
    std::vector<Owner> owners(static_cast<size_t>(fingerings.GetCount()));
    for (int f = 0; f < fingerings.GetCount(); ++f) {
      const CRect& b = fingerings.GetItem(f)->rect;
      // Doubled centres need no halving and lose no half pixels; every distance grows by the same
      // factor, which leaves their order unchanged.
      const long long bx = b.left + b.right, by = b.top + b.bottom;  // twice the centre
      long long best = -1;
      for (int i = 0; i < kMaxLocStaves; ++i) {
        CLocStave* s = GetExistingStave(i);
        if (!s) break;
        for (int k = 0; k < s->StemCount(); ++k) {
          const CLocStem& stem = *s->GetStem(k);
          for (int n = 0; n < std::min(stem.noteCount, kMaxNotesPerStem); ++n) {
            const CRect& h = stem.notes[n].headRect;
            const long long dx = h.left + h.right - bx, dy = h.top + h.bottom - by;
            const long long d = dx * dx + dy * dy;
            // On equal distances the head found first stays, so the smaller stave index and then
            // the earlier stem wins.
            if (best < 0 || d < best) {
              best = d;
              owners[static_cast<size_t>(f)] = {i, k};
            }
          }
        }
      }
    }
    for (int g = 0; g < beams.GroupCount(); ++g) {
      const CLocBeamPage& group = beams.Group(g);
      std::vector<int> near;
      for (int f = 0; f < fingerings.GetCount(); ++f) {
        const Owner& o = owners[static_cast<size_t>(f)];
        if (o.stave >= 0 && group.HasStem(o.stave, o.stem)) near.push_back(f);
      }
      // A single digit in a group is left to its tuplet; two digits, say 1 and 3, mark the group
      // as fingered.
      if (near.size() < 2) continue;
      for (const int f : near) {
        const CRect& r = fingerings.GetItem(f)->rect;
        arches->RemoveTupletAt(CRecogBox{r.left, r.top, r.Width(), r.Height()});
      }
    }
  }
  if (arches) {
    // Runs backwards so that a removal does not shift the items still to be visited.
    for (int f = fingerings.GetCount() - 1; f >= 0; --f) {
      const CRect& r = fingerings.GetItem(f)->rect;
      if (arches->FindTupletAt(CRecogBox{r.left, r.top, r.Width(), r.Height()})) fingerings.RemoveAt(f);
    }
  }
  fingerings.Sort();
}

// ---- marks claimed by two stems ----

namespace {

// Marks 0, 1, 2, 4 and 6 are upper, for example, and 3, 5 and 7 lower.
bool IsUpperMark(int k) { return k < 2 || k % 2 == 0; }

int CentreX(const CRect& r) { return (r.left + r.right) / 2; }
int CentreY(const CRect& r) { return (r.top + r.bottom) / 2; }

// How far a stem reaches sideways for its marks: about 1.25 line spacings.
int ReachOf(const CLocStave& s) {
  const RecogStaveRecord* rec = s.params.stave;
  // A reach of 0 makes ClaimRectOnNextStave pass over every stem, since no distance is below 0.
  if (!rec || rec->sampleCount < 1) return 0;
  const CStaveLineSet& first = rec->samples[0];
  if (first.lineCount >= 3) {
    const int hd = first.lineY[std::min(first.lineCount, kMaxStaveLines) - 1] - first.lineY[0];
    return (hd + 8) / 16 + (hd + 2) / 4;
  }
  const int sp = rec->lineSpacing;
  return sp + (sp + 2) / 4;
}

}  // namespace

// Settles mark k between stem a and the stems after it, where both have the bit set and their mark
// boxes meet. The stem nearer to its own mark keeps the bit and the other loses it; a tie goes to
// stem a.
void CLocPage::SettleSharedPendingRect(int stave, int a, uint32_t bit, int k) {
  CLocStave* s = GetStave(stave);
  CLocStem& first = *s->GetStem(a);
  if (!(first.markMask & bit)) return;
  for (int j = a + 1; j < s->StemCount(); ++j) {
    CLocStem& other = *s->GetStem(j);
    const CRect& fa = first.boundingRect;
    const CRect& fo = other.boundingRect;
    // The first stem that does not overlap in x ends the search, so rivals are found only if they
    // directly follow stem a in the stave's order.
    if (!(fa.left < fo.right && fo.left < fa.right)) break;
    if (!(other.markMask & bit) || !Meets(first.marks[k], other.marks[k])) continue;
    const auto distance = [k](const CLocStem& stem) {
      // With stem tops at 100 and 110 and both upper marks at 80, the distances are 20 and 30, so
      // the second stem loses the mark.
      return IsUpperMark(k) ? std::abs(stem.boundingRect.top - stem.marks[k].top)
                            : std::abs(stem.marks[k].bottom - stem.boundingRect.bottom);
    };
    if (distance(first) < distance(other) || distance(first) == distance(other)) {
      other.markMask &= ~bit;
    } else {
      first.markMask &= ~bit;
      return;
    }
  }
}

void CLocPage::MatchRestsToStems() {
  int s = 0, k = 0, h = 0;
  bool started = false;
  // An exception from a stave ends the whole pass; rectangles subtracted up to then stay
  // subtracted.
  try {
    for (int i = 0; i < rests.GetCount(); ++i) {
      const auto* rest = static_cast<const CLocMgrRest::TRestItem*>(rests.GetItem(i));
      if (rest->duration != 5 && rest->duration != 6) continue;
      if (rest->key < s) continue;
      CLocStave* stave = GetStave(rest->key);
      if (!stave) continue;
      if (rest->key > s || !started) {
        s = rest->key;
        k = 0;
        h = stave->params.staveHeight / 2;
        started = true;
      }
      for (; k < stave->StemCount(); ++k) {
        CLocStem& stem = *stave->GetStem(k);
        const int gap = rest->rect.left - stem.headsRect.right;
        if (gap > h) break;
        if (gap >= 0) stem.SubtractRect(rest->rect);
      }
    }
  } catch (const CLocExc&) {
  }
}

void CLocPage::RemoveKeySignaturesOnStems() {
  int s = -1, k = 0;
  try {
    for (int i = 0; i < keySignatures.GetCount();) {
      const CLocMgrKeySign::TKeySignData& item = *keySignatures.KeyItem(i);
      if (item.key != s) {
        s = item.key;
        k = 0;
      }
      CLocStave* stave = GetStave(s);
      // Holds both lists at their full length; the caps in the two loops below keep count within
      // it.
      std::array<CRect, 2 * CLocMgrKeySign::kMaxSigns> signs;
      int count = 0;
      for (int j = 0; j < std::min(item.accidentalCount, CLocMgrKeySign::kMaxSigns); ++j) signs[count++] = item.accidentals[j];
      for (int j = 0; j < std::min(item.naturalCount, CLocMgrKeySign::kMaxSigns); ++j) signs[count++] = item.naturals[j];
      bool removed = false;
      for (; stave && k < stave->StemCount(); ++k) {
        const CLocStem& stem = *stave->GetStem(k);
        if (stem.boundingRect.right < item.rect.right) break;
        if (stem.boundingRect.left >= item.rect.right) continue;
        bool explained = false;
        if (stem.ExplainsKeySignature(signs.data(), count, explained) && explained) {
          // The next signature moves to index i, which is why i advances only when nothing was
          // removed.
          keySignatures.RemoveAt(i);
          removed = true;
          break;
        }
      }
      if (!removed) ++i;
    }
  } catch (const CLocExc&) {
  }
}

// For each stem, first drops marks that other findings account for, so they take no part when the
// stem settles its shared marks with later stems. Mark 7 is checked only after that.
void CLocPage::ResolvePendingRects() {
  // Each bit is 1 shifted by the index of its rectangle, as in 16 = 1 << 4, so the two numbers of
  // a pair belong together.
  static constexpr std::pair<uint32_t, int> kPairs[] = {{16, 4},  {32, 5},   {1, 0},    {2, 1},     {4, 2},      {8, 3},
                                                        {64, 6},  {128, 7},  {256, 8},  {512, 9},   {1024, 10},  {2048, 11}};
  for (int i = 0; i < kMaxLocStaves && GetExistingStave(i); ++i) {
    CLocStave* s = GetStave(i);
    for (int k = 0; k < s->StemCount(); ++k) {
      CLocStem& stem = *s->GetStem(k);
      if (!stem.markMask) continue;
      // A copy, because IsOnBeamLine overwrites the box on a hit and the stem's own mark must stay
      // as it is.
      CRect r = stem.marks[1];
      if ((stem.markMask & 2) && (IsBoxOnGuitarItem(r) || IsOnBeamLine(r, 0))) stem.markMask &= ~2u;
      if ((stem.markMask & 4) && IsBoxOnGuitarItem(stem.marks[2])) stem.markMask &= ~4u;
      r = stem.marks[0];
      if ((stem.markMask & 1) && IsBoxOnRestOfKind5(r)) stem.markMask &= ~1u;
      for (const auto& [bit, rect] : kPairs) SettleSharedPendingRect(i, k, bit, rect);
      CRect a = stem.marks[7], b = stem.marks[7];
      if ((stem.markMask & 0x80) && (IsBoxOnRestOfKind5(a) || IsBoxInSymbols(b))) stem.markMask &= ~0x80u;
    }
  }
}

// Returns true when a stem of the given stave has the better claim to the box, and the caller must
// then clear the claiming stem's bit. A stem with the weaker claim loses its bit here and the
// search goes on.
bool CLocPage::ClaimRectOnNextStave(const CRect& box, uint32_t bit, int k, int stave, const CLocStem& claiming) {
  CLocStave* s = GetStave(stave);
  const int u = ReachOf(*s);
  const int cx = CentreX(box), cy = CentreY(box);
  for (int j = 0; j < s->StemCount(); ++j) {
    CLocStem& stem = *s->GetStem(j);
    if (std::abs(CentreX(stem.boundingRect) - cx) >= u || !(stem.markMask & bit)) continue;
    const CRect& own = stem.marks[k];
    if (Meets(own, box)) {
      // With the claiming stem centred at y 100, this stem at 240 and both marks at 180, the
      // distances are 80 and 60, so this stem keeps the mark. Equal distances also favour it.
      if (std::abs(CentreY(claiming.boundingRect) - cy) >= std::abs(CentreY(stem.boundingRect) - CentreY(own)))
        return true;
      stem.markMask &= ~bit;
    }
    if (cx - CentreX(own) > 2 * u) return false;
  }
  return false;
}

void CLocPage::ResolvePendingRectsNextStave() {
  struct Offer {
    uint32_t upperBit;
    int upperRect;
    uint32_t lowerBit;
    int lowerRect;
  };
  // Each row pairs a lower mark of one stave with an upper mark of the stave beneath, since ink
  // between two staves can be claimed from both sides.
  static constexpr Offer kOffers[] = {{0x20, 5, 16, 4}, {0x80, 7, 1, 0}, {0x2000, 13, 0x1000, 12}, {0x8000, 15, 0x4000, 14}};
  for (int i = 0; i + 1 < kMaxLocStaves && GetExistingStave(i) && GetExistingStave(i + 1); ++i) {
    CLocStave* s = GetStave(i);
    for (int k = 0; k < s->StemCount(); ++k) {
      CLocStem& stem = *s->GetStem(k);
      for (const Offer& o : kOffers)
        if ((stem.markMask & o.upperBit) && ClaimRectOnNextStave(stem.marks[o.upperRect], o.lowerBit, o.lowerRect, i + 1, stem))
          stem.markMask &= ~o.upperBit;
    }
  }
}

void CLocPage::RemoveDynamicsMeeting(const CRect& box) {
  // The search starts afresh after each removal, because indices shift; it ends as every round
  // takes one item away.
  for (CLocMgr* s : {&dynamicPPPP, &dynamicPPP, &dynamicPP, &dynamicP, &dynamicMP, &dynamicMF, &dynamicF, &dynamicFF,
                     &dynamicFFF, &dynamicFFFF, &dynamicSF, &dynamicSFZ, &dynamicFP})
    for (int i = FindMeetingItem(*s, box); i >= 0; i = FindMeetingItem(*s, box)) s->RemoveAt(i);
}

void CLocPage::RemoveDynamicsInWords() {
  if (!textLines_) return;
  // Every item the word meets goes: a word of several letters p or f can hold more than one.
  const auto dropMeeting = [](CLocMgr& symbol, const CRect& box) {
    for (int i = FindMeetingItem(symbol, box); i >= 0; i = FindMeetingItem(symbol, box)) symbol.RemoveAt(i);
  };
  for (const CTextLine& line : *textLines_) {
    for (const CTextResult& word : line.words) {
      // The tests below add up: a four-letter word such as "poco" clears marks of one to three
      // letters but spares dynamicPPPP. The word "mf" clears only dynamicP and dynamicF items, and
      // a single "p" clears nothing.
      const size_t n = word.text.size();
      const CRect box(word.left, word.top, word.right, word.bottom);
      // Letters of a longer word than the mark are the word's, not a mark's.
      if (n > 4)
        for (CLocMgr* s : {&dynamicPPPP, &dynamicFFFF}) dropMeeting(*s, box);
      if (n > 3)
        for (CLocMgr* s : {&dynamicPPP, &dynamicFFF, &dynamicSFZ}) dropMeeting(*s, box);
      if (n > 2)
        for (CLocMgr* s : {&dynamicPP, &dynamicFF, &dynamicMF, &dynamicMP, &dynamicSF}) dropMeeting(*s, box);
      if (n > 1)
        for (CLocMgr* s : {&dynamicP, &dynamicF}) dropMeeting(*s, box);
    }
  }
}

}  // namespace cant::recog
