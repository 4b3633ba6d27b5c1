// The symbol stage's order of the sign passes on a generated page through the real job: the
// clef and key of every stave start before any stem pass, the system vote on the time after
// them, the bars, the page-wide key recognisers and the time localiser after the stem passes;
// what the key search reports at a stave start becomes the page's key signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "MemoryPageItem.h"
#include "MusicFontTest.h"
#include "recog/driver/PageContext.h"
#include "recog/driver/RecogBitmap.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StaveSignPasses.h"
#include "support/TestEnv.h"
#include "support/pages/PageGenerator.h"

namespace cant::recog {
namespace {

// Where the passes write the calls, and the key the search answers on stave 0 (read at each
// call: a thread keeps its passes from job to job).
std::vector<std::string>* g_calls = nullptr;
int g_key = 0;

// Records the order of the calls.
struct OrderPasses : ILocStavePasses {
  void Log(const std::string& s) {
    if (g_calls) g_calls->push_back(s);
  }
  int FindStartClef(const RecogStaveRecord& stave, int staveIndex, CRect& box) override {
    Log("clef " + std::to_string(staveIndex));
    // A treble clef at the stave's left end, a stave height tall.
    const int h = 4 * std::max(1, stave.lineSpacing);
    box = CRect(stave.left + 4, stave.samples[0].lineY[0] - h / 4, stave.left + 4 + h / 2, stave.samples[0].lineY[0] + h);
    return 1;
  }
  void FindStartKeySignature(const RecogStaveRecord&, int staveIndex, LocStaveStart& start) override {
    Log("key " + std::to_string(staveIndex));
    if (staveIndex != 0 || g_key == 0) return;
    start.key = g_key;
    // Three signs after the clef, the fourth box where the key ends.
    int x = start.clefBox.right + 4;
    for (int i = 0; i < 4; ++i, x += 14) start.keyBoxes[static_cast<size_t>(i)] = ShortRect{int16_t(x), int16_t(start.clefBox.top), int16_t(i < 3 ? x + 10 : x), int16_t(start.clefBox.bottom)};
  }
  void VoteStartTimeSignatures(CLocPage&, std::span<const LocStaveStart> starts) override {
    Log("vote " + std::to_string(starts.size()));
  }
  void RunStemPass(CLocPage&, CLocStave&, int index) override { Log("stems " + std::to_string(index)); }
  void ScanBars(CLocPage&, std::span<const LocStaveStart>) override { Log("bars"); }
  void RecognizeKeySignatures(CLocPage&) override { Log("keys"); }
  void LocaliseTimeSignatures(CLocPage&) override { Log("times"); }
};

std::unique_ptr<ILocStavePasses> MakeOrderPasses() { return std::make_unique<OrderPasses>(); }

using SymbolStageOrder = test::MusicFontTest;

TEST_F(SymbolStageOrder, StaveStartsComeBeforeTheStemsAndTheBarsAfter) {
  struct Case {
    const char* what;
    int key;
    int kind;   // the score's accidental kind of the key signature (0: none expected)
    int count;
  };
  const Case cases[] = {
      {"three flats", 0x203, 32, 3},
      {"three sharps", 0x103, 128, 3},
      {"no key", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    auto page = pages::GeneratePage(pages::RandomPageSpec(2, 300), *font_, &err);
    ASSERT_TRUE(page) << err;
    test::MemoryPageItem item(page->bitmap, 300, 1);
    std::vector<std::string> calls;
    g_calls = &calls;
    g_key = c.key;
    RecogJobOptions options;
    options.maxPageWidth = 8.27;
    options.maxPageHeight = 11.69;
    options.makeStavePasses = MakeOrderPasses;
    RecogObjectIdCounter ids{0};
    std::vector<RecogJobPageResult> results = RunRecognitionJob({&item}, options, ids);
    g_calls = nullptr;
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].score);
    ASSERT_FALSE(calls.empty());

    const auto first = [&](const std::string& prefix) {
      return std::find_if(calls.begin(), calls.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }) -
             calls.begin();
    };
    const auto last = [&](const std::string& prefix) {
      std::ptrdiff_t at = -1;
      for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].rfind(prefix, 0) == 0) at = static_cast<std::ptrdiff_t>(i);
      return at;
    };
    const int staves = static_cast<int>(std::count_if(calls.begin(), calls.end(), [](const std::string& s) {
      return s.rfind("clef ", 0) == 0;
    }));
    ASSERT_GT(staves, 0);
    // Every stave's clef, then its key, all before the vote; the vote sees every stave.
    EXPECT_EQ(calls[0], "clef 0");
    EXPECT_EQ(calls[1], "key 0");
    EXPECT_LT(last("key "), first("vote"));
    EXPECT_EQ(calls[static_cast<size_t>(first("vote"))], "vote " + std::to_string(staves));
    // The stems after the vote; the bars, the page-wide keys and the times after the stems.
    const auto stems = first("stems");
    ASSERT_LT(stems, static_cast<std::ptrdiff_t>(calls.size()));
    EXPECT_LT(first("vote"), stems);
    EXPECT_LT(last("stems"), first("bars"));
    EXPECT_LT(first("bars"), first("keys"));
    EXPECT_LT(first("keys"), first("times"));
    EXPECT_EQ(last("times"), static_cast<std::ptrdiff_t>(calls.size()) - 1);

    // The key result becomes the first stave's key signature: flats (0x200) or sharps.
    int keys = 0, clefs = 0;
    for (const auto& p : results[0].score->chunks) {
      if (p.chunk.kind == RecogChunkKind::KeySignature) {
        ++keys;
        EXPECT_EQ(p.row, 0);
        EXPECT_EQ(p.chunk.value, c.kind);
        EXPECT_EQ(p.chunk.count, c.count);
      }
      if (p.chunk.kind == RecogChunkKind::Clef) ++clefs;
    }
    EXPECT_EQ(keys, c.key ? 1 : 0);
    EXPECT_GT(clefs, 0);
  }
}

