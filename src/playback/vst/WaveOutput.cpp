/*
 * Turns blocks of float audio into PCM held in a fixed pool of buffers and passes the buffers to a
 * sink, which hands them back through OnBufferDone. WriteBlock cuts a block into chunks, claims a
 * free buffer for each under the device lock and calls the sink after releasing it. OnBufferDone
 * takes the same lock and may run inside the sink's Write or on another thread, so the sink is
 * called without it. The device must be open before any frames can be written.
 */
#include "playback/vst/WaveOutput.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace cant::vst {

int16_t ConvertSample(float sample) {
  if (std::isnan(sample)) sample = 0.0f;
  // Infinity must be replaced before the clamp, where it would give infinity minus infinity, a
  // NaN.
  if (std::isinf(sample)) sample = sample > 0 ? 1.0f : -1.0f;
  // Clamps without a branch: 3 gives (4 - 2) / 2 = 1, and 0.25 gives (1.25 - 0.75) / 2 = 0.25.
  const float c = (std::fabs(sample + 1.0f) - std::fabs(sample - 1.0f)) / 2.0f;
  // The cast cuts towards zero: 1 becomes 32767.006 and then 32767, -1 becomes about -32768.006
  // and then -32768, and 0 becomes -0.5 and then 0.
  return static_cast<int16_t>(static_cast<int32_t>(c * 32767.505859375f - 0.5f));
}

CVstOutWaveDevice::CVstOutWaveDevice() = default;

CVstOutWaveDevice::~CVstOutWaveDevice() { Close(); }

bool CVstOutWaveDevice::Open(const WaveFormat& format, std::unique_ptr<IWaveSink> sink) {
  Close();
  if (!sink || format.channels == 0 || format.samplesPerSecond == 0) return false;
  if (!sink->Open(format)) return false;
  std::lock_guard<std::timed_mutex> g(m_lock);
  m_format = format;
  m_sink = std::move(sink);
  // For 16-bit stereo at 44100 Hz: 4 * 4410 / 5 = 3528 bytes, which is 882 frames of 4 bytes.
  const size_t bytes = size_t{format.BlockAlign()} * ((format.samplesPerSecond + 9) / 10) / 5;
  m_buffers.assign(kBufferCount, Buffer{});
  for (Buffer& b : m_buffers) b.data.assign(bytes, 0);
  m_written.clear();
  return true;
}

bool CVstOutWaveDevice::Close() {
  std::unique_ptr<IWaveSink> sink;
  {
    std::lock_guard<std::timed_mutex> g(m_lock);
    sink = std::move(m_sink);
    m_buffers.clear();
  }
  // Called outside the lock because a sink may wait here for a thread that is itself inside
  // OnBufferDone. Such late calls find the pool empty and do nothing.
  if (sink) sink->Close();
  return true;
}

size_t CVstOutWaveDevice::GetChunkFrames() const {
  if (m_buffers.empty()) return 0;
  // With ten buffers: 44109 / 10 = 4410, and 4410 / 5 = 882 frames.
  return (44100 + m_buffers.size() - 1) / m_buffers.size() / 5;
}

size_t CVstOutWaveDevice::CountBusyBuffers() const {
  std::lock_guard<std::timed_mutex> g(m_lock);
  size_t n = 0;
  for (const Buffer& b : m_buffers) n += b.inUse ? 1 : 0;
  return n;
}

