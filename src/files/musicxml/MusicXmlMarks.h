#pragma once
// What the MusicXML, NIFF and older-file imports hand over for dynamics and pedal symbols,
// hairpins, guitar chords and tablature. The importer works out every value; the sink turns
// them into chunks. The default sink makes the score's own chunks; tests install a sink of
// their own to see the values as handed over.
#include <array>
#include <cstdint>
#include <string>

class CMeasure;
class CStemChunk;
class CDurationChunk;
class CVerticalEventChunk;
class CUndoTransaction;

// A chord symbol as the guitar-chord chunk stores it.
struct ImportedGuitarChord {
  int32_t display = 0;  // 0 as the score's setting, 1..3 explicit modes 0..2
  bool hidden = false;
  uint8_t root = 0;  // bits 0..5 step (1 C .. 7 B), 0x40 sharp, 0x80 flat
  uint8_t bass = 0;  // the same; 0 none
  std::string quality;    // at most 3 characters ("min", "maj", "aug", "dim")
  std::string extension;  // at most 5
  std::string suffix;     // at most 9
  uint8_t gridSize = 0x65;  // strings << 4 | rows (frets + 1)
  uint8_t firstFret = 0;
  std::array<uint16_t, 16> strings{};
  bool hasOffset = false;  // placed where written, not spread among chords at one place
  bool shortened = false;  // a name longer than the chord's fields hold was cut

  int32_t StringCount() const { return gridSize >> 4; }
  int32_t FretCount() const { return (gridSize & 0x0F) - 1; }
  void SetQuality(const std::string& text);
  void SetExtension(const std::string& text);
  void SetSuffix(const std::string& text);
  const std::string& GetSuffix() const { return suffix; }
  // The chord's name as drawn: root, quality, extension, suffix and "/bass"; the short form
  // writes "maj" as "M" and "min" as "m".
  std::string Name(bool shortForm) const;
};

// "ma", "M" and "maj" become "maj"; "mi", "min" and "m" become "min"; other texts stay.
std::string NormalizeChordQuality(const std::string& text);
// The letter and accidental of a root or bass byte ("" for 0).
std::string ChordStepName(uint8_t code);

class IMusicXmlMarks {
 public:
  virtual ~IMusicXmlMarks() = default;
  // Dynamics symbol of `kind` (3 ppp .. 10 fff, 13, 14, 15 fp).
  virtual bool Dynamics(CUndoTransaction*, CMeasure&, int32_t /*kind*/, int32_t /*position*/) { return false; }
  virtual bool Pedal(CUndoTransaction*, CMeasure&, bool /*down*/, int32_t /*position*/) { return false; }
  // kind 1 crescendo, 2 diminuendo; below: the direction's placement is "below".
  virtual bool Hairpin(CUndoTransaction*, CMeasure& /*start*/, int32_t /*startPosition*/, CMeasure& /*end*/,
                       int32_t /*endPosition*/, int32_t /*kind*/, int32_t /*voice*/, bool /*below*/) {
    return false;
  }
  // Adds the chord at the position of the measure (spreading chords that share a position
  // unless it has an offset).
  virtual bool GuitarChord(CUndoTransaction*, CMeasure&, const ImportedGuitarChord&, int32_t /*position*/) {
    return false;
  }
  // A tempo mark: `tempo` beats of the note value `value` (4 quarter) with `dots` per minute;
  // shown or only played.
  virtual bool Tempo(CUndoTransaction*, CMeasure&, int32_t /*value*/, int32_t /*dots*/, int32_t /*tempo*/,
                     bool /*shown*/, int32_t /*position*/) {
    return false;
  }
  // The dynamics symbol, pedal mark or hairpin made last is hidden (the file flags it so).
  virtual void HideLastMark() {}
  // The dynamics symbol or text made last goes under the staff (the file places it there).
  virtual void PlaceLastMarkBelow() {}
  // A text (the words of a direction) at the position of the measure.
  virtual bool Text(CUndoTransaction*, CMeasure&, const std::string& /*text*/, int32_t /*position*/) { return false; }
  // A boxed rehearsal mark of `kind` (0..9: A..J or 1..10, as the score's setting shows them).
  virtual bool Rehearsal(CUndoTransaction*, CMeasure&, int32_t /*kind*/, int32_t /*position*/) { return false; }
  // A tablature stem in the event's slot, and a tablature note on it.
  virtual CDurationChunk* TabStem(CUndoTransaction*, CVerticalEventChunk&, int32_t /*slot*/, int32_t /*code*/) {
    return nullptr;
  }
  virtual bool TabNote(CUndoTransaction*, CDurationChunk& /*stem*/, int32_t /*line*/, int32_t /*fret*/) {
    return false;
  }
};

// The sink the importers use (never null: the score's chunks unless another is installed).
IMusicXmlMarks& GetMusicXmlMarks();
// Null goes back to the default sink.
void SetMusicXmlMarks(IMusicXmlMarks* marks);
