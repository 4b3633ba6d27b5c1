// Edits of bars and their barlines, and the marks that go on one note: barlines inserted and
// changed, alternative endings, jumps, repeated bars, multi-measure rests, fermatas and
// two-note tremolos. Each is one undo step on the document's transaction.
#include <algorithm>

#include "score/model/DurationChunk.h"
#include "score/model/StemChunk.h"
#include "score/spanning/TremoloChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "render/StaffLayout.h"
#include "ui/dialogs/SmallScoreDialogs.h"
#include "undo/UndoTransaction.h"
#include "view/ScoreEditEngine.h"
#include "view/commands/PropertyDialogs.h"
#include "view/edit/EditSteps.h"
#include "view/palettes/PaletteManager.h"

namespace {

// Repeat barlines keep their repeat when a plain kind is chosen for them.
int32_t KeptRepeatKind(int32_t current, int32_t kind) {
  // Only kinds 4, 7 and 8 are mapped; a barline of another kind takes the chosen kind as it is.
  if (current != 4 && current != 7 && current != 8) return kind;
  // Each plain kind has its repeat counterpart. A barline of kind 7 for which 1 is chosen becomes
  // 4, while a choice outside 1 to 3, such as 8, passes through unchanged.
  switch (kind) {
    case 1: return 4;
    case 2: return 7;
    case 3: return 8;
    default: return kind;
  }
}

}  // namespace

// Splits the whole column under x100 in two and gives the kind to the left barline of the new
// column. Returns false without opening an undo step when no column is hit, and also false when
// the split yields no column.
bool CScoreEditEngine::InsertBarlineAt(int32_t x100, int32_t kind, bool hidden) {
  if (!m_transaction || !EnsurePosition() || !m_staffRow) return false;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x100, false, xIn);
  CSystem* column = measure ? measure->GetSystem() : nullptr;
  // A split at the very edge of a bar would leave a column without width.
  if (!column || xIn <= 0 || xIn >= column->GetDisplayWidth()) return false;
  // The split, the barline's kind and the repairs below share this step, so one undo takes them
  // all back.
  m_transaction->Begin(edit_steps::kInsertBarline);
  CSystem* added = column->SplitUndoable(xIn, m_transaction);
  if (added && added->GetLeftBarline()) {
    CBarlineChunk* barline = added->GetLeftBarline();
    // Parameter 0 of a barline is its kind, the same one that ChangeBarline writes.
    barline->SetParamUndoable(m_transaction, 0, kind);
    if (hidden) barline->SetParamUndoable(m_transaction, CBarlineChunk::kParamHidden, 1);
    const uint32_t mode = g_paletteManager.GetModeFlags();
    // The split touches both halves, so the measures of the old column are repaired along with
    // those of the new one.
    for (CSystem* side : {column, added})
      for (CMeasure* m : side->GetMeasures()) {
        if (!m) continue;
        if (mode & palette_mode::kAutoBeaming) m->RepairChunkList(m_transaction);
      }
    // Spacing is recomputed after the chunk lists are repaired, so that it works on their final
    // content.
    if (mode & palette_mode::kAutoSpacing) {
      column->RecomputeLayout(m_transaction);
      added->RecomputeLayout(m_transaction);
    }
  }
  m_transaction->End();
  RepaginatePart();
  return added != nullptr;
}

// With keepRepeat, a barline of kind 4 for which 2 is chosen gets 7; without it, the same choice
// stores 2 and the repeat is gone.
bool CScoreEditEngine::ChangeBarline(CBarlineChunk* barline, int32_t kind, bool keepRepeat) {
  if (!barline || !m_transaction) return false;
  m_transaction->Begin(edit_steps::kChangeBarline);
  barline->SetParamUndoable(m_transaction, 0, keepRepeat ? KeptRepeatKind(barline->GetKind(), kind) : kind);
  m_transaction->End();
  RepaginatePart();
  return true;
}

// Starts the dialog from the barline's present ending numbers and writes back what it leaves
// there. The dialog runs before the step is opened, so cancelling it leaves neither a change nor
// an empty undo step.
bool CScoreEditEngine::AltRepeatProperties(CBarlineChunk* barline) {
  if (!barline || !m_transaction) return false;
  // The view's endings dialog ("Repeats").
  const auto& run = cant::view::GetPropertyValueDialogs().endings;
  uint32_t endings = barline->GetEndingNumbers();
  if (!run || !run(endings)) return false;
  m_transaction->Begin(edit_steps::kInsertAltRepeat);
  barline->SetEndingNumbersUndoable(m_transaction, endings);
  m_transaction->End();
  RepaginatePart();
  return true;
}

