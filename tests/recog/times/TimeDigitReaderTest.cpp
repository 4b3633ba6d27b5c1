// The time-signature numbers read by projections, on generated staves with the music font's
// time-signature digits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recog/stave/StaveTestPage.h"
#include "recog/times/TimeDigitReader.h"

namespace cant::recog::test {
namespace {

struct Signature {
  int numerator;
  int denominator;
};

// The digits of n as glyph names, most significant first.
std::vector<std::string> DigitGlyphs(int n) {
  std::vector<std::string> out;
  const std::string s = std::to_string(n);
  for (char c : s) out.push_back(std::string("timeSig") + c);
  return out;
}

// One stave per row of signatures, each signature drawn at its own x; the boxes are the
// union of the ink boxes of every digit of a signature.
struct SignaturePage {
  // `byOrigin`: each digit's origin (not its ink) follows the previous digit's ink width and
  // the gap, as a page set by advancing over glyph widths; the ink gaps then vary by digit.
  SignaturePage(double spacing, const std::vector<Signature>& sigs, bool byOrigin = false) {
    cant::pages::PageSpec spec = SmallPage(200 + static_cast<int>(sigs.size() * 7 * spacing), 400);
    spec.staves.push_back(MakeStave(100, 40, spec.width - 40, spacing, spacing >= 20 ? 3 : 2));
    // The ink of every digit relative to its origin, from a page of the ten digits.
    double inkLeft[10], inkWidth[10];
    {
      cant::pages::PageSpec probe = spec;
      for (int d = 0; d < 10; ++d) {
        cant::pages::GlyphSpec g;
        g.name = "timeSig" + std::to_string(d);
        g.x = 100 + d * 4 * spacing;
        g.step = 6;
        probe.glyphs.push_back(g);
      }
      StavePage drawn(probe);
      for (int d = 0; d < 10; ++d) {
        const auto& box = drawn.generated.truth.symbols[static_cast<size_t>(d)].box;
        inkLeft[d] = box.left - (100 + d * 4 * spacing);
        inkWidth[d] = box.Width();
      }
    }
    const double gap = 0.15 * spacing;  // between the digits of a number
    auto numberWidth = [&](int n) {
      double w = 0;
      for (char c : std::to_string(n)) w += inkWidth[c - '0'] + gap;
      return w - gap;
    };
    double x = 120;
    for (const Signature& sig : sigs) {
      const auto top = DigitGlyphs(sig.numerator), bottom = DigitGlyphs(sig.denominator);
      const double wide = std::max(numberWidth(sig.numerator), numberWidth(sig.denominator));
      auto place = [&](const std::vector<std::string>& digits, int n, double step) {
        double dx = x + (wide - numberWidth(n)) / 2;
        for (const std::string& d : digits) {
          const int v = d.back() - '0';
          cant::pages::GlyphSpec g;
          g.name = d;
          g.stave = 0;
          g.step = step;
          g.x = byOrigin ? dx : dx - inkLeft[v];
          spec.glyphs.push_back(g);
          dx += inkWidth[v] + gap;
        }
      };
      place(top, sig.numerator, 6);
      place(bottom, sig.denominator, 2);
      x += wide + 3 * spacing;
    }
    page = std::make_unique<StavePage>(spec);
    // Boxes: the union of each signature's digit ink boxes, in drawing order.
    size_t g = 0;
    for (const Signature& sig : sigs) {
      const size_t n = DigitGlyphs(sig.numerator).size() + DigitGlyphs(sig.denominator).size();
      const size_t upperDigits = DigitGlyphs(sig.numerator).size();
      double l = 1e9, t = 1e9, r = -1e9, b = -1e9, lowerLeft = 1e9, lowerRight = -1e9;
      for (size_t i = 0; i < n; ++i, ++g) {
        const auto& box = page->generated.truth.symbols[g].box;
        l = std::min(l, box.left);
        t = std::min(t, box.top);
        r = std::max(r, box.right);
        b = std::max(b, box.bottom);
        if (i >= upperDigits) {
          lowerLeft = std::min(lowerLeft, box.left);
          lowerRight = std::max(lowerRight, box.right);
        }
      }
      ShortRect rect;
      SetShortRect(rect, static_cast<int>(std::floor(l)), static_cast<int>(std::floor(t)),
                   static_cast<int>(std::ceil(r)), static_cast<int>(std::ceil(b)));
      boxes.push_back(rect);
      SetShortRect(rect, static_cast<int>(std::floor(lowerLeft)), static_cast<int>(std::floor(t)),
                   static_cast<int>(std::ceil(lowerRight)), static_cast<int>(std::ceil(b)));
      lowerBoxes.push_back(rect);
    }
  }
  std::unique_ptr<StavePage> page;
  std::vector<ShortRect> boxes;
  // The same signatures over the denominator's columns only, as the stave-start search hands
  // them in when the numerator is the wider number.
  std::vector<ShortRect> lowerBoxes;
};

std::string Reading(CTimeDigitReader& reader, const ShortRect& box) {
  int n = -1, d = -1;
  const int ok = reader.ReadTimeSignatureDigits(box, n, d);
  return std::to_string(ok) + ":" + std::to_string(n) + "/" + std::to_string(d);
}

// Every digit as a numerator, and the usual two-digit ones, over every allowed denominator,
// at the spacings of printed music, with the digits set by their ink or by their origins;
// each signature is read from its whole box and from the box over its denominator only.
TEST(TimeDigitReader, ReadsEveryAllowedPair) {
  std::vector<Signature> sigs;
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16})
    for (int d : {2, 4, 8, 16}) sigs.push_back({n, d});
  for (const bool byOrigin : {false, true})
    for (double spacing : {12.0, 14.0, 16.0, 18.0, 20.0, 25.0}) {
      SignaturePage p(spacing, sigs, byOrigin);
      CTimeDigitReader reader(p.page->ctx);
      for (size_t i = 0; i < sigs.size(); ++i) {
        const std::string want = "1:" + std::to_string(sigs[i].numerator) + "/" + std::to_string(sigs[i].denominator);
        const std::string at = "spacing " + std::to_string(spacing) + (byOrigin ? " by origin" : "");
        EXPECT_EQ(Reading(reader, p.boxes[i]), want) << at;
        EXPECT_EQ(Reading(reader, p.lowerBoxes[i]), want) << at << ", over the denominator";
      }
    }
}
// Denominators read as 3, 6 or 9 are taken for an 8; a denominator of 7 is refused.
TEST(TimeDigitReader, FiltersNumbers) {
  const std::vector<Signature> sigs = {{4, 3}, {2, 6}, {3, 9}, {7, 4}, {7, 8}, {4, 7}};
  const char* want[] = {"1:4/8", "1:2/8", "1:3/8", "1:7/4", "1:7/8", "0:4/0"};
  SignaturePage p(20, sigs);
  CTimeDigitReader reader(p.page->ctx);
  for (size_t i = 0; i < sigs.size(); ++i) EXPECT_EQ(Reading(reader, p.boxes[i]), want[i]) << i;
}

