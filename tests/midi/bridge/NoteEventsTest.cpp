// Notes of the score as MIDI notes: times in the bar, cuts at the bar end, played times,
// velocity, ties sounding as one, an edit changing exactly its own note, and the note groups
// that perform a stem's articulations, fermata and velocity, and a slur.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "../../score/tree/SystemManagerFixture.h"
#include "midi/bridge/ArticulationGroups.h"
#include "midi/bridge/MidiUpdateQueue.h"
#include "midi/bridge/NoteEvents.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiNote.h"
#include "base/PropertiesOwner.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/events/MidiMetaEvents.h"
#include "score/model/ClefChunk.h"
#include "score/model/LyricSyllable.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"

#include "BridgeTestFixture.h"

using namespace bridge_test;

namespace {


TEST_F(NoteEventsTest, QuartersInTwoBarsPlayAsWritten) {
  const int32_t keys[8] = {60, 62, 64, 65, 67, 69, 71, 72};
  std::vector<CNoteChunk*> notes;
  for (int32_t i = 0; i < 8; ++i) notes.push_back(Note(i / 4, i % 4, keys[i]));
  Attach();
  for (int32_t i = 0; i < 8; ++i) {
    CMidiNote* n = MidiOf(notes[size_t(i)]);
    ASSERT_NE(n, nullptr) << i;
    EXPECT_EQ(n->GetAbsoluteTime(), 120 * i);
    EXPECT_EQ(n->GetPitch(), keys[i]);
    EXPECT_EQ(n->GetVelocity(), 85);
    EXPECT_EQ(n->GetDuration(), 120);
    EXPECT_EQ(n->GetPlayedDuration(), 120);
    EXPECT_EQ(n->GetMeasure()->GetSyncPartner(), Measure(i / 4));
  }
  // One note's pitch changes: exactly its event changes.
  notes[5]->SetPitchFromMidiKey(74, nullptr);
  CMidiMeasure* bar = MidiOf(notes[5])->GetMeasure();
  bar->QueueUpdate(false);
  bar->FlushPendingUpdates(true);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(MidiOf(notes[size_t(i)])->GetPitch(), i == 5 ? 74 : keys[i]) << i;
}

TEST_F(NoteEventsTest, NotesAtOrPastTheBarEndAndAcrossItAreCut) {
  CNoteChunk* crossing = Note(0, 3, 64, 3);  // a half note on the fourth beat
  CNoteChunk* past = Note(0, 4, 67);         // starts where the bar ends
  Attach();
  EXPECT_EQ(MidiOf(crossing)->GetTime(), 360);
  EXPECT_EQ(MidiOf(crossing)->GetDuration(), 120);
  EXPECT_EQ(MidiOf(past)->GetTime(), 480);
  EXPECT_EQ(MidiOf(past)->GetDuration(), 0);
}

TEST_F(NoteEventsTest, TiedNotesOfOnePitchAcrossTheBarlineSoundAsOne) {
  CNoteChunk* a = Note(0, 3, 60);
  CNoteChunk* b = Note(1, 0, 60);
  CNoteChunk* c = Note(1, 3, 62);
  CNoteChunk* d = Note(2, 0, 62);
  CNoteChunk* e = Note(2, 3, 65);
  CNoteChunk* f = Note(0, 0, 65);  // the same pitch, but not in the next bar
  for (auto [x, y] : {std::pair{a, b}, std::pair{c, d}, std::pair{e, f}}) ties.push_back(std::make_unique<TestTie>(x, y));
  Attach();
  EXPECT_EQ(MidiOf(a)->GetTieNext(), MidiOf(b));
  EXPECT_EQ(MidiOf(b)->GetTiePrevious(), MidiOf(a));
  EXPECT_EQ(MidiOf(a)->GetTiedDuration(0), 240);
  EXPECT_EQ(MidiOf(c)->GetTieNext(), MidiOf(d));
  // A tied-next note sounding another pitch (its note not yet refreshed) is not tied.
  MidiOf(d)->SetPitch(64);
  BuildNoteEvent(c, MidiOf(c)->GetMeasure(), MidiOf(c));
  EXPECT_EQ(MidiOf(c)->GetTieNext(), nullptr);
  EXPECT_EQ(MidiOf(d)->GetTiePrevious(), nullptr);
  EXPECT_EQ(MidiOf(e)->GetTieNext(), nullptr);
  EXPECT_EQ(MidiOf(f)->GetTiePrevious(), nullptr);
}

TEST_F(NoteEventsTest, LyricsBecomeLyricEventsAndEmptiedOnesLeave) {
  const struct {
    const char* text;
    char separator;
    const char* event;
  } cases[] = {{"_", ' ', ""}, {"la", ' ', "la "}, {"la", '-', "la"}, {"la", '_', "la"}};
  std::vector<CVerticalEventChunk*> events;
  for (int32_t i = 0; i < 4; ++i) {
    CNoteChunk* n = Note(0, i, 60);
    auto* event = n->GetStemChunk()->GetVerticalEvent();
    event->SetLyric(0, CLyricSyllable(cases[i].text, cases[i].separator, 0));
    events.push_back(event);
  }
  Attach();
  for (int32_t i = 0; i < 4; ++i) {
    auto* lyric = dynamic_cast<CMidiLyricText*>(events[size_t(i)]->GetSyncPartner());
    ASSERT_NE(lyric, nullptr) << i;
    EXPECT_EQ(lyric->GetText(), cases[i].event) << i;
    EXPECT_EQ(lyric->GetTime(), 120 * i);
  }
  // The syllable is emptied: its event leaves the measure.
  CMidiMeasure* bar = dynamic_cast<CMidiLyricText*>(events[1]->GetSyncPartner())->GetMeasure();
  const int32_t count = bar->GetEventCount();
  events[1]->SetLyric(0, CLyricSyllable());
  bar->QueueUpdate(false);
  bar->FlushPendingUpdates(true);
  EXPECT_EQ(bar->GetEventCount(), count - 1);
  EXPECT_EQ(events[1]->GetSyncPartner(), nullptr);
}

TEST(NoteTicks, CutsAndPlayedTimes) {
  const struct {
    int64_t start, length;
    int32_t bar;
    int32_t cutStart, cutLength;
  } cuts[] = {{0, 120, 480, 0, 120}, {480, 120, 480, 480, 0}, {600, 120, 480, 480, 0}, {360, 240, 480, 360, 120}};
  for (const auto& c : cuts) {
    const NoteTicks t = CutAtMeasureEnd(c.start, c.length, c.bar);
    EXPECT_EQ(t.start, c.cutStart);
    EXPECT_EQ(t.length, c.cutLength);
  }
  // Played start s - o, length n + o + e, cut at the bar end.
  NoteTicks p = PlayedTicks({120, 120}, 30, 10, 480);
  EXPECT_EQ(p.start, 90);
  EXPECT_EQ(p.length, 160);
  p = PlayedTicks({360, 120}, 0, 60, 480);
  EXPECT_EQ(p.start, 360);
  EXPECT_EQ(p.length, 120);
  p = PlayedTicks({480, 0}, 0, 0, 480);
  EXPECT_EQ(p.start, 480);
  EXPECT_EQ(p.length, 0);
}

TEST(NoteEventsSync, SwitchedOffBuildsNothing) {
  SetScoreMidiSync(false);
  EXPECT_EQ(BuildNoteEvent(nullptr, nullptr, nullptr), nullptr);
  CMidiNote note(0, 60, 85, 0, 120);
  EXPECT_EQ(BuildNoteEvent(nullptr, nullptr, &note), &note);
  EnableScoreMidiSync();
  EXPECT_EQ(BuildNoteEvent(nullptr, nullptr, &note), nullptr);
  SetScoreMidiSync(false);
}

}  // namespace

