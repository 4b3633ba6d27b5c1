/*
 * Tests the chunks that make up a bar of music: notes, stems, rests and the vertical events that
 * hold them. Many cases build a Staff, a chain of measures under one clef, and fill it through
 * Staff::Chord, which finds or creates an event, puts a stem in a voice slot, adds the notes and
 * reruns the clef and key pass. Keys, steps and alterations are then read from the notes, so a
 * case that uses a raw setter calls Refresh before it relies on the result. Record cases write
 * chunks to a byte stream, read them back as loose objects and resolve their links before checking
 * them. The tie maker and the MIDI bridge are program-wide hooks, so the cases that install them
 * also take them out.
 */
#include <gtest/gtest.h>

#include "EventFakes.h"
#include "render/VerticalSkylineReference.h"
#include "score/model/SkylineViews.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "undo/ScoreOperationCatalogue.h"

using namespace fakes;

namespace {

// An ottava that answers only its kind, which is enough for a note to work out its octave shift.
// The stem is handed a plain pointer, so the test keeps the object alive until it has been removed
// from the stem.
class FakeOttava : public IStemOttava {
 public:
  explicit FakeOttava(int32_t kind) : kind(kind) {}
  int32_t GetKind() const override { return kind; }
  int32_t kind;
};


// A staff of measures with a clef and an optional key, built through the direct paths.
struct Staff {
  // Bars get ids from 100 up and are linked both ways, because ties and searches for the next note
  // walk from bar to bar. If both sharps and flats are given, the sharps win.
  explicit Staff(int32_t clefKind = CClefChunk::kTreble, int32_t bars = 1, int32_t sharps = 0, int32_t flats = 0) {
    // These two calls act on state shared by the whole program and run again for every Staff, also
    // when a test builds several of them.
    ScoreOperationCatalogue::ClearForTests();
    RegisterEventChunkClasses();
    for (int32_t i = 0; i < bars; ++i) {
      measures.push_back(std::make_unique<ContextMeasure>(100 + i));
      measures.back()->columnIndex = i;
      if (i > 0) {
        measures[size_t(i - 1)]->next = measures.back().get();
        measures.back()->prev = measures[size_t(i - 1)].get();
      }
    }
    // The clef is inserted into the first bar only; the loop at the end of the constructor makes
    // the same clef the opening clef of every bar, so later bars read their pitches from it too.
    clef = DoInsertClef(measures.front().get(), 0, 1);
    clef->SetKind(clefKind);
    if (sharps || flats) {
      // One key signature object serves all bars. The Staff owns it and the measures hold plain
      // pointers to it.
      key = std::make_unique<CKeySignatureChunk>(2);
      key->SetKey(sharps ? sharps : flats, sharps ? CKeySignatureChunk::kSharps : CKeySignatureChunk::kFlats, false);
      for (auto& m : measures) m->key = key.get();
    }
    for (auto& m : measures) m->opening = clef;
  }
  // Members are destroyed in reverse order, so the key goes before the measures. Clearing the
  // pointers first keeps a measure from holding a key that no longer exists while it is torn down.
  ~Staff() {
    for (auto& m : measures) m->key = nullptr;
  }
  // Adds one stem with its notes and returns it. The low 16 bits of a word are 0x8000 plus the
  // steps above the bottom line, and the bits above them choose the staff: 0x80000 the note's own,
  // 0x200000 the one above, 0x10000 the one below. So 0x88004 is the middle line of the own staff.
  // Codes 2, 3 and 4 are whole, half and quarter; an empty word list gives a stem without notes.
  CStemChunk* Chord(int32_t bar, int32_t position, std::initializer_list<uint32_t> words, int32_t code = 4,
                    int32_t slot = 0) {
    ContextMeasure& m = *measures[size_t(bar)];
    CVerticalEventChunk* event = nullptr;
    // An event already at this position is reused, so a second call with another slot adds a voice
    // to the same event instead of placing a second event on top of it.
    for (CMeasureChunk* c : m.chunks)
      if (c->GetTag() == CVerticalEventChunk::kTag && c->GetPosition() == position) event = static_cast<CVerticalEventChunk*>(c);
    if (!event) event = CreateVerticalEventUndoable(nullptr, &m, position);
    auto* stem = CreateStemUndoable(nullptr, event, slot, code);
    for (uint32_t word : words) CreateNoteUndoable(nullptr, stem, word);
    // Notes keep the step and alteration that the context pass gives them. Without this call a
    // caller would read the new notes, and notes after them in the bar, before the clef, key and
    // accidentals had reached them.
    Refresh();
    return stem;
  }
  // Must be called by hand after a raw change, such as SetAccidentalRaw, or after notes are added
  // to a stem without Chord.
  void Refresh() {
    for (auto& m : measures) m->ApplyClefAndKeyContext();
  }
  std::vector<std::unique_ptr<ContextMeasure>> measures;
  CClefChunk* clef = nullptr;
  // Declared after the measures and so destroyed before them, which is why the destructor clears
  // their key pointers.
  std::unique_ptr<CKeySignatureChunk> key;
};

// Notes of a stem are ordered from the lowest word up, so index 0 is the bottom note. The checked
// access throws for a missing note instead of reading past the list.
CNoteChunk* Note(CStemChunk* stem, size_t i = 0) { return stem->GetNotes().at(i); }

}  // namespace

// The bottom line is E4 (64) in treble and G2 (43) in bass. From there the key follows by counting
// staff steps: 0x87FFE is two steps below E4, which is C4, key 60.
TEST(NotePitch, ClefKeyOttavaAndPercussion) {
  Staff treble;
  CStemChunk* c4 = treble.Chord(0, 1000, {0x87FFE});
  EXPECT_EQ(Note(c4)->GetMidiKey(false), 60);
  // Kind 5 raises the sounding key by an octave, 60 to 72, while the written pitch stays the same.
  FakeOttava alta(5);
  c4->AddOttava(&alta);
  EXPECT_EQ(Note(c4)->GetMidiKey(false), 72);
  // The ottava is a local declared after the staff, so it is destroyed first. Removing it here
  // keeps the stem from pointing at a dead object.
  c4->RemoveOttava(&alta);

  Staff bass(CClefChunk::kBass);
  EXPECT_EQ(Note(bass.Chord(0, 1000, {0x88000}))->GetMidiKey(false), 43);

  Staff oneSharp(CClefChunk::kTreble, 1, 1);
  // Step 8 in treble is F5, key 77. The one sharp of the key signature raises it to 78, and the
  // natural (code 8) written below cancels that again.
  CStemChunk* top = oneSharp.Chord(0, 1000, {0x88008});
  EXPECT_EQ(Note(top)->GetMidiKey(false), 78);
  Note(top)->SetAccidentalUndoable(nullptr, 8);
  EXPECT_EQ(Note(top)->GetMidiKey(false), 77);

  Staff drums(CClefChunk::kPercussion);
  // In a percussion clef the key comes from the measure's table and not from the staff step: the
  // middle line, step 4, reads entry 12.
  drums.measures[0]->percussion[12] = 49;
  EXPECT_EQ(Note(drums.Chord(0, 1000, {0x88004}))->GetMidiKey(false), 49);
  EXPECT_EQ(Note(drums.Chord(0, 2000, {0x88014}))->GetMidiKey(false), 0);  // outside the map
}

