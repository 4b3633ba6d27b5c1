// Bar columns: defaults, widths, parameters, the record, navigation and multi-bar rests.
#include <gtest/gtest.h>

#include "TreeTestSupport.h"
#include "midi/model/MidiSystem.h"
#include "score/model/EventChunkClasses.h"
#include "score/tree/TreeOperations.h"

using namespace tree_test;

namespace {

// Checks a bar column from three sides: alone with no manager, inside a small grid of staves and
// barlines, and written to a record and read back. The grid tests rely on the links the grid
// builds, since neighbours are found through shared barlines and measures through the staff index.
// Edits get a null transaction, so they act at once and record no undo. Later tests follow changes
// outward from the column, to its measures, the next column and a MIDI partner.
TEST(BarColumn, NewColumnDefaults) {
  CSystem column(1, 2, nullptr, 0);
  EXPECT_EQ(column.GetWidth(), 10668);
  EXPECT_EQ(column.GetDisplayWidth(), 10668);
  EXPECT_EQ(column.GetStartTempo(), 120);
  EXPECT_TRUE(column.GetMetricFlag());
  EXPECT_TRUE(column.GetPerformanceFlag());
  // Parameters 0 to 4 start at zero, but 5 starts at one because it is the metric flag in another
  // form: setting it to 0 makes GetMetricFlag false.
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(column.GetParam(i), 0);
  EXPECT_EQ(column.GetParam(5), 1);
  EXPECT_EQ(column.GetLeftBarline(), nullptr);
  EXPECT_EQ(column.GetRightBarline(), nullptr);
  EXPECT_EQ(column.GetTimeSignature(), nullptr);
  EXPECT_EQ(column.GetMeasureCount(), 2);
  EXPECT_EQ(column.GetNext(), nullptr);
}

TEST(BarColumn, WidthsAndParameters) {
  CSystem column(1, 0, nullptr, 0);
  // Zero and negative widths are both raised to 1, so a column keeps a positive width whatever the
  // caller passes.
  for (int32_t width : {0, -5}) {
    column.SetWidth(width);
    EXPECT_EQ(column.GetWidth(), 1) << width;
  }
  column.ResizeUndoable(nullptr, 5000);
  EXPECT_EQ(column.GetWidth(), 5000);
  // Scaling starts from the stored width: 5000 * 1.5 = 7500 is what the display width must then
  // report.
  column.ScaleWidth(1.5);
  EXPECT_EQ(column.GetDisplayWidth(), 7500);
  // Index 6 is past the last parameter. Reading it gives 0, and writing 99 to it is ignored
  // instead of touching a neighbouring field.
  EXPECT_EQ(column.GetParam(6), 0);
  column.SetParam(6, 99);
  EXPECT_EQ(column.GetParam(6), 0);
  column.SetFavouriteParamUndoable(nullptr, 1, 300);
  EXPECT_EQ(column.GetParam(1), 300);
  EXPECT_TRUE(DoSetSystemParam(&column, 5, 0));
  EXPECT_FALSE(column.GetMetricFlag());
}

// The setting is read through the column's manager, part, score and document, so the document is
// declared before the grid and outlives it. Changing the preference shows at the next query, with
// no update call on the column, and leaves the metric flag alone.
TEST(BarColumn, PlayAsWrittenClearsThePerformanceFlag) {
  SettingsDoc doc({CSystem::kSettingPlayAsWritten});
  Grid grid(1, 1);
  grid.UseSettings(doc);
  EXPECT_TRUE(grid.Column(0)->GetPerformanceFlag());
  doc.props.SetPrefInt(CSystem::kSettingPlayAsWritten, 1);
  EXPECT_FALSE(grid.Column(0)->GetPerformanceFlag());
  EXPECT_TRUE(grid.Column(0)->GetMetricFlag());
}

// Reading a record looks its tag up in the global object table, so the classes have to be
// registered before a test reads one back.
class BarColumnRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterEventChunkClasses();
    score_tree::RegisterRecords();
  }
};

