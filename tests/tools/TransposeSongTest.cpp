// A song converted from a corpus MIDI file and one staff moved by Change Pitch +2: the
// notes that staff plays rise by two keys, every other staff plays as before, nothing moves
// in time; one Undo gives back the file bytes saved before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "../midi/toscore/ToScoreFixture.h"
#include "base/RuzStream.h"
#include "files/ScoreFileWriter.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/model/Midi.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"
#include "tools/Transposer.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"

namespace {

using toscore_test::Played;

// Resolves undo paths in the score alone; the song is not part of the undo step, so the MIDI
// resolver is null. score is borrowed and has to be set before the first transaction begins.
class SongUndoDocument : public IUndoDocument {
 public:
  IScorePathResolver* GetUndoScore() override { return score; }
  IMidiPathResolver* GetUndoMidi() override { return nullptr; }
  void CountAutosaveEdit() override {}
  IScorePathResolver* score = nullptr;
};

// Works on its own copy of the tracks. Sorting makes the comparison independent of the order in
// which notes of one track are collected, such as the notes of a chord.
std::vector<std::vector<Played>> Sorted(std::vector<std::vector<Played>> tracks) {
  for (auto& track : tracks) std::sort(track.begin(), track.end());
  return tracks;
}

// The complete file image serves as the snapshot, so comparing two results covers all that the
// writer stores and not just the notes.
std::string Saved(const CScore& score) {
  RuzStreamWriter writer;
  EXPECT_TRUE(WriteScoreFile(score, writer));
  return std::string(reinterpret_cast<const char*>(writer.Data()), writer.Length());
}

class TransposeSong : public toscore_test::ToScoreTest {
 protected:
  // The song lets go of the score and is destroyed while the bridge is still installed, and the
  // base teardown comes last. The played reference dangles after the reset and must not be used
  // from there on.
  void TearDown() override {
    played.AttachScore(nullptr);
    playedSong.reset();
    SetMidiScoreBridge(nullptr);
    ToScoreTest::TearDown();
  }
  std::unique_ptr<CMidi> playedSong = std::make_unique<CMidi>();
  CMidi& played = *playedSong;
};

TEST_F(TransposeSong, ChangePitchOnThePianoStaffMovesOnlyItsNotes) {
  const std::string bytes = cant::test::ReadFileBytes(cant::test::TestDataDir() / "midi" / "mosey_along_redfarn.mid");
  ASSERT_FALSE(bytes.empty());
  Read(cant::test::Bytes(bytes.begin(), bytes.end()));
  ASSERT_EQ(Convert(Defaults(song.GetDivision())), 1);
  InstallUndoOperations();
  InstallScoreMidiBridge();
  played.AttachScore(score.get());

  // The staff named after the file's second track.
  CStaff* piano = nullptr;
  // The break leaves the inner loop only; the !piano condition ends the outer one, so the first
  // staff with a matching name wins.
  for (int32_t p = 0; p < score->GetPartCount() && !piano; ++p)
    for (CStaff* staff : score->GetPart(p)->GetSystemManager()->GetStaves())
      if (staff->GetName().find("Piano") != std::string::npos) {
        piano = staff;
        break;
      }
  ASSERT_NE(piano, nullptr);
  const auto before = Sorted(toscore_test::SoundingNotesByTrack(played, 1));
  const std::string savedBefore = Saved(*score);
  // For a look at the song in the program: CANT_SAVE_SONG names where to write it.
  if (const char* keep = std::getenv("CANT_SAVE_SONG")) cant::test::WriteFileBytes(keep, savedBefore);

  SongUndoDocument undoDocument;
  undoDocument.score = score.get();
  CUndoHistory history;
  history.SetDocument(&undoDocument);
  CUndoTransaction transaction(&undoDocument, &history, &document.counter);
  std::vector<CMeasure*> measures;
  for (CMeasure* m : piano->GetMeasures())
    if (m) measures.push_back(m);
  CTransposer::Options options;
  options.kind = transpose::kChangePitch;
  options.adjustStems = false;
  CTransposer transposer(score.get(), measures, options);
  // The step has to be open before Configure receives the transaction, and End closes it, so that
  // the single Undo below takes back the whole run.
  transaction.Begin(44184);
  transposer.Configure(&transaction, 2, 0, false);
  ASSERT_EQ(transposer.Run(nullptr), 1);
  transaction.End();
  EXPECT_FALSE(transposer.Failed());
  if (const char* keep = std::getenv("CANT_SAVE_SONG_AFTER")) cant::test::WriteFileBytes(keep, Saved(*score));
  // Brings the song up to date with the changed score before its sounding notes are read again;
  // the same is done after Undo.
  played.FlushPendingUpdates(true);
  const auto after = Sorted(toscore_test::SoundingNotesByTrack(played, 1));

  ASSERT_EQ(before.size(), after.size());
  int changedTracks = 0;
  // A track either stays identical or has all its notes raised by two keys with onset and length
  // kept: (480, 60, 240) has to become (480, 62, 240).
  for (size_t t = 0; t < before.size(); ++t) {
    if (before[t] == after[t]) continue;
    ++changedTracks;
    std::vector<Played> raised;
    for (auto [onset, key, length] : before[t]) raised.emplace_back(onset, key + 2, length);
    std::sort(raised.begin(), raised.end());
    ASSERT_EQ(after[t].size(), raised.size()) << "track " << t;
    for (size_t i = 0; i < raised.size(); ++i) {
      ASSERT_EQ(after[t][i], raised[i]) << "track " << t << " note " << i << " was (" << std::get<0>(before[t][i]) << ", "
                                        << std::get<1>(before[t][i]) << ")";
    }
  }
  // Without this check the loop above would also pass if the run had moved nothing.
  EXPECT_GE(changedTracks, 1);

  ASSERT_EQ(history.Undo(), 1);
  EXPECT_EQ(Saved(*score), savedBefore);
  played.FlushPendingUpdates(true);
  EXPECT_EQ(Sorted(toscore_test::SoundingNotesByTrack(played, 1)), before);
  // The undone step is still held for redo; it is dropped while the score and undoDocument it
  // refers to are alive.
  history.DiscardRedo();
}

}  // namespace
