// Raw MIDI event chunks in a real score: the staff's track-name chunk, copies into pasted
// bars, and meta and system-exclusive events the MIDI editor inserts into bars that belong
// to the score.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../files/ScoreFileTestSupport.h"
#include "../../undo/ops/UndoFixture.h"
#include "midi/bridge/MidiChunkEdits.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiSysExEvents.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/ScoreChannelEvents.h"
#include "midi/model/EventAccess.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MidiEventChunks.h"
#include "score/tree/Staff.h"

namespace {

class MidiChunkEditsTest : public undo_test::ScoreUndoFixture {
 protected:
  void SetUp() override {
    previousServices = GetStaffServices();
    InstallBridgeStaffServices();
    InstallScoreMidiBridge();
    score.SetDefaultTempo(4, 0, 120);
  }
  void TearDown() override {
    history.DiscardRedo();
    song.AttachScore(nullptr);
    SetMidiScoreBridge(nullptr);
    SetChunkMidiBridge(nullptr);
    SetScoreDataEventInserter(nullptr);
    SetScoreChannelEventInserter(nullptr);
    SetScoreMidiSync(false);
    SetStaffServices(previousServices);
  }
  template <class T>
  std::vector<T*> ChunksOf(CMeasure* measure) {
    std::vector<T*> out;
    for (CMeasureChunk* c : measure->GetChunks())
      if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    return out;
  }
  std::string TrackNameEventText(CMetaEvChunk* chunk) {
    auto* event = chunk ? dynamic_cast<CMidiMetaEvent*>(chunk->GetSyncPartner()) : nullptr;
    if (!event || event->GetMetaType() != kMetaTrackName) return "<none>";
    std::vector<uint8_t> bytes;
    event->GetData(bytes);
    return std::string(bytes.begin(), bytes.end());
  }

