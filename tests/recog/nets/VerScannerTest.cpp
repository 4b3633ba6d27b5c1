#include "recog/nets/VerScanner.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>

using namespace duzirir;

namespace {

ImagePtr Page(int w, int h, std::initializer_list<std::pair<int, int>> ink) {
  ImagePtr img(new Image(w, h, 255));
  for (auto [x, y] : ink) img->At(x, y) = 0;
  return img;
}

VerObjectList Scan(const ImagePtr& img, int x = 0, int y = 0, int w = 0, int h = 0) {
  VerScanner s(img, x, y, w, h);
  EXPECT_TRUE(s.Run());
  return s.TakeObjects();
}

}  // namespace

TEST(VerScanner, SinglePixel) {
  auto objs = Scan(Page(10, 10, {{4, 6}}));
  ASSERT_EQ(objs.size(), 1u);
  ASSERT_EQ(objs[0]->columns.size(), 1u);
  EXPECT_EQ(objs[0]->columns.at(4), (std::vector<VerRun>{{6, 6}}));
  auto b = objs[0]->BoundingBox();
  EXPECT_EQ(b.x, 4);
  EXPECT_EQ(b.y, 6);
  EXPECT_EQ(b.width, 1);
  EXPECT_EQ(b.height, 1);
}

TEST(VerScanner, CornerContactJoinsAndAGapSeparates) {
  EXPECT_EQ(Scan(Page(10, 10, {{2, 3}, {3, 4}})).size(), 1u);
  EXPECT_EQ(Scan(Page(10, 10, {{2, 3}, {3, 2}})).size(), 1u);
  EXPECT_EQ(Scan(Page(10, 10, {{2, 3}, {3, 5}})).size(), 2u);
}

TEST(VerScanner, UShapeMergesIntoOneObject) {
  // Scanned by columns, a U lying on its side: two strokes (rows 1 and 6) that are separate
  // objects until the closing bar at column 5 joins them. A speck between them stays apart.
  ImagePtr img(new Image(12, 10, 255));
  for (int x = 1; x <= 5; ++x) img->At(x, 1) = img->At(x, 6) = 0;
  for (int y = 1; y <= 6; ++y) img->At(5, y) = 0;
  img->At(3, 3) = 0;
  auto objs = Scan(img);
  ASSERT_EQ(objs.size(), 2u);
  EXPECT_EQ(objs[0]->BoundingBox().x, 3);  // the speck ends first
  const auto& u = *objs[1];
  EXPECT_EQ(u.columns.size(), 5u);
  EXPECT_EQ(u.columns.at(1), (std::vector<VerRun>{{1, 1}, {6, 6}}));
  EXPECT_EQ(u.columns.at(5), (std::vector<VerRun>{{1, 6}}));
  auto b = u.BoundingBox();
  EXPECT_EQ(b.x, 1);
  EXPECT_EQ(b.y, 1);
  EXPECT_EQ(b.width, 5);
  EXPECT_EQ(b.height, 6);
}

TEST(VerScanner, StrokesJoinedLaterAreMergedWithRunsInRowOrder) {
  // Two strokes in column 0 and 2 (rows 0-2 and 5-7), joined only in column 3 by a tall run.
  ImagePtr img(new Image(6, 10, 255));
  for (int y = 0; y <= 2; ++y) img->At(1, y) = img->At(2, y) = 0;
  for (int y = 5; y <= 7; ++y) img->At(1, y) = img->At(2, y) = 0;
  for (int y = 0; y <= 7; ++y) img->At(3, y) = 0;
  auto objs = Scan(img);
  ASSERT_EQ(objs.size(), 1u);
  EXPECT_EQ(objs[0]->columns.at(1), (std::vector<VerRun>{{0, 2}, {5, 7}}));
  EXPECT_EQ(objs[0]->columns.at(2), (std::vector<VerRun>{{0, 2}, {5, 7}}));
  EXPECT_EQ(objs[0]->columns.at(3), (std::vector<VerRun>{{0, 7}}));
}

TEST(VerScanner, GreyLimitAndRectangle) {
  ImagePtr img(new Image(5, 12, 255));
  const std::uint8_t col[] = {200, 100, 100, 171, 170};
  for (int i = 0; i < 5; ++i) img->At(2, 4 + i) = col[i];
  auto objs = Scan(img, 0, 4, 5, 5);
  ASSERT_EQ(objs.size(), 2u);
  // Both end in column 2; they come out in reverse order of the active list.
  EXPECT_EQ(objs[0]->columns.at(2), (std::vector<VerRun>{{8, 8}}));
  EXPECT_EQ(objs[1]->columns.at(2), (std::vector<VerRun>{{5, 6}}));
  // A run still open at the rectangle's last row ends there.
  auto cut = Scan(img, 0, 4, 5, 2);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0]->columns.at(2), (std::vector<VerRun>{{5, 5}}));
}

TEST(VerScanner, EmptyPaperWholeImageAndOffPageRectangles) {
  EXPECT_TRUE(Scan(Page(20, 20, {})).empty());
  auto all = Scan(Page(20, 20, {{0, 0}, {19, 19}}));
  EXPECT_EQ(all.size(), 2u);
  auto part = Scan(Page(20, 20, {{0, 0}, {19, 19}}), 10, 10, 10, 10);
  EXPECT_EQ(part.size(), 1u);
  auto off = Scan(Page(20, 20, {{0, 0}, {19, 19}}), -5, -5, 100, 100);
  EXPECT_EQ(off.size(), 2u);
  VerScanner s(Page(5, 5, {{1, 1}}), 0, 0, 0, 0);
  s.Run();
  EXPECT_EQ(s.TakeObjects().size(), 1u);
  EXPECT_TRUE(s.TakeObjects().empty());
}

TEST(VerScanner, BoxesOnlyGivesTheObjectsInTheSameOrderWithTheirBoxes) {
  // Blobs of every shape the merging meets: a U closed late, touching corners, specks, runs
  // to the edges; scanned whole and over a part, with columns and as boxes alone.
  ImagePtr img(new Image(61, 37, 255));
  unsigned seed = 5;
  for (int y = 0; y < 37; ++y)
    for (int x = 0; x < 61; ++x) {
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) % 5 == 0) img->At(x, y) = 0;
    }
  for (int x = 3; x <= 20; ++x) img->At(x, 30) = img->At(x, 35) = 0;
  for (int y = 30; y <= 35; ++y) img->At(20, y) = 0;
  for (const auto& [x, y, w, h] : {std::array<int, 4>{0, 0, 0, 0}, {7, 4, 40, 25}, {-3, 10, 100, 5}}) {
    const VerObjectList full = Scan(img, x, y, w, h);
    VerScanner s(img, x, y, w, h);
    s.SetBoxesOnly(true);
    ASSERT_TRUE(s.Run());
    const VerObjectList boxes = s.TakeObjects();
    ASSERT_EQ(boxes.size(), full.size());
    ASSERT_GT(full.size(), 3u);
    for (size_t k = 0; k < full.size(); ++k) {
      EXPECT_TRUE(boxes[k]->columns.empty());
      const VerObject::Box a = full[k]->BoundingBox(), b = boxes[k]->BoundingBox();
      EXPECT_EQ(std::make_tuple(a.x, a.y, a.width, a.height), std::make_tuple(b.x, b.y, b.width, b.height)) << k;
    }
  }
}
