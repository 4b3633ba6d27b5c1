/*
 * Checks a part's grid of staves and bar columns: lookups by index, id and bar number, the
 * numbering of bars, the collecting and writing of its objects, saved selection and loops over all
 * columns. Most tests get their grid from the fixture, which adds a part to one score and numbers
 * its bars before handing the grid over. A test that changes a multi-bar count afterwards has to
 * renumber before it asks for bar numbers. Neighbouring columns share one barline object, so the
 * collecting and writing tests count and order the barlines with care. A few tests build a part or
 * a bare manager without the score, to see how the grid behaves on its own.
 */
#include "score/tree/SystemManager.h"

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "base/RuzStream.h"
#include "score/tree/Measure.h"
#include "SystemManagerFixture.h"

namespace {

using tree_test::AddPartWithGrid;
using tree_test::FakeDocument;

// The score is given its document in SetUp, before a test body can add a part to it.
class SystemManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { m_score.SetDocument(&m_document); }
  // Each call adds another part to the same score, so a test can hold two separate grids. Their
  // ids come from one counter and do not collide.
  CSystemManager* Grid(int32_t staves, const std::vector<int32_t>& barCounts) {
    return AddPartWithGrid(m_score, staves, barCounts, m_document.counter)->GetSystemManager();
  }

  // Declared before the score, so it is destroyed after it: the score holds a pointer to this
  // document.
  FakeDocument m_document;
  CScore m_score;
};

TEST_F(SystemManagerTest, OutOfRangeQueriesAnswerNullOrNotFound) {
  CSystemManager* grid = Grid(2, {0, 0});
  CSystemManager* other = Grid(1, {0});
  EXPECT_EQ(grid->GetStaff(-1), nullptr);
  EXPECT_EQ(grid->GetSystem(-1), nullptr);
  // Index 2 is the first one past the end of a grid of two by two, the nearest value that must be
  // refused.
  EXPECT_EQ(grid->GetStaff(2), nullptr);
  EXPECT_EQ(grid->GetSystem(2), nullptr);
  // The staff and the column are real objects, but they belong to another part's grid, so the
  // search has to answer kNotFound.
  EXPECT_EQ(grid->IndexOfStaff(other->GetStaff(0)), CSystemManager::kNotFound);
  EXPECT_EQ(grid->IndexOfSystem(other->GetSystem(0)), CSystemManager::kNotFound);
  EXPECT_EQ(grid->IndexOfStaff(grid->GetStaff(1)), 1);
  EXPECT_EQ(grid->IndexOfSystem(grid->GetSystem(1)), 1);
  EXPECT_EQ(grid->FindSystemById(0x7ffffff0), nullptr);
  // An id that exists but belongs to a column must not be found among the staves.
  EXPECT_EQ(grid->FindStaffById(grid->GetSystem(0)->GetObjectId()), nullptr);
}

// With staff 0 made an ossia, real indices run one behind grid indices: staff 1 is real staff 0
// and staff 2 is real staff 1. Real index 2 is therefore out of range although the grid has a
// staff 2.
TEST_F(SystemManagerTest, RealStavesSkipOssiaStaves) {
  CSystemManager* grid = Grid(3, {0});
  grid->GetStaff(0)->SetOssiaKind(1);
  EXPECT_EQ(grid->CountRealStaves(), 2);
  EXPECT_EQ(grid->RealIndexOfStaff(grid->GetStaff(0)), CSystemManager::kNotFound);
  EXPECT_EQ(grid->RealIndexOfStaff(grid->GetStaff(1)), 0);
  EXPECT_EQ(grid->RealIndexOfStaff(grid->GetStaff(2)), 1);
  EXPECT_EQ(grid->GetRealStaff(0), grid->GetStaff(1));
  EXPECT_EQ(grid->GetRealStaff(2), nullptr);
  EXPECT_EQ(grid->GetRealStaff(-1), nullptr);
}

