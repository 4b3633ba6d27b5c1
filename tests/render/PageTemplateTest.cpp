// Page templates: paper sizes, slot templates, page modes, texts and records.
#include <gtest/gtest.h>

#include <clocale>

#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "render/PageTemplate.h"

namespace {

// Each call builds a new reader over the written bytes, so one writer can be replayed several
// times from its first byte. The version must be set before ReadRecord, because it decides how
// wide the margins are and which offsets the record holds.
std::unique_ptr<RuzStreamReader> ReaderOf(const RuzStreamWriter& w, uint16_t version) {
  auto r = RuzStreamReader::FromWriter(w);
  r->SetVersion(version);
  return r;
}

}  // namespace

// Lengths are in units of 9144 to the inch, or 360 to the millimetre: A4 is 210 * 360 = 75600 wide
// and 297 * 360 = 106920 high. The default margin of 4572 is half an inch.
TEST(PageTemplate, PaperSizesKeepMarginsAndScaleEverything) {
  CPageTemplate t;
  t.SetPaper(1, 0);
  EXPECT_EQ(t.width, 75600);
  EXPECT_EQ(t.height, 106920);
  EXPECT_EQ(t.topMargin, 4572);
  EXPECT_EQ(t.leftMargin, 4572);

  // Orientation 2 gives 8.5 x 11 inches even though paper type 1 is A4, yet the type asked for is
  // still stored. Code that reads paperType alone would therefore get the wrong size here.
  CPageTemplate n;
  n.SetPaper(1, 2);
  EXPECT_EQ(n.width, 77724);
  EXPECT_EQ(n.height, 100584);
  EXPECT_EQ(n.paperType, 1);
  EXPECT_EQ(n.orientation, 2);

  CPageTemplate l;
  l.SetPaper(2, 1);
  EXPECT_EQ(l.width, 128016);
  EXPECT_EQ(l.height, 77724);

  // SetWidth keeps the width between the margins and shares the difference out evenly. From the
  // default 77724 to 75600 is 2124 less, so each side margin drops by 1062, from 4572 to 3510.
  CPageTemplate w;
  w.SetWidth(75600);
  EXPECT_EQ(w.leftMargin, 3510);
  EXPECT_EQ(w.rightMargin, 3510);
  EXPECT_EQ(w.width, 75600);

  // Scale takes a percentage and applies it to the offsets as well as to size and margins. The
  // result matches no standard paper, so the type becomes 3, the value for which the descriptions
  // spell out the measurements.
  CPageTemplate s;
  s.topOffset = 200;
  s.Scale(50);
  EXPECT_EQ(s.width, 38862);
  EXPECT_EQ(s.height, 50292);
  EXPECT_EQ(s.bottomMargin, 2286);
  EXPECT_EQ(s.rightMargin, 2286);
  EXPECT_EQ(s.topOffset, 100);
  EXPECT_EQ(s.paperType, 3);
}

// Equals compares layout only: a different name or slot code still counts as equal, while an
// offset that differs by one unit does not. Checks elsewhere that use Equals must therefore test
// name and slotCode separately.
TEST(PageTemplate, ResetKeepsNameAndOffsetsAndEqualsIgnoresNameAndSlot) {
  CPageTemplate t;
  t.SetFromBuiltIn(0);
  t.topOffset = 7;
  t.slotCode = 2;
  CPageTemplate u = t;
  u.name = "other";
  u.slotCode = 3;
  EXPECT_TRUE(t.Equals(u));
  u.leftOffset = 1;
  EXPECT_FALSE(t.Equals(u));
  // Reset brings back the default size, margins, paper type, orientation and slot code 5, but the
  // name from the built-in row and the offset of 7 survive. A caller that wants a blank template
  // needs a new object instead.
  t.Reset();
  EXPECT_EQ(t.name, "Default Header Page");
  EXPECT_EQ(t.topOffset, 7);
  EXPECT_EQ(t.width, 77724);
  EXPECT_EQ(t.topMargin, 4572);
  EXPECT_EQ(t.paperType, 4);
  EXPECT_EQ(t.orientation, 2);
  EXPECT_EQ(t.slotCode, 5);
}

