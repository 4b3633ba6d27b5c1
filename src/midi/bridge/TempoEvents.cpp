#include "midi/bridge/TempoEvents.h"

#include "midi/bridge/ConversionTables.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "score/model/TempoChunks.h"

CMidiTempo* BuildTempoEvent(CMeasureChunk* chunk, CMidiMeasure* measure, CMidiTempo* event) {
  auto* tempo = dynamic_cast<ITempoChange*>(chunk);
  if (!tempo || !measure) return event;
  if (!event) event = dynamic_cast<CMidiTempo*>(chunk->GetSyncPartner());
  CMidi* song = measure->GetSong();
  const int32_t time =
      static_cast<int32_t>(ScoreUnitsToTicks(tempo->GetTempoTimeOffset(), song ? song->GetDivision() : 120));
  if (!event) {
    event = new CMidiTempo(song ? song->NextObjectId() : 0);
    event->SetTimes(time, time);
    measure->AddEvent(event);
  } else {
    event->SetTimes(time, time);
  }
  event->SetSyncPartner(chunk);
  event->SetBpm(tempo->GetTempo());
  return event;
}