// In memory the parameter holds the full value, but the record keeps its low 16 bits and reads
// them as signed: 40000 comes back as 40000 - 65536 = -25536, while -2 and 123 fit and survive.
TEST_F(BarColumnRecord, ParameterZeroIsSixteenBitsSigned) {
  struct Case {
    int32_t written, read;
  };
  for (Case c : {Case{-2, -2}, Case{40000, -25536}, Case{123, 123}}) {
    CSystem column(7, 0, nullptr, 0);
    column.SetParam(0, c.written);
    RuzStreamWriter w;
    column.WriteRecord(w, false);
    std::list<CScoreObject*> objects = ReadAll(w, 585);
    ASSERT_EQ(objects.size(), 1u);
    auto* read = dynamic_cast<CSystem*>(objects.front());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetParam(0), c.read) << c.written;
    delete read;
  }
}

// A "syst" record with the given width and multi-bar rest count.
void WriteColumn(RuzStreamWriter& w, int32_t width, int32_t multiRest) {
  // The fields carry no names, so their order and sizes must match what the column's reader
  // expects. Writing them by hand allows widths and rest counts that the setters might have
  // corrected first.
  w.BeginRecord(ruz::MakeTag("syst"), 9);
  for (uint32_t id : {0u, 0u, 0u, 0u}) w.WriteU32(id);
  w.WriteU32(static_cast<uint32_t>(multiRest));
  w.WriteIdList({});
  w.WriteU32(static_cast<uint32_t>(width));
  w.WriteI16(0);
  for (int i = 0; i < 4; ++i) w.WriteU32(0);
  w.WriteU8(1);
  w.EndRecord();
}

// Bad values are repaired where possible: widths 0 and -7 become 1, and a rest count of -3 becomes
// 0. A count of 9999 is still accepted, but 10000 makes the whole read fail, so the expected
// values in that row are not used.
TEST_F(BarColumnRecord, StoredValuesAreChecked) {
  struct Case {
    int32_t width, multiRest;
    int32_t readWidth, readMultiRest;
    bool refused;
  };
  const Case cases[] = {{0, 0, 1, 0, false},      {-7, 2, 1, 2, false},  {500, -3, 500, 0, false},
                        {500, 9999, 500, 9999, false}, {500, 10000, 0, 0, true}};
  for (const Case& c : cases) {
    RuzStreamWriter w;
    WriteColumn(w, c.width, c.multiRest);
    auto reader = RuzStreamReader::FromWriter(w);
    reader->SetVersion(585);
    std::list<CScoreObject*> objects;
    const RuzReadStatus status = RuzChunkFactory::ReadObjects(objects, *reader, RuzObjectTable::Global());
    if (c.refused) {
      EXPECT_NE(status, RuzReadStatus::Complete) << c.multiRest;
    } else {
      ASSERT_EQ(objects.size(), 1u);
      auto* read = static_cast<CSystem*>(objects.front());
      EXPECT_EQ(read->GetWidth(), c.readWidth) << c.width;
      EXPECT_EQ(read->GetMultiRestCount(), c.readMultiRest) << c.multiRest;
    }
    // The list owns nothing, so objects are deleted here for the refused case too, where some may
    // have been read before the failure.
    for (CScoreObject* o : objects) delete o;
  }
}

TEST(BarColumn, RightBarlineWithoutRightColumnEndsTheWalk) {
  Grid grid(1, 3);
  CSystem* first = grid.Column(0);
  EXPECT_EQ(first->GetNext(), grid.Column(1));
  EXPECT_EQ(grid.Column(1)->GetPrev(), first);
  CBarlineChunk* barline = first->GetRightBarline();
  // The next column is found through the right barline, so clearing that one link ends the walk
  // although the manager still holds three columns. The link is put back before the grid is
  // destroyed.
  barline->SetRightSystem(nullptr);
  EXPECT_EQ(first->GetNext(), nullptr);
  barline->SetRightSystem(grid.Column(1));
}

