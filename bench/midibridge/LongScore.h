/*
 * Constructing a LongScore builds the whole score in memory, with no file read. The tree grows
 * from the top down: part, system grid and staves first, then one column per bar with its
 * barlines, measures, clefs, events, stems and notes; the bars are renumbered once all columns are
 * in place. Ids come from the single counter in the document, so it must be attached and alive
 * throughout. A benchmark then uses the finished score and the note remembered in `edited`.
 */
#pragma once
// A generated long score for the benchmarks: one part of 4 treble staves x `bars` bars of 8
// eighth notes, optionally beamed by beat with every fourth stem staccato.
#include <atomic>
#include <vector>

#include "score/model/ClefChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/ScoreGrid.h"

namespace cant::bench {

using Document = cant::test::ScoreTestDocument;

struct LongScore {
  // `beamed`: the eighths of each beat under one beam, every fourth stem staccato.
  explicit LongScore(int32_t bars, bool beamed = false) {
    score.SetDocument(&document);
    auto* part = new CPart(++document.counter);
    part->InitForBuild(&score);
    score.AddPart(part);
    CSystemManager* grid = part->GetSystemManager();
    grid->SetIdCounter(&document.counter);
    grid->SetOwnerAndSize(part, 0, 0);
    for (int32_t s = 0; s < 4; ++s) grid->SetStaffAt(s, new CStaff(++document.counter));
    const std::vector<CStaff*> rows = grid->GetStaves();
    CBarlineChunk* left = new CBarlineChunk(++document.counter);
    for (int32_t c = 0; c < bars; ++c) {
      auto* column = new CSystem(++document.counter, 0, grid, c);
      grid->SetSystemAt(c, column);
      column->InitMeasures(grid, rows, c, CSystem::kDefaultWidth);
      // The left barline is the same chunk that closed the bar before, so 100 bars make 101
      // barlines.
      column->SetBarline(CSystem::kLeftSide, left, nullptr);
      auto* right = new CBarlineChunk(++document.counter);
      column->SetBarline(CSystem::kRightSide, right, nullptr);
      left = right;
      for (int32_t s = 0; s < 4; ++s) {
        CMeasure* m = column->GetMeasure(s);
        auto* clef = new CClefChunk(++document.counter, CClefChunk::kTreble);
        clef->SetPositionRaw(0);
        m->AddChunk(clef);
        for (int32_t i = 0; i < 8; ++i) {
          auto* event = new CVerticalEventChunk(++document.counter);
          event->SetPositionRaw(100 + 100 * i);
          m->AddChunk(event);
          auto* stem = new CStemChunk(++document.counter, 5);
          int32_t voice = -1;
          event->AddVoice(stem, voice);
          auto* note = new CNoteChunk(++document.counter);
          stem->AddNote(note);
          note->SetPitchFromMidiKey(60 + i, nullptr);
          event->SetTime(i * 21504);
          // With 1600 bars this is the first note of staff 0 in the column of index 533. With zero
          // bars nothing is assigned and `edited` stays null.
          if (c == bars / 3 && s == 0 && i == 0) edited = note;
          if (beamed) {
            if (i % 4 == 0) {
              CStemArticulations marks;
              marks.Reset();
              marks.bytes[CStemArticulations::kStaccato] = 1;
              stem->SetArticulations(marks);
            }
            // A new beam starts at i = 0, 2, 4 and 6; the member keeps it for the odd eighth that
            // follows, so the stems pair up as 0-1, 2-3, 4-5 and 6-7.
            if (i % 2 == 0) beam = CBeamChunkData::Create(nullptr, rows[size_t(s)], &document.counter);
            if (beam) beam->AssociateChunk(nullptr, stem);
          }
        }
      }
    }
    grid->RenumberBars();
  }
  // Declared before `score`, which is given its address: members are destroyed in reverse order,
  // so the document outlives the score.
  Document document;
  CScore score;
  CNoteChunk* edited = nullptr;
  CBeamChunkData* beam = nullptr;
};

}  // namespace cant::bench