  IStaffServices* previousServices = nullptr;
  CMidi song;
};

// Renaming a staff rewrites its track name: the chunk in the first bar, its MIDI event and
// the track's name follow, one chunk only, and undo brings the former name back.
TEST_F(MidiChunkEditsTest, RenamingAStaffRewritesItsTrackName) {
  CPart* part = AddPart(1, 2);
  CStaff* staff = part->GetSystemManager()->GetStaff(0);
  song.AttachScore(&score);
  CMidiTrack* track = song.GetPart(0)->GetTrack(1);

  transaction->Begin(1);
  staff->SetNamesUndoable(transaction.get(), "Flute", "Fl.");
  transaction->End();
  CMetaEvChunk* chunk = FindTrackNameChunk(*staff);
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(chunk->GetMeasure(), MeasureAt(part, 0, 0));
  EXPECT_EQ(chunk->GetTimeOffsetUnits(), 0);
  EXPECT_EQ(GetMetaChunkText(*chunk), "Flute");
  EXPECT_EQ(TrackNameEventText(chunk), "Flute");
  EXPECT_EQ(track->GetName(), "Flute");

  transaction->Begin(1);
  staff->SetNamesUndoable(transaction.get(), "Oboe", "Ob.");
  transaction->End();
  EXPECT_EQ(FindTrackNameChunk(*staff), chunk);
  EXPECT_EQ(ChunksOf<CMetaEvChunk>(MeasureAt(part, 0, 0)).size(), 1u);
  EXPECT_EQ(GetMetaChunkText(*chunk), "Oboe");
  EXPECT_EQ(TrackNameEventText(chunk), "Oboe");
  EXPECT_EQ(track->GetName(), "Oboe");

  ASSERT_EQ(history.Undo(), 1);
  ASSERT_NE(FindTrackNameChunk(*staff), nullptr);
  EXPECT_EQ(GetMetaChunkText(*FindTrackNameChunk(*staff)), "Flute");
  EXPECT_EQ(track->GetName(), "Flute");
  ASSERT_EQ(history.Undo(), 1);  // the chunk made by the first rename goes with it
  EXPECT_EQ(FindTrackNameChunk(*staff), nullptr);
  ASSERT_EQ(history.Redo(), 1);
  ASSERT_NE(FindTrackNameChunk(*staff), nullptr);
  EXPECT_EQ(GetMetaChunkText(*FindTrackNameChunk(*staff)), "Flute");
}

// Without a step the name is kept directly; an ossia staff loses its track-name chunk with
// and without a step (undo brings it back); a staff without measures gets none.
TEST_F(MidiChunkEditsTest, OssiaStavesKeepNoTrackNameAndDirectChangesNeedNoStep) {
  CPart* part = AddPart(2, 2);
  CStaff* lower = part->GetSystemManager()->GetStaff(1);
  lower->SetNamesUndoable(nullptr, "Cello", "");
  CMetaEvChunk* chunk = FindTrackNameChunk(*lower);
  ASSERT_NE(chunk, nullptr);
  EXPECT_EQ(GetMetaChunkText(*chunk), "Cello");
  lower->SetNamesUndoable(nullptr, "Viola", "");
  EXPECT_EQ(FindTrackNameChunk(*lower), chunk);
  EXPECT_EQ(GetMetaChunkText(*chunk), "Viola");
  EXPECT_EQ(history.GetStepCount(), 0u);

  lower->SetOssiaKind(2);
  transaction->Begin(1);
  EXPECT_EQ(UpdateTrackNameEventUndoable(*lower, transaction.get()), nullptr);
  transaction->End();
  EXPECT_EQ(FindTrackNameChunk(*lower), nullptr);
  ASSERT_EQ(history.Undo(), 1);
  ASSERT_NE(FindTrackNameChunk(*lower), nullptr);
  EXPECT_EQ(GetMetaChunkText(*FindTrackNameChunk(*lower)), "Viola");
  history.DiscardRedo();
  EXPECT_EQ(UpdateTrackNameEventUndoable(*lower, nullptr), nullptr);
  EXPECT_EQ(FindTrackNameChunk(*lower), nullptr);

  CStaff bare(++document.counter);
  EXPECT_EQ(UpdateTrackNameEventUndoable(bare, nullptr), nullptr);
}

// A loaded staff gets its track-name chunk once; saving and loading again keeps exactly one.
TEST_F(MidiChunkEditsTest, LoadingKeepsOneTrackNameChunkPerStaff) {
  files_test::RegisterAllRecords();
  CPart* part = AddPart(2, 2);
  part->GetSystemManager()->GetStaff(0)->SetName("Violin");
  const std::string bytes = undo_test::SavedBytes(score);
  files_test::MessageCatcher messages;
  CScore loaded;
  ASSERT_TRUE(files_test::LoadBytes(loaded, &document, bytes));
  ASSERT_EQ(loaded.GetPartCount(), 1);
  CSystemManager* grid = loaded.GetPart(0)->GetSystemManager();
  ASSERT_NE(FindTrackNameChunk(*grid->GetStaff(0)), nullptr);
  EXPECT_EQ(GetMetaChunkText(*FindTrackNameChunk(*grid->GetStaff(0))), "Violin");
  EXPECT_NE(FindTrackNameChunk(*grid->GetStaff(1)), nullptr);

  CScore again;
  ASSERT_TRUE(files_test::LoadBytes(again, &document, undo_test::SavedBytes(loaded)));
  CSystemManager* grid2 = again.GetPart(0)->GetSystemManager();
  EXPECT_EQ(ChunksOf<CMetaEvChunk>(grid2->GetSystem(0)->GetMeasure(0)).size(), 1u);
  EXPECT_EQ(GetMetaChunkText(*FindTrackNameChunk(*grid2->GetStaff(0))), "Violin");
  EXPECT_TRUE(messages.ids.empty());
}

// Pasting: a controller chunk shifted to position 40000 lands at 7232 of the next bar of its
// staff with its values; past the last bar nothing is made; a track-name chunk stays out of
// a paste, other meta chunks go with their data.
TEST_F(MidiChunkEditsTest, CopiesMoveOnToTheNextBarAndLeaveTrackNamesOut) {
  CPart* part = AddPart(1, 2);
  CMeasure* first = MeasureAt(part, 0, 0);
  CMeasure* second = MeasureAt(part, 1, 0);
  CMidiChunk* control = CreateControlChunkUndoable(nullptr, first, ++document.counter, 0, 1, 7, 99);
  ASSERT_NE(control, nullptr);
  control->SetPositionRaw(30000);

  transaction->Begin(1);
  CMeasureChunk* copy = control->CopyTo(first, transaction.get(), nullptr, 0, 10000);
  transaction->End();
  auto* pasted = dynamic_cast<CControlEvChunk*>(copy);
  ASSERT_NE(pasted, nullptr);
  EXPECT_EQ(pasted->GetMeasure(), second);
  EXPECT_EQ(pasted->GetPosition(), 7232);
  EXPECT_EQ(pasted->GetTimeOffsetUnits(), 7232 * 172032 / 32768);
  EXPECT_EQ(pasted->GetController(0), 7);
  EXPECT_EQ(pasted->GetControlValue(0), 99);
  EXPECT_EQ(pasted->GetVoice(), 1);
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_TRUE(ChunksOf<CControlEvChunk>(second).empty());
  history.DiscardRedo();

  EXPECT_EQ(control->CopyTo(second, nullptr, nullptr, 0, 10000), nullptr);  // no bar after the last
  EXPECT_TRUE(ChunksOf<CControlEvChunk>(second).empty());
  CMeasureChunk* atEnd = control->CopyTo(first, nullptr, nullptr, 0, 2768);  // exactly the bar end
  ASSERT_NE(atEnd, nullptr);
  EXPECT_EQ(atEnd->GetMeasure(), first);
  EXPECT_EQ(atEnd->GetPosition(), 32768);

  CMidiChunk* name = CreateMetaTextChunkUndoable(nullptr, first, ++document.counter, kMetaTrackName, 0, "Horn");
  CMidiChunk* marker = CreateMetaTextChunkUndoable(nullptr, first, ++document.counter, kMetaMarker, 0, "A");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(name->CopyTo(second, nullptr, nullptr, 0, 0), nullptr);
  auto* markerCopy = dynamic_cast<CMetaEvChunk*>(marker->CopyTo(second, nullptr, nullptr, 0, 0));
  ASSERT_NE(markerCopy, nullptr);
  EXPECT_EQ(markerCopy->GetSubtype(), kMetaMarker);
  EXPECT_EQ(GetMetaChunkText(*markerCopy), "A");
  EXPECT_EQ(ChunksOf<CMetaEvChunk>(second).size(), 1u);
}

// The MIDI editor inserting a meta event or a system-exclusive message into a bar of the
// score makes a chunk there whose MIDI event it gets back; both survive save and reload.
TEST_F(MidiChunkEditsTest, EditorInsertionsBecomeChunksThatSurviveSaveAndReload) {
  files_test::RegisterAllRecords();
  CPart* part = AddPart(1, 2);
  song.AttachScore(&score);
  CMidiMeasure* midi = song.GetPart(0)->GetTrack(1)->GetMeasureAt(1);
  ASSERT_NE(midi, nullptr);

  CMidiTrackEvent* text = InsertTextEvent(transaction.get(), kMetaText, midi, 60, "cresc. poco");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->GetMeasure(), midi);
  EXPECT_EQ(text->GetTime(), 60);
  const std::vector<uint8_t> sysexBytes{0x7E, 0x7F, 0x09, 0x01, 0xF7};
  CMidiSysExEvent* sysex = InsertSysExEvent(transaction.get(), midi, 240, sysexBytes);
  ASSERT_NE(sysex, nullptr);
  EXPECT_EQ(sysex->GetTime(), 240);
  EXPECT_EQ(history.GetStepCount(), 2u);

