// Rests of every kind drawn in the music font on generated staves of many sizes, through the
// whole recognition job: each must come into the page score with its duration, and no rest
// where none was drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "EngravedPageJob.h"
#include "StaveTableMaker.h"
#include "MusicFontTest.h"
#include "recog/locpage/RecogJob.h"
#include "recog/driver/RecogBitmap.h"
#include "recog/driver/RunLengths.h"
#include "recog/locpage/BlobClassifier.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/RestRecognizer.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"
#include "support/pages/PageGenerator.h"

namespace cant::recog {
namespace {

struct Placed {
  int stave, x, y, duration;  // y: where the rest's middle is looked for
};

// Rests found against rests drawn, by duration.
struct Tally {
  int expected[8] = {}, right[8] = {}, extra = 0;
  std::string misses;
};

// The page's run tables, the page packed as recognition reads it (rows bottom-up, a clear
// bit for ink).
struct PackedPage {
  explicit PackedPage(const pages::PageBitmap& bm)
      : w(bm.Width()), h(bm.Height()), stride(PackedStride(w)), bits(size_t(stride) * h, 0xFF),
        format{w, h, stride, stride * h, 1}, runs(&format, &sixth, &sixtyFourth) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (bm.Black(x, y)) bits[size_t((h - 1 - y) * stride + x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
    encoded = runs.EncodePage(format, bits.data());
  }
  int w, h, stride;
  std::vector<uint8_t> bits;
  RecogPageFormat format;
  int16_t sixth = 50, sixtyFourth = 5;
  CRecogRunLengths runs;
  bool encoded = false;
};

class RestPages : public test::MusicFontTest {
 protected:
  // Runs the recognition job on the page and matches the page score's rests to `placed`.
  static void Recognise(const pages::PageSpec& spec, const std::vector<Placed>& placed, int spacing, Tally& t) {
    std::string err;
    auto page = pages::GeneratePage(spec, *font_, &err);
    ASSERT_TRUE(page) << err;
    std::vector<RecogJobPageResult> results = test::RecogniseA4Page(page->bitmap);
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].score);
    std::vector<const CRecogScoreGrid::Placed*> rests;
    for (const auto& p : results[0].score->chunks)
      if (p.chunk.kind == RecogChunkKind::Rest && p.chunk.hasPageRect) rests.push_back(&p);
    std::vector<bool> used(rests.size(), false);
    for (const Placed& want : placed) {
      ++t.expected[want.duration];
      bool found = false;
      for (size_t i = 0; i < rests.size() && !found; ++i) {
        const auto& c = rests[i]->chunk;
        if (used[i]) continue;
        const int cx = (c.pageRect.left + c.pageRect.right) / 2, cy = (c.pageRect.top + c.pageRect.bottom) / 2;
        if (std::abs(cx - want.x) > 3 * spacing || std::abs(cy - want.y) > 4 * spacing) continue;
        used[i] = true;
        found = true;
        if (c.duration == want.duration) ++t.right[want.duration];
        else
          t.misses += " s" + std::to_string(spacing) + ":" + std::to_string(want.duration) + "->" +
                      std::to_string(c.duration);
      }
      if (!found) t.misses += " s" + std::to_string(spacing) + ":" + std::to_string(want.duration) + " missed";
    }
    for (bool u : used) t.extra += u ? 0 : 1;
  }
};

TEST_F(RestPages, EveryRestKindOnStavesOfManySizesKeepsItsDuration) {
  struct Kind {
    const char* glyph;
    double step;  // staff step of the origin (0 the bottom line)
    int duration;
  };
  const Kind kinds[] = {{"restWhole", 6, 2}, {"restHalf", 4, 3}, {"restQuarter", 4, 4},
                        {"rest8th", 4, 5},   {"rest16th", 4, 6}, {"rest32nd", 4, 7}};
  Tally t;
  for (int spacing = 12; spacing <= 25; spacing += 1) {
    pages::PageSpec spec = pages::RegularPageSpec(300, 4, spacing, std::max(2, spacing / 8), 300, 10.0 * spacing);
    std::vector<Placed> placed;
    for (int s = 0; s < 4; ++s) {
      const pages::StaveSpec& st = spec.staves[size_t(s)];
      spec.glyphs.push_back({"gClef", s, 2, st.left + 1.0 * spacing});
      int x = st.left + 6 * spacing;
      for (int k = 0; k < 6; ++k) {
        const Kind& kind = kinds[(k + s) % 6];
        spec.glyphs.push_back({kind.glyph, s, kind.step, double(x)});
        placed.push_back({s, x, int(st.top + 2 * spacing), kind.duration});
        x += 6 * spacing;
      }
    }
    Recognise(spec, placed, spacing, t);
  }
  // Whole and half rests by their block, quarter, eighth and sixteenth rests by their shape,
  // thirty-second rests by the rest net.
  for (int d = 2; d <= 7; ++d) {
    RecordProperty("right_" + std::to_string(d), t.right[d]);
    EXPECT_GE(t.right[d] * 100, t.expected[d] * 98)
        << "duration " << d << ": " << t.right[d] << " of " << t.expected[d] << ";" << t.misses;
  }
  EXPECT_EQ(t.extra, 0) << t.extra << " rests where none was drawn";
}

// The hook tests away from the middle of the stave: eighth and sixteenth rests raised and
// lowered by a space or two keep their duration, and the stave lines they cross elsewhere
// neither cut their tail nor make a second hook.
TEST_F(RestPages, HookedRestsAtOtherHeightsKeepTheirDuration) {
  struct Kind {
    const char* glyph;
    int duration;
  };
  const Kind kinds[] = {{"rest8th", 5}, {"rest16th", 6}};
  const double steps[] = {2, 3, 5, 6};
  Tally t;
  for (int spacing : {12, 15, 19, 24}) {
    pages::PageSpec spec = pages::RegularPageSpec(300, 4, spacing, std::max(2, spacing / 8), 300, 12.0 * spacing);
    std::vector<Placed> placed;
    for (int s = 0; s < 4; ++s) {
      const pages::StaveSpec& st = spec.staves[size_t(s)];
      spec.glyphs.push_back({"gClef", s, 2, st.left + 1.0 * spacing});
      int x = st.left + 6 * spacing;
      for (const Kind& kind : kinds)
        for (double step : steps) {
          spec.glyphs.push_back({kind.glyph, s, step, double(x)});
          // The glyph's middle moves with its origin: a step is half a space.
          placed.push_back({s, x, int(st.top + 2 * spacing - (step - 4) * spacing / 2), kind.duration});
          x += 5 * spacing;
        }
    }
    Recognise(spec, placed, spacing, t);
  }
  // At the smallest size the eighth rests lying in a space (half a space off) are claimed by
  // earlier passes before the rest test sees them: 56 of 64 eighth rests come through, and
  // 64 of 64 sixteenth rests.
  for (int d : {5, 6}) {
    RecordProperty("right_" + std::to_string(d), t.right[d]);
    EXPECT_GE(t.right[d] * 100, t.expected[d] * 85)
        << "duration " << d << ": " << t.right[d] << " of " << t.expected[d] << ";" << t.misses;
  }
  EXPECT_EQ(t.extra, 0) << t.extra << " rests where none was drawn";
}

// A rest glyph of the music font and the duration the shape test must give it.
struct RestGlyph {
  const char* glyph;
  int duration;
};

// Rests told by the shape test alone, by duration.
struct ShapeTally {
  int expected[10] = {}, right[10] = {};
  std::string misses;
};

// The shape test alone (no net) on each of `kinds` drawn in the music font side by side on one
// stave, at every spacing from 12 to 25: the box of each is the ink its page holds that the
// page without it does not.
void ClassifyByShape(pages::MusicFont& font, const std::vector<RestGlyph>& kinds, ShapeTally& t) {
  for (int spacing = 12; spacing <= 25; ++spacing) {
    const int thickness = std::max(2, spacing / 8);
    pages::PageSpec spec = pages::RegularPageSpec(300, 1, spacing, thickness, 300, 10.0 * spacing);
    const pages::StaveSpec& st = spec.staves[0];
    std::string err;
    auto empty = pages::GeneratePage(spec, font, &err);
    ASSERT_TRUE(empty) << err;
    int x = st.left + 6 * spacing;
    for (const RestGlyph& kind : kinds) {
      spec.glyphs.push_back({kind.glyph, 0, 4, double(x)});
      x += 8 * spacing;
    }
    auto page = pages::GeneratePage(spec, font, &err);
    ASSERT_TRUE(page) << err;
    const pages::PageBitmap& bm = page->bitmap;
    const int w = bm.Width(), h = bm.Height();
    PackedPage packed(bm);
    ASSERT_TRUE(packed.encoded);
    RecogStaveTable table;
    test::AddStave(table, st.left, st.right, int(st.top + thickness / 2), spacing, false, 2, thickness);
    CRestRecognizer rests(packed.runs, table, w, h, nullptr);
    x = st.left + 6 * spacing;
    for (const RestGlyph& kind : kinds) {
      // The glyph's own ink: what the page with it holds that the page without it does not.
      CRect r(w, h, -1, -1);
      for (int y = 0; y < h; ++y)
        for (int xx = std::max(0, x - 3 * spacing); xx < std::min(w, x + 3 * spacing); ++xx)
          if (bm.Black(xx, y) && !empty->bitmap.Black(xx, y)) {
            r.left = std::min(r.left, xx);
            r.top = std::min(r.top, y);
            r.right = std::max(r.right, xx);
            r.bottom = std::max(r.bottom, y);
          }
      ASSERT_GE(r.right, r.left) << kind.glyph;
      ++t.expected[kind.duration];
      int duration = 0, score = 0;
      rests.Classify(r, 0, duration, score);
      if (duration == kind.duration) ++t.right[kind.duration];
      else t.misses += " s" + std::to_string(spacing) + ":" + std::to_string(kind.duration) + "->" + std::to_string(duration);
      x += 8 * spacing;
    }
  }
}

// The shape test alone (no net) on rests drawn in the music font: thirty-second rests are
// told by their three hooks and their tail, and the rests with fewer hooks keep theirs.
TEST_F(RestPages, ThirtySecondRestsByTheirThreeHooksWithoutTheNet) {
  ShapeTally t;
  ASSERT_NO_FATAL_FAILURE(ClassifyByShape(*font_, {{"rest8th", 5}, {"rest16th", 6}, {"rest32nd", 7}}, t));
  // Every hook is sought from the leftmost ink of its own band: the first hook of the
  // thirty-second rest, right of the glyph's left half, is measured whole at every size (it
  // measured narrower than 0.434 spacings at spacings 12, 14 and 19, and the test fell just
  // short of 0.88).
  const int least[8] = {0, 0, 0, 0, 0, 12, 12, 14};
  for (int d = 5; d <= 7; ++d) {
    RecordProperty("right_" + std::to_string(d), t.right[d]);
    EXPECT_GE(t.right[d], least[d]) << "duration " << d << ": " << t.right[d] << " of " << t.expected[d] << ";" << t.misses;
  }
}

// The shape test alone (no net) on the rests of four and five hooks drawn in the music font,
// beside those of one to three: a sixty-fourth rest (8) and a hundred-twenty-eighth rest (9)
// are told by their hooks and their tail like the thirty-second rest, and the rests of fewer
// hooks keep theirs. The tail leans right as it rises, so the upper hooks of the taller rests
// stand right of the glyph's left half, where the hooks of the shorter rests are sought.
TEST_F(RestPages, RestsOfFourAndFiveHooksWithoutTheNet) {
  ShapeTally t;
  ASSERT_NO_FATAL_FAILURE(ClassifyByShape(
      *font_, {{"rest8th", 5}, {"rest16th", 6}, {"rest32nd", 7}, {"rest64th", 8}, {"rest128th", 9}}, t));
  // One hundred-twenty-eighth rest of the fourteen sizes is missed.
  const int least[10] = {0, 0, 0, 0, 0, 14, 14, 14, 14, 13};
  for (int d = 5; d <= 9; ++d) {
    RecordProperty("right_" + std::to_string(d), t.right[d]);
    EXPECT_GE(t.right[d], least[d]) << "duration " << d << ": " << t.right[d] << " of " << t.expected[d] << ";" << t.misses;
  }
}

// A rhythm line (a stave of one line) under a five-line stave, as percussion parts are set:
// quarter rests centred on the line are found by the blob pass's rest test with their
// duration. The blobs above and below such a line are cut in bands as high as a five-line
// stave's, and the stave line through the glyph does not lead the shape test off the glyph.
TEST_F(RestPages, QuarterRestsOnAOneLineStave) {
  int expected = 0, right = 0;
  std::string misses;
  for (int spacing : {14, 17, 20, 21, 24}) {
    const int thickness = std::max(2, spacing / 8);
    pages::PageSpec spec = pages::RegularPageSpec(300, 2, spacing, thickness, 300, 6.0 * spacing);
    spec.staves[1].lines = 1;
    const pages::StaveSpec& five = spec.staves[0];
    const pages::StaveSpec& one = spec.staves[1];
    std::vector<int> xs;
    for (int x = one.left + 6 * spacing; x + 6 * spacing < one.right && xs.size() < 6; x += 9 * spacing) {
      spec.glyphs.push_back({"restQuarter", 1, 0, double(x)});
      xs.push_back(x);
    }
    std::string err;
    auto page = pages::GeneratePage(spec, *font_, &err);
    ASSERT_TRUE(page) << err;
    PackedPage packed(page->bitmap);
    ASSERT_TRUE(packed.encoded);
    RecogStaveTable table;
    test::AddStave(table, five.left, five.right, int(five.top + thickness / 2), spacing, true, 2, thickness);
    test::AddStave(table, one.left, one.right, int(one.top + thickness / 2), spacing, false, 2, thickness);
    for (int k = 0; k < table.staves[1].sampleCount; ++k) table.staves[1].samples[k].lineCount = 1;
    CLocPage loc(&packed.runs, &table, packed.w, packed.h);
    CBlobClassifier blobs(packed.runs, table, loc, packed.w, packed.h);
    blobs.SetOptions(CBlobClassifier::kOptionSymbolStep);
    blobs.Run();
    const int line = int(one.top + thickness / 2);
    for (int x : xs) {
      ++expected;
      bool found = false;
      for (int i = 0; i < loc.rests.GetCount() && !found; ++i) {
        const auto* r = static_cast<const CLocMgrRest::TRestItem*>(loc.rests.GetItem(i));
        const int cx = (r->rect.left + r->rect.right) / 2, cy = (r->rect.top + r->rect.bottom) / 2;
        if (r->key != 1 || std::abs(cx - x) > 2 * spacing || std::abs(cy - line) > spacing) continue;
        found = true;
        if (r->duration == 4) ++right;
        else misses += " s" + std::to_string(spacing) + ":4->" + std::to_string(r->duration);
      }
      if (!found) misses += " s" + std::to_string(spacing) + " x" + std::to_string(x) + " missed";
    }
    EXPECT_EQ(loc.rests.GetCount(), int(xs.size())) << "spacing " << spacing;
  }
  EXPECT_EQ(right, expected) << misses;
}

}  // namespace
}  // namespace cant::recog
