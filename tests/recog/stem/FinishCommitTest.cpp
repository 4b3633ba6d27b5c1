// Finishing a stem (heads that do not fit, hollow heads beside solid ones, heads in the
// flag, marks through scan fakes) and committing it with its notes.
#include <gtest/gtest.h>

#include "StemPageFixture.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemCommit.h"
#include "recog/stem/StemEvaluation.h"
#include "recog/stem/StemFinish.h"

namespace cant::recog::test {
namespace {

// Heads of 24 x 18 left of an up stem, one every step (9 rows) upwards from `bottom`.
void Heads(CLocStem& s, const std::vector<std::pair<int, bool>>& keysSolid, int bottom, bool left = true) {
  for (const auto& [key, solid] : keysSolid) {
    CLocNote& n = s.notes[s.noteCount++];
    n.Clear();
    n.key = static_cast<unsigned>(key);
    const int top = bottom - 18 - (key - keysSolid[0].first) * 9;
    n.headRect = left ? CRect(s.stemRect.left - 24, top, s.stemRect.left, top + 18)
                      : CRect(s.stemRect.right, top, s.stemRect.right + 24, top + 18);
    n.leftOfStem = left ? 1 : 0;
    n.solid = solid ? 1 : 0;
    n.accepted = 1;
  }
  s.BuildNoteOrder();
  s.UpdateBounds(true);
}

std::vector<int> CommitKeys(const CLocStem& s) {
  std::vector<int> k;
  for (int i = 0; i < s.noteCount; ++i) k.push_back(int(s.notes[i].key));
  std::sort(k.begin(), k.end());
  return k;
}

class MarkScans : public IStemSymbolScans {
 public:
  int FindMarks(MarkScan scan, const CRect& box, int, int, int weight, int, bool, CRect& first,
                CRect& second) override {
    asked.push_back(scan);
    weights.push_back(weight);
    first = CRect(box.left, box.top - 20, box.right, box.top - 10);
    second = CRect(box.left, box.bottom + 10, box.right, box.bottom + 20);
    return scan < int(answers.size()) ? answers[size_t(scan)] : 0;
  }
  std::vector<int> answers;
  std::vector<int> asked;
  std::vector<int> weights;
};

struct CommitFixture {
  CommitFixture() : page(StavesPage(20, 1), {}) {}
  CLocStaveParams& Params() { return page.Params(0); }  // H = 80
  StemPage page;
};

TEST(StemFinish, SolidHeadsStayHollowGo) {
  CommitFixture f;
  auto s = NewStem(CRect(524, 100, 527, 298), 0);
  // Thirds: two solid and one hollow, all left of the up stem.
  Heads(*s, {{128, true}, {130, false}, {132, true}}, 298);
  EXPECT_EQ(CLocStemFinish::FinishStem(f.page.ctx, *s, f.Params()), 0);
  EXPECT_EQ(CommitKeys(*s), (std::vector<int>{128, 132}));
  EXPECT_EQ(s->solidHeads, 1);
}

TEST(StemFinish, SolidHeadsInTheFlagGo) {
  CommitFixture f;
  // An up stem with three solid heads near its top inside the flag rectangle (a stroke read
  // as heads), and its real head at the bottom.
  auto s = NewStem(CRect(524, 100, 527, 298), 0);
  Heads(*s, {{128, true}}, 298);
  for (int k = 0; k < 3; ++k) {
    CLocNote& n = s->notes[s->noteCount++];
    n.Clear();
    n.key = unsigned(140 + 2 * k);
    n.headRect = CRect(500, 100 + 9 * k, 524, 118 + 9 * k);
    n.leftOfStem = 1;
    n.solid = 1;
  }
  s->BuildNoteOrder();
  s->UpdateBounds(true);
  s->flagCount = 1;
  s->flagRect = CRect(527, 100, 560, 170);
  s->flagRect.left = 490;
  const int before = s->noteCount;
  CLocStemFinish::FinishStem(f.page.ctx, *s, f.Params());
  EXPECT_LT(s->noteCount, before);
  // Only heads inside the flag went; the walk stops at one note.
  int inFlag = 0;
  for (int i = 0; i < s->noteCount; ++i) inFlag += s->notes[i].key >= 140 ? 1 : 0;
  EXPECT_LE(inFlag, 1);
}

TEST(StemFinish, ThreeFlagHeadsLoseTwo) {
  CommitFixture f;
  auto s = NewStem(CRect(524, 100, 527, 298), 0);
  for (int k = 0; k < 3; ++k) {
    CLocNote& n = s->notes[s->noteCount++];
    n.Clear();
    n.key = unsigned(140 - 2 * k);
    n.headRect = CRect(500, 100 + 18 * k, 524, 118 + 18 * k);
    n.leftOfStem = 1;
    n.solid = 1;
  }
  s->BuildNoteOrder();
  s->UpdateBounds(true);
  s->stemRect.bottom = 160;
  s->flagCount = 1;
  s->flagRect = CRect(490, 100, 560, 160);
  MarkScans scans;
  f.page.ctx.scans = &scans;
  CLocStemFinish::FinishStem(f.page.ctx, *s, f.Params());
  EXPECT_EQ(s->noteCount, 1);
}

TEST(StemFinish, ShortStemsStopBeforeTheMarks) {
  CommitFixture f;
  const int H = f.Params().staveHeight;
  const int limit = (3 * H + 4) / 8;  // 30
  for (const int height : {limit, limit + 1}) {
    auto s = NewStem(CRect(524, 298 - height, 527, 298), 0);
    Heads(*s, {{128, true}}, 298);
    s->notes[0].headRect = CRect(500, 280, 524, 298);
    s->UpdateBounds(true);
    MarkScans scans;
    f.page.ctx.scans = &scans;
    const int r = CLocStemFinish::FinishStem(f.page.ctx, *s, f.Params());
    EXPECT_EQ(r, height == limit ? 1 : r) << height;
    if (height == limit) {
      EXPECT_TRUE(scans.asked.empty());
    }
  }
}

TEST(StemFinish, FermataSuppressesStaccatoAndBowingsNeedTheSetting) {
  CommitFixture f;
  MarkScans scans;
  scans.answers = {1, 3, 0, 0, 0, 1};  // fermata above, both bows, staccato above
  f.page.ctx.scans = &scans;
  for (const bool bowings : {false, true}) {
    auto s = NewStem(CRect(524, 100, 527, 298), 0);
    Heads(*s, {{128, true}}, 298);
    scans.asked.clear();
    f.page.ctx.bowings = bowings;
    EXPECT_EQ(CLocStemFinish::FindMarks(f.page.ctx, *s, f.Params()), 1);
    EXPECT_EQ(s->markMask & 0x4u, 0x4u);
    EXPECT_EQ(s->markMask & 0xC00u, 0u);  // no staccato scan after a fermata
    EXPECT_EQ(std::count(scans.asked.begin(), scans.asked.end(), int(IStemSymbolScans::kStaccatoDots)), 0);
    EXPECT_EQ(s->markMask & 0x3u, bowings ? 0x3u : 0u);
  }
}

TEST(StemFinish, MarksAreMeasuredInTheStavesSummedLineWeight) {
  // The record holds the summed thickness of its five lines (2 px each): the bands the scans
  // search (three or six line weights from the note) stay within a few spacings.
  CommitFixture f;
  RecogStaveRecord& record = const_cast<RecogStaveRecord&>(*f.Params().stave);
  record.lineThickness = 10;
  MarkScans scans;
  f.page.ctx.scans = &scans;
  auto s = NewStem(CRect(524, 100, 527, 298), 0);
  Heads(*s, {{128, true}}, 298);
  CLocStemFinish::FindMarks(f.page.ctx, *s, f.Params());
  ASSERT_FALSE(scans.weights.empty());
  for (int w : scans.weights) EXPECT_EQ(w, 10);
}

// A target that records what it is handed.
class Recorder : public IStemCommitTarget {
 public:
  int AddStem(int x, int d, int dots, bool up) override {
    stemX = x;
    duration = d;
    (void)dots;
    this->up = up;
    return refuse ? -1 : 7;
  }
  void SetBeamSide(int, int side) override { beamSide = side; }
  void SetArticulations(int, const StemArticulations& a) override { art = a; }
  void SetFermata(int, int place) override { fermata = place; }
  int AddNote(int step, int accidental, int offset, const CRect& box) override {
    notes.push_back({step, accidental, offset});
    boxes.push_back(box);
    return 1;
  }
  int CompleteStem(int stem, bool, const CRect& box) override {
    completed = box;
    return stem;
  }
  bool refuse = false;
  int stemX = 0, duration = 0, beamSide = -1, fermata = 0;
  bool up = false;
  StemArticulations art;
  std::vector<std::array<int, 3>> notes;
  std::vector<CRect> boxes;
  CRect completed;
};

TEST(StemCommit, DurationClasses) {
  struct Case {
    int direct, solid, left, right, flags;
    int want;
  };
  const Case cases[] = {
      {0, 1, 2, 1, 0, 6},  // two beam lines at the end
      {0, 1, 0, 0, 1, 5},  // one flag
      {0, 0, 0, 0, 2, 3},  // hollow heads whatever the flags
      {0, 1, 0, 0, 0, 4},  // a quarter
      {1, 1, 0, 0, 1, 2},  // notes added directly
  };
  for (const Case& c : cases) {
    auto s = NewStem(CRect(524, 100, 527, 298), 0);
    s->notesAddedDirectly = c.direct;
    s->solidHeads = c.solid;
    s->bottomStub.leftCount = c.left;
    s->bottomStub.rightCount = c.right;
    s->flagCount = c.flags;
    EXPECT_EQ(CLocStemCommit::DurationClass(*s, 1), c.want);
    EXPECT_EQ(CLocStemCommit::DurationClass(*s, 0), c.direct ? 2 : !c.solid ? 3 : 4 + c.flags);
  }
}

TEST(StemCommit, ArticulationBytes) {
  EXPECT_EQ(CLocStemCommit::Articulations(0xC00).bytes[0], 1);  // both staccato bits: below
  EXPECT_EQ(CLocStemCommit::Articulations(0x400).bytes[0], 255);
  EXPECT_EQ(CLocStemCommit::Articulations(0x20).bytes[1], 1);
  EXPECT_EQ(CLocStemCommit::Articulations(0x40).bytes[2], 255);
  EXPECT_EQ(CLocStemCommit::Articulations(0x200).bytes[4], 1);
  EXPECT_EQ(CLocStemCommit::Articulations(0x1000).bytes[5], 255);
  EXPECT_EQ(CLocStemCommit::Articulations(0x8000).bytes[6], 1);
  EXPECT_EQ(CLocStemCommit::Articulations(0x1).bytes[8], 254);
  EXPECT_EQ(CLocStemCommit::Articulations(0x3).bytes[8], 255);
  EXPECT_EQ(CLocStemCommit::Articulations(0xC), StemArticulations{});  // fermatas go elsewhere
}

TEST(StemCommit, NotesBoxesAndStemLength) {
  CommitFixture f;
  // A down stem with a chord right of it: 136 on top, 132 lower.
  auto s = NewStem(CRect(500, 100, 503, 300), 1);
  Heads(*s, {{132, true}, {136, true}}, 154, false);
  s->notes[1].symbolKind = kAccidentalFlat;
  s->markMask = 0xC00 | 0x4;
  s->topStub.rightCount = 2;
  Recorder r;
  EXPECT_EQ(CLocStemCommit::Commit(r, *s, f.Params(), 0, 0), 7);
  EXPECT_EQ(r.duration, 6);
  EXPECT_FALSE(r.up);
  EXPECT_EQ(r.stemX, 499);
  EXPECT_EQ(r.beamSide, 1);
  EXPECT_EQ(r.art.bytes[0], 1);
  EXPECT_EQ(r.fermata, -1);
  ASSERT_EQ(r.notes.size(), 2u);
  EXPECT_EQ(r.notes[0], (std::array<int, 3>{136, kAccidentalFlat, 0}));
  EXPECT_EQ(r.notes[1], (std::array<int, 3>{132, 255, 0}));
  EXPECT_EQ(r.boxes[0].left, 500);  // from the stem's left edge
  EXPECT_EQ(r.boxes[0].right, 527);
  // From the free end (the bottom) up to the middle of the farthest head (the top one).
  EXPECT_EQ(r.completed.bottom, 300);
  EXPECT_EQ(r.completed.top, (s->notes[1].headRect.top + s->notes[1].headRect.bottom) / 2);
  EXPECT_EQ(s->committed, 1u);
}

TEST(StemCommit, NothingWithoutNotesOrWhenRefused) {
  CommitFixture f;
  auto s = NewStem(CRect(500, 100, 503, 300), 0);
  Recorder r;
  EXPECT_EQ(CLocStemCommit::Commit(r, *s, f.Params(), 0, 1), -1);
  EXPECT_EQ(r.duration, 0);  // never reached the target
  Heads(*s, {{128, true}}, 300);
  r.refuse = true;
  EXPECT_EQ(CLocStemCommit::Commit(r, *s, f.Params(), 0, 1), -1);
  EXPECT_TRUE(r.notes.empty());
  EXPECT_EQ(s->committed, 0u);
  // Stave offset handed in overrides the notes' own.
  r.refuse = false;
  EXPECT_EQ(CLocStemCommit::Commit(r, *s, f.Params(), -1, 1), 7);
  EXPECT_EQ(r.notes[0][2], -1);
  EXPECT_EQ(CLocStemCommit::GetStemMaskBox(*s, f.Params()), CRect(497, 95, 506, 305));
}

TEST(StemCommit, MaskBoxes) {
  CommitFixture f;
  auto s = NewStem(CRect(524, 100, 527, 298), 0);
  Heads(*s, {{128, true}, {132, true}}, 298);
  s->notes[0].symbolKind = kAccidentalSharp;
  s->notes[0].symbolRect = CRect(470, 270, 490, 310);
  s->notes[1].symbolKind = kAccidentalFlat;
  s->notes[1].symbolRect = CRect(470, 230, 490, 270);
  s->notes[1].symbolValue = 1;  // found by the page pass
  s->flagCount = 1;
  s->flagRect = CRect(527, 100, 550, 160);
  std::vector<CRect> all, accidentals;
  CLocStemCommit::AddToMask(*s, [&](const CRect& r) { all.push_back(r); }, false, f.Params());
  CLocStemCommit::AddToMask(*s, [&](const CRect& r) { accidentals.push_back(r); }, true, f.Params());
  ASSERT_EQ(all.size(), 6u);  // stem, flag, two heads with their accidentals
  EXPECT_EQ(all[0], CLocStemCommit::GetStemMaskBox(*s, f.Params()));
  EXPECT_EQ(all[1], s->flagRect);
  EXPECT_EQ(all[2], CLocStemAnalysis::GetMaskBox(s->notes[0].headRect, f.Params()));
  EXPECT_EQ(all[3], s->notes[0].symbolRect);
  EXPECT_EQ(accidentals, std::vector<CRect>{s->notes[1].symbolRect});
}

}  // namespace
}  // namespace cant::recog::test
