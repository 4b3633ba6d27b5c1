// A note of a score's MIDI form shortened in the MIDI editor: its bar is rebuilt from the MIDI
// measure in the caller's step, the marks MIDI cannot carry staying on their notes, the MIDI
// measure built again from the new bar, and undo giving the bar back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../files/ScoreFileTestSupport.h"
#include "../../undo/ops/UndoFixture.h"
#include "../bridge/NotePairing.h"
#include "midi/bridge/MidiChunkEdits.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiTrack.h"
#include "midi/toscore/ScoreFromMidiEdits.h"
#include "score/model/ClefChunk.h"
#include "score/model/LyricSyllable.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/TieChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "undo/SpanningBeamOperations.h"

namespace {

using note_pairing::SoundingNotes;
using note_pairing::Unpaired;

constexpr int32_t kQuarter = 43008;

std::string Dump(const CMidiMeasure* m) {
  std::ostringstream out;
  for (const CMidiTrackEvent* e : m->GetEvents()) {
    out << std::hex << e->GetStatus() << std::dec << " @" << e->GetTime() << '/' << e->GetPlayedTime();
    if (auto* n = dynamic_cast<const CMidiNote*>(e))
      out << " key " << n->GetPitch() << " vel " << n->GetVelocity() << " len " << n->GetDuration() << '/'
          << n->GetPlayedDuration() << (n->GetTieNext() ? " tied" : "");
    out << '\n';
  }
  return out.str();
}

class ScoreFromMidiEditsTest : public undo_test::ScoreUndoFixture {
 protected:
  void SetUp() override {
    previousServices = GetStaffServices();
    previousBridge = GetMidiScoreBridge();
    previousChunkBridge = GetChunkMidiBridge();
    previousSync = IsScoreMidiSyncEnabled();
    InstallBridgeStaffServices();
    InstallScoreMidiBridge();
    files_test::RegisterAllRecords();
  }
  void TearDown() override {
    history.DiscardRedo();
    song.AttachScore(nullptr);
    SetMidiScoreBridge(previousBridge);
    SetChunkMidiBridge(previousChunkBridge);
    SetScoreMidiSync(previousSync);
    SetStaffServices(previousServices);
  }
  // A part of one staff and `columns` bars, each opening with a treble clef.
  CPart* TrebleStaff(int32_t columns) {
    CPart* part = AddPart(1, columns);
    for (int32_t c = 0; c < columns; ++c) {
      auto* clef = new CClefChunk(++document.counter, CClefChunk::kTreble);
      clef->SetPositionRaw(0);
      MeasureAt(part, c, 0)->AddChunk(clef);
    }
    return part;
  }
  CStemChunk* Quarter(CMeasure* bar, int32_t quarter, int32_t key) { return Note(bar, quarter * 2, key, 4); }
  // A note at the time of the eighth (0..7) of the bar, of the duration code.
  CStemChunk* Note(CMeasure* bar, int32_t eighth, int32_t key, int32_t code) {
    CVerticalEventChunk* event = AddEvent(bar, 100 + 50 * eighth);
    event->SetTime(eighth * kQuarter / 2);
    CStemChunk* stem = AddStem(event, code);
    auto* note = new CNoteChunk(++document.counter);
    stem->AddNote(note);
    note->SetPitchFromMidiKey(key, nullptr);
    return stem;
  }
  static std::vector<CStemChunk*> Stems(CMeasure* bar) {
    std::vector<CStemChunk*> out;
    for (CMeasureChunk* c : bar->GetChunks())
      if (auto* e = dynamic_cast<CVerticalEventChunk*>(c))
        if (auto* s = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(0))) out.push_back(s);
    return out;
  }

  IStaffServices* previousServices = nullptr;
  IMidiScoreBridge* previousBridge = nullptr;
  IChunkMidiBridge* previousChunkBridge = nullptr;
  bool previousSync = false;
  CMidi song;
};

