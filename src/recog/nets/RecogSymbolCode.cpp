/*
 * Sorts recognition codes into character classes by ranges and short lists, and turns one-symbol
 * time signatures into number pairs and back through one shared table.
 */
#include "recog/nets/RecogSymbolCode.h"

namespace duzirir {

namespace {

struct TimeSigEntry {
  RecogSymbolCode code;
  int numerator;
  int denominator;
};

constexpr TimeSigEntry kTimeSigs[] = {
    {127, 2, 2}, {128, 2, 4}, {129, 3, 4}, {130, 4, 4}, {131, 3, 8}, {132, 6, 8},
    {152, 1, 2}, {153, 5, 8}, {154, 7, 8}, {155, 9, 8}, {156, 12, 8}, {160, 5, 4},
    {161, 6, 4}, {162, 7, 4}, {163, 2, 1}, {164, 4, 1}, {165, 3, 2}, {166, 4, 2},
};

}  // namespace

bool IsDigitCode(RecogSymbolCode code) { return code >= 17 && code <= 26; }

bool IsLetterCode(RecogSymbolCode code) {
  return (code >= 34 && code <= 59) || (code >= 66 && code <= 91);
}

bool IsAlnumCode(RecogSymbolCode code) { return IsDigitCode(code) || IsLetterCode(code); }

// Digits and capitals are tall, and so are the small letters b, d, f, h, i, j, k, l and t. Code 75
// (j, 106 - 31) is a descender as well.
bool IsTallCharCode(RecogSymbolCode code) {
  if (IsDigitCode(code) || (code >= 34 && code <= 59)) return true;
  switch (code) {
    case 67: case 69: case 71: case 73: case 74: case 75: case 76: case 77: case 85:
      return true;
    default:
      return false;
  }
}

bool IsDescenderCharCode(RecogSymbolCode code) {
  switch (code) {
    case 72: case 75: case 81: case 82: case 90:
      return true;
    default:
      return false;
  }
}

// The signs for common and cut time, 125 and 126, are not in the table and so give (-1, -1).
std::pair<int, int> TimeSignatureFromCode(RecogSymbolCode code) {
  for (const auto& e : kTimeSigs)
    if (e.code == code) return {e.numerator, e.denominator};
  return {-1, -1};
}

RecogSymbolCode TimeSignatureCode(int numerator, int denominator) {
  if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) return 0;
  for (const auto& e : kTimeSigs)
    if (e.numerator == numerator && e.denominator == denominator) return e.code;
  return 0;
}

// Code 172 gives 1 and code 190 gives 19; 171, just below the range, is the reject answer.
int TimeSignatureNumberFromCode(RecogSymbolCode code) {
  if (code >= 172 && code <= 190) return code - 171;
  return -1;
}

}  // namespace duzirir
