// The context pass (clefs, key signatures and accidentals handed to every event) with the
// timing pass over a long staff, and one tall bar column built chunk by chunk, each added
// chunk re-timing the whole column.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace {

// A grid of staves x columns, every column with its measures, joined by barlines, all
// under one 4/4 signature.
struct Grid {
  Grid(int32_t staves, int32_t columns) : manager(&ids) {
    manager.SetOwnerAndSize(nullptr, staves, columns);
    for (int32_t s = 0; s < staves; ++s) manager.SetStaffAt(s, new CStaff(++ids));
    auto* left = new CBarlineChunk(++ids);
    auto* time = new CTimeSignatureChunk(++ids);
    time->SetSignature(4, 4, true);
    for (int32_t c = 0; c < columns; ++c) {
      auto* column = new CSystem(++ids, 0, &manager, c);
      manager.SetSystemAt(c, column);
      left->AttachSystem(column, true);
      auto* right = new CBarlineChunk(++ids);
      right->AttachSystem(column, false);
      left = right;
      for (int32_t s = 0; s < staves; ++s) {
        auto* measure = new CMeasure(++ids);
        column->SetMeasure(s, measure);
        manager.GetStaff(s)->SetMeasure(c, measure);
      }
      time->AddSystem(column, false);
    }
  }
  std::atomic<uint32_t> ids{1};
  CSystemManager manager;
};

// 16 events of a 4/4 bar in four voices: voice 0 eighths (some as chords of a stem and a
// grace before the beat), voice 1 quarters, voice 2 halves, voice 3 a whole rest. With
// `notes`, every stem holds heads: voice 0 a third, the others one head, and the second
// eighth of each half bar carries a sharp.
std::vector<CVerticalEventChunk*> MakeBar(std::atomic<uint32_t>& ids, bool notes = false) {
  std::vector<CVerticalEventChunk*> events;
  auto add = [&](int32_t position, bool grace, std::initializer_list<std::pair<int32_t, int32_t>> voices,
                 bool rest = false) {
    auto* event = new CVerticalEventChunk(++ids);
    event->SetPositionRaw(position);
    event->SetGrace(grace);
    for (auto [slot, code] : voices) {
      CDurationChunk* chunk = rest ? static_cast<CDurationChunk*>(new CRestChunk(++ids, code))
                                   : static_cast<CDurationChunk*>(new CStemChunk(++ids, code));
      chunk->SetVoiceRaw(slot);
      int32_t v = slot;
      event->AddVoice(chunk, v);
      if (notes && !rest) {
        auto* stem = static_cast<CStemChunk*>(chunk);
        const uint32_t word = CNoteChunk::kDefaultWord + uint32_t(4 - 3 * slot);
        const bool sharp = slot == 0 && position % 16000 == 4200;
        stem->AddNote(new CNoteChunk(++ids, word, sharp ? 128 : 0));
        if (slot == 0) stem->AddNote(new CNoteChunk(++ids, word + 2));
      }
    }
    events.push_back(event);
  };
  add(100, false, {{3, 2}}, true);
  for (int32_t i = 0; i < 8; ++i) {
    const int32_t p = 200 + i * 4000;
    if (i % 4 == 1) add(p - 300, true, {{0, 5}});
    if (i % 2 == 0)
      add(p, false, {{0, 5}, {1, 4}, {2, i % 4 == 0 ? 3 : 4}});
    else
      add(p, false, {{0, 5}});
  }
  while (events.size() < 16) add(32000 + static_cast<int32_t>(events.size()), true, {{0, 6}});
  return events;
}

// One long staff of `bars` bars, built once: a clef, a key change every 8 bars, 16 events
// per bar (their stems with heads when asked).
Grid& LongStaff(int32_t bars, bool notes = false) {
  static std::unique_ptr<Grid> grids[2];
  std::unique_ptr<Grid>& grid = grids[notes ? 1 : 0];
  if (grid && grid->manager.GetSystemCount() == bars) return *grid;
  grid = std::make_unique<Grid>(1, bars);
  CStaff* staff = grid->manager.GetStaff(0);
  auto* clef = new CClefChunk(++grid->ids, CClefChunk::kTreble);
  grid->manager.GetSystem(0)->GetMeasure(0)->AddChunk(clef);
  staff->DisableClefChain();
  for (int32_t c = 0; c < bars; ++c) {
    CMeasure* measure = grid->manager.GetSystem(c)->GetMeasure(0);
    if (c % 8 == 0) {
      CKeySignatureChunk* key = DoInsertKeySignature(measure, ++grid->ids);
      DoChangeKeySignature(key, (c / 8) % 7, CKeySignatureChunk::kSharps, true);
    }
    for (CVerticalEventChunk* event : MakeBar(grid->ids, notes)) measure->AddChunk(event);
  }
  staff->EnableClefChain();
  staff->RebuildKeySignatureChain();
  return *grid;
}

