// The page localiser's drivers over its stave localisers: which staves and stems each walks,
// in which order, and how far a CLocExc reaches. The work itself is the stave localiser's
// (ILocStavePasses).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/StavePasses.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {

namespace {

// Strict overlap of a box (x, y, width, height) with a rectangle.
bool BoxMeetsRect(int x, int y, int w, int h, const CRect& r) {
  // The inequalities alone would accept a zero-width rectangle lying inside the box: with x 10 and
  // w 5, a rectangle with left and right both 12 passes both column tests. Hence the early answer
  // for empty rectangles. Edges that only touch do not count, so a rectangle starting at column 15
  // misses that box.
  if (r.IsRectEmpty()) return false;
  return x < r.right && r.left < x + w && y < r.bottom && r.top < y + h;
}

// Removes the marked stems of stave `index` at once. The beam manager hears of each removal
// with the index the stem has by then, as when they go one at a time.
void RemoveMarkedStems(CLocMgrBeam& beams, int index, CLocStave& s, const uint8_t* drop, int marked) {
  if (marked == 0) return;
  // The notices go out before the records move, so StemCount() and drop still refer to the old
  // numbering. With stems 1 and 3 marked, the manager hears 1 and then 3 - 1 = 2, because stem 3
  // has moved down one place by the time its turn comes.
  int removed = 0;
  for (int k = 0; k < s.StemCount(); ++k)
    if (drop[k]) beams.OnStemRemoved(index, k - removed++);
  s.RemoveStems(drop);
}

}  // namespace

// ---- per stave ----

void CLocPage::FindNoteheads(const RecogStaveRecord& stave, int staveIndex) {
  // Without passes there is nothing to scan. Otherwise the stave is scanned twice, and only the
  // second scan's width depends on the stave's line thickness.
  if (!passes_) return;
  passes_->ScanStave(*this, 0, stave, staveIndex, -1);
  passes_->ScanStave(*this, 1, stave, staveIndex, WidenedNoteheadSize(stave.lineThickness));
}

void CLocPage::SetupStaveGeometry(int index, const RecogStaveRecord& stave, int solidWidth, int hollowWidth,
                                  int lineInk) {
  CLocStave* s = GetStave(index);
  // The page size is held in 16-bit words. Without the clamp a width of 65536 would wrap to 0;
  // with it the width is stored as 65535. A negative size becomes 0.
  pageSizeWords_[0] = static_cast<uint16_t>(std::clamp(pageWidth_, 0, 0xFFFF));
  pageSizeWords_[1] = static_cast<uint16_t>(std::clamp(pageHeight_, 0, 0xFFFF));
  s->params.SetFromStave(&stave, pageSizeWords_, solidWidth, hollowWidth, lineInk);
}

void CLocPage::RunStaveSymbols(int index) {
  CLocStave* s = GetStave(index);
  if (!passes_) return;
  // A CLocExc ends this stave's pass only, so a caller looping over staves goes on with the next
  // one. Whatever the pass had written before the throw stays, and exceptions of other types still
  // leave the method.
  try {
    passes_->RunStemPass(*this, *s, index);
  } catch (const CLocExc&) {
  }
}

// `count` is the end of the range, not its length: first 2 with count 5 runs staves 2, 3 and 4.
// The batch call is tried only from stave 0, because RunStemPasses takes staves[i] to be stave i.
void CLocPage::RunStaveSymbols(int first, int count) {
  std::vector<CLocStave*> staves;
  for (int k = first; k < count; ++k) staves.push_back(GetStave(k));
  if (!passes_) return;
  // (A page of one stave too: its pass hands pieces to the job's lent threads.)
  if (first == 0 && count > 0 && passes_->RunStemPasses(*this, staves.data(), count)) return;
  // Reached when the range does not start at 0 or when the passes decline the batch. The
  // one-argument overload catches CLocExc for itself, so a failing stave does not stop the later
  // ones.
  for (int k = first; k < count; ++k) RunStaveSymbols(k);
}

// ---- page-wide walks ----

void CLocPage::MeasureStemWidths() {
  // There is no catch here: an exception from a stave leaves the walk and reaches the caller,
  // unlike in passes B, C and F.
  for (int i = 0; i < CountStaves(); ++i) {
    CLocStave* s = GetStave(i);
    if (passes_) passes_->ComputeMedianStemWidth(*s);
  }
}