// Sets only the mark that an ending stops at this barline; the ending numbers are written by
// AltRepeatProperties.
bool CScoreEditEngine::InsertAltRepeat(CBarlineChunk* barline) {
  if (!barline || !m_transaction) return false;
  m_transaction->Begin(edit_steps::kInsertAltRepeat);
  barline->SetEndingEndUndoable(m_transaction, true);
  m_transaction->End();
  RepaginatePart();
  return true;
}

// With endOnly just the stop mark on this barline goes. Otherwise the barline is taken as the
// start of the ending, and both its numbers and the stop mark found from it are cleared in one
// step.
bool CScoreEditEngine::RemoveAltRepeat(CBarlineChunk* barline, bool endOnly) {
  if (!barline || !m_transaction) return false;
  m_transaction->Begin(edit_steps::kRemoveAltRepeat);
  if (endOnly) {
    barline->SetEndingEndUndoable(m_transaction, false);
  } else {
    // The end is looked up while the barline still has its numbers. It can be null, and then only
    // the numbers are cleared.
    CBarlineChunk* end = barline->FindEndingEnd();
    barline->SetEndingNumbersUndoable(m_transaction, 0);
    if (end) end->SetEndingEndUndoable(m_transaction, false);
  }
  m_transaction->End();
  barline->Unhighlight();
  RepaginatePart();
  return true;
}

// Maps a palette command to the kind a jump chunk stores. The two do not run in the same order
// (16464 gives 2, 16463 gives 3), so a new tool needs its own case; a command without one falls to
// kind 1.
int32_t CScoreEditEngine::JumpKindOfTool(UINT command) {
  switch (command) {
    case 16464: return 2;
    case 16463: return 3;
    case 16465: return 4;
    case 16466: return 5;
    case 16467: return 6;
    case 16470: return 7;
    case 16471: return 8;
    case 16472: return 9;
    case 16559: return 11;
    case 16560: return 12;
    default: return 1;  // Da Capo al Coda
  }
}

// Inserts the jump and, if asked, hides it within the same undo step. Returns whether the jump can
// be found on the barline afterwards.
bool CScoreEditEngine::InsertJump(CBarlineChunk* barline, UINT command, bool hidden) {
  if (!barline || !m_transaction) return false;
  const int32_t kind = JumpKindOfTool(command);
  m_transaction->Begin(edit_steps::kInsertJump);
  // The id is taken before the insertion, so the jump can be found again below whichever of the
  // two ways created it.
  const uint32_t id = m_transaction->NewObjectId();
  // When Record returns false, the change is made directly on the barline instead. Hiding the jump
  // follows the same pattern.
  if (!score_tree::Record(m_transaction, [&](ITreeOperationFactory& f) { return f.JumpSymbolIns(*barline, id, kind); }))
    DoInsertJump(barline, id, kind);
  CJumpChunk* jump = barline->FindJumpById(id);
  if (jump && hidden &&
      !score_tree::Record(m_transaction, [&](ITreeOperationFactory& f) { return f.HideJumpSymbol(*jump, true); }))
    DoSetJumpHidden(jump, true);
  m_transaction->End();
  RepaginatePart();
  return jump != nullptr;
}

// Tells whether y falls between the row's bottom and top positions, both included. The delete
// commands for repeated bars and multi-measure rests use it to ignore clicks outside the staff.
bool CScoreEditEngine::IsOnStaffAt(int32_t y) {
  if (!m_staffRow) return false;
  const auto step = static_cast<int32_t>(StepAt(y) & 0xFFFF);
  return step >= m_staffRow->GetBottomPosition() && step <= m_staffRow->GetTopPosition();
}

// Works from x alone, unlike DeleteRepeatLastAt, which also wants the click on the staff.
bool CScoreEditEngine::MakeRepeatLastAt(int32_t x100) {
  if (!m_transaction || !EnsurePosition() || !m_staffRow) return false;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x100, false, xIn);
  // The part's first bar has no bar before it to repeat.
  if (!measure || !measure->GetSystem() || measure->GetSystem()->GetIndex() == 0) return false;
  measure->MakeRepeatLastBarUndoable(m_transaction);
  RepaginatePart();
  return true;
}

