#pragma once
// A guitar chord symbol ("guch"): a chord name (root, quality, extension, added text, bass)
// and a fretboard diagram, kept as the fixed 56-byte record the chord libraries store.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "score/model/MeasureChunk.h"

class IPropertiesOwner;
class CUndoTransaction;

// The chord record. String entries: bits 0-3 fret, 4-5 string marks, bit 7 a finger number
// is set, bits 8-11 the finger, bits 12-15 the last string of a barre starting here.
struct CGuitarChunkData {
  static constexpr uint8_t kDefaultGrid = 0x65;  // 6 strings, 5 frets

  uint8_t root = 0;  // bits 0-5 letter (" CDEFGAB"), 0x40 sharp, 0x80 flat
  uint8_t bass = 0;  // the same; 0 without a bass note
  std::array<char, 4> quality{};
  std::array<char, 6> extension{};
  std::array<char, 10> added{};
  uint8_t grid = kDefaultGrid;  // high nibble strings, low nibble frets
  uint8_t baseFret = 0;         // low nibble
  std::array<uint16_t, 16> strings{};

  int32_t StringCount() const { return grid >> 4; }
  int32_t FretCount() const { return grid & 0x0F; }
  bool operator==(const CGuitarChunkData&) const = default;
};

// The chords a symbol can be named from (the chord library).
class IGuitarChordLibrary {
 public:
  virtual ~IGuitarChordLibrary() = default;
  virtual int32_t GetChordCount() const = 0;
  virtual bool GetChord(int32_t index, CGuitarChunkData& chord) const = 0;
};

class CGuitarChordChunk : public CMeasureSimplePosChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("guch");
  static constexpr uint32_t kDefaultPlacement = 0x8800C00;
  static constexpr int32_t kToolId = 16531;
  static constexpr uint32_t kSettingAppearance = 8194;
  static constexpr uint32_t kSettingLongNames = 8196;
  static constexpr uint32_t kSettingFontSize = 8201;  // percent
  static constexpr uint32_t kSettingScale = 8203;  // percent
  // Records before this version have no appearance byte.
  static constexpr uint16_t kFirstVersionWithAppearance = 515;

  explicit CGuitarChordChunk(uint32_t id = 0) : CMeasureSimplePosChunk(id, kTag, kDefaultPlacement) {}

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  // The name and diagram through the painter's chord drawer, at the size of setting 8203.
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override { return kToolId; }
  // The diagram's width (and the fret label's) across, widened to the name when it is
  // shown; from the placement up over the frame and the name.
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t space, std::vector<int32_t>& list,
                   int32_t extra) override;
  // Step "Delete guitar chord"; the record, placement and visibility are recorded first.
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  CMeasureChunk* CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap* pasteMap,
                        int32_t flags, int32_t positionShift) override;
  // Staff steps the hit rectangle reaches above / below the placement, besides the frame.
  int32_t GetExtentAbove() const { return 2; }
  // What the chord covers at the staff space (layout units): across, from its x; up, in
  // staff steps from its placement word.
  struct Extent {
    int32_t left = 0, right = 0;
    int32_t low = 0, high = 0;
  };
  Extent MeasureExtent(int32_t space) const;
  int32_t GetExtentBelow() const { return 0; }
  IPropertiesOwner* GetProperties() const override;
  void SetPropertiesOwner(IPropertiesOwner* owner) { m_properties = owner; }

  const CGuitarChunkData& GetData() const { return m_data; }
  // A record with a grid size of 0 takes the default grid.
  void SetData(const CGuitarChunkData& data);
  // Records COpGuitarChordChunkChange (the whole record and the appearance override) in the
  // open step; without one both are set directly.
  void ChangeDataUndoable(CUndoTransaction* transaction, const CGuitarChunkData& data, int32_t appearance);
  int32_t GetAppearanceOverride() const { return m_appearance; }
  void SetAppearanceOverride(int32_t value) { m_appearance = value; }
  // The symbol's own scale in percent (1..100; 100 for a new one), the size the chord
  // dialogs draw its diagram at. SetScale keeps it within 1..100 and answers the chord
  // symbols' scale of the score (setting 8203; 0 without settings).
  int32_t GetScale() const { return m_scale; }
  int32_t SetScale(int32_t percent);
  // 0 name and fretboard, 1 fretboard only, 2 name only: the override, else setting 8194.
  int32_t GetAppearance() const;

  // ---- Names ----
  std::string GetChordName(bool longNames) const;
  std::string GetChordNameDefault() const;
  bool SetNameParts(uint8_t root, uint8_t bass, const char* quality, const char* extension, const char* added);
  bool ResetName();

  // ---- Diagram ----
  void ResetGrid();
  void ClearGrid();
  void ClearString(int32_t string);
  void SetStringFret(int32_t string, int32_t fret, int32_t marks);
  void SetFingerNumber(int32_t string, int32_t finger);
  void SetBarre(int32_t from, int32_t to);
  void ClearFingerMarks();
  // The marks; a string outside the diagram answers fret 0 and no marks.
  int32_t GetStringFret(int32_t string, int32_t& fret) const;
  // The library chord has this diagram's shape, no lower on the neck than this one.
  bool ShapeMatches(const CGuitarChunkData& library) const;
  // Names the diagram after the library chord of its shape; see the preferences.
  bool NameFromLibrary(const IGuitarChordLibrary& library, bool preferSharps, bool preferFlats);
  // Names the diagram after the library chord of its shape whose name shares the longest
  // beginning with the recognised text.
  bool NameFromText(const IGuitarChordLibrary& library, const std::string& text);

  // ---- The chord library's lookups (installed by the music tools; -1 without them) ----
  using LibraryLookup = int32_t (*)(CUndoTransaction* transaction, CGuitarChordChunk& chord, int32_t mode);
  static void SetLibraryLookups(LibraryLookup match, LibraryLookup edit);
  // Gives the symbol the library's diagram for its name; mode 1 asks the Guitar Chord dialog
  // when the library has none, mode 2 always. The library index, or -1.
  int32_t MatchLibraryChord(CUndoTransaction* transaction, int32_t mode);
  // The same, the dialog's display choice included.
  int32_t EditInDialog(CUndoTransaction* transaction, int32_t mode);

 private:
  void CopyNameAndShape(const CGuitarChunkData& from);

  int32_t m_appearance = 0;
  int32_t m_scale = 100;
  CGuitarChunkData m_data;
  IPropertiesOwner* m_properties = nullptr;
};

// A new empty chord at the position of the measure (COpGuitarChordChunkIns in the open step,
// else made directly); null without a measure.
CGuitarChordChunk* InsertGuitarChordUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, int32_t position);

// Appends the letter of a note byte, then "#" and "b" for its sharp and flat bits.
void AppendNoteName(std::string& text, uint8_t note);
// "maj", "ma", "M" give "maj" (long) or "M"; "min", "mi", "m" give "min" or "m".
std::string NormalizeChordQuality(const std::string& text, bool longNames);
// Copies at most min(size, 10) - 1 characters of the text (null clears); true when changed.
template <size_t N>
bool SetTextField(std::array<char, N>& field, const char* text);