#include "midi/events/MidiChannelEvents.h"
#include "score/model/MidiEventChunks.h"

namespace {

TEST_F(NoteEventsTest, MidiEventChunksPerformInTheirMeasure) {
  Note(0, 0, 60);
  auto* program = new CProgramChangeChunk(++document.counter);
  MidiChunkRecord r;
  program->GetEventData(r);
  r.first = 41;
  r.timeOffset = 2 * kQuarterUnits;
  program->SetEventData(r);
  Measure(0)->AddChunk(program);
  auto* control = new CControlEvChunk(++document.counter);
  control->GetEventData(r);
  r.first = 7;
  r.second = 90;
  control->SetEventData(r);
  Measure(1)->AddChunk(control);
  Attach();
  auto* change = dynamic_cast<CMidiProgramChange*>(program->GetSyncPartner());
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->GetTime(), 240);
  EXPECT_EQ(change->GetMeasure()->GetSyncPartner(), Measure(0));
  ASSERT_EQ(control->GetControlEvents().size(), 1u);
  auto* event = dynamic_cast<CMidiControlEvent*>(control->GetFirstControlEvent());
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->GetController(), 7);
  EXPECT_EQ(event->GetValue(), 90);
  // A changed value reaches the event.
  control->SetControlValueUndoable(nullptr, 0, 64);
  EXPECT_EQ(event->GetValue(), 64);
  EXPECT_EQ(control->GetControlEvents().size(), 1u);
}

}  // namespace

