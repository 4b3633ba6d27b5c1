// Two-note tremolos laid out on a page and drawn as for output: both stems are drawn whole,
// and the strokes run from the end of the first stem to the end of the second, whichever way
// the stems point, also after a stem is turned over or lengthened. The page is written as
// PNGs next to the test program, to be looked at.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/QtDrawSurface.h"
#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "render/SamplePage.h"
#include "render/ScorePage.h"
#include "render/ScorePainter.h"
#include "render/SystemLayout.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/spanning/TremoloChunk.h"
#include "score/tree/Part.h"
#include "support/LinedPart.h"

namespace cant::render {
namespace {

using Op = RecordedCall::Op;

class TremoloPart : public cant::test::LinedPart {
 public:
  CLongTremoloChunkData* Tremolo(int32_t column, int32_t code, int32_t stepA, int32_t stepB) {
    const auto stems = Fill(column, {{code, {stepA}}, {code, {stepB}}});
    CLongTremoloChunkData* tremolo = CreateTremoloUndoable(nullptr, *stems[0], *stems[1]);
    tremolo->SetStrokes(2);
    return tremolo;
  }
  void Settle() {
    for (int32_t c = 0; c < 8; ++c) grid->GetSystem(c)->ComputeVerticalTimes();
    if (IStaffServices* services = GetStaffServices())
      for (CStaff* staff : grid->GetStaves()) services->UpdateSpanningMarks(*staff);
    InstallPagination();
    PaginatePart(*part, false);
  }
  // After an edit the lines lay out again and take new hit rectangles; the marks are not
  // brought up to date by anyone else.
  void Relayout() {
    for (int32_t p = 0; p < part->GetPageCount(); ++p)
      for (int32_t l = 0; l < part->GetPage(p)->GetLineCount(); ++l) part->GetPage(p)->GetLine(l)->Relayout(false);
  }
  void Draw(CScorePainter& painter, IDrawSurface* surface, double zoom) const {
    test::DrawPartPage(*part, painter, surface, zoom);
  }
};

const double kZoom = test::ZoomForDpi(96, 200);

void SavePng(TremoloPart& p, const std::string& name) {
  test::DrawStaffPage(p, kZoom).save(QString::fromStdString(std::string(CANT_RENDER_ARTEFACT_DIR) + "/" + name));
}

// For every tremolo (two strokes each, in bar order) the outer stroke must start on a drawn
// stem whose end it touches and end on another one the same way.
void ExpectStrokesJoinStemEnds(const TremoloPart& p, size_t tremolos, const char* when) {
  CScorePainter painter(&p.score.GetTextStyles());
  CRecordingSurface rec;
  test::DrawPartPage(*p.part, painter, &rec, kZoom);
  const auto polygons = rec.CallsOf(Op::Polygon);
  ASSERT_EQ(polygons.size(), 2 * tremolos) << when;
  std::vector<CRect> stems;
  for (const RecordedCall& call : rec.CallsOf(Op::FillRect)) {
    CRect r = call.rect;
    r.NormalizeRect();
    if (r.Width() <= 4 && r.Height() > 25) stems.push_back(r);  // thin and at least two spaces long
  }
  auto stemEndingAt = [&](int x, int yA, int yB) {
    return std::any_of(stems.begin(), stems.end(), [&](const CRect& s) {
      const bool atX = s.left - 2 <= x && x <= s.right + 2;
      auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
      return atX && (near(s.top, yA) || near(s.bottom, yA) || near(s.top, yB) || near(s.bottom, yB));
    });
  };
  for (size_t t = 0; t < tremolos; ++t) {
    const std::vector<CPoint>& band = polygons[2 * t].points;  // (X0, o), (Xa, r), (Xa, u), (X0, v)
    ASSERT_EQ(band.size(), 4u);
    EXPECT_TRUE(stemEndingAt(band[0].x, band[0].y, band[3].y)) << when << ": tremolo " << t << " first stem";
    EXPECT_TRUE(stemEndingAt(band[1].x, band[1].y, band[2].y)) << when << ": tremolo " << t << " second stem";
  }
}

TEST(TremoloPage, StrokesRunFromStemEndToStemEnd) {
  TremoloPart p;
  struct Case {
    int32_t code, stepA, stepB;  // steps above the bottom line: below the middle the stem points up
  };
  const Case cases[] = {{3, 0, 2}, {3, 6, 8}, {3, 2, 6}, {4, 7, 1}};
  std::vector<CLongTremoloChunkData*> tremolos;
  for (int32_t c = 0; c < 4; ++c)
    tremolos.push_back(p.Tremolo(c, cases[c].code, cases[c].stepA, cases[c].stepB));
  p.Settle();
  SavePng(p, "tremolo_page.png");
  ExpectStrokesJoinStemEnds(p, tremolos.size(), "laid out");

  // The second stem of the first tremolo turns down, the first stem of the second is lengthened.
  tremolos[0]->GetSecondStem()->FlipStemUndoable(nullptr, true);
  tremolos[1]->GetFirstStem()->SetHeightUndoable(nullptr, -0xC00);
  p.Relayout();
  SavePng(p, "tremolo_page_edited.png");
  ExpectStrokesJoinStemEnds(p, tremolos.size(), "edited");
  EXPECT_TRUE(tremolos[0]->GetSecondStem()->IsStemDown());
  EXPECT_EQ(tremolos[0]->GetSecondEnd(), tremolos[0]->GetSecondStem()->GetLowerY(true));
  EXPECT_EQ(tremolos[1]->GetFirstEnd(), tremolos[1]->GetFirstStem()->GetLowerY(true));
}

}  // namespace
}  // namespace cant::render