TEST_F(SystemManagerTest, BarNumbersFollowTheFirstBarSettingAndMultiBarRests) {
  CSystemManager* grid = Grid(1, {0, 4, 0});
  std::vector<int32_t> numbers;
  numbers.push_back(grid->GetSystem(0)->GetLeftBarline()->GetBarNumber());
  for (CSystem* column : grid->GetSystems()) numbers.push_back(column->GetRightBarline()->GetBarNumber());
  // A count of 0 stands for one ordinary bar, 4 for a rest of four bars: 1, then 1 + 1 = 2, 2 + 4
  // = 6 and 6 + 1 = 7.
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 6, 7}));
  EXPECT_EQ(grid->GetFirstBarNumber(), 1);
  // The closing barline has number 7, but no bar starts there, so the last bar is 6.
  EXPECT_EQ(grid->GetLastBarNumber(), 6);

  // Bar number to column index. Bars 2 to 5 all lie within the multi-bar rest in column 1; -1
  // stands for no column and relies on GetSystem(-1) being null.
  const std::map<int32_t, int32_t> expected = {{0, -1}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {7, -1}};
  for (const auto& [number, column] : expected)
    EXPECT_EQ(grid->FindSystemByBarNumber(number), grid->GetSystem(column)) << "bar " << number;

  // A final multi-bar rest of three bars numbered from 6.
  grid->GetSystem(2)->SetMultiRestCount(3);
  // The count was changed after the grid had been numbered, so the closing barline must be brought
  // from 7 to 6 + 3 = 9 first. Bars 6 to 8 are then inside the column and 9 is past the end.
  grid->RenumberBars();
  for (int32_t number : {6, 7, 8}) EXPECT_EQ(grid->FindSystemByBarNumber(number), grid->GetSystem(2)) << number;
  EXPECT_EQ(grid->FindSystemByBarNumber(9), nullptr);
}

TEST_F(SystemManagerTest, WithoutScoreBarsCountFromZero) {
  std::atomic<uint32_t> counter{0};
  CPart part(++counter);
  part.InitForBuild(nullptr);
  // There is no score to add the part to, so the grid is filled directly, and the bars have to be
  // numbered by hand.
  CSystemManager* grid = tree_test::FillGrid(part, 1, {0, 0}, counter);
  grid->RenumberBars();
  EXPECT_EQ(grid->GetFirstBarNumber(), 0);
  EXPECT_EQ(grid->GetLastBarNumber(), 1);
}

TEST_F(SystemManagerTest, LookupsById) {
  CSystemManager* grid = Grid(2, {0, 0});
  CSystem* column = grid->GetSystem(1);
  EXPECT_EQ(grid->FindSystemById(column->GetObjectId()), column);
  EXPECT_EQ(grid->FindStaffById(grid->GetStaff(1)->GetObjectId()), grid->GetStaff(1));
  CMeasure* measure = column->GetMeasure(1);
  ASSERT_NE(measure, nullptr);
  EXPECT_EQ(grid->FindMeasureById(measure->GetObjectId()), measure);
  // The right barline of column 0 and the left barline of column 1 are the same object, so one id
  // must lead to it from both sides.
  CBarlineChunk* shared = grid->GetSystem(0)->GetRightBarline();
  EXPECT_EQ(shared, column->GetLeftBarline());
  EXPECT_EQ(grid->FindBarlineById(shared->GetObjectId()), shared);
  // The last barline has no column to its right, so a search that looked at left barlines alone
  // would miss it.
  EXPECT_EQ(grid->FindBarlineById(column->GetRightBarline()->GetObjectId()), column->GetRightBarline());
}

TEST_F(SystemManagerTest, CollectIntoTakesEveryBarlineOnce) {
  CSystemManager* grid = Grid(2, {0, 0, 0});
  CScoreObjectList list;
  grid->CollectInto(list);
  const uint32_t barlineTag = ruz::MakeTag("brln");
  std::set<CScoreObject*> barlines, all;
  for (CScoreObject* object : list) {
    // insert reports false for an object that is already in the set, which catches duplicates of
    // every kind and not just barlines.
    EXPECT_TRUE(all.insert(object).second) << "collected twice";
    if (object->GetTag() == barlineTag) barlines.insert(object);
  }
  // Three columns have 3 + 1 = 4 barlines. Taking both sides of each column would give 6.
  EXPECT_EQ(barlines.size(), 4u);
  for (CSystem* column : grid->GetSystems()) EXPECT_TRUE(all.count(column));
  for (CStaff* staff : grid->GetStaves()) EXPECT_TRUE(all.count(staff));
}