#include "score/model/TempoChunks.h"

namespace {

TEST_F(NoteEventsTest, TempoMarksOwnTheirTempoEvents) {
  Note(1, 0, 60);
  auto* mark = new CTempoMarkChunk(++document.counter);
  mark->SetTempo(4, 1, 80, true);  // dotted quarter = 80
  mark->SetPositionRaw(50);
  Measure(1)->AddChunk(mark);
  Attach();
  auto* tempo = dynamic_cast<CMidiTempo*>(mark->GetSyncPartner());
  ASSERT_NE(tempo, nullptr);
  EXPECT_EQ(tempo->GetBpm(), 120);
  ASSERT_NE(tempo->GetMeasure(), nullptr);
  EXPECT_EQ(tempo->GetMeasure()->GetSystem()->GetSyncPartner(), grid->GetSystem(1));
}


// ---- Articulations of a stem ------------------------------------------------------------------


// Accents raise the velocity by the stem's percent ("sf" and "sfz" by 30 %), clamped to 127;
// the flag "do not increase" leaves it; taking the mark away gives the written velocity back.
TEST_F(NoteEventsTest, AccentsRaiseTheVelocityOfTheStemsNotes) {
  using A = CStemArticulations;
  struct Case {
    const char* name;
    CStemArticulations marks;
    int32_t written;
    int32_t heard;
  } cases[] = {
      {"accent 25 %", Marks({{A::kAccent, 1}}), 85, 106},
      {"marcato 40 %", Marks({{A::kSoftAccent, 1}, {A::kAccentPercent, 40}}), 100, 127},
      {"sf", Marks({{A::kSforzato, 1}}), 85, 110},
      {"sfz clamped", Marks({{A::kSforzato, 2}}), 110, 127},
      {"do not increase", Marks({{A::kAccent, 1}, {A::kAccentPercent, 0x80 | 25}}), 85, 85},
  };
  std::vector<CNoteChunk*> notes;
  for (size_t i = 0; i < std::size(cases); ++i) notes.push_back(Note(int32_t(i / 4), int32_t(i % 4), 60 + int32_t(i)));
  Attach();
  for (size_t i = 0; i < std::size(cases); ++i) {
    notes[i]->SetVelocityRaw(cases[i].written);
    notes[i]->GetStem()->SetArticulations(cases[i].marks);
    Flush(MidiOf(notes[i]));
  }
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(MidiOf(notes[i])->GetVelocity(), cases[i].heard) << cases[i].name;
  notes[0]->GetStem()->SetArticulations(Marks({}));
  Flush(MidiOf(notes[0]));
  EXPECT_EQ(MidiOf(notes[0])->GetVelocity(), 85);
}

// Staccato halves a quarter (the played length stays); tenuto on the last quarter of a bar
// goes on into the next bar in a tied piece the group owns, made once however often the bar
// is rebuilt; an accent and a staccato on one note both act, the accent first.
TEST_F(NoteEventsTest, StaccatoShortensAndTenutoRunsIntoTheNextBar) {
  using A = CStemArticulations;
  CNoteChunk* shortNote = Note(0, 0, 60);
  CNoteChunk* longNote = Note(0, 3, 62);
  CNoteChunk* both = Note(1, 0, 64);
  shortNote->GetStem()->SetArticulations(Marks({{A::kStaccato, 1}}));  // as a loaded score has it
  Attach();
  EXPECT_EQ(MidiOf(shortNote)->GetDuration(), 60);
  EXPECT_EQ(MidiOf(shortNote)->GetPlayedDuration(), 120);

  longNote->GetStem()->SetArticulations(Marks({{A::kTenuto, 1}}));
  for (int round = 0; round < 2; ++round) Flush(MidiOf(longNote));
  CMidiNote* head = MidiOf(longNote);
  EXPECT_EQ(head->GetDuration(), 120);
  CMidiNote* piece = head->GetTieNext();
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(piece->GetMeasure()->GetSyncPartner(), Measure(1));
  EXPECT_EQ(piece->GetTime(), 0);
  EXPECT_EQ(piece->GetDuration(), 36);
  EXPECT_EQ(piece->GetTieNext(), nullptr);
  auto* tenuto = dynamic_cast<CMidiArticulationGroup*>(longNote->GetStem()->GetArticulationGroups().at(0));
  ASSERT_NE(tenuto, nullptr);
  EXPECT_EQ(tenuto->GetKind(), kGroupTenuto);
  EXPECT_EQ(piece->GetGroup(), static_cast<IMidiEventGroup*>(tenuto));
  EXPECT_EQ(tenuto->GetGeneratedNotes().size(), 1u);

  longNote->GetStem()->SetArticulations(Marks({}));  // the piece goes with the mark
  Flush(MidiOf(longNote));
  EXPECT_EQ(MidiOf(longNote)->GetTieNext(), nullptr);
  EXPECT_EQ(MidiOf(longNote)->GetDuration(), 120);

  both->GetStem()->SetArticulations(Marks({{A::kStaccato, 1}, {A::kAccent, 1}}));
  Flush(MidiOf(both));
  EXPECT_EQ(MidiOf(both)->GetVelocity(), 106);
  EXPECT_EQ(MidiOf(both)->GetDuration(), 60);
  std::vector<int32_t> kinds;
  for (IMidiMeasureGroup* g : MidiOf(both)->GetMeasure()->GetNoteGroups()) kinds.push_back(g->GetKind());
  EXPECT_EQ(kinds, (std::vector<int32_t>{kGroupAccent, kGroupStaccato}));

  // Deleting the bar that holds the tenuto's piece leaves no generated note behind.
  longNote->GetStem()->SetArticulations(Marks({{A::kTenuto, 1}}));
  Flush(MidiOf(longNote));
  tenuto = dynamic_cast<CMidiArticulationGroup*>(longNote->GetStem()->GetArticulationGroups().at(0));
  ASSERT_EQ(tenuto->GetGeneratedNotes().size(), 1u);
  MidiOf(both)->GetMeasure()->DeleteAllEvents(true);
  EXPECT_TRUE(tenuto->GetGeneratedNotes().empty());
}

// A tremolo of two strokes on a quarter (division 120) plays it four times, 30 ticks apart
// and 20 long, the repetitions chained to the note; rebuilding reuses them, taking the mark
// away removes them.
TEST_F(NoteEventsTest, TremoloRepeatsTheNote) {
  using A = CStemArticulations;
  CNoteChunk* note = Note(1, 0, 64);
  Attach();
  note->GetStem()->SetArticulations(Marks({{A::kTremolo, 2}}));
  for (int round = 0; round < 2; ++round) Flush(MidiOf(note));
  auto* tremolo = dynamic_cast<CMidiArticulationGroup*>(note->GetStem()->GetArticulationGroups().at(0));
  ASSERT_NE(tremolo, nullptr);
  EXPECT_EQ(tremolo->GetKind(), kGroupTremolo);
  EXPECT_EQ(MidiOf(note)->GetDuration(), 20);
  EXPECT_EQ(MidiOf(note)->GetPlayedDuration(), 120);
  std::vector<int32_t> starts;
  for (CMidiNote* n = MidiOf(note); n; n = n->GetOrnamentNext()) {
    starts.push_back(n->GetAbsoluteTime());
    EXPECT_EQ(n->GetDuration(), 20);
    EXPECT_EQ(n->GetPitch(), 64);
  }
  EXPECT_EQ(starts, (std::vector<int32_t>{480, 510, 540, 570}));
  EXPECT_EQ(tremolo->GetGeneratedNotes().size(), 3u);

  note->GetStem()->SetArticulations(Marks({}));
  Flush(MidiOf(note));
  EXPECT_EQ(MidiOf(note)->GetDuration(), 120);
  EXPECT_EQ(MidiOf(note)->GetOrnamentNext(), nullptr);
  int notes = 0;
  for (const CMidiTrackEvent* e : MidiOf(note)->GetMeasure()->GetEvents()) notes += e->GetStatus() == kMidiNoteOn ? 1 : 0;
  EXPECT_EQ(notes, 1);
}

// With "Use Mod Wheel Controller for Velocity" on, a stem's mean velocity is written as a
// modulation controller at its start; switching it off takes the controller away.
TEST_F(NoteEventsTest, VelocityAsModulationWritesTheStemsMeanVelocity) {
  IPropertiesOwner settings;
  settings.CreateInternalSet(false);
  settings.AddBool(1825, false, true);
  cant::SetAppProperties(&settings);
  CNoteChunk* low = Note(0, 2, 60);
  auto* high = new CNoteChunk(++document.counter);
  ASSERT_TRUE(low->GetStem()->AddNote(high));
  high->SetPitchFromMidiKey(67, nullptr);
  low->SetVelocityRaw(64);
  high->SetVelocityRaw(96);
  Attach();
  auto* group = dynamic_cast<CMidiVelocityAsMod*>(low->GetStem()->GetVelocityGroup());
  ASSERT_NE(group, nullptr);
  CMidiControlEvent* control = group->GetControlEvent();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetController(), 1);
  EXPECT_EQ(control->GetValue(), 10239);
  EXPECT_EQ(control->GetMeasure(), MidiOf(low)->GetMeasure());
  EXPECT_EQ(control->GetTime(), 240);
  EXPECT_EQ(control->GetGroup(), static_cast<IMidiEventGroup*>(group));

