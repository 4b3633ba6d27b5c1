#include "recog/text/GlyphFeatures.h"

#include <algorithm>
#include <cmath>

#include "recog/text/TextImage.h"

int32_t RoundDecimal(double v) {
  double a = v * 100.0;
  if (std::fmod(std::trunc(a), 10.0) > 5.0) a += 10.0;
  double b = a / 10.0;
  if (std::fmod(std::trunc(b), 10.0) > 5.0) b += 10.0;
  return static_cast<int32_t>(std::trunc(b / 10.0));
}

// ---- pictures ---------------------------------------------------------------------------

int CPictureInterface::RawPixel(int x, int y) const { return image ? image->GetPixel(x, y) : 0; }

int CPictureInterface::IsBlack(int x, int y) const {
  if (!image || x < 0 || y < 0 || x > right - left || y > bottom - top) return -1;
  return image->GetPixel(left + x, top + y);
}
int CPictureInterface::GetWidth() const { return std::max(1, right - left); }
int CPictureInterface::GetHeight() const { return std::max(1, bottom - top); }

int CPictureInterface::Run(GlyphPoint p, int dx, int dy, GlyphPoint* first, GlyphPoint* end,
                           int* length) const {
  const int c = IsBlack(p.x, p.y);
  if (c == -1) {
    *first = *end = p;
    *length = 0;
    return -1;
  }
  GlyphPoint e = p;
  while (IsBlack(e.x, e.y) == c) { e.x += dx; e.y += dy; }
  GlyphPoint f = p;
  while (IsBlack(f.x, f.y) == c) { f.x -= dx; f.y -= dy; }
  f.x += dx;
  f.y += dy;
  *first = f;
  *end = e;
  *length = dx != 0 ? (e.x - f.x) / dx : (e.y - f.y) / dy;
  return c;
}

int CNormalizedPictureInterface::IsBlack(int x, int y) const {
  if (gridMode_) {
    if (x < 0 || y < 0 || x >= kGrid || y >= kGrid) return -1;
    return grid_[x * kGrid + y];
  }
  return CPictureInterface::IsBlack(x, y);
}
int CNormalizedPictureInterface::GetWidth() const {
  return gridMode_ ? kGrid : CPictureInterface::GetWidth();
}
int CNormalizedPictureInterface::GetHeight() const {
  return gridMode_ ? kGrid : CPictureInterface::GetHeight();
}

void CNormalizedPictureInterface::AttachNormalized(const CImage* img, int rl, int rt, int rr, int rb,
                                                   int x, int y) {
  image = img;
  left = x;
  top = y;
  right = x + (rr - rl) - 1;
  bottom = y + (rb - rt) - 1;
  Trim();
  Normalize();
}

void CNormalizedPictureInterface::AttachResampled(const CImage* img, int rl, int rt, int rr, int rb,
                                                  int x, int y) {
  image = img;
  left = x;
  top = y;
  right = x + (rr - rl) - 1;
  bottom = y + (rb - rt) - 1;
  Resample();
}

void CNormalizedPictureInterface::Trim() {
  int t = RoundDecimal(0.1 * (right - left));
  if (t >= 3) t = 3;
  auto rowHasInk = [&](int row) {
    int n = 0;
    for (int x = left; x <= right; ++x) n += image ? RawPixel(x, row) : 1;
    return n > t;
  };
  int k = 0;
  for (int i = 0; i < bottom - top && !rowHasInk(top + i); ++i) ++k;
  const int top0 = top;
  for (int n = bottom - top0; n >= 0; --n) {
    if (rowHasInk(top0 + n)) break;
    --bottom;
  }
  top = top0 + k;
}

