// The recorder: which armed track takes a key, controller pairs, step entry, the stop
// message, the undo step of a recording, and input injected into a running recording.
#include <QTemporaryDir>

#include "midi/events/MidiChannelEvents.h"
#include "playback/PlaybackFixture.h"
#include "playback/record/DrumKitKeyMap.h"
#include "playback/record/MidiRecorder.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"

namespace cant::test {
namespace {

// Feeds MIDI messages to the recorder and checks which notes, controllers and undo entries result.
// SetUp ties the song, its player and the recorder to one undo transaction. Some tests call
// RecordMessage between Start and Finish with ticks of their own, so no clock is involved. The
// others start a run through the playback or the song and inject input while Pump moves the time,
// so the ticks follow from the milliseconds pumped. NotesOf and ControlsOf then read the result
// back from the track's measures, and the history shows how it was grouped for undo.
class RecorderTest : public PlaybackTest {
 protected:
  void SetUp() override {
    InstallUndoOperations();
    // The base set-up has to come first: the song and the document used below are its members.
    PlaybackTest::SetUp();
    undoDocument.song = song.get();
    transaction = std::make_unique<CUndoTransaction>(&undoDocument, &history, &document.counter);
    document.transaction = transaction.get();
    part = AddPart(2, 4);
    // The recorder belongs to the concrete player, so the interface that the song returns is cast
    // and checked before use.
    player = dynamic_cast<CMidiPlayer*>(song->GetPlayer(true));
    ASSERT_NE(player, nullptr);
    recorder = player->GetRecorder();
    ASSERT_NE(recorder, nullptr);
    playback->AttachPlayer(player);
  }
  void TearDown() override {
    // A test that failed halfway may still be recording, so the run is stopped while the document
    // still has its transaction. The document's pointer is cleared before the transaction goes,
    // and the song, which undoDocument points to, is left to the base until last.
    if (playback->IsPlaying()) playback->Stop();
    document.transaction = nullptr;
    transaction.reset();
    PlaybackTest::TearDown();
  }
  // The notes of a track as (absolute tick, duration, key).
  static std::vector<std::array<int32_t, 3>> NotesOf(const CMidiTrack* track) {
    std::vector<std::array<int32_t, 3>> out;
    // Event times count from the start of their bar. Adding the system's start makes them
    // absolute: a note at 0 in the second 4/4 bar at division 120 comes out as 480.
    for (const CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents())
        if (auto* n = dynamic_cast<CMidiNote*>(e))
          out.push_back({m->GetSystem()->GetStartTicks() + n->GetTime(), n->GetDuration(), n->GetPitch()});
    return out;
  }
  static std::vector<CMidiControlEvent*> ControlsOf(const CMidiTrack* track) {
    std::vector<CMidiControlEvent*> out;
    for (const CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents())
        if (auto* c = dynamic_cast<CMidiControlEvent*>(e)) out.push_back(c);
    return out;
  }