  settings.SetBool(1825, false);
  low->GetStem()->RefreshVelocityGroup();
  EXPECT_EQ(low->GetStem()->GetVelocityGroup(), nullptr);
  for (const CMidiTrackEvent* e : MidiOf(low)->GetMeasure()->GetEvents()) EXPECT_NE(e->GetStatus(), kMidiControlChange);
  cant::SetAppProperties(nullptr);
}

// Mordents on a quarter (division 120): the note for 15 ticks, the neighbour for 15, the
// note for the remaining 90; the neighbour is a staff step up (kind 14) or down (kind 15)
// and takes the stem's upper or lower accidental code. A turn plays five pieces of 24:
// note, lower, note, upper, note.
TEST_F(NoteEventsTest, MordentsAndTurnPlayTheirNeighbours) {
  using A = CStemArticulations;
  struct Case {
    const char* name;
    CStemArticulations marks;
    int32_t key;
    std::vector<int32_t> keys;
    std::vector<int32_t> starts;
    std::vector<int32_t> lengths;
    int32_t kind;
  } cases[] = {
      {"upper mordent on E", Marks({{A::kMordent, 1}}), 64, {64, 65, 64}, {0, 15, 30}, {15, 15, 90}, kGroupMordentUpper},
      {"upper mordent, sharp", Marks({{A::kMordent, 1}, {A::kUpperAccidental, 128}}), 64, {64, 66, 64}, {120, 135, 150},
       {15, 15, 90}, kGroupMordentUpper},
      {"lower mordent on E", Marks({{A::kInvertedMordent, 1}}), 64, {64, 62, 64}, {240, 255, 270}, {15, 15, 90},
       kGroupMordentLower},
      {"lower mordent, flat", Marks({{A::kInvertedMordent, 1}, {A::kLowerAccidental, 32}}), 64, {64, 61, 64},
       {360, 375, 390}, {15, 15, 90}, kGroupMordentLower},
      {"turn on C", Marks({{A::kTurn, 1}}), 72, {72, 71, 72, 74, 72}, {480, 504, 528, 552, 576}, {24, 24, 24, 24, 24},
       kGroupTurn},
      {"turn, flat below and sharp above", Marks({{A::kTurn, 1}, {A::kUpperAccidental, 128}, {A::kLowerAccidental, 32}}),
       72, {72, 70, 72, 75, 72}, {600, 624, 648, 672, 696}, {24, 24, 24, 24, 24}, kGroupTurn},
  };
  std::vector<CNoteChunk*> notes;
  for (size_t i = 0; i < std::size(cases); ++i) notes.push_back(Note(int32_t(i / 4), int32_t(i % 4), cases[i].key));
  Attach();
  for (size_t i = 0; i < std::size(cases); ++i) {
    notes[i]->GetStem()->SetArticulations(cases[i].marks);
    for (int round = 0; round < 2; ++round) Flush(MidiOf(notes[i]));  // a rebuild reuses the pieces
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::vector<int32_t> keys, starts, lengths;
    for (CMidiNote* n = MidiOf(notes[i]); n; n = n->GetOrnamentNext()) {
      keys.push_back(n->GetPitch());
      starts.push_back(n->GetAbsoluteTime());
      lengths.push_back(n->GetDuration());
      EXPECT_EQ(n->GetVelocity(), 85) << c.name;
    }
    EXPECT_EQ(keys, c.keys) << c.name;
    EXPECT_EQ(starts, c.starts) << c.name;
    EXPECT_EQ(lengths, c.lengths) << c.name;
    EXPECT_EQ(MidiOf(notes[i])->GetPlayedDuration(), 120) << c.name;
    auto* group = dynamic_cast<CMidiArticulationGroup*>(notes[i]->GetStem()->GetArticulationGroups().at(0));
    ASSERT_NE(group, nullptr) << c.name;
    EXPECT_EQ(group->GetKind(), c.kind) << c.name;
    EXPECT_EQ(group->GetGeneratedNotes().size(), c.keys.size() - 1) << c.name;
  }
  // Taking the mark away leaves the note alone again.
  notes[4]->GetStem()->SetArticulations(Marks({}));
  Flush(MidiOf(notes[4]));
  EXPECT_EQ(MidiOf(notes[4])->GetDuration(), 120);
  EXPECT_EQ(MidiOf(notes[4])->GetOrnamentNext(), nullptr);
  int sounding = 0;
  for (const CMidiTrackEvent* e : MidiOf(notes[4])->GetMeasure()->GetEvents())
    sounding += e->GetStatus() == kMidiNoteOn ? 1 : 0;
  EXPECT_EQ(sounding, 1 + 5);  // the note and the other turn with its four pieces
}

