// The quantizer: starts, durations and ends onto grids; chords given one duration.
#include <gtest/gtest.h>

#include "ToScoreFixture.h"
#include "midi/events/MidiNote.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midi/toscore/MidiQuantizer.h"

namespace toscore_test {
namespace {

using cant::test::Cat;
using cant::test::Smf;

// Each test reads a small MIDI file into the fixture's song, quantizes a measure or a track in
// place, and compares the (start, duration) pairs left in the bars. At 480 ticks per quarter a 4/4
// bar is 1920 ticks, so the grid of 120 used throughout is a sixteenth.
class QuantizerTest : public ToScoreTest {
 protected:
  // One track of the notes in 4/4 at 480 ticks per quarter.
  CMidiMeasure* ReadNotes(const std::vector<Note>& notes) {
    const Bytes conductor = Cat({TimeSig(0, 4, 2), Meta(1920, 0x2F, {})});
    Read(Smf(1, 480, {conductor, TrackEvents("T", 0, 0, notes, 1920)}));
    // The conductor track comes first in the file, so the notes are in track 1.
    return song.GetPart(0)->GetTrack(1)->GetFirstMeasure();
  }
  // Starts are counted from the bar line, so a note at tick 1920 of the song shows as 0 in the
  // second bar. The status test keeps note-ons of channel 0, and the continuation of a held note
  // counts as a note of its own in the next bar.
  static std::vector<std::pair<int32_t, int32_t>> Notes(const CMidiMeasure* measure) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (CMidiTrackEvent* e : measure->GetEvents())
      if (auto* n = dynamic_cast<CMidiNote*>(e); n && e->GetStatus() == 0x90)
        out.emplace_back(n->GetTime(), n->GetDuration());
    return out;
  }
};

TEST_F(QuantizerTest, RoundToGridByMode) {
  CMidiQuantizer q;
  q.Init();
  // Mode 0 rounds down, 1 up and 2 to the nearest line. In mode 2 an exact half goes down (60
  // gives 0, 61 gives 120), a value already on a line stays when rounding up, and a grid of 0
  // returns the value unchanged.
  struct Case {
    int32_t mode, value, grid, expected;
  } cases[] = {{2, 61, 120, 120}, {2, 60, 120, 0}, {2, 179, 120, 120}, {2, 181, 120, 240}, {1, 100, 120, 120},
               {1, 120, 120, 120}, {0, 100, 120, 0}, {0, 239, 120, 120}, {2, 5, 0, 5}};
  for (const Case& c : cases) {
    q.mode = c.mode;
    EXPECT_EQ(q.RoundToGrid(c.value, c.grid), c.expected) << c.mode << " " << c.value << " " << c.grid;
  }
}

TEST_F(QuantizerTest, StartsMoveToTheNearestStartGridLineHalfDown) {
  for (const auto& [tick, expected] : std::vector<std::pair<int32_t, int32_t>>{{61, 120}, {60, 0}, {300, 240}}) {
    SCOPED_TRACE(tick);
    // The passes share the fixture's song, so it is emptied before each read and the measure is
    // fetched anew.
    song.RemoveAllParts();
    CMidiMeasure* measure = ReadNotes({{60, tick, 240}});
    CMidiQuantizer q;
    q.Init();
    q.QuantizeMeasure(measure, 120, 120);
    EXPECT_EQ(Notes(measure), (std::vector<std::pair<int32_t, int32_t>>{{expected, 240}}));
  }
}

TEST_F(QuantizerTest, DurationsRoundByModeAndShortOnesKeepOneGrid) {
  struct Case {
    int32_t mode, length;
    // Down takes 100 to 0 and nearest takes 50 to 0, but a note may not vanish, so both come out
    // as one grid step, 120. Only 250 shows real rounding down, to 240.
    std::vector<std::pair<int32_t, int32_t>> expected;
  } cases[] = {{0, 100, {{0, 120}}}, {1, 100, {{0, 120}}}, {2, 100, {{0, 120}}}, {2, 50, {{0, 120}}}, {0, 250, {{0, 240}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    song.RemoveAllParts();
    CMidiMeasure* measure = ReadNotes({{60, 0, c.length}});
    CMidiQuantizer q;
    q.Init();
    q.mode = c.mode;
    q.QuantizeMeasure(measure, 120, 120);
    EXPECT_EQ(Notes(measure), c.expected);
  }
}

TEST_F(QuantizerTest, EndsRoundToTheNearestDurationGridLine) {
  // The first note ends at 170, nearer 120 than 240. The second ends at 670, nearer 720 than 600,
  // so it lasts 240 from its start at 480. Rounding up would have made the first 240 as well.
  CMidiMeasure* measure = ReadNotes({{60, 0, 170}, {62, 480, 190}});
  CMidiQuantizer q;
  q.Init();
  q.mode = CMidiQuantizer::kRoundUp;  // not used for ends
  q.QuantizeMeasureEnds(measure, 120, 120);
  EXPECT_EQ(Notes(measure), (std::vector<std::pair<int32_t, int32_t>>{{0, 120}, {480, 240}}));
}

// Notes of 10 ticks are kept with one sixteenth, by durations and by ends; a note of the same
// key that starts with one of them after rounding starts where it ends.
TEST_F(QuantizerTest, ShortNotesKeepOneGridAndPushTheirKeysNextNoteBack) {
  for (bool ends : {false, true}) {
    SCOPED_TRACE(ends);
    song.RemoveAllParts();
    // The second note of key 60 starts at 10, which rounds to 0 where the first already stands. It
    // moves to 120, the first one's new end, and still ends at 240, leaving it 120 long.
    CMidiMeasure* measure = ReadNotes({{60, 0, 10}, {64, 240, 10}, {60, 10, 230}, {67, 1910, 10}});
    CMidiQuantizer q;
    q.Init();
    if (ends)
      q.QuantizeMeasureEnds(measure, 120, 120);
    else
      q.QuantizeMeasure(measure, 120, 120);
    const auto expected = ends ? std::vector<std::pair<int32_t, int32_t>>{{0, 120}, {120, 120}, {240, 120}}
                               : std::vector<std::pair<int32_t, int32_t>>{{0, 120}, {120, 120}, {240, 120}};
    EXPECT_EQ(Notes(measure), expected);
    // The last one starts on the bar line and went into the next bar, one sixteenth long.
    EXPECT_EQ(Notes(measure->GetNext()), (std::vector<std::pair<int32_t, int32_t>>{{0, 120}}));
  }
}

TEST_F(QuantizerTest, ChordOfOneVoiceTakesTheAverageOnTheGrid) {
  // 100, 200 and 300 average 200, which rounds to 240 on a grid of 120; 100, 110 and 130
  // average 113, rounded 120; a lone note is left as it is; the last chord of the track is
  // made equal too.
  const Bytes conductor = Cat({TimeSig(0, 4, 2), Meta(3840, 0x2F, {})});
  // The 130-tick note at 1800 runs to 1930, past the bar line at 1920. Equalizing has to shorten
  // it to 120 so that the chord ends exactly on the line.
  Read(Smf(1, 480, {conductor, TrackEvents("T", 0, 0,
                                            {{60, 0, 100}, {64, 0, 200}, {67, 0, 300}, {72, 480, 360},
                                             {60, 1800, 100}, {64, 1800, 110}, {67, 1800, 130}},
                                            3840)}));
  CMidiTrack* track = song.GetPart(0)->GetTrack(1);
  CMidiQuantizer q;
  q.Init();
  EqualizeChordsInTrack(q, track, true, 120);
  EXPECT_EQ(Notes(track->GetFirstMeasure()),
            (std::vector<std::pair<int32_t, int32_t>>{{0, 240}, {0, 240}, {0, 240}, {480, 360}, {1800, 120},
                                                      {1800, 120}, {1800, 120}}));
}

// A chord held over the bar line ends where the next chord starts in the next bar.
TEST_F(QuantizerTest, ChordOfOneVoiceEndsWhereTheNextBarsChordStarts) {
  const Bytes conductor = Cat({TimeSig(0, 4, 2), Meta(3840, 0x2F, {})});
  // The held chord would end at 2400, but the next note starts at 2040, which is 120 into the
  // second bar. The chord keeps 480 in its first bar and is cut to 120 in the second.
  Read(Smf(1, 480, {conductor, TrackEvents("T", 0, 0, {{60, 1440, 960}, {64, 1440, 960}, {67, 2040, 240}}, 3840)}));
  CMidiTrack* track = song.GetPart(0)->GetTrack(1);
  CMidiQuantizer q;
  q.Init();
  EqualizeChordsInTrack(q, track, true, 120);
  CMidiMeasure* first = track->GetFirstMeasure();
  EXPECT_EQ(Notes(first), (std::vector<std::pair<int32_t, int32_t>>{{1440, 480}, {1440, 480}}));
  EXPECT_EQ(Notes(first->GetNext()), (std::vector<std::pair<int32_t, int32_t>>{{0, 120}, {0, 120}, {120, 240}}));
}

TEST_F(QuantizerTest, ChordOfThreeTakesTheAverageThenEndsWhereTheNextNoteStarts) {
  // The average of 200 would run past the note at 150, so the chord is cut to 150. No grid is
  // passed here, so 150 stays although it is off the sixteenths.
  CMidiMeasure* measure = ReadNotes({{60, 0, 100}, {64, 0, 200}, {67, 0, 300}, {72, 150, 100}});
  CMidiQuantizer q;
  q.Init();
  EqualizeChords(q, measure, true);
  EXPECT_EQ(Notes(measure), (std::vector<std::pair<int32_t, int32_t>>{{0, 150}, {0, 150}, {0, 150}, {150, 100}}));
}

TEST_F(QuantizerTest, NoteHeldAcrossTheBarLineMovesAsOneChain) {
  const Bytes conductor = Cat({TimeSig(0, 4, 2), Meta(3840, 0x2F, {})});
  // The start goes from 1430 to 1440 and the length from 1000 to 960, so the note ends at 2400 and
  // splits at the bar line into 480 and 480.
  Read(Smf(1, 480, {conductor, TrackEvents("T", 0, 0, {{60, 1430, 1000}}, 3840)}));
  CMidiTrack* track = song.GetPart(0)->GetTrack(1);
  CMidiQuantizer q;
  q.Init();
  q.QuantizeTrack(track, 120, 120);
  CMidiMeasure* first = track->GetFirstMeasure();
  EXPECT_EQ(Notes(first), (std::vector<std::pair<int32_t, int32_t>>{{1440, 480}}));
  EXPECT_EQ(Notes(first->GetNext()), (std::vector<std::pair<int32_t, int32_t>>{{0, 480}}));
  CMidiNote* head = nullptr;
  for (CMidiTrackEvent* e : first->GetEvents())
    if (e->GetStatus() == 0x90) head = dynamic_cast<CMidiNote*>(e);
  ASSERT_NE(head, nullptr);
  // Asked of the first piece, the tied duration adds up the chain, 480 + 480, which shows that the
  // tie survived the move.
  EXPECT_EQ(head->GetTiedDuration(0), 960);
}

TEST_F(QuantizerTest, NoteValueDurations) {
  song.SetDivision(120);
  // The second argument is not a denominator: 4 gives a quarter, and 1 gives 960, three doublings
  // longer. The third counts dots, each adding half of the previous addition: 120 + 60 + 30 = 210.
  EXPECT_EQ(NoteValueDuration(&song, 4, 0), 120);
  EXPECT_EQ(NoteValueDuration(&song, 4, 1), 180);
  EXPECT_EQ(NoteValueDuration(&song, 4, 2), 210);
  EXPECT_EQ(NoteValueDuration(&song, 1, 0), 960);
  // It starts at -1 so that the 0 checked below must have been written by the call. Value 5 is
  // half of value 4, 60 ticks, and two thirds of that is 40 with nothing left over.
  int32_t remainder = -1;
  EXPECT_EQ(ScaleNoteValueDuration(&song, 2, 3, 5, 0, &remainder), 40);
  EXPECT_EQ(remainder, 0);
}

}  // namespace
}  // namespace toscore_test
