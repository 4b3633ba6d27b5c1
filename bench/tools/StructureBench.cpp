// Apply to New of an unchanged score structure over two open scores of 8 staves x 500 bars
// (five notes in every bar of every staff: 40,000 notes): the structure read from the
// scores, its records, and the two new scores built from them (jobs run inline). Laying the
// new documents out is not part of it: it is the same work as for any opened score.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/ProgressJob.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/Measure.h"
#include "score/tree/TreeOperations.h"
#include "tools/structure/ScoreStructure.h"
#include "tools/structure/ScrStrucRecords.h"
#include "undo/UndoOperations.h"
#include "../../tests/support/ScoreGrid.h"

namespace {

constexpr int32_t kStaves = 8;
constexpr int32_t kBars = 500;
constexpr int32_t kNotesPerBar = 5;

struct Source {
  Source() {
    score.SetDocument(&document);
    document.score = &score;
    auto* part = new CPart(++document.counter);
    part->InitForBuild(&score);
    score.AddPart(part);
    cant::test::FillScoreGrid(*part, kStaves, std::vector<int32_t>(size_t(kBars), 10668),
                              std::vector<int32_t>(size_t(kBars), 1), document.counter);
    CSystemManager* grid = part->GetSystemManager();
    grid->RenumberBars();
    for (int32_t c = 0; c < kBars; ++c)
      for (int32_t s = 0; s < kStaves; ++s) {
        CMeasure* m = grid->GetSystem(c)->GetMeasure(s);
        for (int32_t n = 0; n < kNotesPerBar; ++n) {
          auto* event = new CVerticalEventChunk(++document.counter);
          event->SetPositionRaw(1000 + 6000 * n);
          m->AddChunk(event);
          auto* stem = new CStemChunk(++document.counter, 5);
          int32_t voice = -1;
          event->AddVoice(stem, voice);
          stem->AddNote(new CNoteChunk(++document.counter, 0x80000u | (32768u + uint32_t(n))));
        }
      }
    grid->RebuildContextChains();
  }
  CDetachedScoreDocument document;
  CScore score;
};

struct Target {
  Target() {
    score.SetDocument(&document);
    document.score = &score;
  }
  CDetachedScoreDocument document;
  CScore score;
};

void BM_ApplyUnchangedStructure(benchmark::State& state) {
  InstallUndoOperations();
  RegisterEventChunkClasses();
  score_tree::RegisterRecords();
  RegisterSpanningClasses();
  CSpanningStaffServices services;
  SetStaffServices(&services);
  g_runJobsInline = true;
  Source a, b;
  for (auto _ : state) {
    CScrStrucTree tree;
    CScrStrucModel model(tree, {{&a.document, &a.score, "A"}, {&b.document, &b.score, "B"}});
    std::vector<CScrStrucDoc> records;
    model.BuildRecords(tree, records);
    std::vector<std::unique_ptr<Target>> built;
    CScoreStructure4 structure;
    structure.ApplyToNewDocuments(records, [&] {
      auto target = std::make_unique<Target>();
      const bool ok = structure.BuildScore(&target->document) == 1;
      built.push_back(std::move(target));
      return ok;
    });
    state.PauseTiming();
    built.clear();
    state.ResumeTiming();
  }
  SetStaffServices(nullptr);
}

}  // namespace

BENCHMARK(BM_ApplyUnchangedStructure)->Unit(benchmark::kMillisecond)->Iterations(3);
