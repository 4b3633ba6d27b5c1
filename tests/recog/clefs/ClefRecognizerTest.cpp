#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "recog/clefs/BlobScanner.h"
#include "recog/clefs/ClefRecognizer.h"
#include "recog/locpage/LocMgr.h"
#include "recog/stave/StaveTestPage.h"

namespace cant::recog::test {
namespace {

TEST(StartClefDecision, ThresholdsAndTies) {
  struct Case {
    double treble, bass, c;
    int code;
  };
  const Case cases[] = {
      {0.64, 0.66, 0.55, kClefPercussion},  // all at their thresholds: the percussion test runs
      {0.64, 0.2, 0.1, kClefPercussion},
      {0.8, 0.8, 0.5, kClefTreble},         // treble = bass: treble
      {0.9, 0.95, 0.2, kClefBass},
      {0.5, 0.8, 0.8, kClefBass},           // bass = C: bass
      {0.5, 0.6, 0.7, kClefCCentred},
      {0.66, 0.3, 0.9, kClefCCentred},      // treble above its threshold but below C
      {0.5, 0.7, 0.9, kClefCCentred},
      {0.64, 0.67, 0.2, kClefBass},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CClefRecognizer::ChooseStartClef(c.treble, c.bass, c.c), c.code)
        << c.treble << " " << c.bass << " " << c.c;
}

TEST(ClefChangeKeeper, CommitsTheBestOfOverlappingCandidates) {
  CLocMgr clefs(nullptr);
  std::vector<int16_t> claimed(3000, 0);
  ShortRect best;
  double bestScore = -1;
  CClefCandidateKeeper keeper(true, 3, kClefChange + kClefBass, &clefs, claimed.data(), best, bestScore, nullptr);
  const auto box = [](int left, int right) {
    ShortRect r;
    SetShortRect(r, left, 100, right, 180);
    return r;
  };
  keeper.Offer(box(100, 150), 0.86, 0);  // exactly the threshold: ignored
  keeper.Offer(box(200, 250), 0.9, 0);
  keeper.Offer(box(240, 280), 0.9, 0);   // overlaps with an equal score: replaces it
  keeper.Offer(box(260, 300), 0.88, 0);  // overlaps with a lower score: dropped
  keeper.Offer(box(400, 450), 0.95, 0);  // apart: the pending one is committed
  EXPECT_EQ(clefs.GetCount(), 1);
  keeper.Commit();
  ASSERT_EQ(clefs.GetCount(), 2);
  const auto* first = static_cast<const CLocMgr::TValueItem*>(clefs.GetItem(0));
  const auto* second = static_cast<const CLocMgr::TValueItem*>(clefs.GetItem(1));
  EXPECT_EQ(first->rect, CRect(240, 100, 280, 180));
  EXPECT_EQ(second->rect, CRect(400, 100, 450, 180));
  EXPECT_EQ(first->key, 3);
  EXPECT_EQ(first->value, 130);
  EXPECT_EQ(claimed[0], 12);  // two boxes after the four header words
  EXPECT_EQ(bestScore, -1);
}

TEST(ClefChangeKeeper, CClefChangeCarriesTheCodeOfItsOwnBox) {
  CLocMgr clefs(nullptr);
  ShortRect best, a, b;
  double bestScore = -1;
  CClefCandidateKeeper keeper(true, 0, kClefChange, &clefs, nullptr, best, bestScore, nullptr);
  SetShortRect(a, 100, 90, 140, 170);
  SetShortRect(b, 120, 110, 160, 190);
  keeper.Offer(a, 0.9, kClefCHigh);
  keeper.Offer(b, 0.95, kClefCLow);  // overlaps and scores higher: it and its code are kept
  keeper.Commit();
  ASSERT_EQ(clefs.GetCount(), 1);
  EXPECT_EQ(static_cast<const CLocMgr::TValueItem*>(clefs.GetItem(0))->value, 128 + kClefCLow);
}

TEST(ClefChangeKeeper, StartModeKeepsTheStrictlyBest) {
  ShortRect best;
  double bestScore = -1;
  int code = 0;
  CClefCandidateKeeper keeper(false, 0, 0, nullptr, nullptr, best, bestScore, &code);
  ShortRect a, b;
  SetShortRect(a, 10, 0, 20, 10);
  SetShortRect(b, 30, 0, 40, 10);
  keeper.Offer(a, 0.0, 3);
  keeper.Offer(b, 0.0, 4);  // not higher
  EXPECT_EQ(best, a);
  EXPECT_EQ(code, 3);
  keeper.Offer(b, 0.5, 5);
  EXPECT_EQ(best, b);
  EXPECT_EQ(code, 5);
}

// A stave of spacing s from x 60 with a glyph one space right of its left end, optionally a
// barline at its left end. "percussion" draws two bars over the two middle spaces, 0.4
// spaces wide and 0.6 spaces apart; "heavy percussion" two bars 0.65 spaces wide and 0.2
// apart.
struct StartClefPage {
  StartClefPage(const std::string& glyph, double step, double s, bool barline) {
    cant::pages::PageSpec spec = SmallPage(1400, 500);
    spec.staves.push_back(MakeStave(150, 60, 1350, s, std::max(1, static_cast<int>(std::lround(s / 8)))));
    if (barline) spec.bars.push_back({60, cant::pages::BarStyle::Single, 0, 0});
    const bool heavy = glyph == "heavy percussion", percussion = heavy || glyph == "percussion";
    if (!percussion) spec.glyphs.push_back({glyph, 0, step, 60 + s});
    page = std::make_unique<StavePage>(spec);
    if (percussion) {
      const RecogStaveRecord& r = page->Record(0);
      const int x = static_cast<int>(60 + s), bar = static_cast<int>(std::lround((heavy ? 0.65 : 0.4) * s));
      const int gap = static_cast<int>(std::lround((heavy ? 0.2 : 0.6) * s));
      const int top = r.samples[0].lineY[1], bottom = r.samples[0].lineY[3] + 1;
      page->Fill(x, top, x + bar, bottom);
      page->Fill(x + bar + gap, top, x + 2 * bar + gap, bottom);
      page->Encode();
      ink = {static_cast<double>(x), static_cast<double>(top), static_cast<double>(x + 2 * bar + gap),
             static_cast<double>(bottom)};
    } else {
      ink = page->generated.truth.symbols.back().box;
    }
  }
  int Recognize(ShortRect& box, CLocMgr* clefs = nullptr) {
    CBlobScanner blobs(page->ctx.runLengths, 1400, 500);
    CClefRecognizer clef(page->ctx.runLengths, 1400, 500, 4, page->Record(0), blobs, clefs);
    ClefWorkBuffers buffers{profile, rows, claimed.data()};
    return clef.RecognizeStartClef(box, buffers, 0);
  }
  std::unique_ptr<StavePage> page;
  cant::pages::Box ink;
  std::vector<int16_t> profile = std::vector<int16_t>(1400);
  std::vector<int16_t> rows = std::vector<int16_t>(4000);
  std::vector<int16_t> claimed = std::vector<int16_t>(3000);
};

TEST(StartClef, EveryClefOnEverySpacing) {
  struct Case {
    const char* glyph;
    double step;
    int code;
  };
  const Case cases[] = {
      {"gClef", 2, kClefTreble},   {"fClef", 6, kClefBass},     {"cClef", 2, kClefCLow},
      {"cClef", 4, kClefCCentred}, {"cClef", 6, kClefCHigh},    {"percussion", 4, kClefPercussion},
      {"heavy percussion", 4, kClefPercussion},
      {"unpitchedPercussionClef1", 4, kClefPercussion},
      {"gClef8vb", 2, kClefTrebleOctaveDown},
      {"gClef8va", 2, kClefTrebleOctaveUp},
      {"fClef8vb", 6, kClefBassOctaveDown},
      {"fClef8va", 6, kClefBassOctaveUp},
  };
  int right = 0, total = 0;
  for (double s : {12.0, 16.0, 20.0, 25.0})
    for (bool barline : {false, true})
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.glyph) + " step " + std::to_string(c.step) + " spacing " + std::to_string(s) +
                     (barline ? " with barline" : ""));
        StartClefPage p(c.glyph, c.step, s, barline);
        ShortRect box;
        const int code = p.Recognize(box);
        EXPECT_EQ(code, c.code);
        ++total;
        if (code == c.code) {
          ++right;
          // The box holds the glyph's middle.
          EXPECT_LE(box.left, p.ink.CentreX());
          EXPECT_GE(box.right, p.ink.CentreX());
        }
      }
  EXPECT_GE(right * 100, total * 99);
}

