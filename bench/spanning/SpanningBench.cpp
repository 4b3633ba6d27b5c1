// Rebuilding the pieces, extents and covered stems of every spanning mark of a generated
// 100-page score (one staff of 4,000 bars, 8 eighths a bar in 4 beams, 2 slurs a bar), as a
// layout pass does; and drawing one slur 1500 device units long at thickness 4.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <memory>

#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/SlurChunk.h"
#include "render/RecordingSurface.h"
#include "render/ScorePainter.h"
#include "render/ThickBezier.h"
#include "score/model/ModelFakes.h"
#include "score/spanning/SpanningFakes.h"

namespace {
constexpr int kBars = 4000;  // 100 pages of 10 lines of 4 bars

// Holds 32000 stems, 16000 beams and 8000 slurs, all built before the timing starts.
struct LongStaff {
  LongStaff() : bars(kBars) {
    for (int b = 0; b < kBars; ++b) {
      bars[b]->columnIndex = b;
      std::vector<CStemChunk*> inBar;
      for (int i = 0; i < 8; ++i) {
        auto* event = new fakes::FakeEvent(++counter);
        event->SetPositionRaw(1000 + i * 4000);
        event->AttachToMeasure(bars[b]);
        auto stem = std::make_unique<CStemChunk>(++counter, 5);
        stem->SetVerticalEvent(event);
        stem->AddNote(new CNoteChunk(++counter, 0x88002 + uint32_t(i % 5)));
        // The plain pointer is taken before ownership moves to the stems list; the beams below
        // need the stems by their place in the bar.
        inBar.push_back(stem.get());
        stems.push_back(std::move(stem));
      }
      for (int g = 0; g < 4; ++g) {
        beams.emplace_back(CBeamChunkData::Create(nullptr, nullptr, &counter));
        // Beam g joins stems 2g and 2g + 1, so the last beam (g = 3) takes stems 6 and 7.
        beams.back()->AssociateChunk(nullptr, inBar[size_t(2 * g)]);
        beams.back()->AssociateChunk(nullptr, inBar[size_t(2 * g + 1)]);
      }
      for (int s = 0; s < 2; ++s) {
        auto slur = std::make_unique<CSlurChunkData>(++counter);
        slur->SetIdCounter(&counter);
        // The events lie at 1000 to 29000 in steps of 4000. The first slur, 500 to 15500, spans
        // the first four, and the second, 16500 to 31500, the other four.
        spanfakes::AddAnchor(*slur, bars[b], true, 500 + s * 16000, ++counter);
        spanfakes::AddAnchor(*slur, bars[b], false, 15500 + s * 16000, ++counter);
        slurs.push_back(std::move(slur));
      }
    }
  }
  // Beams were given plain pointers to the stems, so the marks go before the stems they refer to.
  ~LongStaff() {
    slurs.clear();
    beams.clear();
    stems.clear();
  }
  spanfakes::Bars bars;
  // Declared before the marks, since the slurs keep its address and it must outlive them.
  std::atomic<uint32_t> counter{10};
  std::vector<std::unique_ptr<CStemChunk>> stems;
  std::vector<std::unique_ptr<CBeamChunkData>> beams;
  std::vector<std::unique_ptr<CSlurChunkData>> slurs;
};

void BM_RebuildEveryMark(benchmark::State& state) {
  LongStaff staff;
  for (auto _ : state) {
    for (auto& beam : staff.beams) {
      // Each beam's pieces are rebuilt before its extents are taken from them.
      beam->RebuildChunks();
      beam->UpdateChunkExtents();
    }
    for (auto& slur : staff.slurs) slur->RebuildChunks();
  }
  state.counters["marks"] = double(staff.beams.size() + staff.slurs.size());
}
BENCHMARK(BM_RebuildEveryMark)->Unit(benchmark::kMillisecond);

void BM_DrawLongSlur(benchmark::State& state) {
  int argc = 1;
  char name[] = "bench_spanning";
  char* argv[] = {name, nullptr};
  static QGuiApplication* app = new QGuiApplication(argc, argv);
  (void)app;
  int page = 0, staffKey = 0;
  cant::render::CScorePainter painter;
  painter.SetZoom(3.75);  // a staff space of 640 layout units is 24 device units: t = 4
  painter.Reset(0);
  painter.AddPage(&page, 77724, 100584, 0, 0, 0, 0, 0, 0, false);
  painter.AddLineMetrics(0, &staffKey, 0, 2000, 640, 2000, 1, false, false, true, true, false, {}, 0x8008, 0x8000);
  cant::render::CRecordingSurface surface;
  painter.AttachDC(&surface, false, false);
  // The staff is found by the address given to AddLineMetrics, so the same variable must be passed
  // here, and only after its metrics are in.
  painter.SelectStaff(&staffKey);
  painter.LoadStaffOrigin();
  const int length = 40000;  // 1500 device units
  // The inner control points sit 4000 units in from the ends, which is 4000 * 24 / 640 = 150
  // device units.
  const int xs[4] = {0, 4000, length - 4000, length};
  const int words[4] = {0x8800A00, 0x8801400, 0x8801400, 0x8800A00};
  for (auto _ : state) {
    painter.DrawArc(xs, words, 0, length);
    // Emptied in every iteration so that the recorded drawing does not pile up; the clearing is
    // part of the measured time.
    surface.Clear();
  }
  painter.DetachDC();
  // The curve in device units, with the same inner points at 150 and 1350. It is computed once
  // outside the loop, just to report the segment count, one less than the number of steps.
  const BezierPoint points[4] = {{0, 0}, {150, -30}, {1350, -30}, {1500, 0}};
  state.counters["segments"] = double(ComputeThickBezier(points, 4).steps.size() - 1);
}
BENCHMARK(BM_DrawLongSlur)->Unit(benchmark::kMicrosecond);
}  // namespace
