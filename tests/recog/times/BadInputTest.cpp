// Pages and boxes no printed music gives: degenerate staves, boxes leaving the page, tall
// solid blocks. Nothing is found and nothing is read out of bounds (the CI build
// runs these under the address sanitizer).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/stave/GreyImage.h"
#include "recog/stave/StaveTestPage.h"
#include "recog/times/TimeDigitReader.h"
#include "recog/times/TimeSignLocaliser.h"
#include "recog/times/TimeSignPasses.h"

namespace cant::recog::test {
namespace {

class RejectingNets : public ITimeSignNets {
 public:
  int ClassifyTimeSignNumber(const CRecogBox&) override { return 171; }
  int ClassifySemicircleTimeSign(const CRecogBox&) override { return 171; }
};

std::unique_ptr<StavePage> InkedPage() {
  cant::pages::PageSpec spec = SmallPage(800, 700);
  spec.staves.push_back(MakeStave(150, 40, 760, 20, 3));
  auto p = std::make_unique<StavePage>(spec);
  p->Fill(100, 100, 160, 420);  // a solid block over the stave and beyond
  p->Fill(300, 50, 400, 650);   // a block taller than any walk
  p->Encode();
  return p;
}

TEST(TimesBadInput, DegenerateStaveFindsNothing) {
  auto p = InkedPage();
  // Every line of the stave on one row: spaces of no height.
  RecogStaveRecord& r = p->ctx.staveTable->staves[0];
  for (int s = 0; s < r.sampleCount; ++s)
    for (int j = 0; j < 5; ++j) r.samples[s].lineY[j] = 200;
  CRecogGreyImage grey;
  MakeGreyCopy(p->ctx.dibHeader, grey);
  CLocPage loc(&p->ctx.runLengths, p->ctx.staveTable, 800, 700);
  RejectingNets nets;
  CTimeSignLocaliser localiser(loc, p->ctx.runLengths, *p->ctx.staveTable, &grey, &nets);
  localiser.LocaliseAll();
  EXPECT_EQ(loc.timeSignatures.GetCount(), 0);
  CTimeSignPasses passes(p->ctx);
  ShortRect region;
  SetShortRect(region, 60, 200, 60, 200);
  EXPECT_EQ(passes.FindTimeSignature(region, 0), 0);
}

TEST(TimesBadInput, TallAndSolidBoxesAndBoxesOffThePage) {
  auto p = InkedPage();
  CTimeDigitReader reader(p->ctx);
  CTimeSignPasses passes(p->ctx);
  const CStaveLineSet lines = p->Record(0).samples[0];
  std::vector<ShortRect> boxes(7);
  SetShortRect(boxes[0], 100, 100, 160, 420);   // solid
  SetShortRect(boxes[1], 290, 40, 410, 660);    // taller than any walk
  SetShortRect(boxes[2], -20, -20, 40, 40);     // off the top left
  SetShortRect(boxes[3], 780, 600, 900, 800);   // off the bottom right
  SetShortRect(boxes[4], 300, 50, 300, 650);    // no width
  SetShortRect(boxes[5], 0, 0, 800, 700);       // the whole page
  SetShortRect(boxes[6], 770, 150, 800, 230);   // ending at the page's right edge
  for (const ShortRect& b : boxes) {
    int n = -1, d = -1;
    reader.ReadTimeSignatureDigits(b, n, d);
    EXPECT_GE(n, 0);
    EXPECT_GE(d, 0);
    passes.IsTimeSignatureStart(b, lines);
    passes.PassesBarlineVeto(b, 0);
    reader.ClassifyDigit(b, lines.lineY[0], lines.lineY[2], lines.lineY[4]);
    // The symbol checks look a few columns past their runs: past the measured box they read
    // white, never beyond the counts.
    passes.CheckCutTime(b, lines);
    passes.CheckCommonTime(b, lines);
  }
  EXPECT_FALSE(passes.CheckCutTime(boxes[6], lines));
  EXPECT_FALSE(passes.CheckCommonTime(boxes[6], lines));
  int flag = 0;
  EXPECT_EQ(reader.ClassifyDigitHoles(boxes[1], flag), 0);
}

TEST(TimesBadInput, SemicircleGroupsVoteOverTheirFirstHundredBoxes) {
  std::vector<CRecogBox> boxes;
  for (int i = 0; i < 1000; ++i) boxes.push_back({100 + i % 7, 10, 30, 40});
  const auto groups = CTimeSignLocaliser::GroupCandidateBoxes(boxes);
  ASSERT_EQ(groups.size(), 1u);
  // Right edges 130 .. 136 repeating: a box ending at 132 has the most later boxes within
  // 2 px of it among the first hundred.
  EXPECT_EQ(CTimeSignLocaliser::VoteAlignedBox(groups[0]).x, 102);
}

}  // namespace
}  // namespace cant::recog::test