  CMeasure* bar = MeasureAt(part, 1, 0);
  auto metas = ChunksOf<CMetaEvChunk>(bar);
  ASSERT_EQ(metas.size(), 1u);
  EXPECT_EQ(metas[0]->GetSubtype(), kMetaText);
  EXPECT_EQ(metas[0]->GetTimeOffsetUnits(), 21504);  // an eighth
  EXPECT_EQ(metas[0]->GetSyncPartner(), text);
  auto sysexes = ChunksOf<CSysExEvChunk>(bar);
  ASSERT_EQ(sysexes.size(), 1u);
  EXPECT_EQ(sysexes[0]->GetData(), sysexBytes);

  files_test::MessageCatcher messages;
  CScore loaded;
  ASSERT_TRUE(files_test::LoadBytes(loaded, &document, undo_test::SavedBytes(score)));
  CMeasure* back = loaded.GetPart(0)->GetSystemManager()->GetSystem(1)->GetMeasure(0);
  auto metasBack = ChunksOf<CMetaEvChunk>(back);
  ASSERT_EQ(metasBack.size(), 1u);
  EXPECT_EQ(GetMetaChunkText(*metasBack[0]), "cresc. poco");
  EXPECT_EQ(metasBack[0]->GetTimeOffsetUnits(), 21504);
  ASSERT_EQ(ChunksOf<CSysExEvChunk>(back).size(), 1u);
  EXPECT_EQ(ChunksOf<CSysExEvChunk>(back)[0]->GetData(), sysexBytes);

