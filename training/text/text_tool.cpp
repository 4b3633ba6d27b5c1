// Trains the character classifiers from glyphs rendered with FreeType and cut by our own
// segmenter, and reports held-out figures.
//   text_tool train --out DIR --share DIR [--seed N] [--threads N] [--copies F] [--report 1]
//   text_tool probe --face FILE --chars TEXT [--px SIZES] [--threshold T] | --pbm FILE
// The output depends only on the seed: every sample and every model has its own generator,
// whatever the thread count.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Render.h"
#include "recog/text/CharRecognizer.h"
#include "recog/text/GlyphFeatures.h"
#include "recog/text/GlyphSegmenter.h"
#include "recog/text/LinearClassifiers.h"
#include "recog/text/SvmTree.h"
#include "recog/text/TextImage.h"
#include "recog/text/TextModels.h"

using namespace cant::nets_training;

namespace {

struct Face {
  std::string file;
  bool italic;
  bool heldOut;
};

const char* kUrw = "/usr/share/fonts/opentype/urw-base35/";
const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/";
const char* kLiberation = "/usr/share/fonts/truetype/liberation2/";
const char* kTexGyre = "/usr/share/texmf/fonts/opentype/public/tex-gyre/";
const char* kFree = "/usr/share/fonts/opentype/freefont/";

std::vector<Face> Faces() {
  std::vector<Face> f;
  for (const char* n : {"NimbusRoman-Regular", "NimbusRoman-Bold", "NimbusSans-Regular", "NimbusSans-Bold",
                        "NimbusMonoPS-Regular", "NimbusSansNarrow-Regular", "C059-Roman", "P052-Roman",
                        "URWGothic-Book", "C059-Bold", "URWGothic-Demi"})
    f.push_back({std::string(kUrw) + n + ".otf", false, false});
  for (const char* n : {"NimbusRoman-Italic", "NimbusSans-Italic", "C059-Italic", "P052-Italic",
                        "URWGothic-BookOblique"})
    f.push_back({std::string(kUrw) + n + ".otf", true, false});
  for (const char* n : {"DejaVuSans", "DejaVuSerif", "DejaVuSans-Bold", "DejaVuSansCondensed", "DejaVuSansMono",
                        "DejaVuSerif-Bold"})
    f.push_back({std::string(kDejaVu) + n + ".ttf", false, false});
  for (const char* n : {"DejaVuSans-Oblique", "DejaVuSerif-Italic"})
    f.push_back({std::string(kDejaVu) + n + ".ttf", true, false});
  // TeX Gyre less the faces of the engraved test pages' text (Schola, Heros and Cursor, the
  // engraver's defaults) and less Bonum (a Bookman, held out).
  for (const char* n : {"texgyretermes-regular", "texgyretermes-bold", "texgyrepagella-regular",
                        "texgyrepagella-bold", "texgyreadventor-regular", "texgyreadventor-bold"})
    f.push_back({std::string(kTexGyre) + n + ".otf", false, false});
  for (const char* n : {"texgyretermes-italic", "texgyrepagella-italic", "texgyreadventor-italic"})
    f.push_back({std::string(kTexGyre) + n + ".otf", true, false});
  for (const char* n : {"FreeSerif", "FreeSerifBold", "FreeSans", "FreeSansBold", "FreeMono"})
    f.push_back({std::string(kFree) + n + ".otf", false, false});
  for (const char* n : {"FreeSerifItalic", "FreeSansOblique"})
    f.push_back({std::string(kFree) + n + ".otf", true, false});
  // Held out: Liberation, and URW Bookman, which no training face uses.
  for (const char* n : {"LiberationSans-Regular", "LiberationSerif-Regular", "LiberationMono-Regular"})
    f.push_back({std::string(kLiberation) + n + ".ttf", false, true});
  f.push_back({std::string(kLiberation) + "LiberationSerif-Italic.ttf", true, true});
  f.push_back({std::string(kUrw) + "URWBookman-Light.otf", false, true});
  f.push_back({std::string(kUrw) + "URWBookman-LightItalic.otf", true, true});
  return f;
}

// The characters rendered, as Windows-1252 bytes.
const std::string kChars =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\xDF'.,!%#:;(-&?)/=";

// The tree leaf that names a character (aliases: capitals without a leaf and 0 go to small
// letters, the comma to the apostrophe).
std::string LeafOf(unsigned char c) {
  if (c >= '1' && c <= '9') return std::string(1, c);
  if (c == '0') return "o";
  if (c >= 'a' && c <= 'z') return std::string(1, c);
  if (c >= 'A' && c <= 'Z') {
    if (std::strchr("ABDEFGHIJKLMNQRTY", c)) return std::string("_") + static_cast<char>(c);
    return std::string(1, static_cast<char>(c - 'A' + 'a'));
  }
  if (c == 0xDF) return "gs";
  static const char kPunct[] = "'.,!%#:;(-&?)/=";
  static const char* kLeaf[] = {"sa", "sd", "sa", "se", "sf", "sh", "si", "sj", "sl", "sm", "sn", "sq", "sr", "ss", "st"};
  const char* p = std::strchr(kPunct, c);
  return p && *p ? kLeaf[p - kPunct] : "";
}
// What a right reading shows for the character (the alias's text).
std::string ExpectedText(unsigned char c) {
  return CCharRecognizer::LabelToText(LeafOf(c) == "gs" ? "\xDF" : LeafOf(c));
}

struct Sample {
  std::array<float, 183> f;
  int cls;          // leaf index, or -1 for junk
  int digit = -1;   // 0..9 when the glyph is a digit
  bool italic = false;
  bool heldOut = false;
  bool degraded = false;
  int dpi = 300;
  int face = -1;
  int pt = 0;
  unsigned char ch = 0;
  int kind = 0;  // the task's kind; 5 for a cut half of a touching pair
  // The component (ink = set bits) for the held-out reading through the recogniser.
  std::shared_ptr<CImage> image;
};

// The features along the recogniser's path; false when a shortcut or the low-glyph rule
// decides the glyph without the classifiers.
bool FeaturesOf(const CImage& ink, std::array<float, 183>& out) {
  CNormalizedPictureInterface pic;
  pic.AttachNormalized(&ink, 0, 0, ink.Width(), ink.Height(), 0, 0);
  const int h = pic.GetBottom() - pic.GetTop() + 1, w = ink.Width();
  if (h < 2 || w > 350) return false;
  if (h < 12) {
    pic.SetGridMode(false);
    int n = 0, inner = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int v = pic.IsBlack(x, y) == 1;
        n += v;
        if (x >= 1 && x <= w - 2 && y >= 1 && y <= h - 2) inner += v;
      }
    pic.SetGridMode(true);
    if (w < 12 && w >= 3 && h >= 3 && inner >= 0.8 * (w - 2) * (h - 2) &&
        static_cast<double>(w) / h >= 0.8 && static_cast<double>(w) / h <= 1.2)
      return false;
    if (w > 2 && h > 2 && static_cast<double>(w) / h >= 1.5 && n > 0.8 * (w - 2) * (h - 2)) return false;
    if (h <= 6) return false;
  }
  CGlyphFeatureExtractor ex;
  ex.SetPicture(&pic);
  ex.ComputeMaps(0);
  CVector f(183);
  ex.FillFeatures(183, f);
  for (int i = 0; i < 183; ++i) out[i] = static_cast<float>(f.GetAt(i));
  return true;
}

