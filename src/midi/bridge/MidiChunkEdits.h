#pragma once
// Making and changing the raw MIDI event chunks of score measures: the creation functions
// the MIDI editor and the staff use, the text form of meta chunks, copies of the chunks into
// pasted bars, and the staff's track-name chunk.
#include <cstdint>
#include <string>
#include <vector>

#include "score/spanning/SpanningStaffServices.h"

class CMeasure;
class CMidiChunk;
class CMetaEvChunk;
class CStaff;
class CUndoTransaction;
class CMidiMeasure;
class CMidiTrackEvent;
class CMidiSystem;
class CMidiInstrument;
class IChunkMeasure;

// Each inserts a chunk of its class with the id into the measure (recorded when the
// transaction has an open step, directly otherwise), then gives it its record through
// ChangeUndoable. The new chunk, or null when the measure does not hold it afterwards.
CMidiChunk* CreateChanPressureChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id,
                                            int32_t timeOffset, int32_t voice, int32_t pressure);
CMidiChunk* CreateKeyPressureChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id,
                                           int32_t timeOffset, int32_t voice, int32_t pressure, int32_t key);
CMidiChunk* CreateControlChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id,
                                       int32_t timeOffset, int32_t voice, int32_t controller, int32_t value);
CMidiChunk* CreatePitchBendChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id,
                                         int32_t timeOffset, int32_t voice, int32_t bend);
CMidiChunk* CreateProgramChangeChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id,
                                             int32_t timeOffset, int32_t voice, int32_t program);
CMidiChunk* CreateMetaChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id, int32_t type,
                                    int32_t timeOffset, const std::vector<uint8_t>& bytes);
CMidiChunk* CreateMetaTextChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id, int32_t type,
                                        int32_t timeOffset, const std::string& text);
CMidiChunk* CreateSysExChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id, int32_t kind,
                                     int32_t timeOffset, const std::vector<uint8_t>& bytes);

// The text a meta text event of the chunk's type makes of the chunk's data bytes.
std::string GetMetaChunkText(const CMetaEvChunk& chunk);
// The text's data bytes replace the chunk's: through ChangeUndoable, or directly.
void SetMetaChunkTextUndoable(CMetaEvChunk& chunk, CUndoTransaction* transaction, const std::string& text);
void SetMetaChunkText(CMetaEvChunk& chunk, const std::string& text);

// The staff's track-name chunk: the first meta chunk of type 3 in its measures, or null.
CMetaEvChunk* FindTrackNameChunk(const CStaff& staff);
// Keeps the track-name chunk of the staff's first measure equal to the staff's name: an
// ossia staff loses it; otherwise its text is set when it differs, or it is made at time 0
// of the first measure. Undoable with a transaction, direct without. The chunk, or null.
CMetaEvChunk* UpdateTrackNameEventUndoable(CStaff& staff, CUndoTransaction* transaction);

// A meta (status 0xFF, the type) or system-exclusive (0xF0, 0xF7) event the MIDI editor
// inserts into a measure linked to the score becomes a chunk of the score measure; the
// chunk's MIDI partner is returned (null when the measure has no score measure). A tempo
// (0xFF, 0x51) becomes a shown metronome mark of a quarter beat instead, in the measure's own
// score measure or, for a measure without one, the top shown measure of the score column.
CMidiTrackEvent* InsertScoreMidiDataEvent(CUndoTransaction* transaction, int32_t status, int32_t type,
                                          CMidiMeasure* measure, int32_t time, const std::vector<uint8_t>& bytes);

// The same for a channel event (status 0xA0 key pressure, 0xB0 controller, 0xC0 program
// change, 0xD0 channel pressure, 0xE0 pitch bend): the chunk plays on the staff's voice whose
// instrument is the given one (the first voice when none is); its event is returned.
CMidiTrackEvent* InsertScoreChannelChunk(CUndoTransaction* transaction, int32_t status, CMidiMeasure* measure,
                                         CMidiInstrument* instrument, int32_t time, int32_t first, int32_t second);

// The measure of the MIDI system's bar column on the staff of `from` (`from` itself when the
// system is its own); false when the system has no bar column or the column no measure there.
bool FindMeasureOfMidiSystem(IChunkMeasure& from, CMidiSystem* system, IChunkMeasure** target);

// The staff services of a score document: the spanning marks' services and the track-name
// chunk.
class CBridgeStaffServices : public CSpanningStaffServices {
 public:
  void UpdateTrackNameEvent(CStaff& staff, CUndoTransaction* transaction) override;
};

// Installs the application's staff services (replacing any installed before). Idempotent.
void InstallBridgeStaffServices();
