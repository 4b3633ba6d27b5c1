/*
 * Builds a large, regular score directly through the tree classes, without reading a file. Build
 * makes the part and its staves, then goes column by column, adding the barlines, the measures and
 * their chords, and ends with the passes that work on the finished grid. Every object takes the
 * next number of the caller's counter, so one counter can serve other objects of the same document
 * as well. The constants fix the size, and the number of notes follows from them.
 */
#pragma once
// The long score of the benchmarks: one part, 4 staves x 2,000 bars under 4/4, 8 eighth-note
// chords a bar (two notes on the upper staves, one on the lower: 96,000 notes), about 100
// pages. The score must already have its document (ids come from `ids`).
#include <atomic>
#include <cstdint>
#include <vector>

#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace bench_long_score {

constexpr int32_t kStaves = 4;
constexpr int32_t kBars = 2000;
constexpr int32_t kEvents = 8;

inline void Build(CScore& score, std::atomic<uint32_t>& ids) {
  score.SetTitle("Benchmark");
  auto* part = new CPart(++ids);
  part->InitForBuild(&score);
  score.AddPart(part);
  CSystemManager* grid = part->GetSystemManager();
  grid->SetOwnerAndSize(part, 0, 0);
  // The staves go in before the rows are fetched, because every column makes its measures from
  // that list.
  for (int32_t s = 0; s < kStaves; ++s) grid->SetStaffAt(s, new CStaff(++ids));
  const std::vector<CStaff*> rows = grid->GetStaves();
  auto* time = new CTimeSignatureChunk(++ids);
  time->SetSignature(4, 4, true);
  // Neighbouring columns share a barline: the right one of a column is kept in this variable and
  // becomes the left one of the next, so 2,000 columns have 2,001 barlines.
  CBarlineChunk* left = new CBarlineChunk(++ids);
  for (int32_t c = 0; c < kBars; ++c) {
    auto* column = new CSystem(++ids, 0, grid, c);
    grid->SetSystemAt(c, column);
    column->InitMeasures(grid, rows, c, CSystem::kDefaultWidth);
    column->SetBarline(CSystem::kLeftSide, left, nullptr);
    left = new CBarlineChunk(++ids);
    column->SetBarline(CSystem::kRightSide, left, nullptr);
    time->AddSystem(column, true);
    for (int32_t s = 0; s < kStaves; ++s) {
      CMeasure* measure = column->GetMeasure(s);
      for (int32_t e = 0; e < kEvents; ++e) {
        auto* event = new CVerticalEventChunk(++ids);
        // The eight events stand at 100, 220, 340 and so on up to 940.
        event->SetPositionRaw(100 + 120 * e);
        measure->AddChunk(event);
        auto* stem = new CStemChunk(++ids, 5);
        int32_t voice = -1;
        event->AddVoice(stem, voice);
        for (int32_t n = 0; n < (s < 2 ? 2 : 1); ++n) {
          auto* note = new CNoteChunk(++ids);
          stem->AddNote(note);
          // The top staff (s = 0) starts at key 84, with its second note at 88, and each staff
          // below lies an octave lower, down to 48. The term e % 5 raises the eight chords by 0,
          // 1, 2, 3, 4, 0, 1, 2.
          note->SetPitchFromMidiKey(48 + 12 * (3 - s) + 4 * n + e % 5, nullptr);
        }
      }
    }
  }
  // These run once, after the last column, as they work on the whole grid.
  grid->RenumberBars();
  grid->RebuildContextChains();
  grid->ComputeVerticalTimes();
}

}  // namespace bench_long_score
