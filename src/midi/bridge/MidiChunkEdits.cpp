/*
 * Creates and edits the score chunks that carry raw MIDI events, and turns events entered on the
 * MIDI side into such chunks. The Create functions differ in how they fill a MidiChunkRecord and
 * all end in CreateMidiChunkUndoable. Apart from tempos, the InsertScore functions reach the score
 * measure through the MIDI measure's sync partner, convert the tick time to a score offset, create
 * the chunk and return the event that performs it. Without a transaction, new ids come from the
 * measure instead.
 */
#include "midi/bridge/MidiChunkEdits.h"

#include <algorithm>

#include "midi/events/MidiMetaEvents.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "score/model/ChunkOperations.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/TempoChunks.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace {

constexpr int32_t kTrackNameType = kMetaTrackName;

CMidiChunk* CreateMidiChunk(CUndoTransaction* transaction, CMeasure* measure, uint32_t id,
                            const MidiChunkRecord& record) {
  return CreateMidiChunkUndoable(transaction, measure, id, record);
}

// What first and second hold depends on the tag: key and pressure, controller and value, a bend or
// program in first alone, a channel pressure in second alone. BuildMidiChunkEvent reads the same
// slots, so the two must change together.
MidiChunkRecord Record(uint32_t tag, int32_t timeOffset, int32_t voice, int32_t subtype, int32_t first,
                       int32_t second) {
  MidiChunkRecord r;
  r.tag = tag;
  r.timeOffset = timeOffset;
  r.voice = voice;
  r.subtype = subtype;
  r.first = first;
  r.second = second;
  return r;
}

// A temporary event that belongs to no measure does the encoding, so the bytes match what a meta
// text event of this type holds. GetMetaChunkText goes the opposite way through the same class.
std::vector<uint8_t> TextBytes(int32_t type, const std::string& text) {
  CMidiMetaText event(0, type);
  event.SetText(text);
  std::vector<uint8_t> bytes;
  event.GetData(bytes);
  return bytes;
}

CMeasure* FirstMeasureOf(const CStaff& staff) {
  // The measure list can hold null slots, so the first entry is not necessarily the first measure.
  for (CMeasure* m : staff.GetMeasures())
    if (m) return m;
  return nullptr;
}

}  // namespace

CMidiChunk* CreateChanPressureChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id,
                                            int32_t timeOffset, int32_t voice, int32_t pressure) {
  return CreateMidiChunk(transaction, measure, id, Record(CChanPressureChunk::kTag, timeOffset, voice, 0, 0, pressure));
}

CMidiChunk* CreateKeyPressureChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id,
                                           int32_t timeOffset, int32_t voice, int32_t pressure, int32_t key) {
  return CreateMidiChunk(transaction, measure, id, Record(CKeyPressureChunk::kTag, timeOffset, voice, 0, key, pressure));
}

CMidiChunk* CreateControlChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id,
                                       int32_t timeOffset, int32_t voice, int32_t controller, int32_t value) {
  return CreateMidiChunk(transaction, measure, id,
                         Record(CControlEvChunk::kTag, timeOffset, voice, 0, controller, value));
}

CMidiChunk* CreatePitchBendChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id,
                                         int32_t timeOffset, int32_t voice, int32_t bend) {
  return CreateMidiChunk(transaction, measure, id, Record(CPitchBendChunk::kTag, timeOffset, voice, 0, bend, 0));
}

CMidiChunk* CreateProgramChangeChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id,
                                             int32_t timeOffset, int32_t voice, int32_t program) {
  // The program is reduced to its low byte before it is stored: 300 becomes 44.
  return CreateMidiChunk(transaction, measure, id,
                         Record(CProgramChangeChunk::kTag, timeOffset, voice, 0, static_cast<uint8_t>(program), 0));
}

CMidiChunk* CreateMetaChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id, int32_t type,
                                    int32_t timeOffset, const std::vector<uint8_t>& bytes) {
  // Voice -1 marks the event as belonging to no voice; the meta type travels in the subtype slot.
  MidiChunkRecord r = Record(CMetaEvChunk::kTag, timeOffset, -1, type, 0, 0);
  r.data = bytes;
  return CreateMidiChunk(transaction, measure, id, r);
}

