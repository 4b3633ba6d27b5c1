/*
 * Turns a PageSpec into a 1-bit page and a matching PageGeometry, and can write the pair as TIFF
 * and JSON. GeneratePage hands both outputs to a Painter, which adds ink and truth entries side by
 * side. Staves come first, because bars, links and glyphs take their positions from the stave
 * truth and not from the spec. Degradation follows on the finished bitmap, and the steps that move
 * or widen ink, thickening and rotation, are repeated on the truth. RegularPageSpec and
 * RandomPageSpec only build specs; they draw nothing.
 */
#include "support/pages/PageGenerator.h"

#include <QJsonArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace cant::pages {

// The names end up in BarlineTruth::style and from there in the JSON, so changing one changes the
// file contents. The switch has no default, which lets a compiler warn about a missing enumerator;
// a value outside the enum gets "other".
const char* BarStyleName(BarStyle s) {
  switch (s) {
    case BarStyle::Single: return "single";
    case BarStyle::Double: return "double";
    case BarStyle::Final: return "final";
    case BarStyle::RepeatStart: return "repeat-start";
    case BarStyle::RepeatEnd: return "repeat-end";
    case BarStyle::RepeatBoth: return "repeat-both";
    case BarStyle::Thick: return "thick";
  }
  return "other";
}

namespace {

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2. A shape moved by whole pixels
// therefore keeps its rounding, which std::round would not ensure across zero.
int Round(double v) { return int(std::floor(v + 0.5)); }

// Uniform numbers from mt19937 by our own mapping: the standard distributions may differ
// between library versions, the engine's output does not.
class Rng {
 public:
  // Equal seeds give equal sequences. Each call of Unit, Int or Chance takes exactly one number
  // from the engine, so adding, dropping or reordering calls changes what later calls return.
  explicit Rng(uint32_t seed) : e_(seed) {}
  // The top 24 of the engine's 32 bits divided by 2^24 give [0, 1). Since 1 is not reached, Int(0,
  // 3) multiplies by 4 and truncates to 0..3 without ever giving 4.
  double Unit() { return double(e_() >> 8) / double(1u << 24); }
  int Int(int lo, int hi) { return lo + int(Unit() * double(hi - lo + 1)); }  // [lo, hi]
  bool Chance(double p) { return Unit() < p; }