// Thresholds a scene into an ink image (set bits ink), with optional damage.
CImage Binarise(const Scene& sc, double threshold, Rng* rng, int flips) {
  CImage img(sc.width(), sc.height());
  for (int y = 0; y < sc.height(); ++y)
    for (int x = 0; x < sc.width(); ++x) img.SetPixel(x, y, sc.At(x, y) > threshold);
  if (rng)
    for (int k = 0; k < flips; ++k) {
      const int x = UniformInt(*rng, 1, sc.width() - 2), y = UniformInt(*rng, 1, sc.height() - 2);
      // Flip only pixels at an edge, as a rough scan does.
      if (img.GetPixel(x, y) != img.GetPixel(x + 1, y) || img.GetPixel(x, y) != img.GetPixel(x, y + 1))
        img.SetPixel(x, y, !img.GetPixel(x, y));
    }
  return img;
}

std::vector<CGlyphComponent> Components(const CImage& ink) {
  CGlyphSegmenter seg;
  seg.SetImage(std::make_unique<CImage>(ink));
  seg.Run();
  std::vector<CGlyphComponent> v;
  for (const auto& l : seg.Lines()) v.insert(v.end(), l->components.begin(), l->components.end());
  return v;
}

std::shared_ptr<CImage> InkOf(const CGlyphComponent& c) {
  auto img = std::make_shared<CImage>(*c.image);
  img->Invert();
  return img;
}

struct Task {
  int face;
  unsigned char ch;
  unsigned char ch2;  // second glyph of a touching pair (junk), 0 for a single glyph
  double px;
  int dpi;
  bool degraded;
  int kind;  // 0 glyph, 1 touching pair, 2 broken glyph, 3 music glyph, 4 music digit
  char32_t cp;
  uint64_t seed;
};

void RunTask(const Task& t, const std::vector<Face>& faces, const FontRef& music,
             const std::map<std::string, int>& leafIndex, std::vector<Sample>& out) {
  Rng rng(t.seed);
  const double px = t.px;
  const int W = static_cast<int>(px * 4) + 20, H = static_cast<int>(px * 2.5) + 20;
  Scene sc(W, H);
  const FontRef font{t.kind >= 3 ? music.path : faces[t.face].file, ""};
  // A glyph lands anywhere between pixels on a page: each sample gets its own sub-pixel phase.
  const double ox = px * 0.8 + 5 + Uniform(rng, 0.0, 1.0), oy = px * 1.7 + 5 + Uniform(rng, 0.0, 1.0);
  auto cpOf = [](unsigned char c) { return static_cast<char32_t>(c); };  // Latin-1 range
  BoxF b, b2;
  if (t.kind >= 3) {
    b = sc.Glyph(font, t.cp, px, ox, oy);
  } else {
    b = sc.Glyph(font, cpOf(t.ch), px, ox, oy);
    if (t.kind == 1 && !b.empty()) {
      const BoxF m = Scene::Measure(font, cpOf(t.ch2), px);
      b2 = sc.Glyph(font, cpOf(t.ch2), px, b.x1 - m.x0 - Uniform(rng, 0.5, 2.0), oy);
      if (b2.empty()) return;
    }
  }
  if (b.empty()) return;
  const double threshold = t.degraded ? Uniform(rng, 0.3, 0.7) : 0.5;
  CImage ink = Binarise(sc, threshold, t.degraded ? &rng : nullptr, t.degraded ? static_cast<int>(px * 3) : 0);
  if (t.kind == 2) {
    // A broken glyph: a paper strip across it.
    const int y0 = static_cast<int>(b.y0 + Uniform(rng, 0.3, 0.7) * b.h());
    const int x0 = static_cast<int>(b.x0 + Uniform(rng, 0.3, 0.7) * b.w());
    const bool across = Chance(rng, 0.5);
    for (int d = 0; d < std::max(2, static_cast<int>(px / 12)); ++d)
      for (int k = 0; k < std::max(W, H); ++k) {
        if (across) ink.SetPixel(k, y0 + d, 0);
        else ink.SetPixel(x0 + d, k, 0);
      }
  }
  std::vector<CGlyphComponent> comps = Components(ink);
  if (comps.empty()) return;
  size_t main = 0;
  long inkTotal = 0;
  for (size_t i = 0; i < comps.size(); ++i) {
    inkTotal += comps[i].pixelCount;
    if (comps[i].pixelCount > comps[main].pixelCount) main = i;
  }
  // A glyph whose largest piece holds less than 70 % of its ink (the comma of ";", a ring of
  // "%", one bar of "=") has no component that stands for it: its pieces are neither the glyph
  // nor junk.
  if (t.kind == 0 && comps[main].pixelCount < 0.7 * inkTotal) return;
  // Of a pair only a component holding ink of both glyphs is junk: two glyphs whose boxes
  // overlap need not touch, and a piece of one glyph alone is that glyph (or a piece of it).
  auto spansPair = [&](const CGlyphComponent& c) { return c.x + 1 < b2.x0 && c.Right() > b.x1 + 1; };
  for (size_t i = 0; i < comps.size(); ++i) {
    if (t.kind == 1 && !spansPair(comps[i])) continue;
    Sample s;
    s.image = InkOf(comps[i]);
    if (!FeaturesOf(*s.image, s.f)) continue;
    s.heldOut = t.kind < 3 && faces[t.face].heldOut;
    s.italic = t.kind < 3 && faces[t.face].italic;
    s.degraded = t.degraded;
    s.dpi = t.dpi;
    s.face = t.face;
    s.pt = static_cast<int>(std::lround(t.px * 72.0 / t.dpi));
    s.cls = -1;
    s.kind = t.kind;
    if (t.kind == 0 && i == main) {
      s.ch = t.ch;
      s.cls = leafIndex.at(LeafOf(t.ch));
      if (t.ch >= '0' && t.ch <= '9') s.digit = t.ch - '0';
    } else if (t.kind == 4 && i == main) {
      s.digit = static_cast<int>(t.cp & 0xF);
      s.cls = -2;  // a digit for the digit classifier only
    } else if (t.kind == 0) {
      continue;  // a detached piece of a glyph: neither the glyph nor junk
    }
    out.push_back(std::move(s));
  }
  // A touching pair also gives its two cut halves as junk.
  // Halves cut near the glyphs' own boundary are the two glyphs (as the recogniser's split
  // should read them), not junk.
  if (t.kind == 1 && comps.size() == 1 && spansPair(comps[0])) {
    const std::shared_ptr<CImage> wholeInk = InkOf(comps[0]);
    const CImage& whole = *wholeInk;
    const int c = whole.Width() / 2;
    const double boundary = (b.x1 + b2.x0) / 2 - comps[0].x;
    if (std::abs(c - boundary) < std::max(2.0, 0.1 * whole.Width())) return;
    for (int half = 0; half < 2; ++half) {
      CImage part(half ? whole.Width() - c : c, whole.Height());
      part.Paste(half ? -c : 0, 0, whole);
      Sample s;
      if (part.Width() < 3 || !FeaturesOf(part, s.f)) continue;
      s.cls = -1;
      s.kind = 5;
      s.heldOut = faces[t.face].heldOut;
      s.image = std::make_shared<CImage>(part);
      out.push_back(std::move(s));
    }
  }
}