// Boxes that hold no digits read nothing: empty, blank stave, a lone barline-like stroke.
TEST(TimeDigitReader, RefusesBoxesWithoutDigits) {
  SignaturePage p(20, {{3, 4}});
  const ShortRect sig = p.boxes[0];
  const int w = sig.right - sig.left;
  p.page->Fill(sig.right + 200, sig.top, sig.right + 204, sig.bottom);
  p.page->Encode();
  CTimeDigitReader reader(p.page->ctx);
  ShortRect blank = sig, stroke = sig, empty;
  OffsetShortRect(blank, w + 100, 0);
  SetShortRect(stroke, sig.right + 200 - w / 2, sig.top, sig.right + 204 + w / 2, sig.bottom);
  EXPECT_EQ(Reading(reader, empty), "0:0/0");
  EXPECT_EQ(Reading(reader, blank), "0:0/0");
  EXPECT_EQ(Reading(reader, stroke).substr(0, 2), "0:");
  EXPECT_EQ(Reading(reader, sig), "1:3/4");  // the page itself still reads
}

// The row and column measures the tree is made of.
TEST(TimeDigitReader, ProfileMeasures) {
  CDigitProfile p;
  p.counts = {5, 1, 7, 7, 0, 3};
  p.size = 6;
  EXPECT_EQ(p.Mean(0, 2), 4);   // (13 + 1) / 3
  EXPECT_EQ(p.Mean(2, 2), 0);   // a >= b
  EXPECT_EQ(p.Mean(3, 1), 0);
  int at = -1;
  EXPECT_EQ(p.Maximum(0, 5, &at), 7);
  EXPECT_EQ(at, 2);  // the first of equal maxima
  EXPECT_EQ(p.Minimum(5, 0, &at), 0);
  EXPECT_EQ(at, 4);
  EXPECT_EQ(p.Maximum(4, 40, &at), 3);  // clipped to the profile
  for (const int n : {1, 7, 12, 14, 24, 28, 31}) EXPECT_TRUE(CTimeDigitReader::IsAllowedNumerator(n)) << n;
  for (const int n : {0, 23, 25, 33, 40}) EXPECT_FALSE(CTimeDigitReader::IsAllowedNumerator(n)) << n;
  for (const int d : {1, 2, 4, 8, 16, 32}) EXPECT_TRUE(CTimeDigitReader::IsAllowedDenominator(d)) << d;
  for (const int d : {0, 3, 6, 12}) EXPECT_FALSE(CTimeDigitReader::IsAllowedDenominator(d)) << d;
}

}  // namespace
}  // namespace cant::recog::test

