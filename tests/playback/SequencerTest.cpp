// What the sequencer puts into the play buffer, seen in the engine's capture.
#include <map>

#include "playback/MidiIterators.h"
#include "playback/MidiSequencer.h"
#include "playback/PlaybackFixture.h"

namespace cant::test {
namespace {

// A play order given as a list of bar indexes.
class ListPlayOrder : public IPlayOrder {
 public:
  // The bars are indexes into the part and are played in the order given; one may appear twice or
  // be left out.
  ListPlayOrder(CMidiPart* part, std::vector<int> bars) : m_part(part), m_bars(std::move(bars)) {}
  int32_t GetEntryCount() const override { return static_cast<int32_t>(m_bars.size()); }
  CMidiSystem* GetEntrySystem(int32_t i) const override { return m_part->GetSystem(m_bars[static_cast<size_t>(i)]); }
  // Adds up the lengths of the entries before i, so repeated bars count each time: for {0, 1, 0}
  // with bars of 480 ticks, entry 2 starts at 960. An i equal to the entry count is valid too and
  // gives the whole length, which GetPlayedLength relies on.
  int32_t GetEntryStart(int32_t i) const override {
    int32_t start = 0;
    for (int32_t k = 0; k < i; ++k) start += GetEntrySystem(k)->GetLengthTicks();
    return start;
  }
  int32_t GetPlayedLength() const override { return GetEntryStart(GetEntryCount()); }

 private:
  CMidiPart* m_part;
  std::vector<int> m_bars;
};

// Kept outside the fixture because ProvideOrder receives nothing but the part. The keys are raw
// pointers, so an entry left behind could match a later test's part at the same address.
std::map<CMidiPart*, std::vector<int>>& Orders() {
  static std::map<CMidiPart*, std::vector<int>> orders;
  return orders;
}
// Each call builds a new order with its own copy of the list. A part without a list yields null.
IPlayOrder* ProvideOrder(CMidiPart* part) {
  auto it = Orders().find(part);
  return it == Orders().end() ? nullptr : new ListPlayOrder(part, it->second);
}

class SequencerTest : public PlaybackTest {
 protected:
  // The provider and the lists outlive the fixture object, so both are undone here; otherwise the
  // next test would start with them.
  void TearDown() override {
    PlaybackTest::TearDown();
    SetPlayOrderProvider(nullptr);
    Orders().clear();
  }
  void UseOrder(CMidiPart* part, std::vector<int> bars) {
    Orders()[part] = std::move(bars);
    SetPlayOrderProvider(&ProvideOrder);
  }
  // The key is the message's second byte: 0x5A3C90 shifted right by 8 is 0x5A3C, and the mask
  // leaves 0x3C, key 60.
  static uint32_t Key(const NoteEvent& e) { return e.message >> 8 & 0x7F; }
};

TEST_F(SequencerTest, EqualTicksComeInGlobalTrackOrder) {
  CMidiPart* a = AddPart(2, 1);
  CMidiPart* b = AddPart(1, 1);
  CMidiInstrument* i = Instrument(0);
  // The notes are added in the reverse of the expected order, so the order of insertion cannot
  // produce the result by itself.
  AddNote(Track(b, 0), 0, 0, 60, 70, i);
  AddNote(Track(a, 1), 0, 0, 60, 65, i);
  AddNote(Track(a, 0), 0, 0, 60, 60, i);
  song->StartPlayback();
  PlayToEnd();
  const auto on = Notes(true);
  ASSERT_EQ(on.size(), 3u);
  EXPECT_EQ(Key(on[0]), 60u);
  EXPECT_EQ(Key(on[1]), 65u);
  EXPECT_EQ(Key(on[2]), 70u);
}

TEST_F(SequencerTest, BarMarkedRepeatPreviousPlaysThePreviousBar) {
  CMidiPart* part = AddPart(1, 3);
  CMidiTrack* track = Track(part, 0);
  CMidiInstrument* i = Instrument(0);
  AddNote(track, 0, 0, 120, 60, i);
  AddNote(track, 0, 240, 120, 64, i);
  AddNote(track, 2, 0, 120, 67, i);
  // Bar 1 has no notes of its own. What sounds there is bar 0 moved on by 480 ticks: 0 and 240
  // become 480 and 720, which makes five note-ons with bar 2's single note.
  part->GetSystem(1)->GetMeasureOfTrack(track)->SetRepeatFlag(true);
  song->StartPlayback();
  PlayToEnd();
  const auto on = Notes(true);
  ASSERT_EQ(on.size(), 5u);
  const std::vector<std::pair<int32_t, uint32_t>> expected = {{0, 60}, {240, 64}, {480, 60}, {720, 64}, {960, 67}};
  for (size_t k = 0; k < on.size(); ++k) {
    EXPECT_EQ(on[k].tick, expected[k].first) << k;
    EXPECT_EQ(Key(on[k]), expected[k].second) << k;
  }
  EXPECT_EQ(Notes(false).size(), 5u);
}

TEST_F(SequencerTest, OverlappingNotesOnOneKeyEndOnceWithTheLaterEnd) {
  CMidiPart* part = AddPart(2, 1);
  CMidiInstrument* i = Instrument(0);
  // The two notes span ticks 0 to 240 and 120 to 360 on the same key. A note-off at 240 would cut
  // the second one short, so the only one expected is at 360.
  AddNote(Track(part, 0), 0, 0, 240, 60, i);
  AddNote(Track(part, 1), 0, 120, 240, 60, i);
  song->StartPlayback();
  PlayToEnd();
  ASSERT_EQ(Notes(true).size(), 2u);
  const auto off = Notes(false);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].tick, 360);
}

