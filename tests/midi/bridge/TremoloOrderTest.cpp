// Tremolo strokes are copies of their note moved one by one to their places, then played
// again whenever a style comes or goes (the copies are reused and moved once more). However a
// long bar keeps its order between those moves, every bar must come out as it does when each
// addition sorts the whole list afresh, and stand as a fresh sort of it would leave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "midi/bridge/PerformanceStyles.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "score/model/ClefChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/OneStaffScore.h"

namespace {

constexpr int32_t kTremoloQuarter = 43008;

struct Stroked {
  int32_t code;      // stem duration code (2 whole, 3 half, 4 quarter)
  int32_t key;
  uint8_t strokes;   // tremolo strokes
  int8_t fermata;    // fermata tempo percent, 0 for none
};

struct Case {
  const char* name;
  int32_t division;
  int32_t bpm;
  std::vector<Stroked> stems;  // four a bar, at the quarters
  int32_t timeRange, velocityRange;
};

// Every event of every bar, in list order, after each step; "unsorted" where a bar's list
// is not what a fresh sort of it gives.
std::vector<std::string> Dump(const CMidi& song, const char* step) {
  std::vector<std::string> lines;
  const CMidiPart* part = song.GetPart(0);
  for (int32_t t = 0; part && t < part->GetTrackCount(); ++t)
    for (CMidiMeasure* m = part->GetTrack(size_t(t))->GetFirstMeasure(); m; m = m->GetNext()) {
      std::vector<CMidiTrackEvent*> listed(m->GetEvents().begin(), m->GetEvents().end());
      std::vector<CMidiTrackEvent*> sorted = listed;
      CMidiMeasure::MergeSortEventsPlain(sorted, false);
      lines.push_back(std::string(step) + (listed == sorted ? " bar" : " bar unsorted"));
      for (const CMidiTrackEvent* e : listed) {
        std::string line = std::string(step) + " " + std::to_string(e->GetObjectId()) + " s" +
                           std::to_string(e->GetStatus()) + " t" + std::to_string(e->GetAbsoluteTime()) + " p" +
                           std::to_string(e->GetPlayedTime());
        if (const auto* n = dynamic_cast<const CMidiNote*>(e))
          line += " k" + std::to_string(n->GetPitch()) + " d" + std::to_string(n->GetDuration()) + " v" +
                  std::to_string(n->GetVelocity());
        lines.push_back(line);
      }
    }
  return lines;
}

std::vector<std::string> Perform(const Case& c, bool keepOrder) {
  CMidiMeasure::SetKeepOrder(keepOrder);
  InstallScoreMidiBridge();
  cant::test::ScoreTestDocument document;
  CScore score;
  CPart* part = cant::test::AddOneStaffPart(score, document, 3, 10000, true);
  CSystemManager* grid = part->GetSystemManager();
  score.SetDefaultTempo(4, 0, c.bpm);
  for (size_t i = 0; i < c.stems.size(); ++i) {
    const Stroked& s = c.stems[i];
    auto* event = new CVerticalEventChunk(++document.counter);
    event->SetPositionRaw(100 + 100 * int32_t(i % 4));
    grid->GetSystem(int32_t(i / 4))->GetMeasure(0)->AddChunk(event);
    event->SetTime(int32_t(i % 4) * kTremoloQuarter);
    auto* stem = new CStemChunk(++document.counter, s.code);
    int32_t voice = -1;
    event->AddVoice(stem, voice);
    auto* note = new CNoteChunk(++document.counter);
    stem->AddNote(note);
    note->SetPitchFromMidiKey(s.key, nullptr);
    CStemArticulations marks;
    marks.Reset();
    marks.bytes[CStemArticulations::kTremolo] = s.strokes;
    stem->SetArticulations(marks);
    if (s.fermata) {
      stem->SetFermata(-1);
      stem->SetFermataTempoPercent(s.fermata);
    }
  }
  std::vector<std::string> lines;
  auto take = [&lines](const std::vector<std::string>& more) { lines.insert(lines.end(), more.begin(), more.end()); };
  {
    CMidi song;
    song.AttachScore(&score);
    song.SetDivision(c.division);
    BuildMidiFromScore(&score, &song);
    take(Dump(song, "built"));
    song.AddStyle(new CStyleSwing());
    take(Dump(song, "swing"));
    song.AddStyle(new CMidiRandomStyle(c.timeRange, c.velocityRange, 4242));
    take(Dump(song, "random"));
    song.RemoveStyle(CMidiStyle::kSwing);
    take(Dump(song, "no swing"));
    song.RemoveStyle(CMidiStyle::kRandom);
    take(Dump(song, "plain"));
    song.AttachScore(nullptr);
  }
  SetScoreMidiSync(false);
  CMidiMeasure::SetKeepOrder(true);
  return lines;
}

TEST(TremoloOrderTest, StrokesMovedAgainComeOutAsAFreshSortOfEveryAdditionLeavesThem) {
  // Strokes on a note: its length in quarters times 2^strokes (whole notes cut at the bar
  // lines they reach).
  const Case cases[] = {
      {"whole notes of 128 strokes, random times", 2041, 0, {{2, 60, 5, 0}, {2, 64, 5, 0}, {2, 67, 5, 0}}, 50, 20},
      {"halves of 64 and quarters of 32", 960, 120, {{3, 72, 5, 0}, {4, 74, 5, 0}, {3, 76, 5, 0}, {4, 77, 4, 0},
                                                      {3, 60, 5, 0}, {3, 62, 5, 0}}, 12, 0},
      {"under fermatas", 480, 90, {{2, 60, 4, 51}, {4, 62, 5, 0}, {3, 64, 5, 25}, {4, 65, 5, 0}, {3, 67, 5, 101}}, 30,
       40},
      {"256 strokes a tick long", 300, 60, {{4, 100, 8, 0}, {4, 50, 8, 0}}, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> kept = Perform(c, true);
    const std::vector<std::string> sorted = Perform(c, false);
    ASSERT_GT(kept.size(), 400u);  // bars long enough to keep their order
    size_t i = 0;
    while (i < kept.size() && i < sorted.size() && kept[i] == sorted[i]) ++i;
    EXPECT_EQ(i, std::max(kept.size(), sorted.size()))
        << "first difference: kept \"" << (i < kept.size() ? kept[i] : "") << "\", sorted afresh \""
        << (i < sorted.size() ? sorted[i] : "") << "\"";
    for (const std::string& line : kept) EXPECT_EQ(line.find("unsorted"), std::string::npos) << line;
  }
}

}  // namespace
