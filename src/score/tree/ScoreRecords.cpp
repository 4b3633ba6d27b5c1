/*
 * Reads and writes four score blocks: instrument templates, text styles, palette state and drum
 * style ranges. Each Read takes the fields in exactly the order its Write puts them out, so the
 * two must change together; only Read looks at the file version, while Write produces the newest
 * layout. Instrument entries and styles are gathered aside and replace the old ones only after a
 * successful read, whereas palette and drum ranges are filled in place. Merging one score's
 * templates or styles into another's yields a map from old to new indices, with which the caller
 * can renumber its references.
 */
#include "score/tree/ScoreRecords.h"

#include <algorithm>
#include <cstring>

#include "base/RuzStream.h"

namespace {

// Files below this version carry four more bytes after each instrument's program, which Read
// skips.
constexpr uint16_t kVersionNoInstrumentPadding = 276;
// From this version on the drum ranges are a counted list; before it the block is a single style
// name.
constexpr uint16_t kVersionDrumRanges = 296;
// The smallest style record a reader can meet: two empty texts and the fixed fields.
constexpr int32_t kMinStyleBytes = 2 + 5 * 4 + 8 + 2 + 4 + 4;

// Cuts a UTF-8 text to at most `bytes` bytes without splitting a character.
std::string CutUtf8(std::string text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // text[n] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the cut
  // would fall inside a character, so n moves back. "aé" is 61 C3 A9: cut to 2 bytes, n goes from
  // 2 to 1 and leaves "a".
  size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
  return text;
}

// A text stored with its terminating zero byte, as fixed-size name fields are.
void WriteZeroTerminated(RuzStreamWriter& writer, const std::string& text) {
  // The written length includes the added zero: a three-letter name goes out as 4 bytes, an empty
  // one as 1.
  std::string bytes = text;
  bytes.push_back('\0');
  writer.WriteStringBytes(bytes.data(), bytes.size(), ruz::kCodeUtf8);
}

// The array is cleared first and at most its size less one is copied, so the name stays terminated
// even when a long one is cut.
void CopyFaceName(cant::render::CTextStyleRecord& style, const char* face) {
  std::memset(style.font.lfFaceName, 0, sizeof style.font.lfFaceName);
  std::strncpy(style.font.lfFaceName, face, sizeof style.font.lfFaceName - 1);
}

}  // namespace

// ---- CInstrumentTemplateTable -----------------------------------------------------------------

const InstrumentTemplate* CInstrumentTemplateTable::GetEntry(int32_t index) const {
  // The pointer leads into m_entries and must not be kept across AddEntry, MergeFrom or Read,
  // which can move or replace the entries.
  if (index < 0 || index >= GetCount()) return nullptr;
  return &m_entries[static_cast<size_t>(index)];
}

// An index outside the table gives an empty text; the getters below answer it with 0 or false in
// the same way, so callers need no range check.
std::string CInstrumentTemplateTable::GetName(int32_t index) const {
  const InstrumentTemplate* entry = GetEntry(index);
  return entry ? entry->name : std::string();
}

std::string CInstrumentTemplateTable::GetShortName(int32_t index) const {
  const InstrumentTemplate* entry = GetEntry(index);
  return entry ? entry->shortName : std::string();
}

int32_t CInstrumentTemplateTable::GetProgram(int32_t index) const {
  const InstrumentTemplate* entry = GetEntry(index);
  return entry ? entry->program : 0;
}

int32_t CInstrumentTemplateTable::GetTranspose(int32_t index) const {
  const InstrumentTemplate* entry = GetEntry(index);
  return entry ? entry->transpose : 0;
}

bool CInstrumentTemplateTable::IsPercussion(int32_t index) const {
  const InstrumentTemplate* entry = GetEntry(index);
  return entry && entry->percussion;
}

uint32_t CInstrumentTemplateTable::GetColor(int32_t index) const {
  const InstrumentTemplate* entry = GetEntry(index);
  return entry ? entry->color : 0;
}

// Returns the new index, or -1 when the table is full. Names are cut to the same limits as in
// Read, so stored entries obey them whichever way they came in.
int32_t CInstrumentTemplateTable::AddEntry(InstrumentTemplate entry) {
  if (GetCount() >= kMaxEntries) return -1;
  entry.name = CutUtf8(std::move(entry.name), kNameBytes);
  entry.shortName = CutUtf8(std::move(entry.shortName), kShortNameBytes);
  m_entries.push_back(std::move(entry));
  return GetCount() - 1;
}

