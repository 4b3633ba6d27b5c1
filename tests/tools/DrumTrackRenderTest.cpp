// A score's automatic drum track in its MIDI form: the part named by the score gets a track
// whose measures play the placed styles' hits.
#include <gtest/gtest.h>

#include <filesystem>

#include "../score/tree/SystemManagerFixture.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "score/tree/Score.h"
#include "tools/drums/DrumStyleRanges.h"

namespace fs = std::filesystem;
using namespace drums;

namespace {

// Holds a score of eight one-bar measures and a song attached to it, so that setting the score's
// drum track shows at once in the song's part 0.
class DrumTrackRender : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bridge and factory come before AttachScore, so that the song is already served by them when
    // it meets the score.
    InstallScoreMidiBridge();
    SetDrumPatternSequenceFactory(&MakeDrumPatternSequence);
    score.SetDocument(&document);
    part = tree_test::AddPartWithGrid(score, 1, std::vector<int32_t>(8, 1), document.counter);
    song.SetInstrumentList(&instruments);
    song.AttachScore(&score);
    // Two bars: bass drum on beat 0 of bar 0, snare on beat 1 + half of bar 1.
    CDrumPattern style;
    style.SetName("two bars");
    // Bar, beat and fraction keep their defaults, which put this hit at the very start.
    DrumHit kick;
    kick.key = 36;
    kick.duration = 500;
    kick.velocity = 100;
    style.AddHit(kick);
    DrumHit snare;
    snare.bar = 1;
    snare.beat = 1;
    snare.beatFraction = 500;
    snare.key = 38;
    snare.duration = 250;
    snare.velocity = 80;
    style.AddHit(snare);
    // The hits reach only beat 1, so the four beats that fix the length of a beat are set
    // outright.
    style.SetBeatsPerBar(4);
    ASSERT_TRUE(style.Save());
  }
  void TearDown() override {
    fs::remove(MakeDrumStylePath("two bars", false, true));
    // Detached first, while the bridge is still in place; the global settings follow, so that no
    // other test inherits them.
    song.AttachScore(nullptr);
    SetMidiScoreBridge(nullptr);
    SetChunkMidiBridge(nullptr);
    SetScoreMidiSync(false);
    SetDrumPatternSequenceFactory(nullptr);
  }
  // "key@time" of the notes of the drum track's measure.
  std::string NotesOf(int32_t measure) {
    CMidiTrack* track = song.GetPart(0)->GetAutoDrumTrack();
    std::string text;
    CMidiMeasure* m = track ? track->GetMeasureAt(measure) : nullptr;
    if (!m) return "none";
    for (CMidiTrackEvent* e : m->GetEvents()) {
      if (auto* note = dynamic_cast<CMidiNote*>(e)) {
        if (!text.empty()) text += " ";
        text += std::to_string(note->GetPitch()) + "@" + std::to_string(note->GetTime()) + "/" +
                std::to_string(note->GetDuration());
      }
    }
    return text;
  }

  tree_test::FakeDocument document;
  // Declared before the song that points to it: members are destroyed in reverse order, so the
  // song goes first, ahead of the score and this list.
  CMidiInstrumentList instruments{nullptr};
  CScore score;
  CPart* part = nullptr;
  CMidi song;
};

TEST_F(DrumTrackRender, PlacedStyleFillsItsMeasures) {
  ::CDrumStyleRangeList record;
  // An empty style name is a silence, here over the first three measures.
  record.AddRange("", 0, 2);
  record.AddRange("two bars", 3, kToEnd);
  score.SetDrumTrack(&record, part);
  ASSERT_NE(song.GetPart(0)->GetAutoDrumTrack(), nullptr);
  const int32_t beat = song.GetDivision();
  for (int32_t m = 0; m < 3; ++m) EXPECT_EQ(NotesOf(m), "") << m;
  // Durations are thousandths of a beat, so 500 is half a beat and 250 a quarter. With 480 ticks
  // per beat the two texts would be 36@0/240 and 38@720/120.
  const std::string bar0 = "36@0/" + std::to_string(beat / 2);
  const std::string bar1 = "38@" + std::to_string(beat + beat / 2) + "/" + std::to_string(beat / 4);
  // Bars are counted from the range's start, so measure 3 plays bar 0 and the two bars then
  // alternate.
  EXPECT_EQ(NotesOf(3), bar0);
  EXPECT_EQ(NotesOf(4), bar1);
  EXPECT_EQ(NotesOf(5), bar0);
  EXPECT_EQ(NotesOf(6), bar1);

  // Clearing the track removes it from the MIDI form.
  score.SetDrumTrack(nullptr, part);
  EXPECT_EQ(song.GetPart(0)->GetAutoDrumTrack(), nullptr);
}

