// Decisions of the scan dialog that need no window.
#include <gtest/gtest.h>

#include "image/scan/ScanAdvice.h"

namespace cant {
namespace {

TEST(ScanAdvice, ResolutionBar) {
  struct Case {
    int code, thumb, from, to;
  };
  // Page steps go to the next multiple of 25: 340 goes to 350 or 325, while 350, already a
  // multiple, goes to 375 or 325. Line steps move by 1. The value stays within 150 and 600, even
  // for a thumb position of 999.
  for (Case k : {Case{kScrollPageRight, 0, 340, 350}, Case{kScrollPageLeft, 0, 340, 325},
                 Case{kScrollPageLeft, 0, 350, 325}, Case{kScrollPageRight, 0, 350, 375},
                 Case{kScrollLineLeft, 0, 150, 150}, Case{kScrollLineRight, 0, 600, 600},
                 Case{kScrollPageRight, 0, 590, 600}, Case{kScrollThumbTrack, 999, 300, 600},
                 Case{kScrollLineRight, 0, 300, 301}})
    EXPECT_EQ(ScrollScanResolution(k.code, k.thumb, k.from), k.to) << k.code << " from " << k.from;
  // A page step is 10 here, and -95 - 10 is held at -100.
  EXPECT_EQ(ScrollScanBrightness(kScrollPageLeft, 0, -95), -100);
  EXPECT_EQ(ScrollScanBrightness(kScrollPageRight, 0, 5), 15);
  EXPECT_EQ(FormatScanResolution(350), "350 dpi");
  EXPECT_EQ(FormatScanBrightness(-25), "-25 %");
  EXPECT_EQ(FormatScanBrightness(7), "+7 %");
  EXPECT_EQ(FormatScanBrightness(0), "0");
}

TEST(ScanAdvice, PreviewSuggestionAndFinalAdvice) {
  EXPECT_EQ(SuggestPreviewResolution(9), 250);
  EXPECT_EQ(SuggestPreviewResolution(40), 150);
  // A spacing of 0 means nothing was measured, so there is no suggestion, shown by -1.
  EXPECT_EQ(SuggestPreviewResolution(0), -1);
  // A preview scanned at 150 dpi measures spacing in its own pixels.
  EXPECT_EQ(SuggestPreviewResolution(14, 150), 240);
  struct Case {
    int resolution, spacing, advised;
  };
  // A wide spacing lowers the advised resolution and a narrow one raises it, within 150 and 600.
  // Spacing 0 gives no advice.
  for (Case k : {Case{350, 40, 200}, Case{300, 46, 150}, Case{300, 10, 600}, Case{300, 0, -1}})
    EXPECT_EQ(AdviseScanResolution(k.resolution, k.spacing), k.advised) << k.resolution << "/" << k.spacing;
  // At 300 dpi, spacings from 19 to 27 are good enough to leave the resolution alone.
  for (int s = 19; s <= 27; ++s) EXPECT_EQ(AdviseScanResolution(300, s), -1) << s;
  // The first argument is the advised value. A difference of 10 dpi is too small to trouble the
  // user, and -1 means there is no advice.
  EXPECT_TRUE(ScanAdviceWorthAsking(200, 350));
  EXPECT_FALSE(ScanAdviceWorthAsking(340, 350));
  EXPECT_FALSE(ScanAdviceWorthAsking(-1, 350));
}

TEST(ScanAdvice, CropRectangleInInches) {
  // A 100-dpi preview of an 8.5 x 11 inch glass shown at half size (reduction 2).
  ScanArea a = CropRectToInches(CRect(0, 0, 425, 550), 425, 550, 2.0, 100.0);
  // 425 shown pixels * 2 / 100 dpi = 8.5 inches, and 550 * 2 / 100 = 11.
  EXPECT_NEAR(a.left, 0.0, 0.02);
  EXPECT_NEAR(a.right, 8.5, 0.02);
  EXPECT_NEAR(a.bottom, 11.0, 0.02);
  // The left half of a 150-dpi preview (shown 1:1) is about 100 mm wide.
  ScanArea h = CropRectToInches(CRect(0, 0, 590, 1181), 1181, 1181, 1.0, 150.0);
  EXPECT_NEAR(h.right * 25.4, 100.0, 0.5);
}

TEST(ScanAdvice, CropHandlesAndDrag) {
  const CRect r(100, 100, 300, 200);
  EXPECT_EQ(CropHandleWidth(r), 8);
  EXPECT_EQ(CropHandleWidth(CRect(0, 0, 20, 20)), 5);
  const CSize client{400, 400};
  struct Case {
    CPoint p;
    int flags;
  };
  // The flags are 1 left, 2 top, 4 right and 8 bottom, and a corner adds two of them. Inside and
  // outside both give 0.
  for (Case k : {Case{{100, 150}, 1}, Case{{200, 100}, 2}, Case{{300, 150}, 4}, Case{{200, 200}, 8},
                 Case{{100, 100}, 3}, Case{{300, 200}, 12}, Case{{200, 150}, 0}, Case{{50, 50}, 0}})
    EXPECT_EQ(CropHitFlags(r, k.p, client), k.flags) << k.p.x << "," << k.p.y;
  // The left edge is pulled past the right one at 300, so the two change places and the result
  // stays ordered. y = 120 has no effect, as neither top nor bottom is held.
  EXPECT_EQ(CropDrag(r, 1, {350, 120}), CRect(300, 100, 350, 200));
  // Without a flag, an empty rectangle grows from its starting point to the mouse.
  EXPECT_EQ(CropDrag(CRect(50, 60, 50, 60), 0, {10, 20}), CRect(10, 20, 50, 60));
}

TEST(ScanAdvice, FlagsAndBatch) {
  // 406 is 256 + 128 + 16 + 4 + 2, so with all five choices off only 256 remains. Bits 8 and 256
  // are not the dialog's to change.
  EXPECT_EQ(ScanFlagsAfterClose(406, false, false, false, false, false), 406 & ~(2 | 4 | 16 | 32 | 128));
  EXPECT_EQ(ScanFlagsAfterClose(8 | 256, true, true, true, true, true), 8 | 256 | 2 | 4 | 16 | 32 | 128);
  EXPECT_FALSE(ScanRequestValid(0));
  EXPECT_FALSE(ScanRequestValid(33));
  EXPECT_TRUE(ScanRequestValid(32));
  // 30 + 5 would be 35, but a batch holds at most 32 pages.
  EXPECT_EQ(ScanBatchTotal(30, 5), 32);
}

}  // namespace
}  // namespace cant
