/*
 * Evaluates a stem rectangle into notes with accidentals, dots and flags, or rejects it. Evaluate
 * fixes the order: beam lines at both ends, heads from the candidate lists into the note slots,
 * symbol scans around those heads, then direction and flags. The steps share the stem's slots, its
 * noteCount and the noteOrder table, which the accidental and dot scans walk and which must
 * therefore be rebuilt after the slots change. Full slots raise an exception that FindNotes
 * catches, keeping the notes already made. The dot summary, dot removal, note copying and the
 * candidate search stand outside that run.
 */
#include "recog/stem/StemEvaluation.h"

#include <algorithm>
#include <cstdlib>

#include "recog/driver/StaveTable.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/HeadCandidates.h"
#include "recog/stem/HeadFinder.h"
#include "recog/stem/HeadSearch.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemFlags.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

namespace {

// One shared instance of the base class, whose default answers find nothing, spares the scan calls
// a null check.
IStemSymbolScans& NoScans() {
  static IStemSymbolScans none;
  return none;
}

// The comparisons are strict, so boxes that merely share an edge do not meet, and an empty box
// meets nothing.
bool Meets(const CRect& a, const CRect& b) {
  return !a.IsRectEmpty() && !b.IsRectEmpty() && a.left < b.right && b.left < a.right && a.top < b.bottom &&
         b.top < a.bottom;
}

void Join(CRect& into, const CRect& r) {
  if (r.IsRectEmpty()) return;
  // An empty target is replaced, not merged; otherwise its zero corner would stretch the union to
  // the page origin.
  if (into.IsRectEmpty()) {
    into = r;
    return;
  }
  into.left = std::min(into.left, r.left);
  into.top = std::min(into.top, r.top);
  into.right = std::max(into.right, r.right);
  into.bottom = std::max(into.bottom, r.bottom);
}

int HeadWidthMean(const CLocStem& stem, const CLocStaveParams& params) {
  return stem.solidHeads ? params.solidHeadMean : params.hollowHeadMean;
}

// The remaining part of `box` once `cut` is taken off: only a cut spanning the whole height
// or width and reaching one side removes anything.
CRect Subtract(const CRect& box, const CRect& cut) {
  if (cut.left <= box.left && cut.right >= box.right && cut.top <= box.top && cut.bottom >= box.bottom) return {};
  CRect r = box;
  // A full-height cut from 5 to 20 on a box from 10 to 40 leaves 20 to 40. A cut strictly inside
  // the box's width matches neither branch and leaves the box whole.
  if (cut.top <= box.top && cut.bottom >= box.bottom) {
    if (cut.left <= box.left && cut.right < box.right) r.left = std::max(r.left, cut.right);
    else if (cut.right >= box.right && cut.left > box.left) r.right = std::min(r.right, cut.left);
  } else if (cut.left <= box.left && cut.right >= box.right) {
    if (cut.top <= box.top && cut.bottom < box.bottom) r.top = std::max(r.top, cut.bottom);
    else if (cut.bottom >= box.bottom && cut.top > box.top) r.bottom = std::min(r.bottom, cut.top);
  }
  return r;
}

// The slots as the order table expects them: heads left of the stem first, then those right
// of it, each by decreasing step. Notes from the later note passes arrive out of that order.
void SortNoteSlots(CLocStem& stem) {
  const int n = std::min(stem.noteCount, kMaxNotesPerStem);
  std::stable_sort(stem.notes, stem.notes + n, [](const CLocNote& a, const CLocNote& b) {
    if ((a.leftOfStem != 0) != (b.leftOfStem != 0)) return a.leftOfStem != 0;
    return a.key > b.key;
  });
}

}  // namespace

CLocStemEvaluator::CLocStemEvaluator(StemPageContext& page, CLocStave& stave, const RecogStaveTable* staves,
                                     int staveIndex, CLocStaveParams* params)
    : page_(page), stave_(stave), params_(params ? *params : stave.params), staves_(staves), staveIndex_(staveIndex) {}

IStemSymbolScans& CLocStemEvaluator::Scans() const { return page_.scans ? *page_.scans : NoScans(); }

int CLocStemEvaluator::EvaluateFull(CLocStem& stem) {
  stem.secondPass = 0;
  return Evaluate(stem);
}

