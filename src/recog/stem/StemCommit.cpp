/*
 * Writes an evaluated stem into the score through a commit target and works out which page
 * rectangles it occupies. Commit opens a stem chunk and uses the returned handle for beam side,
 * articulations and fermatas; it then adds the notes and finally completes the stem with its
 * trimmed box. The builder target forwards stems, notes and ties to the page's score builder under
 * one fixed cursor. The mask functions are independent of committing: they only read the stem and
 * hand boxes to a callback or a mask.
 */
#include "recog/stem/StemCommit.h"

#include <algorithm>

#include "recog/locpage/LocMask.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/StemAnalysis.h"

namespace cant::recog {

int CBuilderStemTarget::AddStem(int x, int durationClass, int dots, bool up) {
  return builder_.AddStem(cursor_, x, durationClass, dots, up);
}

int CBuilderStemTarget::AddNote(int staffStep, int accidental, int staveOffset, const CRect& box) {
  return builder_.AddNote(staffStep, accidental, staveOffset, box);
}

// Returns the handle it was given, so through this target Commit's result is the stem chunk's own
// handle.
int CBuilderStemTarget::CompleteStem(int stem, bool up, const CRect& box) {
  builder_.SetStemLength(cursor_, stem, up, box);
  return stem;
}

void CBuilderStemTarget::TieNotes(int x, int startNote, int endNote) { builder_.TieNotes(cursor_, x, startNote, endNote); }

// Beam lines at the chosen end take precedence over flags, and only the busier side counts: one
// line left and two right give 4 + 2 = 6. Without beams, one flag gives 5. The max with 0 keeps a
// negative flag count from lowering a solid-headed stem below 4.
int CLocStemCommit::DurationClass(const CLocStem& stem, int end) {
  if (stem.notesAddedDirectly) return stem.breve ? 1 : 2;
  if (!stem.solidHeads) return 3;
  const CLocBeamStub& b = end ? stem.bottomStub : stem.topStub;
  if (b.leftCount > 0 || b.rightCount > 0) return 4 + std::max(b.leftCount, b.rightCount);
  return 4 + std::max(stem.flagCount, 0);
}

// Each pair reads two neighbouring mask bits, and the second write wins when both are set: a mask
// of 0x30 leaves byte 1 at 1, not 255. Bytes without a set bit stay 0.
StemArticulations CLocStemCommit::Articulations(uint32_t m) {
  StemArticulations a;
  const auto pair = [&](uint32_t first, int byte, uint8_t v1, uint8_t v2) {
    if (m & first) a.bytes[byte] = v1;
    if (m & (first << 1)) a.bytes[byte] = v2;
  };
  pair(0x400, 0, 255, 1);
  pair(0x10, 1, 255, 1);
  pair(0x40, 2, 255, 1);
  pair(0x100, 4, 255, 1);
  pair(0x1000, 5, 255, 1);
  pair(0x4000, 6, 255, 1);
  pair(0x1, 8, 254, 255);
  return a;
}

int CLocStemCommit::Commit(IStemCommitTarget& target, CLocStem& stem, const CLocStaveParams& params, int staveOffset,
                           int end) {
  (void)params;
  // The count is capped at the slot capacity, since the arrays below hold no more than that.
  const int n = std::min(stem.noteCount, kMaxNotesPerStem);
  if (n <= 0) return -1;  // a stem without notes is nothing in the score
  const int duration = DurationClass(stem, end);
  stem.BuildNoteOrder();
  // The chunk stands at the leftmost of the stem's edge less one and the head edges: a stem at 100
  // with a head starting at 88 gives 88.
  int x = stem.stemRect.left - 1;
  for (int i = 0; i < n; ++i) x = std::min(x, stem.notes[i].headRect.left);
  const bool up = stem.stemDown == 0;
  const int chunk = target.AddStem(x, duration, stem.dotCount, up);
  if (chunk < 0) return -1;
  const CLocBeamStub& b = end ? stem.bottomStub : stem.topStub;
  // Equal counts on both sides, including none, report no side at all.
  if (b.leftCount > b.rightCount) target.SetBeamSide(chunk, 0);
  else if (b.rightCount > b.leftCount) target.SetBeamSide(chunk, 1);
  target.SetArticulations(chunk, Articulations(stem.markMask));
  if (stem.markMask & 0x4u) target.SetFermata(chunk, -1);
  if (stem.markMask & 0x8u) target.SetFermata(chunk, 1);
  // The stem runs from its free end to the middle of its farthest head.
  int farthest = up ? stem.stemRect.top : stem.stemRect.bottom;
  // Highest first, right of the stem first on equal steps, whatever the slots' order.
  const CLocNote* order[kMaxNotesPerStem];
  // Pointers are sorted instead of the notes, so the stem's slots keep their places.
  for (int i = 0; i < n; ++i) order[i] = &stem.notes[i];
  std::stable_sort(order, order + n, [](const CLocNote* a, const CLocNote* b) {
    if (a->key != b->key) return a->key > b->key;
    return a->leftOfStem < b->leftOfStem;
  });
  int handles[kMaxNotesPerStem];
  for (int i = 0; i < n; ++i) {
    const CLocNote* note = order[i];
    const CRect& h = note->headRect;
    // The note's box is widened sideways to take in the stem's columns, while its rows stay those
    // of the head.
    const CRect noteBox(std::min(h.left, stem.stemRect.left), h.top, std::max(h.right, stem.stemRect.right), h.bottom);
    const int accidental = note->symbolKind == kAccidentalNone ? 255 : (note->symbolKind & 0xFF);
    handles[i] = target.AddNote(static_cast<int>(note->key), accidental, staveOffset ? staveOffset : note->staveOffset, noteBox);
    const int c = (h.top + h.bottom) / 2;
    farthest = up ? std::max(farthest, c) : std::min(farthest, c);
  }
  CRect box = stem.stemRect;
  // Rows grow downwards. For an up-stem from 100 to 160 with head centres at 130 and 150, farthest
  // is 150 and the box ends there. The min and max let the box shrink only, never reach past the
  // measured stem.
  if (up) box.bottom = std::min(box.bottom, farthest);
  else box.top = std::max(box.top, farthest);
  const int result = target.CompleteStem(chunk, up, box);
  if (stem.longa && stem.notesAddedDirectly) {
    // The score holds nothing longer than a breve: a longa is a breve tied to a second breve,
    // which stands half a head's width right of the head (apart enough not to be joined to it
    // as one event). The page has one head: the second breve stands nowhere on it.
    int right = x;
    for (int i = 0; i < n; ++i) right = std::max(right, stem.notes[i].headRect.right);
    // One and a half times the heads' width: heads from 100 to 120 give a shift of 30, so the
    // second breve stands at 130.
    const int shift = right - x + (right - x) / 2;
    const int second = target.AddStem(x + shift, duration, 0, up);
    // If the second breve is refused, the first one remains and its result is still returned.
    if (second >= 0) {
      for (int i = 0; i < n; ++i) {
        const CLocNote* note = order[i];
        const int tied =
            target.AddNote(static_cast<int>(note->key), 255, staveOffset ? staveOffset : note->staveOffset, CRect());
        target.TieNotes(x, handles[i], tied);
      }
      target.CompleteStem(second, up, box);
    }
  }
  stem.committed = 1;
  return result;
}

CRect CLocStemCommit::GetStemMaskBox(const CLocStem& stem, const CLocStaveParams& params) {
  CRect r = stem.stemRect;
  // A stem one pixel wide still gets a margin of 2 on each side; a line spacing of 20 adds 5 rows
  // above and below.
  const int dx = std::max(r.Width(), 2), dy = params.LineSpacing() / 4;
  r.InflateRect(dx, dy);
  return r;
}

void CLocStemCommit::AddToMask(const CLocStem& stem, const std::function<void(const CRect&)>& fill,
                               bool accidentalsOnly, const CLocStaveParams& params) {
  const int n = std::min(stem.noteCount, kMaxNotesPerStem);
  if (!accidentalsOnly) {
    fill(GetStemMaskBox(stem, params));
    if (stem.flagCount > 0) fill(stem.flagRect);
    for (int i = 0; i < n; ++i) {
      const CLocNote& note = stem.notes[i];
      fill(CLocStemAnalysis::GetMaskBox(note.headRect, params));
      if (note.symbolKind != kAccidentalNone) fill(note.symbolRect);
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    const CLocNote& note = stem.notes[i];
    // Here an accidental also needs a nonzero symbolValue, whereas the full run above fills the
    // box of each one that has a kind.
    if (note.symbolKind != kAccidentalNone && note.symbolValue != 0) fill(note.symbolRect);
  }
}

void CLocStemCommit::AddToMask(const CLocStem& stem, CLocMask& mask, bool accidentalsOnly,
                               const CLocStaveParams& params) {
  AddToMask(stem, [&mask](const CRect& r) { mask.FillBox(r); }, accidentalsOnly, params);
}

}  // namespace cant::recog
