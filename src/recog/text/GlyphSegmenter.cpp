#include "recog/text/GlyphSegmenter.h"

#include <algorithm>
#include <deque>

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

void CGlyphSegmenter::CollectComponents() {
  if (!image_) return;
  CImage& img = *image_;
  const int W = img.Width(), H = img.Height();
  imageHeight_ = H;
  std::deque<std::pair<int, int>> queue;
  std::vector<std::pair<int, int>> pixels;
  for (int y = 0; y < H; ++y) {
    const uint8_t* row = img.GetRow(y);
    for (int x = 0; x < W; ++x) {
      if (!(row[x >> 3] & (0x80 >> (x & 7)))) {
        if (row[x >> 3] == 0) x |= 7;  // skip an empty byte
        continue;
      }
      img.SetPixel(x, y, 0);
      queue.clear();
      pixels.clear();
      queue.emplace_back(x, y);
      int l = x, t = y, r = x, b = y;
      while (!queue.empty()) {
        const auto [px, py] = queue.front();
        queue.pop_front();
        pixels.emplace_back(px, py);
        for (int ny = std::max(py - 1, 0); ny <= std::min(py + 1, H - 1); ++ny) {
          uint8_t* nrow = img.GetRow(ny);
          for (int nx = std::max(px - 1, 0); nx <= std::min(px + 1, W - 1); ++nx) {
            uint8_t& byte = nrow[nx >> 3];
            const uint8_t m = static_cast<uint8_t>(0x80 >> (nx & 7));
            if (byte & m) {
              byte &= static_cast<uint8_t>(~m);
              l = std::min(l, nx);
              r = std::max(r, nx);
              t = std::min(t, ny);
              b = std::max(b, ny);
              queue.emplace_back(nx, ny);
            }
          }
        }
      }
      const int w = r - l + 1, h = b - t + 1;
      if (w > 350 || h > 250) continue;
      auto ci = std::make_shared<CImage>(w, h);
      ci->Fill(1);
      for (const auto& [px, py] : pixels) ci->SetPixel(px - l, py - t, 0);
      CGlyphComponent c;
      c.SetImage(std::move(ci));
      c.x = l;
      c.y = t;
      c.pixelCount = static_cast<int>(pixels.size());
      components_.push_back(std::move(c));
    }
  }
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
