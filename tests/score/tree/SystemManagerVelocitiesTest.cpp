/*
 * Checks how note velocities are compressed and reset over a whole score, one staff or one bar.
 * Each test places events with a single note in a grid of one staff and two bars, runs an edit and
 * reads the velocities back through the events. Compression works bar by bar, so the tests put two
 * different velocities in a bar to see a change and just one to see none.
 */
#include <gtest/gtest.h>

#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "SystemManagerFixture.h"

namespace {

class ScoreVelocities : public ::testing::Test {
 protected:
  void SetUp() override {
    m_score.SetDocument(&m_document);
    m_grid = tree_test::AddPartWithGrid(m_score, 1, {0, 0}, m_document.counter)->GetSystemManager();
  }
  // The note has to be in the stem, and the stem in the event, before the velocity is set, because
  // setting it works on the notes already there. With one note the average equals that note's
  // velocity.
  CVerticalEventChunk* EventWithNote(int32_t column, int32_t position, int32_t velocity) {
    auto* event = new CVerticalEventChunk(++m_document.counter);
    event->SetPositionRaw(position);
    m_grid->GetSystem(column)->GetMeasure(0)->AddChunk(event);
    auto* stem = new CStemChunk(++m_document.counter, 4);
    int32_t voice = -1;
    EXPECT_TRUE(event->AddVoice(stem, voice));
    EXPECT_TRUE(stem->AddNote(new CNoteChunk(++m_document.counter)));
    event->SetNoteVelocitiesUndoable(nullptr, velocity);
    EXPECT_EQ(event->GetAverageNoteVelocity(), velocity);
    return event;
  }

  tree_test::FakeDocument m_document;
  CScore m_score;
  // Belongs to the part that SetUp added to the score, so the fixture does not delete it.
  CSystemManager* m_grid = nullptr;
};

TEST_F(ScoreVelocities, CompressionMovesEachBarTowardsItsMiddle) {
  CVerticalEventChunk* soft = EventWithNote(0, 0, 40);
  CVerticalEventChunk* loud = EventWithNote(0, 1000, 120);
  CVerticalEventChunk* alone = EventWithNote(1, 0, 10);  // one velocity in its bar: nothing to do
  // Only factors strictly between 0 and 1 do anything. Both ends and values outside answer false
  // and leave the notes as they were.
  for (double factor : {1.0, 0.0, -0.5, 1.5}) {
    EXPECT_FALSE(m_score.CompressVelocities(nullptr, factor)) << factor;
    EXPECT_EQ(soft->GetAverageNoteVelocity(), 40);
  }
  EXPECT_TRUE(m_score.CompressVelocities(nullptr, 0.5));
  // 40 moves half of the way to 80, to 60. 120 lands on 101 and not on 100, so the two moves do
  // not mirror each other exactly.
  EXPECT_EQ(soft->GetAverageNoteVelocity(), 60);
  EXPECT_EQ(loud->GetAverageNoteVelocity(), 101);
  EXPECT_EQ(alone->GetAverageNoteVelocity(), 10);
}

TEST_F(ScoreVelocities, ResetSetsEightyFiveAndTellsWhetherAnyChanged) {
  CVerticalEventChunk* a = EventWithNote(0, 0, 40);
  CVerticalEventChunk* b = EventWithNote(1, 0, 85);
  // The note at 85 needs no change, so the true answer comes from the other one; the second call
  // finds both at 85 and answers false.
  EXPECT_TRUE(m_score.ResetVelocities(nullptr));
  EXPECT_EQ(a->GetAverageNoteVelocity(), 85);
  EXPECT_EQ(b->GetAverageNoteVelocity(), 85);
  EXPECT_FALSE(m_score.ResetVelocities(nullptr));
}

TEST_F(ScoreVelocities, ABarOrAStaffIsCompressedOnItsOwn) {
  CVerticalEventChunk* first = EventWithNote(0, 0, 30);
  EventWithNote(0, 1000, 110);
  CVerticalEventChunk* second = EventWithNote(1, 0, 30);
  EventWithNote(1, 1000, 110);
  CMeasure* bar = m_grid->GetSystem(0)->GetMeasure(0);
  EXPECT_TRUE(bar->CompressVelocitiesUndoable(nullptr, 0.25));
  // A quarter of the way from 30 to 70, the middle of 30 and 110: 30 + 10 = 40.
  EXPECT_EQ(first->GetAverageNoteVelocity(), 40);
  EXPECT_EQ(second->GetAverageNoteVelocity(), 30) << "the next bar is left alone";
  // The staff covers both bars, so the first bar is compressed a second time; that is why only the
  // second bar is checked for 40 here.
  EXPECT_TRUE(m_grid->GetStaff(0)->CompressVelocitiesUndoable(nullptr, 0.25));
  EXPECT_EQ(second->GetAverageNoteVelocity(), 40);
  EXPECT_TRUE(m_grid->GetStaff(0)->ResetVelocitiesUndoable(nullptr));
  EXPECT_EQ(first->GetAverageNoteVelocity(), 85);
}

}  // namespace
