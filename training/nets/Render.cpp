/*
 * Draws music glyphs and simple shapes as ink coverage, then turns the drawing into a small,
 * imperfect page image. The Scene methods add ink between 0 (paper) and 1 (full ink), with y
 * growing downwards, and Glyph also returns the box of what it drew. RenderPage takes the finished
 * scene, a Degrade and that box, and warps, blurs, spoils and thresholds only the surroundings of
 * the box, moving the box along with the ink. FreeType state is kept per thread, so scenes can be
 * drawn on several threads at once.
 */
#include "Render.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

namespace cant::nets_training {

void BoxF::Add(const BoxF& b) {
  // An empty box must not take part, or its coordinates would stretch the union towards a place
  // without ink.
  if (b.empty()) return;
  if (empty()) {
    *this = b;
    return;
  }
  x0 = std::min(x0, b.x0);
  y0 = std::min(y0, b.y0);
  x1 = std::max(x1, b.x1);
  y1 = std::max(y1, b.y1);
}

namespace {

// FreeType objects are not shared between threads: each thread opens its own faces.
struct FtThread {
  FT_Library lib = nullptr;
  std::map<std::string, FT_Face> faces;
  FtThread() {
    if (FT_Init_FreeType(&lib)) throw std::runtime_error("FreeType init failed");
  }
  ~FtThread() {
    // Faces go before the library, which destroys any faces it still owns; in the reverse order
    // they would be freed twice.
    for (auto& [p, f] : faces) FT_Done_Face(f);
    FT_Done_FreeType(lib);
  }
  // The cache keeps ownership of the face, so callers must not close it. Size and transform stay
  // set on it between calls, which is why RenderGlyph sets both each time. A font that cannot be
  // opened throws and is not remembered.
  FT_Face Face(const std::string& path) {
    auto it = faces.find(path);
    if (it != faces.end()) return it->second;
    FT_Face f = nullptr;
    if (FT_New_Face(lib, path.c_str(), 0, &f)) throw std::runtime_error("cannot open font " + path);
    faces[path] = f;
    return f;
  }
};

FtThread& Ft() {
  // Opened on a thread's first use and closed when that thread ends.
  thread_local FtThread ft;
  return ft;
}

// Renders the glyph at a 26.6 sub-pixel offset; bitmap in slot.
FT_GlyphSlot RenderGlyph(const FontRef& font, char32_t cp, double px, double fx, double fy) {
  // The returned slot belongs to the cached face, and the next glyph loaded from the same font on
  // this thread overwrites it, so the bitmap must be used before then.
  FT_Face face = Ft().Face(font.path);
  const FT_UInt gi = FT_Get_Char_Index(face, cp);
  // Index 0 is FreeType's answer for a character that the font lacks.
  if (!gi) return nullptr;
  // At 72 dpi a point is a pixel, so px is the em size in pixels. Sizes are in 64ths, rounded:
  // 20.3 becomes 1299.
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(px * 64 + 0.5), 72, 72);
  // FreeType's y grows upwards, hence the sign.
  FT_Vector delta{static_cast<FT_Pos>(fx * 64), static_cast<FT_Pos>(-fy * 64)};
  FT_Set_Transform(face, nullptr, &delta);
  // Embedded bitmaps are refused because the transform, and with it the sub-pixel shift, works on
  // outlines only.
  if (FT_Load_Glyph(face, gi, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return nullptr;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) return nullptr;
  return face->glyph;
}

}  // namespace

bool Scene::HasGlyph(const FontRef& font, char32_t cp) {
  return FT_Get_Char_Index(Ft().Face(font.path), cp) != 0;
}

// The box is relative to the pen position on the baseline: a bitmap_top of 12 with 15 rows gives y
// from -12 to 3. It spans the whole bitmap, faint edges included, so it can be larger than the one
// from Glyph. A missing or blank glyph gives a default box.
BoxF Scene::Measure(const FontRef& font, char32_t cp, double px) {
  FT_GlyphSlot g = RenderGlyph(font, cp, px, 0, 0);
  BoxF b;
  if (!g || g->bitmap.width == 0 || g->bitmap.rows == 0) return b;
  b.x0 = g->bitmap_left;
  b.y0 = -g->bitmap_top;
  b.x1 = b.x0 + g->bitmap.width;
  b.y1 = b.y0 + g->bitmap.rows;
  return b;
}

BoxF Scene::Glyph(const FontRef& font, char32_t cp, double px, double x, double y) {
  // Rounding down keeps the fraction in 0 .. 1 for negative positions too: -0.25 splits into -1
  // and 0.75.
  const double ix = std::floor(x), iy = std::floor(y);
  FT_GlyphSlot g = RenderGlyph(font, cp, px, x - ix, y - iy);
  BoxF box;
  if (!g) return box;
  const FT_Bitmap& bm = g->bitmap;
  const int left = static_cast<int>(ix) + g->bitmap_left;
  const int top = static_cast<int>(iy) - g->bitmap_top;
  double bx0 = 1e9, by0 = 1e9, bx1 = -1e9, by1 = -1e9;
  for (unsigned r = 0; r < bm.rows; ++r) {
    for (unsigned c = 0; c < bm.width; ++c) {
      const float v = bm.buffer[r * bm.pitch + c] / 255.0f;
      if (v <= 0) continue;
      const int px0 = left + static_cast<int>(c), py0 = top + static_cast<int>(r);
      // Only clearly inked pixels count for the box, so the soft fringe does not widen it. This
      // comes before the clipping below, so the box also covers ink that falls outside the scene.
      if (v > 0.35f) {
        bx0 = std::min<double>(bx0, px0);
        by0 = std::min<double>(by0, py0);
        bx1 = std::max<double>(bx1, px0 + 1);
        by1 = std::max<double>(by1, py0 + 1);
      }
      if (px0 < 0 || py0 < 0 || px0 >= w_ || py0 >= h_) continue;
      float& d = At(px0, py0);
      // Coverage adds up to at most 1, so shapes that share an edge pixel fill it together.
      d = std::min(1.0f, d + v);
    }
  }
  if (bx1 > bx0) box = BoxF{bx0, by0, bx1, by1};
  return box;
}

// Each pixel gets the area that the rectangle covers in it: a line from y 9.25 to 10.75 gives rows
// 9 and 10 a coverage of 0.75 each.
void Scene::Rect(double x0, double y0, double x1, double y1) {
  const int ix0 = std::max(0, static_cast<int>(std::floor(x0)));
  const int iy0 = std::max(0, static_cast<int>(std::floor(y0)));
  const int ix1 = std::min(w_, static_cast<int>(std::ceil(x1)));
  const int iy1 = std::min(h_, static_cast<int>(std::ceil(y1)));
  for (int y = iy0; y < iy1; ++y) {
    const double cy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
    for (int x = ix0; x < ix1; ++x) {
      const double cx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
      float& d = At(x, y);
      // Each overlap is cut at 0 separately, since two negative ones would multiply to positive
      // ink.
      d = std::min(1.0f, d + static_cast<float>(std::max(0.0, cx) * std::max(0.0, cy)));
    }
  }
}

void Scene::Disc(double cx, double cy, double r) {
  const int ix0 = std::max(0, static_cast<int>(std::floor(cx - r - 1)));
  const int iy0 = std::max(0, static_cast<int>(std::floor(cy - r - 1)));
  const int ix1 = std::min(w_, static_cast<int>(std::ceil(cx + r + 1)));
  const int iy1 = std::min(h_, static_cast<int>(std::ceil(cy + r + 1)));
  for (int y = iy0; y < iy1; ++y)
    for (int x = ix0; x < ix1; ++x) {
      const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      // The edge fades over one pixel: with r = 2, coverage is 1 up to distance 1.5, 0.5 at 2 and
      // 0 from 2.5.
      const double v = std::clamp(r + 0.5 - d, 0.0, 1.0);
      // Takes the maximum rather than the sum because Arc stamps many overlapping discs, whose
      // soft edges would otherwise add up to a thicker stroke.
      if (v > 0) At(x, y) = std::max(At(x, y), static_cast<float>(v));
    }
}

// A quadratic Bezier curve from (x0, y0) to (x1, y1), where (cx, cy) is the control point and
// generally not on the curve. The stroke is tmin thick at the ends and tmax in the middle.
void Scene::Arc(double x0, double y0, double cx, double cy, double x1, double y1, double tmin, double tmax) {
  const double len = std::hypot(cx - x0, cy - y0) + std::hypot(x1 - cx, y1 - cy);
  // The control polygon is at least as long as the curve, so two steps per pixel of it space the
  // discs half a pixel apart or less on average.
  const int steps = std::max(8, static_cast<int>(len * 2));
  for (int i = 0; i <= steps; ++i) {
    const double u = static_cast<double>(i) / steps;
    const double a = (1 - u) * (1 - u), b = 2 * u * (1 - u), c = u * u;
    const double t = tmin + (tmax - tmin) * std::sin(M_PI * u);
    Disc(a * x0 + b * cx + c * x1, a * y0 + b * cy + c * y1, t / 2);
  }
}

// At k = 0 the geometry is untouched, the threshold is 0.5 and there are no specks or cuts; blur
// and grey do not depend on k. The draws share one generator, so changing their order changes the
// samples a seed gives.
Degrade RandomDegrade(Rng& rng, double k) {
  Degrade d;
  d.rotateDeg = Uniform(rng, -2, 2) * k;
  d.shear = Uniform(rng, -0.05, 0.05) * k;
  d.scale = 1 + Uniform(rng, -0.1, 0.1) * k;
  d.blur = Uniform(rng, 0.2, 1.1);
  d.threshold = 0.5 + Uniform(rng, -0.22, 0.22) * k;  // about +-30 % stroke width
  d.keepGrey = Chance(rng, 0.1);
  d.specks = Chance(rng, 0.3 * k) ? UniformInt(rng, 1, 4) : 0;
  d.cuts = Chance(rng, 0.12 * k) ? 1 : 0;
  return d;
}

duzirir::Image RenderPage(const Scene& sc, const Degrade& d, double ox, double oy, BoxF& box, Rng& rng) {
  const int sw = sc.width(), sh = sc.height();
  // Forward map: p' = o + A (p - o); sample with the inverse.
  const double th = d.rotateDeg * M_PI / 180;
  const double a = d.stretchX * d.scale * std::cos(th), b = d.stretchX * d.scale * (-std::sin(th) + d.shear);
  const double c = d.scale * std::sin(th), e = d.scale * std::cos(th);
  // Works out as stretchX * scale^2 * (1 - shear * sin th), so the inverse needs a stretch and
  // scale other than 0.
  const double det = a * e - b * c;
  const double ia = e / det, ib = -b / det, ic = -c / det, ie = a / det;
  // The box's corners through the same map.
  BoxF nb = box;
  // All four corners are mapped because rotation and shear can make any of them the extreme one.
  // The result is the upright box around them.
  if (!box.empty()) {
    const double xs[2] = {box.x0, box.x1}, ys[2] = {box.y0, box.y1};
    bool first = true;
    for (double px : xs)
      for (double py : ys) {
        const double nx = ox + a * (px - ox) + b * (py - oy), ny = oy + c * (px - ox) + e * (py - oy);
        if (first) nb = BoxF{nx, ny, nx, ny}, first = false;
        nb.x0 = std::min(nb.x0, nx), nb.y0 = std::min(nb.y0, ny);
        nb.x1 = std::max(nb.x1, nx), nb.y1 = std::max(nb.y1, ny);
      }
  }
  // Only the region around the box is made: the normaliser reads nothing else.
  const double mx = nb.w() * 0.3 + 4, my = nb.h() * 0.3 + 4;
  // The margin is 30 % plus 4 pixels: a box 20 wide gets 10 on either side.
  const int rx0 = static_cast<int>(std::floor(nb.x0 - mx)), ry0 = static_cast<int>(std::floor(nb.y0 - my));
  const int w = std::max(1, static_cast<int>(std::ceil(nb.x1 + mx)) - rx0);
  const int h = std::max(1, static_cast<int>(std::ceil(nb.y1 + my)) - ry0);
  std::vector<float> warped(static_cast<std::size_t>(w) * h, 0.0f);
  auto get = [&](int xx, int yy) -> double {
    // Points outside the scene read as paper, so the region may reach past its edges.
    return (xx < 0 || yy < 0 || xx >= sw || yy >= sh) ? 0.0 : sc.At(xx, yy);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Maps pixel centres, hence the halves added here and taken off below; with no distortion
      // each pixel then reads exactly its own source.
      const double dx = rx0 + x + 0.5 - ox, dy = ry0 + y + 0.5 - oy;
      const double sx = ox + ia * dx + ib * dy - 0.5, sy = oy + ic * dx + ie * dy - 0.5;
      const int x0 = static_cast<int>(std::floor(sx)), y0 = static_cast<int>(std::floor(sy));
      const double fx = sx - x0, fy = sy - y0;
      warped[static_cast<std::size_t>(y) * w + x] = static_cast<float>(
          (1 - fx) * (1 - fy) * get(x0, y0) + fx * (1 - fy) * get(x0 + 1, y0) + (1 - fx) * fy * get(x0, y0 + 1) +
          fx * fy * get(x0 + 1, y0 + 1));
    }
  // From here on the box is in the coordinates of the cropped image, which the cuts below rely on.
  box = BoxF{nb.x0 - rx0, nb.y0 - ry0, nb.x1 - rx0, nb.y1 - ry0};
  // Separable Gaussian blur.
  if (d.blur > 0.05) {
    const int r = std::max(1, static_cast<int>(std::ceil(d.blur * 2.5)));
    std::vector<double> k(2 * r + 1);
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-i * i / (2 * d.blur * d.blur));
    // Weights that sum to 1 keep solid areas at their level, so blur alone does not shift them
    // across the threshold.
    for (auto& v : k) v /= sum;
    // Each pass needs unblurred input along its own direction, so the rows go into a second buffer
    // and the columns come back from it.
    std::vector<float> tmp(warped.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int i = -r; i <= r; ++i) s += k[i + r] * warped[static_cast<std::size_t>(y) * w + std::clamp(x + i, 0, w - 1)];
        tmp[static_cast<std::size_t>(y) * w + x] = static_cast<float>(s);
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        double s = 0;
        for (int i = -r; i <= r; ++i) s += k[i + r] * tmp[static_cast<std::size_t>(std::clamp(y + i, 0, h - 1)) * w + x];
        warped[static_cast<std::size_t>(y) * w + x] = static_cast<float>(s);
      }
  }
  // Specks of ink and cuts of paper.
  for (int i = 0; i < d.specks; ++i) {
    // Specks come after the blur and so keep hard edges. They are 1 or 3 pixels square and may
    // fall in the margin.
    const int sx = UniformInt(rng, 0, w - 1), sy = UniformInt(rng, 0, h - 1);
    const int rr = UniformInt(rng, 0, 1);
    for (int yy = sy - rr; yy <= sy + rr; ++yy)
      for (int xx = sx - rr; xx <= sx + rr; ++xx)
        if (xx >= 0 && yy >= 0 && xx < w && yy < h) warped[static_cast<std::size_t>(yy) * w + xx] = 1.0f;
  }
  for (int i = 0; i < d.cuts; ++i) {
    // The range is at least one pixel wide, even for a very thin box.
    const double cx = Uniform(rng, box.x0, std::max(box.x0 + 1, box.x1));
    const double cy = Uniform(rng, box.y0, std::max(box.y0 + 1, box.y1));
    const double ang = Uniform(rng, 0, M_PI);
    const double nx = -std::sin(ang), ny = std::cos(ang);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (std::fabs((x + 0.5 - cx) * nx + (y + 0.5 - cy) * ny) < 0.6) warped[static_cast<std::size_t>(y) * w + x] = 0.0f;
  }
  duzirir::Image img(w, h, 255);
  for (std::size_t i = 0; i < warped.size(); ++i) {
    const float v = warped[i];
    if (d.keepGrey) {
      // Ink at the threshold becomes mid grey and ink at twice the threshold black, so the
      // threshold shifts stroke weight in grey images too.
      const double g = std::clamp(v / (2 * d.threshold), 0.0, 1.0);
      img.pixels[i] = static_cast<std::uint8_t>(std::lround(255 * (1 - g)));
    } else {
      img.pixels[i] = v >= d.threshold ? 0 : 255;
    }
  }
  return img;
}

void DrawStaff(Scene& sc, const Staff& st) {
  for (int i = 0; i < 5; ++i) sc.Rect(st.x0, st.LineY(i) - st.t / 2, st.x1, st.LineY(i) + st.t / 2);
}

void DrawLedgers(Scene& sc, const Staff& st, int pos, double cx, double hw) {
  // Positions go in half spaces with lines on the even ones: 11 draws a ledger at 10, -5 draws -2
  // and -4, and -1 to 9 draw none.
  for (int p = 10; p <= pos; p += 2) sc.Rect(cx - hw, st.PosY(p) - st.t / 2, cx + hw, st.PosY(p) + st.t / 2);
  for (int p = -2; p >= pos; p -= 2) sc.Rect(cx - hw, st.PosY(p) - st.t / 2, cx + hw, st.PosY(p) + st.t / 2);
}

}  // namespace cant::nets_training
