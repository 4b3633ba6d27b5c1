// Pasting spanning marks and moving them to the staff of their ends, on a real score tree,
// with and without an undo history; the recorded forms are undone and redone byte for byte.
#include <gtest/gtest.h>

#include <iterator>
#include <map>

#include "../../undo/ops/ScoreFixture.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/OssiaChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/spanning/TieChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/PasteAssociations.h"
#include "undo/SpanningBeamOperations.h"

namespace {

// The associations of a paste as tables: source bar id -> pasted bar (from position 0 on),
// source object id -> pasted object; handed to a paste as the map they make.
struct PasteTable {
  operator const CPasteAssociationsMap&() {
    map.Clear();
    for (const auto& [id, bar] : bars) map.AddMeasureAt(id, 0, bar);
    for (const auto& [id, object] : objects) map.AddObject(id, object);
    return map;
  }
  std::map<uint32_t, CMeasure*> bars;
  std::map<uint32_t, CScoreObject*> objects;
  CPasteAssociationsMap map;
};

class PasteMove : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override {
    BuildScore();
    InstallBeamOperations();
    top = parts[0]->GetSystemManager()->GetStaff(0);
    bottom = parts[0]->GetSystemManager()->GetStaff(1);
  }
  CMeasure* Bar(CStaff* staff, int32_t column) { return staff->GetMeasure(column); }
  template <class Mark>
  Mark* Find(CStaff* staff, uint32_t id) {
    return dynamic_cast<Mark*>(staff->FindLongChunkDataById(id));
  }
  // A mark made directly on a staff with anchors in two bars.
  template <class Mark, class... Args>
  Mark* Anchored(CStaff* staff, CMeasure* startBar, int32_t startPos, CMeasure* endBar, int32_t endPos,
                 Args... args) {
    auto* mark = new Mark(++document.counter, args...);
    mark->SetStaff(staff);
    spanning::CreateAnchor(nullptr, *mark, *startBar, mark->GetStartAnchorTag(), ++document.counter, startPos);
    spanning::CreateAnchor(nullptr, *mark, *endBar, mark->GetEndAnchorTag(), ++document.counter, endPos);
    mark->RebuildChunks();
    return mark;
  }
  // Moves an anchor into another bar directly (as a staff's content move leaves it).
  static void MoveAnchor(CLongChunkEnd* anchor, CMeasure* bar) {
    anchor->DetachFromMeasure(anchor->GetMeasure(), false, nullptr);
    anchor->AttachToMeasure(bar);
  }
  size_t MarkCount(CStaff* staff) const { return staff->GetSpanningMarks().size(); }

  // The saved bytes of the score as a loaded score has them: every mark rebuilt (its shape
  // follows from its ends), then the visible pieces dropped (they are made again from the
  // marks and take fresh ids each time).
  std::string MarkBytes() {
    for (CPart* part : parts) {
      CSystemManager* grid = part->GetSystemManager();
      for (int32_t s = 0; s < grid->GetStaffCount(); ++s) {
        CStaff* staff = grid->GetStaff(s);
        const std::vector<CScoreObject*> marks = staff->GetSpanningMarks();
        for (CScoreObject* mark : marks) static_cast<CLongChunkData*>(mark)->RebuildChunks();
        for (int32_t c = 0; c < grid->GetSystemCount(); ++c) {
          CMeasure* bar = staff->GetMeasure(c);
          const std::vector<CMeasureChunk*> chunks = bar->GetChunks();
          for (CMeasureChunk* chunk : chunks)
            if (chunk->IsLongChunk()) chunk->DetachFromMeasure(bar, true, nullptr);
        }
      }
    }
    return undo_test::SavedBytes(score);
  }
  // `edit` as one step; undone, the score saves as before, redone as after the edit.
  template <class Edit>
  void MarkRoundTrip(Edit edit, const std::string& what) {
    const std::string before = MarkBytes();
    const size_t steps = history.GetStepCount();
    transaction->Begin(1);
    edit();
    transaction->End();
    const std::string edited = MarkBytes();
    ASSERT_EQ(history.GetStepCount(), steps + 1) << what << ": no step filed";
    EXPECT_NE(before, edited) << what << ": the edit changed nothing";
    ASSERT_EQ(history.Undo(), 1) << what;
    EXPECT_EQ(undo_test::ByteDifference(MarkBytes(), before), "") << what << ": undo";
    ASSERT_EQ(history.Redo(), 1) << what;
    EXPECT_EQ(undo_test::ByteDifference(MarkBytes(), edited), "") << what << ": redo";
  }

  CStaff* top = nullptr;
  CStaff* bottom = nullptr;
};