TEST_F(SystemManagerTest, WritesBarlinesBetweenTheirColumns) {
  CSystemManager* grid = Grid(2, {0, 0});
  RuzStreamWriter writer;
  grid->WriteSystems(writer, false);
  ASSERT_FALSE(writer.Failed());
  // Walk the records: tag and id of each.
  std::vector<std::pair<uint32_t, uint32_t>> records;
  RuzStreamReader reader(writer.Data(), writer.Length());
  while (!reader.AtEnd()) {
    const int32_t start = reader.Position();
    const uint32_t tag = reader.ReadU32();
    const uint16_t length = reader.ReadU16();
    const uint32_t id = reader.ReadU32();
    // The header takes 4 + 2 + 4 = 10 bytes, and the length counts from the start of the record. A
    // smaller length would seek back into the header just read, and the loop might never reach the
    // end.
    ASSERT_GE(length, 10);
    records.emplace_back(tag, id);
    ASSERT_TRUE(reader.Seek(start + length));
  }
  const uint32_t barline = ruz::MakeTag("brln"), column = ruz::MakeTag("syst"), measure = ruz::MakeTag("meas");
  std::vector<std::pair<uint32_t, uint32_t>> skeleton;  // the records other than measures and chunks
  for (const auto& r : records)
    if (r.first == barline || r.first == column) skeleton.push_back(r);
  CSystem* c0 = grid->GetSystem(0);
  CSystem* c1 = grid->GetSystem(1);
  // Two columns give three barlines: the shared one is written once, after column 0 and before
  // column 1.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {barline, c0->GetLeftBarline()->GetObjectId()}, {column, c0->GetObjectId()},
      {barline, c0->GetRightBarline()->GetObjectId()}, {column, c1->GetObjectId()},
      {barline, c1->GetRightBarline()->GetObjectId()}};
  EXPECT_EQ(skeleton, expected);
  // Column 0's measures come right after it.
  const auto at = std::find(records.begin(), records.end(), std::make_pair(column, c0->GetObjectId()));
  ASSERT_NE(at, records.end());
  EXPECT_EQ((at + 1)->first, measure);
  EXPECT_EQ((at + 1)->second, c0->GetMeasure(0)->GetObjectId());
  // An empty grid writes nothing.
  CSystemManager empty(nullptr);
  RuzStreamWriter none;
  empty.WriteSystems(none, false);
  EXPECT_EQ(none.Length(), 0u);
}

TEST_F(SystemManagerTest, IdListsStayWholeInTheSelectionForm) {
  CSystemManager* grid = Grid(3, {0, 0});
  grid->GetStaff(1)->Select();
  // Only staff 1 is selected, yet both forms must list all three staves and both columns. The
  // lists are read back in the order they were written, staves first.
  for (bool selection : {false, true}) {
    RuzStreamWriter writer;
    grid->WriteStaffIds(writer, selection);
    grid->WriteSystemIds(writer, selection);
    RuzStreamReader reader(writer.Data(), writer.Length());
    std::vector<uint32_t> staves, columns;
    EXPECT_EQ(reader.ReadIdList(staves), 3);
    EXPECT_EQ(reader.ReadIdList(columns), 2);
    EXPECT_EQ(staves[2], grid->GetStaff(2)->GetObjectId());
    EXPECT_EQ(columns[1], grid->GetSystem(1)->GetObjectId());
  }
}

TEST_F(SystemManagerTest, SaveSelectionCallsEveryColumnAndStaff) {
  CSystemManager* grid = Grid(2, {0, 0});
  grid->GetSystem(0)->GetMeasure(1)->Mark();  // a marked measure counts as selected
  // The saved flags start out true, so a false below shows that SaveSelection has written it. The
  // marked measure lies in column 0 and staff 1, and only those two may stay true.
  grid->SetSavedSelection(true);
  // Nothing of staff 0 is selected: its saved flag must be cleared although column 0
  // answered true before it was asked.
  EXPECT_TRUE(grid->SaveSelection());
  EXPECT_TRUE(grid->GetSystem(0)->GetSavedSelection());
  EXPECT_FALSE(grid->GetSystem(1)->GetSavedSelection());
  EXPECT_FALSE(grid->GetStaff(0)->GetSavedSelection());
  EXPECT_TRUE(grid->GetStaff(1)->GetSavedSelection());
}

