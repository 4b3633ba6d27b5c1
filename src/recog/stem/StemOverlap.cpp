/*
 * Settles conflicts between stems of a stave whose bounding boxes meet, by removing a stem, some
 * of its heads or a doubled accidental. ResolveStemOverlaps goes through the pairs and hands each
 * one to ResolveStemPair, which tries its resolvers in a fixed order until one names a stem to
 * remove. For shared heads, CompareNotes flags the note slots in contact, and the steps after it
 * use those flags to choose the heads to drop. Removing notes or stems changes slot numbers, so
 * flags and indices taken before a removal have to be renewed or walked from the end.
 */
#include "recog/stem/StemOverlap.h"

#include <algorithm>
#include <cstdlib>

#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

namespace {

// Edges are half open: rectangles that only touch do not meet, and an empty one meets nothing.
bool Meets(const CRect& a, const CRect& b) {
  return !a.IsRectEmpty() && !b.IsRectEmpty() && a.left < b.right && b.left < a.right && a.top < b.bottom &&
         b.top < a.bottom;
}

CRect Intersection(const CRect& a, const CRect& b) {
  return CRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom));
}

// A down stem has its heads on the right, an up stem on the left.
bool OnSuitableSide(const CLocStem& stem, const CLocNote& n) {
  return stem.stemDown ? n.leftOfStem == 0 : n.leftOfStem != 0;
}

// Goes from the last slot down, so the marks still to be visited keep matching their notes after a
// removal. The note order is rebuilt here, the bounds are left to the caller.
void RemoveMarked(CLocStem& stem, const bool* marked) {
  for (int i = std::min(stem.noteCount, kMaxNotesPerStem) - 1; i >= 0; --i)
    if (marked[i]) stem.RemoveNote(i, false);
  stem.BuildNoteOrder();
}

}  // namespace

// Flags each note slot 1 for a head both stems have with the same key, 2 for an overlap with
// another key, and 0 for no contact. Returns 0 when nothing is in contact or a CLocExc interrupts
// the comparison.
int CLocStemOverlap::CompareNotes(CLocStem& stem, CLocStem& other, const CRect& area, NoteContact& out) {
  out = NoteContact{};
  bool gotThis = false, gotOther = false;
  try {
    for (int i = 0; i < stem.noteCount; ++i) {
      CLocNote& a = *stem.GetNote(i);
      if (!Meets(a.headRect, area)) continue;
      for (int j = 0; j < other.noteCount; ++j) {
        CLocNote& b = *other.GetNote(j);
        if (!Meets(a.headRect, b.headRect)) continue;
        const CRect in = Intersection(a.headRect, b.headRect);
        // The overlap must cover at least a fifth of the width and a sixth of the height of a's
        // head: 4 columns and 3 rows for a head of 20 by 18.
        if (5 * in.Width() < a.headRect.Width() || 6 * in.Height() < a.headRect.Height()) continue;
        if (a.key == b.key) {
          ++out.shared;
          // A shared match overwrites an earlier 2, while the conflict code below writes only over
          // 0, so a shared head stays shared whatever it meets later.
          out.flagsThis[i] = out.flagsOther[j] = 1;
          out.lowStep = std::min(out.lowStep, static_cast<int>(a.key));
          out.highStep = std::max(out.highStep, static_cast<int>(a.key));
          const bool ha = a.symbolKind != kAccidentalNone, hb = b.symbolKind != kAccidentalNone;
          // The accidental is copied to the stem lacking it, so it is not lost whichever of the
          // two heads is dropped afterwards.
          if (ha && !hb) {
            b.CopyAccidental(a);
            gotOther = true;
          } else if (hb && !ha) {
            a.CopyAccidental(b);
            gotThis = true;
          }
          break;
        }
        if (out.flagsThis[i] == 0) {
          out.flagsThis[i] = 2;
          ++out.conflicts;
        }
        if (out.flagsOther[j] == 0) out.flagsOther[j] = 2;
      }
    }
  } catch (const CLocExc&) {
    return 0;
  }
  if (gotThis) stem.UpdateBounds(true);
  if (gotOther) other.UpdateBounds(true);
  return out.shared > 0 || out.conflicts > 0 ? 1 : 0;
}

