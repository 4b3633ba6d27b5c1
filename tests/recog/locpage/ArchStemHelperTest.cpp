#include <gtest/gtest.h>

#include <vector>

#include "StaveTableMaker.h"
#include "recog/driver/RecogBitmap.h"
#include "recog/locpage/ArchStemHelper.h"
#include "recog/locpage/LocMask.h"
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

// A stave with lines at rows 300 .. 380 on a black 600 x 600 page: a stem from row 250 to 370
// with a head above the stave and one inside it, and a stem reaching off the page's bottom.
TEST(ArchStemHelper, StemsAndHeadsOutsideTheStavesAreMarkedInTheSecondLayerOnly) {
  auto table = test::MakeSystems({1}, 100, 500);
  const int w = 600, h = 600;
  std::vector<uint8_t> bytes(static_cast<size_t>(PackedStride(w) * h), 0x00);
  LocPageImage image{bytes.data(), w, h, PackedStride(w)};
  CLocPage page(nullptr, table.get(), w, h);
  page.Mask().Build(&image, *table, 3);
  CLocStave* stave = page.GetStave(0);
  stave->params.stave = &table->staves[0];
  const int a = stave->AddStem(CRect(200, 250, 202, 370));
  CLocStem& stem = stave->stems[a];
  stem.noteCount = 2;
  stem.notes[0].headRect = CRect(188, 262, 200, 272);  // above the top line
  stem.notes[1].headRect = CRect(188, 340, 200, 350);  // inside the stave
  stave->AddStem(CRect(400, 360, 402, 640));           // below the bottom line, off the page
  const std::vector<uint8_t> before = bytes;
  const ArchStemHelper helper(&page);
  helper.MarkStemsOutsideStaves();
  struct Probe {
    int x, y;
    bool marked;
  };
  const Probe probes[] = {
      {201, 250, true},  {201, 299, true},  {201, 300, false}, {201, 369, false},  // the stem ends inside
      {190, 265, true},  {190, 345, false},                                         // the heads
      {401, 380, true},  {401, 599, true},  {401, 379, false},                     // from the bottom line on
      {300, 250, false},
  };
  for (const Probe& p : probes) EXPECT_EQ(page.Mask().IsMarkedInLayer(p.x, p.y), p.marked) << p.x << "," << p.y;
  EXPECT_EQ(bytes, before);  // the page itself is left alone
  // Layer 0 is the page (erased there); a layer beyond the second takes nothing.
  page.Mask().FillBoxInto(CRect(10, 10, 20, 20), 2);
  EXPECT_FALSE(page.Mask().IsMarkedInLayer(15, 15));
  page.Mask().FillBoxInto(CRect(10, 10, 20, 20), 0);
  EXPECT_NE(bytes, before);
}

}  // namespace
}  // namespace cant::recog
