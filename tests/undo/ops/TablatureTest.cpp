// Tablature notes and stems on a six-line staff with the default strings 52, 57, 62, 67, 71,
// 76: string search and redistribution, typing and dragging frets, voices, records,
// deletion and undo, geometry and the rhythm glyph's drawing choice, and the fingering.
#include <gtest/gtest.h>

#include <list>

#include "UndoFixture.h"
#include "files/RuzChunkFactory.h"
#include "score/model/HitPool.h"
#include "score/model/TabFingering.h"
#include "score/model/TabulatureChunks.h"

namespace {

// Exercises tablature notes and stems from single edits up to whole chords and saved records. The
// fixture prepares a part of two six-line bars, and its Stem and Note helpers build chords with a
// null transaction, so the history holds only the edits under test. Record tests write with a
// RuzStreamWriter, turn the bytes back into objects with ReadRecords and then join them with
// LinkAll, in that order, because records refer to each other by id. The caller owns the objects
// that were read, and once they are linked, deleting the stem deletes its notes.
std::list<CScoreObject*> ReadRecords(const RuzStreamWriter& writer, uint16_t version) {
  auto reader = RuzStreamReader::FromWriter(writer);
  reader->SetVersion(version);
  std::list<CScoreObject*> objects;
  EXPECT_EQ(RuzChunkFactory::ReadObjects(objects, *reader, RuzObjectTable::Global()), RuzReadStatus::Complete);
  return objects;
}

// Needs two passes: a stem stands before its notes in the stream, so the map has to know every id
// before the first link is resolved. If two objects had the same id, the later one would take its
// place in the map.
void LinkAll(const std::list<CScoreObject*>& objects) {
  CScoreObjectIdMap map;
  for (CScoreObject* o : objects) map[o->GetObjectId()] = o;
  for (CScoreObject* o : objects) o->ResolveLinkTable(map);
}

class Tablature : public undo_test::ScoreUndoFixture {
 protected:
  void SetUp() override {
    part = AddPart(1, 2);
    // Both bars need six lines to match the six default strings; the tests use strings 0 to 5 in
    // either bar.
    for (int32_t c = 0; c < 2; ++c) MeasureAt(part, c, 0)->SetLineCount(6);
  }
  CMeasure* Bar(int32_t column = 0) { return MeasureAt(part, column, 0); }
  CTabulatureStemChunk* Stem(CVerticalEventChunk* event, int32_t slot = 0, int32_t code = 4) {
    return CreateTabStemUndoable(nullptr, event, slot, code);
  }
  // Places the note exactly where asked, without any string search, so tests can also start from
  // unplayable or doubled-up positions. The fret is a separate write after creation.
  CTabulatureNoteChunk* Note(CTabulatureStemChunk* stem, int32_t string, int32_t fret) {
    CTabulatureNoteChunk* note = CreateTabNoteUndoable(nullptr, stem, string);
    note->SetProperty(CTabulatureNoteChunk::kFret, fret);
    return note;
  }
  // One step around `edit`, as the edit engine opens it.
  template <class Edit>
  void Step(Edit edit) {
    transaction->Begin(1);
    edit(transaction.get());
    transaction->End();
  }

