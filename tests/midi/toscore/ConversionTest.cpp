// A song read from a MIDI file becomes a score: parts, staves, clefs, tempo, notes, rests
// and ties.
#include <gtest/gtest.h>

#include "ToScoreFixture.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/MidiMeasure.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace toscore_test {
namespace {

using cant::test::Cat;
using cant::test::Smf;

// Builds a format 1 song at 480 ticks per quarter, so a 4/4 bar is 1920 ticks and the 7680 ticks
// of each track make four bars. Melody notes read key, start, length: the second lasts 600 ticks,
// a quarter plus a sixteenth, which no single note value can write, so it forces a tie.
Bytes WorkedExample() {
  // Event times are deltas: the end event gets 7680 - 2880 because it follows the tempo change at
  // 2880.
  const Bytes conductor = Cat({TimeSig(0, 4, 2), Tempo(0, 500000), Tempo(2880, 400000), Meta(7680 - 2880, 0x2F, {})});
  const Bytes melody = TrackEvents("Melody", 0, 0,
                                   {{65, 0, 720}, {65, 960, 600}, {49, 2160, 480}, {55, 3840, 1920}, {71, 5760, 1920}},
                                   7680);
  const Bytes kit = TrackEvents("Kit", 9, -1, {{36, 0, 480}}, 7680);
  return Smf(1, 480, {conductor, melody, kit});
}

// Keeps the order of the measure's chunks; the pointers stay the measure's, and a bar without
// tempo marks gives an empty list.
std::vector<CTempoMarkChunk*> TempoMarks(const CMeasure* measure) {
  std::vector<CTempoMarkChunk*> marks;
  for (CMeasureChunk* c : measure->GetChunks())
    if (auto* mark = dynamic_cast<CTempoMarkChunk*>(c)) marks.push_back(mark);
  return marks;
}

TEST_F(ToScoreTest, WorkedExampleBecomesTwoStavesOfFourBars) {
  Read(WorkedExample());
  ASSERT_EQ(Convert(Defaults(480)), 1);
  ASSERT_EQ(score->GetPartCount(), 1);
  CSystemManager* grid = score->GetPart(0)->GetSystemManager();
  // The conductor track has no notes and gets no staff; the other two tracks share one part.
  ASSERT_EQ(grid->GetStaffCount(), 2);
  ASSERT_EQ(grid->GetSystemCount(), 4);
  CStaff* melody = grid->GetStaff(0);
  CStaff* kit = grid->GetStaff(1);
  EXPECT_EQ(melody->GetName(), "Melody");
  EXPECT_EQ(kit->GetName(), "Kit");

  // Bar 1: dotted quarter, eighth rest, quarter tied to a sixteenth, dotted-eighth rest.
  EXPECT_EQ(Describe(melody->GetMeasureAt(0), true),
            "|0 v0:N4.@557057 |12288 v0:R5 |16384 v0:N4@557057~ |24576 v0:N6@557057 |26624 v0:R5.");
  // Bar 2: eighth rest, quarter D flat four ledger lines under the treble staff (a bar alone
  // does not change the clef), eighth rest, half rest.
  EXPECT_EQ(Describe(melody->GetMeasureAt(1), true), "|0 v0:R5 |4096 v0:N4@557048a32 |12288 v0:R5 |16384 v0:R3");
  // Without the second argument, the text leaves out the event positions.
  EXPECT_EQ(Describe(melody->GetMeasureAt(2)), "v0:N2@557051");
  EXPECT_EQ(Describe(melody->GetMeasureAt(3)), "v0:N2@557060");
  std::vector<CVerticalEventChunk*> events;
  melody->GetMeasureAt(1)->CollectVerticalEvents(events);
  ASSERT_EQ(events.size(), 4u);
  CNoteChunk* flat = events[1]->GetVoiceChunk(0)->AsStaffStem()->GetNotes().front();
  // The low sixteen bits count staff steps without the accidental: key 65 (F) gives 32769, and D
  // nine steps lower gives 32760. The flat shows only in the MIDI key, 49 instead of 50.
  EXPECT_EQ(flat->GetPitchWord() & 0xFFFF, 32760u);
  EXPECT_EQ(flat->GetMidiKey(false), 49);

  // The melody keeps its treble clef even where bars 2 and 3 hold only keys 49 and 55.
  const int32_t clefs[4] = {CClefChunk::kTreble, CClefChunk::kTreble, CClefChunk::kTreble, CClefChunk::kTreble};
  for (int32_t c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    CMeasure* m = melody->GetMeasureAt(c);
    ASSERT_NE(m->GetOpeningClef(), nullptr);
    EXPECT_EQ(m->GetOpeningClef()->GetKind(), clefs[c]);
    EXPECT_TRUE(m->IsVisible());
    CMeasure* k = kit->GetMeasureAt(c);
    ASSERT_NE(k->GetOpeningClef(), nullptr);
    EXPECT_EQ(k->GetOpeningClef()->GetKind(), CClefChunk::kPercussion);
    // Each kit bar reports the percussion clef, but only the first holds the clef chunk.
    EXPECT_EQ(k->FindFirstChunk(CClefChunk::kTag) != nullptr, c == 0);
    EXPECT_EQ(k->GetLineCount(), 1);
    EXPECT_TRUE(k->IsVisible());
  }
  EXPECT_EQ(melody->GetMeasureAt(2)->FindFirstChunk(CClefChunk::kTag), nullptr);  // stays bass
  // Kit: a quarter in the middle of its one line and a dotted-half rest, then whole rests.
  EXPECT_EQ(Describe(kit->GetMeasureAt(0)), "v0:N4@557060 v0:R3.");
  // A whole-bar rest sits at the middle of the bar, 16384 of 32768 units.
  for (int32_t c = 1; c < 4; ++c) EXPECT_EQ(Describe(kit->GetMeasureAt(c), true), "|16384 v0:R2");

  int32_t value = 0, dots = 0, rate = 0;
  score->GetDefaultTempo(value, dots, rate);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(dots, 0);
  EXPECT_EQ(rate, 120);
  // Tick 2880 is 960 ticks into bar 2, and 960 / 1920 * 32768 = 16384. The rates are 60000000 /
  // 500000 = 120 and 60000000 / 400000 = 150.
  const int32_t markPositions[2] = {0, 16384};
  const int32_t markTempi[2] = {120, 150};
  for (int32_t c = 0; c < 4; ++c) {
    // Marks from the conductor track are looked up on the top staff.
    const std::vector<CTempoMarkChunk*> marks = TempoMarks(melody->GetMeasureAt(c));
    ASSERT_EQ(marks.size(), c < 2 ? 1u : 0u) << c;
    // Bars 3 and 4 have no mark, and the expectation arrays end at two entries.
    if (c >= 2) continue;
    EXPECT_EQ(marks[0]->GetPosition(), markPositions[c]);
    marks[0]->GetTempoParts(&value, &dots, &rate);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(dots, 0);
    EXPECT_EQ(rate, markTempi[c]);
  }
  EXPECT_EQ(grid->GetLastSystem()->GetRightBarline()->GetKind(), 3);
  EXPECT_EQ(report.notesWithoutVoice, 0);
}

}  // namespace
}  // namespace toscore_test