void CLocPage::RunStavePassB() {
  if (!passes_) return;
  // The try encloses the whole loop, so a CLocExc on stave 2 leaves staves 3 onwards unevaluated
  // while staves 0 and 1 keep their results. The loop also ends at the first index without a
  // stave.
  try {
    for (int i = 0; i < kMaxLocStaves && GetExistingStave(i); ++i) passes_->EvaluateStems(*GetExistingStave(i), 1);
  } catch (const CLocExc&) {
  }
}

void CLocPage::RunStavePassC() {
  if (!passes_) return;
  try {
    for (int i = 0; i < kMaxLocStaves && GetExistingStave(i); ++i) passes_->PassC(*GetExistingStave(i));
  } catch (const CLocExc&) {
  }
}

void CLocPage::RunStavePassD() {
  for (int i = 0; i < CountStaves(); ++i) {
    CLocStave* s = GetStave(i);
    if (passes_) passes_->RemoveBoxesOnBeams(*s);
  }
}

void CLocPage::RunStavePassE() {
  for (int i = 0; i < CountStaves(); ++i) {
    CLocStave* s = GetStave(i);
    if (passes_) passes_->FindHeadBoxesOnPositions(*s, i);
  }
}

void CLocPage::RunStavePassF() {
  if (!passes_) return;
  try {
    for (int i = 0; i < kMaxLocStaves && GetExistingStave(i); ++i) passes_->PassF(*GetExistingStave(i));
  } catch (const CLocExc&) {
  }
}

// ---- stem walks ----

void CLocPage::WriteStemsToMask(int pass) {
  if (!passes_) return;
  for (int i = 0; i < kMaxLocStaves; ++i) {
    CLocStave* s = GetExistingStave(i);
    if (!s) break;
    for (int k = 0; k < s->StemCount(); ++k) {
      // Caught per stem: a stem that throws costs only its own contribution to the mask, and the
      // walk goes on with the next stem.
      try {
        passes_->AddToMask(*s->GetStem(k), mask_, pass, s->params);
      } catch (const CLocExc&) {
      }
    }
  }
}

int CLocPage::RematchNoteheads() {
  if (!passes_) return 0;
  int matched = 0;
  for (int i = 0; i < kMaxLocStaves; ++i) {
    CLocStave* s = GetExistingStave(i);
    if (!s) break;
    for (int k = 0; k < s->StemCount(); ++k) {
      try {
        CLocStem* stem = s->GetStem(k);
        // The note order is rebuilt before the matching call. If either call throws, this stem
        // adds nothing to the total, and the stems after it are still matched.
        stem->BuildNoteOrder();
        matched += passes_->FindAccidentals(*s, *stem, 1);
      } catch (const CLocExc&) {
      }
    }
  }
  return matched;
}

void CLocPage::ResolveOverlappingStems() {
  if (!passes_) return;
  for (int i = 0; i < kMaxLocStaves; ++i) {
    CLocStave* s = GetExistingStave(i);
    if (!s) break;
    for (int k = 0; k < s->StemCount(); ++k) {
      try {
        for (int j = k + 1; j < s->StemCount(); ++j) {
          const CRect a = s->GetStem(k)->boundingRect;
          const CRect b = s->GetStem(j)->boundingRect;
          if (a.left - b.right > s->params.staveHeight) break;
          const bool meet = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
          if (!meet) continue;
          // The call has already taken the losing stem out of the stave, so the driver only
          // reports the index and corrects its own counters. If k is 2 and stem 2 goes, k drops to
          // 1 and the outer loop's increment brings it back to 2, now the next stem. If j goes,
          // --j and the loop's ++j revisit the same index.
          const int gone = passes_->ResolveStemOverlap(*s, k, j);
          if (gone < 0) continue;
          beams.OnStemRemoved(i, gone);
          if (gone == k) {
            --k;  // the next stem moved into this place
            break;
          }
          --j;
        }
      } catch (const CLocExc&) {
      }
    }
  }
}

