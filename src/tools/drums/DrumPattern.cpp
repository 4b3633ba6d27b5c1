/*
 * Holds one drum pattern in memory, turns it into a compact little-endian byte form and back, and
 * plays it out bar by bar. Times are stored as a beat plus thousandths of a beat, so a pattern
 * recorded at one bar length can be replayed at another. Load and Save wrap FromBytes and ToBytes
 * with the file lookup. For playback, BeginBar picks the pattern bar for a measure and NextHit
 * then walks the hits of that bar; both share one cursor, so a pattern serves one enumeration at a
 * time.
 */
#include "tools/drums/DrumPattern.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/FileHelpers.h"

namespace drums {

namespace {

constexpr char kTag[4] = {'K', 'V', 'D', 'P'};
constexpr uint16_t kVersion = 1;
constexpr size_t kHeaderBytes = 15;
constexpr size_t kHitBytes = 9;

// The position in this table is the style kind byte stored in the files, so reordering or
// inserting names would relabel existing styles.
constexpr const char* kKindNames[kStyleKindCount] = {
    "Rock",         "Pop",       "Rock & Roll",       "Rhytm & Blues",     "Blues",          "Dance",
    "Disco",        "Triad Jazz", "Contemp Jazz",     "Latin",             "Caribbean",      "Country & Western",
    "World Music",  "Ballroom Standard", "Ballroom Latin", "Classic",      "Swing",          "Easy Jazz",
    "Rap",          "House",     "Trance",            "AfroCuban",         "New Country",    "Waltz",
};

// Little-endian reading over the file's bytes; a read past the end fails and stays failed.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : m_bytes(bytes) {}
  bool Failed() const { return m_failed; }
  size_t Left() const { return m_bytes.size() - m_pos; }
  // Takes at most 4 bytes, the width of the result. Because a failure sticks and further reads
  // give 0, callers can read several fields and test Failed once.
  uint32_t Read(size_t size) {
    if (m_failed || Left() < size) {
      m_failed = true;
      return 0;
    }
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(m_bytes[m_pos + i])) << (8 * i);
    m_pos += size;
    return value;
  }

 private:
  std::string_view m_bytes;
  size_t m_pos = 0;
  bool m_failed = false;
};

void Put(std::string& out, uint32_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

int32_t TicksPerBeat(int32_t barTicks, int32_t beats) { return beats > 0 ? barTicks / beats : 0; }

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  bytes = content.str();
  return true;
}

}  // namespace

