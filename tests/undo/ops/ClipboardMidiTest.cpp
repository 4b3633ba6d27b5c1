// A MIDI file converted to notation, its first four bars copied and pasted as new bars at the
// end, the score saved and read back: the MIDI form of the pasted bars is that of bars 1-4,
// note for note, four bars later in the bars' own time.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MusicPartFixture.h"
#include "files/ScoreFileLoader.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "support/TestEnv.h"
#include "undo/ScoreClipboard.h"

namespace {

class ClipboardMidi : public undo_test::MusicPartFixture {
 protected:
  void SetUp() override {
    MusicPartFixture::SetUp();
    RegisterMidiEventChunkClasses();
  }
  void TearDown() override {
    MusicPartFixture::TearDown();
    SetMidiScoreBridge(nullptr);
    SetChunkMidiBridge(nullptr);
    SetScoreMidiSync(false);
  }

  // The notes of one bar of a track: each as "key start duration", the start counted from the
  // bar's start, in time order.
  static std::vector<std::string> Notes(CMidiTrack* track, int32_t bar) {
    std::vector<std::string> notes;
    CMidiMeasure* m = track->GetMeasureAt(bar);
    if (!m || !m->GetSystem()) return notes;
    const int32_t start = m->GetSystem()->GetStartTicks();
    std::vector<CMidiTrackEvent*> events(m->GetEvents().begin(), m->GetEvents().end());
    std::stable_sort(events.begin(), events.end(), [](const CMidiTrackEvent* a, const CMidiTrackEvent* b) {
      return a->GetAbsoluteTime() < b->GetAbsoluteTime() ||
             (a->GetAbsoluteTime() == b->GetAbsoluteTime() && a->GetShortMessage(0) < b->GetShortMessage(0));
    });
    for (CMidiTrackEvent* e : events) {
      auto* d = dynamic_cast<CMidiDurationEvent*>(e);
      if (!d || e->GetStatus() != 0x90) continue;
      std::ostringstream out;
      out << (e->GetShortMessage(0) >> 8 & 0x7f) << " " << e->GetAbsoluteTime() - start << " " << d->GetDuration();
      notes.push_back(out.str());
    }
    return notes;
  }
};

TEST_F(ClipboardMidi, BarsPastedAtTheEndPlayLikeTheBarsCopied) {
  // "Moo" (Redfarn, three tracks): converted with the conversion dialog's defaults.
  // The instrument lists outlive their songs.
  CMidiInstrumentList instruments{nullptr};
  CMidi song;
  song.SetInstrumentList(&instruments);
  instruments.SetCMidi(&song);
  CMidiFileReader reader((cant::test::TestDataDir() / "midi" / "moo_redfarn.mid").string());
  ASSERT_TRUE(reader.ReadFile(&song));
  MidiToScoreOptions options;
  options.startGrid = options.durationGrid = song.GetDivision() / 4;
  ASSERT_EQ(ConvertMidiSongToScore(song, options, score), 1);
  ASSERT_GE(score.GetPartCount(), 1);
  CPart* part = score.GetPart(0);
  CSystemManager* grid = part->GetSystemManager();
  const int32_t bars = grid->GetSystemCount();
  ASSERT_GT(bars, 8);
  for (CSystem* column : grid->GetSystems())
    for (CMeasure* m : column->GetMeasures()) m->SetVisibleRaw(true);

  MarkBars(part, {0, 1, 2, 3});
  ASSERT_EQ(CScoreClipboard::CountSelectedParts(score), 1);
  CScoreClipboard clipboard;
  clipboard.Copy(part, true, true);
  ASSERT_FALSE(clipboard.IsEmpty());
  ASSERT_EQ(clipboard.GetCopiedPart()->GetSystemManager()->GetSystemCount(), 4);
  clipboard.SetShowDialog(false);
  clipboard.GetOptions().insertBars = 1;
  clipboard.GetOptions().beforeBarline = 1;
  ASSERT_TRUE(clipboard.Paste(grid, bars, transaction.get(), 0));
  ASSERT_EQ(grid->GetSystemCount(), bars + 4);
  // Saved and read back into a score of its own, whose MIDI form is built afresh.
  const std::string bytes = undo_test::SavedBytes(score);
  ASSERT_FALSE(bytes.empty());
  cant::test::ScoreTestDocument loadedDocument;
  CScore loaded;
  loaded.SetDocument(&loadedDocument);
  RuzStreamReader in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(in.ReadHeader());
  ASSERT_EQ(ReadScoreFileBody(loaded, in, nullptr), ScoreLoadResult::Loaded);
  InstallScoreMidiBridge();
  CMidiInstrumentList formInstruments{nullptr};
  CMidi form;
  form.SetInstrumentList(&formInstruments);
  formInstruments.SetCMidi(&form);
  form.AttachScore(&loaded);
  ASSERT_GE(form.GetPartCount(), 1);
  CMidiPart* midiPart = form.GetPart(0);
  int32_t compared = 0;
  for (int32_t t = 0; t < midiPart->GetTrackCount(false); ++t) {
    CMidiTrack* track = midiPart->GetTrack(size_t(t));
    if (track->IsConductor()) continue;
    for (int32_t bar = 0; bar < 4; ++bar) {
      SCOPED_TRACE(testing::Message() << "track " << t << " bar " << bar + 1);
      const std::vector<std::string> copied = Notes(track, bar);
      EXPECT_EQ(Notes(track, bars + bar), copied);
      compared += int32_t(copied.size());
    }
  }
  EXPECT_GT(compared, 10) << "the bars hold notes";
  form.AttachScore(nullptr);
}

}  // namespace
