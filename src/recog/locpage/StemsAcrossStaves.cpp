// Stems between two staves: a stem that may belong to the stave above or below is copied
// there, and once both staves have looked at their copies, one of the two goes. Also the
// side of the stems' marks that most stems agree on.
#include <algorithm>
#include <limits>
#include <utility>

#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/StavePasses.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/StaffSteps.h"

namespace cant::recog {

namespace {

CRecogBox AsBox(const CRect& r) { return CRecogBox{r.left, r.top, r.Width(), r.Height()}; }

bool IsEmpty(const CRect& r) { return r.right <= r.left || r.bottom <= r.top; }

long long Area(const CRect& r) { return IsEmpty(r) ? 0 : static_cast<long long>(r.Width()) * r.Height(); }

long long OverlapArea(const CRect& a, const CRect& b) {
  const long long w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const long long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

// The stave record of stave localiser k (its own, else the page's table).
const RecogStaveRecord* CLocPage::StaveRecordOf(int k) const {
  if (const CLocStave* s = GetExistingStave(k); s && s->params.stave) return s->params.stave;
  if (staves_ && k >= 0 && k < std::min<int>(staves_->staveCount, kMaxStaves)) return &staves_->staves[k];
  return nullptr;
}

bool CLocPage::IsAddedStave(int k) const {
  const RecogStaveRecord* r = StaveRecordOf(k);
  return r && r->addedStave == 1;
}

bool CLocPage::HasStaveFlag(int k, int bit) const {
  const RecogStaveRecord* r = StaveRecordOf(k);
  return r && (r->splitFlags & bit) != 0;
}

bool CLocPage::ShareStemWith(int from, int stem, int to, bool upward) {
  // A stem stands between two staves of one system (or beside an added one), never between
  // two systems.
  const int above = std::min(from, to), below = std::max(from, to);
  const RecogStaveRecord* ra = StaveRecordOf(above);
  const RecogStaveRecord* rb = StaveRecordOf(below);
  if (!ra || !rb) return false;
  if (!(ra->joinFlags & 4) && !(rb->joinFlags & 8) && ra->addedStave != 1 && rb->addedStave != 1) return false;
  CLocStave* a = GetStave(from);
  CLocStave* b = GetStave(to);
  const CRect r = a->GetStem(stem)->stemRect;
  const CLocStaveParams& pa = a->params;
  const CLocStaveParams& pb = b->params;
  bool shared = false;
  try {
    if (upward) {
      const int g = pb.BottomLineAt(r.left), t = pa.TopLineAt(r.left);
      shared = r.top < (t + g + 1) / 2 && (r.bottom < t + pa.staveHeight / 2 || r.top < g + pb.staveHeight / 2);
    } else {
      const int g = pa.BottomLineAt(r.left), t = pb.TopLineAt(r.left);
      shared =
          r.bottom > g + (3 * (t - g) + 5) / 10 && (r.top > g - pa.staveHeight / 2 || r.bottom > t - pb.staveHeight / 2);
    }
  } catch (const CLocExc&) {
    return false;  // a stave without its course (too few samples) shares nothing
  }
  if (!shared || b->StemCount() >= kMaxStemsPerStave - 1) return false;
  CLocStem copy = *a->GetStem(stem);
  // The copy's place in the other stave's order of decreasing left edges (after equal ones).
  int at = 0;
  while (at < b->StemCount() && b->stems[at].stemRect.left >= copy.stemRect.left) ++at;
  copy.copyMark = 1;
  // The copy's notes stand in the other stave's steps: the step is where the stave reads the
  // head, and the copy that stays is committed on its own stave.
  for (int k = 0; k < std::min(copy.noteCount, kMaxNotesPerStem); ++k)
    copy.notes[k].key = static_cast<unsigned>(StaffStepOfBox(pb, copy.notes[k].headRect));
  if (!InsertStem(to, at - 1, copy)) return false;
  a->GetStem(stem)->copyMark = 1;
  return true;
}

void CLocPage::ShareStemsWithNeighbours() {
  const int n = CountStaves();
  const auto withinStave = [this](int k, const CRect& r) {
    const RecogStaveRecord* rec = StaveRecordOf(k);
    return rec && r.left >= rec->left && r.right <= rec->right;
  };
  // From stave k up over the staves continuing a group of the left system: -1 when the walk
  // ends on stave 0 still inside one.
  const auto walkUpGroup = [this](int k) {
    if (k > 0 && HasStaveFlag(k, 4)) {
      while (k > 0 && HasStaveFlag(k, 1)) --k;
      if (k == 0 && HasStaveFlag(0, 1)) return -1;
    }
    return k;
  };
  for (int i = 0; i < n; ++i) {
    const bool added = IsAddedStave(i);
    for (int j = 0; j < GetStave(i)->StemCount(); ++j) {
      if (GetStave(i)->GetStem(j)->copyMark) continue;
      const CRect r = GetStave(i)->GetStem(j)->stemRect;
      if (i > 0) {
        if (added) {
          int k = i - 1;
          while (k > 0 && IsAddedStave(k)) --k;
          k = walkUpGroup(k);
          if (k >= 0 && !IsAddedStave(k)) ShareStemWith(i, j, k, true);
        } else {
          int k = walkUpGroup(i - 1);
          while (k >= 0) {
            const bool addedK = IsAddedStave(k);
            if (!addedK || withinStave(k, r)) ShareStemWith(i, j, k, true);
            if (!addedK || k - 1 < 0) break;
            --k;
          }
        }
      }
      if (i < n - 1) {
        const auto endsGroup = [this, n](int k) { return k == n - 1 && HasStaveFlag(k, 4) && HasStaveFlag(k, 1); };
        if (added) {
          int k = i + 1;
          while (k < n - 1 && IsAddedStave(k)) ++k;
          if (!endsGroup(k) && !IsAddedStave(k)) ShareStemWith(i, j, k, false);
        } else {
          int k = i + 1;
          if (!endsGroup(k)) {
            while (true) {
              const bool addedK = IsAddedStave(k);
              if ((!addedK || withinStave(k, r)) && !HasStaveFlag(k, 0x20)) ShareStemWith(i, j, k, false);
              if (!addedK || k + 1 > n - 1) break;
              ++k;
            }
          }
        }
      }
    }
  }
}

int CLocPage::ChooseStaveForSharedStem(int u, int q, int l, int s) {
  CLocStave* upper = u >= 0 && u <= 63 ? GetExistingStave(u) : nullptr;
  if (!upper) throw CLocExc_BadNumStave(u);
  CLocStave* lower = l >= 0 && l <= 63 ? GetExistingStave(l) : nullptr;
  if (!lower) throw CLocExc_BadNumStave(l);
  const CLocStem& a = *upper->GetStem(q);
  const CLocStem& b = *lower->GetStem(s);
  if (!a.copyMark || !b.copyMark || a.stemRect != b.stemRect || a.noteCount != b.noteCount) return -1;
  if (a.noteCount == 1) {
    if (upper->MeetsStaveBand(AsBox(a.notes[0].headRect))) return l;
    if (lower->MeetsStaveBand(AsBox(b.notes[0].headRect))) return u;
  }
  // Heads on the band of one stave (the others on ledger lines between the two) and none on
  // the other's: the stem is that stave's, whichever band its far end reaches (a beam joining
  // chords of the staves above and below, crossing this one, lies on the stave between them).
  int onUpper = 0, onLower = 0;
  for (int j = 0; j < a.noteCount && j < kMaxNotesPerStem; ++j) {
    onUpper += upper->MeetsStaveBand(AsBox(a.notes[j].headRect)) ? 1 : 0;
    onLower += lower->MeetsStaveBand(AsBox(b.notes[j].headRect)) ? 1 : 0;
  }
  if (onUpper == 0 && onLower > 0) return u;
  if (onLower == 0 && onUpper > 0) return l;
  const bool partA = !IsEmpty(a.claimRect), partB = !IsEmpty(b.claimRect);
  if (partA && partB) {
    const bool lowerMeetsA = lower->MeetsStaveBand(AsBox(a.claimRect));
    const bool upperMeetsB = upper->MeetsStaveBand(AsBox(b.claimRect));
    if (lowerMeetsA && !upperMeetsB) return u;
    if (!lowerMeetsA && upperMeetsB) return l;
  }
  const int d = GetBoundaryBetweenStaves(u, a.stemRect.left);
  if (a.noteCount <= 0) return u;
  int above = 0, below = 0;
  for (int j = 0; j < a.noteCount && j < kMaxNotesPerStem; ++j) {
    const CRect& ha = a.notes[j].headRect;
    const CRect& hb = b.notes[j].headRect;
    const long long smaller = std::min(Area(ha), Area(hb));
    if (smaller <= 0 || OverlapArea(ha, hb) * 1000 / smaller < 750) {
      const int gapLower = lower->GetGapToStave(AsBox(b.claimRect));
      const int gapUpper = upper->GetGapToStave(AsBox(a.claimRect));
      return gapLower < gapUpper ? u : l;
    }
    if (ha.top + (ha.Height() - 1) / 2 > d)
      ++below;
    else
      ++above;
  }
  return above > below ? l : u;
}

void CLocPage::ResolveSharedStems() {
  const int n = CountStaves();
  if (n < 2) return;
  for (int u = 0; u + 1 < n; ++u) {
    CLocStave* upper = GetStave(u);
    CLocStave* lower = GetStave(u + 1);
    for (int a = 0; a < upper->StemCount();) {
      bool removedA = false;
      if (upper->GetStem(a)->copyMark) {
        for (int b = 0; b < lower->StemCount();) {
          const int loser = ChooseStaveForSharedStem(u, a, u + 1, b);
          if (loser == u) {
            RemoveStem(u, a);
            removedA = true;
            break;
          }
          if (loser == u + 1) {
            RemoveStem(u + 1, b);
            continue;
          }
          ++b;
        }
      }
      if (!removedA) ++a;
    }
  }
}

int CLocPage::StaveAboveForSharing(int i) const {
  int k = i - 1;
  if (IsAddedStave(i)) {
    while (k >= 0 && IsAddedStave(k)) --k;
    if (k < 0) return -1;
  }
  if (HasStaveFlag(k, 4)) {
    while (k >= 0 && HasStaveFlag(k, 1)) --k;
    if (k < 0) return -1;
  }
  return k;
}

// Which copy of a stem seen by stave i (P) and by the stave k above it (Q) stays: true for P.
bool CLocPage::SharedStemStaysBelow(const CLocStem& p, const CLocStem& q, const CLocStaveParams& upper,
                                    const CLocStaveParams& lower) const {
  const CRect& b = p.boundingRect;
  const int c = (b.left + b.right) / 2;
  const int L = p.stemRect.left;
  if (b.top < upper.BottomLineAt(c) || b.bottom > lower.TopLineAt(c))
    return upper.BottomLineAt(c) - b.top < b.bottom - lower.TopLineAt(c);
  const int S = upper.BottomLineAt(L), U = lower.TopLineAt(L), gap = U - S, m = lower.staveHeight;
  const int V = (p.headsRect.top + p.headsRect.bottom) / 2;
  if (V < S + gap / 4) return false;
  if (V >= U - gap / 4) return true;
  const bool partP = p.claimCount > 0, partQ = q.claimCount > 0;
  if (partP && !partQ) return true;
  if (!partP) return !partQ && V > (U + S + 1) / 2;
  CRect w = p.claimRect;
  w.UnionRect(w, q.claimRect);
  const int g = p.claimRect.bottom, cp = p.claimRect.top, hq = q.claimRect.top, dq = q.claimRect.bottom;
  const int f = (gap + 1) / 2, a = (U + S + 1) / 2;
  if (w.bottom < U - m / 2) return false;
  if (S + m / 2 < w.top || hq - m / 4 - S >= U - g) return true;
  if (!(U - m / 4 - g < hq - S && p.stemRect.bottom >= S + f)) return false;
  if (U - f < p.stemRect.top || (dq + m / 8 < g && a < V)) return true;
  if (!(hq >= cp - m / 8 || V >= a)) return false;
  const int bp = p.claimCount, bq = q.claimCount;
  if (bp == 1 && bq == 1) return p.headsRect.top - S >= U - p.headsRect.bottom;
  if (bp == 1) return false;
  return bq == 1 || (g - cp) / (bp - 1) < (dq - hq) / (bq - 1);
}

void CLocPage::ResolveStemsBetweenStaves() {
  const int n = CountStaves();
  for (int i = 1; i < n; ++i) {
    try {
      const int k = StaveAboveForSharing(i);
      if (k < 0) continue;
      CLocStave* lower = GetStave(i);
      CLocStave* upper = GetStave(k);
      int last = 0;
      for (int j = 0; j < lower->StemCount();) {
        CLocStem& p = *lower->GetStem(j);
        bool removedP = false;
        if (p.copyMark) {
          for (int q = std::max(last - 1, 0); q < upper->StemCount(); ++q) {
            CLocStem& other = *upper->GetStem(q);
            if (other.stemRect.right < p.stemRect.left) break;
            last = q;
            if (!other.copyMark || OverlapArea(other.stemRect, p.stemRect) == 0) continue;
            if (p.claimCount > 0) other.TakeTenutoRect(p.claimRect, upper->params);
            if (other.claimCount > 0) p.TakeTenutoRect(other.claimRect, lower->params);
            // The winner takes over what its copy found on the stroke.
            // Its notes in the other stave's band are that stave's notes.
            if (SharedStemStaysBelow(p, other, upper->params, lower->params)) {
              p.Absorb(other);
              p.AssignCrossStaveSteps(other, upper->params, 1);
              RemoveStem(k, q);
            } else {
              other.Absorb(p);
              other.AssignCrossStaveSteps(p, lower->params, 0);
              RemoveStem(i, j);
              removedP = true;
            }
            break;
          }
        }
        if (!removedP) ++j;
      }
      // Second round: a stem both staves found on their own (a duplicate, or one whose heads
      // the other's stem runs through) stays with the stave above.
      last = 0;
      for (int j = 0; j < lower->StemCount();) {
        CLocStem& p = *lower->GetStem(j);
        bool removedP = false;
        for (int q = std::max(last - 2, 0); q < upper->StemCount(); ++q) {
          CLocStem& other = *upper->GetStem(q);
          if (other.boundingRect.right < p.boundingRect.left) break;
          last = q;
          bool pGoes = false;
          const bool merged = passes_ && passes_->MergeTestAcrossStaves(p, other, pGoes, lower->params);
          const bool duplicate = OverlapArea(p.headsRect, other.headsRect) > 0 ||
                                 OverlapArea(p.stemRect, other.headsRect) > 0 ||
                                 OverlapArea(other.stemRect, p.headsRect) > 0;
          if (merged && !pGoes) {
            RemoveStem(k, q);
            last = std::max(q - 1, 0);
          } else if (merged || duplicate) {
            RemoveStem(i, j);
            removedP = true;
          }
          if (merged || duplicate) break;
        }
        if (!removedP) ++j;
      }
    } catch (const CLocExc&) {
    }
  }
}

void CLocPage::RemoveStemsBeyondNeighbours() {
  const int n = CountStaves();
  for (int i = 0; i < n; ++i) {
    CLocStave* own = GetStave(i);
    const CLocStave* above = i > 0 ? GetExistingStave(i - 1) : nullptr;
    const CLocStave* below = i + 1 < n ? GetExistingStave(i + 1) : nullptr;
    for (int k = 0; k < own->StemCount();) {
      const CLocStem& stem = *own->GetStem(k);
      const int count = std::min(stem.noteCount, kMaxNotesPerStem);
      bool beyondAbove = above && count > 0, beyondBelow = below && count > 0;
      try {
        for (int j = 0; j < count; ++j) {
          const CRect& h = stem.notes[j].headRect;
          const int x = (h.left + h.right) / 2, y = (h.top + h.bottom) / 2;
          if (beyondAbove && y >= above->params.TopLineAt(x)) beyondAbove = false;
          if (beyondBelow && y <= below->params.BottomLineAt(x)) beyondBelow = false;
        }
      } catch (const CLocExc&) {
        beyondAbove = beyondBelow = false;  // a stave without its course decides nothing
      }
      if (beyondAbove || beyondBelow)
        RemoveStem(i, k);
      else
        ++k;
    }
  }
}

void CLocPage::KeepMajorityMarkSide() {
  // The stem's mark is its flag: count, side (the flag state) and box.
  long long side1 = 0, side0 = 0;
  const int n = CountStaves();
  for (int i = 0; i < n; ++i) {
    CLocStave* s = GetStave(i);
    for (int k = 0; k < s->StemCount(); ++k) {
      const CLocStem& stem = s->stems[k];
      if (stem.flagCount <= 0) continue;
      if (stem.flagState == 1)
        ++side1;
      else if (stem.flagState == 0)
        ++side0;
    }
  }
  if (side1 < 1 || side0 < 1) return;
  const int clear = side0 > side1 ? 1 : 0;
  for (int i = 0; i < n; ++i) {
    CLocStave* s = GetStave(i);
    for (int k = 0; k < s->StemCount(); ++k) {
      CLocStem& stem = s->stems[k];
      if (stem.flagState != clear) continue;
      stem.flagCount = 0;
      stem.flagRect.SetRectEmpty();
    }
  }
}

void CLocPage::CheckNoteheadsAgainstFlags() {
  // Twice the centre of a rectangle, so the distances stay whole.
  const auto centre = [](const CRect& r) { return std::pair<long long, long long>(r.left + r.right, r.top + r.bottom); };
  const auto distance = [](std::pair<long long, long long> a, std::pair<long long, long long> b) {
    const long long dx = a.first - b.first, dy = a.second - b.second;
    return dx * dx + dy * dy;
  };
  const int n = CountStaves();
  for (int a = 0; a < n; ++a) {
    CLocStave* own = GetStave(a);
    for (int k = 0; k < own->StemCount(); ++k) {
      CLocStem& r = *own->GetStem(k);
      if (!(r.markMask & 0xC00u)) continue;
      const CRect b = (r.markMask & 0x400u) ? r.marks[10] : r.marks[11];
      const auto cb = centre(b);
      long long nearest = -1;
      for (int i = 0; i < std::min(r.noteCount, kMaxNotesPerStem); ++i) {
        const long long d = distance(cb, centre(r.notes[i].headRect));
        if (nearest < 0 || d < nearest) nearest = d;
      }
      // Distances are of doubled centres: four times the true squares, as on both sides.
      if (nearest < 0) nearest = std::numeric_limits<long long>::max();
      bool cleared = false;
      for (int o = std::max(a - 1, 0); o <= std::min(a + 1, n - 1) && !cleared; ++o) {
        CLocStave* s = GetStave(o);
        for (int j = 0; j < s->StemCount() && !cleared; ++j) {
          CLocStem& g = *s->GetStem(j);
          for (int i = 0; i < std::min(g.noteCount, kMaxNotesPerStem); ++i) {
            const CLocNote& note = g.notes[i];
            const CRect& sign = note.symbolRect;
            if (note.symbolKind == kAccidentalNone || !(sign.left < b.right && b.left < sign.right &&
                                                        sign.top < b.bottom && b.top < sign.bottom))
              continue;
            if (distance(centre(note.headRect), centre(sign)) < nearest) {
              r.markMask &= ~0xC00u;
              cleared = true;
              break;
            }
            g.SubtractRect(b);
            break;  // the stem's notes may have changed
          }
        }
      }
    }
  }
}

}  // namespace cant::recog
