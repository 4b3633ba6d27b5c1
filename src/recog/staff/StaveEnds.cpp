// End analysis shared by both staff-detection algorithms: strokes at the staves' left ends
// (brackets, braces, initial barlines) join neighbouring staves; barlines crossing the gap
// at the right ends join them there. The staves' ends move to those strokes.
#include <cstdlib>
#include <new>

#include "recog/staff/StaffInternal.h"

namespace cant::recog::staff {

namespace {

void SetLeft(RecogStaveRecord& s, int x) {
  s.left = x;
  s.samples[0].x = x;
}

int Spacing(const RecogStaveRecord& s) { return std::max(1, s.lineSpacing); }

void LeftEndAlone(const StaffPage& p, RecogStaveRecord& s) {
  const int u = p.u;
  const int F = Spacing(s);
  s.joinFlags = s.rightJoinFlags = s.barlineFlags = 0;
  const CStaveLineSet& l = s.samples[0];
  const int x = l.x;
  const Window w1 = ClipWindow(p, x - F, TopLine(l) - 2 * F, x + F + 1, LineOf(l, 3));
  const Profile c1 = ColumnProfile(p, w1);
  if (2 * c1.max < 5 * F) {
    s.left = ScanIn(c1, std::max(u, 2));
  } else {
    s.joinFlags = c1.max > 4 * F ? 10 : 2;
    SetLeft(s, StrokeScan(c1, (5 * F) / 2) - u);
  }
  const Window w2 = ClipWindow(p, s.left - F, LineOf(l, 1), s.left + F + 1, BottomLine(l) + 2 * F);
  const Profile c2 = ColumnProfile(p, w2);
  if (c2.max > 4 * F) {
    if (s.joinFlags == 0) SetLeft(s, StrokeScan(c2, 4 * F) - u);
    s.joinFlags |= 4;
  }
}

int BarStroke(const StaffPage& p, RecogStaveTable& table, int index, IRecogBarStrokeTest* bars, int a, int s, int e) {
  if (!bars) return 0;
  const int u = p.u;
  table.SelectStave(index);
  RecogStaveRecord& st = table.staves[index];
  CStaveLineSet lines{};
  lines.x = a;
  p.ctx.staveCursor.GetLinesAt(lines);
  ShortRect w;
  SetShortRect(w, std::max(0, std::min(s - u / 2, a - 2 * u)), std::max(0, TopLine(lines)),
               std::min(p.W, std::max(e + u / 2, a + 2 * u)), std::min(p.H, BottomLine(lines)));
  return bars->IsBarStroke(p.ctx, st, w, st.lineThickness / 8 + Spacing(st));
}

// Counts the strokes that leave U downward and reach L from above in the window's columns.
int CountStrokes(const StaffPage& p, const Window& cols, const RecogStaveRecord& U, const RecogStaveRecord& L) {
  const CStaveLineSet& ul = U.samples[LastSample(U)];
  const CStaveLineSet& ll = L.samples[LastSample(L)];
  const int fu = Spacing(U), fl = Spacing(L);
  int n = 0;
  const Window a = ClipWindow(p, cols.left, LineOf(ul, 3), cols.right, LineOf(ul, 3) + 3 * fu);
  if (!a.Empty() && 2 * ColumnProfile(p, a).max > 3 * fu) ++n;
  const Window b = ClipWindow(p, cols.left, LineOf(ll, 1) - 3 * fl, cols.right, LineOf(ll, 1));
  if (!b.Empty() && 2 * ColumnProfile(p, b).max > 3 * fl) ++n;
  return n;
}

}  // namespace

bool GetSystems(const StaffPage& p, RecogStaveTable& table, IRecogBarStrokeTest* bars) {
  const int u = p.u, W = p.W, dpi = p.dpi;
  const int count = std::clamp<int>(table.staveCount, 0, kMaxStaves);
  if (count == 0) return true;

  // Pass 1: each stave's left end alone.
  for (int i = 0; i < count; ++i) LeftEndAlone(p, table.staves[i]);
  table.staves[0].joinFlags &= ~8;
  table.staves[count - 1].joinFlags &= ~4;

  // Pass 2: strokes through the gap between neighbours at the left.
  int g = 1;
  int links[2] = {0, 0};
  int linkCount = 0;
  for (int i = 0; i + 1 < count; ++i) {
    RecogStaveRecord& U = table.staves[i];
    RecogStaveRecord& L = table.staves[i + 1];
    const int F2 = std::max(Spacing(U), Spacing(L));
    const int lmin = std::min(U.left, L.left), lmax = std::max(U.left, L.left);
    const Window w = ClipWindow(p, std::max(u, lmin - 2 * F2), BottomLine(U.samples[0]) + F2 / 4,
                                std::min(W, lmax + 2 * F2), TopLine(L.samples[0]) - F2 / 4);
    const Profile cols = ColumnProfile(p, w);
    // Longest stroke per column: a clef's tail above the next stave's clef fills a column
    // as a bracket does, but crosses nothing.
    const Profile runs = ColumnRunProfile(p, w, std::max(1, u / 2));
    const int half = w.Height() / 2;
    int c = StrokeScan(cols, 3 * F2 / 4) - u;
    // A bracket, brace or initial barline crosses most of the gap; a clef's tail, a bracket's
    // hook or a word in a wide gap between systems does not, and must not join the systems.
    const bool crossing = 2 * runs.max >= w.Height();
    // The stroke found does not cross the gap (clefs, a bracket's hook): the link is the
    // rightmost stroke left of it that does.
    if (crossing && runs.At(c + u) < half) {
      for (int x = c + u - 1; x >= w.left; --x) {
        if (runs.At(x) >= half) {
          c = x - u;
          break;
        }
      }
    }
    const bool linked =
        !w.Empty() && cols.max > F2 / 8 + F2 / 2 && crossing && c > w.left + u && c < w.left + 4 * F2;
    if (!linked) {
      U.joinFlags &= ~4;
      L.joinFlags &= ~8;
      g = 1;
      linkCount = 0;
      continue;
    }
    ++g;
    if (c < U.left - 2 * u && c < L.left - 2 * u) {
      const int c2 = StrokeScan(cols, F2 / 2) - u;
      if (c2 < w.right - 2 * u) c = c2;
    } else if (c > U.left + 2 * u && c > L.left + 2 * u) {
      const int c2 = StrokeScan(cols, F2 - F2 / 8) - u;
      if (c2 > w.left + 2 * u) c = c2;
      // Right of both left ends the stroke found can be a clef's tail or a stem hanging into
      // the gap, which would move both staves' starts into the clef and hide the initial
      // barline. A bracket, brace or initial barline crosses most of the gap: when the
      // stroke found does not reach half the gap and one further left does, that one links.
      if (runs.At(c + u) < half) {
        for (int x = c + u - 1; x - u > w.left + u; --x) {
          if (runs.At(x) >= half) {
            c = x - u;
            break;
          }
        }
      }
    }
    if (U.left > c + (F2 + 4) / 8 || L.left > c + (F2 + 4) / 8) {
      U.endAdjustFlags = 8;
      L.endAdjustFlags = 4;
    }
    SetLeft(U, c);
    SetLeft(L, c);
    if (g > 2 && i > 0) {
      const int tol = std::max(4, 2 * u);
      const bool offPrev = linkCount >= 1 && std::abs(c - links[0]) > tol;
      const bool offPrev2 = g == 3 || (linkCount >= 2 && std::abs(c - links[1]) > tol);
      if (!(offPrev && offPrev2)) {
        RecogStaveRecord& above = table.staves[i - 1];
        if (above.left >= c - 2 * u) {
          SetLeft(above, c);
          above.endAdjustFlags = 4;
        }
      }
    }
    U.joinFlags |= 4;
    L.joinFlags |= 8;
    links[1] = links[0];
    links[0] = c;
    linkCount = std::min(linkCount + 1, 2);

    const int fu = Spacing(U), fl = Spacing(L);
    const Window wu = ClipWindow(p, c - fu / 2, LineOf(U.samples[0], 2), c + fu / 2 + 1, BottomLine(U.samples[0]) + 2 * fu);
    const int d = StrokeScan(ColumnProfile(p, wu), 3 * fu) - u;
    if (std::abs(U.left - d) < 2 * u) SetLeft(U, d);
    const Window wl = ClipWindow(p, d - fl / 2, TopLine(L.samples[0]) - 2 * fl, d + fl / 2 + 1, LineOf(L.samples[0], 2));
    const int d2 = StrokeScan(ColumnProfile(p, wl), 3 * fl) - u;
    if (std::abs(L.left - d2) < 2 * u) SetLeft(L, d2);
  }

  // Pass 3: barlines through the gap at the right ends.
  for (int i = 0; i + 1 < count; ++i) {
    RecogStaveRecord& U = table.staves[i];
    RecogStaveRecord& L = table.staves[i + 1];
    const int F2 = std::max(Spacing(U), Spacing(L));
    const int fl = Spacing(L);
    int wr = std::min(W, std::max(U.right, L.right) + F2 / 2);
    for (const RecogStaveRecord* s : {&U, &L})
      if (s->endBlockRight > 0) wr = std::min(wr, (s->endBlockLeft + s->endBlockRight + 1) / 2);
    Window w = ClipWindow(p, std::max(0, std::min(U.right, L.right) - 4 * F2), 0, wr, 0);
    const int gapTop = BottomLine(U.samples[LastSample(U)]);
    const int gapBottom = TopLine(L.samples[LastSample(L)]);
    int a = -1, s = 0, e = 0;
    bool check = false;
    const bool joined = (U.joinFlags & 4) && (L.joinFlags & 8);
    for (int attempt = 0; attempt < 2 && a < 0; ++attempt) {
      if (attempt == 1) w.left = std::max(0, w.left - 8 * F2);
      const int n = CountStrokes(p, w, U, L);
      const Window gw = ClipWindow(p, w.left, gapTop, w.right, gapBottom);
      if (gw.Empty()) break;
      const int G = gw.Height();
      const int J = attempt == 0 ? G / 2 + (dpi > 192 ? G / 16 : 0) : (dpi <= 192 ? G - G / 2 : G - G / 4);
      const Profile gp = ColumnProfile(p, gw);
      if (n != 2 || gp.max <= J) continue;
      a = StrokeScan(gp, 3 * J / 4);
      if (a < gw.left) {
        a = -1;
        continue;
      }
      e = a;
      while (e + 1 < gw.right && gp.At(e + 1) >= fl) ++e;
      if (attempt == 0) {
        const int t = std::max(2 * fl, gp.max - (gp.max - gp.mean) / 3);
        s = a;
        while (s - 1 >= gw.left && (gp.At(s - 1) >= t || (s - 2 >= gw.left && gp.At(s - 2) >= t))) --s;
        if (joined && e - s < u + fl) {
          const int gapR = L.right - e;
          if (u < gapR && gapR < u + fl) {
            L.right = e;
            L.samples[LastSample(L)].x = e;
          }
          check = true;
        }
      } else {
        s = a;
        while (s - 1 >= gw.left && gp.At(s - 1) >= 2 * fl) --s;
        check = joined && e - s < u + fl;
      }
    }
    if (check) {
      const bool bu = BarStroke(p, table, i, bars, a, s, e) >= 1;
      if (bu) U.rightJoinFlags |= 2;
      const bool bl = BarStroke(p, table, i + 1, bars, a, s, e) >= 1;
      if (bl) L.rightJoinFlags |= 2;
      if (bu && bl) {
        U.rightJoinFlags |= 4;
        L.rightJoinFlags |= 8;
      }
    }
    if (a >= 0) {
      auto extend = [&](RecogStaveRecord& st) {
        if (st.right >= a) return;
        const CStaveLineSet& ls = st.samples[LastSample(st)];
        const int h = BottomLine(ls) - TopLine(ls);
        const Window ew = ClipWindow(p, st.right - u, TopLine(ls), st.right + 2 * F2, BottomLine(ls) + 1);
        if (ew.Empty() || h <= 0) return;
        const int x = StrokeScan(ColumnProfile(p, ew), h - h / 8);
        if (x > st.right) st.right = x;
      };
      if (i == 0) extend(U);
      extend(L);
    }
  }

  // Pass 4: groups joined at the left are joined through at the right.
  for (int a = 0; a < count;) {
    int b = a;
    while (b + 1 < count && (table.staves[b].joinFlags & 4)) ++b;
    bool lacks = false, allFour = true;
    for (int k = a; k < b; ++k) {
      lacks = lacks || !(table.staves[k].rightJoinFlags & 2);
      allFour = allFour && (table.staves[k].rightJoinFlags & 4);
    }
    if (lacks) {
      for (int k = a; k < b; ++k) {
        table.staves[k].rightJoinFlags |= 0x14;
        table.staves[k + 1].rightJoinFlags |= 0x18;
      }
    }
    if (b - a + 1 > 2 && allFour)
      for (int k = a; k <= b; ++k) table.staves[k].rightJoinFlags |= 0x10;
    a = b + 1;
  }
  if (count % 2 == 0) MarkGrandStaffPairs(table);
  table.SelectStave(0);
  return true;
}

void MarkGrandStaffPairs(RecogStaveTable& table) {
  const int count = std::clamp<int>(table.staveCount, 0, kMaxStaves);
  if (count < 2 || count % 2) return;
  int a = 0, r = 0;
  bool all = true;
  for (int i = 0; i + 1 < count; i += 2) {
    const RecogStaveRecord& f = table.staves[i];
    const RecogStaveRecord& s = table.staves[i + 1];
    const bool left = (f.joinFlags & 4) && !(f.joinFlags & 8) && (s.joinFlags & 8) && !(s.joinFlags & 4);
    if (!left) {
      all = false;
      continue;
    }
    a += 2;
    const bool right = (f.rightJoinFlags & 4) && !(f.rightJoinFlags & 8) && (s.rightJoinFlags & 8) &&
                       !(s.rightJoinFlags & 4);
    if (right) r += 2;
  }
  if (!all || a - r >= a / 2) return;
  for (int i = 0; i + 1 < count; i += 2) {
    table.staves[i].rightJoinFlags |= 4;
    table.staves[i + 1].rightJoinFlags |= 8;
  }
}

}  // namespace cant::recog::staff