// The flag set here makes the run skip the dot scans, the head finder along the stem and the
// running head widths.
int CLocStemEvaluator::EvaluateSecondPass(CLocStem& stem) {
  stem.secondPass = 1;
  return Evaluate(stem);
}

int CLocStemEvaluator::Evaluate(CLocStem& stem) {
  const CRect& r = stem.stemRect;
  if (r.IsRectEmpty()) throw CLocExc_BadRect(r.left, r.top, r.right, r.bottom);
  // Cleared before any work, so each early return below leaves the stem marked as rejected.
  stem.valid = 0;
  // Both ends are counted before the flags, because a beam line at either end rules the flag
  // search out.
  CLocStemAnalysis::CountEndBeams(stem, page_, 0, params_);
  CLocStemAnalysis::CountEndBeams(stem, page_, 1, params_);
  if (FindNotes(stem) == 0) return 0;
  FindAccidentals(stem, 0);
  if (!stem.secondPass) {
    FindDots(stem);
    FindDotsByCentreScan(stem);
  }
  if (stem.noteCount == 0) return 0;
  CLocStemAnalysis::UpdateDirection(stem);
  // A stem must reach beyond its heads on its free side. An up-stem from 100 to 160 with heads
  // from 95 to 110 has above = -5 and below = 50: it sticks out only at the bottom, which
  // contradicts its direction, so its notes are dropped.
  const int above = stem.headsRect.top - r.top;
  const int below = r.bottom - stem.headsRect.bottom;
  if ((!stem.stemDown && above <= 0 && below > 0) || (stem.stemDown && above > 0 && below <= 0)) {
    stem.noteCount = 0;
    stem.BuildNoteOrder();
    return 0;
  }
  const CLocBeamStub& t = stem.topStub;
  const CLocBeamStub& b = stem.bottomStub;
  if (stem.solidHeads && t.leftCount <= 0 && t.rightCount <= 0 && b.leftCount <= 0 && b.rightCount <= 0) {
    FindStemFlags(stem);
    // The tip of an up-stem's flag hangs down beside its heads: a "dot" in the flag's ink is
    // part of the flag.
    if (stem.flagCount > 0)
      for (int i = 0; i < stem.noteCount && i < kMaxNotesPerStem; ++i) {
        // The intersection only serves as a test here; the resulting rectangle is not used.
        CLocNote& note = stem.notes[i];
        CRect meet;
        if (note.dotCount > 0 && meet.IntersectRect(note.dotsRect, stem.flagRect)) note.SetDots(0, CRect());
      }
  }
  stem.UpdateBounds(true);
  stem.valid = 1;
  return 1;
}

void CLocStemEvaluator::FindStemFlags(CLocStem& stem) {
  stem.flagRect.SetRectEmpty();
  const bool up = stem.stemDown == 0;
  const int n = page_.hymnalFlags ? FindHymnalFlags(page_, stem.stemRect, up, stem.flagRect, params_)
                                  : FindFlags(page_, stem.stemRect, up, stem.flagRect, params_);
  stem.flagCount = n;
  if (n > 0) {
    stem.flagState = 1;
    // The flag's box is pulled to the stem's free end, the top for an up-stem and the bottom for a
    // down-stem.
    if (up) stem.flagRect.top = stem.stemRect.top;
    else stem.flagRect.bottom = stem.stemRect.bottom;
  }
}

// Fills the slots from three sources in turn. The order matters: the classified candidates are
// first checked against the heads already taken, so a head found by the first source is not added
// again by the second.
int CLocStemEvaluator::FindNotes(CLocStem& stem) {
  stem.noteCount = 0;
  stem.leftHeads = stem.rightHeads = 0;
  if (CollectHeadCandidates(stem, page_, params_) == 0) return 0;
  try {
    CLocStemAnalysis::TakeFirstListHeads(stem, page_, params_, page_.retryShifted);
    AddClassifiedCandidates(stem);
    AddSelectedCandidates(stem);
    if (stem.noteCount > 0) {
      CLocStemAnalysis::CheckHeads(stem, params_);
      stem.UpdateHeadRects();
    }
  } catch (const CLocExc&) {
    // Full slots or a broken step: the notes made so far stay.
  }
  // Full slots skip the head rectangles above; the direction test needs them current.
  if (stem.noteCount > 0) stem.UpdateHeadRects();
  // Sorting moves notes between slots, so the order table, which leads to those slots, is built
  // afterwards.
  SortNoteSlots(stem);
  stem.BuildNoteOrder();
  const int H = params_.staveHeight;
  // Only first-pass stems of at least three quarters of the stave height feed the running head
  // widths: for a height of 40 the limit is (120 + 2) / 4 = 30. The second pass adds nothing to
  // them.
  if (!stem.secondPass && stem.stemRect.Height() >= (3 * H + 2) / 4) {
    for (int i = 0; i < stem.noteCount; ++i) {
      const int w = stem.notes[i].headRect.Width();
      if (stem.notes[i].solid) params_.AddSolidHeadWidth(w);
      else params_.AddHollowHeadWidth(w);
    }
  }
  return stem.noteCount;
}

