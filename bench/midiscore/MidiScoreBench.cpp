// MIDI into notation on a generated song: 16 tracks (the last on the percussion channel) of
// `bars` bars of 4/4, eight eighth notes a bar with slightly early and late starts, read
// from SMF bytes, then prepared (quantized to sixteenths) and converted with one voice or
// with four. Counters give the milliseconds of each phase and the peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <vector>

#include "GeneratedSong.h"
#include "base/ProgressJob.h"
#include "base/PropertiesOwner.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "score/tree/Score.h"
#include "score/tree/SystemManager.h"

namespace {

using midiscore_bench::Conversion;

using midiscore_bench::Bytes;
using midiscore_bench::GenerateSong;

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The process's resident memory now, in MB.
double ResidentMb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The process's CPU time in milliseconds (user and system).
double CpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BM_MidiToScore(benchmark::State& state) {
  const int32_t bars = static_cast<int32_t>(state.range(0));
  const int32_t maxVoice = static_cast<int32_t>(state.range(1)) - 1;
  const Bytes bytes = GenerateSong(bars);
  g_runJobsInline = true;
  double read = 0, prepare = 0, convert = 0;
  double readCpu = 0, prepareCpu = 0, convertCpu = 0, convertGrowth = 0;
  for (auto _ : state) {
    Conversion c;
    CMidi* song = c.song.get();
    CScore* score = c.score.get();
    const double c0 = CpuMs();
    const auto t0 = std::chrono::steady_clock::now();
    CMidiFileReader reader("bench.mid");
    if (!reader.ReadBytes(song, bytes.data(), bytes.size())) state.SkipWithError("read failed");
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = CpuMs();
    MidiToScoreOptions options;
    options.startGrid = options.durationGrid = 120;
    options.maxVoice = maxVoice;
    PrepareMidiForConversion(*song, options);
    const auto t2 = std::chrono::steady_clock::now();
    const double c2 = CpuMs();
    const double before = ResidentMb();
    CMidiScoreConverter converter(song, MidiScoreConversionContext{maxVoice, 0});
    converter.RunJob(nullptr, *score);
    const auto t3 = std::chrono::steady_clock::now();
    const double c3 = CpuMs();
    convertGrowth += ResidentMb() - before;
    read += Ms(t0, t1);
    prepare += Ms(t1, t2);
    convert += Ms(t2, t3);
    readCpu += c1 - c0;
    prepareCpu += c2 - c1;
    convertCpu += c3 - c2;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read_ms"] = read / n;
  state.counters["prepare_ms"] = prepare / n;
  state.counters["convert_ms"] = convert / n;
  state.counters["read_cpu_ms"] = readCpu / n;
  state.counters["prepare_cpu_ms"] = prepareCpu / n;
  state.counters["convert_cpu_ms"] = convertCpu / n;
  state.counters["convert_rss_mb"] = convertGrowth / n;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  g_runJobsInline = false;
}
// The floor the conversion stands on: the first touch of as much fresh memory as the
// conversion keeps (about 1.7 KB a note, 424 MB for 2,000 bars), in blocks of a vertical
// event's size. On a machine whose first touches are slow this alone is seconds.
void BM_FreshMemory(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) << 20;
  constexpr size_t kBlock = 904;
  for (auto _ : state) {
    std::vector<std::unique_ptr<char[]>> blocks;
    blocks.reserve(bytes / kBlock + 1);
    for (size_t done = 0; done < bytes; done += kBlock) {
      blocks.push_back(std::make_unique<char[]>(kBlock));
      benchmark::DoNotOptimize(blocks.back().get());
    }
  }
}
BENCHMARK(BM_FreshMemory)->Arg(424)->Unit(benchmark::kMillisecond)->Iterations(1);

// Arguments: bars, voices (1 or 4).
BENCHMARK(BM_MidiToScore)
    ->Args({100, 4})
    ->Args({400, 4})
    ->Args({2000, 1})
    ->Args({2000, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