// Removes heads on the wrong side of the stem unless a neighbour one step away explains their
// place, and returns 1 if any went. Given flags, it spares heads with flag 0, except that a lone
// head is judged without them. The stem may end up with no notes, so callers test noteCount.
int CLocStemOverlap::DropOrphanHeads(CLocStem& stem, const int* flags) {
  const int n = std::min(stem.noteCount, kMaxNotesPerStem);
  if (n <= 0) return 0;
  if (n == 1) {
    if (OnSuitableSide(stem, stem.notes[0])) return 0;
    stem.RemoveNote(0, false);
    stem.BuildNoteOrder();
    stem.UpdateBounds(true);
    return 1;
  }
  stem.BuildNoteOrder();
  // By decreasing key, right of the stem first on equal keys, whatever the slots' order.
  int order[kMaxNotesPerStem];
  for (int i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order, order + n, [&](int a, int b) {
    const CLocNote& x = stem.notes[a];
    const CLocNote& y = stem.notes[b];
    if (x.key != y.key) return x.key > y.key;
    return x.leftOfStem < y.leftOfStem;
  });
  bool marked[kMaxNotesPerStem] = {};
  const CLocNote* last = nullptr;
  bool any = false;
  // From the head end: the lowest note of an up stem, the highest of a down stem.
  for (int k = 0; k < n; ++k) {
    const CLocNote* note = &stem.notes[order[stem.stemDown ? k : n - 1 - k]];
    const int slot = static_cast<int>(note - stem.notes);
    bool mark;
    if (!last) {
      mark = !OnSuitableSide(stem, *note);
    } else {
      // Notes a step apart must sit on opposite sides. On an up stem with key 4 on the left, key 5
      // on the right and key 6 on the left all stay. With key 5 on the left it is marked, and key
      // 6 is then compared with key 4 and judged by its side alone.
      const int d = std::abs(static_cast<int>(note->key) - static_cast<int>(last->key));
      if (d == 0) mark = true;
      else if (d == 1) mark = note->leftOfStem == last->leftOfStem;
      else mark = !OnSuitableSide(stem, *note);
    }
    if (mark) {
      marked[slot] = true;
      any = true;
    } else {
      // Only a kept note becomes the reference for the next one.
      last = note;
    }
  }
  if (!any) return 0;
  if (flags)
    for (int i = 0; i < n; ++i)
      if (flags[i] == 0) marked[i] = false;
  if (std::none_of(marked, marked + n, [](bool m) { return m; })) return 0;
  RemoveMarked(stem, marked);
  stem.UpdateBounds(true);
  CLocStemAnalysis::UpdateDirection(stem);
  return 1;
}

// Narrows the stem to the given rows, without ever lengthening it, and drops heads that no longer
// reach it. The result is 1 only when heads were lost; a cut that costs no head returns 0.
int CLocStemOverlap::TrimToRange(CLocStem& stem, int top, int bottom) {
  CRect& r = stem.stemRect;
  const int newTop = std::max(top, r.top), newBottom = std::min(bottom, r.bottom);
  const bool changed = newTop != r.top || newBottom != r.bottom;
  r.top = newTop;
  r.bottom = newBottom;
  if (!changed || stem.noteCount <= 0) return 0;
  bool marked[kMaxNotesPerStem] = {};
  bool any = false;
  for (int i = 0; i < std::min(stem.noteCount, kMaxNotesPerStem); ++i) {
    const CRect& h = stem.notes[i].headRect;
    // A head must reach into the stem by more than about a sixth of its height. For a head in rows
    // 100 to 118 the margin is 3: a stem ending at 103 loses it, one ending at 104 keeps it.
    const int m = (h.Height() + 3) / 6;
    if (h.top + m >= r.bottom || r.top >= h.bottom - m) marked[i] = any = true;
  }
  if (!any) return 0;
  RemoveMarked(stem, marked);
  if (stem.noteCount > 0) stem.UpdateBounds(true);
  return 1;
}

void CLocStemOverlap::DropSideHeads(CLocStem& stem, int side) {
  if ((side ? stem.rightHeads : stem.leftHeads) == 0) return;
  bool marked[kMaxNotesPerStem] = {};
  for (int i = 0; i < std::min(stem.noteCount, kMaxNotesPerStem); ++i)
    marked[i] = side ? stem.notes[i].leftOfStem == 0 : stem.notes[i].leftOfStem != 0;
  RemoveMarked(stem, marked);
  stem.UpdateBounds(true);
}

