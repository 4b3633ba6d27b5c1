/*
 * Checks clefs, key signatures and time signatures as lookup tables, as saved records and as
 * objects shared by bars or columns. Record tests write a chunk, or build its bytes by hand, then
 * register the event chunk classes and read the bytes back through the global object table. For
 * the sharing tests, fake measures and columns hold the link that a signature sets and clears, so
 * a test can see from both ends who owns what. Positions count from 0x8000, the bottom staff line,
 * and steps count seven to the octave with C as letter 0.
 */
#include <gtest/gtest.h>

#include "EventFakes.h"
#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "undo/ScoreOperationCatalogue.h"

using namespace fakes;

namespace {

// Writes one chunk, reads it back as a file of the given version and hands ownership to the
// caller. The result is null when nothing was read or the object is of another type, so callers
// must check it before use.
template <class T>
std::unique_ptr<T> RoundTrip(T& chunk, uint16_t version = 585) {
  RuzStreamWriter writer;
  chunk.WriteRecord(writer, false);
  EXPECT_FALSE(writer.Failed());
  // Has to come before the read, which builds objects from the global table. Many tests in the
  // same process call it again, so registering must bear repeating.
  RegisterEventChunkClasses();
  auto objects = ReadAll(writer, RuzObjectTable::Global(), version);
  EXPECT_EQ(objects.size(), 1u);
  if (objects.empty()) return nullptr;
  return std::unique_ptr<T>(dynamic_cast<T*>(objects.front()));
}

// A column that stores whatever signature link it is given, without owning it, and counts MIDI
// updates. The index is set by the test and decides where the column sorts among a signature's
// owners.
class FakeColumn : public IChunkBarColumn {
 public:
  explicit FakeColumn(int32_t index) : index(index) {}
  int32_t GetSystemIndex() const override { return index; }
  CTimeSignatureChunk* GetTimeSignature() const override { return signature; }
  void SetTimeSignatureLink(CTimeSignatureChunk* s) override { signature = s; }
  void UpdateMidiSystem() override { ++midiUpdates; }
  int32_t index;
  CTimeSignatureChunk* signature = nullptr;
  int midiUpdates = 0;
};

}  // namespace

TEST(ClefTables, BottomLineSteps) {
  // Step 37 is 5 * 7 + 2, the E of octave 5 in this count. The bass clef's 25 is 3 * 7 + 4, a G.
  EXPECT_EQ(ClefPositionToStep(CClefChunk::kTreble, 0x8000), 37);
  EXPECT_EQ(ClefPositionToStep(CClefChunk::kBass, 0x8000), 25);
  // Seven steps above the plain treble clef, which is one octave.
  EXPECT_EQ(ClefPositionToStep(CClefChunk::kTrebleOttavaAlta, 0x8000), 44);
  // Kinds outside 1..11 act as the treble clef.
  EXPECT_EQ(ClefPositionToStep(0, 0x8000), 37);
  EXPECT_EQ(ClefPositionToStep(200, 0x8000), 37);
  EXPECT_EQ(ClefReference(CClefChunk::kPercussion), 0);
}

TEST(ClefTables, StepToPositionInvertsPositionToStep) {
  // Only kinds 1 to 9 are run through the inverse. The step is split into letter and octave, so 37
  // goes in as letter 2, octave 5, and has to come back as 37.
  for (int32_t kind = 1; kind <= 9; ++kind)
    for (int32_t step = 0; step <= 76; ++step)
      ASSERT_EQ(ClefPositionToStep(kind, ClefStepToPosition(kind, step % 7, step / 7)), step) << kind << " " << step;
}

TEST(ClefTables, StringPitches) {
  const int32_t six[] = {52, 57, 62, 67, 71, 76};
  const int32_t four[] = {40, 45, 50, 55};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(DefaultStringPitch(6, i), six[i]);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(DefaultStringPitch(4, i), four[i]);
  // Strings are numbered from zero, so index 6 is one past the last of six and yields 0 instead of
  // a pitch.
  EXPECT_EQ(DefaultStringPitch(6, 6), 0);

  ContextMeasure measure(1);
  measure.lines = 6;
  auto* clef = new CClefChunk(5, CClefChunk::kTablature);
  clef->AttachToMeasure(&measure);
  // The clef has no pitches of its own yet, so the answer comes from the defaults for the
  // measure's six lines.
  EXPECT_EQ(clef->GetStringPitch(0), 52);
  clef->SetStringPitch(3, 64);
  // Setting string 3 first grows the list to four entries and fills the gap with zeros.
  EXPECT_EQ(clef->GetStringPitches(), (std::vector<int32_t>{0, 0, 0, 64}));
  EXPECT_EQ(clef->GetStringPitch(3), 64);
  EXPECT_EQ(clef->GetStringPitch(5), 76);  // past the clef's own entries
}

