/*
 * Checks the image window's dialogs, its selection tracker and its page preview. The dialog tests
 * either build the widget from a state object and read its children, or let ScopedImageUi answer
 * from a queue and record what was shown; one opens a real modal dialog. Images are made in
 * memory, and the tests free the buffers themselves. The preview tests draw theirs through Held,
 * which takes a function that says where the ink is.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <thread>

#include "image/Gear.h"
#include "image/doc/ImageDialogs.h"
#include "image/doc/ImageDocTestUtil.h"
#include "image/doc/ImageTracker.h"
#include "image/doc/PreviewWnd.h"

namespace cant {
namespace {

using namespace test;

TEST(ThresholdDialog, PercentFollowsTheSlider) {
  // The percentage is of 255 and is cut off, not rounded: 50 * 100 / 255 is 19.6 and shows as 19%,
  // while 255 gives exactly 100%.
  for (auto [t, text] : std::vector<std::pair<int, const char*>>{{128, "50%"}, {255, "100%"}, {0, "0%"}, {50, "19%"}})
    EXPECT_EQ(CThresholdDlg::PercentText(t), text);
  CThresholdDlg state;
  state.threshold = 50;
  state.HideExplanation();
  std::unique_ptr<QWidget> w(CreateThresholdDialog(state, nullptr));
  auto* slider = w->findChild<QSlider*>("1156");
  auto* percent = w->findChild<QLabel*>("2178");
  ASSERT_TRUE(slider && percent);
  EXPECT_EQ(percent->text(), "19%");
  slider->setValue(128);
  EXPECT_EQ(percent->text(), "50%");
  EXPECT_TRUE(w->findChild<QLabel*>("2033")->isHidden());
  EXPECT_FALSE(w->findChild<QCheckBox*>("1158")->isHidden());
}

TEST(ThresholdDialog, AskThresholdShowsTheExplanationOnTheUiThreadOnly) {
  ScopedImageUi ui;
  ui.ui.thresholds.push_back({fw::IDOK, 90});
  EXPECT_EQ(AskThreshold(140), 90);
  ASSERT_EQ(ui.ui.thresholdShown.size(), 1u);
  EXPECT_TRUE(ui.ui.thresholdShown[0].showExplanation);
  EXPECT_FALSE(ui.ui.thresholdShown[0].showApplyToAll);
  EXPECT_EQ(ui.ui.thresholdShown[0].threshold, 140);
  // On Cancel the dialog's 10 is dropped and the caller gets its own 140 back.
  ui.ui.thresholds.push_back({fw::IDCANCEL, 10});
  EXPECT_EQ(AskThreshold(140), 140);
  int fromWorker = -1;
  // A call from another thread returns its argument and shows nothing, which the unchanged count
  // of two below confirms.
  std::thread t([&] { fromWorker = AskThreshold(77); });
  t.join();
  EXPECT_EQ(fromWorker, 77);
  EXPECT_EQ(ui.ui.thresholdShown.size(), 2u);
}

TEST(RotateDialog, OpensWithFortyFiveAndExpand) {
  CRotateDlg state;
  std::unique_ptr<QWidget> w(CreateRotateDialog(state, nullptr));
  EXPECT_EQ(w->findChild<QLineEdit*>("1152")->text(), "45");
  auto* expand = w->findChild<QRadioButton*>("1057");
  EXPECT_TRUE(expand->isChecked());
  EXPECT_EQ(expand->text(), "E&xpand image");
}

TEST(ImageDialogs, AnOwnerThatGoesWhileADialogIsOpenTakesItAlong) {
  // A window that is active when the dialog opens and is deleted while it is up (a notice
  // that closes when its work ends).
  auto* owner = new QWidget;
  owner->show();
  QApplication::setActiveWindow(owner);
  // The timer fires inside the dialog's own event loop, while RunRotate is still waiting.
  // RunRotate must then return false although nobody answered the dialog.
  QTimer::singleShot(50, [owner] { delete owner; });
  CImageDocQtUi ui;
  CRotateDlg dlg;
  EXPECT_FALSE(ui.RunRotate(dlg));
}

TEST(ImageInfoDialog, ValuesInEveryUnit) {
  ImageBuffer* page = MakeBilevel(2550, 3300, 300);
  CImageInfoDlg dlg;
  // The dialog data refers to the page instead of copying its resolution: the changes made to the
  // page below show up in ComputeValues. The page must therefore stay alive until the last call.
  dlg.SetImage(page);
  struct Row {
    int unit;
    const char *w, *h, *xr, *yr, *su, *ru;
  };
  // 2550 / 300 is 8.5 inches, and times 25.4 that is 215.9, shown as 216 mm; 300 / 25.4 is 11.8,
  // shown as 12 dots per mm.
  for (const Row& r : {Row{0, "2550", "3300", "300", "300", "pixels", "dpi"},
                       Row{1, "8.5", "11.0", "300", "300", "inches", "dpi"},
                       Row{2, "216", "279", "12", "12", "mm", "dpmm"}}) {
    const auto v = dlg.ComputeValues(r.unit);
    EXPECT_EQ(v.width, r.w);
    EXPECT_EQ(v.height, r.h);
    EXPECT_EQ(v.xres, r.xr);
    EXPECT_EQ(v.yres, r.yr);
    EXPECT_EQ(v.sizeUnit, r.su);
    EXPECT_EQ(v.resUnit, r.ru);
    EXPECT_EQ(v.bits, "1");
  }
  // A page whose header holds the metric value of 300 dpi (a scanner's, another program's
  // BMP) shows 300 dpi too.
  ImageSetXPelsRaw(page, 11811);
  ImageSetYPelsRaw(page, 11811);
  // 11811 per metre is 299.9994 dpi, so the conversion has to round; cutting off would show 299.
  EXPECT_EQ(dlg.ComputeValues(0).xres, "300");
  EXPECT_EQ(dlg.ComputeValues(1).yres, "300");
  // Resolution 0 divides by nothing.
  ImageSetXPelsRaw(page, 0);
  ImageSetYPelsRaw(page, 0);
  for (int unit : {0, 1, 2}) {
    const auto v = dlg.ComputeValues(unit);
    EXPECT_EQ(v.xres, "-");
    // The size in pixels needs no resolution, so only inches and millimetres lose their value.
    if (unit > 0) {
      EXPECT_EQ(v.width, "-");
    }
  }
  dlg.bitsPerPixel = 8;
  EXPECT_EQ(dlg.ComputeValues(0).bits, "8");
  ImageFree(page);
}

TEST(ImageInfoDialog, TitleTypeAndFolderFromThePath) {
  CImageInfoDlg d;
  d.SetFilePath("/home/u/scans/page.tif", 2);
  EXPECT_EQ(d.title, "page");
  EXPECT_EQ(d.fileType, "TIF");
  EXPECT_EQ(d.folder, "/home/u/scans");
  EXPECT_EQ(d.pageNumber, 2);
  d.SetFilePath("/home/u/scans/README", 1);
  EXPECT_EQ(d.title, "README");
  EXPECT_EQ(d.fileType, "");
  d.SetFilePath("plain", 1);
  EXPECT_EQ(d.title, "plain");
  EXPECT_EQ(d.folder, "");
  const std::string longName(400, 'a');
  d.SetFilePath("/x/" + longName + ".bmp", 1);
  EXPECT_EQ(d.title, longName);
  EXPECT_EQ(d.fileType, "BMP");
}

TEST(ImageTracker, HitCodes) {
  CImageTracker t;
  EXPECT_EQ(t.HitTest(5, 5), 0);  // empty
  t.left = 100;
  t.top = 100;
  t.right = 200;
  t.bottom = 160;
  struct Case {
    int x, y, hit;
  };
  // The rectangle spans 100 to 200 across and 100 to 160 down. Code 1 is the inside, 2 to 5 are
  // the left, right, top and bottom edges, and 6 to 9 the corners top left, bottom right, top
  // right and bottom left. An edge also catches points just outside it: x = 98 hits, x = 95 does
  // not.
  for (Case c : {Case{50, 50, 0}, Case{150, 130, 1}, Case{98, 130, 2}, Case{199, 130, 3}, Case{150, 101, 4},
                 Case{150, 158, 5}, Case{98, 98, 6}, Case{202, 162, 7}, Case{202, 98, 8}, Case{97, 162, 9},
                 Case{95, 130, 0}, Case{150, 164, 0}})
    EXPECT_EQ(t.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
  // A narrow selection has no move zone.
  CImageTracker n;
  n.left = 100;
  n.top = 100;
  n.right = 107;
  n.bottom = 160;
  EXPECT_NE(n.HitTest(103, 130), 1);
  // Dragging answers the drag's mode everywhere; the end normalises.
  t.Begin(0, 0, nullptr, 0);
  // 7 is the bottom right corner: a new selection is dragged by that corner.
  EXPECT_EQ(t.HitTest(500, 500), 7);
  // This takes the moving corner above and to the left of the start at (0, 0). End swaps the
  // sides, so left is -20 and right is 0.
  t.Track(-20, -30);
  EXPECT_TRUE(t.End(true));
  EXPECT_EQ(t.left, -20);
  EXPECT_EQ(t.top, -30);
  EXPECT_EQ(t.right, 0);
  t.Begin(5, 5, nullptr, 0);
  EXPECT_FALSE(t.End(true));
  EXPECT_TRUE(t.IsEmpty());
}

TEST(PreviewWindow, ThumbnailSizes) {
  // 2480 / 200 is 12.4 and 3508 / 280 is 12.5; the reduction is the next whole number, 13, so that
  // both sides fit. The sizes are cut off: 2480 / 13 is 190.8 and gives 190.
  auto g = CPreviewWnd::ComputeThumbGeometry(2480, 3508, 200, 280);
  EXPECT_EQ(g.reduction, 13);
  EXPECT_EQ(g.thumbWidth, 190);
  EXPECT_EQ(g.thumbHeight, 269);
  g = CPreviewWnd::ComputeThumbGeometry(150, 100, 200, 280);
  EXPECT_EQ(g.reduction, 1);
  EXPECT_EQ(g.thumbWidth, 150);
}

// Held convention: a clear bit is ink.
ImageBuffer* Held(int w, int h, const std::function<bool(int, int)>& ink) {
  return MakeBilevel(w, h, 300, [&](int x, int y) { return !ink(x, y); });
}

TEST(PreviewWindow, InkDensityGivesTheGrey) {
  // A quarter of every 4 x 4 cell is ink: every cell is the densest, so black.
  ImageBuffer* q = Held(64, 64, [](int x, int y) { return (x % 4) < 2 && (y % 4) < 2; });
  QImage t = CPreviewWnd::MakeThumbnail(q->bits, 64, 64, 4);
  ASSERT_EQ(t.size(), QSize(16, 16));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(qGray(t.pixel(x, y)), 0);
  ImageFree(q);
  // No ink at all: white.
  ImageBuffer* blank = Held(64, 64, [](int, int) { return false; });
  t = CPreviewWnd::MakeThumbnail(blank->bits, 64, 64, 4);
  EXPECT_EQ(qGray(t.pixel(3, 3)), 255);
  ImageFree(blank);
}

TEST(PreviewWindow, ContentRectangle) {
  const int W = 640, H = 480;
  // Blank page: the whole page.
  ImageBuffer* blank = Held(W, H, [](int, int) { return false; });
  EXPECT_EQ(CPreviewWnd::NarrowContent(blank), CRect(0, 0, W - 1, H - 1));
  ImageFree(blank);
  // Print in the middle with a black border of 16 pixels.
  auto ink = [](int x, int y) {
    if (x < 16 || y < 16 || x >= W - 16 || y >= H - 16) return true;
    return x >= 200 && x < 440 && y >= 150 && y < 330 && ((x + y) % 3 == 0);
  };
  ImageBuffer* page = Held(W, H, ink);
  const CRect r = CPreviewWnd::NarrowContent(page);
  // The 16-pixel border must stay outside, while the print, 200 to 440 by 150 to 330, may lose up
  // to 20 pixels at the right and 10 at the top and bottom.
  EXPECT_GE(r.left, 16);
  EXPECT_LE(r.left, 200);
  EXPECT_GE(r.top, 16);
  EXPECT_LE(r.top, 160);
  EXPECT_LE(r.right, W - 16);
  EXPECT_GE(r.right, 420);
  EXPECT_LE(r.bottom, H - 16);
  EXPECT_GE(r.bottom, 320);
  // No held copy: empty and false.
  CPreviewWnd wnd;
  wnd.resize(200, 150);
  // Not empty at first, so the check below shows that the failing call clears it.
  CRect out(1, 1, 2, 2);
  EXPECT_FALSE(wnd.FindContentRect(&out));
  EXPECT_TRUE(out.IsRectEmpty());
  EXPECT_FALSE(wnd.SetHeldImage(nullptr, true));
  ImageBuffer* slot = page;
  ASSERT_TRUE(wnd.SetHeldImage(&slot, true));
  EXPECT_EQ(slot, page);  // not taken
  EXPECT_EQ(wnd.reduction, 4);
  EXPECT_EQ(wnd.thumbWidth, 160);
  EXPECT_TRUE(wnd.bitmapValid);
  EXPECT_TRUE(wnd.FindContentRect(&out));
  EXPECT_FALSE(out.IsRectEmpty());
  EXPECT_LE(out.right, 160);
  ImageFree(page);
}

}  // namespace
}  // namespace cant