  CPart* part = nullptr;
};

// A key with two expected results, both from a note starting on string 3 at fret 0: one for the
// string search by itself, one for the full update that also redistributes the event.
struct StringCase {
  int32_t key;
  int32_t searchString, searchFret;  // the search alone
  int32_t fullString, fullFret;      // then the chord spread again
};

TEST_F(Tablature, NewKeySearchesAStringThenTheEventIsSpreadAgain) {
  // The fret is the key minus the open string. For 93, string 3 reaches only 67 + 24 = 91, so the
  // search stops at string 4 with 93 - 71 = 22, and the spread moves on to string 5 with 93 - 76 =
  // 17. For 55 only string 0 is low enough: 55 - 52 = 3.
  const StringCase cases[] = {
      {93, 4, 22, 5, 17},  // above string 3's reach: the first string upward that reaches it
      {55, 0, 3, 0, 3},    // below: the strings downward
      {50, 3, 0, 3, 0},    // below the lowest string: stays where it is, fret never negative
      {64, 2, 2, 2, 2},    // 64 lies below string 3 (67): string 2, where the spread keeps it
  };
  for (const StringCase& c : cases) {
    CTabulatureStemChunk* stem = Stem(AddEvent(Bar(0), 0));
    CTabulatureNoteChunk* note = Note(stem, 3, 0);
    note->ApplyStringSearchUndoable(c.key, nullptr);
    EXPECT_EQ(note->GetString(), c.searchString) << c.key;
    EXPECT_EQ(note->GetFret(), c.searchFret) << c.key;
    // Puts the note back on its starting string and fret, so that UpdateMidiNote doesn't begin
    // from the search's result.
    note->SetProperty(CTabulatureNoteChunk::kString, 3);
    note->SetProperty(CTabulatureNoteChunk::kFret, 0);
    note->UpdateMidiNote(c.key, nullptr);
    EXPECT_EQ(note->GetString(), c.fullString) << c.key;
    EXPECT_EQ(note->GetFret(), c.fullFret) << c.key;
    // Clears position 0 for the next case, which adds its own event there.
    stem->GetVerticalEvent()->DeleteUndoable(nullptr, 0);
  }
}

TEST(TabStringSearch, StopsWhereNoFurtherStringCanReach) {
  const int32_t pitches[6] = {52, 57, 62, 67, 71, 76};
  auto pitch = [&](int32_t s) { return pitches[s]; };
  EXPECT_EQ(FindTabString(0, 64, 6, pitch), 0);   // fret 12 on the bottom string
  // String 0 would need fret 80 - 52 = 28, beyond 24; string 1 needs 80 - 57 = 23.
  EXPECT_EQ(FindTabString(0, 80, 6, pitch), 1);   // first string upward within 24 frets
  EXPECT_EQ(FindTabString(5, 101, 6, pitch), -1); // above the top string's reach
  EXPECT_EQ(FindTabString(0, 40, 6, pitch), -1);  // below the bottom string
}

TEST_F(Tablature, DigitsAndErasingAreUnnamedStepsOnTheFret) {
  CTabulatureNoteChunk* note = Note(Stem(AddEvent(Bar(0), 0)), 2, 5);
  // In this state the first digit replaces the old fret: typing 7 over 5 gives 7 and not 57. Later
  // digits are appended.
  note->SetEntryState(CTabulatureNoteChunk::kJustSelected);
  const size_t before = history.GetStepCount();
  // The fret keeps its last two digits: 7 then 3 gives 73, and 9 makes 739, of which 39 remains.
  // Erasing drops the last digit, leaving 3.
  const int32_t expected[] = {7, 73, 39};
  const int32_t digits[] = {7, 3, 9};
  for (int i = 0; i < 3; ++i) {
    note->TypeFretDigitUndoable(transaction.get(), digits[i]);
    EXPECT_EQ(note->GetFret(), expected[i]) << i;
  }
  note->EraseFretDigitUndoable(transaction.get());
  EXPECT_EQ(note->GetFret(), 3);
  // Three digits and one erasure make four steps, so a single undo goes back just to before the
  // erasure.
  ASSERT_EQ(history.GetStepCount(), before + 4);
  for (size_t i = before; i < before + 4; ++i) EXPECT_EQ(history.GetStep(i)->GetDescriptionId(), 0u);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(note->GetFret(), 39);
}

TEST_F(Tablature, DraggingMovesBetweenStringsKeepingTheKeyOrSwaps) {
  CTabulatureStemChunk* stem = Stem(AddEvent(Bar(0), 0));
  CTabulatureNoteChunk* note = Note(stem, 2, 2);  // key 64
  ASSERT_EQ(note->GetMidiKey(false), 64);
  CEditHandle handle;
  handle.kind = 6;
  // The drag target is an absolute height, 256 units to a line word, and neighbouring strings are
  // two words apart. One word therefore does not reach another string.
  const auto word = static_cast<int32_t>(note->GetLineWord());
  // One step does nothing; two steps up would need fret -3 on string 3: stays.
  for (int32_t dy : {1, -1, 2}) {
    Step([&](CUndoTransaction* t) { note->DragEdit(handle, 0, (word + dy) * 256, t); });
    EXPECT_EQ(note->GetString(), 2) << dy;
    EXPECT_EQ(note->GetFret(), 2) << dy;
  }
  // Two words down is string 1, open at 57, so key 64 needs fret 64 - 57 = 7.
  Step([&](CUndoTransaction* t) { note->DragEdit(handle, 0, (word - 2) * 256, t); });
  EXPECT_EQ(note->GetString(), 1);
  EXPECT_EQ(note->GetFret(), 7);
  EXPECT_EQ(note->GetMidiKey(false), 64);
  // Onto an occupied string the two swap strings, each keeping its key.
  CTabulatureNoteChunk* other = Note(stem, 2, 4);  // key 66
  // Read again because the note has moved since word was taken, and the next target is counted
  // from where it is now.
  const auto word1 = static_cast<int32_t>(note->GetLineWord());
  Step([&](CUndoTransaction* t) { note->DragEdit(handle, 0, (word1 + 2) * 256, t); });
  EXPECT_EQ(note->GetString(), 2);
  // The frets follow the strings: key 64 returns to 64 - 62 = 2 on string 2, and key 66 goes to 66
  // - 57 = 9 on string 1.
  EXPECT_EQ(other->GetString(), 1);
  EXPECT_EQ(note->GetMidiKey(false), 64);
  EXPECT_EQ(other->GetMidiKey(false), 66);
}

TEST_F(Tablature, ChangeVoiceMovesTheNoteToTheOtherSlot) {
  CVerticalEventChunk* event = AddEvent(Bar(0), 0);
  CTabulatureStemChunk* stem = Stem(event);
  CTabulatureNoteChunk* lone = Note(stem, 0, 3);
  CTabulatureNoteChunk* second = Note(stem, 2, 2);
  second->ChangeVoice(transaction.get(), -1);  // no slot: refused
  EXPECT_EQ(second->GetVoice(), 0);
  // Argument 3 ends in slot 1, and the 2 used further down means slot 0. The call makes its own
  // history step, so no Begin is needed around it.
  second->ChangeVoice(transaction.get(), 3);
  EXPECT_EQ(second->GetVoice(), 1);
  // The slot was empty, so a new stem was created in the same event; undo has to remove it again
  // as well as return the note.
  EXPECT_EQ(event->GetVoiceChunk(1), second->GetStem());
  EXPECT_EQ(stem->GetNotes().size(), 1u);
  EXPECT_TRUE(second->GetStem()->IsStemDown());
  EXPECT_EQ(history.GetStep(history.GetStepCount() - 1)->GetDescriptionId(), 44095u);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(second->GetStem(), stem);
  EXPECT_EQ(stem->GetNotes().size(), 2u);
  EXPECT_EQ(event->GetVoiceChunk(1), nullptr);
  // The only note of its stem takes the stem along.
  lone->ChangeVoice(transaction.get(), 2);  // slot 0 again: its own voice
  EXPECT_EQ(lone->GetVoice(), 0);
}

TEST_F(Tablature, RecordsOfBothVersionsReadBack) {
  CTabulatureStemChunk* stem = Stem(AddEvent(Bar(0), 0), 0, 5);
  Note(stem, 1, 7);
  Note(stem, 4, 12);
  stem->GetNotes()[0]->SetVelocityRaw(99);
  RuzStreamWriter writer;
  stem->WriteRecord(writer, false);
  std::list<CScoreObject*> objects = ReadRecords(writer, 579);
  // One stem and its two notes. The stem is written first, which is why the front of the list is
  // taken as the stem below.
  ASSERT_EQ(objects.size(), 3u);
  LinkAll(objects);
  auto* read = dynamic_cast<CTabulatureStemChunk*>(objects.front());
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->GetNotes().size(), 2u);
  EXPECT_EQ(read->GetDurationCode(), 5);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(read->GetNotes()[i]->GetString(), stem->GetNotes()[i]->GetString());
    EXPECT_EQ(read->GetNotes()[i]->GetFret(), stem->GetNotes()[i]->GetFret());
    EXPECT_EQ(read->GetNotes()[i]->GetVelocity(), stem->GetNotes()[i]->GetVelocity());
    // The stored key comes from the record, while the original's is computed from string and fret,
    // so this also checks that the written key was right.
    EXPECT_EQ(read->GetNotes()[i]->GetStoredMidiKey(), stem->GetNotes()[i]->GetMidiKey(false));
  }
  delete read;  // deletes its notes

  // Version 578: no beam list, no velocity and no key byte.
  RuzStreamWriter old;
  old.BeginRecord(CTabulatureStemChunk::kTag, 900);
  // The qualified call writes only the part that belongs to CDurationChunk. The note count and ids
  // follow by hand, in the older layout.
  stem->CDurationChunk::WriteBody(old, false);
  old.WriteU16(1);
  old.WriteU32(901);
  old.EndRecord();
  old.BeginRecord(CTabulatureNoteChunk::kTag, 901);
  // The owning stem's id, matching the 900 of the record above; the stem's list names 901 in turn.
  old.WriteU32(900);
  old.WriteU8(3);
  old.WriteU8(250);  // off the neck: read as 99
  old.EndRecord();
  // The version tells the reader which fields to expect, so these bytes must be read as 578.
  objects = ReadRecords(old, 578);
  ASSERT_EQ(objects.size(), 2u);
  LinkAll(objects);
  auto* oldStem = dynamic_cast<CTabulatureStemChunk*>(objects.front());
  ASSERT_NE(oldStem, nullptr);
  ASSERT_EQ(oldStem->GetNotes().size(), 1u);
  EXPECT_EQ(oldStem->GetNotes()[0]->GetString(), 3);
  EXPECT_EQ(oldStem->GetNotes()[0]->GetFret(), 99);
  EXPECT_EQ(oldStem->GetNotes()[0]->GetVelocity(), CNoteBaseChunk::kDefaultVelocity);
  delete oldStem;
}

