// Trains the stemless glyph classifier's table: three one-against-rest linear functions over
// the 183 glyph features, fitted by ridge least squares with the biases held at their given
// values. Glyphs are composed from the music font at spacings 12 to 25 and cut as the
// grace-note pass cuts them: one hollow-head width around the tallest column, over the rows
// of ink there.
//   grace_table <bravura.otf> <out.inc>     (seed 65; every fifth glyph is held out)
// With a third argument "jump" it trains the jump-sign classifier's table the same way, on
// the blocks the jump-sign search cuts (codas, segnos and other signs cut to their ink;
// seed 107).
//   grace_table <bravura.otf> <out.inc> jump
#include <QGuiApplication>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "recog/text/GlyphLinearClassifiers.h"
#include "recog/text/TextImage.h"
#include "support/pages/MusicFont.h"
#include "support/pages/PageBitmap.h"
#include "support/pages/JumpGlyphs.h"
#include "support/pages/StemlessGlyphs.h"

using cant::pages::MusicFont;
using cant::pages::PageBitmap;

namespace {

constexpr int kN = kGlyphFeatureCount;

struct Sample {
  std::vector<double> f;
  int label = 0;
};

// Solves (A + lambda I) x = b by Gaussian elimination with partial pivoting.
std::vector<double> Solve(std::vector<double> a, std::vector<double> b, int n) {
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
    if (p != c) {
      for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
      std::swap(b[c], b[p]);
    }
    const double d = a[c * n + c];
    if (std::fabs(d) < 1e-12) continue;
    for (int r = c + 1; r < n; ++r) {
      const double m = a[r * n + c] / d;
      if (m == 0) continue;
      for (int k = c; k < n; ++k) a[r * n + k] -= m * a[c * n + k];
      b[r] -= m * b[c];
    }
  }
  std::vector<double> x(n, 0);
  for (int c = n - 1; c >= 0; --c) {
    double v = b[c];
    for (int k = c + 1; k < n; ++k) v -= a[c * n + k] * x[k];
    x[c] = std::fabs(a[c * n + c]) < 1e-12 ? 0 : v / a[c * n + c];
  }
  return x;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: grace_table <bravura.otf> <out.inc> [jump]\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  auto font = MusicFont::Load(argv[1]);
  if (!font) {
    std::fprintf(stderr, "no font\n");
    return 1;
  }
  const bool jump = argc > 3 && std::string(argv[3]) == "jump";
  const int seed = jump ? 107 : 65;
  std::vector<Sample> train, held;
  const auto take = [&](const PageBitmap& cut, int label, bool heldOut) {
    CImage glyph(cut.Width(), cut.Height());
    glyph.Fill(0);
    for (int y = 0; y < cut.Height(); ++y)
      for (int x = 0; x < cut.Width(); ++x)
        if (cut.Black(x, y)) glyph.SetPixel(x, y, 1);
    CStemlessGlyphClassifier c;
    c.Classify(glyph);
    Sample sample;
    sample.label = label;
    sample.f.assign(c.features.Data(), c.features.Data() + kN);
    (heldOut ? held : train).push_back(std::move(sample));
  };
  if (jump)
    cant::pages::ForEachJumpGlyph(*font, seed, take);
  else
    cant::pages::ForEachStemlessGlyph(*font, seed, take);

  // Scale: feature 0 fixed, the others from their training range onto 0 .. 1.
  std::vector<double> scale(kN, 0), offset(kN, 0);
  // Feature 0's scale and offset and the three biases are given, not fitted.
  struct Fixed {
    double scale[1];
    double offset[1];
    std::array<double, 3> biases;
  };
  const Fixed fixed = jump ? Fixed{{0.010417}, {-0.03125}, {0.55335, 0.76774, -2.321}}
                           : Fixed{{0.043478}, {-0.47826}, {-3.152806887, 0.507366622, 1.64544026}};
  for (int i = 0; i < kN; ++i) {
    if (i == 0) {
      scale[0] = fixed.scale[0];
      offset[0] = fixed.offset[0];
      continue;
    }
    double lo = 1e300, hi = -1e300;
    for (const Sample& t : train) lo = std::min(lo, t.f[i]), hi = std::max(hi, t.f[i]);
    if (hi > lo) {
      scale[i] = 1 / (hi - lo);
      offset[i] = -lo / (hi - lo);
    }
  }
  const auto scaled = [&](const Sample& t, int i) { return t.f[i] * scale[i] + offset[i]; };
  std::vector<double> gram(kN * kN, 0);
  for (const Sample& t : train)
    for (int i = 0; i < kN; ++i) {
      const double xi = scaled(t, i);
      if (xi == 0) continue;
      for (int k = 0; k < kN; ++k) gram[i * kN + k] += xi * scaled(t, k);
    }
  const double lambda = 1.0;
  for (int i = 0; i < kN; ++i) gram[i * kN + i] += lambda;
  std::vector<double> weights(kN * 3, 0);
  for (int j = 0; j < 3; ++j) {
    std::vector<double> rhs(kN, 0);
    for (const Sample& t : train) {
      const double target = (t.label == j ? 1.0 : -1.0) + fixed.biases[j];
      for (int i = 0; i < kN; ++i) rhs[i] += scaled(t, i) * target;
    }
    const std::vector<double> w = Solve(gram, rhs, kN);
    for (int i = 0; i < kN; ++i) weights[i * 3 + j] = w[i];
  }
  GlyphLinearTable table{scale.data(), offset.data(), weights.data(), fixed.biases};
  const auto accuracy = [&](const std::vector<Sample>& set) {
    int right = 0;
    for (const Sample& t : set) {
      CVector f(kN), sc;
      for (int i = 0; i < kN; ++i) f.SetAt(i, t.f[i]);
      double best = 0;
      int second = -1;
      right += GlyphLinearDecide(table, f, sc, best, second) == t.label;
    }
    return set.empty() ? 0.0 : 100.0 * right / set.size();
  };
  std::printf("train %zu glyphs %.1f %%, held out %zu glyphs %.1f %%\n", train.size(), accuracy(train), held.size(),
              accuracy(held));
  FILE* out = std::fopen(argv[2], "w");
  if (!out) return 1;
  std::fprintf(out, "// Written by training/grace/grace_table%s (seed %d); held-out accuracy %.1f %% of %zu glyphs.\n",
               jump ? " jump" : "", seed, accuracy(held), held.size());
  const auto dump = [out](const char* name, const std::vector<double>& v) {
    std::fprintf(out, "static const double %s[%zu] = {\n", name, v.size());
    for (size_t i = 0; i < v.size(); ++i) std::fprintf(out, "%.17g,%s", v[i], i % 4 == 3 ? "\n" : " ");
    std::fprintf(out, "};\n");
  };
  const std::string prefix = jump ? "kJump" : "kStemless";
  dump((prefix + "Scale").c_str(), scale);
  dump((prefix + "Offset").c_str(), offset);
  dump((prefix + "Weights").c_str(), weights);
  std::fclose(out);
  return 0;
}