TEST_F(PasteMove, ASlurPastedOntoANoteTwoStepsHigherRisesByTwoStepsAndUndoes) {
  CSlurChunkData* slur = Anchored<CSlurChunkData>(top, Bar(top, 0), 1000, Bar(top, 1), 30000);
  slur->SetPointRaw(1, 700, 500);
  slur->SetPointRaw(2, 650, 420);
  slur->SetExtendDuration(0x85);  // lengthening off, value 5
  slur->SetVoice(0);
  slur->CollectCoveredStems();
  ASSERT_EQ(slur->GetCoveredStems().size(), 2u);
  // The target's first covered note stands two steps higher.
  for (CNoteChunk* note : FirstStem(Bar(bottom, 2))->GetNotes()) note->SetPitchWordRaw(note->GetPitchWord() + 2, true);
  PasteTable map;
  map.bars = {{Bar(top, 0)->GetObjectId(), Bar(bottom, 2)}, {Bar(top, 1)->GetObjectId(), Bar(bottom, 3)}};

  int32_t copyId = -1;
  MarkRoundTrip([&] {
    auto* made = dynamic_cast<CSlurChunkData*>(slur->PasteCopy(bottom, transaction.get(), map, 0));
    if (made) copyId = made->GetObjectId();
  }, "slur paste");
  // After the redo the copy is made again with the same id.
  ASSERT_NE(copyId, -1);
  auto* copy = Find<CSlurChunkData>(bottom, copyId);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->GetStartAnchor(), nullptr);
  EXPECT_EQ(copy->GetStartAnchor()->GetMeasure(), Bar(bottom, 2));
  EXPECT_EQ(copy->GetEndAnchor()->GetMeasure(), Bar(bottom, 3));
  EXPECT_EQ(copy->GetStartAnchor()->GetPosition(), 1000);
  EXPECT_EQ(copy->GetEndAnchor()->GetPosition(), 30000);
  EXPECT_EQ(copy->GetPoint(0).y, slur->GetPoint(0).y + 512);
  EXPECT_EQ(copy->GetPoint(3).y, slur->GetPoint(3).y + 512);
  EXPECT_EQ(copy->GetPoint(1), slur->GetPoint(1));
  EXPECT_EQ(copy->GetPoint(2), slur->GetPoint(2));
  EXPECT_EQ(copy->GetExtendDurationByte(), 0x85);
  EXPECT_TRUE(copy->IsExtendDurationOff());
}

TEST_F(PasteMove, ASlurIsNotPastedWhenABarIsMissingOrTheEndComesFirst) {
  CSlurChunkData* slur = Anchored<CSlurChunkData>(top, Bar(top, 0), 1000, Bar(top, 1), 3000);
  struct Case {
    const char* what;
    int startColumn, endColumn;  // -1: not pasted
  };
  for (const Case c : {Case{"end bar not pasted", 1, -1}, Case{"end bar before the start bar", 3, 2}}) {
    PasteTable map;
    map.bars[Bar(top, 0)->GetObjectId()] = Bar(bottom, c.startColumn);
    if (c.endColumn >= 0) map.bars[Bar(top, 1)->GetObjectId()] = Bar(bottom, c.endColumn);
    const size_t marks = MarkCount(bottom);
    transaction->Begin(1);
    EXPECT_EQ(slur->PasteCopy(bottom, transaction.get(), map, 0), nullptr) << c.what;
    transaction->End();
    EXPECT_EQ(MarkCount(bottom), marks) << c.what;
  }
}

TEST_F(PasteMove, PasteWithoutHistoryCarriesShiftedEndsIntoTheFollowingBars) {
  // An ossia over two bars pasted with an offset of 0x6000: each shifted position past
  // 0x8000 moves into the following bar.
  COssiaChunkData* ossia = Anchored<COssiaChunkData>(top, Bar(top, 0), 0x1000, Bar(top, 1), 0x4000);
  PasteTable map;
  map.bars = {{Bar(top, 0)->GetObjectId(), Bar(bottom, 1)}, {Bar(top, 1)->GetObjectId(), Bar(bottom, 2)}};
  auto* copy = dynamic_cast<COssiaChunkData*>(ossia->PasteCopy(bottom, nullptr, map, 0x6000));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetStaff(), bottom);
  EXPECT_EQ(copy->GetStartAnchor()->GetMeasure(), Bar(bottom, 1));
  EXPECT_EQ(copy->GetStartAnchor()->GetPosition(), 0x7000);
  EXPECT_EQ(copy->GetEndAnchor()->GetMeasure(), Bar(bottom, 3));
  EXPECT_EQ(copy->GetEndAnchor()->GetPosition(), 0x2000);
  EXPECT_EQ(copy->GetPieces().size(), 3u);
  // Ends landing in one bar with the end first: the end goes to the bar's end.
  map.bars = {{Bar(top, 0)->GetObjectId(), Bar(bottom, 0)}, {Bar(top, 1)->GetObjectId(), Bar(bottom, 0)}};
  COssiaChunkData* late = Anchored<COssiaChunkData>(top, Bar(top, 0), 0x5000, Bar(top, 1), 0x4000);
  auto* squeezed = late->PasteCopy(bottom, nullptr, map, 0);
  ASSERT_NE(squeezed, nullptr);
  EXPECT_EQ(squeezed->GetEndAnchor()->GetPosition(), 0x8000);
  // A bar that was not pasted: a mark without anchors.
  map.bars.erase(Bar(top, 1)->GetObjectId());
  CLongChunkData* bare = ossia->PasteCopy(bottom, nullptr, map, 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->GetStartAnchor(), nullptr);
  EXPECT_EQ(bare->GetEndAnchor(), nullptr);
  EXPECT_TRUE(bare->GetPieces().empty());
}

