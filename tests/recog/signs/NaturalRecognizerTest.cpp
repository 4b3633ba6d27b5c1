// Rows of natural signs on a drawn stave.
#include <gtest/gtest.h>

#include <vector>

#include "SignPage.h"
#include "recog/signs/NaturalSignatureRecognizer.h"

namespace cant::recog::test {
namespace {

using NaturalPage = SignPage;

TEST(NaturalRecognizer, TwoNaturalsCancellingTwoTrebleSharps) {
  NaturalPage k;
  k.Natural(120, 0);
  k.Natural(140, 3);
  k.page.Encode();
  std::vector<KeySignatureCandidate> c(128);
  NaturalSignatureRecognizer r(k.kpage);
  ASSERT_EQ(r.RecognizeAll(&k.stave, 1, c.data()), 1);
  EXPECT_EQ(c[0].kind, KeySignatureCandidate::kNaturals);
  ASSERT_EQ(c[0].count, 2);
  // A natural's box starts three and a half positions above its own: -3.5 for the sign at 0, and
  // -0.5 for the one at 3.
  EXPECT_EQ(c[0].signs[0].y, (PosY(-4) + PosY(-3)) / 2);
  EXPECT_EQ(c[0].signs[1].y, (PosY(-1) + PosY(0)) / 2);
  EXPECT_LT(c[0].signs[0].x, c[0].signs[1].x);
}

TEST(NaturalRecognizer, StrokeProfiles) {
  ColumnProfile all, above, below;
  NaturalSignatureRecognizer::BuildStrokeProfile(0, true, false, all);
  // Setting the third argument cuts the count from 5 to 2 here, but leaves it at 5 below, where
  // the second argument is false.
  NaturalSignatureRecognizer::BuildStrokeProfile(0, true, true, above);
  NaturalSignatureRecognizer::BuildStrokeProfile(0, false, true, below);
  EXPECT_EQ(all.count, 2 + 3);   // black -1, 1; white 5, 7, 9
  EXPECT_EQ(above.count, 2);     // nothing more than 4 above the top line
  EXPECT_EQ(below.count, 2 + 3);
  EXPECT_EQ(NaturalSignatureRecognizer::GetRows()[3][6], 10);  // the seventh bass-flat natural
}

TEST(NaturalRecognizer, OverlappingRowsKeepTheLongerThenTheEvenerOne) {
  // Builds a row from x 100 with 4 pixels between signs; widths needs at least count entries.
  // Widths 14, 14 and 10, 18 both span 32 pixels, so such rows differ only in evenness.
  const auto row = [](int count, std::vector<int> widths) {
    KeySignatureCandidate c;
    c.Init(0, 0, KeySignatureCandidate::kNaturals);
    int x = 100;
    for (int i = 0; i < count; ++i) {
      c.signs[i] = {x, 100, widths[i], 50};
      x += widths[i] + 4;
    }
    c.count = count;
    return c;
  };
  std::vector<KeySignatureCandidate> c = {row(2, {14, 14}), row(3, {14, 14, 14}), row(2, {10, 18}),
                                          row(2, {14, 14})};
  c[3].signs[0].x = c[3].signs[1].x = 600;  // apart from the others
  int end = 4;
  // The range end is passed by reference and lowered as rows are removed. Survivors move up in
  // order, so the row at 600 goes from index 3 to 1.
  NaturalSignatureRecognizer::RemoveOverlaps(c.data(), 0, end);
  ASSERT_EQ(end, 2);
  EXPECT_EQ(c[0].count, 3);
  EXPECT_EQ(c[1].signs[0].x, 600);

  std::vector<KeySignatureCandidate> d = {row(2, {10, 18}), row(2, {14, 14})};
  end = 2;
  // A positive result means that the first row's widths are the less even, here 10 and 18 against
  // 14 and 14.
  EXPECT_GT(NaturalSignatureRecognizer::WidthSpread(d[0], d[1]), 0);
  NaturalSignatureRecognizer::RemoveOverlaps(d.data(), 0, end);
  ASSERT_EQ(end, 1);
  // Width 14 shows that the second row survived and moved into the first slot.
  EXPECT_EQ(d[0].signs[0].width, 14);
}

}  // namespace
}  // namespace cant::recog::test
