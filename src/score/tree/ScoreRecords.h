#pragma once
// The score-wide settings that travel in the score record, held as plain data with their
// byte forms: the instrument template table, the text styles, the document's palette state
// and the automatic drum track. The score setup tools and the palettes build their editing
// on these records.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/PropertiesOwner.h"
#include "render/TextDataDrawer.h"
#include "score/tree/StaffInstrumentTable.h"

class RuzStreamReader;
class RuzStreamWriter;

// ---- Instrument templates ---------------------------------------------------------------------
struct InstrumentTemplate {
  uint16_t number = 0;       // low 15 bits of the stored word
  bool percussion = false;   // bit 15 of the stored word
  std::string name;          // at most 25 bytes
  std::string shortName;     // at most 11 bytes
  uint16_t program = 0;
  int16_t transpose = 0;
  uint32_t color = 0;
  bool operator==(const InstrumentTemplate&) const = default;
};

class CInstrumentTemplateTable : public IStaffInstrumentTable {
 public:
  static constexpr int32_t kMaxEntries = 256;
  static constexpr size_t kNameBytes = 25;
  static constexpr size_t kShortNameBytes = 11;

  int32_t GetCount() const override { return static_cast<int32_t>(m_entries.size()); }
  // Empty texts, program 0 and no transposition, percussion or colour for indices out of
  // range.
  std::string GetName(int32_t index) const override;
  std::string GetShortName(int32_t index) const override;
  int32_t GetProgram(int32_t index) const override;
  int32_t GetTranspose(int32_t index) const override;
  bool IsPercussion(int32_t index) const override;
  uint32_t GetColor(int32_t index) const override;
  const InstrumentTemplate* GetEntry(int32_t index) const;
  // Appends while fewer than 256 entries exist; the new index, or -1.
  int32_t AddEntry(InstrumentTemplate entry);
  // For each entry of the other table, the index of the first equal entry here, else the
  // index it is appended at (-1 when the table is full); entries past the other's count
  // keep their own index in the map.
  void MergeFrom(const CInstrumentTemplateTable& other, std::array<int32_t, kMaxEntries>& map);
  // Drops the entries from the count on.
  void KeepFirst(int32_t count) {
    if (count >= 0 && count < GetCount()) m_entries.resize(static_cast<size_t>(count));
  }
  uint16_t GetNameSet() const { return m_nameSet; }
  void SetNameSet(uint16_t set) { m_nameSet = set; }
  uint16_t GetDrumNameSet() const { return m_drumNameSet; }
  void SetDrumNameSet(uint16_t set) { m_drumNameSet = set; }
  // The entry to change in place (null out of range); entries made by growing are empty.
  InstrumentTemplate* GetEntryMutable(int32_t index) {
    return index >= 0 && index < GetCount() ? &m_entries[static_cast<size_t>(index)] : nullptr;
  }
  void SetCount(int32_t count) {
    if (count >= 0 && count <= kMaxEntries) m_entries.resize(static_cast<size_t>(count));
  }

  // Count, name set, then per entry the flagged number, name, short name, program, (four
  // bytes before version 276), transposition and colour. At most 256 entries are kept.
  void Read(RuzStreamReader& reader);
  void Write(RuzStreamWriter& writer) const;

  bool operator==(const CInstrumentTemplateTable& other) const {
    return m_entries == other.m_entries && m_nameSet == other.m_nameSet && m_drumNameSet == other.m_drumNameSet;
  }

 private:
  std::vector<InstrumentTemplate> m_entries;
  uint16_t m_nameSet = 0;
  uint16_t m_drumNameSet = 6;
};

// ---- Text styles ------------------------------------------------------------------------------
// Same colour, extra value, height, width, italic and underline flags, name (case matters) and
// face name; the weight and the other font fields are not compared.
bool TextStylesEqual(const cant::render::CTextStyleRecord& a, const cant::render::CTextStyleRecord& b);

// Fixed styles 0 Default, 1 Lyric, 2 Title, 3 Composer, 4 Part names; then the user's and the
// recognition styles.
class CETextStyleMgr : public cant::render::ITextStyleTable {
 public:
  using Style = cant::render::CTextStyleRecord;
  static constexpr int32_t kFixedStyles = 5;

