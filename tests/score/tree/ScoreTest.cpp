/*
 * Drives a score through its file record, its default tempo, its part list, cloning, page images
 * and undoable edits. The record tests build bytes by hand or write them from a filled score, then
 * read them into an empty score and compare the fields. Tests that add parts first tie the score
 * to a fake document, because its counter hands out the object ids. The builder of a new part's
 * first grid is a global hook, which the test using it sets and clears again.
 */
#include "score/tree/Score.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "base/RuzStream.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/ScoreOperations.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"
#include "SystemManagerFixture.h"

namespace {

using tree_test::AddPartWithGrid;
using tree_test::FakeDocument;

// Read straight after the header, so a reader that takes one byte too many or too few gets a
// different number.
constexpr uint32_t kSentinel = 0xCAFEBABE;

// Fields 2 to 16 of a score record of the given version, as such a file holds them (no
// document settings, empty tables), followed by a sentinel.
std::vector<uint8_t> OldHeader(uint16_t version) {
  RuzStreamWriter w;
  auto text = [&](const std::string& t) {
    // From 583 on a text goes through WriteStdString. Before that it is a 16-bit byte count
    // followed by Windows-1252 bytes, so the umlaut in the title takes one byte there and two in
    // UTF-8.
    if (version >= 583) {
      w.WriteStdString(t);
    } else {
      std::string old;
      ConvertFromUtf8(t, ruz::kCodeWindows1252, old);
      w.WriteU16(static_cast<uint16_t>(old.size()));
      w.WriteRaw(old.data(), old.size());
    }
  };
  text("Ständchen");
  text("Schubert");
  w.WriteU16(5);   // eighth notes
  w.WriteU8(1);    // dotted
  w.WriteU16(80);
  w.WriteU16(0);   // instrument table: no entries
  w.WriteU16(2);   // its name set
  w.WriteU32(0);   // no text styles
  w.WriteU32(0);   // document settings: preference set ends
  w.WriteU32(0);   // internal set ends
  if (version >= 581) w.WriteU8(0);  // palette state absent
  w.WriteU16(1);   // drum track: one range
  w.WriteI32(1);
  w.WriteI32(8);
  text("Rock");
  if (version >= 513) w.WriteU32(77);
  if (version < 576) {
    // Writes 35 first and then 41 to 64, so entry 12 is 52. The values differ from each other,
    // which shows up a table read at the wrong offset.
    for (int i = 0; i < 25; ++i) w.WriteU8(static_cast<uint8_t>(i == 0 ? 35 : 40 + i));
  }
  if (version >= 528)
    for (int port = 0; port < 32; ++port) {
      // Left volume first, then right. The offset of 1000 keeps the two sides apart if they were
      // ever swapped.
      w.WriteU16(static_cast<uint16_t>(port));
      w.WriteU16(static_cast<uint16_t>(1000 + port));
    }
  if (version >= 525) {
    w.WriteU32(20);
    w.WriteU32(90);
  }
  if (version >= 516) w.WriteU8(1);
  w.WriteU32(kSentinel);
  return std::vector<uint8_t>(w.Data(), w.Data() + w.Length());
}

TEST(ScoreRecord, EachVersionReadsItsOwnFields) {
  // The versions come in pairs around each change of layout, such as 512 and 513 or 582 and 583,
  // so a condition that is off by one version fails here. A new field needs its own pair.
  for (uint16_t version : {512, 513, 515, 516, 524, 525, 527, 528, 575, 576, 580, 581, 582, 583, 585}) {
    SCOPED_TRACE(version);
    const std::vector<uint8_t> bytes = OldHeader(version);
    RuzStreamReader reader(bytes.data(), bytes.size());
    // The bytes do not hold a version at this point, so the reader must be told before the header
    // is read.
    reader.SetVersion(version);
    CScore score;  // no document: field 15's bytes are read and dropped
    ASSERT_TRUE(score.ReadRuzHeader(reader));
    EXPECT_EQ(reader.ReadU32(), kSentinel);
    EXPECT_EQ(score.GetTitle(), "Ständchen");
    EXPECT_EQ(score.GetComposer(), "Schubert");
    int32_t value, dots, rate;
    score.GetDefaultTempo(value, dots, rate);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(dots, 1);
    EXPECT_EQ(rate, 80);
    EXPECT_EQ(score.GetInstrumentTable().GetNameSet(), 2);
    ASSERT_EQ(score.GetDrumTrack().GetRanges().size(), 1u);
    EXPECT_EQ(score.GetDrumTrack().GetRanges()[0].name, "Rock");
    // A field that the version lacks keeps the score's default, which is 0 for the drum part and
    // 0xffff for the port volumes below.
    EXPECT_EQ(score.GetDrumPartId(), version >= 513 ? 77u : 0u);
    EXPECT_EQ(score.GetParam(0), version >= 516);
    EXPECT_EQ(score.GetPortLeftVolume(3), version >= 528 ? 3 : 0xffff);
    EXPECT_EQ(score.GetPortRightVolume(31), version >= 528 ? 1031 : 0xffff);
    // The 25-byte voice table of older files goes into table 5 of the reader's map.
    const auto& map = reader.ScoreVoiceMap();
    // Four tables of 25 entries come first, so table 5 starts at index 100 and index 112 is its
    // entry 12, written as 40 + 12 = 52. From 576 on the file has no such table and the defaults
    // 36 and 49 remain.
    EXPECT_EQ(map[100], version < 576 ? 35 : 36);
    EXPECT_EQ(map[112], version < 576 ? 52 : 49);
    const auto defaults = RuzStreamReader::DefaultVoiceMap();
    EXPECT_TRUE(std::equal(map.begin(), map.begin() + 100, defaults.begin()));  // tables 1 to 4 stay
  }
}

TEST(ScoreRecord, WrittenAtTheCurrentVersionAndReadBack) {
  FakeDocument document;
  CScore score;
  score.SetDocument(&document);
  score.SetTitle("Ständchen");
  score.SetComposer("F. Schubert");
  // A half note with two dots at 72 comes to 144 + 72 + 36 = 252 quarters.
  score.SetDefaultTempo(3, 2, 72);
  CETextStyleMgr::Style style = *score.GetTextStyles().GetStyle(0);
  style.name = "Chorus";
  score.GetTextStyles().AddStyle(style);
  // A new score already has five text styles, so the added one is the sixth, at index 5.
  ASSERT_EQ(score.GetTextStyles().GetStyleCount(), 6);
  InstrumentTemplate flute;
  flute.number = 21;
  flute.name = "Flute";
  flute.shortName = "Fl.";
  flute.program = 73;
  flute.transpose = -12;
  flute.color = 0x123456;
  score.GetInstrumentTable().AddEntry(flute);
  // Each port and side gets its own number. The right volumes lie near 60000 and so need the full
  // unsigned 16-bit range.
  for (int port = 0; port < CScore::kPorts; ++port) score.SetPortVolumes(port, port * 3, 60000 - port);
  CDrumStyleRangeList drums;
  drums.AddRange("Waltz", 2, 9);
  CPart* part = AddPartWithGrid(score, 1, {0}, document.counter);
  score.SetDrumTrack(&drums, part);
  score.SetParam(0, true);
  document.palette.valid = true;
  document.palette.value = 5;
  document.palette.flags[173] = 1;
  document.palette.large[17] = {true, 1, 2};

  RuzStreamWriter writer;
  score.WriteRuzHeader(writer);
  ASSERT_FALSE(writer.Failed());
  RuzStreamReader reader(writer.Data(), writer.Length());
  // WriteRuzHeader starts with the tag, a 16-bit field, the score's id and the list of part ids.
  // ReadRuzHeader starts at the title, so the caller has to consume these four first and in this
  // order.
  EXPECT_EQ(reader.ReadU32(), CScore::kTag);
  reader.ReadU16();
  EXPECT_EQ(reader.ReadU32(), 0u);  // the score's id
  std::vector<uint32_t> partIds;
  ASSERT_EQ(reader.ReadIdList(partIds), 1);
  EXPECT_EQ(partIds[0], part->GetObjectId());

  FakeDocument otherDocument;
  CScore read;
  read.SetDocument(&otherDocument);
  ASSERT_TRUE(read.ReadRuzHeader(reader));
  // Nothing may be left over, which would mean that writer and reader disagree about the last
  // fields.
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(read.GetTitle(), "Ständchen");
  EXPECT_EQ(read.GetComposer(), "F. Schubert");
  EXPECT_EQ(read.ComputeDefaultTempo(), score.ComputeDefaultTempo());
  EXPECT_TRUE(read.GetTextStyles() == score.GetTextStyles());
  EXPECT_TRUE(read.GetInstrumentTable() == score.GetInstrumentTable());
  EXPECT_EQ(read.GetDrumTrack(), score.GetDrumTrack());
  // The score read back has no parts yet, so the drum part is known by its id alone.
  EXPECT_EQ(read.GetDrumPartId(), part->GetObjectId());
  for (int port = 0; port < CScore::kPorts; ++port) {
    EXPECT_EQ(read.GetPortLeftVolume(port), port * 3);
    EXPECT_EQ(read.GetPortRightVolume(port), 60000 - port);
  }
  EXPECT_EQ(read.GetPercussionPan(), score.GetPercussionPan());
  EXPECT_EQ(read.GetPercussionVolume(), score.GetPercussionVolume());
  EXPECT_TRUE(read.GetParam(0));
  // The palette state belongs to the document and not to the score, yet it travels in the score's
  // record and arrives in the reading score's document.
  EXPECT_EQ(otherDocument.palette, document.palette);
  EXPECT_EQ(otherDocument.Settings().GetPrefInt(CSystemManager::kSettingFirstBarNumber), 1);
}

TEST(ScoreRecord, DamagedTablesFailTheRead) {
  // A text-style count far beyond the record.
  RuzStreamWriter w;
  w.WriteStdString("t");
  w.WriteStdString("c");
  w.WriteU16(4);
  w.WriteU8(0);
  w.WriteU16(100);
  w.WriteU16(0);
  w.WriteU16(0);
  // The record ends right after this count, so none of the styles it announces can be read.
  w.WriteU32(0x7fffffff);
  RuzStreamReader reader(w.Data(), w.Length());
  CScore score;
  EXPECT_FALSE(score.ReadRuzHeader(reader));
  EXPECT_EQ(score.GetTextStyles().GetStyleCount(), 5);  // the table is left as it was
}

TEST(Score, DefaultTempo) {
  CScore score;
  EXPECT_EQ(score.ComputeDefaultTempo(), 100);
  struct Case {
    int32_t value, dots, rate, quarters;
  };
  // Value 4 is a quarter, and each step down doubles the length while each step up halves it. A
  // dotted quarter at 100 gives 100 + 50 = 150. Value 0 counts as a quarter, unlike -5, which
  // clamps to 1 and gives 8 * 10 = 80. Fractions are dropped at the end: value 9 at 100 is 100 /
  // 32, so 3, and six dots on 10 give 19.84, so 19.
  for (const Case c : {Case{3, 0, 60, 120}, Case{5, 0, 120, 60}, Case{4, 1, 100, 150}, Case{0, 0, 90, 90},
                       Case{2, 0, 30, 120}, Case{4, 2, 40, 70},
                       // Out of range: values clamp to 1..9, dots to 6, the tempo to at least 1.
                       Case{-5, 0, 10, 80}, Case{40, 0, 100, 3}, Case{4, 99, 10, 19}, Case{4, 0, 0, 1}})
    EXPECT_EQ(CScore::ComputeTempoInQuarters(c.value, c.dots, c.rate), c.quarters)
        << c.value << " " << c.dots << " " << c.rate;
}

TEST(Score, LayoutStampNeverBecomesZero) {
  CScore score;
  EXPECT_EQ(score.GetLayoutStamp(), 1);
  // The next step up from -1 would be 0, which is skipped in favour of 1.
  score.SetLayoutStamp(-1);
  score.Repaginate(nullptr);
  EXPECT_EQ(score.GetLayoutStamp(), 1);
  score.RebuildPageList();
  EXPECT_EQ(score.GetLayoutStamp(), 2);
}

TEST(Score, ParamsAndParts) {
  FakeDocument document;
  CScore score;
  // The id counter and the properties are reached through the document, so without one both are
  // null.
  EXPECT_EQ(score.GetIdCounter(), nullptr);
  EXPECT_EQ(score.GetProperties(), nullptr);
  score.SetDocument(&document);
  EXPECT_EQ(score.GetIdCounter(), &document.counter);
  score.SetParam(1, true);
  // Index 1 is not accepted: the call is ignored and does not spill over into parameter 0.
  EXPECT_FALSE(score.GetParam(1));
  EXPECT_FALSE(score.GetParam(0));
  score.SetParam(0, true);
  EXPECT_TRUE(score.GetParam(0));

  CPart* a = AddPartWithGrid(score, 1, {0}, document.counter);
  CPart* b = AddPartWithGrid(score, 2, {0, 0}, document.counter);
  EXPECT_EQ(score.IndexOfPart(b), 1);
  EXPECT_EQ(score.FindPartById(b->GetObjectId()), b);
  EXPECT_EQ(score.FindPartById(12345), nullptr);
  score.SetDrumTrack(nullptr, a);
  EXPECT_EQ(score.GetDrumPart(), a);
  // Removing the part that plays the drum track also clears the score's link to it, and the part
  // behind it moves down to index 0.
  score.RemovePartAt(0);
  EXPECT_EQ(score.GetDrumPart(), nullptr);
  EXPECT_EQ(score.GetPartCount(), 1);
  EXPECT_EQ(b->GetIndex(), 0);
  score.RemovePartAt(5);  // nothing there
  EXPECT_EQ(score.GetPartCount(), 1);

  // The path resolver finds the tree's objects.
  IScorePathResolver& resolver = score;
  CSystemManager* grid = b->GetSystemManager();
  EXPECT_EQ(resolver.FindPartById(b->GetObjectId()), b);
  EXPECT_EQ(resolver.FindStaffById(b, grid->GetStaff(1)->GetObjectId()), grid->GetStaff(1));
  EXPECT_EQ(resolver.FindSystemById(b, grid->GetSystem(1)->GetObjectId()), grid->GetSystem(1));
  CMeasure* measure = grid->GetSystem(1)->GetMeasure(0);
  EXPECT_EQ(resolver.FindMeasureInSystem(grid->GetSystem(1), measure->GetObjectId()), measure);
  // A measure hangs in its column and in its staff, so both lookups must lead to the same object.
  EXPECT_EQ(resolver.FindMeasureInStaff(grid->GetStaff(0), measure->GetObjectId()), measure);
  EXPECT_EQ(resolver.FindStaffById(nullptr, 1), nullptr);
}

TEST(Score, CloneCopiesPartsAndSettingsIntoAnotherDocument) {
  score_tree::RegisterRecords();
  FakeDocument document;
  CScore score;
  score.SetDocument(&document);
  score.SetTitle("Trio");
  score.SetDefaultTempo(3, 0, 50);
  score.SetParam(0, true);
  CPart* a = AddPartWithGrid(score, 2, {0, 0}, document.counter);
  CPart* b = AddPartWithGrid(score, 1, {0, 0, 0}, document.counter);
  CDrumStyleRangeList drums;
  drums.AddRange("Swing", 1, 4);
  score.SetDrumTrack(&drums, b);

  FakeDocument target;
  // A null part asks for a copy of all parts. Passing a part, as further down, copies just that
  // one.
  std::unique_ptr<CScore> copy = score.Clone(&target, nullptr);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->GetPartCount(), 2);
  EXPECT_EQ(copy->GetTitle(), "Trio");
  EXPECT_EQ(copy->ComputeDefaultTempo(), 100);
  EXPECT_TRUE(copy->GetParam(0));
  EXPECT_EQ(copy->GetDrumTrack(), score.GetDrumTrack());
  // The link has to point to the copy's own second part and not back to the one in the source
  // score.
  EXPECT_EQ(copy->GetDrumPart(), copy->GetPart(1));
  EXPECT_EQ(copy->GetPart(0)->GetSystemManager()->GetStaffCount(), 2);
  EXPECT_EQ(copy->GetPart(1)->GetSystemManager()->GetSystemCount(), 3);
  EXPECT_EQ(copy->GetPart(1)->GetScore(), copy.get());
  // Ids come from the target's counter and never repeat across the copied parts.
  std::set<uint32_t> ids;
  for (CPart* part : copy->GetParts()) {
    CScoreObjectList objects;
    part->CollectInto(objects);
    // The insert reports false for an id that is already in the set, which catches repeats within
    // a part and between parts.
    for (CScoreObject* object : objects) EXPECT_TRUE(ids.insert(object->GetObjectId()).second);
  }
  // The set is sorted, so its last element is the highest id, and it must equal the last number
  // the target's counter gave out.
  EXPECT_EQ(*ids.rbegin(), target.counter.load());

