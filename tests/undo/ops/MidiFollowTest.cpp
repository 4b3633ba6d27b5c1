// Score edits whose MIDI side follows at once, on a score attached to its song: tempo marks
// moved with their MIDI event into another bar, tempo changes and their undo, dynamics marks
// scaling the velocity notes play with, and the console Lock taken by a note insertion.
#include <gtest/gtest.h>

#include "UndoFixture.h"
#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/model/MarkChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TempoChunks.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "undo/MeasureChunkOperations.h"
#include "undo/NoteOperations.h"

namespace {

using undo_test::ScoreUndoFixture;

constexpr int32_t kQuarterTicks = 120;  // the song's division

// A forte mark whose volume percentage is the given one.
CDynaSymbolChunk* NewDynamicsMark(uint32_t id, int32_t volume) {
  auto* mark = new CDynaSymbolChunk(id, 8);
  mark->SetVolume(volume);
  return mark;
}

class MidiFollow : public ScoreUndoFixture {
 protected:
  void SetUp() override {
    InstallScoreMidiBridge();
    part = AddPart(1, 3);
    song.SetInstrumentList(&instruments);
    CStaff* staff = part->GetSystemManager()->GetStaff(0);
    for (int32_t v = 0; v < CStaff::kVoices; ++v) instruments.InsertInstrument(staff->GetVoiceInstrument(v));
  }
  void TearDown() override {
    history.DiscardRedo();
    song.AttachScore(nullptr);
    while (score.GetPartCount() > 0) score.RemovePartAt(0);
    SetMidiScoreBridge(nullptr);
    SetChunkMidiBridge(nullptr);
    SetScoreMidiSync(false);
  }
  CMeasure* Bar(int32_t column) { return MeasureAt(part, column, 0); }
  CNoteChunk* AddNote(CMeasure* measure, int32_t position, int32_t velocity) {
    CStemChunk* stem = AddStem(AddEvent(measure, position));
    auto* note = new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32772u);
    note->SetVelocityRaw(velocity);
    stem->AddNote(note);
    return note;
  }
  void Attach() {
    part->GetSystemManager()->RebuildContextChains();
    for (CStaff* staff : part->GetSystemManager()->GetStaves()) staff->RebuildDynamicsChain();
    song.AttachScore(&score);
  }
  // The document flushes the queued MIDI measures after every step.
  void Flush() {
    if (CMidiPart* midi = song.GetPart(0)) midi->FlushPendingUpdates(true);
  }
  CMidiMeasure* MidiBar(int32_t column) {
    CMidiTrack* track = part->GetSystemManager()->GetStaff(0)->GetMidiTrack();
    return track ? track->GetMeasureAt(column) : nullptr;
  }
  // Tempo events stand in the part's conductor track.
  CMidiMeasure* TempoBar(int32_t column) {
    CMidiPart* midi = song.GetPart(0);
    CMidiTrack* conductor = midi && midi->GetTrackCount() > 0 ? midi->GetTrack(0) : nullptr;
    return conductor ? conductor->GetMeasureAt(column) : nullptr;
  }
  // The events of a measure that the score object performs.
  static int CountOf(const CScoreSyncObject* owner, CMidiMeasure* measure) {
    int n = 0;
    for (CMidiTrackEvent* e : measure->GetEvents()) n += e->GetSyncPartner() == owner ? 1 : 0;
    return n;
  }

  CPart* part = nullptr;
  CMidiInstrumentList instruments{nullptr};
  CMidi song;
};

// ---- Tempo marks ------------------------------------------------------------------------------

