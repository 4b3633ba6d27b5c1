// Dynamics and pedal signs on a generated page: the music font's glyphs below a stave (top
// line y 200, spacing 20) and, for the pedal signs, drawn at the size of a second stave of
// spacing 18 further down but read against the first.
#include <gtest/gtest.h>

#include <string>

#include "MarkPage.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/SymbolStage.h"
#include "recog/marks/SymbolRecognizer.h"

namespace cant::recog::test {
namespace {

using R = CSymbolRecognizer;

class FixedPedalNet : public IPedalClassifier {
 public:
  explicit FixedPedalNet(int code) : code_(code) {}
  int ClassifyPedal(const CRecogBox&) override {
    ++asked;
    return code_;
  }
  int asked = 0;

 private:
  int code_;
};

struct GlyphPage {
  // Glyphs at x on the first stave's step -6 (two spacings below it), or at the second
  // stave's size one spacing above that stave.
  explicit GlyphPage(const std::vector<std::pair<std::string, double>>& glyphs, bool small = false)
      : page(Spec(glyphs, small)), loc(&page.ctx.runLengths, page.ctx.staveTable, 1000, 700),
        recognizer(page.ctx.runLengths, *page.ctx.staveTable, loc) {}
  static cant::pages::PageSpec Spec(const std::vector<std::pair<std::string, double>>& glyphs, bool small) {
    auto spec = SmallPage(1000, 700);
    spec.staves.push_back(MakeStave(kMarkTop, 50, 950, kMarkSpacing, 2));
    spec.staves.push_back(MakeStave(500, 50, 950, 18, 2));
    for (const auto& [name, x] : glyphs) spec.glyphs.push_back({name, small ? 1 : 0, small ? 10.0 : -6.0, x});
    return spec;
  }
  // A small blob inside the i-th glyph's ink box (inclusive edges), as the blob pass hands it.
  CRect Blob(int i) const {
    const auto& b = page.generated.truth.symbols[size_t(i)].box;
    const int cx = int(b.left + b.right) / 2;
    for (int y = int(b.top); y < int(b.bottom); ++y)
      for (int x = int(b.left); x < int(b.right); ++x)
        if (page.generated.bitmap.Black(x, y) && std::abs(x - cx) < 6) return CRect(x, y, x + 2, y + 2);
    return {};
  }
  int Count(R::Kind kind) const { return recognizer.Symbol(kind).GetCount(); }
  int Total() const {
    int n = 0;
    for (int k = 0; k < R::kKindCount; ++k) n += Count(R::Kind(k));
    return n;
  }
  StavePage page;
  CLocPage loc;
  R recognizer;
};

TEST(SymbolRecognizer, EachDynamicGoesToItsKind) {
  const std::pair<const char*, R::Kind> cases[] = {
      {"dynamicPiano", R::kP},      {"dynamicPP", R::kPP}, {"dynamicMP", R::kMP}, {"dynamicFortePiano", R::kFP},
      {"dynamicMF", R::kMF},        {"dynamicForte", R::kF}, {"dynamicFF", R::kFF}, {"dynamicSforzato", R::kSFZ},
  };
  for (const auto& [glyph, kind] : cases) {
    GlyphPage p({{glyph, 400}});
    EXPECT_TRUE(p.recognizer.Recognise(p.Blob(0), 0)) << glyph;
    ASSERT_EQ(p.Count(kind), 1) << glyph;
    EXPECT_EQ(p.Total(), 1) << glyph;
    // The whole glyph is kept.
    const auto& b = p.page.generated.truth.symbols[0].box;
    const CRect r = p.recognizer.Symbol(kind).GetItem(0)->rect;
    EXPECT_LE(std::abs(r.left - int(b.left)), 1) << glyph;
    EXPECT_LE(std::abs(r.right - int(b.right)), 2) << glyph;
  }
}

TEST(SymbolRecognizer, AFermataIsNoP) {
  // A fermata as another font engraves it (taken from our own page of marks at spacing 21),
  // two spacings below the stave: its arch and dot pass the p's own test.
  const char* const rows[] = {
      "........................#######.............................",
      "....................###############.........................",
      "..................###################.......................",
      "................#######################.....................",
      "..............##########################....................",
      ".............#############################..................",
      "............###############################.................",
      "...........#################################................",
      "..........###################################...............",
      ".........############.............############..............",
      "........##########...................#########..............",
      ".......#########.......................########.............",
      ".......#######..........................########............",
      "......#######.............................#######...........",
      "......######...............................######...........",
      ".....######.................................######..........",
      "....######...................................#####..........",
      "....#####.....................................#####.........",
      "...#####.......................................####.........",
      "...####........................................#####........",
      "...####.........................................####........",
      "..####...................#####...................###........",
      "..####.................########..................####.......",
      "..###..................#########..................###.......",
      ".####.................###########.................####......",
      ".###..................###########.................####......",
      ".###..................###########..................###......",
      "####..................###########..................###......",
      "###...................##########...................####.....",
      "###....................#########....................###.....",
      "###.....................#######.....................###.....",
      "##.......................####.......................##......"
  };
  for (const bool font : {false, true}) {
    GlyphPage p(font ? std::vector<std::pair<std::string, double>>{{"fermataAbove", 400}}
                     : std::vector<std::pair<std::string, double>>{});
    CRect blob = font ? p.Blob(0) : CRect(424, 320, 426, 322);
    if (!font) {
      for (int y = 0; y < int(std::size(rows)); ++y)
        for (int x = 0; rows[y][x]; ++x)
          if (rows[y][x] == '#') p.page.generated.bitmap.FillRect(400 + x, 320 + y, 401 + x, 321 + y, true);
      p.page.Encode();
    }
    EXPECT_FALSE(p.recognizer.Recognise(blob, 0)) << font;
    EXPECT_EQ(p.Total(), 0) << font;
  }
}

TEST(SymbolRecognizer, ALonePWithItsLeftNeighbourIsStoredOnceAsThePair) {
  // The font's mp with five white columns cut between its letters; the p is offered.
  GlyphPage p({{"dynamicMP", 400}});
  const auto& b = p.page.generated.truth.symbols[0].box;
  const int top = int(b.top), bottom = int(b.bottom) + 1;
  int cut = 0, least = 1 << 30;
  for (int x = int(b.left + 0.45 * (b.right - b.left)); x < int(b.left + 0.7 * (b.right - b.left)); ++x) {
    const int64_t n = p.page.generated.bitmap.CountBlack(x, top, x + 1, bottom);
    if (n < least) least = int(n), cut = x;
  }
  p.page.generated.bitmap.FillRect(cut - 2, top, cut + 3, bottom, false);
  p.page.Encode();
  CRect blob;
  for (int x = cut + 3; x < int(b.right) && blob.IsRectEmpty(); ++x)
    for (int y = top; y < bottom; ++y)
      if (p.page.generated.bitmap.Black(x, y)) {
        blob = CRect(x, y, x + 1, y + 1);
        break;
      }
  CRect alone(blob.left, blob.top, blob.right + 1, blob.bottom + 1);
  ASSERT_TRUE(p.recognizer.GrowToGlyph(alone, 0));
  ASSERT_GE(alone.left, cut + 3);  // the p alone
  EXPECT_TRUE(p.recognizer.Recognise(blob, 0));
  ASSERT_EQ(p.Count(R::kMP), 1);
  EXPECT_EQ(p.Total(), 1);
  EXPECT_LE(p.recognizer.Symbol(R::kMP).GetItem(0)->rect.left, int(b.left) + 1);
}

TEST(SymbolRecognizer, ABlobTriedOrTakenBeforeIsRefused) {
  GlyphPage p({{"dynamicForte", 400}, {"dynamicMF", 600}});
  // Outside the glyph's reach: no glyph, remembered as tried.
  const CRect white(300, 320, 302, 322);
  EXPECT_FALSE(p.recognizer.Recognise(white, 0));
  EXPECT_FALSE(p.recognizer.Recognise(white, 0));
  EXPECT_EQ(p.recognizer.AlreadyTried(), 1);
  const CRect blob = p.Blob(0);
  EXPECT_TRUE(p.recognizer.Recognise(blob, 0));
  // Offered again on the same stave: the tried list refuses it; the item covers it on another.
  EXPECT_FALSE(p.recognizer.Recognise(blob, 0));
  EXPECT_EQ(p.recognizer.AlreadyTried(), 2);
  EXPECT_FALSE(p.recognizer.Recognise(blob, 1));
  EXPECT_EQ(p.Total(), 1);
  EXPECT_EQ(p.recognizer.Calls(), 5);
}

TEST(SymbolRecognizer, PedalSignsNeedTheNetAndTheSetting) {
  struct Case {
    const char* glyph;
    int netCode;
    bool setting;
    R::Kind kind;
    bool taken;
  };
  const Case cases[] = {
      {"keyboardPedalUp", 159, true, R::kStar, true},
      {"keyboardPedalUp", 158, true, R::kStar, false},  {"keyboardPedalUp", 159, false, R::kStar, false},
      {"keyboardPedalPed", 158, true, R::kPed, true},   {"keyboardPedalPed", 159, true, R::kPed, false},
      {"keyboardPedalPed", 158, false, R::kPed, false},
  };
  for (const Case& c : cases) {
    GlyphPage p({{c.glyph, 400}}, true);
    FixedPedalNet net(c.netCode);
    p.recognizer.SetPedalClassifier(&net);
    p.recognizer.SetPedalSigns(c.setting);
    EXPECT_EQ(p.recognizer.Recognise(p.Blob(0), 0), c.taken) << c.glyph << " " << c.netCode << " " << c.setting;
    EXPECT_EQ(p.Count(c.kind), c.taken ? 1 : 0) << c.glyph;
    EXPECT_EQ(p.Total(), p.Count(c.kind));
    if (!c.setting) {
      EXPECT_EQ(net.asked, 0);
    }
  }
}

TEST(SymbolRecognizer, MomentsOfAFilledSquareAndOfNothing) {
  MarkPage p;
  p.Fill(100, 100, 120, 120);
  p.Encode();
  const GlyphMeasures m = GlyphMeasures::Of(p.Runs(), CRect(100, 100, 120, 120));
  EXPECT_EQ(m.black, 400);
  // A centred square: only the first invariant, 2 x (n^2 - 1) / 12 / B^2 with B^2 = 200.
  EXPECT_EQ(m.invariants[0], int(2 * (400 - 1) / 12.0 / 200 * 1000));
  for (int k = 1; k < 6; ++k) EXPECT_EQ(m.invariants[size_t(k)], 0) << k;
  const GlyphMeasures none = GlyphMeasures::Of(p.Runs(), CRect(300, 300, 320, 320));
  EXPECT_EQ(none.black, 0);
  EXPECT_EQ(none.invariants[0], 0);
}

}  // namespace
}  // namespace cant::recog::test

