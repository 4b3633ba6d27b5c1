// Playback speed goals: lateness of the scheduler on the real clock, offline rendering
// speed, and the processor time of playing a song in real time to the null sink.
#include <benchmark/benchmark.h>
#include "BuildPaths.h"
#include <sys/resource.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "OfflinePlayer.h"
#include "midibridge/LongScore.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/file/MidiFileReader.h"
#include "platform/midi/MidiEngine.h"

namespace {

using cant::midi::MidiEngine;
using cant::midi::TimerRecord;

// Builds the Qt application on the first call and hands the same one back afterwards. It is not
// deleted, so it lasts as long as the process.
QCoreApplication* App() {
  // QCoreApplication keeps references to argc and argv, so both must live as long as the
  // application. As plain locals they would dangle after the return.
  static int argc = 1;
  static char name[] = "bench_playback";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app;
}

const std::string kSong = std::string(CANTORELLE_SOURCE_DIR) + "/tests/data/midi/moo_redfarn.mid";

// Records when each message actually went out, against when it was due.
class LatenessProbe : public cant::midi::IMidiOutput {
 public:
  // Only a reference to the clock is kept, so the clock must outlive every Send.
  explicit LatenessProbe(const cant::midi::IEngineClock& clock) : m_clock(clock) {}
  // Stores the clock's time minus the due time: a message due at 5000 us and sent at 5120 us adds
  // 120, and a negative entry would mean it went out early. The lock keeps concurrent senders from
  // corrupting the vector.
  void Send(uint32_t, int64_t dueUs, int32_t, int32_t) override {
    std::lock_guard<std::mutex> g(m_lock);
    late.push_back(m_clock.NowUs() - dueUs);
  }
  std::vector<int64_t> late;

