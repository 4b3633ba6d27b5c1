/*
 * Provides the sinks that run at the speed of real playback: one that only keeps time, and one for
 * ALSA where it is built in. The timing sink queues each buffer with the moment its sound would
 * end, and a worker thread gives it back then. The ALSA sink is paced by its blocking writes
 * instead. Both return buffers through the device's OnBufferDone, which takes the device lock, so
 * neither may be closed while that lock is held.
 */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "playback/vst/WaveOutput.h"

#ifdef CANT_HAVE_ALSA
#include <alsa/asoundlib.h>

#include "platform/midi/SynthOutput.h"
#endif

namespace cant::vst {

// ---- Paced null sink -------------------------------------------------------------------------

struct PacedNullSink::State {
  // Guards the queue, playedTo and stop, which the writer and the worker share.
  std::mutex lock;
  std::condition_variable wake;
  // Buffer index and due time in order of writing. Due times never decrease, so the front is the
  // next to finish.
  std::deque<std::pair<size_t, std::chrono::steady_clock::time_point>> pending;
  std::chrono::steady_clock::time_point playedTo;
  WaveFormat format;
  bool stop = false;
  std::thread worker;
};

PacedNullSink::PacedNullSink(CVstOutWaveDevice* device) : m_device(device) {}

PacedNullSink::~PacedNullSink() { Close(); }

bool PacedNullSink::Open(const WaveFormat& format) {
  Close();
  m_state = std::make_unique<State>();
  m_state->format = format;
  // Set up before the thread starts, which uses the state through a plain pointer; Close joins the
  // thread before freeing it.
  m_state->playedTo = std::chrono::steady_clock::now();
  State* s = m_state.get();
  s->worker = std::thread([this, s] {
    std::unique_lock<std::mutex> g(s->lock);
    while (!s->stop) {
      if (s->pending.empty()) {
        s->wake.wait(g);
        continue;
      }
      const auto [buffer, due] = s->pending.front();
      // A wake-up before the due time, by a new buffer or for no reason, goes round again and
      // waits for the rest.
      if (s->wake.wait_until(g, due) == std::cv_status::no_timeout && !s->stop) continue;
      // The buffer stays queued here, and Close gives it back.
      if (s->stop) break;
      s->pending.pop_front();
      // Released so that Write can queue more while the worker waits for the device lock.
      g.unlock();
      m_device->OnBufferDone(buffer);
      g.lock();
    }
  });
  return true;
}

bool PacedNullSink::Write(size_t buffer, const uint8_t*, size_t bytes) {
  if (!m_state) return false;
  State* s = m_state.get();
  {
    std::lock_guard<std::mutex> g(s->lock);
    const auto frames = bytes / std::max<size_t>(s->format.BlockAlign(), 1);
    const auto now = std::chrono::steady_clock::now();
    // After a pause the clock restarts from now; otherwise new buffers would count as already
    // played.
    if (s->playedTo < now) s->playedTo = now;
    // 882 frames at 44100 Hz add 20000 microseconds, so two buffers written together at time 0
    // fall due at 20 and 40 ms.
    s->playedTo += std::chrono::microseconds(frames * 1000000 / std::max<uint32_t>(s->format.samplesPerSecond, 1));
    s->pending.emplace_back(buffer, s->playedTo);
  }
  s->wake.notify_all();
  return true;
}

void PacedNullSink::Close() {
  if (!m_state) return;
  {
    std::lock_guard<std::mutex> g(m_state->lock);
    // Set under the lock, so that the worker cannot miss it between testing stop and starting to
    // wait.
    m_state->stop = true;
  }
  m_state->wake.notify_all();
  if (m_state->worker.joinable()) m_state->worker.join();
  // The worker has ended, so the queue needs no lock. What had not fallen due is given back now.
  for (const auto& p : m_state->pending) m_device->OnBufferDone(p.first);
  m_state.reset();
}

// ---- ALSA ------------------------------------------------------------------------------------

#ifdef CANT_HAVE_ALSA
namespace {
// Writes each buffer to the PCM device "default" (blocking while the device is full) and
// gives it back once written.
class AlsaPcmSink : public IWaveSink {
 public:
  explicit AlsaPcmSink(CVstOutWaveDevice* device) : m_device(device) {}
  ~AlsaPcmSink() override { Close(); }
  bool Open(const WaveFormat& format) override {
    Close();
    // The device is set up below for signed 16-bit samples only.
    if (format.bitsPerSample != 16) return false;
    // A machine without a sound card says so through the null sink, not on the terminal.
    cant::midi::SilenceAlsaErrors();
    if (snd_pcm_open(&m_pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
      m_pcm = nullptr;
      return false;
    }
    // 100 ms of latency: five of the pool's buffers.
    if (snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                           format.samplesPerSecond, 1, 100000) < 0) {
      Close();
      return false;
    }
    m_format = format;
    return true;
  }
  bool Write(size_t buffer, const uint8_t* data, size_t bytes) override {
    bool ok = m_pcm != nullptr;
    size_t frames = bytes / std::max<size_t>(m_format.BlockAlign(), 1);
    while (ok && frames > 0) {
      snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, data, frames);
      // After an underrun or an interruption that can be recovered, n is 0 and the loop offers the
      // same frames again. Only a failed recovery ends the write.
      if (n < 0) n = snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0 ? -1 : 0;
      if (n < 0) {
        ok = false;
        break;
      }
      data += static_cast<size_t>(n) * m_format.BlockAlign();
      frames -= static_cast<size_t>(n);
    }
    m_device->OnBufferDone(buffer);
    return ok;
  }
  void Close() override {
    if (!m_pcm) return;
    // Waits until the frames already handed over have been played; closing at once would cut them
    // off.
    snd_pcm_drain(m_pcm);
    snd_pcm_close(m_pcm);
    m_pcm = nullptr;
  }

 private:
  CVstOutWaveDevice* m_device;
  snd_pcm_t* m_pcm = nullptr;
  WaveFormat m_format;
};
}  // namespace
#endif

std::unique_ptr<IWaveSink> OpenDeviceWaveSink(CVstOutWaveDevice* device) {
#ifdef CANT_HAVE_ALSA
  auto alsa = std::make_unique<AlsaPcmSink>(device);
  WaveFormat probe;
  // A trial with the default format, closed again so that the device's own Open can follow with
  // the real one.
  if (alsa->Open(probe)) {
    alsa->Close();
    return alsa;
  }
#else
  (void)device;
#endif
  return nullptr;
}

std::unique_ptr<IWaveSink> MakeDefaultWaveSink(CVstOutWaveDevice* device) {
  if (std::unique_ptr<IWaveSink> sink = OpenDeviceWaveSink(device)) return sink;
  // With no sound card the renderer still gets its buffers back in real time.
  return std::make_unique<PacedNullSink>(device);
}

}  // namespace cant::vst
