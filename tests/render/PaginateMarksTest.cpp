// Laying a part out into pages widens the bars that open a line (room for the clef, key and
// time signature) and so moves their notes; the spanning marks of every staff follow.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "render/PageTemplate.h"
#include "render/Paginate.h"
#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Measure.h"
#include "score/tree/TreeOperations.h"
#include "support/ScoreGrid.h"
#include "support/ScoreGridSignatures.h"

namespace {

// A treble staff of eight bars, four to a line: bars 1 and 5 open the lines.
class LinePart {
 public:
  explicit LinePart(int32_t staves = 1) {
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
    grid = cant::test::FillScoreGrid(*part, staves, std::vector<int32_t>(8, width), std::vector<int32_t>(8, 1),
                                     document.counter);
    grid->RenumberBars();
    cant::test::AddTrebleClefsAndTime(*grid, 4, 4, document.counter);
  }

  // Eighths spread over the bar, steps above the bottom line; answers their stems.
  std::vector<CStemChunk*> Fill(int32_t column, const std::vector<int32_t>& steps) {
    CMeasure* m = grid->GetSystem(column)->GetMeasure(0);
    std::vector<CStemChunk*> stems;
    const auto n = static_cast<int32_t>(steps.size());
    for (int32_t i = 0; i < n; ++i) {
      const int32_t position = (2 * i + 1) * 0x7400 / (2 * n);
      auto* event = dynamic_cast<CVerticalEventChunk*>(
          DoCreateMeasureChunk(m, CVerticalEventChunk::kTag, position, ++document.counter, 0));
      auto* stem = dynamic_cast<CStemChunk*>(DoInsertDurationChunk(event, 0, CStemChunk::kTag, 5, ++document.counter));
      stem->SetStoredLength(steps[size_t(i)] < 4 ? 0x700 : -0x700);
      CNoteChunk* head = DoInsertNote(stem, ++document.counter);
      head->SetPitchWordUndoable(nullptr, 0x80000u | uint32_t(0x8000 + steps[size_t(i)]), false);
      event->Relayout();
      stems.push_back(stem);
    }
    return stems;
  }
  CBeamChunkData* Beam(const std::vector<CStemChunk*>& stems) {
    CBeamChunkData* beam = CBeamChunkData::Create(nullptr, grid->GetStaff(0));
    for (CStemChunk* stem : stems) beam->AssociateChunk(nullptr, stem);
    beam->UpdateStemDirections(nullptr);
    return beam;
  }
  CSlurChunkData* Slur(const CStemChunk* first, const CStemChunk* last) {
    auto* slur = dynamic_cast<CSlurChunkData*>(
        spanning::CreateMark(nullptr, *grid->GetStaff(0), CSlurChunkData::kTag, ++document.counter, 0));
    spanning::CreateAnchor(nullptr, *slur, *first->GetMeasure(), slur->GetStartAnchorTag(), ++document.counter,
                           first->GetVerticalEvent()->GetPosition() - 1);
    spanning::CreateAnchor(nullptr, *slur, *last->GetMeasure(), slur->GetEndAnchorTag(), ++document.counter,
                           last->GetVerticalEvent()->GetPosition() + 1);
    slur->SetVoice(0);
    return slur;
  }
  void Settle() {
    for (int32_t c = 0; c < 8; ++c) grid->GetSystem(c)->ComputeVerticalTimes();
    if (IStaffServices* services = GetStaffServices())
      for (CStaff* staff : grid->GetStaves()) services->UpdateSpanningMarks(*staff);
  }

  cant::test::ScoreTestDocument document;
  CScore score;
  CPart* part = nullptr;
  CSystemManager* grid = nullptr;
};

// Beams and slurs in the bars that open the two lines, and a slur running from the last bar
// of the first line into the first bar of the second: after laying the part out, each piece
// starts and ends at its notes, clear of the clef and time signature.
TEST(PaginateMarks, MarksInLineOpeningBarsFollowTheirNotes) {
  LinePart line;
  const auto b1 = line.Fill(0, {0, 1, 2, 3});
  const auto b4 = line.Fill(3, {2, 2});
  const auto b5 = line.Fill(4, {5, 6, 7, 6});
  CBeamChunkData* beam1 = line.Beam(b1);
  CBeamChunkData* beam5 = line.Beam(b5);
  CSlurChunkData* slur1 = line.Slur(b1.front(), b1.back());
  CSlurChunkData* slur5 = line.Slur(b5.front(), b5.back());
  CSlurChunkData* across = line.Slur(b4.back(), b5[1]);
  line.Settle();
  InstallPagination();

  const int32_t leadBefore = line.grid->GetSystem(4)->GetMeasure(0)->GetSystemLeadWidth();
  const int32_t headBefore = b5.front()->GetHeadX();
  PaginatePart(*line.part, false);
  ASSERT_EQ(line.part->GetPageCount(), 1);
  ASSERT_GT(line.grid->GetSystem(4)->GetMeasure(0)->GetSystemLeadWidth(), leadBefore);  // bar 5 opens line 2
  ASSERT_NE(b5.front()->GetHeadX(), headBefore);                                        // and its notes moved

  for (const CBeamChunkData* beam : {beam1, beam5}) {
    SCOPED_TRACE(beam == beam1 ? "beam in bar 1" : "beam in bar 5");
    EXPECT_EQ(beam->GetFirstChunk()->xStart, beam->GetStems().front()->GetHeadX());
    EXPECT_EQ(beam->GetLastChunk()->xEnd, beam->GetStems().back()->GetHeadX());
  }
  for (const CSlurChunkData* slur : {slur1, slur5, across}) {
    SCOPED_TRACE(slur == slur1 ? "slur in bar 1" : slur == slur5 ? "slur in bar 5" : "slur across the break");
    EXPECT_EQ(slur->GetFirstChunk()->xStart, slur->GetStartAnchor()->GetX());
    EXPECT_EQ(slur->GetLastChunk()->xEnd, slur->GetEndAnchor()->GetX());
  }
  EXPECT_EQ(across->GetPieces().size(), 2u);
}

// Staff services that count the refreshes of each staff's marks.
class CountingServices : public IStaffServices {
 public:
  void UpdateSpanningMarks(CStaff& staff) override { ++updates[&staff]; }
  std::map<const CStaff*, int> updates;
};

// The marks are refreshed once per staff for each layout of the part, not once per bar or line.
TEST(PaginateMarks, EveryStaffIsRefreshedOncePerLayout) {
  LinePart line(3);
  InstallPagination();
  IStaffServices* installed = GetStaffServices();
  CountingServices counting;
  SetStaffServices(&counting);
  PaginatePart(*line.part, false);
  PaginatePart(*line.part, true);
  SetStaffServices(installed);
  ASSERT_EQ(counting.updates.size(), 3u);
  for (const CStaff* staff : line.grid->GetStaves()) EXPECT_EQ(counting.updates[staff], 2);
}

}  // namespace
