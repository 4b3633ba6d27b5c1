/*
 * A growable byte buffer with one cursor shared by reading and writing, plus a test that turns
 * MIDI text into UTF-8. Writes go through EnsureRoom, which lengthens the data when the cursor
 * comes too near its end, and overwrite what already lies at the cursor. Reads check what remains
 * before they touch the buffer, and leave the cursor in place when there is too little. Resize is
 * where the buffer is replaced, and it holds the cursor within the length.
 */
#include "midi/events/MidiByteStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/RuzStream.h"
#include "base/StringTable.h"

CMidiByteStream::CMidiByteStream(std::string path) : m_path(std::move(path)) {}

CMidiByteStream::CMidiByteStream(int32_t count, const uint8_t* bytes) {
  if (count > 0 && bytes && Resize(count)) std::memcpy(m_buffer.get(), bytes, static_cast<size_t>(count));
}

CMidiByteStream::CMidiByteStream(const std::vector<uint8_t>& bytes)
    : CMidiByteStream(static_cast<int32_t>(bytes.size()), bytes.data()) {}

CMidiByteStream::~CMidiByteStream() = default;

// Zero or less frees the buffer and counts as success. On a failed allocation nothing has changed
// yet, so the old bytes, length and cursor stay valid.
bool CMidiByteStream::Resize(int32_t n) {
  if (n <= 0) {
    m_buffer.reset();
    m_cursor = m_length = m_capacity = 0;
    return true;
  }
  // The buffer is kept while at least half of it is used: with a capacity of 100, a length of 60
  // stays in place, while 40 moves to a buffer of exactly 40.
  if (n <= m_capacity && int64_t{n} * 2 >= m_capacity) {
    m_length = n;
    m_cursor = std::min(m_cursor, m_length);
    return true;
  }
  int64_t newCapacity = n;
  // Doubling keeps a run of single-byte writes from copying the data each time: going from 100 to
  // 101 bytes gives a capacity of 200.
  if (n > m_capacity) newCapacity = std::max<int64_t>(int64_t{m_capacity} * 2, n);
  newCapacity = std::min<int64_t>(newCapacity, INT32_MAX);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(newCapacity)]);
  if (!buffer) return false;
  const int32_t keep = std::min(m_length, n);
  if (keep > 0) std::memcpy(buffer.get(), m_buffer.get(), static_cast<size_t>(keep));
  if (newCapacity > keep) std::memset(buffer.get() + keep, 0, static_cast<size_t>(newCapacity - keep));
  m_buffer = std::move(buffer);
  m_capacity = static_cast<int32_t>(newCapacity);
  m_length = n;
  m_cursor = std::min(m_cursor, n);
  return true;
}

bool CMidiByteStream::EnsureRoom(int32_t n) {
  if (n < 0) return false;
  if (GetRemaining() >= n) return true;
  // Summed in 64 bits, since cursor plus count can pass the int32_t range.
  if (int64_t{m_cursor} + n > INT32_MAX) return false;
  return Resize(m_cursor + n);
}

// A file that can't be opened leaves the present contents alone, but a later failure empties the
// stream. An empty file loads successfully as no bytes.
bool CMidiByteStream::LoadFile() {
  std::FILE* file = std::fopen(m_path.c_str(), "rb");
  if (!file) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  ok = ok && size >= 0 && size <= INT32_MAX && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    m_cursor = 0;
    ok = Resize(static_cast<int32_t>(size));
  }
  if (ok && size > 0) ok = std::fread(m_buffer.get(), 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
  std::fclose(file);
  m_cursor = 0;
  if (!ok) Resize(0);
  return ok;
}

void CMidiByteStream::SetError(uint32_t stringId) { m_errorText = cant::LoadString(stringId); }

bool CMidiByteStream::WriteByte(uint8_t b) {
  if (!EnsureRoom(1)) return false;
  m_buffer[static_cast<size_t>(m_cursor++)] = b;
  return true;
}

bool CMidiByteStream::WriteBytes(int32_t count, const uint8_t* bytes) {
  if (count <= 0) return count == 0;
  if (!bytes || !EnsureRoom(count)) return false;
  std::memcpy(m_buffer.get() + m_cursor, bytes, static_cast<size_t>(count));
  m_cursor += count;
  return true;
}