CMidiChunk* CreateMetaTextChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id, int32_t type,
                                        int32_t timeOffset, const std::string& text) {
  return CreateMetaChunkUndoable(transaction, measure, id, type, timeOffset, TextBytes(type, text));
}

CMidiChunk* CreateSysExChunkUndoable(CUndoTransaction* transaction, CMeasure* measure, uint32_t id, int32_t kind,
                                     int32_t timeOffset, const std::vector<uint8_t>& bytes) {
  // Only 0xF0 is kept as it is; any other kind is stored as 0xF7. BuildMidiChunkEvent makes the
  // same choice when it picks the status of the event.
  MidiChunkRecord r = Record(CSysExEvChunk::kTag, timeOffset, -1, kind == 0xF0 ? 0xF0 : 0xF7, 0, 0);
  r.data = bytes;
  return CreateMidiChunk(transaction, measure, id, r);
}

std::string GetMetaChunkText(const CMetaEvChunk& chunk) {
  CMidiMetaText event(0, chunk.GetSubtype());
  event.SetData(chunk.GetData());
  return event.GetText();
}

void SetMetaChunkTextUndoable(CMetaEvChunk& chunk, CUndoTransaction* transaction, const std::string& text) {
  chunk.SetDataUndoable(transaction, TextBytes(chunk.GetSubtype(), text));
}

void SetMetaChunkText(CMetaEvChunk& chunk, const std::string& text) {
  // The current record is read first and only its data replaced, because SetEventData takes a
  // whole record; a fresh one would lose the time offset and subtype.
  MidiChunkRecord r;
  chunk.GetEventData(r);
  r.data = TextBytes(chunk.GetSubtype(), text);
  chunk.SetEventData(r);
}

CMetaEvChunk* FindTrackNameChunk(const CStaff& staff) {
  for (CMeasure* m : staff.GetMeasures()) {
    if (!m) continue;
    for (CMeasureChunk* c : m->GetChunks())
      if (auto* meta = dynamic_cast<CMetaEvChunk*>(c); meta && meta->GetSubtype() == kTrackNameType) return meta;
  }
  return nullptr;
}

// Three cases: an ossia staff gives up its chunk and the result is null, an existing chunk is
// brought up to date, and a missing one is created. A staff without measures has nowhere to put a
// chunk and also gives null.
CMetaEvChunk* UpdateTrackNameEventUndoable(CStaff& staff, CUndoTransaction* transaction) {
  CMetaEvChunk* chunk = FindTrackNameChunk(staff);
  if (staff.IsOssia()) {
    if (!chunk) return nullptr;
    // The recorded deletion needs an open step, not just a transaction; without one the chunk is
    // detached from its measure directly.
    if (score_model::HasOpenStep(transaction)) {
      // The record first, so that undoing the deletion brings the text back.
      MidiChunkRecord r;
      chunk->GetEventData(r);
      chunk->ChangeUndoable(transaction, r);
      chunk->DeleteUndoable(transaction, 0);
    } else if (IChunkMeasure* measure = chunk->GetMeasure()) {
      chunk->DetachFromMeasure(measure, true, nullptr);
    }
    return nullptr;
  }
  const std::string name = staff.GetName();
  if (chunk) {
    // Comparing the decoded text first means that an unchanged name records no change and leaves
    // the chunk alone.
    if (GetMetaChunkText(*chunk) != name) {
      if (transaction) SetMetaChunkTextUndoable(*chunk, transaction, name);
      else SetMetaChunkText(*chunk, name);
    }
    return chunk;
  }
  CMeasure* first = FirstMeasureOf(staff);
  if (!first) return nullptr;
  if (transaction) {
    const uint32_t id = transaction->NewObjectId();
    return dynamic_cast<CMetaEvChunk*>(CreateMetaTextChunkUndoable(transaction, first, id, kTrackNameType, 0, name));
  }
  // Built by hand on the direct path. The chunk belongs to this function until AddChunk accepts
  // it, so a refused one has to be deleted here.
  auto* made = new CMetaEvChunk(first->NewObjectId(), kTrackNameType);
  made->SetPositionRaw(0);
  SetMetaChunkText(*made, name);
  if (!first->AddChunk(made)) {
    delete made;
    return nullptr;
  }
  return made;
}

