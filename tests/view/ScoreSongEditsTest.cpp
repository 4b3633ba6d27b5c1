// MIDI-side edits of a song that mirrors a score: a new track is a new staff of the score at
// the row its track index names, in one undo step that saves; the song's tempo is the score's
// default tempo, which playing follows; a tempo inserted into a bar is a tempo mark of the
// score; undo gives the saved bytes back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "files/ScoreFileWriter.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/events/MidiNote.h"
#include "score/model/TempoChunks.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "midieditor/dialogs/TrackSettings.h"
#include "view/ConvertedMidi.h"
#include "view/PlayingScoreWindow.h"

namespace {

// A new score of `staves` staves and `bars` bars, four notes in each of its first bars, in a
// laid-out window, with its song; `doc` and `history` receive it and its undo history.
void OpenNewScore(CCantorelle4App& app, int staves, int bars, CCantorelle4Doc*& doc, CUndoHistory*& history) {
  CCantorelle4Doc::SetNewScoreMaker([staves, bars](CCantorelle4Doc& d) {
    CPart* part = view_test::AddPart(d, staves, bars);
    view_test::AddNotes(*part, *d.GetObjectIdCounter(), 4);
    return true;
  });
  doc = dynamic_cast<CCantorelle4Doc*>(app.GetTemplate(kScoreTemplate)->OpenDocumentFile(""));
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(view_test::LaidOutWindow(*doc).engine, nullptr);
  ASSERT_NE(doc->GetMidi(), nullptr);
  history = doc->GetTransaction()->GetHistory();
}

std::string SavedBytes(const CScore& score) {
  RuzStreamWriter writer;
  if (!WriteScoreFile(score, writer)) return {};
  return std::string(reinterpret_cast<const char*>(writer.Data()), writer.Length());
}

class ScoreSongEdits : public view_test::ScoreWindowTest {
 protected:
  void SetUp() override {
    ScoreWindowTest::SetUp();
    OpenNewScore(*m_app, 2, 8, doc, history);
  }
  void TearDown() override {
    CCantorelle4Doc::SetNewScoreMaker({});
    ScoreWindowTest::TearDown();
  }
  CCantorelle4Doc* doc = nullptr;
  CUndoHistory* history = nullptr;
};

TEST_F(ScoreSongEdits, ANewTrackIsAStaffAtTheRowItsIndexNames) {
  CMidiPart* midiPart = doc->GetMidi()->GetPart(0);
  CSystemManager* grid = doc->GetScore()->GetParts().front()->GetSystemManager();
  struct Case {
    const char* name;
    int32_t index;  // track index (the conductor track is 0)
    int32_t row;    // where the staff goes
  };
  const Case cases[] = {{"Flute", 1, 0}, {"Oboe", 2, 1}, {"Cello", 3, 2}, {"Tuba", 40, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = SavedBytes(*doc->GetScore());
    const int steps = history->GetUndoCount();
    const int32_t staves = grid->GetStaffCount();
    const int32_t tracks = midiPart->GetTrackCount(false);
    CMidiTrack* track = CMidiPart::CreateTrackUndoable(doc->GetTransaction(), midiPart, c.index, c.name);
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(history->GetUndoCount(), steps + 1);
    EXPECT_EQ(history->GetListTexts(CUndoHistory::kCommandUndo).front(), "Create staff");
    ASSERT_EQ(grid->GetStaffCount(), staves + 1);
    CStaff* staff = grid->GetStaff(c.row);
    ASSERT_NE(staff, nullptr);
    EXPECT_EQ(staff->GetName(), c.name);
    EXPECT_EQ(staff->GetMidiTrack(), track);
    EXPECT_EQ(midiPart->GetTrackCount(false), tracks + 1);
    EXPECT_EQ(midiPart->GetTrack(static_cast<size_t>(c.row + 1)), track) << "the track follows its staff";
    const std::string changed = SavedBytes(*doc->GetScore());
    EXPECT_TRUE(changed != original);

    ASSERT_EQ(history->Undo(), 1);
    EXPECT_EQ(grid->GetStaffCount(), staves);
    EXPECT_EQ(midiPart->GetTrackCount(false), tracks);
    EXPECT_TRUE(SavedBytes(*doc->GetScore()) == original) << "undo gives the saved bytes back";
    ASSERT_EQ(history->Redo(), 1);
    EXPECT_TRUE(SavedBytes(*doc->GetScore()) == changed) << "redo saves what the step saved";
    ASSERT_EQ(history->Undo(), 1);
  }
}

// The test pagination, with the score's list of pages made again as the program's pagination
// does (the song's settings repaginate the score while its window is open).
void PaginateAndListPages(CPart& part, bool flag) {
  view_test::TestPaginator(part, flag);
  if (CScore* score = part.GetScore()) score->RebuildPageList();
}

class ScoreSongTempo : public view_test::PlayingScoreWindowTest {
 protected:
  void SetUp() override {
    PlayingScoreWindowTest::SetUp();
    CScore::SetPaginator(&PaginateAndListPages);
    OpenNewScore(*m_app, 1, 4, doc, history);
  }
  void TearDown() override {
    CCantorelle4Doc::SetNewScoreMaker({});
    PlayingScoreWindowTest::TearDown();
  }

  // The quarter notes per minute the song plays at, from the times of its first two notes
  // at different ticks from `fromTick` on; 0 when it does not play two.
  double PlayedTempo(int32_t fromTick = 0) {
    CMidi* song = doc->GetMidi();
    capture->Clear();
    song->StartPlayback();
    struct Onset {
      double ms;
      int32_t tick;
    };
    std::vector<Onset> onsets;
    auto collect = [&] {
      onsets.clear();
      for (const auto& e : capture->Entries())
        if ((e.message & 0xF0) == 0x90 && (e.message >> 16 & 0x7F) && e.tick >= fromTick &&
            (onsets.empty() || e.tick != onsets.back().tick))
          onsets.push_back({e.ms, e.tick});
      return onsets.size() >= 2;
    };
    for (int64_t t = 0; t < 600000 && playback->IsPlaying() && !collect(); ++t) RunClock(1);
    playback->Stop();
    song->ReleasePlayer();
    if (onsets.size() < 2 || onsets[1].ms <= onsets[0].ms) return 0;
    const double msPerTick = (onsets[1].ms - onsets[0].ms) / (onsets[1].tick - onsets[0].tick);
    return 60000.0 / (msPerTick * song->GetDivision());
  }

  CCantorelle4Doc* doc = nullptr;
  CUndoHistory* history = nullptr;
};

// Setting the tempo from the song's side (a bar's tempo, or the song settings of its first bar)
// sets the score's default tempo, which the song starts with: one undo step that saves, the
// song plays at the new tempo, and undo gives the saved bytes and the first tempo back.
TEST_F(ScoreSongTempo, TheSongsTempoIsTheScoresDefaultTempoInOneStep) {
  CMidi* song = doc->GetMidi();
  CScore* score = doc->GetScore();
  CMidiPart* part = song->GetPart(0);
  ASSERT_NE(part, nullptr);
  ASSERT_GE(part->GetSystemCount(), 3);
  struct Case {
    const char* name;
    const char* step;
    std::function<void(int32_t)> set;
  };
  const Case cases[] = {
      {"a later bar's tempo", "Set default tempo",
       [&](int32_t bpm) { part->GetSystem(2)->SetTempoUndoable(doc->GetTransaction(), bpm); }},
      {"the first bar's settings", "Change key signature",
       [&](int32_t bpm) {
         cant::midiedit::CSongSettings values = cant::midiedit::LoadSystemSettings(part->GetFirstSystem());
         values.tempo = bpm;
         ASSERT_TRUE(cant::midiedit::ApplySystemSettings(part->GetFirstSystem(), nullptr, false, values));
       }},
  };
  const int32_t first = score->ComputeDefaultTempo();
  ASSERT_NEAR(PlayedTempo(), first, first / 100.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t tempo = first == 150 ? 90 : 150;
    const std::string original = SavedBytes(*score);
    const int steps = history->GetUndoCount();
    c.set(tempo);
    ASSERT_EQ(history->GetUndoCount(), steps + 1);
    EXPECT_EQ(history->GetListTexts(CUndoHistory::kCommandUndo).front(), c.step);
    EXPECT_EQ(score->ComputeDefaultTempo(), tempo);
    ASSERT_NE(song->GetTempoEvent(), nullptr);
    EXPECT_EQ(song->GetTempoEvent()->GetBpm(), tempo);
    const std::string changed = SavedBytes(*score);
    EXPECT_TRUE(changed != original) << "the score keeps the tempo";
    EXPECT_NEAR(PlayedTempo(), tempo, tempo / 100.0);

    ASSERT_EQ(history->Undo(), 1);
    EXPECT_EQ(score->ComputeDefaultTempo(), first);
    EXPECT_TRUE(SavedBytes(*score) == original) << "undo gives the saved bytes back";
    EXPECT_NEAR(PlayedTempo(), first, first / 100.0);
    ASSERT_EQ(history->Redo(), 1);
    EXPECT_TRUE(SavedBytes(*score) == changed) << "redo saves what the step saved";
    EXPECT_EQ(song->GetTempoEvent()->GetBpm(), tempo);
    ASSERT_EQ(history->Undo(), 1);
  }
}

// The tempo marks ('temk') of a score bar.
std::vector<CTempoMarkChunk*> TempoMarksOf(const CMeasure& measure) {
  std::vector<CTempoMarkChunk*> marks;
  for (CMeasureChunk* chunk : measure.GetChunks())
    if (auto* mark = dynamic_cast<CTempoMarkChunk*>(chunk)) marks.push_back(mark);
  return marks;
}

// A tempo inserted at a tick of the second bar of the song (the tempo lane's conductor bar,
// or the staff's own bar) becomes a shown quarter-note tempo mark in the score's second bar,
// whose tempo event it answers: one undo step that saves, the song plays the first bar at the
// old tempo and the second at the new one, and undo gives the saved bytes and the old tempo
// back.
TEST_F(ScoreSongTempo, AnInsertedTempoEventIsATempoMarkOfTheScore) {
  CMidi* song = doc->GetMidi();
  CScore* score = doc->GetScore();
  CMidiPart* part = song->GetPart(0);
  ASSERT_NE(part, nullptr);
  ASSERT_GE(part->GetSystemCount(), 3);
  CMidiSystem* system = part->GetSystem(1);
  CMeasure* bar = score->GetParts().front()->GetSystemManager()->GetSystem(1)->GetMeasure(0);
  ASSERT_NE(bar, nullptr);
  CMidiTrack* staffTrack = bar->GetStaff()->GetMidiTrack();
  ASSERT_NE(staffTrack, nullptr);
  ASSERT_NE(song->GetTempoTrack(), staffTrack);
  // The second note of the bar: a tick inside it, where a tempo mark can stand.
  int32_t offset = -1;
  int32_t notes = 0;
  for (CMidiTrackEvent* e : system->GetMeasureOfTrack(staffTrack)->GetEvents())
    if (dynamic_cast<CMidiNote*>(e) && ++notes == 2) offset = e->GetTime();
  ASSERT_GT(offset, 0);
  const int32_t barTick = system->GetStartTicks();
  struct Case {
    const char* name;
    CMidiMeasure* measure;
  };
  const Case cases[] = {
      {"the tempo lane's conductor bar", system->GetMeasureOfTrack(song->GetTempoTrack())},
      {"the staff's own bar", system->GetMeasureOfTrack(staffTrack)},
  };
  const int32_t first = score->ComputeDefaultTempo();
  const int32_t tempo = first == 150 ? 90 : 150;
  ASSERT_NEAR(PlayedTempo(barTick), first, first / 100.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.measure, nullptr);
    ASSERT_TRUE(TempoMarksOf(*bar).empty());
    const std::string original = SavedBytes(*score);
    const int steps = history->GetUndoCount();
    CMidiTempo* event = InsertTempoEvent(doc->GetTransaction(), c.measure, offset, BpmToMicroseconds(tempo));
    ASSERT_NE(event, nullptr);
    ASSERT_EQ(history->GetUndoCount(), steps + 1);
    EXPECT_EQ(history->GetListTexts(CUndoHistory::kCommandUndo).front(), "Insert midi event");
    const std::vector<CTempoMarkChunk*> marks = TempoMarksOf(*bar);
    ASSERT_EQ(marks.size(), 1u);
    int32_t value = 0, dots = 0, bpm = 0;
    marks[0]->GetTempoParts(&value, &dots, &bpm);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(dots, 0);
    EXPECT_EQ(bpm, tempo);
    EXPECT_TRUE(marks[0]->IsShown());
    EXPECT_EQ(dynamic_cast<CTempoMarkChunk*>(event->GetSyncPartner()), marks[0]) << "the mark's own tempo event";
    EXPECT_EQ(event->GetBpm(), tempo);
    EXPECT_EQ(event->GetAbsoluteTime(), barTick + offset);
    EXPECT_EQ(score->ComputeDefaultTempo(), first) << "the song still starts at the old tempo";
    const std::string changed = SavedBytes(*score);
    EXPECT_TRUE(changed != original) << "the score keeps the tempo";
    EXPECT_NEAR(PlayedTempo(), first, first / 100.0);
    EXPECT_NEAR(PlayedTempo(barTick + offset), tempo, tempo / 100.0);

    ASSERT_EQ(history->Undo(), 1);
    EXPECT_TRUE(TempoMarksOf(*bar).empty());
    EXPECT_TRUE(SavedBytes(*score) == original) << "undo gives the saved bytes back";
    EXPECT_NEAR(PlayedTempo(barTick + offset), first, first / 100.0);
    ASSERT_EQ(history->Redo(), 1);
    EXPECT_TRUE(SavedBytes(*score) == changed) << "redo saves what the step saved";
    EXPECT_EQ(TempoMarksOf(*bar).size(), 1u);
    EXPECT_NEAR(PlayedTempo(barTick + offset), tempo, tempo / 100.0);
    ASSERT_EQ(history->Undo(), 1);
  }
}

}  // namespace
