// Guitar chord diagrams drawn above a stave on generated pages: the grid read into a chord
// record (strings, fret lines, dots, open strings, barre), the frame items, the settings that
// change the reading, and the chord name attached from the text above a diagram.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../stave/StaveTestPage.h"
#include "recog/locpage/ChordDiagrams.h"
#include "recog/locpage/LocPage.h"

namespace cant::recog::test {
namespace {

using Record = GuitarChordRecord;

// One five-line stave (spacing 20, top line at row 300) under a diagram whose strings stand
// 16 pixels apart from column 100 and whose fret lines are 20 rows apart from row 150.
struct Diagram {
  int strings = 6;
  int frets = 5;          // lines printed
  int stringBottom = 0;   // 0: the last printed line
  std::vector<int> longStrings;  // strings running on to stringBottom (all when empty)
  std::vector<std::pair<int, int>> dots;  // (string, gap from 1)
  std::vector<int> rings;                 // open strings
  std::vector<int> crosses;               // strings not played
  bool barre = false;
  std::vector<int> missing;  // strings left out of the print
};

class DiagramPage {
 public:
  static constexpr int kLeft = 100, kTop = 150, kT = 16, kF = 20;

  explicit DiagramPage(const Diagram& d, int width = 900, int height = 500) : width_(width), height_(height) {
    cant::pages::PageSpec spec = SmallPage(width, height);
    spec.staves.push_back(MakeStave(300, 50, 850, 20, 2));
    page = std::make_unique<StavePage>(spec);
    Draw(d, kLeft);
  }
  void Draw(const Diagram& d, int left) {
    const int right = left + (d.strings - 1) * kT + 2;
    const int lastLine = kTop + (d.frets - 1) * kF;
    for (int j = 0; j < d.frets; ++j) page->Fill(left, kTop + j * kF, right, kTop + j * kF + 2);
    for (int k = 0; k < d.strings; ++k) {
      if (std::find(d.missing.begin(), d.missing.end(), k) != d.missing.end()) continue;
      const bool longer =
          d.stringBottom > 0 &&
          (d.longStrings.empty() || std::find(d.longStrings.begin(), d.longStrings.end(), k) != d.longStrings.end());
      page->Fill(left + k * kT, kTop, left + k * kT + 2, longer ? d.stringBottom : lastLine + 2);
    }
    for (auto [k, gap] : d.dots) Disc(left + k * kT + 1, kTop + (gap - 1) * kF + 11, 5, 0);
    for (int k : d.rings) Disc(left + k * kT + 1, kTop - 8, 4, 2);
    for (int k : d.crosses)
      for (int i = -4; i <= 4; ++i) {
        page->generated.bitmap.Set(left + k * kT + 1 + i, kTop - 8 + i);
        page->generated.bitmap.Set(left + k * kT + 1 + i, kTop - 8 - i);
      }
    if (d.barre) {
      page->Fill(left, kTop - 22, right, kTop - 20);
      page->Fill(left, kTop - 20, left + 2, kTop - 15);
      page->Fill(right - 2, kTop - 20, right, kTop - 15);
    }
  }
  // A filled disc, or a ring with a hole of the given inner radius.
  void Disc(int cx, int cy, int r, int hole) {
    for (int y = cy - r; y <= cy + r; ++y)
      for (int x = cx - r; x <= cx + r; ++x) {
        const double q = std::hypot(x - cx, y - cy);
        if (q <= r + 0.3 && (hole == 0 || q > hole)) page->generated.bitmap.Set(x, y);
      }
  }
  CLocPage& Run(ChordDiagramSettings settings = {}) {
    page->Encode();
    loc = std::make_unique<CLocPage>(&page->ctx.runLengths, page->ctx.staveTable, width_, height_);
    pass = std::make_unique<CChordDiagramPass>(page->ctx.runLengths, width_, height_, page->ctx.sixtyFourthInch, *loc,
                                               settings);
    pass->FindChordDiagrams(*page->ctx.staveTable, 0, 0);
    return *loc;
  }
  const Record* Chord(int i = 0) const {
    auto* item = dynamic_cast<CLocMgr::TPayloadItem<Record>*>(loc->guitarChords.GetItem(i));
    return item ? &item->payload : nullptr;
  }

