/*
 * Works out how far notes move in a transposition and respells them for the new key and clef.
 * ComputeInterval turns a key, clef or plain pitch change into semitoneShift and stepShift, and
 * Respell applies both to one note. The accidentals table of a context holds the alterations in
 * force; ResetAccidentals fills it from a key, and Respell reads and updates it, so the result for
 * a note depends on the notes passed before it. A position outside the table or a pitch that
 * cannot be spelled sets failed, which nothing here clears.
 */
#include "tools/TransposeContext.h"

#include <algorithm>
#include <cstdlib>

namespace transpose {

namespace {

constexpr int kClefSteps[12] = {0, 0, -12, -4, -6, -8, 7, -7, -5, -19, 0, 0};
// Each entry is the natural pitch reached by the matching count in kClefSteps, so the two tables
// change in pairs: -4 steps is an octave down and 3 letters up, -12 + 5 = -7.
constexpr int kClefSemitones[12] = {0, 0, -20, -7, -10, -13, 12, -12, -8, -32, 0, 0};
constexpr int kNatural[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kTonicSemitone[8] = {0, 7, 2, 9, 4, 11, 6, 1};
constexpr int kTonicStep[8] = {0, 4, 1, 5, 2, 6, 3, 0};
// Letters in the order keys sharpen them (F C G D A E B); flats go the other way round.
constexpr int kSharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};
// Semitones of |shift| 0..12 as diatonic steps.
constexpr int kStepsOfSemitones[13] = {0, 0, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6, 7};
constexpr uint8_t kSharpRow[12] = {1, 0x41, 2, 0x42, 3, 4, 0x44, 5, 0x45, 6, 0x46, 7};
constexpr uint8_t kFlatRow[12] = {1, 0x82, 2, 0x83, 3, 4, 0x85, 5, 0x86, 6, 0x87, 7};
constexpr int kLetterSemitone[8] = {0, 0, 2, 4, 5, 7, 9, 11};

// Rounds down and not towards zero, to pair with Mod: one step below the origin, FloorDiv(-1, 7)
// is -1 and Mod(-1, 7) is 6, the letter B of the octave below.
int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int Mod(int a, int b) { return ((a % b) + b) % b; }
int ClefIndex(int clef) { return clef >= 0 && clef < 12 ? clef : 0; }

}  // namespace

int ClefSteps(int clef) { return kClefSteps[ClefIndex(clef)]; }
int ClefSemitones(int clef) { return kClefSemitones[ClefIndex(clef)]; }

int KeyScale(int key, int letter) {
  key = std::clamp(key, -7, 7);
  int value = kNatural[letter];
  for (int i = 0; i < std::abs(key); ++i) {
    const int altered = key > 0 ? kSharpOrder[i] : kSharpOrder[6 - i];
    if (altered == letter) value += key > 0 ? 1 : -1;
  }
  return value;
}

int TonicSemitone(int key) {
  key = std::clamp(key, -7, 7);
  return key >= 0 ? kTonicSemitone[key] : -kTonicSemitone[-key];
}

int TonicStep(int key) {
  key = std::clamp(key, -7, 7);
  return key >= 0 ? kTonicStep[key] : -kTonicStep[-key];
}

int AccidentalOffset(int code) {
  switch (code) {
    case 0x20: return -1;
    case 0x30: return -2;
    case 0x80: return 1;
    case 0xC0: return 2;
    default: return 0;
  }
}

int AccidentalCode(int offset) {
  switch (offset) {
    case 1: return 0x80;
    case 2: return 0xC0;
    case -1: return 0x20;
    case -2: return 0x30;
    default: return 8;
  }
}

// Folds only keys above 7: 9 gives Mod(16, 12) - 7 = -3.
int NormalizeKey(int key) { return key > 7 ? Mod(key + 7, 12) - 7 : key; }

uint8_t TransposeChordNote(uint8_t note, int semitones, int spellKey) {
  if (note == 0) return 0;
  const int letter = note & 0x3F;
  // For example, 0x82 moved by 2 gives 2 + 2 - 1 = 3, written 0x42 when spellKey is 0 or more and
  // 0x83 when it is negative.
  int s = kLetterSemitone[letter < 8 ? letter : 0] + semitones;
  if (note & 0x40) ++s;
  if (note & 0x80) --s;
  return (spellKey >= 0 ? kSharpRow : kFlatRow)[Mod(s, 12)];
}

// ---- CTransposeContext -----------------------------------------------------------------------

int CTransposeContext::DiatonicIndex(int position) const { return position - 91 + ClefSteps(clef); }

int CTransposeContext::AccidentalAt(int index) {
  if (index < 0 || index >= kTableSize) {
    failed = true;
    return 0;
  }
  return accidentals[size_t(index)];
}

void CTransposeContext::SetAccidentalAt(int index, int offset) {
  if (index < 0 || index >= kTableSize) {
    failed = true;
    return;
  }
  accidentals[size_t(index)] = static_cast<int8_t>(offset);
}

int CTransposeContext::NaturalPitchAt(int position) const {
  const int d = DiatonicIndex(position);
  return 12 * FloorDiv(d, 7) + kNatural[Mod(d, 7)] + ClefSemitones(clef);
}

int CTransposeContext::OffsetInForce(int position) const {
  const int index = DiatonicIndex(position);
  return index >= 0 && index < kTableSize ? accidentals[size_t(index)] : 0;
}

int CTransposeContext::PitchAt(int position) { return NaturalPitchAt(position) + AccidentalAt(DiatonicIndex(position)); }

void CTransposeContext::ComputeInterval(CTransposeContext& source, int direction, int value) {
  while (newKey > 7) {
    newKey -= 12;
    spellKey -= 12;
    source.newKey -= 12;
  }
  while (newKey < -7) {
    newKey += 12;
    spellKey += 12;
    source.newKey += 12;
  }
  if (direction != kStay && newKey != oldKey) {
    int steps = Mod(TonicStep(newKey) - TonicStep(oldKey) + 56, 7);
    int semis = Mod(TonicSemitone(newKey) - TonicSemitone(oldKey) + 96, 12);
    // Steps and semitones were reduced separately and can land in different octaves. Key 7 to 0
    // gives 0 steps and 11 semitones, corrected to -1; key -7 to 5 gives 6 steps and 0 semitones,
    // corrected to 12.
    if (steps == 0 && semis > 9) semis -= 12;
    if (steps > 5 && semis <= 2) semis += 12;
    if (direction == kDown) {
      semis -= 12;
      steps -= 7;
    } else if (direction == kClosest) {
      if (steps < 4 && semis > 6) semis -= 12;
      // From key 0 to 1 this turns 4 steps and 7 semitones up into 3 steps and 5 semitones down.
      if (steps >= 4) {
        semis -= 12;
        steps -= 7;
      }
    } else if (direction == kUp && steps == 0) {
      semis += 12;
      steps = 7;
    }
    semitoneShift = semis;
    stepShift = steps;
    return;
  }
  switch (kind) {
    case kClef:
      semitoneShift = ClefSemitones(clef) - ClefSemitones(source.clef) + 12 * value;
      stepShift = ClefSteps(source.clef) - ClefSteps(clef) + 7 * value;
      break;
    case kChangePitch: {
      const int size = std::min(std::abs(value), 12);
      semitoneShift = value;
      stepShift = value < 0 ? -kStepsOfSemitones[size] : kStepsOfSemitones[size];
      break;
    }
    default:
      if (direction == kDown) semitoneShift = -12, stepShift = -7;
      else if (direction == kUp) semitoneShift = 12, stepShift = 7;
      else semitoneShift = 0, stepShift = 0;
      break;
  }
}

void CTransposeContext::ResetAccidentals(int key) {
  accidentals.fill(0);
  for (int octave = 0; octave < 10; ++octave)
    for (int letter = 0; letter < 7; ++letter)
      accidentals[size_t(octave * 7 + letter)] = static_cast<int8_t>(KeyScale(key, letter) - kNatural[letter]);
}

// Returns the new position in the low byte and the accidental code in the next, 0 when the note
// needs no accidental.
uint32_t CTransposeContext::Respell(int position, int code, CTransposeContext& source, int strategy,
                                    const int* knownOffset) {
  const auto result = [](int p, int accidental) { return uint32_t(p & 0xFF) | (uint32_t(accidental & 0xFF) << 8); };
  if (code >= 4) source.SetAccidentalAt(source.DiatonicIndex(position), AccidentalOffset(code));
  const int written = knownOffset && code < 4 ? source.NaturalPitchAt(position) + *knownOffset : source.PitchAt(position);
  const int goal = written + semitoneShift;
  int c = position + stepShift;
  int l = 0;
  bool spelled = false;
  // Moves one step at a time towards the goal until the pitch in force already matches, or the
  // natural lies within two semitones so that an accidental can reach the goal.
  for (int tries = 0; tries < 12; ++tries) {
    if (PitchAt(c) == goal) return result(c, 0);
    l = goal - NaturalPitchAt(c);
    if (l >= -2 && l <= 2) {
      spelled = true;
      break;
    }
    c += l > 2 ? 1 : -1;
  }
  if (!spelled) {
    // No place within reach: keep the last one as it stands and let the command say so.
    failed = true;
    return result(c, 0);
  }
  if (strategy == kLinkAccidentalsToKey && l != 0) {
    const int letter = Mod(DiatonicIndex(c), 7);
    const bool onEorB = letter == 2 || letter == 6;
    const bool onCorF = letter == 0 || letter == 3;
    int alternative = 0;  // the step to the other letter, 0 for none
    if (l == 2) alternative = 1;
    else if (l == -2) alternative = -1;
    else if (l == 1 && (newKey < 0 || onEorB)) alternative = 1;
    else if (l == -1 && (newKey > 0 || onCorF)) alternative = -1;
    if (alternative != 0) {
      const int other = c + alternative;
      if (PitchAt(other) == goal) return result(other, 0);
      const int diff = goal - NaturalPitchAt(other);
      // The other letter is taken if it needs no alteration, one in the key's direction, or avoids
      // E or B sharp and C or F flat. In a flat key, C sharp has l = 1; D gives diff -1, so it
      // becomes D flat.
      if (std::abs(diff) <= 2 &&
          (diff == 0 || (diff == 1 && newKey >= 0) || (diff == -1 && newKey <= 0) || (l == -1 && onCorF) ||
           (l == 1 && onEorB))) {
        SetAccidentalAt(DiatonicIndex(other), diff);
        return result(other, AccidentalCode(diff));
      }
    }
  }
  // Here l can be 0, when a natural is needed against an alteration in force; the table entry is
  // then cleared and code 8 returned.
  SetAccidentalAt(DiatonicIndex(c), l);
  return result(c, AccidentalCode(l));
}

}  // namespace transpose
