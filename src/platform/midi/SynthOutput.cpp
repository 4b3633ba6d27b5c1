#include "platform/midi/SynthOutput.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdlib>

namespace cant::midi {

namespace {

void QuietAlsaHandler(const char*, int, const char*, int, const char*, ...) {}
void QuietFluidLog(int, const char*, void*) {}

constexpr int kBlockFrames = 256;
// The sound card's buffer asked for: long enough that a busy machine rarely lets it run dry
// (each time it does the device starts over, and on some systems the sound server builds the
// stream anew).
constexpr unsigned kDeviceBufferUs = 60000;
// The frame being heard may drift from the clock's (the sound card keeps its own time, a
// device that ran dry starts over later): beyond this many milliseconds the clock's zero
// frame is measured again.
constexpr int kDriftMs = 10;

}  // namespace

void SilenceAlsaErrors() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&QuietAlsaHandler); });
}

std::shared_ptr<SynthOutput> SynthOutput::Create(const std::string& soundFont, int sampleRate, IEngineClock* clock,
                                                 Mode mode, std::string* error, const std::string& device) {
  static std::once_flag quiet;
  std::call_once(quiet, [] {
    fluid_set_log_function(FLUID_WARN, &QuietFluidLog, nullptr);
    fluid_set_log_function(FLUID_INFO, &QuietFluidLog, nullptr);
    fluid_set_log_function(FLUID_DBG, &QuietFluidLog, nullptr);
  });
  std::shared_ptr<SynthOutput> out(new SynthOutput());
  out->m_clock = clock;
  out->m_mode = mode;
  out->m_rate = sampleRate > 0 ? sampleRate : 44100;
  fluid_settings_t* settings = new_fluid_settings();
  if (!settings) {
    if (error) *error = "the synthesiser's settings could not be made";
    return nullptr;
  }
  out->m_settings = settings;
  ApplySettings(settings, out->m_rate, mode);
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (!synth) {
    if (error) *error = "the synthesiser could not be made";
    return nullptr;
  }
  out->m_synth = synth;
  if (fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED) {
    if (error) *error = "the SoundFont " + soundFont + " could not be loaded";
    return nullptr;
  }
  if (mode == Mode::Realtime) {
    SilenceAlsaErrors();
    snd_pcm_t* pcm = nullptr;
    snd_pcm_uframes_t bufferFrames = 0;
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) == 0) {
      snd_pcm_uframes_t periodFrames = 0;
      if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                             static_cast<unsigned>(out->m_rate), 1, kDeviceBufferUs) == 0 &&
          snd_pcm_get_params(pcm, &bufferFrames, &periodFrames) == 0) {
        out->m_alsa = pcm;
      } else {
        snd_pcm_close(pcm);
      }
    }
    // A message dispatched at its due time must still find its frame unrendered: the delay
    // covers what the device holds queued (its buffer, whatever size it granted) and a block.
    // Nobody hears the null sink: there a generous delay keeps every message on its sample.
    out->m_latencyFrames = out->m_alsa ? std::max<int>(out->m_rate * 45 / 1000,
                                                       static_cast<int>(bufferFrames) + 2 * kBlockFrames)
                                       : out->m_rate / 10;
    out->m_originFrame = clock->NowUs() * out->m_rate / 1000000;
    out->m_thread = std::thread([raw = out.get()] { raw->AudioLoop(); });
  }
  return out;
}

void SynthOutput::ApplySettings(void* raw, int sampleRate, Mode mode) {
  auto* settings = static_cast<fluid_settings_t*>(raw);
  fluid_settings_setnum(settings, "synth.sample-rate", sampleRate);
  fluid_settings_setnum(settings, "synth.gain", kGain);
  if (mode == Mode::Offline) {
    // Offline renders are measured: no reverb or chorus tails.
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
  }
}

SynthOutput::~SynthOutput() {
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_quit = true;
  }
  m_work.notify_all();
  if (m_thread.joinable()) m_thread.join();
  if (m_alsa) {
    snd_pcm_drop(static_cast<snd_pcm_t*>(m_alsa));
    snd_pcm_close(static_cast<snd_pcm_t*>(m_alsa));
  }
  if (m_synth) delete_fluid_synth(static_cast<fluid_synth_t*>(m_synth));
  if (m_settings) delete_fluid_settings(static_cast<fluid_settings_t*>(m_settings));
}

