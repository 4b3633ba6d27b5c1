// Deleting the whole content of a large part (8 staves x 500 bars, a chord of three notes and
// a rest in every bar of every staff) as one undo step, then undoing and redoing it. Each
// operation finds its target again by ids on undo and redo. And copying 200 bars of such a
// part, pasting them as new bars and undoing the paste.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "score/model/EventChunkClasses.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/TreeOperations.h"
#include "undo/ScoreClipboard.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"
#include "../../tests/support/ScoreGrid.h"

namespace {

constexpr int32_t kStaves = 8;
// The default bar count of BigScore: 8 x 500 gives 4,000 measures. CopiedBars passes its own 200
// instead.
constexpr int32_t kBars = 500;

// The document side that the transaction is given: it resolves the score only, answers null for
// MIDI and ignores the autosave count. The score pointer starts null, and BigScore sets it before
// it makes the transaction.
class BenchUndoDocument : public IUndoDocument {
 public:
  IScorePathResolver* GetUndoScore() override { return score; }
  IMidiPathResolver* GetUndoMidi() override { return nullptr; }
  void CountAutosaveEdit() override {}
  IScorePathResolver* score = nullptr;
};

// Builds the filled part and keeps a pointer to every stem and rest, so that DeleteAll need not
// search the tree. With the default size that is 4,000 stems of three notes each and 4,000 rests.
struct BigScore {
  explicit BigScore(int32_t bars = kBars) {
    InstallUndoOperations();
    RegisterEventChunkClasses();
    score.SetDocument(&document);
    auto* part = new CPart(++document.counter);
    part->InitForBuild(&score);
    score.AddPart(part);
    // Both vectors hold one entry per bar. The loops below rely on the grid having that many
    // columns of kStaves measures each.
    cant::test::FillScoreGrid(*part, kStaves, std::vector<int32_t>(size_t(bars), 10668),
                              std::vector<int32_t>(size_t(bars), 1), document.counter);
    CSystemManager* grid = part->GetSystemManager();
    grid->RenumberBars();
    for (int32_t c = 0; c < bars; ++c)
      for (int32_t s = 0; s < kStaves; ++s) {
        CMeasure* m = grid->GetSystem(c)->GetMeasure(s);
        auto* chord = new CVerticalEventChunk(++document.counter);
        chord->SetPositionRaw(2000);
        m->AddChunk(chord);
        auto* stem = new CStemChunk(++document.counter, 4);
        int32_t voice = -1;
        chord->AddVoice(stem, voice);
        // Steps 2, 4 and 6 give the values 0x88002, 0x88004 and 0x88006: 32768 is 0x8000, which
        // does not overlap the 0x80000 bit.
        for (uint32_t step : {2u, 4u, 6u}) stem->AddNote(new CNoteChunk(++document.counter, 0x80000u | (32768u + step)));
        auto* pause = new CVerticalEventChunk(++document.counter);
        pause->SetPositionRaw(20000);
        m->AddChunk(pause);
        // Set back to -1 so that the rest's AddVoice starts from the same value as the stem's,
        // whatever the first call left in the variable.
        voice = -1;
        pause->AddVoice(new CRestChunk(++document.counter, 4), voice);
        stems.push_back(stem);
        rests.push_back(pause->GetVoiceChunk(0));
      }
    undoDocument.score = &score;
    transaction = std::make_unique<CUndoTransaction>(&undoDocument, &history, &document.counter);
  }
  // The body runs before any member is destroyed, so redo steps left by an undo are dropped while
  // the score and the id counter still exist.
  ~BigScore() { history.DiscardRedo(); }

  // One Begin and End around all the deletions makes them a single step, which one Undo takes
  // back. The lists are emptied afterwards because their pointers name deleted chunks; undoing
  // does not refill them, so a second call would find nothing to delete.
  void DeleteAll() {
    transaction->Begin(1);
    for (CStemChunk* stem : stems) stem->DeleteUndoable(transaction.get(), 0);
    for (CDurationChunk* rest : rests) rest->DeleteUndoable(transaction.get(), 0);
    transaction->End();
    stems.clear();
    rests.clear();
  }

