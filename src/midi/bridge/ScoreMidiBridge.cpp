#include "midi/bridge/ScoreMidiBridge.h"

#include "midi/bridge/ConversionTables.h"
#include "midi/bridge/NoteEvents.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/events/MidiNote.h"
#include "midi/model/MidiMeasure.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Score.h"

void CScoreMidiBridge::RefreshEventFromScore(CMidiTrackEvent* event) {
  if (!IsScoreMidiSyncEnabled() || !event) return;
  if (auto* note = dynamic_cast<CMidiNote*>(event)) {
    auto* chunk = dynamic_cast<CNoteBaseChunk*>(note->GetSyncPartner());
    if (chunk && note->GetMeasure()) BuildNoteEvent(chunk, note->GetMeasure(), note);
  }
}

void CScoreMidiBridge::EnableScoreMidiSync() { ::EnableScoreMidiSync(); }

void CScoreMidiBridge::BuildMidiFromScoreOrClear(IScoreSongPartner* score, CMidi* song) {
  ::BuildMidiFromScoreOrClear(dynamic_cast<CScore*>(score), song);
}

void CScoreMidiBridge::AttachChunk(CMeasureChunk& chunk, CMidiMeasure& midiMeasure) {
  BuildChunkNotes(&chunk, &midiMeasure);
}

void CScoreMidiBridge::DetachChunk(CMeasureChunk& chunk, CMidiMeasure& midiMeasure, bool deleteEvents) {
  auto* stem = dynamic_cast<CStemChunk*>(&chunk);
  if (!stem) return;
  for (CNoteChunk* n : stem->GetNotes()) {
    auto* note = n ? dynamic_cast<CMidiNote*>(n->GetSyncPartner()) : nullptr;
    if (note && note->GetMeasure() == &midiMeasure) note->DetachFromMeasure(&midiMeasure, deleteEvents);
  }
}

void CScoreMidiBridge::QueueUpdate(CMidiMeasure& midiMeasure) { midiMeasure.QueueUpdate(false); }

void BuildChunkNotes(CMeasureChunk* chunk, CMidiMeasure* midiMeasure) {
  if (!chunk || !midiMeasure) return;
  auto build = [midiMeasure](CDurationChunk* voice) {
    if (auto* stem = dynamic_cast<CStemChunk*>(voice))
      for (CNoteChunk* n : stem->GetNotes())
        if (n) BuildNoteEvent(n, midiMeasure, dynamic_cast<CMidiNote*>(n->GetSyncPartner()));
  };
  if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk)) {
    for (CDurationChunk* v = event->GetNextVoiceChunk(nullptr); v; v = event->GetNextVoiceChunk(v)) build(v);
  } else if (auto* duration = dynamic_cast<CDurationChunk*>(chunk)) {
    build(duration);
  }
}

void InstallScoreMidiBridge() {
  static CScoreMidiBridge bridge;
  InitMidiConversionTable();
  SetMidiScoreBridge(&bridge);
  SetChunkMidiBridge(&bridge);
}
