// Guitar chord diagrams drawn on the recording surface: frame sizes from the zoom and the
// size percentage, the grid, dots and marks, barres, the base-fret label and the name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/PropertiesOwner.h"
#include "render/GuitarChordDrawer.h"
#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "render/ScorePainter.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/HitPool.h"

namespace cant::render {
namespace {

using Op = RecordedCall::Op;
constexpr double kZoom = 3.0;
constexpr double kSize = 80;
constexpr COLORREF kGrid = RGB(10, 20, 30);
constexpr COLORREF kMark = RGB(200, 0, 0);

struct Drawn {
  CRecordingSurface rec;
  std::vector<int> xs, ys;
  std::vector<RecordedCall> Of(Op op) const { return rec.CallsOf(op); }
};

// Draws the shape with its frame centred on x 500 and its lowest fret line on y 400.
void DrawShape(Drawn& d, const GuitarChordShape& shape, int kind, const std::string& name = "G") {
  CGuitarChordChunkDrawer drawer(shape, name, TextFontSpec{}, RGB(0, 0, 255));
  drawer.Draw(&d.rec, nullptr, 500, 400, kSize, kZoom, &d.xs, &d.ys, kGrid, kMark, 0, kind);
}

TEST(GuitarChordMetrics, SizesFollowTheZoomTheScaleAndTheUnitMode) {
  struct Case {
    int mode;
    double size, zoom;
    GuitarChordMetrics want;
  };
  const Case cases[] = {
      {1, 80, 3.0, {12, 13, 1, 3, 4, 9, 1}},
      {0, 100, 100, {18, 20, 1, 3, 5, 12, 1}},
      {0, 100, 1, {0, 0, 1, 1, 1, 1, 1}},
      {2, 100, 100, {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const GuitarChordMetrics m = GuitarChordMetrics::Compute(c.mode, c.size, c.zoom);
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " size " << c.size << " zoom " << c.zoom);
    EXPECT_EQ(m.stringSpacing, c.want.stringSpacing);
    EXPECT_EQ(m.fretSpacing, c.want.fretSpacing);
    EXPECT_EQ(m.lineWidth, c.want.lineWidth);
    EXPECT_EQ(m.nutThickness, c.want.nutThickness);
    EXPECT_EQ(m.dotRadius, c.want.dotRadius);
    EXPECT_EQ(m.markDistance, c.want.markDistance);
    EXPECT_EQ(m.offset, c.want.offset);
  }
}

TEST(GuitarChordDraw, ARecordWithoutAGridSizeDrawsSixStringsAndFiveFretLines) {
  GuitarChordShape shape;
  shape.grid = 0;
  CGuitarChordChunkDrawer drawer(shape, "", TextFontSpec{}, 0);
  EXPECT_EQ(drawer.Shape().grid, 0x65);
  Drawn d;
  drawer.Draw(&d.rec, nullptr, 500, 400, kSize, kZoom, &d.xs, &d.ys, kGrid, kMark, 0, 1);
  // Frame: x0 = 500 - trunc(2.5 * 12) = 470, y0 = 400 - 4 * 13 = 348.
  EXPECT_EQ(d.xs, (std::vector<int>{470, 482, 494, 506, 518, 530}));
  EXPECT_EQ(d.ys, (std::vector<int>{348, 361, 374, 387, 400}));
  int strings = 0, frets = 0;
  for (const RecordedCall& line : d.Of(Op::Line)) {
    EXPECT_EQ(line.pen.colour, kGrid);
    if (line.points[0].x == line.points[1].x) {
      ++strings;
      EXPECT_EQ(line.points[0].y, 348);
      EXPECT_EQ(line.points[1].y, 400);
    } else {
      ++frets;
      EXPECT_EQ(line.points[0].x, 470);
      EXPECT_EQ(line.points[1].x, 531);
    }
  }
  EXPECT_EQ(strings, 6);
  EXPECT_EQ(frets, 4);
  // The nut, three units thick, stands on the top fret line.
  const auto fills = d.Of(Op::FillRect);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].rect, CRect(470, 345, 531, 348));
}

TEST(GuitarChordDraw, DrawingLeavesTheChordRecordAsItWas) {
  CGuitarChordChunk chunk;
  CGuitarChunkData data;
  data.grid = 0;
  chunk.SetData(data);  // a record read or made without a grid takes the default one
  EXPECT_EQ(chunk.GetData().grid, CGuitarChunkData::kDefaultGrid);
  const CGuitarChunkData before = chunk.GetData();
  GuitarChordShape shape;
  shape.grid = before.grid;
  Drawn d;
  DrawShape(d, shape, 0);
  EXPECT_EQ(chunk.GetData(), before);
}

TEST(GuitarChordDraw, TheBaseFretLabelIsDrawnOnlyAboveTheFirstFret) {
  struct Case {
    int baseFret;
    const char* label;  // null: no label
  };
  for (const Case c : {Case{7, "7fr."}, Case{5, "5fr."}, Case{1, nullptr}, Case{0, nullptr}}) {
    SCOPED_TRACE(c.baseFret);
    GuitarChordShape shape;
    shape.baseFret = static_cast<uint8_t>(c.baseFret);
    Drawn d;
    DrawShape(d, shape, 1);
    const auto texts = d.Of(Op::Text);
    if (!c.label) {
      EXPECT_TRUE(texts.empty());
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text.text, c.label);
    EXPECT_EQ(texts[0].text.font.cellHeight, 25);
    // Right of the last string: x0 + trunc(5.5 * 12).
    EXPECT_EQ(texts[0].text.point.x, 470 + 66);
    EXPECT_GT(texts[0].text.point.y, 348);
  }
}

TEST(GuitarChordDraw, KindsChooseFrameAndName) {
  struct Case {
    int kind;
    bool frame;
    int nameY;  // -1: no name
  };
  // Kind 0: the name above the frame at y0 - trunc(1.5 F); kind 2: alone at y0 + 4 F.
  for (const Case c : {Case{0, true, 348 - 19}, Case{1, true, -1}, Case{2, false, 348 + 52}}) {
    SCOPED_TRACE(c.kind);
    Drawn d;
    DrawShape(d, GuitarChordShape{}, c.kind, "Am7");
    EXPECT_EQ(!d.Of(Op::Line).empty(), c.frame);
    EXPECT_EQ(!d.Of(Op::FillRect).empty(), c.frame);
    const auto texts = d.Of(Op::Text);
    if (c.nameY < 0) {
      EXPECT_TRUE(texts.empty());
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text.text, "Am7");
    EXPECT_EQ(texts[0].text.point, CPoint(470 + 30 + 1, c.nameY));
    EXPECT_EQ(texts[0].textColour, kGrid);
  }
}

TEST(GuitarChordDraw, CentredAndLeftPlacedFramesLandWhereTheDialogsPutThem) {
  // The frame of 6 strings x 5 lines spans 60 x 52: centred on (500, 374), or with its left
  // edge at 470 and its middle at 374, its grid starts at (470, 348) as in the other tests.
  CGuitarChordChunkDrawer drawer(GuitarChordShape{}, "C", TextFontSpec{}, 0);
  for (bool fromLeft : {false, true}) {
    Drawn d;
    if (fromLeft) drawer.DrawFromLeft(&d.rec, nullptr, 470, 374, kSize, kZoom, &d.xs, &d.ys, kGrid, kMark, 0);
    else drawer.DrawCentred(&d.rec, nullptr, 500, 374, kSize, kZoom, &d.xs, &d.ys, kGrid, kMark, 0);
    ASSERT_EQ(d.xs.size(), 6u);
    EXPECT_EQ(d.xs.front(), 470);
    EXPECT_EQ(d.ys.front(), 348);
    EXPECT_EQ(d.Of(Op::Text).size(), 1u);  // the small name above
  }
}

TEST(GuitarChordDraw, DotsOpenAndMutedMarks) {
  GuitarChordShape shape;
  shape.strings[0] = 0x20;         // muted
  shape.strings[1] = 0x10 | 2;     // finger on fret 2
  shape.strings[2] = 0x10;         // open
  shape.strings[3] = 0x10 | 5;     // on the fret of the fifth line: off the frame
  shape.strings[4] = 0x20 | 5;     // muted, but beyond the frame too
  Drawn d;
  DrawShape(d, shape, 1);
  const auto ellipses = d.Of(Op::Ellipse);
  ASSERT_EQ(ellipses.size(), 2u);
  // Finger dot: cx = 470 + 0 + 12, cy = 348 + trunc(1.5 * 13 - 0.5) + 1 = 368, radius 4.
  EXPECT_EQ(ellipses[0].rect, CRect(478, 364, 486, 372));
  EXPECT_EQ(ellipses[0].brush.colour, kMark);
  // Open mark: cx = 494, cy = 348 - 9 + 1 = 340, white inside.
  EXPECT_EQ(ellipses[1].rect, CRect(490, 336, 498, 344));
  EXPECT_EQ(ellipses[1].brush.colour, RGB(255, 255, 255));
  EXPECT_EQ(ellipses[1].pen.colour, kMark);
  std::vector<RecordedCall> cross;
  for (const RecordedCall& line : d.Of(Op::Line))
    if (line.pen.colour == kMark) cross.push_back(line);
  ASSERT_EQ(cross.size(), 2u);
  EXPECT_EQ(cross[0].points, (std::vector<CPoint>{{466, 335}, {474, 343}}));
  EXPECT_EQ(cross[1].points, (std::vector<CPoint>{{466, 343}, {474, 335}}));
}

TEST(GuitarChordDraw, BarresEndAtTheLastStringAndNeedTwoStrings) {
  struct Case {
    int from, to, fret;
    int curves;
    int endX;
  };
  const Case cases[] = {
      {0, 9, 1, 5, 470 + 5 * 12},  // past the six strings: ends at string 5
      {1, 3, 2, 5, 470 + 3 * 12},
      {2, 2, 1, 0, 0},             // from a string to itself: nothing
      {0, 5, 5, 0, 0},             // on the fret of the fifth line: off the frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << "-" << c.to << " fret " << c.fret);
    GuitarChordShape shape;
    shape.strings[static_cast<size_t>(c.from)] = static_cast<uint16_t>(0x80 | (c.fret << 8) | (c.to << 12));
    Drawn d;
    DrawShape(d, shape, 1);
    const auto curves = d.Of(Op::Cubic);
    ASSERT_EQ(static_cast<int>(curves.size()), c.curves);
    for (const RecordedCall& curve : curves) {
      ASSERT_EQ(curve.points.size(), 4u);
      EXPECT_EQ(curve.points.front().x, 470 + c.from * 12);
      EXPECT_EQ(curve.points.back().x, c.endX);
      EXPECT_EQ(curve.points.back().y, 348 + c.fret * 13 - 6);
      EXPECT_EQ(curve.pen.colour, kMark);
    }
    // Each curve rises one unit higher than the one before.
    for (size_t k = 1; k < curves.size(); ++k) EXPECT_EQ(curves[k].points[1].y, curves[k - 1].points[1].y - 1);
  }
}

TEST(GuitarChordDraw, ThePainterDrawsAtItsZoomWithTheResolvedColour) {
  CScorePainter p;
  int page = 0, staff = 0;
  CRecordingSurface rec;
  test::AttachToOneStaff(p, &rec, &page, &staff, 3.0);
  GuitarChordShape shape;
  shape.baseFret = 7;
  CGuitarChordChunkDrawer drawer(shape, "", TextFontSpec{}, 0);
  p.DrawGuitarChord(10000, 0x8800C00, kSize, drawer, 0, 1);
  const auto texts = rec.CallsOf(Op::Text);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text.font.cellHeight, 25);  // G = 12 at zoom 3.0
  const COLORREF colour = p.ResolveColour(-1, 0, 0);
  for (const RecordedCall& line : rec.CallsOf(Op::Line)) EXPECT_EQ(line.pen.colour, colour);
  EXPECT_EQ(rec.CallsOf(Op::Line).size(), 6u + 4u);
}

