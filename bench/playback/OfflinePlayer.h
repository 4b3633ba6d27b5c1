#pragma once
// Plays a song offline through the product's playback classes (playback window, device
// manager, player, sequencer, engine) on a simulated clock: the synthesiser renders into a
// WAV file and a capture records every message. Shared by the harness and the benchmarks.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/PropertiesOwner.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "platform/midi/CaptureOutput.h"
#include "platform/midi/MidiEngine.h"
#include "platform/midi/SynthOutput.h"
#include "platform/midi/WavWriter.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/TimerBinding.h"
#include "playback/vst/NativeSoundsPlayer.h"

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

// Where the harness plays: the built-in synthesiser (port 0) by default, or the output port
// of the given name; with a plug-in chain (setting 1824's paths) the "VST plugins" output
// exists, and when it is the one played its sound is what the WAV file holds.
struct OfflineOutput {
  std::string portName;
  std::vector<std::string> plugins;
};

class OfflinePlayer {
 public:
  explicit OfflinePlayer(bool sound, OfflineOutput output = {}) : m_sound(sound), m_output(std::move(output)) {
    if (!m_output.plugins.empty()) {
      std::string chain;
      for (const std::string& p : m_output.plugins) chain += p + "\n";
      m_settings.CreateInternalSet(false);
      m_settings.AddString(cant::vst::kPluginChainSetting, false, chain, false);
      cant::SetAppProperties(&m_settings);
      cant::vst::InstallNativeSoundsPlayer();
      // Offline from the start: a profile that enables the output opens the player at once.
      cant::vst::SetPlayerOutputOptions({true, std::string()});
    }
    capture = std::make_shared<cant::midi::CaptureOutput>();
    UseOfflineTimerEngine(&clock, capture, m_sound && m_output.portName.empty());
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
    if (!m_output.plugins.empty()) {
      cant::vst::SetPlayerOutputOptions({});
      SetCustomMidiOutCallbacks({});
      cant::SetAppProperties(nullptr);
    }
  }
  // Finds the named output port, which Play then plays through alone; false when there is
  // none of that name.
  bool SelectOutput() {
    if (m_output.portName.empty()) return true;
    for (const CMidiDeviceEntry& e : devices->GetOutputs())
      if (e.GetName() == m_output.portName) {
        m_outputMask = e.GetPortMask();
        return true;
      }
    return false;
  }
  // The wall time each plug-in block took to render (offline through plug-ins).
  std::vector<double> pluginBlockUs;
  // The clock time at which the plug-in player started (its WAV file's first sample).
  double PluginStartMs() const { return m_pluginStartMs; }
  // Plays the song to its end; writes the WAV file when a path is given. The result is
  // the song's length in seconds of the clock.
  double Play(const std::string& wavPath, int64_t stepMs = 5) {
    cant::midi::MidiEngine* engine = GetTimerEngine();
    cant::midi::WavWriter writer;
    const bool plugins = !m_output.portName.empty();
    // The plug-ins get each message stamped with the clock of its delivery: 1 ms steps.
    if (plugins) stepMs = 1;
    if (plugins) {
      // The player opens with the port, rendering into the WAV file on this clock (one the
      // profile opened already is closed first).
      if (m_outputMask == 0 && !SelectOutput()) return 0;
      devices->SetOutputMask(1);
      cant::vst::SetPlayerOutputOptions({true, m_sound ? wavPath : std::string()});
      devices->SetOutputMask(m_outputMask);
    }
    if (m_sound && !plugins && !wavPath.empty()) {
      cant::midi::SynthOutput* synth = engine->Synth();
      if (synth && writer.Open(wavPath, synth->SampleRate()))
        synth->SetTap([&writer](const float* f, int n) { writer.Write(f, n); });
    }
    const int64_t start = clock.NowUs();
    song->StartPlayback();
    int64_t tail = 2000;  // let the last notes ring out (offline plug-ins render a block late)
    while (playback->IsPlaying() || tail > 0) {
      if (!playback->IsPlaying()) tail -= stepMs;
      clock.AdvanceUs(stepMs * 1000);
      engine->Process();
      QCoreApplication::processEvents();
      if (plugins) {
        const cant::vst::CNativeSoundsPlayer* player = cant::vst::GetNativeSoundsPlayer();
        if (player) m_pluginStartMs = player->GetStartMs();
        const uint64_t before = player ? player->GetBlocksRendered() : 0;
        const auto t0 = std::chrono::steady_clock::now();
        cant::vst::RenderNativeSoundsUntil(clock.NowUs());
        // Each call renders at most one block (1 ms steps, 20 ms blocks): its time is the
        // block's.
        if (player && player->GetBlocksRendered() > before)
          pluginBlockUs.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
      } else if (m_sound) {
        engine->RenderSynthUntil(clock.NowUs());
      }
    }
    if (m_sound && !plugins && engine->Synth()) engine->Synth()->SetTap(nullptr);
    writer.Close();
    // The player closes with the ports (its WAV file is complete then).
    if (plugins) devices->SetOutputMask(0);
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
  OfflineOutput m_output;
  IPropertiesOwner m_settings;
  double m_pluginStartMs = 0;
  uint32_t m_outputMask = 0;
};

}  // namespace cant::bench
