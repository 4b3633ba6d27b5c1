#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "FakeScoreTarget.h"
#include "StaveTableMaker.h"
#include "recog/driver/RunLengths.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/StavePasses.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {
namespace {

// Searches nothing and only notes the arguments of each ScanStave call and the number of resets,
// so a test can check what the page asks for without any image.
struct RecordingLocalisers : ILocStavePasses {
  void ScanStave(CLocPage&, int block, const RecogStaveRecord&, int staveIndex, int size) override {
    searches.push_back({block, staveIndex, size});
  }
  void ResetPage() override { ++resets; }
  struct Search {
    int block, stave, size;
    // The defaulted comparison lets the expectations compare a whole search record at once.
    bool operator==(const Search&) const = default;
  };
  std::vector<Search> searches;
  int resets = 0;
};

// Valid stave indices run from 0 to 63. Both ends are tried, and the exception has to carry the
// offending index in its field and in its text.
TEST(LocPage, StaveIndicesOutsideThePageThrowWithTheIndex) {
  CLocPage page(nullptr, nullptr, 1000, 1000);
  for (int bad : {64, -1, 1000}) {
    try {
      page.GetStave(bad);
      FAIL() << bad;
    } catch (const CLocExc_BadNumStave& e) {
      EXPECT_EQ(e.index, bad);
      EXPECT_EQ(e.GetDescription(), "CLocExc_BadNumStave(" + std::to_string(bad) + ")");
    }
  }
  // The failed lookups above must not have created a stave, and with no staves the nearest-stave
  // search answers null instead of throwing.
  EXPECT_EQ(page.CountStaves(), 0);
  EXPECT_EQ(page.FindStaveNearestBox(CRect(0, 0, 10, 10), nullptr), nullptr);
  // Asking for a valid index creates the stave. Index 63 exists from here on, yet the count stays
  // 0 because slot 0 is still empty.
  EXPECT_NE(page.GetStave(63), nullptr);
  EXPECT_EQ(page.CountStaves(), 0);  // only leading staves count
  EXPECT_THROW(page.GetBeamSeed(64), CLocExc_BadNumStave);
}

TEST(LocPage, ClearPageEmptiesEverythingButTheOssias) {
  CLocPage page(nullptr, nullptr, 1000, 1000);
  RecordingLocalisers loc;
  page.SetStavePasses(&loc);
  // These calls are made for their side effect: GetStave creates staves 0 and 1, which gives
  // ClearPage something to remove.
  page.GetStave(0);
  page.GetStave(1);
  (*page.GetBeamSeed(1))[0] = 7;
  page.clefs.AddValueItem(0, CRect(1, 1, 5, 5), 3);
  page.dynamicSF.AddRect(0, CRect(1, 1, 5, 5));
  page.ossias.AddValueItem(0, CRect(1, 1, 5, 5), 0);
  EXPECT_EQ(page.CountStaves(), 2);
  page.ClearPage();
  EXPECT_EQ(page.CountStaves(), 0);
  for (int i = 0; i < 64; ++i) {
    // GetExistingStave is used because GetStave would create the missing stave and hide whether
    // the page had been emptied.
    EXPECT_EQ(page.GetExistingStave(i), nullptr);
    // A cleared beam seed is the pair 1, 1 and not zeros; the 7 written to stave 1 has to be gone.
    EXPECT_EQ(*page.GetBeamSeed(i), (std::array<int, 2>{1, 1}));
  }
  EXPECT_EQ(page.clefs.GetCount(), 0);
  EXPECT_EQ(page.dynamicSF.GetCount(), 0);
  EXPECT_EQ(page.ossias.GetCount(), 1);
  EXPECT_EQ(loc.resets, 1);
}

// The next page's staves start empty, whatever the last page left in their records (which
// the page localiser keeps for the next page).
TEST(LocPage, StavesOfTheNextPageStartEmpty) {
  CLocPage page(nullptr, nullptr, 1000, 1000);
  // The first round dirties the records and the second checks that none of it shows through, so
  // the expectations matter most on the second pass.
  for (int round = 0; round < 2; ++round) {
    for (int i : {0, 1, 2}) {
      CLocStave* s = page.GetStave(i);
      EXPECT_EQ(s->StemCount(), 0);
      EXPECT_EQ(s->segmentRectCount, 0);
      EXPECT_TRUE(s->headBoxes.empty());
      EXPECT_TRUE(s->extraStems.empty());
      EXPECT_EQ(s->params.stave, nullptr);
      EXPECT_EQ(s->staveIndex, i);
      EXPECT_EQ(s->page, &page);
      // From here the stave is filled on purpose: a stem with a note, a segment count and a head
      // box are what the next round must not find.
      const int k = s->AddStem(CRect(100, 100, 103, 200));
      s->GetStem(k)->AddNote(130, CRect(90, 180, 100, 190));
      s->segmentRectCount = 3;
      s->headBoxes.push_back(CRecogBox{1, 1, 5, 5});
    }
    page.ClearPage();
    EXPECT_EQ(page.CountStaves(), 0);
  }
}

TEST(LocPage, NoteheadSearchWidensByLineThickness) {
  CLocPage page(nullptr, nullptr, 1000, 1000);
  RecordingLocalisers loc;
  page.SetStavePasses(&loc);
  RecogStaveTable t;
  test::AddStave(t, 0, 500, 100, 20, false);
  struct Case {
    int thickness, size;
  };
  // The stave has a line spacing of 20. Thicknesses 0, 10 and 19 all search with size 8, and 30
  // widens the search to 12.
  for (const Case& c : {Case{10, 8}, Case{30, 12}, Case{0, 8}, Case{19, 8}}) {
    // The recorder keeps adding to its list, so it is emptied before each case; otherwise the
    // count of two would hold only for the first.
    loc.searches.clear();
    t.staves[0].lineThickness = c.thickness;
    page.FindNoteheads(t.staves[0], 4);
    ASSERT_EQ(loc.searches.size(), 2u);
    // The first search is made on block 0 with size -1 whatever the thickness is; only the second
    // one, on block 1, carries the size derived from it.
    EXPECT_EQ(loc.searches[0], (RecordingLocalisers::Search{0, 4, -1}));
    EXPECT_EQ(loc.searches[1], (RecordingLocalisers::Search{1, 4, c.size})) << c.thickness;
  }
}

// InsertStem returns the index of the new stem, or 0 when nothing was inserted. With one stem
// already present the first insertion gives 1, so 0 can stand for failure here.
TEST(LocPage, InsertStemIntoAFullStaveYieldsZero) {
  CLocPage page(nullptr, nullptr, 1000, 1000);
  CLocStave* stave = page.GetStave(0);
  stave->AddStem(CRect(10, 10, 12, 50));
  // The copy is made before the stave is filled, so the same stem can be offered again and again
  // without depending on the stave's own storage.
  CLocStem copy(*stave->GetStem(0));
  EXPECT_EQ(page.InsertStem(0, 0, copy), 1);
  EXPECT_EQ(stave->StemCount(), 2);
  while (stave->StemCount() < kMaxStemsPerStave) stave->AddStem(CRect(10, 10, 12, 50));
  EXPECT_EQ(page.InsertStem(0, 0, copy), 0);
  EXPECT_EQ(page.InsertStem(0, 500, copy), 0);
  EXPECT_EQ(page.InsertStem(5, 0, copy), 0);  // no such stave
  EXPECT_EQ(stave->StemCount(), kMaxStemsPerStave);
}

// Counted in the page's bits or in its row table, every stave's line thickness is the same:
// staves of many spacings (windows of every width and byte offset) over random ink, some
// reaching past the page's edges, short ones (a median of few windows) and long ones.
TEST(LocPage, LineThicknessFromTheBitsMatchesTheRowTable) {
  // A width of 531 is not a multiple of 8, so each row ends in a partly used byte, which the bit
  // counting has to handle.
  const int w = 531, h = 301;
  std::vector<uint8_t> bits(static_cast<size_t>(PackedStride(w) * h));
  uint32_t seed = 12345;
  // A fixed-seed generator makes the same pages on every run, so a failing stave number can be
  // reproduced. The shift drops the low bits, which repeat with very short periods in a generator
  // of this kind.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (auto& b : bits) b = static_cast<uint8_t>(next() & next());  // about a quarter white
  RecogPageFormat format{w, h, PackedStride(w), PackedStride(w) * h, 1};
  int16_t sixth = 50, sixtyFourth = 4;
  CRecogRunLengths runs(&format, &sixth, &sixtyFourth);
  ASSERT_TRUE(runs.EncodePage(format, bits.data()));
  LocPageImage image{bits.data(), w, h, PackedStride(w)};
  CLocPage page(&runs, nullptr, w, h);
  int compared = 0;
  for (int k = 0; k < 300; ++k) {
    RecogStaveTable t;
    const int spacing = 1 + static_cast<int>(next() % 34);
    // Gives -20 to 550, so some staves begin left of the page and some right of it. The cast comes
    // before the subtraction because next() is unsigned and would wrap below zero.
    const int x0 = static_cast<int>(next() % (w + 40)) - 20;
    // Every third stave has any length from 0 to 530; the others span only two to five line
    // spacings, which leaves few windows for the median.
    const int length = k % 3 == 0 ? static_cast<int>(next() % w) : spacing * (2 + static_cast<int>(next() % 4));
    const int top = static_cast<int>(next() % (h + 20)) - 30;
    test::AddStave(t, x0, x0 + length, top, spacing, false, 2 + static_cast<int>(next() % 3));
    t.staves[0].samples[1].lineY[2] += static_cast<int>(next() % 7) - 3;  // a bend
    const int byTable = page.MeasureLineThickness(t.staves[0]);
    // The same stave is measured twice: without an image from the run lengths, with one from the
    // bits. The two ways must agree exactly, so a change to one has to be matched in the other.
    EXPECT_EQ(page.MeasureLineThickness(t.staves[0], &image), byTable)
        << "stave " << k << ": x " << x0 << " + " << length << ", top " << top << ", spacing " << spacing;
    // Two zeros agree trivially, so only staves with a positive thickness count, and more than
    // half of the 300 must have one for the comparison to mean something.
    if (byTable > 0) ++compared;
  }
  EXPECT_GT(compared, 150);
  // Bits of another size than the page are not read.
  LocPageImage other{bits.data(), w - 8, h, PackedStride(w)};
  // An image whose width differs from the page's must give the same result as passing no image at
  // all.
  RecogStaveTable t;
  test::AddStave(t, 20, 500, 40, 16, false);
  EXPECT_EQ(page.MeasureLineThickness(t.staves[0], &other), page.MeasureLineThickness(t.staves[0]));
}

TEST(LocPage, LineThicknessIsTheMedianWindowCountAndZeroWithoutWindows) {
  const int w = 400, h = 200;
  std::vector<uint8_t> bits(static_cast<size_t>(PackedStride(w) * h), 0xFF);
  RecogStaveTable t;
  test::AddStave(t, 20, 380, 50, 16, false);
  // Clears one bit, since a set bit is white. Rows are stored bottom up and the leftmost pixel is
  // the highest bit: x = 20 falls in byte 2 of its row under mask 0x08.
  auto black = [&](int x, int y) {
    bits[static_cast<size_t>((h - 1 - y) * PackedStride(w) + x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  };
  for (int j = 0; j < 5; ++j)
    for (int x = 20; x < 380; ++x) {
      black(x, 50 + 16 * j);
      black(x, 51 + 16 * j);
    }
  RecogPageFormat format{w, h, PackedStride(w), PackedStride(w) * h, 1};
  int16_t sixth = 50, sixtyFourth = 4;
  CRecogRunLengths runs(&format, &sixth, &sixtyFourth);
  ASSERT_TRUE(runs.EncodePage(format, bits.data()));
  CLocPage page(&runs, &t, w, h);
  // The thickness is a count of black pixels in a window, not a height in pixels: two black rows
  // over 16 columns give 32.
  EXPECT_EQ(page.MeasureLineThickness(t.staves[0]), 2 * 16);
  // The stave starts at x = 20, beyond a page 10 pixels wide, so no window fits and the median of
  // nothing is reported as 0.
  CLocPage tiny(&runs, &t, 10, 10);
  EXPECT_EQ(tiny.MeasureLineThickness(t.staves[0]), 0);
}

TEST(LocPage, CommitKeepsItsOrderAndUncommittedKindsNeverReachTheScore) {
  test::FakeScoreTarget score;
  RecogObjectIdCounter ids{0};
  CRecogScoreBuilder builder(score, ids);
  builder.CreatePart();
  auto table = test::MakeSystems({2});
  builder.BeginPage("", 1, {60000, 80000}, 300);
  builder.BuildMeasures(*table);

  CLocPage page(nullptr, table.get(), 2400, 3000);
  std::vector<LocCommitStep> steps;
  // The callback receives each step as CommitAll reaches it, including steps whose lists are
  // empty, which is why the trace can be compared with the full order.
  page.SetCommitTrace([&](LocCommitStep s) { steps.push_back(s); });
  const CRect box(600, 560, 640, 600);
  // These four marks have lists on the page but no commit step, and the same goes for the guitar
  // and text items below; their boxes must leave no chunk in the score.
  for (CSymbol* s : {&page.dynamicPPPP, &page.dynamicPPP, &page.dynamicFFF, &page.dynamicFFFF}) s->AddRect(0, box);
  page.dynamicSF.AddRect(1, CRect(700, 560, 740, 600));
  page.dynamicSFZ.AddRect(1, CRect(800, 560, 850, 600));
  page.guitar.AddValueItem(0, box, 0);
  page.text.AddValueItem(0, box, 0);
  // Added after sf and sfz, yet it must come out before them: the step order decides, not the
  // order of adding.
  page.dynamicPP.AddRect(1, box);
  page.jumps.AddValueItem(0, CRect(1500, 250, 1530, 280), 'S');
  page.jumps.AddValueItem(0, CRect(1600, 250, 1630, 280), 'X');  // no jump
  page.clefs.AddValueItem(0, CRect(110, 290, 150, 390), 3);
  page.barlines.InsertItemSorted(0, CRect(1000, 300, 1003, 580), 0, 1);
  page.CommitAll(builder, 0);
  EXPECT_EQ(std::vector<LocCommitStep>(LocCommitOrder().begin(), LocCommitOrder().end()), steps);
  ASSERT_EQ(steps.size(), 29u);
  EXPECT_EQ(steps.front(), LocCommitStep::Barlines);
  EXPECT_EQ(steps[1], LocCommitStep::KeySignatures);
  EXPECT_EQ(steps.back(), LocCommitStep::Fingerings);
  // The barline split the system before the clef went in; the dynamics marks pp, sf and sfz
  // in the order of their steps.
  EXPECT_EQ(score.ColumnCount(), 2);
  std::vector<int> dynamics;
  // Gathers the dynamics in the order they reached the score. Row 1 matches the stave key they
  // were added with.
  for (const auto& c : score.chunks) {
    if (c.chunk.kind != RecogChunkKind::Dynamics) continue;
    dynamics.push_back(c.chunk.value);
    EXPECT_EQ(c.row, 1);
  }
  EXPECT_EQ(dynamics, (std::vector<int>{4, 11, 12}));
  const auto& order = LocCommitOrder();
  EXPECT_EQ(std::find(order.begin(), order.end(), LocCommitStep::DynamicSF) - order.begin(),
            std::find(order.begin(), order.end(), LocCommitStep::DynamicFF) - order.begin() + 1);
  int jumps = 0;
  // The comparison adds 0 or 1 per chunk. The item marked 'S' arrives as value 6, and the one
  // marked 'X' produces nothing.
  for (const auto& c : score.chunks) jumps += c.chunk.kind == RecogChunkKind::Jump && c.chunk.value == 6;
  EXPECT_EQ(jumps, 1);
  // The total catches any stray chunk that the checks by kind would miss; the barline shows up as
  // a second column and not as a chunk.
  EXPECT_EQ(score.chunks.size(), 5u);  // clef, pp, sf, sfz, segno
}

TEST(LocPage, MaskStepErasesExplainedItemsAndKeepsTheUnmaskedPage) {
  const int w = 256, h = 128;
  std::vector<uint8_t> bits(static_cast<size_t>(PackedStride(w) * h), 0x00);  // all black
  LocPageImage image{bits.data(), w, h, PackedStride(w)};
  RecogPageFormat format{w, h, PackedStride(w), PackedStride(w) * h, 1};
  int16_t sixth = 50, sixtyFourth = 4;
  CRecogRunLengths runs(&format, &sixth, &sixtyFourth);
  // An empty stave table keeps staves out of the mask, so any pixel that turns white was erased
  // because of a symbol.
  RecogStaveTable none;
  CLocPage page(&runs, &none, w, h);
  page.dynamicSF.AddRect(0, CRect(8, 8, 16, 16));     // erased though never committed
  page.dynamicPPPP.AddRect(0, CRect(32, 8, 40, 16));  // neither erased nor committed
  page.BuildMask(&image, none);
  // Reads a pixel with the same bottom-up, highest-bit-first layout as the image; a clear bit is
  // black.
  auto isBlack = [&](int x, int y) {
    return !(bits[static_cast<size_t>((h - 1 - y) * PackedStride(w) + x / 8)] & (0x80 >> (x % 8)));
  };
  EXPECT_FALSE(isBlack(10, 10));
  EXPECT_TRUE(isBlack(34, 10));
  ASSERT_TRUE(page.HasSavedImage());
  // Swapping exchanges the masked and the unmasked page, so the first call brings the erased ink
  // back and the second returns to the masked state.
  page.SwapSavedImage();
  EXPECT_TRUE(isBlack(10, 10));
  page.SwapSavedImage();
  EXPECT_FALSE(isBlack(10, 10));
}

// The unmasked page may be the stave passes' copy of the page; whichever is kept, the page's end
// gives the image back exactly as it was, and a copy that does not hold the page's bits is not
// taken for it.
TEST(LocPage, MaskStepKeepsTheUnmaskedPageInThePassesCopyOnlyWhenItHoldsThePage) {
  class CopyingPasses : public ILocStavePasses {
   public:
    // The span only views the vector, which must therefore outlive its use by the page; an empty
    // span means that no copy is offered.
    std::span<uint8_t> PageCopy() override { return offer ? std::span<uint8_t>(copy) : std::span<uint8_t>(); }
    std::vector<uint8_t> copy;
    bool offer = true;
  };
  enum class Copy { None, Same, Different };
  for (Copy kind : {Copy::None, Copy::Same, Copy::Different}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const int w = 256, h = 128;
    std::vector<uint8_t> bits(static_cast<size_t>(PackedStride(w) * h), 0x00);  // all black
    // One odd byte keeps the page from being uniformly black, so giving it back exactly takes more
    // than filling it with one value.
    bits[5] = 0x5A;
    const std::vector<uint8_t> original = bits;
    LocPageImage image{bits.data(), w, h, PackedStride(w)};
    RecogPageFormat format{w, h, PackedStride(w), PackedStride(w) * h, 1};
    int16_t sixth = 50, sixtyFourth = 4;
    CRecogRunLengths runs(&format, &sixth, &sixtyFourth);
    RecogStaveTable none;
    CLocPage page(&runs, &none, w, h);
    CopyingPasses passes;
    passes.offer = kind != Copy::None;
    passes.copy = original;
    // Flipping one byte is enough to make the copy differ from the page, and then it must not
    // serve as the saved original.
    if (kind == Copy::Different) passes.copy[7] ^= 0xFF;
    page.SetStavePasses(&passes);
    page.dynamicSF.AddRect(0, CRect(8, 8, 16, 16));  // erased by the mask
    page.BuildMask(&image, none);
    EXPECT_TRUE(page.IsImageMasked());
    EXPECT_NE(bits, original);
    // Clearing the page also undoes the mask in the caller's buffer, whichever place the unmasked
    // bits were kept in.
    page.ClearPage();
    EXPECT_EQ(bits, original);
    if (kind == Copy::Different) EXPECT_NE(passes.copy[7], original[7]);  // left as it was
  }
}

TEST(LocManagers, RemoveAtHandsTheItemBack) {
  CLocMgr m(nullptr);
  m.AddValueItem(1, CRect(1, 2, 3, 4), 7);
  m.AddBoxItem(2, CRect(5, 6, 7, 8));
  // Ownership passes to the caller and later items move down by one, so index 1, valid before the
  // removal, throws afterwards.
  auto item = m.RemoveAt(0);
  ASSERT_TRUE(item);
  EXPECT_EQ(static_cast<CLocMgr::TValueItem&>(*item).value, 7);
  EXPECT_EQ(m.GetCount(), 1);
  EXPECT_EQ(m.GetItem(0)->key, 2);
  EXPECT_THROW(m.RemoveAt(1), CLocExc_BadNum);
}

TEST(LocManagers, FingeringFilterAndRestMerging) {
  CLocMgrFingering f(nullptr);
  // Eight fingerings with only two 3s are all dropped by Sort, while nine with three of each digit
  // all stay. The list is empty after the first round, so the second starts afresh.
  for (int d : {1, 1, 1, 2, 2, 2, 3, 3}) f.AddValueItem(0, CRect(0, 0, 5, 10), d);
  f.Sort();
  EXPECT_EQ(f.GetCount(), 0);
  for (int d : {1, 1, 1, 2, 2, 2, 3, 3, 3}) f.AddValueItem(0, CRect(0, 0, 5, 10), d);
  f.Sort();
  EXPECT_EQ(f.GetCount(), 9);
  EXPECT_EQ(f.AverageHeight(0), 10);
  // A stave without fingerings has an average height of 0, so callers have to expect that value.
  EXPECT_EQ(f.AverageHeight(1), 0);

  CLocMgrRest rests(nullptr);
  rests.AddRestItem(0, CRect(100, 100, 110, 130), 4, 0, 20);
  // The two boxes share the area from 105 to 110 across and 110 to 130 down. With equal durations
  // they count as one rest; the same box with duration 5 is kept as a second item.
  rests.AddRestItem(0, CRect(105, 110, 115, 140), 4, 0, 20);  // intersects a quarter rest
  EXPECT_EQ(rests.GetCount(), 1);
  rests.AddRestItem(0, CRect(105, 110, 115, 140), 5, 0, 20);  // another duration
  EXPECT_EQ(rests.GetCount(), 2);
}

}  // namespace
}  // namespace cant::recog
