// Edits whose undo and redo must give back everything they touched, compared with the saved
// bytes: a grace note comes back as a grace note, a deleted event with its syllables, a moved
// event with the anchors and arpeggio chain it takes along, a pasted bar with its arpeggios and
// tablature string pitches.
#include "view/NoteEntryFixture.h"

#include "score/model/ArpeggioChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "view/ScoreClipboardDesktop.h"

#include "undo/ops/UndoFixture.h"

using namespace note_entry_test;

namespace {

using undo_test::ByteDifference;
using undo_test::SavedBytes;

// Moves the event in one step, as a drag does; false when the event may not stand there.
bool MoveInOneStep(CUndoTransaction* transaction, CVerticalEventChunk* event, int32_t position) {
  if (!event->CanSetPosition(position, nullptr)) return false;
  transaction->Begin(44093);
  event->SetPositionUndoable(transaction, position);
  transaction->End();
  return true;
}

TEST_F(NoteEntry, AGraceNoteInsertedComesBackAsAGraceNoteOnRedo) {
  CMeasure* bar = Bar(4);
  engine_->SelectStaffAt(EditPoint::FromPixels(XOf(bar, 0.5), YOf(bar, kMiddleLine), 1.0));
  const std::string before = SavedBytes(*doc_.GetScore());
  ASSERT_EQ(engine_->InsertNoteAt(XOf(bar, 0.5) * 100, 5, 0x88004, 0, false, true, false), 0);
  ASSERT_EQ(Events(bar).size(), 1u);
  EXPECT_TRUE(Events(bar).front()->IsGrace());
  const std::string edited = SavedBytes(*doc_.GetScore());
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_TRUE(Events(bar).empty());
  EXPECT_EQ(SavedBytes(*doc_.GetScore()), before);
  ASSERT_TRUE(engine_->UndoStep(true));
  ASSERT_EQ(Events(bar).size(), 1u);
  EXPECT_TRUE(Events(bar).front()->IsGrace()) << "redo gives back a grace note, not a plain one";
  EXPECT_EQ(SavedBytes(*doc_.GetScore()), edited);
}

// A deleted grace event with a syllable comes back on undo as it was saved.
TEST_F(NoteEntry, ADeletedGraceEventWithALyricComesBackWholeOnUndo) {
  CMeasure* bar = Bar(4);
  engine_->SelectStaffAt(EditPoint::FromPixels(XOf(bar, 0.5), YOf(bar, kMiddleLine), 1.0));
  ASSERT_EQ(engine_->InsertNoteAt(XOf(bar, 0.5) * 100, 5, 0x88004, 0, false, true, false), 0);
  ASSERT_EQ(Events(bar).size(), 1u);
  CVerticalEventChunk* event = Events(bar).front();
  ASSERT_TRUE(event->IsGrace());
  event->SetLyric(0, CLyricSyllable("la", 0, 0));
  const std::string before = SavedBytes(*doc_.GetScore());

  ASSERT_TRUE(event->DeleteUndoable(doc_.GetTransaction(), 0));
  EXPECT_TRUE(Events(bar).empty());
  ASSERT_TRUE(engine_->UndoStep(false));
  ASSERT_EQ(Events(bar).size(), 1u);
  EXPECT_TRUE(Events(bar).front()->IsGrace());
  EXPECT_EQ(Events(bar).front()->GetLyric(0).GetText(), "la");
  EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), before), "");
}

// Moving the first event of a triplet takes the triplet's start anchor along to just before
// it; the saved file is that of the same two moves made by hand, and undo gives the bytes back.
TEST_F(TupletEntry, MovingATupletsFirstEventTakesItsStartAnchorAlong) {
  CMeasure* bar = Bar(3);
  Group(bar, 3, 6, 6000);
  FocusRow(bar);
  ASSERT_TRUE(engine_->InsertTupletOverSelection(16499, 0, 0, false));
  Deselect();
  // The group was put in by hand: let the bar work out its notes' context once.
  bar->ApplyClefAndKeyContext();
  Paint();
  CTupletChunkData* tuplet = LastTuplet(bar);
  ASSERT_NE(tuplet, nullptr);
  tuplet->RebuildChunks();
  ASSERT_EQ(tuplet->GetMemberCount(), 3);
  CMeasureChunk* start = tuplet->GetStartAnchor();
  CMeasureChunk* end = tuplet->GetEndAnchor();
  ASSERT_TRUE(start && end);
  ASSERT_LT(start->GetPosition(), 6000);
  const int32_t endAt = end->GetPosition();
  CVerticalEventChunk* first = Events(bar).front();
  ASSERT_EQ(first->GetPosition(), 6000);
  const std::string before = SavedBytes(*doc_.GetScore());

  // Moved left, past the anchor: the anchor follows to one before the event.
  ASSERT_TRUE(MoveInOneStep(doc_.GetTransaction(), first, 2000));
  EXPECT_EQ(first->GetPosition(), 2000);
  EXPECT_EQ(start->GetPosition(), 1999);
  EXPECT_EQ(end->GetPosition(), endAt) << "the end anchor belongs to the last event";
  const std::string moved = SavedBytes(*doc_.GetScore());

  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(first->GetPosition(), 6000);
  EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), before), "");

  // The same two positions set by hand give the same file.
  const int32_t startAt = start->GetPosition();
  first->SetPositionRaw(2000);
  start->SetPositionRaw(1999);
  bar->SortChunks();
  EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), moved), "");
  first->SetPositionRaw(6000);
  start->SetPositionRaw(startAt);
  bar->SortChunks();
  EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), before), "");

  ASSERT_TRUE(engine_->UndoStep(true));
  EXPECT_EQ(start->GetPosition(), 1999);
  EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), moved), "");
}

