#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TextTestChars.h"
#include "recog/driver/RecogBitmap.h"
#include "recog/driver/StaveTable.h"
#include "recog/nets/LearnedNet.h"
#include "recog/text/TextRecognizer.h"

using cant::recog::RecogBitmapView;
using cant::recog::RecogStaveTable;
using texttest::Char;

namespace {

// A white page (set bits paper) with black rectangles.
struct Page {
  int width, height, stride;
  std::vector<uint8_t> bits;
  Page(int w, int h) : width(w), height(h), stride(cant::recog::PackedStride(w)), bits(size_t(stride) * h, 0xFF) {}
  void Ink(int left, int top, int right, int bottom) {
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        bits[size_t(height - 1 - y) * stride + (x >> 3)] &= uint8_t(~(0x80 >> (x & 7)));
  }
  RecogBitmapView View() const { return {bits.data(), width, height, stride, 0, 0}; }
};

// A stave whose top line runs from y top0 (at x left) to top1 (at x right), lines 10 apart.
void AddStave(RecogStaveTable& t, int left, int right, int top0, int top1) {
  auto& s = t.staves[t.staveCount++];
  s.sampleCount = 2;
  const int xs[2] = {left, right};
  const int tops[2] = {top0, top1};
  for (int i = 0; i < 2; ++i) {
    s.samples[i].x = xs[i];
    s.samples[i].lineCount = 5;
    for (int l = 0; l < 5; ++l) s.samples[i].lineY[l] = tops[i] + 10 * l;
  }
}


CTextRecognizer::NetSymbol Net(int x, int y, int w, int h, int code, float score, int second = 0,
                               float secondScore = 0, int flags = 0) {
  auto q = boost::shared_ptr<duzirir::ComplexSymbolData>(new duzirir::ComplexSymbolData(x, y, w, h, 2));
  q->candidates[0] = {code, score, flags};
  q->candidates[1] = {second, secondScore, 0};
  if (second < 0) q->candidates.resize(1);
  return q;
}

std::vector<std::string> Texts(CTextRecognizer& r) {
  std::vector<std::string> out;
  for (const CTextResult& c : r.GetResultList()) out.push_back(c.text);
  return out;
}

}  // namespace

TEST(TextRecognizer, BandsAroundTheStaves) {
  struct Band {
    int left, top, right, bottom;
    bool operator==(const Band&) const = default;
  };
  struct Case {
    const char* name;
    std::vector<std::vector<int>> staves;  // left, right, top at left, top at right
    std::vector<Band> bands;
  };
  const std::vector<Case> cases = {
      {"no staves", {}, {{0, 0, 500, 800}}},
      {"one stave", {{50, 450, 100, 100}}, {{0, 0, 500, 100}, {0, 140, 500, 800}}},
      // Sloping staves: the band between runs from the upper stave's higher bottom-line end to
      // the lower stave's top line at its left end.
      {"two sloping staves",
       {{40, 450, 100, 110}, {60, 460, 300, 290}},
       {{0, 0, 500, 110}, {40, 140, 460, 300}, {0, 340, 500, 800}}},
  };
  for (const Case& c : cases) {
    RecogStaveTable t;
    for (const auto& s : c.staves) AddStave(t, s[0], s[1], s[2], s[3]);
    CTextRecognizer r(nullptr, nullptr);
    r.BuildTextRegions(&t, 500, 800);
    std::vector<Band> got;
    for (const CTextBox& b : r.Regions()) got.push_back({b.left, b.top, b.right, b.bottom});
    EXPECT_EQ(got, c.bands) << c.name;
  }
}

TEST(TextRecognizer, PagePassSkipsComponentsHalfThePageWide) {
  // A flat bar reads as a dash; one exactly half the page wide is never classified.
  for (int width : {49, 50}) {
    Page page(100, 200);
    page.Ink(10, 20, 10 + width, 24);
    CTextRecognizer r(nullptr, nullptr);
    r.RecognizePageText(page.View(), nullptr);
    EXPECT_EQ(r.GetResultList().size(), width < 50 ? 1u : 0u) << width;
  }
}

TEST(TextRecognizer, RectangleReadingSkipsNoComponent) {
  Page page(100, 200);
  page.Ink(10, 120, 70, 124);  // wider than half the page
  CTextRecognizer r(nullptr, nullptr);
  r.RecognizeRect(page.View(), 5, 110, 95, 130);
  ASSERT_EQ(r.GetResultList().size(), 1u);
  EXPECT_EQ(r.GetResultList()[0].left, 10);
  EXPECT_EQ(r.GetResultList()[0].top, 120);
}

TEST(TextRecognizer, PagePassPutsCharactersInPageCoordinates) {
  Page page(300, 400);
  RecogStaveTable t;
  AddStave(t, 20, 280, 200, 200);
  page.Ink(100, 300, 130, 304);  // a dash below the stave
  CTextRecognizer r(nullptr, nullptr);
  r.RecognizePageText(page.View(), &t);
  ASSERT_EQ(r.GetResultList().size(), 1u);
  const CTextResult& c = r.GetResultList()[0];
  EXPECT_EQ(c.left, 100);
  EXPECT_EQ(c.top, 300);
  EXPECT_EQ(c.right, 130);
  EXPECT_EQ(c.bottom, 304);
}

TEST(TextRecognizer, ReadDigitOfBlankOrUnreadableIsMinusOne) {
  Page page(100, 100);
  page.Ink(40, 40, 44, 60);  // one stroke
  CTextRecognizer r(nullptr, nullptr);
  EXPECT_EQ(r.ReadDigit(page.View(), CTextBox{10, 10, 30, 30}), -1);
  const int stroke = r.ReadDigit(page.View(), CTextBox{38, 38, 46, 62});
  EXPECT_TRUE(stroke == 1 || stroke == -1) << stroke;
  // Every reading is kept, with its rectangle as box.
  ASSERT_EQ(r.GetResultList().size(), 2u);
  EXPECT_EQ(r.GetResultList()[1].left, 38);
  EXPECT_EQ(r.GetResultList()[1].bottom, 62);
}

