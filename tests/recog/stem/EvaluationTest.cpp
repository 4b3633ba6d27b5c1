// Stem evaluation on drawn chords: notes from the candidate lists with their keys, the
// rejection of strokes whose heads sit at the wrong end, candidates that notes cover, the
// head-width statistics; accidentals and dots through scanner fakes; flag finders.
#include <gtest/gtest.h>

#include <cmath>

#include "StemPageFixture.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemEvaluation.h"
#include "recog/stem/StemFlags.h"

namespace cant::recog::test {
namespace {

using cant::pages::ChordSpec;

// Edges are rounded by floor(v + 0.5), so halves go up on either side of zero: 10.5 becomes 11 and
// -0.5 becomes 0. Equal drawn coordinates therefore give equal pixel edges.
CRect Rect(const cant::pages::Box& b) {
  return CRect(int(std::floor(b.left + 0.5)), int(std::floor(b.top + 0.5)), int(std::floor(b.right + 0.5)),
               int(std::floor(b.bottom + 0.5)));
}

// A drawn page with one stave localiser per stave, stems taken from the drawn ones.
struct Drawn {
  // Builds one localiser per stave in page order, so an index into staves is also the stave number
  // used for the page records and the evaluator.
  Drawn(const cant::pages::PageSpec& spec, const std::vector<ChordSpec>& chords) : page(spec, chords) {
    for (size_t i = 0; i < spec.staves.size(); ++i) {
      auto st = std::make_unique<CLocStave>(nullptr, int(i));
      const RecogStaveRecord& r = page.page.Record(int(i));
      // Two head widths come packed in one 16-bit value; the low byte and the high byte are
      // unpacked as separate arguments below.
      const uint16_t widths = InitialHeadWidths(r);
      st->params.SetFromStave(&r, page.page.pageSize, widths & 0xFF, widths >> 8, 0);
      staves.push_back(std::move(st));
    }
  }
  // Adds the rectangle to the stave's own stem list and returns the entry stored there, so what
  // evaluation writes can be read back through the reference. Repeated calls add further stems to
  // the same stave.
  CLocStem& Stem(int stave, const CRect& r) {
    CLocStave& st = *staves[size_t(stave)];
    const int i = st.AddStem(r);
    return st.stems[i];
  }
  // The stave index comes from the drawn truth, so the stem lands on the localiser of the stave it
  // was drawn for.
  CLocStem& TruthStem(int t) {
    const auto& s = page.truth.stems[size_t(t)];
    return Stem(s.stave, Rect(s.box));
  }
  // A new evaluator is made for each use; tests that change page.ctx (scanners, nets, the hymnal
  // switch) do so before calling this.
  CLocStemEvaluator Evaluator(int stave) {
    return CLocStemEvaluator(page.ctx, *staves[size_t(stave)], page.page.ctx.staveTable, stave);
  }
  // Expected keys of one stem: 128 stands for the bottom line and each step adds one, so heads at
  // steps -2, 0 and 2 give 126, 128, 130. Sorted to be comparable with Keys().
  std::vector<int> TruthKeys(int t) const {
    std::vector<int> k;
    for (const auto& h : page.truth.heads)
      if (h.stem == t) k.push_back(128 + int(std::lround(h.step)));
    std::sort(k.begin(), k.end());
    return k;
  }
  // Declared before staves, so the localisers, whose parameters were set from this page's records,
  // are destroyed first.
  StemPage page;
  std::vector<std::unique_ptr<CLocStave>> staves;
};

// Sorting makes the comparison independent of the order in which notes were found. Duplicates stay
// in the list, so a head reported twice makes a test fail.
std::vector<int> Keys(const CLocStem& s) {
  std::vector<int> k;
  for (int i = 0; i < s.noteCount; ++i) k.push_back(int(s.notes[i].key));
  std::sort(k.begin(), k.end());
  return k;
}

TEST(StemEvaluation, ChordsOfOneToFifteenHeads) {
  // Thirds from the first ledger line below, clusters of seconds (heads on both sides) up to
  // fifteen heads, up and down stems. (Candidates beside a stem stop at 56, so a stem of
  // fifteen thirds with its tip is beyond what evaluation sees.)
  std::vector<ChordSpec> chords;
  // Stacked thirds on the first stave: n = 3 gives steps -2, 0, 2 at x = 510. Odd sizes have up
  // stems, even sizes down stems.
  for (int n = 1; n <= 10; ++n) {
    ChordSpec c;
    c.stave = 0;
    c.x = 150 + 120 * n;
    for (int k = 0; k < n; ++k) c.steps.push_back(-2 + 2 * k);
    c.up = n % 2 == 1;
    chords.push_back(c);
  }
  for (int n = 2; n <= 15; ++n) {
    ChordSpec c;
    c.stave = 1;
    c.x = 100 * n - 50;
    // Odd sizes climb from step -3 and even sizes descend from step 11, so both directions keep
    // within -3..11 up to the largest cluster: n = 15 ends at 11, n = 14 at -2.
    for (int k = 0; k < n; ++k) c.steps.push_back(n % 2 ? k - 3 : 11 - k);
    c.up = n % 2 == 1;
    chords.push_back(c);
  }
  cant::pages::PageSpec spec = SmallPage(1700, 1500);
  spec.staves.push_back(MakeStave(550, 30, 1650, 20, 3));
  spec.staves.push_back(MakeStave(1150, 30, 1650, 20, 3));
  Drawn d(spec, chords);
  // The stave is read from the truth for both the stem and its evaluator, because the two groups
  // of chords lie on different staves and the two must agree.
  for (size_t t = 0; t < d.page.truth.stems.size(); ++t) {
    CLocStem& stem = d.TruthStem(int(t));
    CLocStemEvaluator ev = d.Evaluator(d.page.truth.stems[t].stave);
    EXPECT_EQ(ev.EvaluateFull(stem), 1) << "chord " << t;
    EXPECT_EQ(Keys(stem), d.TruthKeys(int(t))) << "chord " << t;
    EXPECT_EQ(stem.stemDown, d.page.truth.stems[t].up ? 0 : 1) << "chord " << t << " stem " << stem.stemRect.top << ".." << stem.stemRect.bottom << " heads " << stem.headsRect.top << ".." << stem.headsRect.bottom << " L" << stem.leftHeads << " R" << stem.rightHeads << " beams " << stem.topStub.leftCount << stem.topStub.rightCount << stem.bottomStub.leftCount << stem.bottomStub.rightCount;
  }
}

// One head more than evaluation can hold: the surplus one must be left out quietly by FindNotes,
// while adding a note directly to the full stem must raise.
TEST(StemEvaluation, SixteenHeadsGiveFifteenNotes) {
  ChordSpec c;
  c.x = 600;
  // Sixteen thirds from step -6 up to step 24, which is why the stave sits low on a tall page.
  for (int k = 0; k < 16; ++k) c.steps.push_back(-6 + 2 * k);
  cant::pages::PageSpec spec = SmallPage(1200, 1400);
  spec.staves.push_back(MakeStave(700, 100, 1100, 20, 3));
  Drawn d(spec, {c});
  CLocStem& stem = d.TruthStem(0);
  CLocStemEvaluator ev = d.Evaluator(0);
  EXPECT_EQ(ev.FindNotes(stem), kMaxNotesThroughEvaluation);
  CLocNote copy;
  // Depends on the call above having filled the stem; on a stem with room left this would not test
  // the limit.
  EXPECT_THROW(CLocStemEvaluator::AddNoteCopy(stem, copy, true), CLocExc_NoEmptyNote);
}

// In notation a head left of its stem belongs at the lower end of the stroke and a head right of
// it at the upper end. The strokes here are extended so that each head sits at the opposite end.
TEST(StemEvaluation, HeadsAtTheWrongEndReject) {
  // One black head at step 4 on an up stem, one on a down stem; the strokes are then drawn
  // on past the heads' far side and the stem rectangles set by hand.
  ChordSpec up;
  up.x = 400;
  up.steps = {4};
  up.up = true;
  ChordSpec down = up;
  down.x = 800;
  down.up = false;
  cant::pages::PageSpec spec = SmallPage(1200, 900);
  spec.staves.push_back(MakeStave(300, 100, 1100, 20, 3));
  Drawn d(spec, {up, down});
  const CRect upHead = Rect(d.page.truth.heads[0].box), downHead = Rect(d.page.truth.heads[1].box);
  const CRect upStem = Rect(d.page.truth.stems[0].box), downStem = Rect(d.page.truth.stems[1].box);
  // Up: a stroke starting at the head's top and running 3 spacings below it.
  d.page.page.Fill(upStem.left, upHead.top, upStem.right, upHead.bottom + 60);
  // Down: a stroke ending at the head's bottom, starting 3 spacings above it.
  d.page.page.Fill(downStem.left, downHead.top - 60, downStem.right, downHead.bottom);
  // The strokes were added after the page was set up, so the page is encoded again before any
  // evaluator looks at it.
  d.page.page.Encode();
  struct Case {
    CRect rect;
    int accepted;
  };
  // The first two rectangles reach 60 rows, three spacings of 20, past the head on its far side.
  // The third lies within the head's own rows, so there is no free stroke end to contradict the
  // head's side.
  const Case cases[] = {
      {CRect(upStem.left, upHead.top + 1, upStem.right, upHead.bottom + 60), 0},
      {CRect(downStem.left, downHead.top - 60, downStem.right, downHead.bottom - 1), 0},
      // Heads filling the stroke: kept.
      {CRect(upStem.left, upHead.top + 1, upStem.right, upHead.bottom - 1), 1},
      // The drawn stems: kept.
      {upStem, 1},
      {downStem, 1},
  };
  // Each case adds its own stem, so a rejection in one case leaves nothing behind in the stem of
  // the next.
  for (const Case& c : cases) {
    CLocStem& stem = d.Stem(0, c.rect);
    CLocStemEvaluator ev = d.Evaluator(0);
    EXPECT_EQ(ev.EvaluateFull(stem), c.accepted) << c.rect.left << "," << c.rect.top << "," << c.rect.bottom;
    // The valid flag has to agree with the returned value, and a rejected stem must not keep the
    // notes it collected on the way.
    EXPECT_EQ(stem.valid, c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(stem.noteCount, 0);
    }
  }
}

TEST(StemEvaluation, EmptyStemRectangleRaises) {
  cant::pages::PageSpec spec = SmallPage(1200, 900);
  spec.staves.push_back(MakeStave(300, 100, 1100, 20, 3));
  Drawn d(spec, {});
  CLocStem& stem = d.Stem(0, CRect(500, 300, 503, 400));
  // The stem is added with a proper width and only then made empty (left equals right), so the
  // exception comes from evaluation and not from adding the stem.
  stem.stemRect = CRect(500, 300, 500, 400);
  CLocStemEvaluator ev = d.Evaluator(0);
  EXPECT_THROW(ev.EvaluateFull(stem), CLocExc_BadRect);
}

// One-column boxes of 1000 rows make each shared row a tenth of a percent. A top of 500 shares
// rows 500 to 1099, 600 in all, and is dropped; 501 shares 599 and stays; 1100 only touches the
// note's exclusive bottom edge and shares none.
TEST(StemEvaluation, CoveredCandidatesAtSixtyPercent) {
  auto stem = std::make_unique<CLocStem>();
  stem->Reset(nullptr, true);
  stem->stemRect = CRect(500, 100, 503, 1200);
  stem->noteCount = 1;
  stem->notes[0].headRect = CRect(400, 100, 401, 1100);  // 1 x 1000
  struct Case {
    int top;
    int kept;
  };
  // A 1 x 1000 candidate overlapping 600 or 599 rows of the note.
  for (const Case& c : {Case{500, 0}, Case{501, 1}, Case{1100, 1}}) {
    // The list is emptied for each case because DropCoveredCandidates shortens it in place.
    stem->CandidatesB().count = 0;
    stem->CandidatesB().Add(CRect(400, c.top, 401, c.top + 1000), 0, 130);
    stem->CandidatesB().Add(CRect(900, 100, 930, 120), 1, 131);  // elsewhere: always kept
    CLocStemEvaluator::DropCoveredCandidates(*stem);
    EXPECT_EQ(stem->CandidatesBCount(), 1 + c.kept) << c.top;
    // The untouched candidate must be the last remaining entry, which shows that the list is
    // closed up after a removal: it moves from index 1 to index 0 when the first one goes.
    EXPECT_EQ(stem->CandidatesB().entries[stem->CandidatesBCount() - 1].staffStep, 131);
  }
}

TEST(StemEvaluation, HeadWidthMeansFromLongFirstPassStemsOnly) {
  ChordSpec c;
  c.x = 500;
  c.steps = {4};
  c.length = 5;
  cant::pages::PageSpec spec = SmallPage(1200, 900);
  spec.staves.push_back(MakeStave(300, 100, 1100, 20, 3));
  Drawn d(spec, {c});
  const CRect stemBox = Rect(d.page.truth.stems[0].box);
  const int H = d.staves[0]->params.staveHeight;
  // Three quarters of the stave height, rounded to the nearest row: H = 80 gives 242 / 4 = 60. The
  // cases try 59 and 60 rows in the first pass and 60 in the second.
  const int shortest = (3 * H + 2) / 4;
  struct Case {
    int height;
    bool second;
    bool counted;
  };
  for (const Case& k : {Case{shortest - 1, false, false}, Case{shortest, true, false}, Case{shortest, false, true}}) {
    // The stroke is shortened from the top while its bottom edge stays fixed, so only the length
    // differs between cases.
    CLocStem& stem = d.Stem(0, CRect(stemBox.left, stemBox.bottom - k.height, stemBox.right, stemBox.bottom));
    // The cases share one stave and its running statistics, so the difference is compared and not
    // the total.
    const int before = d.staves[0]->params.solidHeadCount;
    CLocStemEvaluator ev = d.Evaluator(0);
    if (k.second) ev.EvaluateSecondPass(stem);
    else ev.EvaluateFull(stem);
    // The note must be found in each case; otherwise an unchanged count would say nothing about
    // the length or pass condition.
    EXPECT_EQ(stem.noteCount, 1) << k.height;
    EXPECT_EQ(d.staves[0]->params.solidHeadCount - before, k.counted ? 1 : 0) << k.height << " " << k.second;
  }
}

// Scanner fakes: dots at given boxes, accidentals recorded.
class FakeScans : public IStemSymbolScans {
 public:
  bool FindNoteAccidentals(ShortRect* boxes, int* values, int count, const CLocStaveParams&) override {
    // The boxes are copied before the loop below overwrites them with the symbols' boxes, so tests
    // can see what the caller asked for. Each call replaces the earlier record.
    asked.assign(boxes, boxes + count);
    // Only the first box gets a sharp. Every box is moved to the 20 columns that end 10 left of
    // its old left edge, and grows by 10 rows above and below.
    for (int i = 0; i < count; ++i) {
      values[i] = i == 0 ? kAccidentalSharp : 0;
      SetShortRect(boxes[i], boxes[i].left - 30, boxes[i].top - 10, boxes[i].left - 10, boxes[i].bottom + 10);
    }
    return true;
  }
  // Returns the first dot in list order whose left edge is inside the area and whose rows overlap
  // it. The order of the dots vector therefore matters: list them from left to right. Without a
  // match the outputs stay unchanged.
  bool FindFilledBlob(const CRect& area, int, int, int, CRect& blob, int& column) override {
    for (const CRect& d : dots)
      if (d.left >= area.left && d.left < area.right && d.top < area.bottom && d.bottom > area.top) {
        blob = d;
        // Right edges are exclusive, so this is the dot's last black column.
        column = d.right - 1;
        return true;
      }
    return false;
  }
  // Accepts every place, which leaves the number of dots to FindFilledBlob and the caller's own
  // limit.
  bool IsDotAt(const CRect&, int) override { return true; }
  std::vector<ShortRect> asked;
  std::vector<CRect> dots;
};

// Dots start at 533, 543, 553 and 563, each 6 wide. The third ends at 559, so the expected
// rectangle shows that the fourth neither counts nor widens the box.
TEST(StemDots, FourDotsGiveThree) {
  auto stem = std::make_unique<CLocStem>();
  stem->Reset(nullptr, true);
  stem->stemRect = CRect(524, 100, 527, 300);
  stem->notes[0].headRect = CRect(500, 282, 524, 300);
  stem->notes[0].key = 129;
  stem->notes[0].leftOfStem = 1;
  stem->notes[0].solid = 1;
  stem->noteCount = 1;
  // The note was written in by hand, so the note order and the head rectangles are brought up to
  // date before the search.
  stem->BuildNoteOrder();
  stem->UpdateHeadRects();
  cant::pages::PageSpec spec = SmallPage(1200, 900);
  spec.staves.push_back(MakeStave(300, 100, 1100, 20, 3));
  Drawn d(spec, {});
  d.staves[0]->params.solidHeadMean = 25;  // gap 5, window 37
  FakeScans scans;
  for (int k = 0; k < 4; ++k) scans.dots.push_back(CRect(533 + 10 * k, 287, 539 + 10 * k, 293));
  d.page.ctx.scans = &scans;
  d.Evaluator(0).FindDots(*stem);
  EXPECT_EQ(stem->notes[0].dotCount, 3);
  EXPECT_EQ(stem->notes[0].dotsRect, CRect(533, 287, 559, 293));
}

TEST(StemDots, SummaryTakesTheCommonestCount) {
  struct Case {
    std::vector<int> dots;
    int want;
  };
  // In the tie {1, 2} the answer is 1, and in {0, 0, 3} notes without dots outvote the dotted one.
  const Case cases[] = {{{1, 1, 2}, 1}, {{1, 2}, 1}, {{0, 2, 2}, 2}, {{0, 0, 3}, 0}, {{3, 3, 2}, 3}};
  for (const Case& c : cases) {
    auto stem = std::make_unique<CLocStem>();
    stem->Reset(nullptr, true);
    stem->stemRect = CRect(524, 100, 527, 300);
    stem->headsRect = CRect(500, 200, 524, 300);
    stem->boundingRect = CRect(500, 100, 527, 300);
    for (int d : c.dots) {
      CLocNote& n = stem->notes[stem->noteCount++];
      // The box's right edge encodes the count, 540 for one dot and 550 for two. For {1, 1, 2} the
      // stem must report 540, so only notes with the winning count set the right edge.
      n.SetDots(d, d ? CRect(530, 200, 530 + 10 * d, 206) : CRect());
    }
    CLocStemEvaluator::UpdateDotSummary(*stem);
    EXPECT_EQ(stem->dotCount, c.want);
    if (c.want > 0) {
      EXPECT_EQ(stem->dotsRight, 530 + 10 * c.want);
      EXPECT_EQ(stem->boundingRect.right, 530 + 10 * c.want);
    }
  }
}

TEST(StemDots, SymbolOverDotsLeavesWhatStillFits) {
  struct Case {
    int dots;
    CRect symbol;
    int wantDots;
    CRect wantBox;
  };
  // Two 8-pixel dots 4 apart: a box 20 wide.
  const CRect box(600, 200, 620, 208);
  // The dots cover columns 600 to 607 and 612 to 619. A symbol from 610 leaves 10 columns, enough
  // for one dot; one ending at 616 leaves 4, enough for none. A symbol from row 204 covers just
  // half the height and changes nothing.
  const Case cases[] = {
      {2, CRect(610, 190, 640, 220), 1, CRect(600, 200, 610, 208)},  // the right half
      {2, CRect(600, 190, 616, 220), 0, CRect()},                    // more than three quarters
      {1, CRect(615, 190, 640, 220), 0, CRect()},                    // one dot goes whole
      {2, CRect(640, 190, 660, 220), 2, box},                        // elsewhere
      {2, CRect(610, 204, 640, 220), 2, box},                        // not the whole height
      {2, CRect(599, 190, 621, 220), 0, CRect()},                    // all of it
  };
  for (const Case& c : cases) {
    auto stem = std::make_unique<CLocStem>();
    stem->Reset(nullptr, true);
    stem->headsRect = CRect(570, 196, 594, 214);
    stem->noteCount = 1;
    stem->notes[0].SetDots(c.dots, box);
    // The stem's own count is set to match its single note, since RemoveDotsInBox is expected to
    // keep the two in step.
    stem->dotCount = c.dots;
    const int changed = CLocStemEvaluator::RemoveDotsInBox(*stem, c.symbol);
    EXPECT_EQ(changed, c.wantDots != c.dots ? 1 : 0) << c.symbol.left;
    EXPECT_EQ(stem->notes[0].dotCount, c.wantDots) << c.symbol.left;
    if (c.wantDots) {
      EXPECT_EQ(stem->notes[0].dotsRect, c.wantBox) << c.symbol.left;
    }
    EXPECT_EQ(stem->dotCount, c.wantDots);
  }
  // A two-pixel dots box covered whole leaves no room: its dots go.
  auto stem = std::make_unique<CLocStem>();
  stem->Reset(nullptr, true);
  stem->noteCount = 1;
  stem->notes[0].SetDots(2, CRect(600, 200, 602, 208));
  stem->dotCount = 2;
  EXPECT_EQ(CLocStemEvaluator::RemoveDotsInBox(*stem, CRect(600, 190, 602, 220)), 1);
  EXPECT_EQ(stem->notes[0].dotCount, 0);
}

// The stroke stands between a right-hand head and its accidental, so the search box must begin at
// the stem's left edge, 500, and not at the head's, 503.
TEST(StemAccidentals, RightHeadSearchedFromTheStemsLeftEdge) {
  cant::pages::PageSpec spec = SmallPage(1200, 900);
  spec.staves.push_back(MakeStave(300, 100, 1100, 20, 3));
  Drawn d(spec, {});
  auto stem = std::make_unique<CLocStem>();
  stem->Reset(nullptr, true);
  stem->stemRect = CRect(500, 300, 503, 460);
  // The bounding box deliberately starts without the head, which reaches 527; the right edge
  // staying at 503 then shows that only the other sides grow.
  stem->boundingRect = stem->stemRect;
  stem->stemDown = 1;
  CLocNote& n = stem->notes[stem->noteCount++];
  n.headRect = CRect(503, 442, 527, 460);
  n.key = 129;
  stem->BuildNoteOrder();
  FakeScans scans;
  d.page.ctx.scans = &scans;
  EXPECT_EQ(d.Evaluator(0).FindAccidentals(*stem, 1), 1);
  ASSERT_EQ(scans.asked.size(), 1u);
  EXPECT_EQ(scans.asked[0].left, 500);
  EXPECT_EQ(n.symbolKind, kAccidentalSharp);
  EXPECT_EQ(n.symbolValue, 1);
  // The fake puts the symbol at 500 - 30 = 470 on the left and 460 + 10 = 470 at the bottom; both
  // values must reach the stem's bounding box.
  EXPECT_EQ(stem->boundingRect.left, 470);
  EXPECT_EQ(stem->boundingRect.right, 503);  // never widened to the right
  EXPECT_EQ(stem->boundingRect.bottom, 470);
  // Without scanners nothing is found.
  d.page.ctx.scans = nullptr;
  EXPECT_EQ(d.Evaluator(0).FindAccidentals(*stem, 0), 0);
}

// Flags: a net that reads a fixed count.
class FlagNet : public OracleNets {
 public:
  FlagNet(const cant::pages::StemmedTruth* t, int label) : OracleNets(t), label_(label) {}
  // Gives the same label whatever it is shown, so a test controls the net's answer fully.
  int ClassifyFlags(int, int, int, int) override { return label_; }

