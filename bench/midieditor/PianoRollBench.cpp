// The piano roll's paint of a long track: a full paint at 1920 x 1080 and the repaint after
// a scroll step.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/views/MidiPianoRoll.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/RuzFrame.h"

namespace {

using cant::midieditor::CMidiPianoRoll;

constexpr int kNotes = 20000;

void EnsureApp() {
  // Kept to the end of the process, as the windows of the track are.
  static QApplication* app = nullptr;
  if (app) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps a reference to argc and needs argv for its whole life, so these are static
  // and not locals of this call.
  static int argc = 1;
  static char name[] = "bench_midieditor";
  static char* argv[] = {name, nullptr};
  app = new QApplication(argc, argv);
  RegisterScoreDocTemplates();
  InstallUndoOperations();
}

// A song whose one track holds 20,000 eighth notes in a rising and falling line.
struct LongTrack {
  LongTrack() {
    EnsureApp();
    doc.NewEmptyMidi(false);
    song = doc.GetMidi();
    track = song->GetPart(0)->GetTrack(1);
    CUndoTransaction t(&doc, nullptr, doc.GetObjectIdCounter());
    t.Begin(44186);
    // The loop below relies on finding a measure at each start tick, the last being 19,999 * 60 =
    // 1,199,940, so the track is first extended to tick 1,200,000.
    track->CreateSystemMeasureAt(&t, kNotes * 60, true);
    CMidiInstrument* instrument = CMidi::CreateInstrument(&t, song, 0, -1, 0, false, false);
    for (int i = 0; i < kNotes; ++i) {
      const int32_t start = i * 60;
      CMidiMeasure* m = track->GetSystemMeasureAt(start, false);
      // The position is relative to the measure, hence the subtraction of its system's start. The
      // pitch climbs in steps of 7 and wraps within 40 to 87: i = 0 gives 40, i = 6 gives 82, i =
      // 7 gives 41.
      InsertNoteEvent(&t, m, instrument, start - m->GetSystem()->GetStartTicks(), 60, 40 + (i * 7) % 48, 100);
    }
    t.End();
    roll = std::make_unique<CMidiPianoRoll>();
    roll->resize(1920, 1080);
    doc.AddView(roll.get());
    roll->SetTrack(track);
    roll->OnUpdate(nullptr, 0, nullptr);
  }
  // The roll is a view of `doc`, so it is destroyed first, while the document is still alive.
  ~LongTrack() { roll.reset(); }
  CCantorelle4Doc doc;
  CMidi* song = nullptr;
  CMidiTrack* track = nullptr;
  std::unique_ptr<CMidiPianoRoll> roll;
};

// Both benchmarks share this one song and roll, built on first use and kept until the process
// ends. A scroll position left by one is still there for the other.
LongTrack& Track() {
  static LongTrack* t = new LongTrack();
  return *t;
}

void BM_PianoRollFullPaint(benchmark::State& state) {
  CMidiPianoRoll& roll = *Track().roll;
  roll.ScrollToPosition(roll.GetTotalWidth() / 2, roll.GetScrollPosition().y);
  for (auto _ : state) {
    roll.Invalidate();
    benchmark::DoNotOptimize(roll.RenderImage().constBits());
  }
}
BENCHMARK(BM_PianoRollFullPaint)->Unit(benchmark::kMillisecond);

void BM_PianoRollScrollStep(benchmark::State& state) {
  CMidiPianoRoll& roll = *Track().roll;
  int x = roll.GetTotalWidth() / 4;
  for (auto _ : state) {
    x += roll.GetLineSize(CScrView::SB_HORZ) * 20;
    // Keeps x between one and three quarters of the width: with a width of 120,000 it starts from
    // 30,000 and jumps back there once it passes 90,000.
    if (x > roll.GetTotalWidth() * 3 / 4) x = roll.GetTotalWidth() / 4;
    roll.HScrollTo(CScrView::SB_THUMBTRACK, x);
    benchmark::DoNotOptimize(roll.RenderImage().constBits());
  }
}
BENCHMARK(BM_PianoRollScrollStep)->Unit(benchmark::kMillisecond);

}  // namespace
