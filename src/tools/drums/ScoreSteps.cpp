/*
 * Brackets each setting change with Begin and End on the caller's transaction, so that everything
 * the undoable setter records between the two calls belongs to one step under that dialog's id.
 */
#include "tools/drums/ScoreSteps.h"

#include "score/tree/Score.h"
#include "undo/SettingOperations.h"
#include "undo/UndoTransaction.h"

namespace drums {

void ChangeScoreVoices(CUndoTransaction& transaction, CScore& score, const CInstrumentTemplateTable& table) {
  transaction.Begin(kStepVoices);
  setting_edits::SetInstrumentTableUndoable(&transaction, score, table);
  transaction.End();
}

void ChangeDrumTrack(CUndoTransaction& transaction, CScore& score, const CDrumStyleRangeList& track, CPart* part) {
  transaction.Begin(kStepDrumTrack);
  setting_edits::SetDrumTrackUndoable(&transaction, score, track, part);
  transaction.End();
}

}  // namespace drums
