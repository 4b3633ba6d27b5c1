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
#include <algorithm>
#include <atomic>

#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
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
void ReadOpenmsx(benchmark::State& state, bool timeTeardown) {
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
        if (!timeTeardown) state.PauseTiming();
      }
      document.instruments.DeleteAll();
      if (!timeTeardown) state.ResumeTiming();
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["notes/s"] = benchmark::Counter(static_cast<double>(notes), benchmark::Counter::kIsRate);
}

// Reading and then destroying each song, as the figures of earlier rounds were taken.
void BM_ReadOpenmsxIntoModel(benchmark::State& state) { ReadOpenmsx(state, true); }
BENCHMARK(BM_ReadOpenmsxIntoModel)->Unit(benchmark::kMillisecond);

// Reading alone: destroying the song (a document closing) is left out of the time.
void BM_ReadOpenmsxIntoModelOnly(benchmark::State& state) { ReadOpenmsx(state, false); }
BENCHMARK(BM_ReadOpenmsxIntoModelOnly)->Unit(benchmark::kMillisecond);

// Files made here at sizes real files reach and beyond, to see that the time per note
// stays flat as they grow.
void PutVlq(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t buffer[5];
  int n = 0;
  buffer[n++] = v & 0x7F;
  while (v >>= 7) buffer[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
  while (n > 0) out.push_back(buffer[--n]);
}

void PutChunk(std::vector<uint8_t>& file, const char* id, const std::vector<uint8_t>& data) {
  file.insert(file.end(), id, id + 4);
  const auto n = static_cast<uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<uint8_t>(n >> shift));
  file.insert(file.end(), data.begin(), data.end());
}

std::vector<uint8_t> Header(uint16_t tracks, uint16_t division) {
  std::vector<uint8_t> file;
  PutChunk(file, "MThd", {0, 1, static_cast<uint8_t>(tracks >> 8), static_cast<uint8_t>(tracks),
                          static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)});
  return file;
}

// One bar of `notes` notes: a signature of 255/1 at division 480 makes one bar of 489,600
// ticks; four-note chords every 96 ticks, each chord released where the next one starts.
std::vector<uint8_t> OneBarFile(int notes) {
  std::vector<uint8_t> file = Header(1, 480);
  std::vector<uint8_t> t = {0x00, 0xFF, 0x58, 0x04, 255, 0, 24, 8};
  uint32_t pending = 0;
  const int chords = notes / 4;
  for (int c = 0; c <= chords; ++c) {
    for (int k = 0; k < 4 && c > 0; ++k) {
      PutVlq(t, pending);
      pending = 0;
      t.insert(t.end(), {0x80, static_cast<uint8_t>(48 + ((c - 1) * 5 + k * 4) % 40), 64});
    }
    for (int k = 0; k < 4 && c < chords; ++k) {
      PutVlq(t, pending);
      pending = 0;
      t.insert(t.end(), {0x90, static_cast<uint8_t>(48 + (c * 5 + k * 4) % 40), 90});
    }
    pending = 96;
  }
  t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
  PutChunk(file, "MTrk", t);
  return file;
}

// `tracks` tracks (track 0 the conductor with the signature) of `bars` bars of 4/4 at
// division 96, each playing two half notes a bar on its own channel.
std::vector<uint8_t> ManyBarsFile(int tracks, int bars) {
  std::vector<uint8_t> file = Header(static_cast<uint16_t>(tracks), 96);
  PutChunk(file, "MTrk", {0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8, 0x00, 0xFF, 0x2F, 0x00});
  for (int track = 1; track < tracks; ++track) {
    std::vector<uint8_t> t;
    const auto channel = static_cast<uint8_t>(track % 16);
    for (int n = 0; n < bars * 2; ++n) {
      const auto key = static_cast<uint8_t>(40 + (n * 7 + track) % 48);
      t.insert(t.end(), {0x00, static_cast<uint8_t>(0x90 | channel), key, 80});
      PutVlq(t, 192);
      t.insert(t.end(), {static_cast<uint8_t>(0x80 | channel), key, 64});
    }
    t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
    PutChunk(file, "MTrk", t);
  }
  return file;
}

// Reads the bytes into a song of a document of its own, as opening the file does; false with the
// reader's message when the file is refused. `notes` grows by the notes read.
bool ReadSongOnce(const std::vector<uint8_t>& bytes, int64_t& notes, std::string& error) {
  BenchDocument document;
  bool opened = false;
  {
    CMidi midi;
    midi.SetDocument(&document);
    document.instruments.SetCMidi(&midi);
    CMidiFileReader reader("");
    opened = reader.ReadBytes(&midi, bytes.data(), bytes.size());
    if (opened)
      for (const auto& t : reader.GetParsedFile().tracks) notes += t.noteCount;
    else
      error = reader.GetOpenErrorMessage();
  }
  document.instruments.DeleteAll();
  return opened;
}

