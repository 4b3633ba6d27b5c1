#pragma once
// Recognition symbol codes: one int code space shared by the whole recognition engine.
// A text character's code is its character code minus 31 ("0" = 17, "A" = 34, "a" = 66);
// time signatures have codes of their own, and the single numbers of time signatures
// 1 .. 19 are 172 .. 190.

namespace cant::recog {

constexpr int kCharCodeOffset = 31;
constexpr int CharCode(char c) { return static_cast<unsigned char>(c) - kCharCodeOffset; }

constexpr int kTimeSignatureNumberFirst = 172;  // the number 1
constexpr int kTimeSignatureNumberLast = 190;   // the number 19

bool IsAlnumCode(int code);
bool IsDigitCode(int code);
bool IsLetterCode(int code);
// Characters that rise above the x-height: capitals, digits and b d f h i j k l t.
bool IsTallCharCode(int code);
// Small letters that reach below the base line: g j p q y.
bool IsDescenderCharCode(int code);

struct TimeSignaturePair {
  int numerator = -1;
  int denominator = -1;
  constexpr bool operator==(const TimeSignaturePair&) const = default;
};

// (-1, -1) for a code that is not a time signature.
TimeSignaturePair TimeSignatureFromCode(int code);
// 0 when the pair has no code of its own.
int TimeSignatureCode(int numerator, int denominator);
// 1 .. 19 for the codes 172 .. 190; -1 otherwise.
int TimeSignatureNumberFromCode(int code);

}  // namespace cant::recog
