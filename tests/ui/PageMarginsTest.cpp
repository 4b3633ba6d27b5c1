// The "Page Margins" dialog: units, typed and stepped values, paper and orientation, and
// the margin lines dragged on the page picture.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include "ui/pagesetup/PageSetupDialogs.h"
#include "ui/pagesetup/PageTemplateSettingsLogic.h"

using L = CPageTemplateSettingsLogic;

namespace {

// Runs the page margins logic on its own first and then through its window. The page is set before
// Open, which fills the texts and spin values from it; typing, stepping, paper choices and
// dragging then change the page and its texts together. Lengths on the page are whole numbers at
// 9144 to the inch, whichever unit is shown. Most tests start from the page built here.
CPageTemplate A4() {
  CPageTemplate t;
  t.SetPaper(1, 0);
  // The type and orientation repeat the pair given to SetPaper; keep them in step with it.
  t.paperType = 1;
  t.orientation = 0;
  return t;
}

}  // namespace

TEST(PageMargins, SizesShowInTheChosenUnit) {
  struct Case {
    int32_t unit;
    const char* width;
    const char* height;
    int32_t widthSpin, heightSpin, spinMax;
  };
  // The spin values count tenths of the shown unit: 8.3 inches is 83 and 21.0 cm is 210, with
  // limits of 16.0 inches and 40.0 cm.
  for (const Case& c : {Case{0, "8.3", "11.7", 83, 117, 160}, Case{1, "21.0", "29.7", 210, 297, 400}}) {
    L logic;
    logic.page = A4();
    logic.lengthUnit = c.unit;
    logic.Open();
    EXPECT_EQ(logic.texts[L::kWidth], c.width);
    EXPECT_EQ(logic.texts[L::kHeight], c.height);
    EXPECT_EQ(logic.spin[L::kWidth], c.widthSpin);
    EXPECT_EQ(logic.spin[L::kHeight], c.heightSpin);
    EXPECT_EQ(logic.spinMax[L::kWidth], c.spinMax);
  }
}

TEST(PageMargins, TypedSteppedAndChosenValues) {
  L logic;
  logic.page = A4();
  logic.Open();
  logic.OnEditText(L::kLeft, "1.5");
  // 1.5 x 9144 = 13716.
  EXPECT_EQ(logic.page.leftMargin, 13716);
  EXPECT_EQ(logic.spin[L::kLeft], 15);
  logic.OnSpin(L::kLeft, 1);
  EXPECT_EQ(logic.texts[L::kLeft], "1.6");
  // One step is a tenth. 1.6 x 9144 = 14630.4, cut to 14630.
  EXPECT_EQ(logic.page.leftMargin, static_cast<int32_t>(1.6 * 9144));
  // The top of the range in inches, so one more step is refused and leaves the margin alone.
  logic.spin[L::kTop] = 160;
  const int32_t top = logic.page.topMargin;
  logic.OnSpin(L::kTop, 1);  // past the range: nothing
  EXPECT_EQ(logic.page.topMargin, top);

  EXPECT_FALSE(logic.sizeEnabled);
  logic.OnPaperChosen(0);
  logic.OnOrientationChosen(1);
  // 11 x 9144 wide and 8.5 x 9144 high: orientation 1 swaps the sides.
  EXPECT_EQ(logic.page.width, 100584);
  EXPECT_EQ(logic.page.height, 77724);
  EXPECT_FALSE(logic.sizeEnabled);
  logic.OnPaperChosen(3);
  EXPECT_TRUE(logic.sizeEnabled);
  EXPECT_EQ(logic.page.width, 100584);  // Custom keeps the size
  logic.OnPaperChosen(2);
  // 14 x 9144: the new paper keeps the landscape orientation chosen before.
  EXPECT_EQ(logic.page.width, 128016);
  EXPECT_EQ(logic.page.height, 77724);
}

