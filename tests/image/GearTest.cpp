/*
 * Checks the image holder CGear, the slot functions beneath it (HeldSlot) and the conversion to
 * QImage. Pages built in memory have their ink set, while a held page has its majority, normally
 * the paper, set; loading turns pixels over where needed and saving writes them back with ink set.
 * The tests save a small page in a temporary folder, load or attach it, and then follow zoom,
 * display rectangle, drawing and rotation from that state.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstring>

#include "image/Gear.h"
#include "image/ImageFile.h"
#include "image/ImageLib.h"
#include "image/ImageProc.h"
#include "image/ImageQt.h"
#include "image/ImageTestUtil.h"

namespace cant {
namespace {

namespace fs = std::filesystem;
using test::Bit;
using test::ImagePtr;
using test::MakeImage;
using test::SetPtr;

// A 1-bit page (library convention) whose first `percent` of rows are set.
ImagePtr PageWithSetRows(int width, int height, int percent) {
  ImagePtr page = MakeImage(width, height, kImageBilevel);
  // The row count is cut to a whole number: 10 percent of 20 rows sets 2 rows.
  ImageFillBits(page.get(), 0, 0, width, height * percent / 100, 1);
  return page;
}

// The test framework builds a new fixture for each test, so no test sees the files of another.
class GearTest : public testing::Test {
 protected:
  fs::path dir_ = test::MakeTempDir("gear");
  std::string Save(const std::string& name, const ImageBuffer* page) {
    const std::string path = (dir_ / name).string();
    // This must be an EXPECT: an ASSERT returns without a value and does not compile in a function
    // returning a string.
    EXPECT_EQ(ImageSaveTiff(path.c_str(), page, 4), 0);
    return path;
  }
};

TEST_F(GearTest, NewHolderIsEmpty) {
  // The scan frame is reached without a CGear, so it outlives any one holder. A stray value is put
  // in first, which makes the -1.0 checks below prove that the constructor resets it.
  GearScanFrame()[2] = 5.0;
  CGear gear;
  EXPECT_EQ(gear.zoom, 100);
  EXPECT_EQ(gear.image, nullptr);
  EXPECT_EQ(gear.imageSlot, &gear.image);
  EXPECT_EQ(gear.rasterOp, 0xCC0020u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(GearScanFrame()[i], -1.0);
  EXPECT_EQ(gear.GetImageInfo(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(gear.SaveImageFile((dir_ / "x.tif").c_str(), 4, 0), -1);
}

TEST_F(GearTest, LoadErrors) {
  ImagePtr page = PageWithSetRows(40, 20, 10);
  const std::string one = Save("one.tif", page.get());
  CGear gear;
  // Pages count from 1, so in a file of one page both 2 and 0 name no page.
  EXPECT_EQ(gear.LoadImageFile(one.c_str(), 2, 0), kGearNoSuchPage);
  EXPECT_EQ(gear.status, kGearNoSuchPage);
  EXPECT_EQ(gear.LoadImageFile(one.c_str(), 0, 0), kGearNoSuchPage);
  test::WriteFileBytes(dir_ / "text.tif", "this is not an image");
  EXPECT_EQ(gear.LoadImageFile((dir_ / "text.tif").c_str(), 1, 0), kGearNoImage);
  EXPECT_EQ(gear.LoadImageFile((dir_ / "missing.tif").c_str(), 1, 0), -1);
  // The same holder loads a good page after the failures, and both rectangles take that page's
  // size.
  EXPECT_EQ(gear.LoadImageFile(one.c_str(), 1, 0), 0);
  EXPECT_EQ(gear.sourceRect, CRect(0, 0, 40, 20));
  EXPECT_EQ(gear.displayRect, CRect(0, 0, 40, 20));
}

TEST_F(GearTest, LoadedPagesHaveTheirPaperSet) {
  struct Case { int percent; double heldRatio; };
  // With 5 percent set the page is turned over and holds 0.95; with 60 percent set the majority is
  // set already, so it stays at 0.60.
  for (const Case& c : {Case{5, 0.95}, Case{60, 0.60}}) {
    SCOPED_TRACE(c.percent);
    ImagePtr page = PageWithSetRows(64, 100, c.percent);
    CGear gear;
    ASSERT_EQ(gear.LoadImageFile(Save("p.tif", page.get()).c_str(), 1, 0), 0);
    EXPECT_DOUBLE_EQ(ImageBlackRatio(gear.image), c.heldRatio);
    // The palette is the same whether or not the pixels were turned over: entry 0 white, entry 1
    // black.
    const RGBQUAD* pal = ImageGetPalette(gear.image);
    EXPECT_EQ(pal[0].rgbRed, 255);
    EXPECT_EQ(pal[1].rgbRed, 0);
  }
}

TEST_F(GearTest, SaveLeavesTheHeldPixelsAndWritesInkSet) {
  ImagePtr page = PageWithSetRows(64, 100, 5);
  CGear gear;
  ASSERT_EQ(gear.LoadImageFile(Save("in.tif", page.get()).c_str(), 1, 0), 0);
  // The copy is the yardstick for the three saves below: the file gets ink set, yet the held
  // pixels must stay as loaded.
  ImagePtr before(ImageNew());
  ASSERT_EQ(ImageCopy(before.get(), gear.image), 0);
  const std::string out = (dir_ / "out.tif").string();
  ASSERT_EQ(gear.SaveImageFile(out.c_str(), 4, 0), 0);
  EXPECT_EQ(std::memcmp(before->bits, gear.image->bits, static_cast<size_t>(before->stride) * 100), 0);
  // Appending adds a page to the file that is there.
  ASSERT_EQ(gear.SaveImageFile(out.c_str(), 4, 1), 0);
  EXPECT_EQ(std::memcmp(before->bits, gear.image->bits, static_cast<size_t>(before->stride) * 100), 0);
  SetPtr set(ImageSetLoad(out.c_str(), nullptr));
  ASSERT_TRUE(set);
  ASSERT_EQ(ImageSetGetCount(set.get()), 2);
  // Index 1 is the appended page; 0.05 shows that it too was written with its ink set, not as the
  // 0.95 that is held.
  EXPECT_DOUBLE_EQ(ImageBlackRatio(ImageSetGetPage(set.get(), 1)), 0.05);
  // A failed save reports its error and still leaves the pixels alone.
  EXPECT_NE(gear.SaveImageFile((dir_ / "no" / "dir.tif").c_str(), 4, 0), 0);
  EXPECT_EQ(std::memcmp(before->bits, gear.image->bits, static_cast<size_t>(before->stride) * 100), 0);
}

TEST_F(GearTest, FitZoomAndDisplayImage) {
  CGear gear;
  ImagePtr page = PageWithSetRows(1000, 2000, 50);
  ImageBuffer* slot = page.get();
  ASSERT_EQ(gear.SetImage(&slot), 0);
  CRect rect;
  int zoom = 0;
  // Height is the tighter side: 500 / 2000 = 25 %. The width becomes 250, centred with (500 - 250)
  // / 2 = 125 on the left.
  ASSERT_EQ(gear.FitToWindow(CSize(500, 500), &rect, &zoom), 0);
  EXPECT_EQ(rect, CRect(125, 0, 375, 500));
  EXPECT_EQ(zoom, 25);
  ASSERT_TRUE(gear.displayImage);
  EXPECT_EQ(ImageGetWidth(gear.displayImage), 250);
  EXPECT_EQ(gear.FitToWindow(CSize(0, 500), nullptr, nullptr), -1);

  ASSERT_EQ(gear.SetZoom(50), 0);
  // A zoom keeps the corner from the fit, (125, 0), and gives half the page size: 125 + 500 = 625.
  EXPECT_EQ(gear.displayRect, CRect(125, 0, 625, 1000));
  ASSERT_TRUE(gear.displayImage);
  EXPECT_EQ(ImageGetWidth(gear.displayImage), 500);
  EXPECT_EQ(ImageGetHeight(gear.displayImage), 1000);
  ASSERT_EQ(gear.SetZoom(100), 0);
  // At full size no reduced copy is kept.
  EXPECT_EQ(gear.displayImage, nullptr);

  // Twice the page's 1000 x 2000, hence zoom 200; the two further arguments shift the rectangle by
  // (10, 20).
  CRect moved(0, 0, 2000, 4000);
  ASSERT_EQ(gear.SetDisplayRect(&moved, 10, 20), 0);
  EXPECT_EQ(gear.displayRect, CRect(10, 20, 2010, 4020));
  EXPECT_EQ(gear.zoom, 200);
  CRect empty;
  EXPECT_EQ(gear.SetDisplayRect(&empty, 0, 0), -1);
}

TEST_F(GearTest, HeldRotation) {
  ImagePtr page = MakeImage(30, 20, kImageBilevel);
  ImageInvert(page.get());  // paper set
  ImageFillBits(page.get(), 3, 4, 5, 2, 0);
  ImagePtr before(ImageNew());
  ImageCopy(before.get(), page.get());
  // Ownership passes to the plain pointer that the slot points at, so the ImageFree below frees
  // the image the slot holds by then.
  ImageBuffer* image = page.release();
  HeldSlot slot = &image;
  // With the flag, 0.7 degrees turns by 360 = 0: an unchanged copy.
  ASSERT_EQ(RotateHeldImage(slot, 0.7, 1), 0);
  EXPECT_EQ(std::memcmp(before->bits, image->bits, static_cast<size_t>(before->stride) * 20), 0);
  ASSERT_EQ(RotateHeldImage(slot, 90, 1), 0);  // 270 = -90 (clockwise): the ink stays clear
  EXPECT_EQ(ImageGetWidth(image), 20);
  EXPECT_EQ(ImageGetHeight(image), 30);
  // A clockwise quarter turn takes (x, y) to (height - 1 - y, x), so the ink at (3, 4) of the
  // 20-row page lands at (15, 3).
  EXPECT_EQ(Bit(image, 19 - 4, 3), 0);
  EXPECT_EQ(Bit(image, 0, 0), 1);
  // Without the flag: the size stays.
  ASSERT_EQ(RotateHeldImage(slot, 3, 0), 0);
  EXPECT_EQ(ImageGetWidth(image), 20);
  ImageFree(image);
  EXPECT_EQ(RotateHeldImage(nullptr, 3, 0), -1);
}

TEST_F(GearTest, HeldSlotLayer) {
  HeldSlot slot = nullptr;
  // Height comes before width here: the image is 20 wide.
  ASSERT_EQ(HeldNewFromDib(10, 20, nullptr, 0, &slot), 0);
  ASSERT_TRUE(HeldHasImage(slot));
  EXPECT_EQ(ImageGetWidth(*slot), 20);
  EXPECT_TRUE(HeldIsUniform(slot));
  EXPECT_EQ(ImageBlackRatio(*slot), 1.0);  // a blank page: all paper, which is set when held
  // All pixels are cleared, so the ratio of 1.0 after the way through grey shows that the majority
  // was made set again.
  ImageFillBits(*slot, 0, 0, 20, 10, 0);
  // 300 / 1 and 600 / 2 are both 300 per inch, read back as 300 x 39.37 = 11811 per metre.
  EXPECT_EQ(HeldSetResolution(slot, 300, 1, 600, 2, 3), 0);
  int32_t xn, xd, yn, yd;
  int unit;
  ASSERT_EQ(HeldGetResolution(slot, &xn, &xd, &yn, &yd, &unit), 0);
  EXPECT_EQ(xn, 11811);
  EXPECT_EQ(yn, 11811);
  EXPECT_EQ(unit, 2);
  EXPECT_EQ(HeldSetResolution(slot, 7800, 1, 7800, 1, 2), 0);
  EXPECT_EQ(ImageGetXDpi(*slot), 200);
  // A zero denominator is refused.
  EXPECT_EQ(HeldSetResolution(slot, 1, 0, 1, 1, 2), -1);
  ASSERT_EQ(HeldConvertToGrey(slot), 0);
  EXPECT_EQ(ImageGetBitCount(*slot), 8);
  // Back to 1 bit from grey: normalised so the majority is set.
  ASSERT_EQ(ConvertHeldImageToBilevel(slot, 128), 0);
  EXPECT_EQ(ImageBlackRatio(*slot), 1.0);
  ASSERT_EQ(HeldFree(&slot), 0);
  EXPECT_EQ(slot, nullptr);
  // The first call cleared the slot, so a second one finds nothing to free.
  EXPECT_EQ(HeldFree(&slot), -1);
}

TEST_F(GearTest, DrawPaintsThePaletteColoursAtTheDisplayRectangle) {
  ImagePtr page = MakeImage(40, 40, kImageBilevel);
  ImageFillBits(page.get(), 0, 0, 20, 40, 1);  // left half set
  ImageBuffer* slot = page.get();
  CGear gear;
  ASSERT_EQ(gear.SetImage(&slot), 0);
  gear.UpdateDisplayRects();
  // The rectangle is now (5, 5)-(45, 45): target (6, 6) shows page pixel (1, 1) in the set half,
  // (40, 40) shows (35, 35) in the clear half, and (2, 2) lies outside.
  gear.displayRect.OffsetRect(5, 5);
  QImage target(60, 60, QImage::Format_RGB32);
  target.fill(Qt::green);
  {
    // The inner block ends the painter before the target's pixels are read.
    QPainter painter(&target);
    ASSERT_EQ(gear.Draw(&painter, -1, 0), 0);
  }
  EXPECT_EQ(target.pixel(2, 2), QColor(Qt::green).rgb());
  EXPECT_EQ(target.pixel(6, 6), qRgb(0, 0, 0));         // set: palette entry 1
  EXPECT_EQ(target.pixel(40, 40), qRgb(255, 255, 255));  // clear: entry 0
  // At 50 % the reduced copy is drawn.
  ASSERT_EQ(gear.SetZoom(50), 0);
  target.fill(Qt::green);
  {
    QPainter painter(&target);
    ASSERT_EQ(gear.Draw(&painter, -1, 0), 0);
  }
  EXPECT_EQ(target.pixel(6, 6), qRgb(0, 0, 0));
  EXPECT_EQ(target.pixel(22, 22), qRgb(255, 255, 255));
  EXPECT_EQ(target.pixel(27, 27), QColor(Qt::green).rgb());
}

TEST(ImageQt, TopRowFirstWithThePalette) {
  ImagePtr grey = MakeImage(3, 2, kImageGrey);
  ImageGetRow(grey.get(), 0)[2] = 90;
  QImage q = ImageToQImage(grey.get());
  ASSERT_EQ(q.size(), QSize(3, 2));
  EXPECT_EQ(q.pixel(2, 0), qRgb(90, 90, 90));
  EXPECT_EQ(q.pixel(2, 1), qRgb(0, 0, 0));
  // A page of this type has no QImage form and gives a null image.
  EXPECT_TRUE(ImageToQImage(MakeImage(2, 2, kImageWord).get()).isNull());
}

}  // namespace
}  // namespace cant
