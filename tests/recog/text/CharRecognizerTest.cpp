/*
 * Checks CCharRecognizer on small synthetic bitmaps, from the quick answers for tiny glyphs to the
 * list of finished characters. BaseSet supplies the models, and RouteTo changes them before a
 * recogniser is built on the set. ClassifyComponent and FlushPieces store their results in
 * Characters(), which keeps growing for as long as one recogniser is in use. The label and code
 * conversions are static and need no models.
 */
#include <gtest/gtest.h>

#include "TextTestModels.h"
#include "recog/text/CharRecognizer.h"
#include "recog/text/TextImage.h"

using namespace texttest;

namespace {
CImage Filled(int w, int h) {
  CImage img(w, h);
  img.Fill(1);
  return img;
}
}  // namespace

TEST(CharRecognizer, SmallGlyphShortcuts) {
  TextModelSet set = BaseSet();
  CCharRecognizer rec(set);
  // A solid 10 x 10 square reads as a period; a solid 30 x 8 bar, nearly four times as wide as
  // high, reads as a hyphen. Both return a score of exactly 0.25.
  struct Case { int w, h; const char* text; } cases[] = {{10, 10, "."}, {30, 8, "-"}};
  for (const Case& c : cases) {
    CImage img = Filled(c.w, c.h);
    CTextResult r;
    const double s = rec.ClassifyComponent(img, GlyphBox{0, 0, c.w, c.h}, r, true);
    EXPECT_EQ(s, 0.25);
    ASSERT_FALSE(rec.Characters().empty());
    EXPECT_EQ(rec.Characters().back().text, c.text);
  }
  // Both cases share one recogniser, so its list holds one entry for each.
  EXPECT_EQ(rec.Characters().size(), 2u);
  // Low glyphs that are neither are rejected outright.
  CImage ring(20, 6);
  // Only rows 0 and 5 get ink: two bars with four empty rows between them, so the glyph is low
  // without being solid.
  for (int x = 0; x < 20; ++x) ring.SetPixel(x, 0, 1), ring.SetPixel(x, 5, 1);
  CTextResult r;
  int n = 0;
  EXPECT_EQ(rec.ClassifyGlyph(ring, GlyphBox{0, 0, 20, 6}, r, true, false, n, 0, 0), 0);
  EXPECT_EQ(r.text, "*");
}

TEST(CharRecognizer, SplitsWideRejectedGlyphs) {
  TextModelSet set = BaseSet();
  RouteTo(set, "_L", false);  // every glyph fails its leaf
  CCharRecognizer rec(set);
  // At a height of 20, a width of 16 is cut into two pieces while 14 stays whole; n receives the
  // number of pieces.
  for (const auto& [w, pieces] : std::vector<std::pair<int, int>>{{16, 2}, {14, 1}}) {
    CImage img = Filled(w, 20);
    CTextResult r;
    int n = 0;
    const double s = rec.ClassifyGlyph(img, GlyphBox{0, 0, w, 20}, r, true, true, n, 0, 0);
    EXPECT_EQ(n, pieces) << w;
    EXPECT_EQ(s, 0) << w;
    EXPECT_EQ(r.alternative, "_L");
    // The same recogniser serves both widths, so pieces pending from the first must not be counted
    // with the second.
    rec.PendingPieces().clear();
  }
}