TEST_F(Tablature, AStemListingMoreNotesThanItsRecordHoldsFailsTheLoad) {
  CTabulatureStemChunk* stem = Stem(AddEvent(Bar(0), 0));
  RuzStreamWriter writer;
  writer.BeginRecord(CTabulatureStemChunk::kTag, 900);
  stem->CDurationChunk::WriteBody(writer, false);
  writer.WriteU16(40);  // forty ids announced, one written
  writer.WriteU32(901);
  writer.EndRecord();
  // Reads directly because ReadRecords expects a complete load, and this one has to fail.
  auto reader = RuzStreamReader::FromWriter(writer);
  reader->SetVersion(579);
  std::list<CScoreObject*> objects;
  const RuzReadStatus status = RuzChunkFactory::ReadObjects(objects, *reader, RuzObjectTable::Global());
  EXPECT_NE(status, RuzReadStatus::Complete);
  EXPECT_EQ(RuzReadStatusMessageId(status), 162u);  // "File corrupted"
  // Objects read before the failure still belong to the test. They were not linked, so each one is
  // deleted by itself.
  for (CScoreObject* o : objects) delete o;
}

TEST_F(Tablature, DeletingNotesAndStemsByTheirRectangles) {
  CVerticalEventChunk* event = AddEvent(Bar(0), 0);
  CTabulatureStemChunk* stem = Stem(event);
  CTabulatureNoteChunk* a = Note(stem, 1, 5);
  Note(stem, 3, 7);
  // A note among others: string and fret come back with undo.
  const uint32_t id = a->GetObjectId();
  // The 0 stands for no particular rectangle. The note has a neighbour on its stem, so the note
  // alone goes.
  a->DeleteUndoable(transaction.get(), 0);
  EXPECT_EQ(stem->GetNotes().size(), 1u);
  EXPECT_EQ(history.GetStep(history.GetStepCount() - 1)->GetDescriptionId(), 44045u);
  ASSERT_EQ(history.Undo(), 1);
  // Looked up by id, since undo may bring the note back as another object and the old pointer
  // can't be relied on.
  auto* back = dynamic_cast<CTabulatureNoteChunk*>(stem->FindChildById(id));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetString(), 1);
  EXPECT_EQ(back->GetFret(), 5);

  // The only note of a stem by its own rectangle: the stem goes, or the whole event when it
  // had one voice.
  CHitPool pool;
  std::vector<int32_t> rects;
  CVerticalEventChunk* two = AddEvent(Bar(0), 16384);
  CTabulatureStemChunk* upper = Stem(two, 0);
  CTabulatureStemChunk* lower = Stem(two, 1);
  // Keeps slot 1 in use, so the event must survive when the stem in slot 0 is deleted.
  Note(lower, 0, 3);
  CTabulatureNoteChunk* only = Note(upper, 4, 2);
  const int32_t line = pool.NewRect();
  // Gives the note its rectangle; without this call it has no reference to build the delete
  // argument from.
  upper->AddHitRects(pool, line, 100, 0, rects);
  ASSERT_FALSE(only->GetHitRectRefs().empty());
  only->DeleteUndoable(transaction.get(), CTabulatureNoteChunk::HitArgument(only->GetHitRectRefs().front()));
  EXPECT_EQ(history.GetStep(history.GetStepCount() - 1)->GetDescriptionId(), 44045u);
  EXPECT_EQ(two->GetVoiceChunk(0), nullptr);
  EXPECT_NE(two->GetVoiceChunk(1), nullptr);
  // The deletion has closed the step it opened, so the next edit can start one of its own.
  EXPECT_FALSE(transaction->IsOpen());
  // With one voice the whole event goes.
  CVerticalEventChunk* one = AddEvent(Bar(0), 24576);
  CTabulatureNoteChunk* last = Note(Stem(one), 2, 5);
  rects.clear();
  last->GetStem()->AddHitRects(pool, line, 100, 0, rects);
  last->DeleteUndoable(transaction.get(), CTabulatureNoteChunk::HitArgument(last->GetHitRectRefs().front()));
  EXPECT_EQ(history.GetStep(history.GetStepCount() - 1)->GetDescriptionId(), 44045u);
  // Searches the bar by position, without touching the deleted event or note through their old
  // pointers.
  for (CMeasureChunk* c = Bar(0)->FindNextChunk(nullptr, CVerticalEventChunk::kTag); c;
       c = Bar(0)->FindNextChunk(c, CVerticalEventChunk::kTag))
    EXPECT_NE(c->GetPosition(), 24576);
}