// A stave of spacing 20 from x 60, lines 2 thick (rows 150..231), optionally a glyph at x 620;
// its clef changes go to `clefs`.
struct ChangePage {
  explicit ChangePage(const char* glyph = nullptr, double step = 0) {
    cant::pages::PageSpec spec = SmallPage(1400, 500);
    spec.staves.push_back(MakeStave(150, 60, 1350, 20, 2));
    if (glyph) spec.glyphs.push_back({glyph, 0, step, 620});
    page = std::make_unique<StavePage>(spec);
    blobs = std::make_unique<CBlobScanner>(page->ctx.runLengths, 1400, 500);
    clef = std::make_unique<CClefRecognizer>(page->ctx.runLengths, 1400, 500, 4, page->Record(0), *blobs, &clefs);
  }
  ClefWorkBuffers Buffers() { return {profile, rows, claimed.data()}; }
  std::unique_ptr<StavePage> page;
  std::unique_ptr<CBlobScanner> blobs;
  CLocMgr clefs{nullptr};
  std::unique_ptr<CClefRecognizer> clef;
  std::vector<int16_t> profile = std::vector<int16_t>(1400);
  std::vector<int16_t> rows = std::vector<int16_t>(4000);
  std::vector<int16_t> claimed = std::vector<int16_t>(3000);
};

