/*
 * Reads and writes a big-endian byte stream held whole in memory, converting texts between
 * Windows-1252, CP932 and UTF-8 on the way. A reader gets its image through TakeImage, from a
 * file, a byte array or a writer, then walks a position up to a limit; running out sets a failure
 * flag that TakeImage clears. A writer appends to a growing buffer, tracks the open record by its
 * offset and keeps its first error. WriteToFile refuses to save once an error is set, so callers
 * may write everything first and check at the end.
 */
#include "base/RuzStream.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

static_assert(std::endian::native == std::endian::little,
              "ReadBytes fills little-endian variables");

namespace ruz {

std::string TagToString(uint32_t tag) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) {
    const auto c = static_cast<unsigned char>(tag >> (24 - 8 * i));
    s[i] = (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  return s;
}

const char* WriteErrorText(WriteError e) {
  switch (e) {
    case WriteError::None: return "no error";
    case WriteError::RecordTooLong: return "a record is longer than 65535 bytes";
    case WriteError::TextTooLong: return "a text is longer than 65535 bytes";
    case WriteError::BlockTooLong: return "a data block is longer than 65535 bytes";
    case WriteError::ListTooLong: return "a list has more than 65535 entries";
    case WriteError::RecordNotClosed: return "a record was opened while another was open";
    case WriteError::NoRecordOpen: return "a record was closed that was not open";
    case WriteError::FileNotWritten: return "the file could not be written";
  }
  // Reached only by a value outside the cases above; with no default in the switch, compilers can
  // warn when a new enumerator has no text.
  return "unknown error";
}

}  // namespace ruz

