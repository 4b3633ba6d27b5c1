#pragma once
// The code space of every recognition answer: text characters (character code - 31),
// musical symbols, note heads, the reject answer and time-signature numbers.
#include <utility>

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

// Character code (32..126) to recognition code and back.
constexpr RecogSymbolCode CharToCode(char c) { return static_cast<unsigned char>(c) - 31; }
constexpr char CodeToChar(RecogSymbolCode code) { return static_cast<char>(code + 31); }

bool IsDigitCode(RecogSymbolCode code);
bool IsLetterCode(RecogSymbolCode code);
bool IsAlnumCode(RecogSymbolCode code);
bool IsTallCharCode(RecogSymbolCode code);
bool IsDescenderCharCode(RecogSymbolCode code);

// (numerator, denominator) of a one-symbol time signature; (-1, -1) for any other code.
std::pair<int, int> TimeSignatureFromCode(RecogSymbolCode code);
// The code of a time signature that can be written as one symbol; 0 for any other pair.
RecogSymbolCode TimeSignatureCode(int numerator, int denominator);
// 1..19 for the time-signature number codes 172..190, -1 otherwise.
int TimeSignatureNumberFromCode(RecogSymbolCode code);

}  // namespace duzirir
