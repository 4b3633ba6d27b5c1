// A 100-page score (4 staves x 2,000 bars, 8 events a bar, about 100,000 notes): loading it
// from a file into a finished score (no view), saving it, and paginating its part.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "LongScore.h"
#include "base/ProgressJob.h"
#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "files/ScoreFileLoader.h"
#include "files/ScoreFileWriter.h"
#include "render/Paginate.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"

namespace {

using BenchDocument = CDetachedScoreDocument;

void Setup() {
  static const bool done = [] {
    RegisterEventChunkClasses();
    RegisterMidiEventChunkClasses();
    RegisterSpanningClasses();
    score_tree::RegisterRecords();
    RegisterPartRecord();
    InstallPagination();
    g_runJobsInline = true;
    SetScoreFileMessageHandler([](uint32_t, const std::string&) {});
    return true;
  }();
  (void)done;
}

void BuildLongScore(CScore& score, BenchDocument& document) {
  score.SetDocument(&document);
  bench_long_score::Build(score, document.counter);
}

struct LongFile {
  LongFile() {
    Setup();
    BuildLongScore(score, document);
    path = (std::filesystem::temp_directory_path() / "cantorelle-bench-long.ruz").string();
    SaveScoreFile(score, path);
  }
  ~LongFile() { std::filesystem::remove(path); }
  BenchDocument document;
  CScore score;
  std::string path;
};

LongFile& File() {
  static LongFile file;
  return file;
}

// Heap bytes in use (glibc), for the footprint of a loaded score.
size_t HeapInUse() { return mallinfo2().uordblks; }

void BM_LoadLongScore(benchmark::State& state) {
  const std::string& path = File().path;
  // The first load's growth of the heap (the score objects' pool only grows then: later
  // loads reuse its blocks).
  static size_t scoreBytes = 0;
  // The time spent freeing the score (part of each iteration), reported on its own.
  double freeSeconds = 0;
  for (auto _ : state) {
    BenchDocument document;
    auto score = std::make_unique<CScore>();
    RuzStreamReader reader(path);
    reader.LoadFile();
    const size_t before = scoreBytes == 0 ? HeapInUse() : 0;
    if (!score->LoadRuz(&document, reader)) state.SkipWithError("the file did not load");
    if (scoreBytes == 0) scoreBytes = HeapInUse() - before;
    benchmark::DoNotOptimize(score->GetPartCount());
    const auto freeing = std::chrono::steady_clock::now();
    score.reset();
    freeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - freeing).count();
  }
  state.counters["free_ms"] = benchmark::Counter(freeSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.SetLabel(std::to_string(std::filesystem::file_size(path) / 1024) + " KiB");
  // The loaded score's heap, per note (the file's image is counted out).
  constexpr double notes = bench_long_score::kStaves * bench_long_score::kBars * bench_long_score::kEvents * 1.5;
  state.counters["bytes_per_note"] = double(scoreBytes) / notes;
}
BENCHMARK(BM_LoadLongScore)->Unit(benchmark::kMillisecond);

void BM_SaveLongScore(benchmark::State& state) {
  LongFile& file = File();
  const std::string path = file.path + ".saved";
  for (auto _ : state)
    if (!SaveScoreFile(file.score, path)) state.SkipWithError("the file was not saved");
  std::filesystem::remove(path);
}
BENCHMARK(BM_SaveLongScore)->Unit(benchmark::kMillisecond);

void BM_PaginateLongScore(benchmark::State& state) {
  LongFile& file = File();
  CPart* part = file.score.GetPart(0);
  for (auto _ : state) PaginatePart(*part, false);
  state.SetLabel(std::to_string(part->GetPageCount()) + " pages");
}
BENCHMARK(BM_PaginateLongScore)->Unit(benchmark::kMillisecond);

}  // namespace
