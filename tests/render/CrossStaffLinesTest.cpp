// A stem written wholly on the staff below its own joins its voice's neighbours on the own
// staff with connecting lines, drawn through the real layouts: solid or dotted after the
// document's setting, none for a beamed stem or one that keeps a note on its own staff.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/RecordingSurface.h"
#include "render/ScorePage.h"
#include "render/ScorePainter.h"
#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/ScoreGrid.h"

namespace cant::render {
namespace {

constexpr uint32_t kSettingCrossStaffLine = 8248;

// Three quarters on the upper staff of a two-staff part; the middle one's notes on the
// staff given (own, or below).
struct TwoStaves {
  explicit TwoStaves(std::vector<uint32_t> middleNotes, int32_t lineStyle = 0) {
    RegisterEventChunkClasses();
    InstallPagination();
    document.GetProperties()->SetPrefInt(kSettingCrossStaffLine, lineStyle);
    score.SetDocument(&document);
    part = new CPart(++document.counter);
    part->InitForBuild(&score);
    score.AddPart(part);
    CSystemManager* grid = cant::test::FillScoreGrid(*part, 2, {20000}, {1}, document.counter);
    grid->RenumberBars();
    for (int32_t staff = 0; staff < 2; ++staff)
      if (CClefChunk* clef = DoInsertClef(grid->GetSystem(0)->GetMeasure(staff), 0, ++document.counter)) {
        clef->SetKind(staff == 0 ? CClefChunk::kTreble : CClefChunk::kBass);
        grid->GetStaff(staff)->UpdateClefChain();
      }
    CMeasure* m = grid->GetSystem(0)->GetMeasure(0);
    const std::vector<std::vector<uint32_t>> notes = {{CNoteChunk::kOwnStaff | 0x8004u}, std::move(middleNotes),
                                                      {CNoteChunk::kOwnStaff | 0x8002u}};
    for (size_t i = 0; i < notes.size(); ++i) {
      auto* event = dynamic_cast<CVerticalEventChunk*>(
          DoCreateMeasureChunk(m, CVerticalEventChunk::kTag, int32_t(4000 + 9000 * i), ++document.counter, 0));
      auto* stem = dynamic_cast<CStemChunk*>(DoInsertDurationChunk(event, 0, CStemChunk::kTag, 4, ++document.counter));
      stem->SetStoredLength(0x700);
      for (uint32_t word : notes[i]) DoInsertNote(stem, ++document.counter)->SetPitchWordUndoable(nullptr, word, false);
      event->Relayout();
      stems.push_back(stem);
    }
    grid->GetSystem(0)->ComputeVerticalTimes();
    PaginatePart(*part, false);
  }

  std::vector<RecordedCall> Lines(double zoom = 1.0) const {
    CScorePainter painter(&score.GetTextStyles());
    CRecordingSurface rec;
    const test::COutputHost host;
    painter.SetZoom(zoom);
    painter.Reset(0);
    for (int32_t i = 0; i < part->GetPageCount(); ++i) part->GetPage(i)->AddMetrics(painter);
    painter.ComputeAverageStaffSpace();
    painter.AttachDC(&rec, false, false);
    const CRect clip = painter.GetPageRectWithGap(0);
    part->GetPage(0)->Draw(painter, &host, &clip);
    painter.DetachDC();
    return rec.CallsOf(RecordedCall::Op::Line);
  }

  test::CPianoDocument document;
  CScore score;
  CPart* part = nullptr;
  std::vector<CStemChunk*> stems;
};

constexpr uint32_t kBelow = CNoteChunk::kStaffBelow;
constexpr uint32_t kOwn = CNoteChunk::kOwnStaff;

TEST(CrossStaffLines, AStemWhollyOnTheStaffBelowJoinsItsNeighboursWithTwoLines) {
  const auto plain = TwoStaves({kOwn | 0x8003u}).Lines();
  const auto cross = TwoStaves({kBelow | 0x8006u, kBelow | 0x8004u}).Lines();
  ASSERT_EQ(cross.size(), plain.size() + 2);
  // The lines that are new: from the first note down to the visiting stem, and back up.
  std::vector<RecordedCall> added;
  for (const RecordedCall& call : cross) {
    const bool known = std::any_of(plain.begin(), plain.end(), [&](const RecordedCall& p) {
      return p.points == call.points;
    });
    if (!known) added.push_back(call);
  }
  ASSERT_EQ(added.size(), 2u);
  const CPoint a0 = added[0].points[0], a1 = added[0].points[1];
  const CPoint b0 = added[1].points[0], b1 = added[1].points[1];
  EXPECT_LT(a0.x, a1.x);
  EXPECT_LT(a1.x, b0.x);  // the visiting stem lies between the two lines
  EXPECT_LT(b0.x, b1.x);
  EXPECT_LT(a0.y, a1.y);  // down to the lower staff...
  EXPECT_GT(b0.y, b1.y);  // ...and back up
  EXPECT_EQ(added[0].pen.style, kPenSolid);
}

TEST(CrossStaffLines, NoLinesForAChordOnBothStavesAndDottedLinesAfterTheSetting) {
  const auto plain = TwoStaves({kOwn | 0x8003u}).Lines();
  // One note on each staff: the stem is not wholly on the other staff.
  EXPECT_EQ(TwoStaves({kOwn | 0x8003u, kBelow | 0x8006u}).Lines().size(), plain.size());
  // Dotted: each line becomes a row of short dashes (seen at 400 %).
  const auto dotted = TwoStaves({kBelow | 0x8006u}, 1).Lines(4.0);
  const auto solid = TwoStaves({kBelow | 0x8006u}, 0).Lines(4.0);
  EXPECT_EQ(solid.size(), TwoStaves({kOwn | 0x8003u}).Lines(4.0).size() + 2);
  EXPECT_GT(dotted.size(), solid.size() + 2);
}

}  // namespace
}  // namespace cant::render
