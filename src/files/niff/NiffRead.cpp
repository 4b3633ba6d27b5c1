/*
 * Reads a NIFF image held in memory as nested RIFF-style chunks and turns it into flat lists of
 * pages, systems and staves with their rectangles. Load brings in the bytes and LoadBytes runs the
 * steps in a fixed order: header, setup section, version, units, index, geometry, page sizes. The
 * order matters because tags can be found only once the setup section has supplied the table of
 * chunk lengths, and rectangles need the index. Steps answer with int codes, negative on failure,
 * which Report turns into a message. Chunks and tags are offsets into the shared image, so they
 * hold only while it stays loaded.
 */
#include "files/niff/NiffRead.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "base/StringTable.h"

using niff::Chunk;
using niff::Id;
using niff::Tag;

namespace {

constexpr uint32_t kList = Id("LIST");
// The most pages, systems and staves an index holds (far more than a page can show).
constexpr size_t kMaxIndexEntries = 1 << 20;

// Chunk and tag data is padded to an even length, so a size of 5 takes up 6 bytes while 4 stays 4.
// Steps to a following chunk or tag go through here.
size_t Even(size_t n) { return n + (n & 1); }

}  // namespace

// ---- chunks and tags --------------------------------------------------------------------

Chunk CNiffRead::ChunkAt(size_t at, size_t limit) const {
  // An empty Chunk, which tests false, stands for a header or data that would run past the limit,
  // and for a zero id. The 8 header bytes are checked first, so limit - c.data below cannot wrap
  // around.
  limit = std::min(limit, m_image.size());
  if (at + 8 > limit) return {};
  Chunk c;
  c.id = U32(at);
  c.size = U32(at + 4);
  c.offset = at;
  c.data = at + 8;
  if (c.id == 0 || c.size > limit - c.data) return {};
  return c;
}

// A list's data starts with a 4-byte type, so its children begin 4 bytes in. The walk stops at the
// first child that does not fit and returns those before it, so a damaged tail shortens the result
// without raising an error.
std::vector<Chunk> CNiffRead::ChunksOf(const Chunk& list) const {
  std::vector<Chunk> out;
  if (!list || list.size < 4) return out;
  size_t at = list.data + 4;
  const size_t end = list.End();
  while (at < end) {
    Chunk c = ChunkAt(at, end);
    if (!c) break;
    out.push_back(c);
    at = c.data + Even(c.size);
  }
  return out;
}

// The table holds 8-byte entries, an id followed by the length of that chunk's fixed part. The
// answer is the entry's index, or -1 when the id is not listed; the first match wins, and leftover
// bytes short of an entry are ignored.
int32_t CNiffRead::LookupChunkLength(uint32_t id, uint32_t* length) const {
  const size_t count = m_lengths.size / 8;
  for (size_t i = 0; i < count; ++i)
    if (U32(m_lengths.data + 8 * i) == id) {
      if (length) *length = U32(m_lengths.data + 8 * i + 4);
      return int32_t(i);
    }
  return -1;
}

// Tags follow the fixed part of a chunk, and only the length table tells where that ends, so a
// chunk whose id is not in the table yields no tags. With a fixed length of 4, the first tag's id
// is at data + 4, its length at + 5 and its bytes at + 6.
Tag CNiffRead::FindTag(const Chunk& chunk, uint8_t id) const {
  uint32_t fixed = 0;
  if (!chunk || LookupChunkLength(chunk.id, &fixed) < 0) return {};
  size_t at = chunk.data + size_t(fixed);
  const size_t end = chunk.End();
  while (at + 2 <= end) {
    Tag t;
    t.id = U8(at);
    t.length = U8(at + 1);
    t.data = at + 2;
    t.present = true;
    // A tag that overruns its chunk ends the search, even when it has the wanted id, so callers
    // need to check only that the length is big enough for what they read.
    if (t.data + t.length > end) return {};
    if (t.id == id) return t;
    at = t.data + Even(t.length);
  }
  return {};
}

// Tag 1 carries two signed 16-bit values, x then y. On false both outputs keep what the caller put
// in them.
bool CNiffRead::GetPlacement(const Chunk& c, int32_t& x, int32_t& y) const {
  const Tag t = FindTag(c, 1);
  if (!t || t.length < 4) return false;
  x = I16(t.data);
  y = I16(t.data + 2);
  return true;
}