  // Undoing the insertion takes the chunk and its event away.
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_TRUE(ChunksOf<CSysExEvChunk>(bar).empty());
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_TRUE(ChunksOf<CMetaEvChunk>(bar).empty());
  for (const CMidiTrackEvent* e : midi->GetEvents()) EXPECT_NE(e->GetStatus(), kMidiSysEx);
}

// The MIDI editor moving a controller's event into another bar moves its chunk to that bar
// of the same staff (undoably) with the new time; a system without a bar column leaves it.
TEST_F(MidiChunkEditsTest, ControllerMovedIntoAnotherBarTakesItsChunkAlong) {
  CPart* part = AddPart(2, 3);
  CMidiChunk* made = CreateControlChunkUndoable(nullptr, MeasureAt(part, 0, 1), ++document.counter, 0, 0, 10, 64);
  auto* control = dynamic_cast<CControlEvChunk*>(made);
  ASSERT_NE(control, nullptr);
  song.AttachScore(&score);
  CMidiPart* midiPart = song.GetPart(0);
  CMidiSystem* third = MeasureAt(part, 2, 1)->GetMidiMeasure()->GetSystem();

  transaction->Begin(1);
  control->MoveToMidiPosition(transaction.get(), third, 0, 43008);
  transaction->End();
  EXPECT_EQ(control->GetMeasure(), MeasureAt(part, 2, 1));
  EXPECT_EQ(control->GetControlTime(0), 43008);
  auto* event = dynamic_cast<CMidiTrackEvent*>(control->GetFirstControlEvent());
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->GetMeasure(), MeasureAt(part, 2, 1)->GetMidiMeasure());
  EXPECT_EQ(event->GetTime(), 120);

  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(control->GetMeasure(), MeasureAt(part, 0, 1));
  EXPECT_EQ(control->GetControlTime(0), 0);
  history.DiscardRedo();

  // Within its own bar only the time changes; a system of no bar column moves nothing.
  control->MoveToMidiPosition(nullptr, MeasureAt(part, 0, 1)->GetMidiMeasure()->GetSystem(), 0, 21504);
  EXPECT_EQ(control->GetMeasure(), MeasureAt(part, 0, 1));
  EXPECT_EQ(control->GetControlTime(0), 21504);
  CMidiSystem loose(0, midiPart);
  control->MoveToMidiPosition(nullptr, &loose, 0, 0);
  EXPECT_EQ(control->GetMeasure(), MeasureAt(part, 0, 1));
  EXPECT_EQ(control->GetControlTime(0), 21504);
}

