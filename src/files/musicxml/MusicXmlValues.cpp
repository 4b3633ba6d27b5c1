/*
 * Holds the notices about imported values that were corrected or left out, with the checks and
 * conversions that go with such values. The predicates tell whether a length, time modification or
 * alteration is within limits, LengthOfValue works out a length from the note value, and Written
 * prepares a file's text for display. Nothing here keeps state between calls.
 */
#include "files/musicxml/MusicXmlValues.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "base/StringTable.h"

namespace musicxml_values {

// These texts spell out their limits, so a change to a constant such as kMostDots or
// kMostTupletNotes needs the wording changed with it.
const char* const kNoticeNegativeNotes =
    "Notes of negative length or of 0 divisions were given the length of their note value (1 division when they "
    "have none).";
const char* const kNoticeLongNotes =
    "Notes longer than any bar (999 whole notes) were given the length of their note value.";
const char* const kNoticeNegativeMoves = "Backups and forwards of negative length were left out.";
const char* const kNoticeLongMoves =
    "Backups longer than any bar (999 whole notes) went back to the start of their bar; forwards that long were "
    "left out.";
const char* const kNoticeDivisions =
    "Divisions below 1 were left out: the divisions before them went on, and what follows them in their attributes "
    "element was not read.";
const char* const kNoticeOctaves = "Pitches written outside the octaves 0 to 9 were moved into the nearest of them.";
const char* const kNoticeAlters =
    "Alterations of more than two semitones, or that give no number, were read as the nearest the score writes.";
const char* const kNoticeDots = "Notes of more than three dots were given three.";
const char* const kNoticeStaffNumbers = "Staff numbers below 1 or above 32 were read as the nearest staff.";
const char* const kNoticeStaffCounts = "Parts of fewer than 1 or more than 32 staves were given the nearest count.";
const char* const kNoticeUndeclaredStaves =
    "Notes on staves the part does not declare (its staves element) were given staves of their own.";
const char* const kNoticeTempos =
    "Tempos below 1 beat a minute were left out (the tempo before goes on); tempos above 1000 beats a minute "
    "became 1000.";
const char* const kNoticeTimeModifications =
    "Time modifications of 0 notes (or fewer) or of more than 1000 notes were left out.";
const char* const kNoticeStaffLines = "Staves of more than 6 lines (or fewer than 0) were given the nearest count.";
const char* const kNoticeTimeSignatures = "Time signatures of 0 beats or of beat type 0 were left out.";

// Trims the text and shows a plain integer bare, anything else in quotes: " -12 " gives -12, while
// "1.5", a lone sign and an empty text are quoted. Digits running past 20 characters are quoted
// too.
std::string Written(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  const std::string trimmed =
      first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  // A plain integer stands as it is.
  const bool sign = !trimmed.empty() && (trimmed[0] == '-' || trimmed[0] == '+');
  if (trimmed.size() > size_t(sign) && trimmed.size() <= 20 &&
      std::all_of(trimmed.begin() + sign, trimmed.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return trimmed;
  constexpr size_t kShown = 24;
  // Cutting before escaping keeps an escape sequence from being split; the escaped text may
  // therefore be longer than 24 characters.
  std::string shown = cant::EscapeUnprintable(trimmed.substr(0, kShown));
  if (trimmed.size() > kShown) shown += "...";
  return "\"" + shown + "\"";
}

int64_t LengthOfValue(int32_t code, int32_t dots, int32_t actual, int32_t normal, int32_t divisions) {
  // A breve (code 1) lasts eight quarters, a 128th (code 9) a 32nd of one.
  double quarters = std::ldexp(1.0, 4 - std::clamp(code, 1, 9));
  // One dot gives a factor of 1.5, two give 1.75. A dotted eighth (code 5) at 24 divisions is 0.5
  // * 1.5 * 24 = 18.
  quarters *= 2.0 - std::ldexp(1.0, -std::clamp(dots, 0, kMostDots));
  // Three notes in the time of two make an eighth at 24 divisions 8 long instead of 12. A ratio
  // with a zero or negative side is ignored.
  if (actual > 0 && normal > 0) quarters = quarters * normal / actual;
  // Within what a duration element can give (32 bits), however odd the ratio.
  return std::llround(std::clamp(quarters * std::max(divisions, 0), 0.0, double(INT32_MAX)));
}

bool LongerThanAnyBar(int64_t length, int32_t divisions) {
  // Four quarters to the whole note, multiplied in 64 bits so that large divisions cannot
  // overflow. A length exactly at the limit still passes, and divisions below 1 count as 1.
  return length > int64_t(kMostTimeNumber) * 4 * std::max(divisions, 1);
}

bool TimeModificationReadable(int64_t actual, int64_t normal) {
  // Both limits are inclusive, and the 64-bit arguments let large numbers be tested before they
  // are narrowed for LengthOfValue.
  return actual >= 1 && normal >= 1 && actual <= kMostTupletNotes && normal <= kMostTupletNotes;
}

bool AlterReadable(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  // Text without a leading number leaves end at begin and fails, as do infinities and NaN.
  // Characters after the number are not looked at, so "1x" passes as 1.
  return end != begin && std::isfinite(value) && value >= -2.0 && value <= 2.0;
}

}  // namespace musicxml_values