void SynthOutput::Send(uint32_t message, int64_t dueUs, int32_t, int32_t) {
  std::lock_guard<std::mutex> g(m_lock);
  int64_t frame = dueUs * m_rate / 1000000 + m_latencyFrames;
  if (m_mode == Mode::Realtime) frame -= m_originFrame;
  frame = std::max(frame, m_frame);
  Pending p{frame, message, m_order++};
  auto at = std::upper_bound(m_pending.begin(), m_pending.end(), p,
                             [](const Pending& a, const Pending& b) { return a.frame < b.frame; });
  m_pending.insert(at, p);
  m_work.notify_one();
}

void SynthOutput::Silence() {
  std::lock_guard<std::mutex> g(m_lock);
  m_silenceOrder = m_order;
  m_silence = true;
  m_work.notify_one();
}

void SynthOutput::SetTap(Tap tap) {
  std::lock_guard<std::mutex> r(m_renderLock);
  std::lock_guard<std::mutex> g(m_lock);
  m_tap = std::move(tap);
  m_tapSet = static_cast<bool>(m_tap);
  m_work.notify_one();
}

int64_t SynthOutput::RenderedFrames() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_frame;
}

void SynthOutput::ApplyMessage(uint32_t message) {
  auto* synth = static_cast<fluid_synth_t*>(m_synth);
  const int status = static_cast<int>(message & 0xF0);
  const int channel = static_cast<int>(message & 0x0F);
  const int d1 = static_cast<int>((message >> 8) & 0x7F);
  const int d2 = static_cast<int>((message >> 16) & 0x7F);
  switch (status) {
    case 0x80: fluid_synth_noteoff(synth, channel, d1); break;
    case 0x90:
      if (d2 == 0) fluid_synth_noteoff(synth, channel, d1);
      else fluid_synth_noteon(synth, channel, d1, d2);
      break;
    case 0xA0: fluid_synth_key_pressure(synth, channel, d1, d2); break;
    case 0xB0: fluid_synth_cc(synth, channel, d1, d2); break;
    case 0xC0: fluid_synth_program_change(synth, channel, d1); break;
    case 0xD0: fluid_synth_channel_pressure(synth, channel, d1); break;
    case 0xE0: fluid_synth_pitch_bend(synth, channel, d1 | d2 << 7); break;
    default: break;
  }
}

void SynthOutput::RenderBlock(float* out, int frames) {
  auto* synth = static_cast<fluid_synth_t*>(m_synth);
  std::vector<Pending> due;
  int64_t start = 0;
  {
    std::lock_guard<std::mutex> g(m_lock);
    start = m_frame;
    if (m_silence) {
      m_silence = false;
      fluid_synth_all_sounds_off(synth, -1);
      const uint64_t cut = m_silenceOrder;
      m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                     [cut](const Pending& p) { return p.order < cut; }),
                      m_pending.end());
    }
    auto end = std::find_if(m_pending.begin(), m_pending.end(),
                            [&](const Pending& p) { return p.frame >= start + frames; });
    due.assign(m_pending.begin(), end);
    m_pending.erase(m_pending.begin(), end);
    m_frame = start + frames;
  }
  int done = 0;
  for (const Pending& p : due) {
    const int at = static_cast<int>(std::clamp<int64_t>(p.frame - start, 0, frames));
    if (at > done) {
      fluid_synth_write_float(synth, at - done, out, 2 * done, 2, out, 2 * done + 1, 2);
      done = at;
    }
    ApplyMessage(p.message);
  }
  if (done < frames) fluid_synth_write_float(synth, frames - done, out, 2 * done, 2, out, 2 * done + 1, 2);
}

void SynthOutput::RenderUntil(int64_t us) {
  std::lock_guard<std::mutex> r(m_renderLock);
  const int64_t target = us * m_rate / 1000000;
  float block[2 * kBlockFrames];
  for (;;) {
    int64_t frame;
    {
      std::lock_guard<std::mutex> g(m_lock);
      frame = m_frame;
    }
    if (frame >= target) break;
    const int n = static_cast<int>(std::min<int64_t>(kBlockFrames, target - frame));
    RenderBlock(block, n);
    if (m_tap) m_tap(block, n);
  }
}

