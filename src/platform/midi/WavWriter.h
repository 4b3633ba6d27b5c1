#pragma once
// Writes 16-bit stereo PCM WAV files from interleaved float frames.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cant::midi {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  // False when the file cannot be made.
  bool Open(const std::string& path, int sampleRate);
  void Write(const float* frames, int count);
  // Fills in the header's lengths; false when a write failed.
  bool Close();
  int64_t FramesWritten() const { return m_frames; }

 private:
  std::FILE* m_file = nullptr;
  int64_t m_frames = 0;
  bool m_failed = false;
  int m_rate = 44100;
};

// A read WAV file: interleaved samples scaled to [-1, 1].
struct WavData {
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> samples;
};
// False when the file is not a PCM WAV file of 16-bit samples.
bool ReadWav(const std::string& path, WavData& out);

}  // namespace cant::midi