// Controllers, program changes, pressures and bends the MIDI editor inserts into a bar of
// the score become chunks too: saved with the score, undone with their step.
TEST_F(MidiChunkEditsTest, ChannelEventsInsertedIntoScoreBarsBecomeChunks) {
  files_test::RegisterAllRecords();
  CPart* part = AddPart(1, 2);
  song.AttachScore(&score);
  CMidiMeasure* midi = song.GetPart(0)->GetTrack(1)->GetMeasureAt(0);
  CMidiControlEvent* control = InsertControlEvent(transaction.get(), midi, nullptr, 120, 7, 100 << 7);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetMeasure(), midi);
  EXPECT_EQ(control->GetTime(), 120);
  EXPECT_EQ(control->GetController(), 7);
  CMidiProgramChange* program = InsertProgramChangeEvent(transaction.get(), midi, nullptr, 0, false, 41);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->GetProgram(), 41);
  ASSERT_NE(InsertPitchBendEvent(transaction.get(), midi, nullptr, 240, 9000), nullptr);
  ASSERT_NE(InsertChannelPressureEvent(transaction.get(), midi, nullptr, 240, 30), nullptr);
  ASSERT_NE(InsertKeyPressureEvent(transaction.get(), midi, nullptr, 240, 31, 64), nullptr);
  EXPECT_EQ(history.GetStepCount(), 5u);

  CMeasure* bar = MeasureAt(part, 0, 0);
  auto controls = ChunksOf<CControlEvChunk>(bar);
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_EQ(controls[0]->GetController(0), 7);
  EXPECT_EQ(controls[0]->GetControlValue(0), 100 << 7);
  EXPECT_EQ(controls[0]->GetControlTime(0), 43008);
  EXPECT_EQ(controls[0]->GetVoice(), 0);

  files_test::MessageCatcher messages;
  CScore loaded;
  ASSERT_TRUE(files_test::LoadBytes(loaded, &document, undo_test::SavedBytes(score)));
  CMeasure* back = loaded.GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0);
  ASSERT_EQ(ChunksOf<CControlEvChunk>(back).size(), 1u);
  ASSERT_EQ(ChunksOf<CProgramChangeChunk>(back).size(), 1u);
  EXPECT_EQ(ChunksOf<CProgramChangeChunk>(back)[0]->GetProgram(), 41);
  ASSERT_EQ(ChunksOf<CPitchBendChunk>(back).size(), 1u);
  EXPECT_EQ(ChunksOf<CPitchBendChunk>(back)[0]->GetBend(), 9000);
  ASSERT_EQ(ChunksOf<CKeyPressureChunk>(back).size(), 1u);
  EXPECT_EQ(ChunksOf<CKeyPressureChunk>(back)[0]->GetKey(), 64);
  EXPECT_EQ(ChunksOf<CKeyPressureChunk>(back)[0]->GetPressure(), 31);
  EXPECT_EQ(ChunksOf<CChanPressureChunk>(back).size(), 2u);  // the key pressure is one too

  while (history.Undo() == 1) {
  }
  EXPECT_TRUE(ChunksOf<CMidiChunk>(bar).empty());
  for (const CMidiTrackEvent* e : midi->GetEvents())
    EXPECT_FALSE(e->GetStatus() >= kMidiKeyPressure && e->GetStatus() <= kMidiPitchBend) << e->GetStatus();
}

}  // namespace

