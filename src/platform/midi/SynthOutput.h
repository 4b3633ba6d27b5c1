#pragma once
// The built-in General MIDI synthesiser (FluidSynth with a SoundFont) as an output.
//
// Messages are queued with their due time and applied at the sample that time falls on
// while the synthesiser renders. Rendering runs either on an audio thread of its own
// (ALSA playback when a device opens, else a null sink paced by the clock) or when the
// owner asks for it (offline rendering, where the clock follows the rendered frames).
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi/EngineTypes.h"

namespace cant::midi {

class SynthOutput : public IMidiOutput {
 public:
  enum class Mode { Realtime, Offline };
  // The synthesiser's output gain. It leaves headroom for the loudest songs: FluidSynth's
  // chorus (on while playing in real time, at its default level) nearly doubles their peaks,
  // and a sample beyond full scale is clipped on its way to the sound card or file.
  static constexpr double kGain = 0.125;
  // Gives FluidSynth settings (a fluid_settings_t) the rate, gain and effects the
  // synthesiser uses in `mode`.
  static void ApplySettings(void* settings, int sampleRate, Mode mode);
  // Null (with the reason in `error`) when FluidSynth or the SoundFont cannot be loaded.
  // Realtime plays through the ALSA device `device` when it opens.
  static std::shared_ptr<SynthOutput> Create(const std::string& soundFont, int sampleRate, IEngineClock* clock,
                                             Mode mode, std::string* error, const std::string& device = "default");
  ~SynthOutput() override;

  void Send(uint32_t message, int64_t dueUs, int32_t tick, int32_t port) override;
  void Silence() override;

  // Offline: renders every frame up to the clock time `us` (frames counted from the clock's
  // zero) and hands them to the taps.
  void RenderUntil(int64_t us);
  // Receives every rendered block (interleaved stereo float), on the rendering thread.
  using Tap = std::function<void(const float* frames, int count)>;
  void SetTap(Tap tap);
  int SampleRate() const { return m_rate; }
  int64_t RenderedFrames() const;
  // True when the realtime loop plays through an ALSA device (false: the null sink).
  bool HasAudioDevice() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_alsa != nullptr;
  }
  // Frames of delay between a message's due time and its sample on the realtime loop.
  int LatencyFrames() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_latencyFrames;
  }
  // How many times the null sink has gone to rest for lack of anything to render.
  int64_t RestCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_rests;
  }
  // The synthesiser renders on its own audio thread (a device or the null sink).
  bool IsRealtime() const { return m_mode == Mode::Realtime; }

 private:
  SynthOutput() = default;
  struct Pending {
    int64_t frame;
    uint32_t message;
    uint64_t order;
  };
  void ApplyMessage(uint32_t message);
  void RenderBlock(float* out, int frames);
  void AudioLoop();
  // Null sink with nothing to render: waits for a message, a silence, a tap or the end, then
  // moves the rendered frames on to the clock's (false: the output is closing).
  bool RestUntilWork();
  // Realtime with a device: measures the frame being heard against the clock, from the frames
  // the device holds queued, and follows it.
  void TrackDevice(int64_t queued);

  IEngineClock* m_clock = nullptr;
  Mode m_mode = Mode::Offline;
  int m_rate = 44100;
  int m_latencyFrames = 0;
  void* m_settings = nullptr;  // fluid_settings_t
  void* m_synth = nullptr;     // fluid_synth_t
  void* m_alsa = nullptr;      // snd_pcm_t

  mutable std::mutex m_lock;
  std::vector<Pending> m_pending;  // kept sorted by frame, then order
  uint64_t m_order = 0;
  int64_t m_frame = 0;  // frames rendered
  bool m_silence = false;
  uint64_t m_silenceOrder = 0;
  int64_t m_originFrame = 0;  // clock frame of rendered frame 0 (realtime)
  int64_t m_lastActiveFrame = 0;  // realtime: the last frame rendered with voices or events
  Tap m_tap;
  bool m_tapSet = false;  // under m_lock: whether m_tap is set
  std::mutex m_renderLock;
  std::condition_variable m_work;  // with m_lock: a message, a silence, a tap or the end
  int64_t m_rests = 0;  // times the null sink went to rest

  std::thread m_thread;
  bool m_quit = false;
};

// Silences the ALSA library's own error printing (once per process).
void SilenceAlsaErrors();

}  // namespace cant::midi
