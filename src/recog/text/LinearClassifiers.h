#pragma once
// The two small linear classifiers beside the character tree: the digit classifier (ten
// outputs and a proportion check) and the character flag model.
#include "recog/text/GlyphFeatures.h"

struct TextModelSet;
class CCharRecognizer;
struct CTextResult;

class CDigitClassifier {
 public:
  explicit CDigitClassifier(const TextModelSet& models);
  // The best digit index or -1 (no positive score); equal scores keep the lower digit.
  int Classify(const CVector& features, double* bestScore, int* runnerUp);
  // index when feature 0 lies in the digit's recorded range, else -1.
  int CheckAspect(int index, const CVector& features) const;
  static char GetDigitChar(int index);
  // Fills the features from the extractor (its maps computed), classifies, hands a result
  // record to the recogniser's pending pieces; the accepted digit index or -1.
  int Recognize(CGlyphFeatureExtractor& extractor, int left, int top, int right, int bottom,
                CCharRecognizer& recognizer, int* best);

  CVector inputs{69};
  CVector features{183};

 private:
  const TextModelSet& models_;
};

struct CCharFlagModel {
  // 0 or 1; feature 146 is not an input.
  static int ComputeFlag(const TextModelSet& models, const CVector& features);
};