  std::unique_ptr<CScore> one = score.Clone(&target, a);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->GetPartCount(), 1);
  // The drum part was the other one, which is not in this copy, so the link is empty.
  EXPECT_EQ(one->GetDrumPart(), nullptr);
}

TEST(Score, PageImageRowsOfEveryPart) {
  FakeDocument document;
  CScore score;
  score.SetDocument(&document);
  AddPartWithGrid(score, 1, {0}, document.counter);
  AddPartWithGrid(score, 1, {0}, document.counter);
  EXPECT_FALSE(score.HasPageImages());
  EXPECT_TRUE(score.CheckPageImages());
  // The score has parts 0 and 1 only, so nothing is stored for part 2.
  EXPECT_FALSE(score.SetPartPageImage(2, 0, "/nowhere/a.tif", 1, 1));
  EXPECT_FALSE(score.SetPartPageImage(1, 1, "/nowhere/a.tif", 3, 4));  // stored, not loaded
  EXPECT_TRUE(score.HasPageImages());
  EXPECT_FALSE(score.CheckPageImages());
  std::vector<CPartPageImageList::AssociationRow> rows;
  score.FillPageImageRows(rows);
  // Filling slot 1 of the second part makes its list two slots long, so slot 0 gets a row as well.
  // The first part adds none.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].fileName, "/nowhere/a.tif");
  EXPECT_EQ(rows[1].pageNumber, 3);
  EXPECT_EQ(rows[1].part, 1);
  EXPECT_EQ(rows[1].slot, 1);
  std::vector<std::vector<int32_t>> lists;
  score.CollectPageImageLists(lists);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_TRUE(lists[0].empty());
  EXPECT_EQ(lists[1], (std::vector<int32_t>{0, 0}));
}