TEST_F(PasteMove, OttavaAndTupletPastesKeepKindVoiceAndNumbersButNotHeights) {
  auto* ottava = Anchored<CAll8ChunkData>(top, Bar(top, 0), 1000, Bar(top, 1), 20000, CAll8ChunkData::kBassa);
  ottava->SetVoice(1);
  ottava->SetBasePitchEx(0x87FF000);
  auto* tuplet = Anchored<CTupletChunkData>(top, Bar(top, 2), 1000, Bar(top, 2), 30000);
  tuplet->SetData(5, 4, "5");
  tuplet->SetVoice(0);
  tuplet->SetParam(0, 0x87FF700);
  tuplet->SetParam(1, 0x87FF700);
  PasteTable map;
  for (int c = 0; c < 4; ++c) map.bars[Bar(top, c)->GetObjectId()] = Bar(bottom, c);

  uint32_t ottavaId = 0, tupletId = 0;
  MarkRoundTrip([&] {
    ottavaId = ottava->PasteCopy(bottom, transaction.get(), map, 0)->GetObjectId();
    tupletId = tuplet->PasteCopy(bottom, transaction.get(), map, 0)->GetObjectId();
  }, "ottava and tuplet paste");
  auto* o = Find<CAll8ChunkData>(bottom, ottavaId);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->GetKind(), CAll8ChunkData::kBassa);
  EXPECT_EQ(o->GetVoice(), 1);
  EXPECT_EQ(o->GetBasePitchEx(), 0x87FFA00u);
  auto* t = Find<CTupletChunkData>(bottom, tupletId);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetActualCount(), 5);
  EXPECT_EQ(t->GetNormalCount(), 4);
  EXPECT_EQ(t->GetText(), "5");
  EXPECT_EQ(t->GetVoice(), 0);
  EXPECT_EQ(t->GetParam(0), CTupletChunkData::kDefaultHeight);
  EXPECT_EQ(t->GetParam(1), CTupletChunkData::kDefaultHeight);
  // The pasted tuplet holds the stem and the rest of its voice in its bar; the pasted
  // ottava none (voice 1 is empty there).
  EXPECT_EQ(t->GetMembers(), (std::vector<CDurationChunk*>{FirstStem(Bar(bottom, 2)), FirstRest(Bar(bottom, 2))}));
  EXPECT_TRUE(o->GetMembers().empty());
}

TEST_F(PasteMove, ATiePastedJoinsThePastedNotesOnly) {
  CStemChunk* a = FirstStem(Bar(top, 0));
  CStemChunk* b = FirstStem(Bar(top, 1));
  auto* tie = new CTieChunkData(++document.counter);
  tie->SetStaff(top);
  ASSERT_TRUE(tie->AddNote(a->GetNotes()[1]));
  ASSERT_TRUE(tie->AddNote(b->GetNotes()[1]));
  CNoteChunk* to0 = FirstStem(Bar(bottom, 2))->GetNotes()[1];
  CNoteChunk* to1 = FirstStem(Bar(bottom, 3))->GetNotes()[1];
  PasteTable map;
  map.objects = {{a->GetNotes()[1]->GetObjectId(), to0}, {b->GetNotes()[1]->GetObjectId(), to1}};
  uint32_t id = 0;
  MarkRoundTrip([&] {
    id = tie->PasteCopy(bottom, transaction.get(), map, 0)->GetObjectId();
  }, "tie paste");
  auto* copy = Find<CTieChunkData>(bottom, id);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetStartNote(), to0);
  EXPECT_EQ(copy->GetEndNote(), to1);
  EXPECT_EQ(to0->GetTie(1), copy);
  EXPECT_EQ(to1->GetTie(0), copy);
  EXPECT_TRUE(copy->IsBelow());
  // Undone, the notes let go of the copy.
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(to0->GetTie(1), nullptr);
  EXPECT_EQ(to1->GetTie(0), nullptr);
  // The end note not pasted: a tie with its start only.
  map.objects.erase(b->GetNotes()[1]->GetObjectId());
  auto* half = dynamic_cast<CTieChunkData*>(tie->PasteCopy(bottom, nullptr, map, 0));
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->GetStartNote(), to0);
  EXPECT_EQ(half->GetEndNote(), nullptr);
  EXPECT_TRUE(half->GetPieces().empty());
}