template <class F>
void ParallelFor(int n, int threads, F f) {
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (int i; (i = next++) < n;) f(i);
    });
  for (auto& th : pool) th.join();
}

uint64_t Mix(uint64_t seed, uint64_t v) {
  uint64_t z = seed + 0x9E3779B97F4A7C15ull * (v + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A linear two-class machine trained by stochastic sub-gradient descent on the hinge loss over
// standardised features, folded back onto the raw features: d = w . x + b, positive for +1.
struct Linear {
  std::vector<double> w;
  double b = 0;
};

// Each feature's mean and standard deviation over the samples (the trainers standardise the
// features with them; the spread never 0).
void FeatureMeansAndSpreads(const std::vector<const float*>& x, int dim, std::vector<double>& mu,
                            std::vector<double>& sd) {
  const size_t n = x.size();
  mu.assign(dim, 0);
  sd.assign(dim, 0);
  for (size_t i = 0; i < n; ++i)
    for (int j = 0; j < dim; ++j) mu[j] += x[i][j];
  for (int j = 0; j < dim; ++j) mu[j] /= n;
  for (size_t i = 0; i < n; ++i)
    for (int j = 0; j < dim; ++j) sd[j] += (x[i][j] - mu[j]) * (x[i][j] - mu[j]);
  for (int j = 0; j < dim; ++j) sd[j] = std::sqrt(sd[j] / n) + 1e-6;
}

// The training knobs (command-line options; the defaults made the committed tables).
double gStep = 0.01;
double gLambda = 1e-4;
int gEpochs = 20;
double gCharWeight = 2.0;
Linear TrainLinear(const std::vector<const float*>& x, const std::vector<int>& y, int dim, uint64_t seed,
                   int epochs = -1, double lambda = -1, double positiveWeight = 1.0) {
  if (epochs < 0) epochs = gEpochs;
  if (lambda < 0) lambda = gLambda;
  Linear out;
  out.w.assign(dim, 0.0);
  const size_t n = x.size();
  if (n == 0) return out;
  std::vector<double> mu, sd;
  FeatureMeansAndSpreads(x, dim, mu, sd);
  size_t pos = 0;
  for (int v : y) pos += v > 0;
  const double wp = (pos ? 0.5 * n / pos : 1) * positiveWeight, wn = (n - pos) ? 0.5 * n / (n - pos) : 1;
  std::vector<double> w(dim, 0.0), z(dim), wa(dim, 0.0);
  double b = 0, ba = 0;
  long averaged = 0;
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  Rng rng(seed);
  long t = 0;
  for (int e = 0; e < epochs; ++e) {
    std::shuffle(order.begin(), order.end(), rng);
    for (size_t k : order) {
      ++t;
      const double eta = 1.0 / (lambda * (t + 1000.0));
      for (int j = 0; j < dim; ++j) z[j] = (x[k][j] - mu[j]) / sd[j];
      double d = b;
      for (int j = 0; j < dim; ++j) d += w[j] * z[j];
      const double cw = y[k] > 0 ? wp : wn;
      for (int j = 0; j < dim; ++j) w[j] *= (1 - eta * lambda);
      if (y[k] * d < 1) {
        const double g = eta * cw * y[k] * gStep;
        for (int j = 0; j < dim; ++j) w[j] += g * z[j];
        b += g;
      }
      // The average of the later half of the steps.
      if (e >= epochs / 2) {
        ++averaged;
        for (int j = 0; j < dim; ++j) wa[j] += (w[j] - wa[j]) / averaged;
        ba += (b - ba) / averaged;
      }
    }
  }
  if (averaged) {
    w = wa;
    b = ba;
  }
  out.b = b;
  for (int j = 0; j < dim; ++j) {
    out.w[j] = w[j] / sd[j];
    out.b -= w[j] * mu[j] / sd[j];
  }
  return out;
}

// The same machine solved exactly in its dual by coordinate descent: minimises
// 0.5 |w|^2 + sum C_i max(0, 1 - y_i (w . z_i + b)) over standardised features z, the bias
// being the weight of a constant feature. C_i = C times the class-balance weight of the sample's
// side (the side of +1 also times positiveWeight). Deterministic for a seed.
double gC = 0;  // 0: the stochastic trainer above
int gDualEpochs = 200;
Linear TrainLinearDual(const std::vector<const float*>& x, const std::vector<int>& y, int dim, uint64_t seed,
                       double positiveWeight = 1.0, double c = -1) {
  if (c < 0) c = gC;
  Linear out;
  out.w.assign(dim, 0.0);
  const size_t n = x.size();
  if (n == 0) return out;
  std::vector<double> mu, sd;
  FeatureMeansAndSpreads(x, dim, mu, sd);
  const int d1 = dim + 1;  // the constant feature last
  std::vector<float> z(n * d1);
  std::vector<double> q(n);
  for (size_t i = 0; i < n; ++i) {
    double qq = 0;
    for (int j = 0; j < dim; ++j) {
      const double v = (x[i][j] - mu[j]) / sd[j];
      z[i * d1 + j] = static_cast<float>(v);
      qq += v * v;
    }
    z[i * d1 + dim] = 1.0f;
    q[i] = qq + 1.0;
  }
  size_t pos = 0;
  for (int v : y) pos += v > 0;
  const double wp = (pos ? 0.5 * n / pos : 1) * positiveWeight, wn = (n - pos) ? 0.5 * n / (n - pos) : 1;
  std::vector<double> w(d1, 0.0), alpha(n, 0.0);
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  Rng rng(seed);
  for (int e = 0; e < gDualEpochs; ++e) {
    std::shuffle(order.begin(), order.end(), rng);
    double pgMax = -1e300, pgMin = 1e300;
    for (size_t i : order) {
      const float* zi = &z[i * d1];
      double g = 0;
      for (int j = 0; j < d1; ++j) g += w[j] * zi[j];
      g = y[i] * g - 1;
      const double u = c * (y[i] > 0 ? wp : wn);
      double pg = g;
      if (alpha[i] == 0) pg = std::min(g, 0.0);
      else if (alpha[i] == u) pg = std::max(g, 0.0);
      pgMax = std::max(pgMax, pg);
      pgMin = std::min(pgMin, pg);
      if (pg == 0) continue;
      const double a = std::min(std::max(alpha[i] - g / q[i], 0.0), u);
      const double delta = (a - alpha[i]) * y[i];
      alpha[i] = a;
      for (int j = 0; j < d1; ++j) w[j] += delta * zi[j];
    }
    if (pgMax - pgMin < 0.01) break;
  }
  out.b = w[dim];
  for (int j = 0; j < dim; ++j) {
    out.w[j] = w[j] / sd[j];
    out.b -= w[j] * mu[j] / sd[j];
  }
  return out;
}
Linear TrainNode(const std::vector<const float*>& x, const std::vector<int>& y, int dim, uint64_t seed,
                 double positiveWeight = 1.0) {
  if (gC > 0) return TrainLinearDual(x, y, dim, seed, positiveWeight);
  return TrainLinear(x, y, dim, seed, -1, -1, positiveWeight);
}

void SetLinearModel(SvmNodeData& node, const Linear& lin, bool positiveIsSide0) {
  SvmModel& m = node.model;
  m.l = 1;
  m.nSV[0] = 1;
  m.nSV[1] = 0;
  m.sv = lin.w;
  m.coef = {1.0};
  m.rho = -lin.b;
  // d > 0 answers label[0]; sides carry the labels in their own order.
  if (positiveIsSide0) {
    node.sideLabel[0] = m.label[0];
    node.sideLabel[1] = m.label[1];
  } else {
    node.sideLabel[0] = m.label[1];
    node.sideLabel[1] = m.label[0];
  }
}

std::string PackageVersion(const char* pkg) {
  std::string cmd = std::string("dpkg-query -W -f='${Version}' ") + pkg + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[128] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  return std::string(buf, n);
}

// Where the built-in tables send glyphs of one face: for every character and size, at four
// sub-pixel phases, the reading, the path through the tree with each node's decision value,
// the leaf's value and the outlier test's mean excess with the features that exceed most.
//   text_tool probe --face FILE --chars TEXT [--px 45.7,54.3] [--threshold 0.5]
//   text_tool probe --pbm FILE   (every component of a plain PBM, e.g. a page region)
int Probe(int argc, char** argv) {
  std::string face, chars = "n", pbm;
  std::vector<double> sizes = {45.664};
  double threshold = 0.5;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--face") face = v;
    else if (k == "--pbm") pbm = v;
    else if (k == "--chars") chars = v;
    else if (k == "--threshold") threshold = std::stod(v);
    else if (k == "--px") {
      sizes.clear();
      std::stringstream ss(v);
      for (std::string t; std::getline(ss, t, ',');) sizes.push_back(std::stod(t));
    }
  }
  const TextModelSet& set = BuiltInTextModels();
  CCharRecognizer rec;
  const int32_t* span = NominalFeatureRanges();
  auto probe = [&](const std::string& what, const std::shared_ptr<CImage>& img) {
        std::array<float, 183> f;
        const bool classified = FeaturesOf(*img, f);
        CTextResult r;
        rec.ClassifyComponent(*img, GlyphBox{0, 0, img->Width(), img->Height()}, r, false);
        const CTextResult got = rec.Characters().empty() ? CTextResult() : rec.Characters().back();
        rec.Characters().clear();
        std::printf("%s, %dx%d: state %d \"%s\" alt \"%s\"", what.c_str(), img->Width(), img->Height(), got.state,
                    got.text.c_str(), got.alternative.c_str());
        if (!classified) {
          std::printf(" (a shortcut)\n");
          return;
        }
        double x[183];
        for (int i = 0; i < 183; ++i) x[i] = f[i];
        std::string n = "66";
        std::printf("\n  path:");
        for (;;) {
          const SvmNodeData& d = *set.Find(n);
          double v = -d.model.rho;
          for (int i = 0; i < 183; ++i) v += d.model.sv[i] * x[i];
          const int lab = v > 0 ? d.model.label[0] : d.model.label[1];
          const int side = lab == d.sideLabel[0] ? 0 : 1;
          std::printf(" %s(%+.2f)", n.c_str(), v);
          if (!SvmIsInner(n)) {
            std::string s0, s1;
            SvmLeafSides(n, &s0, &s1);
            std::printf(" -> %s", side == 0 ? s0.c_str() : s1.c_str());
            break;
          }
          for (const SvmTreeRow& row : SvmTreeRows())
            if (n == row.node) {
              n = side == 0 ? row.side0 : row.side1;
              break;
            }
        }
        if (n != "gs") {
          const char c0 = n.size() == 2 ? n[0] : 0, c1 = n.size() == 2 ? n[1] : n[0];
          const int row = RangeRowOf(c0, c1);
          const int32_t* mn = set.ranges.data() + static_cast<size_t>(row) * 183;
          const int32_t* mx = mn + 183;
          std::vector<std::pair<double, int>> ex;
          double sum = 0;
          for (int i = 0; i < 183; ++i) {
            const double e = std::max(0.0, x[i] - mx[i]) + std::max(0.0, mn[i] - x[i]);
            if (e <= 0) continue;
            const double part = e / static_cast<double>(span[i] - (mx[i] - mn[i]));
            sum += part;
            ex.push_back({part, i});
          }
          std::sort(ex.rbegin(), ex.rend());
          std::printf("\n  ranges of %s: mean excess %.5f (outlier from 0.001);", n.c_str(), sum / 183.0);
          for (size_t k = 0; k < ex.size() && k < 6; ++k)
            std::printf(" f%d=%g [%d,%d]", ex[k].second, x[ex[k].second], mn[ex[k].second], mx[ex[k].second]);
        }
        std::printf("\n");
  };
  if (!pbm.empty()) {
    // A plain PBM (P1) of a page region: every component of it, left to right.
    std::ifstream in(pbm);
    std::string magic;
    int w = 0, h = 0;
    in >> magic >> w >> h;
    if (magic != "P1" || w <= 0 || h <= 0) {
      std::cerr << pbm << ": not a plain PBM\n";
      return 1;
    }
    CImage ink(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        char c = 0;
        while (in.get(c) && c != '0' && c != '1') {}
        ink.SetPixel(x, y, c == '1');
      }
    std::vector<CGlyphComponent> comps = Components(ink);
    std::stable_sort(comps.begin(), comps.end(), [](const CGlyphComponent& a, const CGlyphComponent& b) { return a.x < b.x; });
    for (const CGlyphComponent& c : comps)
      probe("component at " + std::to_string(c.x) + "," + std::to_string(c.y), InkOf(c));
    return 0;
  }
  for (unsigned char ch : chars)
    for (double px : sizes)
      for (int phase = 0; phase < 4; ++phase) {
        Scene sc(static_cast<int>(px * 4) + 20, static_cast<int>(px * 2.5) + 20);
        const double ox = px * 0.8 + 5 + 0.25 * phase, oy = px * 1.7 + 5 + 0.25 * ((phase * 3) % 4);
        if (sc.Glyph(FontRef{face, ""}, static_cast<char32_t>(ch), px, ox, oy).empty()) continue;
        const CImage ink = Binarise(sc, threshold, nullptr, 0);
        std::vector<CGlyphComponent> comps = Components(ink);
        if (comps.empty()) continue;
        size_t main = 0;
        for (size_t i = 0; i < comps.size(); ++i)
          if (comps[i].pixelCount > comps[main].pixelCount) main = i;
        char what[64];
        std::snprintf(what, sizeof what, "'%c' %.1f px phase %d", ch, px, phase);
        probe(what, InkOf(comps[main]));
      }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "probe") return Probe(argc, argv);
  std::string outDir = "data/text", share;
  uint64_t seed = 1;
  int threads = 3;
  double sizeScale = 1.0;
  bool report = false;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string k = argv[i], v = argv[i + 1];
    if (k == "--out") outDir = v;
    else if (k == "--share") share = v;
    else if (k == "--seed") seed = std::stoull(v);
    else if (k == "--threads") threads = std::max(1, std::stoi(v));
    else if (k == "--copies") sizeScale = std::stod(v);
    else if (k == "--report") report = v == "1";
    else if (k == "--step") gStep = std::stod(v);
    else if (k == "--lambda") gLambda = std::stod(v);
    else if (k == "--epochs") gEpochs = std::stoi(v);
    else if (k == "--char-weight") gCharWeight = std::stod(v);
    else if (k == "--c") gC = std::stod(v);
    else if (k == "--dual-epochs") gDualEpochs = std::stoi(v);
  }
  if (argc < 2 || std::string(argv[1]) != "train") {
    std::cerr << "usage: text_tool train --out DIR --share DIR [--seed N] [--threads N] [--copies F] [--report 1]\n";
    return 2;
  }
  const std::vector<Face> faces = Faces();
  const FontRef music{share + "/fonts/bravura/bravura.otf", "Bravura"};
  const bool haveMusic = std::ifstream(music.path).good();

  // Leaves and their indices.
  std::vector<std::string> leaves;
  for (const std::string& n : SvmNodeOrder())
    if (!SvmIsInner(n)) leaves.push_back(n);
  std::map<std::string, int> leafIndex;
  for (size_t i = 0; i < leaves.size(); ++i) leafIndex[leaves[i]] = static_cast<int>(i);

  // Tasks.
  std::vector<Task> tasks;
  const int pts[] = {7, 9, 11, 14, 18, 24};
  const int copies = std::max(1, static_cast<int>(std::lround(2 * sizeScale)));
  for (int f = 0; f < static_cast<int>(faces.size()); ++f)
    for (int pt : pts)
      for (int dpi : {200, 300})
        for (int deg = 0; deg <= copies; ++deg)
          for (unsigned char ch : kChars) {
            const double px = pt * dpi / 72.0;
            tasks.push_back({f, ch, 0, px, dpi, deg > 0, 0, 0, 0});
          }
  const std::string pairChars = "abcdefghijklmnoprstuvwxyzAEHMNRT0123456789";
  for (int f = 0; f < static_cast<int>(faces.size()); ++f)
    for (int pt : pts)
      for (int k = 0; k < 40; ++k) {
        const unsigned char a = pairChars[(k * 7 + pt) % pairChars.size()];
        const unsigned char b = pairChars[(k * 13 + f) % pairChars.size()];
        tasks.push_back({f, a, b, pt * 300 / 72.0, 300, k % 2 == 1, 1, 0, 0});
        tasks.push_back({f, a, 0, pt * 300 / 72.0, 300, k % 2 == 1, 2, 0, 0});
      }
  if (haveMusic) {
    const char32_t music[] = {0xE050, 0xE062, 0xE05C, 0xE0A2, 0xE0A3, 0xE0A4, 0xE4E3, 0xE4E4, 0xE4E5,
                              0xE4E6, 0xE260, 0xE261, 0xE262, 0xE240, 0xE241, 0xE242, 0xE522, 0xE520,
                              0xE4A0, 0xE4C0, 0xE566, 0xE567, 0xE5E5, 0xE4CE, 0xE1D5, 0xE1D7};
    for (char32_t cp : music)
      for (int pt : {14, 20, 28, 36})
        for (int dpi : {200, 300}) tasks.push_back({0, 0, 0, pt * dpi / 72.0, dpi, false, 3, cp, 0});
    for (int d = 0; d < 10; ++d)
      for (int pt : {12, 16, 20, 24, 30})
        for (int dpi : {200, 300})
          for (int deg = 0; deg < 2; ++deg) {
            tasks.push_back({0, 0, 0, pt * dpi / 72.0, dpi, deg > 0, 4, static_cast<char32_t>(0xE080 + d), 0});
            tasks.push_back({0, 0, 0, pt * dpi / 72.0, dpi, deg > 0, 4, static_cast<char32_t>(0xE880 + d), 0});
          }
  }
  for (size_t i = 0; i < tasks.size(); ++i) tasks[i].seed = Mix(seed, i);
  std::vector<std::vector<Sample>> perTask(tasks.size());
  ParallelFor(static_cast<int>(tasks.size()), threads,
              [&](int i) { RunTask(tasks[i], faces, music, leafIndex, perTask[i]); });
  std::vector<Sample> all;
  for (auto& v : perTask)
    for (auto& s : v) all.push_back(std::move(s));
  std::vector<const Sample*> train, held;
  for (const Sample& s : all) (s.heldOut ? held : train).push_back(&s);
  std::cerr << "samples: " << train.size() << " training, " << held.size() << " held out\n";

  TextModelSet set = TextModelSet::Untrained();
  set.trained = true;
  // Labels: the root's 32 and 33 (sides 33, 32), "_A" 51 / 69 with the letter on side 0, "o"
  // 25 / 91 with "*" on side 0; every other model 1 and 2.
  auto leafSet = [&](const std::string& node) {
    std::set<int> out;
    std::vector<std::string> stack{node};
    while (!stack.empty()) {
      const std::string n = stack.back();
      stack.pop_back();
      if (!SvmIsInner(n)) {
        out.insert(leafIndex.at(n));
        continue;
      }
      for (const SvmTreeRow& r : SvmTreeRows())
        if (n == r.node) {
          stack.push_back(r.side0);
          stack.push_back(r.side1);
        }
    }
    return out;
  };
  // Positive (d > 0) stands for side 0 except at the root, whose label order is reversed.
  struct LabelPlan { int l0, l1; bool positiveIsSide0; };
  auto plan = [&](const std::string& n) -> LabelPlan {
    if (n == "66") return {32, 33, false};
    if (n == "_A") return {51, 69, true};
    if (n == "o") return {25, 91, false};
    return {1, 2, true};
  };
  // Inner nodes.
  std::vector<std::string> inner;
  for (const SvmTreeRow& r : SvmTreeRows()) inner.push_back(r.node);
  ParallelFor(static_cast<int>(inner.size()), threads, [&](int k) {
    const SvmTreeRow& r = SvmTreeRows()[k];
    const std::set<int> s0 = leafSet(r.side0), s1 = leafSet(r.side1);
    const LabelPlan p = plan(r.node);
    std::vector<const float*> x;
    std::vector<int> y;
    for (const Sample* s : train) {
      if (s->cls < 0) continue;
      const bool in0 = s0.count(s->cls), in1 = s1.count(s->cls);
      if (!in0 && !in1) continue;
      x.push_back(s->f.data());
      y.push_back((in0 == p.positiveIsSide0) ? 1 : -1);
    }
    SvmNodeData& node = *set.Find(r.node);
    node.model.label[0] = p.l0;
    node.model.label[1] = p.l1;
    SetLinearModel(node, TrainNode(x, y, 183, Mix(seed, 1000 + k)), p.positiveIsSide0);
  });
  // Route every training sample through the trained inner nodes.
  auto routeLeaf = [&](const float* f) {
    std::string n = "66";
    double x[183];
    for (int i = 0; i < 183; ++i) x[i] = f[i];
    while (SvmIsInner(n)) {
      const SvmNodeData& d = *set.Find(n);
      double v = -d.model.rho;
      for (int i = 0; i < 183; ++i) v += d.model.sv[i] * x[i];
      const int lab = v > 0 ? d.model.label[0] : d.model.label[1];
      for (const SvmTreeRow& r : SvmTreeRows())
        if (n == r.node) {
          n = lab == d.sideLabel[0] ? r.side0 : r.side1;
          break;
        }
    }
    return leafIndex.at(n);
  };
  std::vector<int> routed(train.size());
  ParallelFor(static_cast<int>(train.size()), threads, [&](int i) {
    routed[i] = train[i]->cls == -2 ? -1 : routeLeaf(train[i]->f.data());
  });
  // Leaves: the class against everything the tree routes to the leaf.
  ParallelFor(static_cast<int>(leaves.size()), threads, [&](int k) {
    const std::string& name = leaves[k];
    std::string s0, s1;
    SvmLeafSides(name, &s0, &s1);
    const bool charOnSide0 = s0 != "*";
    LabelPlan p = plan(name);
    std::vector<const float*> x;
    std::vector<int> y;
    for (size_t i = 0; i < train.size(); ++i) {
      const Sample* s = train[i];
      if (s->cls == -2) continue;
      const bool mine = s->cls == k;
      if (!mine && routed[i] != k) continue;
      x.push_back(s->f.data());
      // +1 for the side of label[0].
      const bool side0 = mine == charOnSide0;
      y.push_back(side0 == p.positiveIsSide0 ? 1 : -1);
    }
    SvmNodeData& node = *set.Find(name);
    node.model.label[0] = p.l0;
    node.model.label[1] = p.l1;
    // The character's side weighs double: a glyph of the class rejected costs more than junk let through.
    const double charWeight = charOnSide0 == p.positiveIsSide0 ? gCharWeight : 1.0 / gCharWeight;
    SetLinearModel(node, TrainNode(x, y, 183, Mix(seed, 2000 + k), charWeight), p.positiveIsSide0);
  });
  // Class ranges: per-class extremes less 0.1 % at either end.
  const int32_t* span = NominalFeatureRanges();
  for (const auto& [name, k] : leafIndex) {
    if (name == "gs") continue;
    const char c0 = name.size() == 2 ? name[0] : 0, c1 = name.size() == 2 ? name[1] : name[0];
    const int row = RangeRowOf(c0, c1);
    std::vector<std::vector<float>> vals(183);
    for (const Sample* s : train)
      if (s->cls == k)
        for (int i = 0; i < 183; ++i) vals[i].push_back(s->f[i]);
    for (int i = 0; i < 183; ++i) {
      auto& v = vals[i];
      int lo = 0, hi = span[i];
      if (!v.empty()) {
        std::sort(v.begin(), v.end());
        const size_t cut = v.size() / 1000;
        lo = static_cast<int>(v[cut]);
        hi = static_cast<int>(v[v.size() - 1 - cut]);
      }
      set.ranges[row * 183 + i] = lo;
      set.ranges[(row + 1) * 183 + i] = hi;
    }
  }
  // Digit classifier over the first 69 features, scaled to the recorded range.
  {
    std::vector<float> mn(69, 1e9f), mx(69, -1e9f);
    std::vector<const float*> dx;
    std::vector<int> dd;
    for (const Sample* s : train)
      if (s->digit >= 0) {
        dx.push_back(s->f.data());
        dd.push_back(s->digit);
        for (int j = 0; j < 69; ++j) {
          mn[j] = std::min(mn[j], s->f[j]);
          mx[j] = std::max(mx[j], s->f[j]);
        }
      }
    for (int j = 0; j < 69; ++j) {
      const double r = mx[j] > mn[j] ? mx[j] - mn[j] : 1.0;
      set.digit.scale[j] = 1.0 / r;
      set.digit.offset[j] = -mn[j] / r;
    }
    std::vector<std::array<float, 69>> scaled(dx.size());
    for (size_t i = 0; i < dx.size(); ++i)
      for (int j = 0; j < 69; ++j) scaled[i][j] = static_cast<float>(dx[i][j] * set.digit.scale[j] + set.digit.offset[j]);
    std::vector<const float*> sx;
    for (auto& a : scaled) sx.push_back(a.data());
    ParallelFor(10, threads, [&](int c) {
      std::vector<int> y(dd.size());
      for (size_t i = 0; i < dd.size(); ++i) y[i] = dd[i] == c ? 1 : -1;
      const Linear lin = TrainLinear(sx, y, 69, Mix(seed, 3000 + c));
      for (int j = 0; j < 69; ++j) set.digit.weights[j * 10 + c] = lin.w[j];
      set.digit.bias[c] = -lin.b;
    });
    for (int c = 0; c < 10; ++c) {
      std::vector<float> f0;
      for (size_t i = 0; i < dd.size(); ++i)
        if (dd[i] == c) f0.push_back(dx[i][0]);
      std::sort(f0.begin(), f0.end());
      for (int i = 0; i < 183; ++i) {
        set.digit.aspect[(c * 2) * 183 + i] = 0;
        set.digit.aspect[(c * 2 + 1) * 183 + i] = span[i];
      }
      if (!f0.empty()) {
        const size_t cut = f0.size() / 1000;
        set.digit.aspect[(c * 2) * 183] = static_cast<int>(f0[cut]);
        set.digit.aspect[(c * 2 + 1) * 183] = static_cast<int>(f0[f0.size() - 1 - cut]);
      }
    }
  }
  // Character flag: italic, over letters and digits; inputs A (x + 1).
  {
    std::vector<float> mx(183, 0.f);
    for (const Sample* s : train)
      for (int i = 0; i < 183; ++i) mx[i] = std::max(mx[i], s->f[i]);
    std::vector<std::array<float, 182>> z;
    std::vector<int> y;
    for (int k = 0, i = 0; i < 183; ++i) {
      if (i == 146) continue;
      set.flag.scale[k] = set.flag.offset[k] = 1.0 / (mx[i] + 1.0);
      ++k;
    }
    for (const Sample* s : train) {
      if (s->cls < 0 || !(std::isalnum(s->ch))) continue;
      std::array<float, 182> a;
      for (int k = 0, i = 0; i < 183; ++i) {
        if (i == 146) continue;
        a[k] = static_cast<float>(set.flag.scale[k] * s->f[i] + set.flag.offset[k]);
        ++k;
      }
      z.push_back(a);
      y.push_back(s->italic ? 1 : -1);
    }
    std::vector<const float*> zx;
    for (auto& a : z) zx.push_back(a.data());
    const Linear lin = TrainLinear(zx, y, 182, Mix(seed, 4000));
    set.flag.weights = lin.w;
    set.flag.rho = -lin.b;
  }

  // Held-out figures through the recogniser's own path.
  CCharRecognizer rec(set);
  // wrong: accepted as another character; lI1: l, I and 1 read as one another, counted apart
  // (o, O and 0 share the leaf "o" and read alike).
  struct Tally { long n = 0, right = 0, wrong = 0, lI1 = 0, outlier = 0; };
  auto isLI1 = [](const std::string& t) { return t == "l" || t == "I" || t == "1"; };
  Tally clean300, clean200, degraded, junk, digits, flag, wordFlag;
  // Per word: the accepted letters and digits of one face, size and rendering, five to a word
  // in the order drawn; a word is italic when more than half of its characters are flagged.
  std::map<std::tuple<int, int, int, bool>, std::vector<std::pair<int, bool>>> wordFlags;
  // Where the clean 300-dpi readings fail: per character (rejected, read as what) and per face
  // and size, printed with --report.
  std::map<unsigned char, std::map<std::string, int>> confusion;
  std::map<std::string, Tally> byFaceSize;
  std::map<std::string, int> failWhy;
  std::map<int, Tally> junkByKind;
  std::map<std::string, std::set<int>> leafSets;
  for (const std::string& n : SvmNodeOrder()) leafSets[n] = leafSet(n);
  auto rowOf = [](const std::string& n) -> const SvmTreeRow& {
    for (const SvmTreeRow& r : SvmTreeRows())
      if (n == r.node) return r;
    return SvmTreeRows()[0];
  };
  auto sideOf = [&](const std::string& n, const float* f) {
    const SvmNodeData& d = *set.Find(n);
    double v = -d.model.rho;
    for (int i = 0; i < 183; ++i) v += d.model.sv[i] * f[i];
    const int lab = v > 0 ? d.model.label[0] : d.model.label[1];
    return lab == d.sideLabel[0] ? 0 : 1;
  };
  for (const Sample* s : held) {
    const CImage& img = *s->image;
    const GlyphBox box{0, 0, img.Width(), img.Height()};
    if (s->cls == -1) {
      CTextResult r;
      rec.ClassifyComponent(img, box, r, false);
      ++junk.n;
      const bool refused = !rec.Characters().empty() && rec.Characters().back().state < 0;
      junk.right += refused;
      ++junkByKind[s->kind].n;
      junkByKind[s->kind].right += refused;
      rec.Characters().clear();
      continue;
    }
    if (s->cls < 0) continue;
    CTextResult r;
    rec.ClassifyComponent(img, box, r, false);
    const CTextResult got = rec.Characters().empty() ? CTextResult() : rec.Characters().back();
    rec.Characters().clear();
    Tally& t = s->degraded ? degraded : (s->dpi == 300 ? clean300 : clean200);
    ++t.n;
    if (report && !s->degraded && s->dpi == 300) {
      const bool ok = got.state > 0 && got.text == ExpectedText(s->ch);
      if (!ok) {
        // Why: the inner node that sent the glyph away from its leaf, else its own leaf
        // refused it, the range test refused it, or it was read as another character.
        std::string n = "66";
        std::string why;
        while (SvmIsInner(n)) {
          const int side = sideOf(n, s->f.data());
          const std::string next = side == 0 ? rowOf(n).side0 : rowOf(n).side1;
          if (!leafSets.at(next).count(s->cls)) {
            why = "node " + n;
            break;
          }
          n = next;
        }
        if (why.empty()) why = got.state == -2 ? "outlier" : got.state < 0 ? "leaf" : "other";
        ++failWhy[why];
      }
      if (!ok) ++confusion[s->ch][got.state > 0 ? got.text : "*" + got.alternative];
      Tally& f = byFaceSize[faces[s->face].file.substr(faces[s->face].file.rfind('/') + 1) + " " +
                            std::to_string(s->pt) + "pt"];
      ++f.n;
      f.right += ok;
    }
    if (got.state > 0) {
      if (got.text == ExpectedText(s->ch)) ++t.right;
      else if (isLI1(got.text) && isLI1(ExpectedText(s->ch))) ++t.lI1;
      else ++t.wrong;
    }
    if (got.state == -2) ++t.outlier;
    if (got.state > 0 && std::isalnum(s->ch))
      wordFlags[{s->face, s->pt, s->dpi, s->degraded}].push_back({got.flag, s->italic});
    if (got.state > 0 && std::isalnum(s->ch) && got.text == ExpectedText(s->ch)) {
      ++flag.n;
      flag.right += got.flag == (s->italic ? 1 : 0);
    }
    if (s->digit >= 0) {
      CTextResult d;
      rec.ClassifyDigitComponent(img, box, d, false);
      ++digits.n;
      digits.right += !rec.Characters().empty() && rec.Characters().back().text == std::string(1, '0' + s->digit);
      rec.Characters().clear();
    }
  }
  for (const auto& [key, v] : wordFlags)
    for (size_t i = 0; i + 5 <= v.size(); i += 5) {
      int flagged = 0;
      for (size_t k = i; k < i + 5; ++k) flagged += v[k].first;
      ++wordFlag.n;
      wordFlag.right += (flagged * 2 > 5) == v[i].second;
    }
  auto pct = [](long a, long n) { return n ? 100.0 * a / n : 0.0; };
  if (report) {
    for (const auto& [ch, m] : confusion) {
      int total = 0;
      for (const auto& [k, v] : m) total += v;
      std::cerr << "'" << ch << "' " << total << ":";
      for (const auto& [k, v] : m) std::cerr << " " << k << "=" << v;
      std::cerr << "\n";
    }
    for (const auto& [k, t] : byFaceSize) std::cerr << k << " " << pct(t.right, t.n) << " % of " << t.n << "\n";
    std::vector<std::pair<int, std::string>> whys;
    for (const auto& [k, v] : failWhy) whys.push_back({v, k});
    std::sort(whys.rbegin(), whys.rend());
    for (const auto& [v, k] : whys) std::cerr << "fail " << k << " " << v << "\n";
    static const char* kKind[] = {"", "touching pair", "broken glyph", "music glyph", "", "cut half"};
    for (const auto& [k, t] : junkByKind)
      std::cerr << "junk " << kKind[k] << ": " << pct(t.right, t.n) << " % rejected of " << t.n << "\n";
  }
  std::ostringstream js;
  js.setf(std::ios::fixed);
  js.precision(2);
  const std::string blob = set.Serialize();
  {
    std::ostringstream knobs;
    knobs << " --step " << gStep << " --lambda " << gLambda << " --epochs " << gEpochs << " --char-weight " << gCharWeight;
    if (gC > 0) knobs << " --c " << gC << " --dual-epochs " << gDualEpochs;
    js << "{\n  \"recipe\": \"text_tool train --seed " << seed << " --copies " << sizeScale << knobs.str();
  }
  js << "\",\n  \"seed\": " << seed << ",\n  \"packages\": {\"fonts-urw-base35\": \"" << PackageVersion("fonts-urw-base35")
     << "\", \"fonts-dejavu-core\": \"" << PackageVersion("fonts-dejavu-core") << "\", \"fonts-dejavu-extra\": \""
     << PackageVersion("fonts-dejavu-extra") << "\", \"fonts-liberation2\": \"" << PackageVersion("fonts-liberation2")
     << "\", \"fonts-texgyre\": \"" << PackageVersion("fonts-texgyre") << "\", \"fonts-freefont-otf\": \""
     << PackageVersion("fonts-freefont-otf") << "\", \"libfreetype6\": \"" << PackageVersion("libfreetype6") << "\", \"bravura\": \"1.0.2\"},\n"
     << "  \"training_faces\": [";
  for (size_t i = 0, first = 1; i < faces.size(); ++i)
    if (!faces[i].heldOut) {
      js << (first ? "" : ", ") << "\"" << faces[i].file.substr(faces[i].file.rfind('/') + 1) << "\"";
      first = 0;
    }
  js << "],\n  \"held_out_faces\": [";
  for (size_t i = 0, first = 1; i < faces.size(); ++i)
    if (faces[i].heldOut) {
      js << (first ? "" : ", ") << "\"" << faces[i].file.substr(faces[i].file.rfind('/') + 1) << "\"";
      first = 0;
    }
  js << "],\n  \"counts\": {\"training\": " << train.size() << ", \"held_out\": " << held.size()
     << ", \"music_junk\": " << (haveMusic ? "true" : "false") << "},\n"
     << "  \"held_out_percent\": {\n"
     << "    \"clean_300dpi_right\": " << pct(clean300.right, clean300.n) << ",\n"
     << "    \"clean_300dpi_wrong\": " << pct(clean300.wrong, clean300.n) << ",\n"
     << "    \"clean_300dpi_l_I_1\": " << pct(clean300.lI1, clean300.n) << ",\n"
     << "    \"clean_200dpi_right\": " << pct(clean200.right, clean200.n) << ",\n"
     << "    \"degraded_right\": " << pct(degraded.right, degraded.n) << ",\n"
     << "    \"degraded_wrong\": " << pct(degraded.wrong, degraded.n) << ",\n"
     << "    \"junk_rejected\": " << pct(junk.right, junk.n) << ",\n"
     << "    \"outlier_rejected_genuine\": "
     << pct(clean300.outlier + clean200.outlier + degraded.outlier, clean300.n + clean200.n + degraded.n) << ",\n"
     << "    \"digits_right\": " << pct(digits.right, digits.n) << ",\n"
     << "    \"flag_right_per_glyph\": " << pct(flag.right, flag.n) << ",\n"
     << "    \"flag_right_per_word\": " << pct(wordFlag.right, wordFlag.n) << "\n  },\n"
     << "  \"models_bytes\": " << blob.size() << "\n}\n";
  std::ofstream(outDir + "/models.bin", std::ios::binary) << blob;
  std::ofstream(outDir + "/manifest.json") << js.str();
  std::cout << js.str();
  return 0;
}
