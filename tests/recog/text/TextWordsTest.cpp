#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextTestChars.h"
#include "TextTestModels.h"
#include "recog/text/CharRecognizer.h"
#include "recog/text/TextImage.h"

using namespace texttest;

namespace {

// Characters of line 1 unless told.
CTextResult LineChar(const char* text, int left, int top, int w, int h, int state = 1, uint32_t line = 1) {
  return Char(text, left, top, w, h, state, line);
}

// A level line of letters 20 high from y 0 to 20, 10 wide, with the given gap means.
CTextLineMetrics Line(double letterGap, double wordGap, int id = 1) {
  CTextLineMetrics m;
  m.lineId = id;
  m.letterGapMean = letterGap;
  m.wordGapMean = wordGap;
  m.averageWidth = 10;
  m.averageHeight = 20;
  m.regularTop = 0;
  m.regularBottom = 20;
  m.regularCount = 5;
  return m;
}

std::vector<std::string> WordTexts(CCharRecognizer& rec) {
  std::vector<std::string> out;
  for (const CTextResult& w : rec.Words()) out.push_back(w.text);
  return out;
}

}  // namespace

TEST(TextWords, NormalisesOrDropsWords) {
  struct Case {
    const char* text;
    int state;
    const char* kept;  // nullptr: dropped
  } cases[] = {
      {"1O5", 1, "105"}, {"l0", 1, "10"},   {"lO", 1, "IO"},       {"AlL", 1, "AIL"}, {"all", 1, "all"},
      {"Ill", 1, "Ill"}, {"O", 1, "O"},     {"l", 1, "l"},         {"*~*", 1, nullptr}, {"-", 1, "-"},
      {"word", -1, nullptr}, {"\xE4", 1, "\xE4"}, {"^@", 1, nullptr},
  };
  TextModelSet set = BaseSet();
  for (const Case& c : cases) {
    CCharRecognizer rec(set);
    rec.AddWord(Char(c.text, 0, 0, 10, 20, c.state));
    if (!c.kept) {
      EXPECT_TRUE(rec.Words().empty()) << c.text;
      continue;
    }
    ASSERT_EQ(rec.Words().size(), 1u) << c.text;
    EXPECT_EQ(rec.Words()[0].text, c.kept) << c.text;
  }
}

TEST(TextWords, CutsLinesAtWordGaps) {
  struct Case {
    const char* name;
    double letterGap, wordGap;
    std::vector<CTextResult> chars;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      // Letter gaps of 2 and one word gap of 12.
      {"gap clusters", 2, 12,
       {LineChar("a", 0, 0, 10, 20), LineChar("b", 12, 0, 10, 20), LineChar("c", 34, 0, 10, 20), LineChar("d", 46, 0, 10, 20)},
       {"ab", "cd"}},
      // Capitals followed closely by a wide glyph stay one word, far as the gap is from the
      // letter-gap mean; small letters at the same distances part.
      {"capitals", 1, 2, {LineChar("A", 0, 0, 10, 20), LineChar("B", 11, 0, 10, 20), LineChar("W", 24, 0, 20, 20)}, {"ABW"}},
      {"small letters", 1, 2, {LineChar("a", 0, 0, 10, 20), LineChar("b", 11, 0, 10, 20), LineChar("w", 24, 0, 20, 20)},
       {"ab", "w"}},
  };
  TextModelSet set = BaseSet();
  for (const Case& c : cases) {
    CCharRecognizer rec(set);
    rec.LineMetrics() = {Line(c.letterGap, c.wordGap)};
    rec.Characters() = c.chars;
    rec.BuildWords();
    EXPECT_EQ(WordTexts(rec), c.words) << c.name;
  }
}