// Fills map so that map[i] is the place here of the other table's entry i. If this table holds A,
// B and the other B, C, then B maps to 1 and C is added and maps to 2. Places past the other's
// count keep their own number, and an entry that no longer fits maps to -1.
void CInstrumentTemplateTable::MergeFrom(const CInstrumentTemplateTable& other,
                                         std::array<int32_t, kMaxEntries>& map) {
  for (int32_t i = 0; i < kMaxEntries; ++i) map[size_t(i)] = i;
  for (int32_t i = 0; i < other.GetCount() && i < kMaxEntries; ++i) {
    const InstrumentTemplate& entry = other.m_entries[size_t(i)];
    const auto equal = std::find(m_entries.begin(), m_entries.end(), entry);
    map[size_t(i)] = equal != m_entries.end() ? static_cast<int32_t>(equal - m_entries.begin()) : AddEntry(entry);
  }
}

// The top bit of an entry's first word marks percussion and the lower 15 bits are its number:
// 0x800A is number 10 with percussion.
void CInstrumentTemplateTable::Read(RuzStreamReader& reader) {
  const uint16_t count = reader.ReadU16();
  m_nameSet = reader.ReadU16();
  std::vector<InstrumentTemplate> entries;
  for (uint32_t i = 0; i < count && !reader.Failed(); ++i) {
    InstrumentTemplate entry;
    const uint16_t word = reader.ReadU16();
    entry.number = word & 0x7fff;
    entry.percussion = (word & 0x8000) != 0;
    entry.name = CutUtf8(reader.ReadStdString(), kNameBytes);
    entry.shortName = CutUtf8(reader.ReadStdString(), kShortNameBytes);
    entry.program = reader.ReadU16();
    if (reader.Version() < kVersionNoInstrumentPadding) reader.Skip(4);
    entry.transpose = reader.ReadI16();
    entry.color = reader.ReadU32();
    // A damaged block may claim more than a table holds: the rest is read and dropped.
    if (entries.size() < static_cast<size_t>(kMaxEntries)) entries.push_back(std::move(entry));
  }
  // After a failed read the previous entries stay. Surplus entries were still read in full so that
  // the stream stands at the next block.
  if (!reader.Failed()) m_entries = std::move(entries);
}

// No padding is written after the program, which is the layout Read expects from version 276 on.
void CInstrumentTemplateTable::Write(RuzStreamWriter& writer) const {
  writer.WriteU16(static_cast<uint16_t>(m_entries.size()));
  writer.WriteU16(m_nameSet);
  for (const InstrumentTemplate& entry : m_entries) {
    writer.WriteU16(static_cast<uint16_t>((entry.number & 0x7fff) | (entry.percussion ? 0x8000 : 0)));
    WriteZeroTerminated(writer, entry.name);
    WriteZeroTerminated(writer, entry.shortName);
    writer.WriteU16(entry.program);
    writer.WriteI16(entry.transpose);
    writer.WriteU32(entry.color);
  }
}

// ---- CETextStyleMgr ---------------------------------------------------------------------------

CETextStyleMgr::CETextStyleMgr() : m_styles(kFixedStyles) { SetDefaults(); }

// Resets only the fixed slots at the front; styles added after them stay. The constructor sizes
// the list first, because a shorter list returns here untouched. The leading spaces in three of
// the names are part of the names, and operator== and FindIdentical compare them too.
void CETextStyleMgr::SetDefaults() {
  if (m_styles.size() < static_cast<size_t>(kFixedStyles)) return;
  struct Fixed {
    const char* name;
    int32_t height;
    bool keepsLook;  // weight, italic and colour are kept
    COLORREF colour;
  };
  static constexpr Fixed kFixed[kFixedStyles] = {
      {"Default", -16, true, 0},
      {"Lyric", -13, true, 0xFF0000},
      {" Title", -32, false, 0},
      {" Composer", -18, false, 0},
      {" Part names", -12, false, 0},
  };
  for (int i = 0; i < kFixedStyles; ++i) {
    Style& style = m_styles[static_cast<size_t>(i)];
    style.name = kFixed[i].name;
    // As in a Windows LOGFONT, a negative height asks for the character height instead of the cell
    // height.
    style.font.lfHeight = kFixed[i].height;
    style.font.lfCharSet = 1;
    CopyFaceName(style, "Times New Roman");
    // The lyric style keeps its weight and italic but not its colour, so that is set apart from
    // the block below. COLORREF is ordered 0x00BBGGRR, which makes 0xFF0000 blue.
    if (i == 1) style.colour = kFixed[i].colour;
    if (!kFixed[i].keepsLook) {
      style.font.lfWeight = 700;
      style.font.lfItalic = 1;
      style.colour = kFixed[i].colour;
    }
  }
}

