// Multi-bar rests expanded into bars of their own, and time-signature changes removed.
#include <gtest/gtest.h>

#include <vector>

#include "MusicPartFixture.h"
#include "base/RuzStream.h"
#include "score/model/ClefChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/TimeSignatureChunk.h"

namespace {

// These upkeep passes walk a whole part: expanding multi-bar rests, evening out time signatures,
// carrying signatures and tempo from column to column, and filling a staff from a template. Those
// that take a transaction are checked for undo and redo as well; the propagation passes change the
// grid directly. The tests build small parts of one or two staves and compare the columns
// afterwards.
class GridUpkeep : public undo_test::MusicPartFixture {};

TEST_F(GridUpkeep, AColumnOfThreeBarsBecomesThreeBarsOfWholeRests) {
  // Two staves and three columns that stand for 1, 3 and 1 bars. Expanded, that makes 1 + 3 + 1 =
  // 5 columns.
  CPart* part = tree_test::AddPartWithGrid(score, 2, {1, 3, 1}, document.counter);
  CSystemManager* grid = part->GetSystemManager();
  RoundTrip(1, [&] {
    transaction->Begin(1);
    grid->ExpandMultiRestsUndoable(transaction.get());
    transaction->End();
  }, "expand");
  ASSERT_EQ(grid->GetSystemCount(), 5);
  std::vector<int32_t> numbers;
  for (int32_t c = 0; c < 5; ++c) {
    CSystem* column = grid->GetSystem(c);
    numbers.push_back(column->GetBarNumber());
    EXPECT_LE(column->GetMultiRestCount(), 1) << c;
    // Columns 1 to 3 come from the three-bar column and must hold a whole-measure rest in both
    // staves. Columns 0 and 4 were single bars and must not gain one.
    for (int32_t s = 0; s < 2; ++s)
      EXPECT_EQ(column->GetMeasure(s)->GetWholeMeasureRest() != nullptr, c >= 1 && c <= 3) << c << "/" << s;
  }
  // Bar numbers must rise by one per column, without the gap that the three-bar column left
  // before.
  EXPECT_EQ(numbers, (std::vector<int32_t>{numbers[0], numbers[0] + 1, numbers[0] + 2, numbers[0] + 3, numbers[0] + 4}));
}

TEST_F(GridUpkeep, EveryColumnEndsSharingTheFirstColumnsTimeSignature) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> begins;  // per column: numerator, denominator (0/0: none begins)
    int32_t numerator, denominator;
  };
  // The first column decides. In the first case its 2/4 replaces the 6/8 and the later 2/4. In the
  // second case it has no signature, and the result is a new one reading 4 over 0, not the 2/4
  // that begins in column 2.
  const Case cases[] = {
      {"2/4, 6/8, 6/8, 2/4", {{2, 4}, {6, 8}, {0, 0}, {2, 4}}, 2, 4},
      {"none, none, 2/4, 2/4", {{0, 0}, {0, 0}, {2, 4}, {0, 0}}, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPart* part = MusicPart(1, 4);
    CSystemManager* grid = part->GetSystemManager();
    // A numerator of 0 marks a column where no run begins, so no chunk is inserted there.
    for (int32_t i = 0; i < 4; ++i)
      if (c.begins[size_t(i)].first)
        DoSetTimeSignature(DoInsertTimeSignatureRun(grid->GetSystem(i), ++document.counter), c.begins[size_t(i)].first,
                           c.begins[size_t(i)].second, false);
    RoundTrip(1, [&] {
      transaction->Begin(1);
      grid->RemoveTimeSignatureChangesUndoable(transaction.get());
      transaction->End();
    }, c.what);
    CTimeSignatureChunk* first = grid->GetSystem(0)->GetTimeSignature();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetNumerator(), c.numerator);
    EXPECT_EQ(first->GetDenominator(), c.denominator);
    // Compared by pointer: the columns share one chunk, and an equal copy in a column would not
    // do.
    for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(grid->GetSystem(i)->GetTimeSignature(), first) << i;
  }
}

