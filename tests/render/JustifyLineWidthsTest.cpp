// Line-width snapshot: columns keep their share of their line across a change of page width.
#include <gtest/gtest.h>

#include "render/JustifyLineWidths.h"
#include "support/LayoutBuilder.h"

namespace {

class LaidOutPart : public ILaidOutPart {
 public:
  LaidOutPart(layout_test::ScoreBuilder& b, int32_t contentWidth) : m_b(b), m_templates(-1, -1) {
    SetContentWidth(contentWidth);
  }
  void SetContentWidth(int32_t w) {
    CPageTemplate t;
    t.leftMargin = t.rightMargin = 1000;
    t.width = w + 2000;
    m_templates.SetTemplate(0, t);
  }
  void Paginate() override {
    ++paginations;
    m_pages = layout_test::Paginate(m_b.part, m_templates);
  }
  int32_t GetPageCount() const override { return static_cast<int32_t>(m_pages.size()); }
  CPageLayout* GetPageLayout(int32_t i) const override { return m_pages[size_t(i)].get(); }
  CSystemManager* GetSystemManager() const override { return m_b.Grid(); }
  CSystemLayout* FindLineOfSystem(const CSystem* column) const override {
    for (const auto& page : m_pages)
      if (CSystemLayout* line = page->FindLineOfColumn(column)) return line;
    return nullptr;
  }
  int paginations = 0;

 private:
  layout_test::ScoreBuilder& m_b;
  CPartPageTemplates m_templates;
  layout_test::PageList m_pages;
};

}  // namespace

TEST(LineWidthSnapshot, ColumnsKeepTheirShareOfTheNewLineWidth) {
  layout_test::ScoreBuilder b(1, {9000, 11000, 7000, 13000});
  LaidOutPart part(b, 20000);
  CLineWidthSnapshot snapshot(nullptr, part);
  snapshot.Capture(true);
  ASSERT_EQ(snapshot.GetLines().size(), 2u);
  EXPECT_EQ(snapshot.GetLines()[0].lineWidth, 20000);
  EXPECT_EQ(snapshot.GetLines()[0].columnWidths, (std::vector<int32_t>{9000, 11000}));

  part.SetContentWidth(18000);
  EXPECT_EQ(snapshot.Apply(nullptr), 2);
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
  z.Apply(nullptr);
  EXPECT_EQ(b.Column(0)->GetWidth(), 9000);
}
