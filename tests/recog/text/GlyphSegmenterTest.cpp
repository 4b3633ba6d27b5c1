#include <gtest/gtest.h>

#include "recog/text/GlyphSegmenter.h"

namespace {
void Rect(CImage& img, int x0, int y0, int w, int h) {
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) img.SetPixel(x, y, 1);
}
std::unique_ptr<CGlyphSegmenter> Segment(CImage img, std::vector<CBandRect> bands = {}) {
  auto seg = std::make_unique<CGlyphSegmenter>();
  seg->SetBands(bands);
  seg->SetImage(std::make_unique<CImage>(std::move(img)));
  seg->Run();
  return seg;
}
std::vector<CGlyphComponent> All(const std::unique_ptr<CGlyphSegmenter>& seg) {
  std::vector<CGlyphComponent> v;
  for (const auto& l : seg->Lines()) v.insert(v.end(), l->components.begin(), l->components.end());
  return v;
}
}  // namespace

TEST(GlyphSegmenter, SizeLimits) {
  struct Case { int w, h; bool kept; } cases[] = {
      {350, 250, true}, {351, 10, false}, {10, 251, false}, {2, 4, false}, {3, 3, true}};
  for (const Case& c : cases) {
    CImage img(400, 300);
    Rect(img, 5, 5, c.w, c.h);
    EXPECT_EQ(All(Segment(img)).size(), c.kept ? 1u : 0u) << c.w << "x" << c.h;
  }
  EXPECT_TRUE(Segment(CImage(50, 50))->Lines().empty());
}

TEST(GlyphSegmenter, CornersJoinAndInkBecomesClearBits) {
  CImage img(20, 20);
  Rect(img, 2, 2, 3, 3);
  Rect(img, 5, 5, 3, 3);  // touches the first only at a corner
  Rect(img, 17, 17, 3, 3);  // in the last column and row
  const auto comps = All(Segment(img));
  ASSERT_EQ(comps.size(), 2u);
  EXPECT_EQ(comps[0].width, 6);
  EXPECT_EQ(comps[0].pixelCount, 18);
  EXPECT_EQ(comps[0].image->GetPixel(0, 0), 0);
  EXPECT_EQ(comps[0].image->GetPixel(5, 0), 1);
}

TEST(GlyphSegmenter, UmlautPairAndLetter) {
  CImage img(60, 60);
  Rect(img, 10, 10, 4, 4);
  Rect(img, 18, 10, 4, 4);
  Rect(img, 8, 17, 16, 20);  // the letter below
  const auto comps = All(Segment(img));
  ASSERT_EQ(comps.size(), 2u);
  const CGlyphComponent& pair = comps[0].accentOffset == 0 ? comps[0] : comps[1];
  const CGlyphComponent& letter = comps[0].accentOffset == 0 ? comps[1] : comps[0];
  EXPECT_EQ(pair.accentOffset, 0);
  EXPECT_EQ(pair.width, 12);
  EXPECT_EQ(letter.accentOffset, 17 - 10);
}

TEST(GlyphSegmenter, DotOfIJoinsOnlyWhenDotLike) {
  for (const auto& [dotW, joined] : std::vector<std::pair<int, bool>>{{4, true}, {3, false}}) {
    CImage img(40, 60);
    const int dotH = dotW == 4 ? 4 : 6;  // 3 x 6: ratio 0.5
    Rect(img, 10, 14 - dotH, dotW, dotH);
    Rect(img, 10, 17, 4, 20);
    const auto comps = All(Segment(img));
    EXPECT_EQ(comps.size(), joined ? 1u : 2u) << dotW;
  }
}

TEST(GlyphSegmenter, BandsPassEveryBandAComponentLiesBelow) {
  CImage img(100, 200);
  Rect(img, 10, 5, 5, 5);
  Rect(img, 10, 150, 5, 5);  // below two bands, in the third
  const auto seg = Segment(img, {{0, 0, 100, 20}, {0, 40, 100, 60}, {0, 140, 100, 170}});
  EXPECT_EQ(All(seg).size(), 2u);
  const auto none = Segment(img, {{0, 0, 100, 20}});
  EXPECT_EQ(All(none).size(), 1u);
  const auto whole = Segment(img, {{0, 0, 100, 200}});
  EXPECT_EQ(All(whole).size(), 2u);
}

TEST(GlyphSegmenter, PeriodKeepsTheMidline) {
  CImage img(200, 60);
  for (int i = 0; i < 4; ++i) Rect(img, 10 + i * 15, 10, 10, 20);
  Rect(img, 72, 26, 4, 4);  // a period
  Rect(img, 85, 10, 10, 20);
  const auto seg = Segment(img);
  ASSERT_EQ(seg->Lines().size(), 1u);
  EXPECT_EQ(seg->Lines()[0]->components.size(), 6u);
  EXPECT_EQ(seg->Lines()[0]->components[4].width, 4);
}

// Two stacked dots become one colon when the paper between them is under about twice a dot's
// height; a rasterised colon may have its lower dot a row shorter than the upper one.
TEST(GlyphSegmenter, StackedDotsOfAColon) {
  struct Case {
    int upperH, lowerH, paperRows;
    bool joined;
  } cases[] = {
      {6, 6, 9, true}, {6, 5, 9, true}, {5, 6, 9, true}, {5, 5, 9, false}, {6, 6, 12, false},
  };
  for (const Case& c : cases) {
    CImage img(40, 60);
    Rect(img, 10, 10, 6, c.upperH);
    Rect(img, 10, 10 + c.upperH + c.paperRows, 6, c.lowerH);
    const auto comps = All(Segment(img));
    EXPECT_EQ(comps.size(), c.joined ? 1u : 2u) << c.upperH << " over " << c.lowerH << ", " << c.paperRows << " rows apart";
  }
}