// The last piece of a mordent on a note tied over the bar line carries the tie; a note too
// short for pieces (a 128th: 3 ticks) is left as it is. Of two ornaments on one note
// (mordent before turn on the stem), only the first acts.
TEST_F(NoteEventsTest, OrnamentsKeepTiesAndGiveWayToTheFirst) {
  using A = CStemArticulations;
  CNoteChunk* held = Note(0, 3, 67);
  CNoteChunk* tied = Note(1, 0, 67);
  ties.push_back(std::make_unique<TestTie>(held, tied));
  CNoteChunk* tiny = Note(1, 2, 64, 9);
  CNoteChunk* both = Note(2, 0, 60);
  Attach();
  ASSERT_EQ(MidiOf(tiny)->GetDuration(), 3);
  ASSERT_EQ(MidiOf(held)->GetTieNext(), MidiOf(tied));
  tiny->GetStem()->SetArticulations(Marks({{A::kMordent, 1}, {A::kTurn, 1}}));
  both->GetStem()->SetArticulations(Marks({{A::kMordent, 1}, {A::kTurn, 1}}));
  held->GetStem()->SetArticulations(Marks({{A::kMordent, 1}}));
  Flush(MidiOf(held));

  CMidiNote* last = MidiOf(held)->GetOrnamentNext()->GetOrnamentNext();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetTieNext(), MidiOf(tied));
  EXPECT_EQ(MidiOf(held)->GetTieNext(), nullptr);
  EXPECT_EQ(MidiOf(tied)->GetTiePrevious(), last);

  EXPECT_EQ(MidiOf(tiny)->GetOrnamentNext(), nullptr);
  EXPECT_EQ(MidiOf(tiny)->GetDuration(), 3);

  std::vector<int32_t> keys;
  for (CMidiNote* n = MidiOf(both); n; n = n->GetOrnamentNext()) keys.push_back(n->GetPitch());
  EXPECT_EQ(keys, (std::vector<int32_t>{60, 62, 60}));
}

