#pragma once
// The heads along a stem: for each candidate of list A, for the further staff positions
// along the stem and on the ledger lines above and below the stave, a head box is measured
// beside the stem, cut to one spacing, and the stem-notes nets say whether a head sits
// there. At most 16 heads are chosen; a position is tried once.
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CLocStem;
class CLocStaveParams;
struct CLocNoteCandidate;
struct RecogStaveTable;
struct StemPageContext;

constexpr int kMaxChosenHeads = 16;

struct ChosenHead {
  CRect box;
  int rightOfStem = 0;
  int position = 0;
};

class CLocStemHeadFinder {
 public:
  CLocStemHeadFinder(CLocStem& stem, const CLocNoteCandidate* begin, const CLocNoteCandidate* end,
                     const CLocStaveParams& params, StemPageContext& page, const RecogStaveTable* staves,
                     int staveIndex);
  void Run(std::vector<ChosenHead>& chosen);

  // Heads classified as heads, recorded or not (the 17th is classified but not kept).
  int Classified() const { return classified_; }

  // Single steps, open for tests.
  bool TestHead(const CRect& box, int side, int position, std::vector<ChosenHead>& chosen);
  void TestPosition(int index, int y, std::vector<ChosenHead>& chosen);
  void Measure();

 private:
  void TestCandidates(std::vector<ChosenHead>& chosen);
  void TestLedgerPositions(std::vector<ChosenHead>& chosen);
  bool IsOnFreeStem(int y) const;

  CLocStem& stem_;
  const CLocNoteCandidate* begin_;
  const CLocNoteCandidate* end_;
  const CLocStaveParams& params_;
  StemPageContext& page_;
  const RecogStaveTable* staves_;
  int staveIndex_;
  int medianWidth_ = 0;
  int medianHeight_ = 0;
  CRecogBox covers_[4];
  CRecogBox stemBox_;
  std::vector<int> tried_;  // positions already tried
  int classified_ = 0;
};

}  // namespace cant::recog
