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

// Feature 0 (ten times the height-to-width ratio) maps 11 .. 34 onto 0 .. 1; the other
// features and the weights wait for the table trained on cut glyphs (until then no class
// but '0' can score above 0).
struct StemlessTables {
  double scale[kGlyphFeatureCount] = {};
  double offset[kGlyphFeatureCount] = {};
  double weights[kGlyphFeatureCount * 3] = {};
  GlyphLinearTable table;
  StemlessTables() {
    scale[0] = 0.043478;
    offset[0] = -0.47826;
    table.scale = scale;
    table.offset = offset;
    table.weights = weights;
    table.biases = {-3.152806887, 0.507366622, 1.64544026};
  }
};

}  // namespace

CStemlessGlyphClassifier::CStemlessGlyphClassifier() { extractor_.SetPicture(&picture_); }

const GlyphLinearTable& CStemlessGlyphClassifier::Table() {
  static const StemlessTables tables;
  return tables.table;
}

char CStemlessGlyphClassifier::Classify(const CImage& glyph) {
  picture_.AttachImage(&glyph);
  picture_.SetGridMode(true);
  extractor_.ComputeMaps();
  extractor_.FillFeatures(kGlyphFeatureCount, features);
  const int k = GlyphLinearDecide(Table(), features, scaled, bestScore, secondClass);
  static constexpr char kLabels[] = "012";
  return k >= 0 ? kLabels[k] : ' ';
}
