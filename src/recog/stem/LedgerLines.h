#pragma once
// Ledger lines along one side of a stave: short dark bars where the first ledger line would
// be, followed outwards one measured spacing at a time, grouped into stacks of bars that
// overlap horizontally (the bar nearest to the stave first).
#include <vector>

#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CLocStaveParams;
struct RecogStaveTable;
struct StemPageContext;

struct LedgerBar {
  CRecogBox box;
  int meanRow = 0;       // mean of the top rows of the bar's dense two-row strips
  int referenceRow = 0;  // row of the line the bar was measured from
  bool Empty() const { return box.width <= 0 || box.height <= 0; }
  void Merge(const LedgerBar& other);
};

using LedgerStack = std::vector<CRecogBox>;  // boxes (x, mean row, width, 1)

class CLedgerLineFinder {
 public:
  // `staves` gives the neighbouring staves for the neighbour test (may be null).
  CLedgerLineFinder(StemPageContext& page, const RecogStaveTable* staves) : page_(page), staves_(staves) {}

  // Appends the stacks found above (or below) stave `staveIndex` between columns a and b.
  void FindStacks(int a, int b, bool above, const CLocStaveParams& params, int staveIndex,
                  std::vector<LedgerStack>& stacks);
  void ScanFirstLines(int a, int b, bool above, const CLocStaveParams& params, std::vector<LedgerBar>& bars);
  void ScanFurtherLines(std::vector<LedgerBar>& bars, const CLocStaveParams& params, int staveIndex);
  LedgerBar FindBarInBox(const CRecogBox& box);
  bool IsClearOfNeighbour(const LedgerBar& bar, int staveIndex, int spacing) const;
  static void GroupIntoStacks(const std::vector<LedgerBar>& bars, std::vector<LedgerStack>& stacks);

 private:
  StemPageContext& page_;
  const RecogStaveTable* staves_;
};

}  // namespace cant::recog
