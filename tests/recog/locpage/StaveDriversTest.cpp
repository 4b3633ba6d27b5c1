// The page localiser's drivers over its staves and stems: which staves and stems each walks,
// and how far an exception of the localisers reaches.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recog/locpage/LocPage.h"
#include "recog/locpage/StavePasses.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {
namespace {

// Records every call as "op:stave" or "op:stave/stem"; `thrower` may throw for a call.
struct RecordingPasses : ILocStavePasses {
  std::vector<std::string> calls;
  std::function<void(const std::string&)> thrower;
  std::function<bool(const CLocStem&)> shared;
  std::function<int(const CLocStem&)> finish;

  // The call is stored before the thrower runs, so a call that throws still shows up as the last
  // entry of an ended walk.
  void Note(const std::string& c) {
    calls.push_back(c);
    if (thrower) thrower(c);
  }
  static std::string S(const CLocStave& s) { return std::to_string(s.staveIndex); }
  // Finds a stem by its address, so the name is its index at the moment of the call; after a
  // removal or insertion the same index can name another stem. A record outside the page's staves
  // gives "?". The loop is bounded by CountStaves because GetStave makes the stave it is asked
  // for.
  std::string Stem(const CLocStem& stem) {
    for (int i = 0; i < page->CountStaves(); ++i) {
      CLocStave* s = page->GetStave(i);
      for (int k = 0; k < s->StemCount(); ++k)
        if (&s->stems[k] == &stem) return std::to_string(i) + "/" + std::to_string(k);
    }
    return "?";
  }
  void RunStemPass(CLocPage&, CLocStave& s, int) override { Note("run:" + S(s)); }
  void ComputeMedianStemWidth(CLocStave& s) override { Note("width:" + S(s)); }
  void EvaluateStems(CLocStave& s, int flag) override { Note("B" + std::to_string(flag) + ":" + S(s)); }
  void PassC(CLocStave& s) override { Note("C:" + S(s)); }
  void RemoveBoxesOnBeams(CLocStave& s) override { Note("D:" + S(s)); }
  void FindHeadBoxesOnPositions(CLocStave& s, int index) override { Note("E" + std::to_string(index) + ":" + S(s)); }
  void PassF(CLocStave& s) override { Note("F:" + S(s)); }
  void AddToMask(CLocStem& stem, CLocMask&, int pass, const CLocStaveParams&) override {
    Note("mask" + std::to_string(pass) + ":" + Stem(stem));
  }
  // Returns the stem's own note count, so the sum that RematchNoteheads builds can be worked out
  // from the notes a test adds.
  int FindAccidentals(CLocStave&, CLocStem& stem, int) override {
    Note("match:" + Stem(stem));
    return stem.noteCount;
  }
  // The result -1 tells the walk that neither stem was removed.
  int ResolveStemOverlap(CLocStave& s, int a, int b) override {
    Note("overlap:" + S(s) + "/" + std::to_string(a) + "-" + std::to_string(b));
    return -1;
  }
  bool IsSharedStem(CLocStem& stem, const CLocStaveParams&) override {
    Note("shared?:" + Stem(stem));
    return shared && shared(stem);
  }
  // Makes the new record recognisable: it is the old stroke moved right by 1, so a stem at 980
  // yields one at 981. The call is not recorded.
  void SplitStem(CLocStem& stem, CLocStem& into, const CLocStaveParams&) override {
    into.stemRect = stem.stemRect;
    into.stemRect.OffsetRect(1, 0);
  }
  // Non-zero means the stem is rejected and is to be removed.
  int FinishStem(CLocStem& stem, const CLocStaveParams&) override {
    Note("finish:" + Stem(stem));
    return finish ? finish(stem) : 0;
  }
  CLocPage* page = nullptr;
};

struct DriverFixture : ::testing::Test {
  CLocPage page{nullptr, nullptr, 2000, 2000};
  RecordingPasses passes;
  void SetUp() override {
    passes.page = &page;
    page.SetStavePasses(&passes);
  }
  // The defaults place stems from right to left, 1000, 980, 960 and so on, each 2 wide and 100
  // high; tests recognise a stem by its left edge. GetStave makes the stave when it is not there
  // yet.
  void AddStems(int stave, int n, int x0 = 1000, int dx = -20) {
    CLocStave* s = page.GetStave(stave);
    for (int i = 0; i < n; ++i) s->AddStem(CRect(x0 + i * dx, 100, x0 + i * dx + 2, 200));
  }
};

TEST_F(DriverFixture, APageWithoutStaveLocalisersRunsNothing) {
  page.RunStavePassB();
  page.RunStavePassC();
  page.RunStavePassD();
  page.RunStavePassE();
  page.RunStavePassF();
  page.MeasureStemWidths();
  page.WriteStemsToMask(0);
  EXPECT_EQ(page.RematchNoteheads(), 0);
  page.RunStemChain();
  EXPECT_TRUE(passes.calls.empty());
}

// Pointer walks with one handler end at the first exception; counted walks without a
// handler let it through; both walk the leading staves only.
TEST_F(DriverFixture, StaveWalksAndHowFarAnExceptionReaches) {
  for (int i : {0, 1, 2, 4}) page.GetStave(i);  // stave 3 missing: walks stop at 3
  struct Case {
    std::function<void()> run;
    std::string throwAt;
    std::vector<std::string> expected;
    bool escapes;
  };
  // The passes B, C and F end quietly at the throwing stave; D, E and the width measurement stop
  // there too but let the exception out. An empty throwAt matches no recorded call, so nothing is
  // thrown.
  const std::vector<Case> cases = {
      {[&] { page.RunStavePassB(); }, "", {"B1:0", "B1:1", "B1:2"}, false},
      {[&] { page.RunStavePassB(); }, "B1:1", {"B1:0", "B1:1"}, false},
      {[&] { page.RunStavePassC(); }, "C:0", {"C:0"}, false},
      {[&] { page.RunStavePassF(); }, "F:2", {"F:0", "F:1", "F:2"}, false},
      {[&] { page.RunStavePassD(); }, "", {"D:0", "D:1", "D:2"}, false},
      {[&] { page.RunStavePassD(); }, "D:1", {"D:0", "D:1"}, true},
      {[&] { page.RunStavePassE(); }, "E1:1", {"E0:0", "E1:1"}, true},
      {[&] { page.MeasureStemWidths(); }, "width:0", {"width:0"}, true},
  };
  for (const Case& c : cases) {
    passes.calls.clear();
    passes.thrower = [&](const std::string& call) {
      if (call == c.throwAt) throw CLocExc_NoEmptyNote();
    };
    bool escaped = false;
    try {
      c.run();
    } catch (const CLocExc&) {
      escaped = true;
    }
    EXPECT_EQ(passes.calls, c.expected) << c.throwAt;
    EXPECT_EQ(escaped, c.escapes) << c.throwAt;
  }
}

TEST_F(DriverFixture, TheStemPassOfAStaveSwallowsItsException) {
  passes.thrower = [](const std::string&) { throw CLocExc_BadStaveParams(); };
  EXPECT_NO_THROW(page.RunStaveSymbols(5));
  EXPECT_EQ(passes.calls, std::vector<std::string>{"run:5"});
  // An index error is not the localisers' to swallow.
  EXPECT_THROW(page.RunStaveSymbols(64), CLocExc_BadNumStave);
}

TEST_F(DriverFixture, AStemThatThrowsIsSkippedAndTheNextIsDone) {
  AddStems(0, 5);
  AddStems(1, 1);
  passes.thrower = [](const std::string& call) {
    if (call == "mask1:0/2") throw CLocExc_NoEmptyNote();
  };
  page.WriteStemsToMask(1);
  EXPECT_EQ(passes.calls, (std::vector<std::string>{"mask1:0/0", "mask1:0/1", "mask1:0/2", "mask1:0/3",
                                                     "mask1:0/4", "mask1:1/0"}));
  // The same for the rematch, which adds up the matched notes of the others.
  passes.calls.clear();
  passes.thrower = [](const std::string& call) {
    if (call == "match:0/2") throw CLocExc_NoEmptyNote();
  };
  for (int k = 0; k < 5; ++k) page.GetStem(0, k)->AddNote(4, CRect(900, 120, 910, 130));
  page.GetStem(0, 2)->AddNote(6, CRect(900, 120, 910, 130));
  // Stems 0, 1, 3 and 4 bring one note each. Stem 2 throws, so its two notes are lost from the
  // sum: 4, not 6.
  EXPECT_EQ(page.RematchNoteheads(), 4);
}

TEST_F(DriverFixture, SplittingNeverExaminesTheInsertedRecord) {
  AddStems(0, 3);
  passes.shared = [](const CLocStem& s) { return s.stemRect.left == 980; };
  page.SplitStems();
  // The stem at 980 is split and its new record goes in at index 2, pushing the stem at 960 to
  // index 3. The walk steps over 2 and asks about 3 next.
  EXPECT_EQ(passes.calls, (std::vector<std::string>{"shared?:0/0", "shared?:0/1", "shared?:0/3"}));
  ASSERT_EQ(page.GetStave(0)->StemCount(), 4);
  EXPECT_EQ(page.GetStem(0, 2)->stemRect.left, 981);
}

TEST_F(DriverFixture, NotelessStemsGoAndBecomeBarlineCandidatesOnlyAwayFromHeads) {
  AddStems(0, 3, 1000, -100);  // stems at 1000, 900, 800
  // Stem 0 has a head touching stem 1's stroke; stem 2 is alone.
  page.GetStem(0, 0)->AddNote(4, CRect(895, 150, 905, 160));
  // Stems 1 and 2 both have no notes and go. The head 895 .. 905 of stem 0 covers the stroke 900
  // .. 902, so just the stroke at 800 becomes a candidate, as left, top, width and height.
  page.RemoveNotelessStems();
  ASSERT_EQ(page.GetStave(0)->StemCount(), 1);
  EXPECT_EQ(page.GetStem(0, 0)->noteCount, 1);
  ASSERT_EQ(page.barlines.strokeCandidates.size(), 1u);
  EXPECT_EQ(page.barlines.strokeCandidates[0], (CRecogBox{800, 100, 2, 100}));
  page.ClearPage();
  EXPECT_TRUE(page.barlines.strokeCandidates.empty());
}

TEST_F(DriverFixture, RejectedStemsAreRemovedAndTheWalkGoesOn) {
  AddStems(0, 4);
  passes.finish = [](const CLocStem& s) { return s.stemRect.left == 980 || s.stemRect.left == 960 ? 1 : 0; };
  passes.thrower = [](const std::string& call) {
    if (call == "finish:0/0") throw CLocExc_NoEmptyNote();
  };
  page.RemoveRejectedStems();
  // The stem that throws is kept. After a removal the next stem slides into the freed index, so
  // index 1 is asked three times: for 980, 960 and 940.
  EXPECT_EQ(passes.calls, (std::vector<std::string>{"finish:0/0", "finish:0/1", "finish:0/1", "finish:0/1"}));
  ASSERT_EQ(page.GetStave(0)->StemCount(), 2);
  EXPECT_EQ(page.GetStem(0, 1)->stemRect.left, 940);
}

TEST_F(DriverFixture, OverlapWalkStopsAStaveHeightToTheLeft) {
  CLocStave* s = page.GetStave(0);
  s->params.staveHeight = 80;
  for (int x : {1000, 990, 965, 800, 700}) {
    const int k = s->AddStem(CRect(x, 100, x + 2, 200));
    s->GetStem(k)->boundingRect = CRect(x - 15, 100, x + 15, 200);
  }
  // The bounding boxes reach 15 to each side: 985 .. 1015 and 975 .. 1005 meet, 975 .. 1005 and
  // 950 .. 980 meet, but 985 .. 1015 and 950 .. 980 do not.
  page.ResolveOverlappingStems();
  // 1000 meets 990 only; 965 lies within 80 px to its left but does not meet it; 800 is past
  // the stave height and ends the walk of stem 0.
  EXPECT_EQ(passes.calls, (std::vector<std::string>{"overlap:0/0-1", "overlap:0/1-2"}));
}

// Both overlap walks (the mask step's and the stem chain's merge step): the passes remove
// the one of two meeting stems that goes and the walk
// goes on with the stems that are left. The merge step only asks about stems with heads.
TEST_F(DriverFixture, OverlapWalksGoOnWithTheStemsLeftAfterARemoval) {
  struct RemovingPasses : ILocStavePasses {
    std::vector<std::pair<int, int>> asked;
    int ResolveStemOverlap(CLocStave& s, int k, int j) override {
      // Both edges are read before RemoveStem, since k and j may mean other stems afterwards. The
      // index returned is the one that was valid before the removal; the walk needs it to know
      // which stem went.
      const int a = s.GetStem(k)->stemRect.left, b = s.GetStem(j)->stemRect.left;
      asked.emplace_back(a, b);
      int gone = -1;
      if (a == 1000) gone = j;  // 1000 keeps, 990 goes
      if (a == 965 && b == 955) gone = k;  // 965 goes
      if (gone >= 0) s.RemoveStem(gone);
      return gone;
    }
  } removing;
  struct Case {
    bool chain;
    bool headless955;  // 955 without a head: the merge step leaves the pair alone
    std::vector<std::pair<int, int>> asked;
    std::vector<int> left;
  };
  // With 990 gone, 965 is the next after 1000, but their boxes do not meet, so the next question
  // is 965 against 955. There k itself goes, and 955 is left. In the last case that pair is not
  // asked about and both stay.
  const Case cases[] = {
      {false, false, {{1000, 990}, {965, 955}}, {1000, 955, 800}},
      {true, false, {{1000, 990}, {965, 955}}, {1000, 955, 800}},
      {false, true, {{1000, 990}, {965, 955}}, {1000, 955, 800}},
      {true, true, {{1000, 990}}, {1000, 965, 955, 800}},
  };
  for (const Case& c : cases) {
    page.ClearPage();
    removing.asked.clear();
    page.SetStavePasses(&removing);
    CLocStave* s = page.GetStave(0);
    s->params.staveHeight = 80;
    for (int x : {1000, 990, 965, 955, 800}) {
      const int k = s->AddStem(CRect(x, 100, x + 2, 200));
      CLocStem* stem = s->GetStem(k);
      stem->boundingRect = CRect(x - 15, 100, x + 15, 200);
      if (!(c.headless955 && x == 955)) {
        // The head is written straight into the stem's first slot, so the count has to be set by
        // hand.
        stem->notes[0].headRect = CRect(x - 10, 190, x, 200);
        stem->noteCount = 1;
      }
    }
    if (c.chain)
      page.ResolveStemOverlaps();
    else
      page.ResolveOverlappingStems();
    EXPECT_EQ(removing.asked, c.asked) << c.chain << c.headless955;
    std::vector<int> left;
    for (int k = 0; k < s->StemCount(); ++k) left.push_back(s->GetStem(k)->stemRect.left);
    EXPECT_EQ(left, c.left) << c.chain << c.headless955;
  }
}

TEST_F(DriverFixture, ThinStemsUnlessWideStemsDominate) {
  struct Case {
    int thin, wide;
    bool flag;
  };
  // Thin stems are 2 wide and wide ones 4. Equal numbers and an empty page both give true; one
  // thin against three wide gives false.
  for (const Case& c : {Case{0, 0, true}, Case{1, 3, false}, Case{1, 1, true}, Case{3, 0, true}}) {
    page.ClearPage();
    page.thinStems = false;
    CLocStave* s = page.GetStave(0);
    for (int i = 0; i < c.thin; ++i) s->AddStem(CRect(100 + i * 10, 0, 102 + i * 10, 50));
    for (int i = 0; i < c.wide; ++i) s->AddStem(CRect(500 + i * 10, 0, 504 + i * 10, 50));
    page.CheckStemWidths();
    EXPECT_EQ(page.thinStems, c.flag) << c.thin << " " << c.wide;
  }
}

TEST_F(DriverFixture, StemsLeftOfTheStaveLimitGo) {
  AddStems(0, 3, 300, -100);  // 300, 200, 100
  AddStems(1, 2, 300, -100);
  // One limit per stave: 150 takes just the stem at 100 from stave 0, while 100000 lies right of
  // both stems of stave 1.
  const int limits[] = {150, 100000};
  page.RemoveStemsLeftOfLimits(limits, 2);
  EXPECT_EQ(page.GetStave(0)->StemCount(), 2);
  EXPECT_EQ(page.GetStave(1)->StemCount(), 0);
}

}  // namespace
}  // namespace cant::recog