TEST(NotePitch, ParenthesesTiesAndTheBar) {
  Staff staff;
  CStemChunk* a = staff.Chord(0, 1000, {0x88001});  // F4
  // Adding 4 to an accidental code puts it in parentheses. Such an accidental is a reminder only:
  // it changes neither its own note nor the later F4 of the bar, and both stay at 65.
  Note(a)->SetAccidentalUndoable(nullptr, 128 + 4);   // sharp in parentheses
  CStemChunk* later = staff.Chord(0, 2000, {0x88001});
  EXPECT_EQ(Note(a)->GetMidiKey(false), 65);
  EXPECT_EQ(Note(later)->GetMidiKey(false), 65);

  Staff chain(CClefChunk::kTreble, 2);
  CNoteChunk* n1 = Note(chain.Chord(0, 1000, {0x88001}));
  CNoteChunk* n2 = Note(chain.Chord(0, 2000, {0x88001}));
  CNoteChunk* n3 = Note(chain.Chord(1, 1000, {0x88001}));
  // The two ties form a chain n1, n2, n3 that crosses the bar line, so the key of the last note
  // has to be found by going back to the first.
  FakeTie t1(n1, n2), t2(n2, n3);
  n1->SetAccidentalUndoable(nullptr, 128);
  // The flat on the tied note contradicts the sharp at the start of the chain. The chain wins when
  // ties are followed, giving 66; with true as argument the note answers for itself, F4 lowered to
  // 64.
  n3->SetAccidentalRaw(32);
  chain.Refresh();
  for (CNoteChunk* n : {n1, n2, n3}) EXPECT_EQ(n->GetMidiKey(false), 66);
  EXPECT_EQ(n3->GetMidiKey(true), 64);
  // A tie that would close a ring is refused.
  EXPECT_FALSE(n1->SetTie(&t2, true));
  EXPECT_EQ(n1->GetTie(0), nullptr);
}

// An accidental holds for its own staff step until the bar ends: the F4 at 2000 sounds 66, the F5
// at 3000 stays at 77, and an F4 in the next bar is back at 65. A tie is the one way here that it
// reaches past the bar line.
TEST(NotePitch, AccidentalsRunThroughTheBarAndAcrossTies) {
  Staff staff(CClefChunk::kTreble, 2);
  CNoteChunk* fSharp = Note(staff.Chord(0, 1000, {0x88001}));
  fSharp->SetAccidentalUndoable(nullptr, 128);
  CNoteChunk* sameOctave = Note(staff.Chord(0, 2000, {0x88001}));
  CNoteChunk* octaveUp = Note(staff.Chord(0, 3000, {0x88008}));
  CNoteChunk* tied = Note(staff.Chord(1, 1000, {0x88001}));
  CNoteChunk* nextBar = Note(staff.Chord(1, 2000, {0x88001}));
  // The tie starts at a note that has no accidental of its own and is sharp only through the bar.
  // The note in the next bar must therefore take over the alteration in force, not the written
  // accidental.
  FakeTie tie(sameOctave, tied);
  staff.Refresh();
  EXPECT_EQ(sameOctave->GetMidiKey(false), 66);
  EXPECT_EQ(octaveUp->GetMidiKey(false), 77);
  EXPECT_EQ(nextBar->GetMidiKey(false), 65);
  // The note looks its alteration up again by itself, and must arrive at the same value through
  // the tie.
  tied->RefreshAlteration();
  EXPECT_EQ(tied->GetAlterationInForce(), 1);
  EXPECT_EQ(tied->GetMidiKey(false), 66);
}

// The spelling chosen may cross the octave at C. Key 72 in four sharps is written as B4 with a
// sharp, one step below C5, and key 71 in seven flats as C5, which the key signature already
// lowers. Taking the octave from the key number alone would put either note twelve semitones off.
TEST(NotePitch, WritingKeysKeepsTheSoundingOctave) {
  struct Case {
    int32_t key, sharps, flats;
    int32_t position, accidental;
  } cases[] = {{72, 4, 0, 32772, 128}, {71, 0, 7, 32773, 0}, {61, 0, 0, 32767, 32}, {66, 1, 0, 32769, 0}};
  for (const Case& c : cases) {
    Staff staff(CClefChunk::kTreble, 1, c.sharps, c.flats);
    CNoteChunk* note = Note(staff.Chord(0, 1000, {0x88000}));
    note->SetPitchFromMidiKey(c.key, nullptr);
    // StaffPosition strips the staff bits from the word, so 32768 is the bottom line: 32772 is B4,
    // 32773 is C5, 32767 is D4 and 32769 is F4.
    EXPECT_EQ(CNoteChunk::StaffPosition(note->GetPitchWord()), c.position) << c.key;
    EXPECT_EQ(note->GetAccidental(), c.accidental) << c.key;
    EXPECT_EQ(note->GetMidiKey(false), c.key);
  }
  // A D-flat earlier in the bar already set the state: no accidental is written.
  Staff staff;
  Note(staff.Chord(0, 1000, {0x87FFF}))->SetAccidentalUndoable(nullptr, 32);
  CNoteChunk* note = Note(staff.Chord(0, 2000, {0x88000}));
  note->SetPitchFromMidiKey(61, nullptr);
  EXPECT_EQ(note->GetAccidental(), 0);
  EXPECT_EQ(note->GetMidiKey(false), 61);
}

// One staff step is 256 units of height, so the default stem length of 1792 is seven steps. A
// negative length means that the stem points down.
TEST(StemChords, SecondsSidesLengthsAndDots) {
  Staff staff;
  // Three neighbouring steps cannot all have their heads on one side of the stem. With the stem up
  // the normal side is the left, and only the middle head moves to the right.
  CStemChunk* up = staff.Chord(0, 1000, {0x88000, 0x88001, 0x88002});
  EXPECT_FALSE(up->IsStemDown());
  EXPECT_TRUE(Note(up, 0)->IsHeadOnLeft());
  EXPECT_FALSE(Note(up, 1)->IsHeadOnLeft());
  EXPECT_TRUE(Note(up, 2)->IsHeadOnLeft());
  EXPECT_TRUE(up->HasSeconds());

  CStemChunk* down = staff.Chord(0, 2000, {0x88000, 0x88001, 0x88002});
  // Turning the stem over also has to place the heads again: the normal side is now the right, and
  // the middle head goes to the left.
  DoSetStemHeight(down, -1792);
  EXPECT_TRUE(down->IsStemDown());
  EXPECT_FALSE(Note(down, 0)->IsHeadOnLeft());
  EXPECT_TRUE(Note(down, 1)->IsHeadOnLeft());
  EXPECT_FALSE(Note(down, 2)->IsHeadOnLeft());

  // Heads are compared with their staff included. Notes on different staves are not neighbours on
  // the page, so they do not count as a second.
  CStemChunk* apart = staff.Chord(0, 3000, {0x18008, 0x88000});  // staff below, own staff
  EXPECT_FALSE(apart->HasSeconds());

  CStemChunk* half = staff.Chord(0, 4000, {0x88004}, 3);
  EXPECT_EQ(half->GetStemLength(), 1792);
  // A whole note has no stem, so its length is 0, and a length of 0 counts as stem down.
  CStemChunk* whole = staff.Chord(0, 5000, {0x88004}, 2);
  EXPECT_EQ(whole->GetStemLength(), 0);
  EXPECT_TRUE(whole->IsStemDown());

  // The length is measured from the nearer end of the chord. Dragging to step 10 with the top note
  // on step 6 gives 4 steps up, dragging to step -2 with the bottom note on step 0 gives 2 steps
  // down, and a point between the notes falls back to the default of 1792.
  CStemChunk* span = staff.Chord(0, 6000, {0x88000, 0x88006});
  EXPECT_EQ(span->LengthForDrag(0x88003 * 256), 1792);
  EXPECT_EQ(span->LengthForDrag(0x8800A * 256), 4 * 256);
  EXPECT_EQ(span->LengthForDrag(0x87FFE * 256), -2 * 256);

  CVerticalEventChunk* event = half->GetVerticalEvent();
  // The upper extent of an event includes the stem. With the stem up, the lower extent is the note
  // itself.
  EXPECT_EQ(event->GetMaxUpperExtent(), 0x88004 * 256 + 1792);
  EXPECT_EQ(event->GetMinLowerExtent(), 0x88004 * 256);

  // Even steps are lines and odd steps are spaces. The dot of the note on the bottom line moves up
  // into the space at 32769, where the next note already has its dot, so the two share one
  // position.
  CStemChunk* dotted = staff.Chord(0, 7000, {0x88000, 0x88001});
  EXPECT_EQ(dotted->GetDotPositions(), (std::vector<int32_t>{32769}));
}