// A verse's extender line, read as "_" (or as "-" low in the line), is no letter: it is a word
// of its own whether it stands close after the syllable it holds or close before the next
// one, and read twice it is one word. The line's letters 10 wide, 20 high (rows 0..20).
TEST(TextWords, AnExtenderLineIsAWordOfItsOwn) {
  struct Case {
    const char* name;
    std::vector<CTextResult> chars;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"close after the syllable",
       {LineChar("t", 0, 0, 10, 20), LineChar("e", 11, 0, 10, 20), LineChar("r", 22, 0, 10, 20),
        LineChar("_", 33, 18, 60, 2), LineChar("T", 120, 0, 10, 20), LineChar("r", 131, 0, 10, 20)},
       {"ter", "_", "Tr"}},
      {"close before the next syllable",
       {LineChar("j", 0, 0, 10, 20), LineChar("a", 11, 0, 10, 20), LineChar("!", 22, 0, 4, 20),
        LineChar("_", 40, 18, 60, 2), LineChar("T", 101, 0, 10, 20), LineChar("r", 112, 0, 10, 20),
        LineChar("a", 123, 0, 10, 20)},
       {"ja!", "_", "Tra"}},
      {"read twice", {LineChar("l", 0, 0, 10, 20), LineChar("_", 11, 18, 60, 2), LineChar("_", 11, 18, 60, 2)}, {"l", "_"}},
      {"a long dash low in the line", {LineChar("l", 0, 0, 10, 20), LineChar("-", 11, 14, 60, 3)}, {"l", "_"}},
      // A hyphen of a letter's width stays a hyphen, joined as before.
      {"a hyphen", {LineChar("a", 0, 0, 10, 20), LineChar("-", 11, 9, 8, 3), LineChar("b", 20, 0, 10, 20)}, {"a-b"}},
  };
  TextModelSet set = BaseSet();
  for (const Case& c : cases) {
    CCharRecognizer rec(set);
    rec.LineMetrics() = {Line(1, 12)};
    rec.Characters() = c.chars;
    rec.BuildWords();
    EXPECT_EQ(WordTexts(rec), c.words) << c.name;
  }
}

// A box gap a little over twice the letter gaps, as before a "W" whose arms reach out over
// the paper or after an "r" whose flag overhangs: the ink low in the line decides. The line
// "der W": letter gaps of 4, a word gap mean of 19, the box gap before the W 10.
TEST(TextWords, InkLowInTheLineDecidesAWideBoxGap) {
  struct Rect {
    int left, top, right, bottom;
  };
  struct Case {
    const char* name;
    bool region;              // the region image is set
    std::vector<Rect> rInk;   // the r's ink (box 28..38)
    std::vector<Rect> wInk;   // the W's ink (box 48..66)
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      // Stem low, flag high; arm tips high, the W's ink low 10 pixels further right.
      {"slanted sides apart", true, {{28, 5, 31, 20}, {31, 5, 38, 8}}, {{48, 0, 52, 5}, {58, 10, 66, 20}}, {"der", "W"}},
      // The same boxes filled: the ink stands as close as the boxes.
      {"upright sides", true, {{28, 5, 38, 20}}, {{48, 0, 66, 20}}, {"derW"}},
      // The ink low in the line further apart than the box gap, yet closer than the word gaps.
      {"ink a little further", true, {{28, 5, 34, 20}, {34, 5, 38, 8}}, {{48, 0, 52, 5}, {52, 10, 66, 20}}, {"derW"}},
      // Without a region image the boxes alone decide.
      {"no image", false, {{28, 5, 31, 20}, {31, 5, 38, 8}}, {{48, 0, 52, 5}, {58, 10, 66, 20}}, {"derW"}},
  };
  TextModelSet set = BaseSet();
  for (const Case& c : cases) {
    CImage image(80, 30);
    auto ink = [&](const Rect& r) {
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) image.SetPixel(x, y, 1);
    };
    ink({0, 0, 10, 20});   // d
    ink({14, 5, 24, 20});  // e
    for (const Rect& r : c.rInk) ink(r);
    for (const Rect& r : c.wInk) ink(r);
    CCharRecognizer rec(set);
    CTextLineMetrics m = Line(4, 19);
    m.ax = 0;
    m.ay = 20;  // the baseline
    rec.LineMetrics() = {m};
    rec.Characters() = {LineChar("d", 0, 0, 10, 20), LineChar("e", 14, 5, 10, 15), LineChar("r", 28, 5, 10, 15),
                        LineChar("W", 48, 0, 18, 20)};
    if (c.region) rec.SetRegionImage(&image, 0, 0);
    rec.BuildWords();
    EXPECT_EQ(WordTexts(rec), c.words) << c.name;
  }
}

TEST(TextWords, LineListKeepsFirstWordBoxAndBoundsCoverAll) {
  TextModelSet set = BaseSet();
  CCharRecognizer rec(set);
  rec.Words() = {LineChar("late", 100, 5, 40, 20, 1, 1), LineChar("second", 0, 60, 50, 20, 1, 2),
                 LineChar("first", 0, 0, 40, 25, 1, 1)};
  rec.GroupWordsIntoLines();
  ASSERT_EQ(rec.Lines().size(), 2u);
  const CTextLine& l = rec.Lines()[0];
  ASSERT_EQ(l.words.size(), 2u);
  EXPECT_EQ(l.words[0].text, "first");
  EXPECT_EQ(l.right, 40);
  EXPECT_EQ(l.bottom, 25);
  const CTextBox b = RectListBounds(l.words);
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(b.right, 140);
  EXPECT_EQ(b.bottom, 25);
  EXPECT_EQ(rec.Lines()[1].words[0].text, "second");
}