// Pixels become page units as pixels / dpi * 9144, so 2550 at 300 dpi is 8.5 inches, or 77724. A
// zero or negative resolution has no such result; the call then answers false and leaves the
// template unchanged.
TEST(PageTemplate, PixelSizesRefuseABadResolution) {
  CPageTemplate t;
  EXPECT_TRUE(t.SetFromPixels(2550, 3300, 300));
  EXPECT_EQ(t.width, 77724);
  EXPECT_EQ(t.height, 100584);
  for (int dpi : {0, -300}) {
    CPageTemplate u = t;
    EXPECT_FALSE(u.SetFromPixels(100, 100, dpi));
    EXPECT_TRUE(u.Equals(t));
  }
}

// In the rows listed, the index is 12 for landscape, plus 0 for A4, 4 for letter or 8 for legal,
// plus the kind: 0 header, 1 centred, 2 left, 3 right. Row 22 is 12 + 8 + 2, a legal landscape
// "Left". The wide margin of 13716 can't be told from the name: "Default Left" has it on the right
// for A4 and letter, but on the left for legal.
TEST(PageTemplate, BuiltInRowsByPaperAndKind) {
  struct Case {
    int row, w, h, top, bottom, left, right, paper, orientation;
    const char* name;
  };
  const Case cases[] = {
      {0, 75600, 106920, 22860, 6858, 6858, 6858, 1, 0, "Default Header Page"},
      {1, 75600, 106920, 6858, 6858, 6858, 6858, 1, 0, "Default Centered"},
      {2, 75600, 106920, 6858, 6858, 6858, 13716, 1, 0, "Default Left"},
      {3, 75600, 106920, 6858, 6858, 13716, 6858, 1, 0, "Default Right"},
      {6, 77724, 100584, 6858, 6858, 6858, 13716, 0, 0, "Default Left"},
      {10, 77724, 128016, 6858, 6858, 13716, 6858, 2, 0, "Default Left"},
      {11, 77724, 128016, 6858, 6858, 6858, 13716, 2, 0, "Default Right"},
      {12, 106920, 75600, 22860, 6858, 6858, 6858, 1, 1, "Default Header Page"},
      {17, 100584, 77724, 6858, 6858, 6858, 6858, 0, 1, "Default Centered"},
      {22, 128016, 77724, 6858, 6858, 13716, 6858, 2, 1, "Default Left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    CPageTemplate t;
    // Set beforehand to show that loading a built-in row leaves the slot code alone; the owner of
    // the slots assigns it.
    t.slotCode = 1;
    t.SetFromBuiltIn(c.row);
    EXPECT_EQ(t.width, c.w);
    EXPECT_EQ(t.height, c.h);
    EXPECT_EQ(t.topMargin, c.top);
    EXPECT_EQ(t.bottomMargin, c.bottom);
    EXPECT_EQ(t.leftMargin, c.left);
    EXPECT_EQ(t.rightMargin, c.right);
    EXPECT_EQ(t.paperType, c.paper);
    EXPECT_EQ(t.orientation, c.orientation);
    EXPECT_EQ(t.name, c.name);
    EXPECT_EQ(t.slotCode, 1);
  }
}

// Slots 0 and 1 hold the centred and the header template, the reverse of their order in the
// built-in rows, while slots 2 and 3 match rows 2 and 3.
TEST(PartPageTemplates, SlotsFromPreferencesAndModes) {
  CPartPageTemplates a4(1, 0);
  EXPECT_EQ(a4.GetFixedTemplate(0).name, "Default Centered");
  EXPECT_EQ(a4.GetFixedTemplate(0).topMargin, 6858);
  EXPECT_EQ(a4.GetFixedTemplate(0).leftMargin, 6858);
  EXPECT_EQ(a4.GetFixedTemplate(1).name, "Default Header Page");
  EXPECT_EQ(a4.GetFixedTemplate(1).topMargin, 22860);
  EXPECT_EQ(a4.GetFixedTemplate(2).rightMargin, 13716);
  EXPECT_EQ(a4.GetFixedTemplate(3).leftMargin, 13716);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a4.GetFixedTemplate(i).slotCode, i);
  EXPECT_EQ(a4.GetMode(), 1);

  CPartPageTemplates kept = a4;
  kept.SetMode(3);
  // Paper type 7 has no built-in rows, so the four A4 templates stay as they were, but the mode
  // still goes back to 1.
  kept.LoadModeSettings(7, 0);
  EXPECT_EQ(kept.GetMode(), 1);
  EXPECT_EQ(kept.GetFixedTemplate(1).topMargin, 22860);
  EXPECT_EQ(kept.GetFixedTemplate(1).width, 75600);

  struct ModeCase {
    int mode, page, slot;
  };
  // Mode 1 uses slot 0 throughout, and mode 2 puts the header slot 1 on the first page only. Mode
  // 3 alternates slots 2 and 3. Mode 4 opens with slot 1 and then alternates, so its odd pages
  // take slot 2 and its even ones slot 3.
  const ModeCase cases[] = {{1, 0, 0}, {1, 5, 0}, {2, 0, 1}, {2, 1, 0}, {3, 0, 2}, {3, 1, 3},
                            {3, 2, 2}, {4, 0, 1}, {4, 1, 2}, {4, 2, 3}, {4, 3, 2}};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " page " << c.page);
    a4.SetMode(c.mode);
    EXPECT_EQ(a4.GetTemplate(c.page).slotCode, c.slot);
  }
  // An unknown mode yields a default template instead of failing.
  a4.SetMode(9);
  EXPECT_TRUE(a4.GetTemplate(0).Equals(CPageTemplate()));
}