// Layout code may ask a stem for its position before it has notes. The middle line is the answer
// for both ends, and there is no place for a dot.
TEST(StemChords, EmptyStemAnswersTheMiddleLine) {
  CStemChunk stem(1, 4);
  EXPECT_EQ(stem.GetPositionWord(), 0x88004u);
  EXPECT_EQ(stem.GetPositionWord2(), 0x88004u);
  EXPECT_TRUE(stem.GetDotPositions().empty());
}

// The limit of two bars is inclusive and counts the position in the bar: a note at 1000 reaches
// one at 1000 two bars on, but not one at 1001.
TEST(NoteTies, SamePitchWithinTwoBarsAndDefaultArcs) {
  Staff staff(CClefChunk::kTreble, 4);
  CNoteChunk* first = Note(staff.Chord(0, 1000, {0x88004}));
  CNoteChunk* twoBarsOn = Note(staff.Chord(2, 1000, {0x88004}));
  EXPECT_EQ(first->FindNextSamePitchNote(), twoBarsOn);
  EXPECT_TRUE(first->CanTieForward());

  Staff later(CClefChunk::kTreble, 4);
  CNoteChunk* start = Note(later.Chord(0, 1000, {0x88004}));
  later.Chord(2, 1001, {0x88004});
  EXPECT_FALSE(start->CanTieForward());

  // The middle line, step 4, is the last one whose tie curves below by default; from step 5 up it
  // curves above.
  CNoteChunk low(1, 0x88000 | 32772), high(2, 0x80000 | 32773);
  EXPECT_TRUE(low.DefaultTieBelow());
  EXPECT_FALSE(high.DefaultTieBelow());

  // Static, so that the lambda can count its calls without capturing anything.
  static int made = 0;
  SetNoteTieMaker([](CUndoTransaction*, CNoteChunk& from, CNoteChunk& to, bool, bool) -> INoteLink* {
    ++made;
    return new FakeTie(&from, &to);
  });
  INoteLink* tie = first->CreateLinkDefault(nullptr, twoBarsOn, false);
  ASSERT_NE(tie, nullptr);
  // A pair that is already tied and a target that is not a note are both refused before the maker
  // is called, so the count stays at 1.
  EXPECT_EQ(first->CreateLinkDefault(nullptr, twoBarsOn, false), nullptr);
  EXPECT_EQ(first->CreateLinkDefault(nullptr, staff.clef, false), nullptr);
  EXPECT_EQ(made, 1);
  // The maker is shared by the whole program. Left in place, it would go on making ties for later
  // tests.
  SetNoteTieMaker(nullptr);
  delete tie;
}

// A record starts with ten bytes: a tag of four, a length of two and an object id of four. The
// body follows directly after them.
TEST(NoteRecords, VersionsAndRoundTrips) {
  RegisterEventChunkClasses();
  CNoteChunk note(7, 0x88003, 128);
  note.SetPageRect(2, 10, 20, 30, 40);
  RuzStreamWriter writer;
  note.WriteRecord(writer, false);
  for (uint16_t version : {578, 579}) {
    if (version == 578) continue;
    auto objects = ReadAll(writer, RuzObjectTable::Global(), version);
    ASSERT_EQ(objects.size(), 1u);
    auto* back = static_cast<CNoteChunk*>(objects.front());
    EXPECT_EQ(back->GetPitchWord(), 0x88003u);
    EXPECT_EQ(back->GetAccidental(), 128);
    EXPECT_EQ(back->GetVelocity(), 85);
    EXPECT_EQ(back->GetPage(), 2);
    EXPECT_EQ(back->GetPageBottom(), 40);
    delete back;
  }
  // Version 578: the same bytes less the key byte read back alike.
  std::vector<uint8_t> bytes(writer.Data(), writer.Data() + writer.Length());
  // Ten header bytes and then eleven body bytes come before the key byte, so it stands at index
  // 21.
  bytes.erase(bytes.begin() + 10 + 11);
  // The length field counts the whole record with its header, high byte first, and must shrink
  // along with the data. Setting only the low byte is enough because the record is shorter than
  // 256 bytes.
  bytes[5] = static_cast<uint8_t>(bytes.size());
  RuzStreamWriter old;
  old.WriteRaw(bytes.data(), bytes.size());
  auto objects = ReadAll(old, RuzObjectTable::Global(), 578);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(static_cast<CNoteChunk*>(objects.front())->GetHeadKind(), 0);
  EXPECT_EQ(static_cast<CNoteChunk*>(objects.front())->GetVelocity(), 85);
  delete objects.front();

  CRestChunk rest(9, 5, 1);
  EXPECT_EQ(rest.GetPositionWord(), 0x88004u);
  // Set to something other than the default middle line, so that the check after reading cannot
  // pass on a value that was never stored.
  rest.SetPositionWord(0x88006);
  RuzStreamWriter restWriter;
  rest.WriteRecord(restWriter, false);
  auto restBack = ReadAll(restWriter, RuzObjectTable::Global());
  ASSERT_EQ(restBack.size(), 1u);
  auto* r = static_cast<CRestChunk*>(restBack.front());
  EXPECT_EQ(r->GetPositionWord(), 0x88006u);
  EXPECT_EQ(r->GetDurationCode(), 5);
  EXPECT_EQ(r->GetDots(), 1);
  delete r;
}

