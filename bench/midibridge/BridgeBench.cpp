// BuildMidiFromScore on a generated score (one part, 4 staves x `bars` bars, 8 eighth
// notes per measure), and one note edit flushed through the part's update queue.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

#include "base/PropertiesOwner.h"
#include "midi/bridge/PerformanceStyles.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/events/MidiNote.h"
#include "midi/model/MidiPart.h"
#include "score/model/ClefChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "LongScore.h"

namespace {

using cant::bench::LongScore;

void BM_BuildMidiFromScore(benchmark::State& state) {
  InstallScoreMidiBridge();
  EnableScoreMidiSync();
  LongScore source(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    CMidi song;
    benchmark::DoNotOptimize(BuildMidiFromScore(&source.score, &song));
  }
  SetScoreMidiSync(false);
}
BENCHMARK(BM_BuildMidiFromScore)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMillisecond);

void BM_OneNoteEditFlushed(benchmark::State& state) {
  InstallScoreMidiBridge();
  EnableScoreMidiSync();
  LongScore source(static_cast<int32_t>(state.range(0)));
  CMidi song;
  BuildMidiFromScore(&source.score, &song);
  CMidiMeasure* bar = dynamic_cast<CMidiNote*>(source.edited->GetSyncPartner())->GetMeasure();
  int32_t key = 61;
  for (auto _ : state) {
    source.edited->SetPitchFromMidiKey(key, nullptr);
    key = key == 61 ? 62 : 61;
    bar->QueueUpdate(false);
    bar->FlushPendingUpdates(true);
  }
  SetScoreMidiSync(false);
}
BENCHMARK(BM_OneNoteEditFlushed)->Arg(1600)->Unit(benchmark::kMicrosecond);

// Swing switched on for a score of 4 staves x N bars of beamed eighths (every fourth stem
// staccato): every track's measures are queued and rebuilt with the style; then off again.
void BM_SwingToggled(benchmark::State& state) {
  InstallScoreMidiBridge();
  EnableScoreMidiSync();
  LongScore source(static_cast<int32_t>(state.range(0)), true);
  CMidi song;
  BuildMidiFromScore(&source.score, &song);
  for (auto _ : state) {
    song.AddStyle(new CStyleSwing());
    state.PauseTiming();
    song.RemoveStyle(CMidiStyle::kSwing);
    state.ResumeTiming();
  }
  SetScoreMidiSync(false);
}
BENCHMARK(BM_SwingToggled)->Arg(1600)->Unit(benchmark::kMillisecond);

}  // namespace