TEST_F(PasteMove, ABeamPastedThroughTheAssociationsJoinsThePastedStems) {
  CBeamChunkData* beam = CBeamChunkData::Create(nullptr, top);
  CStemChunk* a = FirstStem(Bar(top, 0));
  CStemChunk* b = FirstStem(Bar(top, 1));
  a->SetDurationCode(5);
  b->SetDurationCode(5);
  beam->AssociateChunk(nullptr, a);
  beam->AssociateChunk(nullptr, b);
  CStemChunk* c = FirstStem(Bar(bottom, 0));
  CStemChunk* d = FirstStem(Bar(bottom, 1));
  c->SetDurationCode(5);
  d->SetDurationCode(5);
  PasteTable map;
  map.objects = {{a->GetObjectId(), c}, {b->GetObjectId(), d}};
  uint32_t id = 0;
  MarkRoundTrip([&] {
    id = beam->PasteCopy(bottom, transaction.get(), map, 0)->GetObjectId();
  }, "beam paste");
  auto* copy = Find<CBeamChunkData>(bottom, id);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetStems(), (std::vector<CDurationChunk*>{c, d}));
}

// ---- Moves to the ends' staff ---------------------------------------------------------------------

TEST_F(PasteMove, AnAnchoredMarkFollowsItsAnchorsToTheirStaffAndUndoListsItOnTheFirstAgain) {
  CSlurChunkData* slur = Anchored<CSlurChunkData>(top, Bar(top, 0), 1000, Bar(top, 2), 9000);
  slur->SetPointRaw(1, 800, 300);
  slur->SetVoice(0);
  slur->SetExtendDuration(12);
  // The staff's content went below: the anchors stand in the lower staff's bars.
  MoveAnchor(slur->GetStartAnchor(), Bar(bottom, 0));
  MoveAnchor(slur->GetEndAnchor(), Bar(bottom, 2));
  const uint32_t oldId = slur->GetObjectId();
  MarkRoundTrip([&] {
    EXPECT_FALSE(slur->MoveToEndsStaff(transaction.get()));
  }, "slur move");
  EXPECT_EQ(Find<CSlurChunkData>(top, oldId), nullptr);
  ASSERT_EQ(MarkCount(bottom), 1u);
  auto* moved = dynamic_cast<CSlurChunkData*>(bottom->GetSpanningMarks()[0]);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->GetStartAnchor()->GetMeasure(), Bar(bottom, 0));
  EXPECT_EQ(moved->GetEndAnchor()->GetPosition(), 9000);
  EXPECT_EQ(moved->GetPoint(1), (ArcPoint{800, 300}));
  EXPECT_EQ(moved->GetExtendDurationValue(), 12);
  ASSERT_EQ(history.Undo(), 1);
  auto* back = Find<CSlurChunkData>(top, oldId);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetVoice(), 0);
  EXPECT_EQ(back->GetStartAnchor()->GetMeasure(), Bar(bottom, 0));
  EXPECT_EQ(MarkCount(bottom), 0u);
}

TEST_F(PasteMove, MovesThatDoNothingAndMovesThatDelete) {
  // On its own staff: nothing. Without an end: nothing.
  auto* stays = Anchored<CAll8ChunkData>(top, Bar(top, 0), 1000, Bar(top, 1), 1000, CAll8ChunkData::kAlta);
  EXPECT_TRUE(stays->MoveToEndsStaff(nullptr));
  EXPECT_EQ(Find<CAll8ChunkData>(top, stays->GetObjectId()), stays);
  auto* open = new CTupletChunkData(++document.counter);
  open->SetStaff(top);
  EXPECT_TRUE(open->MoveToEndsStaff(nullptr));
  // Ends on two staves: deleted, recorded (undo brings it back).
  MoveAnchor(stays->GetEndAnchor(), Bar(bottom, 1));
  const uint32_t id = stays->GetObjectId();
  transaction->Begin(1);
  EXPECT_FALSE(stays->MoveToEndsStaff(transaction.get()));
  transaction->End();
  EXPECT_EQ(Find<CAll8ChunkData>(top, id), nullptr);
  ASSERT_EQ(history.Undo(), 1);
  ASSERT_NE(Find<CAll8ChunkData>(top, id), nullptr);
  EXPECT_EQ(Find<CAll8ChunkData>(top, id)->GetKind(), CAll8ChunkData::kAlta);
}