namespace cant::recog::test {
namespace {

// Numbers standing free of the stave lines, as the count over a multi-bar rest stands: the
// digits a spacing and a half above the stave, a two-digit number's digits 1.8 spacings
// apart; the area asked reaches a spacing beyond the digits on both sides.
TEST(TimeDigitReader, ReadsFreeNumbers) {
  const std::vector<int> numbers = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 19, 20, 23, 24, 30, 32};
  for (const double sp : {12.0, 16.0, 20.0, 24.0}) {
    SCOPED_TRACE("spacing " + std::to_string(sp));
    cant::pages::PageSpec spec = SmallPage(static_cast<int>(200 + numbers.size() * 7 * sp), 400);
    spec.staves.push_back(MakeStave(200, 40, spec.width - 40, sp, 2));
    std::vector<double> xs;
    double x = 100;
    for (const int n : numbers) {
      xs.push_back(x);
      for (const char c : std::to_string(n)) {
        cant::pages::GlyphSpec g;
        g.name = std::string("timeSig") + c;
        g.step = 11;
        g.x = x;
        spec.glyphs.push_back(g);
        x += 1.8 * sp;
      }
      x += 3 * sp;
    }
    StavePage page(spec);
    CTimeDigitReader reader(page.ctx);
    for (size_t i = 0; i < numbers.size(); ++i) {
      const int digits = static_cast<int>(std::to_string(numbers[i]).size());
      ShortRect area;
      SetShortRect(area, static_cast<int>(xs[i] - sp), 200 - static_cast<int>(4 * sp),
                   static_cast<int>(xs[i] + 1.8 * sp * digits + sp), 199);
      EXPECT_EQ(reader.ReadFreeNumber(area), numbers[i]);
    }
    // Paper, and the stave lines alone, read nothing.
    ShortRect blank, lines;
    SetShortRect(blank, 100, 10, 100 + static_cast<int>(4 * sp), 60);
    SetShortRect(lines, 100, 190, 100 + static_cast<int>(4 * sp), 210);
    EXPECT_EQ(reader.ReadFreeNumber(blank), 0);
    EXPECT_EQ(reader.ReadFreeNumber(lines), 0);
  }
}

}  // namespace
}  // namespace cant::recog::test