TEST(ClefMoves, NeverBelowOneUnlessAtZeroAndPasteAcrossBars) {
  ScoreOperationCatalogue::ClearForTests();
  RegisterEventChunkClasses();
  ContextMeasure first(1), second(2);
  first.next = &second;
  CClefChunk* clef = DoInsertClef(&first, 5000, 7);
  ASSERT_NE(clef, nullptr);
  // A clef that stands away from the bar start cannot be moved onto it: asking for 0 gives 1.
  // Position 0 is left to clefs inserted there, like the next one.
  clef->SetPositionUndoable(nullptr, 0);
  EXPECT_EQ(clef->GetPosition(), 1);

  CClefChunk* start = DoInsertClef(&first, 0, 8);
  DoSetClefType(start, CClefChunk::kBass);
  // 40000 lies beyond the first bar, so the copy goes into the next one at 40000 - 32768 = 7232
  // and keeps the bass kind.
  CMeasureChunk* pasted = start->CopyTo(&first, nullptr, nullptr, 0, 40000);
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->GetMeasure(), &second);
  EXPECT_EQ(pasted->GetPosition(), 7232);
  EXPECT_EQ(static_cast<CClefChunk*>(pasted)->GetKind(), CClefChunk::kBass);
  // The second bar has no successor to carry the overflow into, so no copy is made and the result
  // is null.
  EXPECT_EQ(start->CopyTo(&second, nullptr, nullptr, 0, 40000), nullptr);
}

TEST(ClefMoves, GapToNeighbouringEvents) {
  ContextMeasure measure(1);
  measure.minGap = 8;
  auto* clef = new CClefChunk(5);
  clef->SetPositionRaw(1000);
  clef->AttachToMeasure(&measure);
  auto* event = new CVerticalEventChunk(6);
  event->SetPositionRaw(2000);
  event->AttachToMeasure(&measure);
  int32_t limit = 0;
  // 1995 is too close to the event at 2000, and the refusal reports 1990 as the limit. The clef
  // itself is not moved by asking.
  EXPECT_FALSE(clef->CanSetPosition(1995, &limit));
  EXPECT_EQ(limit, 1990);
  EXPECT_TRUE(clef->CanSetPosition(1500, &limit));
}

TEST(ClefRecord, StringPitchesFromVersion585) {
  ContextMeasure measure(77);
  CClefChunk clef(5, CClefChunk::kTablature);
  clef.SetPositionRaw(0);
  clef.SetStringPitch(0, 40);
  clef.SetStringPitch(1, 45);
  clef.SetFirstLinkId(77);
  RuzStreamWriter writer;
  clef.WriteRecord(writer, false);
  // The body holds link id, position, kind, hidden flag, then a count byte and one byte per string
  // pitch.
  const uint8_t body[] = {0, 0, 0, 0, 0, 0, 0, 0, 11, 0, 2, 40, 45};
  ASSERT_EQ(writer.Length(), 10 + sizeof body);
  // The comparison starts after the ten header bytes and the four of the link id, because the
  // array has zeros where the record holds 77.
  EXPECT_EQ(0, memcmp(writer.Data() + 14, body + 4, sizeof body - 4));
  auto back = RoundTrip(clef);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetKind(), 11);
  EXPECT_EQ(back->GetStringPitches(), (std::vector<int32_t>{40, 45}));

  // A file of version 584 has no count byte: kind and hidden only.
  RuzStreamWriter old;
  old.WriteU32(CClefChunk::kTag);
  // The length covers the whole record: ten bytes of tag, length and id, then ten of body.
  old.WriteU16(10 + 10);
  old.WriteU32(6);
  old.WriteU32(77);
  old.WriteU32(0);
  old.WriteU8(2);
  old.WriteU8(1);
  RegisterEventChunkClasses();
  auto objects = ReadAll(old, RuzObjectTable::Global(), 584);
  ASSERT_EQ(objects.size(), 1u);
  auto* read = static_cast<CClefChunk*>(objects.front());
  EXPECT_EQ(read->GetKind(), 2);
  EXPECT_TRUE(read->IsHidden());
  EXPECT_TRUE(read->GetStringPitches().empty());
  delete read;
}

