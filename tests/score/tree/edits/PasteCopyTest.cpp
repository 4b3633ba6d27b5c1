// Pastes made through the tree's copies: a measure, a bar column and a staff copied into
// another part. The copy written equals the original written once both are numbered alike
// (the copy has fresh ids); a recorded paste is undone and redone byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "undo/ops/ScoreFixture.h"
#include "score/tree/PasteAssociations.h"

namespace {

using undo_test::ByteDifference;

class PasteCopyTest : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override {
    BuildScore();
    for (CPart* part : parts) AsEdited(part);
  }

  // As a score stands in the editor: every bar shown, every barline knows its part.
  static void AsEdited(CPart* part) {
    CSystemManager* grid = part->GetSystemManager();
    for (CSystem* column : grid->GetSystems()) {
      for (CMeasure* measure : column->GetMeasures()) measure->SetVisibleRaw(true);
      column->GetLeftBarline()->SetPart(part);
      column->GetRightBarline()->SetPart(part);
    }
  }

  CPart* EmptyPart(int32_t staves, int32_t columns) {
    CPart* part = AddPart(staves, columns);
    AsEdited(part);
    part->GetSystemManager()->RebuildContextChains();
    return part;
  }

  // Pastes the whole of `source` as new bars before column 1 of `target` in one recorded
  // "Paste" step, then checks that undo and redo give the file back byte for byte.
  void RoundTripBarPaste(CPart* source, CPart* target, const std::string& what) {
    PasteOptions options;
    options.insertBars = 1;
    options.fromBarPaste = 1;
    options.beforeBarline = 0;
    CPasteAssociationsMap associations;
    RoundTrip(
        44093,
        [&] {
          transaction->Begin(44093);
          source->CopyInto(target, 1, transaction.get(), &associations, options);
          transaction->End();
        },
        what);
  }

  // The records of the grid's staves (when asked) and of its columns first..first+count-1
  // with their barlines, after numbering the part, those staves, barlines and columns (with
  // everything they collect) 1, 2, 3 ... in that order. Two grids alike give equal bytes
  // whatever ids they had. Changes ids: call at the end of a test only.
  static std::string Canonical(CPart* part, int32_t first, int32_t count, bool withStaves) {
    CSystemManager* grid = part->GetSystemManager();
    CScoreObjectList list;
    list.push_back(part);
    for (CStaff* staff : grid->GetStaves()) staff->CollectInto(list);
    if (CBarlineChunk* left = grid->GetSystem(first)->GetLeftBarline()) left->CollectInto(list);
    for (int32_t c = first; c < first + count; ++c) {
      CSystem* column = grid->GetSystem(c);
      column->CollectInto(list);
      if (CBarlineChunk* right = column->GetRightBarline()) right->CollectInto(list);
    }
    uint32_t id = 0;
    for (CScoreObject* object : list) object->SetObjectId(++id);
    // Columns outside the range, which the barlines at its ends name, count as none.
    for (int32_t c = 0; c < grid->GetSystemCount(); ++c)
      if (c < first || c >= first + count) grid->GetSystem(c)->SetObjectId(0);
    RuzStreamWriter writer;
    if (withStaves)
      for (CStaff* staff : grid->GetStaves()) staff->WriteRecord(writer, false);
    grid->GetSystem(first)->GetLeftBarline()->WriteRecord(writer, false);
    for (int32_t c = first; c < first + count; ++c) {
      grid->GetSystem(c)->WriteRecord(writer, false);
      grid->GetSystem(c)->GetRightBarline()->WriteRecord(writer, false);
    }
    return std::string(reinterpret_cast<const char*>(writer.Data()), writer.Length());
  }

  // Every column of the source into the target grid from the column index.
  static void CopyColumns(CPart* source, CPart* target, int32_t index, CUndoTransaction* t,
                          CPasteAssociationsMap& associations, PasteOptions& options) {
    CSystemManager* grid = source->GetSystemManager();
    for (int32_t c = 0; c < grid->GetSystemCount(); ++c)
      ASSERT_NE(grid->GetSystem(c)->CopyInto(target->GetSystemManager(), index, t, &associations, options), nullptr);
  }
};

