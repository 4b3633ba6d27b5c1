/*
 * Checks CImageDoc, a document made of scanned pages, from adding and editing pages through to
 * saving and reopening them. Pages are drawn by small functions of (x, y), handed to the document
 * by Fill, changed through its handlers or commands, and then compared by pixels and size.
 * ScopedImageUi answers the dialogs: a test queues its answers before the command runs and
 * afterwards reads what was shown, so that order matters. The file tests write into a temporary
 * folder and read the result back through another document, as raw bytes or through libtiff.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <unistd.h>

#include "base/StringTable.h"
#include <cmath>
#include <filesystem>

#include "image/ImageProc.h"
#include "image/doc/ImageDoc.h"
#include "image/ImageTestUtil.h"
#include "image/doc/ImageDocTestUtil.h"
#include "support/TestEnv.h"

namespace cant {
namespace {

namespace fs = std::filesystem;
using namespace test;

// A document of the given pages (taken over).
void Fill(CImageDoc& doc, std::vector<ImageBuffer*> pages) {
  // AddPage takes the address of a pointer and clears it when it accepts the page, so a local copy
  // is passed. A failed ASSERT leaves only this function; the calling test carries on.
  for (ImageBuffer* p : pages) {
    ImageBuffer* slot = p;
    ASSERT_TRUE(doc.AddPage(&slot));
  }
  // Every test starts on the first page, whatever adding did to the current page.
  doc.SetCurrentPage(0);
}

// Ink in the top-left corner only: where it goes shows the turn.
bool Corner(int x, int y) { return x < 10 && y < 5; }

// AddPage accepts 32 pages and refuses the next. An accepted page belongs to the document, shown
// by the cleared pointer; a refused one still belongs to the caller, who has to free it. A null
// page and a null slot are refused without counting as pages, and the valid indexes run from 0 to
// 31.
TEST(ImageDocPages, ScanBatchesKeepThirtyTwoPages) {
  CImageDoc doc;
  for (int i = 0; i < 32; ++i) {
    ImageBuffer* p = MakeBilevel(16, 16);
    ASSERT_TRUE(doc.AddPage(&p));
    EXPECT_EQ(p, nullptr);
  }
  ImageBuffer* extra = MakeBilevel(16, 16);
  EXPECT_FALSE(doc.AddPage(&extra));
  ImageFree(extra);
  ImageBuffer* none = nullptr;
  EXPECT_FALSE(doc.AddPage(&none));
  EXPECT_FALSE(doc.AddPage(nullptr));
  EXPECT_EQ(doc.GetPageCount(), 32);
  EXPECT_FALSE(doc.SetCurrentPage(32));
  EXPECT_FALSE(doc.SetCurrentPage(-1));
  EXPECT_TRUE(doc.SetCurrentPage(31));
}

// Pages of 1 and 8 bits hold their pixels differently, so the same drawing is turned in both
// depths and compared pixel by pixel. A fault in one of them would show up as a difference at a
// named position.
TEST(ImageDocEdits, RotateLeftTurnsBilevelAndGreyPagesTheSameWay) {
  ScopedImageUi ui;
  CImageDoc bw, grey;
  Fill(bw, {MakeBilevel(40, 20, 300, Corner)});
  Fill(grey, {MakeGrey(40, 20, 300, [](int x, int y) { return Corner(x, y) ? 0 : 255; })});
  bw.OnRotateLeft();
  grey.OnRotateLeft();
  const ImageBuffer* a = bw.GetCurrentPage();
  const ImageBuffer* b = grey.GetCurrentPage();
  // A quarter turn swaps the sides: 40 x 20 becomes 20 x 40. ASSERT is used because the pixel
  // loops below rely on these sizes.
  ASSERT_EQ(ImageGetWidth(a), 20);
  ASSERT_EQ(ImageGetHeight(a), 40);
  ASSERT_EQ(ImageGetWidth(b), 20);
  ASSERT_EQ(ImageGetHeight(b), 40);
  // A quarter turn to the left takes the top-left corner to the bottom-left.
  EXPECT_TRUE(PixelBlack(a, 1, 38));
  // A left turn moves (x, y) to (y, 39 - x). So (1, 38) comes from (1, 1), which is ink, and (1,
  // 1) comes from (38, 1), which is paper.
  EXPECT_FALSE(PixelBlack(a, 1, 1));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(PixelBlack(a, x, y), PixelBlack(b, x, y)) << x << "," << y;
  // The right turn cancels the left one, so the ink is back at the top left. The page still counts
  // as modified although its picture is the same as at the start.
  bw.OnRotateRight();
  EXPECT_TRUE(PixelBlack(bw.GetCurrentPage(), 1, 1));
  EXPECT_TRUE(bw.IsModified());
}

// The angle is cut to whole degrees before the page is turned: 12.9 must give the same bytes as a
// direct RotatePage(12), where rounding would give 13.
TEST(ImageDocEdits, RotateAnyTruncatesTheTypedAngle) {
  ScopedImageUi ui;
  auto make = [] { return MakeBilevel(200, 120, 300, [](int x, int y) { return y > 50 && y < 60 && x > 20 && x < 180; }); };
  CImageDoc doc, ref;
  Fill(doc, {make()});
  Fill(ref, {make()});
  ui.ui.rotateAngle = 12.9;
  ui.ui.rotateMode = 1;
  doc.OnRotateAny();
  EXPECT_EQ(ui.ui.rotateShown, 1);
  ref.RotatePage(12, true, true);
  EXPECT_EQ(PixelBytes(doc.GetCurrentPage()), PixelBytes(ref.GetCurrentPage()));

  // Angles that truncate to 0 change nothing and take no snapshot; huge ones are limited.
  for (double angle : {0.7, -0.9}) {
    // Both angles are cut towards zero. Rounding down would turn -0.9 into -1 and rounding to
    // nearest would turn 0.7 into 1, and either would change the page. Each angle gets a new
    // document, so an undo snapshot can only come from its own call.
    CImageDoc d;
    Fill(d, {make()});
    const std::string before = PixelBytes(d.GetCurrentPage());
    ui.ui.rotateAngle = angle;
    d.OnRotateAny();
    EXPECT_EQ(PixelBytes(d.GetCurrentPage()), before);
    EXPECT_FALSE(d.HasUndo());
    EXPECT_FALSE(d.IsModified());
  }
  CImageDoc big;
  Fill(big, {make()});
  // This value is far beyond a 32-bit int, so it has to be limited as well as truncated. The page
  // keeping its width of 200 shows that the limit amounts to a full turn.
  ui.ui.rotateAngle = 1e12;
  big.OnRotateAny();
  EXPECT_EQ(ImageGetWidth(big.GetCurrentPage()), 200);  // 360: a full turn
  // Cancel does nothing.
  ui.ui.rotateOk = false;
  CImageDoc c;
  Fill(c, {make()});
  c.OnRotateAny();
  EXPECT_FALSE(c.HasUndo());
}

// With false as its second argument RotatePage keeps the page's size and cuts off what turns out
// of it. The pixels lost that way cannot be had by turning back, so undo has to restore a stored
// copy.
TEST(ImageDocEdits, ClippedGreyRotationKeepsTheSizeAndUndoRestoresIt) {
  ScopedImageUi ui;
  CImageDoc doc;
  // The grey value changes from each pixel to the next, so a shifted or misread row changes the
  // bytes.
  Fill(doc, {MakeGrey(301, 200, 300, [](int x, int y) { return (x * 7 + y * 3) % 256; })});
  const std::string before = PixelBytes(doc.GetCurrentPage());
  ASSERT_TRUE(doc.RotatePage(30, false, true));
  EXPECT_EQ(ImageGetWidth(doc.GetCurrentPage()), 301);
  EXPECT_EQ(ImageGetHeight(doc.GetCurrentPage()), 200);
  // Without this check the undo test below would also pass if the rotation had done nothing.
  EXPECT_NE(PixelBytes(doc.GetCurrentPage()), before);
  doc.OnUndo();
  EXPECT_EQ(PixelBytes(doc.GetCurrentPage()), before);
  // The 1-bit clipped rotation keeps its size too.
  CImageDoc bw;
  Fill(bw, {MakeBilevel(300, 200, 300, Corner)});
  ASSERT_TRUE(bw.RotatePage(30, false, true));
  EXPECT_EQ(ImageGetWidth(bw.GetCurrentPage()), 300);
  EXPECT_EQ(ImageGetHeight(bw.GetCurrentPage()), 200);
}

// The user draws a line along something that should be level, and the page is turned by that
// line's slope. The result must equal, byte for byte, what the rotation routine gives for the same
// angle.
TEST(ImageDocEdits, DeskewRotatesByTheLinesSlopeEitherWay) {
  ScopedImageUi ui;
  auto make = [] {
    // A bar three pixels thick that falls one row every ten columns, the same slope as the lines
    // drawn below.
    return MakeBilevel(400, 300, 300, [](int x, int y) { return std::abs(y - (150 + (x - 200) / 10)) < 2; });
  };
  // The expected page: the rotation routine at 360 - atan(20 / 200) degrees.
  ImageBuffer* expected = make();
  // The line falls 20 rows over 200 columns: atan(0.1) is 5.71 degrees, and 360 - 5.71 = 354.29.
  const double e = 360.0 - std::atan(20.0 / 200.0) * 180.0 / M_PI;
  EXPECT_NEAR(e, 354.29, 0.005);
  // The page is inverted before the rotation and back after it, so whatever the routine puts in
  // the uncovered corners comes out inverted too. Leaving out either step would change the bytes
  // compared below.
  ImageInvert(expected);
  ImageShearRotate(expected, e, 1);
  ImageInvert(expected);
  struct Case {
    int sx, sy, ex, ey;
  };
  // The second case draws the same line from its other end. Both differences change sign, -20 over
  // -200, so the slope and the result stay the same.
  for (Case c : {Case{100, 200, 300, 220}, Case{300, 220, 100, 200}}) {
    CImageDoc doc;
    Fill(doc, {make()});
    EXPECT_TRUE(doc.DeskewFromLine(c.sx, c.sy, c.ex, c.ey));
    EXPECT_EQ(PixelBytes(doc.GetCurrentPage()), PixelBytes(expected));
    EXPECT_TRUE(doc.HasUndo());
  }
  ImageFree(expected);
  // A level line leaves nothing to correct, and an upright one has no width to divide by. Both are
  // refused before a snapshot is taken, so the page and the undo state stay as they were.
  for (Case c : {Case{100, 200, 300, 200}, Case{100, 200, 100, 300}}) {
    CImageDoc doc;
    Fill(doc, {make()});
    const std::string before = PixelBytes(doc.GetCurrentPage());
    EXPECT_FALSE(doc.DeskewFromLine(c.sx, c.sy, c.ex, c.ey));
    EXPECT_EQ(PixelBytes(doc.GetCurrentPage()), before);
    EXPECT_FALSE(doc.HasUndo());
  }
}

// The widths 10, 20 and 30 tell the pages apart, so the current page can be checked by its width
// as well as by its index.
TEST(ImageDocEdits, DeletingPages) {
  auto three = [](CImageDoc& d) {
    Fill(d, {MakeBilevel(10, 10), MakeBilevel(20, 10), MakeBilevel(30, 10)});
  };
  {
    CImageDoc d;
    three(d);
    // Deleting the last page makes the first one current, index 0, and not the neighbour at index
    // 1.
    d.SetCurrentPage(2);
    d.OnDeletePage();
    EXPECT_EQ(d.GetPageCount(), 2);
    EXPECT_EQ(d.GetCurrentPageIndex(), 0);
    EXPECT_EQ(ImageGetWidth(d.GetCurrentPage()), 10);
    EXPECT_TRUE(d.IsModified());
  }
  {
    CImageDoc d;
    three(d);
    // After a deletion in the middle the index stays at 1, where the former third page, 30 wide,
    // has moved up.
    d.SetCurrentPage(1);
    d.OnDeletePage();
    EXPECT_EQ(d.GetCurrentPageIndex(), 1);
    EXPECT_EQ(ImageGetWidth(d.GetCurrentPage()), 30);
  }
  {
    CImageDoc d;
    Fill(d, {MakeBilevel(10, 10)});
    // A document keeps at least one page. The command is disabled, and the handler checks for
    // itself too: called directly, it leaves the page in place.
    CCmdUI ui(imgcmd::kDeletePage);
    d.OnUpdateCmdMsg(ui);
    EXPECT_FALSE(ui.IsEnabled());
    d.OnDeletePage();
    EXPECT_EQ(d.GetPageCount(), 1);
  }
}

// An edit keeps one earlier state. Undo uses it up and leaves a state for redo, and redo makes
// undo possible again, so the two can alternate. The snapshots count only for the page they were
// taken from.
TEST(ImageDocEdits, OneLevelOfUndoAndRedo) {
  ScopedImageUi ui;
  CImageDoc d;
  Fill(d, {MakeBilevel(40, 20, 300, Corner), MakeBilevel(40, 20)});
  const std::string original = PixelBytes(d.GetCurrentPage());
  d.OnInvert();
  const std::string inverted = PixelBytes(d.GetCurrentPage());
  ASSERT_NE(inverted, original);
  d.OnUndo();
  EXPECT_EQ(PixelBytes(d.GetCurrentPage()), original);
  EXPECT_FALSE(d.HasUndo());
  d.OnUndo();  // nothing left
  EXPECT_EQ(PixelBytes(d.GetCurrentPage()), original);
  d.OnRedo();
  EXPECT_EQ(PixelBytes(d.GetCurrentPage()), inverted);
  EXPECT_FALSE(d.HasRedo());
  d.OnUndo();
  ASSERT_TRUE(d.HasRedo());
  // Another page: neither snapshot belongs to it.
  d.OnNextPage();
  // On the other page both snapshots are out of reach. Applying one here would put the first
  // page's picture in place of the second, which is why OnRedo is also called directly below and
  // must change nothing.
  EXPECT_FALSE(d.HasUndo());
  EXPECT_FALSE(d.HasRedo());
  const std::string second = PixelBytes(d.GetCurrentPage());
  d.OnRedo();
  EXPECT_EQ(PixelBytes(d.GetCurrentPage()), second);
  // The second of two pages is the last, so only going back is offered.
  CCmdUI next(imgcmd::kNextPage), prev(imgcmd::kPrevPage);
  d.OnUpdateCmdMsg(next);
  d.OnUpdateCmdMsg(prev);
  EXPECT_FALSE(next.IsEnabled());
  EXPECT_TRUE(prev.IsEnabled());
}

// What a page is, for comparing: size, resolution and pixels.
std::string PageState(const ImageBuffer* page) {
  // Gives, for example, "40x20@300/200:" followed by the pixels, so one string comparison covers
  // all of them.
  return std::to_string(ImageGetWidth(page)) + "x" + std::to_string(ImageGetHeight(page)) + "@" +
         std::to_string(ImageGetXDpi(page)) + "/" + std::to_string(ImageGetYDpi(page)) + ":" + PixelBytes(page);
}

// Runs each edit through the same round trip: state before, edit, undo to the first state, redo to
// the second. A new kind of page edit can be covered by adding a row to the table.
TEST(ImageDocEdits, EveryPageEditIsUndoneAndRedone) {
  struct Case {
    const char* name;
    bool grey;
    std::function<void(CImageDoc&)> edit;
  };
  // The turns are listed for both depths and one is also sent as a command, so the handler and the
  // command route are both covered.
  const Case cases[] = {
      {"invert", false, [](CImageDoc& d) { d.OnInvert(); }},
      {"rotate left", false, [](CImageDoc& d) { d.OnRotateLeft(); }},
      {"rotate right", false, [](CImageDoc& d) { d.OnRotateRight(); }},
      {"rotate left, grey", true, [](CImageDoc& d) { d.OnRotateLeft(); }},
      {"rotate right, grey", true, [](CImageDoc& d) { d.OnRotateRight(); }},
      {"rotate left by command", false, [](CImageDoc& d) { d.OnCmdMsg(imgcmd::kRotateLeft); }},
      {"rotate 30 clipped", false, [](CImageDoc& d) { d.RotatePage(30, false, true); }},
      {"crop", false, [](CImageDoc& d) { d.Crop(2, 1, 30, 15, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedImageUi ui;
    CImageDoc d;
    ImageBuffer* page = c.grey ? MakeGrey(40, 20, 300, [](int x, int y) { return (x * 5 + y * 3) & 255; })
                               : MakeBilevel(40, 20, 300, Corner);
    // The vertical resolution is set apart from the 300 given to the page makers. An undo that
    // brought back the pixels but lost or swapped the resolutions would then be noticed.
    ImageSetYDpi(page, 200);
    Fill(d, {page});
    const std::string before = PageState(d.GetCurrentPage());
    c.edit(d);
    const std::string after = PageState(d.GetCurrentPage());
    // The edit must have a visible effect, or the undo and redo checks would prove nothing.
    ASSERT_NE(after, before);
    CCmdUI undo(imgcmd::kUndo);
    d.OnUpdateCmdMsg(undo);
    EXPECT_TRUE(undo.IsEnabled());
    d.OnCmdMsg(imgcmd::kUndo);
    EXPECT_EQ(PageState(d.GetCurrentPage()), before);
    d.OnCmdMsg(imgcmd::kRedo);
    EXPECT_EQ(PageState(d.GetCurrentPage()), after);
  }
}

// Deskew and zoom are tools for a moment: an edit or a choice of line width ends them, and another
// tool takes over.
TEST(ImageDocEdits, TemporaryToolsFallBackAfterEdits) {
  ScopedImageUi ui;
  CImageDoc d;
  Fill(d, {MakeBilevel(40, 20)});
  d.SelectTool(kToolDeskew);
  d.OnRotateLeft();
  EXPECT_EQ(d.GetTool(), kToolSelection);
  // Zoom gives way to the brush, although the selection tool was active just before it; the tool
  // in use earlier is not what comes back.
  d.SelectTool(kToolZoom);
  d.OnRotateLeft();
  EXPECT_EQ(d.GetTool(), kToolBrush);
  d.SelectTool(kToolZoom);
  // The width is the command's distance from the first one plus 1: first + 4 gives 5 pixels, and
  // the last command gives 50.
  d.OnCmdMsg(imgcmd::kLineWidthFirst + 4);
  EXPECT_EQ(d.GetLineWidth(), 5);
  EXPECT_EQ(d.GetTool(), kToolBrush);
  d.OnCmdMsg(imgcmd::kLineWidthLast);
  EXPECT_EQ(d.GetLineWidth(), 50);
  d.OnCmdMsg(imgcmd::kPenToggle);
  EXPECT_EQ(d.GetPenColor(), 0xFFFFFFu);
  // The pen is white at this point, so this shows the command really setting black.
  d.OnCmdMsg(imgcmd::kPenBlack);
  EXPECT_EQ(d.GetPenColor(), 0u);
}

// ---- black and white ----

ImageBuffer* HalfGrey() { return MakeGrey(200, 100, 300, [](int x, int) { return x < 100 ? 30 : 220; }); }

// A preview closes the dialog, shows the page converted at the chosen level and opens the dialog
// again. Three previews and a cancel make four openings, and the cancel must bring back the grey
// page with no undo step and no modified mark.
TEST(ImageDocBlackWhite, PreviewThenCancelLeavesThePageAsItWas) {
  ScopedImageUi ui;
  CImageDoc d;
  Fill(d, {HalfGrey()});
  const std::string before = PixelBytes(d.GetCurrentPage());
  // The levels 100, 101 and 102 differ so that the last opening can be matched to the last
  // preview.
  for (int i = 0; i < 3; ++i) ui.ui.thresholds.push_back({kIdPreview, 100 + i});
  ui.ui.thresholds.push_back({fw::IDCANCEL, -1});
  d.OnConvertToBw();
  ASSERT_EQ(ui.ui.thresholdShown.size(), 4u);
  EXPECT_EQ(ui.ui.thresholdShown[0].threshold, 50);
  // 50 is a little over 19.5 percent of the grey range, so the text drops the fraction and does
  // not round to 20.
  EXPECT_EQ(CThresholdDlg::PercentText(ui.ui.thresholdShown[0].threshold), "19%");
  EXPECT_FALSE(ui.ui.thresholdShown[0].showExplanation);
  // With a single page there is no choice to offer; the test with three pages below expects the
  // box to be shown.
  EXPECT_FALSE(ui.ui.thresholdShown[0].showApplyToAll);
  EXPECT_TRUE(ui.ui.thresholdShown[0].placement.isNull());
  // After a preview the dialog opens where it was and at the chosen level.
  EXPECT_EQ(ui.ui.thresholdShown[1].placement, QRect(10, 20, 300, 200));
  // The fourth opening carries the level of the third preview, 100 + 2.
  EXPECT_EQ(ui.ui.thresholdShown[3].threshold, 102);
  EXPECT_EQ(PixelBytes(d.GetCurrentPage()), before);
  EXPECT_FALSE(d.HasUndo());
  EXPECT_FALSE(d.IsModified());
}

// The left half of the page has grey 30 and the right half 220, so any level between them makes
// the left black and the right white. The samples at x = 10 and x = 150 lie well inside each half.
TEST(ImageDocBlackWhite, OkConvertsAndUndoGivesTheGreyPageBack) {
  ScopedImageUi ui;
  CImageDoc d;
  Fill(d, {HalfGrey()});
  const std::string grey = PixelBytes(d.GetCurrentPage());
  ui.ui.thresholds.push_back({fw::IDOK, -1});
  d.OnConvertToBw();
  const ImageBuffer* p = d.GetCurrentPage();
  ASSERT_EQ(ImageGetBitCount(p), 1);
  EXPECT_TRUE(PixelBlack(p, 10, 10));
  EXPECT_FALSE(PixelBlack(p, 150, 10));
  EXPECT_TRUE(d.IsModified());
  // A page that already has 1 bit cannot be converted again, so the command is off.
  CCmdUI conv(imgcmd::kConvertBw);
  d.OnUpdateCmdMsg(conv);
  EXPECT_FALSE(conv.IsEnabled());
  // Conversion throws away the grey values, so undo must restore the stored 8-bit page and not
  // compute it back.
  d.OnUndo();
  EXPECT_EQ(PixelBytes(d.GetCurrentPage()), grey);
}

// The third value of the queued answer is the apply-to-all box. One dialog serves the whole
// document, the page that already has 1 bit is left byte for byte as it was, and the first page is
// still current afterwards.
TEST(ImageDocBlackWhite, ApplyToAllConvertsOnlyGreyPages) {
  ScopedImageUi ui;
  CImageDoc d;
  Fill(d, {HalfGrey(), MakeBilevel(50, 50, 300, Corner), HalfGrey()});
  const std::string bilevel = PixelBytes(d.GetPage(1));
  ui.ui.thresholds.push_back({fw::IDOK, -1, true});
  d.OnConvertToBw();
  ASSERT_EQ(ui.ui.thresholdShown.size(), 1u);
  EXPECT_TRUE(ui.ui.thresholdShown[0].showApplyToAll);
  EXPECT_TRUE(d.AreAllPagesBilevel());
  EXPECT_EQ(PixelBytes(d.GetPage(1)), bilevel);
  EXPECT_EQ(d.GetCurrentPageIndex(), 0);
  // Unchecked: only the current page.
  CImageDoc e;
  Fill(e, {HalfGrey(), HalfGrey()});
  ui.ui.thresholds.push_back({fw::IDOK, -1, false});
  e.OnConvertToBw();
  EXPECT_EQ(ImageGetBitCount(e.GetPage(0)), 1);
  EXPECT_EQ(ImageGetBitCount(e.GetPage(1)), 8);
}

// ---- drawing passes ----

TEST(ImageDocDrawing, TheBitmapPassChangesOnlyWhatIsDrawn) {
  for (bool bilevel : {true, false}) {
    CImageDoc d;
    // Ink scattered over the page makes a pixel changed by the round trip through the painter show
    // up anywhere, not only next to the stroke.
    auto ink = [](int x, int y) { return (x * 13 + y * 7) % 5 == 0; };
    Fill(d, {bilevel ? MakeBilevel(120, 80, 300, ink)
                     : MakeGrey(120, 80, 300, [&](int x, int y) { return (x * 3 + y * 11) % 256; })});
    // A separate copy is needed because drawing changes the document's own page; the test frees it
    // at the end of each pass.
    ImageBuffer* before = ImageNew();
    ImageCopy(before, d.GetCurrentPage());
    ASSERT_TRUE(d.DrawOnPage(d.GetCurrentPageSlot(), QRect(0, 0, 120, 80), [](QPainter& p) {
      p.setPen(QPen(Qt::black, 5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(20, 40, 100, 40);
    }));
    const ImageBuffer* after = d.GetCurrentPage();
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 120; ++x) {
        // A pen 5 wide with round ends reaches 2.5 pixels beyond the line from (20, 40) to (100,
        // 40). The box of 3 pixels on each side leaves room for how the edge is rasterised;
        // outside it nothing may change.
        const bool near = x >= 17 && x <= 103 && y >= 37 && y <= 43;
        if (near) continue;
        if (bilevel) ASSERT_EQ(PixelBlack(after, x, y), PixelBlack(before, x, y)) << x << "," << y;
        else ASSERT_EQ(GreyAt(after, x, y), GreyAt(before, x, y)) << x << "," << y;
      }
    EXPECT_TRUE(PixelBlack(after, 60, 40));
    // Two rows off the centre shows the stroke's thickness. On the 1-bit page this pixel was white
    // before, since 60 * 13 + 42 * 7 = 1074 leaves 4 when divided by 5.
    EXPECT_TRUE(PixelBlack(after, 60, 42));
    ImageFree(before);
  }
}

// With kRopAnd a pixel ends up black if the page or the float is black there; in opaque mode the
// float replaces what lies under it.
TEST(ImageDocDrawing, TransparentCompositionKeepsBlackOfBoth) {
  CImageDoc d;
  Fill(d, {MakeBilevel(64, 32, 300, [](int x, int) { return x < 16; })});
  d.OnCmdMsg(imgcmd::kTransparent);
  ASSERT_EQ(d.GetPasteRop(), kRopAnd);
  // Placed at (8, 4), the float covers columns 8 to 39 and rows 4 to 11 of the page. Its black
  // half begins at its column 16, which is page column 24.
  ImageBuffer* f = MakeBilevel(32, 8, 300, [](int x, int) { return x >= 16; });
  ASSERT_TRUE(d.ComposeFloat(f, 8, 4));
  const ImageBuffer* p = d.GetCurrentPage();
  EXPECT_TRUE(PixelBlack(p, 10, 5));   // page black, float white
  EXPECT_TRUE(PixelBlack(p, 30, 5));   // float black
  EXPECT_FALSE(PixelBlack(p, 20, 5));  // both white
  d.OnCmdMsg(imgcmd::kOpaque);
  // The float is composed a second time, so ComposeFloat must leave it to the caller. The pointer
  // p is also read again afterwards, which needs the page to be changed in place and not replaced.
  ASSERT_TRUE(d.ComposeFloat(f, 8, 4));
  EXPECT_FALSE(PixelBlack(p, 10, 5));  // the float's white covers the page
  ImageFree(f);
}

// The floating image takes the depth of the page it will be put on, whatever the depth of the
// pasted picture, so that the two can be combined.
TEST(ImageDocDrawing, PasteBringsImagesToThePagesDepth) {
  CImageDoc bw, grey;
  Fill(bw, {MakeBilevel(100, 100)});
  Fill(grey, {MakeGrey(100, 100, 300, [](int, int) { return 200; })});
  QImage mono(16, 8, QImage::Format_Mono);
  // Index 0 is white and 1 is black here. The paste must follow this colour table and not assume a
  // meaning for the bits.
  mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  mono.fill(0);
  mono.setPixel(3, 2, 1);
  ASSERT_TRUE(bw.PasteImage(mono));
  ASSERT_EQ(ImageGetBitCount(bw.GetFloatImage()), 1);
  EXPECT_TRUE(PixelBlack(bw.GetFloatImage(), 3, 2));
  EXPECT_FALSE(PixelBlack(bw.GetFloatImage(), 4, 2));
  EXPECT_EQ(bw.GetTool(), kToolSelection);
  // On a grey page the same two colours become the values 0 and 255.
  ASSERT_TRUE(grey.PasteImage(mono));
  ASSERT_EQ(ImageGetBitCount(grey.GetFloatImage()), 8);
  EXPECT_EQ(GreyAt(grey.GetFloatImage(), 3, 2), 0);
  EXPECT_EQ(GreyAt(grey.GetFloatImage(), 4, 2), 255);
  QImage colour(4, 4, QImage::Format_RGB32);
  // Equal red, green and blue give 90 whatever weights are used, so this checks the depth change
  // without fixing a colour formula.
  colour.fill(qRgb(90, 90, 90));
  ASSERT_TRUE(grey.PasteImage(colour));
  EXPECT_EQ(GreyAt(grey.GetFloatImage(), 1, 1), 90);
}

// The arguments are left, top, right and bottom, with right and bottom not included: 50 to 100 by
// 30 to 60 gives a page of 50 x 30. The single black pixel at (99, 59) moves to (49, 29), the last
// one of the result.
TEST(ImageDocDrawing, CropKeepsTheChosenRectangle) {
  CImageDoc d;
  Fill(d, {MakeBilevel(100, 60, 300, [](int x, int y) { return x == 99 && y == 59; })});
  // A rectangle without width and one that starts outside the page are refused, and the page keeps
  // its size.
  EXPECT_FALSE(d.Crop(10, 10, 10, 50, true));
  EXPECT_FALSE(d.Crop(-5, 0, 50, 50, true));
  EXPECT_EQ(ImageGetWidth(d.GetCurrentPage()), 100);
  ASSERT_TRUE(d.Crop(50, 30, 100, 60, true));
  EXPECT_EQ(ImageGetWidth(d.GetCurrentPage()), 50);
  EXPECT_EQ(ImageGetHeight(d.GetCurrentPage()), 30);
  EXPECT_TRUE(PixelBlack(d.GetCurrentPage(), 49, 29));
  d.OnUndo();
  EXPECT_EQ(ImageGetWidth(d.GetCurrentPage()), 100);
}

// The first page is black in 56 of its 64 columns, so it gets inverted and the 8 white columns
// become the ink. The second has 50 black pixels out of 4096 and must come through unchanged.
TEST(ImageDocScan, NormalizeMakesBlackTheMinority) {
  CImageDoc d;
  Fill(d, {MakeBilevel(64, 64, 300, [](int x, int) { return x >= 8; }), MakeBilevel(64, 64, 300, Corner)});
  const std::string sparse = PixelBytes(d.GetPage(1));
  ASSERT_TRUE(d.NormalizeScannedPages());
  EXPECT_FALSE(PixelBlack(d.GetPage(0), 30, 30));
  EXPECT_TRUE(PixelBlack(d.GetPage(0), 2, 30));
  EXPECT_EQ(PixelBytes(d.GetPage(1)), sparse);
}

// ---- saving ----

class ImageDocSaveTest : public testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so the folder and the recorded dialogs
  // are not shared between tests.
  fs::path dir_ = MakeTempDir("save");
  ScopedImageUi ui_;
};

// Turns the middle one of three pages, saves over the file and then reads the tags with libtiff
// itself, so a mistake shared by the program's own writer and reader cannot hide.
TEST_F(ImageDocSaveTest, SavesG4WithTheTurnedPage) {
  const fs::path path = dir_ / "three.tif";
  std::vector<ImageBuffer*> pages;
  for (int i = 0; i < 3; ++i) pages.push_back(MakeBilevel(2550, 3300, 300, Corner));
  ASSERT_TRUE(WritePages(path, pages, kSaveTiffG4));
  CImageDoc d;
  ASSERT_TRUE(d.OnOpenDocument(path.string()));
  // Opening does not set the path, so the test does it before saving to the document's own name.
  d.SetPathName(path.string(), false);
  EXPECT_EQ(d.GetSaveFormat(), kSaveTiffG4);
  d.OnNextPage();
  d.OnRotateLeft();
  ASSERT_TRUE(d.DoSave(d.GetPathName(), true));
  // With a path and a format that fit, saving must not ask anything.
  EXPECT_TRUE(ui_.ui.saveAsked.empty());
  EXPECT_FALSE(d.IsModified());
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  int n = 0;
  do {
    uint32_t w = 0, h = 0;
    // Starts at a value that is not expected, because PHOTOMETRIC_MINISWHITE is 0 and a missing
    // tag would otherwise look right.
    uint16_t comp = 0, photo = 9;
    float xres = 0;
    // The string belongs to libtiff and holds only while this directory is loaded, so it is
    // compared inside the loop and not freed.
    char* software = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &comp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(tif, TIFFTAG_SOFTWARE, &software);
    EXPECT_EQ(comp, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(photo, PHOTOMETRIC_MINISWHITE);
    EXPECT_FLOAT_EQ(xres, 300.f);
    ASSERT_NE(software, nullptr);
    EXPECT_STREQ(software, "PELIX");
    // Only the page at index 1 was turned, so only its sides are swapped.
    EXPECT_EQ(w, n == 1 ? 3300u : 2550u);
    EXPECT_EQ(h, n == 1 ? 2550u : 3300u);
    ++n;
  } while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  EXPECT_EQ(n, 3);
}

// A choice that cannot hold the pages brings a message and the dialog again, until the choice fits
// or is cancelled. Each queued answer holds the OK state, the name and the number of the chosen
// file type.
TEST_F(ImageDocSaveTest, FormatsThatDoNotFitAskAgain) {
  CImageDoc d;
  Fill(d, {MakeBilevel(40, 40), MakeBilevel(40, 40)});
  d.SetModifiedFlag(true);
  // A BMP file holds one page and the document has two, so this answer is refused and the next one
  // is used. No file may be left behind from the refused try.
  ui_.ui.saves.push_back({true, (dir_ / "two.bmp").string(), 4});
  ui_.ui.saves.push_back({true, (dir_ / "two.tif").string(), 3});
  ASSERT_TRUE(d.DoSave("", true));
  EXPECT_TRUE(ui_.Shown(LoadString(63059)));
  EXPECT_EQ(ui_.ui.saveAsked.size(), 2u);
  EXPECT_EQ(ui_.ui.saveAsked[0].second, 3);  // G4 offered for 1-bit pages
  EXPECT_TRUE(fs::exists(dir_ / "two.tif"));
  EXPECT_FALSE(fs::exists(dir_ / "two.bmp"));
  EXPECT_EQ(d.GetPathName(), (dir_ / "two.tif").string());

  CImageDoc g;
  Fill(g, {HalfGrey()});
  // G4 compression is for 1-bit pages, so a grey page is refused; the second answer chooses
  // PackBits, which takes it.
  ui_.ui.saves.push_back({true, (dir_ / "grey.tif").string(), 3});
  ui_.ui.saves.push_back({true, (dir_ / "grey").string(), 2});
  ASSERT_TRUE(g.DoSave("", true));
  EXPECT_TRUE(ui_.Shown(LoadString(63058)));
  // The name was given without an extension, and the saved file gets ".TIF" in capitals, which
  // matters where file names are case-sensitive.
  EXPECT_TRUE(fs::exists(dir_ / "grey.TIF"));
  EXPECT_EQ(g.GetSaveFormat(), kSaveTiffPackBits);
  // Cancel saves nothing.
  ui_.ui.saves.push_back({false, "", 0});
  EXPECT_FALSE(g.DoSave("", true));
}

// Saving fails in two ways here: the target name is a folder, or the folder cannot be written.
// Each time a message is shown, the document stays modified and the earlier file keeps its bytes.
TEST_F(ImageDocSaveTest, AFailedWriteKeepsTheOldFileAndTheModifiedFlag) {
  const fs::path path = dir_ / "keep.tif";
  ASSERT_TRUE(WritePages(path, {MakeBilevel(40, 40, 300, Corner)}, kSaveTiffG4));
  const std::string old = ReadFileBytes(path);
  CImageDoc d;
  ASSERT_TRUE(d.OnOpenDocument(path.string()));
  d.OnInvert();
  ASSERT_TRUE(d.IsModified());
  // A folder where the file should go: the write cannot be put in place.
  fs::create_directory(dir_ / "taken.tif");
  EXPECT_FALSE(d.DoSave((dir_ / "taken.tif").string(), true));
  EXPECT_TRUE(ui_.Shown(LoadString(24680)));
  EXPECT_TRUE(d.IsModified());
  // The name of the failed save is not taken over; the path is still empty, as opening left it.
  EXPECT_EQ(d.GetPathName(), "");
  // Root may write in spite of the permission bits, so this part would not fail for that user.
  if (getuid() != 0) {
    // A folder that refuses writing keeps the old file.
    ui_.boxes.clear();
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
    const bool saved = d.DoSave(path.string(), true);
    // Write permission comes back before the results are checked, so the folder is usable again
    // whatever they are.
    fs::permissions(dir_, fs::perms::owner_all);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(ui_.Shown(LoadString(24680)));
    EXPECT_TRUE(d.IsModified());
  }
  EXPECT_EQ(ReadFileBytes(path), old);
}

// Every refusal names the file and says what kept its pages out: the program's own texts for
// its kinds of refusal stay, followed by the file and the reader's reason (the BMP reader's for
// a BMP file, libtiff's for a TIFF file).
TEST_F(ImageDocSaveTest, OpenFailuresLeaveNoPages) {
  // A run-length BMP.
  const std::string bmp = OneBitBmp(2, 2, 1 /* BI_RLE8 */);
  // The file is whole but compressed, so the message speaks of an unsupported kind and not of
  // damage.
  WriteFileBytes(dir_ / "rle.bmp", bmp);
  CImageDoc d;
  EXPECT_FALSE(d.OnOpenDocument((dir_ / "rle.bmp").string()));
  EXPECT_TRUE(ui_.Shown(LoadString(63057) + "\n" + (dir_ / "rle.bmp").string() +
                        ": its pixels are compressed (compression 1), which is not read"));
  EXPECT_EQ(d.GetPageCount(), 0);

  const fs::path cut = dir_ / "cut.tif";
  ASSERT_TRUE(WritePages(cut, {MakeBilevel(400, 400, 300, [](int x, int y) { return (x ^ y) & 1; })}, kSaveTiffNone));
  const std::string bytes = ReadFileBytes(cut);
  // The first third keeps the TIFF signature but loses the directory, so the file is recognised as
  // TIFF and then fails while being read.
  WriteFileBytes(cut, bytes.substr(0, bytes.size() / 3));
  WriteFileBytes(dir_ / "empty.tif", "");
  WriteFileBytes(dir_ / "text.tif", "just some words, not an image\n");
  const std::string page = OneBitBmp(64, 64);
  // The whole file has 62 bytes of headers and colours and 64 rows of 8 bytes, 574 in all. Without
  // the last 100 it has 474, the two numbers expected in the message.
  WriteFileBytes(dir_ / "cut.bmp", page.substr(0, page.size() - 100));
  WriteFileBytes(dir_ / "head.bmp", page.substr(0, 20));
  // A colour page with colour masks (compression 3) cut short is cut, not compressed.
  const std::string masked = ReadFileBytes(TestDataDir() / "image" / "bitfields32.bmp");
  WriteFileBytes(dir_ / "cut32.bmp", masked.substr(0, 150));
  // Writes pages directly through libtiff, with depths and sizes that the document refuses.
  auto writeTiff = [&](const fs::path& path, uint32_t width, uint32_t height, uint16_t bits, uint16_t compression) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1});
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t{PHOTOMETRIC_MINISBLACK});
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    // The row size follows from the width, depth and sample count, so those fields must be set
    // first: 4 pixels of 16 bits need 8 bytes, 40000 pixels of 1 bit need 5000.
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)), 0);
    for (uint32_t y = 0; y < height; ++y) TIFFWriteScanline(t, row.data(), y, 0);
    TIFFClose(t);
  };
  writeTiff(dir_ / "deep.tif", 4, 4, 16, COMPRESSION_NONE);
  // Only the width is over the limit of 32767; the 8 rows and the 1-bit depth are acceptable, so
  // size is the one reason to refuse.
  writeTiff(dir_ / "wide.tif", 40000, 8, 1, COMPRESSION_CCITTFAX4);
  struct Case {
    const char* file;
    std::string message;  // the whole message, or its start when `reason` is given
    std::string reason;   // a text the rest of the message holds
  };
  auto damaged = [&](const char* file) {
    return "The file " + (dir_ / file).string() + " is damaged: its pages cannot be read.\n";
  };
  // Messages made by the program are compared whole. For cut.tif the end comes from libtiff, so
  // only the start and a piece of the reason are fixed.
  const Case cases[] = {
      {"cut.tif", damaged("cut.tif") + "The TIFF reader says: ", "TIFF directory."},
      {"empty.tif", damaged("empty.tif") + "The file is empty.", ""},
      {"text.tif", "Cannot open the file " + (dir_ / "text.tif").string() + ": it is not a TIFF or BMP file.", ""},
      {"cut.bmp", damaged("cut.bmp") + "Its header gives a file of 574 bytes, but the file has 474 (it is cut short).",
       ""},
      {"head.bmp", damaged("head.bmp") + "The file ends inside the BMP headers, after 20 of their 54 bytes.", ""},
      {"cut32.bmp",
       damaged("cut32.bmp") + "Its header gives a file of 186 bytes, but the file has 150 (it is cut short).", ""},
      {"deep.tif",
       LoadString(63052) + "\n" + (dir_ / "deep.tif").string() +
           ": its page has 16 bits a sample; pages of 1 or 8 bits are read",
       ""},
      {"wide.tif", "The pages of " + (dir_ / "wide.tif").string() + " are too large to open: at most 32767 pixels a side.",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ui_.boxes.clear();
    CImageDoc t;
    EXPECT_FALSE(t.OnOpenDocument((dir_ / c.file).string()));
    // One failure gives exactly one message; an extra box from a lower layer would fail here.
    ASSERT_EQ(ui_.boxes.size(), 1u);
    const std::string& shown = ui_.boxes[0].text;
    if (c.reason.empty()) {
      EXPECT_EQ(shown, c.message);
    } else {
      // A result of 0 means that the message starts with the expected text.
      EXPECT_EQ(shown.rfind(c.message, 0), 0u) << shown;
      // The search begins after that start, so the reason cannot be found in the fixed part.
      EXPECT_NE(shown.find(c.reason, c.message.size()), std::string::npos) << shown;
    }
    EXPECT_EQ(t.GetPageCount(), 0);
  }
}