bool CNormalizedPictureInterface::Normalize() {
  const bool saved = gridMode_;
  gridMode_ = false;
  const int W = GetWidth(), H = GetHeight();
  const double area = static_cast<double>(W) * H;
  double n = 0, mx = 0, my = 0;
  for (int x = 0; x < W; ++x)
    for (int y = 0; y < H; ++y) {
      const int b = IsBlack(x, y);
      n += b;
      mx += x * b / area;
      my += y * b / area;
    }
  const double density = n / area;
  double cx = 0, cy = 0;
  if (density != 0) {
    cx = mx / density;
    cy = my / density;
  }
  const int CX = RoundDecimal(cx), CY = RoundDecimal(cy);
  density_ = density;
  long best = -1;
  for (int x = 0; x < W; ++x)
    for (int y = 0; y < H; ++y)
      if (IsBlack(x, y) == 1) {
        const long d2 = static_cast<long>(CX - x) * (CX - x) + static_cast<long>(CY - y) * (CY - y);
        if (d2 > best) best = d2;
      }
  const double dist = best > 0 ? std::sqrt(static_cast<double>(best)) : 0.0;
  const double s = (2.0 * std::trunc(dist) + 2.0) / 64.0;
  scale_ = s;
  int offs[kGrid];
  for (int i = 0; i < kGrid; ++i) offs[i] = RoundDecimal((i - 32) * s);
  for (int X = 0; X < kGrid; ++X) {
    const int px = left + CX + offs[X];
    for (int Y = 0; Y < kGrid; ++Y) {
      const int py = top + CY + offs[Y];
      grid_[X * kGrid + Y] = (image && px >= left && px <= right && py >= top && py <= bottom &&
                              image->GetPixel(px, py) == 1)
                                 ? 1
                                 : 0;
    }
  }
  gridMode_ = saved;
  return true;
}

void CNormalizedPictureInterface::Resample() {
  const bool saved = gridMode_;
  gridMode_ = false;
  const int w = std::max(1, right - left), h = std::max(1, bottom - top);
  for (int X = 0; X < kGrid; ++X) {
    const int px = left + RoundDecimal(static_cast<double>(X) * w / 64.0);
    for (int Y = 0; Y < kGrid; ++Y) {
      const int py = top + RoundDecimal(static_cast<double>(Y) * h / 64.0);
      const bool paper = image && px >= left && px <= right && py >= top && py <= bottom &&
                         image->GetPixel(px, py) == 0;
      grid_[X * kGrid + Y] = paper ? 0 : 1;
    }
  }
  gridMode_ = saved;
}

int CNormalizedPictureInterfaceOld::IsBlack(int x, int y) const {
  if (gridMode_) {
    if (x < 0 || y < 0 || x >= kGrid || y >= kGrid) return -1;
    return grid_[x * kGrid + y];
  }
  const int px = x + oleft_, py = y + otop_;
  if (!oimage_ || px < 0 || px > oright_ || py < 0 || py > obottom_) return -1;
  return oimage_->GetPixel(px, py);
}
int CNormalizedPictureInterfaceOld::GetWidth() const {
  return gridMode_ ? kGrid : std::max(1, oright_ - oleft_);
}
int CNormalizedPictureInterfaceOld::GetHeight() const {
  return gridMode_ ? kGrid : std::max(1, obottom_ - otop_);
}

bool CNormalizedPictureInterfaceOld::Resample() {
  const bool saved = gridMode_;
  gridMode_ = false;
  const int w = std::max(1, oright_ - oleft_), h = std::max(1, obottom_ - otop_);
  for (int X = 0; X < kGrid; ++X) {
    const int px = oleft_ + RoundDecimal(static_cast<double>(X) * w / 64.0);
    for (int Y = 0; Y < kGrid; ++Y) {
      const int py = otop_ + RoundDecimal(static_cast<double>(Y) * h / 64.0);
      const bool paper = oimage_ && px >= 0 && px <= oright_ && py >= 0 && py <= obottom_ &&
                         oimage_->GetPixel(px, py) == 0;
      grid_[X * kGrid + Y] = paper ? 0 : 1;
    }
  }
  gridMode_ = saved;
  return true;
}

void CNormalizedPictureInterfaceOld::AttachImage(const CImage* img) {
  oimage_ = img;
  imageWidth_ = img ? img->Width() : 0;
  imageHeight_ = img ? img->Height() : 0;
  oleft_ = 0;
  otop_ = 0;
  oright_ = imageWidth_ - 1;
  obottom_ = imageHeight_ - 1;
  Resample();
}

// ---- measurements -----------------------------------------------------------------------

CGlyphFeatureExtractor::CGlyphFeatureExtractor() = default;
CGlyphFeatureExtractor::~CGlyphFeatureExtractor() = default;