TEST(PasteAssociationsMapTest, MeasuresByPositionAndFirstObjectsKept) {
  CPasteAssociationsMap map;
  CMeasure a(1), b(2);
  map.AddMeasureAt(7, 0, &a);
  map.AddMeasureAt(7, 0x6000, &b);
  map.AddMeasureAt(7, 0, &b);  // a position already recorded keeps its first target
  EXPECT_EQ(map.FindMeasureAt(7, 0), &a);
  EXPECT_EQ(map.FindMeasureAt(7, 0x5FFF), &a);  // between the two: the first target
  EXPECT_EQ(map.FindMeasureAt(7, 0x6000), &b);
  EXPECT_EQ(map.FindMeasureAt(7, -1), nullptr);  // below every recorded position
  EXPECT_EQ(map.FindMeasureAt(8, 0), nullptr);
  CStaff staff(3), other(4);
  map.AddObject(11, &a);  // measures are not objects here
  EXPECT_EQ(map.FindObject(11), nullptr);
  map.AddObject(11, &staff);
  map.AddObject(11, &other);
  EXPECT_EQ(map.FindObject(11), &staff);
  map.Clear();
  EXPECT_TRUE(map.IsEmpty());
}

TEST_F(PasteCopyTest, ColumnsCopiedIntoExistingBarsEqualTheOriginal) {
  CPart* target = EmptyPart(2, 4);
  PasteOptions options;
  options.flag4 = 1;  // the whole column: signatures, parameters
  CPasteAssociationsMap associations;
  CopyColumns(parts[0], target, 0, nullptr, associations, options);
  // The staves' own settings come with the staff copy, their measures being done.
  for (int32_t s = 0; s < 2; ++s)
    parts[0]->GetSystemManager()->GetStaff(s)->CopyInto(target->GetSystemManager()->GetStaff(s), nullptr,
                                                        &associations, &options, nullptr, 0, 0, true);
  EXPECT_EQ(associations.FindObject(parts[0]->GetSystemManager()->GetStaff(1)->GetObjectId()),
            target->GetSystemManager()->GetStaff(1));
  EXPECT_EQ(associations.FindObject(midKey->GetObjectId()), MeasureAt(target, 2, 0)->GetKeySignature());
  EXPECT_EQ(ByteDifference(Canonical(target, 0, 4, true), Canonical(parts[0], 0, 4, true)), "");
}

TEST_F(PasteCopyTest, InsertedColumnsTakeSignaturesAndBarlines) {
  CPart* target = EmptyPart(1, 1);
  // The left barlines travel with a paste before the barline.
  CSystemManager* source = parts[1]->GetSystemManager();
  source->GetSystem(1)->GetLeftBarline()->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kDouble);
  source->GetSystem(3)->GetLeftBarline()->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kLeftRepeat);
  source->GetSystem(3)->GetLeftBarline()->SetParam(CBarlineChunk::kParamPasses, 3);
  PasteOptions options;
  options.insertBars = 1;
  options.fromBarPaste = 1;
  options.beforeBarline = 1;
  CPasteAssociationsMap associations;
  CopyColumns(parts[1], target, 0, nullptr, associations, options);
  ASSERT_EQ(target->GetSystemManager()->GetSystemCount(), 5);
  EXPECT_EQ(associations.FindObject(midTime->GetObjectId()), target->GetSystemManager()->GetSystem(2)->GetTimeSignature());
  EXPECT_EQ(ByteDifference(Canonical(target, 0, 4, false), Canonical(parts[1], 0, 4, false)), "");
}

TEST_F(PasteCopyTest, ARecordedPasteOfBarsIsUndoneAndRedoneByteForByte) {
  // Bars of clefs, key and time signatures and barlines (the events' own copies are the
  // chunks' business).
  CPart* copy = EmptyPart(1, 3);
  auto* clef = new CClefChunk(++document.counter, CClefChunk::kBass);
  clef->SetPositionRaw(9000);
  MeasureAt(copy, 1, 0)->AddChunk(clef);
  DoChangeKeySignature(DoInsertKeySignature(MeasureAt(copy, 1, 0), ++document.counter), 2, CKeySignatureChunk::kFlats,
                       false);
  DoSetTimeSignature(DoInsertTimeSignatureRun(copy->GetSystemManager()->GetSystem(0), ++document.counter), 3, 4, false);
  copy->GetSystemManager()->GetSystem(1)->GetRightBarline()->SetParam(CBarlineChunk::kParamKind,
                                                                      CBarlineChunk::kRightRepeat);
  copy->GetSystemManager()->RebuildContextChains();
  CPart* target = EmptyPart(1, 2);
  RoundTripBarPaste(copy, target, "paste");
  ASSERT_EQ(target->GetSystemManager()->GetSystemCount(), 5);
  EXPECT_EQ(ByteDifference(Canonical(target, 1, 3, false), Canonical(copy, 0, 3, false)), "");
}

