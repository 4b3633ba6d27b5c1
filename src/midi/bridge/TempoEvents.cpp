/*
 * Keeps the tempo events of MIDI measures in step with the score chunks that set the tempo, and
 * maps MIDI places back to score places. BuildTempoEvent finds or creates the event, puts it in
 * the right measure and links it to its chunk as sync partner. The resolver goes the other way,
 * from a MIDI system or time to a score measure or position, and is installed during static
 * initialization.
 */
#include "midi/bridge/TempoEvents.h"

#include "midi/bridge/ConversionTables.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/TempoChunks.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"

CMidiTempo* BuildTempoEvent(CMeasureChunk* chunk, CMidiMeasure* measure, CMidiTempo* event) {
  auto* tempo = dynamic_cast<ITempoChange*>(chunk);
  if (!tempo || !measure) return event;
  // Without an event from the caller, the chunk's own partner is reused, so repeated calls refresh
  // one event and add no second.
  if (!event) event = dynamic_cast<CMidiTempo*>(chunk->GetSyncPartner());
  CMidi* song = measure->GetSong();
  const int32_t time =
      static_cast<int32_t>(ScoreUnitsToTicks(tempo->GetTempoTimeOffset(), song ? song->GetDivision() : 120));
  if (!event) {
    event = new CMidiTempo(song ? song->NextObjectId() : 0);
    event->SetTimes(time, time);
    measure->AddEvent(event);
  } else if (event->GetMeasure() != measure) {
    // The chunk went to another bar: its event follows it there.
    if (CMidiMeasure* old = event->GetMeasure())
      if (!event->DetachFromMeasure(old, false)) old->RemoveEvent(event, false);
    event->SetTimes(time, time);
    measure->AddEvent(event);
  } else {
    // The new time is set first, because the measure places the event by it.
    event->SetTimes(time, time);
    measure->RepositionEvent(event, nullptr);
  }
  event->SetSyncPartner(chunk);
  event->SetBpm(tempo->GetTempo());
  return event;
}

// ---- Where a chunk goes with its MIDI event --------------------------------------------------

namespace {

class CTreeMidiPositionResolver final : public IMidiPositionResolver {
 public:
  // A measure without a MIDI measure, or already in that system, stands for itself; otherwise the
  // result is the same staff's row in the system's column.
  IChunkMeasure* FindMeasureInMidiSystem(IChunkMeasure& measure, CMidiSystem& system) const override {
    CMidiMeasure* midi = measure.GetMidiMeasure();
    if (!midi || midi->GetSystem() == &system) return &measure;
    auto* column = dynamic_cast<CSystem*>(system.GetScoreSystem());
    auto* own = dynamic_cast<CMeasure*>(&measure);
    CStaff* staff = own ? own->GetStaff() : nullptr;
    // Only a column of the staff's own grid has a row for it.
    if (!column || !staff || column->GetSystemManager() != staff->GetSystemManager()) return nullptr;
    return column->GetMeasure(staff->GetIndex());
  }
  int32_t TimeToPosition(const IChunkMeasure& measure, int32_t time) const override {
    if (auto* own = dynamic_cast<const CMeasure*>(&measure)) return own->TimeToPosition(time);
    const int32_t bar = measure.GetBarDuration();
    // Scales by the bar's length, so half a bar gives kBarEnd / 2; the product is taken in 64 bits
    // to keep it from overflowing.
    return bar > 0 ? static_cast<int32_t>(int64_t(time) * CMeasureChunk::kBarEnd / bar) : 0;
  }
};

// Whatever links the tempo events links the way their chunks follow them: installed with
// this file.
[[maybe_unused]] const bool g_resolverInstalled = [] {
  // Static, since the installed pointer is used long after this lambda returns.
  static CTreeMidiPositionResolver resolver;
  SetMidiPositionResolver(&resolver);
  return true;
}();

}  // namespace