void CGlyphFeatureExtractor::ComputeMaps(int) {
  const CPictureInterface& p = *picture_;
  const int W = p.GetWidth(), H = p.GetHeight();
  if (W != w_ || H != h_) {
    w_ = W;
    h_ = H;
    label_.assign(static_cast<size_t>(W) * H, 0);
    for (auto& r : runLen_) r.assign(static_cast<size_t>(W) * H, 0);
  }
  // Cell values, read once.
  std::vector<int8_t> cell(static_cast<size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) cell[y * W + x] = static_cast<int8_t>(p.IsBlack(x, y));
  auto ink = [&](int x, int y) { return cell[y * W + x] == 1; };

  // Column and row bands (bins of 4).
  colBands_.assign(W / 4, 0);
  rowBands_.assign(H / 4, 0);
  for (int b = 0; b < W / 4; ++b) {
    int n = 0;
    for (int x = 4 * b; x < 4 * b + 4; ++x)
      for (int y = 0; y < H; ++y) n += ink(x, y);
    colBands_[b] = n / 4;
  }
  for (int b = 0; b < H / 4; ++b) {
    int n = 0;
    for (int y = 4 * b; y < 4 * b + 4; ++y)
      for (int x = 0; x < W; ++x) n += ink(x, y);
    rowBands_[b] = n / 4;
  }

  // Profiles (bins of 8): paper cells before the first ink from each side.
  auto profile = [&](int32_t* bins, int count, bool alongX, bool fromEnd) {
    for (int i = 0; i < 8; ++i) bins[i] = 0;
    const int len = alongX ? H : W;
    for (int i = 0; i < count; ++i) {
      const int bin = i / 8;
      if (bin >= 8) break;
      const int sx = alongX ? i : (fromEnd ? W - 1 : 0);
      const int sy = alongX ? (fromEnd ? H - 1 : 0) : i;
      int v;
      if (cell[sy * W + sx] != 0) {
        bins[bin] = 0;
        i = bin * 8 + 7;  // skip the rest of this bin
        continue;
      }
      v = 0;
      if (alongX) {
        int y = sy;
        while (y >= 0 && y < H && cell[y * W + sx] == 0) { ++v; y += fromEnd ? -1 : 1; }
      } else {
        int x = sx;
        while (x >= 0 && x < W && cell[sy * W + x] == 0) { ++v; x += fromEnd ? -1 : 1; }
      }
      (void)len;
      if (i % 8 == 0 || v < bins[bin]) bins[bin] = v;
    }
  };
  profile(topProf_, W, true, false);
  profile(bottomProf_, W, true, true);
  profile(leftProf_, H, false, false);
  profile(rightProf_, H, false, true);

  // Stroke direction map: the length of the ink run through each cell in four directions.
  static const int kDx[4] = {0, 1, 1, 1}, kDy[4] = {1, 0, 1, -1};
  for (int d = 0; d < 4; ++d) {
    std::fill(runLen_[d].begin(), runLen_[d].end(), 0);
    longest_[d] = 0;
    auto trace = [&](int x, int y) {
      while (x >= 0 && x < W && y >= 0 && y < H) {
        if (!ink(x, y)) { x += kDx[d]; y += kDy[d]; continue; }
        int ex = x, ey = y, n = 0;
        while (ex >= 0 && ex < W && ey >= 0 && ey < H && ink(ex, ey)) { ex += kDx[d]; ey += kDy[d]; ++n; }
        for (int k = 0; k < n; ++k) runLen_[d][(y + k * kDy[d]) * W + x + k * kDx[d]] = n;
        longest_[d] = std::max(longest_[d], n);
        x = ex;
        y = ey;
      }
    };
    if (d == 0) for (int x = 0; x < W; ++x) trace(x, 0);
    if (d == 1) for (int y = 0; y < H; ++y) trace(0, y);
    if (d == 2) { for (int x = 0; x < W; ++x) trace(x, 0); for (int y = 1; y < H; ++y) trace(0, y); }
    if (d == 3) { for (int y = 0; y < H; ++y) trace(0, y); for (int x = 1; x < W; ++x) trace(x, H - 1); }
  }
  for (int i = 0; i < W * H; ++i) {
    if (cell[i] != 1) { label_[i] = 0; continue; }
    const int v = runLen_[0][i], h = runLen_[1][i], g = runLen_[2][i], a = runLen_[3][i];
    const int m = std::max(std::max(v, h), std::max(g, a));
    label_[i] = v == m ? 1 : h == m ? 2 : g == m ? 3 : 4;
  }

  // Run counts: ink runs per column and per row.
  vRuns_ = 0;
  hRuns_ = 0;
  for (int x = 0; x < W; ++x)
    for (int y = 0; y < H; ++y)
      if (ink(x, y) && (y == 0 || !ink(x, y - 1))) ++vRuns_;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (ink(x, y) && (x == 0 || !ink(x - 1, y))) ++hRuns_;

  // Zone densities, 4 x 4 zones.
  const int zw = W / zoneCount_, zh = H / zoneCount_;
  for (int zy = 0; zy < 4; ++zy)
    for (int zx = 0; zx < 4; ++zx) {
      int n = 0;
      for (int y = zy * zh; y < (zy + 1) * zh; ++y)
        for (int x = zx * zw; x < (zx + 1) * zw; ++x) n += ink(x, y);
      zone_[zx + 4 * zy] = zw * zh > 0 ? static_cast<double>(n) / (zw * zh) : 0.0;
    }
}

