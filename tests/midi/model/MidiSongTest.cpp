// The song root: part and track walks, view hints, transpose, snap, note values, play
// range, port tables, milliseconds, and the object bases' flags.
#include <gtest/gtest.h>

#include <climits>

#include "midi/events/MidiEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "ModelFakes.h"

using cant::test::DocumentSong;

TEST(MidiSong, PartWalksOnAnEmptySongFindNothing) {
  CMidi song;
  EXPECT_EQ(song.GetNextPart(nullptr), nullptr);
  EXPECT_EQ(song.GetPreviousPart(nullptr), nullptr);
  EXPECT_EQ(song.GetNextTrack(nullptr), nullptr);
  EXPECT_EQ(song.GetPreviousTrack(nullptr), nullptr);
  CMidiPart* first = song.CreatePart(0);
  EXPECT_EQ(song.GetPreviousPart(first), nullptr);
  EXPECT_EQ(song.GetNextPart(first), nullptr);
  // This part names the song as its parent but was never inserted into it. The walk has to answer
  // null for a part it can't find, not start over at the first part.
  CMidiPart stranger(5, &song);
  EXPECT_EQ(song.GetNextPart(&stranger), nullptr);
}

TEST(MidiSong, TrackWalkVisitsEveryTrackOfEveryPartConductorsIncluded) {
  CMidi song;
  CMidiPart* a = song.CreatePart(0);
  CMidiPart* b = song.CreatePart(1);
  a->AppendTrack(new CMidiTrack(0, a, false));
  a->AppendTrack(new CMidiTrack(0, a, false));
  b->AppendTrack(new CMidiTrack(0, b, false));
  // CreatePart already puts a conductor track at index 0, so two appended tracks give part a three
  // tracks and one gives part b two.
  std::vector<CMidiTrack*> expected = {a->GetTrack(0), a->GetTrack(1), a->GetTrack(2), b->GetTrack(0), b->GetTrack(1)};
  std::vector<CMidiTrack*> forward;
  for (CMidiTrack* t = song.GetNextTrack(nullptr); t; t = song.GetNextTrack(t)) forward.push_back(t);
  EXPECT_EQ(forward, expected);
  std::vector<CMidiTrack*> backward;
  // Each track goes in at the front, so the backward walk ends up in forward order and compares
  // with the same list.
  for (CMidiTrack* t = song.GetPreviousTrack(nullptr); t; t = song.GetPreviousTrack(t)) backward.insert(backward.begin(), t);
  EXPECT_EQ(backward, expected);
  // Track numbers run on across parts: part a's three tracks take 0 to 2, so b starts at 3 and its
  // second track is 3 + 1 = 4.
  EXPECT_EQ(b->GetFirstTrackNumber(), 3);
  EXPECT_EQ(b->GetTrack(1)->GetGlobalIndex(), 4);
}

TEST(MidiSong, RemovingTheMiddlePartRenumbersAndHintsBeforeAndAfter) {
  DocumentSong doc;
  CMidi& song = *doc.song;
  song.CreatePart(0);
  CMidiPart* middle = song.CreatePart(1);
  CMidiPart* last = song.CreatePart(2);
  // The id is saved first, so that the hint checks need no access to the part after its removal.
  const int32_t id = middle->GetObjectId();
  // Creating parts sends hints too. They are dropped here so that the count below holds the
  // removal's alone.
  doc.document.hints.clear();
  song.RemovePart(middle, true);
  EXPECT_EQ(last->GetPartIndex(), 1);
  EXPECT_EQ(song.IndexOfPart(last), 1);
  ASSERT_EQ(doc.document.hints.size(), 2u);
  EXPECT_EQ(doc.document.hints[0].code, 7);
  EXPECT_EQ(doc.document.hints[1].code, 8);
  EXPECT_EQ(doc.document.hints[0].objectId, id);
  EXPECT_EQ(doc.document.hints[1].objectId, id);
}

TEST(MidiSong, WithoutADocumentPartsTakeIdZeroAndNoHintIsSent) {
  CMidi song;
  EXPECT_EQ(song.CreatePart(0)->GetObjectId(), 0);
  EXPECT_EQ(song.NextObjectId(), 0);
  DocumentSong doc;
  doc.document.hints.clear();
  CMidiPart* p = doc.song->CreatePart(0);
  // An id above 100 shows that the number came from the document, since a song without one hands
  // out 0.
  EXPECT_GT(p->GetObjectId(), 100);
  // Inserting the part (9) and its conductor track (6).
  ASSERT_EQ(doc.document.hints.size(), 2u);
  EXPECT_EQ(doc.document.hints[0].code, 9);
  EXPECT_EQ(doc.document.hints[1].code, 6);
}

TEST(MidiSong, GlobalTransposeIsClampedToTwoOctaves) {
  CMidi song;
  // The pairs cover both sides beyond the limit, a value inside it and the two limits themselves,
  // which must pass unchanged.
  for (auto [in, out] : std::vector<std::pair<int, int>>{{30, 24}, {-30, -24}, {7, 7}, {24, 24}, {-24, -24}}) {
    song.SetGlobalTranspose(in);
    EXPECT_EQ(song.GetGlobalTranspose(), out) << in;
  }
}

