#pragma once
// The byte stream of score files, clipboard copies, part clones and small settings files:
// big-endian numbers of 1, 2 or 4 bytes, texts with a code-page byte and a 16-bit length,
// 16-bit-counted lists of 32-bit object ids, and tagged records
//   tag (FourCC, u32) | length of the whole record (u16) | object id (u32) | body
//
// This library depends on nothing but the C++ library and glibc's iconv, so that the
// settings store of the base layer can use it.
//
// Safety rules that hold for every read:
//  - nothing is ever read outside the image, nor past the end of the record scope a
//    caller opened with SetReadLimit (the object factory does this around each body);
//  - a read that does not fit sets a sticky failure flag (Failed()), yields zeros / empty
//    values and moves the position to the limit, so loops over the stream end;
// and for every write:
//  - a record, text, byte block or id list that does not fit its 16-bit length sets a
//    sticky failure (Failed(), Error()); WriteToFile then refuses to write anything.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CCantorelle4Doc;  // the score document (view layer); only carried along for record readers
class RuzStreamWriter;

namespace ruz {

constexpr uint32_t kMagicRuz = 0x52555A20;   // "RUZ "
constexpr uint32_t kMagicRuz2 = 0x52555A32;  // "RUZ2", read like "RUZ "
constexpr uint16_t kCurrentVersion = 585;
constexpr uint16_t kFirstVersionWithCodeByte = 583;
constexpr uint16_t kFirstVersionRefused = 586;
constexpr uint16_t kFirstRecordVersion = 512;  // older files use the page-oriented layout
constexpr int kRecordHeaderSize = 10;
constexpr size_t kMaxField = 0xFFFF;           // the largest length a 16-bit field can hold
constexpr size_t kInitialWriterCapacity = 102400;

// Code-page bytes of text fields.
constexpr int kCodeWindows1252 = 1;
constexpr int kCodeShiftJis = 2;
constexpr int kCodeUtf8 = 3;

// Unaligned big-endian loads and stores; the compiler turns each into one move (and a byte
// swap on little-endian hosts).
inline uint16_t LoadBE16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
  return v;
}
inline uint32_t LoadBE32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  return v;
}
inline void StoreBE16(uint8_t* p, uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
  std::memcpy(p, &v, 2);
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

// Builds a FourCC tag from its four characters: MakeTag("part") == 0x70617274.
constexpr uint32_t MakeTag(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
         (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}
// The record that a score file's writer puts right after the score record (when the score
// has parts): its body is the number of bytes of the records that follow it, so that a file
// cut short at a record boundary is noticed. Readers that do not know it skip it as they
// skip every record outside the format.
constexpr uint32_t kTagRecordsLength = MakeTag("len~");
constexpr int kRecordsLengthRecordSize = kRecordHeaderSize + 4;
// The tag's four characters, for messages and tests.
std::string TagToString(uint32_t tag);

// Why a writer refused its content.
enum class WriteError {
  None = 0,
  RecordTooLong,    // a record longer than 65535 bytes
  TextTooLong,      // a text longer than 65535 bytes (after conversion to UTF-8)
  BlockTooLong,     // a byte block longer than 65535 bytes
  ListTooLong,      // an id list with more than 65535 entries
  RecordNotClosed,  // BeginRecord while a record was open (records never nest)
  NoRecordOpen,     // EndRecord without an open record
  FileNotWritten,   // the file could not be created, written or renamed into place
};
// An English description of the error, for logs; the user-facing messages come from the
// string table through the files library (RuzWriteErrorStringId in files/RuzFile.h).
const char* WriteErrorText(WriteError e);

}  // namespace ruz

// ---- Code-page conversions -------------------------------------------------------------
// Windows code-page numbers: 1252, 932 and 65001 (UTF-8). Characters with no equivalent in
// the target become that code page's default character '?'. Texts that are not valid in
// their source code page are decoded byte by byte, bad bytes becoming '?'.
std::string ConvertCodePage(std::string_view text, int fromCodePage, int toCodePage);

// Code 1 converts from Windows-1252, 2 from Shift-JIS, 3 copies; any other code leaves the
// result as it was.
void ConvertToUtf8(std::string_view text, int code, std::string& result);
void ConvertStdStringToUtf8(std::string_view text, int code, std::string& result);
// The reverse: UTF-8 to code 1 or 2; 3 copies; any other code leaves the result as it was.
void ConvertFromUtf8(std::string_view text, int code, std::string& result);
void ConvertStdStringFromUtf8(std::string_view text, int code, std::string& result);
// From a stored code to a wanted code, through UTF-8 when neither is UTF-8.
void ConvertStringForRead(std::string_view text, int storedCode, std::string& result, int wantedCode);
void ConvertStdStringForRead(std::string_view text, int storedCode, std::string& result,
                             int wantedCode);

// ---- Reader ------------------------------------------------------------------------------
class RuzStreamReader {
 public:
  // A reader for a file; nothing is loaded until LoadFile. The version is the current one
  // (585) until ReadHeader runs or the caller sets it, so texts expect a code-page byte.
  explicit RuzStreamReader(std::string path = {}, CCantorelle4Doc* document = nullptr);
  // A reader over a copy of bytes held in memory (empty path, version 585, magic "RUZ ").
  RuzStreamReader(const uint8_t* bytes, size_t length, CCantorelle4Doc* document = nullptr);
  ~RuzStreamReader();
  RuzStreamReader(const RuzStreamReader&) = delete;
  RuzStreamReader& operator=(const RuzStreamReader&) = delete;
  RuzStreamReader(RuzStreamReader&&) = default;
  RuzStreamReader& operator=(RuzStreamReader&&) = default;

  // A reader over a copy of the writer's bytes: position 0, empty path, "RUZ " and 585.
  static std::unique_ptr<RuzStreamReader> FromWriter(const RuzStreamWriter& writer,
                                                     CCantorelle4Doc* document = nullptr);

  // Releases the image and the path.
  void Destroy();

  // Reads the whole file into the image. False (no message) when it cannot be read; the
  // reader then has no image and every read fails.
  bool LoadFile();

  // Magic (4 bytes) and version (2 bytes); false when fewer than 6 bytes remain.
  bool ReadHeader();

  // An n-byte big-endian number (n = 1, 2 or 4) into the n low-order bytes of the
  // destination; the destination's other bytes are left as they were. On failure the n
  // bytes become zero.
  bool ReadBytes(void* destination, int n);
  // Typed forms of ReadBytes; a failed read gives 0.
  uint8_t ReadU8() {
    if (!Need(1)) return 0;
    return m_image[m_position++];
  }
  uint16_t ReadU16() {
    if (!Need(2)) return 0;
    const uint8_t* s = m_image.get() + m_position;
    m_position += 2;
    return ruz::LoadBE16(s);
  }
  uint32_t ReadU32() {
    if (!Need(4)) return 0;
    const uint8_t* s = m_image.get() + m_position;
    m_position += 4;
    return ruz::LoadBE32(s);
  }
  int8_t ReadI8() { return static_cast<int8_t>(ReadU8()); }
  int16_t ReadI16() { return static_cast<int16_t>(ReadU16()); }
  int32_t ReadI32() { return static_cast<int32_t>(ReadU32()); }

  // n bytes in file order, no byte reversal. On failure the destination is zero-filled.
  bool ReadRaw(void* destination, size_t n) {
    if (!Need(n)) return ReadRawFailed(destination, n);
    if (n) std::memcpy(destination, m_image.get() + m_position, n);
    m_position += static_cast<int32_t>(n);
    return true;
  }
  bool ReadBlock(void* destination, size_t n) { return ReadRaw(destination, n); }

  // A text field into a character buffer of `size` bytes, converted to the wanted code
  // when it can be. The buffer is always terminated within its size (size 0 writes
  // nothing); the position moves past the whole stored text.
  bool ReadString(char* buffer, size_t size, int wantedCode = ruz::kCodeUtf8);
  // A text field into a new string, ending at the first zero byte of the stored bytes and
  // converted to the wanted code. All stored bytes are consumed. Texts in memory are UTF-8,
  // so callers keep the default code 3; code 1 gives Windows-1252 bytes for the few fixed
  // single-byte fields that need them.
  std::string ReadStdString(int wantedCode = ruz::kCodeUtf8) {
    int storedCode;
    uint16_t length;
    if (!ReadTextHeader(storedCode, length)) return {};
    const char* text = reinterpret_cast<const char*>(m_image.get() + m_position);
    m_position += length;
    const size_t n = TextLength(text, length);
    if (storedCode != wantedCode) [[unlikely]]
      return ConvertedText(text, n, storedCode, wantedCode);
    return std::string(text, n);
  }
  std::string ReadCString(int wantedCode = ruz::kCodeUtf8) { return ReadStdString(wantedCode); }

  // A byte block (u16 length, then the bytes) into a destination of destinationSize bytes:
  // copies at most destinationSize bytes, skips the rest, and returns the stored length
  // (-1 on a failed read). Nothing is written beyond the destination.
  int ReadLengthPrefixedBlock(void* destination, size_t destinationSize);
  // An object-id list into the vector (or another container of ids with resize, data and
  // clear), resized to the count; returns the count, 0 on a failed read (the container is
  // then empty).
  template <class Ids>
  int ReadIdList(Ids& ids) {
    // The count is checked against what remains before resizing, so a damaged count
    // cannot make a large allocation.
    const auto available = static_cast<size_t>(m_limit - m_position);
    if (available < 2) [[unlikely]]
      return IdListFailed(ids);
    const uint8_t* s = m_image.get() + m_position;
    const uint16_t count = ruz::LoadBE16(s);
    const size_t bytes = 2 + size_t(count) * 4;
    if (bytes > available) [[unlikely]]
      return IdListFailed(ids);
    ids.resize(count);
    uint32_t* d = ids.data();
    s += 2;
    for (size_t i = 0; i < count; ++i) d[i] = ruz::LoadBE32(s + 4 * i);
    m_position += static_cast<int32_t>(bytes);
    return count;
  }
  // A byte block into a new vector of exactly its length; empty on a failed read.
  std::vector<uint8_t> ReadByteVector();

  // Moves the position by n bytes (within the limit).
  bool Skip(size_t n) {
    if (!Need(n)) return false;
    m_position += static_cast<int32_t>(n);
    return true;
  }
  // Moves to an absolute offset no further than the limit; false (and failed) beyond it.
  bool Seek(int32_t position) {
    // The limit is never negative, so one unsigned compare also refuses negative offsets.
    if (m_image && static_cast<uint32_t>(position) <= static_cast<uint32_t>(m_limit)) [[likely]] {
      m_position = position;
      return true;
    }
    return NeedFailed();
  }

  // Record scope: reads stop at `limit` (an absolute offset, clamped to the image). The
  // factory sets it to the end of a record while the record's body is read, so a body
  // reader can never run into the next record. ClearReadLimit restores the image's end.
  void SetReadLimit(int32_t limit);
  void ClearReadLimit();
  int32_t ReadLimit() const { return m_limit; }

  // The sticky failure flag: set by any read that did not fit; cleared only by ClearError.
  bool Failed() const { return m_failed; }
  void SetFailed() { m_failed = true; }
  void ClearError() { m_failed = false; }

  bool HasImage() const { return m_image != nullptr; }
  const uint8_t* Data() const { return m_image.get(); }
  int32_t Length() const { return m_length; }
  int32_t Position() const { return m_position; }
  // Bytes left before the limit.
  int32_t Remaining() const { return m_limit - m_position; }
  bool AtEnd() const { return m_position >= m_limit; }

  const std::string& Path() const { return m_path; }
  CCantorelle4Doc* Document() const { return m_document; }
  void SetDocument(CCantorelle4Doc* document) { m_document = document; }

  uint32_t Magic() const { return m_magic; }
  void SetMagic(uint32_t magic) { m_magic = magic; }
  uint16_t Version() const { return m_version; }
  void SetVersion(uint16_t version) { m_version = version; }

  // The voice map of the whole score in files older than 576 (five 25-byte tables, table 5
  // for five-line staves), initialised to the default map. The score record's reader fills
  // it; every staff record of such a file copies it.
  std::array<uint8_t, 125>& ScoreVoiceMap() { return m_voiceMap; }
  const std::array<uint8_t, 125>& ScoreVoiceMap() const { return m_voiceMap; }
  static std::array<uint8_t, 125> DefaultVoiceMap();

  // Gives the reader a new image (used by RuzStreamWriter::CopyTo): position 0, limit at
  // its end, failure flag cleared.
  void TakeImage(std::unique_ptr<uint8_t[]> image, int32_t length);

 private:
  // True when n more bytes can be read; otherwise marks the failure and moves to the limit.
  bool Need(size_t n) {
    if (n <= static_cast<size_t>(m_limit - m_position)) return true;
    return NeedFailed();
  }
  bool NeedFailed();
  bool ReadRawFailed(void* destination, size_t n);
  template <class Ids>
  int IdListFailed(Ids& ids) {
    ids.clear();
    NeedFailed();
    return 0;
  }
  // Length of a stored text up to its first zero byte.
  static size_t TextLength(const char* text, size_t length) {
    if (length > 16 || std::endian::native != std::endian::little) {
      const void* zero = std::memchr(text, 0, length);
      return zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : length;
    }
    // Short texts (most names and labels) are scanned a word at a time with two
    // overlapping loads that stay inside the text.
    if (length >= 8) {
      uint64_t a, b;
      std::memcpy(&a, text, 8);
      std::memcpy(&b, text + length - 8, 8);
      if (const uint64_t z = ZeroBytes64(a)) return static_cast<size_t>(std::countr_zero(z)) / 8;
      if (const uint64_t z = ZeroBytes64(b))
        return length - 8 + static_cast<size_t>(std::countr_zero(z)) / 8;
      return length;
    }
    if (length >= 4) {
      uint32_t a, b;
      std::memcpy(&a, text, 4);
      std::memcpy(&b, text + length - 4, 4);
      if (const uint32_t z = ZeroBytes32(a)) return static_cast<size_t>(std::countr_zero(z)) / 8;
      if (const uint32_t z = ZeroBytes32(b))
        return length - 4 + static_cast<size_t>(std::countr_zero(z)) / 8;
      return length;
    }
    size_t n = 0;
    while (n < length && text[n] != 0) ++n;
    return n;
  }
  // The high bit of each zero byte of v is set in the result; bits above the lowest zero
  // byte may be set falsely, so only the lowest set bit is meaningful.
  static uint64_t ZeroBytes64(uint64_t v) {
    return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
  }
  static uint32_t ZeroBytes32(uint32_t v) { return (v - 0x01010101u) & ~v & 0x80808080u; }
  static std::string ConvertedText(const char* text, size_t n, int storedCode, int wantedCode);
  // Code byte and length of a text field; false on a failed read.
  bool ReadTextHeader(int& storedCode, uint16_t& length) {
    // A header that does not fit fails the same way whichever of its fields is cut, so
    // it is checked as a whole.
    if (m_version >= ruz::kFirstVersionWithCodeByte) [[likely]] {
      if (!Need(3)) return false;
      const uint8_t* s = m_image.get() + m_position;
      storedCode = s[0];
      length = ruz::LoadBE16(s + 1);
      m_position += 3;
    } else {
      if (!Need(2)) return false;
      storedCode = ruz::kCodeWindows1252;  // files older than the code byte
      length = ruz::LoadBE16(m_image.get() + m_position);
      m_position += 2;
    }
    return Need(length);
  }

  std::unique_ptr<uint8_t[]> m_image;
  std::string m_path;
  int32_t m_length = 0;
  int32_t m_position = 0;
  int32_t m_limit = 0;  // reads end here: the image's end, or the end of a record
  bool m_failed = false;
  CCantorelle4Doc* m_document = nullptr;
  uint32_t m_magic = 0;
  uint16_t m_version = ruz::kCurrentVersion;
  std::array<uint8_t, 125> m_voiceMap;
};

// ---- Writer ------------------------------------------------------------------------------
class RuzStreamWriter {
 public:
  // An empty path is for in-memory use (clones, clipboard, settings copies).
  explicit RuzStreamWriter(std::string path = {});
  ~RuzStreamWriter();
  RuzStreamWriter(const RuzStreamWriter&) = delete;
  RuzStreamWriter& operator=(const RuzStreamWriter&) = delete;

  // Releases the buffer and the path.
  void Destroy();

  // Appends the n low-order bytes of value (n = 1, 2 or 4), most significant first.
  void WriteBytes(uint32_t value, int n);
  void WriteU8(uint8_t v) { *Append(1) = v; }
  void WriteU16(uint16_t v) { ruz::StoreBE16(Append(2), v); }
  void WriteU32(uint32_t v) { ruz::StoreBE32(Append(4), v); }
  void WriteI16(int16_t v) { WriteU16(static_cast<uint16_t>(v)); }
  void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
  // Stores the n low-order bytes of value at offset, most significant first. Ignored when
  // offset + n is beyond the buffer.
  void CopyReversed(uint32_t value, size_t offset, int n);
  // Appends bytes unchanged (fixed character arrays, packed structures).
  void WriteRaw(const void* bytes, size_t n) {
    if (n == 0) return;
    std::memcpy(Append(n), bytes, n);
  }

  // Opens a record: tag, length placeholder, id. Records never nest: a record still open is
  // a programming error and makes the writer fail.
  void BeginRecord(uint32_t tag, uint32_t id) {
    if (m_recordOffset >= 0) [[unlikely]]
      CloseNestedRecord();
    uint8_t* d = Append(ruz::kRecordHeaderSize);
    m_recordOffset = d - m_buffer.get();
    m_recordTag = tag;
    ruz::StoreBE32(d, tag);
    ruz::StoreBE16(d + 4, 0);
    ruz::StoreBE32(d + 6, id);
  }
  // Closes the open record and returns the offset of its length field; -1 (and failed)
  // when none is open or when the record is longer than 65535 bytes.
  int32_t EndRecord() {
    const int64_t offset = m_recordOffset;
    if (offset < 0) [[unlikely]]
      return EndRecordFailed();
    uint8_t* record = m_buffer.get() + offset;
    const auto length = static_cast<size_t>(m_cursor - record);
    if (length > ruz::kMaxField) [[unlikely]]
      return EndRecordFailed();
    m_recordOffset = -1;
    m_recordTag = 0;
    ruz::StoreBE16(record + 4, static_cast<uint16_t>(length));
    return static_cast<int32_t>(offset + 4);
  }
  bool RecordOpen() const { return m_recordOffset >= 0; }

  // A text field exactly as given: code byte, u16 length, bytes.
  void WriteStringBytes(const char* bytes, size_t length, int code) {
    if (length > ruz::kMaxField) [[unlikely]] {
      Fail(ruz::WriteError::TextTooLong);
      return;
    }
    uint8_t* d = Append(3 + length);
    d[0] = static_cast<uint8_t>(code);
    ruz::StoreBE16(d + 1, static_cast<uint16_t>(length));
    if (length) std::memcpy(d + 3, bytes, length);
  }
  // A text held in `code` written as a UTF-8 text field (code-page byte 3).
  void WriteCString(std::string_view text, int code = ruz::kCodeUtf8) { WriteStdString(text, code); }
  void WriteStdString(std::string_view text, int code = ruz::kCodeUtf8) {
    if (code == ruz::kCodeUtf8) [[likely]]
      WriteStringBytes(text.data(), text.size(), ruz::kCodeUtf8);
    else
      WriteConvertedString(text, code);
  }
  // A byte block: u16 length, then the bytes.
  void WriteByteBlock(const void* bytes, size_t length) {
    if (length > ruz::kMaxField) [[unlikely]] {
      Fail(ruz::WriteError::BlockTooLong);
      return;
    }
    uint8_t* d = Append(2 + length);
    ruz::StoreBE16(d, static_cast<uint16_t>(length));
    if (length) std::memcpy(d + 2, bytes, length);
  }
  // An object-id list: u16 count, then the ids.
  void WriteIdList(const std::vector<uint32_t>& ids) { WriteIdList(ids.data(), ids.size()); }
  // The same from another container of ids (with data and size).
  template <class Ids>
  void WriteIdList(const Ids& ids) {
    WriteIdList(ids.data(), ids.size());
  }
  void WriteIdList(const uint32_t* s, size_t count) {
    if (count > ruz::kMaxField) [[unlikely]] {
      Fail(ruz::WriteError::ListTooLong);
      return;
    }
    uint8_t* d = Append(2 + count * 4);
    ruz::StoreBE16(d, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) ruz::StoreBE32(d + 2 + 4 * i, s[i]);
  }

  // Writes the written bytes to the path through a temporary file in the same folder that
  // replaces the old file only when complete. False, leaving any old file untouched, when
  // the writer has failed, a record is still open, or the file cannot be written.
  bool WriteToFile();

  // Gives the reader a new copy of the written bytes; returns the length.
  int32_t CopyTo(RuzStreamReader& reader) const;

  bool Failed() const { return m_error != ruz::WriteError::None; }
  ruz::WriteError Error() const { return m_error; }
  // The tag and the object id of the record whose write failed (0 when not inside a record).
  uint32_t ErrorTag() const { return m_errorTag; }
  uint32_t ErrorObjectId() const { return m_errorObjectId; }

  const uint8_t* Data() const { return m_buffer.get(); }
  size_t Length() const { return static_cast<size_t>(m_cursor - m_buffer.get()); }
  size_t Capacity() const { return static_cast<size_t>(m_end - m_buffer.get()); }
  const std::string& Path() const { return m_path; }
  void SetPath(std::string path) { m_path = std::move(path); }

 private:
  // Claims the next n bytes and returns where they start; at least one byte stays free
  // after them. The position is a pointer so that the common case is one compare.
  uint8_t* Append(size_t n) {
    uint8_t* d = m_cursor;
    if (n >= static_cast<size_t>(m_end - d)) [[unlikely]]
      d = Grow(n);
    m_cursor = d + n;
    return d;
  }
  // Enlarges the buffer (doubling) for n more bytes and returns the new write position.
  uint8_t* Grow(size_t n);
  void Fail(ruz::WriteError e);
  void CloseNestedRecord();
  int32_t EndRecordFailed();
  void WriteConvertedString(std::string_view text, int code);

  // malloc'ed so that growing can use realloc, which moves large buffers without copying.
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, FreeDeleter> m_buffer;
  uint8_t* m_cursor = nullptr;  // the end of the written bytes
  uint8_t* m_end = nullptr;     // the end of the buffer
  int64_t m_recordOffset = -1;
  uint32_t m_recordTag = 0;
  std::string m_path;
  ruz::WriteError m_error = ruz::WriteError::None;
  uint32_t m_errorTag = 0;
  uint32_t m_errorObjectId = 0;
};
