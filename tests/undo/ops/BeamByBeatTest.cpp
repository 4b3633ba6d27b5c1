// Eighths beamed by the beats of their meter.
#include <gtest/gtest.h>

#include <vector>

#include "MusicPartFixture.h"
#include "score/model/TimeSignatureChunk.h"
#include "undo/SpanningBeamOperations.h"

namespace {

// Puts eighth stems into bars, runs a beaming method inside one transaction step and checks the
// result as a list of stems per beam. BeamGroups makes that list from the stems' beam pointers, so
// the tests compare group sizes and never need the beam objects themselves. The base SetUp runs
// first, then the beam operations are installed, before a test makes its first undoable beam call.
class BeamByBeat : public undo_test::MusicPartFixture {
 protected:
  void SetUp() override {
    MusicPartFixture::SetUp();
    InstallBeamOperations();
  }
  // Stems per beam, in order; a stem without a beam counts as a group of 0.
  static std::vector<int32_t> BeamGroups(const std::vector<CDurationChunk*>& stems) {
    std::vector<int32_t> groups;
    const IDurationBeam* current = nullptr;
    for (CDurationChunk* stem : stems) {
      // Clearing current makes the next beamed stem open a group of its own instead of adding to
      // this 0. Stems beamed A, A, none, B give {2, 0, 1}.
      if (!stem->HasBeam()) {
        groups.push_back(0);
        current = nullptr;
        continue;
      }
      // Beams are told apart by object, not by length, so three neighbouring pairs count as {2, 2,
      // 2} and not as {6}.
      if (stem->GetBeam() != current) {
        current = stem->GetBeam();
        groups.push_back(0);
      }
      ++groups.back();
    }
    return groups;
  }
};

TEST_F(BeamByBeat, EighthsAreBeamedInTheMetersBeatGroups) {
  struct Case {
    const char* what;
    int32_t numerator, denominator, eighths;
    std::vector<int32_t> groups;  // stems per beam
  };
  const Case cases[] = {
      {"3/4, six eighths", 3, 4, 6, {2, 2, 2}},
      {"9/8, nine eighths", 9, 8, 9, {3, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPart* part = AddPart(1, 1);
    CSystemManager* grid = part->GetSystemManager();
    DoSetTimeSignature(DoInsertTimeSignatureRun(grid->GetSystem(0), ++document.counter), c.numerator, c.denominator,
                       false);
    CMeasure* bar = MeasureAt(part, 0, 0);
    bar->SetVisibleRaw(true);
    std::vector<CDurationChunk*> stems;
    for (int32_t i = 0; i < c.eighths; ++i) {
      // The step is an integer division: six eighths stand 5000 apart, from 1000 to 26000, and
      // nine stand 3333 apart, from 1000 to 27664.
      CStemChunk* stem = AddStem(AddEvent(bar, 1000 + i * (30000 / c.eighths)), 5);
      stem->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32772u));
      stems.push_back(stem);
    }
    // Runs after the loop, so the times are computed with every stem already in the bar.
    bar->ComputeVerticalTimes(0);
    transaction->Begin(1);
    bar->BeamByBeatUndoable(transaction.get(), stems);
    transaction->End();
    EXPECT_EQ(BeamGroups(stems), c.groups);
  }
}

TEST_F(BeamByBeat, BeamsOfAnotherBarAreLaidOverTheStemsOfTheirTimes) {
  CPart* part = AddPart(1, 2);
  std::vector<CDurationChunk*> source, target;
  for (int32_t bar = 0; bar < 2; ++bar) {
    CMeasure* m = MeasureAt(part, bar, 0);
    m->SetVisibleRaw(true);
    for (int32_t i = 0; i < 8; ++i) {
      // The source's eighths evenly spread, the target's squeezed to the left: the times match.
      CStemChunk* stem = AddStem(AddEvent(m, bar == 0 ? 1000 + i * 4000 : 500 + i * 1000), 5);
      stem->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32772u));
      (bar == 0 ? source : target).push_back(stem);
    }
    m->ComputeVerticalTimes(0);
  }
  transaction->Begin(1);
  // The source beamed as three, two and three eighths.
  CMeasure* first = MeasureAt(part, 0, 0);
  // The ranges are half-open and share no stem: 0 to 2, 3 to 4 and 5 to 7, which covers all eight.
  first->BeamTogetherUndoable(transaction.get(), {source.begin(), source.begin() + 3});
  first->BeamTogetherUndoable(transaction.get(), {source.begin() + 3, source.begin() + 5});
  first->BeamTogetherUndoable(transaction.get(), {source.begin() + 5, source.end()});
  MeasureAt(part, 1, 0)->CopyBeamsFromUndoable(transaction.get(), *first);
  transaction->End();
  EXPECT_EQ(BeamGroups(target), (std::vector<int32_t>{3, 2, 3}));
  // The source's beams and the copied ones were made in the same step, so a single undo has to
  // clear the target.
  ASSERT_EQ(history.Undo(), 1);
  for (CDurationChunk* stem : target) EXPECT_FALSE(stem->HasBeam());
}

}  // namespace