// ---- Code pages ----------------------------------------------------------------------------
namespace {

// A null result marks a code page that is not supported; ConvertCodePage tests for it before doing
// any work.
const char* IconvName(int codePage) {
  switch (codePage) {
    case 1252: return "WINDOWS-1252";
    case 932: return "CP932";
    case 65001: return "UTF-8";
    default: return nullptr;
  }
}

// Maps a stored text code to a code page number. An unknown code gives 0, for which IconvName has
// no name, so a conversion with it ends as an empty text.
int CodePageOfCode(int code) {
  switch (code) {
    case ruz::kCodeWindows1252: return 1252;
    case ruz::kCodeShiftJis: return 932;
    case ruz::kCodeUtf8: return 65001;
    default: return 0;
  }
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Length of the UTF-8 sequence starting at s[0] when it is well formed, else 0.
size_t Utf8SequenceLength(const unsigned char* s, size_t n) {
  if (n == 0) return 0;
  const unsigned char c = s[0];
  size_t len;
  uint32_t cp;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
  else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
  else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
  else return 0;
  // A sequence cut off by the end of the text counts as malformed, so the continuation bytes are
  // never read past n.
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  // Smallest code point allowed for each length. It rejects overlong forms: C0 80 decodes to 0,
  // below 0x80, so it is not accepted as a two-byte sequence. Surrogates such as ED A0 80 (D800)
  // and values above 10FFFF are refused by the same test.
  static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Writes one to three bytes, so cp must be below 0x10000. IconvConvert passes only the C1
// controls: 0x81 becomes C2 81.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Converts with iconv. A sequence the source cannot decode or the target cannot encode
// becomes '?' (the default character of the code pages used here): the offending input
// unit (one byte, or one UTF-8 character when the source is UTF-8) is skipped.
// Windows-1252's five unassigned bytes decode to the C1 controls of the same value.
std::string IconvConvert(std::string_view text, int fromCodePage, int toCodePage) {
  const char* from = IconvName(fromCodePage);
  const char* to = IconvName(toCodePage);
  if (!from || !to) return {};
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out;
  out.reserve(text.size() * 2 + 8);
  char buf[1024];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  auto flush = [&](char* outPtr) { out.append(buf, static_cast<size_t>(outPtr - buf)); };
  // Each round consumes input, empties a full buffer or skips at least one byte, so the loop ends.
  // iconv moves in and inLeft up to the offending sequence even when it fails.
  while (inLeft > 0) {
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // Output is kept before the result is examined, because a failing call may already have
    // converted the text ahead of the bad sequence.
    flush(outPtr);
    if (r != static_cast<size_t>(-1)) continue;
    // The 1024-byte buffer was full; the next round goes on with an empty one from where the input
    // stopped.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a cut sequence at the end): replace one input unit.
    size_t skip = 1;
    const auto first = static_cast<unsigned char>(*in);
    if (fromCodePage == 65001) {
      // A well-formed character that the target lacks is skipped whole, so three bytes give one
      // '?' and not three. A malformed byte is skipped alone, which lets decoding resume at the
      // next one.
      const size_t n = Utf8SequenceLength(reinterpret_cast<unsigned char*>(in), inLeft);
      skip = n ? n : 1;
    }
    const bool c1 = fromCodePage == 1252 &&
                    (first == 0x81 || first == 0x8D || first == 0x8F || first == 0x90 || first == 0x9D);
    if (c1 && toCodePage == 65001) {
      AppendUtf8(out, first);
    } else {
      out += '?';
    }
    in += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  }
  // Flush any shift state of the target.
  char* outPtr = buf;
  size_t outLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  flush(outPtr);
  iconv_close(cd);
  return out;
}

}  // namespace

std::string ConvertCodePage(std::string_view text, int fromCodePage, int toCodePage) {
  // The text ends at its first zero, as the conversion of a terminated text would.
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  if (text.empty()) return {};
  // Tested before the ASCII shortcut, so an unsupported code page gives an empty text whatever the
  // text contains.
  if (!IconvName(fromCodePage) || !IconvName(toCodePage)) return {};
  // The three code pages agree on ASCII (CP932 maps 5C and 7E to backslash and tilde).
  if (IsAscii(text)) return std::string(text);
  // A text already in the wanted code page is returned unchanged, except for UTF-8: that still
  // goes through iconv, which turns malformed sequences into '?'.
  if (fromCodePage == toCodePage && fromCodePage != 65001) return std::string(text);
  return IconvConvert(text, fromCodePage, toCodePage);
}

// UTF-8 input is copied byte for byte, with no check and with embedded zeros kept, while the other
// codes go through ConvertCodePage and stop at the first zero. For an unknown code the result is
// left as it was, so callers pass in a string whose old content is acceptable.
void ConvertToUtf8(std::string_view text, int code, std::string& result) {
  if (code == ruz::kCodeUtf8) {
    result.assign(text);
  } else if (code == ruz::kCodeWindows1252 || code == ruz::kCodeShiftJis) {
    result = ConvertCodePage(text, CodePageOfCode(code), 65001);
  }
}

void ConvertStdStringToUtf8(std::string_view text, int code, std::string& result) {
  ConvertToUtf8(text, code, result);
}

// The mirror of ConvertToUtf8, with the same rules: UTF-8 is copied unchecked, and an unknown code
// leaves the result untouched.
void ConvertFromUtf8(std::string_view text, int code, std::string& result) {
  if (code == ruz::kCodeUtf8) {
    result.assign(text);
  } else if (code == ruz::kCodeWindows1252 || code == ruz::kCodeShiftJis) {
    result = ConvertCodePage(text, 65001, CodePageOfCode(code));
  }
}

void ConvertStdStringFromUtf8(std::string_view text, int code, std::string& result) {
  ConvertFromUtf8(text, code, result);
}

void ConvertStringForRead(std::string_view text, int storedCode, std::string& result, int wantedCode) {
  if (storedCode == ruz::kCodeUtf8) {
    ConvertFromUtf8(text, wantedCode, result);
  } else if (wantedCode == ruz::kCodeUtf8) {
    ConvertToUtf8(text, storedCode, result);
  } else {
    // Neither side is UTF-8, so the text goes through it in two steps. This path is also taken
    // when both codes are equal; ReadString compares the codes first and avoids it.
    std::string utf8;
    ConvertToUtf8(text, storedCode, utf8);
    ConvertFromUtf8(utf8, wantedCode, result);
  }
}

void ConvertStdStringForRead(std::string_view text, int storedCode, std::string& result,
                             int wantedCode) {
  ConvertStringForRead(text, storedCode, result, wantedCode);
}

// ---- Reader -------------------------------------------------------------------------------
RuzStreamReader::RuzStreamReader(std::string path, CCantorelle4Doc* document)
    : m_path(std::move(path)), m_document(document), m_voiceMap(DefaultVoiceMap()) {}

// Copies the bytes, so the caller may release them afterwards. The magic is preset because no
// header is read here. Positions are signed 32-bit numbers, so a longer input is refused and
// leaves a failed reader without an image.
RuzStreamReader::RuzStreamReader(const uint8_t* bytes, size_t length, CCantorelle4Doc* document)
    : m_document(document), m_magic(ruz::kMagicRuz), m_voiceMap(DefaultVoiceMap()) {
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    m_failed = true;
    return;
  }
  // At least one byte is allocated, so an empty input still yields a real image of length 0.
  auto image = std::make_unique_for_overwrite<uint8_t[]>(length ? length : 1);
  if (length) std::memcpy(image.get(), bytes, length);
  TakeImage(std::move(image), static_cast<int32_t>(length));
}

RuzStreamReader::~RuzStreamReader() = default;

// Lets freshly written content be read back without a file. Magic and version are set directly to
// the current ones, so version-dependent reads choose the newest layout.
std::unique_ptr<RuzStreamReader> RuzStreamReader::FromWriter(const RuzStreamWriter& writer,
                                                             CCantorelle4Doc* document) {
  auto reader = std::make_unique<RuzStreamReader>(std::string(), document);
  writer.CopyTo(*reader);
  reader->m_magic = ruz::kMagicRuz;
  reader->m_version = ruz::kCurrentVersion;
  return reader;
}

void RuzStreamReader::Destroy() {
  m_image.reset();
  m_path.clear();
  m_path.shrink_to_fit();
  m_length = m_position = m_limit = 0;
}

// Builds five rows of 25 entries, each holding a slice of the table centred on column 12 and zeros
// elsewhere. For k = 1, half is 4, so columns 8 to 16 are filled (46 to 54 in the table); each
// further row gains two columns on both sides, until k = 5 takes all 25.
std::array<uint8_t, 125> RuzStreamReader::DefaultVoiceMap() {
  static constexpr uint8_t kFiveLines[25] = {36, 61, 60, 63, 35, 37, 38, 42, 46, 44, 45, 69, 49,
                                             51, 53, 74, 54, 55, 56, 76, 57, 75, 59, 79, 81};
  std::array<uint8_t, 125> map{};
  for (int k = 1; k <= 5; ++k) {
    const int half = 2 * k + 2;
    for (int s = 12 - half; s <= 12 + half; ++s) map[(k - 1) * 25 + s] = kFiveLines[s];
  }
  return map;
}

// Takes ownership of the image and starts over: position at 0, limit at the end, earlier failure
// forgotten. The path, magic and version stay as they are.
void RuzStreamReader::TakeImage(std::unique_ptr<uint8_t[]> image, int32_t length) {
  m_image = std::move(image);
  m_length = m_image ? length : 0;
  m_position = 0;
  m_limit = m_length;
  m_failed = false;
}

// The old image is dropped first, so a failed load leaves the reader empty, never with stale
// content. Only a regular file whose size fits a signed 32-bit position is accepted, and a short
// read counts as failure. The header is not interpreted; that is ReadHeader's work.
bool RuzStreamReader::LoadFile() {
  m_image.reset();
  m_length = m_position = m_limit = 0;
  FILE* f = std::fopen(m_path.c_str(), "rb");
  if (!f) return false;
  bool ok = false;
  struct stat st {};
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
      st.st_size <= std::numeric_limits<int32_t>::max()) {
    const auto size = static_cast<size_t>(st.st_size);
    auto image = std::make_unique_for_overwrite<uint8_t[]>(size ? size : 1);
    if (std::fread(image.get(), 1, size, f) == size) {
      TakeImage(std::move(image), static_cast<int32_t>(size));
      ok = true;
    }
  }
  std::fclose(f);
  return ok;
}

