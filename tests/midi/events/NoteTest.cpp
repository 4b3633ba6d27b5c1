/*
 * Covers notes: their names, messages, tie chains across bars, undoable edits and ornament chains.
 * A note too long for its bar is split into tied pieces, one per bar, and only the last piece owns
 * an end event. Queries such as GetTiedDuration answer for the whole chain from any piece. The
 * edit tests insert through a transaction, change columns through ApplyParam and then walk back
 * with history.Undo, so the order of the steps matters.
 */
#include "EventFixture.h"

namespace cant::test {
namespace {

TEST(MidiNoteNames, FormatNoteName) {
  // The octave is the number divided by 12 without an offset: 60 gives C-5, and 127 = 10 * 12 + 7
  // gives G-10. Numbers outside 0 to 127 are limited first, so -5 reads as 0 and 300 as 127.
  const std::pair<int32_t, const char*> cases[] = {{0, "C-0"},   {60, "C-5"},   {64, "E-5"}, {65, "F-5"},
                                                   {66, "F#-5"}, {70, "A#-5"}, {127, "G-10"}, {61, "C#-5"},
                                                   {-5, "C-0"},  {300, "G-10"}};
  for (const auto& [n, name] : cases) EXPECT_EQ(CMidiNote::FormatNoteName(n), name) << n;
  EXPECT_EQ(CMidiNote::FormatPitchClassName(71), "B");
}

TEST_F(EventTest, LongNoteBecomesATieChainOverThreeBars) {
  CMidiNote* note = AddNote(0, 0, 0, 60, 90);
  note->SetInstrument(instrument);
  // 3940 ticks from the start of bar 0 fill two bars of 1920 and leave 100 for the third, which is
  // where the chain's only end event sits.
  ASSERT_TRUE(track->SetNoteDuration(note, 2 * 1920 + 100));
  CMidiNote* second = note->GetTieNext();
  ASSERT_NE(second, nullptr);
  CMidiNote* third = second->GetTieNext();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->GetTieNext(), nullptr);
  EXPECT_EQ(second->GetMeasure(), Bar(1));
  EXPECT_EQ(third->GetMeasure(), Bar(2));
  EXPECT_EQ(note->GetEndEvent(), nullptr);
  EXPECT_EQ(second->GetEndEvent(), nullptr);
  ASSERT_NE(third->GetEndEvent(), nullptr);
  EXPECT_EQ(third->GetEndEvent()->GetTime(), 100);
  for (CMidiNote* piece : {note, second, third}) {
    EXPECT_EQ(piece->GetTiedDuration(0), 3940);
    EXPECT_EQ(piece->GetFirstTied(), note);
    EXPECT_EQ(piece->GetInstrument(), instrument);
  }
  // Every piece counts as a use of the instrument, not every sounding note.
  EXPECT_EQ(instrument->GetNoteUseCount(), 3);

  // The second argument decides whether the whole chain follows. With true all three pieces get
  // 200 limited to 127; with false only the third drops to 0.
  note->SetVelocity(200, true);
  for (CMidiNote* piece : {note, second, third}) EXPECT_EQ(piece->GetVelocity(), 127);
  third->SetVelocity(-4, false);
  EXPECT_EQ(third->GetVelocity(), 0);
  EXPECT_EQ(second->GetVelocity(), 127);

  // A later piece cannot be linked before an earlier one.
  note->SetTiePrevious(third);
  EXPECT_EQ(note->GetTiePrevious(), nullptr);
  EXPECT_EQ(third->GetTieNext(), nullptr);

