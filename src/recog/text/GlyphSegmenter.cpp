#include "recog/text/GlyphSegmenter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void CGlyphComponent::SetImage(std::shared_ptr<CImage> img) {
  image = std::move(img);
  width = image ? image->Width() : 0;
  height = image ? image->Height() : 0;
  pixelCount = -1;
}

void CGlyphComponent::Absorb(const CGlyphComponent& r) {
  const int nl = std::min(Left(), r.Left()), nt = std::min(Top(), r.Top());
  const int nr = std::max(Right(), r.Right()), nb = std::max(Bottom(), r.Bottom());
  auto img = std::make_shared<CImage>(nr - nl + 1, nb - nt + 1);
  img->Fill(1);
  // A plain copy: where the boxes overlap, r's whole box replaces what q had there.
  if (image) img->Paste(Left() - nl, Top() - nt, *image);
  if (r.image) img->Paste(r.Left() - nl, r.Top() - nt, *r.image);
  const int pixels = pixelCount + r.pixelCount;
  SetImage(std::move(img));
  pixelCount = pixels;
  x = nl;
  y = nt;
}

CGlyphSegmenter::CGlyphSegmenter() = default;
CGlyphSegmenter::~CGlyphSegmenter() = default;

void CGlyphSegmenter::SetImage(std::unique_ptr<CImage> image) { image_ = std::move(image); }

void CGlyphSegmenter::Run() {
  components_.clear();
  lines_.clear();
  CollectComponents();
  RemoveSpecks();
  SortByTop();
  FilterBands();
  MergeAccents();
  const int typical = TypicalHeight();
  while (auto line = ExtractNextLine(typical)) lines_.push_back(std::move(line));
}

namespace {

// One run of ink of a row: pixels [start, end) of row y.
struct InkRun {
  int start, end, y;
};

// The first pixel at or after x whose bit is set (`width` when none); empty paper is passed
// eight bytes at a time.
int NextSetPixel(const uint8_t* row, int bytes, int width, int x) {
  if (x >= width) return width;
  int i = x >> 3;
  unsigned b = row[i] & (0xFFu >> (x & 7));
  while (!b) {
    ++i;
    for (uint64_t word = 0; i + 8 <= bytes; i += 8) {
      std::memcpy(&word, row + i, sizeof word);
      if (word) break;
    }
    if (i >= bytes) return width;
    b = row[i];
  }
  return std::min(i * 8 + __builtin_clz(b) - 24, width);
}

// The first pixel at or after x whose bit is clear (`width` when none).
int NextClearPixel(const uint8_t* row, int bytes, int width, int x) {
  if (x >= width) return width;
  int i = x >> 3;
  unsigned b = static_cast<uint8_t>(~row[i]) & (0xFFu >> (x & 7));
  while (!b) {
    if (++i >= bytes) return width;
    b = static_cast<uint8_t>(~row[i]);
  }
  return std::min(i * 8 + __builtin_clz(b) - 24, width);
}

// The root of run k's set; the path walked is pointed at the root.
int FindRoot(std::vector<int>& parent, int k) {
  int r = k;
  while (parent[static_cast<size_t>(r)] != r) r = parent[static_cast<size_t>(r)];
  while (parent[static_cast<size_t>(k)] != r) {
    const int up = parent[static_cast<size_t>(k)];
    parent[static_cast<size_t>(k)] = r;
    k = up;
  }
  return r;
}

// Joins the sets of runs a and b under the lower root: a set's root stays its first run.
void JoinRuns(std::vector<int>& parent, int a, int b) {
  const int ra = FindRoot(parent, a), rb = FindRoot(parent, b);
  if (ra < rb) parent[static_cast<size_t>(rb)] = ra;
  else if (rb < ra) parent[static_cast<size_t>(ra)] = rb;
}

// Clears the bits of pixels [start, end) of a row.
void ClearSpan(uint8_t* row, int start, int end) {
  for (int x = start; x < end;) {
    if ((x & 7) == 0 && x + 8 <= end) {
      row[x >> 3] = 0;
      x += 8;
      continue;
    }
    row[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));
    ++x;
  }
}

}  // namespace