// A white page of packed rows (bottom-up, a clear bit for ink) to draw strokes on, and the
// vertical strokes found on it between rows 50 and 150, runs 20 to 80 long.
class StrokePage {
 public:
  StrokePage(int width, int height) : width_(width), height_(height), stride_(PackedStride(width)) {
    bits_.assign(size_t(stride_) * height, 0xFF);
  }
  void Set(int x, int y, bool black) {
    uint8_t& byte = bits_[size_t(height_ - 1 - y) * stride_ + (x >> 3)];
    const uint8_t bit = uint8_t(0x80 >> (x & 7));
    byte = black ? uint8_t(byte & ~bit) : uint8_t(byte | bit);
  }
  void Ink(int l, int t, int r, int b) {
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) Set(x, y, true);
  }
  // The page's run tables; false when they could not be made.
  bool Encode() {
    ctx_.pageFormat = RecogPageFormat{width_, height_, stride_, stride_ * height_, 1};
    return ctx_.runLengths.EncodePage(ctx_.pageFormat, bits_.data());
  }
  std::vector<ShortRect> Strokes(int left, int right, int top = 50, int bottom = 150, size_t limit = SIZE_MAX) const {
    return CStaveSignPasses::FindVerticalStrokes(ctx_.runLengths, left, right, top, bottom, 20, 80, limit);
  }
  std::vector<ShortRect> Strokes() const { return Strokes(0, width_); }

 private:
  int width_, height_, stride_;
  std::vector<uint8_t> bits_;
  CRecogPageContext ctx_;
};

struct StrokeBox {
  int left, top, right, bottom;
};

void ExpectStrokes(const std::vector<ShortRect>& strokes, std::initializer_list<StrokeBox> want) {
  ASSERT_EQ(strokes.size(), want.size());
  size_t i = 0;
  for (const StrokeBox& w : want) {
    EXPECT_EQ(strokes[i].left, w.left) << i;
    EXPECT_EQ(strokes[i].top, w.top) << i;
    EXPECT_EQ(strokes[i].right, w.right) << i;
    EXPECT_EQ(strokes[i].bottom, w.bottom) << i;
    ++i;
  }
}

// The strokes a natural after a barline is read from: short vertical runs of neighbouring
// columns, left to right; longer and shorter runs and ink outside the rows are not strokes.
TEST(StaveSignPasses, VerticalStrokesAfterABarline) {
  StrokePage page(300, 200);
  page.Ink(40, 60, 43, 110);   // a natural's left stroke
  page.Ink(52, 70, 55, 120);   // its right stroke, lower
  page.Ink(45, 80, 52, 84);    // a bar between them (too short to be a stroke)
  page.Ink(100, 20, 102, 180); // a barline: too long
  page.Ink(150, 90, 152, 95);  // a speck: too short
  page.Ink(200, 2, 203, 40);   // a stroke above the rows searched
  page.Ink(250, 60, 252, 100); // two strokes touching side by side are one
  page.Ink(252, 70, 254, 110);
  ASSERT_TRUE(page.Encode());
  ExpectStrokes(page.Strokes(), {{40, 60, 43, 110}, {52, 70, 55, 120}, {250, 60, 254, 110}});
  // Columns beyond the page, and a limit.
  EXPECT_EQ(page.Strokes(280, 900, 0, 200).size(), 0u);
  EXPECT_EQ(page.Strokes(-50, 300, 50, 150, 2).size(), 2u);
}

// A stroke of a noisy scan, cut at its edges by pin-holes of paper, is still one stroke: a
// column of two runs over one stroke, and two strokes of one column that the next column
// joins. Two strokes apart stay two.
TEST(StaveSignPasses, AVerticalStrokeCutByPinHolesAtItsEdgesIsOneStroke) {
  StrokePage page(120, 200);
  page.Ink(40, 60, 43, 110);  // a natural's stroke, three columns
  page.Set(40, 85, false);    // a pin-hole in its first column: two runs, each long enough
  page.Set(42, 82, false);    // and one in its last column
  page.Ink(60, 60, 63, 110);  // a stroke beside it, apart
  ASSERT_TRUE(page.Encode());
  ExpectStrokes(page.Strokes(), {{40, 60, 43, 110}, {60, 60, 63, 110}});
}

// Three strokes side by side in a column; in the next column one run joins the second and
// third, and a run below it is the third's, cut off by a pin-hole: the second and third are one
// stroke with both runs. (The run below was added to a stroke this column had not grown: out
// of the list, a heap overrun on a scanned page.)
TEST(StaveSignPasses, ARunBelowTwoStrokesAnotherRunJoinedWidensTheJoinedStroke) {
  StrokePage page(120, 200);
  page.Ink(70, 52, 72, 72);    // first stroke, two columns
  page.Ink(70, 75, 72, 97);    // second
  page.Ink(70, 100, 72, 140);  // third
  page.Ink(72, 80, 73, 120);   // the next column: over the second and the third
  page.Ink(72, 123, 73, 145);  // and below, over the third alone
  ASSERT_TRUE(page.Encode());
  ExpectStrokes(page.Strokes(), {{70, 52, 72, 72}, {70, 75, 73, 145}});
}

}  // namespace
}  // namespace cant::recog