TEST(PageMargins, DraggingTheFrame) {
  L logic;
  logic.page = A4();
  logic.Open();
  const CPageTemplate& p = logic.page;
  const int32_t right = p.width - p.rightMargin, bottom = p.height - p.bottomMargin;
  struct Case {
    int32_t x, y;
    uint32_t mode;
    L::Cursor cursor;
  };
  // The mode adds up the lines within reach: 0x01 bottom, 0x02 right, 0x10 top, 0x20 left. The top
  // right corner is thus 0x10 + 0x02 = 0x12, and the middle of the page gives 0.
  for (const Case& c : {Case{right, p.topMargin, 0x12, L::Cursor::NeSw}, Case{p.leftMargin, p.topMargin, 0x30, L::Cursor::NwSe},
                        Case{p.leftMargin, bottom, 0x21, L::Cursor::NeSw}, Case{p.width / 2, bottom, 0x01, L::Cursor::NorthSouth},
                        Case{right, p.height / 2, 0x02, L::Cursor::WestEast}, Case{p.width / 2, p.height / 2, 0, L::Cursor::Default}}) {
    EXPECT_EQ(logic.HitTestMargins(c.x, c.y), c.mode) << c.x << "," << c.y;
    EXPECT_EQ(L::CursorFor(c.mode), c.cursor);
  }
  // With the last flag false, the move only notes which lines are under the pointer. The next
  // call, with both flags true, drags those two.
  logic.OnMouseMove(p.leftMargin, p.topMargin, true, false);
  EXPECT_EQ(logic.dragMode, 0x30u);
  EXPECT_TRUE(logic.OnMouseMove(9144, 18288, true, true));
  EXPECT_EQ(logic.page.leftMargin, 9144);
  EXPECT_EQ(logic.page.topMargin, 18288);
  EXPECT_EQ(logic.texts[L::kTop], "2.0");
  EXPECT_FALSE(logic.OnMouseMove(0, 0, false, true));
  EXPECT_EQ(logic.page.leftMargin, 9144);
}

TEST(PageMargins, PictureGeometry) {
  PagePreviewGeometry g{75600, 106920};
  double scale = 0;
  const auto r = g.GetPageRect(200, 200, &scale);
  // The height is the tighter side: 95% of 200 is 190, which leaves 5 above and below.
  EXPECT_NEAR(scale, 0.95 * 200.0 / 106920, 1e-12);
  EXPECT_EQ(r.height, 190);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.left, (200 - r.width) / 2);
  int32_t x = 0, y = 0;
  g.ClientToPage(200, 200, r.left, r.top, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST(PageMargins, TheWindowFollowsTheLogic) {
  L logic;
  logic.page = A4();
  logic.page.name = "  Mine ";
  CPageTemplateSettings dialog(logic);
  dialog.resize(600, 400);
  auto* width = dialog.findChild<QLineEdit*>("1152");
  auto* left = dialog.findChild<QLineEdit*>("1154");
  ASSERT_TRUE(width && left);
  EXPECT_EQ(width->text(), "8.3");
  EXPECT_FALSE(width->isEnabled());
  EXPECT_EQ(dialog.findChild<QLineEdit*>("1185")->text(), "Mine");
  dialog.findChild<QComboBox*>("1137")->setCurrentIndex(3);
  // Qt sends activated only for a user's choice, not for setCurrentIndex, so the test sends it
  // itself.
  Q_EMIT dialog.findChild<QComboBox*>("1137")->activated(3);
  EXPECT_TRUE(width->isEnabled());
  // The top-right corner of the frame on the picture.
  CPagePreviewWnd* preview = dialog.Preview();
  preview->resize(200, 300);
  double scale = 1;
  const auto r = preview->Geometry().GetPageRect(200, 300, &scale);
  // Page lengths are scaled and then shifted by the page's place in the preview, the reverse of
  // ClientToPage.
  const QPoint corner(r.left + int((logic.page.width - logic.page.rightMargin) * scale), r.top + int(logic.page.topMargin * scale));
  dialog.PreviewMouseMove(corner, false);
  EXPECT_EQ(logic.dragMode, 0x12u);
  EXPECT_EQ(preview->cursor().shape(), Qt::SizeBDiagCursor);
}