// A fermata at 50 % under 120 beats per minute writes 60 at its note's start and gives the
// 120 back at its end, in tempo events of its own in the conductor track; clearing the
// fermata takes them away.
TEST_F(NoteEventsTest, FermataSlowsTheTempoForItsNote) {
  score.SetDefaultTempo(4, 0, 120);
  CNoteChunk* held = Note(0, 1, 67);
  held->GetStem()->SetFermata(-1);  // above the note, as a loaded score has it
  Attach();
  auto* fermata = dynamic_cast<CMidiFermata*>(held->GetStem()->GetFermataGroup());
  ASSERT_NE(fermata, nullptr);
  EXPECT_EQ(fermata->GetReducedBpm(), 60);
  CMidiTempo* start = fermata->GetStartTempo();
  CMidiTempo* end = fermata->GetEndTempo();
  ASSERT_NE(start, nullptr);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(start->GetAbsoluteTime(), 120);
  EXPECT_EQ(start->GetBpm(), 60);
  EXPECT_EQ(end->GetAbsoluteTime(), 240);
  EXPECT_EQ(end->GetMicroseconds(), 500000);
  EXPECT_EQ(start->GetTrack(), song.GetPart(0)->GetTrack(0));
  EXPECT_EQ(start->GetGroup(), static_cast<IMidiEventGroup*>(fermata));

  // Rebuilding the bar keeps one pair.
  Flush(MidiOf(held));
  EXPECT_EQ(fermata->GetStartTempo(), start);
  int tempos = 0;
  for (const CMidiTrackEvent* e : start->GetMeasure()->GetEvents()) tempos += dynamic_cast<const CMidiTempo*>(e) ? 1 : 0;
  EXPECT_EQ(tempos, 3);  // the song's, the fermata's two

  held->GetStem()->SetFermata(0);
  tempos = 0;
  for (const CMidiTrackEvent* e : song.GetPart(0)->GetTrack(0)->GetFirstMeasure()->GetEvents())
    tempos += dynamic_cast<const CMidiTempo*>(e) ? 1 : 0;
  EXPECT_EQ(tempos, 1);
}