bool CVstOutWaveDevice::WriteBlock(const float* left, const float* right, size_t frames) {
  const size_t chunk = GetChunkFrames();
  if (frames == 0) return true;
  if (chunk == 0 || !m_sink) return false;
  const float* channels[2] = {left, right};
  const size_t align = m_format.BlockAlign();
  const size_t bytesPerSample = m_format.bitsPerSample / 8;
  size_t offset = 0;
  while (offset < frames) {
    const size_t n = std::min(frames - offset, chunk);
    // Taking a buffer and marking it in use happen under the device lock: the sink gives
    // buffers back from its own thread.
    std::unique_lock<std::timed_mutex> g(m_lock, std::chrono::milliseconds(1000));
    if (!g.owns_lock()) return false;
    Buffer* buffer = nullptr;
    size_t index = 0;
    for (; index < m_buffers.size(); ++index)
      if (!m_buffers[index].inUse) {
        buffer = &m_buffers[index];
        break;
      }
    // There is no waiting for a buffer: a caller that runs ahead of the sink loses the rest of its
    // block.
    if (!buffer) return false;
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < 2; ++j) {
        if (j >= m_format.channels || !channels[j]) continue;
        const size_t at = i * align + j * bytesPerSample;
        if (at + bytesPerSample > buffer->data.size()) continue;
        const int16_t v = ConvertSample(channels[j][offset + i]);
        if (m_format.bitsPerSample == 16) {
          buffer->data[at] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
          buffer->data[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        } else if (m_format.bitsPerSample == 8) {
          // 8-bit WAV samples are unsigned with silence at 128: 0 gives 128, 32767 gives 255 and
          // -32768 gives 0.
          buffer->data[at] = static_cast<uint8_t>(v / 256 - 128);
        }
      }
    buffer->inUse = true;
    buffer->length = n * align;
    m_written.push_back(n);
    IWaveSink* sink = m_sink.get();
    // The lock is not recursive, and a sink that gives the buffer back within Write would deadlock
    // on it.
    g.unlock();
    if (!sink->Write(index, buffer->data.data(), buffer->length)) {
      // A sink can fail without giving the buffer back. If it already has, clearing the flag again
      // changes nothing.
      OnBufferDone(index);
      return false;
    }
    offset += n;
  }
  return true;
}

void CVstOutWaveDevice::OnBufferDone(size_t buffer) {
  std::lock_guard<std::timed_mutex> g(m_lock);
  if (buffer < m_buffers.size()) m_buffers[buffer].inUse = false;
}

bool NullWaveSink::Write(size_t buffer, const uint8_t*, size_t) {
  m_device->OnBufferDone(buffer);
  return true;
}

// ---- WAV file ------------------------------------------------------------------------------

namespace {
void Put16(std::FILE* f, uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  std::fwrite(b, 1, 2, f);
}
void Put32(std::FILE* f, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
void WriteHeader(std::FILE* f, const WaveFormat& format, uint32_t dataBytes) {
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes - 8 = 36, plus the samples.
  Put32(f, 36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  Put32(f, 16);
  Put16(f, 1);
  Put16(f, format.channels);
  Put32(f, format.samplesPerSecond);
  Put32(f, format.samplesPerSecond * format.BlockAlign());
  Put16(f, format.BlockAlign());
  Put16(f, format.bitsPerSample);
  std::fwrite("data", 1, 4, f);
  Put32(f, dataBytes);
}
}  // namespace

WavFileSink::WavFileSink(CVstOutWaveDevice* device, std::string path) : m_device(device), m_path(std::move(path)) {}

WavFileSink::~WavFileSink() { Close(); }

bool WavFileSink::Open(const WaveFormat& format) {
  Close();
  m_file = std::fopen(m_path.c_str(), "wb");
  if (!m_file) return false;
  m_format = format;
  m_dataBytes = 0;
  // The sizes are not known yet. This header holds the place of the one that Close writes over it,
  // which has the same length.
  WriteHeader(m_file, m_format, 0);
  return std::ferror(m_file) == 0;
}

bool WavFileSink::Write(size_t buffer, const uint8_t* data, size_t bytes) {
  const bool ok = m_file && std::fwrite(data, 1, bytes, m_file) == bytes;
  if (ok) m_dataBytes += static_cast<uint32_t>(bytes);
  // Given back after a failed write too, or the pool would run dry.
  m_device->OnBufferDone(buffer);
  return ok;
}

void WavFileSink::Close() {
  if (!m_file) return;
  std::fseek(m_file, 0, SEEK_SET);
  WriteHeader(m_file, m_format, m_dataBytes);
  std::fclose(m_file);
  m_file = nullptr;
}

}  // namespace cant::vst