int CLocStemEvaluator::AddClassifiedCandidates(CLocStem& stem) {
  if (stem.CandidatesBCount() == 0) return 0;
  DropCoveredCandidates(stem);
  const CLocCandidateList& list = stem.CandidatesB();
  int added = 0;
  for (int i = 0; i < list.count; ++i) {
    // Checked before the slot is touched. The exception ends the remaining sources as well, and
    // FindNotes keeps what was counted so far.
    if (stem.noteCount < 0 || stem.noteCount >= kMaxNotesThroughEvaluation) throw CLocExc_NoEmptyNote();
    CLocNote& note = stem.notes[stem.noteCount];
    note.Reset(stem.page);
    const CLocNoteCandidate& c = list.entries[i];
    // The candidate is classified directly in the next free slot. The slot counts only once
    // noteCount is raised, so a refused one is cleared and reused by the next candidate.
    if (CLocStemAnalysis::ClassifyCandidate(page_, c, params_, note)) {
      ++stem.noteCount;
      ++added;
      if (c.side) ++stem.rightHeads;
      else ++stem.leftHeads;
    } else {
      note.Clear();
    }
  }
  return added;
}

int CLocStemEvaluator::DropCoveredCandidates(CLocStem& stem) {
  int dropped = 0;
  if (stem.CandidatesBCount() == 0) return 0;
  CLocCandidateList& list = stem.CandidatesB();
  // The index advances only when an entry stays; after a removal another entry stands at i and
  // must be checked too.
  for (int i = 0; i < list.count;) {
    const CRect& box = list.entries[i].rect;
    bool covered = false;
    for (int j = 0; j < stem.noteCount && j < kMaxNotesPerStem && !covered; ++j) {
      const CRect& h = stem.notes[j].headRect;
      // Clamping at zero matters: two negative extents of separate boxes would otherwise multiply
      // to a positive overlap.
      const long w = std::max(0, std::min(box.right, h.right) - std::max(box.left, h.left));
      const long ht = std::max(0, std::min(box.bottom, h.bottom) - std::max(box.top, h.top));
      const long smaller = std::min(static_cast<long>(box.Width()) * box.Height(), static_cast<long>(h.Width()) * h.Height());
      // The overlap is measured in thousandths of the smaller box. A 10 by 10 candidate sharing 7
      // by 9 pixels with a larger head gives 63 * 1000 / 100 = 630, which reaches 600 and drops
      // it. An empty box has no area and covers nothing.
      if (smaller > 0 && w * ht * 1000 / smaller >= 600) covered = true;
    }
    if (covered) {
      CLocStemAnalysis::RemoveCandidate(list, i);
      ++dropped;
    } else {
      ++i;
    }
  }
  return dropped;
}

// Works from candidate list A, whereas the classified heads come from list B. The chosen heads are
// accepted as they come, without classification, and are stored as hollow.
void CLocStemEvaluator::AddSelectedCandidates(CLocStem& stem) {
  if (stem.secondPass) return;
  CLocStemHeadFinder finder(stem, stem.candidatesA.entries, stem.candidatesA.entries + stem.candidatesA.count, params_,
                            page_, staves_, staveIndex_);
  std::vector<ChosenHead> chosen;
  finder.Run(chosen);
  for (const ChosenHead& h : chosen) {
    if (stem.noteCount < 0 || stem.noteCount >= kMaxNotesThroughEvaluation) throw CLocExc_NoEmptyNote();
    CLocNote& note = stem.notes[stem.noteCount];
    note.Reset(stem.page);
    note.accepted = 1;
    note.headRect = h.box;
    note.leftOfStem = h.rightOfStem ? 0 : 1;
    note.solid = 0;
    note.key = static_cast<unsigned>(h.position);
    ++stem.noteCount;
    if (h.rightOfStem) ++stem.rightHeads;
    else ++stem.leftHeads;
  }
}

