// Line-width snapshot: columns keep their share of their line across a change of page width.
#include <gtest/gtest.h>

#include "render/JustifyLineWidths.h"
#include "render/PageLayout.h"
#include "render/PageTemplate.h"
#include "render/ScorePage.h"
#include "render/SystemLayout.h"
#include "score/tree/Part.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/LayoutBuilder.h"

namespace {

class LaidOutPart : public ILaidOutPart {
 public:
  LaidOutPart(layout_test::ScoreBuilder& b, int32_t contentWidth) : m_b(b), m_templates(-1, -1) {
    SetContentWidth(contentWidth);
  }
  // Adds both 1000-unit margins to the page width so that exactly w remains for content: 20000
  // gives a page 22000 wide. This changes the template alone and does not lay the pages out again.
  void SetContentWidth(int32_t w) {
    CPageTemplate t;
    t.leftMargin = t.rightMargin = 1000;
    t.width = w + 2000;
    m_templates.SetTemplate(0, t);
  }
  void Paginate() override {
    ++paginations;
    // Replaces the whole page list, so pointers obtained from GetPageLayout or FindLineOfSystem
    // must not be kept across this call.
    m_pages = layout_test::Paginate(m_b.part, m_templates);
  }
  int32_t GetPageCount() const override { return static_cast<int32_t>(m_pages.size()); }
  CPageLayout* GetPageLayout(int32_t i) const override { return m_pages[size_t(i)].get(); }
  CSystemManager* GetSystemManager() const override { return m_b.Grid(); }
  // Searches the pages in order and returns null when none holds the column, which is also the
  // answer before the first pagination.
  CSystemLayout* FindLineOfSystem(const CSystem* column) const override {
    for (const auto& page : m_pages)
      if (CSystemLayout* line = page->FindLineOfColumn(column)) return line;
    return nullptr;
  }
  int paginations = 0;

 private:
  // Held by reference, so the builder must outlive this object; the tests declare it first.
  layout_test::ScoreBuilder& m_b;
  CPartPageTemplates m_templates;
  layout_test::PageList m_pages;
};

}  // namespace

TEST(LineWidthSnapshot, ColumnsKeepTheirShareOfTheNewLineWidth) {
  // The widths fill two lines exactly: 9000 + 11000 and 7000 + 13000 are both 20000.
  layout_test::ScoreBuilder b(1, {9000, 11000, 7000, 13000});
  LaidOutPart part(b, 20000);
  CLineWidthSnapshot snapshot(nullptr, part);
  snapshot.Capture(true);
  ASSERT_EQ(snapshot.GetLines().size(), 2u);
  EXPECT_EQ(snapshot.GetLines()[0].lineWidth, 20000);
  EXPECT_EQ(snapshot.GetLines()[0].columnWidths, (std::vector<int32_t>{9000, 11000}));

  part.SetContentWidth(18000);
  EXPECT_EQ(snapshot.Apply(nullptr), 2);
  // The ratio is 18000 / 20000 = 0.9, so the first line becomes 8100 + 9900 and fills the new
  // width exactly.
  EXPECT_EQ(b.Column(0)->GetWidth(), int32_t(0.9 * 9000));
  EXPECT_EQ(b.Column(1)->GetWidth(), int32_t(0.9 * 11000));
  EXPECT_EQ(b.Column(2)->GetWidth(), int32_t(0.9 * 7000));
  EXPECT_EQ(b.Column(3)->GetWidth(), int32_t(0.9 * 13000));
}