TEST_F(PasteCopyTest, StaffCopiedIntoAShorterPartMakesItsColumns) {
  CPart* target = EmptyPart(1, 2);
  CStaff* from = parts[1]->GetSystemManager()->GetStaff(0);
  from->SetNamesRaw("Viola", "Vla.");
  from->SetBracketingRaw(0x107);
  PasteOptions options;
  CPasteAssociationsMap associations;
  from->CopyInto(target->GetSystemManager()->GetStaff(0), nullptr, &associations, &options, nullptr, 0, 0, false);
  ASSERT_EQ(target->GetSystemManager()->GetSystemCount(), 4);
  EXPECT_EQ(associations.FindObject(from->GetObjectId()), target->GetSystemManager()->GetStaff(0));
  EXPECT_EQ(ByteDifference(Canonical(target, 0, 4, true), Canonical(parts[1], 0, 4, true)), "");
}

TEST_F(PasteCopyTest, MeasureCopyShiftedByBarsAndContinuationRecorded) {
  CPart* target = EmptyPart(1, 4);
  CMeasure* source = MeasureAt(parts[1], 0, 0);
  PasteOptions options;
  // Half a bar on: the bar's content from the middle on continues in the next bar.
  CPasteAssociationsMap half;
  source->CopyInto(MeasureAt(target, 0, 0), nullptr, &half, &options, 0x4000);
  EXPECT_EQ(half.FindMeasureAt(source->GetObjectId(), 0x3FFF), MeasureAt(target, 0, 0));
  EXPECT_EQ(half.FindMeasureAt(source->GetObjectId(), 0x4000), MeasureAt(target, 1, 0));
  EXPECT_EQ(MeasureAt(target, 0, 0)->CountVerticalEvents(), 1);  // the chord at 2000 + 0x4000
  EXPECT_EQ(MeasureAt(target, 1, 0)->CountVerticalEvents(), 1);  // the rest at 20000 + 0x4000
  // Three bars on less nothing: the copy starts two bars on with one bar's shift left, its
  // continuation recorded at 0 (where the first target already stands).
  CPasteAssociationsMap far;
  source->CopyInto(MeasureAt(target, 0, 0), nullptr, &far, &options, 0x18000);
  EXPECT_EQ(far.FindMeasureAt(source->GetObjectId(), 0), MeasureAt(target, 2, 0));
  EXPECT_EQ(far.FindMeasureAt(source->GetObjectId(), 0x7FFF), MeasureAt(target, 2, 0));
  EXPECT_EQ(MeasureAt(target, 2, 0)->CountVerticalEvents(), 0);
  EXPECT_EQ(MeasureAt(target, 3, 0)->CountVerticalEvents(), 2);
  // Past the last bar nothing is copied.
  CPasteAssociationsMap none;
  source->CopyInto(MeasureAt(target, 3, 0), nullptr, &none, &options, 0x10001);
  EXPECT_TRUE(none.IsEmpty());
}

TEST_F(PasteCopyTest, SourceStavesFindTargetStavesByInstrumentAndAThirdGetsANewStaff) {
  CPart* source = EmptyPart(3, 1);
  CPart* target = EmptyPart(3, 1);
  // Source: three staves of instrument 4; target: instrument 4 on rows 0 and 2, 7 on row 1.
  for (int32_t s = 0; s < 3; ++s) source->GetSystemManager()->GetStaff(s)->SetInstrumentIndexRaw(4);
  target->GetSystemManager()->GetStaff(0)->SetInstrumentIndexRaw(4);
  target->GetSystemManager()->GetStaff(1)->SetInstrumentIndexRaw(7);
  target->GetSystemManager()->GetStaff(2)->SetInstrumentIndexRaw(4);
  source->GetSystemManager()->GetStaff(2)->SetNamesRaw("Tenor", "T.");
  PasteOptions options;
  CSystem* column = target->GetSystemManager()->GetSystem(0);
  CSystemManager* from = source->GetSystemManager();
  EXPECT_EQ(column->FindOrCreateTargetMeasure(*from->GetStaff(0), nullptr, options), column->GetMeasure(0));
  EXPECT_EQ(column->FindOrCreateTargetMeasure(*from->GetStaff(1), nullptr, options), column->GetMeasure(2));
  CMeasure* made = column->FindOrCreateTargetMeasure(*from->GetStaff(2), nullptr, options);
  ASSERT_EQ(target->GetSystemManager()->GetStaffCount(), 4);
  EXPECT_EQ(made, column->GetMeasure(3));
  EXPECT_EQ(options.usedInstruments[4], 3);
  EXPECT_EQ(made->GetStaff()->GetOwnName(), "Tenor");
}

TEST_F(PasteCopyTest, ReplaceClearsTheTargetBarsMergeKeepsThem) {
  for (bool replace : {false, true}) {
    CPart* target = EmptyPart(1, 1);
    CMeasure* into = MeasureAt(target, 0, 0);
    AddStem(AddEvent(into, 9000));
    PasteOptions options;
    options.replace = replace ? 1 : 0;
    CPasteAssociationsMap associations;
    int32_t index = 0;
    ASSERT_NE(parts[1]->GetSystemManager()->GetSystem(0)->CopyInto(target->GetSystemManager(), index, nullptr,
                                                                   &associations, options),
              nullptr);
    EXPECT_EQ(into->CountVerticalEvents(), replace ? 2 : 3) << replace;
  }
}

