/*
 * Translates a raw MIDI chunk of the score into the event that performs it. Controller chunks are
 * handed to BuildControlEvents; for the others the chunk's record is read, an event is reused or
 * created by tag, and its values are filled in. The shared tail then sets the time, places the
 * event in the measure, assigns the voice's instrument and links the event to the chunk.
 */
#include "midi/bridge/MidiChunkEvents.h"

#include "midi/bridge/ControlEvents.h"
#include "midi/bridge/ConversionTables.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiSysExEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiTrack.h"
#include "score/model/MidiEventChunks.h"
#include "score/tree/Staff.h"

namespace {

// Reuses the given event only if it already has the wanted class; otherwise a new one is made,
// with an id from the song or 0 when the measure has none.
template <class T>
T* Take(CMidiTrackEvent* event, CMidiMeasure* measure) {
  if (auto* e = dynamic_cast<T*>(event)) return e;
  CMidi* song = measure->GetSong();
  return new T(song ? song->NextObjectId() : 0);
}

}  // namespace

CMidiTrackEvent* BuildMidiChunkEvent(CMidiChunk* chunk, CMidiMeasure* measure, CMidiTrackEvent* event) {
  if (!chunk || !measure) return event;
  const uint32_t tag = chunk->GetTag();
  if (tag == CControlEvChunk::kTag)
    return BuildControlEvents(static_cast<CControlEvChunk*>(chunk), measure, dynamic_cast<CMidiControlEvent*>(event));
  MidiChunkRecord r;
  chunk->GetEventData(r);
  CMidiTrackEvent* e = nullptr;
  bool voiced = true;
  if (tag == CKeyPressureChunk::kTag) {
    auto* k = Take<CMidiKeyPressure>(event, measure);
    k->SetPressure(r.second);
    k->SetKey(r.first);
    e = k;
  } else if (tag == CChanPressureChunk::kTag) {
    auto* p = Take<CMidiChannelPressure>(event, measure);
    p->SetPressure(r.second);
    e = p;
  } else if (tag == CPitchBendChunk::kTag) {
    auto* b = Take<CMidiPitchBend>(event, measure);
    b->SetValue(r.first);
    e = b;
  } else if (tag == CProgramChangeChunk::kTag) {
    auto* p = Take<CMidiProgramChange>(event, measure);
    p->SetProgram(r.first);
    e = p;
  } else if (tag == CMetaEvChunk::kTag || tag == CSysExEvChunk::kTag) {
    // Meta and system-exclusive events are not tied to a voice, so the instrument step below is
    // skipped for them.
    voiced = false;
    e = event;
    if (!e) {
      CMidi* song = measure->GetSong();
      const int32_t status = tag == CMetaEvChunk::kTag ? kMidiMeta : (r.subtype == 0xF0 ? 0xF0 : 0xF7);
      e = CreateMidiEvent(song ? song->NextObjectId() : 0, status, tag == CMetaEvChunk::kTag ? r.subtype : 0);
    }
    if (auto* meta = dynamic_cast<CMidiMetaEvent*>(e)) meta->SetData(r.data);
    else if (auto* sysex = dynamic_cast<CMidiSysExEvent*>(e)) sysex->SetData(r.data);
  } else {
    return nullptr;
  }
  if (!e) return nullptr;
  const CMidi* song = measure->GetSong();
  // With division 480, an offset of 21504 units becomes 21504 * 480 / 43008 = 240 ticks; 120
  // stands in when there is no song.
  const int32_t time = static_cast<int32_t>(ScoreUnitsToTicks(r.timeOffset, song ? song->GetDivision() : 120));
  e->SetTimes(time, time);
  // The times are set before the event is placed. An event already in this measure is only
  // repositioned, one in no measure is added, and one held by another measure stays there.
  if (e->GetMeasure() == measure) measure->RepositionEvent(e, nullptr);
  else if (!e->GetMeasure()) measure->AddEvent(e);
  if (voiced && r.voice >= 0 && r.voice < 4)
    if (CMidiTrack* track = measure->GetTrack())
      if (auto* staff = dynamic_cast<CStaff*>(track->GetSyncPartner()))
        if (auto* channel = dynamic_cast<CMidiEvent*>(e)) channel->SetInstrument(staff->GetVoiceInstrument(r.voice));
  e->SetSyncPartner(chunk);
  return e;
}
