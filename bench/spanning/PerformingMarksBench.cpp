// The performing marks of a generated 100-page score (one staff of 4,000 bars, eight eighths
// a bar; per bar a hairpin, a written crescendo, a pedal line of two steps, a trill and a
// glissando: 20,000 marks): every mark rebuilds its pieces, covers and performing group; then
// the whole MIDI form is recalculated with the marks' groups acting.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <atomic>
#include <memory>
#include <vector>

#include "midi/bridge/MidiChunkEdits.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "score/model/ClefChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/GlissChunk.h"
#include "score/spanning/PedalChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/ScoreGrid.h"

namespace {

constexpr int32_t kBars = 4000;  // 100 pages of 10 lines of 4 bars

// Builds the score once, in dependency order: services and class registration, then part, grid and
// staff, then the columns from left to right with their events and marks, and last the MIDI form
// of the finished score. All ids come from the document's counter.
struct MarkedScore {
  MarkedScore() {
    InstallScoreMidiBridge();
    EnableScoreMidiSync();
    InstallBridgeStaffServices();
    RegisterSpanningClasses();
    score.SetDocument(&document);
    auto* part = new CPart(++document.counter);
    part->InitForBuild(&score);
    score.AddPart(part);
    CSystemManager* grid = part->GetSystemManager();
    grid->SetIdCounter(&document.counter);
    // The grid starts empty; the one staff and then each column are put in by index.
    grid->SetOwnerAndSize(part, 0, 0);
    grid->SetStaffAt(0, new CStaff(++document.counter));
    staff = grid->GetStaff(0);
    // Taken after the staff is in place, since every column makes its bars from this list.
    const std::vector<CStaff*> rows = grid->GetStaves();
    CBarlineChunk* left = new CBarlineChunk(++document.counter);
    for (int32_t c = 0; c < kBars; ++c) {
      auto* column = new CSystem(++document.counter, 0, grid, c);
      grid->SetSystemAt(c, column);
      column->InitMeasures(grid, rows, c, CSystem::kDefaultWidth);
      column->SetBarline(CSystem::kLeftSide, left, nullptr);
      auto* right = new CBarlineChunk(++document.counter);
      column->SetBarline(CSystem::kRightSide, right, nullptr);
      // Neighbouring columns share a barline: the right one of column c is the left one of column
      // c + 1, so 4000 columns use 4001 barlines.
      left = right;
      CMeasure* m = column->GetMeasure(0);
      auto* clef = new CClefChunk(++document.counter, CClefChunk::kTreble);
      clef->SetPositionRaw(0);
      m->AddChunk(clef);
      std::vector<CNoteChunk*> notes;
      for (int32_t i = 0; i < 8; ++i) {
        auto* event = new CVerticalEventChunk(++document.counter);
        // The events lie at 1000, 4500, 8000 and so on up to 25500. The mark positions below are
        // chosen against these, so a change here changes which events each mark spans.
        event->SetPositionRaw(1000 + 3500 * i);
        m->AddChunk(event);
        auto* stem = new CStemChunk(++document.counter, 5);
        int32_t voice = -1;
        event->AddVoice(stem, voice);
        auto* note = new CNoteChunk(++document.counter);
        stem->AddNote(note);
        // The pitch is set only once the note hangs in its stem, event and bar, and the bar
        // already holds its clef. Keys rise in whole tones from 60 to 74.
        note->SetPitchFromMidiKey(60 + 2 * i, nullptr);
        // An eighth is 21504 time units, so the last event starts at 150528 and the eight together
        // fill 172032.
        event->SetTime(i * 21504);
        notes.push_back(note);
      }
      // The hairpin spans the first four events (1000 to 11500) and the crescendo the last four
      // (15000 to 25500). The trill, from 21000 to 25000, takes in only the seventh event, at
      // 22000.
      Anchored(new CHairpinChunkData(++document.counter, 1), m, 500, 14000);
      Anchored(new CCrescendoChunkData(++document.counter, 2), m, 14500, 28000);
      Anchored(new CTrillChunkData(++document.counter), m, 21000, 25000);
      auto* glissando = new CGlissChunkData(++document.counter);
      glissando->SetStaff(staff);
      // The glissando hangs on notes instead of anchors: from the sixth (key 70) to the eighth
      // (key 74), passing over the seventh.
      glissando->AttachNote(notes[5]);
      glissando->AttachNote(notes[7]);
      marks.push_back(glissando);
      auto* pedal = new CLongPedalChunkData(++document.counter, CLongPedalChunkData::kWithChanges);
      pedal->SetStaff(staff);
      // The two steps lie outside the first and last events, so the pedal line spans the whole
      // bar. Each step goes into the bar as well as into the pedal.
      for (int32_t position : {800, 29000}) {
        auto* step = new CLongPedalStepChunk(++document.counter);
        step->SetPositionRaw(position);
        m->AddChunk(step);
        pedal->AddStep(step);
      }
      marks.push_back(pedal);
    }
    grid->RenumberBars();
    // Runs last because it reads the whole score, marks included.
    BuildMidiFromScore(&score, &song);
  }
  // Gives a mark its start anchor and then its end anchor. Each anchor gets its position before it
  // enters the bar and is in the bar before the mark takes it; the mark's staff is set before
  // both.
  void Anchored(CLongChunkData* mark, CMeasure* bar, int32_t from, int32_t to) {
    mark->SetStaff(staff);
    for (const bool start : {true, false}) {
      auto* anchor = new CLongChunkEnd(++document.counter, start ? mark->GetStartAnchorTag() : mark->GetEndAnchorTag());
      anchor->SetPositionRaw(start ? from : to);
      bar->AddChunk(anchor);
      mark->AttachEnd(anchor);
    }
    marks.push_back(mark);
  }
  // Declared ahead of the score, which keeps a pointer to it, so the document would be destroyed
  // after the score.
  cant::test::ScoreTestDocument document;
  CScore score;
  CMidi song;
  CStaff* staff = nullptr;
  // Plain pointers for the rebuild loop, five per bar; this struct does not delete them.
  std::vector<CLongChunkData*> marks;
};

// The first call builds the score and later calls return the same one, so both benchmarks work on
// shared state. Both call it before their timed loop, which keeps the build out of the figures. It
// is never deleted.
MarkedScore& Score() {
  static MarkedScore* score = new MarkedScore();
  return *score;
}

void BM_RebuildPerformingMarks(benchmark::State& state) {
  MarkedScore& s = Score();
  for (auto _ : state)
    for (CLongChunkData* mark : s.marks) mark->RebuildChunks();
  state.counters["marks"] = static_cast<double>(s.marks.size());
}
BENCHMARK(BM_RebuildPerformingMarks)->Unit(benchmark::kMillisecond);

void BM_RecalculateMidiWithMarks(benchmark::State& state) {
  MarkedScore& s = Score();
  for (auto _ : state) {
    for (int32_t p = 0; p < s.song.GetPartCount(); ++p) {
      CMidiPart* part = s.song.GetPart(p);
      // Every bar of every track is queued before the part is flushed, so one flush per part deals
      // with all of them.
      for (int32_t t = 0; t < part->GetTrackCount(); ++t)
        for (CMidiMeasure* m = part->GetTrack(t)->GetFirstMeasure(); m; m = m->GetNext()) m->QueueUpdate(false);
      part->FlushPendingUpdates(true);
    }
  }
}
BENCHMARK(BM_RecalculateMidiWithMarks)->Unit(benchmark::kMillisecond);

}  // namespace