TEST(PartPageTemplates, RecognisedPagesNamesOffsetsAndLookupsPastTheEnd) {
  CPartPageTemplates p(1, 0);
  // With no recognised page to copy from, an offset can't extend the list, so the call answers 0
  // and adds nothing.
  EXPECT_EQ(p.AddOffsetTop(3, 100), 0);
  EXPECT_TRUE(p.GetRecognized().empty());
  // Modes 0 and 5 without recognised pages fall back to a default template.
  p.SetMode(0);
  EXPECT_TRUE(p.GetTemplate(4).Equals(CPageTemplate()));

  CPageTemplate first, second;
  first.SetFromPixels(2480, 3508, 300);
  second.SetFromPixels(2550, 3300, 300);
  p.AddRecognizedPage(first);
  p.AddRecognizedPage(second);
  EXPECT_EQ(p.GetRecognized()[0].name, "Recognized page 1");
  EXPECT_EQ(p.GetRecognized()[1].name, "Recognized page 2");

  // Giving page 5 an offset grows the list from two pages to six by copying the last one, and the
  // answer is the new count. The offset lands on page 5 alone, so pages 2 to 4 keep 0.
  EXPECT_EQ(p.AddOffsetTop(5, 100), 6);
  ASSERT_EQ(p.GetRecognized().size(), 6u);
  for (int i = 2; i < 6; ++i) EXPECT_EQ(p.GetRecognized()[i].width, second.width);
  EXPECT_EQ(p.GetRecognized()[5].topOffset, 100);
  EXPECT_EQ(p.GetRecognized()[4].topOffset, 0);

  p.ResizeRecognized(2);
  EXPECT_EQ(p.GetTemplate(1).width, second.width);
  // A page past the end takes the last recognised template.
  EXPECT_EQ(p.GetTemplate(9).width, second.width);

  // Mode 5: the recognised page fitted to the chosen paper, offsets applied.
  p.AddOffsetLeft(0, 50);
  p.SetMode(5);
  const CPageTemplate fitted = p.GetTemplate(0);
  EXPECT_EQ(fitted.width, 75600);
  EXPECT_EQ(fitted.height, 106920);
  EXPECT_EQ(fitted.paperType, 1);
  EXPECT_EQ(fitted.orientation, 0);
  // The recognised width less two half-inch margins (9144) is centred on the paper. 2480 pixels at
  // 300 dpi give 75590, so the margin is (75600 + 9144 - 75590) / 2 = 4577, plus the offset of 50.
  EXPECT_EQ(fitted.leftMargin, (75600 + 9144 - first.width) / 2 + 50);

  p.NextTemplate();
  EXPECT_EQ(p.NextTemplate().width, p.GetTemplate(1).width);
}