  SongUndoDocument undoDocument;
  CUndoHistory history;
  // Holds pointers to undoDocument and history, so it is declared after them and destroyed before
  // them.
  std::unique_ptr<CUndoTransaction> transaction;
  CMidiPart* part = nullptr;
  CMidiPlayer* player = nullptr;
  CMidiRecorder* recorder = nullptr;
};

TEST_F(RecorderTest, KeyLimitsSplitTheKeyboardBetweenTracks) {
  CMidiTrack* low = Track(part, 0);
  CMidiTrack* high = Track(part, 1);
  // Each limit is the highest key its track takes: 59 still goes to low, 60 goes on to high. The
  // third track has no limit and drops out.
  recorder->SetTracks({low, high, Track(part, 0)}, {59, 128});  // the shorter list wins
  ASSERT_EQ(recorder->GetTracks().size(), 2u);
  recorder->Start(kRecordInput);
  // The status is in the low byte, then key, then velocity: 0x643C90 is a note-on on channel 0,
  // key 0x3C = 60, velocity 0x64 = 100.
  recorder->RecordMessage(0, 0x643C90);    // key 60 on
  recorder->RecordMessage(0, 0x643B90);    // key 59 on
  recorder->RecordMessage(120, 0x003C80);  // key 60 off
  recorder->RecordMessage(240, 0x003B90);  // key 59 off (note-on, velocity 0)
  recorder->RecordMessage(300, 0x003A80);  // an off without on: nothing
  recorder->Finish();
  EXPECT_EQ(NotesOf(high), (std::vector<std::array<int32_t, 3>>{{0, 120, 60}}));
  EXPECT_EQ(NotesOf(low), (std::vector<std::array<int32_t, 3>>{{0, 240, 59}}));
  // The order is not that of SetTracks: high comes first, as its key 60 both began and ended
  // before key 59 did.
  EXPECT_EQ(recorder->GetRecordedTracks(), (std::vector<CMidiTrack*>{high, low}));
}

TEST_F(RecorderTest, AFineControllerAtTheSameTickCompletesItsCoarsePartner) {
  CMidiTrack* track = Track(part, 0);
  recorder->SetSingleTrack(track);
  recorder->Start(kRecordInput);
  recorder->RecordMessage(100, 0x6407B0);  // controller 7, 100
  recorder->RecordMessage(100, 0x0527B0);  // controller 39, 5
  recorder->RecordMessage(200, 0x0327B0);  // controller 39 alone: an event of its own
  recorder->RecordMessage(300, 0x7F40B0);  // sustain, 7 bits
  recorder->Finish();
  const auto controls = ControlsOf(track);
  ASSERT_EQ(controls.size(), 3u);
  EXPECT_EQ(controls[0]->GetController(), 7);
  // Coarse and fine parts join into a 14-bit value, 12805 here. The lone controller 39 at tick 200
  // has no partner at its own tick, so it keeps its plain value of 3.
  EXPECT_EQ(controls[0]->GetValue(), 100 * 128 + 5);
  EXPECT_EQ(controls[1]->GetController(), 39);
  EXPECT_EQ(controls[1]->GetValue(), 3);
  EXPECT_EQ(controls[2]->GetController(), 64);
  EXPECT_EQ(controls[2]->GetValue(), 127);
}

TEST_F(RecorderTest, ARecordingIsOneUndoStep) {
  CMidiTrack* track = Track(part, 0);
  recorder->SetSingleTrack(track);
  recorder->Start(kRecordInput);
  for (int k = 0; k < 4; ++k) {
    // Adding k << 8 raises the key byte, giving keys 60 to 63, each 60 ticks long and a beat
    // apart.
    recorder->RecordMessage(k * 120, 0x503C90u + (static_cast<uint32_t>(k) << 8));
    recorder->RecordMessage(k * 120 + 60, 0x003C80u + (static_cast<uint32_t>(k) << 8));
  }
  recorder->Finish();
  EXPECT_EQ(NotesOf(track).size(), 4u);
  EXPECT_EQ(history.GetListTexts(CUndoHistory::kCommandUndo), std::vector<std::string>{"Record midi"});
  EXPECT_EQ(history.Undo(), 1);
  EXPECT_TRUE(NotesOf(track).empty());
}

TEST_F(RecorderTest, StepEntryInsertsOneStepValueAndMovesTheCursorToItsEnd) {
  CMidiTrack* track = Track(part, 0);
  recorder->SetSingleTrack(track);
  playback->StartPlayer(kRecordStep);  // no input device enabled: nothing starts
  EXPECT_FALSE(playback->IsRecording());
  devices->SetInputMask(2);  // input device 0
  playback->StartPlayer(kRecordStep);
  ASSERT_TRUE(playback->IsRecording());
  EXPECT_EQ(player->GetCurrentTick(), 0);  // no lead-in in step entry
  // The step becomes 120 * 1/2 = 60 ticks.
  recorder->OnStepCommand(319);       // 1/2: an eighth at division 120
  EXPECT_EQ(recorder->GetStepValue(), (std::pair<int32_t, int32_t>{1, 2}));
  const uint32_t keys[] = {60, 62};
  for (uint32_t key : keys) {
    Engine()->InjectInput(0, 0x500090u | key << 8);
    Pump(30);
    Engine()->InjectInput(0, 0x000080u | key << 8);
    Pump(30);
  }
  // The lengths come from the step value, not from how long a key was held: 30 ms would be only
  // about 7 ticks at 500 ms a quarter.
  EXPECT_EQ(NotesOf(track), (std::vector<std::array<int32_t, 3>>{{0, 60, 60}, {60, 60, 62}}));
  EXPECT_EQ(player->GetCurrentTick(), 120);
  EXPECT_EQ(recorder->GetStepCount(), 2);
  // Step back: the last note goes, the cursor goes back by a step.
  recorder->OnStepCommand(323);
  EXPECT_EQ(NotesOf(track), (std::vector<std::array<int32_t, 3>>{{0, 60, 60}}));
  EXPECT_EQ(player->GetCurrentTick(), 60);
  // Next bar, previous beat.
  recorder->OnStepCommand(327);
  // From tick 60 in the first bar the next bar starts at 4 * 120 = 480. One beat back from there
  // crosses the bar line to 360.
  EXPECT_EQ(player->GetCurrentTick(), 480);
  recorder->OnStepCommand(324);
  EXPECT_EQ(player->GetCurrentTick(), 360);
  recorder->OnStepCommand(325);
  EXPECT_EQ(player->GetCurrentTick(), 480);
  playback->Stop();
  EXPECT_EQ(history.GetListTexts(CUndoHistory::kCommandUndo), std::vector<std::string>{"Record step"});
}

TEST_F(RecorderTest, InjectedNotesLandAtTheirTicksInOneStepAndAStopMessageEndsTheRecording) {
  CMidiTrack* track = Track(part, 1);
  devices->SetInputMask(2);
  ASSERT_TRUE(StartSongRecording(*song, {track}, {128}, {3}, kRecordInput));
  EXPECT_EQ(recorder->GetTrackOption(0), 3);
  EXPECT_EQ(player->GetCurrentTick(), -960);  // two bars of lead-in, 4/4 at division 120
  Pump(4000);                            // the lead-in: 960 ticks of 500000 / 120 us
  std::vector<std::array<int32_t, 3>> expected;
  // Each round takes 500 ms, which is 120 ticks, and holds its key for half of that, 60 ticks.
  // Eight rounds fill two bars.
  for (uint32_t k = 0; k < 8; ++k) {
    Engine()->InjectInput(0, 0x640090u | (60 + k) << 8);
    Pump(250);
    Engine()->InjectInput(0, 0x000080u | (60 + k) << 8);
    Pump(250);
    expected.push_back({static_cast<int32_t>(k) * 120, 60, static_cast<int32_t>(60 + k)});
  }
  // 0xFC is the MIDI Stop message, a single status byte. It ends the run here without a call to
  // Stop.
  Engine()->InjectInput(0, 0xFC);
  Pump(20);
  EXPECT_FALSE(playback->IsPlaying());
  const auto notes = NotesOf(track);
  ASSERT_EQ(notes.size(), expected.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    EXPECT_NEAR(notes[i][0], expected[i][0], 1) << i;
    // A duration has two measured ends, so it is allowed twice the tolerance of a start.
    EXPECT_NEAR(notes[i][1], expected[i][1], 2) << i;
    EXPECT_EQ(notes[i][2], expected[i][2]) << i;
  }
  EXPECT_EQ(history.GetListTexts(CUndoHistory::kCommandUndo), std::vector<std::string>{"Record midi"});
  EXPECT_EQ(GetSongRecordedTracks(*song), std::vector<CMidiTrack*>{track});
}

TEST_F(RecorderTest, KeyboardDrumsRecordOnThePercussionInstrument) {
  CMidiTrack* track = Track(part, 0);
  CVDrumKitKeyMap map;
  map.ResetToDefaults();
  ASSERT_TRUE(StartSongRecording(*song, {track}, {128}, {}, kRecordDrumKit));  // no input device needed
  // The map was never handed to StartSongRecording, yet the start switches it on and the stop
  // switches it off again.
  EXPECT_TRUE(map.IsEnabled() && map.IsRecordingMode());
  // Channels count from 0, so 9 is General MIDI's percussion channel 10.
  EXPECT_EQ(recorder->GetEchoChannel(), 9);
  Pump(4000);  // the lead-in
  DrumKeyMessage c;
  c.kind = DrumKeyMessage::Kind::KeyDown;
  c.virtualKey = 'C';
  EXPECT_TRUE(map.FilterMessage(c));
  Pump(125);
  c.kind = DrumKeyMessage::Kind::KeyUp;
  EXPECT_TRUE(map.FilterMessage(c));
  Pump(20);
  playback->Stop();
  EXPECT_FALSE(map.IsEnabled());
  const auto notes = NotesOf(track);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NEAR(notes[0][0], 0, 1);
  // The key was down for 125 ms, a quarter of a 500 ms beat: 120 / 4 = 30 ticks.
  EXPECT_NEAR(notes[0][1], 30, 1);
  EXPECT_EQ(notes[0][2], 38);
  EXPECT_EQ(history.GetListTexts(CUndoHistory::kCommandUndo), std::vector<std::string>{"Record virtual drum kit"});
}

TEST_F(RecorderTest, DevicesBeyondTheCacheCountAsTheFirst) {
  CMidiTrack* track = Track(part, 0);
  recorder->SetSingleTrack(track);
  recorder->Start(kRecordInput);
  // The top byte is the device and the low four bits of the status are the channel. The note-off
  // carries the same two, and the one note expected below needs both messages to be matched.
  recorder->RecordMessage(0, 0x50403C97u);  // device 0x50 on channel 7
  recorder->RecordMessage(60, 0x50003C87u);
  recorder->Finish();
  EXPECT_EQ(NotesOf(track).size(), 1u);
}

}  // namespace
}  // namespace cant::test