void CLocPage::ResolveStemOverlaps() {
  if (!passes_) return;
  for (int i = 0; i < kMaxLocStaves; ++i) {
    CLocStave* s = GetExistingStave(i);
    if (!s) break;
    for (int k = 0; k < s->StemCount(); ++k) {
      try {
        for (int j = k + 1; j < s->StemCount();) {
          CLocStem& a = *s->GetStem(k);
          CLocStem& b = *s->GetStem(j);
          if (a.boundingRect.left - b.boundingRect.right > s->params.staveHeight) break;
          // Each stem is offered the other's claim before the two are compared. The order matters:
          // the second test reads a's claim as it stands after the first call.
          if (b.claimCount > 0) a.TakeTenutoRect(b.claimRect, s->params);
          if (a.claimCount > 0) b.TakeTenutoRect(a.claimRect, s->params);
          // The bounds are read only after the claims have been offered, so a change made by
          // TakeTenutoRect counts in the overlap test.
          const CRect& p = a.boundingRect;
          const CRect& q = b.boundingRect;
          const bool meet = p.left < q.right && q.left < p.right && p.top < q.bottom && q.top < p.bottom;
          const bool heads = a.noteCount > 0 && b.noteCount > 0;
          // The value -1 matches neither k nor j, so a pair left alone simply advances j. After a
          // removal the references a, b, p and q may name records that have shifted, so only
          // indices are used from here on.
          const int gone = meet && heads ? passes_->ResolveStemOverlap(*s, k, j) : -1;
          if (gone >= 0) beams.OnStemRemoved(i, gone);
          if (gone == k) {
            --k;  // the next stem moved into this place
            break;
          }
          // The loop header has no increment: when stem j goes, its successor now sits at j and
          // must be compared with stem k too.
          if (gone == j) continue;
          ++j;
        }
      } catch (const CLocExc&) {
      }
    }
  }
}

void CLocPage::RemoveNotelessStems() {
  uint8_t drop[kMaxStemsPerStave];
  for (int i = 0; i < kMaxLocStaves; ++i) {
    CLocStave* s = GetExistingStave(i);
    if (!s) break;
    // Whether a stroke meets a notehead does not depend on the noteless stems, so the
    // stems are all judged first and then go together.
    int marked = 0;
    for (int k = 0; k < s->StemCount(); ++k) {
      // Cleared before anything can throw, so that drop has a defined value for the stem even when
      // the try block is left early. Such a stem stays, since the mark is set only as the last
      // step.
      drop[k] = 0;
      try {
        const CLocStem* stem = s->GetStem(k);
        if (stem->noteCount > 0) continue;
        const CRect r = stem->stemRect;
        // Both outcomes remove the stem. The test only decides whether its stroke is also passed
        // on as a barline candidate, which happens when it meets no notehead on any stave of the
        // page.
        if (!BoxMeetsNoteheads(r.left, r.top, r.Width(), r.Height()))
          barlines.strokeCandidates.push_back(CRecogBox{r.left, r.top, r.Width(), r.Height()});
        drop[k] = 1;
        ++marked;
      } catch (const CLocExc&) {
      }
    }
    RemoveMarkedStems(beams, i, *s, drop, marked);
  }
}

void CLocPage::SplitStems() {
  if (!passes_) return;
  for (int i = 0; i < kMaxLocStaves; ++i) {
    CLocStave* s = GetExistingStave(i);
    if (!s) break;
    for (int k = 0; k < s->StemCount(); ++k) {
      try {
        CLocStem* stem = s->GetStem(k);
        if (!passes_->IsSharedStem(*stem, s->params)) continue;
        // The split-off part is built in a temporary record, which is freed at the end of this
        // turn, so InsertStem must copy what the stave is to keep. Reset ties the record to the
        // page before SplitStem fills it. After an insertion at k 4 the walk resumes at 6.
        auto fresh = std::make_unique<CLocStem>();
        fresh->Reset(this, true);
        passes_->SplitStem(*stem, *fresh, s->params);
        if (InsertStem(i, k, *fresh)) ++k;  // the inserted record is not examined
      } catch (const CLocExc&) {
      }
    }
  }
}

void CLocPage::RemoveRejectedStems() {
  if (!passes_) return;
  for (int i = 0; i < kMaxLocStaves; ++i) {
    CLocStave* s = GetExistingStave(i);
    if (!s) break;
    // Each stem is moved down past the rejected ones before it is finished, into the record
    // it would have after removing those one by one; the freed records are closed at the end.
    const int n = s->StemCount();
    int kept = 0;
    bool lastRejected = false;
    // `r` reads the old positions and `kept` is the place being filled. With five stems and
    // numbers 1 and 3 rejected, the beam manager hears 1 and then 2, stems 2 and 4 end up in
    // places 1 and 2, and `kept` finishes at 3. A stem whose FinishStem throws counts as not
    // rejected and is kept.
    for (int r = 0; r < n; ++r) {
      if (kept != r) s->stems[kept].Assign(s->stems[r]);
      bool rejected = false;
      try {
        rejected = passes_->FinishStem(*s->GetStem(kept), s->params) == 1;
      } catch (const CLocExc&) {
      }
      if (rejected) {
        beams.OnStemRemoved(i, kept);
        // True only if the last of the original stems was rejected; CloseRemovals is told this
        // along with the final count.
        lastRejected = r == n - 1;
      } else {
        ++kept;
      }
    }
    s->CloseRemovals(kept, lastRejected);
  }
}