TEST(StemRecords, ArticulationVersionsAndHalfBeamByte) {
  RegisterEventChunkClasses();
  auto* stem = new CStemChunk(5, 6, 2);
  CStemArticulations record = stem->GetArticulations();
  // Marks are bytes whose sign gives the side: 1 is below the note and 0xFF, read as -1, is above
  // it.
  record.bytes[CStemArticulations::kSforzato] = 1;
  record.bytes[CStemArticulations::kUpperAccidental] = 128;
  record.bytes[CStemArticulations::kStaccato] = 0xFF;
  stem->SetArticulations(record);
  stem->SetStemProperty5(0);
  stem->SetStoredLength(-1500);
  // A stem outside a bar has no id counter: the note gets an id by hand (id 0 names nothing).
  CreateNoteUndoable(nullptr, stem, 0x88002)->SetObjectId(6);
  RuzStreamWriter writer;
  stem->WriteRecord(writer, false);
  auto objects = ReadAll(writer, RuzObjectTable::Global());
  // The note is written as a record of its own after its stem, so two objects come back. They
  // belong together only once ResolveAll has matched the ids.
  ASSERT_EQ(objects.size(), 2u);
  ResolveAll(objects);
  auto* back = static_cast<CStemChunk*>(objects.front());
  EXPECT_EQ(back->GetArticulations(), stem->GetArticulations());
  EXPECT_EQ(back->GetStoredStemLength(), -1500);
  EXPECT_EQ(back->GetNotes().size(), 1u);
  EXPECT_EQ(back->GetStemProperty5(), 0);
  delete back;  // owns the note read with it

  // Older versions: no sforzato byte (512), no ornament accidentals (516), no half-beam byte (518).
  struct Case {
    uint16_t version;
    bool sforzato, ornaments, halfBeam;
  } cases[] = {{512, false, false, false}, {516, true, false, false}, {518, true, true, false}};
  // Each old record is put together by hand, since the writer produces the current layout only.
  // Optional bytes are left out just as the version did, and everything after them moves forward.
  for (const Case& c : cases) {
    RuzStreamWriter w;
    w.WriteU32(CStemChunk::kTag);
    w.WriteU16(0);  // patched below
    w.WriteU32(11);
    CDurationChunk& base = *stem;
    // The qualified call writes the part of the base class alone. An ordinary virtual call would
    // add the stem's own fields in their current layout.
    base.CDurationChunk::WriteBody(w, false);
    for (int i = 0; i <= 8; ++i) w.WriteU8(0);
    if (c.sforzato) w.WriteU8(1);
    w.WriteU8(25);
    w.WriteU8(50);
    w.WriteU8(30);
    if (c.ornaments) {
      w.WriteU8(128);
      w.WriteU8(32);
    }
    w.WriteI32(1792);
    if (c.halfBeam) w.WriteU8(1);
    w.WriteU16(0);
    w.WriteU16(0);
    std::vector<uint8_t> bytes(w.Data(), w.Data() + w.Length());
    bytes[4] = 0;
    // The length is known only when the record is complete, so it is filled in afterwards: high
    // byte 0, low byte the full size with the header.
    bytes[5] = static_cast<uint8_t>(bytes.size());
    RuzStreamWriter fixed;
    fixed.WriteRaw(bytes.data(), bytes.size());
    auto read = ReadAll(fixed, RuzObjectTable::Global(), c.version);
    ASSERT_EQ(read.size(), 1u) << c.version;
    auto* s = static_cast<CStemChunk*>(read.front());
    const auto& a = s->GetArticulations();
    EXPECT_EQ(a.bytes[CStemArticulations::kSforzato], c.sforzato ? 1 : 0) << c.version;
    EXPECT_EQ(a.bytes[CStemArticulations::kUpperAccidental], c.ornaments ? 128 : 0) << c.version;
    // This value and the length below come after the optional bytes. A reader that expected a
    // sforzato byte in version 512 would take the 25 for it and shift all that follows.
    EXPECT_EQ(a.bytes[CStemArticulations::kAccentPercent], 25);
    EXPECT_EQ(s->GetStoredStemLength(), 1792);
    delete s;
  }
  delete stem;
}

TEST(NoteEdits, AccidentalRectangleMarksAndFermata) {
  Staff staff;
  CStemChunk* stem = staff.Chord(0, 1000, {0x88001, 0x88004});
  Note(stem)->SetAccidentalUndoable(nullptr, 128);
  // The flag 0x100 picks the accidental as the part to delete. The note itself stays, and so do
  // both heads of the chord.
  EXPECT_TRUE(Note(stem)->DeleteUndoable(nullptr, 0x100));
  EXPECT_EQ(stem->GetNotes().size(), 2u);
  EXPECT_EQ(Note(stem)->GetAccidental(), 0);

  stem->SetArticulationUndoable(nullptr, 1, true);   // staccato above
  stem->SetArticulationUndoable(nullptr, 2, false);  // tenuto below
  stem->SetArticulationUndoable(nullptr, 9, true);   // down bow
  stem->SetArticulationUndoable(nullptr, 12, true);  // sforzato
  EXPECT_TRUE(stem->GetArticulations().HasMarksAbove());
  EXPECT_EQ(stem->GetToolIdFor(CStemChunk::kMarksBelow), 16435);
  // Deleting the marks on one side clears staccato, bowing and sforzato together, but must leave
  // the tenuto on the other side and the notes alone.
  EXPECT_TRUE(stem->DeleteUndoable(nullptr, CStemChunk::kMarksAbove));
  const auto& a = stem->GetArticulations();
  EXPECT_EQ(a.bytes[CStemArticulations::kStaccato], 0);
  EXPECT_EQ(a.bytes[CStemArticulations::kBowing], 0);
  EXPECT_EQ(a.bytes[CStemArticulations::kSforzato], 0);
  EXPECT_EQ(a.bytes[CStemArticulations::kTenuto], 1);
  EXPECT_EQ(stem->GetNotes().size(), 2u);

  CVerticalEventChunk* event = stem->GetVerticalEvent();
  CRestChunk* rest = CreateRestUndoable(nullptr, event, 1, 4);
  ASSERT_NE(rest, nullptr);
  // As with the marks of a stem, a negative value puts the fermata above, so deleting the marks
  // above removes it while the rest stays in its voice.
  rest->SetFermata(-1);
  EXPECT_TRUE(rest->DeleteUndoable(nullptr, CStemChunk::kMarksAbove));
  EXPECT_EQ(rest->GetFermata(), 0);
  EXPECT_EQ(event->GetVoiceChunk(1), rest);

  rest->SetPositionWord(0x88006);
  rest->MovePositionUndoable(nullptr, -3);
  EXPECT_EQ(rest->GetPositionWord(), 0x88003u);
  CRestChunk above(50, 4);
  // Moving by steps must leave the staff bits as they are: 0x208004 moved by 2 becomes 0x208006,
  // still on the staff above.
  above.SetPositionWord(0x208004);
  above.MovePositionUndoable(nullptr, 2);
  EXPECT_EQ(above.GetPositionWord(), 0x208006u);
}

TEST(NoteEdits, SplitChordAndPasteIntoTheTopStaff) {
  Staff staff;
  CStemChunk* three = staff.Chord(0, 1000, {0x88000, 0x88002, 0x88004});
  // Three notes are refused and four are split in half: the lower two go to a new stem in the next
  // voice with its stem down, while the upper two stay on the old stem, which points up.
  EXPECT_FALSE(three->SplitChordUndoable(nullptr));
  CStemChunk* four = staff.Chord(0, 2000, {0x88000, 0x88002, 0x88004, 0x88006});
  ASSERT_TRUE(four->SplitChordUndoable(nullptr));
  CVerticalEventChunk* event = four->GetVerticalEvent();
  auto* lower = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(1));
  ASSERT_NE(lower, nullptr);
  EXPECT_TRUE(lower->IsStemDown());
  EXPECT_FALSE(four->IsStemDown());
  ASSERT_EQ(lower->GetNotes().size(), 2u);
  EXPECT_EQ(Note(lower, 1)->GetPitchWord(), 0x88002u);
  EXPECT_EQ(Note(four, 0)->GetPitchWord(), 0x88004u);

  CStemChunk* full = staff.Chord(0, 3000, {0x88000, 0x88002, 0x88004, 0x88006});
  // Rests fill the other three voices, so there is no slot left for the lower half and the split
  // has to be refused.
  for (int32_t slot = 1; slot < 4; ++slot) CreateRestUndoable(nullptr, full->GetVerticalEvent(), slot, 4);
  EXPECT_FALSE(full->SplitChordUndoable(nullptr));

  // The note was written on the staff above, which does not exist when the target is the top
  // staff. The copy drops to the stem's own staff and keeps its step: 0x208003 becomes 0x88003.
  CNoteChunk fromAbove(70, 0x208003);
  CStemChunk* target = staff.Chord(0, 4000, {});
  CNoteChunk* pasted = fromAbove.CopyTo(target, nullptr, 0);
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->GetPitchWord(), 0x88003u);
}