 private:
  const cant::midi::IEngineClock& m_clock;
  std::mutex m_lock;
};

// User plus system time of the whole process, every thread included, so work on engine threads
// counts too. For example 2 s user, 1 s system and 600,000 + 700,000 us give 4.3 s.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Queues all 10,000 messages before the timer starts, so that filling the buffer cannot delay
// them, then waits for the buffer to empty and reads the probe's figures. Synthesiser and
// sequencer are both off, which leaves the scheduler itself to be measured.
void BM_SchedulerLateness(benchmark::State& state) {
  for (auto _ : state) {
    cant::midi::EngineOptions o;
    o.synthMode = cant::midi::EngineOptions::SynthMode::None;
    o.useSequencer = false;
    MidiEngine engine(o);
    engine.InitializeDll(nullptr);
    auto probe = std::make_shared<LatenessProbe>(engine.Clock());
    engine.AddMonitor(probe);
    const uint32_t buffer = engine.AllocCircularBuffer(16384);
    engine.MidiMessage(0x88u << 24 | 7680u << 8, 1);  // a tick of 0.26 ms
    for (int i = 0; i < 10000; ++i) {
      TimerRecord r;
      // One message per tick, from tick 200 to tick 10199. The 200 ticks ahead of the first one
      // give about 52 ms of lead at 0.26 ms a tick.
      r.tick = 200 + i;
      // A short MIDI message packed low byte first: status 0x90, note, velocity 100. For i = 0
      // this is 0x643C90; the notes run from 60 to 83 and then start over.
      r.forward = 0x90u | (60u + i % 24) << 8 | 100u << 16;
      engine.PutEvent(buffer, &r);
    }
    engine.StartTimer(1, 0, 0, -1, 0, nullptr, buffer, 0, 1);
    while (engine.IsBufEmpty(buffer) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    engine.StopTimer();
    std::vector<int64_t> late = probe->late;
    // Once sorted, a percentile is just a position: of 10,000 entries the median is entry 5000 and
    // the 99th percentile entry 9900.
    std::sort(late.begin(), late.end());
    state.counters["events"] = static_cast<double>(late.size());
    state.counters["median_us"] = static_cast<double>(late[late.size() / 2]);
    state.counters["p99_us"] = static_cast<double>(late[late.size() * 99 / 100]);
    state.counters["max_us"] = static_cast<double>(late.back());
  }
}
BENCHMARK(BM_SchedulerLateness)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OfflineRender(benchmark::State& state) {
  App();
  for (auto _ : state) {
    cant::bench::OfflinePlayer player(true);
    CMidiFileReader reader(kSong);
    if (!reader.ReadFile(player.song.get())) {
      state.SkipWithError("cannot read the corpus song");
      return;
    }
    player.devices->GetOutputs();
    GetTimerEngine()->Synth();  // the SoundFont loads before the clock starts
    // Only x_realtime leaves the set-up out. The time the benchmark itself reports covers the
    // whole loop body, reading the song included.
    const auto t0 = std::chrono::steady_clock::now();
    const double seconds = player.Play("");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["audio_s"] = seconds;
    // Seconds of sound per second of work: 120 s rendered in 4 s gives 30.
    state.counters["x_realtime"] = seconds / wall;
  }
}
BENCHMARK(BM_OfflineRender)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// abc-araber.mid through Debian's Kars instrument (dpf-plugins-vst), offline on one core:
// the speed against real time, and each 20 ms block's rendering time.
void BM_OfflineRenderThroughKars(benchmark::State& state) {
  App();
  const std::string kars = "/usr/lib/vst/Kars-vst.so";
  if (!std::filesystem::exists(kars)) {
    state.SkipWithError("install dpf-plugins-vst (scripts/deps)");
    return;
  }
  for (auto _ : state) {
    cant::bench::OfflinePlayer player(true, {"VST plugins", {kars}});
    CMidiFileReader reader(std::string(CANTORELLE_SOURCE_DIR) + "/tests/data/midi/abc-araber.mid");
    // The output is chosen before the song is read, and a failure there skips the reading
    // altogether.
    if (!player.SelectOutput() || !reader.ReadFile(player.song.get())) {
      state.SkipWithError("no plug-in output, or the song cannot be read");
      return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const double seconds = player.Play("");
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::vector<double> blocks = player.pluginBlockUs;
    std::sort(blocks.begin(), blocks.end());
    state.counters["audio_s"] = seconds;
    state.counters["x_realtime"] = seconds / wall;
    state.counters["blocks"] = static_cast<double>(blocks.size());
    // Without any blocks there is no entry to index and back() would be undefined, so the block
    // figures are then left out.
    if (!blocks.empty()) {
      state.counters["block_median_us"] = blocks[blocks.size() / 2];
      state.counters["block_p99_us"] = blocks[blocks.size() * 99 / 100];
      state.counters["block_max_us"] = blocks.back();
    }
  }
}
BENCHMARK(BM_OfflineRenderThroughKars)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Plays the song's first `seconds` on the real clock through the null sink.
void PlayRealtime(benchmark::State& state, bool synth) {
  App();
  for (auto _ : state) {
    // Installed ahead of the playback objects below, so that an engine made for them has these
    // options. The flag is captured by value.
    SetTimerEngineFactory([synth] {
      cant::midi::EngineOptions o;
      o.synthMode = synth ? cant::midi::EngineOptions::SynthMode::Realtime : cant::midi::EngineOptions::SynthMode::None;
      o.useSequencer = false;
      return std::make_unique<MidiEngine>(o);
    });
    {
      // Declaration order matters: locals are destroyed in reverse, so the document goes before
      // the device manager, and the playback object goes last.
      auto playback = std::make_unique<CMidiPlayback>();
      auto devices = std::make_unique<CMidiDeviceManager>();
      cant::bench::HarnessDocument document;
      auto song = std::make_unique<CMidi>();
      song->SetDocument(&document);
      document.instruments.SetCMidi(song.get());
      CMidiFileReader reader(kSong);
      if (!reader.ReadFile(song.get())) {
        state.SkipWithError("cannot read the corpus song");
        return;
      }
      if (synth) GetTimerEngine()->Synth();  // loaded before measuring
      // The harness's own loop (and an idle synthesiser) without playing, to subtract.
      double base0 = CpuSeconds();
      const auto b0 = std::chrono::steady_clock::now();
      while (std::chrono::steady_clock::now() - b0 < std::chrono::seconds(3)) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // Processor seconds per wall second while nothing plays: 0.15 s used over 3 s gives 0.05,
      // reported as 5 percent.
      const double idle = (CpuSeconds() - base0) / std::chrono::duration<double>(std::chrono::steady_clock::now() - b0).count();
      const double cpu0 = CpuSeconds();
      const auto t0 = std::chrono::steady_clock::now();
      song->StartPlayback();
      // The same event pumping and 5 ms sleep as in the idle loop, so that the loop's own cost
      // cancels out in the subtraction. Changing one loop means changing the other.
      while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10)) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      state.counters["cpu_percent"] = 100.0 * (CpuSeconds() - cpu0) / wall;
      state.counters["idle_percent"] = 100.0 * idle;
      // With 1.2 s of processor time over 10 s and an idle share of 0.05, cpu_percent is 12 and
      // this is 7.
      state.counters["playing_percent"] = 100.0 * ((CpuSeconds() - cpu0) / wall - idle);
      // Stopping comes after the counters are taken, so its cost is not part of them.
      song->StopPlayback();
      song->ReleasePlayer();
      // The song goes before the instruments, because its events refer to them.
      song.reset();
      document.instruments.DeleteAll();
    }
    SetTimerEngineFactory(nullptr);
  }
}
// The two variants differ only in the synthesiser, so the gap between their playing_percent
// figures is what it adds.
void BM_RealtimeSchedulerAndSynth(benchmark::State& state) { PlayRealtime(state, true); }
void BM_RealtimeSchedulerAlone(benchmark::State& state) { PlayRealtime(state, false); }
BENCHMARK(BM_RealtimeSchedulerAndSynth)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RealtimeSchedulerAlone)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Play pressed on a generated 100-page score (4 staves x 1,600 bars of beamed eighths, every
// fourth one staccato) whose MIDI form is built: the time from the start of playback to the
// first note-on at the output, the simulated clock advancing 1 ms per step.
void BM_PlayToFirstNoteOn(benchmark::State& state) {
  App();
  InstallScoreMidiBridge();
  EnableScoreMidiSync();
  // Built once, outside the loop; each iteration links it to a new player's song.
  cant::bench::LongScore source(1600, true);
  for (auto _ : state) {
    state.PauseTiming();
    // Held by pointer so that the player can be destroyed at a chosen point, while timing is
    // paused.
    auto owned = std::make_unique<cant::bench::OfflinePlayer>(false);
    cant::bench::OfflinePlayer& player = *owned;
    source.score.SetMidi(player.song.get());
    if (!BuildMidiFromScore(&source.score, player.song.get())) {
      state.SkipWithError("no MIDI form");
      return;
    }
    // Updates still pending from the build are worked off here, untimed, and not during the start
    // of playback.
    player.song->FlushPendingUpdates(true);
    player.devices->GetOutputs();
    MidiEngine* engine = GetTimerEngine();
    // Looks for status 0x9n on any channel with a non-zero velocity, since a note-on with velocity
    // 0 means note-off in MIDI: 0x643C92 counts, 0x003C92 does not.
    auto noteOn = [&] {
      for (const auto& e : player.capture->Entries())
        if ((e.message & 0xF0) == 0x90 && ((e.message >> 16) & 0x7F) != 0) return true;
      return false;
    };
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    player.song->StartPlayback();
    int32_t steps = 0;
    // Gives up after 10,000 steps, which is 10 s of simulated time, so a silent output cannot hang
    // the run.
    while (!noteOn() && steps < 10000) {
      // The clock moves first, so that Process sees the new time; Qt's queued events follow.
      player.clock.AdvanceUs(1000);
      engine->Process();
      QCoreApplication::processEvents();
      ++steps;
    }
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    state.counters["first_note_on_ms"] = wall;
    state.counters["clock_steps_ms"] = steps;
    if (!noteOn()) state.SkipWithError("no note-on reached the output");
    // The score outlives this iteration but the player's song does not, so the link is cut before
    // the player is freed.
    source.score.SetMidi(nullptr);
    owned.reset();
    state.ResumeTiming();
  }
  // The sync setting is global and would otherwise stay on for benchmarks run later in this
  // process.
  SetScoreMidiSync(false);
}
BENCHMARK(BM_PlayToFirstNoteOn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