TEST_F(ImageDocSaveTest, ColourPagesOpenGreyAndAFileKeepsAllItsPages) {
  QImage colour(30, 20, QImage::Format_RGB888);
  colour.fill(QColor(30, 60, 90));
  ASSERT_TRUE(colour.save(QString::fromStdString((dir_ / "colour.bmp").string()), "BMP"));
  CImageDoc d;
  ASSERT_TRUE(d.OnOpenDocument((dir_ / "colour.bmp").string()));
  ASSERT_EQ(ImageGetBitCount(d.GetCurrentPage()), 8);
  // 60 is the mean of 30, 60 and 90, and also the green value; the usual luminance weights would
  // give about 54.
  EXPECT_EQ(GreyAt(d.GetCurrentPage(), 5, 5), 60);
  EXPECT_EQ(d.GetSaveFormat(), kSaveBmp);

  std::vector<ImageBuffer*> pages;
  // Forty pages are more than AddPage accepts, but opening a file must not drop any. The widths
  // run from 32 to 71, so the width of page 39 shows that the order was kept too.
  for (int i = 0; i < 40; ++i) pages.push_back(MakeBilevel(32 + i, 16));
  ASSERT_TRUE(WritePages(dir_ / "forty.tif", pages, kSaveTiffG4));
  CImageDoc f;
  ASSERT_TRUE(f.OnOpenDocument((dir_ / "forty.tif").string()));
  EXPECT_EQ(f.GetPageCount(), 40);
  EXPECT_EQ(ImageGetWidth(f.GetPage(39)), 71);
  // Saving over the same file and opening it again shows that the writer has no limit of 32 pages
  // either.
  ASSERT_TRUE(f.DoSave((dir_ / "forty.tif").string(), true));
  CImageDoc again;
  ASSERT_TRUE(again.OnOpenDocument((dir_ / "forty.tif").string()));
  EXPECT_EQ(again.GetPageCount(), 40);
}

}  // namespace
}  // namespace cant