// Bar 2: four quarters, the second staccato, the fourth with a fermata and a lyric and tied
// into bar 3, the first with a stem length of 2304. The third is shortened to an eighth in
// the MIDI form and the bar rebuilt in one step.
TEST_F(ScoreFromMidiEditsTest, ShortenedNoteRebuildsItsBarKeepingTheMarks) {
  CPart* part = TrebleStaff(3);
  CMeasure* bar = MeasureAt(part, 1, 0);
  CMeasure* next = MeasureAt(part, 2, 0);
  using A = CStemArticulations;
  std::vector<CStemChunk*> stems;
  for (int32_t q = 0; q < 4; ++q) stems.push_back(Quarter(bar, q, 60 + 2 * q));
  CStemChunk* tiedTo = Quarter(next, 0, 66);
  stems[0]->SetHeightUndoable(nullptr, 2304);
  CStemArticulations staccato;
  staccato.Reset();
  staccato.bytes[A::kStaccato] = 1;
  stems[1]->SetArticulations(staccato);
  stems[3]->SetFermata(-1);
  stems[3]->GetVerticalEvent()->SetLyric(0, CLyricSyllable("la", ' ', 0));
  auto* tie = new CTieChunkData(++document.counter);
  tie->SetStaff(bar->GetStaff());
  tie->SetNote(0, stems[3]->GetNotes().front());
  tie->SetNote(1, tiedTo->GetNotes().front());
  tie->RebuildChunks();  // its pieces and curve, as every tie of a laid-out score has them
  song.AttachScore(&score);
  ASSERT_EQ(song.GetDivision() % 2, 0);

  CMidiMeasure* midi = bar->GetMidiMeasure();
  ASSERT_NE(midi, nullptr);
  auto* third = dynamic_cast<CMidiNote*>(stems[2]->GetNotes().front()->GetSyncPartner());
  ASSERT_NE(third, nullptr);
  const int32_t eighth = song.GetDivision() / 2;
  const std::string unedited = undo_test::SavedBytes(score);
  ASSERT_TRUE(midi->GetTrack()->SetNoteDuration(third, eighth));
  const std::string before = undo_test::SavedBytes(score);
  EXPECT_EQ(undo_test::ByteDifference(before, unedited), "");  // the MIDI edit alone leaves the bar

  const size_t steps = history.GetStepCount();
  transaction->Begin(1);
  RebuildScoreMeasuresFromMidi({midi}, transaction.get());
  transaction->End();
  EXPECT_EQ(history.GetStepCount(), steps + 1);
  EXPECT_TRUE(IsScoreMidiSyncEnabled());

  // Quarter, staccato quarter, eighth, (rest), fermata quarter tied on.
  const std::vector<CStemChunk*> rebuilt = Stems(bar);
  ASSERT_EQ(rebuilt.size(), 4u);
  EXPECT_EQ(rebuilt[0]->GetStoredStemLength(), 2304);
  EXPECT_EQ(rebuilt[1]->GetArticulations().bytes[A::kStaccato], 1);
  EXPECT_EQ(rebuilt[2]->GetDurationCode(), 5);
  EXPECT_EQ(rebuilt[2]->GetArticulations().bytes[A::kStaccato], 0);
  EXPECT_NE(rebuilt[3]->GetFermata(), 0);
  EXPECT_EQ(rebuilt[3]->GetVerticalEvent()->GetLyric(0).GetText(), "la");
  EXPECT_EQ(rebuilt[3]->GetNotes().front()->GetTiedNextNote(), tiedTo->GetNotes().front());
  bool rest = false;
  for (CMeasureChunk* c : bar->GetChunks())
    if (auto* e = dynamic_cast<CVerticalEventChunk*>(c); e && dynamic_cast<CRestChunk*>(e->GetVoiceChunk(0))) rest = true;
  EXPECT_TRUE(rest);

  // The MIDI measure is what the new bar builds.
  const std::string performed = Dump(midi);
  EXPECT_NE(performed.find(" len " + std::to_string(eighth) + "/"), std::string::npos);
  midi->DeleteAllEvents(true);
  FillMidiMeasure(bar, midi);
  EXPECT_EQ(Dump(midi), performed);

  // Undo gives the bar back as it was saved.
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
}

