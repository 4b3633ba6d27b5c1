// Eighths beamed by the beats of their meter.
#include <gtest/gtest.h>

#include <vector>

#include "MusicPartFixture.h"
#include "score/model/TimeSignatureChunk.h"
#include "undo/SpanningBeamOperations.h"

namespace {

class BeamByBeat : public undo_test::MusicPartFixture {
 protected:
  void SetUp() override {
    MusicPartFixture::SetUp();
    InstallBeamOperations();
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
      CStemChunk* stem = AddStem(AddEvent(bar, 1000 + i * (30000 / c.eighths)), 5);
      stem->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32772u));
      stems.push_back(stem);
    }
    bar->ComputeVerticalTimes(0);
    transaction->Begin(1);
    bar->BeamByBeatUndoable(transaction.get(), stems);
    transaction->End();
    std::vector<int32_t> groups;
    const IDurationBeam* current = nullptr;
    for (CDurationChunk* stem : stems) {
      ASSERT_TRUE(stem->HasBeam());
      if (stem->GetBeam() != current) {
        current = stem->GetBeam();
        groups.push_back(0);
      }
      ++groups.back();
    }
    EXPECT_EQ(groups, c.groups);
  }
}

}  // namespace