// The first grid of a new part, as the grid upkeep builds it: one staff and one column with
// its measure and barlines, all with the given ids.
bool BuildFirstGrid(CPart& part, CScore& score, const std::array<uint32_t, 5>& ids) {
  // Comes first because the grid fetched on the next line has to belong to the part by then.
  part.InitForBuild(&score);
  CSystemManager* grid = part.GetSystemManager();
  // The staff must be in place before InitFirst, which is handed the grid's staves and gives the
  // column its measure on that staff.
  grid->SetStaffAt(0, new CStaff(ids[0]));
  auto* column = new CSystem(ids[1], 0, grid, 0);
  grid->SetSystemAt(0, column);
  // The ids are used in the order staff, column, measure, left barline, right barline. The insert
  // test relies on it when it adds 1 and 5 to the part's id.
  column->InitFirst(grid, grid->GetStaves(), ids[2], 10668);
  column->SetBarline(CSystem::kLeftSide, new CBarlineChunk(ids[3]), nullptr);
  column->SetBarline(CSystem::kRightSide, new CBarlineChunk(ids[4]), nullptr);
  return true;
}

TEST(Score, InsertNewPartWithoutOperationCatalogue) {
  FakeDocument document;
  CScore score;
  score.SetDocument(&document);
  CUndoTransaction transaction(nullptr, nullptr, &document.counter);
  // Without whoever builds a part's first grid nothing is inserted.
  SetPartGridInitializer(nullptr);
  EXPECT_EQ(score.InsertNewPartUndoable(&transaction, 0), nullptr);
  EXPECT_EQ(score.GetPartCount(), 0);
  SetPartGridInitializer(BuildFirstGrid);
  CPart* first = score.InsertNewPartUndoable(&transaction, 0);
  ASSERT_NE(first, nullptr);
  // Inserting at position 0 again puts the new part in front and moves the first one to index 1.
  CPart* before = score.InsertNewPartUndoable(&transaction, 0);
  ASSERT_NE(before, nullptr);
  EXPECT_FALSE(transaction.IsOpen());
  EXPECT_EQ(score.GetPart(0), before);
  EXPECT_EQ(first->GetIndex(), 1);
  CSystemManager* grid = first->GetSystemManager();
  ASSERT_EQ(grid->GetStaffCount(), 1);
  ASSERT_EQ(grid->GetSystemCount(), 1);
  // The part's id first, then the five ids of its grid.
  EXPECT_EQ(grid->GetStaff(0)->GetObjectId(), first->GetObjectId() + 1);
  EXPECT_EQ(grid->GetSystem(0)->GetRightBarline()->GetObjectId(), first->GetObjectId() + 5);
  EXPECT_EQ(grid->GetSystem(0)->GetMeasure(0), grid->GetStaff(0)->GetMeasure(0));
  EXPECT_FALSE(DoInsertPart(&score, 5, 999, {1000, 1001, 1002, 1003, 1004}));  // no such position
  // The hook outlives the test, so it is cleared to keep later tests from building grids through
  // it.
  SetPartGridInitializer(nullptr);

  EXPECT_TRUE(score.SetParamUndoable(nullptr, 0, true));
  EXPECT_TRUE(score.GetParam(0));
}

