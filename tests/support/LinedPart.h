#pragma once
// A treble part of eight 4/4 bars on the real score tree, four bars to a line of the first
// page (bars 1 and 5 open the lines), with the spanning-mark classes and their staff services
// installed: the ground for tests of marks that follow their notes through layout and files.
#include <vector>

#include "render/PageTemplate.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Measure.h"
#include "score/tree/TreeOperations.h"
#include "support/ScoreGrid.h"
#include "support/ScoreGridSignatures.h"

namespace cant::test {

// One note or chord of a filled bar: duration code, steps above the bottom line (0 = E4), dots.
struct BarNote {
  int32_t code;
  std::vector<int32_t> steps;
  int32_t dots = 0;
};

class LinedPart {
 public:
  explicit LinedPart(int32_t staves = 1) {
    RegisterEventChunkClasses();
    RegisterSpanningClasses();
    InstallSpanningStaffServices();
    score.SetDocument(&document);
    part = new CPart(++document.counter);
    part->InitForBuild(&score);
    score.AddPart(part);
    CPartPageTemplates templates;
    templates.FromRecord(part->GetPageTemplates());
    const int32_t width = templates.GetTemplate(0).ContentWidth() / 4;
    grid = FillScoreGrid(*part, staves, std::vector<int32_t>(8, width), std::vector<int32_t>(8, 1), document.counter);
    grid->RenumberBars();
    AddTrebleClefsAndTime(*grid, 4, 4, document.counter);
  }

  // The notes spread evenly over the bar of the first staff, stems up below the middle line
  // and down from it; answers their stems in order.
  std::vector<CStemChunk*> Fill(int32_t column, const std::vector<BarNote>& notes) {
    CMeasure* m = grid->GetSystem(column)->GetMeasure(0);
    std::vector<CStemChunk*> stems;
    const auto n = static_cast<int32_t>(notes.size());
    for (int32_t i = 0; i < n; ++i) {
      const BarNote& note = notes[size_t(i)];
      const int32_t position = (2 * i + 1) * 0x7400 / (2 * n);
      auto* event = dynamic_cast<CVerticalEventChunk*>(
          DoCreateMeasureChunk(m, CVerticalEventChunk::kTag, position, ++document.counter, 0));
      auto* stem =
          dynamic_cast<CStemChunk*>(DoInsertDurationChunk(event, 0, CStemChunk::kTag, note.code, ++document.counter));
      stem->SetStoredLength(note.steps.front() < 4 ? 0x700 : -0x700);
      for (int32_t step : note.steps) {
        CNoteChunk* head = DoInsertNote(stem, ++document.counter);
        head->SetPitchWordUndoable(nullptr, 0x80000u | uint32_t(0x8000 + step), false);
      }
      if (note.dots) stem->SetDots(note.dots);
      event->Relayout();
      stems.push_back(stem);
    }
    return stems;
  }

  // A beam of the first staff over the stems, their directions set by it.
  CBeamChunkData* Beam(const std::vector<CStemChunk*>& stems) {
    CBeamChunkData* beam = CBeamChunkData::Create(nullptr, grid->GetStaff(0));
    for (CStemChunk* stem : stems) beam->AssociateChunk(nullptr, stem);
    beam->UpdateStemDirections(nullptr);
    return beam;
  }

  // A mark of the first staff from just before the first stem's event to just after the last's.
  template <class Mark>
  Mark* Span(const CStemChunk* first, const CStemChunk* last, int32_t kind = 0) {
    auto* mark = dynamic_cast<Mark*>(
        spanning::CreateMark(nullptr, *grid->GetStaff(0), Mark::kTag, ++document.counter, kind));
    spanning::CreateAnchor(nullptr, *mark, *first->GetMeasure(), mark->GetStartAnchorTag(), ++document.counter,
                           first->GetVerticalEvent()->GetPosition() - 1);
    spanning::CreateAnchor(nullptr, *mark, *last->GetMeasure(), mark->GetEndAnchorTag(), ++document.counter,
                           last->GetVerticalEvent()->GetPosition() + 1);
    return mark;
  }

  ScoreTestDocument document;
  CScore score;
  CPart* part = nullptr;
  CSystemManager* grid = nullptr;
};

}  // namespace cant::test