const CETextStyleMgr::Style* CETextStyleMgr::GetStyle(int index) const {
  if (index < 0 || index >= GetStyleCount()) return nullptr;
  return &m_styles[static_cast<size_t>(index)];
}

// The pointer ends its life with the next AddStyle or Read, since the vector may then move its
// elements.
CETextStyleMgr::Style* CETextStyleMgr::GetStyleMutable(int32_t index) {
  if (index < 0 || index >= GetStyleCount()) return nullptr;
  return &m_styles[static_cast<size_t>(index)];
}

// Appends without looking for a duplicate; ImportStyle is the way in that reuses an equal style.
int32_t CETextStyleMgr::AddStyle(const Style& style) {
  m_styles.push_back(style);
  return GetStyleCount() - 1;
}

// Looser than operator==: weight, strikeout, character set and the remaining font fields do not
// count, so two styles that differ only there are treated as one when importing.
bool TextStylesEqual(const cant::render::CTextStyleRecord& a, const cant::render::CTextStyleRecord& b) {
  return a.colour == b.colour && a.extra == b.extra && a.font.lfHeight == b.font.lfHeight &&
         a.font.lfWidth == b.font.lfWidth && a.font.lfItalic == b.font.lfItalic &&
         a.font.lfUnderline == b.font.lfUnderline && a.name == b.name &&
         std::strncmp(a.font.lfFaceName, b.font.lfFaceName, sizeof a.font.lfFaceName) == 0;
}

// Looks past the fixed styles for one whose name, height and italic all agree; size 14 needs the
// name "Recognition 14" and height -14. A style renamed or resized since is therefore not found,
// and -1 tells the caller to add one.
int32_t CETextStyleMgr::FindRecognitionStyle(int32_t size, bool italic) const {
  const std::string name = "Recognition " + std::to_string(size);
  for (int i = kFixedStyles; i < GetStyleCount(); ++i) {
    const Style& style = m_styles[static_cast<size_t>(i)];
    if (style.name == name && style.font.lfHeight == -size && (style.font.lfItalic != 0) == italic) return i;
  }
  return -1;
}

// Starts from a copy of style 0, so face, weight and colour follow the score's default. It does
// not search first; calling it without FindRecognitionStyle can add duplicates.
int32_t CETextStyleMgr::AddRecognitionStyle(int32_t size, bool italic) {
  Style style = m_styles.empty() ? Style() : m_styles[0];
  style.name = "Recognition " + std::to_string(size);
  style.font.lfHeight = -size;
  style.font.lfItalic = italic ? 1 : 0;
  return AddStyle(style);
}

int32_t CETextStyleMgr::FindIdentical(const Style& style) const {
  for (int i = 0; i < GetStyleCount(); ++i)
    if (TextStylesEqual(m_styles[static_cast<size_t>(i)], style)) return i;
  return -1;
}

// Returns the index of an equal style here, or of a new copy; -1 when the other manager has no
// such index.
int32_t CETextStyleMgr::ImportStyle(const CETextStyleMgr& other, int32_t index) {
  const Style* source = other.GetStyle(index);
  if (!source) return -1;
  const int32_t found = FindIdentical(*source);
  return found >= 0 ? found : AddStyle(*source);
}

// Tops up a short list by position: with three styles present, defaults 3 and 4 are appended. Read
// does not call this itself, though it accepts a list shorter than the fixed styles.
void CETextStyleMgr::CompleteFixedStyles() {
  if (GetStyleCount() >= kFixedStyles) return;
  const CETextStyleMgr defaults;
  for (int32_t i = GetStyleCount(); i < kFixedStyles; ++i) AddStyle(*defaults.GetStyle(i));
}

void CETextStyleMgr::MergeFrom(const CETextStyleMgr& other, std::map<int32_t, int32_t>& indexMap) {
  for (int i = 0; i < other.GetStyleCount(); ++i) {
    const int32_t index = ImportStyle(other, i);
    // emplace does not overwrite, so a mapping the caller has already entered for i stays,
    // although the style has been imported by then.
    indexMap.emplace(i, index);
  }
}

