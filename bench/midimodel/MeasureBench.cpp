// Adding events one by one to one long measure, the way a MIDI file is read into a song
// with a single system: every AddEvent keeps the list in the event order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "midi/events/MidiEvents.h"
#include "midi/model/MidiMeasure.h"

namespace {

// The events of a track as a file lists them: chords of three notes on every eighth,
// whose note-offs the notes bring along, a sustain pedal down and up per bar, a volume
// controller now and then and a program change every four bars, with `clashes` at the
// tick where the previous notes end (a note-off and a program change at one tick go each
// before the other, so every sort of the list moves them), else half a beat before. With
// `shuffled` the same events come in random order.
std::vector<CMidiTrackEvent*> MakeTrack(int64_t count, bool shuffled, bool clashes = true) {
  std::vector<CMidiTrackEvent*> events;
  events.reserve(static_cast<size_t>(count));
  int32_t tick = 0;
  for (int64_t step = 0; static_cast<int64_t>(events.size()) < count; ++step, tick += 240) {
    if (step % 32 == 0) {
      auto* program = new CMidiProgramChange(0);
      program->SetTimes(clashes ? tick : tick + 120, clashes ? tick : tick + 120);
      events.push_back(program);
    }
    if (step % 8 == 0 || step % 8 == 6) {
      auto* pedal = new CMidiControlEvent(0);
      pedal->SetController(64);
      pedal->SetValue(step % 8 == 0 ? 127 : 0);
      pedal->SetTimes(tick, tick);
      events.push_back(pedal);
    }
    if (step % 5 == 0) {
      auto* volume = new CMidiControlEvent(0);
      volume->SetController(7);
      volume->SetValue(static_cast<int32_t>(step % 128));
      volume->SetTimes(tick, tick);
      events.push_back(volume);
    }
    for (int32_t key : {60, 64, 67}) events.push_back(new CMidiNote(0, key + static_cast<int32_t>(step % 5), 90, tick, 240));
  }
  events.resize(static_cast<size_t>(count));  // the last chord may overshoot; those are not added
  if (shuffled) std::shuffle(events.begin(), events.end(), std::mt19937(7));
  return events;
}

void AddAll(benchmark::State& state, bool shuffled, bool clashes) {
  for (auto _ : state) {
    state.PauseTiming();
    auto measure = std::make_unique<CMidiMeasure>(1);
    std::vector<CMidiTrackEvent*> events = MakeTrack(state.range(0), shuffled, clashes);
    state.ResumeTiming();
    for (CMidiTrackEvent* e : events) measure->AddEvent(e);
    state.PauseTiming();
    benchmark::DoNotOptimize(measure->GetEventCount());
    measure.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// AddEvent calls (notes bring a note-off each, so the list grows to about 1.7 times that).
void BM_AddEventsInFileOrder(benchmark::State& state) { AddAll(state, false, true); }
void BM_AddEventsInFileOrderNoClash(benchmark::State& state) { AddAll(state, false, false); }
void BM_AddEventsShuffled(benchmark::State& state) { AddAll(state, true, true); }
BENCHMARK(BM_AddEventsInFileOrderNoClash)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddEventsInFileOrder)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddEventsShuffled)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// The sorts alone on a plain sequence: append one event, sort the whole sequence again,
// for every event; the plain merge sort (what AddEvent did before) against the one that
// passes over merges that move nothing.
void SortPerAppend(benchmark::State& state, bool plain) {
  std::vector<CMidiTrackEvent*> events = MakeTrack(state.range(0), false);
  for (auto _ : state) {
    std::vector<CMidiTrackEvent*> list;
    list.reserve(events.size());
    for (CMidiTrackEvent* e : events) {
      list.push_back(e);
      if (plain) CMidiMeasure::MergeSortEventsPlain(list, false);
      else CMidiMeasure::MergeSortEvents(list, false);
    }
    benchmark::DoNotOptimize(list.data());
  }
  for (CMidiTrackEvent* e : events) delete e;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
void BM_AppendAndSortPlain(benchmark::State& state) { SortPerAppend(state, true); }
void BM_AppendAndSortSkipping(benchmark::State& state) { SortPerAppend(state, false); }
BENCHMARK(BM_AppendAndSortPlain)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendAndSortSkipping)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
