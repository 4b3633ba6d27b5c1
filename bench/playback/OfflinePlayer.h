#pragma once
// Plays a song offline through the product's playback classes (playback window, device
// manager, player, sequencer, engine) on a simulated clock: the synthesiser renders into a
// WAV file and a capture records every message. Shared by the harness and the benchmarks.
#include <QCoreApplication>
#include <cstdio>
#include <memory>
#include <string>

#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "platform/midi/CaptureOutput.h"
#include "platform/midi/MidiEngine.h"
#include "platform/midi/SynthOutput.h"
#include "platform/midi/WavWriter.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/TimerBinding.h"

namespace cant::bench {

class HarnessDocument : public IMidiDocument {
 public:
  HarnessDocument() : instruments(this) {}
  CMidiInstrumentList* GetInstrumentList() override { return &instruments; }
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &counter; }
  CUndoTransaction* GetUndoTransaction() override { return nullptr; }
  bool HasMidiView() override { return false; }
  void UpdateMidiViews(void*, int32_t, CHint*) override {}
  std::atomic<uint32_t> counter{100};
  CMidiInstrumentList instruments;
};

class OfflinePlayer {
 public:
  explicit OfflinePlayer(bool sound) : m_sound(sound) {
    capture = std::make_shared<cant::midi::CaptureOutput>();
    UseOfflineTimerEngine(&clock, capture, m_sound);
    playback = std::make_unique<CMidiPlayback>();
    devices = std::make_unique<CMidiDeviceManager>();
    song = std::make_unique<CMidi>();
    song->SetDocument(&document);
    document.instruments.SetCMidi(song.get());
  }
  ~OfflinePlayer() {
    song->ReleasePlayer();
    song.reset();
    document.instruments.DeleteAll();
    devices.reset();
    playback.reset();
    SetTimerEngineFactory(nullptr);
  }
  // Plays the song to its end; writes the WAV file when a path is given. The result is
  // the song's length in seconds of the clock.
  double Play(const std::string& wavPath, int64_t stepMs = 5) {
    cant::midi::MidiEngine* engine = GetTimerEngine();
    cant::midi::WavWriter writer;
    if (m_sound && !wavPath.empty()) {
      cant::midi::SynthOutput* synth = engine->Synth();
      if (synth && writer.Open(wavPath, synth->SampleRate()))
        synth->SetTap([&writer](const float* f, int n) { writer.Write(f, n); });
    }
    const int64_t start = clock.NowUs();
    song->StartPlayback();
    int64_t tail = 2000;  // let the last notes ring out
    while (playback->IsPlaying() || tail > 0) {
      if (!playback->IsPlaying()) tail -= stepMs;
      clock.AdvanceUs(stepMs * 1000);
      engine->Process();
      QCoreApplication::processEvents();
      if (m_sound) engine->RenderSynthUntil(clock.NowUs());
    }
    if (m_sound && engine->Synth()) engine->Synth()->SetTap(nullptr);
    writer.Close();
    return static_cast<double>(clock.NowUs() - start) / 1e6;
  }
  bool WriteCapture(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "# clock ms, tick, port, message\n");
    for (const auto& e : capture->Entries())
      std::fprintf(f, "%.3f %d %d %06X\n", e.ms, e.tick, e.port, e.message);
    return std::fclose(f) == 0;
  }

  cant::midi::SimulatedClock clock;
  std::shared_ptr<cant::midi::CaptureOutput> capture;
  std::unique_ptr<CMidiPlayback> playback;
  std::unique_ptr<CMidiDeviceManager> devices;
  HarnessDocument document;
  std::unique_ptr<CMidi> song;

 private:
  bool m_sound;
};

}  // namespace cant::bench
