// Score-wide edits over every part's grid.
#include <gtest/gtest.h>

#include "score/model/EventChunkClasses.h"
#include "score/model/StemChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "SystemManagerFixture.h"

namespace {

// Each test gets a fresh score holding one part of two staves and three columns, so M takes a
// staff of 0 or 1 and a column from 0 to 2.
class ScoreEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEventChunkClasses();
    m_score.SetDocument(&m_document);
    m_grid = tree_test::AddPartWithGrid(m_score, 2, {0, 0, 0}, m_document.counter)->GetSystemManager();
  }
  CMeasure* M(int32_t staff, int32_t column) const { return m_grid->GetSystem(column)->GetMeasure(staff); }
  // Note value 4 without dots is a quarter, so the number passed in is also the tempo in quarters
  // that GetTempo returns.
  CTempoMarkChunk* Tempo(CMeasure* measure, int32_t position, int32_t quarters, bool shown = true) {
    auto* mark = new CTempoMarkChunk(++m_document.counter);
    mark->SetTempo(4, 0, quarters, shown);
    mark->SetPositionRaw(position);
    measure->AddChunk(mark);
    return mark;
  }
  CVerticalEventChunk* Event(CMeasure* measure, int32_t position, std::initializer_list<int32_t> slots) {
    auto* event = new CVerticalEventChunk(++m_document.counter);
    event->SetPositionRaw(position);
    measure->AddChunk(event);
    for (int32_t slot : slots) {
      auto* stem = new CStemChunk(++m_document.counter, 4);
      stem->SetVoiceRaw(slot);
      int32_t voice = slot;
      EXPECT_TRUE(event->AddVoice(stem, voice));
    }
    return event;
  }
  // Compares addresses only and never looks inside the chunk, so it can be asked about a chunk
  // that an edit has already taken out of the measure.
  static bool Holds(const CMeasure* measure, const CMeasureChunk* chunk) {
    for (CMeasureChunk* c : measure->GetChunks())
      if (c == chunk) return true;
    return false;
  }

  // Declared before the score, which keeps a pointer to it, so that it is destroyed after the
  // score.
  tree_test::FakeDocument m_document;
  CScore m_score;
  CSystemManager* m_grid = nullptr;
};

}  // namespace

TEST_F(ScoreEdit, TempoMarksOfABarAreDrawnTogether) {
  CTempoMarkChunk* slow = Tempo(M(0, 0), 0, 60);
  CTempoMarkChunk* fast = Tempo(M(0, 0), 4000, 120);
  CTempoMarkChunk* alone = Tempo(M(0, 1), 0, 150);
  // A factor of 1, 0 or below is refused with false and leaves the tempos as they were.
  for (double factor : {1.0, 0.0, -1.0}) EXPECT_FALSE(m_score.CompressTempoMarks(nullptr, factor)) << factor;
  EXPECT_EQ(slow->GetTempo(), 60);
  EXPECT_TRUE(m_score.CompressTempoMarks(nullptr, 0.5));
  // Middle 90: 60 + 15, 120 - 14 (halves round up).
  EXPECT_EQ(slow->GetTempo(), 75);
  EXPECT_EQ(fast->GetTempo(), 106);
  // A lone mark is the middle of its own bar, so it has no distance to shrink. The marks of the
  // bar before do not pull on it.
  EXPECT_EQ(alone->GetTempo(), 150);
}

TEST_F(ScoreEdit, HiddenTempoMarksGo) {
  CTempoMarkChunk* shown = Tempo(M(0, 0), 0, 60);
  // The hidden mark sits on the other staff and in the last column, so the pass has to cross the
  // whole grid to find it.
  CTempoMarkChunk* hidden = Tempo(M(1, 2), 0, 80, false);
  EXPECT_TRUE(m_score.RemoveHiddenTempoMarks(nullptr));
  EXPECT_TRUE(Holds(M(0, 0), shown));
  EXPECT_FALSE(Holds(M(1, 2), hidden));
  // False reports that nothing was left to remove.
  EXPECT_FALSE(m_score.RemoveHiddenTempoMarks(nullptr));
}

TEST_F(ScoreEdit, BarsBeforeTheFirstShownBarTakeItsSpacing) {
  for (int32_t c = 0; c < 3; ++c) M(0, c)->SetVisibleRaw(c == 2);
  for (int32_t index = 0; index <= 3; ++index) M(0, 2)->SetParamRaw(index, 1000 + index);
  // The second staff shows no bar: nothing to copy.
  for (int32_t c = 0; c < 3; ++c) M(1, c)->SetVisibleRaw(false);
  const int32_t before = M(1, 0)->GetParam(0);
  m_score.FillLeadingMeasureParams(nullptr);
  for (int32_t c : {0, 1}) {
    // Only parameters 0 to 2 are taken over, here 1000 to 1002 from column 2. Parameter 3 stays
    // the bar's own.
    for (int32_t index = 0; index <= 2; ++index) EXPECT_EQ(M(0, c)->GetParam(index), 1000 + index) << c;
    EXPECT_NE(M(0, c)->GetParam(3), 1003) << c;
  }
  EXPECT_EQ(M(1, 0)->GetParam(0), before);
}

TEST_F(ScoreEdit, UnusedVoicesAreCleared) {
  CVerticalEventChunk* both = Event(M(0, 0), 0, {0, 1});
  CVerticalEventChunk* upperOnly = Event(M(0, 0), 4000, {1});
  CVerticalEventChunk* other = Event(M(1, 0), 0, {1});
  // Rows stand for staves and columns for voices, with zero meaning unused. Staff 0 keeps voice 0
  // only, while staff 1 keeps all four.
  int32_t table[CSystemManager::kVoiceUsageRows][4] = {};
  table[0][0] = 1;
  for (int32_t v = 0; v < 4; ++v) table[1][v] = 1;
  m_grid->GetOwnerPart()->ClearUnusedVoicesAndRepaginate(nullptr, table);
  ASSERT_TRUE(Holds(M(0, 0), both));
  EXPECT_NE(both->GetVoiceChunk(0), nullptr);
  EXPECT_EQ(both->GetVoiceChunk(1), nullptr);
  // Its only stem was in voice 1, so clearing that voice leaves the event empty and the event
  // itself goes too.
  EXPECT_FALSE(Holds(M(0, 0), upperOnly));
  EXPECT_TRUE(Holds(M(1, 0), other));
  EXPECT_NE(other->GetVoiceChunk(1), nullptr);
}

TEST_F(ScoreEdit, PassesReachEveryPart) {
  CPart* second = tree_test::AddPartWithGrid(m_score, 1, {0, 0}, m_document.counter);
  second->GetSystemManager()->GetSystem(0)->SetMultiRestCount(3);
  m_score.RenumberAllBars();
  // The first column counts as three bars, 1 to 3, which makes the second column bar 4.
  EXPECT_EQ(second->GetSystemManager()->GetLastBarNumber(), 4);
  Event(M(0, 1), 0, {0});
  Event(M(0, 1), 8000, {0});
  m_score.ComputeVerticalTimes();
  EXPECT_GT(M(0, 1)->GetContentDuration(), 0u);
}
