#pragma once
// Values a MusicXML file may write that no score holds (a negative length, octave 99, a
// tempo of 0): what the import reads in their place, and the words its notice uses for them.
#include <cstdint>
#include <string>

namespace musicxml_values {

// The notices, each said once with the places it names.
extern const char* const kNoticeNegativeNotes;
extern const char* const kNoticeLongNotes;
extern const char* const kNoticeNegativeMoves;
extern const char* const kNoticeLongMoves;
extern const char* const kNoticeDivisions;
extern const char* const kNoticeOctaves;
extern const char* const kNoticeAlters;
extern const char* const kNoticeDots;
extern const char* const kNoticeStaffNumbers;
extern const char* const kNoticeStaffCounts;
extern const char* const kNoticeUndeclaredStaves;
extern const char* const kNoticeTempos;
extern const char* const kNoticeTimeModifications;
extern const char* const kNoticeStaffLines;
extern const char* const kNoticeTimeSignatures;

// The octaves a pitch is written in (middle C begins octave 4).
constexpr int32_t kLowestOctave = 0;
constexpr int32_t kHighestOctave = 9;
// The most dots a note value has in the score.
constexpr int32_t kMostDots = 3;
// Tempos the score plays, in beats a minute.
constexpr int32_t kFastestTempo = 1000;
// The largest number of a time signature (beats and beat type alike).
constexpr int32_t kMostTimeNumber = 999;
// The most notes a time modification counts (in the time of as many as 1000 others).
constexpr int32_t kMostTupletNotes = 1000;

// Whether a length in divisions is longer than any bar (999 whole notes, the longest time
// signature): no note, backup or forward of a bar is that long.
bool LongerThanAnyBar(int64_t length, int32_t divisions);
// Whether a time modification counts notes the score times (1 to 1000 in both numbers).
bool TimeModificationReadable(int64_t actual, int64_t normal);

// A value as the file writes it, for a message: the number itself, or the text in quotes
// (cut short, bytes that are no printable text written as \xNN).
std::string Written(const std::string& text);
// The length in divisions of a note value (code 1 breve to 9 128th) with its dots and its
// time modification (actual notes in the time of normal ones; left out unless both are above
// 0), rounded to whole divisions and held within 0 to 2^31 - 1.
int64_t LengthOfValue(int32_t code, int32_t dots, int32_t actual, int32_t normal, int32_t divisions);
// Whether an alter text is a number of semitones the score writes (-2 to 2).
bool AlterReadable(const std::string& text);

}  // namespace musicxml_values
