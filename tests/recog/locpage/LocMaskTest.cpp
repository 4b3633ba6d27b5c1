#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "StaveTableMaker.h"
#include "recog/driver/RunLengths.h"
#include "recog/locpage/LocMask.h"

namespace cant::recog {
namespace {

// A packed white page of the given size.
struct Page {
  Page(int w, int h) : bytes(static_cast<size_t>(PackedStride(w) * h), 0xFF) {
    image.bits = bytes.data();
    image.width = w;
    image.height = h;
    image.stride = PackedStride(w);
  }
  uint8_t* Row(int y) { return bytes.data() + static_cast<size_t>(image.height - 1 - y) * image.stride; }
  bool Black(int x, int y) { return !(Row(y)[x >> 3] & (0x80 >> (x & 7))); }
  void DrawLines(const RecogStaveTable& t) {
    for (int s = 0; s < t.staveCount; ++s) {
      const RecogStaveRecord& r = t.staves[s];
      for (int j = 0; j < 5; ++j)
        for (int x = r.samples[0].x; x < r.samples[r.sampleCount - 1].x; ++x)
          Row(r.samples[0].lineY[j])[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
  }
  std::vector<uint8_t> bytes;
  LocPageImage image;
};

TEST(LocMask, SpansTouchOnlyTheirBits) {
  Page page(64, 4);
  CLocMask mask(nullptr);
  RecogStaveTable none;
  mask.Build(&page.image, none, 3);
  struct Case {
    int x0, x1;
    std::vector<uint8_t> row;  // first three bytes after clearing the span on a white row
  };
  const Case cases[] = {
      {2, 5, {0xC7, 0xFF, 0xFF}},    // inside one byte
      {0, 8, {0x00, 0xFF, 0xFF}},    // ends on a byte boundary: next byte untouched
      {6, 18, {0xFC, 0x00, 0x3F}},   // first and last byte masked, middle whole
      {-5, 3, {0x1F, 0xFF, 0xFF}},   // clipped to the page
      {7, 7, {0xFF, 0xFF, 0xFF}},    // empty
  };
  for (const Case& c : cases) {
    std::fill(page.bytes.begin(), page.bytes.end(), 0xFF);
    mask.ClearSpan(1, c.x0, c.x1);
    EXPECT_EQ(std::vector<uint8_t>(page.Row(1), page.Row(1) + 3), c.row) << c.x0 << ".." << c.x1;
    EXPECT_EQ(page.Row(0)[0], 0xFF);
    // Setting the same span on a black row gives the complement.
    std::fill(page.bytes.begin(), page.bytes.end(), 0x00);
    mask.SetSpan(1, c.x0, c.x1);
    for (size_t b = 0; b < 3; ++b) EXPECT_EQ(page.Row(1)[b], static_cast<uint8_t>(~c.row[b]));
  }
  // Rows and columns outside the page are ignored; a span past the right edge is clipped.
  std::fill(page.bytes.begin(), page.bytes.end(), 0x00);
  mask.SetSpan(-1, 0, 64);
  mask.SetSpan(4, 0, 64);
  mask.FillRowSpan(2, 60, 1000);
  EXPECT_EQ(page.Row(2)[7], 0x0F);
  for (int y = 0; y < 4; ++y)
    if (y != 2) {
      EXPECT_EQ(page.Row(y)[7], 0x00);
    }
}

TEST(LocMask, FillBoxWithNoAreaChangesNothing) {
  Page page(32, 8);
  std::fill(page.bytes.begin(), page.bytes.end(), 0x00);
  CLocMask mask(nullptr);
  RecogStaveTable none;
  mask.Build(&page.image, none, 3);
  const std::vector<uint8_t> before = page.bytes;
  mask.FillBox(CRect(5, 2, 5, 6));
  mask.FillBox(CRect(5, 2, 9, 2));
  EXPECT_EQ(page.bytes, before);
  mask.FillBox(CRect(5, 2, 9, 4));
  EXPECT_FALSE(page.Black(5, 2));
  EXPECT_FALSE(page.Black(8, 3));
  EXPECT_TRUE(page.Black(9, 3));
  EXPECT_TRUE(page.Black(5, 4));
}

// A page of both colours (padding bits included), the same every time.
void FillPattern(std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
}

// Sets (or clears) one pixel of a page, as the reference for the mask's row operations.
void PutPixel(Page& page, int x, int y, bool white) {
  uint8_t& byte = page.Row(y)[x >> 3];
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  byte = white ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

// Boxes filled over the lines against the same done pixel by pixel and row by row: every bit
// inside the box (clipped to the page) is set, no other bit changes.
TEST(LocMask, CoveredBoxesMatchPixelByPixel) {
  const int w = 77, h = 41;
  const CRect cases[] = {
      CRect(3, 2, 6, 9),        // inside one byte
      CRect(8, 0, 16, 5),       // one whole byte, top row
      CRect(5, 10, 30, 12),     // partial first and last byte, whole ones between
      CRect(7, 3, 17, 4),       // two bytes, none whole between
      CRect(-9, -4, 12, 3),     // clipped left and top
      CRect(60, 35, 200, 90),   // clipped right and bottom (the stride's padding untouched)
      CRect(70, 20, 77, 21),    // ends on the page's last column
      CRect(20, 5, 20, 9),      // no width
      CRect(20, 9, 30, 9),      // no height
      CRect(-10, 5, 0, 9),      // left of the page
      CRect(77, 5, 90, 9),      // right of the page
  };
  RecogStaveTable none;
  for (const CRect& box : cases) {
    Page expected(w, h);
    FillPattern(expected.bytes);
    for (int y = std::max(box.top, 0); y < std::min(box.bottom, h); ++y)
      for (int x = std::max(box.left, 0); x < std::min(box.right, w); ++x) PutPixel(expected, x, y, true);
    Page page(w, h), rows(w, h);
    FillPattern(page.bytes);
    FillPattern(rows.bytes);
    CLocMask mask(nullptr), spans(nullptr);
    mask.Build(&page.image, none, 3);
    spans.Build(&rows.image, none, 3);
    mask.SetCoverLines(true);
    spans.SetCoverLines(true);
    mask.FillBox(box);
    for (int y = box.top; y < box.bottom; ++y) spans.FillRowSpan(y, box.left, box.right);
    EXPECT_EQ(page.bytes, expected.bytes) << box.left << "," << box.top << " .. " << box.right << "," << box.bottom;
    EXPECT_EQ(rows.bytes, expected.bytes) << box.left << "," << box.top << " .. " << box.right << "," << box.bottom;
  }
}

// Drawing the lines back clears every pixel of every line box (right edge excluded, bottom
// row included), clipped to the page, and nothing else.
TEST(LocMask, RestoredLinesMatchPixelByPixel) {
  const int w = 203, h = 97;
  struct Case {
    int x0, x1, top, spacing, samples, thickness;
  };
  const Case cases[] = {
      {10, 190, 20, 8, 3, 3},    // thin lines, two segments
      {3, 201, 30, 12, 4, 25},   // thick lines (a margin above and below)
      {-20, 250, 70, 9, 2, 30},  // past the page's sides and bottom
      {20, 120, -6, 10, 2, 20},  // above the page
  };
  for (const Case& c : cases) {
    RecogStaveTable t;
    test::AddStave(t, c.x0, c.x1, c.top, c.spacing, false, c.samples, c.thickness);
    Page page(w, h), expected(w, h);
    FillPattern(page.bytes);
    FillPattern(expected.bytes);
    CLocMask mask(nullptr);
    mask.Build(&page.image, t, 3);
    ASSERT_FALSE(mask.LineBoxes().empty());
    for (const CRect& b : mask.LineBoxes())
      for (int y = std::max(b.top, 0); y <= std::min(b.bottom, h - 1); ++y)
        for (int x = std::max(b.left, 0); x < std::min(b.right, w); ++x) PutPixel(expected, x, y, false);
    mask.RestoreLines();
    EXPECT_EQ(page.bytes, expected.bytes) << c.x0 << ".." << c.x1 << " at " << c.top;
  }
}

// Exchanging only the bytes the mask wrote leaves both pages as exchanging them whole does,
// whatever wrote them (boxes over the lines or trimmed at them, lines drawn back, spans and
// boxes copied from another page), in the last block of rows too, after exchanges back and
// forth with writes between, and when the image was put aside meanwhile.
TEST(LocMask, SwappingTheWrittenBytesEqualsSwappingTheWholePage) {
  const int w = 301, h = 93;  // (rows not a whole number of blocks)
  RecogStaveTable t;
  test::AddStave(t, 20, 280, 15, 10, false, 3, 3);
  test::AddStave(t, 20, 280, 70, 4, false, 2, 3);
  std::vector<uint8_t> other(static_cast<size_t>(PackedStride(w) * h));
  for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>(i * 91 + 7);
  using Step = std::function<void(CLocMask&)>;
  struct Case {
    const char* name;
    std::vector<Step> steps;  // run between building the mask and the exchange
  };
  const Step cover = [](CLocMask& m) { m.SetCoverLines(true); };
  const Case cases[] = {
      {"nothing written", {}},
      {"boxes over the lines", {cover, [](CLocMask& m) { m.FillBox(CRect(5, 3, 40, 30)); },
                                [](CLocMask& m) { m.FillBox(CRect(200, 60, 320, 100)); }}},
      {"trimmed at the lines, lines back", {[](CLocMask& m) { m.FillBox(CRect(30, 10, 150, 60)); },
                                            [](CLocMask& m) { m.RestoreLines(); }}},
      {"copied spans and boxes", {[&](CLocMask& m) { m.CopyBox(CRect(100, 0, 180, 12), other.data()); },
                                  [&](CLocMask& m) { m.CopySpan(92, 0, 301, other.data()); },
                                  [](CLocMask& m) { m.ClearSpan(47, 290, 300); }}},
      {"a band", {[](CLocMask& m) { m.FillBand(40, 20, 30, 200, 50, 62); }}},
  };
  for (const Case& c : cases) {
    for (int exchanges = 1; exchanges <= 3; ++exchanges) {
      Page page(w, h);
      FillPattern(page.bytes);
      page.DrawLines(t);
      CLocMask mask(nullptr);
      mask.Build(&page.image, t, 3);
      std::vector<uint8_t> saved = mask.CopyImage();
      for (const Step& step : c.steps) step(mask);
      std::vector<uint8_t> wholeImage = page.bytes, wholeSaved = saved;
      for (int k = 0; k < exchanges; ++k) {
        std::swap_ranges(wholeSaved.begin(), wholeSaved.end(), wholeImage.begin());
        mask.SwapChangedBytes(saved);
        if (k == 0 && exchanges == 3) {
          // A write between exchanges (into the unmasked page now in the image).
          mask.SetCoverLines(true);
          mask.FillBox(CRect(250, 80, 260, 93));
          CLocMask reference(nullptr);
          LocPageImage copy{wholeImage.data(), w, h, PackedStride(w)};
          reference.Build(&copy, t, 3);
          reference.SetCoverLines(true);
          reference.FillBox(CRect(250, 80, 260, 93));
        }
      }
      EXPECT_EQ(page.bytes, wholeImage) << c.name << ", " << exchanges << " exchanges";
      EXPECT_EQ(saved, wholeSaved) << c.name << ", " << exchanges << " exchanges";
    }
  }
  // Bits put into the image meanwhile: the whole page is exchanged.
  Page page(w, h);
  FillPattern(page.bytes);
  CLocMask mask(nullptr);
  mask.Build(&page.image, t, 3);
  std::vector<uint8_t> elsewhere = other;
  uint8_t* own = mask.SwapImage(elsewhere.data());
  mask.SwapImage(own);
  std::vector<uint8_t> wholeImage = page.bytes, wholeSaved = other;
  std::swap_ranges(wholeSaved.begin(), wholeSaved.end(), wholeImage.begin());
  mask.SwapChangedBytes(other);
  EXPECT_EQ(page.bytes, wholeImage);
  EXPECT_EQ(other, wholeSaved);
}

TEST(LocMask, LineBoxesFollowTheStaveSamples) {
  Page page(800, 300);
  RecogStaveTable t;
  test::AddStave(t, 100, 420, 50, 12, false, 3, 3);   // two segments, thickness below 10
  test::AddStave(t, 100, 420, 200, 12, false, 1, 3);  // one sample: no boxes
  t.staves[0].samples[1].lineY[0] += 8;               // the top line bends
  CLocMask mask(nullptr);
  mask.Build(&page.image, t, 3);
  ASSERT_EQ(mask.LineBoxes().size(), 5u * 8u * 2u);
  const CRect& first = mask.LineBoxes()[0];
  EXPECT_EQ(first.left, 100);
  EXPECT_EQ(first.right, 120);
  EXPECT_EQ(first.top, 50);  // no margin below thickness 10
  EXPECT_EQ(first.bottom, 51);
  EXPECT_EQ(mask.ChunkWidth(), 18);
  test::AddStave(t, 100, 420, 100, 12, false, 2, 25);
  mask.Build(&page.image, t, 3);
  ASSERT_EQ(mask.LineBoxes().size(), 5u * 8u * 3u);
  const CRect& thick = mask.LineBoxes()[80];
  EXPECT_EQ(thick.top, 98);
  EXPECT_EQ(thick.bottom, 102);
}

TEST(LocMask, ErasingStopsAtLinesUnlessCoveredAndRestoreDrawsThemBack) {
  Page page(600, 200);
  RecogStaveTable t;
  test::AddStave(t, 50, 550, 40, 16, false, 4, 3);
  page.DrawLines(t);
  // A note-like blot over the second line.
  for (int y = 50; y < 64; ++y)
    for (int x = 200; x < 214; ++x) page.Row(y)[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
  CLocMask mask(nullptr);
  mask.Build(&page.image, t, 3);
  mask.FillBox(CRect(200, 50, 214, 64));
  EXPECT_TRUE(page.Black(205, 56));
  EXPECT_FALSE(page.Black(205, 55));
  EXPECT_FALSE(page.Black(205, 60));
  mask.SetCoverLines(true);
  mask.FillBox(CRect(0, 0, 600, 200));
  EXPECT_FALSE(page.Black(205, 56));
  mask.RestoreLines();
  for (int j = 0; j < 5; ++j)
    for (int x = 50; x < 550; ++x) ASSERT_TRUE(page.Black(x, 40 + 16 * j)) << x << "," << j;
  EXPECT_FALSE(page.Black(205, 60));
}

bool SameTable(const RecogRunTable& a, const RecogRunTable& b) {
  if (a.LineCount() != b.LineCount() || a.WordsUsed() != b.WordsUsed()) return false;
  for (int n = 0; n < a.LineCount(); ++n) {
    const uint16_t* ra = a.Record(n);
    const uint16_t* rb = b.Record(n);
    if (ra - a.Record(0) != rb - b.Record(0)) return false;
    if (!std::equal(ra, ra + ra[0], rb)) return false;
  }
  return true;
}

// The masked page's run tables, encoded when first read, against the same tables encoded at
// once from the bits they were asked for, whatever the mask does in between.
TEST(LocMask, TablesEncodedWhenAskedEqualThoseEncodedAtOnce) {
  enum class Then { Read, WriteThenRead, SwapImage, SwapBack, EncodedThenAskedAgainThenSwapBack, Release };
  enum class Expect { Masked, Unmasked, MaskedTwice, None };
  struct Case {
    const char* name;
    Then then;
    Expect tables;  // the bits the tables must describe afterwards
  };
  const Case cases[] = {
      {"read", Then::Read, Expect::Masked},
      {"a write first encodes the bits asked for", Then::WriteThenRead, Expect::Masked},
      {"the image swapped", Then::SwapImage, Expect::Masked},
      {"the unmasked bits put back: the earlier tables stand", Then::SwapBack, Expect::Unmasked},
      {"encoded once, asked again, then put back", Then::EncodedThenAskedAgainThenSwapBack, Expect::MaskedTwice},
      {"released", Then::Release, Expect::None},
  };
  const int w = 300, h = 140;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page page(w, h);
    uint32_t seed = 12345;
    for (uint8_t& b : page.bytes) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>((seed >> 16) | (seed >> 24));  // mostly white, some ink
    }
    RecogStaveTable t;
    test::AddStave(t, 20, 280, 30, 10, false);
    page.DrawLines(t);
    const std::vector<uint8_t> unmasked = page.bytes;
    RecogPageFormat format{w, h, PackedStride(w), PackedStride(w) * h, 1};
    int16_t sixth = 50, sixtyFourth = 4;
    CRecogRunLengths runs(&format, &sixth, &sixtyFourth);
    ASSERT_TRUE(runs.EncodePage(format, page.bytes.data()));
    CLocMask mask(&runs);
    mask.Build(&page.image, t, 3);
    std::vector<uint8_t> copy = mask.CopyImage();
    mask.SetCoverLines(true);
    mask.FillBox(CRect(40, 10, 90, 120));
    mask.FillBand(150, 20, 60, 220, 50, 100);
    mask.RestoreLines();
    const std::vector<uint8_t> masked = page.bytes;
    mask.RebuildWhenAsked();
    EXPECT_TRUE(runs.Pending());
    std::vector<uint8_t> maskedTwice;
    switch (c.then) {
      case Then::Read: EXPECT_TRUE(runs.Settle()); break;
      case Then::WriteThenRead:
        mask.FillBox(CRect(100, 0, 140, 140));
        EXPECT_FALSE(runs.Pending());
        break;
      case Then::SwapImage:
        mask.SwapImage(copy.data());
        EXPECT_FALSE(runs.Pending());
        break;
      case Then::SwapBack: mask.SwapChangedBytes(copy); break;
      case Then::EncodedThenAskedAgainThenSwapBack:
        ASSERT_TRUE(runs.Settle());
        mask.FillBox(CRect(100, 0, 140, 140));
        maskedTwice = page.bytes;
        mask.RebuildWhenAsked();
        mask.SwapChangedBytes(copy);
        break;
      case Then::Release: runs.Release(); break;
    }
    EXPECT_FALSE(runs.Pending());
    if (c.then == Then::SwapBack || c.then == Then::EncodedThenAskedAgainThenSwapBack) {
      EXPECT_EQ(page.bytes, unmasked);
    }
    if (c.tables == Expect::None) {
      EXPECT_FALSE(runs.HasTables());
      continue;
    }
    std::vector<uint8_t> bits = c.tables == Expect::Masked     ? masked
                                : c.tables == Expect::Unmasked ? unmasked
                                                               : maskedTwice;
    CRecogRunLengths atOnce(&format, &sixth, &sixtyFourth);
    ASSERT_TRUE(atOnce.EncodeRowsAndColumns(format, bits.data()));
    EXPECT_TRUE(SameTable(runs.Rows(), atOnce.Rows()));
    EXPECT_TRUE(SameTable(runs.Columns(), atOnce.Columns()));
  }
}

TEST(LocMask, SwapImageTwiceRestoresAndRebuildReadsTheEditedBits) {
  Page page(128, 64);
  RecogStaveTable t;
  test::AddStave(t, 10, 110, 10, 8, false);
  page.DrawLines(t);
  RecogPageFormat format{128, 64, PackedStride(128), PackedStride(128) * 64, 1};
  int16_t sixth = 50, sixtyFourth = 4;
  CRecogRunLengths runs(&format, &sixth, &sixtyFourth);
  CLocMask mask(&runs);
  mask.Build(&page.image, t, 3);
  std::vector<uint8_t> copy = mask.CopyImage();
  ASSERT_EQ(copy, page.bytes);
  mask.SetCoverLines(true);
  mask.FillBox(CRect(0, 0, 60, 64));
  ASSERT_TRUE(mask.Rebuild());
  EXPECT_EQ(RecogRunTable::BlackCount(runs.Rows().Record(10)), 50);
  uint8_t* old = mask.SwapImage(copy.data());
  EXPECT_EQ(page.image.bits, copy.data());
  ASSERT_TRUE(mask.Rebuild());
  EXPECT_EQ(RecogRunTable::BlackCount(runs.Rows().Record(10)), 100);
  EXPECT_EQ(mask.SwapImage(old), copy.data());
  EXPECT_EQ(page.image.bits, page.bytes.data());
}

}  // namespace
}  // namespace cant::recog