TEST(LineWidthSnapshot, LinesRecordedEmptyOrGoneChangeNothing) {
  layout_test::ScoreBuilder b(1, {9000, 11000});
  LaidOutPart part(b, 20000);
  CLineWidthSnapshot snapshot(nullptr, part);
  snapshot.Capture(true);
  ASSERT_EQ(snapshot.GetLines().size(), 1u);
  // The columns disappear before the snapshot is applied: it stops without touching anything.
  layout_test::ScoreBuilder other(1, {});
  LaidOutPart empty(other, 20000);
  CLineWidthSnapshot none(nullptr, empty);
  none.Capture(true);
  EXPECT_TRUE(none.GetLines().empty());
  EXPECT_EQ(none.Apply(nullptr), 0);

  // A line recorded 0 wide keeps its columns.
  LaidOutPart zero(b, 0);
  CLineWidthSnapshot z(nullptr, zero);
  z.Capture(true);
  ASSERT_FALSE(z.GetLines().empty());
  EXPECT_EQ(z.GetLines()[0].lineWidth, 0);
  // A recorded width of 0 cannot serve as the divisor of a ratio, so the columns must stay as they
  // are.
  z.Apply(nullptr);
  EXPECT_EQ(b.Column(0)->GetWidth(), 9000);
}

// On a real part, paginated by the real pagination.
namespace {

// Copies the widths in grid order, so index i means the same column in lists taken before and
// after a change.
std::vector<int32_t> ColumnWidths(const CPart& part) {
  std::vector<int32_t> out;
  const CSystemManager* grid = part.GetSystemManager();
  for (int32_t i = 0; i < grid->GetSystemCount(); ++i) out.push_back(grid->GetSystem(i)->GetWidth());
  return out;
}

}  // namespace

TEST(LineWidthSnapshotOnAPart, NarrowerPagesGiveEveryColumnItsShare) {
  cant::render::test::PianoScore piano;
  CPart& part = *piano.part;
  CPartLines lines(part);
  CLineWidthSnapshot snapshot(nullptr, lines);
  snapshot.Capture(false);
  ASSERT_EQ(snapshot.GetLines().size(), 3u);
  const int32_t recordedWidth = snapshot.GetLines()[0].lineWidth;
  const std::vector<int32_t> before = ColumnWidths(part);

  // Every slot's content a tenth narrower.
  CPartPageTemplates templates;
  // Works on a copy of the part's own templates; the edit reaches the part only through
  // SetPageTemplates below.
  templates.FromRecord(part.GetPageTemplates());
  for (int32_t slot = 0; slot < 4; ++slot) {
    CPageTemplate t = templates.GetFixedTemplate(slot);
    t.rightMargin += t.ContentWidth() / 10;
    templates.SetTemplate(slot, t);
  }
  part.SetPageTemplates(templates.ToRecord());
  EXPECT_EQ(snapshot.Apply(nullptr), 3);

  // Looked up after Apply so that the width read belongs to the new layout.
  const CSystemLayout* first = part.FindLineOfSystem(part.GetSystemManager()->GetSystem(0));
  ASSERT_NE(first, nullptr);
  const int32_t newWidth = first->GetLineWidth();
  ASSERT_LT(newWidth, recordedWidth);
  // Taken from the actual widths instead of a fixed 0.9, because the tenth added to the margin is
  // an integer division. The first line's ratio is expected to hold for every column, each result
  // truncated to an integer.
  const double ratio = double(newWidth) / double(recordedWidth);
  const std::vector<int32_t> after = ColumnWidths(part);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], static_cast<int32_t>(ratio * before[i])) << i;
}

TEST(LineWidthSnapshotOnAPart, AChangedLeftIndentKeepsTheOtherLinesWidths) {
  cant::render::test::PianoScore piano;
  CPart& part = *piano.part;
  CPartLines lines(part);
  CLineWidthSnapshot snapshot(nullptr, lines);
  snapshot.Capture(true);
  const std::vector<int32_t> before = ColumnWidths(part);
  // The second line (columns 4..7) is indented further.
  CSystem* secondLine = part.GetSystemManager()->GetSystem(4);
  secondLine->SetParam(1, secondLine->GetParam(1) + 1500);
  snapshot.Apply(nullptr);
  const std::vector<int32_t> after = ColumnWidths(part);
  // Columns 4 to 7 are left out because their own line became narrower. The other lines keep their
  // width, so their ratio is 1 and the match must be exact.
  for (size_t i : {0, 1, 2, 3, 8, 9, 10}) EXPECT_EQ(after[i], before[i]) << i;
  ASSERT_GE(part.GetPageCount(), 1);
}