 private:
  int label_;
};

TEST(StemFlags, HymnalRunsCountByHeight) {
  cant::pages::PageSpec spec = SmallPage(1200, 900);
  spec.staves.push_back(MakeStave(300, 100, 1100, 20, 3));
  struct Case {
    std::vector<int> runs;  // heights of stretches 10 rows apart from the stem top
    int want;
  };
  // H = 80: H / 8 = 10 rows ignored, H / 4 one flag, 3H / 4 three.
  const Case cases[] = {{{10}, 0}, {{11}, 1}, {{20}, 1}, {{60}, 3}, {{20, 20}, 2}};
  // A new page per case keeps the runs of one case out of the next.
  for (const Case& c : cases) {
    Drawn d(spec, {});
    CLocStaveParams& params = d.staves[0]->params;
    params.solidHeadMean = 24;
    d.page.page.Fill(500, 100, 503, 400);
    // The first run starts 10 rows below the stem top, which is also the box top expected below.
    int y = 110;
    for (int h : c.runs) {
      d.page.page.Fill(503, y, 515, y + h);  // 12 of 24 columns
      y += h + 10;
    }
    d.page.page.Encode();
    CRect box;
    EXPECT_EQ(FindHymnalFlags(d.page.ctx, CRect(500, 100, 503, 400), true, box, params), c.want) << c.runs[0];
    if (c.want) {
      EXPECT_EQ(box.top, 110);
    }
  }
  Drawn d(spec, {});
  CLocStaveParams params = d.staves[0]->params;
  // With so small a stave H / 8 and H / 4 are both 0 in whole numbers, and the finder must still
  // return no flags. The parameters are a copy, so the stave keeps its own.
  params.staveHeight = 3;
  CRect box;
  EXPECT_EQ(FindHymnalFlags(d.page.ctx, CRect(500, 100, 503, 400), true, box, params), 0);
}

// A drawn flag: a stroke 4 rows thick leaving the stem's top and falling to the right.
void DrawFlag(StemPage& page, int stemRight, int top, int rows) {
  for (int r = 0; r < rows; ++r) {
    const int x = stemRight + r / 3;
    // Each row is filled from the stem outwards, so the shape is a solid wedge: 6 columns wide in
    // row 0 and 49 / 3 + 6 = 22 in row 49.
    page.page.Fill(stemRight, top + r, x + 6, top + r + 1);
  }
}

TEST(StemFlags, OrdinaryFinderAsksTheNet) {
  cant::pages::PageSpec spec = SmallPage(1200, 900);
  spec.staves.push_back(MakeStave(300, 100, 1100, 20, 3));
  struct Case {
    int x;         // stem left
    int rows;      // of the drawn flag
    int label;     // the net's answer
    int want;
  };
  // The first three cases share one drawing and differ in the label, so the count must come from
  // the net's answer; the last keeps the good label and changes only the position.
  const Case cases[] = {
      {500, 50, 203, 2},
      {500, 50, kNetReject, 0},
      {500, 50, 97, 0},
      {1160, 50, 203, 0},  // the square around the stem end crosses the page edge
  };
  for (const Case& c : cases) {
    Drawn d(spec, {});
    FlagNet net(&d.page.truth, c.label);
    d.page.ctx.nets = &net;
    d.page.page.Fill(c.x, 100, c.x + 3, 300);
    DrawFlag(d.page, c.x + 3, 100, c.rows);
    d.page.page.Encode();
    CRect box;
    EXPECT_EQ(FindFlags(d.page.ctx, CRect(c.x, 100, c.x + 3, 300), true, box, d.staves[0]->params), c.want)
        << c.x << " " << c.label;
  }
}

TEST(StemFlags, NoStrokeNoFlag) {
  cant::pages::PageSpec spec = SmallPage(1200, 900);
  spec.staves.push_back(MakeStave(300, 100, 1100, 20, 3));
  Drawn d(spec, {});
  // The net would give a label for anything it is shown, so the expected 0 has to come from the
  // height test: 12 rows against H / 5 = 16.
  FlagNet net(&d.page.truth, 202);
  d.page.ctx.nets = &net;
  d.page.page.Fill(500, 100, 503, 300);
  DrawFlag(d.page, 503, 100, 12);  // shorter than H / 5
  d.page.page.Encode();
  CRect box;
  EXPECT_EQ(FindFlags(d.page.ctx, CRect(500, 100, 503, 300), true, box, d.staves[0]->params), 0);
}

TEST(StemFlags, CleanedProfileFillsOutliers) {
  // The 40 lies above the limit of 16 and must be brought within it, with no entry left negative.
  int p[] = {2, 2, 40, 2, 2, 8, 9, 10};
  CleanRunProfile(p, 8, 16, true);
  for (int v : p) EXPECT_GE(v, 0);
  EXPECT_LE(p[2], 16);
  // Negative entries are gaps filled on a straight line. The leading ones rise from 0 just before
  // the array to 6, giving 2 and 4; the one between 6 and 10 becomes 8.
  int q[] = {-1, -1, 6, -1, 10};
  CleanRunProfile(q, 5, 100, false);
  EXPECT_EQ(q[0], 2);
  EXPECT_EQ(q[1], 4);
  EXPECT_EQ(q[3], 8);
}

TEST(StemFlags, HollowHeadsGetNoFlagSearch) {
  ChordSpec half;
  half.x = 500;
  half.steps = {2};
  half.head = "noteheadHalf";
  ChordSpec black = half;
  black.x = 800;
  black.head = "noteheadBlack";
  cant::pages::PageSpec spec = SmallPage(1200, 900);
  spec.staves.push_back(MakeStave(300, 100, 1100, 20, 3));
  Drawn d(spec, {half, black});
  d.page.ctx.hymnalFlags = true;
  // Both stems get the same 26-row stretch, so the head is the only difference. The black head's
  // single flag proves that the stretch is readable as one, and the hollow head's 0 then comes
  // from the head.
  for (int t = 0; t < 2; ++t) {
    const CRect s = Rect(d.page.truth.stems[size_t(t)].box);
    d.page.page.Fill(s.right, s.top + 4, s.right + 10, s.top + 30);  // a thin stretch at the tip
  }
  d.page.page.Encode();
  for (int t = 0; t < 2; ++t) {
    CLocStem& stem = d.TruthStem(t);
    ASSERT_EQ(d.Evaluator(0).EvaluateFull(stem), 1);
    EXPECT_EQ(stem.solidHeads, t == 1 ? 1 : 0);
    EXPECT_EQ(stem.flagCount, t == 1 ? 1 : 0) << t;
  }
}

}  // namespace
}  // namespace cant::recog::test