// Throws when the slots are full, and here the caller must catch it. When adding several notes,
// updateRects can stay false until the last one; until then the head rectangles do not include the
// new notes.
void CLocStemEvaluator::AddNoteCopy(CLocStem& stem, const CLocNote& note, bool updateRects) {
  if (stem.noteCount < 0 || stem.noteCount >= kMaxNotesThroughEvaluation) throw CLocExc_NoEmptyNote();
  stem.notes[stem.noteCount] = note;
  ++stem.noteCount;
  if (updateRects) stem.UpdateHeadRects();
}

// Leaves the note slots alone: the heads found by the search are appended to candidate list B,
// behind those just collected, until that list is full.
void CLocStemEvaluator::RefineCandidatesBySearch(CLocStem& stem) {
  CLocStemAnalysis::CountEndBeams(stem, page_, 0, params_);
  CLocStemAnalysis::CountEndBeams(stem, page_, 1, params_);
  CollectHeadCandidates(stem, page_, params_);
  CLocStemHeadSearch search;
  const CRect& r = stem.stemRect;
  search.Init(CRecogBox{r.left, r.top, r.Width(), r.Height()}, &page_, &params_);
  std::vector<StemPosition> positions;
  CLocStemAnalysis::CollectPositions(stem, positions);
  // The first refused position ends the feeding, and the search runs with the entries it has.
  for (const StemPosition& p : positions)
    if (!search.AddEntry(p.position, p.y)) break;
  search.Run();
  for (int i = 0; i < search.NoteCount(); ++i) {
    CLocCandidateList& list = stem.CandidatesB();
    if (list.count >= kMaxNoteCandidates) break;
    const CLocNote& n = search.Note(i);
    CLocNoteCandidate& c = list.entries[list.count++];
    c.rect = n.headRect;
    // The side is the reverse of leftOfStem: 1 means right of the stem, as AddClassifiedCandidates
    // reads it.
    c.side = n.leftOfStem ? 0 : 1;
    c.staffStep = static_cast<int>(n.key);
  }
}

// The three arrays run in parallel, and n closes the gaps left by null order entries, so index i
// after the scan still leads to the right note. The scan overwrites boxes and values in place.
int CLocStemEvaluator::FindAccidentals(CLocStem& stem, int pass) {
  ShortRect boxes[kMaxNotesPerStem];
  int values[kMaxNotesPerStem] = {};
  CLocNote* notes[kMaxNotesPerStem] = {};
  int n = 0;
  for (int i = 0; i < stem.noteCount && i < kMaxNotesPerStem; ++i) {
    CLocNote* note = stem.noteOrder[i];
    if (!note) continue;
    const CRect& h = note->headRect;
    // For a head right of the stem the box starts at the stem's left edge, since an accidental
    // stands in front of the stem as well as the head.
    SetShortRect(boxes[n], note->leftOfStem ? h.left : stem.stemRect.left, h.top, h.right, h.bottom);
    values[n] = static_cast<int>(note->key);
    notes[n] = note;
    ++n;
  }
  if (n == 0 || !Scans().FindNoteAccidentals(boxes, values, n, params_)) return 0;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (values[i] == 0) continue;
    notes[i]->SetRect(values[i], boxes[i], pass);
    // The right edge is not updated, because accidentals lie in front of the heads.
    CRect& b = stem.boundingRect;
    b.left = std::min<int>(b.left, boxes[i].left);
    b.top = std::min<int>(b.top, boxes[i].top);
    b.bottom = std::max<int>(b.bottom, boxes[i].bottom);
    ++count;
  }
  return count;
}