bool CETextStyleMgr::Read(RuzStreamReader& reader) {
  const uint32_t count = reader.ReadU32();
  if (reader.Failed()) return false;
  // Checks the count against the bytes left before any memory is reserved for it. A style takes at
  // least 40 bytes, so with 400 bytes remaining a count of 11 fails the reader.
  if (count > static_cast<uint32_t>(reader.Remaining()) / kMinStyleBytes) {
    reader.SetFailed();
    return false;
  }
  std::vector<Style> styles(count);
  for (Style& style : styles) {
    style.name = CutUtf8(reader.ReadStdString(), 63);
    style.font.lfHeight = reader.ReadI32();
    style.font.lfWidth = reader.ReadI32();
    style.font.lfEscapement = reader.ReadI32();
    style.font.lfOrientation = reader.ReadI32();
    style.font.lfWeight = reader.ReadI32();
    style.font.lfItalic = reader.ReadU8();
    style.font.lfUnderline = reader.ReadU8();
    style.font.lfStrikeOut = reader.ReadU8();
    style.font.lfCharSet = reader.ReadU8();
    style.font.lfOutPrecision = reader.ReadU8();
    style.font.lfClipPrecision = reader.ReadU8();
    style.font.lfQuality = reader.ReadU8();
    style.font.lfPitchAndFamily = reader.ReadU8();
    CopyFaceName(style, CutUtf8(reader.ReadStdString(), 31).c_str());
    style.colour = reader.ReadU32();
    style.extra = reader.ReadU32();
    // Leaves m_styles as it was, since the styles read so far sit only in the local vector.
    if (reader.Failed()) return false;
  }
  m_styles = std::move(styles);
  return true;
}

void CETextStyleMgr::Write(RuzStreamWriter& writer) const {
  writer.WriteU32(static_cast<uint32_t>(m_styles.size()));
  for (const Style& style : m_styles) {
    writer.WriteStdString(style.name);
    writer.WriteI32(style.font.lfHeight);
    writer.WriteI32(style.font.lfWidth);
    writer.WriteI32(style.font.lfEscapement);
    writer.WriteI32(style.font.lfOrientation);
    writer.WriteI32(style.font.lfWeight);
    writer.WriteU8(style.font.lfItalic);
    writer.WriteU8(style.font.lfUnderline);
    writer.WriteU8(style.font.lfStrikeOut);
    writer.WriteU8(style.font.lfCharSet);
    writer.WriteU8(style.font.lfOutPrecision);
    writer.WriteU8(style.font.lfClipPrecision);
    writer.WriteU8(style.font.lfQuality);
    writer.WriteU8(style.font.lfPitchAndFamily);
    // strnlen stops at the end of the array, so a face name without a terminator is not read past
    // it.
    writer.WriteStdString(std::string(style.font.lfFaceName, strnlen(style.font.lfFaceName, sizeof style.font.lfFaceName)));
    writer.WriteU32(style.colour);
    writer.WriteU32(style.extra);
  }
}

// Compares position by position, with the whole font; the same styles in another order are
// unequal, as fits a list addressed by index.
bool CETextStyleMgr::operator==(const CETextStyleMgr& other) const {
  if (m_styles.size() != other.m_styles.size()) return false;
  for (size_t i = 0; i < m_styles.size(); ++i) {
    const Style& a = m_styles[i];
    const Style& b = other.m_styles[i];
    if (a.name != b.name || !(a.font == b.font) || a.colour != b.colour || a.extra != b.extra) return false;
  }
  return true;
}

// ---- CPaletteState ----------------------------------------------------------------------------

namespace {
// Each entry is a flag byte, followed by eight bytes only if it is set. When the count is not the
// expected one, the entries are still stepped over by the same rule, so the stream ends up behind
// the block, and valid becomes false.
void ReadPaletteEntries(RuzStreamReader& reader, PaletteEntry* entries, uint32_t expected, bool& valid) {
  const uint32_t count = reader.ReadU32();
  const bool fits = count == expected;
  if (!fits) valid = false;
  for (uint32_t i = 0; i < count && !reader.Failed(); ++i) {
    const bool set = reader.ReadU8() != 0;
    if (fits) {
      entries[i].set = set;
      if (set) {
        entries[i].a = reader.ReadU32();
        entries[i].b = reader.ReadU32();
      }
    } else if (set) {
      reader.Skip(8);
    }
  }
}

void WritePaletteEntries(RuzStreamWriter& writer, const PaletteEntry* entries, uint32_t count) {
  writer.WriteU32(count);
  for (uint32_t i = 0; i < count; ++i) {
    writer.WriteU8(entries[i].set ? 1 : 0);
    if (entries[i].set) {
      writer.WriteU32(entries[i].a);
      writer.WriteU32(entries[i].b);
    }
  }
}
}  // namespace