// A beam of two eighths in a bar whose last quarter is shortened in the MIDI form: the
// rebuilt bar beams the two new eighths again, and the new eighth at the end stays alone.
TEST_F(ScoreFromMidiEditsTest, ARebuiltBarKeepsItsBeams) {
  InstallBeamOperations();
  CPart* part = TrebleStaff(2);
  CMeasure* bar = MeasureAt(part, 0, 0);
  Note(bar, 0, 60, 4);
  CStemChunk* a = Note(bar, 2, 62, 5);
  CStemChunk* b = Note(bar, 3, 64, 5);
  Note(bar, 4, 65, 4);
  CStemChunk* last = Note(bar, 6, 67, 4);
  bar->BeamTogetherUndoable(nullptr, {a, b});
  ASSERT_NE(a->GetBeam(), nullptr);
  song.AttachScore(&score);
  CMidiMeasure* midi = bar->GetMidiMeasure();
  ASSERT_NE(midi, nullptr);
  auto* shortened = dynamic_cast<CMidiNote*>(last->GetNotes().front()->GetSyncPartner());
  ASSERT_NE(shortened, nullptr);
  ASSERT_TRUE(midi->GetTrack()->SetNoteDuration(shortened, song.GetDivision() / 2));
  const std::string before = undo_test::SavedBytes(score);

  transaction->Begin(1);
  RebuildScoreMeasuresFromMidi({midi}, transaction.get());
  transaction->End();

  const std::vector<CStemChunk*> rebuilt = Stems(bar);
  ASSERT_EQ(rebuilt.size(), 5u);
  EXPECT_EQ(rebuilt[1]->GetDurationCode(), 5);
  ASSERT_NE(rebuilt[1]->GetBeam(), nullptr);
  EXPECT_EQ(rebuilt[1]->GetBeam(), rebuilt[2]->GetBeam());
  EXPECT_EQ(rebuilt[0]->GetBeam(), nullptr);
  EXPECT_EQ(rebuilt[4]->GetDurationCode(), 5);
  EXPECT_EQ(rebuilt[4]->GetBeam(), nullptr);
  // Nothing of the rebuild stays selected for a later copy.
  for (CStemChunk* stem : rebuilt) EXPECT_FALSE(stem->GetSavedSelection());

  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
}

// Undo and redo of a rebuilt bar: the MIDI measure follows the bar each way, every MIDI note
// with its note in the bar and every note with its MIDI note, none of the rebuilt notes left
// sounding after undo and none of the old ones after redo.
TEST_F(ScoreFromMidiEditsTest, UndoAndRedoOfARebuildKeepTheMidiNotesPairedWithTheBar) {
  CPart* part = TrebleStaff(2);
  CMeasure* bar = MeasureAt(part, 0, 0);
  CStemChunk* chord = Quarter(bar, 0, 60);
  auto* third = new CNoteChunk(++document.counter);
  chord->AddNote(third);
  third->SetPitchFromMidiKey(64, nullptr);
  for (int32_t q = 1; q < 4; ++q) Quarter(bar, q, 62 + 2 * q);
  Quarter(MeasureAt(part, 1, 0), 0, 72);
  song.AttachScore(&score);
  CMidiMeasure* midi = bar->GetMidiMeasure();
  ASSERT_NE(midi, nullptr);
  ASSERT_EQ(Unpaired(bar, midi), "");
  const std::string original = SoundingNotes(midi);
  // The track's program change stands in its first bar, the one rebuilt.
  auto programs = [midi] {
    return std::count_if(midi->GetEvents().begin(), midi->GetEvents().end(),
                         [](const CMidiTrackEvent* e) { return e->GetStatus() == 0xC0; });
  };
  ASSERT_EQ(programs(), 1);

  // The last quarter shortened to an eighth in the MIDI form, the bar rebuilt in one step.
  auto* last = dynamic_cast<CMidiNote*>(Stems(bar)[3]->GetNotes().front()->GetSyncPartner());
  ASSERT_NE(last, nullptr);
  ASSERT_TRUE(midi->GetTrack()->SetNoteDuration(last, song.GetDivision() / 2));
  const std::string before = undo_test::SavedBytes(score);
  transaction->Begin(1);
  RebuildScoreMeasuresFromMidi({midi}, transaction.get());
  transaction->End();
  const std::string rebuiltBytes = undo_test::SavedBytes(score);
  const std::string rebuilt = SoundingNotes(midi);
  ASSERT_EQ(Unpaired(bar, midi), "");
  ASSERT_NE(rebuilt, original);
  EXPECT_EQ(programs(), 1);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // (The queued bars are brought up to date, as before anything plays.)
    ASSERT_EQ(history.Undo(), 1);
    song.FlushPendingUpdates(true);
    EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
    EXPECT_EQ(Unpaired(bar, midi), "");
    EXPECT_EQ(SoundingNotes(midi), original);  // the old bar sounds as it did before the edit
    EXPECT_EQ(programs(), 1);

    ASSERT_EQ(history.Redo(), 1);
    song.FlushPendingUpdates(true);
    EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), rebuiltBytes), "");
    EXPECT_EQ(Unpaired(bar, midi), "");
    EXPECT_EQ(SoundingNotes(midi), rebuilt);
    EXPECT_EQ(programs(), 1);
  }
}

}  // namespace