// Two staves `gap` spaces apart (outer line to outer line), each with its start clef: the small
// 8 of an octave clef belongs to its own clef, never to the clef of the stave over or under it.
TEST(StartClef, AnOctaveMarkBelongsToItsOwnStave) {
  struct Case {
    const char* upper;
    double upperStep;
    int upperCode;
    const char* lower;
    double lowerStep;
    int lowerCode;
  };
  const Case cases[] = {
      {"gClef8vb", 2, kClefTrebleOctaveDown, "fClef", 6, kClefBass},
      {"gClef8vb", 2, kClefTrebleOctaveDown, "gClef", 2, kClefTreble},
      {"fClef8vb", 6, kClefBassOctaveDown, "fClef", 6, kClefBass},
      {"fClef8vb", 6, kClefBassOctaveDown, "gClef", 2, kClefTreble},
      {"gClef", 2, kClefTreble, "fClef8va", 6, kClefBassOctaveUp},
      {"fClef", 6, kClefBass, "gClef8va", 2, kClefTrebleOctaveUp},
      {"gClef8vb", 2, kClefTrebleOctaveDown, "gClef8va", 2, kClefTrebleOctaveUp},
  };
  for (double s : {16.0, 20.0, 25.0})
    for (double gap : {4.5, 5.0, 6.5})
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.upper) + " over " + c.lower + ", spacing " + std::to_string(s) + ", " +
                     std::to_string(gap) + " spaces apart");
        cant::pages::PageSpec spec = SmallPage(1000, 900);
        const double top = 6 * s;
        spec.staves.push_back(MakeStave(top, 60, 950, s, std::max(1, static_cast<int>(std::lround(s / 8)))));
        spec.staves.push_back(
            MakeStave(top + (4 + gap) * s, 60, 950, s, std::max(1, static_cast<int>(std::lround(s / 8)))));
        spec.glyphs.push_back({c.upper, 0, c.upperStep, 60 + s});
        spec.glyphs.push_back({c.lower, 1, c.lowerStep, 60 + s});
        StavePage page(spec);
        CBlobScanner blobs(page.ctx.runLengths, 1000, 900);
        std::vector<int16_t> profile(1000), rows(4000), claimed(3000);
        for (int k = 0; k < 2; ++k) {
          CClefRecognizer clef(page.ctx.runLengths, 1000, 900, 4, page.Record(k), blobs, nullptr);
          ShortRect box;
          EXPECT_EQ(clef.RecognizeStartClef(box, {profile, rows, claimed.data()}, k), k == 0 ? c.upperCode : c.lowerCode)
              << (k == 0 ? "upper" : "lower") << " stave";
        }
      }
}