void CGlyphFeatureExtractor::FillFeatures(int count, CVector& out, int* rawWidth, int* rawHeight) {
  if (out.GetSize() != featureCount_) out = CVector(featureCount_);
  // Feature 0 from the raw box.
  auto* norm = dynamic_cast<CNormalizedPictureInterface*>(picture_);
  bool saved = false;
  if (norm) {
    saved = norm->GridMode();
    norm->SetGridMode(false);
  }
  const int rw = picture_->GetWidth(), rh = picture_->GetHeight();
  double f0 = std::trunc(10.0 * rh / rw);
  if (f0 > 99) f0 = 99;
  if (norm) norm->SetGridMode(saved);
  if (rawWidth) *rawWidth = rw;
  if (rawHeight) *rawHeight = rh;
  out.SetAt(0, f0);
  for (int d = 0; d < 4; ++d) out.SetAt(1 + d, RoundDecimal(longest_[d]));

  const int W = w_, H = h_;
  const int zw = W / 4, zh = H / 4;
  for (int zx = 0; zx < 4; ++zx)
    for (int zy = 0; zy < 4; ++zy)
      for (int d = 0; d < 4; ++d) {
        double sum = 0;
        for (int y = zy * zh; y < (zy + 1) * zh; ++y)
          for (int x = zx * zw; x < (zx + 1) * zw; ++x) sum += runLen_[d][y * W + x];
        out.SetAt(5 + 16 * zx + 4 * zy + d, RoundDecimal(sum / 256.0));
      }
  for (int b = 0; b < 4; ++b) {
    int rowCount[5] = {}, colCount[5] = {};
    for (int y = 16 * b; y < 16 * b + 16 && y < H; ++y)
      for (int x = 0; x < W; ++x) ++rowCount[label_[y * W + x]];
    for (int x = 16 * b; x < 16 * b + 16 && x < W; ++x)
      for (int y = 0; y < H; ++y) ++colCount[label_[y * W + x]];
    const int rowInk = rowCount[1] + rowCount[2] + rowCount[3] + rowCount[4];
    const int colInk = colCount[1] + colCount[2] + colCount[3] + colCount[4];
    for (int d = 0; d < 4; ++d) {
      out.SetAt(69 + 4 * b + d, rowInk ? RoundDecimal(100.0 * rowCount[d + 1] / rowInk) : 0);
      out.SetAt(85 + 4 * b + d, colInk ? RoundDecimal(100.0 * colCount[d + 1] / colInk) : 0);
    }
  }
  for (int k = 0; k < 16; ++k) out.SetAt(101 + k, RoundDecimal(100.0 * zone_[k]));
  out.SetAt(117, hRuns_);
  out.SetAt(118, vRuns_);
  for (int b = 0; b < 8; ++b) {
    out.SetAt(119 + b, topProf_[b]);
    out.SetAt(127 + b, bottomProf_[b]);
    out.SetAt(135 + b, leftProf_[b]);
    out.SetAt(143 + b, rightProf_[b]);
  }
  for (int b = 0; b < 16; ++b) {
    out.SetAt(151 + b, b < static_cast<int>(colBands_.size()) ? colBands_[b] : 0);
    out.SetAt(167 + b, b < static_cast<int>(rowBands_.size()) ? rowBands_[b] : 0);
  }
  (void)count;
}