// The components are the 8-connected sets of ink pixels, found from the rows' runs: runs of
// two rows in a row meet when they overlap or touch at a corner. A component comes in the
// order of its first pixel in rows top to bottom, each left to right, which is its first run.
void CGlyphSegmenter::CollectComponents() {
  if (!image_) return;
  CImage& img = *image_;
  const int W = img.Width(), H = img.Height();
  imageHeight_ = H;
  const int bytes = (W + 7) / 8;
  std::vector<InkRun> runs;
  std::vector<int> parent;
  size_t above = 0, aboveEnd = 0;  // the runs of the row above
  for (int y = 0; y < H; ++y) {
    const uint8_t* row = img.GetRow(y);
    const size_t first = runs.size();
    for (int x = NextSetPixel(row, bytes, W, 0); x < W;) {
      const int end = NextClearPixel(row, bytes, W, x);
      runs.push_back({x, end, y});
      x = NextSetPixel(row, bytes, W, end);
    }
    for (size_t k = first; k < runs.size(); ++k) parent.push_back(static_cast<int>(k));
    // Each run of this row against the runs above it that reach it.
    size_t a = above;
    for (size_t k = first; k < runs.size(); ++k) {
      const InkRun& r = runs[k];
      while (a < aboveEnd && runs[a].end < r.start) ++a;
      for (size_t b = a; b < aboveEnd && runs[b].start <= r.end; ++b)
        JoinRuns(parent, static_cast<int>(k), static_cast<int>(b));
    }
    above = first;
    aboveEnd = runs.size();
  }
  // Each set's box and ink, at its root.
  struct Extent {
    int l, t, r, b, pixels;
  };
  std::vector<Extent> extent(runs.size());
  for (size_t k = 0; k < runs.size(); ++k) {
    const InkRun& run = runs[k];
    const int root = FindRoot(parent, static_cast<int>(k));
    Extent& e = extent[static_cast<size_t>(root)];
    if (root == static_cast<int>(k)) {
      e = {run.start, run.y, run.end - 1, run.y, run.end - run.start};
      continue;
    }
    e.l = std::min(e.l, run.start);
    e.r = std::max(e.r, run.end - 1);
    e.b = std::max(e.b, run.y);
    e.pixels += run.end - run.start;
  }
  // The components in the order of their roots; a component too large for a glyph is left out.
  std::vector<int> component(runs.size(), -1);
  for (size_t k = 0; k < runs.size(); ++k) {
    if (parent[k] != static_cast<int>(k)) continue;
    const Extent& e = extent[k];
    const int w = e.r - e.l + 1, h = e.b - e.t + 1;
    if (w > 350 || h > 250) continue;
    auto ci = std::make_shared<CImage>(w, h);
    ci->Fill(1);
    CGlyphComponent c;
    c.SetImage(std::move(ci));
    c.x = e.l;
    c.y = e.t;
    c.pixelCount = e.pixels;
    component[k] = static_cast<int>(components_.size());
    components_.push_back(std::move(c));
  }
  for (size_t k = 0; k < runs.size(); ++k) {
    const int n = component[static_cast<size_t>(parent[k])];  // (every path points at its root now)
    if (n < 0) continue;
    CGlyphComponent& c = components_[static_cast<size_t>(n)];
    const InkRun& run = runs[k];
    ClearSpan(c.image->GetRow(run.y - c.y), run.start - c.x, run.end - c.x);
  }
  // The page copy is used up, as a fill that takes each component's ink would leave it.
  img.Fill(0);
}

void CGlyphSegmenter::RemoveSpecks() {
  components_.erase(std::remove_if(components_.begin(), components_.end(),
                                   [](const CGlyphComponent& c) { return c.width * c.height < kGlyphSpeckArea; }),
                    components_.end());
}

