// Notes and rests of one bar cut as the measure content's rules cut them: at the voice's
// split points on a halving grid, and, with bars divided by beats, at the beats a rest (and
// in compound metres a note) runs across. The expectations were worked out by hand from the
// rules, in grid units (a quarter is 128).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "ToScoreFixture.h"
#include "midi/toscore/MeasureFromMidi.h"
#include "score/model/DurationChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"

namespace toscore_test {
namespace {

using cant::test::Cat;
using cant::test::Smf;

// "0:N5. 96:R5" for voice 0 of the measure: the place in grid units, N or R, the duration
// code and its dots, "~" on a note tied onward.
std::string Values(const CMeasure* measure, int32_t barUnits) {
  std::ostringstream out;
  std::vector<CVerticalEventChunk*> events;
  measure->CollectVerticalEvents(events);
  for (CVerticalEventChunk* e : events) {
    CDurationChunk* chunk = e->GetVoiceChunk(0);
    if (!chunk) continue;
    out << (out.tellp() > 0 ? " " : "") << std::lround(double(e->GetPosition()) * barUnits / CMeasure::kBarEnd) << ":"
        << (chunk->AsStaffStem() ? "N" : "R") << chunk->GetDurationCode()
        << std::string(static_cast<size_t>(chunk->GetDots()), '.');
    if (CStemChunk* stem = chunk->AsStaffStem())
      for (CNoteChunk* n : stem->GetNotes())
        if (n->GetTiedNextNote()) out << "~";
  }
  return out.str();
}

TEST(BeatCutsTest, FirstBeatAfterAStartAndLastBeforeAnEndInsideABeat) {
  struct Case {
    int32_t start, length, beat;
    std::vector<int32_t> cuts;
  } cases[] = {
      {96, 96, 128, {128}},         // from beat 1.75 to 2.5
      {64, 192, 128, {128}},        // from the "and" of 1 to beat 3
      {0, 224, 128, {128}},         // from beat 1 to 2.75
      {64, 256, 128, {128, 256}},   // across two beats
      {0, 256, 128, {}},            // beat to beat
      {32, 64, 128, {}},            // inside one beat
      {0, 256, 192, {192}},         // a half in 6/8
      {128, 128, 192, {192}},       // a quarter across the 6/8 beat
      {0, 384, 192, {}},            // a whole 6/8 bar
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << "+" << c.length << " /" << c.beat);
    const BeatCutList cuts = BeatCuts(c.start, c.length, c.beat);
    EXPECT_EQ(std::vector<int32_t>(cuts.begin(), cuts.end()), c.cuts);
  }
  EXPECT_EQ(BeatUnits(4, 4), 128);
  EXPECT_EQ(BeatUnits(3, 4), 128);
  EXPECT_EQ(BeatUnits(3, 8), 64);
  EXPECT_EQ(BeatUnits(6, 8), 192);
  EXPECT_EQ(BeatUnits(12, 8), 192);
  EXPECT_EQ(BeatUnits(9, 16), 96);
}

struct BarCase {
  const char* name;
  uint8_t numerator, power;  // the time signature
  std::vector<Note> notes;   // one bar, division 480
  const char* rules;         // split points and halving grid only
  const char* byBeats;       // bars divided by beats
};

class BeatSplitTest : public ToScoreTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(BeatSplitTest, BarIsCutAsTheRulesGiveByHand) {
  const BarCase& c = GetParam();
  const int32_t barTicks = 480 * 4 * c.numerator / (1 << c.power);
  const int32_t barUnits = 512 * c.numerator / (1 << c.power);
  for (bool byBeats : {false, true}) {
    SCOPED_TRACE(byBeats ? "divided by beats" : "rules");
    Fresh();
    const Bytes conductor = Cat({TimeSig(0, c.numerator, c.power), Tempo(0, 500000), Meta(barTicks, 0x2F, {})});
    Read(Smf(1, 480, {conductor, TrackEvents("Line", 0, 0, c.notes, barTicks)}));
    MidiToScoreOptions options = Defaults(480);
    options.divideByBeats = byBeats;
    ASSERT_EQ(Convert(options), 1);
    CMeasure* bar = score->GetPart(0)->GetSystemManager()->GetStaff(0)->GetMeasureAt(0);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Values(bar, barUnits), byBeats ? c.byBeats : c.rules);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bars, BeatSplitTest,
    ::testing::Values(
        // 4/4: a dotted-eighth rest from beat 1.75 crosses beat 2 by the rules.
        BarCase{"FourFourRestFromBeatOneThreeQuarters", 4, 2, {{60, 0, 360}, {62, 720, 240}},
                "0:N5. 96:R5. 192:N5 256:R3", "0:N5. 96:R6 128:R5 192:N5 256:R3"},
        // 4/4: a dotted-quarter rest from the "and" of 1 crosses beat 2.
        BarCase{"FourFourRestFromTheAndOfOne", 4, 2, {{60, 0, 240}, {62, 960, 960}}, "0:N5 64:R4. 256:N3",
                "0:N5 64:R5 128:R4 256:N3"},
        // 4/4: a double-dotted quarter rest from beat 1 to 2.75.
        BarCase{"FourFourDoubleDottedRest", 4, 2, {{60, 840, 120}, {62, 960, 960}}, "0:R4.. 224:N6 256:N3",
                "0:R4 128:R5. 224:N6 256:N3"},
        // 4/4: a syncopated quarter stays one quarter either way (no note is cut in a simple metre).
        BarCase{"FourFourSyncopationStays", 4, 2, {{60, 0, 240}, {62, 240, 480}, {64, 720, 1200}},
                "0:N5 64:N4 192:N5~ 256:N3", "0:N5 64:N4 192:N5~ 256:N3"},
        // 3/4: a half rest from the "and" of 1.
        BarCase{"ThreeFourHalfRestOffTheBeat", 3, 2, {{60, 0, 240}, {62, 1200, 240}}, "0:N5 64:R3 320:N5",
                "0:N5 64:R5 128:R4 256:R5 320:N5"},
        // 6/8: a half across the dotted-quarter beat becomes dotted quarter tied to an eighth.
        BarCase{"SixEightHalfAcrossTheBeat", 6, 3, {{60, 0, 960}, {62, 960, 480}}, "0:N3 256:N4",
                "0:N4.~ 192:N5 256:N4"},
        // 6/8: a half rest from the second eighth.
        BarCase{"SixEightRestAcrossTheBeat", 6, 3, {{60, 0, 240}, {62, 1200, 240}}, "0:N5 64:R3 320:N5",
                "0:N5 64:R4 192:R4 320:N5"},
        // 6/8: a dotted half fills the bar and stays.
        BarCase{"SixEightDottedHalfStays", 6, 3, {{60, 0, 1440}}, "0:N3.", "0:N3."},
        // 12/8: a half and a whole from beat 1.67: cut where they start or end inside a beat.
        BarCase{"TwelveEightNotesAcrossBeats", 12, 3, {{60, 0, 960}, {62, 960, 1920}}, "0:N3 256:N2",
                "0:N4.~ 192:N5 256:N4~ 384:N3."},
        // 12/8: a long rest is a double-dotted half and a dotted quarter by the rules; divided by
        // beats each whole beat is a dotted-quarter rest.
        BarCase{"TwelveEightLongRest", 12, 3, {{60, 0, 240}, {62, 2640, 240}}, "0:N5 64:R3.. 512:R4. 704:N5",
                "0:N5 64:R4 192:R4. 384:R4. 576:R4 704:N5"}),
    [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace toscore_test
