// Playing songs through the player and sequencer into the engine's capture.
#include "base/PropertiesOwner.h"
#include "playback/MidiSequencer.h"
#include "playback/PlaybackFixture.h"
#include "score/model/ScoreSyncObject.h"

namespace cant::test {
namespace {

TEST_F(PlaybackTest, QuartersOfFourBarsPlayEveryHalfSecondAndEnd) {
  CMidiPart* part = AddPart(1, 4);
  CMidiInstrument* piano = Instrument(0);
  CMidiTrack* track = Track(part, 0);
  for (int bar = 0; bar < 4; ++bar)
    for (int beat = 0; beat < 4; ++beat) AddNote(track, bar, beat * 120, 120, 60 + beat, piano);
  song->StartPlayback();
  ASSERT_TRUE(playback->IsPlaying());
  PlayToEnd();
  EXPECT_FALSE(playback->IsPlaying());
  const auto on = Notes(true), off = Notes(false);
  ASSERT_EQ(on.size(), 16u);
  for (size_t i = 0; i < on.size(); ++i) {
    EXPECT_NEAR(on[i].ms - on[0].ms, 500.0 * static_cast<double>(i), 0.01) << i;
    EXPECT_EQ(on[i].message & 0xFFFF, 0x90u | (60 + i % 4) << 8) << i;
  }
  EXPECT_EQ(off.size(), 16u);
  EXPECT_TRUE(Player()->IsResetState());
}

}  // namespace
}  // namespace cant::test

