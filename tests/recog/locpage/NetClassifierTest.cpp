/*
 * Drives CNetClassifier over small drawn pages, with a scripted net giving the answers, and checks
 * which boxes end as rests on the page or as signs on a note head. Each test draws its black
 * first, encodes the page to run lengths, builds the page object and the classifier on them, then
 * calls CollectCandidates. That call sifts and regrows the boxes and already asks the net.
 * ClassifyCandidates works on what was kept and fills committed and notCommitted, so it has to
 * come second.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "BeamGroupMaker.h"
#include "StaveTableMaker.h"
#include "recog/driver/RunLengths.h"
#include "recog/locpage/BlobClassifier.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/NetClassifier.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {
namespace {

// One stave of spacing 20 (lines at 100 .. 180) on a 600 x 300 page, boxes drawn at will.
struct LeftoverPage {
  LeftoverPage() : bits(size_t(PackedStride(w) * h), 0xFF) { test::AddStave(t, 20, 580, 100, 20, false, 2, 10); }
  // Blackens a box whose right and bottom edges are included, by clearing bits that start out set
  // for white. Rows are stored bottom up: on this page y = 120 lands in stored row 179, and x =
  // 100 is mask 0x08 of byte 12. Draw before calling Runs, since the bits are encoded there.
  void Box(int l, int tp, int r, int b) {
    for (int y = tp; y <= b; ++y)
      for (int x = l; x <= r; ++x)
        bits[size_t((h - 1 - y) * PackedStride(w) + x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  }
  // The page owns the run lengths and hands them addresses of its own fields, so the returned
  // reference holds only while the page lives and until the next call, which replaces them.
  CRecogRunLengths& Runs() {
    format = RecogPageFormat{w, h, PackedStride(w), PackedStride(w) * h, 1};
    runs = std::make_unique<CRecogRunLengths>(&format, &sixth, &sixtyFourth);
    EXPECT_TRUE(runs->EncodePage(format, bits.data()));
    return *runs;
  }
  // Fields are initialised in the order of declaration, so w and h must stay ahead of bits, whose
  // size is worked out from them.
  int w = 600, h = 300;
  std::vector<uint8_t> bits;
  RecogStaveTable t;
  RecogPageFormat format;
  int16_t sixth = 50, sixtyFourth = 4;
  std::unique_ptr<CRecogRunLengths> runs;
};

// The net answers by the box's left edge.
struct ByLeftEdge : IBlobNets {
  std::map<int, std::pair<int, double>> answers;
  int asked = 0;
  // A box whose left edge has no entry is refused, with code and score left untouched, but it
  // still counts as asked.
  bool ClassifySymbol(const CRecogBox& b, int& code, double& score) override {
    ++asked;
    auto it = answers.find(b.x);
    if (it == answers.end()) return false;
    code = it->second.first;
    score = it->second.second;
    return true;
  }
};

TEST(NetClassifier, CandidatesOnThePageWithBlackAreClassifiedOnce) {
  LeftoverPage p;
  p.Box(100, 120, 115, 150);  // plain black
  p.Box(580, 120, 599, 150);  // touches the right edge
  CRecogRunLengths& runs = p.Runs();
  CLocPage page(&runs, &p.t, p.w, p.h);
  CNetClassifier nets(page, runs, p.t, p.w, p.h);
  // No answers are set, so the net refuses both boxes it is shown; plausible still counts them.
  ByLeftEdge net;
  const std::vector<CRecogBox> input{
      {98, 118, 20, 35},    // regrows to the black inside
      {95, 115, 25, 40},    // the same black: one entry
      {580, 120, 20, 31},   // on the right edge: kept
      {590, 120, 20, 31},   // leaves the page
      {300, 120, 20, 20},   // no black: (-1, -1, -1, -1), never classified
      {400, 210, 20, 20},   // covered by text
  };
  nets.CollectCandidates(input, &net, [](const CRecogBox& b) { return b.x == 400; });
  EXPECT_EQ(nets.inPage.size(), 5u);
  EXPECT_EQ(nets.outsideText.size(), 4u);
  ASSERT_EQ(nets.regrown.size(), 3u);
  EXPECT_EQ(nets.regrown[0], (CRecogBox{100, 120, 16, 31}));
  EXPECT_EQ(nets.regrown[1], (CRecogBox{580, 120, 20, 31}));
  EXPECT_EQ(nets.regrown[2], (CRecogBox{-1, -1, -1, -1}));
  EXPECT_EQ(nets.plausible.size(), 2u);
  EXPECT_EQ(net.asked, 2);
}

TEST(NetClassifier, ScoreAndStaveChecksDecideWhatIsCommitted) {
  struct Case {
    const char* what;
    CRect black;  // inclusive
    int code;
    double score;
    bool committed;
    int restKind;  // 0: none
  };
  // The rows sit on either side of the limits for a spacing of 20: 40 rows (120 to 159) are
  // exactly two spacings and fail, 46 pass; a block of 10 rows fails, one of 11 passes. The last
  // row reuses the box of the hundred-twenty-eighth rest, so only the code makes the difference.
  const Case cases[] = {
      {"quarter rest scoring exactly 0.5", CRect(100, 115, 115, 160), 114, 0.5, true, 4},
      {"below 0.5 is rejected", CRect(100, 115, 115, 160), 114, 0.49, false, 0},
      {"sixteenth rest exactly 2 s high", CRect(100, 120, 115, 159), 116, 0.9, false, 0},
      {"sixteenth rest taller than 2 s", CRect(100, 115, 115, 160), 116, 0.9, true, 6},
      {"eighth rest far below the stave", CRect(100, 230, 115, 270), 115, 0.9, false, 0},
      {"whole rest hanging from the second line", CRect(100, 120, 123, 130), 112, 0.9, true, 2},
      {"half rest sitting on the middle line", CRect(100, 129, 123, 139), 113, 0.9, true, 3},
      {"a block only half a spacing high is no candidate", CRect(100, 120, 123, 129), 112, 0.9, false, 0},
      {"a clef is not committed", CRect(100, 115, 115, 160), 130, 0.9, false, 0},
      {"sixty-fourth rest standing out of the stave by a spacing", CRect(100, 95, 125, 195), 118, 0.9, true, 8},
      {"hundred-twenty-eighth rest six spacings high", CRect(100, 85, 125, 205), 119, 0.9, true, 9},
      {"hundred-twenty-eighth rest far below the stave", CRect(100, 170, 125, 290), 119, 0.9, false, 0},
      {"a thirty-second rest that high stands out too far", CRect(100, 85, 125, 205), 117, 0.9, false, 0},
  };
  for (const Case& c : cases) {
    LeftoverPage p;
    p.Box(c.black.left, c.black.top, c.black.right, c.black.bottom);
    CRecogRunLengths& runs = p.Runs();
    CLocPage page(&runs, &p.t, p.w, p.h);
    CNetClassifier nets(page, runs, p.t, p.w, p.h);
    ByLeftEdge net;
    net.answers[c.black.left] = {c.code, c.score};
    // The drawn corners are inclusive, so each size needs one more: columns 100 to 115 make a box
    // 16 wide.
    nets.CollectCandidates({CRecogBox{c.black.left, c.black.top, c.black.Width() + 1, c.black.Height() + 1}}, &net,
                           nullptr);
    nets.ClassifyCandidates();
    EXPECT_EQ(nets.committed.size(), c.committed ? 1u : 0u) << c.what;
    EXPECT_EQ(page.rests.GetCount(), c.restKind ? 1 : 0) << c.what;
    // A failed EXPECT does not stop the loop, so the count is tested again before item 0 is read.
    if (c.restKind && page.rests.GetCount() == 1)
      EXPECT_EQ(static_cast<const CLocMgrRest::TRestItem*>(page.rests.GetItem(0))->duration, c.restKind) << c.what;
  }
}

// A block the net calls a half rest, lying on the beams of a group (a piece of beam the mask
// left between the stems), is no rest; the same block under beams elsewhere is one.
TEST(NetClassifier, BlockOnABeamGroupsBeamsIsNoRest) {
  struct Case {
    const char* what;
    int beamTop;
    bool committed;
  };
  const Case cases[] = {
      {"beams over the block's rows", 120, false},
      {"beams high above the stave", 40, true},
  };
  for (const Case& c : cases) {
    LeftoverPage p;
    p.Box(100, 129, 123, 139);
    CRecogRunLengths& runs = p.Runs();
    CLocPage page(&runs, &p.t, p.w, p.h);
    // Stops when no group could be added, because the second case would then pass without testing
    // any beams.
    ASSERT_TRUE(test::AddUpBeamGroup(page, p.t, 60, 183, c.beamTop, 200, 8, 20));
    CNetClassifier nets(page, runs, p.t, p.w, p.h);
    ByLeftEdge net;
    net.answers[100] = {113, 0.9};
    nets.CollectCandidates({CRecogBox{100, 129, 24, 11}}, &net, nullptr);
    nets.ClassifyCandidates();
    EXPECT_EQ(nets.committed.size(), c.committed ? 1u : 0u) << c.what;
    EXPECT_EQ(page.rests.GetCount(), c.committed ? 1 : 0) << c.what;
  }
}

TEST(NetClassifier, SharpGoesToTheHeadRightOfIt) {
  LeftoverPage p;
  p.Box(100, 125, 111, 155);  // the sign
  CRecogRunLengths& runs = p.Runs();
  CLocPage page(&runs, &p.t, p.w, p.h);
  CLocStave* stave = page.GetStave(0);
  CLocStem stem;
  stem.Reset(&page, true);
  // The head starts just right of the sign's last column, 111, and both are centred on row 140.
  stem.AddNote(133, CRect(115, 131, 135, 149));
  stave->InsertStem(0, stem);
  CNetClassifier nets(page, runs, p.t, p.w, p.h);
  ByLeftEdge net;
  net.answers[100] = {120, 0.8};
  nets.CollectCandidates({CRecogBox{100, 125, 12, 31}}, &net, nullptr);
  nets.ClassifyCandidates();
  ASSERT_EQ(nets.committed.size(), 1u);
  // Read from the stave's own stem, not the local one that was inserted. Code 120 from the net
  // shows up on the head as symbolKind 128.
  EXPECT_EQ(stave->stems[0].notes[0].symbolKind, 128);
  // A second sign in front of the same head finds it taken.
  nets.ClassifyCandidates();
  // The boxes are not collected again, and committed drops from one to none, so each run starts
  // that list afresh.
  EXPECT_EQ(nets.committed.size(), 0u);
  EXPECT_EQ(nets.notCommitted.size(), 1u);
}

}  // namespace
}  // namespace cant::recog
