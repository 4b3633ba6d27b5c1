#pragma once
// A growable byte buffer with a cursor: every MIDI event writes its bytes into one and
// reads its data back from one, and the Standard MIDI File reader is one that has loaded a
// whole file. The byte form is that of an event in a file track without its delta time.
//
// Every read is bounded by the valid length: a read that does not fit fails and leaves the
// cursor where it was.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CMidiByteStream {
 public:
  // An empty stream for LoadFile.
  explicit CMidiByteStream(std::string path = {});
  // A stream over a copy of the bytes, cursor at the start.
  CMidiByteStream(int32_t count, const uint8_t* bytes);
  explicit CMidiByteStream(const std::vector<uint8_t>& bytes);
  virtual ~CMidiByteStream();
  CMidiByteStream(const CMidiByteStream&) = delete;
  CMidiByteStream& operator=(const CMidiByteStream&) = delete;

  // Sets the valid length to n, reallocating when n exceeds the capacity (to the larger of
  // twice the capacity and n) or falls below half of it (to exactly n); n <= 0 frees all.
  bool Resize(int32_t n);
  // Makes sure n bytes can be written at the cursor.
  bool EnsureRoom(int32_t n);
  // Reads the whole file named by the path; the cursor stays at the start.
  bool LoadFile();

  // The error text becomes the string of the id; readers return false right after.
  void SetError(uint32_t stringId);
  void SetErrorText(std::string text) { m_errorText = std::move(text); }
  std::string GetErrorText() const { return m_errorText; }

  bool WriteByte(uint8_t b);
  bool WriteBytes(int32_t count, const uint8_t* bytes);
  bool WriteString(const std::string& text);
  bool WriteUInt16BE(uint32_t v);
  bool WriteUInt32BE(uint32_t v);
  // The variable-length quantity of Standard MIDI Files (at most five bytes for 32 bits).
  bool WriteVarLen(uint32_t v);

  bool ReadByte(uint8_t& out);
  bool ReadBytes(int32_t count, uint8_t* dest);
  // count bytes into `out` (replaced only on success); false when they are not all there.
  bool ReadBlock(int32_t count, std::vector<uint8_t>& out);
  // count bytes as a text; empty (cursor unmoved) when count <= 0 or they are not there.
  std::string ReadString(int32_t count);
  // 0 (cursor unmoved) when fewer than 4 bytes remain.
  uint32_t ReadUInt32LE();
  bool ReadUInt32BE(uint32_t& out);
  // Reads a big-endian tag; when it is not `tag` the cursor goes back. Then the length.
  bool ReadChunkHeader(uint32_t tag, uint32_t& lengthOut);
  // A variable-length quantity. Fails, leaving the cursor where it was, when the quantity
  // is cut by the end of the data or runs longer than four bytes (the file format's limit).
  bool ReadVarLen(uint32_t& out);

  const uint8_t* GetData() const { return m_buffer.get(); }
  int32_t GetLength() const { return m_length; }
  int32_t GetCapacity() const { return m_capacity; }
  int32_t GetPosition() const { return m_cursor; }
  // Moves the cursor (clamped to 0..length).
  void SetPosition(int32_t offset);
  int32_t GetRemaining() const { return m_length - m_cursor; }
  const std::string& GetPath() const { return m_path; }
  void SetPath(std::string path) { m_path = std::move(path); }
  // The valid bytes as a vector.
  std::vector<uint8_t> ToVector() const;

 private:
  std::unique_ptr<uint8_t[]> m_buffer;
  int32_t m_cursor = 0;  // offset of the next byte
  int32_t m_length = 0;
  int32_t m_capacity = 0;
  std::string m_path;
  std::string m_errorText;
};

// A text of a file's meta event (lyric, track name, marker...) as the program holds texts,
// in UTF-8. Files store these texts in a single-byte code page, Windows-1252, or already in
// UTF-8: bytes that form valid UTF-8 stay as they are, any others are read as Windows-1252.
std::string MidiTextToUtf8(std::string_view bytes);