namespace cant::test {
namespace {

class PlayerTest : public PlaybackTest {
 protected:
  // One part of `bars` bars with a quarter note on every beat (keys 60, 61, ...).
  CMidiPart* Quarters(int bars, int parts = 1) {
    CMidiPart* first = nullptr;
    CMidiInstrument* i = Instrument(0);
    for (int p = 0; p < parts; ++p) {
      const int length = p == 0 ? bars : bars / 2;
      CMidiPart* part = AddPart(1, length);
      if (!first) first = part;
      for (int bar = 0; bar < length; ++bar)
        for (int beat = 0; beat < 4; ++beat) AddNote(Track(part, 0), bar, beat * 120, 120, 60 + bar * 4 + beat, i);
    }
    return first;
  }
};

TEST_F(PlayerTest, StoppingAndPlayingAgainContinuesFromTheStop) {
  Quarters(2);
  song->StartPlayback();
  Pump(1700);  // three notes played, the stop falls inside the fourth beat
  song->StopPlayback();
  EXPECT_FALSE(playback->IsPlaying());
  const size_t before = Notes(true).size();
  ASSERT_EQ(before, 4u);
  song->StartPlayback();
  PlayToEnd();
  const auto on = Notes(true);
  ASSERT_EQ(on.size(), 8u);
  EXPECT_EQ(on[before].tick, 480);  // the next beat, not the song's start
  EXPECT_EQ(on[before].message >> 8 & 0x7F, 64u);
  // Every note ends: the one sounding at the stop then, and its own note-off on resuming.
  size_t ends = 0;
  for (const auto& e : Notes(false)) ends += e.tick >= 0 ? 1 : 0;
  EXPECT_EQ(ends, 8u);
  EXPECT_EQ(Notes(false).size(), 9u);
}

TEST_F(PlayerTest, RangeEndResetsToTheRangeStart) {
  Quarters(3);
  song->SetPlayRange(1, 1, false);
  song->StartPlayback();
  PlayToEnd();
  const auto on = Notes(true);
  ASSERT_EQ(on.size(), 4u);
  EXPECT_EQ(on.front().tick, 480);
  EXPECT_EQ(on.back().tick, 840);
  EXPECT_TRUE(Player()->IsResetState());
  EXPECT_EQ(Player()->GetCurrentTick(), 480);
}

// The end of a song, reached by playing or at the end of a play range (where a note may
// still sound), releases the notes: note-offs at the end, all-notes-off on every channel
// once the longest release is over, never all-sounds-off. A new start sends that
// all-notes-off at once, before its own notes.
TEST_F(PlayerTest, TheEndReleasesTheNotesAndSendsAllNotesOffAfterTheRelease) {
  Quarters(2);
  AddNote(Track(song->GetPart(0), 0), 0, 420, 120, 80, Instrument(0));  // held over the end of bar 1
  for (const bool range : {false, true}) {
    SCOPED_TRACE(range ? "range end" : "song end");
    capture->Clear();
    song->SetPlayRange(0, 0, !range);
    if (Player()) Player()->Reset();  // the range is taken at a reset
    song->StartPlayback();
    PlayToEnd();
    ASSERT_FALSE(playback->IsPlaying());
    Pump(3100);
    // Every note is released, the last of them at the end.
    const auto on = Notes(true), off = Notes(false);
    ASSERT_EQ(off.size(), on.size());
    ASSERT_EQ(on.size(), range ? 5u : 9u);
    const double endMs = off.back().ms;
    EXPECT_NEAR(endMs - on.front().ms, range ? 2000.0 : 4000.0, 1.0);
    std::vector<cant::midi::CaptureOutput::Entry> controls;
    for (const auto& e : capture->Entries())
      if ((e.message & 0xF0) == 0xB0 && ((e.message >> 8 & 0x7F) == 120 || (e.message >> 8 & 0x7F) == 123))
        controls.push_back(e);
    ASSERT_EQ(controls.size(), 16u);
    for (uint32_t channel = 0; channel < 16; ++channel) {
      EXPECT_EQ(controls[channel].message, 0xB0u | channel | 123u << 8);
      EXPECT_NEAR(controls[channel].ms - endMs, 3000.0, 5.0);
    }
  }
  // Playing again before the all-notes-off was due sends it first.
  capture->Clear();
  song->SetPlayRange(0, 0, true);
  Player()->Reset();
  song->StartPlayback();
  PlayToEnd();
  Pump(500);
  const double restart = static_cast<double>(clock.NowUs()) / 1000.0;
  song->StartPlayback();
  Pump(100);
  song->StopPlayback();
  std::vector<uint32_t> after;
  for (const auto& e : capture->Entries())
    if (e.ms >= restart && ((e.message & 0xF0) == 0x90 || (e.message & 0xFFF0) == (0xB0 | 123 << 8)))
      after.push_back(e.message & 0xFFFF);
  ASSERT_GE(after.size(), 17u);
  for (uint32_t channel = 0; channel < 16; ++channel) EXPECT_EQ(after[channel], 0xB0u | channel | 123u << 8);
  EXPECT_EQ(after[16] & 0xF0, 0x90u);
}

// A bar of the notation, as the MIDI bar sees its partner.
class MarkedBar : public CScoreSyncObject, public IScoreMeasurePartner {
 public:
  void RelayoutVerticals(CUndoTransaction*) override {}
  void MakeRepeatLastUndoable(CUndoTransaction*, bool) override {}
  void SetKeySignatureUndoable(CUndoTransaction*, int32_t, int32_t) override {}
  bool IsMarked() const override { return marked; }
  bool marked = false;
};

TEST_F(PlayerTest, PlayingStartsAtTheFirstBarMarkedInTheNotation) {
  CMidiPart* part = Quarters(4);
  std::vector<std::unique_ptr<MarkedBar>> bars;
  for (CMidiMeasure* m = Track(part, 0)->GetFirstMeasure(); m; m = m->GetNext()) {
    bars.push_back(std::make_unique<MarkedBar>());
    m->SetScorePartner(bars.back().get());
  }
  bars[3]->marked = bars[2]->marked = true;
  auto* player = static_cast<CMidiPlayer*>(song->GetPlayer(false));
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->GetSelectionStartTick(), 960);
  // A play range starting later keeps its start; one starting earlier moves.
  song->SetPlayRange(3, 3, false);
  player->Reset();
  EXPECT_EQ(player->GetCurrentTick(), 1440);
  song->SetPlayRange(0, 3, false);
  player->Reset();
  EXPECT_EQ(player->GetCurrentTick(), 960);
  song->StartPlayback();
  PlayToEnd();
  const auto on = Notes(true);
  ASSERT_EQ(on.size(), 8u);
  EXPECT_EQ(on.front().tick, 960);
  for (auto& bar : bars) bar->DetachSyncPartner();
  bars[0]->marked = true;
  EXPECT_EQ(player->GetSelectionStartTick(), -1);
}

// The metronome (on by default, both beats) clicks only while recording: a plain run masks
// its beat flags, and nothing sounds on the click's channel.
TEST_F(PlayerTest, PlainPlayNeverClicks) {
  Quarters(2);
  ASSERT_TRUE(IsMetronomeOn());
  ASSERT_EQ(GetMetronomeModeFlags() & 6, 6);
  song->StartPlayback();
  PlayToEnd();
  const auto on = Notes(true);
  EXPECT_EQ(on.size(), 8u);
  for (const auto& n : on) EXPECT_EQ(n.message & 0x0F, 0u) << std::hex << n.message;
}

TEST_F(PlayerTest, ShorterPartReportsItsEndOnce) {
  Quarters(4, 2);
  song->StartPlayback();
  PlayToEnd();
  bool ended = false, seenAfter = false;
  for (const auto& h : document.Of(2)) {
    if (!h.playing || h.partTicks.size() < 2) continue;
    if (h.playedTick > 961) {
      EXPECT_EQ(h.partTicks[1], -2) << h.playedTick;
      EXPECT_GE(h.partTicks[0], 0);
      ended = true;
    } else if (h.playedTick < 900) {
      EXPECT_GE(h.partTicks[1], 0);
      seenAfter = true;
    }
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(seenAfter);
}

TEST_F(PlayerTest, HighlightOfANoteOffNamesTheNote) {
  CMidiPart* part = AddPart(1, 1);
  CMidiNote* note = AddNote(Track(part, 0), 0, 0, 120, 60, Instrument(0));
  song->StartPlayback();
  PlayToEnd();
  const auto highlights = document.Of(1);
  ASSERT_EQ(highlights.size(), 2u);
  EXPECT_TRUE(highlights[0].on);
  EXPECT_EQ(highlights[0].event, note);
  EXPECT_FALSE(highlights[1].on);
  EXPECT_EQ(highlights[1].event, note);
}

TEST_F(PlayerTest, MovingByBarsPastTheLastSystemCountsOverruns) {
  Quarters(2);
  IMidiPlayer* player = song->GetPlayer(false);
  ASSERT_NE(player, nullptr);
  auto* p = static_cast<CMidiPlayer*>(player);
  p->MoveByBars(1);
  EXPECT_EQ(p->GetPlayedTick(), 480);
  EXPECT_EQ(p->GetOverrunCount(), 0);
  p->MoveByBars(2);
  EXPECT_EQ(p->GetOverrunCount(), 2);
  EXPECT_EQ(p->GetPlayedTick(), 480 + 2 * 480);
  p->MoveByBars(-1);
  EXPECT_EQ(p->GetOverrunCount(), 1);
  p->MoveByBars(-5);
  EXPECT_EQ(p->GetPlayedTick(), 0);
  EXPECT_EQ(p->GetOverrunCount(), 0);
}

TEST_F(PlayerTest, TempoOverrideAndTempoEventsChangeTheSpeed) {
  Quarters(1);
  auto* p = static_cast<CMidiPlayer*>(song->GetPlayer(false));
  p->SetTempoOverride(60);
  song->StartPlayback();
  PlayToEnd();
  const auto on = Notes(true);
  ASSERT_EQ(on.size(), 4u);
  EXPECT_NEAR(on[3].ms - on[0].ms, 3000.0, 0.01);
}

}  // namespace
}  // namespace cant::test