// String offsets take 4 bytes or 2, as ParseSetup found from the length table. A field that would
// cross the end of the chunk gives -1, which GetString answers with an empty string.
int32_t CNiffRead::StringOffsetAt(const Chunk& c, size_t k) const {
  if (m_longOffsets) return k + 3 < c.size ? int32_t(U32(c.data + k)) : -1;
  return k + 1 < c.size ? I16(c.data + k) : -1;
}

// The offset counts from the start of the string table, and the text runs to the next zero byte or
// to the table's end, so an unterminated last string is still returned.
std::string CNiffRead::GetString(int32_t offset) const {
  if (offset < 0 || !m_strings || uint32_t(offset) >= m_strings.size) return {};
  const size_t begin = m_strings.data + size_t(offset);
  size_t end = begin;
  while (end < m_strings.End() && m_image[end] != 0) ++end;
  return m_image.substr(begin, end - begin);
}

// Works on the INFO list that ParseSetup recorded; without that list, or without the id in it, the
// text is empty. Text after the first zero byte is dropped.
std::string CNiffRead::InfoText(uint32_t id) const {
  for (const Chunk& c : ChunksOf(m_infoList))
    if (c.id == id) {
      std::string text = m_image.substr(c.data, c.size);
      const size_t nul = text.find('\0');
      return nul == std::string::npos ? text : text.substr(0, nul);
    }
  return {};
}

// ---- counts and cursors -----------------------------------------------------------------

int32_t CNiffRead::GetSystemCount(int32_t page) const {
  return page >= 0 && page < GetPageCount() ? m_pages[size_t(page)].systemCount : -1;
}

int32_t CNiffRead::GetStaffCount(int32_t page, int32_t system) const {
  const int32_t systems = GetSystemCount(page);
  // An invalid page makes systems -1, so every system index fails this test and the -1 carries
  // through. GetStaffLineCount relies on the same chain.
  if (system < 0 || system >= systems) return -1;
  return m_systems[size_t(m_pages[size_t(page)].firstSystem + system)].staffCount;
}

int32_t CNiffRead::GetStaffLineCount(int32_t page, int32_t system, int32_t staff) const {
  const int32_t staves = GetStaffCount(page, system);
  if (staff < 0 || staff >= staves) return -1;
  const System& s = m_systems[size_t(m_pages[size_t(page)].firstSystem + system)];
  return m_staves[size_t(s.firstStaff + staff)].lines;
}

// A cursor is just a slot number marked as taken. The lowest free one is handed out, and -3 means
// that all kMaxCursors are in use until CloseCursor releases one.
int CNiffRead::OpenCursor() {
  for (int i = 0; i < kMaxCursors; ++i)
    if (!m_cursors[size_t(i)]) {
      m_cursors[size_t(i)] = true;
      return i;
    }
  return -3;
}

int CNiffRead::CloseCursor(int cursor) {
  if (cursor < 0 || cursor >= kMaxCursors || !m_cursors[size_t(cursor)]) return -2;
  m_cursors[size_t(cursor)] = false;
  return 0;
}

// ---- loading ----------------------------------------------------------------------------

bool CNiffRead::Fail(uint32_t message, const std::string& second, const std::string& reason) {
  // The result is false in every case, so callers can return it directly. The path and the second
  // text fill the message string, and a reason, if given, goes on a line of its own.
  m_message = message;
  m_messageText = cant::FormatString(cant::LoadString(message), {m_path, second});
  if (!reason.empty()) m_messageText += "\n" + reason;
  return false;
}

bool CNiffRead::Report(int code) {
  // Zero and positive codes pass as success, which lets LoadBytes hand over the size from
  // CheckHeader unchanged. A negative code not listed here is reported as bad data.
  switch (code) {
    case -1: return Fail(kSizeMismatch, {}, m_headerReason);
    case -2: return Fail(kNotNiff, {}, m_headerReason);
    case -3: return Fail(kNoMemory);
    case -4: return Fail(kBadSetup);
    case -5: return Fail(kBadData);
    case -7: return Fail(kNotEnoughGraphics);
    default: return code >= 0 || Fail(kBadData);
  }
}