  // The order of the members matters: they are destroyed from the last to the first, so the
  // transaction goes before the history, the undo document and the counter whose addresses it was
  // given.
  cant::test::ScoreTestDocument document;
  CScore score;
  BenchUndoDocument undoDocument;
  CUndoHistory history;
  std::unique_ptr<CUndoTransaction> transaction;
  std::vector<CStemChunk*> stems;
  std::vector<CDurationChunk*> rests;
};

// Only DeleteAll is timed. The score is built afresh for each pass, because a deletion uses up its
// stems and rests, and it is freed with the clock stopped.
void BM_DeleteContent(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto big = std::make_unique<BigScore>();
    state.ResumeTiming();
    big->DeleteAll();
    state.PauseTiming();
    big.reset();
    state.ResumeTiming();
  }
}

// The deletion is preparation here and stays off the clock; only the one Undo that brings the
// content back is timed.
void BM_UndoDeleteContent(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto big = std::make_unique<BigScore>();
    big->DeleteAll();
    state.ResumeTiming();
    benchmark::DoNotOptimize(big->history.Undo());
    state.PauseTiming();
    big.reset();
    state.ResumeTiming();
  }
}

// The untimed Undo is needed to give Redo a step to repeat.
void BM_RedoDeleteContent(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto big = std::make_unique<BigScore>();
    big->DeleteAll();
    big->history.Undo();
    state.ResumeTiming();
    benchmark::DoNotOptimize(big->history.Redo());
    state.PauseTiming();
    big.reset();
    state.ResumeTiming();
  }
}

// Copying 200 bars of 8 staves (the whole part, every bar marked), pasting them as new bars
// after the last one in one step, and undoing that step.
constexpr int32_t kCopiedBars = 200;

// A BigScore of 200 bars with all 1,600 measures marked, and a clipboard of its own. Copy must
// come before Paste, which inserts what the clipboard holds.
struct CopiedBars {
  CopiedBars() : big(kCopiedBars) {
    score_tree::RegisterRecords();
    RegisterSpanningClasses();
    part = big.score.GetPart(0);
    for (CSystem* column : part->GetSystemManager()->GetSystems())
      for (CMeasure* m : column->GetMeasures()) {
        m->SetVisibleRaw(true);
        m->Mark();
      }
  }
  // SaveSelections runs before the clipboard copies, and its cost is part of what BM_CopyBars
  // measures.
  void Copy() {
    big.score.SaveSelections();
    clipboard.Copy(part, true, true);
  }
  void Paste() {
    clipboard.SetShowDialog(false);
    clipboard.GetOptions().insertBars = 1;
    // The target column is the present column count: with 200 columns the last index is 199, so
    // 200 means behind the last bar. The dialog is switched off first so that no window waits for
    // an answer during the run.
    clipboard.Paste(part->GetSystemManager(), part->GetSystemManager()->GetSystemCount(), big.transaction.get(), 0);
  }
  BigScore big;
  CPart* part = nullptr;
  CScoreClipboard clipboard;
};

void BM_CopyBars(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto bars = std::make_unique<CopiedBars>();
    state.ResumeTiming();
    bars->Copy();
    state.PauseTiming();
    // Checked with the clock stopped, so that a copy that is fast only because it dropped bars is
    // reported as an error and not as a good time.
    if (bars->clipboard.GetCopiedPart()->GetSystemManager()->GetSystemCount() != kCopiedBars)
      state.SkipWithError("the copy lost bars");
    bars.reset();
    state.ResumeTiming();
  }
}

void BM_PasteBars(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto bars = std::make_unique<CopiedBars>();
    bars->Copy();
    state.ResumeTiming();
    bars->Paste();
    state.PauseTiming();
    // The 200 bars of the part and the 200 pasted ones must make 400.
    if (bars->part->GetSystemManager()->GetSystemCount() != 2 * kCopiedBars) state.SkipWithError("not pasted");
    bars.reset();
    state.ResumeTiming();
  }
}

void BM_UndoPasteBars(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto bars = std::make_unique<CopiedBars>();
    bars->Copy();
    bars->Paste();
    state.ResumeTiming();
    benchmark::DoNotOptimize(bars->big.history.Undo());
    state.PauseTiming();
    // Undoing must bring the count from 400 back to 200.
    if (bars->part->GetSystemManager()->GetSystemCount() != kCopiedBars) state.SkipWithError("not undone");
    bars.reset();
    state.ResumeTiming();
  }
}

}  // namespace

// The fixed count of three keeps the library from choosing the number of passes by the timed part
// alone, since each pass also builds a whole score off the clock.
BENCHMARK(BM_CopyBars)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PasteBars)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UndoPasteBars)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeleteContent)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UndoDeleteContent)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RedoDeleteContent)->Unit(benchmark::kMillisecond)->Iterations(3);