// Notes other voices start while a fermata's note is held keep the tempo: the slowing begins
// at the last of them. A note starting with the held one, or after its end, changes nothing.
TEST_F(NoteEventsTest, NotesMovingUnderAFermataKeepTheTempo) {
  score.SetDefaultTempo(4, 0, 120);
  CNoteChunk* half = Note(0, 0, 67, 3);  // held over the second quarter of bar 1
  for (int32_t q : {0, 1, 2}) Note(0, q, 60);
  CNoteChunk* whole = Note(1, 0, 72, 2);  // held over a run of quarters in bar 2
  for (int32_t q : {1, 2}) Note(1, q, 48 + q);
  CNoteChunk* alone = Note(2, 1, 64);     // nothing moves under it: the whole note slows
  for (CNoteChunk* n : {half, whole, alone}) n->GetStem()->SetFermata(-1);
  Attach();
  const struct {
    CNoteChunk* note;
    int32_t start, end;
  } cases[] = {{half, 120, 240}, {whole, 480 + 240, 960}, {alone, 960 + 120, 960 + 240}};
  for (const auto& c : cases) {
    auto* fermata = dynamic_cast<CMidiFermata*>(c.note->GetStem()->GetFermataGroup());
    ASSERT_NE(fermata, nullptr) << c.start;
    ASSERT_NE(fermata->GetStartTempo(), nullptr) << c.start;
    ASSERT_NE(fermata->GetEndTempo(), nullptr) << c.start;
    EXPECT_EQ(fermata->GetStartTempo()->GetAbsoluteTime(), c.start);
    EXPECT_EQ(fermata->GetStartTempo()->GetBpm(), 60) << c.start;
    EXPECT_EQ(fermata->GetEndTempo()->GetAbsoluteTime(), c.end) << c.start;
    EXPECT_EQ(fermata->GetEndTempo()->GetMicroseconds(), 500000) << c.start;
  }
}