  CETextStyleMgr();
  // Writes the five fixed styles' defaults (the table must hold five styles).
  void SetDefaults();

  // ITextStyleTable
  int GetStyleCount() const override { return static_cast<int>(m_styles.size()); }
  const Style* GetStyle(int index) const override;

  Style* GetStyleMutable(int32_t index);
  void SetStyleCount(int32_t count) { m_styles.resize(static_cast<size_t>(count)); }
  int32_t AddStyle(const Style& style);
  // The recognition style for the size and italic flag, or -1; AddRecognitionStyle appends
  // one ("Recognition <size>", the Default style at height -size) and answers its index.
  int32_t FindRecognitionStyle(int32_t size, bool italic) const;
  int32_t AddRecognitionStyle(int32_t size, bool italic);
  // Index of the first style equal to the given one (TextStylesEqual), else -1.
  int32_t FindIdentical(const Style& style) const;
  // Index here of a style equal to the other table's style at the index: found, else a new
  // copy appended; -1 for an index outside the other table.
  int32_t ImportStyle(const CETextStyleMgr& other, int32_t index);
  // A table read with fewer than the five fixed styles gets the missing ones with their
  // defaults, so that texts of those styles find them.
  void CompleteFixedStyles();
  // For every style of the other table the index of an equal one here, else appended;
  // indices already in the map keep their value.
  void MergeFrom(const CETextStyleMgr& other, std::map<int32_t, int32_t>& indexMap);

  // A 4-byte count, then per style: name, five 4-byte font values, eight font bytes, face
  // name, colour, extra value. False when the stream failed or the count cannot fit.
  bool Read(RuzStreamReader& reader);
  void Write(RuzStreamWriter& writer) const;

  bool operator==(const CETextStyleMgr& other) const;

 private:
  std::vector<Style> m_styles;
};

// ---- Palette state of the document ------------------------------------------------------------
struct PaletteEntry {
  bool set = false;
  uint32_t a = 0;
  uint32_t b = 0;
  bool operator==(const PaletteEntry&) const = default;
};

struct CPaletteState {
  static constexpr uint32_t kFlagCount = 174;
  static constexpr uint32_t kValueCount = 5;
  static constexpr uint32_t kSmallCount = 7;
  static constexpr uint32_t kLargeCount = 18;

  bool valid = false;
  uint32_t value = 0;
  std::array<uint8_t, kFlagCount> flags{};
  std::array<uint16_t, kValueCount> values{};
  std::array<PaletteEntry, kSmallCount> small{};
  std::array<PaletteEntry, kLargeCount> large{};

  // The block of the score record (version 581 on); blocks of other sizes are passed over
  // and leave the state invalid.
  void Read(RuzStreamReader& reader);
  // Every count at its full value.
  void Write(RuzStreamWriter& writer) const;
  bool operator==(const CPaletteState&) const = default;
};

// ---- Automatic drum track ---------------------------------------------------------------------
struct DrumStyleRange {
  int32_t firstMeasure = 0;
  int32_t lastMeasure = 0;
  std::string name;
  bool on = true;
  bool operator==(const DrumStyleRange&) const = default;
};

class CDrumStyleRangeList {
 public:
  static constexpr int32_t kOpenEnd = 0x7fffffff;

  void Clear() { m_ranges.clear(); }
  void AddRange(std::string name, int32_t first, int32_t last);
  const std::vector<DrumStyleRange>& GetRanges() const { return m_ranges; }
  bool IsEmpty() const { return m_ranges.empty(); }
  // True at the first range that is switched on; named ranges that are off are switched on
  // on the way.
  bool HasActiveRange();

  // Version 296 on: count, then first and last measure and the style name per range; older:
  // one style name for the whole piece.
  void Read(RuzStreamReader& reader);
  void Write(RuzStreamWriter& writer) const;
  bool operator==(const CDrumStyleRangeList&) const = default;

 private:
  std::vector<DrumStyleRange> m_ranges;
};