// The measures list the drum track's events in the order a plain sort of each measure gives:
// chords of hits, and note ends meeting the next hits.
TEST_F(DrumTrackRender, EventsStandInTheOrderOfAPlainSort) {
  CDrumPattern busy;
  busy.SetName("busy chords");
  busy.SetBeatsPerBar(4);
  // Eight half-beat steps with three keys each give 24 hits per bar. Step 5, for example, is beat
  // 2 with fraction 500. The keys are added as 36, 42, 38, so neither ascending nor descending.
  for (int step = 0; step < 8; ++step)
    for (uint8_t key : {uint8_t(36), uint8_t(42), uint8_t(38)}) {
      DrumHit hit;
      hit.beat = static_cast<uint8_t>(step / 2);
      hit.beatFraction = static_cast<uint16_t>(step % 2 * 500);
      hit.key = key;
      // Key 42 ends exactly at the next step, and the others two steps later, where the same key
      // starts again. Ends and starts at equal times are where two orders could differ.
      hit.duration = key == 42 ? 500 : 1000;  // ends meet later hits
      hit.velocity = 90;
      busy.AddHit(hit);
    }
  ASSERT_TRUE(busy.Save());
  // Looks the track up on each call, because it is removed and made again between the two. Events
  // that are not notes get the pitch -1, and without a track the list is empty.
  auto events = [&] {
    std::vector<std::string> all;
    CMidiTrack* track = song.GetPart(0)->GetAutoDrumTrack();
    for (CMidiMeasure* m = track ? track->GetFirstMeasure() : nullptr; m; m = m->GetNext())
      for (CMidiTrackEvent* e : m->GetEvents()) {
        const auto* note = dynamic_cast<CMidiNote*>(e);
        all.push_back(std::to_string(e->GetTime()) + ":" + std::to_string(e->GetStatus()) + ":" +
                      std::to_string(note ? note->GetPitch() : -1));
      }
    return all;
  };
  ::CDrumStyleRangeList record;
  record.AddRange("busy chords", 0, kToEnd);
  score.SetDrumTrack(&record, part);
  const std::vector<std::string> kept = events();
  // The track is cleared and set again so that its measures are filled anew under the other
  // ordering.
  score.SetDrumTrack(nullptr, part);
  CMidiMeasure::SetKeepOrder(false);
  score.SetDrumTrack(&record, part);
  const std::vector<std::string> plain = events();
  // The switch is static and shared by all measures, so it is put back before anything else runs.
  CMidiMeasure::SetKeepOrder(true);
  score.SetDrumTrack(nullptr, part);
  fs::remove(MakeDrumStylePath("busy chords", false, true));
  // Eight measures of 24 hits are 192 events, and the note ends add more. The bound also keeps two
  // empty lists from passing as equal.
  EXPECT_GT(kept.size(), 8u * 24u);
  EXPECT_EQ(kept, plain);
}

// Starts from a working track on purpose: a record whose style has no file has to remove that
// track, not leave the earlier one playing.
TEST_F(DrumTrackRender, StylesWithoutFilesGiveNoTrack) {
  ::CDrumStyleRangeList record;
  record.AddRange("two bars", 0, kToEnd);
  score.SetDrumTrack(&record, part);
  ASSERT_NE(song.GetPart(0)->GetAutoDrumTrack(), nullptr);
  ::CDrumStyleRangeList missing;
  missing.AddRange("not there", 0, kToEnd);
  score.SetDrumTrack(&missing, part);
  EXPECT_EQ(song.GetPart(0)->GetAutoDrumTrack(), nullptr);
}

}  // namespace