bool CNiffRead::Load(const std::string& path) {
  m_path = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(kNotNiff, {}, "The file cannot be opened.");
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  if (size < 0) return Fail(kNotNiff, {}, "The file cannot be read.");
  // Tested before the buffer is allocated, so an oversized file costs no memory. The extra 8 are
  // the bytes in front of the form, which its own size field does not count.
  if (size_t(size) > kMaxFileSize + 8)
    return Fail(kNoMemory, {},
                "It has " + std::to_string(size) + " bytes; files of at most " + std::to_string(kMaxFileSize >> 20) +
                    " MB are read.");
  std::string bytes(size_t(size), '\0');
  if (size > 0 && !in.read(bytes.data(), size)) return Fail(kSizeMismatch, {}, "The file cannot be read to its end.");
  return LoadBytes(std::move(bytes), path);
}

int CNiffRead::CheckHeader(size_t fileSize) {
  // A NIFF file begins with 12 bytes: "RIFX", the size of its form and the form type "NIFF".
  const std::string_view image(m_image.data(), std::min(fileSize, m_image.size()));
  // The tests that follow compare only as many characters as the image has. A 2-byte file "RI"
  // therefore passes the signature test and is reported as ending inside its header, while "XY" is
  // reported for its wrong beginning.
  const auto quoted = [&](size_t at) { return "\"" + cant::EscapeUnprintable(image.substr(at, 4)) + "\""; };
  m_headerReason.clear();
  if (image.empty())
    m_headerReason = "The file is empty.";
  else if (image.substr(0, 4) != std::string_view("RIFX").substr(0, std::min<size_t>(image.size(), 4)))
    m_headerReason = "It begins with " + quoted(0) + " where a NIFF file begins with \"RIFX\".";
  else if (image.size() > 8 &&
           image.substr(8, 4) != std::string_view("NIFF").substr(0, std::min<size_t>(image.size() - 8, 4)))
    m_headerReason = "Its form type is " + quoted(8) + " where a NIFF file has \"NIFF\".";
  else if (image.size() < 12)
    m_headerReason = "It ends after " + std::to_string(image.size()) + " bytes, inside the 12 bytes of its header.";
  else if (image.size() == 12)
    m_headerReason = "It ends with its header: it holds no setup section.";
  if (!m_headerReason.empty()) return -2;
  // The size field counts from byte 8 on, so a value of 1001 is padded to 1002 and gives a file of
  // 1010 bytes. A longer file is accepted and a shorter one is refused.
  const size_t declared = Even(U32(4)) + 8;
  if (fileSize < declared) {
    m_headerReason = "Its header gives it " + std::to_string(declared) + " bytes, but the file has " +
                     std::to_string(fileSize) + " (it is cut short).";
    return -1;
  }
  // Clamped so that a huge size cannot turn negative as an int and be taken for an error code.
  return int(std::min<size_t>(declared, INT32_MAX));
}

bool CNiffRead::LoadBytes(std::string bytes, const std::string& path) {
  m_path = path;
  m_image = std::move(bytes);
  const int size = CheckHeader(m_image.size());
  if (!Report(size)) return false;
  if (size_t(size) > kMaxFileSize) return Fail(kNoMemory);
  m_image.resize(size_t(size));  // what follows the form is not read
  // The setup list must start right after the 12 header bytes. Its size is checked before its type
  // is read, as a list shorter than 4 bytes has no type.
  const Chunk setup = ChunkAt(12, m_image.size());
  if (!setup || setup.id != kList || setup.size < 4 || U32(setup.data) != Id("setp")) return Report(-4);
  if (!Report(ParseSetup(setup))) return false;
  // The version text: "6a" or "6b", in either case, ending there.
  std::string version = m_image.substr(m_info.data, std::min<size_t>(8, m_info.size));
  const size_t nul = version.find('\0');
  if (nul != std::string::npos) version.resize(nul);
  std::string lower = version;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (lower == "6a") m_version = 0;
  else if (lower == "6b") m_version = 1;
  else return Fail(kBadVersion, version.empty() ? std::string("(none)") : cant::EscapeUnprintable(version.substr(0, 7)));
  if (!Report(CheckUnits())) return false;
  // The data list is looked for directly behind the setup list and its padding; another chunk in
  // between counts as bad data.
  const Chunk data = ChunkAt(setup.data + Even(setup.size), m_image.size());
  if (!data || data.id != kList || data.size < 4 || U32(data.data) != Id("data")) return Report(-5);
  if (!Report(BuildIndex(data))) return false;
  if (!Report(ComputeGeometry())) return false;
  FixPageSizes();
  return true;
}

