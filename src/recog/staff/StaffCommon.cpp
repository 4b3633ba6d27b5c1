#include "recog/staff/StaffInternal.h"

namespace cant::recog::staff {

Window ClipWindow(const StaffPage& p, int left, int top, int right, int bottom) {
  Window w;
  w.left = std::clamp(left, 0, p.W);
  w.right = std::clamp(right, 0, p.W);
  w.top = std::clamp(top, 0, p.H);
  w.bottom = std::clamp(bottom, 0, p.H);
  return w;
}

namespace {
ShortRect ToShort(const Window& w) {
  ShortRect r;
  SetShortRect(r, w.left, w.top, w.right, w.bottom);
  return r;
}
}  // namespace

Profile ColumnProfile(const StaffPage& p, const Window& w) {
  Profile pr;
  pr.origin = w.left;
  if (w.Empty()) return pr;
  pr.v.assign(static_cast<size_t>(w.Width()), 0);
  if (p.columnRecords.empty()) {
    p.rl.ColumnBlackCounts(ToShort(w), &pr.min, &pr.max, &pr.mean, pr.v.data(), nullptr);
    return pr;
  }
  // As the run tables count a column window, with the column records looked up once.
  int mn = w.Height(), mx = 0;
  long long total = 0;
  for (int x = w.left; x < w.right; ++x) {
    const int c = CRecogRunLengths::CountBlackOnLine(p.Column(x), w.top, w.bottom);
    pr.v[static_cast<size_t>(x - w.left)] = static_cast<int16_t>(c);
    mn = std::min(mn, c);
    mx = std::max(mx, c);
    total += c;
  }
  pr.min = mn;
  pr.max = mx;
  pr.mean = static_cast<int>((total + w.Width() / 2) / w.Width());
  return pr;
}

Profile RowProfile(const StaffPage& p, const Window& w) {
  Profile pr;
  pr.origin = w.top;
  if (w.Empty()) return pr;
  pr.v.assign(static_cast<size_t>(w.Height()), 0);
  if (p.rowRecords.empty()) {
    p.rl.RowBlackCounts(ToShort(w), &pr.min, &pr.max, &pr.mean, pr.v.data());
    return pr;
  }
  int mn = w.Width(), mx = 0;
  long long total = 0;
  for (int y = w.top; y < w.bottom; ++y) {
    const int c = CRecogRunLengths::CountBlackOnLine(p.Row(y), w.left, w.right);
    pr.v[static_cast<size_t>(y - w.top)] = static_cast<int16_t>(c);
    mn = std::min(mn, c);
    mx = std::max(mx, c);
    total += c;
  }
  pr.min = mn;
  pr.max = mx;
  pr.mean = static_cast<int>((total + w.Height() / 2) / w.Height());
  return pr;
}

int ScanIn(const Profile& c, int t) {
  int x = c.End() - 1;
  while (x >= c.origin && c.At(x) >= t) --x;
  return x;
}

int StrokeScan(const Profile& c, int t) {
  int x = c.End() - 1;
  while (x >= c.origin && c.At(x) < t) --x;
  return x;
}

void ShowStaffMessage(CRecogPageContext& ctx, const std::string& text, const std::string& caption,
                      RecogMessageIcon icon) {
  IRecogMessageSink* sink = ctx.Services().messages;
  if (!sink) return;
  RecogMessage m;
  m.text = text;
  m.caption = caption;
  m.icon = icon;
  sink->ShowMessage(m);
}

}  // namespace cant::recog::staff