TEST_F(PasteMove, ATieAndABeamFollowTheirMembersAndUndoGivesThemBack) {
  // A tie listed on the upper staff between notes of the lower one.
  auto* tie = new CTieChunkData(++document.counter);
  tie->SetStaff(top);
  tie->AddNote(FirstStem(Bar(bottom, 0))->GetNotes()[0]);
  tie->AddNote(FirstStem(Bar(bottom, 1))->GetNotes()[0]);
  // A beam listed on the upper staff over stems of the lower one.
  CBeamChunkData* beam = CBeamChunkData::Create(nullptr, top);
  for (int c : {2, 3}) {
    FirstStem(Bar(bottom, c))->SetDurationCode(5);
    beam->AssociateChunk(nullptr, FirstStem(Bar(bottom, c)));
  }
  MarkRoundTrip([&] {
    EXPECT_TRUE(tie->MoveToEndsStaff(transaction.get()));
    EXPECT_TRUE(beam->MoveToEndsStaff(transaction.get()));
  }, "tie and beam move");
  EXPECT_EQ(tie->GetStaff(), bottom);
  EXPECT_EQ(beam->GetStaff(), bottom);
  EXPECT_EQ(bottom->FindLongChunkDataById(tie->GetObjectId()), tie);
  EXPECT_EQ(top->FindLongChunkDataById(beam->GetObjectId()), nullptr);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(tie->GetStaff(), top);
  EXPECT_EQ(beam->GetStaff(), top);
  EXPECT_EQ(top->FindLongChunkDataById(beam->GetObjectId()), beam);
  EXPECT_EQ(bottom->FindLongChunkDataById(tie->GetObjectId()), nullptr);
  ASSERT_EQ(history.Redo(), 1);
  // Notes on two staves delete the tie; undo gives it back with both notes.
  CNoteChunk* upper = FirstStem(Bar(top, 1))->GetNotes()[0];
  tie->RemoveNote(tie->GetEndNote());
  tie->AddNote(upper);
  const uint32_t tieId = tie->GetObjectId();
  transaction->Begin(1);
  EXPECT_FALSE(tie->MoveToEndsStaff(transaction.get()));
  transaction->End();
  EXPECT_EQ(bottom->FindLongChunkDataById(tieId), nullptr);
  EXPECT_EQ(upper->GetTie(0), nullptr);
  ASSERT_EQ(history.Undo(), 1);
  auto* back = Find<CTieChunkData>(bottom, tieId);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetEndNote(), upper);
}

// ---- Deletion undone gives back every setting ---------------------------------------------------

TEST_F(PasteMove, DeletionsUndoneRestoreVoiceNumbersHeightsAndExtension) {
  auto* ottava = Anchored<CAll8ChunkData>(top, Bar(top, 0), 1000, Bar(top, 1), 2000, CAll8ChunkData::kBassa);
  ottava->SetVoice(1);
  ottava->SetHidden(true);
  ottava->SetBasePitchEx(0x87FF400);
  auto* tuplet = Anchored<CTupletChunkData>(top, Bar(top, 2), 1000, Bar(top, 2), 30000);
  tuplet->SetData(7, 4, "7");
  tuplet->SetVoice(0);
  tuplet->SetParam(0, 0x8801400);
  tuplet->SetParam(1, 0x8801800);
  CSlurChunkData* slur = Anchored<CSlurChunkData>(top, Bar(top, 0), 500, Bar(top, 3), 500);
  slur->SetVoice(2);
  slur->SetExtendDuration(0x83);
  for (CLongChunkData* mark : std::vector<CLongChunkData*>{ottava, tuplet, slur}) {
    MarkRoundTrip([&] {
      EXPECT_TRUE(mark->DeleteUndoable(transaction.get(), 0));
    }, std::string("deleting ") + ruz::TagToString(mark->GetTag()));
  }
}