void ReadIntoModel(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  int64_t notes = 0;
  std::string error;
  for (auto _ : state) {
    if (!ReadSongOnce(bytes, notes, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
  state.counters["notes/s"] = benchmark::Counter(static_cast<double>(notes), benchmark::Counter::kIsRate);
  // Seconds per note: flat when the reader is linear in the file.
  state.counters["s/note"] = benchmark::Counter(static_cast<double>(notes),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadOneBar(benchmark::State& state) { ReadIntoModel(state, OneBarFile(static_cast<int>(state.range(0)))); }
BENCHMARK(BM_ReadOneBar)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_ReadManyBars(benchmark::State& state) {
  ReadIntoModel(state, ManyBarsFile(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
}
BENCHMARK(BM_ReadManyBars)->Args({4, 1000})->Args({4, 8000})->Args({17, 1000})->Args({17, 8000})->Unit(benchmark::kMillisecond);

// `notes` notes held through many bars: one starts every eighth of a 4/4 bar (division 96)
// and each is released 80 bars later, so the reader keeps 64 bars of it (the cap on a held
// note), tied across every bar it reaches, and every bar holds some 500 pieces at its start.
// Each note has a channel and key of its own while it sounds. With `programBars` every bar
// opens with a program change as well. Track 0 is the conductor.
std::vector<uint8_t> HeldNotesFile(int notes, bool programBars) {
  struct Timed {
    uint32_t time;
    uint8_t bytes[3];
    uint8_t size;
  };
  constexpr uint32_t kBar = 384, kStep = kBar / 8, kHeld = kBar * 80;
  std::vector<Timed> events;
  const uint32_t last = static_cast<uint32_t>(notes) * kStep + kHeld;
  events.push_back({0, {0xB0, 7, 100}, 3});
  for (uint32_t at = 0; programBars && at <= last; at += kBar) events.push_back({at, {0xC0, 0, 0}, 2});
  for (int i = 0; i < notes; ++i) {
    const auto key = static_cast<uint8_t>(20 + i % 100);
    const auto channel = static_cast<uint8_t>((i / 100) % 8);
    const uint32_t start = static_cast<uint32_t>(i) * kStep;
    events.push_back({start + kHeld, {static_cast<uint8_t>(0x80 | channel), key, 64}, 3});
    events.push_back({start, {static_cast<uint8_t>(0x90 | channel), key, 90}, 3});
  }
  // (A release sorts in front of a note starting at its tick: it was listed first.)
  std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.time < b.time; });
  std::vector<uint8_t> t;
  uint32_t at = 0;
  for (const Timed& e : events) {
    PutVlq(t, e.time - at);
    at = e.time;
    t.insert(t.end(), e.bytes, e.bytes + e.size);
  }
  t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file = Header(2, 96);
  PutChunk(file, "MTrk", {0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8, 0x00, 0xFF, 0x2F, 0x00});
  PutChunk(file, "MTrk", t);
  return file;
}

void BM_ReadHeldNotes(benchmark::State& state) {
  ReadIntoModel(state, HeldNotesFile(static_cast<int>(state.range(0)), false));
}
BENCHMARK(BM_ReadHeldNotes)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_ReadHeldNotesProgramBars(benchmark::State& state) {
  ReadIntoModel(state, HeldNotesFile(static_cast<int>(state.range(0)), true));
}
BENCHMARK(BM_ReadHeldNotesProgramBars)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// Files the model fuzzing found far slower than any real song of their size (kept with the
// tests); a file the reader refuses is timed as far as the refusal.
void BM_ReadFuzzRepro(benchmark::State& state) {
  static const char* const kNames[] = {"midimodel-held-notes-cec23cd1.mid", "midimodel-slow-835937b7.mid"};
  const char* name = kNames[state.range(0)];
  std::ifstream in(std::filesystem::path(CANT_BENCH_FUZZ_REPRO_DIR) / name, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) {
    state.SkipWithError("the file is missing");
    return;
  }
  state.SetLabel(name);
  bool opened = false;
  int64_t notes = 0;
  std::string error;
  for (auto _ : state) opened = ReadSongOnce(bytes, notes, error);
  state.counters["opened"] = opened ? 1 : 0;
}
BENCHMARK(BM_ReadFuzzRepro)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The held-notes file (/0) beside the song it was made from (/1, a file of the corpus: the
// same size, tracks and notes). In the damaged file many notes of one track lose their
// note-offs and end with that track, whose end lies thousands of bars on: each is cut after
// CMidiFileReader::kMaxHeldBars bars, one tied piece a bar, and every track gets a measure
// in every bar up to that end. The counters give the model built (its events and
// measures), so that the time can be read per object as well as per file.
void BM_ReadHeldNotesBesideSong(benchmark::State& state) {
  const std::filesystem::path path = state.range(0) == 0
      ? std::filesystem::path(CANT_BENCH_FUZZ_REPRO_DIR) / "midimodel-held-notes-cec23cd1.mid"
      : std::filesystem::path(CANT_BENCH_CORPUS_DIR) / "ttsong_iii_imuh3.mid";
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) {
    state.SkipWithError("the file is missing");
    return;
  }
  state.SetLabel(path.filename().string());
  int64_t events = 0, measures = 0;
  {
    BenchDocument document;
    {
      CMidi midi;
      midi.SetDocument(&document);
      document.instruments.SetCMidi(&midi);
      CMidiFileReader reader("");
      if (!reader.ReadBytes(&midi, bytes.data(), bytes.size())) {
        state.SkipWithError(reader.GetOpenErrorMessage().c_str());
        return;
      }
      for (int32_t p = 0; p < midi.GetPartCount(); ++p)
        for (const CMidiSystem* s = midi.GetPart(p)->GetFirstSystem(); s; s = s->GetNext())
          for (size_t slot = 0; slot < s->GetSlotCount(); ++slot)
            if (const CMidiMeasure* m = s->GetMeasureAt(slot)) {
              ++measures;
              events += m->GetEventCount();
            }
    }
    document.instruments.DeleteAll();
  }
  int64_t notes = 0;
  std::string error;
  for (auto _ : state) ReadSongOnce(bytes, notes, error);
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
  state.counters["events"] = static_cast<double>(events);
  state.counters["measures"] = static_cast<double>(measures);
  state.counters["s/object"] = benchmark::Counter(static_cast<double>((events + measures) * state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadHeldNotesBesideSong)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