// The slow path of a failed bounds check. Moving the position to the limit leaves nothing to read,
// so later reads cannot pick up bytes from the middle of a broken record.
bool RuzStreamReader::NeedFailed() {
  m_failed = true;
  m_position = m_limit;
  return false;
}

// Zeroes the destination, so a caller that checks for failure late sees zeros and not
// uninitialised memory.
bool RuzStreamReader::ReadRawFailed(void* destination, size_t n) {
  if (n) std::memset(destination, 0, n);
  return false;
}

std::string RuzStreamReader::ConvertedText(const char* text, size_t n, int storedCode,
                                           int wantedCode) {
  std::string result;
  ConvertStdStringForRead(std::string_view(text, n), storedCode, result, wantedCode);
  return result;
}

// Asks for all six bytes (four of magic, two of version) at once, so a short stream changes
// neither field. The values are stored without being judged.
bool RuzStreamReader::ReadHeader() {
  if (!Need(6)) return false;
  m_magic = ReadU32();
  m_version = ReadU16();
  return true;
}

// Reads an n-byte big-endian number into the low bytes of a variable: 01 02 with n = 2 is stored
// as 02 01, which is 0x0102 on this host. Bytes above n are not written, so a wider variable must
// be zeroed beforehand. An n outside 1 to 4 fails without touching the destination or the
// position.
bool RuzStreamReader::ReadBytes(void* destination, int n) {
  auto* d = static_cast<uint8_t*>(destination);
  if (n < 1 || n > 4) {
    m_failed = true;
    return false;
  }
  if (!Need(static_cast<size_t>(n))) {
    std::memset(d, 0, static_cast<size_t>(n));
    return false;
  }
  const uint8_t* s = m_image.get() + m_position;
  for (int i = 0; i < n; ++i) d[i] = s[n - 1 - i];  // little-endian host
  m_position += n;
  return true;
}

