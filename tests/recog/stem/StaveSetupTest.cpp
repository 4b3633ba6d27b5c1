// First stems and head boxes of a stave.
#include <gtest/gtest.h>

#include "StemPageFixture.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stem/SegmentScanner.h"
#include "recog/stem/StaveSetup.h"

namespace cant::recog::test {
namespace {

using cant::pages::ChordSpec;

// Gives a stave the same parameters the page fixture sets up for its own. The two initial head
// widths come packed in one 16-bit value, low byte first and high byte second, and are split here
// into separate arguments.
std::unique_ptr<CLocStave> MakeStave(StemPage& page, int index) {
  auto st = std::make_unique<CLocStave>(nullptr, index);
  const RecogStaveRecord& r = page.page.Record(index);
  const uint16_t widths = InitialHeadWidths(r);
  st->params.SetFromStave(&r, page.page.pageSize, widths & 0xFF, widths >> 8, 0);
  return st;
}

// The stave is built directly instead of through MakeStave, so its parameters are never filled in.
// The scanner does hold a segment, so the zero stem count shows that the exception comes before
// anything is added.
TEST(StaveSetup, InvalidParametersRaise) {
  StemPage page(StavesPage(20, 1), {});
  CLocStave stave(nullptr, 0);
  CLocSegmentScanner a(&page.page.ctx.runLengths), b(&page.page.ctx.runLengths);
  a.AddSegment(CRect(300, 100, 303, 200));
  EXPECT_THROW(CLocStaveSetup::SetupFromSegments(stave, page.ctx, nullptr, a, b, {}), CLocExc_BadStaveParams);
  EXPECT_EQ(stave.stemCount, 0);
}

TEST(StaveSetup, FreeRectsAtHalfCover) {
  StemPage page(StavesPage(20, 1), {});
  auto st = MakeStave(page, 0);
  struct Case {
    CRecogBox rect;
    bool free;
  } cases[] = {
      {{100, 150, 4, 100}, false},  // overlap 200 of the smaller area 400: exactly half, covered
      {{100, 151, 4, 100}, true},   // 196: less than half
      {{100, 150, 0, 100}, true},   // no area: free
      {{400, 100, 4, 100}, true},
  };
  st->AddStem(CRect(100, 100, 104, 200));
  // Written straight into the array, so the free rectangles can be compared with the cases in the
  // same order.
  for (const Case& c : cases) st->segmentRects[st->segmentRectCount++] = c.rect;
  std::vector<CRecogBox> free;
  CLocStaveSetup::CollectFreeRects(*st, free);
  std::vector<CRecogBox> expected;
  for (const Case& c : cases)
    if (c.free) expected.push_back(c.rect);
  EXPECT_EQ(free, expected);
  // Without stems every rectangle is free.
  st->ClearStems();
  // Emptied first so that the count below covers the second call alone. It is four because
  // clearing the stems leaves the segment rectangles in place.
  free.clear();
  CLocStaveSetup::CollectFreeRects(*st, free);
  EXPECT_EQ(free.size(), 4u);
}

TEST(StaveSetup, StemsFromScannersAndNet) {
  // One stemmed head; the narrow scanner sees nothing, the tolerant one the stem: only the
  // net's confirmation makes it a stem.
  std::vector<ChordSpec> chords(1);
  chords[0].x = 600;
  chords[0].steps = {1};
  StemPage page(StavesPage(20, 1), chords);
  auto st = MakeStave(page, 0);
  const auto& truth = page.truth.stems[0].box;
  CLocSegmentScanner narrow(&page.page.ctx.runLengths), tolerant(&page.page.ctx.runLengths);
  tolerant.AddSegment(CRect(int(truth.left), int(truth.top), int(truth.right), int(truth.bottom)));
  tolerant.AddSegment(CRect(900, 100, 903, 160));  // blank paper: the net says no
  int calls = 0;
  StaveSetupHooks hooks;
  // Counts its calls: setup must run this hook exactly once, with argument 0.
  hooks.findStemEndSegments = [&](CLocStave&, int arg) {
    EXPECT_EQ(arg, 0);
    ++calls;
  };
  CLocStaveSetup::SetupFromSegments(*st, page.ctx, nullptr, narrow, tolerant, hooks);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(st->stemCount, 1);
  EXPECT_EQ(st->stems[0].stemRect.left, int(truth.left));
  // The rectangle the net refused stays recorded next to the accepted one; only the stem list is
  // filtered.
  EXPECT_EQ(st->segmentRectCount, 2);
  // One question for each tolerant segment.
  EXPECT_EQ(page.ctx.netQueries, 2);
}

TEST(StaveSetup, MedianStemWidth) {
  StemPage page(StavesPage(20, 1), {});
  auto st = MakeStave(page, 0);
  // An arbitrary marker, so that a write made without any stems would show.
  st->params.medianStemWidth = 77;
  CLocStaveSetup::ComputeMedianStemWidth(*st);
  EXPECT_EQ(st->params.medianStemWidth, 77);  // no stems: nothing stored
  // The widths are added unsorted, so taking the third stem as it stands would give 3 and not 5.
  // With an even count the upper of the two middle values is kept: index 4 / 2 = 2.
  for (int w : {5, 2, 3, 9}) st->AddStem(CRect(100 * w, 100, 100 * w + w, 200));
  CLocStaveSetup::ComputeMedianStemWidth(*st);
  EXPECT_EQ(st->params.medianStemWidth, 5);  // 2 3 5 9: element 2
}

TEST(StaveSetup, HeadBoxesOfFilledHeads) {
  // Filled heads in spaces and on lines, both stem directions, far apart: one box each; a
  // half head gives none.
  std::vector<ChordSpec> chords;
  const double steps[] = {1, 3, 4, 6, 2, 5};
  for (int i = 0; i < 6; ++i) {
    ChordSpec c;
    // Heads stand 180 pixels, or nine spacings, apart, so no two boxes can be merged into a group.
    c.x = 250 + 180 * i;
    c.steps = {steps[i]};
    c.up = steps[i] < 4;
    chords.push_back(c);
  }
  ChordSpec half;
  half.x = 1400;
  half.steps = {3};
  half.head = "noteheadHalf";
  chords.push_back(half);
  StemPage page(StavesPage(20, 1, 1700), chords);
  auto st = MakeStave(page, 0);
  CLocStaveSetup::FindHeadBoxesOnPositions(*st, page.ctx, {});
  ASSERT_EQ(st->headBoxes.size(), 6u);
  // Boxes are matched to heads by index, so they must come out from left to right, as the chords
  // were drawn.
  for (size_t i = 0; i < 6; ++i) {
    const auto& h = page.truth.heads[i].box;
    const CRecogBox& b = st->headBoxes[i];
    EXPECT_LE(std::abs(b.x + b.width / 2.0 - h.CentreX()), 0.5 * h.Width()) << i;
    // Neighbouring steps lie half a spacing (10 pixels) apart and a head is about one spacing
    // high, so 0.3 of its height is tight enough to reject a box one step off.
    EXPECT_LE(std::abs(b.y + b.height / 2.0 - h.CentreY()), 0.3 * h.Height()) << i;
  }
  // More positions have to be measured than the six that end up with a box.
  EXPECT_GT(page.ctx.measureHeadCalls, 6);
}

TEST(StaveSetup, GroupsBecomeEdgeHeads) {
  StemPage page(StavesPage(20, 1), {});
  auto st = MakeStave(page, 0);
  // The first and third boxes do not touch (rows 100 to 118 against 125 to 143); the second
  // overlaps both and chains them into one group. The fourth stands alone.
  st->headBoxes = {{100, 100, 25, 18}, {110, 110, 25, 18}, {120, 125, 25, 18}, {400, 100, 25, 18}};
  std::vector<CRect> trialStems;
  StaveSetupHooks hooks;
  // Stands in for the second evaluation pass: it hangs two heads on the left of whichever trial
  // stem it is given.
  hooks.evaluateSecondPass = [&](CLocStave&, CLocStem& stem) {
    trialStems.push_back(stem.stemRect);
    const int left = stem.stemRect.left;
    stem.AddNote(131, CRect(left - 24, 100, left, 118));
    stem.AddNote(129, CRect(left - 24, 118, left, 136));
  };
  CLocStaveSetup::MergeOverlappingBoxes(*st, page.ctx, hooks);
  // The union is 45 wide (more than 1.75 spacings): trial stems at both edges.
  ASSERT_EQ(trialStems.size(), 2u);
  // The union spans 100 to 145 across and 100 to 143 down. Trial stems are two pixels wide, and
  // the right one ends at 144, one short of the union's edge, as both do at the bottom.
  EXPECT_EQ(trialStems[0], CRect(100, 100, 102, 142));
  EXPECT_EQ(trialStems[1], CRect(142, 100, 144, 142));
  // Two heads from each of two trial stems, plus the untouched single box, which ends up last.
  ASSERT_EQ(st->headBoxes.size(), 5u);
  EXPECT_EQ(st->headBoxes.back(), (CRecogBox{400, 100, 25, 18}));
  EXPECT_EQ(st->headBoxes.front(), (CRecogBox{76, 100, 24, 18}));
  // Without the stem evaluation a group simply goes.
  st->headBoxes = {{100, 100, 25, 18}, {110, 110, 25, 18}};
  CLocStaveSetup::MergeOverlappingBoxes(*st, page.ctx, {});
  EXPECT_TRUE(st->headBoxes.empty());
}

TEST(StaveSetup, BoxesOnLongBeams) {
  StemPage page(StavesPage(20, 1), {});
  auto st = MakeStave(page, 0);
  // Two spacings are 40 pixels: a beam of exactly that length removes the box lying on it, one
  // pixel less keeps it. The box at 600 is beyond either beam and always stays.
  for (int len : {40, 39}) {
    SCOPED_TRACE(len);
    st->stemCount = 0;  // (clearing the stems would unbind the parameters)
    st->headBoxes = {{200, 100, 25, 18}, {600, 100, 25, 18}};
    const int i = st->AddStem(CRect(190, 100, 193, 200));
    CLocSegment& seg = st->stems[i].segmentFits[0];
    seg.valid = 1;
    seg.x0 = 195;
    // The end column is inclusive, hence the minus one.
    seg.x1 = 195 + len - 1;
    seg.y0 = seg.y1 = 108;
    seg.thickness = 6;
    CLocStaveSetup::RemoveBoxesOnBeams(*st, {});
    EXPECT_EQ(st->headBoxes.size(), len >= 40 ? 1u : 2u);
    CLocStaveSetup::CheckBoxGroups(*st);  // changes nothing
    EXPECT_EQ(st->headBoxes.size(), len >= 40 ? 1u : 2u);
  }
}

TEST(StaveSetup, BoxGroupsAskEveryBeamGroupOfThePageForItsMainStave) {
  CLocPage page(nullptr, nullptr, 1000, 1000);
  CLocStave* st = page.GetStave(0);
  CLocSegment seg;
  seg.valid = 1;
  seg.x1 = 100;
  page.beams.NewGroup(seg, 0, 0, 0);
  // Leaves a beam group without stems, which has no main stave to give.
  page.beams.Group(0).RemoveStem(0);
  EXPECT_NO_THROW(CLocStaveSetup::CheckBoxGroups(*st));  // no head boxes: nothing is grouped
  st->headBoxes = {{200, 100, 25, 18}};
  // The single box has no partner to group with, yet the page's beam groups are still asked, and
  // the empty one raises.
  EXPECT_THROW(CLocStaveSetup::CheckBoxGroups(*st), CLocExc_NoStemsInBeam);
  page.beams.Group(0).AddStem(0, 0, 1);
  EXPECT_NO_THROW(CLocStaveSetup::CheckBoxGroups(*st));
  EXPECT_EQ(st->headBoxes.size(), 1u);
}

TEST(StaveSetup, NoteAtAPoint) {
  StemPage page(StavesPage(20, 1), {});
  auto st = MakeStave(page, 0);
  const int i = st->AddStem(CRect(500, 150, 503, 260));
  CLocStem& stem = st->stems[i];
  const int y = page.page.Record(0).samples[0].lineY[2];  // middle line: step 132
  stem.AddNote(132, CRect(476, y - 9, 500, y + 9));
  stem.headsRect = CRect(476, y - 9, 500, y + 9);
  // The point is 6 pixels left of the head's rectangle and 30 from the stem, so a note is found by
  // step and stem distance, not by containment. The result points into the stem's own note array.
  EXPECT_EQ(CLocStaveSetup::FindNoteAt(*st, 470, y), &stem.notes[0]);
  EXPECT_EQ(CLocStaveSetup::FindNoteAt(*st, 470, y + 20), nullptr);  // another step
  EXPECT_EQ(CLocStaveSetup::FindNoteAt(*st, 300, y), nullptr);       // more than 3 s to the stem
  // Three lookups leave one index entry for the one stem.
  EXPECT_EQ(st->stemIndex.size(), 1u);
}

}  // namespace
}  // namespace cant::recog::test