TEST(TextRecognizer, NetReadingsOverTreeCharacters) {
  struct Case {
    const char* name;
    std::vector<CTextResult> chars;
    CTextRecognizer::NetSymbol net;
    std::vector<std::string> texts;
    int firstState;
  };
  const std::vector<Case> cases = {
      {"weak net e rejects a tree e", {Char("e", 10, 10, 8, 10)}, Net(10, 10, 8, 10, 70, 0.02f), {"*"}, -1},
      {"net colon joins two dots", {Char(".", 10, 10, 3, 3), Char(".", 10, 20, 3, 3)}, Net(9, 9, 5, 15, 27, 0.95f), {":"}, 1},
      {"net O keeps a tree o", {Char("o", 10, 10, 8, 10)}, Net(10, 10, 8, 10, 48, 0.99995f, 80, 0.0001f), {"o"}, 1},
      {"net underscore is a hyphen", {Char("*", 10, 10, 8, 3, -1)}, Net(10, 10, 8, 3, 64, 0.9f, 14, 0.1f), {"-"}, 1},
      {"net letter over nothing", {Char("a", 100, 10, 8, 10)}, Net(10, 10, 8, 10, 66, 0.5f), {"a", "a"}, 1},
      {"weak net letter over nothing", {Char("b", 100, 10, 8, 10)}, Net(10, 10, 8, 10, 66, 0.4f), {"b"}, 1},
      {"net without a second candidate", {Char("*", 10, 10, 8, 10, -1)}, Net(10, 10, 8, 10, 84, 0.9f, -1), {"s"}, 1},
      {"net umlaut", {Char("*", 10, 10, 8, 10, -1)}, Net(10, 10, 8, 10, 66, 0.9f, 0, 0, 1), {"\xE4"}, 1},
      {"music symbol ignored", {Char("x", 10, 10, 8, 10)}, Net(10, 10, 8, 10, 120, 0.99f), {"x"}, 1},
      // A new character takes its place in x order: the words are cut from the list in order.
      {"net letter between two characters", {Char("r", 0, 10, 8, 10), Char("!", 40, 5, 3, 15)},
       Net(20, 10, 8, 10, 66, 0.9f), {"r", "a", "!"}, 1},
      {"speck read as a full stop", {Char("a", 100, 10, 8, 10)}, Net(10, 10, 2, 2, 15, 0.8f), {"a"}, 1},
      {"small dot read as a full stop", {Char("a", 100, 10, 8, 10)}, Net(10, 10, 3, 3, 15, 0.8f), {".", "a"}, 1},
      {"net box over two letters it does not join",
       {Char("l", 10, 10, 3, 20), Char("i", 16, 10, 3, 20)},
       Net(10, 10, 9, 20, 73, 0.75f, 45, 0.008f), {"l", "i"}, 1},
      {"net box over a rejected glyph and a letter",
       {Char("*", 10, 10, 5, 20, -1), Char("i", 16, 10, 3, 20)},
       Net(10, 10, 9, 20, 73, 0.88f, 45, 0.001f), {"h", "i"}, 1},
  };
  for (const Case& c : cases) {
    CTextRecognizer r(nullptr, nullptr);
    r.GetResultList() = c.chars;
    r.NetSymbols() = {c.net};
    r.MergeNetResults();
    EXPECT_EQ(Texts(r), c.texts) << c.name;
    ASSERT_FALSE(r.GetResultList().empty());
    EXPECT_EQ(r.GetResultList()[0].state, c.firstState) << c.name;
  }
  // A letter set tight before its full stop ("G. F."): the net's box over both reads the
  // letter, and the stop stays after it, outside the letter's box.
  for (int state : {1, -1}) {
    CTextRecognizer r(nullptr, nullptr);
    r.GetResultList() = {Char(state == 1 ? "G" : "*", 10, 10, 28, 30, state), Char(".", 41, 35, 5, 5)};
    r.NetSymbols() = {Net(10, 10, 36, 30, 40, 0.992f, 41, 0.0001f)};
    r.MergeNetResults();
    r.DropStrayMarks();
    EXPECT_EQ(Texts(r), (std::vector<std::string>{"G", "."})) << "letter state " << state;
    EXPECT_LE(r.GetResultList()[0].right, 41) << "letter state " << state;
  }
  CTextRecognizer r(nullptr, nullptr);
  r.GetResultList() = {Char("e", 10, 10, 8, 10)};
  r.NetSymbols() = {Net(10, 10, 8, 10, 70, 0.02f)};
  r.MergeNetResults();
  EXPECT_EQ(r.GetResultList()[0].alternative, "e");
}

TEST(TextRecognizer, StrayDotsOverlappingAnotherCharacterGo) {
  CTextRecognizer r(nullptr, nullptr);
  // The full stop after "r" shares one column with the r's box.
  r.GetResultList() = {Char("h", 0, 0, 10, 20), Char(".", 8, 15, 3, 3), Char("a", 20, 5, 10, 15),
                       Char(".", 30, 17, 3, 3), Char(",", 40, 17, 3, 5, -1), Char("b", 38, 0, 3, 20),
                       Char("r", 50, 5, 23, 15), Char(".", 72, 14, 6, 6)};
  r.DropStrayMarks();
  EXPECT_EQ(Texts(r), (std::vector<std::string>{"h", "a", ".", ",", "b", "r", "."}));
}