// The limit is clamped to the image, and a position already beyond it is pulled back.
// ClearReadLimit widens the limit again but does not restore that position.
void RuzStreamReader::SetReadLimit(int32_t limit) {
  m_limit = limit < 0 ? 0 : (limit > m_length ? m_length : limit);
  if (m_position > m_limit) m_position = m_limit;
}

void RuzStreamReader::ClearReadLimit() { m_limit = m_length; }

bool RuzStreamReader::ReadString(char* buffer, size_t size, int wantedCode) {
  if (size) buffer[0] = '\0';
  int storedCode;
  uint16_t length;
  if (!ReadTextHeader(storedCode, length)) return false;
  const char* text = reinterpret_cast<const char*>(m_image.get() + m_position);
  // The position passes the whole stored text even when the buffer takes only part of it, so the
  // next read starts at the right place. A size of 0 thus simply skips the text.
  m_position += length;
  if (size == 0) return true;
  // Room is kept for the terminator, so the buffer is always a terminated text.
  const size_t n = std::min<size_t>(length, size - 1);
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  if (storedCode != wantedCode) {
    std::string converted;
    ConvertStringForRead(std::string_view(buffer, std::strlen(buffer)), storedCode, converted,
                         wantedCode);
    if (converted.size() < size) std::memcpy(buffer, converted.c_str(), converted.size() + 1);
  }
  return true;
}

