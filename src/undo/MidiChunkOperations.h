#pragma once
// The change of a MIDI event chunk's event record (the raw MIDI events a measure carries:
// pressure, controller, pitch bend, program change, meta and system-exclusive data). The
// chunk rebuilds its MIDI event from the record, so undoing the change restores both.
#include "score/model/MidiEventChunks.h"
#include "undo/ScoreAtomOperation.h"

// Direct change, without a record.
bool DoSetMidiChunkData(CMidiChunk* chunk, const MidiChunkRecord& record);

// Path: measure + chunk. Old and new record; never merges.
class COpMidiChunkChg : public CScoreValueOperation<COpMidiChunkChg, MidiChunkRecord> {
 public:
  COpMidiChunkChg(CMidiChunk& chunk, const MidiChunkRecord& record);
  explicit COpMidiChunkChg(const Record& record) : CScoreValueOperation(record) {}
  bool Apply(const MidiChunkRecord& record);
};