// Chunks may come in any order. Where one of the single chunks is repeated the last one is kept,
// while parts and fonts are collected in file order.
int CNiffRead::ParseSetup(const Chunk& setup) {
  for (const Chunk& c : ChunksOf(setup)) {
    if (c.id == Id("nnfo")) {
      m_info = c;
    } else if (c.id == Id("clt ")) {
      m_lengths = c;
    } else if (c.id == Id("stbl")) {
      m_strings = c;
    } else if (c.id == kList && c.size >= 4) {
      const uint32_t type = U32(c.data);
      if (type == Id("prts")) {
        for (const Chunk& p : ChunksOf(c))
          if (p.id == Id("part")) m_parts.push_back(p);
      } else if (type == Id("fnts")) {
        for (const Chunk& f : ChunksOf(c))
          if (f.id == Id("fntd")) m_fonts.push_back(f);
      } else if (type == Id("INFO")) {
        m_infoList = c;
      }
    }
  }
  // The later reads depend on these minimums: the units lie in bytes 9 to 11 of the info chunk,
  // and a length table under 8 bytes has no complete entry.
  if (!m_info || m_info.size < 12 || !m_lengths || m_lengths.size < 8 || m_parts.empty()) return -4;
  m_standardUnits = int8_t(U8(m_info.data + 9));
  m_absoluteUnits = I16(m_info.data + 10);
  uint32_t partLength = 0;
  // The listed length of a part chunk shows how wide string offsets are: 14 means 4-byte offsets,
  // any other length 2-byte ones. StringOffsetAt depends on this flag.
  if (LookupChunkLength(Id("part"), &partLength) >= 0) m_longOffsets = partLength == 14;
  // Compares the first 18 characters of the program name. The flag makes ComputeGeometry stretch
  // staves to the right edge of their system.
  m_olderProgram = InfoText(Id("ISFT")).compare(0, 18, "DORVANE's TORVELAN") == 0;
  return 0;
}

int CNiffRead::CheckUnits() {
  if (m_standardUnits < 0 || m_standardUnits > 3 || m_absoluteUnits < 0) return -7;
  if (m_absoluteUnits == 0) {
    switch (m_standardUnits) {
      case 1: m_absoluteUnits = 300; break;
      // Converts 300 to the inch into a count per centimetre: 300 * 0.3937 is 118.11, which rounds
      // to 118.
      case 2: m_absoluteUnits = int32_t(std::floor(300 * 0.3937 + 0.5)); break;
      case 3: m_absoluteUnits = 1; break;
      default: return -7;
    }
  }
  // Without a unit there is nothing to measure the page by.
  if (m_standardUnits == 0) return -7;
  return 0;
}

// The three lists are flat, and a parent keeps the index of its first child and a count. If the
// first page has 3 systems, the second page's firstSystem is 3. Children of one parent must
// therefore stay adjacent and in file order. Lists of other types are skipped.
int CNiffRead::BuildIndex(const Chunk& data) {
  for (const Chunk& page : ChunksOf(data)) {
    if (page.id != kList || page.size < 4 || U32(page.data) != Id("page")) continue;
    Page p;
    p.list = page;
    p.firstSystem = int32_t(m_systems.size());
    for (const Chunk& system : ChunksOf(page)) {
      if (system.id != kList || system.size < 4 || U32(system.data) != Id("syst")) continue;
      System s;
      s.list = system;
      s.page = int32_t(m_pages.size());
      s.firstStaff = int32_t(m_staves.size());
      for (const Chunk& staff : ChunksOf(system)) {
        if (staff.id != kList || staff.size < 4 || U32(staff.data) != Id("staf")) continue;
        Staff t;
        t.list = staff;
        // The system is appended only after its staves are read, so the current size of m_systems
        // is the index it will get. The page index above works the same way.
        t.system = int32_t(m_systems.size());
        const std::vector<Chunk> chunks = ChunksOf(staff);
        // The staff header counts only as the first chunk. Without it the staff keeps its default
        // values here, and ComputeGeometry later fails the load with -5.
        if (!chunks.empty() && chunks[0].id == Id("sthd")) {
          if (const Tag lines = FindTag(chunks[0], 29); lines && lines.length >= 1) t.lines = U8(lines.data);
          if (const Tag v = FindTag(chunks[0], 32); v && v.length >= 2) t.tag32 = I16(v.data);
          if (const Tag row = FindTag(chunks[0], 18); row && row.length >= 2) t.row = I16(row.data);
        }
        m_staves.push_back(t);
        ++s.staffCount;
        if (m_staves.size() > kMaxIndexEntries) return -3;
      }
      m_systems.push_back(s);
      ++p.systemCount;
      if (m_systems.size() > kMaxIndexEntries) return -3;
    }
    m_pages.push_back(p);
    if (m_pages.size() > kMaxIndexEntries) return -3;
  }
  return 0;
}