// Returns the stored length, which may exceed what was copied, or -1 on failure; 0 is a valid
// empty block. With a 60-byte destination, a stored 80 copies 60, moves on by 80 and returns 80. A
// stored 40 copies 40 and leaves the last 20 bytes alone, which the font setting uses to keep its
// current values there.
int RuzStreamReader::ReadLengthPrefixedBlock(void* destination, size_t destinationSize) {
  if (!Need(2)) return -1;
  const uint16_t length = ReadU16();
  if (!Need(length)) return -1;
  const size_t n = std::min<size_t>(length, destinationSize);
  if (n) std::memcpy(destination, m_image.get() + m_position, n);
  m_position += length;
  return length;
}

// An empty result means either an empty block or a failed read; the reader's failure flag tells
// them apart.
std::vector<uint8_t> RuzStreamReader::ReadByteVector() {
  if (!Need(2)) return {};
  const uint16_t length = ReadU16();
  if (!Need(length)) return {};
  std::vector<uint8_t> v(m_image.get() + m_position, m_image.get() + m_position + length);
  m_position += length;
  return v;
}

// ---- Writer -------------------------------------------------------------------------------
RuzStreamWriter::RuzStreamWriter(std::string path)
    : m_buffer(static_cast<uint8_t*>(std::malloc(ruz::kInitialWriterCapacity))),
      m_cursor(m_buffer.get()),
      m_end(m_buffer ? m_buffer.get() + ruz::kInitialWriterCapacity : nullptr),
      m_path(std::move(path)) {}

RuzStreamWriter::~RuzStreamWriter() = default;

void RuzStreamWriter::Destroy() {
  m_buffer.reset();
  m_cursor = m_end = nullptr;
  m_recordOffset = -1;
  m_path.clear();
  m_path.shrink_to_fit();
}

// Only the first error is kept, since later ones are often its consequences. It must be called
// while the record is still open, because the tag and object id are taken from it; the id is read
// back from the buffer only if its four bytes have been written.
void RuzStreamWriter::Fail(ruz::WriteError e) {
  if (m_error == ruz::WriteError::None) {
    m_error = e;
    m_errorTag = m_recordOffset >= 0 ? m_recordTag : 0;
    // The record's id stands after its tag and length.
    const size_t idAt = static_cast<size_t>(m_recordOffset) + 6;
    if (m_recordOffset >= 0 && idAt + 4 <= Length()) {
      const uint8_t* id = m_buffer.get() + idAt;
      m_errorObjectId = uint32_t{id[0]} << 24 | uint32_t{id[1]} << 16 | uint32_t{id[2]} << 8 | uint32_t{id[3]};
    }
  }
}

uint8_t* RuzStreamWriter::Grow(size_t n) {
  // Taken before the realloc, because the cursor points into the old block and is meaningless once
  // that has moved.
  const size_t length = Length();
  // Doubles until at least one byte stays spare: length 100 plus 60 in a capacity of 128 gives
  // 256. A capacity of 0, after Destroy or a failed first allocation, starts from the initial
  // size.
  size_t capacity = Capacity() ? Capacity() : ruz::kInitialWriterCapacity;
  while (length + n >= capacity) capacity *= 2;
  auto* grown = static_cast<uint8_t*>(std::realloc(m_buffer.get(), capacity));
  // On failure the old block is still valid and still owned by m_buffer. On success realloc has
  // already disposed of it, so the pointer is released, not freed, before the new one is stored.
  if (!grown) throw std::bad_alloc();
  (void)m_buffer.release();
  m_buffer.reset(grown);
  m_cursor = grown + length;
  m_end = grown + capacity;
  return m_cursor;
}