TEST(Score, ScalingTextSizesLeavesTheFixedStyles) {
  FakeDocument document;
  CScore score;
  score.SetDocument(&document);
  const int32_t recognition = score.GetTextStyles().AddRecognitionStyle(20, false);
  EXPECT_EQ(recognition, 5);
  EXPECT_EQ(score.GetTextStyles().FindRecognitionStyle(20, false), 5);
  EXPECT_EQ(score.GetTextStyles().FindRecognitionStyle(20, true), -1);
  const int32_t title = score.GetTextStyles().GetStyle(2)->font.lfHeight;
  score.ScaleTextSizesUndoable(nullptr, 150);
  // The style was added with size 20, and 150 percent of that is 30. The height is negative
  // because a Windows font height below zero means character height.
  EXPECT_EQ(score.GetTextStyles().GetStyle(5)->font.lfHeight, -30);
  EXPECT_EQ(score.GetTextStyles().GetStyle(2)->font.lfHeight, title);
}

TEST(Score, CutTimeSetsSixtyHalfNotes) {
  struct Case {
    int32_t numerator, denominator;
    bool cut;
  };
  // Only 2/2 counts as cut time here, and a denominator of 0 with numerator 2 is treated the same.
  // For 4/4 and 2/4 the tempo stays at 100 quarters.
  for (const Case c : {Case{2, 2, true}, Case{2, 0, true}, Case{4, 4, false}, Case{2, 4, false}}) {
    // A new score for each case, so that a tempo set by one case cannot carry over to the next.
    FakeDocument document;
    CScore score;
    score.SetDocument(&document);
    CPart* part = AddPartWithGrid(score, 1, {0, 0}, document.counter);
    CTimeSignatureChunk* time = DoInsertTimeSignature(part->GetSystemManager()->GetSystem(0), ++document.counter);
    ASSERT_NE(time, nullptr);
    DoSetTimeSignature(time, c.numerator, c.denominator, true);
    CUndoTransaction transaction(nullptr, nullptr);
    score.ApplyCutTimeDefaultTempo(&transaction);
    int32_t value, dots, rate;
    score.GetDefaultTempo(value, dots, rate);
    EXPECT_EQ(value, c.cut ? 3 : 4) << c.numerator << "/" << c.denominator;
    EXPECT_EQ(rate, c.cut ? 60 : 100);
    // Sixty half notes are 120 quarters.
    EXPECT_EQ(score.ComputeDefaultTempo(), c.cut ? 120 : 100);
  }
}

}  // namespace
