#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/StemEvaluation.h"
#include "recog/stem/StemlessGroups.h"
#include "recog/driver/StaveTable.h"

namespace cant::recog {
namespace {

// Dots 6 pixels wide every 12 columns from x0; the dot test passes for the first `real`.
class ScriptedDots : public IStemSymbolScans {
 public:
  ScriptedDots(int x0, int available, int real) : x0_(x0), available_(available), real_(real) {}
  bool FindFilledBlob(const CRect& area, int minSize, int maxSize, int rightMargin, CRect& blob, int& column) override {
    areas.push_back(area);
    sizes.push_back({minSize, maxSize, rightMargin});
    const int k = static_cast<int>(areas.size()) - 1;
    if (k >= available_) return false;
    blob = CRect(x0_ + 12 * k, 104 + k, x0_ + 12 * k + 6, 110 + k);
    column = blob.right - 1;
    return true;
  }
  bool IsDotAt(const CRect& box, int staveHeight) override {
    heights.push_back(staveHeight);
    return dotTests++ < real_;
  }
  std::vector<CRect> areas;
  std::vector<std::array<int, 3>> sizes;
  std::vector<int> heights;
  int dotTests = 0;

 private:
  int x0_, available_, real_;
};

struct Group {
  Group() {
    record.lineSpacing = 20;
    params.stave = &record;
    params.staveHeight = 80;
    stem.Reset(nullptr, true);
    stem.AddNote(132, CRect(200, 100, 230, 120));
    stem.dotsRight = -1;
  }
  RecogStaveRecord record;
  CLocStaveParams params;
  CLocStem stem;
};

TEST(StemlessDots, UpToThreeDotsEachAfterTheLast) {
  struct Case {
    int available, real, count, searches;
  };
  const Case cases[] = {
      {0, 0, 0, 1},  // no blob
      {1, 0, 0, 1},  // a blob the dot test refuses
      {1, 1, 1, 2},
      {5, 2, 2, 3},  // the third blob is no dot
      {5, 5, 3, 3},  // a fourth is not looked for
  };
  for (const Case& c : cases) {
    Group g;
    ScriptedDots scans(240, c.available, c.real);
    EXPECT_EQ(FindStemlessDots(scans, g.stem, g.params), c.count) << c.available << "/" << c.real;
    EXPECT_EQ(g.stem.dotCount, c.count);
    EXPECT_EQ(g.stem.dotsRight, c.count > 0 ? 240 + 12 * (c.count - 1) + 6 : -1);
    ASSERT_EQ(static_cast<int>(scans.areas.size()), c.searches);
    // Spacing 20: the first window 6 to 24 columns right of the group, 6 rows higher.
    EXPECT_EQ(scans.areas[0], CRect(236, 94, 254, 120));
    for (size_t k = 1; k < scans.areas.size(); ++k) {
      const int column = 240 + 12 * static_cast<int>(k - 1) + 5;
      EXPECT_EQ(scans.areas[k], CRect(column, 94, column + 24, 120));
    }
    for (const auto& size : scans.sizes) EXPECT_EQ(size, (std::array<int, 3>{4, 14, 0}));
    for (const int h : scans.heights) EXPECT_EQ(h, 80);
  }
}

}  // namespace
}  // namespace cant::recog
