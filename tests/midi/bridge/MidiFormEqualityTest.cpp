// The MIDI form of a score is the same however the score came to be: built whole from a
// finished score, built while its chunks and marks were inserted one by one into an attached
// score, and built from the score saved and read back, event for event.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../../files/ScoreFileTestSupport.h"
#include "../../undo/ops/UndoFixture.h"
#include "midi/bridge/MidiChunkEdits.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/model/ClefChunk.h"
#include "score/model/LyricSyllable.h"
#include "score/model/MarkChunks.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TieChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/tree/Staff.h"
#include "support/MidiEventText.h"

namespace {

constexpr int32_t kQuarter = 43008;
constexpr int32_t kBars = 4;

// One event with the values it plays.
std::string Line(CMidiTrackEvent* e) {
  std::ostringstream out;
  out << std::hex << e->GetStatus() << std::dec << " @" << e->GetTime() << '/' << e->GetPlayedTime();
  cant::test::WritePlayedValues(out, e);
  if (auto* n = dynamic_cast<CMidiNote*>(e); n && n->GetOrnamentNext()) out << " ornament";
  if (e->GetGroup()) out << " group " << e->GetGroup()->GetKind();
  return out.str();
}

// Every event of the song by track, bar and tick; events of one tick in a fixed order (which
// of two simultaneous events of a bar was listed first is not compared).
std::string Dump(CMidi& song) {
  std::ostringstream out;
  for (int32_t p = 0; p < song.GetPartCount(); ++p) {
    CMidiPart* part = song.GetPart(p);
    for (int32_t t = 0; t < part->GetTrackCount(); ++t) {
      int32_t bar = 0;
      for (CMidiMeasure* m = part->GetTrack(size_t(t))->GetFirstMeasure(); m; m = m->GetNext(), ++bar) {
        std::vector<std::pair<int32_t, std::string>> lines;
        for (CMidiTrackEvent* e : m->GetEvents()) lines.push_back({e->GetTime(), Line(e)});
        std::stable_sort(lines.begin(), lines.end());
        for (const auto& [tick, line] : lines) out << p << '/' << t << '/' << bar << ' ' << line << '\n';
      }
    }
  }
  return out.str();
}

class MidiFormEqualityTest : public undo_test::ScoreUndoFixture {
 protected:
  void SetUp() override {
    previousServices = GetStaffServices();
    InstallBridgeStaffServices();
    InstallScoreMidiBridge();
    files_test::RegisterAllRecords();
  }
  void TearDown() override {
    SetMidiScoreBridge(nullptr);
    SetChunkMidiBridge(nullptr);
    SetScoreMidiSync(false);
    SetStaffServices(previousServices);
  }

