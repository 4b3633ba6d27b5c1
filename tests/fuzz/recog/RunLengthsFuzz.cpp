// Run-length encoding and the queries over arbitrary small pages and arbitrary query
// windows: the runs must agree with the pixels, no query may read outside its tables, and
// the tables encoded side by side (either table's fill lent) equal those encoded in turn,
// record for record and laid out alike.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"

#include "../FuzzPage.h"

using namespace cant::recog;

namespace {

using Input = cant::fuzz::FuzzInput;

// A lent thread in place: the tasks run on the calling thread, those in `lentMask` told
// they are lent.
struct InPlaceTasks : IRecogPageTasks {
  explicit InPlaceTasks(unsigned mask) : lentMask(mask) {}
  bool HasIdleThread() override { return true; }
  void RunPageTasks(int count, const std::function<void(int, bool)>& task) override {
    for (int i = 0; i < count; ++i) task(i, (lentMask >> i) & 1);
  }
  unsigned lentMask;
};

bool SameTable(const RecogRunTable& a, const RecogRunTable& b) {
  if (a.LineCount() != b.LineCount() || a.WordsUsed() != b.WordsUsed()) return false;
  for (int n = 0; n < a.LineCount(); ++n) {
    const uint16_t* ra = a.Record(n);
    const uint16_t* rb = b.Record(n);
    if (ra - a.Record(0) != rb - b.Record(0)) return false;  // laid out alike
    for (int k = 0; k < ra[0]; ++k)
      if (ra[k] != rb[k]) return false;
  }
  return true;
}

bool Ink(const std::vector<uint8_t>& bits, int stride, int height, int x, int y) {
  return !(bits[static_cast<size_t>(height - 1 - y) * stride + (x >> 3)] & (0x80 >> (x & 7)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  Input in{data, size};
  const int width = 1 + in.Next(300);
  const int height = 1 + in.Next(120);
  RecogPageFormat f{width, height, PackedStride(width), PackedStride(width) * height, 1};
  std::vector<uint8_t> bits(static_cast<size_t>(f.byteSize));
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = data[(4 + i) % size];
  int16_t sixth = static_cast<int16_t>(in.Next(60)), u = static_cast<int16_t>(1 + in.Next(8));
  CRecogRunLengths rl(&f, &sixth, &u);
  if (!rl.EncodePage(f, bits.data())) std::abort();
  {
    InPlaceTasks tasks(in.Next(4));
    CRecogRunLengths side(&f, &sixth, &u);
    side.SetPageTasks(&tasks);
    if (!side.EncodePage(f, bits.data()) || !SameTable(side.Rows(), rl.Rows()) ||
        !SameTable(side.Columns(), rl.Columns()) || side.Columns().WordsUsed() != CRecogRunLengths::ExactColumnWords(f, bits.data()))
      std::abort();
    if (!side.EncodeRowsAndColumns(f, bits.data()) || !SameTable(side.Rows(), rl.Rows()) ||
        !SameTable(side.Columns(), rl.Columns()))
      std::abort();
  }

  // Runs against the pixels along a few rows and columns.
  for (int k = 0; k < 8; ++k) {
    const int y = in.Next(height), x = in.Next(width);
    int s = x, e = 0;
    const int c = rl.GetRowRunAt(s, e, y);
    if (s > x || e <= x || e > width || c != (Ink(bits, f.stride, height, x, y) ? 0 : 1)) std::abort();
    for (int i = s; i < e; ++i)
      if (Ink(bits, f.stride, height, i, y) != (c == 0)) std::abort();
    s = y;
    const int cc = rl.GetColumnRunAt(x, s, e);
    if (s > y || e <= y || e > height || cc != (Ink(bits, f.stride, height, x, y) ? 0 : 1)) std::abort();
  }

  // Windows anywhere, inside the page or not.
  for (int k = 0; k < 6; ++k) {
    const int l = in.Next(0) % 400 - 50, t = in.Next(0) % 200 - 50;
    const int w = in.Next(0) % 400 - 20, h = in.Next(0) % 200 - 20;
    const ShortRect r{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(l + w),
                      static_cast<int16_t>(t + h)};
    std::vector<int16_t> buf(static_cast<size_t>(std::max(1, std::max(w, h)) + 2));
    int mn, mx, mean, sum;
    rl.RowBlackCounts(r, &mn, &mx, &mean, buf.data());
    rl.ColumnBlackCounts(r, &mn, &mx, &mean, buf.data(), &sum);
    rl.CountBlackInRect({l, t, w, h}, buf.data());
    CThickSegment seg;
    seg.Set(l, t, l + w, t + h / 2, 1 + in.Next(5));
    std::vector<int16_t> along(static_cast<size_t>(std::max(1, w + 1)));
    rl.CountBlackAlongLine(seg, w >= 0 && w < 10000 ? along.data() : nullptr);
    RecogTraceRequest req;
    req.rect = r;
    req.gapTolerance = in.Next(10);
    rl.TraceHorizontalLine(req);
    rl.TraceVerticalLine(req);
    CRect box(std::clamp(l, 0, width - 1), std::clamp(t, 0, height - 1), 0, 0);
    box.right = box.left;
    box.bottom = box.top;
    rl.GrowBoxSideways(box);
    rl.GrowBoxDown(box, 1 + in.Next(10));
    rl.GrowBoxUntilWhite(box, 1 + in.Next(100));
    std::vector<int16_t> runs(16);
    int cap = 8;
    const int16_t intervals[] = {static_cast<int16_t>(l), static_cast<int16_t>(l + w)};
    rl.CollectRowRuns(intervals, 1, t, runs.data(), cap, in.Next(2));
    std::vector<int16_t> colRuns;
    rl.CollectColumnRuns({static_cast<int16_t>(t), static_cast<int16_t>(t + h)}, l, colRuns, r, in.Next(2), in.Next(2));
  }
  return 0;
}