// The clef and key context handed to every event (the staff's clef chain, whose pass
// refreshes each measure's events and their heads' steps and alterations), then the start
// times of every column; every stem holds heads (chords in voice 0).
void BM_ContextAndTimingPasses(benchmark::State& state) {
  const int32_t bars = static_cast<int32_t>(state.range(0));
  Grid& grid = LongStaff(bars, true);
  CStaff* staff = grid.manager.GetStaff(0);
  for (auto _ : state) {
    staff->UpdateClefChain();
    for (int32_t c = 0; c < bars; ++c) grid.manager.GetSystem(c)->ComputeVerticalTimes();
  }
  state.SetItemsProcessed(state.iterations() * bars);
}
BENCHMARK(BM_ContextAndTimingPasses)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same passes over the same staff with stems but no heads: the events' and voices'
// share alone.
void BM_ContextAndTimingPassesStemsOnly(benchmark::State& state) {
  const int32_t bars = static_cast<int32_t>(state.range(0));
  Grid& grid = LongStaff(bars);
  CStaff* staff = grid.manager.GetStaff(0);
  for (auto _ : state) {
    staff->UpdateClefChain();
    for (int32_t c = 0; c < bars; ++c) grid.manager.GetSystem(c)->ComputeVerticalTimes();
  }
  state.SetItemsProcessed(state.iterations() * bars);
}
BENCHMARK(BM_ContextAndTimingPassesStemsOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

// The two passes of BM_ContextAndTimingPasses alone.
void BM_ContextPass(benchmark::State& state) {
  Grid& grid = LongStaff(static_cast<int32_t>(state.range(0)), true);
  for (auto _ : state) grid.manager.GetStaff(0)->UpdateClefChain();
}
BENCHMARK(BM_ContextPass)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TimingPass(benchmark::State& state) {
  const int32_t bars = static_cast<int32_t>(state.range(0));
  Grid& grid = LongStaff(bars, true);
  for (auto _ : state)
    for (int32_t c = 0; c < bars; ++c) grid.manager.GetSystem(c)->ComputeVerticalTimes();
}
BENCHMARK(BM_TimingPass)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TallColumnChunkByChunk(benchmark::State& state) {
  const int32_t staves = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto grid = std::make_unique<Grid>(staves, 1);
    std::vector<std::vector<CVerticalEventChunk*>> bars;
    for (int32_t s = 0; s < staves; ++s) bars.push_back(MakeBar(grid->ids));
    state.ResumeTiming();
    CSystem* column = grid->manager.GetSystem(0);
    for (int32_t s = 0; s < staves; ++s)
      for (CVerticalEventChunk* event : bars[static_cast<size_t>(s)]) column->GetMeasure(s)->AddChunk(event);
    state.PauseTiming();
    grid.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TallColumnChunkByChunk)->Arg(20)->Unit(benchmark::kMillisecond);

// A grid whose columns all share one time signature, as a loaded file builds it (each
// column joins the signature, which sorts its run once when loading finishes), then torn
// down. Twice the columns should take twice the time.
void BM_SharedSignatureLoadAndTeardown(benchmark::State& state) {
  const int32_t columns = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    auto grid = std::make_unique<Grid>(1, columns);
    CSystem* first = grid->manager.GetSystem(0);
    first->GetTimeSignature()->FinishLoad();
    benchmark::DoNotOptimize(first->BeginsTimeSignature());
    grid.reset();
  }
  state.SetItemsProcessed(state.iterations() * columns);
}
BENCHMARK(BM_SharedSignatureLoadAndTeardown)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A notation staff over a six-line tablature staff, `bars` bars of eight four-note chords
// (A major, 57 64 69 73) in eighths; the tablature's chords are quarters (no values yet).
struct TablaturePair {
  explicit TablaturePair(int32_t bars) : grid(2, bars) {
    RegisterEventChunkClasses();
    CStaff* notation = grid.manager.GetStaff(0);
    CStaff* tab = grid.manager.GetStaff(1);
    auto* treble = new CClefChunk(++grid.ids, CClefChunk::kTreble);
    notation->GetMeasureAt(0)->AddChunk(treble);
    auto* tabClef = new CClefChunk(++grid.ids, CClefChunk::kTablature);
    tab->GetMeasureAt(0)->AddChunk(tabClef);
    for (int32_t c = 0; c < bars; ++c) tab->GetMeasureAt(c)->SetLineCount(6);
    notation->UpdateClefChain();
    tab->UpdateClefChain();
    for (int32_t c = 0; c < bars; ++c) {
      for (int32_t k = 0; k < 8; ++k) {
        auto* event = new CVerticalEventChunk(++grid.ids);
        event->SetPositionRaw(k * 4096);
        notation->GetMeasureAt(c)->AddChunk(event);
        CStemChunk* stem = CreateStemUndoable(nullptr, event, 0, 5);
        for (int32_t key : {57, 64, 69, 73})
          CreateNoteUndoable(nullptr, stem, CNoteChunk::kDefaultWord)->SetPitchFromMidiKey(key, nullptr);
      }
      notation->GetMeasureAt(c)->ComputeVerticalTimes(0);
    }
  }
  // The tablature's chords: a stem of quarters and four notes each.
  void FillTablature() {
    CStaff* tab = grid.manager.GetStaff(1);
    static const int32_t kStrings[4] = {1, 2, 3, 4}, kFrets[4] = {0, 2, 2, 2};
    for (int32_t c = 0; c < tab->GetMeasureCount(); ++c)
      for (int32_t k = 0; k < 8; ++k) {
        auto* event = new CVerticalEventChunk(++grid.ids);
        event->SetPositionRaw(k * 4096);
        tab->GetMeasureAt(c)->AddChunk(event);
        CTabulatureStemChunk* stem = CreateTabStemUndoable(nullptr, event, 0, 4);
        for (int32_t n = 0; n < 4; ++n) {
          CTabulatureNoteChunk* note = CreateTabNoteUndoable(nullptr, stem, kStrings[n]);
          note->SetProperty(CTabulatureNoteChunk::kFret, kFrets[n]);
        }
      }
  }
  Grid grid;
};

