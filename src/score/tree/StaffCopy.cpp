// A staff copying itself into a staff of another part (paste): its measures bar by bar
// (with the columns' widths, parameters, time signatures and barlines), its spanning marks,
// its voices' instrument settings and its own settings.
#include "base/ProgressJob.h"
#include "midi/model/MidiInstrument.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/PasteAssociations.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"

namespace {
// The source column's width and its parameters 0, 3, 1 and 2.
void CopyColumnShape(const CSystem& source, CSystem* target, CUndoTransaction* transaction) {
  target->ResizeUndoable(transaction, source.GetWidth());
  for (int32_t index : {0, 3, 1, 2}) target->SetFavouriteParamUndoable(transaction, index, source.GetParam(index));
}
}  // namespace

// With `measuresDone` the bars, bracketing, template and names are left alone, but the spanning
// marks, voice settings and association are still handled. A target without a grid also skips the
// bars.
void CStaff::CopyInto(CStaff* target, CUndoTransaction* transaction, CPasteAssociationsMap* associations,
                      PasteOptions* options, CProgressJob* progress, int32_t columnIndex, int32_t value,
                      bool measuresDone) {
  if (!target) return;
  CSystemManager* grid = target->GetSystemManager();
  CMeasure* first = GetMeasureAt(0);
  CSystem* firstColumn = first ? first->GetSystem() : nullptr;
  // Makes sure a column exists at the paste position before the left barline is copied to it. The
  // loop below doesn't count this column as fresh, so it gets its shape here.
  if (grid && !target->GetMeasureAt(columnIndex)) {
    if (CSystem* made = grid->InsertSystem(transaction, columnIndex, true))
      if (firstColumn) CopyColumnShape(*firstColumn, made, transaction);
  }

  if (!measuresDone && grid) {
    // The loop copies right barlines only, so the left barline of the first column has to be
    // carried over separately.
    if (firstColumn && firstColumn->GetLeftBarline())
      if (CSystem* at = grid->GetSystem(columnIndex))
        firstColumn->GetLeftBarline()->CopyPropertiesTo(at->GetLeftBarline(), transaction);
    int32_t index = columnIndex;
    // Source bars and target columns advance together: with `columnIndex` 4, the third bar lands
    // in column 6.
    for (CMeasure* measure = first; measure; measure = measure->GetNextInStaff(), ++index) {
      CSystem* source = measure->GetSystem();
      CSystem* column = grid->GetSystem(index);
      bool fresh = false;
      // A column of width 0 is treated like a missing one, and a new column is inserted at its
      // index. If the insertion fails, the remaining bars are not copied.
      if (!column || column->GetWidth() == 0) {
        column = grid->InsertSystem(transaction, index, true);
        fresh = column != nullptr;
      }
      if (!column) break;
      // An existing column keeps its width and parameters 1 to 3 unless both option flags are set;
      // a fresh one takes them from the source.
      if (source && (fresh || (options && options->flag4 && options->flag5)))
        CopyColumnShape(*source, column, transaction);
      if (CMeasure* into = column->GetMeasure(target->GetIndex()))
        measure->CopyInto(into, transaction, associations, options, 0);
      if (source) {
        if (source->BeginsTimeSignature())
          score_tree::CopyTimeSignatureTo(*source->GetTimeSignature(), column, transaction, associations);
        // Parameter 0 is carried over even when the existing column kept the rest of its shape.
        column->SetFavouriteParamUndoable(transaction, 0, source->GetParam(0));
        if (source->GetRightBarline())
          source->GetRightBarline()->CopyPropertiesTo(column->GetRightBarline(), transaction);
      }
      if (progress) progress->Step();
    }
  }

  // The loop runs over a copy of `m_marks`, so a paste that changes this staff's own list can't
  // invalidate the iteration.
  if (IStaffServices* services = GetStaffServices())
    for (CScoreObject* mark : std::vector<CScoreObject*>(m_marks))
      services->PasteSpanningMark(*mark, *target, transaction, associations, columnIndex, value);

  // A voice for which this staff has no instrument leaves the target's voice as it was.
  for (int32_t slot = 0; slot < kVoices; ++slot)
    if (CMidiInstrument* own = PeekVoiceInstrument(slot))
      if (CMidiInstrument* theirs = target->GetVoiceInstrument(slot)) theirs->CopySettings(*own);

  if (!measuresDone) {
    target->SetBracketingUndoable(transaction, m_bracketing);
    // Without options the instrument is passed on unmapped.
    target->ApplyTemplateUndoable(transaction, options ? options->MapInstrument(m_instrument) : m_instrument);
    target->SetNamesUndoable(transaction, m_name, m_abbreviation);
  }
  if (associations) associations->AddObject(GetObjectId(), target);
}
