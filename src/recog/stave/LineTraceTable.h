#pragma once
// For every stave of the page and every line of it, the pieces of black that belong to the
// line itself: one box per column where a short vertical run lies on the line's course.
// Built once per page for the classification pass.
#include <vector>

#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CLocStaveSet;
class CRecogRunLengths;

class CStaveLineTraceTable {
 public:
  using LineList = std::vector<CRecogBox>;
  using StaveLines = std::vector<LineList>;

  void Init(const CLocStaveSet* staves);
  // Element i for stave localiser i, one list per line of its first sample. Building again
  // replaces the contents.
  void Build(const CRecogRunLengths& runLengths);
  const std::vector<StaveLines>& Staves() const { return staves_; }

 private:
  const CLocStaveSet* set_ = nullptr;
  std::vector<StaveLines> staves_;
};

}  // namespace cant::recog