TEST_F(PasteMove, AStemDeletedUnderEveryKindAndUndoneLeavesNoPointerToIt) {
  for (int c : {0, 1, 2}) FirstStem(Bar(top, c))->SetDurationCode(5);
  CBeamChunkData* beam = CBeamChunkData::Create(nullptr, top);
  for (int c : {0, 1, 2}) beam->AssociateChunk(nullptr, FirstStem(Bar(top, c)));
  auto* slur = Anchored<CSlurChunkData>(top, Bar(top, 0), 1000, Bar(top, 2), 3000);
  auto* ottava = Anchored<CAll8ChunkData>(top, Bar(top, 0), 1000, Bar(top, 2), 3000, CAll8ChunkData::kAlta);
  auto* tuplet = Anchored<CTupletChunkData>(top, Bar(top, 0), 1000, Bar(top, 2), 3000);
  CStemChunk* middle = FirstStem(Bar(top, 1));
  ASSERT_EQ(slur->GetCoveredStems().size(), 3u);
  ASSERT_EQ(ottava->GetMembers().size(), 3u);
  ASSERT_EQ(tuplet->GetMemberCount(), 5);  // three stems and two rests
  transaction->Begin(1);
  ASSERT_TRUE(middle->DeleteUndoable(transaction.get(), 0));
  transaction->End();
  // Every mark let go of the deleted stem.
  auto holds = [](const auto& list, const CDurationChunk* stem) {
    return std::find(list.begin(), list.end(), stem) != list.end();
  };
  CStemChunk* gone = middle;  // compared by address only
  EXPECT_FALSE(holds(beam->GetStems(), gone));
  EXPECT_FALSE(holds(slur->GetCoveredStems(), gone));
  EXPECT_FALSE(holds(ottava->GetMembers(), gone));
  EXPECT_FALSE(holds(tuplet->GetMembers(), gone));
  ASSERT_EQ(history.Undo(), 1);
  CStemChunk* back = FirstStem(Bar(top, 1));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetBeam(), beam);
  // Each mark gathers the stem again; the stem knows every one of them.
  for (CLongChunkData* mark : std::vector<CLongChunkData*>{slur, ottava, tuplet}) mark->CollectCoveredStems();
  EXPECT_TRUE(holds(slur->GetCoveredStems(), back));
  EXPECT_TRUE(holds(ottava->GetMembers(), back));
  EXPECT_TRUE(holds(tuplet->GetMembers(), back));
  EXPECT_EQ(back->GetOctaveShift(), 1);
  ASSERT_EQ(history.Redo(), 1);
  EXPECT_EQ(ottava->GetMembers().size(), 2u);
  EXPECT_EQ(slur->GetCoveredStems().size(), 2u);
}

// ---- Tuplets aligned to beams after recognition ---------------------------------------------------

class TupletBeams : public PasteMove {
 protected:
  // Eighths at the given positions of bar 1 of the single staff of the second part,
  // beamed in groups of the given sizes (0: unbeamed).
  void Build(const std::vector<int32_t>& positions, const std::vector<int>& groups) {
    staff = parts[1]->GetSystemManager()->GetStaff(0);
    bar = Bar(staff, 1);
    for (int32_t p : positions) {
      CStemChunk* stem = AddStem(AddEvent(bar, p), 5);
      stem->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | (32768u + 4)));
      stems.push_back(stem);
    }
    size_t next = 0;
    for (int size : groups) {
      if (size == 0) {
        ++next;
        continue;
      }
      CBeamChunkData* beam = CBeamChunkData::Create(nullptr, staff);
      for (int i = 0; i < size; ++i) beam->AssociateChunk(nullptr, stems[next++]);
      beams.push_back(beam);
    }
  }
  CTupletChunkData* Tuplet(int32_t start, int32_t end, int actual, const char* text) {
    auto* t = Anchored<CTupletChunkData>(staff, bar, start, bar, end);
    t->SetData(actual, 2, text);
    t->SetVoice(-1);
    t->CollectMembers();
    return t;
  }
  CStaff* staff = nullptr;
  CMeasure* bar = nullptr;
  std::vector<CStemChunk*> stems;
  std::vector<CBeamChunkData*> beams;
};

TEST_F(TupletBeams, EndsMoveOntoTheBeamTheMembersShareUnlessAPlainTriplet) {
  Build({4000, 7000, 10000, 13000}, {4});
  // Members 2-4 of a four-stem beam.
  CTupletChunkData* plain = Tuplet(6000, 14000, 3, "3");
  CTupletChunkData* other = Tuplet(6000, 14000, 4, "4");
  ASSERT_EQ(other->GetMemberCount(), 3);
  EXPECT_EQ(other->MatchesBeam(false), nullptr);
  EXPECT_EQ(other->MatchesBeam(true), nullptr);
  plain->AlignToBeams();
  EXPECT_EQ(plain->GetStartAnchor()->GetPosition(), 6000);
  EXPECT_EQ(plain->GetMemberCount(), 3);
  other->AlignToBeams();
  EXPECT_EQ(other->GetStartAnchor()->GetPosition(), 3999);
  EXPECT_EQ(other->GetEndAnchor()->GetPosition(), 13001);
  EXPECT_EQ(other->GetMemberCount(), 4);
  EXPECT_EQ(other->MatchesBeam(true), beams[0]);
  EXPECT_EQ(other->MatchesBeam(false), beams[0]);
  // Placed again: above the members, at least six steps over the top line.
  EXPECT_EQ(other->GetParam(0), other->GetParam(1));
  EXPECT_GE(other->GetParam(0), 0x8800E00u);
}