namespace cant::test {
namespace {

TEST_F(PlaybackTest, ScrubbingPlaysWhatTheCursorPasses) {
  CMidiPart* part = AddPart(1, 2);
  CMidiInstrument* piano = Instrument(0);
  for (int bar = 0; bar < 2; ++bar)
    for (int beat = 0; beat < 4; ++beat) AddNote(Track(part, 0), bar, beat * 120, 60, 60 + bar * 4 + beat, piano);
  song->StartPlaybackFromView();
  ASSERT_TRUE(playback->IsPlaying());
  ASSERT_TRUE(Player()->IsScrubMode());
  Pump(10);
  EXPECT_TRUE(Notes(true).empty());  // nothing plays while the cursor stands still
  Player()->ScrubTo(250);
  Pump(30);  // one position report
  auto on = Notes(true);
  ASSERT_EQ(on.size(), 3u);
  EXPECT_EQ(on[2].tick, 240);
  EXPECT_EQ(Player()->GetCurrentTick(), 250);
  Pump(1000);
  EXPECT_EQ(Notes(true).size(), 3u);  // time alone moves nothing
  Player()->ScrubTo(600);
  Pump(10);
  on = Notes(true);
  ASSERT_EQ(on.size(), 6u);
  EXPECT_EQ(on[5].tick, 600);
  EXPECT_EQ(on[5].message >> 8 & 0x7F, 65u);
  // Back again: each record plays its backward message, a note's end strikes it and its
  // start releases it.
  const size_t before = capture->Entries().size();
  Player()->ScrubTo(250);
  Pump(30);
  std::vector<uint32_t> back;
  const auto entries = capture->Entries();
  for (size_t k = before; k < entries.size(); ++k)
    if (entries[k].tick >= 0) back.push_back(entries[k].message & 0xFFFF);
  const std::vector<uint32_t> expected = {0x4180, 0x4090, 0x4080, 0x3F90, 0x3F80, 0x3E90};
  EXPECT_EQ(back, expected);
  EXPECT_FALSE(Player()->GetSequencer()->IsForward());
  song->StopPlayback();
  EXPECT_FALSE(playback->IsPlaying());
}

}  // namespace
}  // namespace cant::test