TEST(BarColumn, MultiRestEmptiesTheEventsFirst) {
  Grid grid(2, 2);
  grid.Event(grid.M(0, 0), 1000, {{0, 4, kStem}});
  grid.Event(grid.M(1, 0), 1000, {{0, 4, kStem}});
  // A count of 0 is no multi-bar rest, so both events stay. A count of 3 clears the events of both
  // staves, not just the first.
  grid.Column(0)->SetMultiRestUndoable(nullptr, 0);
  EXPECT_EQ(grid.Column(0)->CountVerticalEvents(), 2);
  grid.Column(0)->SetMultiRestUndoable(nullptr, 3);
  EXPECT_EQ(grid.Column(0)->CountVerticalEvents(), 0);
  EXPECT_EQ(grid.Column(0)->GetMultiRestCount(), 3);
}

TEST(BarColumn, QueriesOverItsMeasures) {
  Grid grid(3, 2);
  CSystem* column = grid.Column(0);
  EXPECT_EQ(column->IndexOfMeasure(grid.M(2, 0)), 2);
  // The measure is in the same row but belongs to column 1, so column 0 answers -1.
  EXPECT_EQ(column->IndexOfMeasure(grid.M(2, 1)), -1);
  EXPECT_EQ(column->FindMeasureById(grid.M(1, 0)->GetObjectId()), grid.M(1, 0));
  EXPECT_EQ(column->FindMeasureById(1), nullptr);
  EXPECT_EQ(column->GetMeasure(3), nullptr);
  EXPECT_EQ(column->GetMeasure(-1), nullptr);
  EXPECT_EQ(column->GetStaffOfMeasure(1), grid.Staff(1));
  EXPECT_TRUE(column->IsFirstColumn());
  EXPECT_FALSE(grid.Column(1)->IsFirstColumn());
  // The first column begins the time signature, so it is not empty.
  EXPECT_FALSE(column->IsEmpty());
  EXPECT_TRUE(grid.Column(1)->IsEmpty());
  EXPECT_EQ(column->GetTimeSignatureSpace(100), 200);
  EXPECT_EQ(grid.Column(1)->GetTimeSignatureSpace(100), 0);
  // With staff 0 turned into an ossia staff, real measures are counted from staff 1, and index 0
  // now means the measure in row 1.
  grid.Staff(0)->SetOssiaKind(1);
  EXPECT_EQ(column->GetRealMeasure(0), grid.M(1, 0));
  grid.M(0, 0)->SetVisibleRaw(false);
  EXPECT_EQ(column->GetFirstVisibleMeasure(), grid.M(1, 0));
  EXPECT_EQ(column->GetLastVisibleMeasure(), grid.M(2, 0));
  EXPECT_FALSE(column->IsAllHidden());
  // A join break on the shared barline ties the two columns together: the joined width is 10668 +
  // 10668 = 21336, and the right-hand column reports the mark.
  grid.Column(0)->GetRightBarline()->SetParam(CBarlineChunk::kParamBreak, CBarlineChunk::kBreakJoin);
  EXPECT_EQ(column->GetJoinedWidth(), 2 * 10668);
  EXPECT_TRUE(grid.Column(1)->HasJoinMark());
}

TEST(BarColumn, ReorderMeasuresFollowsTheStaves) {
  Grid grid(3, 1);
  CMeasure* a = grid.M(0, 0);
  CMeasure* c = grid.M(2, 0);
  std::vector<CStaff*> order = {grid.Staff(2), grid.Staff(1), grid.Staff(0)};
  grid.Column(0)->ReorderMeasures(order);
  EXPECT_EQ(grid.Column(0)->GetMeasure(0), c);
  EXPECT_EQ(grid.Column(0)->GetMeasure(2), a);
  std::vector<CStaff*> back = {grid.Staff(0), grid.Staff(1), grid.Staff(2)};
  // The staves themselves were not moved, so the column's measures return to staff order to match
  // them again before the grid is destroyed.
  grid.Column(0)->ReorderMeasures(back);
}

}  // namespace