// Overwrites bytes at an offset in big-endian order without moving the cursor: 0x1234 with n = 2
// stores 12 34. A range beyond the capacity is ignored.
void RuzStreamWriter::CopyReversed(uint32_t value, size_t offset, int n) {
  if (n < 1 || n > 4 || offset + static_cast<size_t>(n) > Capacity()) return;
  for (int i = 0; i < n; ++i)
    m_buffer.get()[offset + i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
}

// Writes the low n bytes, highest first. An n outside 1 to 4 writes nothing and sets no error.
void RuzStreamWriter::WriteBytes(uint32_t value, int n) {
  switch (n) {
    case 1: WriteU8(static_cast<uint8_t>(value)); break;
    case 2: WriteU16(static_cast<uint16_t>(value)); break;
    case 4: WriteU32(value); break;
    case 3: {
      uint8_t* d = Append(3);
      d[0] = static_cast<uint8_t>(value >> 16);
      d[1] = static_cast<uint8_t>(value >> 8);
      d[2] = static_cast<uint8_t>(value);
      break;
    }
    default: break;
  }
}

// The error is noted before the record is closed, so it names the record that was left open and
// not the one about to begin.
void RuzStreamWriter::CloseNestedRecord() {
  Fail(ruz::WriteError::RecordNotClosed);
  EndRecord();
}

// Both cases return -1. An overlong record is closed all the same, so the next one does not also
// count as nested.
int32_t RuzStreamWriter::EndRecordFailed() {
  if (m_recordOffset < 0) {
    Fail(ruz::WriteError::NoRecordOpen);
    return -1;
  }
  Fail(ruz::WriteError::RecordTooLong);  // names the record's tag, so before it is closed
  m_recordOffset = -1;
  m_recordTag = 0;
  return -1;
}

// The text is stored as UTF-8 whatever code it came in; an unknown code leaves utf8 empty, so an
// empty text is written.
void RuzStreamWriter::WriteConvertedString(std::string_view text, int code) {
  std::string utf8;
  ConvertStdStringToUtf8(text, code, utf8);
  WriteStringBytes(utf8.data(), utf8.size(), ruz::kCodeUtf8);
}

namespace {

// write may take fewer bytes than asked, so the rest is offered again; an interrupted call is
// simply repeated.
bool WriteAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool RuzStreamWriter::WriteToFile() {
  if (m_recordOffset >= 0) Fail(ruz::WriteError::RecordNotClosed);
  if (Failed() || m_path.empty() || !m_buffer) return false;

  // The new content goes to a temporary file beside the target and replaces it by rename
  // only when complete, so a failed save never destroys the previous file.
  static std::atomic<unsigned> counter{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // The process id and a shared counter keep names apart between processes and threads. O_EXCL
    // refuses an existing file; only that case tries the next number, while another error ends the
    // search.
    temp = m_path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    Fail(ruz::WriteError::FileNotWritten);
    return false;
  }
  // The temporary file is a new file, so it would lose the permissions of the one it replaces;
  // they are carried over where possible, and a failure here does not stop the save.
  struct stat old {};
  if (::stat(m_path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
    (void)::fchmod(fd, old.st_mode & 07777);
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  bool ok = WriteAll(fd, m_buffer.get(), Length()) && ::fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is closed even when writing failed;
  // its own error counts too.
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), m_path.c_str()) == 0;
  if (ok) {
    // Make the rename itself durable, so a crash right after a save keeps the new file.
    const size_t slash = m_path.find_last_of('/');
    // "a" gives ".", "/a" gives "/", and "/x/a" gives "/x".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : m_path.substr(0, slash));
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failing to open or sync the folder is not an error, as the new file is already in place.
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
  }
  if (!ok) {
    ::unlink(temp.c_str());
    Fail(ruz::WriteError::FileNotWritten);
  }
  return ok;
}

// Gives the reader its own copy, so the writer can go on growing or be destroyed. The reader
// restarts at position 0; the result is the number of bytes copied.
int32_t RuzStreamWriter::CopyTo(RuzStreamReader& reader) const {
  const size_t n = m_buffer ? Length() : 0;
  auto image = std::make_unique_for_overwrite<uint8_t[]>(n ? n : 1);
  if (n) std::memcpy(image.get(), m_buffer.get(), n);
  reader.TakeImage(std::move(image), static_cast<int32_t>(n));
  return static_cast<int32_t>(n);
}