TEST(TextWords, CorrectsCharactersByTheirLine) {
  struct Case {
    const char* name;
    CTextResult c;
    const char* text;
  };
  CTextLineMetrics level = Line(2, 12);
  level.capitalCount = 5;
  level.capitalHeightSum = 100;
  level.highHeight = 20;
  level.lowHeight = 12;
  CTextLineMetrics anchored = level;
  anchored.ax = 5;
  anchored.ay = 20;
  anchored.bx = 100;
  anchored.by = 20;
  const std::vector<std::pair<const CTextLineMetrics*, Case>> cases = {
      {&level, {"narrow rejected", LineChar("*", 0, 0, 5, 20, -1), "~"}},
      {&level, {"wide rejected", LineChar("*", 0, 0, 20, 20, -1), "*"}},
      {&level, {"tall o", LineChar("o", 0, 0, 10, 20), "O"}},
      {&level, {"small x", LineChar("x", 0, 8, 10, 12), "x"}},
      {&level, {"tall u with dots", LineChar("\xFC", 0, 0, 10, 20), "\xDC"}},
      {&level, {"small o with dots", LineChar("\xF6", 0, 8, 10, 12), "\xF6"}},
      {&level, {"hyphen on the baseline", LineChar("-", 0, 18, 8, 2), "_"}},
      {&level, {"hyphen at mid-height", LineChar("-", 0, 9, 8, 2), "-"}},
      {&anchored, {"dot on the baseline", LineChar(".", 0, 17, 3, 3), "."}},
      {&anchored, {"dot far above", LineChar(".", 0, 0, 3, 3), "*"}},
      {&anchored, {"low p", LineChar("p", 0, 5, 10, 15), "P"}},
      {&anchored, {"shallow dot-like glyph", LineChar("n", 0, 14, 10, 6), "*"}},
  };
  TextModelSet set = BaseSet();
  for (const auto& [m, c] : cases) {
    CCharRecognizer rec(set);
    CTextResult ch = c.c;
    rec.CorrectChar(*m, ch);
    EXPECT_EQ(ch.text, c.text) << c.name;
  }
}

TEST(TextWords, ReReadGlyphRemovesTheNeighbourItCovers) {
  TextModelSet set = BaseSet();
  struct Case {
    int firstState, secondState, nextLeft;
    std::vector<std::string> left;
  } cases[] = {
      {3, 1, 12, {"m"}},          // covers 8 of the neighbour's 6 columns
      {3, 1, 18, {"m", "x"}},     // covers 2 of 6: both stay
      {1, 3, 8, {"x"}},           // the neighbour re-read covers 12 of the first one's 20
  };
  for (const Case& c : cases) {
    CCharRecognizer rec(set);
    rec.LineMetrics() = {Line(2, 12)};
    rec.Characters() = {LineChar("m", 0, 0, 20, 20, c.firstState), LineChar("x", c.nextLeft, 0, 6, 20, c.secondState)};
    rec.MergePieces();
    std::vector<std::string> texts;
    for (const CTextResult& r : rec.Characters()) texts.push_back(r.text);
    EXPECT_EQ(texts, c.left) << c.firstState << " " << c.nextLeft;
  }
}

TEST(TextWords, ThinStrokesReadAsDashes) {
  struct Case {
    int width, height;
    bool dash;
  } cases[] = {{12, 2, true}, {12, 1, false}, {5, 2, false}, {6, 2, true}, {20, 4, true}};
  TextModelSet set = BaseSet();
  for (const Case& c : cases) {
    CCharRecognizer rec(set);
    CImage glyph(c.width, c.height);
    glyph.Fill(1);
    CTextResult r;
    r.pixelCount = c.width * c.height;
    rec.ClassifyComponent(glyph, GlyphBox{0, 0, c.width, c.height}, r, true);
    ASSERT_EQ(rec.Characters().size(), 1u);
    EXPECT_EQ(rec.Characters()[0].text == "-", c.dash) << c.width << "x" << c.height << " " << rec.Characters()[0].text;
  }
}