  // Taking the middle piece out gives the first its own end event again.
  ASSERT_TRUE(second->DetachFromMeasure(Bar(1), true));
  EXPECT_EQ(note->GetTieNext(), nullptr);
  ASSERT_NE(note->GetEndEvent(), nullptr);
  EXPECT_EQ(note->GetEndEvent()->GetTime(), 1920);
  EXPECT_EQ(third->GetTiePrevious(), nullptr);
  ASSERT_NE(third->GetEndEvent(), nullptr);
}

TEST_F(EventTest, NoteMessagesAndEncoding) {
  CMidiNote* note = AddNote(0, 0, 10, 126, 90);
  note->SetReleaseVelocity(33, false);
  note->SetPlayedVelocity(80, false);
  note->SetInstrument(instrument);
  // The status is in the lowest byte: 0x92 for channel 2, then pitch 126 (0x7E) and velocity 90
  // (0x5A). The end event's message carries the release velocity 33 (0x21) instead.
  EXPECT_EQ(note->GetShortMessage(1), 0x5A7E92u);
  EXPECT_EQ(note->GetEndEvent()->GetShortMessage(1), 0x217E82u);
  EXPECT_EQ(note->GetEndEvent()->FormatParam(0, 0), "Note Off");
  // Transposition is applied while encoding and limited to the valid range: 126 + 5 becomes 127,
  // and 126 - 130 becomes 0 further down.
  instrument->SetTranspose(5);
  EXPECT_EQ(Bytes(*note), (std::vector<uint8_t>{0x92, 127, 90}));
  // Argument 1 selects the played velocity 80 in place of the notated 90.
  EXPECT_EQ(Bytes(*note, 1), (std::vector<uint8_t>{0x92, 127, 80}));
  EXPECT_EQ(Bytes(*note->GetEndEvent()), (std::vector<uint8_t>{0x82, 127, 90}));
  instrument->SetTranspose(-130);
  EXPECT_EQ(Bytes(*note), (std::vector<uint8_t>{0x92, 0, 90}));
}

TEST_F(EventTest, NoteOnWithVelocityZeroIsANoteOff) {
  CMidiNote note(1, kMidiNoteOn);
  // Reading turns this into a Note Off with velocity 64 in both fields, since a velocity of zero
  // marks a release. The pitch 200 is limited to 127.
  CMidiByteStream in(std::vector<uint8_t>{200, 0});
  ASSERT_TRUE(note.ReadData(in));
  EXPECT_EQ(note.GetStatus(), kMidiNoteOff);
  EXPECT_EQ(note.GetPitch(), 127);
  EXPECT_EQ(note.GetVelocity(), 64);
  EXPECT_EQ(note.GetPlayedVelocity(), 64);
}

TEST_F(EventTest, InsertAndEditNotesUndoably) {
  CMidiNote* note = InsertNoteEvent(transaction.get(), Bar(0), instrument, 480, 240, 64, 70);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(StepIds(), std::vector<uint32_t>{kStrInsertMidiEvent});
  EXPECT_EQ(note->GetPitch(), 64);
  EXPECT_EQ(note->GetVelocity(), 70);
  EXPECT_EQ(note->GetDuration(), 240);
  EXPECT_EQ(note->GetInstrument(), instrument);
  ASSERT_NE(note->GetEndEvent(), nullptr);
  EXPECT_EQ(note->GetEndEvent()->GetTime(), 720);

  // Equal values record nothing.
  transaction->Begin(kStrChangeNoteDuration);
  note->ChangeDuration(transaction.get(), 240);
  note->ChangeNote(transaction.get(), 64, 70);
  EXPECT_EQ(transaction->GetCurrentStep()->GetCount(), 0u);
  // Closing a step with nothing in it leaves the history as it was, so only the insertion counts.
  transaction->End();
  EXPECT_EQ(history.GetStepCount(), 1u);

  struct Case { int32_t column; int32_t value; uint32_t step; };
  // Columns 4, 5 and 3 edit pitch, velocity and duration. Duration comes last because it splits
  // the note: from 480 only 1440 ticks fit into bar 0, and the other 480 go to bar 1.
  for (const Case& c : {Case{4, 67, kStrEditNotePitch}, Case{5, 30, kStrNoteVelocity}, Case{3, 1920, kStrChangeNoteDuration}}) {
    auto param = note->CreateParam(c.column);
    ASSERT_NE(param, nullptr);
    static_cast<CMidiNumericParam*>(param.get())->SetValue(c.value);
    ASSERT_TRUE(note->ApplyParam(transaction.get(), param.get()));
    EXPECT_EQ(StepIds().back(), c.step);
  }
  EXPECT_EQ(note->GetPitch(), 67);
  EXPECT_EQ(note->GetVelocity(), 30);
  EXPECT_EQ(note->GetTiedDuration(0), 1920);
  ASSERT_NE(note->GetTieNext(), nullptr);  // runs into the second bar
  EXPECT_EQ(note->FormatParam(3, 0), "1:0:0000");
  EXPECT_EQ(note->FormatParam(4, 0), "G-5");

  // Steps come back in reverse order: duration first, which also removes the tied piece, then
  // velocity, then pitch.
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(note->GetTiedDuration(0), 240);
  EXPECT_EQ(note->GetTieNext(), nullptr);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(note->GetVelocity(), 70);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(note->GetPitch(), 64);
}

TEST_F(EventTest, DeletingANoteRestoresItOnUndo) {
  CMidiNote* note = InsertNoteEvent(transaction.get(), Bar(0), instrument, 100, 2000, 62, 99);
  ASSERT_NE(note, nullptr);
  const int32_t id = note->GetObjectId();
  ASSERT_NE(note->GetTieNext(), nullptr);
  // Deleting the first piece takes the whole chain with it: the note runs from 100 to 2100, so its
  // second piece must vanish from bar 1 and both instrument uses must be released.
  ASSERT_TRUE(note->Delete(transaction.get()));
  EXPECT_EQ(StepIds().back(), kStrDeleteMidiEvent);
  EXPECT_EQ(Bar(0)->FindEventById(id), nullptr);
  EXPECT_TRUE(Events(1).empty());
  EXPECT_EQ(instrument->GetNoteUseCount(), 0);

  ASSERT_EQ(history.Undo(), 1);
  // The note is looked up again by its id, which survives Delete and Undo, rather than through the
  // old pointer.
  auto* back = dynamic_cast<CMidiNote*>(Bar(0)->FindEventById(id));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetPitch(), 62);
  EXPECT_EQ(back->GetVelocity(), 99);
  EXPECT_EQ(back->GetTiedDuration(0), 2000);
  EXPECT_EQ(back->GetTime(), 100);
  EXPECT_EQ(back->GetInstrument(), instrument);
  ASSERT_NE(back->GetLastTiedEnd(), nullptr);
  EXPECT_EQ(back->GetLastTiedEnd()->GetAbsoluteTime(), 2100);

