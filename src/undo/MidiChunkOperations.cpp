/*
 * Replaces the event record of a MIDI chunk, either directly or as an undoable operation that
 * copies the chunk's current record as its old value when constructed.
 */
#include "undo/MidiChunkOperations.h"

#include "undo/ScoreOperationPaths.h"

bool DoSetMidiChunkData(CMidiChunk* chunk, const MidiChunkRecord& record) {
  if (!chunk) return false;
  chunk->SetEventData(record);
  return true;
}

namespace {
MidiChunkRecord CurrentRecord(const CMidiChunk& chunk) {
  MidiChunkRecord record;
  chunk.GetEventData(record);
  return record;
}
}  // namespace

COpMidiChunkChg::COpMidiChunkChg(CMidiChunk& chunk, const MidiChunkRecord& record)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, CurrentRecord(chunk), record) {
  undo_paths::FillMeasureChunk(*this, chunk);
  SetChunkDepth(1);
}

bool COpMidiChunkChg::Apply(const MidiChunkRecord& record) {
  // A missing or different object casts to null, which the helper reports as false.
  return DoSetMidiChunkData(dynamic_cast<CMidiChunk*>(GetPathObject(kChunk)), record);
}
