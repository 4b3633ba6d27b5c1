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
#include "support/LinedPart.h"
#include "support/SlurHeads.h"

namespace {

// A treble staff of eight bars, four to a line: bars 1 and 5 open the lines.
class LinePart : public cant::test::LinedPart {
 public:
  using LinedPart::LinedPart;

  // Eighths spread over the bar, steps above the bottom line; answers their stems.
  std::vector<CStemChunk*> Fill(int32_t column, const std::vector<int32_t>& steps) {
    std::vector<cant::test::BarNote> notes;
    for (int32_t step : steps) notes.push_back({5, {step}});
    return LinedPart::Fill(column, notes);
  }
  CSlurChunkData* Slur(const CStemChunk* first, const CStemChunk* last) {
    CSlurChunkData* slur = Span<CSlurChunkData>(first, last);
    slur->SetVoice(0);
    return slur;
  }
  void Settle() {
    for (int32_t c = 0; c < 8; ++c) grid->GetSystem(c)->ComputeVerticalTimes();
    if (IStaffServices* services = GetStaffServices())
      for (CStaff* staff : grid->GetStaves()) services->UpdateSpanningMarks(*staff);
  }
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
    cant::test::ExpectSlurOverItsHeads(*slur, slur == across ? 3 : 4);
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