int CNiffRead::ComputeGeometry() {
  for (Page& page : m_pages) {
    const std::vector<Chunk> chunks = ChunksOf(page.list);
    if (chunks.empty() || chunks[0].id != Id("pghd")) return -5;
    const Tag width = FindTag(chunks[0], 48), height = FindTag(chunks[0], 17);
    if (!width || !height || width.length < 2 || height.length < 2) return -7;
    page.width = I16(width.data);
    page.height = I16(height.data);
  }
  // A single staff without a placement or size sends all staves to EstimateGeometry, which
  // overwrites the rectangles already set, so measured and estimated staves are not mixed.
  bool placed = true;
  for (Staff& staff : m_staves) {
    const std::vector<Chunk> chunks = ChunksOf(staff.list);
    if (chunks.empty() || chunks[0].id != Id("sthd")) return -5;
    int32_t x = 0, y = 0;
    const Tag width = FindTag(chunks[0], 48), height = FindTag(chunks[0], 17);
    if (!GetPlacement(chunks[0], x, y) || !width || !height || width.length < 2 || height.length < 2) {
      placed = false;
      break;
    }
    // The right and bottom edges are inclusive: x 100 with width 500 gives 100 to 599.
    staff.rect = {x, y, x + I16(width.data) - 1, y + I16(height.data) - 1};
  }
  if (!placed)
    if (const int code = EstimateGeometry(); code < 0) return code;
  for (System& system : m_systems) {
    if (system.staffCount == 0) continue;
    const Staff& first = m_staves[size_t(system.firstStaff)];
    const Staff& last = m_staves[size_t(system.firstStaff + system.staffCount - 1)];
    // Top and bottom come from the first and last staff, which takes the staves to be stored from
    // top to bottom. Left and right are widened over all of them below.
    system.rect = {first.rect.left, first.rect.top, first.rect.right, last.rect.bottom};
    for (int32_t i = 0; i < system.staffCount; ++i) {
      const niff::Rect& r = m_staves[size_t(system.firstStaff + i)].rect;
      system.rect.left = std::min(system.rect.left, r.left);
      system.rect.right = std::max(system.rect.right, r.right);
    }
    if (m_olderProgram)
      for (int32_t i = 0; i < system.staffCount; ++i) m_staves[size_t(system.firstStaff + i)].rect.right = system.rect.right;
  }
  return 0;
}

