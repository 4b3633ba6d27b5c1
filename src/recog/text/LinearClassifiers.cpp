/*
 * Turns glyph features into a digit or a yes/no flag with linear models. For a digit, Recognize
 * fills the features, Classify scales them into the reused inputs buffer and scores them, and
 * CheckAspect may still refuse the winner. The models are held by reference, so they must outlive
 * the classifier.
 */
#include "recog/text/LinearClassifiers.h"

#include "recog/text/CharRecognizer.h"
#include "recog/text/GlyphLinearClassifiers.h"
#include "recog/text/TextModels.h"

CDigitClassifier::CDigitClassifier(const TextModelSet& models) : models_(models) {}

int CDigitClassifier::Classify(const CVector& f, double* bestScore, int* runnerUp) {
  const DigitModel& m = models_.digit;
  for (int j = 0; j < kDigitInputs; ++j) inputs.SetAt(j, f.GetAt(j) * m.scale[j] + m.offset[j]);
  double scores[10];
  for (int c = 0; c < 10; ++c) {
    double s = -m.bias[c];
    // Weights run feature by feature, ten to each: input 2 for digit 3 uses weights[23].
    for (int j = 0; j < kDigitInputs; ++j) s += inputs.GetAt(j) * m.weights[j * 10 + c];
    scores[c] = s;
  }
  double best = 0;
  int second = -1;
  const int bi = PickBestScore(scores, 10, best, second);
  if (bestScore) *bestScore = best;
  if (runnerUp) *runnerUp = second;
  return bi;
}

int CDigitClassifier::CheckAspect(int i, const CVector& f) const {
  if (i < 0 || i > 9) return -1;
  const double v = f.GetAt(0);
  const double mn = models_.digit.AspectMin(i, 0), mx = models_.digit.AspectMax(i, 0);
  // Both bounds are exclusive: a recorded range of 40 to 60 admits 39.5 but not 39.
  return (mn - 1 < v && v < mx + 1) ? i : -1;
}

char CDigitClassifier::GetDigitChar(int index) {
  return index < 0 || index > 9 ? '_' : static_cast<char>('0' + index);
}

int CDigitClassifier::Recognize(CGlyphFeatureExtractor& extractor, int left, int top, int right,
                                int bottom, CCharRecognizer& recognizer, int* bestOut) {
  extractor.FillFeatures(183, features);
  double score = 0;
  int runner = -1;
  const int best = Classify(features, &score, &runner);
  // Set before the proportion check, so it can hold a digit while the return value is -1.
  if (bestOut) *bestOut = best;
  const int accepted = CheckAspect(best, features);
  CTextResult r;
  r.left = left;
  r.top = top;
  r.right = right;
  r.bottom = bottom;
  r.state = 1;
  if (accepted != -1) {
    r.text = std::string(1, GetDigitChar(accepted));
    r.alternative = std::string(1, GetDigitChar(runner));
  } else {
    r.text = "*";
    // The refused digit stays as the alternative, or '_' when no score was positive.
    r.alternative = std::string(1, GetDigitChar(best));
  }
  recognizer.AddPiece(r);
  return accepted;
}

int CCharFlagModel::ComputeFlag(const TextModelSet& models, const CVector& f) {
  const FlagModel& m = models.flag;
  double d = 0;
  for (int i = 0, k = 0; i < 183; ++i) {
    if (i == 146) continue;
    // k lags i by one after the skipped feature: feature 147 uses scale[146].
    const double z = m.scale[k] * f.GetAt(i) + m.offset[k];
    d += z * m.weights[k];
    ++k;
  }
  d -= m.rho;
  return d >= 0 ? 1 : 0;
}
