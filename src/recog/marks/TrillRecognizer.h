#pragma once
// The trill sign (an italic t and r) above a stave among the blobs the blob pass leaves: the
// blob must lie between the staves and above its own, it is grown into the whole sign, its
// ink must be spread as the sign's is, it must not stand inside a word, and the trill net has
// the last word.
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CRecogRunLengths;
struct RecogStaveTable;

constexpr int kTrillCode = 201;

// The trill net on a square of the page: its code (201 a trill) and score.
class ITrillClassifier {
 public:
  virtual ~ITrillClassifier() = default;
  virtual int ClassifyTrill(const CRecogBox& square, float& score) = 0;
};

class CTrillRecognizer {
 public:
  CTrillRecognizer(const CRecogRunLengths& runs, const RecogStaveTable& staves) : runs_(runs), staves_(staves) {}
  void SetClassifier(ITrillClassifier* net) { net_ = net; }
  // The boxes of the words read on the page.
  void SetTextBoxes(std::vector<CRect> boxes) { text_ = std::move(boxes); }

  // The net's code for the grown sign (its box in `out`), 0 when the blob is rejected.
  int Recognize(const CRecogBox& blob, CRecogBox& out);

  // ---- steps, open for the tests ----
  bool MeetsAnyStave(const CRecogBox& b) const;
  bool IsBelowLastStave(const CRecogBox& b) const;
  // The stave the blob stands above; -1 without staves.
  int FindOwnStave(const CRecogBox& b) const;
  // The 8-connected region of the black pixel (x, y), empty when it outgrows the limits. With
  // a window only the ink inside it is traced (the seed must lie in it).
  CRecogBox TraceRegion(int x, int y, int maxWidth, int maxHeight, const CRecogBox* window = nullptr) const;
  // The sign grown from the blob's left half; a sign whose last letter runs on into the
  // trill's wave is cut off (5 s + 1) / 2 right of its left edge.
  CRecogBox GrowSeed(const CRecogBox& b, int s) const;
  static bool CheckProportions(const CRecogBox& r, int s);
  bool IsLeftHeavier(const CRecogBox& r) const;
  bool IsBottomBandNotHeaviest(const CRecogBox& r) const;
  bool IsRightBandNotHeaviest(const CRecogBox& r) const;
  bool IsTopLeftEmpty(const CRecogBox& r) const;
  bool IsInsideText(const CRecogBox& r) const;

 private:
  int Black(const CRecogBox& b) const;
  bool InPage(const CRecogBox& b) const;
  bool FirstBlack(const CRecogBox& b, int& x, int& y) const;
  void ExtendRight(CRecogBox& r, int s, bool narrow) const;
  int LineY(int stave, int x, bool bottom) const;

  const CRecogRunLengths& runs_;
  const RecogStaveTable& staves_;
  ITrillClassifier* net_ = nullptr;
  std::vector<CRect> text_;
};

}  // namespace cant::recog
