#include <gtest/gtest.h>

#include "TextTestChars.h"
#include "TextTestModels.h"
#include "recog/text/CharRecognizer.h"

using namespace texttest;

TEST(TextLines, RejectedCharactersMakeNoLine) {
  TextModelSet set = BaseSet();
  CCharRecognizer rec(set);
  rec.Characters() = {Char("*", 0, 0, 10, 20, -1), Char("*", 20, 0, 10, 20, -2)};
  rec.AssembleText();
  EXPECT_TRUE(rec.LineMetrics().empty());
  EXPECT_TRUE(rec.Characters().empty());
}

TEST(TextLines, TwoLinesInOrder) {
  TextModelSet set = BaseSet();
  CCharRecognizer rec(set);
  // Characters in left-edge order, the lower line started first.
  rec.Characters() = {Char("a", 0, 60, 10, 20), Char("b", 5, 0, 10, 20), Char("c", 14, 60, 10, 20),
                      Char("d", 18, 0, 10, 20), Char("*", 500, 200, 10, 10, -1)};
  rec.AssembleText();
  ASSERT_EQ(rec.LineMetrics().size(), 2u);
  const auto& ch = rec.Characters();
  ASSERT_EQ(ch.size(), 4u);
  EXPECT_EQ(ch[0].text, "b");
  EXPECT_EQ(ch[1].text, "d");
  EXPECT_EQ(ch[0].lineOrder, 101u);
  EXPECT_EQ(ch[2].text, "a");
  EXPECT_EQ(ch[3].lineOrder, 102u);
}

TEST(TextLines, SymbolLinesAreRejected) {
  TextModelSet set = BaseSet();
  CCharRecognizer rec(set);
  rec.Characters() = {Char("-", 0, 0, 10, 20), Char(".", 12, 0, 10, 20), Char("a", 0, 100, 10, 20),
                      Char("-", 30, 0, 10, 20)};
  rec.AssembleText();
  for (const CTextResult& c : rec.Characters())
    EXPECT_EQ(c.state, c.text == "a" ? 1 : -1) << c.text;
}

TEST(TextLines, GapClusters) {
  CTextLineMetrics m;
  for (double g : {12.0, 4.0, 5.0, 11.0, 12.0}) m.AddGap(g);
  EXPECT_GE(m.letterGapMean, 4.0);
  EXPECT_LE(m.letterGapMean, 5.0);
  EXPECT_GE(m.wordGapMean, 11.0);
  EXPECT_LE(m.wordGapMean, 12.0);
  // Gaps above 20 count 20; gaps of 0 or less are not recorded.
  CTextLineMetrics line;
  CTextResult a = Char("a", 0, 0, 10, 20);
  line.StartLine(a);
  CTextResult b = Char("b", 10, 0, 10, 20);
  line.AddChar(b);
  EXPECT_EQ(line.wordGapCount, 0);
  CTextResult c = Char("c", 60, 0, 10, 20);
  line.AddChar(c);
  EXPECT_EQ(line.wordGapMean, 20);
}

TEST(TextLines, ApostropheAndCommaByPosition) {
  for (const auto& [top, expect] : std::vector<std::pair<int, const char*>>{{98, "'"}, {114, ","}}) {
    CTextLineMetrics m;
    CTextResult a = Char("a", 0, 100, 12, 20);
    m.StartLine(a);
    CTextResult mark = Char("l", 14, top, 3, 8);
    m.AddChar(mark);
    EXPECT_EQ(mark.text, expect);
  }
}

TEST(TextLines, CommaOrApostropheReadAsEitherGoesByItsPlace) {
  // Letters 20 high on a baseline at y 120; a mark the tables read as "'" or "," is a comma
  // when its middle lies below half the letter height above the baseline, whatever its shape
  // (the shape test of other marks would leave these as they were read).
  struct Case {
    const char* read;
    int top, w, h;
    const char* expect;
  };
  const Case cases[] = {
      {"'", 114, 6, 8, ","},   // short and wide, hanging from the baseline
      {"'", 98, 6, 8, "'"},    // the same at the letters' tops
      {",", 99, 4, 9, "'"},    // read as a comma, standing at the top
      {"'", 112, 4, 14, ","},  // tall and narrow below
      {"'", 106, 7, 18, ","},  // taller than 0.8 of the letters, reaching below the baseline
      {"'", 100, 7, 10, "'"},  // middle at 105, above y 110
      {"'", 106, 7, 10, ","},  // middle at 111, below it
  };
  for (const Case& k : cases) {
    CTextLineMetrics m;
    CTextResult a = Char("a", 0, 100, 12, 20);
    m.StartLine(a);
    CTextResult b = Char("b", 14, 100, 12, 20);
    m.AddChar(b);
    CTextResult mark = Char(k.read, 28, k.top, k.w, k.h);
    m.AddChar(mark);
    EXPECT_EQ(mark.text, k.expect) << k.read << " at " << k.top << ", " << k.w << " x " << k.h;
    EXPECT_EQ(mark.state, 1);
  }
}

TEST(TextLines, CaseFromTheLine) {
  CTextLineMetrics m;
  CTextResult first = Char("A", 0, 0, 20, 30);
  m.StartLine(first);
  for (const char* t : {"B", "E", "F", "G"}) {
    CTextResult c = Char(t, 30, 0, 20, 30);
    m.AddChar(c);
  }
  EXPECT_EQ(m.capitalCount, 5);
  EXPECT_TRUE(m.IsTall(Char("o", 0, 3, 20, 27)));
  EXPECT_FALSE(m.IsTall(Char("o", 0, 4, 20, 26)));
  // Baseline anchors at y 100: a "p" 4 px below reads as a capital, 5 px stays small.
  CTextLineMetrics n;
  CTextResult x = Char("x", 0, 80, 10, 20);
  n.StartLine(x);
  CTextResult y = Char("a", 40, 80, 10, 20);
  n.AddChar(y);
  EXPECT_TRUE(n.SmallPToCapital(Char("p", 20, 84, 10, 20)));
  EXPECT_FALSE(n.SmallPToCapital(Char("p", 20, 85, 10, 20)));
  // Anchors with equal x give a level baseline.
  CTextLineMetrics level;
  level.ax = level.bx = 5;
  level.ay = 40;
  level.by = 90;
  EXPECT_EQ(level.Baseline(17), 40);
}