  ASSERT_EQ(history.Redo(), 1);
  EXPECT_EQ(Bar(0)->FindEventById(id), nullptr);
}

TEST_F(EventTest, EndEventTimeColumnChangesTheDuration) {
  CMidiNote* note = InsertNoteEvent(transaction.get(), Bar(0), instrument, 400, 100, 60, 90);
  CMidiDurationEndEvent* end = note->GetEndEvent();
  ASSERT_NE(end, nullptr);
  EXPECT_TRUE(end->CanEdit(true));
  CMidiTimeParam param(end, 2, "Time");
  param.SetTimeKind(0);
  param.SetValue(1000);
  // The note's start stays put, so moving the end event from 500 to 1000 makes the duration 1000 -
  // 400 = 600.
  ASSERT_TRUE(end->ApplyParam(transaction.get(), &param));
  EXPECT_EQ(note->GetTime(), 400);
  EXPECT_EQ(note->GetDuration(), 600);
  // The end event is fetched from the note again, so the test does not depend on the old pointer
  // surviving the edit. Time 10 lies before the start at 400, and the duration stops at 0 instead
  // of turning negative.
  CMidiTimeParam before(note->GetEndEvent(), 2, "Time");
  before.SetTimeKind(0);
  before.SetValue(10);
  ASSERT_TRUE(note->GetEndEvent()->ApplyParam(transaction.get(), &before));
  EXPECT_EQ(note->GetDuration(), 0);
  EXPECT_EQ(note->GetTime(), 400);
}

TEST_F(EventTest, ZeroLengthPieceAtTheBarEndIsNotEditable) {
  // Time 1920 is the very end of bar 0. Length zero alone does not block editing, as the second
  // note at time 0 shows.
  CMidiNote* tail = AddNote(0, 1920, 0);
  EXPECT_FALSE(tail->CanEdit(false));
  CMidiNote* normal = AddNote(0, 0, 0);
  EXPECT_TRUE(normal->CanEdit(false));
}

TEST_F(EventTest, SelectionAndMainEventFollowTheOrnamentChain) {
  CMidiNote* main = AddNote(0, 0, 100);
  CMidiNote* a = AddNote(0, 100, 100);
  CMidiNote* b = AddNote(0, 200, 100);
  a->SetOrnamentPrevious(main);
  b->SetOrnamentPrevious(a);
  // The stub does nothing; the test only needs b to belong to some group.
  struct FakeGroup : IMidiEventGroup {
    void OnEventDeleted(CMidiTrackEvent*) override {}
    void AddNote(CMidiNote*) override {}
    void RemoveNote(CMidiNote*) override {}
    void Rebuild() override {}
    void QueueMemberMeasures() override {}
    int32_t GetKind() const override { return 0; }
    int32_t GetStartTime() const override { return 0; }
  } group;
  b->SetGroup(&group);
  // Only the grouped event follows the chain back to main; a is linked too but has no group and is
  // its own main event. Selection ignores that difference and spreads along the chain both ways.
  EXPECT_EQ(b->GetMainEvent(), main);
  EXPECT_EQ(a->GetMainEvent(), a);
  EXPECT_FALSE(b->CanEdit(true));
  EXPECT_TRUE(b->CanEdit(false));
  a->Select();
  EXPECT_TRUE(main->IsSelected());
  EXPECT_TRUE(b->IsSelected());
  // The group is a local object, so b must let go of it before it is destroyed at the end of the
  // test.
  b->SetGroup(nullptr);
}

}  // namespace
}  // namespace cant::test