TEST_F(MidiFollow, ATempoMarkMovedWithItsEventIntoTheNextBarGoesThereAndUndoBringsItBack) {
  auto* mark = new CTempoMarkChunk(++document.counter);
  mark->SetPositionRaw(16384);  // half the 4/4 bar
  Bar(0)->AddChunk(mark);
  Attach();
  auto* tempo = dynamic_cast<CMidiTempo*>(mark->GetSyncPartner());
  ASSERT_NE(tempo, nullptr);
  ASSERT_EQ(tempo->GetMeasure(), TempoBar(0));
  EXPECT_EQ(tempo->GetTime(), 2 * kQuarterTicks);
  const std::string before = undo_test::SavedBytes(score);

  // Dragged in the MIDI views to the second beat of the second bar.
  const int32_t target = TempoBar(1)->GetSystem()->GetStartTicks() + kQuarterTicks;
  transaction->Begin(1);
  ASSERT_TRUE(tempo->ChangeTime(transaction.get(), target));
  transaction->End();
  Flush();
  EXPECT_EQ(mark->GetMeasure(), Bar(1));
  EXPECT_EQ(mark->GetPosition(), 8192);
  EXPECT_EQ(mark->GetSyncPartner(), tempo) << "the mark keeps its event";
  EXPECT_EQ(tempo->GetMeasure(), TempoBar(1));
  EXPECT_EQ(tempo->GetAbsoluteTime(), target);
  EXPECT_EQ(CountOf(mark, TempoBar(0)), 0);
  EXPECT_EQ(CountOf(mark, TempoBar(1)), 1);

  ASSERT_EQ(history.Undo(), 1);
  Flush();
  EXPECT_EQ(mark->GetMeasure(), Bar(0));
  EXPECT_EQ(mark->GetPosition(), 16384);
  EXPECT_EQ(tempo->GetMeasure(), TempoBar(0));
  EXPECT_EQ(tempo->GetTime(), 2 * kQuarterTicks);
  EXPECT_EQ(CountOf(mark, TempoBar(1)), 0);
  EXPECT_EQ(undo_test::ByteDifference(undo_test::SavedBytes(score), before), "");
}

TEST_F(MidiFollow, ATempoMarkMovedWithinItsBarTakesThePositionBetweenTheEventsOfThatTime) {
  // Events at 0 (time 0) and 24576 (time of beat 2): beat 1 lies in between, not at a
  // quarter of the bar.
  CStemChunk* first = AddStem(AddEvent(Bar(0), 0));
  first->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32772u));
  CStemChunk* second = AddStem(AddEvent(Bar(0), 24576), 3);
  second->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32772u));
  auto* mark = new CTempoMarkChunk(++document.counter);
  mark->SetPositionRaw(100);
  Bar(0)->AddChunk(mark);
  Attach();
  auto* tempo = dynamic_cast<CMidiTempo*>(mark->GetSyncPartner());
  ASSERT_NE(tempo, nullptr);
  transaction->Begin(1);
  ASSERT_TRUE(tempo->ChangeTime(transaction.get(), kQuarterTicks / 2));  // an eighth in
  transaction->End();
  EXPECT_EQ(mark->GetMeasure(), Bar(0));
  EXPECT_EQ(mark->GetPosition(), Bar(0)->TimeToPosition(43008 / 2));
  EXPECT_EQ(mark->GetPosition(), 24576 / 2);
}

TEST_F(MidiFollow, TempoChangesAreRecordedAndUndoRestoresTheMarkAndItsEvent) {
  auto* mark = new CTempoMarkChunk(++document.counter);
  mark->SetPositionRaw(0);
  Bar(0)->AddChunk(mark);
  auto* word = new CTempoSymbolChunk(++document.counter, 5);
  word->SetTempo(132);
  word->SetPositionRaw(0);
  Bar(1)->AddChunk(word);
  Attach();
  auto bpmOf = [](CMeasureChunk* chunk) {
    auto* tempo = dynamic_cast<CMidiTempo*>(chunk->GetSyncPartner());
    return tempo ? tempo->GetBpm() : -1;
  };
  ASSERT_EQ(bpmOf(mark), 120);
  ASSERT_EQ(bpmOf(word), 132);

  RoundTrip(44116, [&] { mark->ChangeTempoUndoable(transaction.get(), 4, 1, 80); }, "tempo mark");
  EXPECT_EQ(mark->GetTempo(), 120);  // a dotted quarter at 80
  EXPECT_EQ(bpmOf(mark), 120);
  ASSERT_EQ(history.Undo(), 1);
  int32_t value = 0, dots = 0, beats = 0;
  mark->GetTempoParts(&value, &dots, &beats);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(dots, 0);
  EXPECT_EQ(beats, 120);
  EXPECT_TRUE(mark->IsShown());
  EXPECT_EQ(bpmOf(mark), 120);
  ASSERT_EQ(history.Redo(), 1);

  mark->ChangeTempoUndoable(transaction.get(), 4, 0, 60);  // outside a step: set directly
  EXPECT_EQ(bpmOf(mark), 60);

  RoundTrip(1, [&] {
    transaction->Begin(1);
    word->SetTempoUndoable(transaction.get(), 90);
    transaction->End();
  }, "tempo word");
  EXPECT_EQ(bpmOf(word), 90);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(word->GetStoredTempo(), 132);
  EXPECT_EQ(bpmOf(word), 132);
}