TEST_F(Tablature, GeometryOfStemsAndNotes) {
  CVerticalEventChunk* event = AddEvent(Bar(0), 0);
  CTabulatureStemChunk* up = Stem(event, 0);
  CTabulatureStemChunk* down = Stem(event, 1);
  CTabulatureNoteChunk* note = Note(up, 2, 0);
  // An upward stem stands half the given width to the right, 200 / 2 = 100, and a downward one at
  // the event's own x.
  EXPECT_EQ(up->GetHeadXAt(200), event->GetX() + 100);
  EXPECT_EQ(down->GetHeadXAt(200), event->GetX());
  const auto top = static_cast<int32_t>(up->GetPositionWord());
  const auto bottom = static_cast<int32_t>(up->GetPositionWord2());
  // Lines are two words apart, so six lines with five gaps span 10. By the same measure string 2
  // lies 2 * 2 = 4 above the bottom.
  EXPECT_EQ(top - bottom, 10);  // six lines
  EXPECT_EQ(up->GetUpperY(false), top * 256);
  EXPECT_EQ(static_cast<int32_t>(note->GetLineWord()), bottom + 4);
  CHitPool pool;
  std::vector<int32_t> rects;
  const int32_t line = pool.NewRect();
  up->AddHitRects(pool, line, 160, 0, rects);
  down->AddHitRects(pool, line, 160, 0, rects);
  // The upward stem, its note and the downward stem, which has no notes. The indexes below rely on
  // this order.
  ASSERT_EQ(rects.size(), 3u);
  const CHitRect* stemRect = pool.Get(rects[0]);
  EXPECT_EQ(stemRect->low, (top + 1) * 256);
  EXPECT_EQ(stemRect->high, (top + 5) * 256);
  EXPECT_EQ(stemRect->right - stemRect->left, 2 * 90);
  const CHitRect* noteRect = pool.Get(rects[1]);
  EXPECT_EQ(noteRect->low, (bottom + 3) * 256);
  EXPECT_EQ(noteRect->right - noteRect->left, 2 * 135);
  const CHitRect* downRect = pool.Get(rects[2]);
  // The mirror image of the upward stem: that one covers 1 to 5 words above the top line, this one
  // 1 to 5 below the bottom line.
  EXPECT_EQ(downRect->low, (bottom - 5) * 256);
  EXPECT_EQ(downRect->high, (bottom - 1) * 256);
  // The pool goes before the score: the chunks forget their rectangles first.
  for (CChunk* chunk : std::initializer_list<CChunk*>{up, down, note}) chunk->ClearHitRectRefs();
}