void CGlyphSegmenter::SortByTop() {
  // Stable, so that equal tops keep their scan order whatever the library.
  std::stable_sort(components_.begin(), components_.end(),
                   [](const CGlyphComponent& a, const CGlyphComponent& b) { return a.y < b.y; });
}

void CGlyphSegmenter::FilterBands() {
  if (bands_.empty()) return;
  std::vector<CGlyphComponent> kept;
  size_t band = 0;
  for (size_t i = 0; i < components_.size(); ++i) {
    const CGlyphComponent& c = components_[i];
    // Pass every band the component lies below.
    while (band < bands_.size() && c.Top() > bands_[band].bottom) ++band;
    if (band >= bands_.size()) break;
    if (c.Top() >= bands_[band].top && c.Bottom() <= bands_[band].bottom) kept.push_back(c);
  }
  components_ = std::move(kept);
}

bool CGlyphSegmenter::IsDotLike(CGlyphComponent& c) const {
  if (c.dotState == 0 || c.dotState == 1) return c.dotState == 1;
  const double ratio = static_cast<double>(c.width) / c.height;
  const bool big = std::max(c.width, c.height) >= 10;
  bool ok = big ? (ratio >= 0.8 && ratio <= 1.2) : (ratio >= 0.65 && ratio <= 1.4);
  ok = ok && c.y + c.height <= imageHeight_ - 2;
  if (ok) {
    const int e = (c.width > 4 && c.height > 4) ? 2 : (c.width > 2 && c.height > 2) ? 1 : 0;
    int n = 0;
    for (int y = e; y < c.height - e; ++y)
      for (int x = e; x < c.width - e; ++x) n += c.image && c.image->GetPixel(x, y) == 0;
    const int area = (c.width - 2 * e) * (c.height - 2 * e);
    ok = area > 0 && static_cast<double>(n) / area >= 0.9;
  }
  c.dotState = ok ? 1 : 0;
  return ok;
}

bool CGlyphSegmenter::IsDotPair(CGlyphComponent& a, CGlyphComponent& b) const {
  if (!IsDotLike(a) || !IsDotLike(b)) return false;
  const int m = std::min(a.height, b.height);
  if (!(b.Top() - a.Top() < m * 0.5)) return false;
  if (b.Left() > a.Right()) return b.Left() - a.Right() < 2 * m;
  if (a.Left() > b.Right()) return a.Left() - b.Right() < 2 * m;
  return false;
}