  // The score's content as steps, each inserting one chunk (a whole vertical event with its
  // stem, notes, marks and lyric) or one mark into the part.
  std::vector<std::function<void()>> Steps(CScore& target, CPart* part) {
    std::vector<std::function<void()>> steps;
    auto bar = [part](int32_t column) { return part->GetSystemManager()->GetSystem(column)->GetMeasure(0); };
    auto counter = &document.counter;
    target.SetDefaultTempo(4, 0, 100);
    steps.push_back([=] {  // the staff's track name, as a loaded score has it
      if (IStaffServices* services = GetStaffServices()) services->UpdateTrackNameEvent(*bar(0)->GetStaff(), nullptr);
    });
    for (int32_t c = 0; c < kBars; ++c)
      steps.push_back([=] {
        auto* clef = new CClefChunk(++*counter, CClefChunk::kTreble);
        clef->SetPositionRaw(0);
        bar(c)->AddChunk(clef);
      });
    struct Stem {
      int32_t bar, quarter, code;
      std::vector<int32_t> keys;
      std::vector<std::pair<int32_t, uint8_t>> marks;
      int32_t fermata;
      const char* lyric;
    };
    using A = CStemArticulations;
    const std::vector<Stem> stems = {
        {0, 0, 4, {60, 64}, {{A::kAccent, 1}}, 0, "la"},
        {0, 1, 4, {62}, {{A::kStaccato, 1}}, 0, "li"},
        {0, 2, 3, {67}, {{A::kMordent, 1}}, 0, ""},
        {1, 0, 4, {65}, {{A::kTenuto, 1}}, -1, "lo"},
        {1, 1, 4, {69}, {{A::kTurn, 1}}, 0, ""},
        {1, 2, 4, {71}, {{A::kTremolo, 2}}, 0, ""},
        {1, 3, 4, {72}, {{A::kSforzato, 2}}, 0, ""},
        {2, 0, 4, {72}, {}, 0, ""},  // tied from the bar before
        {2, 2, 3, {60}, {{A::kInvertedMordent, 1}}, 0, ""},
        {3, 0, 2, {64, 67}, {}, 0, "end"},
    };
    for (const Stem& s : stems)
      steps.push_back([=] {
        auto* event = new CVerticalEventChunk(++*counter);
        event->SetPositionRaw(100 + 100 * s.quarter);
        event->SetTime(s.quarter * kQuarter);
        auto* stem = new CStemChunk(++*counter, s.code);
        int32_t voice = -1;
        event->AddVoice(stem, voice);
        for (size_t k = 0; k < s.keys.size(); ++k) stem->AddNote(new CNoteChunk(++*counter));
        CStemArticulations marks;
        marks.Reset();
        for (auto [index, value] : s.marks) marks.bytes[size_t(index)] = value;
        stem->SetArticulations(marks);
        if (s.fermata) stem->SetFermata(s.fermata);
        if (*s.lyric) event->SetLyric(0, CLyricSyllable(s.lyric, ' ', 0));
        bar(s.bar)->AddChunk(event);
        // The keys are spelled under the bar's clef.
        for (size_t k = 0; k < s.keys.size(); ++k) stem->GetNotes()[k]->SetPitchFromMidiKey(s.keys[k], nullptr);
      });
    steps.push_back([=] {  // a rest on the last quarter of bar 3
      auto* event = new CVerticalEventChunk(++*counter);
      event->SetPositionRaw(400);
      event->SetTime(3 * kQuarter);
      auto* rest = new CRestChunk(++*counter, 4);
      int32_t voice = -1;
      event->AddVoice(rest, voice);
      bar(2)->AddChunk(event);
    });
    steps.push_back([=] {  // the tie from bar 2's last quarter into bar 3
      CStemChunk* from = nullptr;
      CStemChunk* to = nullptr;
      for (CMeasureChunk* ch : bar(1)->GetChunks())
        if (auto* e = dynamic_cast<CVerticalEventChunk*>(ch); e && e->GetTime() == 3 * kQuarter)
          from = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(0));
      for (CMeasureChunk* ch : bar(2)->GetChunks())
        if (auto* e = dynamic_cast<CVerticalEventChunk*>(ch); e && e->GetTime() == 0)
          to = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(0));
      ASSERT_TRUE(from && to);
      auto* tie = new CTieChunkData(++*counter);
      tie->SetStaff(bar(0)->GetStaff());
      tie->SetNote(0, from->GetNotes().front());
      tie->SetNote(1, to->GetNotes().front());
    });
    steps.push_back([=] {
      auto* mark = new CDynaSymbolChunk(++*counter, 8);
      mark->SetVolume(70);
      mark->SetPositionRaw(150);
      bar(1)->AddChunk(mark);
    });
    steps.push_back([=] {
      auto* mark = new CTempoMarkChunk(++*counter);
      mark->SetTempo(4, 0, 90, true);
      mark->SetPositionRaw(50);
      bar(2)->AddChunk(mark);
    });
    steps.push_back([=] {
      auto* program = new CProgramChangeChunk(++*counter);
      MidiChunkRecord r;
      program->GetEventData(r);
      r.first = 41;
      r.timeOffset = kQuarter;
      program->SetEventData(r);
      bar(0)->AddChunk(program);
    });
    steps.push_back([=] {
      auto* control = new CControlEvChunk(++*counter);
      MidiChunkRecord r;
      control->GetEventData(r);
      r.first = 7;
      r.second = 90;
      control->SetEventData(r);
      bar(3)->AddChunk(control);
    });
    // Spanning marks, each anchored before one event and after another.
    auto span = [=](CLongChunkData* mark, int32_t fromBar, int32_t fromQuarter, int32_t toBar, int32_t toQuarter) {
      mark->SetStaff(bar(0)->GetStaff());
      auto anchor = [&](int32_t column, bool start, int32_t position) {
        auto* end = new CLongChunkEnd(++*counter, start ? mark->GetStartAnchorTag() : mark->GetEndAnchorTag());
        end->SetPositionRaw(position);
        bar(column)->AddChunk(end);
        mark->AttachEnd(end);
      };
      anchor(fromBar, true, 100 + 100 * fromQuarter - 50);
      anchor(toBar, false, 100 + 100 * toQuarter + 50);
      mark->RebuildChunks();
    };
    steps.push_back([=] { span(new CHairpinChunkData(++*counter, 1), 0, 0, 1, 1); });
    steps.push_back([=] {
      auto* trill = new CTrillChunkData(++*counter);
      trill->SetTrillValue(4);
      span(trill, 3, 0, 3, 0);
    });
    steps.push_back([=] { span(new CAccelerandoChunkData(++*counter, 9), 2, 0, 3, 1); });
    return steps;
  }

  IStaffServices* previousServices = nullptr;
};

TEST_F(MidiFormEqualityTest, WholeOneByOneAndReloadedAgree) {
  // Whole: the finished score attached.
  CPart* part = AddPart(1, kBars);
  for (auto& step : Steps(score, part)) step();
  part->GetSystemManager()->RebuildContextChains();  // as a finished score has them
  part->GetSystemManager()->GetStaff(0)->RebuildDynamicsChain();
  CMidi whole;
  whole.AttachScore(&score);
  const std::string expected = Dump(whole);
  if (std::getenv("CANT_DUMP_FORM")) std::printf("%s", expected.c_str());
  ASSERT_NE(expected.find("tempo"), std::string::npos);
  ASSERT_NE(expected.find("ornament"), std::string::npos);  // mordents, turn, tremolo, trill
  ASSERT_NE(expected.find("lyric 'la '"), std::string::npos);

  // Reloaded: the score saved and read back.
  {
    CScore loaded;
    ASSERT_TRUE(files_test::LoadBytes(loaded, &document, undo_test::SavedBytes(score)));
    CMidi song;
    song.AttachScore(&loaded);
    EXPECT_EQ(Dump(song), expected);
    song.AttachScore(nullptr);
  }
  whole.AttachScore(nullptr);

  // One by one: an empty score attached first, each step flushed as the editor does.
  CScore stepwise;
  stepwise.SetDocument(&document);
  CPart* second = tree_test::AddPartWithGrid(stepwise, 1, std::vector<int32_t>(kBars, 0), document.counter);
  CMidi song;
  song.AttachScore(&stepwise);
  for (auto& step : Steps(stepwise, second)) {
    step();
    song.FlushPendingUpdates(true);
  }
  EXPECT_EQ(Dump(song), expected);
  song.AttachScore(nullptr);
}

}  // namespace