bool CMidiByteStream::WriteString(const std::string& text) {
  if (text.empty()) return true;
  if (text.size() > static_cast<size_t>(INT32_MAX)) return false;
  return WriteBytes(static_cast<int32_t>(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
}

bool CMidiByteStream::WriteUInt16BE(uint32_t v) {
  // Reserving both bytes first means that either the whole value is written or none of it.
  if (!EnsureRoom(2)) return false;
  return WriteByte(static_cast<uint8_t>(v >> 8)) && WriteByte(static_cast<uint8_t>(v));
}

bool CMidiByteStream::WriteUInt32BE(uint32_t v) {
  if (!EnsureRoom(4)) return false;
  return WriteUInt16BE(v >> 16) && WriteUInt16BE(v & 0xFFFF);
}

// Seven bits per byte, highest group first, with the top bit set on every byte but the last. The
// array is filled from its end: 200 puts 0x48 in the last slot, then 0x81 before it, and is
// written as 81 48. Five slots are enough for 32 bits.
bool CMidiByteStream::WriteVarLen(uint32_t v) {
  uint8_t bytes[5];
  int count = 0;
  bytes[4] = static_cast<uint8_t>(v & 0x7F);
  count = 1;
  v >>= 7;
  while (v != 0) {
    bytes[4 - count] = static_cast<uint8_t>((v & 0x7F) | 0x80);
    ++count;
    v >>= 7;
  }
  return WriteBytes(count, bytes + 5 - count);
}

bool CMidiByteStream::ReadByte(uint8_t& out) {
  if (GetRemaining() < 1) return false;
  out = m_buffer[static_cast<size_t>(m_cursor++)];
  return true;
}

bool CMidiByteStream::ReadBytes(int32_t count, uint8_t* dest) {
  if (count < 0 || GetRemaining() < count) return false;
  if (count == 0) return true;
  std::memcpy(dest, m_buffer.get() + m_cursor, static_cast<size_t>(count));
  m_cursor += count;
  return true;
}

bool CMidiByteStream::ReadBlock(int32_t count, std::vector<uint8_t>& out) {
  // Checked before the vector is made, so a count larger than the remaining data allocates nothing
  // and leaves the output as it was.
  if (count < 0 || GetRemaining() < count) return false;
  std::vector<uint8_t> data(static_cast<size_t>(count));
  ReadBytes(count, data.data());
  out = std::move(data);
  return true;
}

std::string CMidiByteStream::ReadString(int32_t count) {
  if (count <= 0 || GetRemaining() < count) return {};
  std::string text(reinterpret_cast<const char*>(m_buffer.get() + m_cursor), static_cast<size_t>(count));
  m_cursor += count;
  return text;
}

uint32_t CMidiByteStream::ReadUInt32LE() {
  // Zero also stands for too few bytes, so a caller that must tell the two apart has to check the
  // remaining count first.
  if (GetRemaining() < 4) return 0;
  const uint8_t* p = m_buffer.get() + m_cursor;
  m_cursor += 4;
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool CMidiByteStream::ReadUInt32BE(uint32_t& out) {
  if (GetRemaining() < 4) return false;
  const uint8_t* p = m_buffer.get() + m_cursor;
  m_cursor += 4;
  out = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
  return true;
}

bool CMidiByteStream::ReadChunkHeader(uint32_t tag, uint32_t& lengthOut) {
  // Asking for tag and length together means the length read below can't run short.
  if (GetRemaining() < 8) return false;
  uint32_t found = 0;
  ReadUInt32BE(found);
  if (found != tag) {
    // Steps back over the tag, so the caller can try another one at the same place.
    m_cursor -= 4;
    return false;
  }
  return ReadUInt32BE(lengthOut);
}

// Takes at most four bytes, so the largest value is 0x0FFFFFFF. The cursor moves only once a byte
// without the top bit ends the number: 81 48 gives 1 * 128 + 72 = 200.
bool CMidiByteStream::ReadVarLen(uint32_t& out) {
  uint32_t value = 0;
  for (int32_t i = 0; i < 4; ++i) {
    if (m_cursor + i >= m_length) return false;
    const uint8_t b = m_buffer[static_cast<size_t>(m_cursor + i)];
    value = value * 128 + (b & 0x7F);
    if ((b & 0x80) == 0) {
      m_cursor += i + 1;
      out = value;
      return true;
    }
  }
  return false;
}

void CMidiByteStream::SetPosition(int32_t offset) { m_cursor = std::clamp(offset, 0, m_length); }

std::vector<uint8_t> CMidiByteStream::ToVector() const {
  if (m_length <= 0) return {};
  return std::vector<uint8_t>(m_buffer.get(), m_buffer.get() + m_length);
}

namespace {

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
// past U+10FFFF.
bool IsWellFormedUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t more = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the first continuation byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      // The second byte's range is narrowed for four lead bytes: E0 and F0 would otherwise admit
      // overlong forms, ED the surrogates from U+D800, and F4 values past U+10FFFF.
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // The sequence needs its lead byte plus the continuation bytes, so one cut off by the end of
    // the text is rejected before it is read.
    if (text.size() - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return false;
    }
    i += more + 1;
  }
  return true;
}

}  // namespace

// Well-formed UTF-8, plain ASCII included, passes unchanged; anything else is read as
// Windows-1252. A lone E9 lacks its continuation bytes, so it is taken as an accented e and
// becomes C3 A9.
std::string MidiTextToUtf8(std::string_view bytes) {
  if (IsWellFormedUtf8(bytes)) return std::string(bytes);
  return ConvertCodePage(bytes, 1252, 65001);
}