namespace cant::recog::test {
namespace {

TEST(SymbolRecognizer, DynamicsInsideWordsOfTheTextPassGo) {
  GlyphPage p({});
  CLocPage& page = p.loc;
  page.dynamicP.AddRect(0, CRect(100, 100, 120, 130));
  page.dynamicP.AddRect(0, CRect(130, 100, 150, 130));
  page.dynamicPP.AddRect(0, CRect(300, 100, 340, 130));
  page.dynamicFP.AddRect(0, CRect(160, 100, 200, 130));
  page.dynamicMF.AddRect(0, CRect(500, 100, 540, 130));
  const auto word = [](const char* text, int left, int right) {
    CTextResult w;
    w.text = text;
    w.left = left, w.top = 95, w.right = right, w.bottom = 135;
    return w;
  };
  CTextLine line;
  // Two letters over both p's and the fp; two letters are too few for a pp; "mf" alone stays.
  line.words = {word("up", 95, 210), word("at", 290, 350), word("mf", 495, 545)};
  std::vector<CTextLine> lines = {line};
  page.SetTextLines(&lines);
  page.RemoveDynamicsInWords();
  EXPECT_EQ(page.dynamicP.GetCount(), 0);
  EXPECT_EQ(page.dynamicFP.GetCount(), 1);
  EXPECT_EQ(page.dynamicPP.GetCount(), 1);
  EXPECT_EQ(page.dynamicMF.GetCount(), 1);
  lines[0].words = {word("span", 290, 350)};
  page.RemoveDynamicsInWords();
  EXPECT_EQ(page.dynamicPP.GetCount(), 0);
}

}  // namespace
}  // namespace cant::recog::test
