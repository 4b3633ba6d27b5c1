#pragma once
// The wave output of the instrument player: a pool of ten buffers that the render engine
// fills with 16-bit samples converted from its float mix, each handed to a sink (the sound
// card, a paced null sink, a WAV file) and back in the pool once the sink has played it.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cant::vst {

struct WaveFormat {
  uint16_t channels = 2;
  uint32_t samplesPerSecond = 44100;
  uint16_t bitsPerSample = 16;
  uint16_t BlockAlign() const { return static_cast<uint16_t>(channels * bitsPerSample / 8); }
};

// A float sample as a 16-bit one: clamped to -1..1 (NaN is silence, infinities are full
// scale), then scaled so that 1 gives 32767 and -1 gives -32768.
int16_t ConvertSample(float sample);

// Where written buffers go. A sink tells the device when a buffer has been played
// (CVstOutWaveDevice::OnBufferDone), at once or later from another thread.
class IWaveSink {
 public:
  virtual ~IWaveSink() = default;
  virtual bool Open(const WaveFormat& format) = 0;
  virtual bool Write(size_t buffer, const uint8_t* data, size_t bytes) = 0;
  virtual void Close() = 0;
};

class CVstOutWaveDevice {
 public:
  static constexpr size_t kBufferCount = 10;

  CVstOutWaveDevice();
  ~CVstOutWaveDevice();
  CVstOutWaveDevice(const CVstOutWaveDevice&) = delete;
  CVstOutWaveDevice& operator=(const CVstOutWaveDevice&) = delete;

  // Opens the sink with the format and makes the pool: buffers of a tenth of a second
  // divided by five (882 frames at 44100 Hz).
  bool Open(const WaveFormat& format, std::unique_ptr<IWaveSink> sink);
  bool Close();
  bool IsOpen() const { return m_sink != nullptr; }
  const WaveFormat& GetFormat() const { return m_format; }
  size_t GetBufferCount() const { return m_buffers.size(); }
  // Frames per buffer.
  size_t GetChunkFrames() const;

  // Converts `frames` of the two float channels into free buffers and writes them; false
  // when a buffer was missing or a write failed (the rest of the block is dropped).
  bool WriteBlock(const float* left, const float* right, size_t frames);
  size_t CountBusyBuffers() const;
  // Frames in each buffer written so far, in order of writing (for tests and statistics).
  const std::vector<size_t>& GetWrittenChunks() const { return m_written; }
  // The sink has played the buffer: it is free again.
  void OnBufferDone(size_t buffer);

 private:
  struct Buffer {
    std::vector<uint8_t> data;
    size_t length = 0;
    bool inUse = false;
  };
  WaveFormat m_format;
  std::unique_ptr<IWaveSink> m_sink;
  std::vector<Buffer> m_buffers;
  std::vector<size_t> m_written;
  mutable std::timed_mutex m_lock;  // the in-use flags and the sink's writes
};

// A sink that plays nothing and gives every buffer back at once.
class NullWaveSink : public IWaveSink {
 public:
  explicit NullWaveSink(CVstOutWaveDevice* device) : m_device(device) {}
  bool Open(const WaveFormat&) override { return true; }
  bool Write(size_t buffer, const uint8_t*, size_t) override;
  void Close() override {}

 private:
  CVstOutWaveDevice* m_device;
};

// A sink that appends every buffer to a 16-bit PCM WAV file (offline rendering) and gives
// it back at once.
class WavFileSink : public IWaveSink {
 public:
  WavFileSink(CVstOutWaveDevice* device, std::string path);
  ~WavFileSink() override;
  bool Open(const WaveFormat& format) override;
  bool Write(size_t buffer, const uint8_t* data, size_t bytes) override;
  void Close() override;

 private:
  CVstOutWaveDevice* m_device;
  std::string m_path;
  std::FILE* m_file = nullptr;
  WaveFormat m_format;
  uint32_t m_dataBytes = 0;
};

}  // namespace cant::vst

namespace cant::vst {

// A sink that plays nothing but gives each buffer back once its time has passed on the real
// clock, so that a renderer fed by it runs at the pace of a sound card.
class PacedNullSink : public IWaveSink {
 public:
  explicit PacedNullSink(CVstOutWaveDevice* device);
  ~PacedNullSink() override;
  bool Open(const WaveFormat& format) override;
  bool Write(size_t buffer, const uint8_t* data, size_t bytes) override;
  void Close() override;

 private:
  struct State;
  CVstOutWaveDevice* m_device;
  std::unique_ptr<State> m_state;
};

// The machine's sound output: the ALSA PCM device "default" when it opens, else null.
std::unique_ptr<IWaveSink> OpenDeviceWaveSink(CVstOutWaveDevice* device);
// The machine's sound output, else a paced null sink.
std::unique_ptr<IWaveSink> MakeDefaultWaveSink(CVstOutWaveDevice* device);

}  // namespace cant::vst