// Returns 1 when a whole stem has to go, with removeThis true for `stem` and false for `other`. On
// 0 both stay, though either may have lost heads, and removeThis means nothing.
int CLocStemOverlap::ResolveSharedNotes(StemPageContext& page, CLocStem& stem, CLocStem& other, bool& removeThis,
                                        const CLocStaveParams& params) {
  try {
    const int H = params.staveHeight;
    NoteContact c;
    bool restart = true;
    // The flags belong to note slots, so after heads are dropped the comparison is made again, up
    // to kMaxOverlapRounds times.
    for (int round = 0; restart && round < kMaxOverlapRounds; ++round) {
      restart = false;
      if (!Meets(stem.headsRect, other.headsRect)) return 0;
      if (!CompareNotes(stem, other, Intersection(stem.headsRect, other.headsRect), c)) return 0;
      const int a = DropOrphanHeads(stem, c.flagsThis);
      if (a && stem.noteCount == 0) {
        removeThis = true;
        return 1;
      }
      const int b = DropOrphanHeads(other, c.flagsOther);
      if (b && other.noteCount == 0) {
        removeThis = false;
        return 1;
      }
      restart = a || b;
    }
    const int f = CLocStemAnalysis::PairScore(stem, params, other);
    const int g = CLocStemAnalysis::PairScore(other, params, stem);
    if (stem.stemDown == other.stemDown) {
      // The lower score loses. On a tie the left one of two up stems goes, and the right one of
      // two down stems.
      if (f != g) {
        removeThis = f < g;
      } else if (!stem.stemDown) {
        removeThis = stem.stemRect.left <= other.stemRect.left;
      } else {
        removeThis = stem.stemRect.left >= other.stemRect.left;
      }
      CLocStem& loser = removeThis ? stem : other;
      const int side = stem.stemDown ? 0 : 1;
      const int t = side ? loser.rightHeads : loser.leftHeads;
      // If the loser has none or all of its heads on the unsuitable side, the whole stem goes. An
      // up stem with one of its three heads on the right only loses that one and stays.
      if (t == 0 || t == loser.noteCount) return 1;
      DropSideHeads(loser, side);
      return 0;
    }
    // With opposite directions the lower score gives up the heads in contact, shared or
    // conflicting, and is removed only if none is left.
    if (f != g) {
      removeThis = f < g;
      CLocStem& loser = removeThis ? stem : other;
      const int* flags = removeThis ? c.flagsThis : c.flagsOther;
      for (int i = std::min(loser.noteCount, kMaxNotesPerStem) - 1; i >= 0; --i)
        if (flags[i] != 0) loser.RemoveNote(i, false);
      loser.BuildNoteOrder();
      if (loser.noteCount == 0) return 1;
      loser.UpdateBounds(true);
      return 0;
    }
    // Opposite directions, equal scores.
    if (stem.noteCount == 1 && other.noteCount == 1) {
      // One head shared by an up and a down stem is a valid reading, so both stay. Otherwise the
      // shorter stem goes, and `other` on equal heights.
      if (c.shared == 1) return 0;
      removeThis = stem.stemRect.Height() < other.stemRect.Height();
      return 1;
    }
    if (c.shared < 1) return 0;
    CLocStem& U = stem.stemDown ? other : stem;
    CLocStem& D = stem.stemDown ? stem : other;
    const int m = (H + 2) / 4;
    // While the down stem starts above the up stem's end, both are cut at gaps found in the
    // overlap, searched m rows beyond it. For a stave height of 80, m is 20.
    for (int round = 0; round < kMaxOverlapRounds && D.stemRect.top < U.stemRect.bottom; ++round) {
      int y1 = 0, y2 = 0;
      bool trimmed = false;
      if (CLocStemAnalysis::FindGap(page, 0, U.stemRect.bottom - 1, std::max(D.stemRect.top - m, 0), U.stemRect.left,
                                    U.stemRect.right, y1, y2)) {
        TrimToRange(U, U.stemRect.top, y2);
        trimmed = true;
        if (U.noteCount == 0) {
          removeThis = &U == &stem;
          return 1;
        }
      }
      if (CLocStemAnalysis::FindGap(page, 0, D.stemRect.top, std::min(page.pageHeight - 1, U.stemRect.bottom + m),
                                    D.stemRect.left, D.stemRect.right, y1, y2)) {
        TrimToRange(D, y2, D.stemRect.bottom);
        trimmed = true;
        if (D.noteCount == 0) {
          removeThis = &D == &stem;
          return 1;
        }
      }
      // Without a cut another round would find the same, so the loop ends.
      if (!trimmed) break;
      if (!CompareNotes(stem, other, Intersection(stem.headsRect, other.headsRect), c)) return 0;
      // No flags this time: after a cut, heads without contact are judged too.
      DropOrphanHeads(stem, nullptr);
      if (stem.noteCount == 0) {
        removeThis = true;
        return 1;
      }
      DropOrphanHeads(other, nullptr);
      if (other.noteCount == 0) {
        removeThis = false;
        return 1;
      }
      if (stem.noteCount == 1 && other.noteCount == 1) {
        if (c.shared == 1) return 0;
        removeThis = stem.stemRect.Height() < other.stemRect.Height();
        return 1;
      }
    }
    // The shared heads split between the two.
    const bool keepOther = (other.stemDown && stem.noteCount > 1) || other.noteCount == 1;
    CLocStem& K = keepOther ? other : stem;
    CLocStem& O = keepOther ? stem : other;
    const int* kFlags = keepOther ? c.flagsOther : c.flagsThis;
    const int* oFlags = keepOther ? c.flagsThis : c.flagsOther;
    // K keeps the shared head at its own head end, the highest step for a down stem and the lowest
    // for an up stem, and O keeps the others. With steps 3, 5 and 7 shared and K down, K keeps 7
    // while O keeps 3 and 5.
    const int w = K.stemDown ? c.highStep : c.lowStep;
    for (int i = std::min(O.noteCount, kMaxNotesPerStem) - 1; i >= 0; --i)
      if (oFlags[i] && static_cast<int>(O.notes[i].key) == w) {
        O.RemoveNote(i, false);
        break;
      }
    for (int i = std::min(K.noteCount, kMaxNotesPerStem) - 1; i >= 0; --i)
      if (kFlags[i] && static_cast<int>(K.notes[i].key) != w) K.RemoveNote(i, false);
    K.BuildNoteOrder();
    O.BuildNoteOrder();
    K.UpdateBounds(true);
    O.UpdateBounds(true);
    return 0;
  } catch (const CLocExc&) {
    // Heads dropped before the exception stay dropped; the 0 only says that neither stem is to be
    // removed.
    return 0;
  }
}