// `limits` must hold `count` entries, one per stave from stave 0. The comparison is strict: with a
// limit of 120, a stem starting at 119 goes and one starting at 120 stays.
void CLocPage::RemoveStemsLeftOfLimits(const int* limits, int count) {
  if (!limits) return;
  uint8_t drop[kMaxStemsPerStave];
  for (int i = 0; i < count; ++i) {
    CLocStave* s = GetStave(i);
    int marked = 0;
    for (int k = 0; k < s->StemCount(); ++k) {
      drop[k] = s->GetStem(k)->stemRect.left < limits[i] ? 1 : 0;
      marked += drop[k];
    }
    RemoveMarkedStems(beams, i, *s, drop, marked);
  }
}

void CLocPage::CheckStemWidths() {
  long long wide = 0, thin = 0;
  for (int i = 0; i < CountStaves(); ++i) {
    CLocStave* s = GetStave(i);
    for (int k = 0; k < s->StemCount(); ++k) {
      if (s->GetStem(k)->stemRect.Width() > 2)
        ++wide;
      else
        ++thin;
    }
  }
  // The flag is set unless thin strokes number less than half the wide ones. With 40 wide, 19 thin
  // give 475 and leave it alone, while 20 give 500 and set it. Testing `wide` first avoids
  // dividing by zero, and a page without wide stems, or without stems at all, sets the flag. It is
  // never cleared here.
  if (!(wide > 0 && thin * 1000 / wide < 500)) thinStems = true;
}

void CLocPage::ApplyGraceNotes() {
  if (!passes_) return;
  try {
    for (int i = 0; i < CountStaves(); ++i) {
      CLocStave* s = GetExistingStave(i);
      if (!s) continue;
      for (int k = 0; k < s->StemCount(); ++k) {
        // The search works on a copy, so whatever it changes in the stem does not reach the
        // stave's record.
        CLocStem copy = *s->GetStem(k);
        if (passes_->FindGraceNote(copy, i, graceNotes, s->params) != 1) continue;
        // The grace notes' heads are no heads of the stems they lie on.
        for (int g = 0; g < graceNotes.GetCount(); ++g) {
          const CLocMgr::TLocMgrData* item = graceNotes.GetItem(g);
          if (item->key != i) {
            RemoveNotesInBox(item->rect, item->key);
            continue;
          }
          int before = 0;
          RemoveNotesInBox(item->rect, i, k, &before);
          k -= before;
        }
      }
    }
  } catch (const CLocExc&) {
  }
}

void CLocPage::RemoveGraceNotesOnAccidentals() {
  // Walked from the end because RemoveAt shifts the later items down; the indices still to be
  // visited are unaffected.
  for (int g = graceNotes.GetCount() - 1; g >= 0; --g) {
    const CLocMgr::TLocMgrData* item = graceNotes.GetItem(g);
    const CLocStave* s = GetExistingStave(item->key);
    if (!s) continue;
    const CRect& r = item->rect;
    bool onAccidental = false;
    for (int k = 0; k < s->StemCount() && !onAccidental; ++k) {
      const CLocStem& stem = s->stems[k];
      for (int i = 0; i < std::min(stem.noteCount, kMaxNotesPerStem) && !onAccidental; ++i) {
        const CLocNote& note = stem.notes[i];
        const CRect& a = note.symbolRect;
        onAccidental = note.symbolKind != kAccidentalNone && !a.IsRectEmpty() && a.left < r.right && r.left < a.right &&
                       a.top < r.bottom && r.top < a.bottom;
      }
    }
    // Nor is a sign of a key signature a grace note.
    for (int i = 0; i < keySignatures.GetCount() && !onAccidental; ++i) {
      const CRect& a = keySignatures.GetItem(i)->rect;
      // A key sign counts only if it belongs to the grace note's own stave, as the accidentals
      // above were taken from that stave alone.
      onAccidental = keySignatures.GetItem(i)->key == item->key && a.left < r.right && r.left < a.right &&
                     a.top < r.bottom && r.top < a.bottom;
    }
    if (onAccidental) graceNotes.RemoveAt(g);
  }
}