TEST(TabRhythmGlyph, DrawnAlwaysWithNoteValuesElseOnScreenForTheCurrentStaff) {
  struct Case {
    bool printValues, printing;
    // With values printed the flags pass through unchanged, on screen and on paper. Without them
    // the glyph needs both the screen and flag 8, and 0x10 is then added: 8 + 16 = 24. A result of
    // -1 means it is not drawn.
    int32_t flags, expected;
  } cases[] = {
      {true, true, 0, 0}, {true, false, 1, 1}, {false, false, 8, 8 + 0x10},
      {false, false, 0, -1}, {false, true, 8, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CTabulatureStemChunk::RhythmDrawFlags(c.printValues, c.printing, c.flags), c.expected)
        << c.printValues << c.printing << c.flags;
}

// A chord, the fret the hand comes from (0 for no hint) and the assignment expected for it.
// Strings and frets are listed in the order of keys.
struct FingeringCase {
  const char* name;
  std::vector<int32_t> keys;
  int32_t reference;
  std::vector<int32_t> strings, frets;
  int32_t cost;
};

TEST_F(Tablature, FingeringPicksTheCheapestAssignment) {
  // Each fret is the key minus the open string: C major gives 60 - 57 = 3, 64 - 62 = 2 and 67 - 67
  // = 0. The hint can change the choice, as 57 moves from open string 1 to fret 5 of string 0, or
  // only the cost, as for the single 64, which goes from 6 to 7.
  const FingeringCase cases[] = {
      {"A major, no hint", {57, 64, 69}, 0, {1, 2, 3}, {0, 2, 2}, 10},
      {"A major after fret 5: the earlier of two equal costs", {57, 64, 69}, 5, {0, 2, 3}, {5, 2, 2}, 17},
      {"D major", {62, 66, 69}, 0, {1, 2, 3}, {5, 4, 2}, 24},
      {"single 64", {64}, 0, {2}, {2}, 6},
      {"single 64 after fret 5", {64}, 5, {2}, {2}, 7},
      {"open string and a fretted one", {52, 64}, 0, {0, 2}, {0, 2}, 6},
      {"C major", {60, 64, 67}, 0, {1, 2, 3}, {3, 2, 0}, 12},
  };
  int32_t position = 0;
  for (const FingeringCase& c : cases) {
    CVerticalEventChunk* event = AddEvent(Bar(1), position += 2000);
    CTabulatureStemChunk* stem = Stem(event);
    // All notes start on string 0, which can't sound more than one of them, so the fingering has
    // to move them apart.
    for (int32_t key : c.keys) Note(stem, 0, key - 52);
    CTabFingering fingering;
    // The hint is passed in, so the events left in the bar by earlier cases do not supply it.
    fingering.Run(nullptr, *event, c.reference);
    ASSERT_NE(fingering.GetBest(), nullptr) << c.name;
    // Checking the cost too catches a change in the weighting that happens to leave the chosen
    // strings the same.
    EXPECT_EQ(fingering.GetBest()->cost, c.cost) << c.name;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_EQ(stem->GetNotes()[i]->GetString(), c.strings[i]) << c.name << " " << i;
      EXPECT_EQ(stem->GetNotes()[i]->GetFret(), c.frets[i]) << c.name << " " << i;
      EXPECT_EQ(stem->GetNotes()[i]->GetMidiKey(false), c.keys[i]) << c.name << " " << i;
    }
  }
}