TEST(StartClef, EmptyStaveStartHasNoClef) {
  ChangePage p;
  ShortRect box;
  EXPECT_EQ(p.clef->RecognizeStartClef(box, p.Buffers(), 0), kClefNone);
}

TEST(ClefChanges, ChangeInsideABarBecomesAnItem) {
  struct Case {
    const char* glyph;
    double step;
    int value;
  };
  // The engraved C clef's two bars and two curves make four profile regions, all joined (the
  // generated centred C clef still scores below the change threshold as a whole: 0.79).
  const Case cases[] = {{"fClef", 6, 130}, {"gClef", 2, 129}, {"cClef", 2, 131}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.glyph) + " on step " + std::to_string(c.step));
    ChangePage p(c.glyph, c.step);
    const cant::pages::Box ink = p.page->generated.truth.symbols.back().box;
    // The span starts just before the glyph and ends at its right edge (the zone reaches 3/8
    // of the stave height on).
    EXPECT_EQ(p.clef->FindClefChanges(static_cast<int>(ink.left) - 3, static_cast<int>(ink.right), p.Buffers(), 2),
              0);
    ASSERT_GE(p.clefs.GetCount(), 1);
    EXPECT_GE(p.claimed[0], 8);  // the item's box is claimed
    const auto* item = static_cast<const CLocMgr::TValueItem*>(p.clefs.GetItem(0));
    EXPECT_EQ(item->key, 2);
    EXPECT_EQ(item->value, c.value);
    EXPECT_LE(item->rect.left, ink.CentreX());
    EXPECT_GE(item->rect.right, ink.CentreX());
  }
}

TEST(ClefChanges, ZoneIsAtMostAStaveHeightWide) {
  ChangePage p;
  ClefLineRecord left, right;
  // Lines at rows 150..230 (middle rows of 2-pixel lines): height 80, plus u, halved twice.
  EXPECT_EQ(p.clef->GetClefChangeZone(-20, 1500, left, right), (4 + 80 + 80 + 1) / 2);
  EXPECT_EQ(left.left, 0);
  EXPECT_EQ(left.right, 1400);
  EXPECT_EQ(right.left, 0);
  EXPECT_EQ(left.top, p.page->Record(0).samples[0].lineY[0]);
}

}  // namespace
}  // namespace cant::recog::test

namespace cant::recog::test {
namespace {

TEST(StartClef, StavesAtThePageEdgesAreSafe) {
  struct Case {
    const char* name;
    double top;
    int left, right;
  };
  // Staves touching the page's left, top, right and bottom edges (page 600 x 300).
  const Case cases[] = {{"left edge", 100, 0, 500}, {"top edge", 0, 50, 550}, {"right edge", 100, 550, 600},
                        {"bottom edge", 220, 50, 550}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cant::pages::PageSpec spec = SmallPage(600, 300);
    spec.staves.push_back(MakeStave(c.top, c.left, c.right, 20, 2));
    spec.glyphs.push_back({"fClef", 0, 6, static_cast<double>(c.left + 5)});
    StavePage page(spec);
    CBlobScanner blobs(page.ctx.runLengths, 600, 300);
    CLocMgr clefs(nullptr);
    CClefRecognizer clef(page.ctx.runLengths, 600, 300, 4, page.Record(0), blobs, &clefs);
    std::vector<int16_t> profile(600), rows(4000), claimed(3000);
    ShortRect box;
    const int code = clef.RecognizeStartClef(box, {profile, rows, claimed.data()}, 0);
    EXPECT_TRUE(code == kClefNone || code == kClefBass) << code;
    EXPECT_EQ(clef.FindClefChanges(c.left - 50, c.right + 50, {profile, rows, claimed.data()}, 0), 0);
    EXPECT_EQ(clef.FindClefChanges(700, 900, {profile, rows, claimed.data()}, 0), 0);
  }
}

}  // namespace
}  // namespace cant::recog::test