void CGlyphSegmenter::MergeAccents() {
  auto& v = components_;
  for (size_t i = 0; i < v.size(); ++i)
    for (size_t j = i + 1; j < v.size(); ++j) {
      const int g = v[j].Top() - v[i].Bottom();
      if (g <= 100 && v[i].Left() >= v[j].Left() && v[i].Right() <= v[j].Right() + 5)
        v[i].belowGap = std::min(v[i].belowGap, g);
    }
  for (size_t qi = 0; qi < v.size(); ++qi) {
    for (size_t ri = qi + 1; ri < v.size(); ++ri) {
      CGlyphComponent& q = v[qi];
      CGlyphComponent& r = v[ri];
      const int D = r.Top() - q.Bottom();
      if (D > 100) continue;
      if (r.Left() > q.Left() && r.Top() < q.Bottom() && q.Top() < r.Top() - r.height)
        r.leftGap = std::min(r.leftGap, r.Left() - q.Right());
      if (D > q.belowGap) continue;
      if (IsDotPair(q, r)) {
        q.Absorb(r);
        q.accentOffset = 0;
        for (size_t si = ri + 1; si < v.size(); ++si) {
          CGlyphComponent& s = v[si];
          const int g = s.Top() - q.Bottom();
          if (g > 0 && q.Left() >= s.Left() - 5 && q.Right() <= s.Right() + 5 && g < s.height / 2 &&
              g < q.leftGap && g < 3 * q.height && 2 * q.height < s.height) {
            s.accentOffset = s.Top() - q.Top();
            break;
          }
        }
        v.erase(v.begin() + ri);
        break;
      }
      bool absorb = false;
      if (D > 0) {
        if (q.Left() >= r.Left() && q.Right() <= r.Right() + 5 && D < r.height / 2 && D < q.leftGap &&
            D < 3 * q.height && 2 * q.height < r.height) {
          absorb = IsDotLike(q);
        } else if (r.Left() >= q.Left() - 5 && r.Right() <= q.Right() + 5 && D < q.height / 2 &&
                   D < r.belowGap && D < 3 * r.height && 2 * r.height < q.height) {
          absorb = IsDotLike(r);
        } else if (q.Left() >= r.Left() - 5 && q.Right() <= r.Right() + 5 &&
                   D < 2 * std::max(q.height, r.height)) {
          // Two stacked dots, a colon: rasterising may leave one dot a row shorter than the
          // other, so the taller one sets the reach.
          absorb = IsDotLike(r) && IsDotLike(q);
        }
      } else if (D < 0) {
        absorb = r.Left() >= q.Left() && r.Right() <= q.Right() && -D < q.height && IsDotLike(r);
      }
      if (absorb) {
        q.Absorb(r);
        v.erase(v.begin() + ri);
        break;
      }
    }
  }
}

int CGlyphSegmenter::TypicalHeight() const {
  if (components_.empty()) return 0;
  long sum = 0;
  for (const CGlyphComponent& c : components_) sum += c.height;
  return static_cast<int>(sum / static_cast<long>(components_.size()));
}

std::unique_ptr<CGlyphLine> CGlyphSegmenter::ExtractNextLine(int typical) {
  auto& v = components_;
  if (v.empty()) return nullptr;
  int minTop = v[0].Top();
  for (const CGlyphComponent& c : v) minTop = std::min(minTop, c.Top());
  double sumTop = 0, sumBottom = 0;
  int count = 0;
  for (const CGlyphComponent& c : v) {
    if (count >= 100) break;
    if (c.Top() < minTop + 8) {
      sumTop += c.Top();
      sumBottom += c.Bottom();
      ++count;
    }
  }
  const double meanTop = sumTop / count, meanBottom = sumBottom / count;
  const int estimate = static_cast<int>(meanBottom - meanTop + 0.5);
  int lineHeight, threshold;
  if (count >= 8) {
    lineHeight = estimate;
    threshold = static_cast<int>(meanBottom + 0.5);
  } else {
    lineHeight = (estimate + typical) / 2;
    threshold = static_cast<int>(meanTop + lineHeight + 0.5);
  }
  int start = -1;
  for (int i = 0; i < static_cast<int>(v.size()); ++i)
    if (v[i].Centre() <= threshold && (start < 0 || v[i].Left() < v[start].Left())) start = i;
  if (start < 0) return nullptr;
  auto line = std::make_unique<CGlyphLine>();
  int lastLeft = v[start].Left();
  line->components.push_back(v[start]);
  v.erase(v.begin() + start);
  int midline = static_cast<int>((meanTop + meanBottom) * 0.5 + 0.5);
  for (;;) {
    int next = -1;
    for (int i = 0; i < static_cast<int>(v.size()); ++i) {
      const CGlyphComponent& c = v[i];
      if (c.Centre() - midline < (3 * lineHeight) / 4 && c.Left() >= lastLeft &&
          (next < 0 || c.Left() < v[next].Left()))
        next = i;
    }
    if (next < 0) return line;
    CGlyphComponent c = v[next];
    v.erase(v.begin() + next);
    lastLeft = c.Left();
    if (!(c.width <= 5 && c.height <= lineHeight / 2))
      midline = (c.height / 2 + c.Top() + 3 * midline) / 4;
    line->components.push_back(std::move(c));
  }
}
