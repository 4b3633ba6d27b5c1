/*
 * Forwards each box to the page's recognition engine and returns the label of its answer; the
 * single-digit query also hands back the box that was answered for.
 */
#include "recog/times/EngineTimeNets.h"

#include "recog/nets/Duzirir.h"

namespace cant::recog {

int CEngineTimeNets::ClassifyTimeSignNumber(const CRecogBox& box) {
  return engine_.ClassifyTimeSignNumber(box.x, box.y, box.width, box.height).label;
}

int CEngineTimeNets::ClassifySemicircleTimeSign(const CRecogBox& box) {
  return engine_.ClassifySemicircleTimeSign(box.x, box.y, box.width, box.height).label;
}

int CEngineTimeNets::ClassifySingleDigit(const CRecogBox& square, CRecogBox& answered) {
  const duzirir::SymbolData r = engine_.ClassifySingleDigit(square.x, square.y, square.width, square.height);
  // Written whatever the label is, so the caller can test its size.
  answered = CRecogBox{r.x, r.y, r.width, r.height};
  return r.label;
}

}  // namespace cant::recog
