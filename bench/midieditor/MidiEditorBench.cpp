// The MIDI editor's refreshes on large songs: refilling the event list of a track of 20,000
// events, and rebuilding the playback console with 64 channel strips.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdint>
#include <memory>
#include <vector>

#include "ReaderFixture.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midieditor/console/MidiConsoleWindow.h"
#include "midieditor/eventlist/MidiEventListBox.h"

namespace {

// Appends v with its highest byte first, the order MIDI files use: the shifts 24, 16, 8 and 0 turn
// 0x01020304 into 01 02 03 04.
void Be32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// A format-1 file: an empty conductor track, then `tracks` tracks of `notes` eighth notes
// each, track t on channel t % 16 (ten, the drums, skipped).
std::vector<uint8_t> MakeSong(int tracks, int notes) {
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  // The track count includes the conductor track: 64 tracks give 65, written as the bytes 00 41.
  file.push_back(static_cast<uint8_t>((tracks + 1) >> 8));
  file.push_back(static_cast<uint8_t>(tracks + 1));
  file.push_back(0x01);
  file.push_back(0xE0);  // 480 ticks a quarter
  // Takes a finished body, because the chunk's length has to be written ahead of its contents.
  auto chunk = [&](const std::vector<uint8_t>& body) {
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    Be32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
  };
  chunk({0x00, 0xFF, 0x2F, 0x00});
  for (int t = 0; t < tracks; ++t) {
    // The channel runs through 15 values and jumps over index 9: t = 8 gives 8, t = 9 gives 10, t
    // = 14 gives 15 and t = 15 starts again at 0.
    const uint8_t channel = static_cast<uint8_t>(t % 15 < 9 ? t % 15 : t % 15 + 1);
    std::vector<uint8_t> body;
    for (int n = 0; n < notes; ++n) {
      const uint8_t key = static_cast<uint8_t>(48 + n % 24);
      body.insert(body.end(), {0x00, static_cast<uint8_t>(0x90 | channel), key, 90});
      // The variable-length delta 81 70 is 1 * 128 + 112 = 240. The next note-on has delta 0, so a
      // note starts on the tick where the one before it ends.
      body.insert(body.end(), {0x81, 0x70, static_cast<uint8_t>(0x80 | channel), key, 0});  // 240 ticks
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    chunk(body);
  }
  return file;
}

void BM_EventListRefill(benchmark::State& state) {
  cant::test::ReaderSong s;
  // 10,000 notes make 20,000 events, a note-on and a note-off for each. Building and reading them
  // stays outside the timed loop.
  const std::vector<uint8_t> bytes = MakeSong(1, 10000);
  CMidiFileReader reader("bench.mid");
  if (!reader.ReadBytes(s.song.get(), bytes.data(), bytes.size())) {
    state.SkipWithError("song not read");
    return;
  }
  CMidiEventListBox box;
  box.SetTrack(s.song->GetPart(0)->GetTrack(1));
  box.SetFilterBits(CMidiEventListBox::kFilterNoteOff, true);
  for (auto _ : state) {
    box.RefillList();
    benchmark::DoNotOptimize(box.GetRowCount());
  }
  state.counters["rows"] = box.GetRowCount();
}
BENCHMARK(BM_EventListRefill)->Unit(benchmark::kMillisecond);

void BM_ConsoleReload(benchmark::State& state) {
  cant::test::ReaderSong s;
  const std::vector<uint8_t> bytes = MakeSong(64, 8);
  CMidiFileReader reader("bench.mid");
  if (!reader.ReadBytes(s.song.get(), bytes.data(), bytes.size())) {
    state.SkipWithError("song not read");
    return;
  }
  // Declared after the song, so the window is destroyed while the song it was given still exists.
  CMidiConsoleWindow console;
  console.SetMidi(s.song.get());
  for (auto _ : state) {
    console.Reload();
    benchmark::DoNotOptimize(console.GetStripCount());
  }
  state.counters["strips"] = console.GetStripCount();
}
BENCHMARK(BM_ConsoleReload)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin when QApplication is constructed, so the variable has to be set
  // before that. Any value already in the environment is replaced.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
