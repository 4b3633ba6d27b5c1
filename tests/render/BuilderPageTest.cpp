// Page n of a laid-out builder score drawn through the painter: onto the recording surface
// and into an image.
#include <gtest/gtest.h>

#include <string>

#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "render/StaffLayout.h"
#include "support/PageDrawing.h"

namespace cant::render {
namespace {

TEST(BuilderPage, StaffLinesOfEveryMeasureAndTheBarLines) {
  layout_test::ScoreBuilder b(2, std::vector<int32_t>(24, 9000));
  CPartPageTemplates templates(1, 0);
  auto pages = layout_test::Paginate(b.part, templates);
  ASSERT_GE(pages.size(), 1u);
  const CPageLayout& page = *pages[0];
  ASSERT_GE(page.GetLineCount(), 2);
  int measures = 0;
  for (int32_t l = 0; l < page.GetLineCount(); ++l)
    for (int32_t r = 0; r < page.GetLine(l)->GetRowCount(); ++r)
      measures += static_cast<int>(page.GetLine(l)->GetRow(r)->GetMeasures().size());
  ASSERT_GT(measures, 0);

  CScorePainter painter;
  CRecordingSurface rec;
  layout_test::DrawPage(painter, &rec, pages, 0, 1.0);
  // Five staff lines per measure, the page sheet and its shadow, the bar lines.
  const auto fills = rec.CallsOf(RecordedCall::Op::FillRect);
  EXPECT_GT(static_cast<int>(fills.size()), 5 * measures);
  EXPECT_EQ(rec.CallsOf(RecordedCall::Op::Rectangle).size(), 1u);
  EXPECT_EQ(painter.PenDepth(), 0u);
  // A page out of range draws nothing but stays harmless.
  rec.Clear();
  layout_test::DrawPage(painter, &rec, pages, 99, 1.0);
  EXPECT_TRUE(rec.Calls().empty());

  const QImage img = layout_test::DrawPageImage(pages, 0, 2.0);
  EXPECT_FALSE(test::FindInk(img).empty);
  img.save(QString::fromStdString(std::string(CANT_RENDER_ARTEFACT_DIR) + "/builder_page.png"));
}

}  // namespace
}  // namespace cant::render
