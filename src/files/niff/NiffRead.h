#pragma once
// Reading a NIFF file (a big-endian RIFF form, versions "6a" and "6b") into memory: its
// setup section, the index of its pages, systems and staves with their rectangles, and
// cursors that walk the chunks of every staff. Every length, offset and count is checked
// against the bytes that are there.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace niff {

constexpr uint32_t Id(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// A chunk in the file image: its id, where its data starts and how long the data is.
struct Chunk {
  uint32_t id = 0;
  size_t offset = 0;  // of the header
  size_t data = 0;    // of the data
  uint32_t size = 0;
  explicit operator bool() const { return id != 0; }
  size_t End() const { return data + size; }
};

// A tag inside a chunk: its id, length and where its data starts.
struct Tag {
  uint8_t id = 0;
  uint8_t length = 0;
  size_t data = 0;
  bool present = false;
  explicit operator bool() const { return present; }
};

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
};

}  // namespace niff

class CNiffRead {
 public:
  // Message ids of the faults (0: none).
  enum Message : uint32_t {
    kSizeMismatch = 57360,
    kBadSetup = 57361,
    kBadData = 57362,
    kBadVersion = 57363,
    kNotEnoughGraphics = 57364,
    kNotNiff = 57365,
    kNoMemory = 57366,
    kBadLimits = 57368,
  };
  // Bigger files are refused as not read into memory.
  static constexpr size_t kMaxFileSize = size_t(256) << 20;
  static constexpr int kMaxCursors = 8;

  struct Page {
    int32_t width = 0, height = 0;
    int32_t firstSystem = 0;
    int32_t systemCount = 0;
    niff::Chunk list;
  };
  struct System {
    niff::Rect rect;
    int32_t page = 0;
    int32_t firstStaff = 0;
    int32_t staffCount = 0;
    niff::Chunk list;
  };
  struct Staff {
    niff::Rect rect;
    int32_t system = 0;
    int32_t lines = 5;
    int32_t tag32 = -1;
    int32_t row = -1;
    niff::Chunk list;
  };

  // Loads and checks the whole file; on failure the message id and its text are kept.
  bool Load(const std::string& path);
  bool LoadBytes(std::string bytes, const std::string& path);
  uint32_t GetMessageId() const { return m_message; }
  const std::string& GetMessageText() const { return m_messageText; }

  int32_t GetPageCount() const { return int32_t(m_pages.size()); }
  int32_t GetSystemCount(int32_t page) const;
  int32_t GetStaffCount(int32_t page, int32_t system) const;
  int32_t GetStaffLineCount(int32_t page, int32_t system, int32_t staff) const;
  const std::vector<Page>& Pages() const { return m_pages; }
  const std::vector<System>& Systems() const { return m_systems; }
  const std::vector<Staff>& Staves() const { return m_staves; }

  // The chunks of a list in order (a staff's header first).
  std::vector<niff::Chunk> ChunksOf(const niff::Chunk& list) const;
  niff::Tag FindTag(const niff::Chunk& chunk, uint8_t id) const;
  // Bounded reads inside the image (0 past its end).
  uint8_t U8(size_t at) const { return at < m_image.size() ? uint8_t(m_image[at]) : 0; }
  int16_t I16(size_t at) const { return int16_t(uint16_t(U8(at) << 8 | U8(at + 1))); }
  uint32_t U32(size_t at) const {
    return uint32_t(U8(at)) << 24 | uint32_t(U8(at + 1)) << 16 | uint32_t(U8(at + 2)) << 8 | U8(at + 3);
  }
  // A chunk's data byte k (0 outside the chunk).
  uint8_t DataByte(const niff::Chunk& c, size_t k) const { return k < c.size ? U8(c.data + k) : 0; }
  int16_t DataI16(const niff::Chunk& c, size_t k) const { return k + 1 < c.size ? I16(c.data + k) : 0; }
  // A string-table offset stored in the chunk's data at k (4 bytes with long offsets, else 2).
  int32_t StringOffsetAt(const niff::Chunk& c, size_t k) const;
  size_t StringOffsetSize() const { return m_longOffsets ? 4 : 2; }
  // The string at an offset of the string table ("" outside it).
  std::string GetString(int32_t offset) const;
  // The placement tag (x, y); false without one.
  bool GetPlacement(const niff::Chunk& c, int32_t& x, int32_t& y) const;
  // Index in the length table and the fixed length of a chunk id; -1 when it is not there.
  int32_t LookupChunkLength(uint32_t id, uint32_t* length = nullptr) const;

  // Cursors (0..7; -3 when all are open, -2 for one not open).
  int OpenCursor();
  int CloseCursor(int cursor);

  bool LongOffsets() const { return m_longOffsets; }
  bool IsOlderProgramFile() const { return m_olderProgram; }
  int32_t StandardUnits() const { return m_standardUnits; }
  int32_t AbsoluteUnits() const { return m_absoluteUnits; }
  const std::vector<niff::Chunk>& Parts() const { return m_parts; }
  const std::vector<niff::Chunk>& Fonts() const { return m_fonts; }
  // A text of the setup section's LIST 'INFO' ("" without one).
  std::string InfoText(uint32_t id) const;

 private:
  // Keeps the message with the file's path (and `second`); a reason, when given, follows it
  // on a line of its own.
  bool Fail(uint32_t message, const std::string& second = {}, const std::string& reason = {});
  niff::Chunk ChunkAt(size_t at, size_t limit) const;
  // The size to read, or -2 (not a NIFF file) or -1 (shorter than its header says) with
  // the reason in m_headerReason.
  int CheckHeader(size_t fileSize);
  int ParseSetup(const niff::Chunk& setup);
  int CheckUnits();
  int BuildIndex(const niff::Chunk& data);
  int ComputeGeometry();
  int EstimateGeometry();
  void FixPageSizes();
  bool Report(int code);

  std::string m_path;
  std::string m_image;
  uint32_t m_message = 0;
  std::string m_messageText;
  std::string m_headerReason;
  niff::Chunk m_info;
  niff::Chunk m_lengths;
  niff::Chunk m_infoList;
  niff::Chunk m_strings;
  std::vector<niff::Chunk> m_parts;
  std::vector<niff::Chunk> m_fonts;
  std::vector<Page> m_pages;
  std::vector<System> m_systems;
  std::vector<Staff> m_staves;
  std::array<bool, kMaxCursors> m_cursors{};
  int32_t m_version = -1;
  int32_t m_standardUnits = 0;
  int32_t m_absoluteUnits = 0;
  bool m_longOffsets = false;
  bool m_olderProgram = false;
};
