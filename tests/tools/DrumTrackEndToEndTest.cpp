// From recorded drums to an automatic drum track: a style captured from a drum track of one
// MIDI file plays under a score converted from another.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "../midi/toscore/ToScoreFixture.h"
#include "../undo/ops/UndoFixture.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/events/MidiNote.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/tree/Part.h"
#include "support/TestEnv.h"
#include "tools/drums/DrumCapture.h"
#include "tools/drums/ScoreSteps.h"
#include "undo/SettingOperations.h"
#include "undo/UndoTransaction.h"

namespace fs = std::filesystem;
using namespace drums;

namespace {

class DrumTrackEndToEnd : public toscore_test::ToScoreTest {
 protected:
  // The bytes are copied into an unsigned type for the MIDI reader, since std::string holds plain
  // char.
  static std::vector<uint8_t> FileBytes(const char* name) {
    const std::string bytes = cant::test::ReadFileBytes(cant::test::TestDataDir() / "midi" / name);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }
};

// "key@offset" of the notes of a drum track measure, sorted.
std::multiset<std::string> Played(CMidiMeasure* m) {
  std::multiset<std::string> notes;
  for (CMidiTrackEvent* e : m->GetEvents())
    if (auto* note = dynamic_cast<CMidiNote*>(e)) notes.insert(std::to_string(note->GetPitch()) + "@" + std::to_string(note->GetTime()));
  return notes;
}

TEST_F(DrumTrackEndToEnd, CapturedStylePlaysUnderAnotherSong) {
  // "Create Automatic Drum Track Pattern" over measures 5-8 of "Drum Set".
  CMidiInstrumentList mooInstruments{nullptr};
  CMidi moo;
  moo.SetInstrumentList(&mooInstruments);
  // Song and instrument list refer to each other. The list is made first, with a null song, and
  // linked here; being declared first, it is also destroyed after the song.
  mooInstruments.SetCMidi(&moo);
  {
    const std::vector<uint8_t> bytes = FileBytes("moo_redfarn.mid");
    ASSERT_FALSE(bytes.empty());
    CMidiFileReader reader("moo_redfarn.mid");
    ASSERT_TRUE(reader.ReadBytes(&moo, bytes.data(), bytes.size()));
  }
  moo.BuildParts(false);
  CaptureSource source = MakeCaptureSource(moo);
  // The track count stands for "not found", so the assertion after the loop fails before the index
  // is used. If several names match, the last one is taken.
  size_t drumTrack = source.trackNames.size();
  for (size_t i = 0; i < source.trackNames.size(); ++i)
    if (source.trackNames[i].find("Drum Set") != std::string::npos) drumTrack = i;
  ASSERT_LT(drumTrack, source.trackNames.size());
  const CDrumTrackCreateModel create(source.systems[drumTrack]);
  // Measure 5 and a length of 4 make measure 5 the pattern's bar 0. The callback refuses to
  // overwrite, so a "moo beat" file left in the folder ends in kKeptExisting and fails here.
  ASSERT_EQ(create.Generate("moo beat", 0, source.notes[drumTrack], 5, 4, [] { return false; }),
            CDrumTrackCreateModel::Outcome::kSaved);
  CDrumPattern captured;
  captured.SetName("moo beat");
  ASSERT_TRUE(captured.Load(true));
  EXPECT_EQ(captured.GetBarCount(), 4);
  EXPECT_EQ(captured.GetBeatsPerBar(), 4);
  ASSERT_TRUE(captured.HasHits());

  // mosey_along converted to a score gets the style from measure 3.
  const std::vector<uint8_t> mosey = FileBytes("mosey_along_redfarn.mid");
  Read(toscore_test::Bytes(mosey.begin(), mosey.end()));
  ASSERT_EQ(Convert(Defaults(song.GetDivision())), 1);
  ASSERT_GT(score->GetPartCount(), 0);
  // The bridge and the pattern factory are global settings, installed before the score is attached
  // and given its drum track.
  InstallScoreMidiBridge();
  SetDrumPatternSequenceFactory(&MakeDrumPatternSequence);
  CMidiInstrumentList playedInstruments{nullptr};
  CMidi played;
  played.SetInstrumentList(&playedInstruments);
  playedInstruments.SetCMidi(&played);
  played.AttachScore(score.get());

  undo_test::UndoDocument undoDocument;
  undoDocument.score = score.get();
  CUndoHistory history;
  history.SetDocument(&undoDocument);
  CUndoTransaction transaction(&undoDocument, &history, &document.counter);
  CDrumTrackRanges ranges;
  ranges.Clear();
  // Ranges count from zero, so 2 is measure 3 and the first two measures stay silent.
  ranges.InsertFrom("moo beat", 2);
  ChangeDrumTrack(transaction, *score, ranges.ToRecord(), score->GetPart(0));
  ASSERT_EQ(history.GetStepCount(), 1u);
  EXPECT_EQ(history.GetStep(0)->GetDescriptionId(), 44156u);

  CMidiPart* part = played.GetPart(0);
  CMidiTrack* track = part->GetAutoDrumTrack();
  ASSERT_NE(track, nullptr);
  // Counts the measures really compared; without it a loop that ends early would pass unnoticed.
  int32_t checked = 0;
  int32_t index = 0;
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext(), ++index) {
    const CMidiSystem* system = m->GetSystem();
    if (index < 2) {
      EXPECT_TRUE(Played(m).empty()) << index;
      continue;
    }
    // The expected ticks are worked out for one bar, so each system compared has to hold just one.
    ASSERT_EQ(system->GetBarCount(), 1) << index;
    const int32_t barTicks = system->GetBarTicks();
    const int32_t beats = system->GetNumerator();
    std::multiset<std::string> expected;
    for (const DrumHit& hit : captured.GetHits()) {
      // The captured four bars repeat from measure index 2: index 3 plays bar 1, and index 6 plays
      // bar 0 again.
      if (hit.bar != (index - 2) % 4) continue;
      const int32_t start = GetHitStartTicks(hit, barTicks, beats);
      // Hits are placed by the beats of this song, so some can fall beyond a shorter bar. With 3
      // beats in 1440 ticks, a hit on beat 3 starts at 1440 and is left out.
      if (start < barTicks) expected.insert(std::to_string(hit.key) + "@" + std::to_string(start));
    }
    EXPECT_EQ(Played(m), expected) << "measure " << index + 1;
    // The pattern's first bar must contain hits, or comparing two empty sets would prove nothing.
    EXPECT_FALSE(expected.empty() && (index - 2) % 4 == 0) << index;
    ++checked;
  }
  EXPECT_GE(checked, 8);