TEST(MidiSong, SnapCommandsAndNoteValues) {
  CMidi song;
  // A new song reports command 22404 but a snap of 1 tick. The command sets the ticks when
  // SetSnapCommand is called; the loop below gets 60 from the same number.
  EXPECT_EQ(song.GetSnapCommand(), 22404u);
  EXPECT_EQ(song.GetSnapTicks(), 1);
  // The last pair lies outside the run 22401 to 22410 and yields 3 ticks.
  const std::pair<uint32_t, int32_t> snaps[] = {{22401, 1},   {22402, 480}, {22403, 240}, {22404, 60},
                                                {22405, 40},  {22406, 120}, {22407, 30},  {22408, 20},
                                                {22409, 15},  {22410, 10},  {1, 3}};
  for (auto [command, ticks] : snaps) {
    song.SetSnapCommand(command);
    EXPECT_EQ(song.GetSnapTicks(), ticks) << command;
  }
  // Each step halves the one before, starting at 960 ticks. Value 4 gives 960 / 8 = 120, and value
  // 9 gives 960 / 256 = 3.75, cut to 3. Value 0 gives 0 ticks.
  EXPECT_EQ(song.NoteValueToTicks(1), 960);
  EXPECT_EQ(song.NoteValueToTicks(2), 480);
  EXPECT_EQ(song.NoteValueToTicks(4), 120);
  EXPECT_EQ(song.NoteValueToTicks(9), 3);
  EXPECT_EQ(song.NoteValueToTicks(0), 0);
}

namespace {
// A MIDI-only part of `bars` bars of 4/4 in one system.
CMidiPart* PartWithBars(CMidi& song, int32_t bars) {
  CMidiPart* part = song.CreatePart(song.GetPartCount());
  CMidiSystem* s = part->AppendSystem(true);
  s->SetBarCount(bars);
  return part;
}
}  // namespace

TEST(MidiSong, PlayRangeCoversWholeSongOrTheRangeBars) {
  CMidi song;
  PartWithBars(song, 4);
  EXPECT_EQ(song.GetMeasureCount(), 4);
  EXPECT_EQ(song.GetPlayRangeStartTicks(), 0);
  // Without a range the end lies one tick past the last bar, 1921. With a range it is exactly the
  // end of the range's last bar: bars 2 and 3, counted from 0, give 2 * 480 = 960 to 4 * 480 =
  // 1920.
  EXPECT_EQ(song.GetPlayRangeEndTicks(), 4 * 480 + 1);
  song.SetPlayRange(5, 2, false);  // bar 5 lies beyond the song: bars 2..3
  EXPECT_EQ(song.GetPlayRangeStartTicks(), 960);
  EXPECT_EQ(song.GetPlayRangeEndTicks(), 1920);
}

TEST(MidiSong, PlayRangeOfASongWithoutBarsIsNone) {
  CMidi song;
  song.CreatePart(0);
  // A part without systems has no bars to clamp to, so both ends answer -1 even though a range was
  // set.
  song.SetPlayRange(0, 1, false);
  EXPECT_EQ(song.GetPlayRangeStartTicks(), -1);
  EXPECT_EQ(song.GetPlayRangeEndTicks(), -1);
}

TEST(MidiSong, PortVolumesOutsideThePortTableAreIgnored) {
  CMidi song;
  EXPECT_EQ(song.GetPortLeftVolume(0), 0xFFFF);
  EXPECT_EQ(song.GetPortRightVolume(31), 0xFFFF);
  // Ports 0 to 31 exist. Outside them a write changes nothing and a read gives 0, unlike an
  // untouched port of the table, which reads 0xFFFF.
  for (int port : {-1, 32, 1000, INT_MIN}) {
    song.SetPortLeftVolume(7, port);
    song.SetPortRightVolume(7, port);
    EXPECT_EQ(song.GetPortLeftVolume(port), 0) << port;
    EXPECT_EQ(song.GetPortRightVolume(port), 0) << port;
  }
  song.SetPortLeftVolume(12, 31);
  EXPECT_EQ(song.GetPortLeftVolume(31), 12);
  EXPECT_EQ(song.GetPortLeftVolume(30), 0xFFFF);
}

TEST(MidiSong, MillisecondsDoNotOverflowForLongPositions) {
  // The arguments are ticks per quarter, position and microseconds per quarter: 120 ticks are one
  // quarter, so 500000 us or 500 ms.
  EXPECT_EQ(CMidi::TicksToMilliseconds(120, 120, 500000), 500);
  // A position near the end of the 32-bit tick range at the slowest tempo a file can hold.
  EXPECT_EQ(CMidi::TicksToMilliseconds(96, INT32_MAX, 0xFFFFFF), int64_t{INT32_MAX} * 0xFFFFFF / 96 / 1000);
  // A resolution of zero gives 0 instead of a division by zero.
  EXPECT_EQ(CMidi::TicksToMilliseconds(0, 100, 500000), 0);
  CMidi song;  // without a tempo event: 500000 us per quarter
  // The song's own tempo event has to be forgotten first, or its 600000 us would count. Then 240
  // ticks are two quarters of 500000 us, 1000 ms.
  song.ForgetTempoEvent();
  EXPECT_EQ(song.TicksToMs(240), 1000);
}

TEST(MidiSong, NewSongHasItsTempoEventAt100QuartersPerMinute) {
  CMidi song;
  song.RemoveAllParts();
  ASSERT_NE(song.GetTempoEvent(), nullptr);
  // 60,000,000 us per minute / 100 quarters = 600000. The event is still there after all parts are
  // removed.
  EXPECT_EQ(song.GetTempoEvent()->GetMicroseconds(), 600000);
}

TEST(MidiObjectBase, TakingTheMarkFollowsTheMarkedFlag) {
  CMidi song;
  song.SetOperationMarked(true);
  // The song itself isn't marked yet, so taking the mark overwrites the operation flag set by hand
  // with false and returns that.
  EXPECT_FALSE(song.TakeMarkForOperation());
  EXPECT_FALSE(song.IsOperationMarked());
  song.Mark();
  EXPECT_TRUE(song.TakeMarkForOperation());
}