 private:
  std::mt19937 e_;
};

// Top edge of line i of a stave at the centre of column c.
double LineEdge(const StaveSpec& s, int i, double xc) {
  // At least 1, so that a stave without width does not divide by zero. The rise is subtracted
  // because y grows downward: with left 100, right 1100 and rise 10, the edge at x = 600 lies 5
  // pixels higher than at the left end.
  const double len = std::max(1, s.right - s.left);
  return s.top + i * s.spacing - s.rise * (xc - s.left) / len;
}

void Grow(Box& b, double n) {
  // A box without width stands for no ink and stays as it is; growing it would turn it into a box
  // of 2n by 2n pixels around nothing.
  if (b.right <= b.left) return;
  b.left -= n;
  b.top -= n;
  b.right += n;
  b.bottom += n;
}

Box Union(const Box& a, const Box& b) {
  // A box without width counts as empty and must not pull the union towards its position.
  if (a.right <= a.left) return b;
  if (b.right <= b.left) return a;
  return Box{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Spreads ink by n pixels in each direction, clipped at the page edges; with n = 1 a lone pixel
// becomes a 3 x 3 block.
void Thicken(PageBitmap& page, int n) {
  if (n <= 0) return;
  const int w = page.Width(), h = page.Height();
  // Separable square dilation: rows, then columns.
  std::vector<uint8_t> tmp(page.Pixels().size(), 0);
  // src and dst below refer to the same vector. The row pass must therefore be complete in tmp
  // before the page is cleared, and the column pass reads tmp alone, otherwise freshly set pixels
  // would spread again.
  const auto& src = page.Pixels();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (src[size_t(y) * w + x])
        for (int d = std::max(0, x - n); d <= std::min(w - 1, x + n); ++d) tmp[size_t(y) * w + d] = 1;
  auto& dst = page.Pixels();
  std::fill(dst.begin(), dst.end(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (tmp[size_t(y) * w + x])
        for (int d = std::max(0, y - n); d <= std::min(h - 1, y + n); ++d) dst[size_t(d) * w + x] = 1;
}

// Holds a centre with the cosine and sine of the angle. With c = 0 and s = 1, a quarter turn, a
// point 10 pixels right of the centre maps to 10 pixels above it. Map takes x and y by value, so
// the outputs may point at the variables the inputs came from.
struct Rotation {
  double cx, cy, c, s;  // counter-clockwise on the page (y downward)
  void Map(double x, double y, double* ox, double* oy) const {
    const double dx = x - cx, dy = y - cy;
    *ox = cx + dx * c + dy * s;
    *oy = cy - dx * s + dy * c;
  }
  // Gives the upright box around the four rotated corners, which is larger than the rotated shape
  // itself unless the angle is a multiple of 90 degrees. An empty box stays empty and only its
  // first corner moves.
  Box MapBox(const Box& b) const {
    if (b.right <= b.left) {
      double x, y;
      Map(b.left, b.top, &x, &y);
      return Box{x, y, x, y};
    }
    double xs[4], ys[4];
    Map(b.left, b.top, &xs[0], &ys[0]);
    Map(b.right, b.top, &xs[1], &ys[1]);
    Map(b.left, b.bottom, &xs[2], &ys[2]);
    Map(b.right, b.bottom, &xs[3], &ys[3]);
    return Box{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
               *std::max_element(ys, ys + 4)};
  }
};

// Going from output to input leaves no holes, as mapping ink pixels forward would. The page keeps
// its size: ink turned past the edge is lost, and positions from outside read as white because
// Black returns false there.
void Rotate(PageBitmap& page, const Rotation& r) {
  PageBitmap out(page.Width(), page.Height());
  // Each output pixel samples the input at the inversely rotated position of its centre.
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x) {
      const double dx = x + 0.5 - r.cx, dy = y + 0.5 - r.cy;
      // This is the inverse of Rotation::Map, with the signs of s swapped. The two must stay in
      // step, or the truth would turn the other way from the pixels.
      const double sx = r.cx + dx * r.c - dy * r.s, sy = r.cy + dx * r.s + dy * r.c;
      if (page.Black(int(std::floor(sx)), int(std::floor(sy)))) out.Set(x, y);
    }
  page = std::move(out);
}

// Blurs in two passes, rows from a into b and columns from b into the page, then sets each pixel
// to ink where the result is at least half. Thin strokes can vanish: with sigma 1 the middle
// weight is about 0.4, so a lone line one pixel wide falls below 0.5.
void BlurThreshold(PageBitmap& page, double sigma) {
  if (sigma <= 0) return;
  const int w = page.Width(), h = page.Height();
  // Three sigmas to each side; sigma 1 gives a radius of 3 and 7 weights.
  const int rad = std::max(1, int(std::ceil(3 * sigma)));
  std::vector<double> k(size_t(2 * rad + 1));
  double sum = 0;
  for (int i = -rad; i <= rad; ++i) sum += k[size_t(i + rad)] = std::exp(-0.5 * i * i / (sigma * sigma));
  // The weights must sum to 1, so that solid ink stays at 1 and 0.5 means half covered.
  for (auto& v : k) v /= sum;
  std::vector<float> a(size_t(w) * h), b(size_t(w) * h);
  const auto& px = page.Pixels();
  for (size_t i = 0; i < px.size(); ++i) a[i] = px[i] ? 1.f : 0.f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double acc = 0;
      for (int i = -rad; i <= rad; ++i) {
        // Past the edge the border pixel is repeated, so ink that touches the edge is not thinned
        // by white from outside.
        const int xx = std::clamp(x + i, 0, w - 1);
        acc += k[size_t(i + rad)] * a[size_t(y) * w + xx];
      }
      b[size_t(y) * w + x] = float(acc);
    }
  auto& dst = page.Pixels();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double acc = 0;
      for (int i = -rad; i <= rad; ++i) {
        const int yy = std::clamp(y + i, 0, h - 1);
        acc += k[size_t(i + rad)] * b[size_t(yy) * w + x];
      }
      dst[size_t(y) * w + x] = acc >= 0.5 ? 1 : 0;
    }
}

void Noise(PageBitmap& page, double black, double white, Rng& rng) {
  if (black <= 0 && white <= 0) return;
  for (auto& p : page.Pixels()) {
    // One number is drawn per pixel whatever its colour, so the choice at a given pixel does not
    // depend on how many inked pixels came before it. Blank pixels are compared with black and
    // inked ones with white.
    const double u = rng.Unit();
    if (p) {
      if (u < white) p = 0;
    } else if (u < black) {
      p = 1;
    }
  }
}

// Paints into a page and appends what it painted to the truth. It holds references only, so the
// four objects must outlive it. Staves must run before the other methods, which index
// truth_.staves, and a failing method leaves the ink and entries made so far for the caller to
// discard.
class Painter {
 public:
  Painter(const PageSpec& spec, MusicFont& font, PageGeometry& truth, PageBitmap& page)
      : spec_(spec), font_(font), truth_(truth), page_(page) {}

  void Staves() {
    for (size_t si = 0; si < spec_.staves.size(); ++si) {
      const StaveSpec& s = spec_.staves[si];
      StaveTruth t;
      t.left = s.left;
      t.right = s.right;
      t.spacing = s.spacing;
      t.thickness = s.thickness;
      for (int i = 0; i < s.lines; ++i) {
        for (int c = s.left; c < s.right; ++c) {
          // The row is found anew for each column, at the column's centre, so a tilted line
          // becomes a staircase of one-pixel steps with the same thickness in each column.
          const int r0 = Round(LineEdge(s, i, c + 0.5));
          page_.FillRect(c, r0, c + 1, r0 + s.thickness);
        }
        StaffLineTruth l;
        // The truth holds line centres. A level line takes the row really drawn: top 100.4 with
        // thickness 3 fills rows 100 to 102 and gives 101.5. A tilted line has no single drawn
        // row, so its unrounded ends are kept.
        if (s.rise == 0) {
          l.y_left = l.y_right = Round(LineEdge(s, i, s.left)) + s.thickness / 2.0;
        } else {
          l.y_left = LineEdge(s, i, s.left) + s.thickness / 2.0;
          l.y_right = LineEdge(s, i, s.right) + s.thickness / 2.0;
        }
        t.lines.push_back(l);
      }
      truth_.staves.push_back(std::move(t));
    }
    if (spec_.systems.empty()) {
      for (size_t i = 0; i < spec_.staves.size(); ++i) truth_.systems.push_back({int(i)});
    } else {
      truth_.systems = spec_.systems;
    }
    // A bad index is skipped here only to avoid writing outside the vector. A stave listed in two
    // systems keeps the later one.
    for (size_t r = 0; r < truth_.systems.size(); ++r)
      for (int i : truth_.systems[r])
        if (StaveOk(i)) truth_.staves[size_t(i)].system = int(r);  // GeneratePage refuses bad indices
  }

  // Tests against the truth, which is empty until Staves has run.
  bool StaveOk(int i) const { return i >= 0 && size_t(i) < truth_.staves.size(); }

  // Rows [top, bottom) that a vertical stroke through staves a..b covers at column x.
  void StrokeRows(int a, int b, double x, int* top, int* bottom) const {
    // LineY gives centres, so half a thickness is taken off at the top and added at the bottom to
    // reach the outer edges. A centre of 101.5 with thickness 3 starts at row 100.
    const StaveTruth& sa = truth_.staves[size_t(a)];
    const StaveTruth& sb = truth_.staves[size_t(b)];
    *top = Round(sa.LineY(0, x) - sa.thickness / 2);
    *bottom = Round(sb.LineY(sb.lines.size() - 1, x) + sb.thickness / 2);
  }

  // Draws each barline as one to three strokes and records each stroke as its own BarlineTruth.
  // Sizes come from the spacing of the first stave the bar touches, also when the bar runs on
  // through others.
  bool Bars(std::string* error) {
    int group = 0;
    for (const BarSpec& bar : spec_.bars) {
      if (!StaveOk(bar.first_stave) || !StaveOk(bar.last_stave) || bar.first_stave > bar.last_stave) {
        if (error) *error = "barline names a missing stave";
        return false;
      }
      const double sp = truth_.staves[size_t(bar.first_stave)].spacing;
      // With a spacing of 20 the defaults are thin 3, thick 10 and gap 8. The lower limits keep
      // strokes apart at small spacings, with the default thick at least two pixels wider than
      // thin.
      const int thin = spec_.thin_width > 0 ? spec_.thin_width : std::max(1, Round(0.16 * sp));
      const int thick = spec_.thick_width > 0 ? spec_.thick_width : std::max(thin + 2, Round(0.5 * sp));
      const int gap = spec_.bar_gap > 0 ? spec_.bar_gap : std::max(2, Round(0.4 * sp));
      std::vector<bool> strokes;  // true = thick
      bool dotsBefore = false, dotsAfter = false;
      switch (bar.style) {
        case BarStyle::Single: strokes = {false}; break;
        case BarStyle::Double: strokes = {false, false}; break;
        case BarStyle::Final: strokes = {false, true}; break;
        case BarStyle::Thick: strokes = {true}; break;
        case BarStyle::RepeatStart: strokes = {true, false}; dotsAfter = true; break;
        case BarStyle::RepeatEnd: strokes = {false, true}; dotsBefore = true; break;
        case BarStyle::RepeatBoth: strokes = {false, true, false}; dotsBefore = dotsAfter = true; break;
      }
      // Strokes of one barline share a group number, counted from 1 in the order of the spec, so
      // that a reader can put them together again.
      ++group;
      int x = bar.x;
      const int firstLeft = x;
      for (size_t k = 0; k < strokes.size(); ++k) {
        const int w = strokes[k] ? thick : thin;
        int top, bottom;
        // The rows are taken at the stroke's own centre, so on tilted staves the strokes of one
        // barline can start at different rows, though each is an upright rectangle.
        StrokeRows(bar.first_stave, bar.last_stave, x + w / 2.0, &top, &bottom);
        page_.FillRect(x, top, x + w, bottom);
        BarlineTruth t;
        t.box = Box{double(x), double(top), double(x + w), double(bottom)};
        t.first_stave = bar.first_stave;
        t.last_stave = bar.last_stave;
        t.stroke = strokes[k] ? "thick" : "thin";
        t.style = BarStyleName(bar.style);
        t.group = group;
        truth_.barlines.push_back(t);
        // No gap follows the last stroke, so x ends at the right edge of the ink. A Final bar at
        // 500 with the sizes 3, 10 and 8 covers 500 to 503 and 511 to 521.
        x += w + (k + 1 < strokes.size() ? gap : 0);
      }
      const int lastRight = x;
      for (int st = bar.first_stave; st <= bar.last_stave; ++st) {
        const double dsp = truth_.staves[size_t(st)].spacing;
        const auto b = font_.Bounds("repeatDot", 4 * dsp);
        if (!b) continue;  // a font without the glyph
        // Clear space between stroke and dots, 3.2 + 2 = 5.2 pixels at a spacing of 20. The glyph
        // bounds are taken off below so that this distance runs to the dot's ink and not to its
        // origin.
        const double sep = std::max(2.0, 0.16 * dsp) + std::max(1.0, dsp * 0.1);
        if (dotsBefore) RepeatDots(st, firstLeft - sep - b->right);
        if (dotsAfter) RepeatDots(st, lastRight + sep - b->left);
      }
    }
    return true;
  }

  void RepeatDots(int stave, double ox) {
    // On a five-line stave steps 3 and 5 are the spaces on either side of the middle line. Glyph's
    // result is ignored, since the stave was checked and the glyph found by the caller.
    for (double step : {3.0, 5.0}) Glyph(GlyphSpec{"repeatDot", stave, step, ox}, nullptr);
  }

  bool Links(std::string* error) {
    for (const LinkSpec& l : spec_.links) {
      if (!StaveOk(l.first_stave) || !StaveOk(l.last_stave) || l.first_stave > l.last_stave) {
        if (error) *error = "bracket names a missing stave";
        return false;
      }
      // Links sit left of the staves, so both ends are measured at the left end of the top and
      // bottom stave, where a tilt has no effect yet.
      const StaveTruth& a = truth_.staves[size_t(l.first_stave)];
      const StaveTruth& b = truth_.staves[size_t(l.last_stave)];
      const double sp = a.spacing;
      const double top = a.LineY(0, a.left) - a.thickness / 2;
      const double bottom = b.LineY(b.lines.size() - 1, b.left) + b.thickness / 2;
      LinkTruth t;
      t.first_stave = l.first_stave;
      t.last_stave = l.last_stave;
      if (l.kind == LinkSpec::Bracket) {
        t.kind = "bracket";
        const int w = std::max(2, Round(0.5 * sp));
        // With a spacing of 20 and a stave starting at 100 the bar covers 78 to 88, leaving 12
        // pixels to the stave.
        const int x = Round(a.left - 0.6 * sp) - w;
        page_.FillRect(x, Round(top), x + w, Round(bottom));
        t.box = Box{double(x), double(Round(top)), double(x + w), double(Round(bottom))};
        // The end pieces are optional: if the font cannot draw one, the plain bar remains and the
        // box does not grow.
        if (auto g = font_.Draw(page_, "bracketTop", 4 * sp, x, Round(top))) t.box = Union(t.box, *g);
        if (auto g = font_.Draw(page_, "bracketBottom", 4 * sp, x, Round(bottom))) t.box = Union(t.box, *g);
      } else {
        t.kind = "brace";
        // The brace glyph is one stave high at the normal size; scale it whole to span the staves.
        const double scale = (bottom - top) / (3.988 * sp);
        const double em = 4 * sp * scale;
        const auto bounds = font_.Bounds("brace", em);
        if (!bounds) {
          if (error) *error = "the music font has no brace";
          return false;
        }
        // Subtracting the right bound puts the brace's right ink edge, and not its origin, 0.4
        // spaces left of the stave.
        const double x = a.left - 0.4 * sp - bounds->right;
        if (auto g = font_.Draw(page_, "brace", em, x, bottom)) t.box = *g;
      }
      truth_.links.push_back(t);
    }
    return true;
  }

  // Draws one glyph with its origin at the given step and x, then adds ledger lines and a stem if
  // it is a notehead. The height is taken at g.x, so glyphs follow a tilted stave. The parts are
  // recorded as symbols of their own, after the glyph they belong to.
  bool Glyph(const GlyphSpec& g, std::string* error) {
    if (!StaveOk(g.stave)) {
      if (error) *error = "glyph names a missing stave";
      return false;
    }
    const StaveTruth& st = truth_.staves[size_t(g.stave)];
    const double sp = st.spacing;
    const double oy = st.StepY(g.step, g.x);
    const auto box = font_.Draw(page_, g.name, 4 * sp, g.x, oy);
    if (!box) {
      if (error) *error = "unknown glyph " + g.name;
      return false;
    }
    SymbolTruth t;
    t.name = g.name;
    t.stave = g.stave;
    t.step = g.step;
    t.x = g.x;
    t.y = oy;
    t.box = *box;
    truth_.symbols.push_back(t);
    const bool head = g.name.rfind("notehead", 0) == 0;
    if (head && g.ledger_lines) {
      const double top = double(st.lines.size() - 1) * 2;
      // The thickness is still the whole number from the spec, because thickening changes the
      // truth only after the glyphs are drawn.
      const int lt = int(st.thickness);
      const double ext = std::max(2.0, 0.4 * sp);
      auto ledger = [&](double step) {
        const double y = st.StepY(step, g.x);
        const int r0 = Round(y - lt / 2.0);
        const int l = Round(box->left - ext), r = Round(box->right + ext);
        page_.FillRect(l, r0, r, r0 + lt);
        truth_.symbols.push_back(SymbolTruth{"ledgerLine", g.stave, step, double(l), y,
                                             Box{double(l), double(r0), double(r), double(r0 + lt)}});
      };
      // Ledger lines lie on even steps outside the stave, whose top line is step 8 when it has
      // five lines. A head at step 11 gets one at 10, a head at 9 gets none, and a head at -5 gets
      // -2 and -4.
      for (double s = top + 2; s <= g.step; s += 2) ledger(s);
      for (double s = -2; s >= g.step; s -= 2) ledger(s);
    }
    if (head && g.stem) {
      const int w = std::max(1, Round(0.12 * sp));
      const double len = 3.5 * sp;
      // On a five-line stave steps below 4 get a stem up, flush with the head's right edge; step 4
      // and higher get one down, flush with the left edge.
      const bool up = g.step < double(st.lines.size() - 1);
      Box b;
      if (up) {
        const int r = Round(box->right);
        b = Box{double(r - w), double(Round(oy - len)), double(r), double(Round(oy))};
      } else {
        const int l = Round(box->left);
        b = Box{double(l), double(Round(oy)), double(l + w), double(Round(oy + len))};
      }
      page_.FillRect(int(b.left), int(b.top), int(b.right), int(b.bottom));
      // The origin is the end of the stem at the notehead. A stem has no step of its own, so none
      // is recorded.
      truth_.symbols.push_back(SymbolTruth{"stem", g.stave, std::nullopt, b.left, up ? b.bottom : b.top, b});
    }
    return true;
  }

 private:
  const PageSpec& spec_;
  MusicFont& font_;
  PageGeometry& truth_;
  PageBitmap& page_;
};

}  // namespace

std::optional<GeneratedPage> GeneratePage(const PageSpec& spec, MusicFont& font, std::string* error) {
  if (spec.width <= 0 || spec.height <= 0 || spec.width > 20000 || spec.height > 20000) {
    if (error) *error = "bad page size";
    return std::nullopt;
  }
  GeneratedPage out;
  out.bitmap = PageBitmap(spec.width, spec.height);
  out.truth.origin = "synthetic";
  Painter p(spec, font, out.truth, out.bitmap);
  // Must come before the checks and drawing below, which read the staves and systems it records.
  p.Staves();
  for (const auto& sys : out.truth.systems)
    for (int i : sys)
      if (!p.StaveOk(i)) {
        if (error) *error = "system names a missing stave";
        return std::nullopt;
      }
  if (!p.Bars(error) || !p.Links(error)) return std::nullopt;
  for (const GlyphSpec& g : spec.glyphs)
    if (!p.Glyph(g, error)) return std::nullopt;

  // The order matters: thickening works on upright shapes, rotation turns the thickened page, blur
  // smooths the jagged edges this leaves, and noise comes last so that the blur does not wipe out
  // its single pixels.
  const Degradation& d = spec.degrade;
  if (d.thicken > 0) {
    Thicken(out.bitmap, d.thicken);
    // Ink grows on both sides of a line, so thickness 3 with thicken 1 becomes 5 while the
    // recorded centre stays where it was.
    for (auto& s : out.truth.staves) s.thickness += 2 * d.thicken;
    for (auto& b : out.truth.barlines) Grow(b.box, d.thicken);
    for (auto& l : out.truth.links) Grow(l.box, d.thicken);
    for (auto& s : out.truth.symbols) Grow(s.box, d.thicken);
  }
  if (d.rotate_degrees != 0) {
    const double a = d.rotate_degrees * M_PI / 180.0;
    const Rotation r{spec.width / 2.0, spec.height / 2.0, std::cos(a), std::sin(a)};
    Rotate(out.bitmap, r);
    for (auto& s : out.truth.staves) {
      // The new ends are held back until the loop is done, because each line must be mapped from
      // the old left and right. The lines' ends land at slightly different x, and the stave takes
      // those of its last line.
      double l = s.left, rr = s.right;
      for (auto& line : s.lines) {
        double x0, y0, x1, y1;
        r.Map(s.left, line.y_left, &x0, &y0);
        r.Map(s.right, line.y_right, &x1, &y1);
        line.y_left = y0;
        line.y_right = y1;
        l = x0;
        rr = x1;
      }
      s.left = l;
      s.right = rr;
    }
    for (auto& b : out.truth.barlines) b.box = r.MapBox(b.box);
    for (auto& l : out.truth.links) l.box = r.MapBox(l.box);
    for (auto& s : out.truth.symbols) {
      s.box = r.MapBox(s.box);
      r.Map(s.x, s.y, &s.x, &s.y);
    }
  }
  BlurThreshold(out.bitmap, d.blur_sigma);
  // The altered seed gives the noise a different sequence from the one RandomPageSpec draws its
  // layout from with the same seed.
  Rng rng(spec.seed ^ 0x9e3779b9u);
  Noise(out.bitmap, d.noise_black, d.noise_white, rng);
  return out;
}

PageSpec RegularPageSpec(int dpi, int count, double spacing, int thickness, double top, double gap) {
  PageSpec spec;
  spec.dpi = dpi;
  // At 300 dpi this gives 2480 by 3508 pixels.
  spec.width = Round(8.2677 * dpi);   // A4
  spec.height = Round(11.6929 * dpi);
  const int margin = Round(0.8 * dpi);
  double y = top;
  for (int i = 0; i < count; ++i) {
    StaveSpec s;
    s.top = y;
    s.left = margin;
    s.right = spec.width - margin;
    s.spacing = spacing;
    s.thickness = thickness;
    spec.staves.push_back(s);
    // Four spaces for the five default lines, then the gap: top 200, spacing 20 and gap 100 put
    // the second stave at 380. The count is not checked against the page height, and what lies
    // below the page is clipped.
    y += 4 * spacing + gap;
  }
  return spec;
}

// Fills systems down the page until the next one would not fit. The page depends on the order of
// the rng calls, so a new or moved draw changes the pages that existing seeds give.
PageSpec RandomPageSpec(uint32_t seed, int dpi) {
  Rng rng(seed);
  PageSpec spec;
  spec.dpi = dpi;
  spec.seed = seed;
  spec.width = Round(8.2677 * dpi);
  spec.height = Round(11.6929 * dpi);
  const double k = dpi / 300.0;
  const double sp = std::round((14 + rng.Int(0, 12)) * k);  // 14..26 px at 300 dpi
  const int th = std::max(1, int(std::round((1 + rng.Int(0, 3)) * k)));
  const int margin = Round((0.6 + 0.4 * rng.Unit()) * dpi);
  // The two extra spaces left of the staves make room for the bracket, which needs about 1.1
  // spaces, or the brace.
  const int left = margin + Round(2 * sp), right = spec.width - margin;
  // Three pages in ten are tilted, by up to 12 pixels either way at 300 dpi; the staves of a page
  // share the same rise.
  const double rise = rng.Chance(0.3) ? (rng.Unit() - 0.5) * 24 * k : 0;
  // The repeated 1 makes single-stave systems come up half the time.
  const int perSystem = std::array<int, 4>{1, 1, 2, 4}[size_t(rng.Int(0, 3))];
  const double staveGap = 6 * sp + rng.Int(0, 4) * sp;
  const double systemGap = staveGap + 2 * sp;
  double y = margin + 4 * sp;
  while (true) {
    // Two staves at spacing 20 with a gap of 120 need 160 + 120 = 280 pixels.
    const double h = perSystem * 4 * sp + (perSystem - 1) * staveGap;
    if (y + h > spec.height - margin) break;
    std::vector<int> sys;
    for (int i = 0; i < perSystem; ++i) {
      StaveSpec s;
      // Whole-pixel tops together with the whole-pixel spacing give level staves equally spaced
      // rows.
      s.top = std::round(y + i * (4 * sp + staveGap));
      s.left = left;
      s.right = right;
      s.spacing = sp;
      s.thickness = th;
      s.rise = rise;
      sys.push_back(int(spec.staves.size()));
      spec.staves.push_back(s);
    }
    const int first = sys.front(), last = sys.back();
    if (perSystem == 2) spec.links.push_back({LinkSpec::Brace, first, last});
    if (perSystem == 4) spec.links.push_back({LinkSpec::Bracket, first, last});
    // The system starts with a barline when it has several staves.
    if (perSystem > 1) spec.bars.push_back({left, BarStyle::Single, first, last});
    // Clefs and a time signature on every stave, then measures.
    for (int st : sys) {
      const char* clef = std::array<const char*, 3>{"gClef", "fClef", "cClef"}[size_t(rng.Int(0, 2))];
      // The origin goes on the line each clef names: step 2 is the second line from the bottom, 6
      // the fourth and 4 the middle one.
      const double clefStep = clef[0] == 'g' ? 2 : clef[0] == 'f' ? 6 : 4;
      spec.glyphs.push_back({clef, st, clefStep, left + 0.5 * sp});
      spec.glyphs.push_back({"timeSig" + std::to_string(rng.Int(2, 6)), st, 6, left + 4 * sp});
      spec.glyphs.push_back({"timeSig4", st, 2, left + 4 * sp});
    }
    const int measures = 2 + rng.Int(0, 3);
    const double start = left + 7 * sp, mw = (right - start) / measures;
    for (int m = 0; m < measures; ++m) {
      const double mx = start + m * mw;
      const bool lastBar = m + 1 == measures;
      BarStyle style = BarStyle::Single;
      // Values 0 to 6 leave a single bar. A 9 in the last measure does so too, and the last bar
      // then has an even chance of becoming Final whatever was drawn.
      const int r = rng.Int(0, 9);
      if (r == 7) style = BarStyle::Double;
      if (r == 8) style = BarStyle::RepeatEnd;
      if (r == 9 && !lastBar) style = BarStyle::RepeatBoth;
      if (lastBar && rng.Chance(0.5)) style = BarStyle::Final;
      const int barW = style == BarStyle::Single ? 0 : Round(2 * sp);
      // A single last bar starts one default thin width before the right end, so at spacing 20 it
      // covers the stave's last 3 pixels. Inner bars stay 1.5 spaces, and wider styles 2 more,
      // before the measure's end.
      const int bx = lastBar ? right - barW - std::max(1, Round(0.16 * sp)) : Round(mx + mw - barW - 1.5 * sp);
      // Barlines run through the system; the last right-aligned so that it ends the staves.
      spec.bars.push_back({bx, style, first, last});
      for (int st : sys) {
        const int notes = 2 + rng.Int(0, 4);
        const double nx0 = mx + 1.5 * sp, nw = (mw - 4.5 * sp) / notes;
        for (int n = 0; n < notes; ++n) {
          const double x = std::round(nx0 + n * nw);
          // One number picks both sign and head: 0 is a rest, 1 a sharp, 2 a flat; 1 to 6 give a
          // black head, 7 and 8 a half note, and 9 a whole note, which gets no stem.
          const int kind = rng.Int(0, 9);
          if (kind == 0) {
            spec.glyphs.push_back({std::array<const char*, 3>{"restQuarter", "rest8th", "restHalf"}[size_t(rng.Int(0, 2))],
                                   st, 4, x});
            continue;
          }
          // The range reaches beyond the stave on both sides, giving up to two ledger lines below
          // (-2, -4) or above (10, 12).
          const int step = rng.Int(-5, 13);
          if (kind == 1) spec.glyphs.push_back({"accidentalSharp", st, double(step), x - 1.4 * sp});
          if (kind == 2) spec.glyphs.push_back({"accidentalFlat", st, double(step), x - 1.3 * sp});
          const char* head = kind < 7 ? "noteheadBlack" : kind < 9 ? "noteheadHalf" : "noteheadWhole";
          spec.glyphs.push_back({head, st, double(step), x, kind != 9, true});
        }
      }
    }
    y += h + systemGap;
    spec.systems.push_back(sys);
  }
  return spec;
}

bool WriteGeneratedPage(const GeneratedPage& page, const PageSpec& spec, const std::filesystem::path& dir,
                        const std::string& name, std::string* error) {
  std::error_code ec;
  // The result is not looked at, because a folder that could not be made shows up as a failed TIFF
  // write next.
  std::filesystem::create_directories(dir, ec);
  // The image goes first, so no JSON is written for an image that failed. If the JSON fails
  // instead, the image stays on disk.
  if (!WriteG4Tiff(dir / (name + ".tif"), page.bitmap, spec.dpi, error)) return false;
  QJsonObject o;
  o["format"] = "corpus-page/1";
  o["image"] = QString::fromStdString(name + ".tif");
  o["engraver"] = "Cantorelle synthetic page generator";
  QJsonObject src;
  src["kind"] = "synthetic";
  // A double holds any 32-bit seed exactly, so the page can be made again from the file.
  src["seed"] = double(spec.seed);
  QJsonObject deg;
  deg["thicken"] = spec.degrade.thicken;
  deg["rotate_degrees_counterclockwise"] = spec.degrade.rotate_degrees;
  deg["blur_sigma"] = spec.degrade.blur_sigma;
  deg["noise_black"] = spec.degrade.noise_black;
  deg["noise_white"] = spec.degrade.noise_white;
  src["degradation"] = deg;
  o["source"] = src;
  o["dpi"] = spec.dpi;
  o["width_px"] = spec.width;
  o["height_px"] = spec.height;
  o["page"] = 1;
  o["page_count"] = 1;
  // Systems may differ in size; the largest one is reported.
  size_t most = 0;
  for (const auto& s : page.truth.systems) most = std::max(most, s.size());
  o["staves_per_system"] = int(most);
  QJsonArray systems;
  for (size_t r = 0; r < page.truth.systems.size(); ++r) {
    QJsonObject so;
    so["rank"] = int(r);
    so["measures"] = QJsonArray{};
    systems.append(so);
  }
  o["systems"] = systems;
  o["geometry"] = ToJson(page.truth);
  if (!WriteJsonFile((dir / (name + ".json")).string(), o)) {
    if (error) *error = "cannot write " + (dir / (name + ".json")).string();
    return false;
  }
  return true;
}

// Only joins the path and does not look whether the file exists.
std::filesystem::path DefaultMusicFontPath(const std::filesystem::path& share_dir) {
  return share_dir / "fonts" / "bravura" / "bravura.otf";
}

}  // namespace cant::pages
