/*
 * Sets the grace kind of a vertical event, found again through its id path.
 */
#include "undo/PasteOperations.h"

#include "score/model/ScoreModelSeams.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/ScoreOperationPaths.h"

COpVerticalEventGrace::COpVerticalEventGrace(CVerticalEventChunk& event, bool grace)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, event.GetGraceKind(), grace ? CVerticalEventChunk::kGraceBefore : 0) {
  undo_paths::FillMeasureChunk(*this, event);
  // Depth 1 ends the path at the event itself, so no child levels are resolved.
  SetChunkDepth(1);
}

bool COpVerticalEventGrace::Apply(const uint8_t& grace) {
  auto* event = dynamic_cast<CVerticalEventChunk*>(GetPathObject(kChunk));
  if (!event) return false;
  event->SetGraceKind(grace);
  // Times depend on the grace kind, so they are recomputed after it is set.
  if (IChunkMeasure* measure = event->GetMeasure()) measure->ComputeVerticalTimes(0);
  return true;
}