namespace cant {
namespace {

using namespace test;

// Files made by other programs.
TEST(ImageDocRealFiles, OpenAsTheirKindAllows) {
  ScopedImageUi ui;
  const fs::path data = TestDataDir() / "image";
  struct Case {
    const char* file;
    bool opens;
    int pages;
    int bits;
    uint32_t message;
  };
  // Each row gives the file, whether it opens, its page count, the depth of its first page and,
  // for a refusal, the string number of the message. Colour files open with 8 bits.
  for (const Case& c : {Case{"doc/lp-01b-Pitches-Intervals-p1.tif", true, 1, 1, 0},
                        Case{"fuzz/multi.tif", true, 2, 1, 0},
                        Case{"fuzz/rgb.tif", true, 1, 8, 0},
                        Case{"fuzz/palette.tif", true, 1, 8, 0},
                        Case{"fuzz/bw.bmp", true, 1, 1, 0},
                        Case{"fuzz/rgb.bmp", true, 1, 8, 0},
                        Case{"bitfields32.bmp", true, 1, 8, 0},
                        Case{"bitfields16.bmp", true, 1, 8, 0},
                        Case{"rle8.bmp", false, 0, 0, 63057}}) {
    SCOPED_TRACE(c.file);
    ui.boxes.clear();
    CImageDoc d;
    EXPECT_EQ(d.OnOpenDocument((data / c.file).string()), c.opens);
    EXPECT_EQ(d.GetPageCount(), c.pages);
    if (c.opens) {
      EXPECT_EQ(ImageGetBitCount(d.GetCurrentPage()), c.bits);
      // A file that opens must do so without any message.
      EXPECT_TRUE(ui.boxes.empty());
    } else {
      ASSERT_EQ(ui.boxes.size(), 1u);
      EXPECT_EQ(ui.boxes[0].text, LoadString(c.message) + "\n" + (data / c.file).string() +
                                      ": its pixels are compressed (compression 1), which is not read");
      EXPECT_EQ(ui.boxes[0].flags, fw::MB_OK | fw::MB_ICONEXCLAMATION);
    }
  }
  CImageDoc page;
  ASSERT_TRUE(page.OnOpenDocument((data / "doc/lp-01b-Pitches-Intervals-p1.tif").string()));
  // At 300 dots an inch, 2480 pixels are 210 mm, the width of an A4 sheet.
  EXPECT_EQ(ImageGetWidth(page.GetCurrentPage()), 2480);
  EXPECT_EQ(ImageGetXDpi(page.GetCurrentPage()), 300);
  // Ink is black: an engraved page is mostly paper.
  EXPECT_LT(ImageBlackRatio(page.GetCurrentPage()), 0.2);
  // The lower limit catches a page that was read as blank, which the upper one would let through.
  EXPECT_GT(ImageBlackRatio(page.GetCurrentPage()), 0.001);
}

}  // namespace
}  // namespace cant
