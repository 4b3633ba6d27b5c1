// Trains the stemless glyph classifier's table: three one-against-rest linear functions over
// the 183 glyph features, fitted by ridge least squares with the biases held at their given
// values. Glyphs are composed from the music font at spacings 12 to 25 and cut as the
// grace-note pass cuts them: one hollow-head width around the tallest column, over the rows
// of ink there.
//   grace_table <bravura.otf> <out.inc>     (seed 65; every fifth glyph is held out)
#include <QGuiApplication>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "recog/text/GlyphLinearClassifiers.h"
#include "recog/text/TextImage.h"
#include "support/pages/MusicFont.h"
#include "support/pages/PageBitmap.h"

using cant::pages::MusicFont;
using cant::pages::PageBitmap;

namespace {

constexpr int kN = kGlyphFeatureCount;

struct Sample {
  std::vector<double> f;
  int label = 0;
};

void Line(PageBitmap& page, double x0, double y0, double x1, double y1, double thick) {
  const int steps = static_cast<int>(std::hypot(x1 - x0, y1 - y0) * 2) + 1;
  for (int i = 0; i <= steps; ++i) {
    const double x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
    page.FillRect(static_cast<int>(x - thick / 2), static_cast<int>(y - thick / 2),
                  static_cast<int>(x + thick / 2) + 1, static_cast<int>(y + thick / 2) + 1);
  }
}

// A small note with its stem up: head, stem 2.2 to 2.8 spacings, optionally a flag and a slash.
void DrawGrace(MusicFont& font, PageBitmap& page, double s, std::mt19937& rng, bool slash, bool flag) {
  std::uniform_real_distribution<double> u(0, 1);
  const double scale = 0.6 + 0.1 * u(rng);
  const double em = 4 * s * scale;
  const double ox = 60, oy = 150;
  const auto head = font.Draw(page, "noteheadBlack", em, ox, oy);
  if (!head) return;
  const double stemW = std::max(1.0, s * 0.12);
  const double length = s * (2.2 + 0.6 * u(rng));
  const double x = head->right - stemW;
  page.FillRect(static_cast<int>(x), static_cast<int>(oy - length), static_cast<int>(x + stemW) + 1,
                static_cast<int>(oy));
  if (flag) font.Draw(page, "flag8thUp", em, x, oy - length);
  if (slash)
    Line(page, x - 0.6 * s * scale * 1.6, oy - length * 0.35, x + 0.9 * s * scale * 1.6, oy - length * 0.8,
         std::max(1.0, s * 0.1));
}

void DrawOther(MusicFont& font, PageBitmap& page, double s, std::mt19937& rng) {
  static const char* names[] = {"accidentalFlat", "accidentalNatural", "accidentalSharp", "accidentalDoubleFlat",
                                "noteheadHalf", "fClef", "rest8th", "flag8thDown"};
  std::uniform_int_distribution<int> pick(0, 9);
  const int k = pick(rng);
  if (k < 8) {
    font.Draw(page, names[k], 4 * s, 60, 150);
  } else if (k == 8) {
    // A plain stroke (a barline or stem piece) with no head.
    std::uniform_real_distribution<double> len(1.6, 3.0);
    page.FillRect(60, static_cast<int>(150 - len(rng) * s), 60 + std::max(2, static_cast<int>(s * 0.15)), 150);
  } else {
    // A full-size head with a short stem piece.
    const auto head = font.Draw(page, "noteheadBlack", 4 * s, 60, 150);
    if (head) page.FillRect(static_cast<int>(head->right) - 2, static_cast<int>(150 - 2.5 * s),
                            static_cast<int>(head->right), 150);
  }
}

// The cut: one hollow-head width around the tallest column, the rows with ink there.
bool Cut(const PageBitmap& page, double s, CImage& out) {
  int bestX = -1, best = 0;
  for (int x = 0; x < page.Width(); ++x) {
    int n = 0;
    for (int y = 0; y < page.Height(); ++y) n += page.Black(x, y);
    if (n > best) best = n, bestX = x;
  }
  if (bestX < 0) return false;
  const int w = static_cast<int>(std::lround(1.18 * s));
  const int left = bestX - w / 2, right = left + w;
  int top = page.Height(), bottom = -1;
  for (int y = 0; y < page.Height(); ++y)
    for (int x = left; x < right; ++x)
      if (page.Black(x, y)) top = std::min(top, y), bottom = std::max(bottom, y);
  if (bottom < top) return false;
  out = CImage(w, bottom - top + 1);
  out.Fill(0);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x < right; ++x)
      if (page.Black(x, y)) out.SetPixel(x - left, y - top, 1);
  return true;
}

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
    std::fprintf(stderr, "usage: grace_table <bravura.otf> <out.inc>\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  auto font = MusicFont::Load(argv[1]);
  if (!font) {
    std::fprintf(stderr, "no font\n");
    return 1;
  }
  std::mt19937 rng(65);
  std::vector<Sample> train, held;
  int index = 0;
  for (int round = 0; round < 12; ++round)
    for (int s = 12; s <= 25; ++s)
      for (int label = 0; label < 3; ++label)
        for (int variant = 0; variant < (label == 0 ? 4 : 2); ++variant) {
          PageBitmap page(240, 240);
          if (label == 0) DrawOther(*font, page, s, rng);
          else DrawGrace(*font, page, s, rng, label == 1, variant == 0);
          CImage glyph;
          if (!Cut(page, s, glyph)) continue;
          CStemlessGlyphClassifier c;
          c.Classify(glyph);
          Sample sample;
          sample.label = label;
          sample.f.assign(c.features.Data(), c.features.Data() + kN);
          (index++ % 5 == 4 ? held : train).push_back(std::move(sample));
        }

  // Scale: feature 0 fixed, the others from their training range onto 0 .. 1.
  std::vector<double> scale(kN, 0), offset(kN, 0);
  // Feature 0's scale and offset and the three biases are given, not fitted.
  struct {
    double scale[1] = {0.043478};
    double offset[1] = {-0.47826};
    std::array<double, 3> biases{-3.152806887, 0.507366622, 1.64544026};
  } fixed;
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
  std::fprintf(out, "// Written by training/grace/grace_table (seed 65); held-out accuracy %.1f %% of %zu glyphs.\n",
               accuracy(held), held.size());
  const auto dump = [out](const char* name, const std::vector<double>& v) {
    std::fprintf(out, "static const double %s[%zu] = {\n", name, v.size());
    for (size_t i = 0; i < v.size(); ++i) std::fprintf(out, "%.17g,%s", v[i], i % 4 == 3 ? "\n" : " ");
    std::fprintf(out, "};\n");
  };
  dump("kStemlessScale", scale);
  dump("kStemlessOffset", offset);
  dump("kStemlessWeights", weights);
  std::fclose(out);
  return 0;
}
