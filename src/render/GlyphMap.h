#pragma once
// How the font set's symbol primitives map onto SMuFL glyphs. Rows are keyed by the
// primitive (use) and the position of the symbol in the font set's 144-symbol string (or,
// for metronome marks, the character code), because one position can serve two
// primitives (122 is both the small percussion clef and the up-bow).
#include <cstdint>
#include <span>

namespace cant::render {

enum class GlyphUse : uint8_t {
  NoteHead,
  SmallNoteHead,
  WholeNote,
  Flag,
  GraceFlag,
  Tremolo,
  Dot,
  Accidental,       // variant 1: the glyph inside parentheses
  SmallAccidental,  // variant 1: inside parentheses
  ChordAccidental,
  Rest,
  Articulation,  // variant 0 above, 1 below
  Trill,
  TrillWave,
  Breath,
  Pedal,
  MeasureRepeat,
  MultiRest,
  BracketHook,
  Coda,
  Segno,
  Clef,
  TimeSig,
  Arpeggio,  // variant 1: the closing element with the arrow
  Metronome,
  Parenthesis,  // position 0 left, 1 right
  Dynamic,      // position: the letter of a dynamics word ('p', 'm', 'f', 'r', 's', 'z', 'n')
};

// Horizontal reference: how the primitive's x and alignment word apply to the glyph.
enum class HRef : uint8_t {
  Ink,       // the alignment word aligns the ink box (left edge, centre, right edge) at x
  Advance,   // the alignment word aligns the advance box at x
  StemUp,    // the glyph's stemUpNW anchor lies at (x, y)
  StemDown,  // the glyph's stemDownSW anchor lies at (x, y)
};

// Vertical reference at the primitive's musical anchor y.
enum class VRef : uint8_t {
  Baseline,   // the glyph's baseline at y
  InkCentre,  // the middle of the ink box at y
};

struct GlyphMapEntry {
  GlyphUse use;
  int position;
  int variant;
  const char* name;     // SMuFL name
  uint32_t codePoint;
  double scale;         // size relative to the font kind's em
  double dx;            // extra offset in staff spaces, right positive
  double dy;            // extra offset in staff spaces, up positive
  HRef href;
  VRef vref;
};

// The whole table (tests walk it).
std::span<const GlyphMapEntry> GlyphMap();

// The row of a primitive's symbol; null when the primitive has no glyph there.
const GlyphMapEntry* FindGlyph(GlyphUse use, int position, int variant = 0);

}  // namespace cant::render