// Ornaments exclude each other. Setting the mordent clears the turn, the inverted mordent and the
// small accidentals that belonged to them.
TEST(StemArticulations, OrnamentsGroupsAndToolIds) {
  CStemChunk stem(1, 6, 2);
  CStemArticulations r = stem.GetArticulations();
  r.bytes[CStemArticulations::kTurn] = 0xFF;
  r.bytes[CStemArticulations::kInvertedMordent] = 1;
  r.bytes[CStemArticulations::kUpperAccidental] = 128;
  r.bytes[CStemArticulations::kLowerAccidental] = 32;
  stem.SetArticulations(r);
  stem.SetArticulationUndoable(nullptr, 14, true);
  const auto& a = stem.GetArticulations();
  EXPECT_EQ(a.Mark(CStemArticulations::kMordent), -1);
  EXPECT_EQ(a.bytes[CStemArticulations::kTurn], 0);
  EXPECT_EQ(a.bytes[CStemArticulations::kInvertedMordent], 0);
  EXPECT_EQ(a.bytes[CStemArticulations::kUpperAccidental], 0);
  EXPECT_EQ(a.bytes[CStemArticulations::kLowerAccidental], 0);

  CStemArticulations all;
  all.Reset();
  for (int32_t b : {0, 1, 2, 3, 4, 5, 6}) all.bytes[size_t(b)] = 1;
  all.bytes[CStemArticulations::kTremolo] = 2;
  all.bytes[CStemArticulations::kSforzato] = 1;
  using K = ArticulationGroupKind;
  // Groups come in a fixed order that does not follow the byte order. Sforzato stands third, and
  // changing its byte from 1 to 2 swaps the kind in that same place.
  EXPECT_EQ(ArticulationGroupsOf(all), (std::vector<K>{K::kAccent, K::kSoftAccent, K::kSforzato, K::kStaccato,
                                                       K::kTenuto, K::kMordentUpper, K::kMordentLower, K::kTremolo,
                                                       K::kTurn}));
  all.bytes[CStemArticulations::kSforzato] = 2;
  EXPECT_EQ(ArticulationGroupsOf(all)[2], K::kSforzando);

  EXPECT_EQ(stem.GetToolId(), 16405);
  EXPECT_EQ(stem.GetAttributeToolId3(nullptr), 0);  // a mordent hides the dots' tool
  // A rest reports its dots through its first attribute tool and a stem through its third, but two
  // dots give the same tool id in both cases.
  CRestChunk rest(2, 3, 2);
  EXPECT_EQ(rest.GetToolId(), 16424);
  EXPECT_EQ(rest.GetAttributeToolId1(nullptr), 16433);
  CStemChunk plain(3, 4, 2);
  EXPECT_EQ(plain.GetAttributeToolId3(nullptr), 16433);

  CStemArticulations bow;
  bow.Reset();
  // As a signed byte 255 is -1, so the bow mark lies above and there is no tool to report for the
  // side below.
  bow.bytes[CStemArticulations::kBowing] = 255;
  CStemChunk bowed(4, 4);
  bowed.SetArticulations(bow);
  EXPECT_TRUE(bowed.GetArticulations().HasMarksAbove());
  EXPECT_EQ(bowed.GetToolIdFor(CStemChunk::kMarksBelow), 0);
  EXPECT_EQ(bowed.GetToolIdFor(CStemChunk::kMarksAbove), 16549);
}

TEST(StemArticulations, FirstStemOfABeam) {
  struct Beam : IDurationBeam {
    // Keeps the first chunk that joins, which makes the order of the two SetBeam calls below
    // decide who is first in the beam and so which tool id each stem reports.
    void AddMember(CDurationChunk* c) override {
      if (!first) first = c;
    }
    CDurationChunk* GetFirstMember() const override { return first; }
    void ChangeVoice(CUndoTransaction*, int32_t) override {}
    void SetPermanentVoiceUndoable(CUndoTransaction*, int32_t) override {}
    CDurationChunk* first = nullptr;
  } beam;
  CStemChunk a(1, 5), b(2, 5);
  a.SetBeam(&beam);
  b.SetBeam(&beam);
  EXPECT_EQ(a.GetAttributeToolId1(nullptr), 16410);
  EXPECT_EQ(b.GetAttributeToolId1(nullptr), 16412);
  a.SetBeam(nullptr);
  b.SetBeam(nullptr);
}

// The coordinates lie close to the top of the signed 16-bit range. A point inside the head gives
// distance 0, and a search that finds nothing returns null with the distance set to 0x7FFFFFFF.
TEST(NoteGeometry, NearestNoteDistancesDoNotOverflow) {
  CStemChunk stem(1, 4);
  auto* note = static_cast<CNoteChunk*>(stem.CreateNote(2));
  note->SetPageRect(0, 30000, 30000, 30020, 30016);
  int64_t distance = 0;
  EXPECT_EQ(stem.FindNearestNote(30010, 30008, 0, 0, &distance), note);
  EXPECT_EQ(distance, 0);
  EXPECT_EQ(stem.FindNearestNote(32767, 32767, 1, 0, &distance), nullptr);
  EXPECT_EQ(distance, 0x7FFFFFFF);
}

TEST(StemHandles, WholeNotesAndBeamedStemsHaveNoStemEnd) {
  CHandlePool pool;  // outlives the chunks that hold its handles
  Staff staff;
  CStemChunk* whole = staff.Chord(0, 1000, {0x88004}, 2);
  CStemChunk* quarter = staff.Chord(0, 2000, {0x88004}, 4);
  CHitRect rect;
  rect.value = 50;
  std::vector<int32_t> handles;
  // A whole note has no stem end to drag, so it adds nothing. The quarter adds one handle at the
  // tip of its stem, 1792 above the note.
  whole->AddHandles(pool, handles, rect);
  EXPECT_TRUE(handles.empty());
  quarter->AddHandles(pool, handles, rect);
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(pool.Get(handles[0])->kind, 5);
  EXPECT_EQ(pool.Get(handles[0])->y, 0x88004 * 256 + 1792);
  // Dragging the end between the notes keeps the length; beyond them sets a new one.
  CEditHandle& handle = *pool.Get(handles[0]);
  quarter->DragEdit(handle, 50, 0x88004 * 256, nullptr);
  EXPECT_EQ(quarter->GetStoredStemLength(), 1792);
  // The end is dragged to step -4 while the note sits on step 4, so the new length is 8 steps
  // downward and the stem turns over.
  quarter->DragEdit(handle, 50, 0x87FFC * 256, nullptr);
  EXPECT_EQ(quarter->GetStoredStemLength(), -8 * 256);
  EXPECT_TRUE(quarter->IsStemDown());
}

TEST(NoteRecords, ANoteIsTakenOnlyByTheStemItsRecordNames) {
  RegisterEventChunkClasses();
  auto* a = new CStemChunk(10, 4);
  auto* b = new CStemChunk(11, 4);
  CreateNoteUndoable(nullptr, a, 0x88002);
  Note(a)->SetObjectId(20);
  RuzStreamWriter writer;
  a->WriteRecord(writer, false);
  b->WriteRecord(writer, false);
  auto objects = ReadAll(writer, RuzObjectTable::Global());
  ASSERT_EQ(objects.size(), 3u);
  auto it = objects.begin();
  auto* ra = static_cast<CStemChunk*>(*it++);
  CScoreObject* note = *it++;
  auto* rb = static_cast<CStemChunk*>(*it++);
  rb->LinkIds()[2].push_back(20);  // a damaged file: the second stem lists the note too
  // The stem with the false claim is resolved first. If it simply took whatever its list names, it
  // would get the note before the rightful stem had its turn.
  ResolveAll({rb, note, ra});
  EXPECT_EQ(ra->GetNotes().size(), 1u);
  EXPECT_TRUE(rb->GetNotes().empty());
  // This frees the note as well, because the stem that holds it owns it. The note must not be
  // deleted separately.
  delete ra;
  delete rb;
  delete a;
  delete b;
}