// Going from four sharps to two cancels the last two of the old key, so the range starts at index
// 2. When the kind of accidental changes, the whole old key is cancelled from index 0.
TEST(KeySignature, CancelsWidthsAndPositions) {
  CKeySignatureChunk before(1), after(2);
  before.SetKey(4, CKeySignatureChunk::kSharps, false);
  after.SetKey(2, CKeySignatureChunk::kSharps, false);
  after.SetPrevious(&before);
  before.SetNext(&after);
  EXPECT_EQ(after.GetCancelCount(), 2);
  int32_t first = -1, count = -1;
  after.GetCancelRange(&first, &count);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(count, 2);
  const int32_t* row = KeyAccidentalPositions(CClefChunk::kTreble, false);
  // The third and fourth sharps in treble are G and D, nine and six steps above the bottom line.
  EXPECT_EQ(row[first], 0x8009);
  EXPECT_EQ(row[first + 1], 0x8006);
  // Two cancelling signs and two sharps at 10 each, plus 5.
  EXPECT_EQ(after.GetWidth(10, true), 10 * 4 + 5);

  before.SetKey(3, CKeySignatureChunk::kFlats, false);
  EXPECT_EQ(after.GetCancelCount(), 3);
  after.GetCancelRange(&first, &count);
  EXPECT_EQ(first, 0);

  before.SetKey(2, CKeySignatureChunk::kSharps, false);
  // With the same key before it there is nothing to show, so the width is 0. Passing false
  // measures the two sharps anyway: 2 * 10 + 5.
  EXPECT_EQ(after.GetWidth(10, true), 0);
  EXPECT_EQ(after.GetWidth(10, false), 25);
  // Both keys live on the stack, so the links are cut before either one is destroyed and leaves
  // the other pointing at it.
  after.SetPrevious(nullptr);
  before.SetNext(nullptr);
}

TEST(KeySignature, NotDrawnOnPercussionOrTablatureStaves) {
  for (int32_t kind = 1; kind <= 11; ++kind)
    EXPECT_EQ(CKeySignatureChunk::IsDrawnUnderClef(kind), kind < 10) << kind;
  // Their accidental rows are all the bottom line.
  for (bool flats : {false, true})
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(KeyAccidentalPositions(CClefChunk::kTablature, flats)[i], 0x8000);
}

TEST(KeySignature, AccidentalMapTouchesOnlyTheKeysLetters) {
  CKeySignatureChunk key(1);
  key.SetKey(3, CKeySignatureChunk::kFlats, false);
  // The map has one entry per step, eleven octaves of seven letters. Three flats lower B, E and A,
  // letters 6, 2 and 5, in every octave.
  int32_t map[77] = {};
  key.ApplyToAccidentalMap(map);
  for (int32_t i = 0; i < 77; ++i) {
    const int32_t letter = i % 7;
    EXPECT_EQ(map[i], (letter == 6 || letter == 2 || letter == 5) ? -1 : 0) << i;
  }
  CKeySignatureChunk none(2);
  int32_t clean[77] = {};
  none.ApplyToAccidentalMap(clean);
  for (int32_t v : clean) EXPECT_EQ(v, 0);
}

TEST(KeySignature, ToolIds) {
  // Sharps map to 16482 plus the count and flats to 16489 plus the count, so three flats give
  // 16492. No accidentals give 16482 whatever the kind.
  struct Case {
    int32_t count, kind, tool;
  } cases[] = {{3, 0x20, 16492}, {0, 0x20, 16482}, {8, 0x80, 16482}, {1, 0x80, 16483},
               {7, 0x80, 16489}, {1, 0x20, 16490}, {7, 0x20, 16496}};
  for (const Case& c : cases) {
    CKeySignatureChunk key(1);
    key.SetKey(c.count, c.kind, false);
    // A count of 8 is held to seven, so that row expects the seven-sharp id and its own tool value
    // is not used.
    EXPECT_EQ(key.GetToolId(), c.count > 7 ? 16489 : c.tool) << c.count << " " << c.kind;
  }
}

