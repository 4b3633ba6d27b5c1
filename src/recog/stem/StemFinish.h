#pragma once
// The last look at an evaluated stem before it is committed: heads that do not fit its
// direction go, hollow heads beside solid ones go, the stem is trimmed to its heads, heads
// inside its flag go, and the articulation marks around its heads are recorded.
namespace cant::recog {

class CLocStem;
class CLocStaveParams;
struct StemPageContext;

class CLocStemFinish {
 public:
  // 1 when it stopped early (the stem is not fit for marks), 0 after the full finish.
  static int FinishStem(StemPageContext& page, CLocStem& stem, const CLocStaveParams& params);
  // 1 when any mark bit is set.
  static int FindMarks(StemPageContext& page, CLocStem& stem, const CLocStaveParams& params);
};

}  // namespace cant::recog