namespace {

// The score measure a tempo inserted into the MIDI measure goes to: the measure's own score
// measure, else (the conductor track has none) the top shown measure of the score column.
CMeasure* TempoTargetOf(CMidiMeasure& measure) {
  if (auto* own = dynamic_cast<CMeasure*>(measure.GetSyncPartner())) return own;
  const CMidiSystem* system = measure.GetSystem();
  auto* column = system ? dynamic_cast<CSystem*>(system->GetScoreSystem()) : nullptr;
  CMeasure* top = column ? column->GetMeasure(0) : nullptr;
  // When the top measure is hidden, the nearest shown one below takes its place; if there is none,
  // the hidden top measure is still returned.
  if (top && !top->IsVisible())
    if (CMeasure* below = top->GetMeasureBelow(true)) top = below;
  return top;
}

// A metronome mark of a quarter beat, shown, at the time of the MIDI measure's system,
// performing the tempo (three bytes of microseconds per quarter); its tempo event.
CMidiTrackEvent* InsertScoreTempoMark(CUndoTransaction* transaction, CMidiMeasure& measure, int32_t time,
                                      const std::vector<uint8_t>& bytes) {
  CMeasure* score = TempoTargetOf(measure);
  if (!score || bytes.size() < 3) return nullptr;
  // The first byte is the most significant: 07 A1 20 gives 500000 microseconds, which becomes
  // 60000000 / 500000 = 120 beats per minute below.
  const int32_t microseconds = bytes[0] << 16 | bytes[1] << 8 | bytes[2];
  const CMidiSystem* system = measure.GetSystem();
  const int32_t offset = system ? system->TicksToDuration(time) : 0;
  // The time becomes a horizontal position in the measure, held between 0 and the bar end so that
  // the mark stays inside the bar.
  const int32_t position = std::clamp(score->TimeToPosition(offset), 0, CMeasureChunk::kBarEnd);
  const uint32_t id = transaction ? transaction->NewObjectId() : score->NewObjectId();
  // The insertion is first offered to the transaction as an operation; if that returns false, the
  // chunk is created directly. Neither way hands back the chunk, so it is then looked up by the id
  // drawn above.
  if (!score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) {
        return f.MeasureChunkIns(*score, CTempoMarkChunk::kTag, position, id, 0);
      }))
    DoCreateMeasureChunk(score, CTempoMarkChunk::kTag, position, id, 0);
  auto* mark = dynamic_cast<CTempoMarkChunk*>(score->FindChunkById(id));
  if (!mark) return nullptr;
  // A value of 0 microseconds gives tempo 0 instead of a division by zero. The integer division
  // drops any fraction of a beat.
  mark->ChangeTempoUndoable(transaction, 4, 0, microseconds > 0 ? 60000000 / microseconds : 0);
  // The new mark changes the tempo of what follows it, so the score's grid is told to pass the
  // tempo on.
  if (CSystemManager* grid = score->GetSystemManager()) grid->PropagateTempo();
  return dynamic_cast<CMidiTrackEvent*>(mark->GetSyncPartner());
}

}  // namespace

CMidiTrackEvent* InsertScoreMidiDataEvent(CUndoTransaction* transaction, int32_t status, int32_t type,
                                          CMidiMeasure* measure, int32_t time, const std::vector<uint8_t>& bytes) {
  // Tested before the score measure is looked up, because a conductor track's measure has no score
  // partner and would be turned away below. TempoTargetOf finds a measure for it.
  if (measure && status == 0xFF && type == kMetaTempo) return InsertScoreTempoMark(transaction, *measure, time, bytes);
  auto* score = measure ? dynamic_cast<CMeasure*>(measure->GetSyncPartner()) : nullptr;
  if (!score) return nullptr;
  const CMidiSystem* system = measure->GetSystem();
  // Ticks become a score duration, the unit of a chunk's time offset; ScoreUnitsToTicks makes the
  // opposite conversion when the event is built. Without a system the offset is 0.
  const int32_t offset = system ? system->TicksToDuration(time) : 0;
  const uint32_t id = transaction ? transaction->NewObjectId() : score->NewObjectId();
  CMidiChunk* chunk = status == 0xFF ? CreateMetaChunkUndoable(transaction, score, id, type, offset, bytes)
                                     : CreateSysExChunkUndoable(transaction, score, id, status, offset, bytes);
  return chunk ? dynamic_cast<CMidiTrackEvent*>(chunk->GetSyncPartner()) : nullptr;
}