// The finishing pass of a recognised part: every tablature bar's values from its spacing,
// then the notation staff's rhythm copied onto it.
void BM_RefineTablatureStaves(benchmark::State& state) {
  TablaturePair pair(static_cast<int32_t>(state.range(0)));
  pair.FillTablature();
  for (auto _ : state) pair.grid.manager.RefineTablatureStaves();
  // The tablature took the notation's eighths.
  CMeasure* last = pair.grid.manager.GetStaff(1)->GetMeasureAt(static_cast<int32_t>(state.range(0)) - 1);
  auto* event = static_cast<CVerticalEventChunk*>(last->FindNextChunk(nullptr, CVerticalEventChunk::kTag));
  if (!event || !event->GetVoiceChunk(0) || event->GetVoiceChunk(0)->GetDurationCode() != 5)
    state.SkipWithError("the rhythm was not copied");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RefineTablatureStaves)->Arg(1000)->Unit(benchmark::kMillisecond);

// A staff of chords turned into tablature: each stem's keys onto strings and frets, the
// fingering of every chord.
void BM_ConvertStaffToTablature(benchmark::State& state) {
  const auto bars = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto pair = std::make_unique<TablaturePair>(bars);
    CStaff* notation = pair->grid.manager.GetStaff(0);
    for (int32_t c = 0; c < bars; ++c) notation->GetMeasureAt(c)->SetLineCount(6);
    std::vector<CVerticalEventChunk*> events;
    for (int32_t c = 0; c < bars; ++c) {
      CMeasure* m = notation->GetMeasureAt(c);
      for (CMeasureChunk* e = m->FindNextChunk(nullptr, CVerticalEventChunk::kTag); e;
           e = m->FindNextChunk(e, CVerticalEventChunk::kTag))
        events.push_back(static_cast<CVerticalEventChunk*>(e));
    }
    state.ResumeTiming();
    for (CVerticalEventChunk* event : events) event->ConvertStemsUndoable(nullptr, true);
    state.PauseTiming();
    pair.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * bars);
}
BENCHMARK(BM_ConvertStaffToTablature)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
