// Edits that change the grid's shape on the way: a column split inserts a column, measures
// moving into another column may add a staff, ossia staves are added next to their staff,
// whole lines of bars are appended.
#include <gtest/gtest.h>

#include <vector>

#include "TreeTestSupport.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/tree/ScoreSetup.h"
#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/SystemLayout.h"
#include "support/LayoutBuilder.h"

namespace {

using layout_test::ScoreBuilder;

// Fixture for edits that need the pagination hooks in place: SetUp installs them before each test
// and TearDown clears four of them again, so a test body can rely on them without any call of its
// own.
class GridEdits : public ::testing::Test {
 protected:
  void SetUp() override { InstallPagination(); }
  // The hooks are process-wide: later tests of this program start without pagination.
  void TearDown() override {
    CPart::SetPageDeleter(nullptr);
    CScore::SetPaginator(nullptr);
    CSystem::SetLayoutRecomputer(nullptr);
    CSystemLayout::SetColumnMerger(nullptr);
  }

  // An event with one quarter stem at the position.
  CVerticalEventChunk* Quarter(ScoreBuilder& b, CMeasure* measure, int32_t position) {
    // The pre-increment takes a fresh id from the builder's document for the event and another for
    // its stem, so ids stay distinct within one builder. The event gets its position and stem
    // before it joins the measure.
    auto* event = new CVerticalEventChunk(++b.document.counter);
    event->SetPositionRaw(position);
    auto* stem = new tree_test::TestVoice(++b.document.counter, 4);
    stem->SetVoiceRaw(0);
    int32_t slot = 0;
    event->AddVoice(stem, slot);
    measure->AddChunk(event);
    return event;
  }
};

// Keeps the order of the measure's chunk list and does not sort, so the comparisons below check
// the order of the chunks as well as their positions.
std::vector<int32_t> GridPositions(const CMeasure* measure) {
  std::vector<int32_t> positions;
  for (const CMeasureChunk* chunk : measure->GetChunks()) positions.push_back(chunk->GetPosition());
  return positions;
}

// A bar runs from 0 to 32768, and 5000 of 10000 puts the cut at 16384. Each half is then stretched
// by 2 to a whole bar: on the left 8192 becomes 16384, on the right 16384 becomes 0 and 24576
// becomes (24576 - 16384) x 2 = 16384.
TEST_F(GridEdits, SplittingAColumnInsertsTheNextOne) {
  ScoreBuilder b(2, {10000, 3000});
  for (int32_t p : {0, 8192, 16384, 24576}) Quarter(b, b.Column(0)->GetMeasure(0), p);
  CSystem* next = b.Column(0)->SplitUndoable(5000, nullptr);
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(b.Grid()->GetSystemCount(), 3);
  EXPECT_EQ(b.Column(1), next);
  EXPECT_EQ(b.Column(0)->GetWidth(), 5000);
  EXPECT_EQ(next->GetWidth(), 5000);
  // The column that was at index 1 has moved to index 2 with its own width, so the new column was
  // inserted and not written over it.
  EXPECT_EQ(b.Column(2)->GetWidth(), 3000);
  EXPECT_EQ(GridPositions(b.Column(0)->GetMeasure(0)), (std::vector<int32_t>{0, 16384}));
  EXPECT_EQ(GridPositions(next->GetMeasure(0)), (std::vector<int32_t>{0, 16384}));
  // Staff 1 had no events, but the new column still needs a measure in every row.
  EXPECT_NE(next->GetMeasure(1), nullptr);
}

// Staff 1 is hidden in both columns, so the source has one shown measure to place and the target
// has one hidden row to take it. The target's own top measure has to stay the same object.
TEST_F(GridEdits, MeasuresMoveOntoTheTargetsHiddenStaves) {
  ScoreBuilder b(2, {1000, 1000});
  b.Column(0)->GetMeasure(1)->SetVisibleRaw(false);
  b.Column(1)->GetMeasure(1)->SetVisibleRaw(false);
  CVerticalEventChunk* moved = Quarter(b, b.Column(0)->GetMeasure(0), 0);
  CMeasure* kept = b.Column(1)->GetMeasure(0);
  // Kept as a pointer because the index changes: once the emptied source column is gone, the
  // target moves from index 1 to 0.
  CSystem* target = b.Column(1);
  EXPECT_TRUE(b.Column(0)->MoveMeasuresIntoUndoable(target, nullptr));
  ASSERT_EQ(b.Grid()->GetSystemCount(), 1);
  EXPECT_EQ(b.Column(0), target);
  EXPECT_EQ(target->GetMeasure(0), kept);
  // The event itself is moved, not copied: the same object now names the target's row 1 as its
  // measure. That row was hidden and must be shown afterwards, or the moved music would not be
  // seen.
  EXPECT_EQ(moved->GetMeasure(), static_cast<IChunkMeasure*>(target->GetMeasure(1)));
  EXPECT_TRUE(target->GetMeasure(1)->IsVisible());
}

// The single staff is shown in the target, so there is no hidden row to use and the part must grow
// by one staff. The source column still disappears, which leaves two staves and one column.
TEST_F(GridEdits, AStaffIsAddedForMeasuresWhenThePartIsSmall) {
  ScoreBuilder b(1, {1000, 1000});
  b.Staff(0)->SetBracketingRaw(0x307);
  b.Staff(0)->SetInstrumentIndexRaw(0);
  CVerticalEventChunk* moved = Quarter(b, b.Column(0)->GetMeasure(0), 0);
  CSystem* target = b.Column(1);
  EXPECT_TRUE(b.Column(0)->MoveMeasuresIntoUndoable(target, nullptr));
  ASSERT_EQ(b.Grid()->GetStaffCount(), 2);
  ASSERT_EQ(b.Grid()->GetSystemCount(), 1);
  EXPECT_EQ(moved->GetMeasure(), static_cast<IChunkMeasure*>(target->GetMeasure(1)));
  // The added staff takes over the bracketing of the staff the measures came from.
  EXPECT_EQ(b.Staff(1)->GetBracketing(), 0x307u);

  // Three staves, all shown: no room, nothing moves.
  ScoreBuilder full(3, {1000, 1000});
  // A refused move returns false and must leave both counts as they were, with no staff added and
  // no column removed.
  EXPECT_FALSE(full.Column(0)->MoveMeasuresIntoUndoable(full.Column(1), nullptr));
  EXPECT_EQ(full.Grid()->GetSystemCount(), 2);
  EXPECT_EQ(full.Grid()->GetStaffCount(), 3);
}

// The grid ends up as above, second, main, below, farther. Each staff added above pushes the main
// staff down by one, so the checks ask for the main staff's index again instead of keeping a
// number.
TEST_F(GridEdits, OssiaStavesAreAddedNextToTheirStaff) {
  ScoreBuilder b(1, {1000, 1000});
  CStaff* main = b.Staff(0);
  // Only column 0 of the main staff is given 800, yet the new staff is expected to have it in
  // column 1 too, so the value has to reach bars other than the one it was set on.
  main->GetMeasureAt(0)->SetParamUndoable(nullptr, 0, 800);
  CStaff* above = main->GetOrAddOssiaAbove(nullptr, 0, main);
  ASSERT_NE(above, nullptr);
  EXPECT_EQ(above->GetOssiaKind(), 1);
  EXPECT_EQ(above->GetIndex(), 0);
  EXPECT_EQ(main->GetIndex(), 1);
  EXPECT_EQ(above->GetMeasureAt(1)->GetParam(0), 800);
  CStaff* second = main->GetOrAddOssiaAbove(nullptr, 1, main);
  ASSERT_NE(second, nullptr);
  // Number 0 is the topmost staff above and 1 comes under it, next to the main staff. Below,
  // number 0 is the one next to the main staff.
  EXPECT_EQ(second->GetIndex(), 1);  // the nearest above
  // Asking again for an existing number returns that staff and adds none, as the final count of
  // five confirms.
  EXPECT_EQ(main->GetOrAddOssiaAbove(nullptr, 0, main), above);
  // Numbers 0 and 1 exist above, so 3 lies beyond the next new one; the answer is null and no
  // staff is added.
  EXPECT_EQ(main->GetOrAddOssiaAbove(nullptr, 3, main), nullptr);
  CStaff* below = main->GetOrAddOssiaBelow(nullptr, 0, main);
  CStaff* farther = main->GetOrAddOssiaBelow(nullptr, 1, main);
  ASSERT_NE(farther, nullptr);
  EXPECT_EQ(below->GetIndex(), main->GetIndex() + 1);
  EXPECT_EQ(farther->GetIndex(), main->GetIndex() + 2);
  EXPECT_EQ(above->GetOrAddOssiaAbove(nullptr, 0, main), nullptr);  // no ossia of an ossia
  EXPECT_EQ(b.Grid()->GetStaffCount(), 5);
}

TEST_F(GridEdits, AppendingLinesAddsColumnsThatShareEachLine) {
  ScoreBuilder b(1, {1000});
  b.part->AppendLinesUndoable(nullptr, 2, 0);
  // Two lines with a bar count of 0 still add one column each: 1 + 2 = 3.
  EXPECT_EQ(b.Grid()->GetSystemCount(), 3);
  // A first column that fills its line: the new lines start on lines of their own.
  ScoreBuilder c(1, {429496729});
  c.part->AppendLinesUndoable(nullptr, 2, 3);
  // 1 + 2 x 3 = 7: column 0 is the old one, columns 1 to 3 make up the first new line and columns
  // 4 to 6 the second.
  ASSERT_EQ(c.Grid()->GetSystemCount(), 7);
  EXPECT_EQ(c.Column(1)->GetWidth(), c.Column(6)->GetWidth());
  EXPECT_EQ(c.part->FindLineOfSystem(c.Column(1)), c.part->FindLineOfSystem(c.Column(3)));
  EXPECT_EQ(c.part->FindLineOfSystem(c.Column(4)), c.part->FindLineOfSystem(c.Column(6)));
  EXPECT_NE(c.part->FindLineOfSystem(c.Column(3)), c.part->FindLineOfSystem(c.Column(4)));
}

TEST_F(GridEdits, ANewPartIsBuiltFromTheNewScoreSetup) {
  RegisterMidiEventChunkClasses();
  RegisterEventChunkClasses();
  ScoreBuilder b(1, {1000});
  ScoreSetup setup;
  CNewScoreSpec& spec = setup.spec;
  spec.systemKind = CNewScoreSpec::kKeyboardSystem;
  spec.title = true;
  spec.partName = "Piano";
  spec.staffCount = 2;
  spec.lineCount = 2;
  spec.barsPerLine = 3;
  spec.spacing[0] = 100;
  spec.spacing[1] = 140;
  spec.staffSize = 70;
  spec.clefs[0] = CClefChunk::kTreble;
  spec.clefs[1] = CClefChunk::kBass;
  spec.keys[0] = 2;
  spec.keys[1] = -3;
  // The second value of each entry is read back below as the bracketing of the staff with that
  // index.
  setup.staves = {{0, 0x307}, {1, 0x507}};
  b.part->ApplyScoreSetup(setup);

  CSystemManager* grid = b.Grid();
  // 2 lines x 3 bars = 6 columns. The column and the staff that the builder made do not count on
  // top of what the setup asks for.
  ASSERT_EQ(grid->GetSystemCount(), 6);
  ASSERT_EQ(grid->GetStaffCount(), 2);
  EXPECT_TRUE(b.part->GetTitleFlag());
  EXPECT_FALSE(b.part->GetComposerFlag());
  EXPECT_EQ(b.part->GetName(), "Piano");
  for (int32_t c = 0; c < 6; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(b.Column(c)->GetParam(0), 2540);  // (140 - 100) x 127 / 2
    // Parameter 1 is set on the first column alone; the other five must have 0.
    EXPECT_EQ(b.Column(c)->GetParam(1), c == 0 ? 6705 : 0);
    EXPECT_EQ(b.Column(c)->GetParam(3), -4572);
    // The setup above names no time signature, but every column must still have one.
    ASSERT_NE(b.Column(c)->GetTimeSignature(), nullptr);
    EXPECT_EQ(b.Column(c)->GetTimeSignature()->GetNumerator(), 4);
    EXPECT_EQ(b.Column(c)->GetTimeSignature()->GetDenominator(), 0);
    for (int32_t s = 0; s < 2; ++s) {
      const CMeasure* measure = b.Column(c)->GetMeasure(s);
      ASSERT_NE(measure, nullptr);
      EXPECT_TRUE(measure->IsVisible());
      // Both staves get the same values, worked out from spacing[0]. The 140 of the second staff
      // shows only in the column's parameter 0 above, as the difference of 40.
      EXPECT_EQ(measure->GetParam(0), 635);  // 100 x 0.5 / 10 x 127
      EXPECT_EQ(measure->GetParam(1), 635);
      EXPECT_EQ(measure->GetParam(2), 889);  // 70 / 10 x 127
    }
  }
  EXPECT_TRUE(b.Column(0)->BeginsTimeSignature());
  EXPECT_EQ(b.Staff(0)->GetBracketing(), 0x307u);
  EXPECT_EQ(b.Staff(1)->GetBracketing(), 0x507u);

  // Takes the first clef in the chunk list; -1 means that the measure has none.
  const auto clefKind = [](const CMeasure* measure) {
    for (CMeasureChunk* chunk : measure->GetChunks())
      if (auto* clef = dynamic_cast<CClefChunk*>(chunk)) return clef->GetKind();
    return -1;
  };
  EXPECT_EQ(clefKind(b.Staff(0)->GetMeasureAt(0)), CClefChunk::kTreble);
  EXPECT_EQ(clefKind(b.Staff(1)->GetMeasureAt(0)), CClefChunk::kBass);
  const CKeySignatureChunk* upper = b.Staff(0)->GetMeasureAt(0)->GetKeySignature();
  const CKeySignatureChunk* lower = b.Staff(1)->GetMeasureAt(0)->GetKeySignature();
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(lower, nullptr);
  // The sign of the key number picks the accidental and its size the count: 2 gives two sharps, -3
  // gives three flats. Each staff keeps its own key.
  EXPECT_EQ(upper->GetCount(), 2);
  EXPECT_EQ(upper->GetAccidentalKind(), CKeySignatureChunk::kSharps);
  EXPECT_EQ(lower->GetCount(), 3);
  EXPECT_EQ(lower->GetAccidentalKind(), CKeySignatureChunk::kFlats);

  // Three bars to a line; the keyboard's lower staff pans right, the upper left.
  EXPECT_EQ(b.part->FindLineOfSystem(b.Column(0)), b.part->FindLineOfSystem(b.Column(2)));
  EXPECT_NE(b.part->FindLineOfSystem(b.Column(2)), b.part->FindLineOfSystem(b.Column(3)));
  EXPECT_EQ(b.part->FindLineOfSystem(b.Column(3)), b.part->FindLineOfSystem(b.Column(5)));
  // Reads the first control event of the staff's first bar, so a different controller placed
  // before the pan would be read instead. Dividing by 128 leaves the upper seven bits of a 14-bit
  // MIDI value, from 0 to 127.
  const auto pan = [](const CStaff* staff) {
    for (CMeasureChunk* chunk : staff->GetMeasureAt(0)->GetChunks())
      if (auto* control = dynamic_cast<CControlEvChunk*>(chunk)) return control->GetControlValue(0) / 128;
    return -1;
  };
  // MIDI pan is centred on 64, so 14 and 114 lie 50 to either side of it.
  EXPECT_EQ(pan(b.Staff(0)), 14);
  EXPECT_EQ(pan(b.Staff(1)), 114);
}

}  // namespace