TEST_F(GridUpkeep, PropagationGivesColumnsWithoutASignatureTheOneBeforeThem) {
  CPart* part = MusicPart(1, 4);
  CSystemManager* grid = part->GetSystemManager();
  CTimeSignatureChunk* signature = DoInsertTimeSignatureRun(grid->GetSystem(1), ++document.counter);
  DoSetTimeSignature(signature, 3, 4, false);
  // The inserted run reaches to the end of the grid. Taking columns 2 and 3 out of it leaves
  // column 1 as its only owner, which is the gap that propagation has to close.
  for (int32_t i = 2; i < 4; ++i) signature->RemoveSystem(grid->GetSystem(i), false);
  grid->PropagateTimeSignatures();
  EXPECT_EQ(grid->GetSystem(0)->GetTimeSignature(), nullptr) << "columns before the first signature keep none";
  for (int32_t i = 1; i < 4; ++i) EXPECT_EQ(grid->GetSystem(i)->GetTimeSignature(), signature) << i;
}

TEST_F(GridUpkeep, TheLatestTempoMarkOfAColumnSetsTheNextColumnsTempo) {
  struct Case {
    const char* what;
    int32_t markAt, wordAt;  // metronome mark 90, tempo word 60
    std::vector<int32_t> tempi;
  };
  // The first column keeps 120, since a mark inside it only acts on what follows. With the mark at
  // 16384 and the word at 8192 the later one, 90, is carried on; exchanged, the word's 60 is. At
  // equal positions 90 wins because the mark is added to the bar first.
  const Case cases[] = {
      {"metronome mark at 16384, tempo word at 8192", 16384, 8192, {120, 90, 90}},
      {"tempo word after the metronome mark", 8192, 16384, {120, 60, 60}},
      {"both at one place: the first in the list", 8192, 8192, {120, 90, 90}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPart* part = MusicPart(1, 3);
    CSystemManager* grid = part->GetSystemManager();
    CMeasure* bar = MeasureAt(part, 0, 0);
    auto* mark = new CTempoMarkChunk(++document.counter);
    mark->SetTempo(4, 0, 90, true);
    mark->SetPositionRaw(c.markAt);
    bar->AddChunk(mark);
    auto* word = new CTempoSymbolChunk(++document.counter, 1);
    word->SetTempo(60);
    word->SetPositionRaw(c.wordAt);
    bar->AddChunk(word);
    // The bar's times are computed once both chunks are in place and before the tempo is carried
    // on.
    bar->ComputeVerticalTimes(0);
    grid->PropagateTempo();
    std::vector<int32_t> tempi;
    for (CSystem* column : grid->GetSystems()) tempi.push_back(column->GetStartTempo());
    EXPECT_EQ(tempi, c.tempi);
  }
}

std::vector<int32_t> StartTempi(const CSystemManager* grid) {
  std::vector<int32_t> tempi;
  for (CSystem* column : grid->GetSystems()) tempi.push_back(column->GetStartTempo());
  return tempi;
}

TEST_F(GridUpkeep, AChangedMetronomeMarkSetsTheTempoOfTheBarsAfterItInTheSavedFileToo) {
  CPart* part = MusicPart(1, 3);
  CSystemManager* grid = part->GetSystemManager();
  auto* mark = new CTempoMarkChunk(++document.counter);
  mark->SetTempo(4, 0, 90, true);
  mark->SetPositionRaw(16384);
  MeasureAt(part, 0, 0)->AddChunk(mark);
  // Timing the grid carries the tempo on.
  grid->ComputeVerticalTimes();
  EXPECT_EQ(StartTempi(grid), (std::vector<int32_t>{120, 90, 90}));
  // The step changes only the mark. The start tempi of the later bars are derived from it, so
  // doing, undoing and redoing the step must each bring them up to date.
  RoundTrip(1, [&] {
    transaction->Begin(1);
    mark->ChangeTempoUndoable(transaction.get(), 4, 0, 100);
    transaction->End();
  }, "change tempo");
  EXPECT_EQ(StartTempi(grid), (std::vector<int32_t>{120, 100, 100})) << "after redo";

  // The file holds the marks; loading it gives the later bars the changed tempo.
  const std::string bytes = undo_test::SavedBytes(score);
  // A second score read from the saved bytes, with nothing taken over from the one in memory, so
  // its tempi can only come from the file.
  CScore loaded;
  RuzStreamReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(loaded.LoadRuz(nullptr, reader));
  ASSERT_EQ(loaded.GetParts().size(), 1u);
  EXPECT_EQ(StartTempi(loaded.GetParts()[0]->GetSystemManager()), (std::vector<int32_t>{120, 100, 100}));

  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(StartTempi(grid), (std::vector<int32_t>{120, 90, 90})) << "after undo";
}

TEST_F(GridUpkeep, AStaffMadeFromATemplateStartsWithItsClef) {
  CPart* part = MusicPart(1, 3);
  CSystemManager* grid = part->GetSystemManager();
  CStaff* model = grid->GetStaff(0);
  for (CMeasure* m : model->GetMeasures()) {
    // The template gets a spacing and a clef kind that are easy to tell from the defaults, and one
    // hidden measure further down, so copying can be checked column by column.
    m->SetParamRaw(CMeasure::kLineSpacing, 900);
    for (CMeasureChunk* chunk : m->GetChunks())
      if (auto* clef = dynamic_cast<CClefChunk*>(chunk)) clef->SetKind(CClefChunk::kBass);
  }
  MeasureAt(part, 1, 0)->SetVisibleRaw(false);
  // The clefs were changed directly, so the chains that carry context from measure to measure are
  // rebuilt before the template is read.
  grid->RebuildContextChains();
  // Inserted outside the transaction. The undo further down therefore takes away the measures but
  // leaves this staff in the grid, and its pointer stays valid.
  CStaff* staff = grid->InsertStaff(0, 0, 1);
  ASSERT_NE(staff, nullptr);
  transaction->Begin(1);
  EXPECT_EQ(grid->CreateStaffMeasuresUndoable(transaction.get(), staff->GetObjectId(), model), staff);
  transaction->End();
  ASSERT_EQ(staff->GetMeasureCount(), 3);
  for (int32_t c = 0; c < 3; ++c) {
    CMeasure* m = staff->GetMeasureAt(c);
    ASSERT_NE(m, nullptr) << c;
    EXPECT_EQ(m->GetParam(CMeasure::kLineSpacing), 900) << c;
    // Only the measure in column 1 was hidden in the template, so only that one may be hidden
    // here.
    EXPECT_EQ(m->IsVisible(), c != 1) << c;
  }
  ASSERT_NE(staff->GetMeasureAt(0)->GetOpeningClef(), nullptr);
  EXPECT_EQ(staff->GetMeasureAt(0)->GetOpeningClef()->GetKind(), CClefChunk::kBass);
  EXPECT_EQ(staff->GetMeasureAt(0)->GetOpeningClef()->GetPosition(), 0);
  // Undo takes the measures away again.
  ASSERT_EQ(history.Undo(), 1);
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(staff->GetMeasureAt(c), nullptr) << c;
  // Without a template the measures come with the default spacing and no clef.
  history.DiscardRedo();
  transaction->Begin(1);
  grid->CreateStaffMeasuresUndoable(transaction.get(), staff->GetObjectId(), nullptr);
  transaction->End();
  ASSERT_NE(staff->GetMeasureAt(0), nullptr);
  EXPECT_EQ(staff->GetMeasureAt(0)->GetOpeningClef(), nullptr);
  // No staff has this id, and the answer is null instead of a staff.
  EXPECT_EQ(grid->CreateStaffMeasuresUndoable(transaction.get(), 987654321u, model), nullptr);
}

}  // namespace