namespace {

MidiChunkRecord RecordOf(const CMidiChunk* chunk) {
  MidiChunkRecord r;
  chunk->GetEventData(r);
  return r;
}

// The MIDI editor changing the event of a chunk in a score bar changes the chunk, one undo
// step each: a meta text, system-exclusive bytes, a program, a bend, a key pressure's key and
// pressure, a controller's voice; deleting a controller's event deletes its chunk. The
// rebuilt events carry the new values, the saved score keeps them, and undo gives every old
// value back.
TEST_F(MidiChunkEditsTest, EditorChangesOfAChunksEventChangeTheChunk) {
  files_test::RegisterAllRecords();
  CPart* part = AddPart(1, 2);
  CMeasure* bar = MeasureAt(part, 1, 0);
  const std::vector<uint8_t> oldBytes{0x7E, 0x7F, 0xF7}, newBytes{0x7E, 0x10, 0x20, 0xF7};
  CMidiChunk* text = CreateMetaTextChunkUndoable(nullptr, bar, ++document.counter, kMetaText, 0, "dolce");
  CMidiChunk* sysex = CreateSysExChunkUndoable(nullptr, bar, ++document.counter, 0xF0, 21504, oldBytes);
  CMidiChunk* program = CreateProgramChangeChunkUndoable(nullptr, bar, ++document.counter, 0, 0, 5);
  CMidiChunk* bend = CreatePitchBendChunkUndoable(nullptr, bar, ++document.counter, 0, 0, 100);
  CMidiChunk* key = CreateKeyPressureChunkUndoable(nullptr, bar, ++document.counter, 0, 0, 30, 60);
  auto* control =
      dynamic_cast<CControlEvChunk*>(CreateControlChunkUndoable(nullptr, bar, ++document.counter, 0, 0, 7, 100));
  ASSERT_TRUE(text && sysex && program && bend && key && control);
  const std::vector<MidiChunkRecord> before{RecordOf(text), RecordOf(sysex), RecordOf(program),
                                            RecordOf(bend), RecordOf(key),   RecordOf(control)};
  song.AttachScore(&score);
  auto* textEvent = dynamic_cast<CMidiMetaText*>(text->GetSyncPartner());
  auto* sysexEvent = dynamic_cast<CMidiSysExEvent*>(sysex->GetSyncPartner());
  auto* programEvent = dynamic_cast<CMidiProgramChange*>(program->GetSyncPartner());
  auto* bendEvent = dynamic_cast<CMidiPitchBend*>(bend->GetSyncPartner());
  auto* keyEvent = dynamic_cast<CMidiKeyPressure*>(key->GetSyncPartner());
  auto* controlEvent = dynamic_cast<CMidiControlEvent*>(control->GetFirstControlEvent());
  ASSERT_TRUE(textEvent && sysexEvent && programEvent && bendEvent && keyEvent && controlEvent);
  EXPECT_EQ(controlEvent->GetChannel(), 0);

  auto step = [this](auto&& edit) {
    transaction->Begin(1);
    edit();
    transaction->End();
  };
  step([&] { textEvent->ChangeText(transaction.get(), "espressivo"); });
  step([&] { sysexEvent->ChangeData(transaction.get(), newBytes); });
  step([&] { programEvent->ChangeProgram(transaction.get(), 40); });
  step([&] { bendEvent->ChangeValue(transaction.get(), -200); });
  step([&] {
    keyEvent->ChangeKey(transaction.get(), 62);
    dynamic_cast<CMidiKeyPressure*>(key->GetSyncPartner())->ChangeValue(transaction.get(), 90);
  });
  step([&] { controlEvent->NotifyScoreChunk(transaction.get(), 2); });
  EXPECT_EQ(history.GetStepCount(), 6u);

  EXPECT_EQ(GetMetaChunkText(*dynamic_cast<CMetaEvChunk*>(text)), "espressivo");
  EXPECT_EQ(sysex->GetData(), newBytes);
  EXPECT_EQ(RecordOf(program).first, 40);
  EXPECT_EQ(RecordOf(bend).first, -200);
  EXPECT_EQ(RecordOf(key).first, 62);
  EXPECT_EQ(RecordOf(key).second, 90);
  EXPECT_EQ(control->GetVoice(), 2);
  // The events are the chunks' own, rebuilt from them.
  EXPECT_EQ(dynamic_cast<CMidiMetaText*>(text->GetSyncPartner())->GetText(), "espressivo");
  EXPECT_EQ(dynamic_cast<CMidiProgramChange*>(program->GetSyncPartner())->GetProgram(), 40);
  EXPECT_EQ(dynamic_cast<CMidiPitchBend*>(bend->GetSyncPartner())->GetValue(), -200);
  EXPECT_EQ(dynamic_cast<CMidiKeyPressure*>(key->GetSyncPartner())->GetKey(), 62);
  EXPECT_EQ(dynamic_cast<CMidiKeyPressure*>(key->GetSyncPartner())->GetPressure(), 90);
  EXPECT_EQ(dynamic_cast<CMidiControlEvent*>(control->GetFirstControlEvent())->GetChannel(), 2);

  {
    files_test::MessageCatcher messages;
    CScore loaded;
    ASSERT_TRUE(files_test::LoadBytes(loaded, &document, undo_test::SavedBytes(score)));
    CMeasure* back = loaded.GetPart(0)->GetSystemManager()->GetSystem(1)->GetMeasure(0);
    ASSERT_EQ(ChunksOf<CMetaEvChunk>(back).size(), 1u);
    EXPECT_EQ(GetMetaChunkText(*ChunksOf<CMetaEvChunk>(back)[0]), "espressivo");
    ASSERT_EQ(ChunksOf<CSysExEvChunk>(back).size(), 1u);
    EXPECT_EQ(ChunksOf<CSysExEvChunk>(back)[0]->GetData(), newBytes);
    ASSERT_EQ(ChunksOf<CProgramChangeChunk>(back).size(), 1u);
    EXPECT_EQ(RecordOf(ChunksOf<CProgramChangeChunk>(back)[0]).first, 40);
    ASSERT_EQ(ChunksOf<CPitchBendChunk>(back).size(), 1u);
    EXPECT_EQ(RecordOf(ChunksOf<CPitchBendChunk>(back)[0]).first, -200);
    ASSERT_EQ(ChunksOf<CKeyPressureChunk>(back).size(), 1u);
    EXPECT_EQ(RecordOf(ChunksOf<CKeyPressureChunk>(back)[0]).first, 62);
    ASSERT_EQ(ChunksOf<CControlEvChunk>(back).size(), 1u);
    EXPECT_EQ(ChunksOf<CControlEvChunk>(back)[0]->GetVoice(), 2);
  }

  step([&] { dynamic_cast<CMidiControlEvent*>(control->GetFirstControlEvent())->Delete(transaction.get()); });
  EXPECT_TRUE(ChunksOf<CControlEvChunk>(bar).empty());
  for (const CMidiTrackEvent* e : bar->GetMidiMeasure()->GetEvents()) EXPECT_NE(e->GetStatus(), kMidiControlChange);

  for (int i = 0; i < 7; ++i) ASSERT_EQ(history.Undo(), 1);
  ASSERT_EQ(ChunksOf<CControlEvChunk>(bar).size(), 1u);
  const std::vector<CMidiChunk*> chunks{text, sysex, program, bend, key, ChunksOf<CControlEvChunk>(bar)[0]};
  for (size_t i = 0; i < chunks.size(); ++i) EXPECT_TRUE(RecordOf(chunks[i]) == before[i]) << i;
  EXPECT_EQ(dynamic_cast<CMidiProgramChange*>(program->GetSyncPartner())->GetProgram(), 5);
}

}  // namespace

