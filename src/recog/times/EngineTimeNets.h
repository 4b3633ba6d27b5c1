#pragma once
// The questions of the time-signature localiser and of the digit list, asked of the page's
// recognition engine.
#include "recog/times/LocDigitList.h"
#include "recog/times/TimeSignLocaliser.h"

namespace duzirir {
class Duzirir;
}

namespace cant::recog {

class CEngineTimeNets : public ITimeSignNets, public ILocDigitClassifier {
 public:
  explicit CEngineTimeNets(duzirir::Duzirir& engine) : engine_(engine) {}
  int ClassifyTimeSignNumber(const CRecogBox& box) override;
  int ClassifySemicircleTimeSign(const CRecogBox& box) override;
  int ClassifySingleDigit(const CRecogBox& square, CRecogBox& answered) override;

 private:
  duzirir::Duzirir& engine_;
};

}  // namespace cant::recog