// Staves whose headers do not place them are laid out from their measures: the widest run
// of measure starts gives the width, the mean height of the measure starts the height, and
// the staves of a page are centred and spread evenly down it.
int CNiffRead::EstimateGeometry() {
  std::vector<int64_t> widths(m_staves.size()), heights(m_staves.size());
  for (size_t i = 0; i < m_staves.size(); ++i) {
    // One running sum for each value of the one-byte tag 2; a measure start without that tag
    // counts towards all of them. Starts of 400 untagged, 300 for key 1 and 200 for key 2 give
    // 700, 600 and 400 for the rest, so the width is 700.
    std::vector<int64_t> sums(256, 0);
    int64_t ySum = 0, count = 0;
    for (const Chunk& c : ChunksOf(m_staves[i].list)) {
      if (c.id == Id("tmsl")) {
        int32_t x = 0, y = 0;
        if (!GetPlacement(c, x, y)) return -7;
        if (DataByte(c, 0) != 1) continue;
        const Tag key = FindTag(c, 2);
        if (key && key.length >= 1)
          sums[U8(key.data)] += x;
        else
          for (int64_t& sum : sums) sum += x;
        ySum += y;
        ++count;
      } else if (c.id == Id("stem")) {
        if (!FindTag(c, 17) || !FindTag(c, 22)) return -7;
      }
    }
    if (count == 0) return -5;
    widths[i] = *std::max_element(sums.begin(), sums.end());
    // The mean rounded to the nearest whole number in integers: heights summing to 25 over 2
    // starts give (50 + 2) / 4 = 13.
    heights[i] = (2 * ySum + count) / (2 * count);
  }
  for (const Page& page : m_pages) {
    int64_t w = 0, sumHeights = 0, staves = 0;
    for (int32_t s = 0; s < page.systemCount; ++s) {
      const System& system = m_systems[size_t(page.firstSystem + s)];
      for (int32_t t = 0; t < system.staffCount; ++t) {
        const size_t k = size_t(system.firstStaff + t);
        w = std::max(w, widths[k]);
        sumHeights += heights[k];
        ++staves;
      }
    }
    if (staves == 0 || w > page.width || sumHeights > page.height) return -5;
    const int64_t margin = (page.width - w) / 2;
    // There is one gap between neighbouring staves and one more at each system break: 4 staves in
    // 2 systems make 3 + 1 = 4. A page with a single staff in one system gives 0 and is refused,
    // before the division below.
    const int64_t divisor = staves + page.systemCount - 2;
    if (divisor <= 0) return -5;
    const int64_t room = page.height - 2 * margin - sumHeights;
    // Rounds to nearest, halves away from zero: a room of 10 over 4 gaps gives 24 / 8 = 3. Too
    // little room, or a share that rounds to 0, fails just below.
    const int64_t gap = room >= 0 ? (2 * room + divisor) / (2 * divisor) : -((-2 * room + divisor) / (2 * divisor));
    if (gap <= 0) return -5;
    int64_t y = margin;
    for (int32_t s = 0; s < page.systemCount; ++s) {
      const System& system = m_systems[size_t(page.firstSystem + s)];
      for (int32_t t = 0; t < system.staffCount; ++t) {
        const size_t k = size_t(system.firstStaff + t);
        niff::Rect& r = m_staves[k].rect;
        // Staves share the right edge at page.width - margin. On a page 1000 wide with a widest
        // staff of 800 the margin is 100, so that staff spans 100 to 900 and one of 600 spans 300
        // to 900.
        r.left = int32_t(page.width - widths[k] - margin);
        r.right = int32_t(r.left + widths[k]);
        r.top = int32_t(y);
        r.bottom = int32_t(y + heights[k]);
        y += heights[k] + gap;
      }
      // The second gap at a system break, which the divisor above has counted.
      y += gap;
    }
  }
  return 0;
}

// Runs last because it compares the page with the system rectangles. When their union reaches
// beyond the right or bottom edge, an oblong page is taken to have width and height exchanged, and
// a square one, where a swap would change nothing, is made taller.
void CNiffRead::FixPageSizes() {
  for (Page& page : m_pages) {
    if (page.systemCount == 0) continue;
    niff::Rect u = m_systems[size_t(page.firstSystem)].rect;
    for (int32_t i = 1; i < page.systemCount; ++i) {
      const niff::Rect& r = m_systems[size_t(page.firstSystem + i)].rect;
      u.left = std::min(u.left, r.left);
      u.top = std::min(u.top, r.top);
      u.right = std::max(u.right, r.right);
      u.bottom = std::max(u.bottom, r.bottom);
    }
    const bool inside = u.right >= 0 && u.right < page.width - 1 && u.bottom >= 0 && u.bottom < page.height - 1;
    if (inside) continue;
    if (page.width == page.height) {
      const System& lastSystem = m_systems[size_t(page.firstSystem + page.systemCount - 1)];
      if (lastSystem.staffCount > 0) {
        const Staff& last = m_staves[size_t(lastSystem.firstStaff + lastSystem.staffCount - 1)];
        // Leaves twice the last staff's height free below the music: with the lowest edge at 1000
        // and that staff's top at 900, the page becomes 1000 + 200 + 1 = 1201 high.
        page.height = u.bottom + 2 * (u.bottom - last.rect.top) + 1;
      }
    } else {
      std::swap(page.width, page.height);
    }
  }
}