// Looks right of all heads for up to three dots per note. The ceiling starts one line spacing
// above the heads and drops to the bottom of each dot group found, which keeps notes on even steps
// from claiming a dot already given to a note before them.
void CLocStemEvaluator::FindDots(CLocStem& stem) {
  const int w = HeadWidthMean(stem, params_);
  // For a mean head width of 20 the gap is 4, the largest blob 13 and the search box 30 wide.
  const int gap = w / 5, large = 3 * w / 5 + 1, boxWidth = 3 * w / 2;
  const int L = params_.LineSpacing(), H = params_.staveHeight;
  int ceiling = stem.headsRect.top - L;
  try {
    for (int i = 0; i < stem.noteCount && i < kMaxNotesPerStem; ++i) {
      CLocNote* note = stem.noteOrder[i];
      if (!note) continue;
      const CRect& h = note->headRect;
      const int step = static_cast<int>(note->key);
      int top, bottom;
      if (step % 2 == 0) {
        const int centre = (h.top + h.bottom) / 2;
        // On an even step the window reaches a head's height to both sides of the centre: a head
        // from 50 to 60 is searched from 45 to 65. If the ceiling lies below that, both ends clamp
        // to it and the window is empty.
        top = std::max(ceiling, centre - h.Height());
        bottom = std::max(ceiling, centre + h.Height());
      } else {
        top = h.top;
        bottom = h.bottom;
        const int half = (bottom - top) / 2;
        // Odd steps search the head's own rows, extended by half a head only outside 128 to 134:
        // at step 135 a head from 50 to 60 is searched from 45 to 60.
        if (step > 134) top -= half;
        if (step < 128) bottom += half;
      }
      int x0 = stem.headsRect.right + gap;
      CRect dots;
      int count = 0;
      while (count < kMaxDotsPerNote) {
        CRect blob;
        int column = x0;
        if (!Scans().FindFilledBlob(CRect(x0, top, x0 + boxWidth, bottom), gap, large, gap, blob, column)) break;
        if (!Scans().IsDotAt(blob, H)) break;
        Join(dots, blob);
        ++count;
        // The next search starts just past the column where the scan stopped, so the same blob is
        // not counted twice.
        x0 = column + 1;
      }
      if (count > 0) {
        note->SetDots(count, dots);
        ceiling = dots.bottom;
      }
    }
  } catch (const CLocExc&) {
    // The dots set so far stay.
  }
}

void CLocStemEvaluator::FindDotsByCentreScan(CLocStem& stem) {
  // Without the dot scan nothing is found (and the other stems' dots need not be gathered).
  if (!page_.scans) return;
  const int w = HeadWidthMean(stem, params_);
  const int gap = w / 10, boxWidth = (7 * w + 2) / 4;
  for (int i = 0; i < stem.noteCount && i < kMaxNotesPerStem; ++i) {
    CLocNote* note = stem.noteOrder[i];
    if (!note) continue;
    const CRect& h = note->headRect;
    const int x = h.left, y = h.top, width = h.Width(), height = h.Height();
    const int step = static_cast<int>(note->key);
    int top, bottom;
    if (step % 2 == 0) {
      // For an even step with a head at row 50 and height 10, top is 109 / 2 - 10 = 44 and bottom
      // is 44 + 21 = 65.
      top = (2 * y + height - 1) / 2 - height;
      bottom = top + 2 * height + 1;
    } else {
      top = y;
      bottom = y + height;
      if (step > 134) top -= height / 2;
      if (step < 128) bottom += height / 2;
    }
    const int left = x + width + gap - 1;
    const CRect box(left, top, left + boxWidth, bottom);
    std::vector<CRect> known;
    // Dots already stored on the stave's stems are passed as boxes to ignore, so a dot belonging
    // to another stem is not taken again.
    CollectStaveDots(box, known, kMaxGatheredDotBoxes);
    const CRect dot = Scans().ScanBoxCentre(box, known, params_);
    if (dot.Width() == 0 || dot.Height() == 0) continue;
    // The dot goes to the nearest note that has none, which need not be the note whose box was
    // scanned.
    if (CLocNote* target = NearestNoteWithoutDots(stem, dot)) target->SetDots(1, dot);
  }
}

int CLocStemEvaluator::CollectStaveDots(const CRect& searchBox, std::vector<CRect>& out, int limit) const {
  const int before = static_cast<int>(out.size());
  const auto visit = [&](const CLocStem& st) {
    for (int j = 0; j < st.noteCount && j < kMaxNotesPerStem; ++j) {
      // The limit counts only boxes added by this call, not those already in the vector. Once it
      // is reached, the remaining stems return here before adding anything.
      if (static_cast<int>(out.size()) - before >= limit) return;
      const CLocNote& n = st.notes[j];
      if (n.dotCount != 0 && Meets(n.dotsRect, searchBox)) out.push_back(n.dotsRect);
    }
  };
  for (int i = 0; i < stave_.stemCount; ++i) visit(stave_.stems[i]);
  return static_cast<int>(out.size()) - before;
}

