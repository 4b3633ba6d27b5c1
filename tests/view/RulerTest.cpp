#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "view/ViewRuler.h"

namespace {

// A page of 21 cm from document pixel 36 at zoom 1.0 (a centimetre is 36 pixels), scrolled by 10.
CRulerGeometry A4Band() {
  CRulerGeometry g;
  g.clientLength = 400;
  g.scrollPosition = 10;
  g.pageOrigin = 36;
  g.pageLength = 75600;
  g.zoom = 1.0;
  g.unit = 36.0;
  return g;
}

TEST(ViewRuler, DrawsThePageStripWhereThePageLies) {
  for (const bool vertical : {false, true}) {
    CViewRuler ruler(vertical);
    QImage image(400, 400, QImage::Format_RGB32);
    image.fill(Qt::red);
    {
      QPainter p(&image);
      ruler.Draw(p, A4Band());
    }
    // The strip starts 26 pixels after the corner box (36 - 10); before it the band's face.
    const auto at = [&](int along, int across) {
      return vertical ? image.pixelColor(across, along) : image.pixelColor(along, across);
    };
    EXPECT_EQ(at(20 + 26 + 3, 5), QColor(Qt::white)) << vertical;
    EXPECT_EQ(at(20 + 26 + 1, 16), QColor(Qt::white)) << vertical;
    EXPECT_EQ(at(20 + 10, 5), QColor(240, 240, 240)) << vertical;
    // The band is 20 pixels wide; the rest of the window is not touched.
    EXPECT_EQ(at(200, 25), QColor(Qt::red)) << vertical;
    // Numbers stand on the strip: dark pixels inside it.
    int dark = 0;
    for (int a = 20 + 26 + 40; a < 20 + 26 + 80; ++a)
      for (int c = 5; c < 15; ++c) dark += at(a, c).lightness() < 100 ? 1 : 0;
    EXPECT_GT(dark, 3) << vertical;
  }
}

TEST(ViewRuler, MarkersAreTakenOnTheirOwnHalfAndNeverDraggedBelowZero) {
  CViewRuler ruler(false);
  const CRulerGeometry g = A4Band();
  // Marker at 1 cm of the page: screen 36 - 10 + 36 = 62 after the corner box, client x 82.
  ruler.AddGreenMarker(3600, 256, 0, 0);
  ruler.AddGreenMarker(-50, 512, 1, 0);
  EXPECT_EQ(ruler.Markers()[1].position, 0);
  struct Case {
    int x, y;
    int expected;
  } cases[] = {{82, 15, 256}, {84, 15, 256}, {82, 5, 0}, {95, 15, 0}, {46, 5, 512}};
  for (const Case& c : cases) {
    EXPECT_EQ(ruler.HitTest(c.x, c.y, g), c.expected != 0) << c.x << "," << c.y;
    int id = -1, position = -1;
    EXPECT_EQ(ruler.EndDrag(id, position), c.expected != 0);
    if (c.expected) EXPECT_EQ(id, c.expected);
  }
  ASSERT_TRUE(ruler.HitTest(82, 15, g));
  ruler.DragTo(0, g);
  int id = 0, position = -1;
  ASSERT_TRUE(ruler.EndDrag(id, position));
  EXPECT_EQ(position, 0);
  EXPECT_FALSE(ruler.IsDragging());
}

}  // namespace
