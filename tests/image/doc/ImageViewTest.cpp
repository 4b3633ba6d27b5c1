/*
 * Drives a CImageView on a CImageDoc by calling its mouse, key and command handlers directly, then
 * checks zoom, scroll position, selection, float image and page pixels. Open builds the document
 * and the view; Drag and Key play the user. Drag points are given on the whole zoomed page, and
 * Client turns them into window points by taking off the scroll position. Tests that compare
 * pixels with drag points first go to 100 %, where both use the same numbers. The last test needs
 * no view: it works out the source cell of each zoomed pixel itself and compares it with
 * RenderZoomed.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QApplication>

#include "image/doc/ImageDoc.h"
#include "image/doc/ImageDocTestUtil.h"
#include "image/doc/ImageView.h"
#include "image/doc/WaitStatus.h"

namespace cant {
namespace {

using namespace test;

// A document with one view outside any frame, sized like a window.
class ImageViewTest : public testing::Test {
 protected:
  // The view is sized and joined to the document before OnInitialUpdate, so its first layout
  // already has the window size and the pages. A failed ASSERT leaves only Open, not the calling
  // test, and view_ then stays null.
  void Open(std::vector<ImageBuffer*> pages, QSize size = {800, 600}) {
    for (ImageBuffer* p : pages) {
      // AddPage wants the address of a pointer, so it gets a local one. The fixture keeps no page
      // pointers and frees none of them.
      ImageBuffer* s = p;
      ASSERT_TRUE(doc_.AddPage(&s));
    }
    doc_.SetCurrentPage(0);
    view_ = new CImageView();
    view_->resize(size);
    doc_.AddView(view_);
    view_->OnInitialUpdate();
  }
  // The view leaves the document before it is deleted. doc_ is a member and lives on until after
  // TearDown, so it would otherwise keep a dangling pointer.
  void TearDown() override {
    if (view_) {
      doc_.RemoveView(view_);
      delete view_;
    }
  }
  // With the page scrolled to (500, 700), the view point (800, 900) becomes the window point (300,
  // 200).
  QPoint Client(QPoint view) const {
    const CPoint s = view_->GetScrollPosition();
    return {view.x() - s.x, view.y() - s.y};
  }
  // Plays a press, a move to the halfway point, a move to the end and the release. Client is
  // called afresh for each step, so a scroll during the drag is taken into account.
  void Drag(QPoint from, QPoint to, bool right = false) {
    if (right) view_->OnRButtonDown(Client(from)); else view_->OnLButtonDown(Client(from));
    view_->OnToolMouseMove(right ? Qt::RightButton : Qt::LeftButton, Client(QPoint((from.x() + to.x()) / 2, (from.y() + to.y()) / 2)));
    view_->OnToolMouseMove(right ? Qt::RightButton : Qt::LeftButton, Client(to));
    if (right) view_->OnRButtonUp(Client(to)); else view_->OnLButtonUp(Client(to));
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::KeypadModifier) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    // sendEvent returns after the view has handled the key, so the result can be checked at once
    // and the event may live on the stack.
    QApplication::sendEvent(view_, &e);
  }

  // Declared before doc_, so the scripted dialogs are in place when the document is built and
  // remain until it has been destroyed.
  ScopedImageUi ui_;
  CImageDoc doc_;
  CImageView* view_ = nullptr;
};

TEST_F(ImageViewTest, StartsAtThirtyThreeWithStatusTexts) {
  Open({MakeBilevel(2550, 3300), MakeBilevel(2550, 3300), MakeBilevel(100, 100)});
  EXPECT_EQ(view_->GetZoomStep(), 7);
  EXPECT_EQ(GetImageStatusPane(10), "33%");
  EXPECT_EQ(GetImageStatusPane(2), " Page 1 / 3");
  EXPECT_EQ(GetImageStatusPane(4), "2550x3300");
  // The display size is rounded down: 2550 * 33 / 100 = 841 and 3300 * 33 / 100 = 1089.
  EXPECT_EQ(view_->DisplayImage().size(), QSize(841, 1089));
  doc_.OnNextPage();
  EXPECT_EQ(GetImageStatusPane(2), " Page 2 / 3");
}

TEST_F(ImageViewTest, ZoomStepsAndKeypadLimits) {
  Open({MakeBilevel(300, 200, 300, [](int x, int y) { return x == 0 && y == 0; })});
  // The command ids run parallel to kZoomPercents, so the distance from kZoomFirst is the index of
  // the zoom.
  for (UINT id = imgcmd::kZoomFirst; id <= imgcmd::kZoomLast; ++id) {
    view_->OnCmdMsg(id);
    EXPECT_EQ(view_->ZoomPercent(), CImageView::kZoomPercents[id - imgcmd::kZoomFirst]);
    EXPECT_EQ(GetImageStatusPane(10), std::to_string(view_->ZoomPercent()) + "%");
    // Reductions keep the single black pixel.
    EXPECT_EQ(view_->DisplayImage().pixelIndex(0, 0), 1) << view_->ZoomPercent();
  }
  // The loop ended on the last zoom command, and further plus keys must not go beyond 400 %.
  for (int i = 0; i < 3; ++i) Key(Qt::Key_Plus);
  EXPECT_EQ(view_->ZoomPercent(), 400);
  for (int i = 0; i < 14; ++i) Key(Qt::Key_Minus);
  EXPECT_EQ(view_->ZoomPercent(), 8);
}

TEST_F(ImageViewTest, ZoomToolCentresTheClickedPixel) {
  Open({MakeBilevel(2550, 3300)}, {600, 400});
  doc_.SelectTool(kToolZoom);
  // Image pixel (600, 450) is turned into a view point at the starting zoom. At 50 % it lies at
  // (300, 225), just far enough from the corner for a 600x400 window to centre it.
  const QPoint at(view_->ToView(600), view_->ToView(450));
  view_->OnLButtonDown(Client(at));
  EXPECT_EQ(view_->ZoomPercent(), 50);
  const CPoint s = view_->GetScrollPosition();
  const CRect c = view_->GetClientRect();
  // Scroll position plus half the window is the view point in the middle, turned back into an
  // image pixel.
  const int cx = view_->ToImage(s.x + c.Width() / 2), cy = view_->ToImage(s.y + c.Height() / 2);
  // The tolerance is 2 * 100 / 50 = 4 image pixels, which is two screen pixels at 50 %.
  EXPECT_NEAR(cx, 600, 2 * 100 / 50);
  EXPECT_NEAR(cy, 450, 2 * 100 / 50);
  for (int i = 0; i < 5; ++i) view_->OnLButtonDown(QPoint(10, 10));
  EXPECT_EQ(view_->ZoomPercent(), 400);
  for (int i = 0; i < 15; ++i) view_->OnRButtonDown(QPoint(10, 10));
  // The right button ends at 10 %, while the keypad minus in the test above gets down to 8 %.
  EXPECT_EQ(view_->ZoomPercent(), 10);
}

TEST_F(ImageViewTest, LeftDragLiftsAndLeavesWhiteRightDragCopies) {
  auto ink = [](int x, int y) { return x >= 100 && x < 200 && y >= 100 && y < 200; };
  Open({MakeBilevel(400, 300, 300, ink)});
  view_->OnCmdMsg(imgcmd::kZoomFirst + 9);  // 100 %
  // Holds size and pixels, so the later comparisons notice a change anywhere on the page, not just
  // in the square.
  const std::string before = PixelBytes(doc_.GetCurrentPage());
  // Select, then drag the selection with the right button: the page stays as it was.
  Drag({90, 90}, {211, 211});
  EXPECT_FALSE(view_->tracker.IsEmpty());
  Drag({150, 150}, {250, 160}, true);
  ASSERT_NE(doc_.GetFloatImage(), nullptr);
  EXPECT_EQ(PixelBytes(doc_.GetCurrentPage()), before);
  // Esc drops the floating copy. The page needs no repair, because a right drag never took the
  // pixels out.
  view_->OnCancel();
  EXPECT_EQ(doc_.GetFloatImage(), nullptr);
  EXPECT_EQ(PixelBytes(doc_.GetCurrentPage()), before);

  // With the left button the place turns white; Esc keeps the white, Undo brings it back.
  Drag({90, 90}, {211, 211});
  Drag({150, 150}, {300, 150});
  ASSERT_NE(doc_.GetFloatImage(), nullptr);
  EXPECT_EQ(CountBlack(doc_.GetCurrentPage(), QRect(100, 100, 100, 100)), 0);
  view_->OnCancel();
  EXPECT_EQ(doc_.GetFloatImage(), nullptr);
  EXPECT_EQ(CountBlack(doc_.GetCurrentPage(), QRect(100, 100, 100, 100)), 0);
  doc_.OnUndo();
  EXPECT_EQ(PixelBytes(doc_.GetCurrentPage()), before);

  // Lift, move and drop with a press outside: the square lands 100 pixels to the right.
  Drag({90, 90}, {211, 211});
  Drag({150, 150}, {250, 150});
  // The selection has moved to about 190 to 311, so (20, 280) is outside it and the press puts the
  // float down on the page.
  view_->OnLButtonDown(Client({20, 280}));
  view_->OnLButtonUp(Client({20, 280}));
  EXPECT_EQ(doc_.GetFloatImage(), nullptr);
  EXPECT_EQ(CountBlack(doc_.GetCurrentPage(), QRect(100, 100, 100, 100)), 0);
  // The square covered columns 100 to 199 and was dragged 100 to the right, so it must fill
  // columns 200 to 299 completely, without a gap at its rim.
  EXPECT_EQ(CountBlack(doc_.GetCurrentPage(), QRect(200, 100, 100, 100)), 100 * 100);
}

TEST_F(ImageViewTest, RightPressOnTheEdgeStartsNothing) {
  Open({MakeBilevel(400, 300)});
  view_->OnCmdMsg(imgcmd::kZoomFirst + 9);
  Drag({90, 90}, {211, 211});
  // x = 90 is the left edge of the selection and (5, 5) is outside it. A right drag starts from
  // the inside, as in the copy test above, and these two presses must neither resize nor begin a
  // new selection.
  view_->OnRButtonDown(Client({90, 150}));
  EXPECT_FALSE(view_->tracker.IsDragging());
  view_->OnRButtonDown(Client({5, 5}));
  EXPECT_FALSE(view_->tracker.IsDragging());
}

TEST_F(ImageViewTest, NarrowSelectionsResizeAndSelectionsStopAtThePage) {
  Open({MakeBilevel(400, 300)});
  view_->OnCmdMsg(imgcmd::kZoomFirst + 9);
  Drag({100, 100}, {106, 200});
  // The selection is 6 pixels wide, so x = 103 is three pixels from both edges. Such a press must
  // not get mode 1 and must lift nothing.
  view_->OnLButtonDown(Client({103, 150}));
  EXPECT_NE(view_->tracker.mode, 1);
  EXPECT_EQ(doc_.GetFloatImage(), nullptr);
  view_->OnLButtonUp(Client({103, 150}));
  // The selection frame may go one pixel beyond the page on each side: on a 400x300 page it stops
  // at 401 and 301, and at -1 on the left and top.
  Drag({300, 200}, {900, 900});
  EXPECT_EQ(view_->tracker.right, 401);
  EXPECT_EQ(view_->tracker.bottom, 301);
  Drag({50, 50}, {-100, -100});
  EXPECT_EQ(view_->tracker.left, -1);
  EXPECT_EQ(view_->tracker.top, -1);
}

TEST_F(ImageViewTest, PasteLandsAtTheVisibleTopLeftAndIsComposedOnThePress) {
  Open({MakeBilevel(2000, 2000)}, {400, 300});
  view_->OnCmdMsg(imgcmd::kZoomFirst + 9);
  view_->ScrollToPosition(500, 700);
  QImage clip(20, 10, QImage::Format_Mono);
  // Index 1 is black here, so fill(1) makes all 20 * 10 = 200 pixels black.
  clip.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  clip.fill(1);
  QGuiApplication::clipboard()->setImage(clip);
  view_->OnPaste();
  ASSERT_NE(doc_.GetFloatImage(), nullptr);
  // The frame lies one pixel outside the pasted picture. At (500, 700) with 20x10 pixels that
  // gives 500 - 1, 700 - 1, 520 + 1 and 710 + 1.
  EXPECT_EQ(view_->tracker.left, 499);
  EXPECT_EQ(view_->tracker.top, 699);
  EXPECT_EQ(view_->tracker.right, 521);
  EXPECT_EQ(view_->tracker.bottom, 711);
  // Until a press outside the selection the picture only floats, and the page below it is still
  // white.
  EXPECT_EQ(CountBlack(doc_.GetCurrentPage(), QRect(500, 700, 20, 10)), 0);
  view_->OnLButtonDown(Client({800, 900}));
  view_->OnLButtonUp(Client({800, 900}));
  EXPECT_EQ(doc_.GetFloatImage(), nullptr);
  EXPECT_EQ(CountBlack(doc_.GetCurrentPage(), QRect(500, 700, 20, 10)), 200);
  // The larger rectangle must hold the same 200 black pixels, which shows that nothing landed
  // beside the intended place.
  EXPECT_EQ(CountBlack(doc_.GetCurrentPage(), QRect(490, 690, 40, 30)), 200);
}

TEST_F(ImageViewTest, GreyFloatOnABilevelPageShowsThresholded) {
  Open({MakeBilevel(200, 200)});
  view_->OnCmdMsg(imgcmd::kZoomFirst + 9);
  doc_.SetFloatImage(MakeGrey(40, 20, 300, [](int x, int) { return x < 20 ? 20 : 235; }));
  // The frame is set by hand around a 40x20 float at (10, 10), again one pixel outside it: 9, 9,
  // 51 and 31.
  view_->tracker.left = 9;
  view_->tracker.top = 9;
  view_->tracker.right = 51;
  view_->tracker.bottom = 31;
  doc_.RedrawViews();
  EXPECT_TRUE(view_->floatShownBilevel);
  ASSERT_EQ(view_->FloatBitmap().format(), QImage::Format_Mono);
  // Column 5 is in the dark half (20) and shows as black, index 1; column 30 is in the light half
  // (235) and shows as white, index 0.
  EXPECT_EQ(view_->FloatBitmap().pixelIndex(5, 5), 1);
  EXPECT_EQ(view_->FloatBitmap().pixelIndex(30, 5), 0);
}

TEST_F(ImageViewTest, LineAndBrushChangeOnlyPixelsNearTheirPath) {
  Open({MakeBilevel(300, 200)});
  view_->OnCmdMsg(imgcmd::kZoomFirst + 9);
  doc_.OnCmdMsg(imgcmd::kLineWidthFirst + 4);  // 5
  doc_.SelectTool(kToolLine);
  Drag({20, 50}, {280, 50});
  const ImageBuffer* p = doc_.GetCurrentPage();
  // A 5-pixel line at y = 50 covers about rows 48 to 52. Rows 0 to 44 and 56 to 199 must stay
  // white, which leaves three rows on either side for the shape of the pen.
  EXPECT_EQ(CountBlack(p, QRect(0, 0, 300, 45)), 0);
  EXPECT_EQ(CountBlack(p, QRect(0, 56, 300, 144)), 0);
  EXPECT_GT(CountBlack(p, QRect(30, 48, 240, 5)), 240 * 5 - 10);
  EXPECT_TRUE(doc_.HasUndo());
  doc_.SelectTool(kToolBrush);
  view_->OnLButtonDown(Client({50, 120}));
  view_->OnToolMouseMove(Qt::LeftButton, Client({100, 150}));
  view_->OnToolMouseMove(Qt::LeftButton, Client({150, 120}));
  // The press and the two moves each add a point; the release draws the stroke and empties the
  // list.
  EXPECT_EQ(view_->strokePoints.size(), 3u);
  view_->OnLButtonUp(Client({150, 120}));
  EXPECT_TRUE(view_->strokePoints.empty());
  // The page pointer is fetched again after the stroke, and the two checks below use the new one.
  EXPECT_EQ(CountBlack(p = doc_.GetCurrentPage(), QRect(0, 60, 300, 55)), 0);
  EXPECT_EQ(CountBlack(p, QRect(0, 156, 300, 44)), 0);
  // Looks around the turning point (100, 150), so a stroke that cut straight from the first point
  // to the last would fail.
  EXPECT_GT(CountBlack(p, QRect(95, 145, 10, 8)), 20);
}

TEST_F(ImageViewTest, SelectAllCropAndDelete) {
  Open({MakeBilevel(300, 200, 300, [](int, int) { return true; })});
  view_->OnCmdMsg(imgcmd::kZoomFirst + 9);
  // Another tool is chosen first, so the test sees that Select All switches back to the selection
  // tool.
  doc_.SelectTool(kToolLine);
  view_->OnSelectAll();
  EXPECT_EQ(doc_.GetTool(), kToolSelection);
  // Select All puts the right edge at the page width itself, not one beyond it as a drag past the
  // border does.
  EXPECT_EQ(view_->tracker.right, 300);
  view_->OnCancel();
  EXPECT_TRUE(view_->tracker.IsEmpty());
  Drag({100, 50}, {201, 151});
  view_->OnDelete();
  // Only the inside of the frame is checked, columns 101 to 199 and rows 51 to 149, so the border
  // pixels are left open.
  EXPECT_EQ(CountBlack(doc_.GetCurrentPage(), QRect(101, 51, 99, 99)), 0);
  EXPECT_EQ(CountBlack(doc_.GetCurrentPage(), QRect(0, 0, 100, 200)), 100 * 200);
  doc_.OnUndo();
  Drag({100, 50}, {201, 151});
  view_->OnCrop();
  // The cropped size is the difference of the frame edges: 201 - 100 = 101 and 151 - 50 = 101.
  EXPECT_EQ(ImageGetWidth(doc_.GetCurrentPage()), 101);
  EXPECT_EQ(ImageGetHeight(doc_.GetCurrentPage()), 101);
}

TEST_F(ImageViewTest, PaintShowsThePageOnTheWorkspace) {
  Open({MakeBilevel(200, 100, 300, [](int x, int) { return x < 100; })}, {400, 300});
  view_->OnCmdMsg(imgcmd::kZoomFirst + 9);
  const QImage shot = view_->GrabClient();
  EXPECT_EQ(qGray(shot.pixel(50, 50)), 0);
  EXPECT_EQ(qGray(shot.pixel(150, 50)), 255);
  // The page is 200x100 in a 400x300 window, so (300, 200) lies beside it and shows the workspace
  // colour.
  EXPECT_EQ(shot.pixel(300, 200), view_->palette().color(QPalette::Dark).rgb());
}

}  // namespace
}  // namespace cant

namespace cant {
namespace {

using namespace test;

// Every zoom and part: a target pixel shows its source cell; reductions keep the darkest
// pixel of the cell (black on 1-bit pages).
TEST(ImageViewRender, ZoomedPixelsComeFromTheirCells) {
  auto ink = [](int x, int y) { return (x * 7 + y * 13) % 11 == 0 || x == 36; };
  ImageBuffer* bw = MakeBilevel(37, 29, 300, ink);
  ImageBuffer* grey = MakeGrey(37, 29, 300, [](int x, int y) { return (x * 31 + y * 17) % 256; });
  for (int pct : CImageView::kZoomPercents) {
    // Sizes are rounded down: at 33 % the 37x29 page becomes 12x9.
    const int vw = 37 * pct / 100, vh = 29 * pct / 100;
    for (QRect part : {QRect(0, 0, vw, vh), QRect(vw / 3, vh / 4, vw - vw / 3, vh / 2 + 1), QRect(16, 3, vw - 16, vh - 3)}) {
      // Parts are cut to the zoomed page, and one with nothing left at a small zoom is skipped.
      part = part.intersected(QRect(0, 0, vw, vh));
      if (part.isEmpty()) continue;
      SCOPED_TRACE(std::to_string(pct) + "% part " + std::to_string(part.left()) + "," + std::to_string(part.top()));
      const QImage a = CImageView::RenderZoomed(bw, pct, part);
      const QImage b = CImageView::RenderZoomed(grey, pct, part);
      ASSERT_EQ(a.size(), part.size());
      ASSERT_EQ(b.size(), part.size());
      for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x) {
          const int tx = part.left() + x, ty = part.top() + y;
          // A target pixel covers the source from its own start to the start of the next one. At
          // 33 %, tx = 1 covers columns 3 to 5 (100 / 33 = 3, 200 / 33 = 6).
          const int x0 = tx * 100 / pct, y0 = ty * 100 / pct;
          // When enlarging, both ends can fall on the same column, so at least one is kept: at 400
          // %, tx = 5 gives 500 / 400 = 1 and 600 / 400 = 1, widened to column 1 alone.
          const int x1 = std::min(37, std::max(x0 + 1, (tx + 1) * 100 / pct));
          const int y1 = std::min(29, std::max(y0 + 1, (ty + 1) * 100 / pct));
          bool black = false;
          int darkest = 255;
          for (int sy = y0; sy < y1; ++sy)
            for (int sx = x0; sx < x1; ++sx) {
              black = black || ink(sx, sy);
              darkest = std::min(darkest, GreyAt(grey, sx, sy));
            }
          ASSERT_EQ(a.pixelIndex(x, y), black ? 1 : 0) << x << "," << y;
          ASSERT_EQ(qGray(b.pixel(x, y)), darkest) << x << "," << y;
        }
    }
  }
  ImageFree(bw);
  ImageFree(grey);
}

}  // namespace
}  // namespace cant