TEST_F(PasteCopyTest, PastedBarsKeepTheClefsRightAtBothEnds) {
  constexpr uint32_t kClef = ruz::MakeTag("clef");
  // Target: three bars in treble. Copy: a bar opening in treble, then one in bass.
  CPart* target = EmptyPart(1, 3);
  CPart* copy = EmptyPart(1, 2);
  const auto clefAt = [&](CPart* part, int32_t column, int32_t kind) {
    auto* clef = new CClefChunk(++document.counter, kind);
    clef->SetPositionRaw(0);
    MeasureAt(part, column, 0)->AddChunk(clef);
  };
  clefAt(target, 0, CClefChunk::kTreble);
  clefAt(copy, 0, CClefChunk::kTreble);
  clefAt(copy, 1, CClefChunk::kBass);
  target->GetSystemManager()->RebuildContextChains();
  copy->GetSystemManager()->RebuildContextChains();
  PasteOptions options;
  options.insertBars = 1;
  options.fromBarPaste = 1;
  CPasteAssociationsMap associations;
  CSystem* last = copy->CopyInto(target, 1, nullptr, &associations, options);
  CSystemManager* grid = target->GetSystemManager();
  ASSERT_EQ(grid->GetSystemCount(), 5);
  EXPECT_EQ(last, grid->GetSystem(2));
  grid->RebuildContextChains();
  // The pasted treble clef after music in treble is gone; the bass clef stays.
  EXPECT_FALSE(MeasureAt(target, 1, 0)->HasChunkWithTag(kClef));
  ASSERT_TRUE(MeasureAt(target, 2, 0)->HasChunkWithTag(kClef));
  // The bar after the paste is in treble again.
  ASSERT_NE(MeasureAt(target, 3, 0)->GetOpeningClef(), nullptr);
  EXPECT_EQ(MeasureAt(target, 3, 0)->GetOpeningClef()->GetKind(), CClefChunk::kTreble);
  EXPECT_EQ(MeasureAt(target, 4, 0)->GetOpeningClef()->GetKind(), CClefChunk::kTreble);
}

}  // namespace

namespace {

class PasteEventsTest : public PasteCopyTest {};

// Bars with chords, rests and a grace event pasted in one recorded step: undo takes the whole
// events back and redo brings them back byte for byte; the pasted bars equal the source bars.
TEST_F(PasteEventsTest, ARecordedPasteOfEventsIsUndoneAndRedoneByteForByte) {
  CPart* source = parts[1];
  CVerticalEventChunk* grace = AddEvent(MeasureAt(source, 1, 0), 1000);
  grace->SetGrace(true);
  CStemChunk* graceStem = AddStem(grace);
  graceStem->SetProperty(CDurationChunk::kFermata, 1);
  graceStem->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | (32768u + 5)));
  source->GetSystemManager()->RebuildContextChains();
  CPart* target = EmptyPart(1, 2);
  RoundTripBarPaste(source, target, "paste events");
  CSystemManager* grid = target->GetSystemManager();
  ASSERT_EQ(grid->GetSystemCount(), 6);
  // The pasted grace event, its stem with the fermata and its note.
  std::vector<CVerticalEventChunk*> events;
  MeasureAt(target, 2, 0)->CollectVerticalEvents(events);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(events[0]->IsGrace());
  auto* stem = dynamic_cast<CStemChunk*>(events[0]->GetVoiceChunk(0));
  ASSERT_NE(stem, nullptr);
  EXPECT_EQ(stem->GetFermata(), 1);
  EXPECT_EQ(stem->GetNotes().size(), 1u);
  for (int32_t c = 0; c < 4; ++c) {
    CStemChunk* from = FirstStem(MeasureAt(source, c, 0));
    CStemChunk* to = FirstStem(MeasureAt(target, c + 1, 0));
    ASSERT_NE(to, nullptr) << c;
    if (c != 1) EXPECT_EQ(to->GetStoredStemLength(), from->GetStoredStemLength()) << c;
    EXPECT_EQ(FirstStem(MeasureAt(target, c + 1, 0))->GetNotes().size(), from->GetNotes().size()) << c;
    ASSERT_NE(FirstRest(MeasureAt(target, c + 1, 0)), nullptr) << c;
    EXPECT_EQ(FirstRest(MeasureAt(target, c + 1, 0))->GetPositionWord(),
              FirstRest(MeasureAt(source, c, 0))->GetPositionWord())
        << c;
  }
}

}  // namespace