TEST_F(MidiFollow, TempoOperationsOfAMissingChunkFail) {
  auto* mark = new CTempoMarkChunk(++document.counter);
  Bar(0)->AddChunk(mark);
  auto* word = new CTempoSymbolChunk(++document.counter, 1);
  Bar(0)->AddChunk(word);
  COpTempoMarkData data(*mark, 4, 0, 90, true);
  COpChangeTempo change(*word, 90);
  data.SetScore(&score);
  change.SetScore(&score);
  // The inverses find their chunk by path when they run.
  const auto dataBack = data.CreateInverse();
  const auto changeBack = change.CreateInverse();
  ASSERT_TRUE(DoDeleteMeasureChunk(mark));
  ASSERT_TRUE(DoDeleteMeasureChunk(word));
  EXPECT_FALSE(dataBack->Execute());
  EXPECT_FALSE(changeBack->Execute());
}

// ---- Dynamics ---------------------------------------------------------------------------------

TEST_F(MidiFollow, TheGoverningDynamicsMarkScalesTheVelocityTheNotePlaysWith) {
  CNoteChunk* before = AddNote(Bar(0), 0, 80);
  auto* mark = NewDynamicsMark(++document.counter, 50);
  mark->SetPositionRaw(10000);
  Bar(0)->AddChunk(mark);
  CNoteChunk* governed = AddNote(Bar(0), 20000, 80);
  CNoteChunk* carried = AddNote(Bar(1), 0, 100);  // the mark stays in force in the next bar
  Attach();
  auto midiVelocity = [](CNoteChunk* note) {
    auto* midi = dynamic_cast<CMidiNote*>(note->GetSyncPartner());
    return midi ? midi->GetVelocity() : -1;
  };
  EXPECT_EQ(before->GetEffectiveVelocity(), 80);
  EXPECT_EQ(midiVelocity(before), 80);
  EXPECT_EQ(governed->GetEffectiveVelocity(), 40);
  EXPECT_EQ(midiVelocity(governed), 40);
  EXPECT_EQ(carried->GetEffectiveVelocity(), 50);
  EXPECT_EQ(midiVelocity(carried), 50);

  // An effective velocity set through the mark is stored unscaled; undo gives the stored
  // velocity back (not the scaled one the property reads).
  transaction->Begin(1);
  governed->SetEffectiveVelocityUndoable(transaction.get(), 60);
  transaction->End();
  EXPECT_EQ(governed->GetVelocity(), 120);
  EXPECT_EQ(midiVelocity(governed), 60);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(governed->GetVelocity(), 80);
  EXPECT_EQ(midiVelocity(governed), 40);
  ASSERT_EQ(history.Redo(), 1);
  EXPECT_EQ(governed->GetVelocity(), 120);

  // A mark of volume 0 silences its notes; setting through it stores the value as given.
  auto* silent = NewDynamicsMark(++document.counter, 0);
  silent->SetPositionRaw(0);
  Bar(2)->AddChunk(silent);
  CNoteChunk* mute = AddNote(Bar(2), 100, 90);
  part->GetSystemManager()->GetStaff(0)->RebuildDynamicsChain();
  EXPECT_EQ(mute->GetEffectiveVelocity(), 0);
  mute->SetEffectiveVelocityUndoable(nullptr, 70);
  EXPECT_EQ(mute->GetVelocity(), 70);
}

// ---- The console Lock ---------------------------------------------------------------------------

