/*
 * Writes float audio out as 16-bit stereo WAV and reads 16-bit PCM WAV back into floats. The data
 * length is unknown until the end, so Open puts down a header with zero lengths, Write appends
 * samples behind it, and Close goes back to fill in the lengths. A failed write is remembered in
 * m_failed and reported by Close. ReadWav is independent of the writer: it loads the whole file
 * and walks its chunks.
 */
#include "platform/midi/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace cant::midi {

namespace {
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}
uint32_t Get16(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

void Header(uint8_t (&h)[44], int rate, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  // The RIFF length leaves out its own first 8 bytes, hence 44 - 8 = 36 on top of the data.
  Put32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, 2);
  Put32(h + 24, static_cast<uint32_t>(rate));
  Put32(h + 28, static_cast<uint32_t>(rate) * 4);
  Put16(h + 32, 4);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
}
}  // namespace

// The result of Close is dropped here, so a caller who must know whether the file is whole calls
// Close first.
WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::string& path, int sampleRate) {
  Close();
  m_file = std::fopen(path.c_str(), "wb");
  if (!m_file) return false;
  m_frames = 0;
  m_failed = false;
  m_rate = sampleRate;
  uint8_t h[44];
  Header(h, sampleRate, 0);
  m_failed = std::fwrite(h, 1, sizeof h, m_file) != sizeof h;
  return !m_failed;
}

void WavWriter::Write(const float* frames, int count) {
  if (!m_file || count <= 0) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * 4);
  for (int i = 0; i < 2 * count; ++i) {
    const float v = std::clamp(frames[i], -1.0f, 1.0f);
    // Full scale is 32767 both ways, so -1.0 becomes -32767. ReadWav divides by 32768, so 1.0
    // comes back as about 0.99997.
    Put16(bytes.data() + 2 * i, static_cast<uint16_t>(static_cast<int16_t>(std::lround(v * 32767.0f))));
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size()) m_failed = true;
  m_frames += count;
}

bool WavWriter::Close() {
  // With no file open, a repeated Close gives the earlier result again.
  if (!m_file) return !m_failed;
  uint8_t h[44];
  // The cap keeps 36 + dataBytes within 32 bits and is a multiple of the 4-byte frame; frames
  // beyond it are in the file but not in the header's count.
  Header(h, m_rate, static_cast<uint32_t>(std::min<int64_t>(m_frames * 4, 0xFFFFFFD0)));
  if (std::fseek(m_file, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, m_file) != sizeof h) m_failed = true;
  if (std::fclose(m_file) != 0) m_failed = true;
  m_file = nullptr;
  return !m_failed;
}

bool ReadWav(const std::string& path, WavData& out) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return false;
  size_t pos = 12;
  int bits = 0;
  out = WavData{};
  while (pos + 8 <= b.size()) {
    const uint32_t len = Get32(b.data() + pos + 4);
    const size_t body = pos + 8;
    // The loop condition keeps this subtraction from wrapping. A chunk that claims more bytes than
    // remain fails the whole read.
    if (len > b.size() - body) return false;
    if (std::memcmp(b.data() + pos, "fmt ", 4) == 0 && len >= 16) {
      if (Get16(b.data() + body) != 1) return false;
      out.channels = static_cast<int>(Get16(b.data() + body + 2));
      out.sampleRate = static_cast<int>(Get32(b.data() + body + 4));
      bits = static_cast<int>(Get16(b.data() + body + 14));
    } else if (std::memcmp(b.data() + pos, "data", 4) == 0) {
      // The format chunk has to come before the data: until it is read, bits is 0 and the file is
      // refused.
      if (bits != 16 || out.channels < 1) return false;
      out.samples.resize(len / 2);
      for (size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = static_cast<int16_t>(Get16(b.data() + body + 2 * i)) / 32768.0f;
      return true;
    }
    // Chunks start on even offsets: a 5-byte body at 20 is followed by one pad byte, so the next
    // chunk is at 26.
    pos = body + len + (len & 1);
  }
  return false;
}

}  // namespace cant::midi