// A ritenuto over the first events of a bar: moving its first event left takes the mark's
// start anchor along; undo gives the bytes back and redo the moved ones.
TEST_F(TupletEntry, MovingTheFirstEventOfARitenutoTakesItsStartAlong) {
  CMeasure* bar = Bar(3);
  Group(bar, 3, 6, 6000);
  FocusRow(bar);
  ASSERT_TRUE(engine_->InsertTempoChangeOverSelection(16526, false));
  Deselect();
  bar->ApplyClefAndKeyContext();
  Paint();
  CTempoChunkData* mark = nullptr;
  for (CScoreObject* object : bar->GetStaff()->GetSpanningMarks())
    if (auto* m = dynamic_cast<CTempoChunkData*>(object)) mark = m;
  ASSERT_NE(mark, nullptr);
  // The group was put in by hand: the mark looks up what it covers once the bar is in order.
  mark->CollectCoveredEvents();
  CVerticalEventChunk* first = Events(bar).front();
  ASSERT_EQ(mark->GetFirstCovered(), first);
  CMeasureChunk* start = mark->GetStartAnchor();
  ASSERT_NE(start, nullptr);
  const std::string before = SavedBytes(*doc_.GetScore());

  ASSERT_TRUE(MoveInOneStep(doc_.GetTransaction(), first, 2000));
  EXPECT_EQ(first->GetPosition(), 2000);
  EXPECT_EQ(start->GetPosition(), 1999);
  EXPECT_EQ(mark->GetFirstCovered(), first) << "the mark still starts at the moved event";
  const std::string moved = SavedBytes(*doc_.GetScore());

  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), before), "");
  ASSERT_TRUE(engine_->UndoStep(true));
  EXPECT_EQ(start->GetPosition(), 1999);
  EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), moved), "");
}

// Two staves of six bars with two quarter notes in the first two bars of each; the first
// chords of bar 1 carry one arpeggio drawn over both staves.
class TwoStaves : public ::testing::Test {
 protected:
  void SetUp() override {
    view_test::InstallEngineTestEnvironment(app_);
    g_paletteManager.Reset();
    part_ = view_test::AddPart(doc_, 2, 6);
    view_test::AddNotes(*part_, *doc_.GetObjectIdCounter(), 2);
    for (CSystem* column : Grid()->GetSystems())
      for (CMeasure* m : column->GetMeasures()) m->SetVisibleRaw(true);
    doc_.LayoutAll();
    engine_ = std::make_unique<CScoreEditEngine>(doc_.GetScore(), doc_.GetTransaction(), &host_);
    engine_->SetZoom(1.0);
    Clipboard().Clear();
    Clipboard().SetShowDialog(false);
    Clipboard().GetOptions() = PasteOptions();
    std::atomic<uint32_t>& counter = *doc_.GetObjectIdCounter();
    for (int32_t staff = 0; staff < 2; ++staff) {
      arpeggios_[staff] = new CArpeggioChunk(++counter, 1);
      arpeggios_[staff]->SetVerticalEvent(FirstEvent(Bar(0, staff)));
    }
    arpeggios_[0]->SetLinkedBelow(arpeggios_[1], true);
    arpeggios_[0]->SetSpread(48);
    arpeggios_[1]->SetRange(CArpeggioChunk::kNoTop, 3);
  }
  void TearDown() override {
    engine_.reset();
    Clipboard().Clear();
    g_paletteManager.Reset();
    cant::SetAppProperties(nullptr);
  }
  static CScoreClipboard& Clipboard() { return GetApplicationClipboard(); }
  CSystemManager* Grid() const { return part_->GetSystemManager(); }
  CMeasure* Bar(int32_t column, int32_t staff) const { return Grid()->GetSystem(column)->GetMeasure(staff); }
  static CVerticalEventChunk* FirstEvent(const CMeasure* bar) {
    for (CMeasureChunk* chunk : bar->GetChunks())
      if (auto* e = dynamic_cast<CVerticalEventChunk*>(chunk)) return e;
    return nullptr;
  }
  static CArpeggioChunk* ArpeggioOf(const CVerticalEventChunk* event) {
    return event ? dynamic_cast<CArpeggioChunk*>(event->GetArpeggio()) : nullptr;
  }
  static CClefChunk* ClefOf(const CMeasure* bar) {
    for (CMeasureChunk* chunk : bar->GetChunks())
      if (auto* c = dynamic_cast<CClefChunk*>(chunk)) return c;
    return nullptr;
  }
  // Copies bar 1 of both staves and pastes it into the empty bar 4, in one step.
  void PasteFirstBarIntoBarFour() {
    Bar(0, 0)->Mark();
    Bar(0, 1)->Mark();
    ASSERT_TRUE(engine_->Copy());
    part_->DeselectAll();
    const size_t steps = doc_.GetTransaction()->GetHistory()->GetStepCount();
    ASSERT_TRUE(engine_->PasteAtObject(Grid()->GetSystem(3)->GetLeftBarline(), false));
    ASSERT_EQ(Grid()->GetSystemCount(), 6);
    ASSERT_EQ(doc_.GetTransaction()->GetHistory()->GetStepCount(), steps + 1);
  }

