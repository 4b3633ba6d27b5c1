// The drawables of the graphic MIDI views: hit codes, tie chains, highlights and the bar
// that repeats the previous one.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "midi/model/MidiMeasure.h"
#include "midieditor/views/MidiDrawables.h"

using namespace cant::midieditor;

namespace {

struct HitCase {
  CRect rect;
  int x, y;
  int expected;
};

TEST(MidiDrawables, EdgeHitCodes) {
  const HitCase cases[] = {
      {{0, 0, 100, 20}, 50, 10, 15},   // inside
      {{0, 0, 100, 20}, 1, 10, 1},     // left edge
      {{0, 0, 100, 20}, 99, 10, 4},    // right edge
      {{0, 0, 100, 20}, 50, 0, 2},     // top edge
      {{0, 0, 100, 20}, 50, 20, 8},    // bottom edge (edges belong to the rectangle)
      {{0, 0, 100, 20}, 0, 0, 3},      // corner
      {{0, 0, 100, 20}, 101, 10, 0},   // outside
      {{0, 0, 3, 20}, 1, 10, 15},      // narrower than twice the tolerance: both sides = inside
      {{0, 0, 100, 3}, 50, 1, 15},     // flatter than twice the tolerance: top and bottom = inside
  };
  for (const HitCase& c : cases)
    EXPECT_EQ(EdgeHitCode(c.rect, c.x, c.y, 2), c.expected) << c.x << "," << c.y;
}

TEST(MidiDrawables, InnerEndsOfATieChainCountAsInside) {
  CMidiMeasureRect bar(nullptr, nullptr);
  bar.SetRect(0, 0, 1000, 256);
  auto* first = new CMidiRect(nullptr);
  first->SetRect(0, 0, 100, 100);
  auto* second = new CMidiRect(nullptr);
  second->SetRect(100, 0, 200, 100);
  bar.AddRect(first);
  bar.AddRect(second);
  first->SetNext(second);
  EXPECT_EQ(second->GetPrevious(), first);
  EXPECT_EQ(first->HitEdges(99, 50, 2, 1.0, 1.0), 15);   // the first piece's right end
  EXPECT_EQ(second->HitEdges(100, 50, 2, 1.0, 1.0), 15);  // the second piece's left end
  EXPECT_EQ(first->HitEdges(0, 50, 2, 1.0, 1.0), 1);     // the chain's own start stays an edge
  EXPECT_EQ(second->HitEdges(200, 50, 2, 1.0, 1.0), 4);
  // The chain's area is both pieces together.
  EXPECT_EQ(first->GetRect(), CRect(0, 0, 200, 100));
}

TEST(MidiDrawables, HighlightsCountPerChainAndNeverGoBelowZero) {
  CMidiRect a(nullptr), b(nullptr), c(nullptr);
  a.SetNext(&b);
  b.SetNext(&c);
  c.SetHot(false);
  EXPECT_EQ(c.GetHighlightCount(), 0);
  b.SetHot(true);
  b.SetHot(true);
  EXPECT_EQ(a.GetHighlightCount(), 2);
  EXPECT_EQ(c.GetHighlightCount(), 2);
  a.SetHot(false);
  EXPECT_EQ(c.GetHighlightCount(), 1);
  // Relinking cuts the old neighbour's side first.
  a.SetNext(&c);
  EXPECT_EQ(b.GetPrevious(), nullptr);
  EXPECT_EQ(c.GetPrevious(), &a);
  c.Unlink();
  b.Unlink();
}

QImage DrawBar(const CMidiMeasureRect& bar) {
  QImage image(300, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  bar.Draw(p, 1.0, 1.0);
  return image;
}

TEST(MidiDrawables, InnerPiecesTouchAndTheLastKeepsAPixelGap) {
  CMidiMeasureRect bar(nullptr, nullptr);
  bar.SetRect(0, 0, 300, 100);
  auto* first = new CMidiRect(nullptr);
  first->SetRect(10, 10, 50, 30);
  auto* last = new CMidiRect(nullptr);
  last->SetRect(50, 10, 90, 30);
  bar.AddRect(first);
  bar.AddRect(last);
  first->SetNext(last);
  const QImage image = DrawBar(bar);
  const QRgb red = qRgb(255, 0, 0);
  EXPECT_EQ(image.pixel(49, 20), red);  // the inner piece runs up to its neighbour
  EXPECT_EQ(image.pixel(50, 20), red);
  EXPECT_EQ(image.pixel(88, 20), red);
  EXPECT_EQ(image.pixel(89, 20), qRgb(255, 255, 255));  // the chain's last pixel column stays free
}

TEST(MidiDrawables, ABarRepeatingThePreviousShowsOnlyTheRepeatSign) {
  auto* measure = new CMidiMeasure(1);
  CMidiMeasureRect bar(measure, nullptr);
  bar.SetRect(0, 0, 300, 100);
  auto* note = new CMidiRect(nullptr);
  note->SetRect(10, 10, 290, 90);
  bar.AddRect(note);
  EXPECT_EQ(DrawBar(bar).pixel(20, 20), qRgb(255, 0, 0));
  measure->SetRepeatFlag(true);
  EXPECT_TRUE(bar.ShowsRepeatSign());
  const QImage image = DrawBar(bar);
  int red = 0, dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (c == qRgb(255, 0, 0)) ++red;
      if (qGray(c) < 128) ++dark;
    }
  EXPECT_EQ(red, 0);
  EXPECT_GT(dark, 0);  // the glyph
  bar.Clear();
  delete measure;
}

}  // namespace