// A leading zero byte is the whole block: the other fields are then not in the stream and keep
// their old contents.
void CPaletteState::Read(RuzStreamReader& reader) {
  valid = reader.ReadU8() != 0;
  if (!valid) return;
  value = reader.ReadU32();
  const uint32_t flagCount = reader.ReadU32();
  if (flagCount == kFlagCount) {
    reader.ReadRaw(flags.data(), flags.size());
  } else {
    // A count that does not match makes the state invalid, but its bytes are skipped and reading
    // goes on, because the blocks behind it must still be found at the right place.
    valid = false;
    reader.Skip(flagCount);
  }
  const uint32_t valueCount = reader.ReadU32();
  if (valueCount == kValueCount) {
    for (auto& v : values) v = reader.ReadU16();
  } else {
    valid = false;
    // Widened before doubling, so that with a 64-bit size_t a large count cannot wrap around.
    reader.Skip(size_t(valueCount) * 2);
  }
  ReadPaletteEntries(reader, small.data(), kSmallCount, valid);
  ReadPaletteEntries(reader, large.data(), kLargeCount, valid);
  if (reader.Failed()) valid = false;
}

void CPaletteState::Write(RuzStreamWriter& writer) const {
  writer.WriteU8(valid ? 1 : 0);
  // Matches the early return in Read: an invalid state is a single zero byte.
  if (!valid) return;
  writer.WriteU32(value);
  writer.WriteU32(kFlagCount);
  writer.WriteRaw(flags.data(), flags.size());
  writer.WriteU32(kValueCount);
  for (uint16_t v : values) writer.WriteU16(v);
  WritePaletteEntries(writer, small.data(), kSmallCount);
  WritePaletteEntries(writer, large.data(), kLargeCount);
}

// ---- CDrumStyleRangeList ----------------------------------------------------------------------

void CDrumStyleRangeList::AddRange(std::string name, int32_t first, int32_t last) {
  DrumStyleRange range;
  range.firstMeasure = first;
  range.lastMeasure = last;
  range.name = std::move(name);
  // A range without a name is off and only fills its measures. Ranges are kept in the order added,
  // with no test for overlap.
  range.on = !range.name.empty();
  m_ranges.push_back(std::move(range));
}

// Not a mere query: a named range that is off is switched on when the loop meets it. The walk ends
// at the first range that is on, so later ones are not touched.
bool CDrumStyleRangeList::HasActiveRange() {
  for (DrumStyleRange& range : m_ranges) {
    if (!range.on && !range.name.empty()) range.on = true;
    if (range.on) return true;
  }
  return false;
}

// The old ranges are cleared before reading, so after a failure the list holds just the ranges
// that were read completely.
void CDrumStyleRangeList::Read(RuzStreamReader& reader) {
  Clear();
  if (reader.Version() >= kVersionDrumRanges) {
    const uint16_t count = reader.ReadU16();
    for (uint32_t i = 0; i < count && !reader.Failed(); ++i) {
      const int32_t first = reader.ReadI32();
      const int32_t last = reader.ReadI32();
      std::string name = reader.ReadStdString();
      if (reader.Failed()) break;
      AddRange(std::move(name), first, last);
    }
  } else {
    std::string name = reader.ReadStdString();
    // Older files name one style, which plays from the second measure on.
    if (!reader.Failed() && !name.empty()) {
      // An unnamed range for measure 0 comes first, so the named one starts at index 1 and runs to
      // kOpenEnd. An empty name in an older file leaves the list empty.
      AddRange(std::string(), 0, 0);
      AddRange(std::move(name), 1, kOpenEnd);
    }
  }
}

// The on flag is not stored; AddRange derives it again from the name when the list is read.
void CDrumStyleRangeList::Write(RuzStreamWriter& writer) const {
  writer.WriteU16(static_cast<uint16_t>(m_ranges.size()));
  for (const DrumStyleRange& range : m_ranges) {
    writer.WriteI32(range.firstMeasure);
    writer.WriteI32(range.lastMeasure);
    writer.WriteStdString(range.name);
  }
}
