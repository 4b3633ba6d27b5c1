#pragma once
// The arithmetic of transposition: where a written pitch lies under a clef and key, how far
// a change of clef, key or pitch moves notes, and how a moved note is spelled against the
// accidentals already met in its bar. No score objects here; CTransposer applies it.
#include <array>
#include <cstdint>

namespace transpose {

// Clef indices 1 treble .. 9 bass 8vb; 0, 10 and 11 count as treble.
int ClefSteps(int clef);
int ClefSemitones(int clef);
// The semitone of letter s (0 C .. 6 B) in the major scale of key k (-7..7) relative to C.
int KeyScale(int key, int letter);
int TonicSemitone(int key);
int TonicStep(int key);
// Accidental codes: 0 none, 8 natural, 0x20 flat, 0x30 double flat, 0x80 sharp, 0xC0
// double sharp.
int AccidentalOffset(int code);
int AccidentalCode(int offset);
// A key above 7 sharps wraps round to its flat spelling.
int NormalizeKey(int key);
// A chord-symbol note byte (letter 1..7, 0x40 sharp, 0x80 flat) moved by semitones and
// spelled with sharps (spellKey >= 0) or flats; 0 stays 0.
uint8_t TransposeChordNote(uint8_t note, int semitones, int spellKey);

enum Kind { kClef = 0, kKey = 1, kChangePitch = 2 };
enum Direction { kStay = 0, kUp = 1, kDown = -1, kClosest = 2 };
enum Strategy { kKeepLineSpace = 0, kLinkAccidentalsToKey = 1 };

class CTransposeContext {
 public:
  static constexpr int kTableSize = 80;

  int clef = 1;
  int spellKey = 0;
  int semitoneShift = 0;
  int stepShift = 0;
  int oldKey = 0;
  int newKey = 0;
  int kind = kClef;
  // Accidentals in force in the bar, by diatonic index (octave * 7 + letter).
  std::array<int8_t, kTableSize> accidentals{};
  // Set when a pitch fell outside the table or could not be spelled.
  bool failed = false;

  // The diatonic index of a staff position under this context's clef (middle C is 35).
  int DiatonicIndex(int position) const;
  // The pitch written at a position (MIDI numbers under the treble clef).
  int PitchAt(int position);
  // Sets this (target) context's shifts for the move from source; direction as Direction,
  // value the kind's value (fifths for the key kind, semitones, octaves for the clef kind).
  void ComputeInterval(CTransposeContext& source, int direction, int value);
  // The bar starts: only the key signature's accidentals are in force.
  void ResetAccidentals(int key);
  // The new place of a written note: position in bits 0-7, accidental code in bits 8-15.
  // The source table learns the note's own accidental; this table the one written. A note
  // whose alteration is known otherwise (carried over a tie from the bar before) gives it
  // as knownOffset; the source table is then left alone.
  uint32_t Respell(int position, int code, CTransposeContext& source, int strategy, const int* knownOffset = nullptr);
  // The alteration this bar's table holds at a position (0 outside the table).
  int OffsetInForce(int position) const;

 private:
  // The accidental in force at a diatonic index; outside the table 0 and the failure flag.
  int AccidentalAt(int index);
  void SetAccidentalAt(int index, int offset);
  // The pitch of the natural letter at a position, without accidentals.
  int NaturalPitchAt(int position) const;
};

}  // namespace transpose