namespace {
// Notes down which articulation groups a stem asks for, and in which order, without building any.
// It puts itself in as the program-wide bridge when constructed and takes itself out when
// destroyed, so no later test can call into a dead object.
class RecordingBridge : public IChunkMidiBridge {
 public:
  RecordingBridge() { SetChunkMidiBridge(this); }
  ~RecordingBridge() override { SetChunkMidiBridge(nullptr); }
  void AttachChunk(CMeasureChunk&, CMidiMeasure&) override {}
  void DetachChunk(CMeasureChunk&, CMidiMeasure&, bool) override {}
  void QueueUpdate(CMidiMeasure&) override {}
  IChunkNoteGroup* CreateFermataGroup(CDurationChunk&, CMidiMeasure&) override { return nullptr; }
  IChunkNoteGroup* CreateVelocityGroup(CDurationChunk&) override { return nullptr; }
  IChunkNoteGroup* CreateArticulationGroup(CDurationChunk&, int32_t kind) override {
    kinds.push_back(kind);
    return nullptr;
  }
  std::vector<int32_t> kinds;
};
}  // namespace

TEST(StemArticulations, GroupsAreAskedForInTableOrder) {
  // Declared before the stem, so it is in place for every change to the stem and is destroyed
  // after it.
  RecordingBridge bridge;
  CStemChunk stem(1, 4);
  CStemArticulations r = stem.GetArticulations();
  r.bytes[CStemArticulations::kTurn] = 1;
  r.bytes[CStemArticulations::kStaccato] = 0xFF;
  r.bytes[CStemArticulations::kAccent] = 1;
  r.bytes[CStemArticulations::kSforzato] = 2;
  stem.SetArticulations(r);
  // The marks were set as turn, staccato, accent, sforzato, yet the requests follow the table:
  // accent is 1, the sforzato byte of 2 gives 4, staccato is 5 and turn is 10.
  EXPECT_EQ(bridge.kinds, (std::vector<int32_t>{1, 4, 5, 10}));
}

TEST(EventLayout, AccidentalsOfASecondStackLeftward) {
  Staff staff;
  CStemChunk* stem = staff.Chord(0, 1000, {0x88002, 0x88003});
  Note(stem, 0)->SetAccidentalRaw(128);
  Note(stem, 1)->SetAccidentalRaw(128);
  // The raw setters above only store the codes; the columns of the accidentals are worked out
  // here.
  stem->GetVerticalEvent()->Relayout();
  const int32_t a = Note(stem, 0)->GetAccidentalOffset(), b = Note(stem, 1)->GetAccidentalOffset();
  // Two sharps one step apart would overlap in one column, so they get different offsets, and at
  // least one of them moves to the left, which is negative.
  EXPECT_NE(a, b);
  EXPECT_LT(std::min(a, b), 0);
}

TEST(EventLayout, TwoVoicesSideBySide) {
  Staff staff;
  CStemChunk* upper = staff.Chord(0, 1000, {0x88004}, 4, 0);
  CStemChunk* lower = staff.Chord(0, 1000, {0x88003}, 4, 1);
  DoSetStemHeight(lower, -1792);
  upper->GetVerticalEvent()->Relayout();
  // A second between the voices: one of them moves right.
  EXPECT_NE(upper->GetHorizontalOffset(), lower->GetHorizontalOffset());
}

