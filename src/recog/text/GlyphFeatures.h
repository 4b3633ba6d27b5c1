#pragma once
// Glyph pictures and the 183 glyph features that the character classifiers read.
//
// A picture presents a glyph box of a CImage either raw or as a size-normalised 64 x 64 grid.
// Pixel queries answer 1 for ink, 0 for paper and -1 outside the picture. The stored models
// rest on every rounding and bound here: a feature computed in a nearly equal way is another
// feature.
#include <cstdint>
#include <vector>

class CImage;

// The rounding of every feature and sample position: a hundredths digit of 6 to 9 carries into
// the tenths, a tenths digit of 6 to 9 into the units, 5 never carries; negative values
// truncate toward zero.
int32_t RoundDecimal(double v);

class CVector {
 public:
  CVector() = default;
  explicit CVector(int count) : v_(count > 0 ? count : 0, 0.0) {}
  void Assign(int count, const double* values) {
    v_.assign(count > 0 ? count : 0, 0.0);
    if (values) for (int i = 0; i < count; ++i) v_[i] = values[i];
  }
  void Copy(const CVector& other) { v_ = other.v_; }
  void SetAt(int i, double value) { v_[i] = value; }
  double GetAt(int i) const { return v_[i]; }
  int GetSize() const { return static_cast<int>(v_.size()); }
  const double* Data() const { return v_.data(); }
  double* Data() { return v_.data(); }

 private:
  std::vector<double> v_;
};

constexpr int kGlyphFeatureCount = 183;
constexpr int kGrid = 64;

struct GlyphPoint {
  int x = 0;
  int y = 0;
};

class CPictureInterface {
 public:
  virtual ~CPictureInterface() = default;
  virtual bool ReturnTrue(int, int) { return true; }
  virtual int IsBlack(int x, int y) const;
  virtual int GetWidth() const;
  virtual int GetHeight() const;
  // Every cell of the picture at once, row by row: cells[y * GetWidth() + x] = IsBlack(x, y).
  virtual void ReadCells(int8_t* cells) const;

  int IsBlackAt(GlyphPoint p) const { return IsBlack(p.x, p.y); }
  // Walk the run of equal pixels through start along one direction: first is the run's first
  // cell, end the first cell past it; answers the run's colour (-1 outside: length 0).
  int Run(GlyphPoint start, int dx, int dy, GlyphPoint* first, GlyphPoint* end, int* length) const;
  int HorizontalRun(GlyphPoint p, GlyphPoint* f, GlyphPoint* e, int* n) const { return Run(p, 1, 0, f, e, n); }
  int VerticalRun(GlyphPoint p, GlyphPoint* f, GlyphPoint* e, int* n) const { return Run(p, 0, 1, f, e, n); }
  int DiagonalRun(GlyphPoint p, GlyphPoint* f, GlyphPoint* e, int* n) const { return Run(p, 1, 1, f, e, n); }
  int AntiDiagonalRun(GlyphPoint p, GlyphPoint* f, GlyphPoint* e, int* n) const { return Run(p, 1, -1, f, e, n); }

  int left = 0, top = 0, right = 0, bottom = 0;  // inclusive
  const CImage* image = nullptr;

 protected:
  int RawPixel(int x, int y) const;  // image pixel in image coordinates (0 outside the image)
};

class CNormalizedPictureInterface : public CPictureInterface {
 public:
  int IsBlack(int x, int y) const override;
  int GetWidth() const override;
  int GetHeight() const override;
  void ReadCells(int8_t* cells) const override;

  // Attaches the box (only the size rectangle's width and height count) at (x, y) of the
  // image, trims thin rows at the top and bottom and normalises by moments.
  void AttachNormalized(const CImage* img, int rectLeft, int rectTop, int rectRight, int rectBottom,
                        int x, int y);
  bool Normalize();
  // Attaches and fills the grid by plain resampling, without trimming.
  void AttachResampled(const CImage* img, int rectLeft, int rectTop, int rectRight, int rectBottom,
                       int x, int y);
  void SetGridMode(bool on) { gridMode_ = on; }
  bool GridMode() const { return gridMode_; }
  double GetInkDensity() const { return density_; }
  double GetScale() const { return scale_; }
  int GetTop() const { return top; }
  int GetBottom() const { return bottom; }

 private:
  void Trim();
  void Resample();
  int8_t grid_[kGrid * kGrid] = {};  // cell (X, Y) at Y * 64 + X
  bool gridMode_ = true;
  double scale_ = 0;
  double density_ = 0;
};

class CPictureInterfaceOld : public CPictureInterface {};

// Resamples a whole small image to the grid without trimming or moments.
class CNormalizedPictureInterfaceOld : public CPictureInterfaceOld {
 public:
  int IsBlack(int x, int y) const override;
  int GetWidth() const override;
  int GetHeight() const override;
  void ReadCells(int8_t* cells) const override;
  bool Resample();
  void AttachImage(const CImage* img);
  void SetGridMode(bool on) { gridMode_ = on; }

 private:
  int imageWidth_ = 0, imageHeight_ = 0;
  int oleft_ = 0, otop_ = 0, oright_ = 0, obottom_ = 0;
  const CImage* oimage_ = nullptr;
  int8_t grid_[kGrid * kGrid] = {};  // cell (X, Y) at Y * 64 + X
  bool gridMode_ = true;
};

class CGlyphFeatureExtractor {
 public:
  CGlyphFeatureExtractor();
  ~CGlyphFeatureExtractor();
  void SetPicture(CPictureInterface* picture) { picture_ = picture; }
  CPictureInterface* Picture() const { return picture_; }
  void ComputeMaps(int unused = 0);
  // Writes the features; rawWidth / rawHeight receive the sizes feature 0 saw.
  void FillFeatures(int count, CVector& out, int* rawWidth = nullptr, int* rawHeight = nullptr);

  // The measurements of the last ComputeMaps (exposed for tests and tools).
  int LongestRun(int d) const { return longest_[d]; }
  int DirectionLabel(int x, int y) const { return label_[y * w_ + x]; }

 private:
  CPictureInterface* picture_ = nullptr;
  int w_ = 0, h_ = 0;
  std::vector<int32_t> colBands_, rowBands_;
  int32_t topProf_[8] = {}, bottomProf_[8] = {}, leftProf_[8] = {}, rightProf_[8] = {};
  // Per cell: the picture's value, the stroke direction label, and its place in the ink runs
  // through it, counted from the run's start (the anti-diagonal's from its end).
  std::vector<int8_t> cell_;
  std::vector<uint8_t> label_;
  std::vector<int32_t> head_[4];
  int32_t longest_[4] = {};
  // Sums of the run lengths per 16 x 16 zone and direction ([zx][zy][d]), and the direction
  // labels counted per band of 16 rows and of 16 columns ([band][label]).
  int32_t zoneRunSum_[4][4][4] = {};
  int32_t rowLabels_[4][5] = {}, colLabels_[4][5] = {};
  int32_t vRuns_ = 0, hRuns_ = 0;
  double zone_[16] = {};
  int zoneCount_ = 4;
  int featureCount_ = kGlyphFeatureCount;
};