  IPropertiesOwner app_;
  CCantorelle4Doc doc_;
  CPart* part_ = nullptr;
  view_test::FakeEngineHost host_;
  std::unique_ptr<CScoreEditEngine> engine_;
  CArpeggioChunk* arpeggios_[2] = {};
};

// Moving one chord of the chain moves the chord on the other staff with it.
TEST_F(TwoStaves, MovingAnArpeggiatedChordMovesTheWholeChain) {
  CVerticalEventChunk* upper = FirstEvent(Bar(0, 0));
  CVerticalEventChunk* lower = FirstEvent(Bar(0, 1));
  const std::string before = SavedBytes(*doc_.GetScore());
  ASSERT_TRUE(MoveInOneStep(doc_.GetTransaction(), lower, 3000));
  EXPECT_EQ(lower->GetPosition(), 3000);
  EXPECT_EQ(upper->GetPosition(), 3000) << "the chord above follows";
  const std::string moved = SavedBytes(*doc_.GetScore());
  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(upper->GetPosition(), 2000);
  EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), before), "");
  ASSERT_TRUE(engine_->UndoStep(true));
  EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), moved), "");
}

// The pasted bar holds the arpeggios with their range and spread, joined into one chain again;
// undo and redo give the bytes of before and after the paste.
TEST_F(TwoStaves, APastedBarKeepsItsArpeggioChain) {
  const std::string before = SavedBytes(*doc_.GetScore());
  PasteFirstBarIntoBarFour();
  CArpeggioChunk* copies[2] = {ArpeggioOf(FirstEvent(Bar(3, 0))), ArpeggioOf(FirstEvent(Bar(3, 1)))};
  for (int32_t staff = 0; staff < 2; ++staff) {
    ASSERT_NE(copies[staff], nullptr) << staff;
    EXPECT_NE(copies[staff], arpeggios_[staff]);
    EXPECT_EQ(copies[staff]->GetDirection(), arpeggios_[staff]->GetDirection()) << staff;
    EXPECT_EQ(copies[staff]->GetRangeTop(), arpeggios_[staff]->GetRangeTop()) << staff;
    EXPECT_EQ(copies[staff]->GetRangeBottom(), arpeggios_[staff]->GetRangeBottom()) << staff;
    EXPECT_EQ(copies[staff]->GetSpread(), 48) << staff;
  }
  EXPECT_EQ(copies[0]->GetLinkedBelow(), copies[1]);
  EXPECT_EQ(copies[1]->GetLinkedAbove(), copies[0]);
  EXPECT_EQ(arpeggios_[0]->GetLinkedBelow(), arpeggios_[1]) << "the source chain stays as it was";
  const std::string pasted = SavedBytes(*doc_.GetScore());

  ASSERT_TRUE(engine_->UndoStep(false));
  EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), before), "");
  ASSERT_TRUE(engine_->UndoStep(true));
  EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), pasted), "");
  CArpeggioChunk* again = ArpeggioOf(FirstEvent(Bar(3, 0)));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetLinkedBelow(), ArpeggioOf(FirstEvent(Bar(3, 1))));
}

// A clef's string pitches go along with a pasted bar, and a deleted clef gets them back on undo.
TEST_F(TwoStaves, AClefsStringPitchesArePastedAndComeBackAfterItsDeletion) {
  const std::vector<int32_t> pitches{40, 45, 50, 55, 59, 64};
  CClefChunk* source = ClefOf(Bar(0, 1));
  ASSERT_NE(source, nullptr);
  source->SetStringPitches(pitches);
  PasteFirstBarIntoBarFour();
  CClefChunk* pasted = ClefOf(Bar(3, 1));
  ASSERT_NE(pasted, nullptr);
  EXPECT_NE(pasted, source);
  EXPECT_EQ(pasted->GetStringPitches(), pitches);

  const std::string before = SavedBytes(*doc_.GetScore());
  ASSERT_TRUE(pasted->DeleteUndoable(doc_.GetTransaction(), 0));
  EXPECT_EQ(ClefOf(Bar(3, 1)), nullptr);
  ASSERT_TRUE(engine_->UndoStep(false));
  ASSERT_NE(ClefOf(Bar(3, 1)), nullptr);
  EXPECT_EQ(ClefOf(Bar(3, 1))->GetStringPitches(), pitches);
  EXPECT_EQ(ByteDifference(SavedBytes(*doc_.GetScore()), before), "");
}

}  // namespace
