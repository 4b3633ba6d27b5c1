/*
 * Classifies symbol codes as kinds of text character and translates time signature codes to and
 * from their numbers. The character tests compare against CharCode values, so they follow the
 * shared offset, while both time signature lookups scan one table and therefore stay inverse to
 * each other.
 */
#include "recog/driver/SymbolCodes.h"

namespace cant::recog {

namespace {

struct TimeSignatureEntry {
  int code;
  int numerator;
  int denominator;
};

// Each code and each pair must stay unique, since both lookups return the first match; the order
// is otherwise free.
constexpr TimeSignatureEntry kTimeSignatures[] = {
    {127, 2, 2}, {128, 2, 4}, {129, 3, 4},  {130, 4, 4},  {131, 3, 8}, {132, 6, 8},
    {152, 1, 2}, {153, 5, 8}, {154, 7, 8},  {155, 9, 8},  {156, 12, 8}, {160, 5, 4},
    {161, 6, 4}, {162, 7, 4}, {163, 2, 1},  {164, 4, 1},  {165, 3, 2}, {166, 4, 2},
};

constexpr bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

bool IsDigitCode(int code) { return InRange(code, CharCode('0'), CharCode('9')); }

bool IsLetterCode(int code) {
  // Two ranges are needed because codes 60 to 65 lie between "Z" (59) and "a" (66).
  return InRange(code, CharCode('A'), CharCode('Z')) || InRange(code, CharCode('a'), CharCode('z'));
}

bool IsAlnumCode(int code) { return IsDigitCode(code) || IsLetterCode(code); }

bool IsTallCharCode(int code) {
  if (InRange(code, CharCode('A'), CharCode('Z')) || IsDigitCode(code)) return true;
  switch (code) {
    case CharCode('b'):
    case CharCode('d'):
    case CharCode('f'):
    case CharCode('h'):
    case CharCode('i'):
    case CharCode('j'):
    case CharCode('k'):
    case CharCode('l'):
    case CharCode('t'):
      return true;
    default:
      return false;
  }
}

bool IsDescenderCharCode(int code) {
  switch (code) {
    case CharCode('g'):
    case CharCode('j'):
    case CharCode('p'):
    case CharCode('q'):
    case CharCode('y'):
      return true;
    default:
      return false;
  }
}

TimeSignaturePair TimeSignatureFromCode(int code) {
  for (const auto& e : kTimeSignatures) {
    if (e.code == code) return {e.numerator, e.denominator};
  }
  return {};
}

// The pair is matched as written, without reducing: 2/4 gives 128, 1/2 gives 152 and 4/8 gives 0.
int TimeSignatureCode(int numerator, int denominator) {
  for (const auto& e : kTimeSignatures) {
    if (e.numerator == numerator && e.denominator == denominator) return e.code;
  }
  return 0;
}

int TimeSignatureNumberFromCode(int code) {
  if (!InRange(code, kTimeSignatureNumberFirst, kTimeSignatureNumberLast)) return -1;
  // Code 174, for example, gives 3.
  return code - kTimeSignatureNumberFirst + 1;
}

}  // namespace cant::recog
