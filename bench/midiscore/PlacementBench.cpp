// Placing the voices and accidentals of vertical events, on scores converted from MIDI: the
// generated song of the conversion benchmark (one voice a staff, about two events in five with
// an accidental) and the corpus files (up to four voices). Each run places every event of the
// score again:
//   BM_PlaceEachEvent: one event at a time, as after a user's edit (no batch open);
//   BM_PlaceInBatches: each measure's events marked inside a batch and placed when it closes,
//   as a measure filled by the conversion.
// Counters: events placed per run and nanoseconds an event.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "GeneratedSong.h"
#include "base/ProgressJob.h"
#include "midi/file/MidiFileReader.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "score/model/DeferredLayout.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"

namespace {

using midiscore_bench::Conversion;

// A converted score and its events, measure by measure.
struct Placed {
  std::vector<std::unique_ptr<Conversion>> conversions;
  std::vector<std::vector<CVerticalEventChunk*>> measures;
  size_t events = 0;
};

bool ConvertInto(Placed& placed, const std::vector<uint8_t>& bytes) {
  auto c = std::make_unique<Conversion>();
  CMidiFileReader reader("bench.mid");
  if (!reader.ReadBytes(c->song.get(), bytes.data(), bytes.size())) return false;
  MidiToScoreOptions options;
  options.startGrid = options.durationGrid = c->song->GetDivision() / 4;
  options.lengthSource = 0;
  options.lengthFix = 2;
  options.maxVoice = 3;
  options.columnsPerLine = 3;
  MidiScoreConversionReport report;
  if (ConvertMidiSongToScore(*c->song, options, *c->score, &report) != 1) return false;
  for (CPart* part : c->score->GetParts()) {
    CSystemManager* grid = part->GetSystemManager();
    for (int32_t s = 0; s < grid->GetStaffCount(); ++s) {
      CStaff* staff = grid->GetStaff(s);
      for (int32_t m = 0; m < staff->GetMeasureCount(); ++m) {
        std::vector<CVerticalEventChunk*> events;
        staff->GetMeasureAt(m)->CollectVerticalEvents(events);
        placed.events += events.size();
        placed.measures.push_back(std::move(events));
      }
    }
  }
  placed.conversions.push_back(std::move(c));
  return true;
}

// The scores are kept to the end of the process and not destroyed (their measures use
// thread-local work lists that are gone by the time statics are destroyed).
const Placed& Generated() {
  static const Placed& placed = *[] {
    g_runJobsInline = true;
    auto* p = new Placed;
    ConvertInto(*p, midiscore_bench::GenerateSong(100));
    return p;
  }();
  return placed;
}

const Placed& Corpus() {
  static const Placed& placed = *[] {
    g_runJobsInline = true;
    auto* p = new Placed;
    const std::filesystem::path folder = std::filesystem::path(CANT_SOURCE_DIR) / ".." / "shared" / "corpus" / "midi";
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
      if (entry.path().extension() == ".mid") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      ConvertInto(*p, bytes);
    }
    return p;
  }();
  return placed;
}

const Placed& Source(int64_t which) { return which == 0 ? Generated() : Corpus(); }

void Report(benchmark::State& state, const Placed& placed) {
  state.counters["events"] = static_cast<double>(placed.events);
  state.counters["ns_per_event"] = benchmark::Counter(static_cast<double>(placed.events),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
  state.SetLabel(state.range(0) == 0 ? "generated 100 bars" : "corpus");
}

void BM_PlaceEachEvent(benchmark::State& state) {
  const Placed& placed = Source(state.range(0));
  if (placed.events == 0) {
    state.SkipWithError("no events (corpus missing?)");
    return;
  }
  for (auto _ : state)
    for (const auto& measure : placed.measures)
      for (CVerticalEventChunk* event : measure) event->Relayout();
  Report(state, placed);
}

void BM_PlaceInBatches(benchmark::State& state) {
  const Placed& placed = Source(state.range(0));
  if (placed.events == 0) {
    state.SkipWithError("no events (corpus missing?)");
    return;
  }
  for (auto _ : state)
    for (const auto& measure : placed.measures) {
      score_model::DeferredLayoutScope batch;
      for (CVerticalEventChunk* event : measure) event->Relayout();
    }
  Report(state, placed);
}

BENCHMARK(BM_PlaceEachEvent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaceInBatches)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
