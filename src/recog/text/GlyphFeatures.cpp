#include "recog/text/GlyphFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "recog/text/TextImage.h"

namespace {
// fmod(trunc(a), 10) for the values features take, without the library call: below 2^53 the
// truncated value is an exact integer and the remainder of the integer division matches fmod's
// (sign of the dividend included).
inline double TruncMod10(double a) {
  if (a > -1e15 && a < 1e15) return static_cast<double>(static_cast<int64_t>(a) % 10);
  return std::fmod(std::trunc(a), 10.0);
}
}  // namespace

int32_t RoundDecimal(double v) {
  double a = v * 100.0;
  if (TruncMod10(a) > 5.0) a += 10.0;
  double b = a / 10.0;
  if (TruncMod10(b) > 5.0) b += 10.0;
  return static_cast<int32_t>(std::trunc(b / 10.0));
}

// ---- pictures ---------------------------------------------------------------------------

int CPictureInterface::RawPixel(int x, int y) const { return image ? image->GetPixel(x, y) : 0; }

int CPictureInterface::IsBlack(int x, int y) const {
  if (!image || x < 0 || y < 0 || x > right - left || y > bottom - top) return -1;
  return image->GetPixel(left + x, top + y);
}
int CPictureInterface::GetWidth() const { return std::max(1, right - left); }
void CPictureInterface::ReadCells(int8_t* cells) const {
  const int W = GetWidth(), H = GetHeight();
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) cells[y * W + x] = static_cast<int8_t>(IsBlack(x, y));
}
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
    return grid_[y * kGrid + x];
  }
  return CPictureInterface::IsBlack(x, y);
}
void CNormalizedPictureInterface::ReadCells(int8_t* cells) const {
  if (gridMode_) std::memcpy(cells, grid_, sizeof grid_);
  else CPictureInterface::ReadCells(cells);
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
  // The box's pixels, read once. Without an image or with a box that trimming emptied, the
  // cells come from IsBlack, which answers -1 past the box.
  const bool direct = image && right >= left && bottom >= top;
  const int bw = direct ? right - left + 1 : 0, bh = direct ? bottom - top + 1 : 0;
  std::vector<uint8_t> box;
  if (direct) {
    box.resize(static_cast<size_t>(bw) * bh);
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) box[static_cast<size_t>(y) * bw + x] = static_cast<uint8_t>(image->GetPixel(left + x, top + y));
  }
  auto cell = [&](int x, int y) { return direct ? box[static_cast<size_t>(y) * bw + x] : IsBlack(x, y); };
  // Sums in column order (the order fixes the floating-point result); paper adds nothing.
  double n = 0, mx = 0, my = 0;
  for (int x = 0; x < W; ++x)
    for (int y = 0; y < H; ++y) {
      const int b = cell(x, y);
      if (b == 0) continue;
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
      if (cell(x, y) == 1) {
        const long d2 = static_cast<long>(CX - x) * (CX - x) + static_cast<long>(CY - y) * (CY - y);
        if (d2 > best) best = d2;
      }
  const double dist = best > 0 ? std::sqrt(static_cast<double>(best)) : 0.0;
  const double s = (2.0 * std::trunc(dist) + 2.0) / 64.0;
  scale_ = s;
  int offs[kGrid];
  for (int i = 0; i < kGrid; ++i) offs[i] = RoundDecimal((i - 32) * s);
  // Each sample's box column and row, -1 outside the box.
  int colOf[kGrid], rowOf[kGrid];
  for (int i = 0; i < kGrid; ++i) {
    const int px = CX + offs[i], py = CY + offs[i];
    colOf[i] = px >= 0 && px <= right - left ? px : -1;
    rowOf[i] = py >= 0 && py <= bottom - top ? py : -1;
  }
  for (int Y = 0; Y < kGrid; ++Y) {
    int8_t* out = grid_ + Y * kGrid;
    if (!image || rowOf[Y] < 0) {
      std::memset(out, 0, kGrid);
      continue;
    }
    for (int X = 0; X < kGrid; ++X) {
      if (colOf[X] < 0) {
        out[X] = 0;
      } else if (direct) {
        out[X] = static_cast<int8_t>(box[static_cast<size_t>(rowOf[Y]) * bw + colOf[X]] == 1);
      } else {
        out[X] = static_cast<int8_t>(image->GetPixel(left + colOf[X], top + rowOf[Y]) == 1);
      }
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
      grid_[Y * kGrid + X] = paper ? 0 : 1;
    }
  }
  gridMode_ = saved;
}

