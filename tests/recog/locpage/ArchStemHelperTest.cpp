#include <gtest/gtest.h>

#include "recog/locpage/ArchStemHelper.h"
#include "recog/locpage/LocPage.h"

namespace cant::recog {
namespace {

// The hull of (100, 100, 10, 10) and (200, 120, 10, 10): columns 100 .. 209, rows 100 .. 129.
TEST(ArchStemHelper, HullMeetsTimeSignaturesAndClaimedBoxesWithinItsColumns) {
  struct Case {
    CRect rect;  // right and bottom one past the last pixel
    bool meets;
  };
  const Case cases[] = {
      {CRect(150, 50, 160, 100), false},  // ends on row 99
      {CRect(150, 50, 160, 101), true},   // reaches row 100
      {CRect(150, 129, 160, 140), true},  // starts on row 129
      {CRect(150, 130, 160, 140), false},
      {CRect(100, 90, 210, 140), true},   // the hull's full width
      {CRect(99, 110, 105, 115), false},  // one column left of the hull
      {CRect(200, 110, 211, 115), false}, // one column right of it
  };
  const CRecogBox a{100, 100, 10, 10}, b{200, 120, 10, 10};
  for (const Case& c : cases) {
    for (const bool timeSignature : {true, false}) {
      CLocPage page(nullptr, nullptr, 1000, 1000);
      if (timeSignature) {
        page.timeSignatures.AddBoxItem(0, c.rect);
      } else {
        CLocPage::ClaimedBoxRecord record;
        RectToXYWH(record.boxes[3], c.rect);
        record.count = 4;
        page.claimedBoxes.push_back(record);
      }
      const ArchStemHelper helper(&page);
      EXPECT_EQ(helper.HullMeetsClaimedBox(a, b), c.meets) << c.rect.left << "," << c.rect.top << " " << timeSignature;
      EXPECT_EQ(helper.HullMeetsClaimedBox(b, a), c.meets);
    }
  }
}

TEST(ArchStemHelper, OnlyCountedBoxesOfARecordAndNothingOnAnEmptyPage) {
  CLocPage page(nullptr, nullptr, 1000, 1000);
  const ArchStemHelper helper(&page);
  const CRecogBox a{100, 100, 10, 10}, b{200, 120, 10, 10};
  EXPECT_FALSE(helper.HullMeetsClaimedBox(a, b));
  CLocPage::ClaimedBoxRecord record;
  record.boxes[1] = CRecogBox{150, 110, 5, 5};
  record.count = 1;
  page.claimedBoxes.push_back(record);
  EXPECT_FALSE(helper.HullMeetsClaimedBox(a, b));
  page.claimedBoxes.back().count = 2;
  EXPECT_TRUE(helper.HullMeetsClaimedBox(a, b));
  page.ClearPage();
  EXPECT_FALSE(helper.HullMeetsClaimedBox(a, b));
}

}  // namespace
}  // namespace cant::recog
