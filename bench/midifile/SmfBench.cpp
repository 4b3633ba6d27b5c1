// Reading every song of the openttd-openmsx package (format-1 files of a few hundred
// kilobytes in all), held in memory, through the MIDI file reader's byte layer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "midi/file/SmfParser.h"

namespace {

std::vector<std::vector<uint8_t>> LoadSongs() {
  std::vector<std::vector<uint8_t>> songs;
  const std::filesystem::path dir = "/usr/share/games/openttd/baseset/openmsx";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() != ".mid") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    songs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return songs;
}

void BM_ParseOpenmsx(benchmark::State& state) {
  static const std::vector<std::vector<uint8_t>> songs = LoadSongs();
  if (songs.empty()) {
    state.SkipWithError("openttd-openmsx is not installed");
    return;
  }
  int64_t bytes = 0;
  int64_t notes = 0;
  cant::smf::File file;
  for (auto _ : state) {
    for (const auto& song : songs) {
      const cant::smf::Result result = cant::smf::Parse(song.data(), song.size(), file);
      if (!result.ok) {
        state.SkipWithError("a song failed to read");
        return;
      }
      bytes += static_cast<int64_t>(song.size());
      for (const auto& t : file.tracks) notes += t.noteCount;
    }
    benchmark::DoNotOptimize(file.events.data());
  }
  state.SetBytesProcessed(bytes);
  state.counters["notes/s"] = benchmark::Counter(static_cast<double>(notes), benchmark::Counter::kIsRate);
  state.counters["files"] = static_cast<double>(songs.size());
}
BENCHMARK(BM_ParseOpenmsx)->Unit(benchmark::kMicrosecond);

}  // namespace

#ifdef CANT_BENCH_WITH_MODEL
#include <atomic>

#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/ModelSeams.h"

namespace {

class BenchDocument : public IMidiDocument {
 public:
  BenchDocument() : instruments(this) {}
  CMidiInstrumentList* GetInstrumentList() override { return &instruments; }
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &counter; }
  CUndoTransaction* GetUndoTransaction() override { return nullptr; }
  bool HasMidiView() override { return false; }
  void UpdateMidiViews(void*, int32_t, CHint*) override {}
  std::atomic<uint32_t> counter{1};
  CMidiInstrumentList instruments;
};

// The same songs read all the way into the MIDI model (parts, systems, measures, notes
// split at bar lines).
void BM_ReadOpenmsxIntoModel(benchmark::State& state) {
  static const std::vector<std::vector<uint8_t>> songs = LoadSongs();
  if (songs.empty()) {
    state.SkipWithError("openttd-openmsx is not installed");
    return;
  }
  int64_t bytes = 0;
  int64_t notes = 0;
  for (auto _ : state) {
    for (const auto& song : songs) {
      BenchDocument document;
      {
        CMidi midi;
        midi.SetDocument(&document);
        document.instruments.SetCMidi(&midi);
        CMidiFileReader reader("");
        if (!reader.ReadBytes(&midi, song.data(), song.size())) {
          state.SkipWithError("a song failed to read");
          return;
        }
        bytes += static_cast<int64_t>(song.size());
        for (const auto& t : reader.GetParsedFile().tracks) notes += t.noteCount;
      }
      document.instruments.DeleteAll();
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["notes/s"] = benchmark::Counter(static_cast<double>(notes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadOpenmsxIntoModel)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