TEST_F(TupletBeams, AnEndOnlyStartingABeamLeavesIt) {
  // Two unbeamed stems, then a beam of three; the tuplet reaches the beam's first stem.
  Build({4000, 7000, 10000, 13000, 16000}, {0, 0, 3});
  CTupletChunkData* t = Tuplet(3000, 11000, 3, "3");
  ASSERT_EQ(t->GetMemberCount(), 3);
  t->AlignToBeams();
  EXPECT_EQ(t->GetEndAnchor()->GetPosition(), 7001);
  EXPECT_EQ(t->GetMembers(), (std::vector<CDurationChunk*>{stems[0], stems[1]}));
  // The beam's stems exactly: a match; with unbeamed stems before it the first stem is not
  // the beam's first.
  CTupletChunkData* exact = Tuplet(9000, 17000, 3, "3");
  EXPECT_EQ(exact->MatchesBeam(true), beams[0]);
  EXPECT_EQ(exact->MatchesBeam(false), beams[0]);
  CTupletChunkData* lead = Tuplet(3000, 17000, 5, "5");
  EXPECT_EQ(lead->MatchesBeam(true), nullptr);
  EXPECT_EQ(lead->MatchesBeam(false), nullptr);
}

TEST_F(TupletBeams, AnUnbeamedStemAfterTheBeamFailsTheMatch) {
  Build({4000, 7000, 10000, 13000}, {3, 0});
  CTupletChunkData* t = Tuplet(3000, 14000, 4, "4");
  EXPECT_EQ(t->MatchesBeam(true), nullptr);
  CTupletChunkData* none = Tuplet(12000, 14000, 3, "3");
  EXPECT_EQ(none->MatchesBeam(false), nullptr);
}

}  // namespace

namespace {

// Bars of 4/4 on one staff; each bar holds groups of equal values under a tuplet of seven
// (as recognition makes them: seven in the time of four) and plain values after them.
class RecognisedTuplets : public undo_test::ScoreUndoFixture {
 protected:
  struct Group {
    int count;   // notes in the group
    int32_t code;  // their value
    bool seven;  // under a seven
  };
  void SetUp() override {
    part = AddPart(1, 6);
    staff = part->GetSystemManager()->GetStaff(0);
  }
  void InFourFour() {
    CTimeSignatureChunk* time = DoInsertTimeSignatureRun(part->GetSystemManager()->GetSystem(0), ++document.counter);
    DoSetTimeSignature(time, 4, 4, false);
  }
  // The bar's groups from its start, one event each 500 positions; the sevens made.
  std::vector<CTupletChunkData*> Fill(int32_t column, const std::vector<Group>& groups, int32_t dots = 0) {
    CMeasure* bar = staff->GetMeasure(column);
    std::vector<CTupletChunkData*> sevens;
    int32_t at = 1000;
    for (const Group& g : groups) {
      const int32_t first = at;
      for (int i = 0; i < g.count; ++i, at += 500) {
        CStemChunk* stem = AddStem(AddEvent(bar, at), g.code);
        if (dots > 0 && !g.seven) stem->SetProperty(CDurationChunk::kDots, dots);
        stem->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | (32768u + 4)));
      }
      if (!g.seven) continue;
      auto* t = new CTupletChunkData(++document.counter);
      t->SetStaff(staff);
      spanning::CreateAnchor(nullptr, *t, *bar, t->GetStartAnchorTag(), ++document.counter, first - 1);
      spanning::CreateAnchor(nullptr, *t, *bar, t->GetEndAnchorTag(), ++document.counter, at - 499);
      t->RebuildChunks();
      t->SetFromNumber(7);
      t->CollectMembers();
      sevens.push_back(t);
    }
    return sevens;
  }
  std::vector<int32_t> Normals(const std::vector<CTupletChunkData*>& sevens) {
    std::vector<int32_t> n;
    for (const CTupletChunkData* t : sevens) n.push_back(t->GetNormalCount());
    return n;
  }
  CPart* part = nullptr;
  CStaff* staff = nullptr;
};

constexpr int32_t kHalfCode = 3, kQuarterCode = 4, kSixteenthCode = 6, kThirtySecondCode = 7;