  std::unique_ptr<StavePage> page;
  std::unique_ptr<CLocPage> loc;
  std::unique_ptr<CChordDiagramPass> pass;
  int width_, height_;
};

TEST(ChordDiagrams, APlainGridGivesItsSizeAndAFrame) {
  DiagramPage p(Diagram{});
  CLocPage& loc = p.Run();
  ASSERT_EQ(loc.guitarChords.GetCount(), 1);
  const Record& r = *p.Chord();
  EXPECT_EQ(r[22], 0x65);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(CChordDiagramPass::StringWord(r, k), 0) << k;
  EXPECT_EQ(loc.guitarChords.GetItem(0)->key, 0);
  EXPECT_EQ(loc.guitarChords.GetItem(0)->rect, CRect(100, 150, 182, 232));
  ASSERT_EQ(loc.guitar.GetCount(), 1);
  EXPECT_EQ(loc.guitar.GetItem(0)->rect, CRect(100, 150, 185, 235));
}

TEST(ChordDiagrams, DotsOpenStringsAndBarreFillTheStringWords) {
  Diagram d;
  d.dots = {{1, 1}, {3, 2}, {4, 3}};
  d.rings = {0, 5};
  d.crosses = {2};  // a cross is no ring
  DiagramPage p(d);
  CLocPage& loc = p.Run();
  ASSERT_EQ(loc.guitarChords.GetCount(), 1);
  const Record& r = *p.Chord();
  const std::vector<uint16_t> expected = {0x10, 0x11, 0, 0x12, 0x13, 0x10};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(CChordDiagramPass::StringWord(r, k), expected[static_cast<size_t>(k)]) << k;
  // The diagram's top rises to the rings.
  EXPECT_LT(loc.guitarChords.GetItem(0)->rect.top, 150);

  Diagram b;
  b.barre = true;
  b.dots = {{2, 2}};
  DiagramPage q(b);
  q.Run();
  ASSERT_EQ(q.loc->guitarChords.GetCount(), 1);
  EXPECT_EQ(CChordDiagramPass::StringWord(*q.Chord(), 0), (6 - 1) * 4096 + 0x80);
  EXPECT_EQ(CChordDiagramPass::StringWord(*q.Chord(), 2), 0x12);
}

TEST(ChordDiagrams, TheNumberOfStringsFollowsTheSetting) {
  Diagram five;
  five.strings = 5;
  {
    DiagramPage p(five);
    EXPECT_EQ(p.Run({6, false}).guitarChords.GetCount(), 0);
    EXPECT_EQ(p.loc->guitar.GetCount(), 0);
  }
  {
    DiagramPage p(five);
    ASSERT_EQ(p.Run({5, false}).guitarChords.GetCount(), 1);
    EXPECT_EQ((*p.Chord())[22], 0x55);
  }
}

TEST(ChordDiagrams, AMissingBottomLineIsAddedWhenFiveOfSixStringsRunOn) {
  struct Case {
    std::vector<int> longStrings;
    int grid;
  };
  for (const Case& c : {Case{{}, 0x65}, Case{{0, 1, 2, 3, 4}, 0x65}, Case{{0, 1, 2, 3}, 0x64}}) {
    Diagram d;
    d.frets = 4;
    d.stringBottom = DiagramPage::kTop + 3 * DiagramPage::kF + 2 + 20;
    d.longStrings = c.longStrings;
    DiagramPage p(d);
    ASSERT_EQ(p.Run().guitarChords.GetCount(), 1) << c.longStrings.size();
    EXPECT_EQ((*p.Chord())[22], c.grid) << c.longStrings.size();
  }
}

TEST(ChordDiagrams, AStringMissingAmongTheFirstFourStillClosesTheGroup) {
  Diagram d;
  d.missing = {2};
  DiagramPage p(d);
  p.Run();
  // The grid is found; its reading puts the missing string back between its neighbours.
  ASSERT_EQ(p.loc->guitar.GetCount(), 1);
  EXPECT_EQ((*p.Chord())[22], 0x65);
}

TEST(ChordDiagrams, WithoutGridReadingTheLineListIsBuiltAndNothingRead) {
  DiagramPage p(Diagram{});
  CLocPage& loc = p.Run({6, true});
  EXPECT_EQ(p.pass->Lines().size(), 6u);
  EXPECT_EQ(loc.guitarChords.GetCount(), 0);
  EXPECT_EQ(loc.guitar.GetCount(), 0);
}

TEST(ChordDiagrams, AStaveWithoutDiagramsAddsNothing) {
  Diagram none;
  none.strings = 0;
  none.frets = 0;
  DiagramPage p(none);
  p.page->Fill(100, 200, 300, 202);  // a text underline
  p.page->Fill(400, 120, 403, 140);  // a short stroke
  CLocPage& loc = p.Run();
  EXPECT_TRUE(p.pass->Lines().empty());
  EXPECT_EQ(loc.guitarChords.GetCount(), 0);
  EXPECT_EQ(loc.guitar.GetCount(), 0);
}

TEST(ChordDiagrams, LedgerLinesOverARunOfStemsAreNoGrid) {
  Diagram none;
  none.strings = 0;
  none.frets = 0;
  DiagramPage p(none);
  // Six stems 16 apart, each crossing five short ledger lines of its own.
  for (int k = 0; k < 6; ++k) {
    const int x = DiagramPage::kLeft + k * DiagramPage::kT;
    p.page->Fill(x, DiagramPage::kTop, x + 2, DiagramPage::kTop + 82);
    for (int j = 0; j < 5; ++j)
      p.page->Fill(x - 5, DiagramPage::kTop + j * 20, x + 7, DiagramPage::kTop + j * 20 + 2);
  }
  CLocPage& loc = p.Run();
  EXPECT_EQ(p.pass->Lines().size(), 6u);
  EXPECT_EQ(loc.guitarChords.GetCount(), 0);
  EXPECT_EQ(loc.guitar.GetCount(), 0);
}

TEST(ChordDiagrams, TwoDiagramsSideBySideAreBothRead) {
  Diagram d;
  d.dots = {{0, 1}};
  DiagramPage p(d);
  Diagram e;
  e.dots = {{5, 4}};
  p.Draw(e, 400);
  CLocPage& loc = p.Run();
  ASSERT_EQ(loc.guitarChords.GetCount(), 2);
  EXPECT_EQ(loc.guitar.GetCount(), 2);
  EXPECT_EQ(CChordDiagramPass::StringWord(*p.Chord(0), 0), 0x11);
  EXPECT_EQ(CChordDiagramPass::StringWord(*p.Chord(1), 5), 0x14);
}

TEST(ChordDiagrams, TheSameFrameFoundTwiceIsKeptOnce) {
  CLocPage page(nullptr, nullptr, 1000, 1000);
  page.AddGuitarFrame(-1, CRect(100, 100, 180, 180));
  EXPECT_EQ(page.guitar.GetItem(0)->rect, CRect(100, 100, 183, 183));
  page.AddGuitarFrame(-1, CRect(100, 100, 180, 180));  // stored edges 3 pixels out: the same
  page.AddGuitarFrame(-1, CRect(104, 96, 184, 176));   // every edge within 4 pixels
  EXPECT_EQ(page.guitar.GetCount(), 1);
  page.AddGuitarFrame(-1, CRect(105, 100, 180, 180));  // left edge 5 pixels away
  EXPECT_EQ(page.guitar.GetCount(), 2);
}

TEST(ChordDiagrams, ChordNamesAboveADiagramNameItsRecord) {
  CLocPage page(nullptr, nullptr, 1000, 1000);
  Record r{};
  CChordDiagramPass::SetGrid(r, 6, 5);
  CChordDiagramPass::OrStringWord(r, 1, 0x11);
  page.guitarChords.AddItem(0, CRect(100, 150, 182, 232), r);
  // Far to the side, or too high above: not this diagram's name.
  EXPECT_FALSE(page.AttachChordName(CRect(300, 120, 330, 140), "Am"));
  EXPECT_FALSE(page.AttachChordName(CRect(120, 20, 150, 40), "Am"));
  // Just above it: taken, whether or not it reads as a chord.
  EXPECT_TRUE(page.AttachChordName(CRect(120, 120, 150, 140), "Am7"));
  const auto* item = dynamic_cast<CLocMgr::TPayloadItem<Record>*>(page.guitarChords.GetItem(0));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->payload[0], 6);  // A
  EXPECT_EQ(item->payload[2], 'm');
  EXPECT_EQ(item->payload[22], 0x65);  // the grid stays
  EXPECT_EQ(CChordDiagramPass::StringWord(item->payload, 1), 0x11);
  EXPECT_TRUE(page.AttachChordName(CRect(120, 120, 150, 140), "hello"));
  EXPECT_EQ(item->payload[0], 6);
  page.AddGuitarFrame(-1, CRect(100, 150, 182, 232));
  EXPECT_TRUE(page.IsBoxOnGuitarItem(CRect(150, 200, 160, 210)));
  EXPECT_FALSE(page.IsBoxOnGuitarItem(CRect(300, 200, 310, 210)));
}

TEST(ChordDiagrams, LinesAreEvenedOutAgainstTheirUsualDistance) {
  using Span = CChordDiagramPass::Span;
  // Lines 2 pixels thick; `starts` in, `expected` starts out; interval 20, unit 3.
  struct Case {
    const char* what;
    std::vector<int> starts, expected;
  };
  const Case cases[] = {
      {"even lines stay", {100, 112, 124, 136, 148}, {100, 112, 124, 136, 148}},
      {"a doubled top line becomes the third", {100, 104, 107, 119, 131, 143, 155}, {107, 119, 131, 143, 155}},
      {"a line close between two others goes", {100, 112, 124, 130, 136, 148, 160}, {100, 112, 124, 136, 148, 160}},
      {"a line missing is put back midway", {100, 112, 124, 148, 160, 172}, {100, 112, 124, 136, 148, 160, 172}},
      {"two lines are left alone", {100, 140}, {100, 140}},
  };
  for (const Case& c : cases) {
    std::vector<Span> lines;
    for (int y : c.starts) lines.push_back({y, y + 2});
    CChordDiagramPass::RegulariseLines(lines, 20, 3);
    std::vector<int> got;
    for (const Span& l : lines) got.push_back(l.start);
    EXPECT_EQ(got, c.expected) << c.what;
    for (const Span& l : lines) EXPECT_EQ(l.end - l.start, 2) << c.what;
  }
  // No more than eighteen lines come out of the insertions.
  std::vector<Span> many;
  for (int k = 0; k < 17; ++k) many.push_back({100 + 24 * k, 102 + 24 * k});
  many.push_back({100 + 24 * 16 + 12, 102 + 24 * 16 + 12});
  CChordDiagramPass::RegulariseLines(many, 20, 3);
  EXPECT_LE(many.size(), static_cast<size_t>(CChordDiagramPass::kMaxTable));
}

TEST(ChordDiagrams, ARingIsTracedFromItsBottomRimAndMustCloseOverItsHole) {
  struct Case {
    const char* what;
    int r, hole;
    bool gap;      // a notch cut into the top of the ring
    bool hasHole;
  };
  const Case cases[] = {
      {"a ring", 4, 2, false, true},
      {"a larger ring", 6, 3, false, true},
      {"a filled disc", 4, 0, false, false},
      {"a ring open at the top", 4, 2, true, false},
  };
  for (const Case& c : cases) {
    Diagram d;
    DiagramPage p(d);
    p.Disc(400, 100, c.r, c.hole);
    if (c.gap)
      for (int y = 100 - c.r - 1; y <= 100; ++y)
        for (int x = 399; x <= 401; ++x) p.page->generated.bitmap.Set(x, y, false);
    p.Run();
    CChordDiagramPass::RingProfile ring;
    p.pass->TraceRingMarker(CRect(390, 90, 410, 100 + c.r + 1), 16, ring);
    EXPECT_EQ(ring.HasHole(), c.hasHole) << c.what << " v " << ring.v[0] << " " << ring.v[1] << " " << ring.v[2] << " "
                                         << ring.v[3] << " h " << ring.h[0] << " " << ring.h[1] << " " << ring.h[2] << " "
                                         << ring.h[3];
    if (!c.hasHole) continue;
    EXPECT_EQ(ring.v[3], 100 + c.r) << c.what;
    EXPECT_EQ(ring.v[0], 100 - c.r) << c.what;
    EXPECT_EQ(ring.h[0], 400 - c.r) << c.what;
    EXPECT_EQ(ring.h[3], 400 + c.r) << c.what;
    EXPECT_LT(ring.h[1], 400) << c.what;
    EXPECT_GE(ring.h[2], 400) << c.what;
  }
  // A bottom rim as wide as the distance is no ring.
  Diagram d;
  DiagramPage p(d);
  p.page->Fill(380, 100, 400, 101);
  p.Run();
  CChordDiagramPass::RingProfile ring;
  p.pass->TraceRingMarker(CRect(370, 90, 410, 101), 16, ring);
  EXPECT_FALSE(ring.HasHole());
  EXPECT_EQ(ring.v[3], 0);
}

}  // namespace
}  // namespace cant::recog::test