CMidiTrackEvent* InsertScoreChannelChunk(CUndoTransaction* transaction, int32_t status, CMidiMeasure* measure,
                                         CMidiInstrument* instrument, int32_t time, int32_t first, int32_t second) {
  auto* score = measure ? dynamic_cast<CMeasure*>(measure->GetSyncPartner()) : nullptr;
  if (!score) return nullptr;
  const CMidiSystem* system = measure->GetSystem();
  const int32_t offset = system ? system->TicksToDuration(time) : 0;
  // The first voice with this instrument wins, so if voices 1 and 2 share it, the chunk goes to
  // voice 1. With no instrument or no match, voice 0 remains.
  int32_t voice = 0;
  if (CStaff* staff = score->GetStaff())
    for (int32_t v = 0; v < CStaff::kVoices; ++v)
      if (instrument && staff->GetVoiceInstrument(v) == instrument) {
        voice = v;
        break;
      }
  const uint32_t id = transaction ? transaction->NewObjectId() : score->NewObjectId();
  CMidiChunk* chunk = nullptr;
  // Not every status uses both values: program change and pitch bend read first, channel pressure
  // reads second. Key pressure takes the key from first and the pressure from second, in swapped
  // argument order. Other statuses create nothing.
  switch (status) {
    case 0xA0: chunk = CreateKeyPressureChunkUndoable(transaction, score, id, offset, voice, second, first); break;
    case 0xB0: chunk = CreateControlChunkUndoable(transaction, score, id, offset, voice, first, second); break;
    case 0xC0: chunk = CreateProgramChangeChunkUndoable(transaction, score, id, offset, voice, first); break;
    case 0xD0: chunk = CreateChanPressureChunkUndoable(transaction, score, id, offset, voice, second); break;
    case 0xE0: chunk = CreatePitchBendChunkUndoable(transaction, score, id, offset, voice, first); break;
    default: return nullptr;
  }
  // A controller chunk keeps its events in a control list, so the event comes from there and not
  // from the sync partner the other chunks use.
  if (auto* control = dynamic_cast<CControlEvChunk*>(chunk))
    return dynamic_cast<CMidiTrackEvent*>(control->GetFirstControlEvent());
  return chunk ? dynamic_cast<CMidiTrackEvent*>(chunk->GetSyncPartner()) : nullptr;
}

bool FindMeasureOfMidiSystem(IChunkMeasure& from, CMidiSystem* system, IChunkMeasure** target) {
  *target = &from;
  CMidiMeasure* midi = from.GetMidiMeasure();
  // Without a MIDI measure or a target system there is nothing to move to, so the measure itself,
  // already stored in target, counts as found.
  if (!midi || !system || midi->GetSystem() == system) return true;
  auto* column = dynamic_cast<CSystem*>(system->GetScoreSystem());
  auto* measure = dynamic_cast<CMeasure*>(&from);
  if (!column || !measure) return false;
  CMeasure* there = column->GetMeasure(measure->GetRowIndex());
  // The same row of another column may belong to a different staff, so the staff is compared as
  // well. On failure target still holds the starting measure.
  if (!there || there->GetStaff() != measure->GetStaff()) return false;
  *target = there;
  return true;
}

void CBridgeStaffServices::UpdateTrackNameEvent(CStaff& staff, CUndoTransaction* transaction) {
  UpdateTrackNameEventUndoable(staff, transaction);
}

void InstallBridgeStaffServices() {
  // The services object is static because only its address is handed over, and it must outlive
  // this call. Repeated calls pass the same object.
  static CBridgeStaffServices services;
  SetStaffServices(&services);
}