namespace {

// The key of the staff's track in the system of a bar as the Event List shows it (99: none).
int32_t MidiKeyAt(CMidiTrack* track, int32_t column) {
  auto* key = dynamic_cast<CMidiMetaKeySignature*>(track->GetMeasureAt(column)->GetKeySignatureEvent(false));
  return key ? key->GetKey() : 99;
}

// A key signature changed in the score (as Transpose does, one undo step), a key added in a
// later bar and that key taken out again: the song's key events follow each time, and undo
// gives the former keys back.
TEST_F(MidiChunkEditsTest, KeySignatureChangesReachTheSongsKeyEvents) {
  CPart* part = AddPart(1, 3);
  MeasureAt(part, 0, 0)->SetKeySignatureUndoable(nullptr, 0, 0, false);
  song.AttachScore(&score);
  CMidiTrack* track = song.GetPart(0)->GetTrack(1);
  for (int32_t c = 0; c < 3; ++c) ASSERT_EQ(MidiKeyAt(track, c), 0) << c;

  transaction->Begin(1);
  for (int32_t c = 2; c >= 0; --c)
    MeasureAt(part, c, 0)->SetKeySignatureUndoable(transaction.get(), 1, CKeySignatureChunk::kFlats, true);
  transaction->End();
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(MidiKeyAt(track, c), -1) << c;
  int32_t events = 0;
  for (int32_t c = 0; c < 3; ++c)
    events += track->GetMeasureAt(c)->FindNextMatching(nullptr, midi_status::kMeta, kMetaKeySignature) ? 1 : 0;
  EXPECT_EQ(events, 1) << "the key stands once, in the first bar";

  transaction->Begin(1);
  MeasureAt(part, 2, 0)->SetKeySignatureUndoable(transaction.get(), 2, CKeySignatureChunk::kSharps, false);
  transaction->End();
  EXPECT_EQ(MidiKeyAt(track, 1), -1);
  EXPECT_EQ(MidiKeyAt(track, 2), 2);

  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(MidiKeyAt(track, 2), -1);
  ASSERT_EQ(history.Undo(), 1);
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(MidiKeyAt(track, c), 0) << c;
  ASSERT_EQ(history.Redo(), 1);
  EXPECT_EQ(MidiKeyAt(track, 0), -1);
}

}  // namespace