namespace cant::test {
namespace {

// The metronome's settings go to the engine mask first, then the beat flags, the port and
// channel, each beat's key and volume, and the lead-in, with their defaults.
TEST_F(PlaybackTest, MetronomeSettingsGoInTheirOrder) {
  std::vector<uint32_t> commands;
  SetDllMessageWatcher([&](uint32_t message, int32_t) { commands.push_back(message); });
  playback->SendMetronomeSettings();
  SetDllMessageWatcher({});
  const std::vector<uint32_t> expected = {
      PackDllValueCommand(cant::midi::kCmdModeMask, 6),
      PackDllValueCommand(cant::midi::kCmdModeValues, GetMetronomeModeFlags()),
      PackDllValueCommand(cant::midi::kCmdMetronomePort, 9),
      PackDllValueCommand(cant::midi::kCmdMetronomeChannel, 9),
      PackDllValueCommand(cant::midi::kCmdPrimaryKey, 42),
      PackDllValueCommand(cant::midi::kCmdPrimaryVolume, 120),
      PackDllValueCommand(cant::midi::kCmdSecondaryKey, 42),
      PackDllValueCommand(cant::midi::kCmdSecondaryVolume, 90),
      PackDllValueCommand(cant::midi::kCmdLeadIn, 2),
  };
  EXPECT_EQ(commands, expected);
  ASSERT_EQ(GetMetronomeModeFlags() & 6, 6);
}

// Keys and volumes go to the engine as stored (it keeps them within 0..127).
TEST_F(PlaybackTest, MetronomeKeysAndVolumesGoAsStored) {
  IPropertiesOwner settings;
  settings.CreateInternalSet(false);
  for (UINT id : {1430u, 1431u, 1432u, 1433u, 1440u}) settings.AddBool(id, false, true);
  const std::pair<UINT, int> values[] = {{1434, 200}, {1435, -3}, {1436, 300}, {1437, 128}, {1438, 0}, {1439, 9},
                                         {1441, 1}};
  for (const auto& [id, v] : values) settings.AddInt(id, false, v);
  cant::SetAppProperties(&settings);
  std::vector<uint32_t> commands;
  SetDllMessageWatcher([&](uint32_t message, int32_t) { commands.push_back(message); });
  playback->SendMetronomeSettings();
  SetDllMessageWatcher({});
  cant::SetAppProperties(nullptr);
  ASSERT_EQ(commands.size(), 9u);
  EXPECT_EQ(commands[4], PackDllValueCommand(cant::midi::kCmdPrimaryKey, 200));
  EXPECT_EQ(commands[5], PackDllValueCommand(cant::midi::kCmdPrimaryVolume, 300));
  EXPECT_EQ(commands[6], PackDllValueCommand(cant::midi::kCmdSecondaryKey, static_cast<uint32_t>(-3)));
  EXPECT_EQ(commands[7], PackDllValueCommand(cant::midi::kCmdSecondaryVolume, 128));
}

// A recording run of the drum-kit kind without an input device, started as the recorder
// starts one (the beat flags not masked, the lead-in of its kind): two bars of count-in
// clicks, then the clicks go on with the run, key 42 at 120 on each bar's first beat and
// at 90 on the others, every beat (500 ms at 120 beats per minute) on the metronome's
// channel.
TEST_F(PlaybackTest, ARecordingRunClicksAfterTwoCountInBars) {
  playback->SendMetronomeSettings();
  DllMidiMessage(PackDllValueCommand(cant::midi::kCmdDivision, 4 * 120), 1);
  DllMidiMessage(PackDllMessage(cant::midi::kCmdTempo, 500000), 0);
  DllMidiMessage(PackDllValueCommand(cant::midi::kCmdLeadIn, static_cast<uint32_t>(GetLeadInMeasures(1))), 0);
  const uint32_t buffer = DllAllocCircularBuffer(4096);
  ASSERT_NE(buffer, 0u);
  DllEnableSound(1);
  ASSERT_NE(DllSetTimerData(1, 2000, 500, -1, 0, nullptr, buffer, GetMetronomeModeFlags(), 1), 0);
  const double start = static_cast<double>(clock.NowUs()) / 1000.0;
  ASSERT_NE(DllStartRecord(1, nullptr, buffer, 0, 0, -1, 0, 0), 0);
  Pump(6100);
  DllStopRecord();
  DllStopTimer();
  DllFreeCircularBuffer(buffer);
  const auto clicks = Notes(true);
  ASSERT_GE(clicks.size(), 12u);
  for (size_t k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(clicks[k].message & 0x0F, 9u);
    EXPECT_EQ(clicks[k].message >> 8 & 0x7F, 42u);
    EXPECT_EQ(clicks[k].message >> 16 & 0x7F, k % 4 == 0 ? 120u : 90u);
    EXPECT_NEAR(clicks[k].ms - start, 500.0 * static_cast<double>(k), 2.0);
    // The count-in's eight clicks come before the run's first tick.
    EXPECT_EQ(clicks[k].tick, static_cast<int32_t>(k) * 120 - 960);
  }
}

}  // namespace
}  // namespace cant::test