  // Changing the templates is one step too.
  const CInstrumentTemplateTable voicesBefore = score->GetInstrumentTable();
  // The edit is made on a copy; the unchanged table is kept to compare with after the undo.
  CInstrumentTemplateTable voices = voicesBefore;
  // An empty table gets one entry, so that index 0 exists for the colour change.
  if (voices.GetCount() == 0) voices.AddEntry(InstrumentTemplate{});
  voices.GetEntryMutable(0)->color = 0x123456;
  ChangeScoreVoices(transaction, *score, voices);
  ASSERT_EQ(history.GetStepCount(), 2u);
  EXPECT_EQ(history.GetStep(1)->GetDescriptionId(), 44091u);
  EXPECT_EQ(score->GetInstrumentTable().GetEntry(0)->color, 0x123456u);
  // Steps are undone newest first: this takes back the templates, the next one the drum track.
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(score->GetInstrumentTable(), voicesBefore);

  // Undo removes the track.
  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(part->GetAutoDrumTrack(), nullptr);
  EXPECT_TRUE(score->GetDrumTrack().IsEmpty());

  // The song lets go of the score while the bridge is still installed. The global settings are
  // then cleared, so that later tests in this process start without them.
  played.AttachScore(nullptr);
  SetMidiScoreBridge(nullptr);
  SetChunkMidiBridge(nullptr);
  SetScoreMidiSync(false);
  SetDrumPatternSequenceFactory(nullptr);
  fs::remove(MakeDrumStylePath("moo beat", false, true));
}

}  // namespace