TEST_F(Tablature, FingeringTakesItsHintFromThePreviousEventAndDropsSurplusNotesUndoably) {
  CTabulatureStemChunk* before = Stem(AddEvent(Bar(0), 0));
  Note(before, 0, 5);
  Note(before, 1, 0);
  CVerticalEventChunk* event = AddEvent(Bar(1), 0);
  // The previous event lies in the bar before, so the search crosses the bar line. It yields the
  // fretted 5 and not the open string's 0.
  EXPECT_EQ(CTabFingering::ReferenceFretBefore(*event), 5);
  CTabulatureStemChunk* stem = Stem(event);
  for (int32_t key : {57, 64, 69}) Note(stem, 0, key - 52);
  // No hint is passed here, so the edit has to find the 5 itself. Note 57 then lands on fret 5 of
  // string 0, as in the hinted A major case.
  event->ReassignTabFretsUndoable(nullptr);
  EXPECT_EQ(stem->GetNotes()[0]->GetString(), 0);
  EXPECT_EQ(stem->GetNotes()[0]->GetFret(), 5);

  // Seven notes on six strings: the highest goes, and comes back with undo.
  CTabulatureStemChunk* seven = Stem(AddEvent(Bar(1), 16384));
  // On string 0 these frets give keys 52, 57, 62, 67, 72, 76 and 92. The first six can be spread
  // over the strings, and 92 is the one that must go.
  for (int32_t fret : {0, 5, 10, 15, 20, 24, 40}) Note(seven, 0, fret);
  const size_t count = seven->GetNotes().size();
  Step([&](CUndoTransaction* t) { seven->GetVerticalEvent()->ReassignTabFretsUndoable(t); });
  ASSERT_EQ(seven->GetNotes().size(), count - 1);
  // Identified by key, because the frets of the remaining notes have changed with their strings.
  for (CTabulatureNoteChunk* n : seven->GetNotes()) EXPECT_NE(n->GetMidiKey(false), 92);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(seven->GetNotes().size(), count);
}

}  // namespace