void SynthOutput::TrackDevice(int64_t queued) {
  const int64_t now = m_clock->NowUs();
  std::lock_guard<std::mutex> g(m_lock);
  // The frame heard now is the clock's frame now less the origin.
  const int64_t origin = now * m_rate / 1000000 - (m_frame - queued);
  if (std::abs(origin - m_originFrame) > static_cast<int64_t>(m_rate) * kDriftMs / 1000) m_originFrame = origin;
  // A device that queues more than it was asked to: later messages still land on their frames.
  const int64_t needed = queued + 2 * kBlockFrames;
  if (needed > m_latencyFrames && needed < 10 * static_cast<int64_t>(m_rate)) m_latencyFrames = static_cast<int>(needed);
}

bool SynthOutput::RestUntilWork() {
  std::unique_lock<std::mutex> g(m_lock);
  ++m_rests;
  m_work.wait(g, [this] { return m_quit || !m_pending.empty() || m_silence || m_tapSet; });
  if (m_quit) return false;
  // The clock went on while the sink rested: rendering goes on from the clock's frame, in
  // whole blocks, as if the silent blocks had been made. A message queued meanwhile plays on
  // its own frame, or at the first block when its frame has already gone by.
  const int64_t now = m_clock->NowUs() * m_rate / 1000000 - m_originFrame;
  if (now > m_frame) m_frame += (now - m_frame) / kBlockFrames * kBlockFrames;
  m_lastActiveFrame = m_frame;
  return true;
}

void SynthOutput::AudioLoop() {
  std::vector<float> block(2 * kBlockFrames);
  for (;;) {
    int64_t frame;
    {
      std::lock_guard<std::mutex> g(m_lock);
      if (m_quit) return;
      frame = m_frame;
    }
    bool rest = false;
    {
      std::lock_guard<std::mutex> r(m_renderLock);
      // Two seconds after the last voice ended (reverb tails included) and with nothing
      // queued, the synthesiser is not asked for silence: the block is zeros. Nobody hears
      // the null sink's zeros, and without a tap nobody takes them: it rests instead.
      bool idle = false;
      {
        std::lock_guard<std::mutex> g(m_lock);
        if (fluid_synth_get_active_voice_count(static_cast<fluid_synth_t*>(m_synth)) > 0 || !m_pending.empty() ||
            m_silence)
          m_lastActiveFrame = m_frame;
        idle = m_frame - m_lastActiveFrame > 2 * static_cast<int64_t>(m_rate);
        rest = idle && !m_alsa && !m_tap;
        if (idle && !rest) m_frame += kBlockFrames;
      }
      if (!rest) {
        if (idle) std::fill(block.begin(), block.end(), 0.0f);
        else RenderBlock(block.data(), kBlockFrames);
        if (m_tap) m_tap(block.data(), kBlockFrames);
      }
    }
    if (rest) {
      if (!RestUntilWork()) return;
      continue;
    }
    if (m_alsa) {
      auto* pcm = static_cast<snd_pcm_t*>(m_alsa);
      snd_pcm_sframes_t w = snd_pcm_writei(pcm, block.data(), kBlockFrames);
      if (w < 0 && snd_pcm_recover(pcm, static_cast<int>(w), 1) < 0) {
        // The device went away: keep time with the null sink.
        snd_pcm_close(pcm);
        std::lock_guard<std::mutex> g(m_lock);
        m_alsa = nullptr;
        m_originFrame = m_clock->NowUs() * m_rate / 1000000 - m_frame;
        continue;
      }
      // Where the device really is: the frames it holds queued end at the last one rendered.
      snd_pcm_sframes_t queued = 0;
      if (snd_pcm_delay(pcm, &queued) == 0 && queued >= 0) TrackDevice(queued);
    } else {
      // Null sink: the block's end may not run ahead of the clock.
      const int64_t endUs = (frame + kBlockFrames + m_originFrame) * 1000000 / m_rate;
      for (;;) {
        const int64_t now = m_clock->NowUs();
        if (now >= endUs) break;
        {
          std::lock_guard<std::mutex> g(m_lock);
          if (m_quit) return;
        }
        // One sleep to the block's end (a block lasts a few milliseconds): waking more often
        // only costs; the cap keeps a clock that jumps from holding the loop.
        std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(endUs - now, 10000)));
      }
    }
  }
}

}  // namespace cant::midi