TEST_F(MidiFollow, UndoingANoteInsertionUnlocksExactlyTheInstrumentItLocked) {
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  CNoteChunk* existing = AddNote(Bar(0), 0, 80);
  CStemChunk* stem = dynamic_cast<CStemChunk*>(existing->GetStemChunk());
  ASSERT_NE(stem, nullptr);
  Attach();
  CMidiTrack* track = staff->GetMidiTrack();
  ASSERT_NE(track, nullptr);
  CMidiInstrument* own = staff->GetVoiceInstrument(stem->GetVoice());
  ASSERT_NE(own, nullptr);
  ASSERT_GE(own->GetObjectId(), 0) << "instruments of the document's list have ids";
  ASSERT_EQ(track->GetInstrumentUses().count(own), 1u);

  // Lock off: nothing is locked.
  transaction->Begin(44000);
  CNoteChunk* free = CreateNoteUndoable(transaction.get(), stem, CNoteChunk::kOwnStaff | 32776u);
  transaction->End();
  ASSERT_NE(free, nullptr);
  EXPECT_NE(free->GetSyncPartner(), nullptr) << "the new note has its MIDI note at once";
  EXPECT_FALSE(own->IsLocked());

  // Lock on locks the instruments the tracks use; one set free since is the one a new note
  // locks.
  song.SetInstrumentsLocked(true);
  ASSERT_TRUE(own->IsLocked());
  own->SetLocked(false);
  transaction->Begin(44000);
  CNoteChunk* added = CreateNoteUndoable(transaction.get(), stem, CNoteChunk::kOwnStaff | 32778u);
  transaction->End();
  ASSERT_NE(added, nullptr);
  EXPECT_TRUE(own->IsLocked());
  const CMultiOperation* step = history.GetStep(history.GetStepCount() - 1);
  ASSERT_GE(step->GetCount(), 1u);
  const auto* insertion = dynamic_cast<const COpNoteIns*>(step->GetAt(0));
  ASSERT_NE(insertion, nullptr) << "the insertion is recorded";
  EXPECT_EQ(insertion->GetLockedInstrumentId(), own->GetObjectId());
  const int32_t addedId = added->GetObjectId();  // undo frees the note; redo makes it again

  ASSERT_EQ(history.Undo(), 1);
  EXPECT_FALSE(own->IsLocked()) << "undo unlocks the instrument the insertion locked";
  for (const auto& [instrument, uses] : track->GetInstrumentUses()) {
    if (instrument != own) {
      EXPECT_TRUE(instrument->IsLocked()) << "and nothing else";
    }
  }
  ASSERT_EQ(history.Redo(), 1);
  EXPECT_TRUE(own->IsLocked());

  // A note the user deletes unlocks nothing.
  auto* again = dynamic_cast<CNoteChunk*>(stem->FindChildById(addedId));
  ASSERT_NE(again, nullptr);
  transaction->Begin(44045);
  again->DeleteUndoable(transaction.get(), 0);
  transaction->End();
  EXPECT_TRUE(own->IsLocked());
}

}  // namespace

namespace {

class FollowSettingsSources : public IAppSettingsSources {
 public:
  std::array<uint8_t, 4> PdfPrinterBytes() const override { return {}; }
  std::vector<std::string> InstrumentTemplateNames() const override { return {}; }
  DWORD BuiltInKeyOfNote(int) const override { return 0; }
  std::string VstPluginList() const override { return {}; }
  void DefineSharedDocumentPreferences(IPropertiesOwner&) const override {}
};

// A forte placed with the Insert tool under the first note of a bar of a song that plays
// (one undo step): every note from there on takes the mark's volume, in this bar and the
// next, up to the next mark; undo gives every note its former velocity back.
TEST_F(MidiFollow, AMarkPlacedLaterGovernsEveryNoteUpToTheNextMark) {
  // The program's own defaults: forte plays at 95 % of a note's velocity.
  IPropertiesOwner settings;
  DefineInternalSettings(settings, FollowSettingsSources());
  CDynaSymbolChunk::SetSettingsOwner(&settings);
  std::vector<CNoteChunk*> notes;
  for (int32_t q = 0; q < 4; ++q) notes.push_back(AddNote(Bar(0), 100 + q * 8192, 80));
  notes.push_back(AddNote(Bar(1), 100, 100));
  auto* quiet = NewDynamicsMark(++document.counter, 25);
  quiet->SetPositionRaw(0);
  Bar(2)->AddChunk(quiet);
  CNoteChunk* afterNext = AddNote(Bar(2), 100, 80);
  Attach();
  auto midiVelocity = [](CNoteChunk* note) {
    auto* midi = dynamic_cast<CMidiNote*>(note->GetSyncPartner());
    return midi ? midi->GetVelocity() : -1;
  };
  const std::vector<int32_t> before = {80, 80, 80, 80, 100};
  for (size_t i = 0; i < notes.size(); ++i) ASSERT_EQ(midiVelocity(notes[i]), before[i]) << i;
  ASSERT_EQ(midiVelocity(afterNext), 20);

  transaction->Begin(44039);
  CDynaSymbolChunk* forte = InsertDynamicsUndoable(transaction.get(), Bar(0), 8, 50);
  transaction->End();
  ASSERT_NE(forte, nullptr);
  const std::vector<int32_t> governed = {76, 76, 76, 76, 95};
  for (size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i]->GetEffectiveVelocity(), governed[i]) << i;
    EXPECT_EQ(midiVelocity(notes[i]), governed[i]) << i;
  }
  EXPECT_EQ(midiVelocity(afterNext), 20) << "the next mark takes over";

  // Undo builds the notes again at once too (nothing else flushes the queued bars).
  ASSERT_EQ(history.Undo(), 1);
  for (size_t i = 0; i < notes.size(); ++i) EXPECT_EQ(midiVelocity(notes[i]), before[i]) << i;
  CDynaSymbolChunk::SetSettingsOwner(nullptr);
}

}  // namespace
