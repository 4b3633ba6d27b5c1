// Change Pitch (+1 semitone, Link Accidentals to Key) over a score of 4 staves x 1,000 bars,
// six single-note quarter events per bar (24,000 notes), as one undo step; then its undo.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "score/model/EventChunkClasses.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/TreeOperations.h"
#include "tools/Transposer.h"
#include "undo/UndoOperations.h"
#include "undo/UndoTransaction.h"
#include "support/ScoreGrid.h"

namespace {

// Times a pitch change over a large score and, separately, the undo of that change. Each iteration
// builds its own score with the clock stopped, because the operation alters the notes and a second
// pass would start from different ones. The score object bundles the document, the undo history
// and the transaction, so the change is recorded as in an edit and can be undone through the same
// history. Destroying it is also kept out of the timing.
constexpr int32_t kStaves = 4;
constexpr int32_t kBars = 1000;
constexpr int32_t kNotesPerBar = 6;

class BenchUndoDocument : public IUndoDocument {
 public:
  IScorePathResolver* GetUndoScore() override { return score; }
  IMidiPathResolver* GetUndoMidi() override { return nullptr; }
  void CountAutosaveEdit() override {}
  IScorePathResolver* score = nullptr;
};

// Member order matters: the transaction holds pointers to undoDocument, history and the document's
// counter, so it is declared after them and destroyed before them. For the same reason the object
// must stay at one address, which holding it by unique_ptr ensures.
struct BigScore {
  BigScore() {
    InstallUndoOperations();
    RegisterEventChunkClasses();
    score.SetDocument(&document);
    auto* part = new CPart(++document.counter);
    part->InitForBuild(&score);
    score.AddPart(part);
    cant::test::FillScoreGrid(*part, kStaves, std::vector<int32_t>(size_t(kBars), 16000),
                              std::vector<int32_t>(size_t(kBars), 1), document.counter);
    CSystemManager* grid = part->GetSystemManager();
    grid->RenumberBars();
    for (int32_t c = 0; c < kBars; ++c)
      for (int32_t s = 0; s < kStaves; ++s) {
        CMeasure* m = grid->GetSystem(c)->GetMeasure(s);
        for (int32_t n = 0; n < kNotesPerBar; ++n) {
          auto* event = new CVerticalEventChunk(++document.counter);
          // Six events at 1000, 3500 and so on up to 13500, below the 16000 given for each bar.
          event->SetPositionRaw(1000 + 2500 * n);
          m->AddChunk(event);
          auto* stem = new CStemChunk(++document.counter, 4);
          stem->SetStoredLength(7);
          int32_t voice = -1;
          event->AddVoice(stem, voice);
          // The low part cycles through nine neighbouring values, 0x7FFE to 0x8006, shifted by one
          // from bar to bar: n = 3 in bar 1 gives 0x8002. Staves of the same bar get equal notes.
          auto* note = new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | uint32_t(0x7FFE + (n + c) % 9));
          // One note in six, the fourth of each bar, carries a raw accidental, 4,000 in all, so
          // the transposer also meets notes with one set.
          if (n == 3) note->SetAccidentalRaw(0x80);
          stem->AddNote(note);
        }
        // Collected bar by bar with the staves inside each bar; this is the list the transposer
        // works through.
        measures.push_back(m);
      }
    grid->RebuildContextChains();
    undoDocument.score = &score;
    transaction = std::make_unique<CUndoTransaction>(&undoDocument, &history, &document.counter);
  }
  // The destructor body runs before the members are destroyed, so redo steps are dropped while
  // score and document still exist.
  ~BigScore() { history.DiscardRedo(); }

  // Everything between Begin and End forms one undo step, so a single Undo takes back the whole
  // change.
  void ChangePitch() {
    CTransposer::Options options;
    options.kind = transpose::kChangePitch;
    CTransposer transposer(&score, measures, options);
    transaction->Begin(44184);
    // Configured with the open transaction, hence after Begin; the 1 is the semitone upwards.
    transposer.Configure(transaction.get(), 1, 0, false);
    transposer.Run(nullptr);
    transaction->End();
  }

  cant::test::ScoreTestDocument document;
  CScore score;
  BenchUndoDocument undoDocument;
  CUndoHistory history;
  std::unique_ptr<CUndoTransaction> transaction;
  std::vector<CMeasure*> measures;
};

void BM_ChangePitch(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto big = std::make_unique<BigScore>();
    state.ResumeTiming();
    big->ChangePitch();
    state.PauseTiming();
    // Reset explicitly while paused; left to the end of the scope, the destruction would be timed.
    big.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ChangePitch)->Unit(benchmark::kMillisecond)->Iterations(3);

// The change itself is made with the clock stopped, leaving the one Undo call as the timed work.
void BM_UndoChangePitch(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto big = std::make_unique<BigScore>();
    big->ChangePitch();
    state.ResumeTiming();
    big->history.Undo();
    state.PauseTiming();
    big.reset();
    state.ResumeTiming();
  }
}
// Building 24,000 notes costs far more than the clock shows, so the iteration count is fixed and
// not left to the library.
BENCHMARK(BM_UndoChangePitch)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