TEST(PageTemplate, TextsUseThePointWhateverTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // The string is copied because the next setlocale call may overwrite the buffer the pointer
  // refers to.
  const std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // may not exist; the texts must not care

  CPartPageTemplates p(1, 0);
  const CPageTemplate& centred = p.GetFixedTemplate(0);
  EXPECT_EQ(centred.Describe(1), "Default Centered (A4, Portrait)");
  EXPECT_EQ(centred.DescribeSize(1), "210.0 x 297.0 mm (A4, Portrait)");

  CPageTemplate custom;
  custom.name = "Mine";
  custom.width = 77724;       // 8.5 in
  custom.height = 106985;     // 11.7 in
  custom.paperType = 3;
  custom.orientation = 1;
  EXPECT_EQ(custom.Describe(0), "Mine (8.5 x 11.7 in., Landscape)");
  EXPECT_EQ(custom.DescribeSize(0), "8.5 x 11.7 in. (Landscape)");
  // In millimetres Describe cuts a custom size to whole numbers: 77724 / 360 is 215.9 and shows as
  // 215. DescribeSize keeps one decimal.
  EXPECT_EQ(custom.Describe(1), "Mine (215 x 297 mm, Landscape)");

  CPageTemplate unset;
  unset.name = "Recognized page 1";
  EXPECT_EQ(unset.Describe(0), "Recognized page 1");
  unset.orientation = 0;
  EXPECT_EQ(unset.Describe(0), "Recognized page 1 (Portrait)");
  // Orientation 2 adds no word to the text, unlike 0 and 1.
  unset.orientation = 2;
  EXPECT_EQ(unset.DescribeSize(0), "8.5 x 11.0 in.");

  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(PageTemplate, RecordsRoundTripAndHonourOldVersions) {
  CPageTemplate t;
  t.SetFromBuiltIn(3);
  t.topOffset = 11;
  t.bottomOffset = 12;
  t.leftOffset = 13;
  t.rightOffset = 14;
  t.slotCode = 3;
  RuzStreamWriter w;
  t.WriteRecord(w);
  {
    auto r = ReaderOf(w, ruz::kCurrentVersion);
    CPageTemplate back;
    ASSERT_TRUE(back.ReadRecord(*r, true));
    EXPECT_TRUE(back.Equals(t));
    EXPECT_EQ(back.name, t.name);
    EXPECT_EQ(back.slotCode, 3);
  }
  {
    RuzStreamWriter old;
    old.WriteI32(77724);
    old.WriteI32(100584);
    for (int16_t m : {100, 200, 300, 400}) old.WriteI16(m);
    old.WriteU8(0);
    old.WriteU8(0);
    old.WriteByteBlock("Old", 3);  // texts before 583 carry no code-page byte
    old.WriteU8(2);
    // Reading this byte back proves that a version 517 record ends at the slot code, with no
    // offsets consumed after it.
    old.WriteU8(0x55);  // what follows the record
    auto r = ReaderOf(old, 517);
    CPageTemplate back;
    ASSERT_TRUE(back.ReadRecord(*r, true));
    EXPECT_EQ(back.topMargin, 100);
    EXPECT_EQ(back.rightMargin, 400);
    EXPECT_EQ(back.slotCode, 2);
    EXPECT_EQ(back.topOffset, 0);
    EXPECT_EQ(r->ReadU8(), 0x55);
  }
  // A 577 file: 32-bit margins, top and bottom offsets only. Read unversioned, the same
  // bytes hold the side offsets too.
  RuzStreamWriter mid;
  mid.WriteI32(75600);
  mid.WriteI32(106920);
  for (int32_t m : {1000, 2000, 3000, 4000}) mid.WriteI32(m);
  mid.WriteU8(1);
  mid.WriteU8(0);
  mid.WriteByteBlock("Mid", 3);
  mid.WriteU8(1);
  mid.WriteI32(11);
  mid.WriteI32(12);
  mid.WriteI32(13);
  mid.WriteI32(14);
  {
    auto r = ReaderOf(mid, 577);
    CPageTemplate back;
    ASSERT_TRUE(back.ReadRecord(*r, true));
    EXPECT_EQ(back.rightMargin, 4000);
    EXPECT_EQ(back.name, "Mid");
    EXPECT_EQ(back.topOffset, 11);
    EXPECT_EQ(back.bottomOffset, 12);
    EXPECT_EQ(back.leftOffset, 0);
    EXPECT_EQ(back.rightOffset, 0);
    // Four 32-bit offsets take 16 bytes; version 577 reads two of them, which leaves 8.
    EXPECT_EQ(r->Remaining(), 8);
  }
  {
    auto r = ReaderOf(mid, 577);
    CPageTemplate back;
    ASSERT_TRUE(back.ReadRecord(*r, false));
    EXPECT_EQ(back.leftOffset, 13);
    EXPECT_EQ(back.rightOffset, 14);
    EXPECT_EQ(r->Remaining(), 0);
  }
  {
    // A record cut short fails and leaves the template as it was.
    RuzStreamWriter cut;
    cut.WriteI32(1);
    auto rc = ReaderOf(cut, ruz::kCurrentVersion);
    CPageTemplate back;
    EXPECT_FALSE(back.ReadRecord(*rc, true));
    EXPECT_TRUE(back.Equals(CPageTemplate()));
  }
}

TEST(PartPageTemplates, RecordRoundTripAndDamagedCount) {
  CPartPageTemplates p(0, 1);
  p.SetMode(4);
  CPageTemplate page;
  page.SetFromPixels(2550, 3300, 300);
  p.AddRecognizedPage(page);
  p.AddOffsetRight(0, 42);
  RuzStreamWriter w;
  p.WriteRecord(w);
  auto r = ReaderOf(w, ruz::kCurrentVersion);
  // Built with a different paper and orientation from the saved set, so matching values can only
  // have come from the record.
  CPartPageTemplates back(1, 0);
  ASSERT_TRUE(back.ReadRecord(*r));
  EXPECT_EQ(back.GetMode(), 4);
  EXPECT_EQ(back.GetPaperType(), 0);
  EXPECT_EQ(back.GetOrientation(), 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(back.GetFixedTemplate(i).Equals(p.GetFixedTemplate(i)));
    EXPECT_EQ(back.GetFixedTemplate(i).name, p.GetFixedTemplate(i).name);
  }
  ASSERT_EQ(back.GetRecognized().size(), 1u);
  EXPECT_EQ(back.GetRecognized()[0].rightOffset, 42);

  // A count far beyond what the stream holds fails without touching the templates.
  RuzStreamWriter bad;
  bad.WriteU16(0);
  bad.WriteU16(1);
  bad.WriteU16(0);
  // These four templates are readable and have the default 4572 margins. That slot 1 still has
  // 22860 afterwards shows that nothing is stored until the whole record has been read.
  for (int i = 0; i < 4; ++i) CPageTemplate().WriteRecord(bad);
  bad.WriteU32(0x7FFFFFFF);
  auto rb = ReaderOf(bad, ruz::kCurrentVersion);
  CPartPageTemplates kept(1, 0);
  EXPECT_FALSE(kept.ReadRecord(*rb));
  EXPECT_EQ(kept.GetFixedTemplate(1).topMargin, 22860);
  EXPECT_TRUE(kept.GetRecognized().empty());
}

// The pixel record is eleven 16-bit values, and the call answers its resolution. Margins convert
// like the size: 150 pixels at 300 dpi are half an inch, 4572, and 300 pixels are 9144.
TEST(PageTemplate, PixelRecordOfNiffInput) {
  RuzStreamWriter w;
  for (int16_t v : {int16_t(0), int16_t(1), int16_t(0), int16_t(300), int16_t(0), int16_t(2550), int16_t(3300),
                    int16_t(150), int16_t(150), int16_t(300), int16_t(300)})
    w.WriteI16(v);
  auto r = ReaderOf(w, ruz::kCurrentVersion);
  CPageTemplate t;
  EXPECT_EQ(t.ReadPixelRecord(*r), 300);
  EXPECT_EQ(t.width, 77724);
  EXPECT_EQ(t.height, 100584);
  EXPECT_EQ(t.topMargin, 4572);
  EXPECT_EQ(t.leftMargin, 9144);
  EXPECT_EQ(t.orientation, 1);

  RuzStreamWriter z;
  // Only the pixel width is set, so the resolution is zero; the answer is not positive and the
  // template stays at its defaults.
  for (int i = 0; i < 11; ++i) z.WriteI16(i == 5 ? 999 : 0);
  auto rz = ReaderOf(z, ruz::kCurrentVersion);
  CPageTemplate u;
  EXPECT_LE(u.ReadPixelRecord(*rz), 0);
  EXPECT_TRUE(u.Equals(CPageTemplate()));
}

TEST(PartPageTemplates, SlotsFollowTheApplicationPreferences) {
  IPropertiesOwner prefs;
  prefs.CreatePreferenceSet(false);
  prefs.AddInt(page_paper::kPrefPaperType, false, 2);
  prefs.AddInt(page_paper::kPrefOrientation, false, 1);
  prefs.CreateInternalSet(false);
  CPartPageTemplates legal(&prefs);
  EXPECT_EQ(legal.GetPaperType(), 2);
  EXPECT_EQ(legal.GetOrientation(), 1);
  EXPECT_EQ(legal.GetFixedTemplate(0).width, 128016);
  EXPECT_EQ(legal.GetFixedTemplate(0).height, 77724);
  EXPECT_EQ(legal.GetFixedTemplate(2).leftMargin, 13716);

  // Without preferences the slots hold plain default templates instead of built-in rows, and the
  // mode is still 1.
  CPartPageTemplates none(nullptr);
  EXPECT_EQ(none.GetMode(), 1);
  EXPECT_TRUE(none.GetFixedTemplate(0).Equals(CPageTemplate()));
}