void CLocPage::RemoveNotesInBox(const CRect& box, int stave, int watch, int* removedUpToWatch) {
  CLocStave* s = GetExistingStave(stave);
  // A missing stave is an error here, not an empty walk. In ApplyGraceNotes the throw would end
  // the whole page's walk.
  if (!s) throw CLocExc_BadNumStave(stave);
  // Inverted or empty rectangles get area 0 instead of a negative or misleading product, and
  // 64-bit arithmetic keeps the scaled comparison below from overflowing.
  const auto area = [](const CRect& r) {
    return r.right > r.left && r.bottom > r.top ? static_cast<long long>(r.Width()) * r.Height() : 0LL;
  };
  const long long boxArea = area(box);
  for (int k = 0; k < s->StemCount();) {
    CLocStem& stem = *s->GetStem(k);
    bool released = false;
    for (int n = 0; n < stem.noteCount;) {
      const CRect& head = stem.notes[n].headRect;
      const long long w = std::min(head.right, box.right) - std::max(head.left, box.left);
      const long long h = std::min(head.bottom, box.bottom) - std::max(head.top, box.top);
      const long long smaller = std::min(area(head), boxArea);
      // A head goes when the overlap covers at least half of the smaller of the two areas. For a
      // 20 by 20 head and a 30 by 30 box, an overlap of 10 by 20 gives 200000 against 200000 and
      // removes it; 9 by 20 gives 180000 and keeps it. After a removal n stays, since the next
      // note has taken that place.
      if (w > 0 && h > 0 && smaller > 0 && w * h * 1000 >= 500 * smaller) {
        stem.RemoveNote(n, true);
        released = true;
      } else {
        ++n;
      }
    }
    // Only a stem that lost its last note in this call is removed; one that had no notes
    // beforehand is left. Surviving stems that lost a note have their bounds recomputed.
    if (released && stem.noteCount == 0) {
      RemoveStem(stave, k);
      if (removedUpToWatch && k <= watch) ++*removedUpToWatch;
      continue;
    }
    if (released) stem.UpdateBounds(true);
    ++k;
  }
}

// The order matters. Noteless stems go first, after their strokes have been offered as barline
// candidates. Splitting comes before the overlap step, so split-off parts are compared as well.
// The two steps between staves need at least two staves. Stem ends are settled before FinishStem
// gives its verdict on the stems that remain.
void CLocPage::RunStemChain() {
  RemoveNotelessStems();
  ResolveSharedStems();
  SplitStems();
  KeepMajorityMarkSide();
  ResolveStemOverlaps();
  if (CountStaves() > 1) ResolveStemsBetweenStaves();
  if (CountStaves() > 1) RemoveStemsBeyondNeighbours();
  beams.SettleStemEnds();
  RemoveRejectedStems();
}

void CLocPage::BeginStavePasses(CRecogPageContext& context) {
  if (passes_) passes_->BeginPage(context, *this);
}

// ---- notehead look-ups ----

bool CLocPage::BoxMeetsNoteheads(int x, int y, int width, int height) {
  for (int i = 0; i < CountStaves(); ++i) {
    // Stave indices above 63 are refused with an exception, but only when the walk gets that far:
    // a hit on an earlier stave returns first.
    if (i > 63) throw CLocExc_BadNumStave(i);
    CLocStave* s = GetStave(i);
    for (int k = 0; k < s->StemCount(); ++k) {
      const CLocStem& stem = s->stems[k];
      // The second bound keeps the index inside the notes array even if noteCount is larger than
      // its capacity.
      for (int n = 0; n < stem.noteCount && n < kMaxNotesPerStem; ++n)
        if (BoxMeetsRect(x, y, width, height, stem.notes[n].headRect)) return true;
    }
  }
  return false;
}

bool CLocPage::BoxMeetsNoteheadMarks(int x, int y, int width, int height) {
  for (int i = 0; i < CountStaves(); ++i) {
    if (i > 63) throw CLocExc_BadNumStave(i);
    CLocStave* s = GetStave(i);
    for (int k = 0; k < s->StemCount(); ++k) {
      const CLocStem& stem = s->stems[k];
      // Notes with an empty symbolRect never match, because BoxMeetsRect rejects empty rectangles.
      for (int n = 0; n < stem.noteCount && n < kMaxNotesPerStem; ++n)
        if (BoxMeetsRect(x, y, width, height, stem.notes[n].symbolRect)) return true;
    }
  }
  return false;
}

}  // namespace cant::recog