// ---- One edit in a long score ------------------------------------------------------------------

// Records which MIDI measures (bar index, track number) have events refreshed from the score.
class RecordingScoreBridge : public CScoreMidiBridge {
 public:
  void RefreshEventFromScore(CMidiTrackEvent* e) override {
    if (CMidiMeasure* m = e ? e->GetMeasure() : nullptr) {
      const std::pair<int32_t, int32_t> at{m->GetSystem()->GetIndex(), m->GetTrack()->GetGlobalIndex()};
      if (refreshed.empty() || refreshed.back() != at) refreshed.push_back(at);
    }
    CScoreMidiBridge::RefreshEventFromScore(e);
  }
  std::vector<std::pair<int32_t, int32_t>> refreshed;
};

// A note's pitch changed in bar 37 of 100 (a tempo mark in every bar, so the conductor's
// measures have events too): exactly bar 37's measure and its conductor measure rebuild.
TEST(OneBarEdit, RecalculatesOnlyTheEditedBarAndItsConductorMeasure) {
  InstallScoreMidiBridge();
  tree_test::FakeDocument document;
  CScore score;
  score.SetDocument(&document);
  CSystemManager* grid =
      tree_test::AddPartWithGrid(score, 1, std::vector<int32_t>(100, 0), document.counter)->GetSystemManager();
  std::vector<CNoteChunk*> notes;
  for (int32_t c = 0; c < 100; ++c) {
    CMeasure* bar = grid->GetSystem(c)->GetMeasure(0);
    auto* clef = new CClefChunk(++document.counter, CClefChunk::kTreble);
    bar->AddChunk(clef);
    auto* mark = new CTempoMarkChunk(++document.counter);
    mark->SetTempo(4, 0, 90 + c % 7, true);
    mark->SetPositionRaw(50);
    bar->AddChunk(mark);
    auto* event = new CVerticalEventChunk(++document.counter);
    event->SetPositionRaw(100);
    bar->AddChunk(event);
    auto* stem = new CStemChunk(++document.counter, 4);
    int32_t voice = -1;
    ASSERT_TRUE(event->AddVoice(stem, voice));
    auto* note = new CNoteChunk(++document.counter);
    ASSERT_TRUE(stem->AddNote(note));
    note->SetPitchFromMidiKey(60 + c % 12, nullptr);
    event->SetTime(0);
    notes.push_back(note);
  }
  CMidi song;
  song.AttachScore(&score);
  RecordingScoreBridge recording;
  SetMidiScoreBridge(&recording);

  notes[36]->SetPitchFromMidiKey(75, nullptr);
  auto* midi = dynamic_cast<CMidiNote*>(notes[36]->GetSyncPartner());
  ASSERT_NE(midi, nullptr);
  midi->GetMeasure()->QueueUpdate(false);
  midi->GetMeasure()->FlushPendingUpdates(true);
  EXPECT_EQ(midi->GetPitch(), 75);
  EXPECT_EQ(recording.refreshed, (std::vector<std::pair<int32_t, int32_t>>{{36, 1}, {36, 0}}));
  auto* queue = dynamic_cast<CMidiUpdateQueue*>(song.GetPart(0)->GetUpdateQueue());
  ASSERT_NE(queue, nullptr);
  EXPECT_TRUE(queue->GetQueued().empty());

  song.AttachScore(nullptr);
  SetMidiScoreBridge(nullptr);
  SetChunkMidiBridge(nullptr);
  SetScoreMidiSync(false);
}

}  // namespace