// Only `stem` gives up its accidental, `other` is left as it is, so the order of the arguments
// decides who keeps it.
int CLocStemOverlap::DropDuplicateAccidentals(CLocStem& stem, const CLocStem& other, const CLocStaveParams& params) {
  const int H = params.staveHeight;
  bool changed = false;
  for (int j = 0; j < std::min(other.noteCount, kMaxNotesPerStem); ++j) {
    const CLocNote& b = other.notes[j];
    if (b.symbolKind == kAccidentalNone) continue;
    for (int i = 0; i < std::min(stem.noteCount, kMaxNotesPerStem); ++i) {
      CLocNote& a = stem.notes[i];
      if (a.symbolKind == kAccidentalNone || !Meets(a.symbolRect, b.symbolRect)) continue;
      const CRect in = Intersection(a.symbolRect, b.symbolRect);
      // For a stave height of 80 the two symbols must share at least 10 columns and 20 rows to
      // count as the same one.
      if (in.Width() >= H / 8 && in.Height() >= H / 4) {
        a.ClearAccidental();
        changed = true;
      }
    }
  }
  if (!changed) return 0;
  stem.UpdateBounds(true);
  return 1;
}

// Returns the index of the stem removed, or -1 when both stay or the indices are unusable. The
// first resolver to return nonzero ends the chain, so accidentals are compared only if both stems
// stay.
int ResolveStemPair(StemPageContext& page, CLocStave& stave, int first, int second) {
  if (first < 0 || second < 0 || first >= stave.stemCount || second >= stave.stemCount || first == second) return -1;
  const CLocStaveParams& params = stave.params;
  CLocStem& a = stave.stems[first];
  CLocStem& b = stave.stems[second];
  int gone = -1;
  bool flag = false;
  if (CLocStemAnalysis::ResolveSymbolOverlap(a, b, flag, params)) gone = flag ? first : second;
  else if (CLocStemAnalysis::ResolveFlagOverlap(a, b, flag, params)) gone = flag ? first : second;
  else if (CLocStemOverlap::ResolveSharedNotes(page, a, b, flag, params)) gone = flag ? first : second;
  else CLocStemOverlap::DropDuplicateAccidentals(a, b, params);
  // The references a and b must not be used after this call, since the stems' places may change.
  if (gone >= 0) stave.RemoveStem(gone);
  return gone;
}

int ResolveStemOverlaps(StemPageContext& page, CLocStave& stave) {
  int removed = 0;
  for (int i = 0; i < stave.stemCount; ++i) {
    for (int j = i + 1; j < stave.stemCount; ++j) {
      const CLocStem& a = stave.stems[i];
      const CLocStem& b = stave.stems[j];
      if (a.noteCount == 0 || b.noteCount == 0 || !Meets(a.boundingRect, b.boundingRect)) continue;
      const int gone = ResolveStemPair(page, stave, i, j);
      if (gone < 0) continue;
      ++removed;
      if (gone == i) {
        // The next stem has moved into slot i, so i is stepped back and its comparisons start
        // again from i + 1.
        --i;
        break;
      }
      // The same for slot j: if stem 3 is removed, j goes to 2 and the loop brings it back to 3,
      // where the following stem now stands.
      --j;
    }
  }
  return removed;
}

}  // namespace cant::recog