TEST(KeySignature, RecordRoundTripAndLargeCountsReadAsSeven) {
  CKeySignatureChunk key(9);
  key.SetKey(5, CKeySignatureChunk::kSharps, true);
  key.SetHidden(true);
  auto back = RoundTrip(key);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetCount(), 5);
  EXPECT_EQ(back->GetAccidentalKind(), 0x80);
  EXPECT_TRUE(back->GetCourtesy());
  EXPECT_TRUE(back->IsHidden());

  RuzStreamWriter bad;
  bad.WriteU32(CKeySignatureChunk::kTag);
  bad.WriteU16(14);
  bad.WriteU32(3);
  bad.WriteU8(0x20);
  // Twelve accidentals cannot exist, and the count must be cut to seven on reading, before it is
  // used to walk the accidental rows.
  bad.WriteU8(12);
  bad.WriteU8(0);
  bad.WriteU8(0);
  RegisterEventChunkClasses();
  auto objects = ReadAll(bad, RuzObjectTable::Global());
  ASSERT_EQ(objects.size(), 1u);
  auto* read = static_cast<CKeySignatureChunk*>(objects.front());
  EXPECT_EQ(read->GetCount(), 7);
  int32_t map[77] = {};
  read->ApplyToAccidentalMap(map);
  EXPECT_EQ(map[3], -1);  // all seven flats, F the last
  delete read;
}

// Bars are ordered by column index, not by when they were added, so b at 2 comes before a at 5.
// Removing a bar returns true only when it was the last, and the key must not be used after that.
TEST(KeySignature, MeasuresKeepTheirLinkAndTheListSorted) {
  ContextMeasure a(1), b(2);
  a.columnIndex = 5;
  b.columnIndex = 2;
  auto* key = new CKeySignatureChunk(9);
  key->AddMeasure(&a);
  key->AddMeasure(&b);
  EXPECT_EQ(a.key, key);
  EXPECT_EQ(key->GetMeasures().front(), &b);
  EXPECT_TRUE(key->IsFirstOwner(&b));
  EXPECT_FALSE(key->RemoveMeasure(&b, true, nullptr));
  EXPECT_EQ(b.key, nullptr);
  CScoreObjectList removed;
  EXPECT_TRUE(key->RemoveMeasure(&a, true, &removed));  // gone with its last measure
  EXPECT_EQ(removed.size(), 1u);
  EXPECT_EQ(a.key, nullptr);
}

TEST(TimeSignature, DurationsAndSymbolForms) {
  // A quarter note lasts 43008, so 3/8 is 3 * 21504 = 64512. A denominator of 0 marks the symbol
  // forms, which read back as 4/4 or 2/2 but keep tool ids of their own.
  struct Case {
    int32_t n, d, bar, beat, readN, readD, tool;
  } cases[] = {{3, 8, 64512, 21504, 3, 8, 16480}, {4, 0, 172032, 43008, 4, 4, 16474},
               {2, 0, 172032, 86016, 2, 2, 16475}, {6, 8, 129024, 21504, 6, 8, 16481},
               {5, 4, 215040, 43008, 5, 4, 16497}, {2, 2, 172032, 86016, 2, 2, 16476}};
  for (const Case& c : cases) {
    CTimeSignatureChunk t(1);
    t.SetSignature(c.n, c.d, true);
    EXPECT_EQ(t.GetBarDuration(), c.bar) << c.n << "/" << c.d;
    EXPECT_EQ(t.GetBeatDuration(), c.beat) << c.n << "/" << c.d;
    int32_t n = 0, d = 0;
    t.GetSignature(&n, &d);
    EXPECT_EQ(n, c.readN);
    EXPECT_EQ(d, c.readD);
    EXPECT_EQ(t.GetToolId(), c.tool);
  }
}

TEST(TimeSignature, DamagedValuesReadAsFourFour) {
  // Zero and negative values would give a zero or negative bar length, or a division by zero, so
  // the reader replaces the whole signature and not just the bad half.
  for (auto [n, d] : {std::pair{0, 0}, std::pair{-3, 4}, std::pair{3, -8}}) {
    RuzStreamWriter w;
    w.WriteU32(CTimeSignatureChunk::kTag);
    w.WriteU16(20);
    w.WriteU32(3);
    w.WriteI32(n);
    w.WriteI32(d);
    w.WriteU8(1);
    w.WriteU8(0);
    RegisterEventChunkClasses();
    auto objects = ReadAll(w, RuzObjectTable::Global());
    ASSERT_EQ(objects.size(), 1u);
    auto* t = static_cast<CTimeSignatureChunk*>(objects.front());
    EXPECT_EQ(t->GetBarDuration(), 172032);
    EXPECT_EQ(t->GetBeatDuration(), 43008);
    delete t;
  }
}

