/*
 * Pins the code numbers of time signatures, their separate numbers and printable characters
 * against plain expected values. The signature table is walked in both directions, so the two
 * conversions must agree with it and with each other. The character loop takes the C library's
 * classes and short letter lists as its reference.
 */
#include "recog/nets/RecogSymbolCode.h"

#include <gtest/gtest.h>

using namespace duzirir;

TEST(SymbolCode, TimeSignaturesRoundTripThroughTheTable) {
  const struct {
    int code, num, den;
  } table[] = {{127, 2, 2}, {128, 2, 4}, {129, 3, 4}, {130, 4, 4}, {131, 3, 8}, {132, 6, 8},
               {152, 1, 2}, {153, 5, 8}, {154, 7, 8}, {155, 9, 8}, {156, 12, 8}, {160, 5, 4},
               {161, 6, 4}, {162, 7, 4}, {163, 2, 1}, {164, 4, 1}, {165, 3, 2}, {166, 4, 2}};
  for (const auto& e : table) {
    EXPECT_EQ(TimeSignatureCode(e.num, e.den), e.code) << e.num << "/" << e.den;
    EXPECT_EQ(TimeSignatureFromCode(e.code), std::make_pair(e.num, e.den)) << e.code;
  }
  EXPECT_EQ(TimeSignatureCode(5, 2), 0);
  EXPECT_EQ(TimeSignatureCode(3, 16), 0);
  EXPECT_EQ(TimeSignatureCode(0, 4), 0);
  // Codes beside the table's ranges and in its holes, such as 133 and 151 in the gap between 132
  // and 152, give the pair -1, -1.
  for (int code : {0, 125, 126, 133, 151, 157, 167, 171})
    EXPECT_EQ(TimeSignatureFromCode(code), std::make_pair(-1, -1)) << code;
}

TEST(SymbolCode, TimeSignatureNumbers) {
  // The number is the code less 171: 172 gives 1 and 190 gives 19.
  EXPECT_EQ(TimeSignatureNumberFromCode(171), -1);
  EXPECT_EQ(TimeSignatureNumberFromCode(172), 1);
  EXPECT_EQ(TimeSignatureNumberFromCode(183), 12);
  EXPECT_EQ(TimeSignatureNumberFromCode(190), 19);
  EXPECT_EQ(TimeSignatureNumberFromCode(191), -1);
}

TEST(SymbolCode, CharacterClassesMatchTheirCharacters) {
  for (int ch = 32; ch <= 126; ++ch) {
    const int code = CharToCode(static_cast<char>(ch));
    const char c = static_cast<char>(ch);
    EXPECT_EQ(IsDigitCode(code), c >= '0' && c <= '9') << c;
    EXPECT_EQ(IsLetterCode(code), std::isalpha(ch) != 0) << c;
    EXPECT_EQ(IsAlnumCode(code), std::isalnum(ch) != 0) << c;
    const bool tall = std::isdigit(ch) || std::isupper(ch) || std::string("bdfhijklt").find(c) != std::string::npos;
    EXPECT_EQ(IsTallCharCode(code), tall) << c;
    EXPECT_EQ(IsDescenderCharCode(code), std::string("gjpqy").find(c) != std::string::npos) << c;
  }
  // Code 75 is j (106 - 31), the one letter in both lists above; 40 is the capital G (71 - 31).
  EXPECT_TRUE(IsTallCharCode(75));
  EXPECT_TRUE(IsDescenderCharCode(75));
  EXPECT_FALSE(IsDescenderCharCode(40));
  EXPECT_EQ(CharToCode(' '), 1);
  EXPECT_EQ(CharToCode('~'), 95);
  EXPECT_EQ(CharToCode('.'), 15);
  EXPECT_FALSE(IsDigitCode(0));
}
