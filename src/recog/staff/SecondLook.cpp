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

namespace cant::recog::staff {

namespace {

// y of line i of a stave at column x, interpolated between its samples.
int StaveLineY(const RecogStaveRecord& s, int i, int x) {
  CStaveLineSet at;
  at.x = x;
  CStaveLineSet::Interpolate(at, s);
  return LineOf(at, i);
}

// The shortest vertical black run through a row within t of y in column x; 0 where none.
int CrossingRun(const StaffPage& p, int x, int y, int t) {
  int best = 0;
  for (int r = y - t; r <= y + t; ++r) {
    int end = 0;
    const int n = BlackRunAt(p, p.Column(x), r, end);
    if (n > 0 && (best == 0 || n < best)) best = n;
  }
  return best;
}

// Whether a line as thin as line `nb` runs `dy` rows off it across the 2S at the stave's
// start (where the clef stands: never ledger lines).
bool ThinLineBeside(const StaffPage& p, const RecogStaveRecord& s, int nb, int dy) {
  const int t = std::max(1, (p.u + 1) / 2);
  {
    const int x0 = s.left, x1 = x0 + 2 * p.S;
    if (x1 > s.right || x0 < 0 || x1 > p.W) return false;
    std::vector<int> own;
    for (int x = x0; x < x1; ++x) own.push_back(CrossingRun(p, x, StaveLineY(s, nb, x), t));
    std::sort(own.begin(), own.end());
    const int thick = own[own.size() / 2];
    if (thick <= 0) return false;
    int thin = 0;
    for (int x = x0; x < x1; ++x) {
      const int n = CrossingRun(p, x, StaveLineY(s, nb, x) + dy, t);
      thin += n > 0 && n <= thick + t ? 1 : 0;
    }
    return 20 * thin >= 19 * (x1 - x0);
  }
}

}  // namespace

int ConfirmSixthLines(const StaffPage& p, RecogStaveTable& table) {
  const int count = std::clamp<int>(table.staveCount, 0, kMaxStaves);
  int added = 0;
  for (int i = 0; i < count; ++i) {
    RecogStaveRecord& s = table.staves[i];
    const int n = std::clamp<int>(s.sampleCount, 0, kMaxStaveSamples);
    bool five = n > 0 && s.lineSpacing > 0 && s.right - s.left > 4 * p.S;
    for (int k = 0; k < n; ++k) five = five && s.samples[k].lineCount == 5;
    if (!five) continue;
    const int v = s.lineSpacing;
    const bool above = ThinLineBeside(p, s, 0, -v);
    if (!above && !ThinLineBeside(p, s, 4, v)) continue;
    for (int k = 0; k < n; ++k) {
      CStaveLineSet& set = s.samples[k];
      if (above) {
        for (int j = 5; j > 0; --j) set.lineY[j] = set.lineY[j - 1];
        set.lineY[0] = set.lineY[1] - v;
      } else {
        set.lineY[5] = set.lineY[4] + v;
      }
      set.lineCount = 6;
    }
    ++added;
  }
  return added;
}

}  // namespace cant::recog::staff