namespace {

TEST(BarColumn, ScaleAndCopyParameters) {
  Grid grid(2, 2);
  CSystem* column = grid.Column(0);
  for (int32_t i = 0; i < 5; ++i) column->SetParam(i, 1000);
  // The scale is a percentage: 1000 becomes 500 and the width 10668 becomes 5334. The column's
  // measures are scaled in the same call.
  column->ScaleUndoable(nullptr, 50);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(column->GetParam(i), 500) << i;
  EXPECT_EQ(column->GetWidth(), 5334);
  EXPECT_EQ(grid.M(1, 0)->GetParam(CMeasure::kLineSpacing), 304);
  column->CopyParamsTo(grid.Column(1), nullptr, true, false);
  EXPECT_EQ(grid.Column(1)->GetParam(3), 500);
  EXPECT_EQ(grid.Column(1)->GetParam(4), 0);  // not with visibility
  EXPECT_EQ(grid.M(0, 1)->GetParam(CMeasure::kSpaceAbove), 1143);
}

TEST(BarColumn, ClefChangesOfAnEmptyColumnAreCarriedOn) {
  RegisterEventChunkClasses();
  Grid grid(1, 3, false);
  grid.Clef(grid.M(0, 0), 0, CClefChunk::kTreble);
  grid.Clef(grid.M(0, 1), 0, CClefChunk::kBass);
  grid.Staff(0)->UpdateClefChain();
  // The bass clef sits in column 1, which has no events. Carrying it on puts a bass clef at the
  // start of column 2, and the id counter is passed for objects made on the way. The clef chain is
  // updated first.
  grid.Column(1)->CarryClefChanges(&grid.ids);
  ASSERT_NE(grid.M(0, 2)->FindClefAtStart(), nullptr);
  EXPECT_EQ(grid.M(0, 2)->FindClefAtStart()->GetKind(), CClefChunk::kBass);
}

TEST(BarColumn, MeasureFlagsOverTheColumn) {
  Grid grid(3, 1);
  CSystem* column = grid.Column(0);
  EXPECT_FALSE(column->IsAnyMeasureMarked());
  grid.M(1, 0)->Mark();
  EXPECT_TRUE(column->IsAnyMeasureMarked());
  column->UnmarkAllMeasures();
  EXPECT_FALSE(column->IsAnyMeasureMarked());
  grid.M(2, 0)->SetRepeatLast(true);
  EXPECT_TRUE(column->HasRepeatMeasure());
  grid.M(0, 0)->SetVisibleRaw(false);
  grid.M(1, 0)->SetVisibleRaw(false);
  std::vector<bool> rows(3, false);
  // Rows 0 and 1 are hidden, so just row 2 turns true in the merged list, which must already have
  // one entry for each staff.
  column->MergeVisibility(rows);
  EXPECT_EQ(rows, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(column->HasVisibleMeasureFrom(2));
  EXPECT_EQ(column->CountVisibleRealMeasures(), 1);
  column->ShowAllMeasures(nullptr);
  EXPECT_EQ(column->CountVisibleRealMeasures(), 3);
  CPageRect rect;
  rect.Set(2, 0, 0, 1, 1);
  grid.M(0, 0)->SetRecogRectRaw(rect);
  // Page 2 moves to 2 + 3 = 5. A measure without a recognition rectangle keeps page -1 and is not
  // shifted to 2.
  column->ShiftRecognitionPages(3);
  EXPECT_EQ(grid.M(0, 0)->GetRecogRect().GetPage(), 5);
  EXPECT_EQ(grid.M(1, 0)->GetRecogRect().GetPage(), -1);
}

}  // namespace

namespace {

TEST(BarColumn, MidiPartnerFollowsTheSignatureAndTheMetricFlag) {
  Grid grid(1, 1);
  CSystem* column = grid.Column(0);
  auto midi = std::make_unique<CMidiSystem>(1, nullptr);
  column->SetSyncPartner(midi.get());
  grid.time->SetSignature(3, 8, true);
  EXPECT_EQ(midi->GetNumerator(), 3);
  EXPECT_EQ(midi->GetDenominator(), 8);
  column->SetParam(5, 1);
  EXPECT_TRUE(midi->HasOwnLength());
  column->SetParam(5, 0);
  EXPECT_FALSE(midi->HasOwnLength());
  column->SetMultiRestCount(0);
  EXPECT_EQ(midi->GetBarCount(), 1);
  // The partner is destroyed before the grid, because locals go in reverse order. Detaching keeps
  // the column from holding a pointer to a deleted object.
  column->DetachSyncPartner();
}

}  // namespace
