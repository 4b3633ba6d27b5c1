#pragma once
// Small scenes of printed music and text for training samples: glyphs rasterised with
// FreeType, lines and arcs, then the page degradations of a scan (affine distortion, blur,
// threshold, specks, cuts).
#include "recog/nets/Image.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace cant::nets_training {

using Rng = std::mt19937_64;

inline double Uniform(Rng& rng, double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }
inline int UniformInt(Rng& rng, int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); }
inline bool Chance(Rng& rng, double p) { return Uniform(rng, 0, 1) < p; }

struct BoxF {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  double w() const { return x1 - x0; }
  double h() const { return y1 - y0; }
  double cx() const { return (x0 + x1) / 2; }
  double cy() const { return (y0 + y1) / 2; }
  void Add(const BoxF& b);
};

// One font face file, opened per thread on first use.
struct FontRef {
  std::string path;
  std::string face;  // a name for reports
};

// Ink coverage canvas (0 paper, 1 ink).
class Scene {
 public:
  Scene(int w, int h) : w_(w), h_(h), cov_(static_cast<std::size_t>(w) * h, 0.0f) {}
  int width() const { return w_; }
  int height() const { return h_; }
  float& At(int x, int y) { return cov_[static_cast<std::size_t>(y) * w_ + x]; }
  float At(int x, int y) const { return cov_[static_cast<std::size_t>(y) * w_ + x]; }

  // Draws a glyph with its pen origin at (x, y) (baseline), pixel size px; returns its ink box
  // (empty when the font has no such glyph).
  BoxF Glyph(const FontRef& font, char32_t cp, double px, double x, double y);
  // Measures a glyph's ink box relative to its origin without drawing it.
  static BoxF Measure(const FontRef& font, char32_t cp, double px);
  static bool HasGlyph(const FontRef& font, char32_t cp);
  void Rect(double x0, double y0, double x1, double y1);
  // A quadratic arc from (x0,y0) through control (cx,cy) to (x1,y1), thickness tmax in the
  // middle tapering to tmin at the ends.
  void Arc(double x0, double y0, double cx, double cy, double x1, double y1, double tmin, double tmax);
  void Disc(double cx, double cy, double r);

 private:
  int w_, h_;
  std::vector<float> cov_;
};

struct Degrade {
  double rotateDeg = 0, shear = 0, scale = 1;
  double stretchX = 1;     // widths only: faces differ in how wide they set their glyphs
  double blur = 0.5;       // sigma in pixels
  double threshold = 0.5;  // lower gives thicker strokes
  bool keepGrey = false;
  int specks = 0;
  int cuts = 0;
};

Degrade RandomDegrade(Rng& rng, double strength = 1.0);

// Renders the part of the scene around the box to a grey page with the degradations,
// distorting around (ox, oy); the box is carried through the same distortion and returned in
// the coordinates of the page made.
duzirir::Image RenderPage(const Scene& scene, const Degrade& d, double ox, double oy, BoxF& box, Rng& rng);

// The staff of a sample: five lines of spacing s and thickness t, top line at y.
struct Staff {
  double x0, x1, top, s, t;
  double LineY(int i) const { return top + i * s; }  // 0 top .. 4 bottom
  // Staff position p: 0 bottom line, 1 first space, ... 8 top line; may run past the staff.
  double PosY(int p) const { return top + 4 * s - p * s / 2; }
};
void DrawStaff(Scene& sc, const Staff& st);
void DrawLedgers(Scene& sc, const Staff& st, int pos, double cx, double halfWidth);

}  // namespace cant::nets_training