// Compares squared distances between centres, so no root is needed; on equal distance the earlier
// slot wins. The answer is null when the box meets the head of a note that already has dots, or
// when no note is free.
CLocNote* CLocStemEvaluator::NearestNoteWithoutDots(CLocStem& stem, const CRect& box) {
  CLocNote* best = nullptr;
  long bestDistance = 0;
  const long bx = (2L * box.left + box.Width() - 1) / 2, by = (2L * box.top + box.Height() - 1) / 2;
  for (int i = 0; i < stem.noteCount && i < kMaxNotesPerStem; ++i) {
    CLocNote& n = stem.notes[i];
    if (n.dotCount >= 1) {
      if (Meets(n.headRect, box)) return nullptr;
      continue;
    }
    const CRect& h = n.headRect;
    const long dx = (2L * h.left + h.Width() - 1) / 2 - bx, dy = (2L * h.top + h.Height() - 1) / 2 - by;
    const long d = dx * dx + dy * dy;
    if (!best || d < bestDistance) {
      best = &n;
      bestDistance = d;
    }
  }
  return best;
}

void CLocStemEvaluator::UpdateDotSummary(CLocStem& stem) {
  int counts[4] = {};
  for (int i = 0; i < stem.noteCount && i < kMaxNotesPerStem; ++i) {
    const int d = stem.notes[i].dotCount;
    if (d >= 0 && d <= 3) ++counts[d];
  }
  // The most frequent count wins, and the strict comparison settles ties for the smaller one: two
  // notes without dots and two with one give 0, while one without and two with one give 1.
  int choice = 0;
  for (int d = 1; d <= 3; ++d)
    if (counts[d] > counts[choice]) choice = d;
  stem.dotCount = choice;
  if (choice > 0) {
    int right = stem.headsRect.right;
    // Only notes with the winning count move the right edge, so a stray wider dot group on another
    // note does not.
    for (int i = 0; i < stem.noteCount && i < kMaxNotesPerStem; ++i)
      if (stem.notes[i].dotCount == choice) right = std::max(right, stem.notes[i].dotsRect.right);
    stem.dotsRight = right;
    stem.boundingRect.right = std::max(stem.boundingRect.right, right);
  }
}

// Relies on the stem's dot summary: with dotCount at zero the notes are not looked at. It returns
// 1 only when some note lost dots, and the summary has then been recomputed.
int CLocStemEvaluator::RemoveDotsInBox(CLocStem& stem, const CRect& box) {
  if (stem.dotCount == 0) return 0;
  bool changed = false;
  for (int i = 0; i < stem.noteCount && i < kMaxNotesPerStem; ++i) {
    CLocNote& n = stem.notes[i];
    if (n.dotCount <= 0 || !Meets(n.dotsRect, box)) continue;
    const CRect& d = n.dotsRect;
    const int overlap = std::min(d.right, box.right) - std::max(d.left, box.left);
    // A single dot goes as soon as the boxes meet. A group goes entirely when more than three
    // quarters of its width is covered: for a width of 24 the overlap must exceed (72 + 2) / 4 =
    // 18.
    if (n.dotCount == 1 || overlap > (3 * d.Width() + 2) / 4) {
      n.SetDots(0, CRect());
      changed = true;
      continue;
    }
    const CRect rest = Subtract(d, box);
    const int w = rest.Width(), h = rest.Height();
    const int divisor = (h + 1) / 2;
    // Nothing left to hold a dot: the note keeps none.
    const int c = (w <= 0 || h <= 0 || divisor == 0) ? 0 : ((w + h / 4) / divisor + 2) / 3;
    // The count can only fall. If the estimate is no lower than before, the note keeps both its
    // count and its full rectangle.
    if (c < n.dotCount) {
      n.SetDots(c, c > 0 ? rest : CRect());
      changed = true;
    }
  }
  if (!changed) return 0;
  UpdateDotSummary(stem);
  return 1;
}

}  // namespace cant::recog
