#pragma once
// Quick three-way decisions about a glyph cut out of the page: the 183 glyph features, scaled
// feature by feature, scored by one linear function per class; the best positive score wins.
#include <array>

#include "recog/text/GlyphFeatures.h"

class CImage;

// The table of one linear glyph classifier. Weights are feature-major: the three class
// weights of feature 0, then those of feature 1, and so on.
struct GlyphLinearTable {
  const double* scale = nullptr;    // kGlyphFeatureCount
  const double* offset = nullptr;   // kGlyphFeatureCount
  const double* weights = nullptr;  // kGlyphFeatureCount x 3
  std::array<double, 3> biases{};
};

// The best of `count` class scores that exceeds 0 (the earlier class on equal scores), or -1;
// `best` gets its score (0 for none), `second` the runner-up class (-1 for none).
int PickBestScore(const double* scores, int count, double& best, int& second);

// scaled[i] = features[i] * scale[i] + offset[i]; class j scores -bias[j] + sum scaled * w.
// The best class (the earlier one on equal scores) or -1 when no score exceeds 0; `best`
// gets its score (0 for none), `second` the runner-up class (-1 for none).
int GlyphLinearDecide(const GlyphLinearTable& table, const CVector& features, CVector& scaled, double& best,
                      int& second);

// A glyph linear classifier: the picture of one glyph, its 183 features, the table's
// decision and the answer for each class (or `none`). Made on the caller's stack for one glyph.
class CGlyphLinearClassifier {
 public:
  CGlyphLinearClassifier(const GlyphLinearTable& table, const char* labels, char none);
  CGlyphLinearClassifier(const CGlyphLinearClassifier&) = delete;
  CGlyphLinearClassifier& operator=(const CGlyphLinearClassifier&) = delete;
  // The glyph image holds ink as 1.
  char Classify(const CImage& glyph);

  CVector features{kGlyphFeatureCount};
  CVector scaled{kGlyphFeatureCount};
  double bestScore = 0;
  int secondClass = -1;

 private:
  const GlyphLinearTable& table_;
  const char* labels_;
  char none_;
  CNormalizedPictureInterfaceOld picture_;
  CGlyphFeatureExtractor extractor_;
};

// Grace-note pass beside stems: '0' no grace note, '1' a grace note with a slash, '2' one
// without, a space when no class scores above 0.
class CStemlessGlyphClassifier : public CGlyphLinearClassifier {
 public:
  CStemlessGlyphClassifier() : CGlyphLinearClassifier(Table(), "012", ' ') {}
  static const GlyphLinearTable& Table();
};

// Jump-sign search: 'C' a coda, 'S' a segno, '0' neither (also when no class scores above 0).
class CJumpGlyphClassifier : public CGlyphLinearClassifier {
 public:
  CJumpGlyphClassifier() : CGlyphLinearClassifier(Table(), "CS0", '0') {}
  static const GlyphLinearTable& Table();
};