TEST_F(RecognisedTuplets, ASevenTakesTheTimeOfEightWhereThatAloneFillsItsBar) {
  InFourFour();
  // Seven 32nds and a dotted half: a quarter short of 4/4 as seven in the time of four.
  const auto eight = Fill(0, {{7, kThirtySecondCode, true}, {1, kHalfCode, false}}, 1);
  // Seven 16ths and a dotted half fill the bar as seven in the time of four.
  const auto four = Fill(1, {{7, kSixteenthCode, true}, {1, kHalfCode, false}}, 1);
  // Two sevens of 32nds and a half: both take the time of eight.
  const auto both = Fill(2, {{7, kThirtySecondCode, true}, {7, kThirtySecondCode, true}, {1, kHalfCode, false}});
  // Seven 32nds, seven 16ths and a half: the first alone.
  const auto first = Fill(3, {{7, kThirtySecondCode, true}, {7, kSixteenthCode, true}, {1, kHalfCode, false}});
  // Seven 16ths and a quarter: in the time of eight still short of the bar (a lost note).
  const auto shortBar = Fill(4, {{7, kSixteenthCode, true}, {1, kQuarterCode, false}});
  // Seven 16ths, a half and a quarter: full in the time of four, over it in the time of eight.
  const auto full = Fill(5, {{7, kSixteenthCode, true}, {1, kHalfCode, false}, {1, kQuarterCode, false}});
  CSpanningStaffServices().RefreshTrillsAndTuplets(*staff);
  EXPECT_EQ(Normals(eight), (std::vector<int32_t>{8}));
  EXPECT_EQ(eight.front()->GetText(), "7");
  EXPECT_EQ(Normals(four), (std::vector<int32_t>{4}));
  EXPECT_EQ(Normals(both), (std::vector<int32_t>{8, 8}));
  EXPECT_EQ(Normals(first), (std::vector<int32_t>{8, 4}));
  EXPECT_EQ(Normals(shortBar), (std::vector<int32_t>{4}));
  EXPECT_EQ(Normals(full), (std::vector<int32_t>{4}));
  // The bar's times follow: the dotted half after the seven 32nds starts on the second beat.
  CMeasure* bar = staff->GetMeasure(0);
  bar->ComputeVerticalTimes(0);
  const CVerticalEventChunk* last = nullptr;
  for (const CMeasureChunk* chunk : bar->GetChunks())
    if (const auto* event = dynamic_cast<const CVerticalEventChunk*>(chunk)) last = event;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetTime(), CDurationChunk::kDoubleWhole / 8);
}

TEST_F(RecognisedTuplets, ATupletAMemberShortTakesInTheRestOfItsValueBeforeIt) {
  InFourFour();
  // Bars: a rest, then a group under a tuplet that begins after the rest (as a beam after a
  // rest gives it). The rest joins where it has the members' value and the tuplet lacks one.
  struct Case {
    int32_t restCode, count, code, number;
    int members;  // after the refresh
  };
  const Case cases[] = {
      {kThirtySecondCode, 6, kThirtySecondCode, 7, 7},
      {kSixteenthCode, 5, kSixteenthCode, 6, 6},
      {kQuarterCode, 5, kSixteenthCode, 6, 5},      // a rest of another value stays out
      {kSixteenthCode, 6, kSixteenthCode, 6, 6},    // the tuplet has its count
      {kSixteenthCode, 4, kSixteenthCode, 6, 4},    // two short: not the rest's to fill
  };
  std::vector<CTupletChunkData*> tuplets;
  for (int32_t column = 0; column < int32_t(std::size(cases)); ++column) {
    const Case& c = cases[column];
    CMeasure* bar = staff->GetMeasure(column);
    int32_t voice = -1;
    AddEvent(bar, 1000)->AddVoice(new CRestChunk(++document.counter, c.restCode), voice);
    int32_t at = 2000;
    for (int i = 0; i < c.count; ++i, at += 500)
      AddStem(AddEvent(bar, at), c.code)->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | (32768u + 4)));
    auto* t = new CTupletChunkData(++document.counter);
    t->SetStaff(staff);
    spanning::CreateAnchor(nullptr, *t, *bar, t->GetStartAnchorTag(), ++document.counter, 1999);
    spanning::CreateAnchor(nullptr, *t, *bar, t->GetEndAnchorTag(), ++document.counter, at - 499);
    t->RebuildChunks();
    t->SetFromNumber(c.number);
    t->CollectMembers();
    tuplets.push_back(t);
  }
  CSpanningStaffServices().RefreshTrillsAndTuplets(*staff);
  for (size_t k = 0; k < tuplets.size(); ++k) {
    EXPECT_EQ(tuplets[k]->GetMemberCount(), cases[k].members) << "bar " << k + 1;
    EXPECT_EQ(tuplets[k]->GetStartAnchor()->GetPosition(), cases[k].members > cases[k].count ? 999 : 1999)
        << "bar " << k + 1;
  }
}

TEST_F(RecognisedTuplets, WithoutATimeSignatureASevenKeepsTheTimeOfFour) {
  const auto seven = Fill(0, {{7, kThirtySecondCode, true}, {1, kHalfCode, false}}, 1);
  CSpanningStaffServices().RefreshTrillsAndTuplets(*staff);
  EXPECT_EQ(Normals(seven), (std::vector<int32_t>{4}));
}

}  // namespace
