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

class QuantizerTest : public ToScoreTest {
 protected:
  // One track of the notes in 4/4 at 480 ticks per quarter.
  CMidiMeasure* ReadNotes(const std::vector<Note>& notes) {
    const Bytes conductor = Cat({TimeSig(0, 4, 2), Meta(1920, 0x2F, {})});
    Read(Smf(1, 480, {conductor, TrackEvents("T", 0, 0, notes, 1920)}));
    return song.GetPart(0)->GetTrack(1)->GetFirstMeasure();
  }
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
    song.RemoveAllParts();
    CMidiMeasure* measure = ReadNotes({{60, tick, 240}});
    CMidiQuantizer q;
    q.Init();
    q.QuantizeMeasure(measure, 120, 120);
    EXPECT_EQ(Notes(measure), (std::vector<std::pair<int32_t, int32_t>>{{expected, 240}}));
  }
}

TEST_F(QuantizerTest, DurationsRoundByModeAndShortOnesAreDeleted) {
  struct Case {
    int32_t mode, length;
    std::vector<std::pair<int32_t, int32_t>> expected;
  } cases[] = {{0, 100, {}}, {1, 100, {{0, 120}}}, {2, 100, {{0, 120}}}, {2, 50, {}}};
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
  CMidiMeasure* measure = ReadNotes({{60, 0, 170}, {62, 480, 190}});
  CMidiQuantizer q;
  q.Init();
  q.mode = CMidiQuantizer::kRoundUp;  // not used for ends
  q.QuantizeMeasureEnds(measure, 120, 120);
  EXPECT_EQ(Notes(measure), (std::vector<std::pair<int32_t, int32_t>>{{0, 120}, {480, 240}}));
}

TEST_F(QuantizerTest, ChordOfThreeTakesTheAverageThenEndsWhereTheNextNoteStarts) {
  CMidiMeasure* measure = ReadNotes({{60, 0, 100}, {64, 0, 200}, {67, 0, 300}, {72, 150, 100}});
  CMidiQuantizer q;
  q.Init();
  EqualizeChords(q, measure, true);
  EXPECT_EQ(Notes(measure), (std::vector<std::pair<int32_t, int32_t>>{{0, 150}, {0, 150}, {0, 150}, {150, 100}}));
}

TEST_F(QuantizerTest, NoteHeldAcrossTheBarLineMovesAsOneChain) {
  const Bytes conductor = Cat({TimeSig(0, 4, 2), Meta(3840, 0x2F, {})});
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
  EXPECT_EQ(head->GetTiedDuration(0), 960);
}

TEST_F(QuantizerTest, NoteValueDurations) {
  song.SetDivision(120);
  EXPECT_EQ(NoteValueDuration(&song, 4, 0), 120);
  EXPECT_EQ(NoteValueDuration(&song, 4, 1), 180);
  EXPECT_EQ(NoteValueDuration(&song, 4, 2), 210);
  EXPECT_EQ(NoteValueDuration(&song, 1, 0), 960);
  int32_t remainder = -1;
  EXPECT_EQ(ScaleNoteValueDuration(&song, 2, 3, 5, 0, &remainder), 40);
  EXPECT_EQ(remainder, 0);
}

}  // namespace
}  // namespace toscore_test
