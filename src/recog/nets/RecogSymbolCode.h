#pragma once
// The code space of every recognition answer: text characters (character code - 31),
// musical symbols, note heads, the reject answer and time-signature numbers.
#include <utility>

#include "recog/driver/SymbolCodes.h"

namespace duzirir {

using RecogSymbolCode = int;

inline constexpr RecogSymbolCode kNoCode = 0;
inline constexpr RecogSymbolCode kFullStopCode = 15;
inline constexpr RecogSymbolCode kWholeNoteCode = 97;
inline constexpr RecogSymbolCode kWholeRestCode = 112;
inline constexpr RecogSymbolCode kHalfRestCode = 113;
inline constexpr RecogSymbolCode kSharpCode = 120;
inline constexpr RecogSymbolCode kFlatCode = 121;
inline constexpr RecogSymbolCode kNaturalCode = 122;
inline constexpr RecogSymbolCode kCommonTimeCode = 125;
inline constexpr RecogSymbolCode kCutTimeCode = 126;
inline constexpr RecogSymbolCode kPedalDownCode = 158;
inline constexpr RecogSymbolCode kPedalUpCode = 159;
inline constexpr RecogSymbolCode kOpenHeadCode = 169;
inline constexpr RecogSymbolCode kFilledHeadCode = 170;
inline constexpr RecogSymbolCode kRejectCode = 171;
inline constexpr RecogSymbolCode kStemMiddleCode = 191;
inline constexpr RecogSymbolCode kSimileCode = 193;
inline constexpr RecogSymbolCode kBlockRestCode = 194;
inline constexpr RecogSymbolCode kTrillCode = 201;

// The character and time-signature predicates are the recognition engine's own
// (recog/driver/SymbolCodes.h); the classifiers use them under their namespace.
constexpr RecogSymbolCode CharToCode(char c) { return cant::recog::CharCode(c); }
constexpr char CodeToChar(RecogSymbolCode code) { return static_cast<char>(code + cant::recog::kCharCodeOffset); }

using cant::recog::IsAlnumCode;
using cant::recog::IsDescenderCharCode;
using cant::recog::IsDigitCode;
using cant::recog::IsLetterCode;
using cant::recog::IsTallCharCode;
using cant::recog::TimeSignatureNumberFromCode;

// (numerator, denominator) of a one-symbol time signature; (-1, -1) for any other code.
inline std::pair<int, int> TimeSignatureFromCode(RecogSymbolCode code) {
  const auto ts = cant::recog::TimeSignatureFromCode(code);
  return {ts.numerator, ts.denominator};
}

// The code of a time signature that can be written as one symbol; 0 for any other pair.
inline RecogSymbolCode TimeSignatureCode(int numerator, int denominator) {
  return cant::recog::TimeSignatureCode(numerator, denominator);
}

}  // namespace duzirir
