/*
 * Holds one constant table that turns a symbol request, made of a use, a position and a variant,
 * into a SMuFL glyph with its scale, offsets and reference points. FindGlyph picks a single row by
 * that three-part key, and GlyphMap hands out the whole table for walking. Nothing is drawn or
 * measured here: a row only says which point of the glyph belongs at the caller's x and y, and
 * applying it is left to the caller. The table is built at compile time and never changes, so
 * lookups need no set-up call and share no mutable state.
 */
#include "render/GlyphMap.h"

#include <array>

namespace cant::render {
namespace {

using U = GlyphUse;
// Short names keep each table row on one line. With the ink reference, the blank margins a font
// leaves around a glyph play no part in its horizontal placement: a left-aligned note head has its
// first black column at x, whatever its side bearing. Use it for symbols that must sit exactly
// against or centred on something else.
constexpr HRef kInk = HRef::Ink;
// The advance box includes the side bearings, so glyphs set one after another keep the spacing the
// font intends. This matters for the letters of a dynamics word and for the repeated wiggle
// elements of trills and arpeggios, which have to join up. Changing such a row to the ink
// reference would shift the glyph by its left bearing when it is aligned left.
constexpr HRef kAdv = HRef::Advance;
// Leaves the vertical placing to the glyph's own origin, so it suits symbols whose SMuFL baseline
// already has a musical meaning. A row's dy is added on top of this, counted in staff spaces with
// up positive: the whole rest has dy 1 and so hangs one space above the y it is given, while the
// half rest has dy 0 and stands on that y.
constexpr VRef kBase = VRef::Baseline;
// Centres the ink on y, for symbols whose baseline lies at an edge of the shape or has no fixed
// relation to its middle. The above and below forms of an articulation can then share one rule. dy
// still applies afterwards: a tremolo row with -1.5 puts the middle of the strokes one and a half
// spaces below y on an up stem, and the variant 1 row with 1.5 puts it the same distance above y
// on a down stem.
constexpr VRef kMid = VRef::InkCentre;

// Grace-size symbols follow SMuFL's cue size.
constexpr double kCue = 0.7;
// Accidentals of the small size are reduced further than the other grace-size symbols. The factor
// multiplies the em of the font kind: with an em of 40 device units, a small sharp is set at 24,
// while a grace note head using kCue is set at 28. The Parenthesis rows have scale 1, so the table
// itself does not shrink the parentheses that go round a small accidental.
constexpr double kSmallAcc = 0.6;

// The y given to each primitive is the symbol's musical place: a note's line or space for
// heads, accidentals and dots (SMuFL centres them on the baseline), the stem end for flags,
// the middle line for rests (the whole rest hangs from the line above it).
constexpr GlyphMapEntry kMap[] = {
    // Note heads.
    {U::NoteHead, 12, 0, "noteheadHalf", 0xE0A3, 1, 0, 0, kInk, kBase},
    {U::NoteHead, 13, 0, "noteheadBlack", 0xE0A4, 1, 0, 0, kInk, kBase},
    {U::NoteHead, 139, 0, "noteheadXBlack", 0xE0A9, 1, 0, 0, kInk, kBase},
    {U::NoteHead, 140, 0, "noteheadDiamondBlack", 0xE0DB, 1, 0, 0, kInk, kBase},
    {U::NoteHead, 141, 0, "noteheadTriangleUpBlack", 0xE0BE, 1, 0, 0, kInk, kBase},
    {U::NoteHead, 142, 0, "noteheadDiamondWhite", 0xE0DD, 1, 0, 0, kInk, kBase},
    {U::NoteHead, 143, 0, "noteheadTriangleUpWhite", 0xE0BD, 1, 0, 0, kInk, kBase},
    {U::SmallNoteHead, 88, 0, "noteheadBlack", 0xE0A4, kCue, 0, 0, kInk, kBase},
    {U::WholeNote, 10, 0, "noteheadDoubleWhole", 0xE0A0, 1, 0, 0, kInk, kBase},
    {U::WholeNote, 11, 0, "noteheadWhole", 0xE0A2, 1, 0, 0, kInk, kBase},
    // Flags hang from the stem end.
    {U::Flag, 14, 0, "flag8thUp", 0xE240, 1, 0, 0, HRef::StemUp, kBase},
    {U::Flag, 15, 0, "flag16thUp", 0xE242, 1, 0, 0, HRef::StemUp, kBase},
    {U::Flag, 16, 0, "flag32ndUp", 0xE244, 1, 0, 0, HRef::StemUp, kBase},
    {U::Flag, 17, 0, "flag64thUp", 0xE246, 1, 0, 0, HRef::StemUp, kBase},
    {U::Flag, 18, 0, "flag128thUp", 0xE248, 1, 0, 0, HRef::StemUp, kBase},
    {U::Flag, 19, 0, "flag8thDown", 0xE241, 1, 0, 0, HRef::StemDown, kBase},
    {U::Flag, 20, 0, "flag16thDown", 0xE243, 1, 0, 0, HRef::StemDown, kBase},
    {U::Flag, 21, 0, "flag32ndDown", 0xE245, 1, 0, 0, HRef::StemDown, kBase},
    {U::Flag, 22, 0, "flag64thDown", 0xE247, 1, 0, 0, HRef::StemDown, kBase},
    {U::Flag, 23, 0, "flag128thDown", 0xE249, 1, 0, 0, HRef::StemDown, kBase},
    {U::GraceFlag, 89, 0, "flag8thUp", 0xE240, kCue, 0, 0, HRef::StemUp, kBase},
    {U::GraceFlag, 90, 0, "flag8thDown", 0xE241, kCue, 0, 0, HRef::StemDown, kBase},
    // The slash through a single grace flag, set at the flag's own slash anchors.
    {U::GraceFlag, 89, 1, "graceNoteSlashStemUp", 0xE564, kCue, 0, 0, HRef::Advance, kBase},
    {U::GraceFlag, 90, 1, "graceNoteSlashStemDown", 0xE565, kCue, 0, 0, HRef::Advance, kBase},
    {U::GraceFlag, 124, 0, "flag16thUp", 0xE242, kCue, 0, 0, HRef::StemUp, kBase},
    {U::GraceFlag, 125, 0, "flag16thDown", 0xE243, kCue, 0, 0, HRef::StemDown, kBase},
    {U::GraceFlag, 126, 0, "flag32ndUp", 0xE244, kCue, 0, 0, HRef::StemUp, kBase},
    {U::GraceFlag, 127, 0, "flag32ndDown", 0xE245, kCue, 0, 0, HRef::StemDown, kBase},
    // One-note tremolo strokes cross the stem a space and a half in from its end
    // (variant 0 an up stem, 1 a down stem).
    {U::Tremolo, 74, 0, "tremolo1", 0xE220, 1, 0, -1.5, kInk, kMid},
    {U::Tremolo, 75, 0, "tremolo2", 0xE221, 1, 0, -1.5, kInk, kMid},
    {U::Tremolo, 76, 0, "tremolo3", 0xE222, 1, 0, -1.5, kInk, kMid},
    {U::Tremolo, 77, 0, "tremolo4", 0xE223, 1, 0, -1.5, kInk, kMid},
    {U::Tremolo, 74, 1, "tremolo1", 0xE220, 1, 0, 1.5, kInk, kMid},
    {U::Tremolo, 75, 1, "tremolo2", 0xE221, 1, 0, 1.5, kInk, kMid},
    {U::Tremolo, 76, 1, "tremolo3", 0xE222, 1, 0, 1.5, kInk, kMid},
    {U::Tremolo, 77, 1, "tremolo4", 0xE223, 1, 0, 1.5, kInk, kMid},
    {U::Dot, 52, 0, "augmentationDot", 0xE1E7, 1, 0, 0, kInk, kMid},
    // Accidentals: variant 1 is the sign drawn between parentheses.
    {U::Accidental, 31, 0, "accidentalSharp", 0xE262, 1, 0, 0, kInk, kBase},
    {U::Accidental, 32, 1, "accidentalSharp", 0xE262, 1, 0, 0, kInk, kBase},
    {U::Accidental, 33, 0, "accidentalDoubleSharp", 0xE263, 1, 0, 0, kInk, kBase},
    {U::Accidental, 34, 1, "accidentalDoubleSharp", 0xE263, 1, 0, 0, kInk, kBase},
    {U::Accidental, 35, 0, "accidentalFlat", 0xE260, 1, 0, 0, kInk, kBase},
    {U::Accidental, 36, 1, "accidentalFlat", 0xE260, 1, 0, 0, kInk, kBase},
    {U::Accidental, 37, 0, "accidentalDoubleFlat", 0xE264, 1, 0, 0, kInk, kBase},
    {U::Accidental, 38, 1, "accidentalDoubleFlat", 0xE264, 1, 0, 0, kInk, kBase},
    {U::Accidental, 39, 0, "accidentalNatural", 0xE261, 1, 0, 0, kInk, kBase},
    {U::Accidental, 40, 1, "accidentalNatural", 0xE261, 1, 0, 0, kInk, kBase},
    {U::SmallAccidental, 95, 0, "accidentalSharp", 0xE262, kSmallAcc, 0, 0, kInk, kBase},
    {U::SmallAccidental, 96, 0, "accidentalDoubleSharp", 0xE263, kSmallAcc, 0, 0, kInk, kBase},
    {U::SmallAccidental, 97, 0, "accidentalFlat", 0xE260, kSmallAcc, 0, 0, kInk, kBase},
    {U::SmallAccidental, 98, 0, "accidentalDoubleFlat", 0xE264, kSmallAcc, 0, 0, kInk, kBase},
    {U::SmallAccidental, 99, 0, "accidentalNatural", 0xE261, kSmallAcc, 0, 0, kInk, kBase},
    {U::SmallAccidental, 100, 1, "accidentalSharp", 0xE262, kSmallAcc, 0, 0, kInk, kBase},
    {U::SmallAccidental, 101, 1, "accidentalDoubleSharp", 0xE263, kSmallAcc, 0, 0, kInk, kBase},
    {U::SmallAccidental, 102, 1, "accidentalFlat", 0xE260, kSmallAcc, 0, 0, kInk, kBase},
    {U::SmallAccidental, 103, 1, "accidentalDoubleFlat", 0xE264, kSmallAcc, 0, 0, kInk, kBase},
    {U::SmallAccidental, 104, 1, "accidentalNatural", 0xE261, kSmallAcc, 0, 0, kInk, kBase},
    {U::Parenthesis, 0, 0, "accidentalParensLeft", 0xE26A, 1, 0, 0, kInk, kBase},
    {U::Parenthesis, 1, 0, "accidentalParensRight", 0xE26B, 1, 0, 0, kInk, kBase},
    // Flat and sharp inside chord names stand on the text baseline; the drawer raises them.
    {U::ChordAccidental, 31, 0, "accidentalSharp", 0xE262, 1, 0, 0, kAdv, kBase},
    {U::ChordAccidental, 35, 0, "accidentalFlat", 0xE260, 1, 0, 0, kAdv, kBase},
    // Rests stand on the middle line; the whole rest hangs from the line above it.
    {U::Rest, 43, 0, "restDoubleWhole", 0xE4E2, 1, 0, 0, kInk, kBase},
    {U::Rest, 44, 0, "restWhole", 0xE4E3, 1, 0, 1, kInk, kBase},
    {U::Rest, 45, 0, "restHalf", 0xE4E4, 1, 0, 0, kInk, kBase},
    {U::Rest, 46, 0, "restQuarter", 0xE4E5, 1, 0, 0, kInk, kBase},
    {U::Rest, 47, 0, "rest8th", 0xE4E6, 1, 0, 0, kInk, kBase},
    {U::Rest, 48, 0, "rest16th", 0xE4E7, 1, 0, 0, kInk, kBase},
    {U::Rest, 49, 0, "rest32nd", 0xE4E8, 1, 0, 0, kInk, kBase},
    {U::Rest, 50, 0, "rest64th", 0xE4E9, 1, 0, 0, kInk, kBase},
    {U::Rest, 51, 0, "rest128th", 0xE4EA, 1, 0, 0, kInk, kBase},
    // Articulations are centred on the step the caller chose; above and below forms.
    {U::Articulation, 52, 0, "articStaccatoAbove", 0xE4A2, 1, 0, 0, kInk, kMid},
    {U::Articulation, 52, 1, "articStaccatoBelow", 0xE4A3, 1, 0, 0, kInk, kMid},
    {U::Articulation, 53, 0, "articTenutoAbove", 0xE4A4, 1, 0, 0, kInk, kMid},
    {U::Articulation, 53, 1, "articTenutoBelow", 0xE4A5, 1, 0, 0, kInk, kMid},
    {U::Articulation, 56, 0, "articAccentAbove", 0xE4A0, 1, 0, 0, kInk, kMid},
    {U::Articulation, 56, 1, "articAccentBelow", 0xE4A1, 1, 0, 0, kInk, kMid},
    {U::Articulation, 54, 0, "articMarcatoAbove", 0xE4AC, 1, 0, 0, kInk, kMid},
    {U::Articulation, 55, 1, "articMarcatoBelow", 0xE4AD, 1, 0, 0, kInk, kMid},
    {U::Articulation, 58, 0, "ornamentMordent", 0xE56D, 1, 0, 0, kInk, kMid},
    {U::Articulation, 58, 1, "ornamentMordent", 0xE56D, 1, 0, 0, kInk, kMid},
    {U::Articulation, 57, 0, "ornamentShortTrill", 0xE56C, 1, 0, 0, kInk, kMid},
    {U::Articulation, 57, 1, "ornamentShortTrill", 0xE56C, 1, 0, 0, kInk, kMid},
    {U::Articulation, 121, 0, "stringsDownBow", 0xE610, 1, 0, 0, kInk, kMid},
    {U::Articulation, 121, 1, "stringsDownBow", 0xE610, 1, 0, 0, kInk, kMid},
    {U::Articulation, 122, 0, "stringsUpBow", 0xE612, 1, 0, 0, kInk, kMid},
    {U::Articulation, 122, 1, "stringsUpBow", 0xE612, 1, 0, 0, kInk, kMid},
    {U::Articulation, 120, 0, "ornamentTurn", 0xE567, 1, 0, 0, kInk, kMid},
    {U::Articulation, 120, 1, "ornamentTurn", 0xE567, 1, 0, 0, kInk, kMid},
    {U::Articulation, 68, 0, "fermataAbove", 0xE4C0, 1, 0, 0, kInk, kMid},
    {U::Articulation, 69, 1, "fermataBelow", 0xE4C1, 1, 0, 0, kInk, kMid},
    // Trill sign (the accidental variants add a small accidental above it) and its wave.
    {U::Trill, 70, 0, "ornamentTrill", 0xE566, 1, 0, 0, kInk, kMid},
    {U::Trill, 71, 0, "ornamentTrill", 0xE566, 1, 0, 0, kInk, kMid},
    {U::Trill, 72, 0, "ornamentTrill", 0xE566, 1, 0, 0, kInk, kMid},
    {U::Trill, 73, 0, "ornamentTrill", 0xE566, 1, 0, 0, kInk, kMid},
    {U::TrillWave, 94, 0, "wiggleTrill", 0xEAA4, 1, 0, 0, kAdv, kMid},
    {U::Breath, 123, 0, "breathMarkComma", 0xE4CE, 1, 0, 0, kInk, kBase},
    {U::Pedal, 115, 0, "keyboardPedalUp", 0xE655, 1, 0, 0, kInk, kBase},
    {U::Pedal, 116, 0, "keyboardPedalPed", 0xE650, 1, 0, 0, kInk, kBase},
    {U::MeasureRepeat, 118, 0, "repeat1Bar", 0xE500, 1, 0, 0, kInk, kMid},
    {U::MultiRest, 91, 0, "restHBar", 0xE4EE, 1, 0, 0, kInk, kMid},
    {U::BracketHook, 92, 0, "bracketTop", 0xE003, 1, 0, 0, kAdv, kBase},
    {U::BracketHook, 93, 0, "bracketBottom", 0xE004, 1, 0, 0, kAdv, kBase},
    {U::Coda, 117, 0, "coda", 0xE048, 1, 0, 0, kInk, kBase},
    {U::Segno, 67, 0, "segno", 0xE047, 1, 0, 0, kInk, kBase},
    // Clefs stand on their line (the G clef's curl on its line, and so on).
    {U::Clef, 24, 0, "gClef", 0xE050, 1, 0, 0, kAdv, kBase},
    {U::Clef, 25, 0, "fClef", 0xE062, 1, 0, 0, kAdv, kBase},
    {U::Clef, 26, 0, "cClef", 0xE05C, 1, 0, 0, kAdv, kBase},
    {U::Clef, 27, 0, "gClefChange", 0xE07A, 1, 0, 0, kAdv, kBase},
    {U::Clef, 28, 0, "fClefChange", 0xE07C, 1, 0, 0, kAdv, kBase},
    {U::Clef, 29, 0, "cClefChange", 0xE07B, 1, 0, 0, kAdv, kBase},
    {U::Clef, 119, 0, "unpitchedPercussionClef1", 0xE069, 1, 0, 0, kAdv, kMid},
    {U::Clef, 122, 0, "unpitchedPercussionClef1", 0xE069, 0.8, 0, 0, kAdv, kMid},
    // Time signatures: digits are centred on the middle of their half of the staff.
    {U::TimeSig, 0, 0, "timeSig0", 0xE080, 1, 0, 1, kInk, kBase},
    {U::TimeSig, 1, 0, "timeSig1", 0xE081, 1, 0, 1, kInk, kBase},
    {U::TimeSig, 2, 0, "timeSig2", 0xE082, 1, 0, 1, kInk, kBase},
    {U::TimeSig, 3, 0, "timeSig3", 0xE083, 1, 0, 1, kInk, kBase},
    {U::TimeSig, 4, 0, "timeSig4", 0xE084, 1, 0, 1, kInk, kBase},
    {U::TimeSig, 5, 0, "timeSig5", 0xE085, 1, 0, 1, kInk, kBase},
    {U::TimeSig, 6, 0, "timeSig6", 0xE086, 1, 0, 1, kInk, kBase},
    {U::TimeSig, 7, 0, "timeSig7", 0xE087, 1, 0, 1, kInk, kBase},
    {U::TimeSig, 8, 0, "timeSig8", 0xE088, 1, 0, 1, kInk, kBase},
    {U::TimeSig, 9, 0, "timeSig9", 0xE089, 1, 0, 1, kInk, kBase},
    {U::TimeSig, 41, 0, "timeSigCommon", 0xE08A, 1, 0, 0, kInk, kBase},
    {U::TimeSig, 42, 0, "timeSigCutCommon", 0xE08B, 1, 0, 0, kInk, kBase},
    // Arpeggio: horizontal wiggle elements turned by 90 degrees.
    {U::Arpeggio, 128, 0, "wiggleArpeggiatoUp", 0xEAA9, 1, 0, 0, kAdv, kBase},
    {U::Arpeggio, 128, 1, "wiggleArpeggiatoUpArrow", 0xEAAD, 1, 0, 0, kAdv, kBase},
    // Metronome marks by character code; flagged values use SMuFL's whole metronome notes.
    {U::Metronome, 0x44, 0, "metNoteWhole", 0xECA2, 1, 0, 0, kInk, kBase},
    {U::Metronome, 0x40, 0, "metNoteHalfUp", 0xECA3, 1, 0, 0, kInk, kBase},
    {U::Metronome, 0x3E, 0, "metNoteQuarterUp", 0xECA5, 1, 0, 0, kInk, kBase},
    {U::Metronome, 0x46, 0, "metNote8thUp", 0xECA7, 1, 0, 0, kInk, kBase},
    {U::Metronome, 0x47, 0, "metNote16thUp", 0xECA9, 1, 0, 0, kInk, kBase},
    {U::Metronome, 0x48, 0, "metNote32ndUp", 0xECAB, 1, 0, 0, kInk, kBase},
    {U::Metronome, 0x49, 0, "metNote64thUp", 0xECAD, 1, 0, 0, kInk, kBase},
    {U::Metronome, 0x4A, 0, "metNote128thUp", 0xECAF, 1, 0, 0, kInk, kBase},
    {U::Metronome, 0x42, 0, "metAugmentationDot", 0xECB7, 1, 0, 0, kInk, kBase},
    // The letters of the dynamics words, set side by side on their baseline.
    {U::Dynamic, 'p', 0, "dynamicPiano", 0xE520, 1, 0, 0, kAdv, kBase},
    {U::Dynamic, 'm', 0, "dynamicMezzo", 0xE521, 1, 0, 0, kAdv, kBase},
    {U::Dynamic, 'f', 0, "dynamicForte", 0xE522, 1, 0, 0, kAdv, kBase},
    {U::Dynamic, 'r', 0, "dynamicRinforzando", 0xE523, 1, 0, 0, kAdv, kBase},
    {U::Dynamic, 's', 0, "dynamicSforzando", 0xE524, 1, 0, 0, kAdv, kBase},
    {U::Dynamic, 'z', 0, "dynamicZ", 0xE525, 1, 0, 0, kAdv, kBase},
    {U::Dynamic, 'n', 0, "dynamicNiente", 0xE526, 1, 0, 0, kAdv, kBase},
};

}  // namespace

// The span views the static table directly, without a copy, so it stays valid for the whole run
// and its elements are read-only. Code that walks it must not take a glyph name or code point as a
// unique key: positions 70 to 73 of Trill all give ornamentTrill, and noteheadBlack serves both
// the normal and the small note head at different scales. Only use, position and variant together
// tell the rows apart.
std::span<const GlyphMapEntry> GlyphMap() { return kMap; }

// All three parts of the key must match exactly. Position 122 shows why the use is needed: with
// Articulation it gives stringsUpBow, with Clef the percussion clef at scale 0.8. The returned
// pointer refers into the static table, so the caller must not free it and may keep it as long as
// it likes.
const GlyphMapEntry* FindGlyph(GlyphUse use, int position, int variant) {
  // A plain scan from the top is enough for a table this small, and it leaves the rows free to be
  // grouped by symbol instead of sorted. The first match wins, so a new row that repeats an
  // existing key further down would never be found. The loop variable has to stay a reference:
  // with a copy, the address returned would point at a local that is gone after the return.
  for (const GlyphMapEntry& e : kMap)
    if (e.use == use && e.position == position && e.variant == variant) return &e;
  // No other variant is tried as a fallback. Accidental position 32 exists only as variant 1, so
  // asking for it with the default variant 0 ends here, as does Articulation 54 with variant 1,
  // because the marcato below has its own position 55. Callers have to test for null before they
  // read the row.
  return nullptr;
}

}  // namespace cant::render
