/*
 * Converts durations to ticks, MIDI keys to written notes, time signatures to beats and key
 * signatures to signed values. The spelling and beat tables are filled once under a once flag, and
 * the lookups that read them call EnsureTables first, so they work even before
 * InitMidiConversionTable. That function also installs SpellForNotes as the pitch speller.
 */
#include "midi/bridge/ConversionTables.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "score/model/NoteChunk.h"

namespace {

struct SpellingEntry {
  int32_t step;  // 0 C .. 6 B
  int32_t code;  // 0 double flat, 1 flat, 2 none, 3 sharp, 4 double sharp
};

// Rows: pitch class; columns: 7 flats .. none .. 7 sharps. Each name is a letter followed by
// 'b' (flat), 'bb', '#' or '##'.
const char* const kSpellingRows[12][15] = {
    {"Dbb", "C", "C", "C", "C", "C", "C", "C", "C", "C", "C", "B#", "C", "B#", "B#"},
    {"Db", "Db", "Db", "Db", "Db", "Db", "C#", "Db", "C#", "C#", "C#", "C#", "C#", "C#", "C#"},
    {"Ebb", "D", "Ebb", "D", "D", "D", "D", "D", "D", "D", "D", "D", "D", "C##", "D"},
    {"Eb", "Eb", "Eb", "Eb", "Eb", "Eb", "Eb", "Eb", "D#", "Eb", "D#", "D#", "D#", "D#", "D#"},
    {"Fb", "Fb", "Fb", "E", "Fb", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E"},
    {"F", "F", "F", "F", "F", "F", "F", "F", "F", "F", "E#", "F", "E#", "E#", "E#"},
    {"Gb", "Gb", "Gb", "Gb", "Gb", "F#", "Gb", "F#", "F#", "F#", "F#", "F#", "F#", "F#", "F#"},
    {"G", "Abb", "G", "G", "G", "G", "G", "G", "G", "G", "G", "G", "F##", "G", "F##"},
    {"Ab", "Ab", "Ab", "Ab", "Ab", "Ab", "Ab", "G#", "Ab", "G#", "G#", "G#", "G#", "G#", "G#"},
    {"Bbb", "Bbb", "A", "Bbb", "A", "A", "A", "A", "A", "A", "A", "A", "A", "A", "G##"},
    {"Bb", "Bb", "Bb", "Bb", "Bb", "Bb", "Bb", "Bb", "Bb", "A#", "Bb", "A#", "A#", "A#", "A#"},
    {"Cb", "Cb", "Cb", "Cb", "B", "Cb", "B", "B", "B", "B", "B", "B", "B", "B", "B"}};

std::array<SpellingEntry, 180> g_spelling{};
std::map<int32_t, std::map<int32_t, int32_t>> g_meterBeat;  // denominator -> numerator -> beat
std::map<int32_t, int32_t> g_meterDefault;                  // denominator -> default
std::once_flag g_init;

// Each '#' adds 1 and each other character after the letter subtracts 1; adding 2 moves the sum
// into 0..4. "Dbb" gives step 1 and code 0, "C##" gives step 0 and code 4.
SpellingEntry Parse(const char* name) {
  static const char letters[] = "CDEFGAB";
  SpellingEntry e{0, 2};
  for (int32_t i = 0; i < 7; ++i)
    if (letters[i] == name[0]) e.step = i;
  int32_t alteration = 0;
  for (const char* p = name + 1; *p; ++p) alteration += *p == '#' ? 1 : -1;
  e.code = alteration + 2;
  return e;
}

void FillTables() {
  for (int32_t pc = 0; pc < 12; ++pc)
    for (int32_t col = 0; col < 15; ++col) g_spelling[size_t(pc * 15 + col)] = Parse(kSpellingRows[pc][col]);
  // The empty map still marks denominator 2 as known, so 3/2 gets the default 1 and not the 2 of
  // unknown denominators. A denominator needs an entry in both maps, because the lookup reads the
  // default with operator[], which would insert 0.
  g_meterBeat[2] = {};
  g_meterDefault[2] = 1;
  g_meterBeat[4] = {{2, 1}, {3, 1}, {4, 1}, {6, 3}};
  g_meterDefault[4] = 2;
  g_meterBeat[8] = {{3, 3}, {6, 3}, {9, 3}, {12, 3}, {4, 2}, {8, 2}};
  g_meterDefault[8] = 3;
}

void EnsureTables() { std::call_once(g_init, FillTables); }

// The last output receives the accidental value SpellPitch writes, such as 128 for a sharp, and
// not the 0..4 code of the table.
void SpellForNotes(int32_t key, int32_t keyKind, int32_t keyCount, int32_t* octave, int32_t* letter, int32_t* code) {
  SpellPitch(key, keyKind, keyCount, octave, letter, code);
}

}  // namespace

void InitMidiConversionTable() {
  EnsureTables();
  SetPitchSpeller(&SpellForNotes);
}

// A quarter is 43008 units, so an eighth of 21504 at division 120 gives 21504 * 120 / 43008 = 60
// ticks. Multiplying first keeps fractions of a quarter; the remainder is cut off.
int64_t ScoreUnitsToTicks(int64_t units, int32_t division) { return units * int64_t{division} / 43008; }

void SpellPitch(int32_t key, int32_t keyKind, int32_t keyCount, int32_t* octave, int32_t* step, int32_t* accidental) {
  EnsureTables();
  static constexpr int32_t kAccidentalOfCode[5] = {48, 32, 0, 128, 192};
  key = std::clamp(key, 0, 127);
  keyCount = std::clamp(keyCount, 0, 7);
  // Column 7 has no accidentals; flats count down from it and sharps up, so 3 flats use column 4
  // and 2 sharps column 9. Other kinds ignore the count.
  const int32_t column = keyKind == kKeyKindFlats ? 7 - keyCount : keyKind == kKeyKindSharps ? 7 + keyCount : 7;
  const SpellingEntry& e = g_spelling[size_t((key % 12) * 15 + column)];
  // The octave of the written letter: the key less its alteration, so B sharp and C flat
  // land in the octave that sounds the key.
  const int32_t alteration = e.code - 2;
  // Key 60 in 7 sharps is written B#, and (60 - 1) / 12 gives octave 4. Key 59 in 7 flats is
  // written Cb, and (59 + 1) / 12 gives octave 5.
  if (octave) *octave = (key - alteration) / 12;
  if (step) *step = e.step;
  if (accidental) *accidental = kAccidentalOfCode[e.code];
}

// 6/4 finds its own entry 3, 5/4 falls back to the default 2 of denominator 4, and a denominator
// without a table, such as 16, gives 2.
int32_t LookupMeterBeat(int32_t numerator, int32_t denominator) {
  EnsureTables();
  const auto table = g_meterBeat.find(denominator);
  if (table == g_meterBeat.end()) return 2;
  const auto entry = table->second.find(numerator);
  return entry == table->second.end() ? g_meterDefault[denominator] : entry->second;
}

int32_t KeyValueOfSignature(int32_t kind, int32_t count) {
  count = std::clamp(count, 0, 7);
  if (kind == kKeyKindSharps) return count;
  if (kind == kKeyKindFlats) return -count;
  return 0;
}