TEST(CharRecognizer, PiecesIntoTheCharacterList) {
  TextModelSet set = BaseSet();
  RouteTo(set, "_L", false);
  CCharRecognizer rec(set);
  // One piece: stored as its reading whatever the score.
  CImage img = Filled(14, 20);
  CTextResult r;
  // Right and bottom of the box are exclusive: 19 - 5 = 14 and 25 - 5 = 20, the size of the image.
  rec.ClassifyComponent(img, GlyphBox{5, 5, 19, 25}, r, true);
  ASSERT_EQ(rec.Characters().size(), 1u);
  EXPECT_EQ(rec.Characters()[0].text, "*");
  EXPECT_EQ(rec.Characters()[0].alternative, "_L");
  // Seven accepted pieces: one rejected character.
  CCharRecognizer rec2(set);
  for (int i = 0; i < 7; ++i) {
    CTextResult p;
    p.text = "a";
    p.state = 1;
    p.left = i * 10;
    rec2.AddPiece(p);
  }
  CTextResult whole;
  rec2.FlushPieces(false, whole);
  ASSERT_EQ(rec2.Characters().size(), 1u);
  // Each piece came in with state 1, so the -1 comes from their number and not from a rejected
  // piece.
  EXPECT_EQ(rec2.Characters()[0].state, -1);
  // Pieces keep the list in order of left edges, shifted by the region origin.
  CCharRecognizer rec3(set);
  CImage region(100, 100);
  rec3.SetRegionImage(&region, 1000, 2000);
  // Flushing after each piece makes three separate characters, which arrive out of order.
  for (int left : {30, 10, 20}) {
    CTextResult p;
    p.state = 1;
    p.text = "x";
    p.left = left;
    rec3.AddPiece(p);
    CTextResult q;
    rec3.FlushPieces(true, q);
  }
  ASSERT_EQ(rec3.Characters().size(), 3u);
  // The region's x origin is added to the piece's own edge: 1000 + 10 = 1010.
  EXPECT_EQ(rec3.Characters()[0].left, 1010);
  EXPECT_EQ(rec3.Characters()[2].left, 1030);
}

TEST(CharRecognizer, MarksAndDiaeresis) {
  TextModelSet set = BaseSet();
  RouteTo(set, "o", true);
  CCharRecognizer rec(set);
  CImage img(20, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const int dx = x - 10, dy = y - 10;
      // The squared distances 36 to 81 leave a ring between radius 6 and radius 9, the shape of an
      // "o".
      if (dx * dx + dy * dy <= 81 && dx * dx + dy * dy >= 36) img.SetPixel(x, y, 1);
    }
  CTextResult r;
  // With a mark value of 0 the component is not stored as a character: the call returns -1 and the
  // list stays empty.
  r.markValue = 0;
  EXPECT_EQ(rec.ClassifyComponent(img, GlyphBox{0, 0, 20, 20}, r, true), -1);
  EXPECT_TRUE(rec.Characters().empty());
  r = CTextResult();
  // A positive mark value turns the "o" into 0xF6, o with diaeresis in Latin-1. The third call
  // below keeps the default and gets the plain letter.
  r.markValue = 7;
  EXPECT_EQ(rec.ClassifyComponent(img, GlyphBox{0, 0, 20, 20}, r, true), 1.0);
  ASSERT_EQ(rec.Characters().size(), 1u);
  EXPECT_EQ(rec.Characters()[0].text, "\xF6");
  r = CTextResult();
  rec.ClassifyComponent(img, GlyphBox{30, 0, 50, 20}, r, true);
  EXPECT_EQ(rec.Characters().back().text, "o");
}

TEST(CharRecognizer, LabelsAndCodes) {
  // A code is the character's ASCII value minus 31, so "Q" gives 81 - 31 = 50 and "sh", the sharp
  // sign, 35 - 31 = 4. Labels without a code give 0, and so does "+", although it is a single
  // ASCII character.
  struct Case { const char* label; const char* text; int code; } cases[] = {
      {"_Q", "Q", 'Q' - 31}, {"sh", "#", 4}, {"sb", "sb", 0}, {"a", "a", 'a' - 31},
      {"7", "7", '7' - 31}, {"sd", ".", 15}, {"sc", ",", 13}, {"\"", "\"", 3}, {"abc", "abc", 0},
      {"", "", 0}, {"+", "+", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(CCharRecognizer::LabelToText(c.label), c.text) << c.label;
    EXPECT_EQ(CCharRecognizer::LabelToCode(c.label), c.code) << c.label;
  }
  EXPECT_EQ(CCharRecognizer::CodeToText(1), " ");
  EXPECT_EQ(CCharRecognizer::CodeToText(4), "#");
  // Code 96 would be character 127, which is not printable, so the fallback text comes back.
  EXPECT_EQ(CCharRecognizer::CodeToText(96, "x"), "x");
}