TEST_F(SystemManagerTest, EmptySlotsAreReported) {
  // The manager takes its ids through the address of this counter, so the counter is declared
  // first and outlives it.
  std::atomic<uint32_t> counter{0};
  CSystemManager grid(&counter);
  grid.SetOwnerAndSize(nullptr, 2, 1);
  EXPECT_TRUE(grid.HasEmptySlots());
  grid.SetStaffAt(0, new CStaff(1));
  grid.SetStaffAt(1, new CStaff(2));
  // Both staves are in place, but the column slot is still empty, and that alone must count.
  EXPECT_TRUE(grid.HasEmptySlots());
  grid.SetSystemAt(0, new CSystem(3, 2, &grid, 0));
  EXPECT_FALSE(grid.HasEmptySlots());
  EXPECT_EQ(grid.GetStaff(1)->GetIndex(), 1);
  EXPECT_EQ(grid.GetSystem(0)->GetIndex(), 0);
  // Ids 1 to 3 were given by hand and did not advance the counter, so the first id it hands out is
  // 1.
  EXPECT_EQ(grid.NewObjectId(), 1u);
}

TEST_F(SystemManagerTest, VoiceUsageReportsAtMostOneHundredStaves) {
  CSystemManager* grid = Grid(2, {0});
  // Filled with 7 beforehand, so the zeros show that every row was written, including those beyond
  // the grid's two staves.
  int32_t table[CSystemManager::kVoiceUsageRows][4];
  for (auto& row : table)
    for (int32_t& v : row) v = 7;
  grid->GetVoiceUsage(table);
  for (auto& row : table)
    for (int32_t v : row) EXPECT_EQ(v, 0);
  uint16_t masks[2] = {0xFFFF, 0x10};
  EXPECT_EQ(grid->GetRealStaffVoiceMasks(masks), 2);
  // Only the low four bits are replaced, here with 0 as no voice is in use; the higher bits stay:
  // 0xFFFF becomes 0xFFF0 and 0x10 is unchanged. The array needs one entry per real staff.
  EXPECT_EQ(masks[0], 0xFFF0);
  EXPECT_EQ(masks[1], 0x10);
}

TEST_F(SystemManagerTest, ColumnAndMeasureLoops) {
  CSystemManager* grid = Grid(2, {0, 0});
  // The scale is a percentage, so 50 halves every width.
  grid->ScaleColumnWidths(50);
  for (CSystem* column : grid->GetSystems()) EXPECT_EQ(column->GetWidth(), CSystem::kDefaultWidth / 2);
  grid->SetAllColumnsParamUndoable(nullptr, 777);
  for (CSystem* column : grid->GetSystems()) EXPECT_EQ(column->GetParam(0), 777);
  CPageRect recognised;
  recognised.Set(2, 1, 2, 3, 4);
  grid->GetSystem(1)->GetMeasure(0)->SetRecogRectRaw(recognised);
  // Page 2 becomes 2 + 3 = 5. An area without a page has -1 and must be skipped, since adding 3
  // would turn it into page 2.
  grid->OffsetPageIndices(3);
  EXPECT_EQ(grid->GetSystem(1)->GetMeasure(0)->GetRecogRect().GetPage(), 5);
  EXPECT_EQ(grid->GetSystem(0)->GetMeasure(0)->GetRecogRect().GetPage(), -1);  // not recognised: stays
  EXPECT_EQ(grid->CountSelectedVerticalEvents(), 0);
  EXPECT_EQ(grid->DeselectAll(), 2);
  EXPECT_EQ(grid->RefreshPedalMarks(), 2);
  // No result is checked for these two calls; the test asks only that they run to the end on this
  // grid.
  grid->RebuildContextChains();
  grid->UpdateAllClefChains();
}

}  // namespace
