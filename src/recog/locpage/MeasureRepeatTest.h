#pragma once
// The shape test a blob passes before the simile-mark net is asked whether it is a
// measure-repeat sign: a slash from the fourth line up to the second with a dot at its upper
// left and one at its lower right. The blob must lie between those lines; its body is found
// and its rows are scored, top half and bottom half, on how well their runs make a dot beside
// a slash leaning to the right.
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/StaveTable.h"

namespace cant::recog {

class CRecogRunLengths;

class CMeasureRepeatTest {
 public:
  // The slash scores of the bodies already scored on one page, for the tests that follow.
  // Boxes of many sizes on a page of dense marks grow out to one and the same body (its
  // edges walk on until the columns settle, across the whole page at worst), and the score
  // of a body depends on nothing but the body, the stave's lines and the page's runs.
  class ScoreMemo {
   public:
    bool Find(const CRecogRunLengths* runs, const std::array<int, 7>& key, double& score) const;
    void Keep(const CRecogRunLengths* runs, const std::array<int, 7>& key, double score);

   private:
    const CRecogRunLengths* runs_ = nullptr;
    uint64_t encodings_ = 0;
    std::map<std::array<int, 7>, double> scores_;
  };

  CMeasureRepeatTest(const CRecogRunLengths* runs, const RecogStaveTable* staves, int pageWidth, int pageHeight,
                     ScoreMemo* memo = nullptr)
      : runs_(runs), staves_(staves), pageWidth_(pageWidth), pageHeight_(pageHeight), memo_(memo) {}

  // Whether the box (inclusive edges) may hold the sign; Box() is then its body, Doubtful()
  // tells a score below 0.81.
  bool Test(int stave, const CRect& box);
  const CRect& Box() const { return box_; }
  bool Doubtful() const { return doubtful_; }
  double Score() const { return score_; }

  // The steps, open for the tests.
  bool CheckStave(int stave, const CRect& box);
  bool CheckBody();
  double ScoreSlash();

  struct RowRun {
    int start = 0, end = 0;  // inclusive
  };
  // The black runs of row y between the body's edges, gaps shorter than the gap tolerance
  // bridged and specks shorter than it dropped.
  std::vector<RowRun> RowRuns(int y) const;

 private:
  int ColumnCount(int x, int top, int bottom) const;  // inclusive rows
  double Walk(int from, int to, bool upper, int& rows);

  const CRecogRunLengths* runs_;
  const RecogStaveTable* staves_;
  int pageWidth_, pageHeight_;
  ScoreMemo* memo_;
  CStaveLineSet lines_{};
  CRect box_;
  int S_ = 0, gap_ = 2, step_ = 2, least_ = 3;
  bool doubtful_ = false;
  double score_ = 0;
};

}  // namespace cant::recog
