#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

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

// The components as a plain pixel flood fill finds them (8-connected, in the order of their
// first pixel, rows top to bottom), against the segmenter's first step, on random ink: specks,
// strokes that meet only far below their tops (a U, a W), pixels touching at corners, runs
// across byte edges and at the last column, blobs over the size limit.
TEST(GlyphSegmenter, ComponentsAsAFloodFillFindsThem) {
  struct Found {
    int x, y, w, h, pixels;
    std::vector<std::pair<int, int>> ink;  // in the component's box
  };
  const auto floodFill = [](CImage img) {
    std::vector<Found> out;
    const int W = img.Width(), H = img.Height();
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        if (!img.GetPixel(x, y)) continue;
        std::vector<std::pair<int, int>> todo{{x, y}}, ink;
        img.SetPixel(x, y, 0);
        while (!todo.empty()) {
          const auto [px, py] = todo.back();
          todo.pop_back();
          ink.emplace_back(px, py);
          for (int ny = py - 1; ny <= py + 1; ++ny)
            for (int nx = px - 1; nx <= px + 1; ++nx)
              if (img.GetPixel(nx, ny)) {
                img.SetPixel(nx, ny, 0);
                todo.emplace_back(nx, ny);
              }
        }
        int l = W, t = H, r = -1, b = -1;
        for (const auto& [px, py] : ink) {
          l = std::min(l, px), t = std::min(t, py), r = std::max(r, px), b = std::max(b, py);
        }
        if (r - l + 1 > 350 || b - t + 1 > 250) continue;
        Found f{l, t, r - l + 1, b - t + 1, static_cast<int>(ink.size()), {}};
        for (const auto& [px, py] : ink) f.ink.emplace_back(px - l, py - t);
        std::sort(f.ink.begin(), f.ink.end());
        out.push_back(std::move(f));
      }
    return out;
  };
  std::mt19937 random(7);
  struct Case {
    int width, height, density;  // ink in per mille
    bool strokes;
  } cases[] = {{37, 23, 80, false}, {64, 64, 300, false}, {129, 70, 520, false},
               {200, 120, 0, true},  {401, 300, 2, true},  {9, 300, 450, false}};
  for (const Case& c : cases) {
    CImage img(c.width, c.height);
    std::uniform_int_distribution<int> mille(0, 999);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        if (mille(random) < c.density) img.SetPixel(x, y, 1);
    if (c.strokes) {
      Rect(img, 3, 3, 2, 40);    // a U: its arms meet at the bottom
      Rect(img, 20, 3, 2, 40);
      Rect(img, 3, 43, 19, 2);
      Rect(img, 30, 3, 1, 30);   // a W of three arms
      Rect(img, 40, 3, 1, 30);
      Rect(img, 50, 3, 1, 30);
      Rect(img, 30, 33, 21, 1);
      for (int k = 0; k < 10; ++k) img.SetPixel(60 + k, 3 + k, 1);  // a diagonal of corners
      Rect(img, c.width - 9, 0, 9, 3);  // at the last column
      if (c.width > 360) Rect(img, 5, 60, 352, 4);  // over the size limit
    }
    const std::vector<Found> expected = floodFill(img);
    CGlyphSegmenter seg;
    seg.SetImage(std::make_unique<CImage>(img));
    seg.CollectComponents();
    const std::vector<CGlyphComponent>& got = seg.Components();
    ASSERT_EQ(got.size(), expected.size()) << c.width << " x " << c.height;
    for (size_t i = 0; i < got.size(); ++i) {
      const Found& e = expected[i];
      const CGlyphComponent& g = got[i];
      ASSERT_EQ(std::vector<int>({g.x, g.y, g.width, g.height, g.pixelCount}),
                std::vector<int>({e.x, e.y, e.w, e.h, e.pixels}))
          << "component " << i << " of the " << c.width << " x " << c.height << " page";
      std::vector<std::pair<int, int>> ink;
      for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
          if (!g.image->GetPixel(x, y)) ink.emplace_back(x, y);
      std::sort(ink.begin(), ink.end());
      ASSERT_EQ(ink, e.ink) << "component " << i;
    }
  }
}
