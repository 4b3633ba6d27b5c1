// The key signature after the clef on generated staves. The accidental shape scorers are
// stand-ins here (a box scores when most of it lies on a drawn glyph of its kind); the peak
// helpers follow their contract.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TimesTestGlyphs.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/StaveTestPage.h"
#include "recog/times/KeyAccidentalScorers.h"
#include "recog/times/KeySignatureSearch.h"
#include "recog/times/TimeSignPasses.h"

namespace cant::recog::test {
namespace {

class StandInScorers : public IKeyAccidentalScorers {
 public:
  // Tracks the highest sample above maximum - tolerance and stops at the first later sample that
  // falls out of that band. With maximum 10 and tolerance 3, the samples 2, 8, 9, 5, 10 give index
  // 2: the 5 ends the search before the 10 is seen.
  int FindFirstPeak(const int16_t* p, int count, int maximum, int tolerance) override {
    int best = -1;
    for (int i = 0; i < count; ++i) {
      if (p[i] == maximum && best < 0) return i;
      if (p[i] > maximum - tolerance) {
        // The strict comparison keeps the first of equal samples.
        if (best < 0 || p[i] > p[best]) best = i;
      } else if (best >= 0 && p[i] < p[best]) {
        return best;
      }
    }
    // A profile with no sample in the band gives 0, which a caller cannot tell from a peak at
    // index 0.
    return best < 0 ? 0 : best;
  }
  // Counts separate descents. 1, 3, 2, 3, 1 has two and fails; a profile that only rises has none
  // and passes.
  bool IsSinglePeaked(const int16_t* p, int count) override {
    int falls = 0;
    bool falling = false;
    for (int i = 1; i < count; ++i) {
      if (p[i] < p[i - 1]) {
        if (!falling) ++falls;
        falling = true;
      } else if (p[i] > p[i - 1]) {
        // Only a rise ends a fall, so a level stretch inside a descent does not count twice: 5, 3,
        // 3, 1 is one fall.
        falling = false;
      }
    }
    return falls <= 1;
  }
  // The box comes back unchanged as the refined one, and the call is counted whether or not it
  // scores, so a test can prove that nothing was asked.
  int ScoreSharp(const ShortRect& box, ShortRect& out, int, int, int, int) override {
    out = box;
    ++sharps;
    return OnGlyph(box, "accidentalSharp") ? 600 : 0;
  }
  int ScoreFlat(const ShortRect& box, ShortRect& out, int, int) override {
    out = box;
    ++flats;
    return OnGlyph(box, "accidentalFlat") ? 600 : 0;
  }
  // True when more than half of the box's own area lies on one symbol of that name: a box of 10 by
  // 20 needs over 100 square pixels. Both overlaps must be positive, since two negative ones would
  // multiply to a positive area.
  bool OnGlyph(const ShortRect& b, const std::string& name) const {
    if (!truth) return true;
    for (const auto& s : truth->symbols) {
      const double w = std::min<double>(b.right, s.box.right) - std::max<double>(b.left, s.box.left);
      const double h = std::min<double>(b.bottom, s.box.bottom) - std::max<double>(b.top, s.box.top);
      if (s.name == name && w > 0 && h > 0 && 2 * w * h > double(b.right - b.left) * (b.bottom - b.top)) return true;
    }
    return false;
  }
  // Borrowed from the page in KeyPage, which has to outlive its use here.
  const cant::pages::PageGeometry* truth = nullptr;
  int sharps = 0, flats = 0;
};

// A glyph on stave 0 at a staff step counted as the key search counts them (128 the
// bottom line).
cant::pages::GlyphSpec KeyGlyph(const std::string& name, double step, double x) { return Glyph(name, 0, step - 128, x); }

// The page is built first because the scorers' truth and both searches draw on it. The key search
// is also handed the scorers and the raw times pointer, so it is declared last and destroyed
// first.
struct KeyPage {
  explicit KeyPage(const std::vector<cant::pages::GlyphSpec>& glyphs) {
    cant::pages::PageSpec spec = SmallPage(1000, 500);
    spec.staves.push_back(MakeStave(200, 60, 940, 20, 3));
    spec.glyphs = glyphs;
    page = std::make_unique<StavePage>(spec);
    scorers.truth = &page->generated.truth;
    times = std::make_unique<CTimeSignPasses>(page->ctx);
    search = std::make_unique<CKeySignatureSearch>(page->ctx, scorers, times.get());
  }
  // Boxes starting at a clef whose right edge is x.
  KeyBoxes Start(int x) const {
    // Only entry 0 is filled, with the clef. A successful search overwrites it with the first
    // accidental.
    KeyBoxes b{};
    SetShortRect(b[0], x - 60, 180, x, 300);
    return b;
  }
  std::unique_ptr<StavePage> page;
  StandInScorers scorers;
  std::unique_ptr<CTimeSignPasses> times;
  std::unique_ptr<CKeySignatureSearch> search;
};

// One glyph per step in the order given, 24 px apart: four steps from x 300 stand at 300, 324, 348
// and 372.
std::vector<cant::pages::GlyphSpec> Row(const char* name, const std::vector<int>& steps, double x) {
  std::vector<cant::pages::GlyphSpec> out;
  for (int s : steps) {
    out.push_back(KeyGlyph(name, s, x));
    x += 24;
  }
  return out;
}

TEST(KeySignatureSearch, StepsAndRows) {
  CStaveLineSet l;
  l.lineCount = 5;
  // Lines at 100 to 180, so a step is 10 px: y = 180 - 10 * (step - 128). Step 135 falls in the
  // top space at 110, and 137 and 126 continue the same scale outside the stave.
  for (int i = 0; i < 5; ++i) l.lineY[i] = 100 + 20 * i;
  EXPECT_EQ(CKeySignatureSearch::StepY(l, 136), 100);
  EXPECT_EQ(CKeySignatureSearch::StepY(l, 135), 110);
  EXPECT_EQ(CKeySignatureSearch::StepY(l, 128), 180);
  EXPECT_EQ(CKeySignatureSearch::StepY(l, 137), 90);
  EXPECT_EQ(CKeySignatureSearch::StepY(l, 126), 200);
  EXPECT_EQ(CKeySignatureSearch::KeyRow(2, kKeyKindFlat)[0], 130);
  EXPECT_EQ(CKeySignatureSearch::KeyRow(4, kKeyKindSharp)[4], 137);
  // Clefs 0 and 10 have no row of places; NoClefNoKey relies on the same two values.
  EXPECT_EQ(CKeySignatureSearch::KeyRow(0, kKeyKindSharp), nullptr);
  EXPECT_EQ(CKeySignatureSearch::KeyRow(10, kKeyKindFlat), nullptr);
}

TEST(KeySignatureSearch, FourFlatsAfterABassClef) {
  KeyPage p(Row("accidentalFlat", {130, 133, 129, 132}, 300));
  KeyBoxes boxes = p.Start(280);
  // The high byte is the kind, 2 for flats and 1 for sharps, and the low byte is the count.
  EXPECT_EQ(p.search->FindKeySignature(1, 2, boxes, 0), 0x204);
  for (int i = 0; i < 4; ++i) {
    const auto& ink = p.page->generated.truth.symbols[static_cast<size_t>(i)].box;
    // The tolerance of 4 px is far below the 24 px between glyphs, so a box cannot pass by
    // matching a neighbour.
    EXPECT_NEAR(boxes[static_cast<size_t>(i)].left, ink.left, 4) << i;
    if (i > 0) {
      EXPECT_GT(boxes[static_cast<size_t>(i)].left, boxes[static_cast<size_t>(i - 1)].left) << i;
    }
  }
  // The entry after the last accidental is an empty box at that one's right edge, which marks
  // where the key ends.
  EXPECT_EQ(boxes[4].left, boxes[3].right);
  EXPECT_EQ(boxes[4].right, boxes[3].right);
}

TEST(KeySignatureSearch, SharpsAfterATrebleClef) {
  KeyPage p(Row("accidentalSharp", {136, 133, 137}, 300));
  KeyBoxes boxes = p.Start(280);
  EXPECT_EQ(p.search->FindKeySignature(1, 1, boxes, 0), 0x103);
}

TEST(KeySignatureSearch, NoClefNoKey) {
  KeyPage p(Row("accidentalSharp", {136, 133}, 300));
  for (int clef : {0, 10}) {
    KeyBoxes boxes = p.Start(280);
    // The search writes into the boxes it is given, so a copy is needed to show that a refused
    // clef leaves them alone.
    const KeyBoxes before = boxes;
    EXPECT_EQ(p.search->FindKeySignature(1, clef, boxes, 0), 0) << clef;
    EXPECT_EQ(boxes, before) << clef;
  }
  // Covers both clefs: the refusal comes before either scorer is asked.
  EXPECT_EQ(p.scorers.sharps + p.scorers.flats, 0);
}

TEST(KeySignatureSearch, EmptyStaveHasNoKey) {
  KeyPage p({});
  KeyBoxes boxes = p.Start(280);
  EXPECT_EQ(p.search->FindKeySignature(1, 1, boxes, 0), 0);
  EXPECT_EQ(p.search->FindKeySignature(0, 4, boxes, 0), 0);
}

// A first sharp an octave below its place: an alto key finds it by the octave retry; after
// a treble clef it is not retried.
TEST(KeySignatureSearch, OctaveRetryOnlyOutsideTrebleAndBass) {
  {
    // An octave is seven staff steps: 135 - 7 = 128.
    KeyPage p({KeyGlyph("accidentalSharp", 128, 300)});  // alto F# (135) an octave low
    KeyBoxes boxes = p.Start(280);
    EXPECT_EQ(p.search->FindKeySignature(1, 4, boxes, 0), 0x101);
  }
  {
    KeyPage p({KeyGlyph("accidentalSharp", 129, 300)});  // treble F# (136) an octave low
    KeyBoxes boxes = p.Start(280);
    EXPECT_EQ(p.search->FindKeySignature(1, 1, boxes, 0), 0);
  }
}

// The two vertical strokes of a drawn natural: the column groups holding more than half of
// its ink box's height, each with its black rows.
std::vector<ShortRect> NaturalStrokes(const StavePage& page, const cant::pages::Box& ink) {
  // Scans columns from left to right, collects at most two strokes and may return fewer, so
  // callers have to check the size.
  std::vector<ShortRect> out;
  const int l = static_cast<int>(ink.left), r = static_cast<int>(ink.right);
  const int t = static_cast<int>(ink.top), b = static_cast<int>(ink.bottom);
  int x = l;
  while (x < r && out.size() < 2) {
    auto tall = [&](int c) {
      int n = 0;
      for (int y = t; y < b; ++y) n += page.generated.bitmap.Black(c, y) ? 1 : 0;
      // Strictly more than half: a box 60 rows high needs 31 black ones in the column.
      return 2 * n > b - t;
    };
    while (x < r && !tall(x)) ++x;
    const int s = x;
    while (x < r && tall(x)) ++x;
    // No tall column was left before the right edge.
    if (x == s) break;
    // The limits start reversed so that the first black pixel sets both. The bottom, like the
    // right edge x, is exclusive.
    int top = b, bottom = t;
    for (int y = t; y < b; ++y)
      for (int c = s; c < x; ++c)
        if (page.generated.bitmap.Black(c, y)) {
          top = std::min(top, y);
          bottom = std::max(bottom, y + 1);
        }
    ShortRect st;
    SetShortRect(st, s, top, x, bottom);
    out.push_back(st);
  }
  return out;
}

TEST(KeySignatureSearch, NaturalsCancelThePreviousFlats) {
  struct Case {
    int naturals;
    int want;
  };
  // The previous key has four flats, so four naturals cancel it while two are too few and give 0.
  for (Case c : {Case{4, 4}, Case{2, 0}}) {
    const std::vector<int> steps = {130, 133, 129, 132};
    KeyPage p(Row("accidentalNatural", std::vector<int>(steps.begin(), steps.begin() + c.naturals), 300));
    const auto& first = p.page->generated.truth.symbols[0].box;
    // Only the first natural's strokes are handed in; the search has to find the others by itself.
    std::vector<ShortRect> strokes = NaturalStrokes(*p.page, first);
    ASSERT_EQ(strokes.size(), 2u);
    ShortRect box;
    // Starts left of all the naturals, so the edge checks below pass only if the call rewrites the
    // box.
    SetShortRect(box, 270, 200, 280, 280);
    EXPECT_EQ(p.search->FindKeyCancellation(2, 0x204, box, strokes, 0), c.want) << c.naturals;
    // The box spans the naturals found either way.
    const auto& last = p.page->generated.truth.symbols[static_cast<size_t>(c.naturals - 1)].box;
    EXPECT_NEAR(box.left, first.left, 2) << c.naturals;
    EXPECT_NEAR(box.right, last.right, 3) << c.naturals;
  }
}

TEST(KeySignatureSearch, CancellationWithoutAPairCollapsesTheBox) {
  KeyPage p({});
  std::vector<ShortRect> strokes;
  ShortRect box;
  SetShortRect(box, 270, 200, 280, 280);
  EXPECT_EQ(p.search->FindKeyCancellation(2, 0x204, box, strokes, 0), 0);
  EXPECT_EQ(box.left, 270);  // a single column at its left edge
  EXPECT_EQ(box.right, 270);
}

TEST(KeySignatureSearch, KeyAndTimeReadAgainAfterABarline) {
  std::vector<cant::pages::GlyphSpec> glyphs = Row("accidentalSharp", {136, 133}, 300);
  glyphs.push_back(KeyGlyph("timeSig3", 134, 370));
  glyphs.push_back(KeyGlyph("timeSig4", 130, 370));
  KeyPage p(glyphs);
  std::vector<ShortRect> strokes;
  CLocPage page(nullptr, nullptr, 1000, 500);
  CLocMgrKeySign& sink = page.keySignatures;
  CBarlineKeyScan scan;
  scan.clef = 1;
  EXPECT_TRUE(p.times->ScanKeyAndTimeAfterBarline(0, 280, scan, *p.search, strokes, &sink));
  EXPECT_EQ(scan.key, 0x102);
  // The numerator is in the high byte and the denominator in the low one: 3/4 is 772.
  EXPECT_EQ(scan.code, 3 * 256 + 4);
  ASSERT_EQ(sink.GetCount(), 1);
  EXPECT_EQ(sink.KeyItem(0)->key, 0);
  EXPECT_EQ(sink.KeyItem(0)->flats, 0);
  EXPECT_EQ(sink.KeyItem(0)->accidentalCount, 2);
  EXPECT_EQ(sink.KeyItem(0)->naturalCount, 0);
  // The item covers both sharps drawn.
  EXPECT_LE(sink.KeyItem(0)->rect.left, p.page->generated.truth.symbols[0].box.left + 4);
  EXPECT_GE(sink.KeyItem(0)->rect.right, p.page->generated.truth.symbols[1].box.right - 4);
  // The same key again is no change: rejected, and the time signature is still read.
  CBarlineKeyScan again;
  again.clef = 1;
  // On entry the key field holds the key in force; the scan replaces it with its result.
  again.key = 0x102;
  EXPECT_TRUE(p.times->ScanKeyAndTimeAfterBarline(0, 280, again, *p.search, strokes, nullptr));
  // Zero therefore means an unchanged key as well as no key, and the true result here comes from
  // the time signature alone.
  EXPECT_EQ(again.key, 0);
  EXPECT_EQ(again.code, 3 * 256 + 4);
  // Nothing after the barline.
  CBarlineKeyScan none;
  none.clef = 1;
  // Column 600 is past the last glyph, drawn at 370. The failed scan adds no item and leaves an
  // empty chosen box at its start column.
  EXPECT_FALSE(p.times->ScanKeyAndTimeAfterBarline(0, 600, none, *p.search, strokes, &sink));
  EXPECT_EQ(sink.GetCount(), 1);
  EXPECT_EQ(none.key, 0);
  EXPECT_EQ(none.code, 0);
  EXPECT_EQ(none.chosen.left, 600);
  EXPECT_EQ(none.chosen.right, 600);
}

}  // namespace
}  // namespace cant::recog::test
