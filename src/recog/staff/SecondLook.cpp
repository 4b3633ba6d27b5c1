// After projection: staff lines that no stave found by projection holds. Projection builds a
// stave from three or more evenly spaced lines only, so a one-line stave (percussion, a
// rhythm line) under or over a five-line stave is passed over; tracking finds it.
#include "recog/staff/StaffInternal.h"

namespace cant::recog::staff {

namespace {

struct Band {
  int top = 0, bottom = 0, left = 0, right = 0, spacing = 0;
};

Band StaveBand(const RecogStaveRecord& s, int u) {
  Band b;
  const int n = std::clamp<int>(s.sampleCount, 1, kMaxStaveSamples);
  b.top = TopLine(s.samples[0]);
  b.bottom = BottomLine(s.samples[0]);
  for (int k = 1; k < n; ++k) {
    b.top = std::min(b.top, TopLine(s.samples[k]));
    b.bottom = std::max(b.bottom, BottomLine(s.samples[k]));
  }
  b.spacing = std::max<int>(s.lineSpacing, u);
  b.left = s.left;
  b.right = s.right;
  return b;
}

// The longest black stretch of a row inside [x0, x1), white gaps up to `bridge` crossed.
void LongestRun(const uint16_t* row, int W, int bridge, int& start, int& end) {
  start = end = 0;
  if (!row) return;
  const int n = RecogRunTable::BoundaryCount(row) / 2;
  const uint16_t* b = RecogRunTable::Boundaries(row);
  int curStart = -1, curEnd = -1;
  for (int k = 0; k < n; ++k) {
    const int s = b[2 * k], e = std::min<int>(b[2 * k + 1], W);
    if (e <= s) continue;
    if (curStart >= 0 && s - curEnd <= bridge) {
      curEnd = e;
    } else {
      curStart = s;
      curEnd = e;
    }
    if (curEnd - curStart > end - start) {
      start = curStart;
      end = curEnd;
    }
  }
}

}  // namespace

int CountUnclaimedStaffLines(const StaffPage& p, const RecogStaveTable& table) {
  const int count = std::clamp<int>(table.staveCount, 0, kMaxStaves);
  if (count == 0) return 0;
  std::vector<Band> bands;
  int thickest = 2 * p.u;
  for (int i = 0; i < count; ++i) {
    bands.push_back(StaveBand(table.staves[i], p.u));
    thickest = std::max(thickest, bands.back().spacing / 2);
  }
  int lines = 0, rows = 0;
  auto close = [&]() {
    if (rows > 0 && rows <= thickest) ++lines;
    rows = 0;
  };
  for (int y = 0; y < p.H; ++y) {
    bool inside = false;
    for (const Band& b : bands) inside = inside || (y >= b.top - b.spacing && y <= b.bottom + b.spacing);
    int a = 0, e = 0;
    if (!inside) LongestRun(p.Row(y), p.W, p.u, a, e);
    // A line as long as three quarters of a stave it lies beside.
    bool line = false;
    for (const Band& b : bands) {
      const int w = b.right - b.left;
      if (w > 0 && 4 * (std::min(e, b.right) - std::max(a, b.left)) >= 3 * w) line = true;
    }
    if (line) ++rows;
    else close();
  }
  close();
  return lines;
}

bool StavesKeptAmong(const RecogStaveTable& fewer, const RecogStaveTable& more) {
  const int nf = std::clamp<int>(fewer.staveCount, 0, kMaxStaves);
  const int nm = std::clamp<int>(more.staveCount, 0, kMaxStaves);
  if (nm <= nf) return false;
  for (int i = 0; i < nf; ++i) {
    const RecogStaveRecord& f = fewer.staves[i];
    const CStaveLineSet& fs = f.samples[LastSample(f) / 2];
    bool kept = false;
    for (int j = 0; j < nm && !kept; ++j) {
      const RecogStaveRecord& m = more.staves[j];
      const int overlap = std::min(f.right, m.right) - std::max(f.left, m.left);
      if (2 * overlap < f.right - f.left) continue;
      const CStaveLineSet& ms = m.samples[LastSample(m) / 2];
      kept = ms.lineCount == fs.lineCount &&
             2 * std::abs(TopLine(ms) - TopLine(fs)) <= std::max<int>(f.lineSpacing, 2) &&
             2 * std::abs(BottomLine(ms) - BottomLine(fs)) <= std::max<int>(f.lineSpacing, 2);
    }
    if (!kept) return false;
  }
  return true;
}

}  // namespace cant::recog::staff
