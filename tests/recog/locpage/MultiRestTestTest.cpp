#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "StaveTableMaker.h"
#include "recog/driver/RunLengths.h"
#include "recog/locpage/MultiRestTest.h"

namespace cant::recog {
namespace {

// A page with one stave of spacing 20 (lines at 100 .. 180, two rows thick) and a
// multi-measure rest sign: strokes from the second to the fourth line at 200..203 and
// 296..299, the bar on the middle line between them. With `thinLines` the lines are drawn a
// row above and below the rows the stave records (their middles) and measured one pixel
// thick, and the strokes reach a row past the lines' ink, from 118 to 162, as a page of
// thin lines engraved by MuseScore shows them.
struct SignPage {
  explicit SignPage(int lines = 5, bool broken = false, bool thinLines = false)
      : bits(size_t(PackedStride(w) * h), 0xFF) {
    test::AddStave(t, 20, 580, 100, 20, false, 2, thinLines ? 9 : 10);
    for (int k = 0; k < 2; ++k) t.staves[0].samples[k].lineCount = lines;
    for (int j = 0; j < lines; ++j) Box(20, 100 + 20 * j - (thinLines ? 1 : 0), 580, 101 + 20 * j);
    const int strokeTop = thinLines ? 118 : 120, strokeBottom = thinLines ? 162 : 161;
    Box(200, strokeTop, 203, strokeBottom);
    Box(296, strokeTop, 299, strokeBottom);
    Box(204, 131, 295, 149);
    if (broken) Box(250, 131, 251, 149, false);
    if (broken) Box(250, 140, 251, 141);  // the middle line only
    format = RecogPageFormat{w, h, PackedStride(w), PackedStride(w) * h, 1};
    runs = std::make_unique<CRecogRunLengths>(&format, &sixth, &sixtyFourth);
    EXPECT_TRUE(runs->EncodePage(format, bits.data()));
  }
  void Box(int l, int tp, int r, int b, bool black = true) {
    for (int y = tp; y <= b; ++y)
      for (int x = l; x <= r; ++x) {
        uint8_t& byte = bits[size_t((h - 1 - y) * PackedStride(w) + x / 8)];
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
        byte = black ? static_cast<uint8_t>(byte & ~bit) : static_cast<uint8_t>(byte | bit);
      }
  }
  int w = 600, h = 300;
  std::vector<uint8_t> bits;
  RecogStaveTable t;
  RecogPageFormat format;
  int16_t sixth = 50, sixtyFourth = 4;
  std::unique_ptr<CRecogRunLengths> runs;
};

using Results = std::vector<std::pair<std::string, std::string>>;

TEST(MultiRestTest, SignFoundWithItsNumber) {
  struct Case {
    Results read;
    int number;
  };
  const Case cases[] = {
      {{{"3", ""}, {"2", ""}}, 32},        // digits joined left to right
      {{}, 2},                              // nothing readable: 2
      {{{"*", "g"}, {"x", ""}}, 3},         // the alternative reading, unreadable ones skipped
      {{{"1", ""}, {"B", ""}}, 19},
  };
  for (const Case& c : cases) {
    SignPage page;
    CLocMultiRestTest test;
    CRect asked;
    test.Init(*page.runs, page.t.staves[0], [&](int l, int tp, int r, int b) {
      asked = CRect(l, tp, r, b);
      return c.read;
    });
    ASSERT_TRUE(test.IsMultiRest(CRect(150, 40, 400, 180)));
    EXPECT_EQ(test.Box().left, 200);
    EXPECT_EQ(test.Box().right, 300);
    EXPECT_EQ(test.Box().top, 120);
    EXPECT_EQ(test.Box().bottom, 160);
    EXPECT_EQ(test.Number(), c.number);
    // The number is read above the stave over the middle half of the sign.
    EXPECT_EQ(asked.left, 225);
    EXPECT_EQ(asked.right, 275);
    EXPECT_LE(asked.bottom, 100);
  }
}

// The count is the digit reader's when it reads one; the text reader is asked only when it
// reads none.
TEST(MultiRestTest, TheDigitReadersCountGoesBeforeTheText) {
  struct Case {
    int digits;  // what the digit reader answers
    Results text;
    int number;
    bool textAsked;
  };
  const Case cases[] = {
      {7, {{"1", ""}}, 7, false},
      {12, {}, 12, false},
      {0, {{"3", ""}}, 3, true},
      {0, {}, 2, true},
  };
  for (const Case& c : cases) {
    SignPage page;
    CLocMultiRestTest test;
    bool textAsked = false;
    CRect asked;
    test.Init(*page.runs, page.t.staves[0], [&](int, int, int, int) {
      textAsked = true;
      return c.text;
    });
    test.SetNumberReader([&](int l, int tp, int r, int b) {
      asked = CRect(l, tp, r, b);
      return c.digits;
    });
    ASSERT_TRUE(test.IsMultiRest(CRect(150, 40, 400, 180)));
    EXPECT_EQ(test.Number(), c.number) << c.digits;
    EXPECT_EQ(textAsked, c.textAsked) << c.digits;
    // The same box as the text reader's: the middle half of the sign, above the stave.
    EXPECT_EQ(asked.left, 225);
    EXPECT_EQ(asked.right, 275);
    EXPECT_LE(asked.bottom, 100);
  }
}

// Strokes that reach a row past thin lines' ink still close the sign (MuseScore's signs of
// three and six bars on a page of thin lines were not read at all).
TEST(MultiRestTest, StrokesReachingPastThinLinesCloseTheSign) {
  SignPage page(5, false, true);
  CLocMultiRestTest test;
  test.Init(*page.runs, page.t.staves[0], nullptr);
  test.SetNumberReader([](int, int, int, int) { return 3; });
  ASSERT_TRUE(test.IsMultiRest(CRect(150, 40, 400, 180)));
  EXPECT_EQ(test.Box().left, 200);
  EXPECT_EQ(test.Box().right, 300);
  EXPECT_EQ(test.Number(), 3);
}

TEST(MultiRestTest, OnlyOnFiveLineStavesAndNotWithABrokenBar) {
  for (const int lines : {4, 6}) {
    SignPage page(lines);
    CLocMultiRestTest test;
    test.Init(*page.runs, page.t.staves[0], nullptr);
    EXPECT_FALSE(test.IsMultiRest(CRect(150, 40, 400, 180))) << lines << " lines";
  }
  SignPage broken(5, true);
  CLocMultiRestTest test;
  test.Init(*broken.runs, broken.t.staves[0], nullptr);
  int p = 204;
  EXPECT_EQ(test.BarShare(p, 400), 0.0) << "the bar share of a bar broken at 250";
  EXPECT_FALSE(test.IsMultiRest(CRect(150, 40, 400, 180)));
}

TEST(MultiRestTest, DigitsOfCharacters) {
  const std::pair<char, int> digits[] = {{'0', 0}, {'7', 7}, {'B', 9}, {'I', 1}, {'l', 1},
                                         {'t', 1}, {'O', 0}, {'g', 3}, {'a', -1}, {'*', -1}};
  for (const auto& [c, d] : digits) EXPECT_EQ(CLocMultiRestTest::DigitFromChar(c), d) << c;
  EXPECT_EQ(CLocMultiRestTest::DigitOfResult("5", "3"), 5);
  EXPECT_EQ(CLocMultiRestTest::DigitOfResult("x", ""), -1);
  EXPECT_EQ(CLocMultiRestTest::DigitOfResult("", "O"), 0);
}

}  // namespace
}  // namespace cant::recog
