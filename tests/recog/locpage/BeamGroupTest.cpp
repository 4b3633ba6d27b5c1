// Beam groups of the page localiser: the group record, the walk over a beam level's runs and
// the beam manager's grouping steps, on hand-made stems.
#include <gtest/gtest.h>

#include "StaveTableMaker.h"
#include "recog/locpage/LocBeamGroup.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/StavePasses.h"
#include "recog/stave/LocExceptions.h"

namespace cant::recog {
namespace {

using test::MakeSystems;

struct BeamPage {
  std::unique_ptr<RecogStaveTable> table = MakeSystems({2});
  CLocPage page{nullptr, table.get(), 2400, 3000};
  BeamPage() {
    for (int s = 0; s < 2; ++s) {
      CLocStave* stave = page.GetStave(s);
      stave->params.stave = &table->staves[s];
      stave->params.staveHeight = 80;
      stave->params.beamThicknessMean = 8;
    }
  }
  int Stem(int stave, int left, int top, int right, int bottom) {
    return page.GetStave(stave)->AddStem(CRect(left, top, right, bottom));
  }
  CLocStem& StemAt(int stave, int k) { return *page.GetStem(stave, k); }
};

CLocSegment Segment(int x0, int y0, int x1, int y1, int thickness = 8) {
  CLocSegment s;
  s.valid = 1;
  s.x0 = x0;
  s.y0 = y0;
  s.x1 = x1;
  s.y1 = y1;
  s.thickness = thickness;
  s.beamCount = 1;
  s.slope = x1 != x0 ? static_cast<double>(y1 - y0) / (x1 - x0) : 0.0;
  return s;
}

TEST(BeamGroup, HoldsAtMostThirtyTwoStemsAndMakesRoomWhenOneGoes) {
  CLocBeamPage g;
  for (int i = 0; i < CLocBeamPage::kMaxStems; ++i) EXPECT_EQ(g.AddStem(0, i, 0), i);
  EXPECT_EQ(g.AddStem(0, 32, 0), -1);
  EXPECT_EQ(g.StemCount(), 32);
  g.RemoveStem(5);
  EXPECT_EQ(g.GetStemEntry(5).stem, 6);
  EXPECT_EQ(g.AddStem(0, 32, 0), 31);
  EXPECT_THROW(g.RemoveStem(32), CLocExc_BadNumStem);
  EXPECT_THROW(g.GetStemEntry(-1), CLocExc_BadNumStem);
}

TEST(BeamGroup, StaveRuleKeepsAGroupToItsMiddleStaveWhenAsked) {
  CLocBeamPage g;
  g.crossStaveA = 0;
  ASSERT_EQ(g.AddStem(2, 0, 0), 0);
  EXPECT_EQ(g.AddStem(3, 0, 0), -1);
  EXPECT_EQ(g.AddStem(2, 1, 0), 1);
  // With both permissions a group takes any stave.
  CLocBeamPage free;
  free.AddStem(2, 0, 0);
  EXPECT_EQ(free.AddStem(3, 0, 1), 1);
}

TEST(BeamGroup, SortsByStaveThenLeftToRightAndMergesOnlyNewStems) {
  CLocBeamPage g;
  g.AddStem(1, 3, 0);
  g.AddStem(0, 1, 0);
  g.AddStem(0, 4, 0);
  g.SortStems();
  EXPECT_EQ(g.GetStemEntry(0).stave, 0);
  EXPECT_EQ(g.GetStemEntry(0).stem, 4);
  EXPECT_EQ(g.GetStemEntry(1).stem, 1);
  EXPECT_EQ(g.GetStemEntry(2).stave, 1);
  CLocBeamPage h;
  h.AddStem(0, 1, 1);
  h.AddStem(0, 7, 0);
  g.MergeStems(h);
  EXPECT_EQ(g.StemCount(), 4);
  EXPECT_EQ(g.FindStem(0, 7, 0), 3);
  EXPECT_EQ(g.FindStem(0, 1, 1), -1);
}

TEST(BeamGroup, OwnerStaveFromWhereTheBoundaryCutsTheGroup) {
  // Staves 300..380 and 500..580: the boundary between them is row 440.
  struct Case {
    int top;
    int expected;
  };
  // p = (440 - top - 1) * 1000 / 100 for a group 100 rows high.
  const Case cases[] = {{389, -1}, {374, 0}, {404, 1}, {330, 0}, {460, 1}};
  for (const Case& c : cases) {
    BeamPage p;
    const int k = p.Stem(0, 600, c.top, 603, c.top + 100);
    CLocBeamPage g(&p.page);
    g.AddStem(0, k, 0);
    EXPECT_EQ(g.FindOwnerStave(), c.expected) << "top " << c.top;
  }
}

TEST(BeamGroup, MajorityStaveIsTheFirstToReachTheMostEntries) {
  CLocBeamPage g;
  bool lower = true;
  int stave = -1;
  EXPECT_THROW(g.MajorityStave(stave, lower), CLocExc_NoStemsInBeam);
  g.AddStem(1, 0, 0);
  g.AddStem(2, 0, 1);
  g.AddStem(1, 1, 0);
  g.AddStem(2, 1, 1);
  EXPECT_TRUE(g.MajorityStave(stave, lower));
  EXPECT_EQ(stave, 1);
  EXPECT_TRUE(lower);  // half of the entries at the lower end
  g.AddStem(2, 2, 0);
  EXPECT_FALSE(g.MajorityStave(stave, lower));
  EXPECT_EQ(stave, 2);
}

// Four up stems under one beam at rows 300..308; the middle two carry a second beam.
struct FourStems : BeamPage {
  CLocBeamPage group{&page};
  int k[4] = {};
  explicit FourStems(int firstLine = 300) {
    const int xs[4] = {200, 260, 320, 380};
    for (int i = 0; i < 4; ++i) k[i] = Stem(0, xs[i], firstLine, xs[i] + 3, firstLine + 70);
    group.SetLine(Segment(200, firstLine, 383, firstLine));
    for (int i = 0; i < 4; ++i) group.AddStem(0, StemIndexAt(xs[i]), 0);
    for (int i = 0; i < 4; ++i) {
      CLocBeamStub& b = StemAt(0, StemIndexAt(xs[i])).topStub;
      b.firstLineY = firstLine;
      b.step = 8;
    }
  }
  int StemIndexAt(int x) {
    for (int i = 0; i < page.GetStave(0)->StemCount(); ++i)
      if (StemAt(0, i).stemRect.left == x) return i;
    return -1;
  }
  CLocBeamStub& Stub(int x) { return StemAt(0, StemIndexAt(x)).topStub; }
};

TEST(BeamRuns, SecondLevelBetweenTheMiddleStemsIsOneRunOfTwo) {
  FourStems f;
  f.Stub(200).rightCount = 1;
  f.Stub(260) = {1, 2, 300, 0, 0, 8, 0.0};
  f.Stub(320) = {2, 1, 300, 0, 0, 8, 0.0};
  f.Stub(380).leftCount = 1;
  CLocBeamRunIterator it = f.group.BeginRuns(2);
  const CLocBeamRunIterator end = f.group.EndRuns(it);
  ASSERT_TRUE(it != end);
  EXPECT_EQ(it.First(), 1);
  EXPECT_EQ(it.Last(), 3);
  const CThickSegment seg = it.GetBeamSegment();
  // Neither outer stem of the run has the line on its outer side: from edge to edge.
  EXPECT_EQ(seg.x0, 263);
  EXPECT_EQ(seg.x1, 320);
  EXPECT_EQ(seg.y0, 308);
  EXPECT_EQ(seg.thickness, 8);
  it.Next();
  EXPECT_FALSE(it != end);
  // Level 0 is the whole list once; level -1 takes no up stem.
  CLocBeamRunIterator all = f.group.BeginRuns(0);
  EXPECT_EQ(all.Last() - all.First(), 4);
  all.Next();
  EXPECT_TRUE(all.AtEnd());
  EXPECT_TRUE(f.group.BeginRuns(-1).AtEnd());
}

TEST(BeamRuns, OuterLineReachesOneSpacingBeyondTheStem) {
  FourStems f;
  f.Stub(200).rightCount = 1;
  f.Stub(260) = {1, 1, 300, 0, 0, 8, 0.0};
  f.Stub(320) = {2, 1, 300, 0, 0, 8, 0.0};  // a short second beam pointing left
  f.Stub(380).leftCount = 1;
  CLocBeamRunIterator it = f.group.BeginRuns(2);
  ASSERT_FALSE(it.AtEnd());
  EXPECT_EQ(it.Last() - it.First(), 1);
  const CThickSegment seg = it.GetBeamSegment();
  EXPECT_EQ(seg.x0, 320 - 20);
  EXPECT_EQ(seg.x1, 320);
}

TEST(BeamRuns, OneStemGroupHasNoRunsAndARunOffThePageIsZero) {
  BeamPage p;
  const int k = p.Stem(0, 200, 300, 203, 370);
  CLocBeamPage single(&p.page);
  single.SetLine(Segment(180, 300, 220, 300));
  single.AddStem(0, k, 0);
  p.StemAt(0, k).topStub = {1, 1, 300, 308, 308, 8, 0.0};
  for (int level : {0, 1, 2, -1}) EXPECT_TRUE(single.BeginRuns(level).AtEnd()) << level;

  // Two runs of the first line; the first one's band lies above the page.
  FourStems f(2);
  f.Stub(200) = {0, 1, -20, 0, 0, 8, 0.0};
  f.Stub(260) = {1, 0, -20, 0, 0, 8, 0.0};
  f.Stub(320).rightCount = 1;
  f.Stub(380).leftCount = 1;
  CLocBeamRunIterator it = f.group.BeginRuns(1);
  ASSERT_FALSE(it.AtEnd());
  EXPECT_EQ(it.GetBeamSegment().thickness, 0);
  EXPECT_EQ(it.GetBeamSegment().x1, 0);
  it.Next();
  ASSERT_FALSE(it.AtEnd());
  EXPECT_EQ(it.First(), 2);
  EXPECT_EQ(it.GetBeamSegment().x0, 323);
  EXPECT_EQ(it.GetBeamSegment().x1, 380);
}

// ---- the manager ----

TEST(BeamManager, SecondEndOfAStemNeverJoinsTheGroupOfItsFirst) {
  BeamPage p;
  const int k = p.Stem(0, 400, 300, 403, 380);
  CLocStem& stem = p.StemAt(0, k);
  // Both ends carry a segment on the same course (a stem beamed above and below).
  stem.segmentFits[0] = Segment(380, 300, 430, 300);
  stem.segmentFits[1] = Segment(380, 302, 430, 302);
  p.page.beams.AddStemBeams(stem, 0, k);
  ASSERT_EQ(p.page.beams.GroupCount(), 2);
  EXPECT_EQ(p.page.beams.Group(0).StemCount(), 1);
  EXPECT_EQ(p.page.beams.Group(1).StemCount(), 1);
  EXPECT_NE(p.page.beams.Group(0).GetStemEntry(0).end, p.page.beams.Group(1).GetStemEntry(0).end);
}

TEST(BeamManager, NeighbouringSegmentsOnOneCourseMakeOneGroupAndLoneStemsArePruned) {
  BeamPage p;
  // Stems are kept right to left: added in that order, their indices stay.
  const int c = p.Stem(0, 900, 300, 903, 370);  // a flag: its segment alone
  const int b = p.Stem(0, 460, 304, 463, 370);
  const int a = p.Stem(0, 400, 300, 403, 370);
  p.StemAt(0, a).segmentFits[0] = Segment(400, 300, 463, 304);
  p.StemAt(0, b).segmentFits[0] = Segment(400, 300, 463, 304);
  p.StemAt(0, c).segmentFits[0] = Segment(903, 300, 925, 310);
  for (int k : {a, b, c}) p.page.beams.AddStemBeams(p.StemAt(0, k), 0, k);
  ASSERT_EQ(p.page.beams.GroupCount(), 2);
  EXPECT_EQ(p.page.beams.Group(0).StemCount(), 2);
  p.page.beams.PruneGroups();
  ASSERT_EQ(p.page.beams.GroupCount(), 1);
  EXPECT_EQ(p.page.beams.Group(0).line.x0, 400);
}

TEST(BeamManager, TwoLinesSharingTheirStemsStayOnTheLineFurtherFromTheNotes) {
  for (int lowerEnd = 0; lowerEnd < 2; ++lowerEnd) {
    BeamPage p;
    const int b = p.Stem(0, 560, 290, 563, 420);
    const int a = p.Stem(0, 400, 290, 403, 420);
    CLocMgrBeam& m = p.page.beams;
    m.NewGroup(Segment(400, 300, 563, 300), 0, a, lowerEnd);
    m.Group(0).AddStem(0, b, lowerEnd);
    m.NewGroup(Segment(401, 290, 563, 290), 0, a, lowerEnd);
    m.Group(1).AddStem(0, b, lowerEnd);
    m.PruneGroups();
    ASSERT_EQ(m.GroupCount(), 1);
    // Beams above the stems keep the upper line, beams below the lower one.
    EXPECT_EQ(m.Group(0).line.y1, lowerEnd ? 300 : 290) << lowerEnd;
  }
}

TEST(BeamManager, LengthenedStemTakesOverFragmentsFromFourHundredPerMille) {
  for (const int overlap : {399, 400}) {
    BeamPage p;
    const int k = p.Stem(0, 500, 100, 501, 300);
    p.Stem(0, 500, 2000 - overlap, 501, 3000 - overlap);  // 1 x 1000, overlapping `overlap` rows
    ASSERT_EQ(p.page.GetStave(0)->StemCount(), 2);
    const bool took = p.page.beams.ExtendStem(0, k, CRect(500, 100, 501, 2000), 0);
    EXPECT_EQ(took, overlap == 400) << overlap;
    EXPECT_EQ(p.page.GetStave(0)->StemCount(), overlap == 400 ? 1 : 2);
  }
}

TEST(BeamManager, StemNotificationsKeepEntriesOnTheirStems) {
  BeamPage p;
  CLocMgrBeam& m = p.page.beams;
  m.NewGroup(Segment(100, 300, 200, 300), 0, 3, 0);
  m.Group(0).AddStem(0, 5, 0);
  m.Group(0).AddStem(1, 5, 0);
  m.OnStemInserted(0, 4);
  EXPECT_EQ(m.Group(0).GetStemEntry(0).stem, 3);
  EXPECT_EQ(m.Group(0).GetStemEntry(1).stem, 6);
  EXPECT_EQ(m.Group(0).GetStemEntry(2).stem, 5);  // another stave
  m.OnStemInserted(0, 3, true);  // only a lower-end entry moves to the split-off part
  EXPECT_EQ(m.Group(0).GetStemEntry(0).stem, 3);
  EXPECT_EQ(m.Group(0).GetStemEntry(1).stem, 7);
  m.OnStemRemoved(0, 3);
  ASSERT_EQ(m.Group(0).StemCount(), 2);
  EXPECT_EQ(m.Group(0).GetStemEntry(0).stem, 6);  // lowered with the removal
  m.OnStemRemoved(0, 6);
  m.OnStemRemoved(1, 5);
  EXPECT_EQ(m.GroupCount(), 0);
}

// Stem passes that find the heads of a list beside a stem's rows (filled, on the side of the
// stem their centre lies) and fit a beam by moving the stem's end onto the line.
class CHeadListPasses : public ILocStavePasses {
 public:
  std::vector<CRect> heads;
  bool AttachBeam(CLocStem& stem, const CLocStaveParams&, int y, int, int, int t, double, int end) override {
    if (end) stem.stemRect.bottom = y + t;
    else stem.stemRect.top = y;
    return true;
  }
  void MeasureNotes(CLocStave&, CLocStem& stem) override {
    const CRect& r = stem.stemRect;
    stem.noteCount = 0;
    for (const CRect& h : heads) {
      if (h.bottom <= r.top || h.top >= r.bottom || h.right < r.left - 20 || h.left > r.right + 20) continue;
      CLocNote& n = stem.notes[stem.noteCount++];
      n.headRect = h;
      n.solid = 1;
      n.leftOfStem = (h.left + h.right) / 2 < (r.left + r.right) / 2 ? 1 : 0;
    }
  }
};

TEST(BeamManager, BeamedStemsLengthenToTheNearestFreeHeadBeyondThem) {
  struct Case {
    const char* what;
    int end;           // 0 beam above the stems, 1 below
    int lineRight;     // the group line's right end
    CRect stemA;       // the stem that may stop short
    CRect headA;       // its head
    CRect fragment;    // a piece of it cut off; empty for none
    CRect expected;    // stem A afterwards
    int stemsLeft;     // stems of the stave afterwards
  };
  const Case cases[] = {
      {"stops short above its head", 0, 463, CRect(400, 250, 403, 330), CRect(386, 352, 400, 366),
       CRect(400, 334, 403, 360), CRect(400, 250, 403, 366), 2},
      {"reaches its head", 0, 463, CRect(400, 250, 403, 366), CRect(386, 352, 400, 366), CRect(),
       CRect(400, 250, 403, 366), 2},
      {"group narrower than two and a half spacings", 0, 440, CRect(400, 250, 403, 330), CRect(386, 352, 400, 366),
       CRect(400, 334, 403, 360), CRect(400, 250, 403, 330), 3},
      {"beam below, head above on the right", 1, 463, CRect(400, 340, 403, 428), CRect(403, 300, 417, 314),
       CRect(400, 310, 403, 336), CRect(400, 300, 403, 428), 2},
  };
  for (const Case& c : cases) {
    BeamPage p;
    CHeadListPasses passes;
    p.page.SetStavePasses(&passes);
    const bool up = c.end == 0;
    // Stem B, right of A, reaches its own head.
    const CRect stemB = up ? CRect(c.lineRight - 3, 250, c.lineRight, 366) : CRect(c.lineRight - 3, 300, c.lineRight, 428);
    const CRect headB = up ? CRect(c.lineRight - 17, 352, c.lineRight - 3, 366) : CRect(c.lineRight, 300, c.lineRight + 14, 314);
    passes.heads = {c.headA, headB};
    const int b = p.Stem(0, stemB.left, stemB.top, stemB.right, stemB.bottom);
    const int a = p.Stem(0, c.stemA.left, c.stemA.top, c.stemA.right, c.stemA.bottom);
    if (!c.fragment.IsRectEmpty()) p.Stem(0, c.fragment.left, c.fragment.top, c.fragment.right, c.fragment.bottom);
    const int y = up ? 250 : 420;
    for (int k : {a, b}) p.StemAt(0, k).segmentFits[c.end] = Segment(400, y, c.lineRight, y);
    CLocMgrBeam& m = p.page.beams;
    m.NewGroup(Segment(400, y, c.lineRight, y), 0, a, c.end);
    m.Group(0).AddStem(0, b, c.end);
    m.ExtendStemsToNotes();
    EXPECT_EQ(p.page.GetStave(0)->StemCount(), c.stemsLeft) << c.what;
    ASSERT_EQ(m.GroupCount(), 1) << c.what;
    ASSERT_EQ(m.Group(0).StemCount(), 2) << c.what;
    const CLocStem* lengthened = nullptr;
    for (int i = 0; i < 2; ++i)
      if (m.Group(0).GetStem(i)->stemRect.left == c.stemA.left) lengthened = m.Group(0).GetStem(i);
    ASSERT_NE(lengthened, nullptr) << c.what;
    EXPECT_EQ(lengthened->stemRect, c.expected) << c.what;
  }
}

TEST(BeamManager, HeadsOnABeamAreNoNotesOfTheStem) {
  BeamPage p;
  CLocMgrBeam& m = p.page.beams;
  m.NewGroup(Segment(400, 250, 463, 260, 8), 0, 0, 0);
  // The band runs under the line along its slope, as thick as the line.
  EXPECT_TRUE(m.IsOnBeamBand(CRect(450, 262, 460, 270), 0));
  EXPECT_FALSE(m.IsOnBeamBand(CRect(400, 259, 410, 270), 0));
  EXPECT_FALSE(m.IsOnBeamBand(CRect(464, 250, 470, 270), 0));
  // Groups shorter than the minimum are not asked.
  EXPECT_FALSE(m.IsOnBeamBand(CRect(450, 262, 460, 270), 65));
  EXPECT_TRUE(m.IsOnBeamLine(CRect(420, 255, 430, 256), 63));
  EXPECT_FALSE(m.IsOnBeamLine(CRect(420, 255, 430, 256), 64));
  EXPECT_FALSE(m.IsOnBeamLine(CRect(420, 261, 430, 270), 0));
}

TEST(BeamManager, StemsAtTheMinorityEndPointAwayFromTheirBeam) {
  BeamPage p;
  const int c = p.Stem(1, 560, 440, 563, 520);
  const int b = p.Stem(0, 480, 340, 483, 440);
  const int a = p.Stem(0, 400, 340, 403, 440);
  CLocMgrBeam& m = p.page.beams;
  m.NewGroup(Segment(400, 440, 563, 440), 0, a, 1);
  m.Group(0).AddStem(0, b, 1);
  m.Group(0).AddStem(1, c, 0);
  for (int k : {a, b}) p.StemAt(0, k).stemDown = 0;
  p.StemAt(1, c).stemDown = 1;
  m.SettleStemEnds();
  EXPECT_EQ(p.StemAt(1, c).stemDown, 0);  // the beam above it: up
  EXPECT_EQ(p.StemAt(0, a).stemDown, 0);  // the main end's stems are left as they are
}

}  // namespace
}  // namespace cant::recog
