/*
 * Times three workloads on bars built in memory: assigning voices to crowded events, building a
 * two-staff score note by note, and reading the MIDI key of every note. A staff object owns one
 * clef, one key signature and a linked row of bars, and each bar borrows that clef and key while
 * owning the chunks put into it. Each benchmark clears the operation catalogue and registers the
 * event classes before it creates a chunk, and passes a null transaction to the creating calls.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/model/VoiceAssignment.h"
#include "undo/ScoreOperationCatalogue.h"

namespace {

// A bar of one staff that keeps its chunks sorted and runs the clef and key context over
// its events, as the score tree's measure does.
class BenchMeasure : public CScoreObject, public IChunkMeasure {
 public:
  explicit BenchMeasure(uint32_t id, int32_t column) : CScoreObject(ruz::MakeTag("meas"), id), column(column) {}
  ~BenchMeasure() override {
    // The list is emptied before the first delete, so code that calls back into this bar while a
    // chunk dies finds no chunks and cannot disturb the loop, which walks its own copy.
    std::vector<CMeasureChunk*> all;
    all.swap(chunks);
    for (CMeasureChunk* c : all) delete c;
  }
  uint32_t GetMeasureId() const override { return GetObjectId(); }
  CStaff* GetStaff() const override { return nullptr; }
  CMidiMeasure* GetMidiMeasure() const override { return nullptr; }
  int32_t GetBarDuration() const override { return 172032; }
  int32_t GetSystemLeadWidth() const override { return 0; }
  int32_t GetSystemContentWidth() const override { return 32768; }
  int32_t GetSystemIndex() const override { return column; }
  IChunkMeasure* GetNextInStaff() const override { return next; }
  IChunkMeasure* GetPrevInStaff() const override { return prev; }
  bool AddChunk(CMeasureChunk* chunk) override {
    // A true result ends the call before the insertion below, so this method then leaves the list
    // as it found it.
    if (chunk->AttachToMeasure(this)) return true;
    // The search relies on the list being sorted already. A chunk goes behind those at an equal
    // position, so ties keep their order of arrival. SortChunks does nothing here, so a chunk's
    // position must be set before it is added.
    auto at = std::upper_bound(chunks.begin(), chunks.end(), chunk, [](const CMeasureChunk* a, const CMeasureChunk* b) {
      return a->GetPosition() < b->GetPosition();
    });
    chunks.insert(at, chunk);
    return true;
  }
  bool RemoveChunk(CMeasureChunk* chunk, bool deleteChunk, CScoreObjectList*) override {
    // Removing a chunk that is not in the list changes nothing, yet with deleteChunk set it is
    // still deleted and the result is still true.
    chunks.erase(std::remove(chunks.begin(), chunks.end(), chunk), chunks.end());
    if (deleteChunk) delete chunk;
    return true;
  }
  void SortChunks() override {}
  void ApplyClefAndKeyContext() override {
    // BM_AssignVoices sets this flag on its bars and never resets it, so the pass stays off in its
    // timed loop as well as during its build.
    if (suspendContext) return;
    // One map, seeded from the key when there is one, is handed to the events in list order. It is
    // local to the call, so no accidental passes from one bar to the next through it.
    AccidentalMap running{};
    if (key) key->ApplyToAccidentalMap(running.data());
    for (CMeasureChunk* c : chunks)
      if (c->GetTag() == CVerticalEventChunk::kTag) {
        auto* event = static_cast<CVerticalEventChunk*>(c);
        event->SetClef(clef);
        event->ApplyAccidentalState(running);
      }
  }
  void ComputeVerticalTimes(int32_t) override {}
  CMeasureChunk* FindPrevChunk(const CMeasureChunk* before, uint32_t tag) const override {
    // A null chunk starts the search behind the last one, so the result is the last match in the
    // bar. A chunk that is not in the list does the same. Tag 0 matches every chunk.
    auto it = before ? std::find(chunks.begin(), chunks.end(), before) : chunks.end();
    while (it != chunks.begin()) {
      --it;
      if (tag == 0 || (*it)->GetTag() == tag) return *it;
    }
    return nullptr;
  }
  CMeasureChunk* FindNextChunk(const CMeasureChunk* after, uint32_t tag) const override {
    // A null chunk starts at the first one. Otherwise the search begins one past the given chunk,
    // and one that is not in the list gives null.
    auto it = after ? std::find(chunks.begin(), chunks.end(), after) : chunks.begin();
    if (after && it != chunks.end()) ++it;
    for (; it != chunks.end(); ++it)
      if (tag == 0 || (*it)->GetTag() == tag) return *it;
    return nullptr;
  }
  void SetParamUndoable(CUndoTransaction*, int32_t, int32_t) override {}
  IPropertiesOwner* GetProperties() const override { return nullptr; }
  CClefChunk* GetClefAt(int32_t) const override { return clef; }
  CKeySignatureChunk* GetKeySignature() const override { return key; }

  int32_t column;
  BenchMeasure* next = nullptr;
  BenchMeasure* prev = nullptr;
  CClefChunk* clef = nullptr;
  CKeySignatureChunk* key = nullptr;
  bool suspendContext = false;
  // Owned by the bar and kept in ascending position; the destructor deletes what is left.
  std::vector<CMeasureChunk*> chunks;
};

struct BenchStaff {
  BenchStaff(int32_t bars, int32_t clefKind) : clef(1, clefKind), key(2) {
    key.SetKey(2, CKeySignatureChunk::kSharps, false);
    for (int32_t i = 0; i < bars; ++i) {
      measures.push_back(std::make_unique<BenchMeasure>(1000 + i, i));
      measures.back()->clef = &clef;
      measures.back()->key = &key;
      // Links both neighbours as soon as the second exists; the first bar keeps a null prev and
      // the last a null next.
      if (i) {
        measures[size_t(i - 1)]->next = measures.back().get();
        measures.back()->prev = measures[size_t(i - 1)].get();
      }
    }
  }
  // The bars point at the clef and key, so they go first.
  ~BenchStaff() { measures.clear(); }
  CClefChunk clef;
  CKeySignatureChunk key;
  // Held by pointer so that a bar's address survives growth of the vector; next, prev and the
  // chunks' bar pointers depend on that.
  std::vector<std::unique_ptr<BenchMeasure>> measures;
};

void BM_AssignVoices(benchmark::State& state) {
  ScoreOperationCatalogue::ClearForTests();
  RegisterEventChunkClasses();
  constexpr int32_t kBars = 250, kEvents = 40;  // 10,000 four-voice events
  BenchStaff staff(kBars, CClefChunk::kTreble);
  std::vector<CVerticalEventChunk*> events;
  for (auto& m : staff.measures) {
    m->suspendContext = true;
    for (int32_t e = 0; e < kEvents; ++e) {
      // The last of the 40 events lies at 100 + 39 * 800 = 31300, within the content width of
      // 32768, and starts at 39 * 4300 = 167700, before the bar's end at 172032.
      CVerticalEventChunk* event = CreateVerticalEventUndoable(nullptr, m.get(), 100 + e * 800);
      event->SetTime(e * 4300);
      // Voices arrive in a scrambled slot order, as recognition delivers them.
      static constexpr uint32_t kWords[4] = {0x88009, 0x88005, 0x88001, 0x87FFC};
      for (int32_t v = 0; v < 4; ++v) {
        // The slot rotates with the event: for e = 1, voices 0 to 3 go to slots 1, 2, 3 and 0.
        CStemChunk* stem = CreateStemUndoable(nullptr, event, (v + e) % 4, 5);
        CreateNoteUndoable(nullptr, stem, kWords[v] + uint32_t(e % 3));
        if (v % 2) DoSetStemHeight(stem, -1792);
      }
      events.push_back(event);
    }
  }
  for (auto _ : state) {
    // The events are built once, so each iteration starts from what the previous one left in them.
    for (CVerticalEventChunk* event : events) event->AssignVoicesUndoable(nullptr, false);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(events.size()));
}
BENCHMARK(BM_AssignVoices)->Unit(benchmark::kMillisecond);

void BM_BuildScoreNoteByNote(benchmark::State& state) {
  ScoreOperationCatalogue::ClearForTests();
  RegisterEventChunkClasses();
  int64_t notes = 0;
  for (auto _ : state) {
    BenchStaff upper(1000, CClefChunk::kTreble), lower(1000, CClefChunk::kBass);
    // Reset in each iteration, so the counter reports one score: 2 staves * 1000 bars * 4 events *
    // 3 notes = 24000. The staves are local to the iteration, so their teardown is timed too.
    notes = 0;
    for (BenchStaff* staff : {&upper, &lower}) {
      for (auto& m : staff->measures) {
        // Four quarter events of three-note chords: 12 notes a bar and staff.
        for (int32_t e = 0; e < 4; ++e) {
          CVerticalEventChunk* event = CreateVerticalEventUndoable(nullptr, m.get(), 2000 + e * 7000);
          CStemChunk* stem = CreateStemUndoable(nullptr, event, 0, 4);
          for (uint32_t word : {0x88000u + uint32_t(e), 0x88002u + uint32_t(e), 0x88004u + uint32_t(e)}) {
            CreateNoteUndoable(nullptr, stem, word);
            ++notes;
          }
        }
      }
    }
    benchmark::DoNotOptimize(notes);
  }
  state.counters["notes"] = double(notes);
}
BENCHMARK(BM_BuildScoreNoteByNote)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MidiKeysOfEveryNote(benchmark::State& state) {
  ScoreOperationCatalogue::ClearForTests();
  RegisterEventChunkClasses();
  BenchStaff upper(1000, CClefChunk::kTreble), lower(1000, CClefChunk::kBass);
  std::vector<CNoteChunk*> all;
  for (BenchStaff* staff : {&upper, &lower})
    for (auto& m : staff->measures)
      for (int32_t e = 0; e < 4; ++e) {
        CVerticalEventChunk* event = CreateVerticalEventUndoable(nullptr, m.get(), 2000 + e * 7000);
        CStemChunk* stem = CreateStemUndoable(nullptr, event, 0, 4);
        for (uint32_t word : {0x88000u + uint32_t(e), 0x88002u + uint32_t(e), 0x88004u + uint32_t(e)})
          all.push_back(CreateNoteUndoable(nullptr, stem, word));
      }
  for (auto _ : state) {
    int64_t sum = 0;
    for (CNoteChunk* note : all) sum += note->GetMidiKey(false);
    // Using the sum keeps the compiler from dropping the key calls.
    benchmark::DoNotOptimize(sum);
  }
  state.counters["notes"] = double(all.size());
}
BENCHMARK(BM_MidiKeysOfEveryNote)->Unit(benchmark::kMillisecond);

}  // namespace