TEST_F(SequencerTest, TieIntoTheNextBarIsStruckOnce) {
  CMidiPart* part = AddPart(1, 2);
  CMidiTrack* track = Track(part, 0);
  CMidiInstrument* i = Instrument(0);
  // This note ends at 360 + 120 = 480, exactly where bar 1 and the second note begin; the joined
  // sound lasts until 480 + 120 = 600.
  CMidiNote* first = AddNote(track, 0, 360, 120, 60, i);
  CMidiNote* second = AddNote(track, 1, 0, 120, 60, i);
  first->SetTieNext(second);
  first->UpdateEndEvent();
  second->UpdateEndEvent();
  song->StartPlayback();
  PlayToEnd();
  const auto on = Notes(true), off = Notes(false);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].tick, 360);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].tick, 600);
}

TEST_F(SequencerTest, RepeatJumpReleasesTheHeldNotesAndPlaysTheBarAgain) {
  CMidiPart* part = AddPart(1, 3);
  CMidiTrack* track = Track(part, 0);
  CMidiInstrument* i = Instrument(0);
  AddNote(track, 0, 0, 120, 60, i);
  // Tied into bar 2, which the order never plays.
  CMidiNote* first = AddNote(track, 1, 240, 240, 62, i);
  CMidiNote* second = AddNote(track, 2, 0, 240, 62, i);
  first->SetTieNext(second);
  // Entry 2 starts at tick 960 and goes back to bar 0. The tied note, struck at 480 + 240 = 720,
  // therefore never reaches its continuation and has to be ended at the jump.
  UseOrder(part, {0, 1, 0});
  song->StartPlayback();
  PlayToEnd();
  const auto on = Notes(true), off = Notes(false);
  ASSERT_EQ(on.size(), 3u);
  EXPECT_EQ(on[2].tick, 960);
  EXPECT_EQ(Key(on[2]), 60u);
  // Every note-on is ended; the held one at the jump.
  ASSERT_EQ(off.size(), 3u);
  bool releasedAtJump = false;
  for (const auto& e : off) releasedAtJump = releasedAtJump || (Key(e) == 62 && e.tick == 960);
  EXPECT_TRUE(releasedAtJump);
}

TEST_F(SequencerTest, RangeEndPutsNoteOffsButNotNoteOnsAtTheEnd) {
  CMidiPart* part = AddPart(1, 2);
  CMidiTrack* track = Track(part, 0);
  CMidiInstrument* i = Instrument(0);
  AddNote(track, 0, 0, 480, 60, i);
  AddNote(track, 1, 0, 120, 62, i);
  // The range covers bar 0 alone. Tick 480 is both the end of its note and the start of bar 1's
  // note, so the test shows which of the two events the range end lets through.
  song->SetPlayRange(0, 0, false);
  song->StartPlayback();
  PlayToEnd();
  const auto on = Notes(true), off = Notes(false);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(Key(on[0]), 60u);
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0].tick, 480);
}

