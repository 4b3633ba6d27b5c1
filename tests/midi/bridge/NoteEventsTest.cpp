// Notes of the score as MIDI notes: times in the bar, cuts at the bar end, played times,
// velocity, ties sounding as one, and an edit changing exactly its own note.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "../../score/tree/SystemManagerFixture.h"
#include "midi/bridge/NoteEvents.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/events/MidiNote.h"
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

namespace {

constexpr int32_t kQuarterUnits = 43008;

class TestTie : public INoteLink {
 public:
  TestTie(CNoteChunk* a, CNoteChunk* b) : m_a(a), m_b(b) {
    a->SetTie(this, false);
    b->SetTie(this, true);
  }
  CNoteChunk* GetStartNote() const override { return m_a; }
  CNoteChunk* GetEndNote() const override { return m_b; }
  void RemoveNote(CNoteChunk* note) override {
    if (note == m_a) m_a = nullptr;
    if (note == m_b) m_b = nullptr;
  }
  bool DeleteUndoable(CUndoTransaction*) override { return false; }

 private:
  CNoteChunk* m_a;
  CNoteChunk* m_b;
};

class NoteEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallScoreMidiBridge();
    score.SetDocument(&document);
    grid = tree_test::AddPartWithGrid(score, 1, {0, 0, 0}, document.counter)->GetSystemManager();
    for (int32_t c = 0; c < 3; ++c) {  // a treble clef at the start of every bar
      auto* clef = new CClefChunk(++document.counter, CClefChunk::kTreble);
      clef->SetPositionRaw(0);
      Measure(c)->AddChunk(clef);
    }
  }
  void TearDown() override {
    song.AttachScore(nullptr);
    SetMidiScoreBridge(nullptr);
    SetChunkMidiBridge(nullptr);
    SetScoreMidiSync(false);
  }
  CMeasure* Measure(int32_t column) { return grid->GetSystem(column)->GetMeasure(0); }
  // A note of `key` on a stem of duration code `code` (4 quarter, 3 half) at `quarters`.
  CNoteChunk* Note(int32_t column, int32_t quarters, int32_t key, int32_t code = 4) {
    auto* event = new CVerticalEventChunk(++document.counter);
    event->SetPositionRaw(100 + 100 * quarters);
    Measure(column)->AddChunk(event);
    auto* stem = new CStemChunk(++document.counter, code);
    int32_t voice = -1;
    EXPECT_TRUE(event->AddVoice(stem, voice));
    auto* note = new CNoteChunk(++document.counter);
    EXPECT_TRUE(stem->AddNote(note));
    note->SetPitchFromMidiKey(key, nullptr);
    EXPECT_EQ(note->GetMidiKey(false), key);
    times.push_back({event, quarters * kQuarterUnits});
    return note;
  }
  void Attach() {
    for (auto& [event, time] : times) event->SetTime(time);
    song.AttachScore(&score);
  }
  static CMidiNote* MidiOf(CNoteChunk* note) { return dynamic_cast<CMidiNote*>(note->GetSyncPartner()); }

  tree_test::FakeDocument document;
  std::vector<std::unique_ptr<TestTie>> ties;  // outlive the notes that point at them
  CScore score;
  CSystemManager* grid = nullptr;
  CMidi song;
  std::vector<std::pair<CVerticalEventChunk*, int32_t>> times;
};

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

}  // namespace
