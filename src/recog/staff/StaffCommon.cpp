/*
 * Turns page rectangles into black counts per row or column, which the staff code then thresholds.
 * A window is clipped first, then profiled; the counts come from the records StaffPage looked up
 * once, or from the run tables when there are none. An empty window yields an empty profile, whose
 * lookups return 0.
 */
#include "recog/staff/StaffInternal.h"

namespace cant::recog::staff {

// Each edge is clamped by itself, so a window wholly off the page collapses: left -20 and right -5
// both become 0, and Empty() holds.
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

// Fills a profile over [from, to) with count(i), and its minimum, maximum and rounded
// mean as the run tables compute them (`span` is the largest possible count).
template <class Count>
void FillProfile(Profile& pr, int from, int to, int span, Count count) {
  // Starts at the largest possible count so that any real count can lower it.
  int mn = span, mx = 0;
  long long total = 0;
  for (int i = from; i < to; ++i) {
    const int c = count(i);
    pr.v[static_cast<size_t>(i - from)] = static_cast<int16_t>(c);
    mn = std::min(mn, c);
    mx = std::max(mx, c);
    total += c;
  }
  const int n = to - from;
  pr.min = mn;
  pr.max = mx;
  // Adding n / 2 rounds to nearest: a total of 7 over 2 gives 4. The range must not be empty,
  // which the callers check beforehand.
  pr.mean = static_cast<int>((total + n / 2) / n);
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
  FillProfile(pr, w.left, w.right, w.Height(),
              [&](int x) { return CRecogRunLengths::CountBlackOnLine(p.Column(x), w.top, w.bottom); });
  return pr;
}

Profile ColumnRunProfile(const StaffPage& p, const Window& w, int bridge) {
  if (p.columnRecords.empty()) return ColumnProfile(p, w);
  Profile pr;
  pr.origin = w.left;
  if (w.Empty()) return pr;
  pr.v.assign(static_cast<size_t>(w.Width()), 0);
  FillProfile(pr, w.left, w.right, w.Height(), [&](int x) {
    const uint16_t* rec = p.Column(x);
    // A missing record counts as a white column.
    if (!rec) return 0;
    const uint16_t* b = RecogRunTable::Boundaries(rec);
    const int n = RecogRunTable::BoundaryCount(rec);
    int best = 0, start = -1, end = -1;
    for (int k = 0; k + 1 < n; k += 2) {
      const int s = std::max<int>(b[k], w.top), e = std::min<int>(b[k + 1], w.bottom);
      if (b[k] >= w.bottom) break;
      if (s >= e) continue;
      // A bridged gap adds to the length: with bridge 2, runs 10 to 14 and 16 to 20 make one of
      // 10.
      if (start >= 0 && s - end <= bridge) {
        end = e;
      } else {
        start = s;
        end = e;
      }
      best = std::max(best, end - start);
    }
    return best;
  });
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
  FillProfile(pr, w.top, w.bottom, w.Width(),
              [&](int y) { return CRecogRunLengths::CountBlackOnLine(p.Row(y), w.left, w.right); });
  return pr;
}

// An empty profile also returns origin - 1, so callers must be ready for a column outside the
// window.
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
  // Without a message sink the text is dropped silently.
  if (!sink) return;
  RecogMessage m;
  m.text = text;
  m.caption = caption;
  m.icon = icon;
  sink->ShowMessage(m);
}

}  // namespace cant::recog::staff
