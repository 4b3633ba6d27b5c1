#include "recog/text/GlyphLinearClassifiers.h"

#include "recog/text/TextImage.h"

int PickBestScore(const double* scores, int count, double& best, int& second) {
  double bestScore = 0, secondScore = 0;
  int bestClass = -1, secondClass = -1;
  for (int j = 0; j < count; ++j) {
    if (scores[j] > bestScore) {
      secondScore = bestScore;
      secondClass = bestClass;
      bestScore = scores[j];
      bestClass = j;
    } else if (scores[j] > secondScore) {
      secondScore = scores[j];
      secondClass = j;
    }
  }
  best = bestScore;
  second = secondClass;
  return bestClass;
}

int GlyphLinearDecide(const GlyphLinearTable& t, const CVector& features, CVector& scaled, double& best,
                      int& second) {
  const int n = kGlyphFeatureCount;
  if (scaled.GetSize() != n) scaled = CVector(n);
  for (int i = 0; i < n; ++i) scaled.SetAt(i, features.GetAt(i) * t.scale[i] + t.offset[i]);
  double scores[3];
  for (int j = 0; j < 3; ++j) {
    double score = -t.biases[j];
    for (int i = 0; i < n; ++i) score += scaled.GetAt(i) * t.weights[i * 3 + j];
    scores[j] = score;
  }
  return PickBestScore(scores, 3, best, second);
}

namespace {

// Trained by training/grace (feature 0, ten times the height-to-width ratio, maps 11 .. 34
// onto 0 .. 1; the biases are fixed and the weights fitted around them).
#include "recog/text/StemlessGlyphTable.inc"

const GlyphLinearTable kStemlessTable{kStemlessScale, kStemlessOffset, kStemlessWeights,
                                      {-3.152806887, 0.507366622, 1.64544026}};

// Trained by training/grace in its jump mode (feature 0 maps 3 .. 99 onto 0 .. 1).
#include "recog/text/JumpGlyphTable.inc"

const GlyphLinearTable kJumpTable{kJumpScale, kJumpOffset, kJumpWeights, {0.55335, 0.76774, -2.321}};

}  // namespace

CGlyphLinearClassifier::CGlyphLinearClassifier(const GlyphLinearTable& table, const char* labels, char none)
    : table_(table), labels_(labels), none_(none) {
  extractor_.SetPicture(&picture_);
}

char CGlyphLinearClassifier::Classify(const CImage& glyph) {
  picture_.AttachImage(&glyph);
  picture_.SetGridMode(true);
  extractor_.ComputeMaps();
  extractor_.FillFeatures(kGlyphFeatureCount, features);
  const int k = GlyphLinearDecide(table_, features, scaled, bestScore, secondClass);
  return k >= 0 ? labels_[k] : none_;
}

const GlyphLinearTable& CStemlessGlyphClassifier::Table() { return kStemlessTable; }

const GlyphLinearTable& CJumpGlyphClassifier::Table() { return kJumpTable; }