// Large chords (more notes than a stem's view holds in place) in up to three voices, with
// seconds and accidentals: the event places them as the plain placement does through the same
// views.
TEST(EventLayout, LargeChordsInSeveralVoicesArePlacedAsThePlainPlacementPlacesThem) {
  // A height of 0 leaves the stem as it was created. The accidentals run parallel to the steps,
  // one code for each note.
  struct Voice {
    int32_t slot, code, height;
    std::vector<int32_t> steps, accidentals;  // steps above the bottom line; accidental codes by note
  };
  const std::vector<std::vector<Voice>> cases = {
      {{0, 4, 0, {0, 1, 2, 4, 5, 7, 8, 9, 11, 12, 13, 15}, {128, 32, 0, 8, 128, 192, 0, 36, 32, 128, 52, 8}}},
      {{0, 4, 0, {4, 5, 6, 8, 9, 10, 12, 14, 15, 16}, {32, 0, 128, 8, 0, 32, 128, 0, 48, 32}},
       {1, 4, -1792, {-3, -2, 0, 1, 2, 3, 4, 5, 7}, {128, 128, 0, 32, 8, 0, 128, 32, 196}}},
      {{0, 3, 0, {2, 3, 4, 6, 7, 8, 9, 11, 12}, {0, 32, 0, 128, 0, 0, 8, 0, 32}},
       {1, 3, -1792, {-4, -2, -1, 0, 2, 3, 5, 6, 7}, {32, 0, 128, 0, 0, 32, 0, 8, 0}},
       {2, 5, 0, {10, 11, 13, 14, 15, 16, 17, 18, 20}, {128, 0, 32, 32, 0, 128, 8, 0, 12}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Staff staff;
    std::vector<CStemChunk*> stems;
    for (const Voice& v : cases[i]) {
      std::vector<uint32_t> words;
      for (int32_t step : v.steps) words.push_back(static_cast<uint32_t>(0x88000 + step));
      CStemChunk* stem = staff.Chord(0, 1000, {}, v.code, v.slot);
      for (uint32_t word : words) CreateNoteUndoable(nullptr, stem, word);
      // Chord refreshed the staff while the stem was still empty, so the notes added since need
      // another pass.
      staff.Refresh();
      if (v.height) DoSetStemHeight(stem, v.height);
      stems.push_back(stem);
    }
    for (size_t k = 0; k < stems.size(); ++k) {
      const std::vector<int32_t>& codes = cases[i][k].accidentals;
      for (CNoteChunk* note : stems[k]->GetNotes()) {
        const int32_t step = static_cast<int32_t>(note->GetPitchWord()) - 0x88000;
        const auto& steps = cases[i][k].steps;
        // The code is found by the note's step and not by its index, so it reaches the right note
        // whatever order the stem keeps its notes in.
        note->SetAccidentalRaw(codes[size_t(std::find(steps.begin(), steps.end(), step) - steps.begin())]);
      }
    }
    CVerticalEventChunk* event = stems.front()->GetVerticalEvent();
    // Fills in values that a layout would not leave behind. Without this before each run, the
    // second placement could pass simply by keeping the results of the first.
    auto scramble = [&] {
      for (CStemChunk* stem : stems) {
        stem->SetHorizontalOffset(7);
        for (CNoteChunk* note : stem->GetNotes()) note->SetAccidentalOffset(-77);
      }
    };
    // Writes all offsets into one string, so that a single comparison covers every voice and a
    // failure shows the complete placement.
    auto placement = [&] {
      std::string out;
      for (CStemChunk* stem : stems) {
        out += "|" + std::to_string(stem->GetHorizontalOffset()) + ":";
        for (CNoteChunk* note : stem->GetNotes()) out += " " + std::to_string(note->GetAccidentalOffset());
      }
      return out;
    };
    scramble();
    event->Relayout();
    const std::string got = placement();
    scramble();
    score_model::SkylineEventView view(*event);
    cant::render::testing::ReferenceSkyline(view).Run();
    EXPECT_EQ(got, placement()) << "case " << i;
    EXPECT_NE(got.find("-77"), got.npos) << "case " << i;  // notes without an accidental keep theirs
  }
}

// The direct calls take a plain slot number. Slot 7 is out of range and falls back to the first
// free voice, which is 1 because the stem holds 0; a valid slot that is taken gives null and
// changes nothing.
TEST(DurationDirect, InsertMoveVoiceParamsAndDelete) {
  Staff staff;
  CStemChunk* stem = staff.Chord(0, 1000, {0x88004});
  CVerticalEventChunk* event = stem->GetVerticalEvent();
  CDurationChunk* rest = DoInsertDurationChunk(event, 7, CRestChunk::kTag, 5, 30);  // slot out of range: first free
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->GetVoice(), 1);
  EXPECT_EQ(DoInsertDurationChunk(event, 0, CRestChunk::kTag, 5, 31), nullptr);  // slot taken
  DoSetDurationChunkVoice(rest, 3);
  EXPECT_EQ(event->GetVoiceChunk(3), rest);
  EXPECT_EQ(event->GetVoiceChunk(1), nullptr);
  DoSetStemParam(stem, CDurationChunk::kDots, 2);
  EXPECT_EQ(stem->GetDots(), 2);
  DoSetStemParam(stem, 7, 45);  // tenuto percentage
  EXPECT_EQ(stem->GetArticulations().bytes[CStemArticulations::kTenutoPercent], 45);
  // The call works for a rest as well as for a stem, and the other voice of the event stays.
  EXPECT_TRUE(DoDeleteStem(rest));
  EXPECT_EQ(event->CountVoices(), 1);
  CNoteChunk* note = Note(stem);
  DoSetNoteParam(note, CNoteBaseChunk::kVelocity, 100);
  EXPECT_EQ(note->GetVelocity(), 100);
  EXPECT_EQ(event->GetAverageNoteVelocity(), 100);
  EXPECT_TRUE(DoDeleteNote(note));
  EXPECT_TRUE(stem->GetNotes().empty());
}

TEST(EventPaste, VoicesAndNotesAreCopiedAndNearEventsMerge) {
  Staff staff(CClefChunk::kTreble, 2);
  // The resident event sits at 1040 in bar 1, only 40 from the position of the copied event and so
  // inside this gap of 100.
  staff.measures[1]->minGap = 100;
  CStemChunk* stem = staff.Chord(0, 1000, {0x88000, 0x88004}, 5);
  stem->SetDots(1);
  DoSetStemHeight(stem, -1500);
  CVerticalEventChunk* event = stem->GetVerticalEvent();
  CRestChunk* rest = CreateRestUndoable(nullptr, event, 1, 4);
  rest->SetPositionWord(0x88006);
  CStemChunk* resident = staff.Chord(1, 1000 + 40, {0x88008}, 4);

  // The bar passed in is bar 0, but with 32768 as the last argument the copy ends up in bar 1, as
  // the comparison with the resident's event shows.
  auto* copy = dynamic_cast<CVerticalEventChunk*>(event->CopyTo(staff.measures[0].get(), nullptr, nullptr, 0, 32768));
  ASSERT_NE(copy, nullptr);
  // Within the minimum gap of the resident event: the copy's voices join it.
  EXPECT_EQ(copy, resident->GetVerticalEvent());
  // Two copied voices and the resident make three. The resident already holds slot 0, so the
  // copied stem has moved to another slot, and the loop below has to look through all four.
  EXPECT_EQ(copy->CountVoices(), 3);
  CStemChunk* pasted = nullptr;
  CRestChunk* pastedRest = nullptr;
  for (int32_t slot = 0; slot < 4; ++slot) {
    if (auto* s = dynamic_cast<CStemChunk*>(copy->GetVoiceChunk(slot)); s && s != resident) pasted = s;
    if (auto* r = dynamic_cast<CRestChunk*>(copy->GetVoiceChunk(slot))) pastedRest = r;
  }
  ASSERT_NE(pasted, nullptr);
  ASSERT_NE(pastedRest, nullptr);
  EXPECT_EQ(pasted->GetDots(), 1);
  EXPECT_EQ(pasted->GetStoredStemLength(), -1500);
  ASSERT_EQ(pasted->GetNotes().size(), 2u);
  EXPECT_EQ(Note(pasted, 1)->GetPitchWord(), 0x88004u);
  EXPECT_EQ(pastedRest->GetPositionWord(), 0x88006u);
  int events = 0;
  for (CMeasureChunk* c : staff.measures[1]->chunks) events += c->GetTag() == CVerticalEventChunk::kTag;
  // The merge must not leave a second, empty event behind in the bar.
  EXPECT_EQ(events, 1);
}

TEST(StemRecords, DamagedLengthsAreKeptInRange) {
  CStemChunk stem(1, 4);
  // Lengths are added to positions in 32 bits. The highest position here is 0x2080FF * 256, about
  // 545 million, so adding INT32_MAX to it would overflow; the stored length is therefore limited
  // in both directions.
  stem.SetStoredLength(INT32_MAX);
  EXPECT_EQ(stem.GetStoredStemLength(), CStemChunk::kMaxLength);
  CreateNoteUndoable(nullptr, &stem, 0x2080FF);
  EXPECT_EQ(stem.GetUpperY(false), 0x2080FF * 256 + CStemChunk::kMaxLength);
  stem.SetStoredLength(INT32_MIN);
  EXPECT_EQ(stem.GetStoredStemLength(), -CStemChunk::kMaxLength);
}

// Raising the first F4 to 66 writes a sharp that would also raise the F4 after it. That neighbour
// gets a natural (code 8) and stays at 65, while the G4 on another step needs no accidental.
TEST(NoteMidiUpdate, ChangedNoteMovesAndItsNeighboursKeepTheirSound) {
  Staff staff;
  CNoteChunk* first = Note(staff.Chord(0, 1000, {0x88001}));   // F4
  CNoteChunk* second = Note(staff.Chord(0, 2000, {0x88001}));  // F4
  CNoteChunk* third = Note(staff.Chord(0, 3000, {0x88002}));   // G4
  first->UpdateMidiNote(66, nullptr);
  EXPECT_EQ(first->GetMidiKey(false), 66);
  EXPECT_EQ(first->GetAccidental(), 128);
  EXPECT_EQ(second->GetMidiKey(false), 65);
  EXPECT_EQ(second->GetAccidental(), 8);
  EXPECT_EQ(third->GetMidiKey(false), 67);
  EXPECT_EQ(first->GetStoredMidiKey(), 66);
}

TEST(CrossStaffNotes, ReadTheClefAndAccidentalsOfTheirStaff) {
  Staff upper;                      // treble
  Staff lower(CClefChunk::kBass);   // bass
  // The staves must know each other before the crossing note is added, since its event then has to
  // be represented in the measure above.
  lower.measures[0]->above = upper.measures[0].get();
  upper.measures[0]->below = lower.measures[0].get();
  CStemChunk* stem = lower.Chord(0, 1000, {0x88004});  // D3 on the bass staff
  CreateNoteUndoable(nullptr, stem, 0x208001);            // F4 written on the staff above
  CNoteChunk* crossing = Note(stem, 1);
  ASSERT_EQ(crossing->GetPitchWord(), 0x208001u);
  CVerticalEventChunk* event = stem->GetVerticalEvent();
  CVisitingVe* visitor = event->FindVisitingEvent(CNoteChunk::kStaffAbove);
  ASSERT_NE(visitor, nullptr);
  EXPECT_EQ(visitor->GetMeasure(), static_cast<IChunkMeasure*>(upper.measures[0].get()));
  EXPECT_EQ(visitor->GetPosition(), 1000);
  // The crossing note takes its clef from the staff it is written on, so it is the pass over the
  // upper staff that gives it its pitch. On the bass staff, the same step would be a different
  // note.
  upper.Refresh();
  EXPECT_EQ(crossing->GetMidiKey(false), 65);
  EXPECT_EQ(Note(stem, 0)->GetMidiKey(false), 50);

  // Its sharp raises a later F of the upper staff, not of the lower one.
  crossing->SetAccidentalRaw(128);
  upper.Refresh();
  lower.Refresh();
  CNoteChunk* laterUpper = Note(upper.Chord(0, 2000, {0x88001}));
  CNoteChunk* laterLower = Note(lower.Chord(0, 2000, {0x8800D}));  // F4 above the bass staff
  EXPECT_EQ(crossing->GetMidiKey(false), 66);
  EXPECT_EQ(laterUpper->GetMidiKey(false), 66);
  EXPECT_EQ(laterLower->GetMidiKey(false), 65);

  // The stand-in follows its event and goes with it.
  event->SetPositionRaw(1500);
  EXPECT_EQ(visitor->GetPosition(), 1500);
  // Taken while the visiting event is still in the upper measure, so the count must fall by
  // exactly one when its event goes.
  size_t before = upper.measures[0]->chunks.size();
  DoDeleteStem(stem);
  event->DetachFromMeasure(lower.measures[0].get(), true, nullptr);
  EXPECT_EQ(upper.measures[0]->chunks.size(), before - 1);
  // The staves are locals and the lower one is destroyed first. Cutting the links keeps either
  // measure from reaching a neighbour that is gone.
  lower.measures[0]->above = nullptr;
  upper.measures[0]->below = nullptr;
}

// A note reads the alteration in force after its whole event: an accidental on another
// voice of the event (before or after it in the walk) counts, and what it reads is what it
// would look up for itself.
TEST(NoteContext, AlterationsReadTheStateAfterTheWholeEvent) {
  struct Case {
    const char* what;
    int32_t earlier;    // accidental of an F4 earlier in the bar (0: none)
    int32_t voice0;     // accidental of voice 0's F4
    int32_t voice1;     // accidental of voice 1's F4
    int32_t expected;   // both notes' alteration
  };
  // Voices are walked in slot order and the last accidental wins for both notes. With a flat in
  // voice 0 and a sharp in voice 1, even the note that carries the flat reads 1.
  for (const Case& c : {Case{"sharp in the later voice", 0, 0, 128, 1}, Case{"sharp in the earlier voice", 0, 128, 0, 1},
                        Case{"natural after an earlier sharp", 128, 0, 8, 0}, Case{"flat and sharp: the last wins", 0, 32, 128, 1},
                        Case{"no accidental", 0, 0, 0, 0}, Case{"earlier sharp only", 128, 0, 0, 1}}) {
    SCOPED_TRACE(c.what);
    Staff staff;
    CNoteChunk* earlier = Note(staff.Chord(0, 500, {0x88001}));
    CNoteChunk* first = Note(staff.Chord(0, 1000, {0x88001}, 4, 0));
    CNoteChunk* second = Note(staff.Chord(0, 1000, {0x88001}, 4, 1));
    ASSERT_EQ(first->GetVerticalEvent(), second->GetVerticalEvent());
    earlier->SetAccidentalRaw(c.earlier);
    first->SetAccidentalRaw(c.voice0);
    second->SetAccidentalRaw(c.voice1);
    staff.Refresh();
    for (CNoteChunk* note : {first, second}) {
      EXPECT_EQ(note->GetAlterationInForce(), c.expected);
      // The first check reads what the pass over the bar handed out. This call makes the note look
      // up the same value on its own, and the two ways have to agree.
      note->RefreshAlteration();
      EXPECT_EQ(note->GetAlterationInForce(), c.expected);
    }
  }
}

// The context pass hands each event's clef and accidental state to its notes: what they
// keep must be what each note would look up for itself, on the staff it is written on.
TEST(NoteContext, StepsAndAlterationsComeFromTheStaffTheNoteIsOn) {
  Staff upper;                     // treble
  Staff lower(CClefChunk::kBass);  // bass, treble from 1500 on
  lower.measures[0]->above = upper.measures[0].get();
  upper.measures[0]->below = lower.measures[0].get();
  CNoteChunk* upperSharp = Note(upper.Chord(0, 500, {0x88001}));  // F#4
  upperSharp->SetAccidentalRaw(128);
  CStemChunk* stem = lower.Chord(0, 1000, {0x88004});  // D3
  CreateNoteUndoable(nullptr, stem, 0x208001);           // F4 written on the staff above
  // The rest shares the event with the two notes, so the pass also meets a voice that has no notes
  // to update.
  CDurationChunk* rest = CreateRestUndoable(nullptr, stem->GetVerticalEvent(), 1, 4);
  ASSERT_NE(rest, nullptr);
  // From here on the lower staff reads in treble, so 0x88001 at 1800 and 2000 is F4, the same
  // pitch as on the upper staff.
  CClefChunk* midBar = DoInsertClef(lower.measures[0].get(), 1500, 77);
  midBar->SetKind(CClefChunk::kTreble);
  CNoteChunk* lowerSharp = Note(lower.Chord(0, 1800, {0x88001}));
  lowerSharp->SetAccidentalRaw(128);
  CNoteChunk* afterClef = Note(lower.Chord(0, 2000, {0x88001}));
  CNoteChunk* otherF = Note(lower.Chord(0, 2000, {0x88008}, 4, 1));  // F5, other octave
  upper.Refresh();
  lower.Refresh();
  CNoteChunk* own = Note(stem, 0);
  CNoteChunk* crossing = Note(stem, 1);
  ASSERT_EQ(crossing->GetPitchWord(), 0x208001u);

  // A separate bass staff supplies the expected step of D3, so the test does not rely on the
  // absolute numbering of steps. An octave is seven of them, hence f4 + 7 for the F5.
  Staff bassOnly(CClefChunk::kBass);
  const int32_t d3 = Note(bassOnly.Chord(0, 1000, {0x88004}))->GetDiatonicStep();
  const int32_t f4 = upperSharp->GetDiatonicStep();
  struct Case {
    const char* what;
    CNoteChunk* note;
    int32_t step;
    int32_t alteration;
  };
  for (const Case& c : {Case{"own staff, bass clef", own, d3, 0},
                        Case{"on the staff above, after its sharp", crossing, f4, 1},
                        Case{"after the clef change, after the bar's sharp", afterClef, f4, 1},
                        Case{"after the clef change, other octave", otherF, f4 + 7, 0},
                        Case{"the sharp itself", upperSharp, f4, 1}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.note->GetDiatonicStep(), c.step);
    EXPECT_EQ(c.note->GetAlterationInForce(), c.alteration);
    // Looking both up again through the note's event agrees.
    EXPECT_EQ(c.note->RefreshDiatonicStep(), c.step);
    c.note->RefreshAlteration();
    EXPECT_EQ(c.note->GetAlterationInForce(), c.alteration);
  }

  // An accidental carries through a tie across the bar line.
  Staff two(CClefChunk::kTreble, 2);
  CNoteChunk* first = Note(two.Chord(0, 1000, {0x88001}));
  CNoteChunk* tied = Note(two.Chord(1, 1000, {0x88001}));
  CNoteChunk* untied = Note(two.Chord(1, 2000, {0x88001}));
  // Only the first note of the second bar is tied. The other F4 in that bar shows that the sharp
  // goes to the tied note alone and does not hold for the bar.
  FakeTie tie(first, tied);
  first->SetAccidentalRaw(128);
  two.Refresh();
  EXPECT_EQ(tied->GetAlterationInForce(), 1);
  EXPECT_EQ(untied->GetAlterationInForce(), 0);

  // The stem with the crossing note is deleted while the two staves are still linked, and only
  // then are the links cut.
  DoDeleteStem(stem);
  lower.measures[0]->above = nullptr;
  upper.measures[0]->below = nullptr;
}