TEST_F(SequencerTest, LoopRestartsFromTheRangeStartWithoutAGap) {
  CMidiPart* part = AddPart(1, 2);
  CMidiTrack* track = Track(part, 0);
  CMidiInstrument* i = Instrument(0);
  AddNote(track, 0, 0, 240, 60, i);
  // Still held when the range ends: tied into the bar after it.
  CMidiNote* first = AddNote(track, 0, 240, 240, 62, i);
  CMidiNote* second = AddNote(track, 1, 0, 120, 62, i);
  first->SetTieNext(second);
  AddNote(track, 1, 240, 120, 64, i);
  song->SetPlayRange(0, 0, false);
  ASSERT_NE(song->GetPlayer(false), nullptr);
  static_cast<CMidiPlayer*>(song->PeekPlayer())->SetLooping(true);
  song->StartPlayback();
  // A looping song does not end by itself, so the time is fixed. One pass of 480 ticks lasts 2000
  // ms; 6500 ms hold three full passes, with loop restarts near 2000, 4000 and 6000 ms.
  Pump(6500);
  song->StopPlayback();
  const auto on = Notes(true);
  ASSERT_GE(on.size(), 6u);
  for (size_t k = 0; k < 6; ++k) {
    // Measured in milliseconds, since a gap at the restart would show there: the two notes of a
    // pass are 240 ticks, or 1000 ms, apart, and so are the last note of one pass and the first of
    // the next.
    EXPECT_NEAR(on[k].ms - on[0].ms, 1000.0 * static_cast<double>(k), 0.01) << k;
    EXPECT_EQ(Key(on[k]), k % 2 ? 62u : 60u) << k;
  }
  // The held note is ended when the loop starts again, every time.
  const auto off = Notes(false);
  size_t ended = 0;
  for (const auto& e : off)
    if (Key(e) == 62 && e.tick == 480) ++ended;
  EXPECT_GE(ended, 3u);
  // Key 64 lies in bar 1, outside the range.
  for (const auto& e : Notes(true)) EXPECT_NE(Key(e), 64u);
}

TEST_F(SequencerTest, LongSongThroughManyRefillsEqualsTheReference) {
  const int bars = 160;
  CMidiPart* part = AddPart(1, bars);
  CMidiTrack* track = Track(part, 0);
  CMidiInstrument* i = Instrument(0);
  std::vector<std::pair<int32_t, uint32_t>> reference;  // tick, message
  for (int bar = 0; bar < bars; ++bar)
    for (int k = 0; k < 16; ++k) {
      // Keys climb from 40 to 87 and then start over, so a key returns only after 48 notes, or
      // 1440 ticks, and no two notes on one key overlap.
      const int key = 40 + (bar * 16 + k) % 48;
      AddNote(track, bar, k * 30, 20, key, i, 90);
    }
  for (int bar = 0; bar < bars; ++bar)
    for (int k = 0; k < 16; ++k) {
      const int32_t t = bar * 480 + k * 30;
      const uint32_t key = static_cast<uint32_t>(40 + (bar * 16 + k) % 48);
      // Status, key and velocity are packed from the lowest byte up: key 60 at velocity 90 gives
      // 0x5A3C90.
      reference.push_back({t, 0x90u | key << 8 | 90u << 16});
      // The note-off comes 20 ticks after its note-on and 10 before the next one, so the reference
      // is in tick order without sorting. It carries the note's velocity of 90.
      reference.push_back({t + 20, 0x80u | key << 8 | 90u << 16});
    }
  song->StartPlayback();
  while (playback->IsPlaying()) Pump(5);
  std::vector<std::pair<int32_t, uint32_t>> got;
  for (const auto& e : capture->Entries())
    if (e.tick >= 0) got.push_back({e.tick, e.message});  // not the channel set-up before the run
  // 160 bars of 16 notes with two messages each make 5120 entries.
  ASSERT_EQ(got.size(), reference.size());
  EXPECT_GT(got.size(), 5000u);
  for (size_t k = 0; k < got.size(); ++k) {
    ASSERT_EQ(got[k], reference[k]) << k;
  }
}

}  // namespace
}  // namespace cant::test

namespace cant::test {
namespace {

TEST_F(PlaybackTest, StaleCookieAfterAResetMatchesNothing) {
  CMidiPart* part = AddPart(1, 2);
  CMidiInstrument* i = Instrument(0);
  // Beat 5, for example, goes to bar 1 at tick 120 with key 65.
  for (int beat = 0; beat < 8; ++beat) AddNote(Track(part, 0), beat / 4, beat % 4 * 120, 60, 60 + beat, i);
  song->StartPlayback();
  Pump(300);
  song->StopPlayback();
  song->StartPlayback();  // a new run: the sequencer was reset, its cookies start afresh
  Pump(1);
  CMidiSequencer* sequencer = Player()->GetSequencer();
  const size_t pending = sequencer->GetPendingCount();
  // With nothing pending, the unchanged count checked below would prove nothing.
  ASSERT_GT(pending, 0u);
  const int32_t tick = Player()->GetCurrentTick();
  for (uint64_t stale = 1; stale <= 4; ++stale) Player()->OnEventsTaken(0, stale);
  EXPECT_EQ(sequencer->GetPendingCount(), pending);
  EXPECT_EQ(Player()->GetCurrentTick(), tick);
  // The run must also still reach its end after the stale calls, with all eight notes captured.
  PlayToEnd();
  EXPECT_EQ(Notes(true).size(), 8u);
}

}  // namespace
}  // namespace cant::test