int CNormalizedPictureInterfaceOld::IsBlack(int x, int y) const {
  if (gridMode_) {
    if (x < 0 || y < 0 || x >= kGrid || y >= kGrid) return -1;
    return grid_[y * kGrid + x];
  }
  const int px = x + oleft_, py = y + otop_;
  if (!oimage_ || px < 0 || px > oright_ || py < 0 || py > obottom_) return -1;
  return oimage_->GetPixel(px, py);
}
void CNormalizedPictureInterfaceOld::ReadCells(int8_t* cells) const {
  if (gridMode_) std::memcpy(cells, grid_, sizeof grid_);
  else CPictureInterface::ReadCells(cells);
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
      grid_[Y * kGrid + X] = paper ? 0 : 1;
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

// Two passes over the cells. The forward pass (rows top down, each left to right) counts each
// ink cell's place in its vertical, horizontal and diagonal runs from the run's start, and in
// its anti-diagonal run (x up, y down) from the run's end, and gathers the counts, bands,
// profiles and run starts. The backward pass counts the other way, so each cell knows the
// length of its four runs, and labels the cell and sums the lengths per zone.
void CGlyphFeatureExtractor::ComputeMaps(int) {
  const CPictureInterface& p = *picture_;
  const int W = p.GetWidth(), H = p.GetHeight();
  const size_t cells = static_cast<size_t>(W) * H;
  if (W != w_ || H != h_) {
    w_ = W;
    h_ = H;
    cell_.assign(cells, 0);
    label_.assign(cells, 0);
    for (auto& r : head_) r.assign(cells, 0);
  }
  int8_t* const c = cell_.data();
  p.ReadCells(c);

  const int zw = W / zoneCount_, zh = H / zoneCount_;
  std::vector<int32_t> colInk(W, 0), rowInk(H, 0);
  std::vector<int32_t> colFirst(W, -1), colLast(W, -1), rowFirst(H, -1), rowLast(H, -1);
  // Each column's and row's zone, -1 past the last whole zone.
  std::vector<int8_t> zoneCol(W, -1), zoneRow(H, -1);
  if (zw > 0 && zh > 0) {
    for (int x = 0; x < 4 * zw; ++x) zoneCol[x] = static_cast<int8_t>(x / zw);
    for (int y = 0; y < 4 * zh; ++y) zoneRow[y] = static_cast<int8_t>(y / zh);
  }
  int32_t zoneInk[4][4] = {};
  vRuns_ = 0;
  hRuns_ = 0;
  int32_t* const h0 = head_[0].data();
  int32_t* const h1 = head_[1].data();
  int32_t* const h2 = head_[2].data();
  int32_t* const t3 = head_[3].data();
  for (int y = 0; y < H; ++y) {
    const size_t row = static_cast<size_t>(y) * W;
    for (int x = 0; x < W; ++x) {
      const size_t i = row + x;
      const int v = c[i];
      if (v != 0) {
        if (colFirst[x] < 0) colFirst[x] = y;
        colLast[x] = y;
        if (rowFirst[y] < 0) rowFirst[y] = x;
        rowLast[y] = x;
      }
      if (v != 1) {
        h0[i] = h1[i] = h2[i] = t3[i] = 0;
        continue;
      }
      ++colInk[x];
      ++rowInk[y];
      if (zoneCol[x] >= 0 && zoneRow[y] >= 0) ++zoneInk[zoneCol[x]][zoneRow[y]];
      h0[i] = y > 0 ? h0[i - W] + 1 : 1;
      h1[i] = x > 0 ? h1[i - 1] + 1 : 1;
      h2[i] = x > 0 && y > 0 ? h2[i - W - 1] + 1 : 1;
      t3[i] = x + 1 < W && y > 0 ? t3[i - W + 1] + 1 : 1;
      vRuns_ += h0[i] == 1;
      hRuns_ += h1[i] == 1;
    }
  }

  // Column and row bands (bins of 4).
  colBands_.assign(W / 4, 0);
  rowBands_.assign(H / 4, 0);
  for (int b = 0; b < W / 4; ++b)
    colBands_[b] = (colInk[4 * b] + colInk[4 * b + 1] + colInk[4 * b + 2] + colInk[4 * b + 3]) / 4;
  for (int b = 0; b < H / 4; ++b)
    rowBands_[b] = (rowInk[4 * b] + rowInk[4 * b + 1] + rowInk[4 * b + 2] + rowInk[4 * b + 3]) / 4;

  // Profiles (bins of 8 lines): the fewest paper cells before anything else, from each side.
  auto profile = [](int32_t* bins, int count, auto depth) {
    for (int i = 0; i < 8; ++i) bins[i] = 0;
    for (int i = 0; i < count && i < 64; ++i) {
      const int v = depth(i);
      if (i % 8 == 0 || v < bins[i / 8]) bins[i / 8] = v;
    }
  };
  profile(topProf_, W, [&](int x) { return colFirst[x] < 0 ? H : colFirst[x]; });
  profile(bottomProf_, W, [&](int x) { return colLast[x] < 0 ? H : H - 1 - colLast[x]; });
  profile(leftProf_, H, [&](int y) { return rowFirst[y] < 0 ? W : rowFirst[y]; });
  profile(rightProf_, H, [&](int y) { return rowLast[y] < 0 ? W : W - 1 - rowLast[y]; });

  // Backward pass: tails of the first three directions and heads of the anti-diagonal, kept
  // for the row below (vertical, diagonal, anti-diagonal) and the cell to the right.
  for (int d = 0; d < 4; ++d) longest_[d] = 0;
  std::memset(zoneRunSum_, 0, sizeof zoneRunSum_);
  std::memset(rowLabels_, 0, sizeof rowLabels_);
  std::memset(colLabels_, 0, sizeof colLabels_);
  std::vector<int32_t> below0(W + 1, 0), below2(W + 1, 0), below3(W + 1, 0);
  std::vector<int32_t> here0(W + 1, 0), here2(W + 1, 0), here3(W + 1, 0);
  uint8_t* const lab = label_.data();
  for (int y = H - 1; y >= 0; --y) {
    const size_t row = static_cast<size_t>(y) * W;
    int32_t right1 = 0;
    for (int x = W - 1; x >= 0; --x) {
      const size_t i = row + x;
      if (c[i] != 1) {
        lab[i] = 0;
        here0[x] = here2[x] = here3[x] = 0;
        right1 = 0;
        continue;
      }
      const int32_t r0 = below0[x] + 1;                  // (x, y) to the run's end, down
      const int32_t r1 = right1 + 1;                     // to the end, right
      const int32_t r2 = below2[x + 1] + 1;              // to the end, down-right
      const int32_t r3 = x > 0 ? below3[x - 1] + 1 : 1;  // to the start, down-left
      here0[x] = r0;
      here2[x] = r2;
      here3[x] = r3;
      right1 = r1;
      const int32_t len[4] = {h0[i] + r0 - 1, h1[i] + r1 - 1, h2[i] + r2 - 1, t3[i] + r3 - 1};
      int32_t m = len[0];
      for (int d = 0; d < 4; ++d) {
        if (len[d] > longest_[d]) longest_[d] = len[d];
        if (len[d] > m) m = len[d];
      }
      const int l = len[0] == m ? 1 : len[1] == m ? 2 : len[2] == m ? 3 : 4;
      lab[i] = static_cast<uint8_t>(l);
      if (zoneCol[x] >= 0 && zoneRow[y] >= 0) {
        int32_t* z = zoneRunSum_[zoneCol[x]][zoneRow[y]];
        for (int d = 0; d < 4; ++d) z[d] += len[d];
      }
      if (y < 64) ++rowLabels_[y / 16][l];
      if (x < 64) ++colLabels_[x / 16][l];
    }
    below0.swap(here0);
    below2.swap(here2);
    below3.swap(here3);
  }

  // Zone densities, 4 x 4 zones.
  for (int zy = 0; zy < 4; ++zy)
    for (int zx = 0; zx < 4; ++zx)
      zone_[zx + 4 * zy] = zw * zh > 0 ? static_cast<double>(zoneInk[zx][zy]) / (zw * zh) : 0.0;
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

  for (int zx = 0; zx < 4; ++zx)
    for (int zy = 0; zy < 4; ++zy)
      for (int d = 0; d < 4; ++d)
        out.SetAt(5 + 16 * zx + 4 * zy + d, RoundDecimal(zoneRunSum_[zx][zy][d] / 256.0));
  for (int b = 0; b < 4; ++b) {
    const int32_t* rowCount = rowLabels_[b];
    const int32_t* colCount = colLabels_[b];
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