// A chord symbol draws through the painter in its appearance: the chord's own choice first,
// else the score's setting, whose "None" (3) draws no symbol at all.
TEST(GuitarChordDraw, AChordSymbolDrawsThroughThePainterInItsAppearance) {
  struct Case {
    int scoreAppearance;  // -1: the score has no appearance setting (name and frame)
    int override_;        // 0: the score's appearance
    size_t lines;
    int texts;  // -1: not counted
  };
  for (const Case c : {Case{-1, 0, 10, -1}, Case{-1, 2, 10, -1}, Case{-1, 3, 0, -1},
                       Case{3, 0, 0, 0}, Case{3, 2, 10, 0}}) {
    SCOPED_TRACE(testing::Message() << c.scoreAppearance << "/" << c.override_);
    IPropertiesOwner settings;
    settings.CreatePreferenceSet(false);
    if (c.scoreAppearance >= 0) settings.AddInt(8194, false, c.scoreAppearance);
    CScorePainter p;
    int page = 0, staff = 0;
    CRecordingSurface rec;
    test::AttachToOneStaff(p, &rec, &page, &staff, 3.0);
    CGuitarChordChunk chunk(1);
    if (c.scoreAppearance >= 0) chunk.SetPropertiesOwner(&settings);
    chunk.SetNameParts(0x03, 0, "m", "7", nullptr);
    chunk.SetAppearanceOverride(c.override_);
    const CGuitarChunkData before = chunk.GetData();
    CHitPool pool;
    std::vector<int32_t> list;
    chunk.AddHitRects(pool, 0, 640, list, 0);
    ASSERT_EQ(list.size(), 1u);
    chunk.Draw(p, pool.Get(list[0]), 0, 0);
    EXPECT_EQ(rec.CallsOf(Op::Line).size(), c.lines);
    if (c.texts >= 0) {
      EXPECT_EQ(rec.CallsOf(Op::Text).size(), static_cast<size_t>(c.texts));
    }
    EXPECT_EQ(chunk.GetData(), before);
    EXPECT_EQ(p.PenDepth(), 0u);
    pool.ReleaseRect(list[0]);
  }
}

}  // namespace
}  // namespace cant::render
