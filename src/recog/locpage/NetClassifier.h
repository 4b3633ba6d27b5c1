#pragma once
// The last look at the black the symbol passes left unexplained: the leftover boxes of the
// blob pass that lie on the page and outside the page's text are cut to their black, those
// of a plausible size go to the musical-symbols net, and what it accepts is checked against
// the stave: rests go to the rest manager, pedal marks to the pedal symbols, accidentals to
// the notes they stand in front of.
#include <functional>
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CLeftoverRegrower;
class CLocPage;
class CRecogRunLengths;
class IBlobNets;
struct RecogStaveTable;

class CNetClassifier {
 public:
  struct TResult {
    CRecogBox box;
    int code = 0;
    double score = 0;
  };
  // Whether a box overlaps text the page's text pass read.
  using TextTest = std::function<bool(const CRecogBox&)>;

  CNetClassifier(CLocPage& page, const CRecogRunLengths& runs, const RecogStaveTable& staves, int pageWidth,
                 int pageHeight);

  // With a regrower the candidates are grown on its page copy without stave lines; without
  // one each is shrunk to its black.
  void SetRegrower(CLeftoverRegrower* regrower) { regrower_ = regrower; }
  // The height from the top line to the middle line of the stave nearest the box; 0 without
  // staves.
  int HalfStaveHeightNear(const CRecogBox& box) const;

  // Fills the lists up to the accepted and rejected results.
  void CollectCandidates(const std::vector<CRecogBox>& input, IBlobNets* nets, const TextTest& inText);
  // The checks of each accepted result by its code; what passes goes to the page.
  void ClassifyCandidates();

  // The box shrunk to its black; (-1, -1, -1, -1) when it holds none.
  CRecogBox Regrow(const CRecogBox& box) const;
  bool HasImplausibleSize(const CRecogBox& box) const;
  // The check of one result; true when it went to the page.
  bool Check(const TResult& r);

  std::vector<CRecogBox> inPage, outsideText, regrown, plausible;
  std::vector<TResult> accepted, rejected, committed, notCommitted;

 private:
  struct Mark {
    TResult result;
    int flag;
    int x, y;
  };
  bool CheckHangingRest(const TResult& r, int stave);
  bool AttachNoteMark(const Mark& m);

  CLocPage& page_;
  const CRecogRunLengths& runs_;
  const RecogStaveTable& staves_;
  int pageWidth_, pageHeight_;
  std::vector<Mark> marks_;
  CLeftoverRegrower* regrower_ = nullptr;
};

}  // namespace cant::recog