TEST(TimeSignature, RecordRoundTripAndColumns) {
  CTimeSignatureChunk t(4);
  t.SetSignature(7, 8, false);
  auto back = RoundTrip(t);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetNumerator(), 7);
  EXPECT_EQ(back->GetDenominator(), 8);
  EXPECT_FALSE(back->GetCourtesy());

  FakeColumn c1(3), c2(1);
  auto* signature = new CTimeSignatureChunk(5);
  signature->AddSystem(&c1, true);
  signature->AddSystem(&c2, true);
  // c2 was added second but has the lower index, so it is the first owner.
  EXPECT_TRUE(signature->IsFirstOwner(&c2));
  EXPECT_EQ(c1.signature, signature);
  signature->SetSignature(3, 4, true);
  // A lower bound, so the signature may refresh a column more often than strictly needed.
  EXPECT_GE(c1.midiUpdates, 2);
  EXPECT_FALSE(signature->RemoveSystem(&c2, true));
  EXPECT_TRUE(signature->RemoveSystem(&c1, true));
  EXPECT_EQ(c1.signature, nullptr);
}

TEST(KeySignatureDirect, InsertTakesTheFollowingBarsAndDeleteGivesThemBack) {
  ContextMeasure m1(1), m2(2), m3(3);
  m1.columnIndex = 0;
  m2.columnIndex = 1;
  m3.columnIndex = 2;
  m1.next = &m2;
  m2.next = &m3;
  CKeySignatureChunk* first = DoInsertKeySignature(&m1, 10);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(m1.key, first);
  // The later bars are joined by hand, so that the next insertion has a run of three to split.
  first->AddMeasure(&m2);
  first->AddMeasure(&m3);
  DoChangeKeySignature(first, 2, CKeySignatureChunk::kSharps, false);

  CKeySignatureChunk* second = DoInsertKeySignature(&m2, 11);
  ASSERT_NE(second, first);
  EXPECT_EQ(m2.key, second);
  EXPECT_EQ(m3.key, second);
  EXPECT_EQ(m1.key, first);
  EXPECT_EQ(second->GetPrevious(), first);
  EXPECT_EQ(first->GetNext(), second);
  EXPECT_EQ(second->GetCount(), 2);  // starts as the key it splits off
  DoChangeKeySignature(second, 3, CKeySignatureChunk::kFlats, true);
  // Three flats after two sharps: the kinds differ, so both sharps are cancelled.
  EXPECT_EQ(second->GetCancelCount(), 2);
  EXPECT_EQ(DoInsertKeySignature(&m2, 12), second);  // a bar that already starts a key keeps it

  // Deleting hands its bars to the previous key and closes the chain; second must not be touched
  // from here on.
  EXPECT_TRUE(DoDeleteKeySignature(second));
  EXPECT_EQ(m2.key, first);
  EXPECT_EQ(m3.key, first);
  EXPECT_EQ(first->GetNext(), nullptr);
  EXPECT_EQ(first->GetMeasures().size(), 3u);
  EXPECT_TRUE(first->RemoveMeasure(&m1, false, nullptr) == false);
  first->RemoveMeasure(&m2, false, nullptr);
  EXPECT_TRUE(first->RemoveMeasure(&m3, true, nullptr));
}

TEST(TimeSignatureDirect, InsertSplitsOffTheColumn) {
  FakeColumn c0(0), c1(1);
  CTimeSignatureChunk* common = DoInsertTimeSignature(&c0, 5);
  common->AddSystem(&c1, true);
  DoSetTimeSignature(common, 3, 4, true);
  CTimeSignatureChunk* own = DoInsertTimeSignature(&c1, 6);
  ASSERT_NE(own, common);
  EXPECT_EQ(c1.signature, own);
  // The split-off signature starts as a copy of the 3/4 it leaves: 3 * 43008 = 129024.
  EXPECT_EQ(own->GetBarDuration(), 129024);
  EXPECT_EQ(common->GetSystems().size(), 1u);
  // Each signature now has a single column, so both removals report the last one gone.
  EXPECT_TRUE(own->RemoveSystem(&c1, true));
  EXPECT_TRUE(common->RemoveSystem(&c0, true));
}
