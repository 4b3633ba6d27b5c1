// Note entry on tablature rows: tablature stems and notes, whose fret the typed digits give.
#include <algorithm>

#include "render/StaffLayout.h"
#include "score/model/StemChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "undo/UndoTransaction.h"
#include "view/ScoreEditEngine.h"
#include "view/edit/EditSteps.h"

namespace {
// Enters notes on tablature rows through the engine's transaction and places each note on a
// tablature stem held by a vertical event. A click on an empty spot first gets a new event in the
// bar, then goes the same way as a click on an existing event. Adding a note to a stem and
// changing a stem's length are separate entries. Each path calls AfterNoteEdit on the bar before
// its undo step ends.
CMeasure* MeasureOf(const CMeasureChunk* chunk) { return chunk ? dynamic_cast<CMeasure*>(chunk->GetMeasure()) : nullptr; }
}  // namespace

int CScoreEditEngine::InsertTabNoteAt(int32_t x100, int32_t value, uint32_t step, int32_t dots, bool right) {
  if (!EnsurePosition() || !m_staffRow || !m_transaction) return -1;
  // The click marks the middle of the head.
  const int32_t unit = std::max(1, m_staffRow->GetLineDistance());
  int32_t xIn = 0;
  // The head's left edge is looked up, 9/8 of a line distance before the click: at a distance of
  // 80 that is 90 less. The lookup comes before Begin, so a miss returns with no step left open.
  CMeasure* measure = FindMeasureAt(m_staffRow, x100 - unit * 9 / 8, false, xIn);
  if (!measure) return -1;
  m_transaction->Begin(edit_steps::kInsertNote);
  CVerticalEventChunk* event = NewEventInBar(measure, xIn);
  const int result = event ? AddTabNoteToEvent(event, value, step, dots, right) : -1;
  m_transaction->End();
  return result;
}

int CScoreEditEngine::AddTabNoteToEvent(CVerticalEventChunk* event, int32_t value, uint32_t step, int32_t dots,
                                        bool right) {
  if (!event || !m_transaction) return -1;
  const int32_t slot = right ? 1 : 0;
  m_transaction->Begin(edit_steps::kInsertNoteInEvent);
  CDurationChunk* there = event->GetVoiceChunk(slot);
  auto* stem = dynamic_cast<CTabulatureStemChunk*>(there);
  // A tablature stem already in the slot is kept with its own length and dots and only gains a
  // note; value and dots count just for a stem created here.
  if (!stem) {
    // Another kind of stem gives way to the tablature stem.
    if (there && !there->IsRest()) there->DeleteUndoable(m_transaction, 0);
    stem = CreateTabStemUndoable(m_transaction, event, slot, value);
    if (stem && stem->GetDots() != dots) stem->SetDotsUndoable(m_transaction, dots, false);
  }
  CTabulatureNoteChunk* note = stem ? CreateTabNoteAtUndoable(m_transaction, stem, step | 0x80000) : nullptr;
  AfterNoteEdit(MeasureOf(event), true);
  m_transaction->End();
  return note ? 0 : -1;
}

int CScoreEditEngine::AddTabNote(CTabulatureStemChunk* stem, uint32_t step) {
  if (!stem || !m_transaction) return -1;
  m_transaction->Begin(edit_steps::kAddNotehead);
  CTabulatureNoteChunk* note = CreateTabNoteAtUndoable(m_transaction, stem, step | 0x80000);
  AfterNoteEdit(dynamic_cast<CMeasure*>(stem->GetMeasure()), false);
  m_transaction->End();
  if (note) HighlightTabNote(note, CTabulatureNoteChunk::kJustSelected);
  return note ? 0 : -1;
}

void CScoreEditEngine::ChangeDurationAndDots(CDurationChunk* stem, int32_t value, int32_t dots) {
  // An unchanged length and dot count returns before Begin, so no empty undo step is made.
  if (!stem || !m_transaction || (stem->GetDurationCode() == value && stem->GetDots() == dots)) return;
  m_transaction->Begin(edit_steps::kChangeNote);
  if (stem->GetDurationCode() != value) stem->SetDurationCodeUndoable(m_transaction, value);
  if (stem->GetDots() != dots) stem->SetDotsUndoable(m_transaction, dots, false);
  AfterNoteEdit(dynamic_cast<CMeasure*>(stem->GetMeasure()), true);
  m_transaction->End();
}
