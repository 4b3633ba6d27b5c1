// Marks whose values come from a dialog before they go into the score: guitar chords (the
// Guitar Chord dialog) and metronome marks (the tempo dialog).
#include <algorithm>
#include <memory>

#include "render/StaffLayout.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/TempoChunks.h"
#include "score/tree/Measure.h"
#include "score/tree/SystemManager.h"
#include "tools/ChordMatching.h"
#include "undo/MeasureChunkOperations.h"
#include "undo/UndoTransaction.h"
#include "view/ScoreEditEngine.h"
#include "view/commands/PropertyDialogs.h"
#include "view/palettes/PaletteManager.h"

namespace {

// A metronome mark starts as a quarter at 120 beats per minute.
constexpr int32_t kNewMarkValue = 4;
constexpr int32_t kNewMarkRate = 120;

}  // namespace

// Asks for the chord first and opens the undo step only once the dialog is accepted. Returns false
// when no bar is hit, the dialog is cancelled or no chord results.
bool CScoreEditEngine::InsertGuitarChordAt(int32_t x100, uint32_t step, bool hidden) {
  (void)step;
  if (!EnsurePosition() || !m_staffRow || !m_transaction) return false;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x100, true, xIn);
  if (!measure) return false;
  CPaletteManager::ToolChord& current = g_paletteManager.CurrentChord();
  // The dialog works on copies, so cancelling it leaves the tool's current chord as it was.
  CGuitarChunkData data = current.data;
  int32_t appearance = current.appearance;
  if (RunGuitarChordDialog(data, appearance) < 0) return false;
  // The next chord of the tool starts from this one.
  current = {data, appearance};
  m_transaction->Begin(kStepInsertGuitarChord);
  // A bar that is not visible is shown first, inside the step, so that undo hides it again with
  // the chord's removal.
  if (!measure->IsVisible()) measure->SetVisibleUndoable(m_transaction, true);
  // A position left of the bar's content is raised to 0, the start of the bar: -40 becomes 0, 500
  // stays.
  CGuitarChordChunk* chord =
      InsertGuitarChordUndoable(m_transaction, measure, std::max(0, PositionInBar(measure, xIn)));
  if (chord) {
    if (hidden) chord->SetHiddenUndoable(m_transaction, true);
    chord->ChangeDataUndoable(m_transaction, data, appearance);
  }
  m_transaction->End();
  RepaginatePart();
  return chord != nullptr;
}

// An existing chord opens the dialog with its own data; otherwise the dialog starts from the
// tool's current chord. In both cases the accepted values also become the tool's chord for the
// next insertion.
bool CScoreEditEngine::EditGuitarChord(CGuitarChordChunk* chord, uint32_t step, bool hidden, bool existing) {
  (void)step;
  if (!chord || !m_transaction) return false;
  CPaletteManager::ToolChord& current = g_paletteManager.CurrentChord();
  CGuitarChunkData data = existing ? chord->GetData() : current.data;
  int32_t appearance = existing ? chord->GetAppearanceOverride() : current.appearance;
  if (RunGuitarChordDialog(data, appearance) < 0) return false;
  current = {data, appearance};
  m_transaction->Begin(kStepInsertGuitarChord);
  // Visibility is written only when it differs, so no needless operation is added to the step.
  if (chord->IsHidden() != hidden) chord->SetHiddenUndoable(m_transaction, hidden);
  chord->ChangeDataUndoable(m_transaction, data, appearance);
  m_transaction->End();
  RepaginatePart();
  return true;
}

// Needs the tempo dialog to be installed, and checks for it before anything else. The dialog is
// handed the starting values and changes them in place; a refusal returns before the undo step
// opens.
bool CScoreEditEngine::InsertTempoMark(int32_t x100, bool hidden) {
  const auto& run = cant::view::GetPropertyValueDialogs().tempoMark;
  if (!run || !EnsurePosition() || !m_staffRow || !m_transaction) return false;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x100, true, xIn);
  if (!measure) return false;
  int32_t value = kNewMarkValue, dots = 0, rate = kNewMarkRate;
  if (!run(value, dots, rate)) return false;
  m_transaction->Begin(kStepInsertTempoMark);
  if (!measure->IsVisible()) measure->SetVisibleUndoable(m_transaction, true);
  // The insertion operation returns no chunk, so the id reserved here is what finds the new mark
  // below.
  const uint32_t id = m_transaction->NewObjectId();
  m_transaction->Add(std::make_unique<COpMeasureChunkIns>(*measure, CTempoMarkChunk::kTag,
                                                          std::max(0, PositionInBar(measure, xIn)), id, 0));
  auto* mark = dynamic_cast<CTempoMarkChunk*>(measure->FindChunkById(id));
  if (mark) {
    // The mark is inserted without its values, and a second operation of the same step fills them
    // in. Hiding is a separate change after that.
    m_transaction->Add(std::make_unique<COpTempoMarkData>(*mark, value, dots, rate, true));
    if (hidden) mark->SetHiddenUndoable(m_transaction, true);
  }
  m_transaction->End();
  // The bars after the mark play at its tempo.
  if (CSystemManager* grid = measure->GetSystemManager()) grid->PropagateTempo();
  RepaginatePart();
  return mark != nullptr;
}
