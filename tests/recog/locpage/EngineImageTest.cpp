// The engine's page in its packed 1-bit form (what every recognition thread hands its nets)
// answers exactly as the same page expanded to 8 bits, and engines starting together on
// several threads, sharing the nets' parsed tables, answer as one engine alone.
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "recog/driver/RecogBitmap.h"
#include "recog/nets/Duzirir.h"
#include "recog/nets/LearnedNet.h"
#include "recog/nets/VerScanner.h"

namespace {

using namespace duzirir;
using cant::recog::ExpandBitRow;
using cant::recog::PackedStride;

// A page with note-like blobs and strokes, packed bottom row first (a set bit paper), with
// the row padding set, and the same page as 8-bit grey, top row first (0 ink).
struct TwoForms {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bits;
  ImagePtr grey, packed;
};

TwoForms MakePage(int width, int height, unsigned seed) {
  TwoForms f;
  f.width = width;
  f.height = height;
  f.stride = PackedStride(width);
  f.bits.assign(size_t(f.stride) * size_t(height), 0xFF);
  std::mt19937 rng(seed);
  auto ink = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    f.bits[size_t(height - 1 - y) * size_t(f.stride) + size_t(x >> 3)] &= uint8_t(~(0x80 >> (x & 7)));
  };
  for (int k = 0; k < 60; ++k) {  // heads: filled ellipses
    const int cx = int(rng() % unsigned(width)), cy = int(rng() % unsigned(height));
    for (int y = -6; y <= 6; ++y)
      for (int x = -9; x <= 9; ++x)
        if (x * x * 36 + y * y * 81 <= 36 * 81) ink(cx + x, cy + y);
  }
  for (int k = 0; k < 40; ++k) {  // stems and lines
    const int x0 = int(rng() % unsigned(width)), y0 = int(rng() % unsigned(height));
    if (k % 2)
      for (int y = 0; y < 70; ++y) ink(x0, y0 + y), ink(x0 + 1, y0 + y);
    else
      for (int x = 0; x < 120; ++x) ink(x0 + x, y0);
  }
  for (int k = 0; k < 400; ++k) ink(int(rng() % unsigned(width)), int(rng() % unsigned(height)));  // specks
  f.grey = boost::make_shared<Image>(width, height, 255);
  for (int y = 0; y < height; ++y)
    ExpandBitRow(f.bits.data() + size_t(height - 1 - y) * size_t(f.stride), width,
                 f.grey->pixels.data() + size_t(y) * size_t(width));
  f.packed = boost::make_shared<Image>();
  f.packed->width = width;
  f.packed->height = height;
  f.packed->bits = f.bits.data();
  f.packed->bitsStride = f.stride;
  f.packed->bitsBottomUp = true;
  return f;
}

struct Box {
  int x, y, w, h;
};

// Inside, at every bit offset, across each edge, off the page, enlarged and shrunk.
std::vector<Box> Boxes(int width, int height) {
  std::vector<Box> boxes;
  for (int dx = 0; dx < 9; ++dx) boxes.push_back({40 + dx, 50, 29, 29});
  const Box more[] = {{-5, 10, 29, 29},          {width - 20, 30, 29, 29}, {15, -7, 29, 29},
                      {25, height - 11, 29, 29}, {-40, -40, 29, 29},        {width + 3, 5, 10, 10},
                      {101, 77, 9, 14},          {13, 64, 17, 61},          {203, 145, 75, 40},
                      {width - 63, height - 90, 80, 120}, {7, 9, 1, 1}, {33, 44, 0, 5}};
  boxes.insert(boxes.end(), std::begin(more), std::end(more));
  return boxes;
}

TEST(EngineImage, PackedPageReadsAsItsEightBitForm) {
  for (const int width : {333, 320, 257}) {
    const TwoForms f = MakePage(width, 271, unsigned(width));
    const Image& packed = *f.packed;  // the engine reads through a const image
    const Image& grey = *f.grey;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) ASSERT_EQ(packed.At(x, y), grey.At(x, y)) << x << "," << y;
    for (const Box& b : Boxes(f.width, f.height)) {
      EXPECT_EQ(NormaliseBoxPixels(*f.packed, b.x, b.y, b.w, b.h), NormaliseBoxPixels(*f.grey, b.x, b.y, b.w, b.h))
          << width << ": " << b.x << "," << b.y << " " << b.w << "x" << b.h;
    }
    // The scanner reads the packed form a byte at a time: rectangles at every bit offset and
    // across the edges, and the whole page, find the same objects.
    std::vector<Box> rects = Boxes(f.width, f.height);
    rects.push_back({20, 15, 150, 120});
    rects.push_back({0, 0, 0, 0});
    for (const Box& b : rects) {
      VerScanner a(f.grey, b.x, b.y, b.w, b.h), p(f.packed, b.x, b.y, b.w, b.h);
      a.Run();
      p.Run();
      const VerObjectList oa = a.TakeObjects(), op = p.TakeObjects();
      ASSERT_EQ(oa.size(), op.size()) << width << ": " << b.x << "," << b.y << " " << b.w << "x" << b.h;
      for (size_t k = 0; k < oa.size(); ++k) EXPECT_EQ(oa[k]->columns, op[k]->columns);
    }
  }
}

// What one engine answers for every box through the nets the stem pass asks.
std::vector<SymbolData> Answers(Duzirir& engine, const TwoForms& f) {
  std::vector<SymbolData> out;
  for (const Box& b : Boxes(f.width, f.height)) {
    out.push_back(engine.ClassifyStemNoteOnLine(b.x, b.y, b.w, b.h));
    out.push_back(engine.ClassifyStemNoteInSpace(b.x, b.y, b.w, b.h));
    out.push_back(engine.ClassifyStemMiddle(b.x, b.y, b.w, b.h));
    out.push_back(engine.ClassifyFlag(b.x, b.y, b.w, b.h));
    out.push_back(engine.ClassifyRest(b.x, b.y, b.w, b.h));
  }
  return out;
}

void ExpectSame(const std::vector<SymbolData>& a, const std::vector<SymbolData>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].label, b[k].label) << k;
    EXPECT_EQ(a[k].score, b[k].score) << k;
    EXPECT_EQ(a[k].x, b[k].x) << k;
    EXPECT_EQ(a[k].width, b[k].width) << k;
  }
}

TEST(EngineImage, NetsAnswerTheSameOnBothFormsAndOnEveryThread) {
  const TwoForms f = MakePage(333, 271, 7);
  Duzirir alone;
  alone.LoadNets();
  alone.SetPageImage(f.grey);
  const std::vector<SymbolData> expected = Answers(alone, f);
  alone.SetPageImage(f.packed);
  ExpectSame(Answers(alone, f), expected);

  // Engines made and loaded on eight threads at once, each asking on the packed page.
  constexpr int kThreads = 8;
  std::vector<std::vector<SymbolData>> got(kThreads);
  std::vector<std::thread> pool;
  for (int t = 0; t < kThreads; ++t)
    pool.emplace_back([&, t] {
      Duzirir engine;
      engine.LoadNets();
      engine.SetPageImage(t % 2 ? f.packed : f.grey);
      got[size_t(t)] = Answers(engine, f);
    });
  for (std::thread& t : pool) t.join();
  for (int t = 0; t < kThreads; ++t) ExpectSame(got[size_t(t)], expected);
}

}  // namespace