bool IsValidStyleName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  for (const char c : name) {
    // The unsigned copy matters: where char is signed, bytes of 0x80 and above would be negative,
    // fall under 0x20 and be refused, and accented or UTF-8 names with them.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

// Does not check the name, so callers pass it through IsValidStyleName first. A failure to create
// the folder is not reported here; it shows when the file is opened for writing.
std::string MakeDrumStylePath(std::string_view name, bool createFolder, bool userFolder) {
  const std::string folder = userFolder ? MakeUserDataPath("Style") : MakeProgramFilePath("Style");
  if (createFolder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  }
  return folder + "/" + std::string(name) + ".kvd";
}

std::string GetDrumStyleKindName(int32_t kind) {
  return kind >= 0 && kind < kStyleKindCount ? kKindNames[kind] : "Unknown";
}

// Splits a start tick into whole beats and thousandths, rounding down. With 1920 ticks and 4 beats
// a beat is 480 ticks, so start 720 gives beat 1, fraction 500, and GetHitStartTicks returns 480 +
// 240 = 720. Finer offsets can lose a tick: start 1 becomes fraction 2, which reads back as 0.
// Durations are capped at 65535 thousandths. A bar with less than one tick per beat leaves the hit
// unchanged.
void SetHitTiming(DrumHit& hit, int32_t start, int32_t length, int32_t barTicks, int32_t beats) {
  const int32_t tpb = TicksPerBeat(barTicks, beats);
  if (tpb <= 0) return;
  hit.beat = static_cast<uint8_t>(start / tpb);
  hit.beatFraction = static_cast<uint16_t>(static_cast<int64_t>(start % tpb) * 1000 / tpb);
  hit.duration = static_cast<uint16_t>(std::min<int64_t>(static_cast<int64_t>(length) * 1000 / tpb, 0xFFFF));
}

int32_t GetHitStartTicks(const DrumHit& hit, int32_t barTicks, int32_t beats) {
  const int32_t tpb = TicksPerBeat(barTicks, beats);
  return tpb * hit.beat + tpb * hit.beatFraction / 1000;
}

int32_t GetHitDurationTicks(const DrumHit& hit, int32_t barTicks, int32_t beats) {
  const int32_t tpb = TicksPerBeat(barTicks, beats);
  return std::max(static_cast<int32_t>(static_cast<int64_t>(tpb) * hit.duration / 1000), 1);
}

void CDrumPattern::SetNameFromFileName(std::string_view fileName) { m_name = std::string(fileName.substr(0, fileName.find('.'))); }

void CDrumPattern::Clear() {
  m_name.clear();
  m_hits.clear();
  m_cursor = 0;
}

void CDrumPattern::AddHit(const DrumHit& hit) {
  m_hits.push_back(hit);
  // The sum is capped before the cast, otherwise bar 65535 would wrap the count to 0.
  m_barCount = std::max<uint16_t>(m_barCount, static_cast<uint16_t>(std::min(hit.bar + 1, 0xFFFF)));
  m_beatsPerBar = std::max<uint16_t>(m_beatsPerBar, static_cast<uint16_t>(hit.beat + 1));
}

void CDrumPattern::EnsureBarCount(int32_t count) {
  if (count > m_barCount) m_barCount = static_cast<uint16_t>(std::min(count, 0xFFFF));
}

// The field order and widths must match FromBytes. A hit takes 2+1+2+1+2+1 = 9 bytes, which is
// kHitBytes.
std::string CDrumPattern::ToBytes() const {
  std::string out(kTag, sizeof kTag);
  Put(out, kVersion, 2);
  Put(out, m_styleKind, 1);
  Put(out, m_beatsPerBar, 2);
  Put(out, m_barCount, 2);
  Put(out, static_cast<uint32_t>(m_hits.size()), 4);
  for (const DrumHit& hit : m_hits) {
    Put(out, hit.bar, 2);
    Put(out, hit.beat, 1);
    Put(out, hit.beatFraction, 2);
    Put(out, hit.key, 1);
    Put(out, hit.duration, 2);
    Put(out, hit.velocity, 1);
  }
  return out;
}

// Appends to the hits already held, so Load empties the list first. Without hits it stops before
// the hit count, and damage further on goes unnoticed. A newer format version is refused before
// any field changes, while a hit list that is cut short keeps its complete hits and returns false.
bool CDrumPattern::FromBytes(std::string_view bytes, bool withHits) {
  ByteReader in(bytes);
  if (bytes.substr(0, sizeof kTag) != std::string_view(kTag, sizeof kTag)) return false;
  in.Read(sizeof kTag);
  if (in.Read(2) > kVersion) return false;
  const uint32_t kind = in.Read(1);
  const uint32_t beats = in.Read(2);
  const uint32_t bars = in.Read(2);
  if (in.Failed()) return false;
  m_styleKind = static_cast<uint8_t>(kind);
  // A pattern has at least one bar of one beat, whatever the file says.
  m_beatsPerBar = static_cast<uint16_t>(std::max<uint32_t>(beats, 1));
  m_barCount = static_cast<uint16_t>(std::max<uint32_t>(bars, 1));
  if (!withHits) return true;
  const uint32_t count = in.Read(4);
  if (in.Failed()) return false;
  // The count cannot claim more hits than the file holds.
  const size_t present = std::min<size_t>(count, in.Left() / kHitBytes);
  m_hits.reserve(present);
  for (size_t i = 0; i < present; ++i) {
    DrumHit hit;
    hit.bar = static_cast<uint16_t>(in.Read(2));
    hit.beat = static_cast<uint8_t>(in.Read(1));
    hit.beatFraction = static_cast<uint16_t>(in.Read(2));
    hit.key = static_cast<uint8_t>(in.Read(1));
    hit.duration = static_cast<uint16_t>(in.Read(2));
    hit.velocity = static_cast<uint8_t>(in.Read(1));
    // Going through AddHit lets the bar and beat counts grow past the header's values when a hit
    // lies beyond them: a header of 1 bar with a hit in bar 3 ends up with 4 bars.
    AddHit(hit);
  }
  return present == count;
}

bool CDrumPattern::Load(bool withHits) {
  if (m_name.empty()) return true;
  m_hits.clear();
  m_cursor = 0;
  if (!IsValidStyleName(m_name)) return true;
  std::string bytes;
  // The program's copy is tried only when the user's cannot be opened. A user file that opens but
  // is malformed fails the load and does not fall back.
  if (!ReadFile(MakeDrumStylePath(m_name, false, true), bytes) && !ReadFile(MakeDrumStylePath(m_name, false, false), bytes)) {
    return true;
  }
  return FromBytes(bytes, withHits);
}

bool CDrumPattern::Save() const {
  if (!IsValidStyleName(m_name)) return false;
  const std::string path = MakeDrumStylePath(m_name, true, true);
  const std::string bytes = ToBytes();
  bool written = false;
  {
    // The inner block closes the stream before the removal below, since some platforms refuse to
    // delete an open file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    written = static_cast<bool>(out.flush());
  }
  if (!written) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  return written;
}

// Repeats the pattern from the range's first measure. With first measure 4 and 2 bars, measure 7
// has offset 3 and plays bar 1. The second modulo keeps measures before the range in bounds:
// offset -1 also gives bar 1 instead of -1.
void CDrumPattern::BeginBar(int32_t measure) {
  const int64_t offset = static_cast<int64_t>(measure) - m_firstMeasure;
  const int64_t bars = m_barCount < 1 ? 1 : m_barCount;
  m_cursorBar = static_cast<int32_t>(((offset % bars) + bars) % bars);
  m_cursor = 0;
}

// Scans the whole list, so hits need not be sorted by bar. The returned pointer goes into the hit
// vector and is invalid once hits are added or cleared.
const DrumHit* CDrumPattern::NextHit() {
  while (m_cursor < m_hits.size()) {
    const DrumHit& hit = m_hits[m_cursor++];
    if (hit.bar == m_cursorBar) return &hit;
  }
  return nullptr;
}

std::string CDrumPattern::FormatRange() const {
  char text[64];
  // The open end needs its own form, as adding 1 to kToEnd would overflow.
  if (EndsAtEnd()) {
    std::snprintf(text, sizeof text, "%3i - ...\t", m_firstMeasure + 1);
  } else {
    std::snprintf(text, sizeof text, "%3i - %-3i\t", m_firstMeasure + 1, m_lastMeasure + 1);
  }
  return text + m_name;
}

bool DrumStyleFileExists(const CDrumPattern& pattern) {
  if (!IsValidStyleName(pattern.GetName())) return false;
  for (const bool user : {true, false}) {
    std::ifstream in(MakeDrumStylePath(pattern.GetName(), false, user), std::ios::binary);
    if (in) return true;
  }
  return false;
}

}  // namespace drums