bool CScoreEditEngine::DeleteRepeatLastAt(int32_t x100, int32_t y) {
  if (!m_transaction || !EnsurePosition() || !m_staffRow || !IsOnStaffAt(y)) return false;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x100, false, xIn);
  // A bar that repeats nothing is refused before the step opens, so the undo list gets no empty
  // entry.
  if (!measure || !measure->IsRepeatLast()) return false;
  m_transaction->Begin(edit_steps::kDeleteRepeatLast);
  measure->MakeRepeatLastUndoable(m_transaction, false);
  m_transaction->End();
  RepaginatePart();
  return true;
}

// The count belongs to the column, not to the one measure that was hit. Counts below 1 are
// refused, and larger ones than CSystem::kMaxMultiRest are cut down to it.
bool CScoreEditEngine::SetMultiRestAt(int32_t x100, int32_t count) {
  if (!m_transaction || !EnsurePosition() || !m_staffRow || count < 1) return false;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x100, false, xIn);
  CSystem* column = measure ? measure->GetSystem() : nullptr;
  if (!column) return false;
  column->SetMultiRestUndoable(m_transaction, std::min(count, CSystem::kMaxMultiRest));
  RepaginatePart();
  return true;
}

bool CScoreEditEngine::DeleteMultiRestAt(int32_t x100, int32_t y) {
  if (!m_transaction || !EnsurePosition() || !m_staffRow || !IsOnStaffAt(y)) return false;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x100, false, xIn);
  CSystem* column = measure ? measure->GetSystem() : nullptr;
  // A count of one is a single bar: there is no multi-measure rest to take away.
  if (!column || column->GetMultiRestCount() <= 1) return false;
  m_transaction->Begin(edit_steps::kDeleteMultiRest);
  // Zero is stored to remove the rest, though a count of one is treated as no rest too.
  column->SetMultiRestUndoable(m_transaction, 0);
  m_transaction->End();
  RepaginatePart();
  return true;
}

// The sign holds the side: -1 puts the fermata below, 1 above, and 0 means there is none.
bool CScoreEditEngine::InsertFermata(CDurationChunk* chunk, bool below) {
  if (!chunk || !m_transaction) return false;
  m_transaction->Begin(edit_steps::kInsertFermata);
  chunk->SetFermataUndoable(m_transaction, below ? -1 : 1);
  m_transaction->End();
  return true;
}

bool CScoreEditEngine::DeleteFermata(CDurationChunk* chunk) {
  // A chunk without a fermata is turned away here, before an empty step could be opened.
  if (!chunk || !m_transaction || chunk->GetFermata() == 0) return false;
  m_transaction->Begin(edit_steps::kDeleteFermata);
  chunk->SetFermataUndoable(m_transaction, 0);
  m_transaction->End();
  return true;
}

bool CScoreEditEngine::InsertTremolo(CStemChunk* stem, int32_t strokes) {
  if (!stem || !m_transaction) return false;
  // Without a tremolo of its own a stem needs its partner; nothing opens a step otherwise.
  if (!stem->GetTremoloData() && !FindTremoloPartner(*stem)) return false;
  m_transaction->Begin(edit_steps::kInsertTremolo);
  CLongTremoloChunkData* tremolo = InsertTremoloUndoable(m_transaction, *stem, strokes);
  // The spacing is recomputed inside the step, so it is undone along with the tremolo. This
  // happens only while automatic spacing is on and the stem's measure has a column.
  if (tremolo && (g_paletteManager.GetModeFlags() & palette_mode::kAutoSpacing))
    if (auto* measure = dynamic_cast<CMeasure*>(stem->GetMeasure()); measure && measure->GetSystem())
      measure->GetSystem()->RecomputeLayout(m_transaction);
  m_transaction->End();
  return tremolo != nullptr;
}

bool CScoreEditEngine::DeleteTremolo(CStemChunk* stem) {
  // A null stem gives a null tremolo, so the one test below covers both cases.
  CLongTremoloChunkData* tremolo = stem ? stem->GetTremoloData() : nullptr;
  if (!tremolo || !m_transaction) return false;
  m_transaction->Begin(edit_steps::kDeleteTremolo);
  const bool deleted = DeleteTremoloUndoable(m_transaction, *tremolo);
  m_transaction->End();
  return deleted;
}
