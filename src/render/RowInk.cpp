#include "render/RowInk.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "base/PropertiesOwner.h"
#include "render/DrawSurface.h"
#include "render/MusicFont.h"
#include "render/PageLayout.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "render/TextFonts.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"

namespace cant::render {

int32_t RowInk::Highest() const {
  int32_t reach = 0;
  for (int32_t a : above) reach = std::max(reach, a);
  return reach;
}

int32_t RowInk::Lowest() const {
  int32_t reach = 0;
  for (int32_t b : below) reach = std::max(reach, b);
  return reach;
}

namespace {

// While the rows are measured every staff stands this far from the next (layout units, some
// 28 metres): whatever a row draws at another staff's place lands far off its own and is
// told apart by where it lands.
constexpr int32_t kFar = 10'000'000;
// Ink farther than this from the row's own lines was drawn at another staff's place.
constexpr int32_t kOwnReach = kFar / 4;

// Layout units a device unit at the zoom the rows are measured at (one to one).
constexpr double kZoom = 100.0;

struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// A drawing surface that draws nothing and hands the box of every primitive's ink to the row
// being measured.
class CInkSurface : public IDrawSurface {
 public:
  // What the ink is given to: a row (what reaches past its lines), or a line's barlines (what
  // stands over its first staff or under its last).
  void MeasureRow(RowInk* ink, int32_t topY, int32_t bottomY, bool skipStaffLines) {
    m_row = ink;
    m_first = m_last = nullptr;
    m_topY = topY;
    m_bottomY = bottomY;
    m_skipStaffLines = skipStaffLines;
  }
  void MeasureBarlines(RowInk* first, int32_t firstTop, RowInk* last, int32_t lastBottom) {
    m_row = nullptr;
    m_first = first;
    m_last = last;
    m_topY = firstTop;
    m_bottomY = lastBottom;
    m_skipStaffLines = false;
  }
  void SetPageLeft(int32_t left) { m_pageLeft = left; }

  bool IsRasterDevice() const override { return false; }
  void SetPen(const PenSpec& pen) override { m_pen = pen; }
  void SetBrush(const BrushSpec& brush) override { m_brush = brush; }
  void SetTextColour(COLORREF) override {}
  void SetRop2(int) override {}
  void SetClip(const std::vector<CRect>&, bool) override {}
  void FillSolidRect(const CRect& r, COLORREF colour) override {
    // A white fill is paper (a background, an erasure), no ink.
    if ((colour & 0xFFFFFF) != 0xFFFFFF) Add(Rect(r));
  }
  void FillRect(const CRect& r) override {
    if (!m_brush.null) Add(Rect(r));
  }
  void Rectangle(const CRect& r) override { Add(Outlined(Rect(r))); }
  void Line(CPoint a, CPoint b) override {
    if (m_skipStaffLines && a.y == b.y && a.y >= m_topY - 1 && a.y <= m_bottomY + 1) return;
    Add(Outlined(Points({a, b})));
  }
  void Polyline(const std::vector<CPoint>& points) override {
    if (m_skipStaffLines && Level(points)) return;
    Add(Outlined(Points(points)));
  }
  void Polygon(const std::vector<CPoint>& points) override { Add(Outlined(Points(points))); }
  void Ellipse(const CRect& r) override { Add(Outlined(Rect(r))); }
  void Cubic(const std::vector<CPoint>& points) override {
    // The curve itself, not its control points (a slur's stand well off its arc).
    if (points.empty()) return;
    std::vector<CPoint> on{points.front()};
    for (size_t i = 1; i + 2 < points.size(); i += 3) {
      const CPoint p0 = points[i - 1], p1 = points[i], p2 = points[i + 1], p3 = points[i + 2];
      for (int k = 1; k <= 16; ++k) {
        const double t = k / 16.0, u = 1 - t;
        const double x = u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x;
        const double y = u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y;
        on.push_back({static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))});
      }
    }
    Add(Outlined(Points(on)));
  }
  void PatternInvert(const std::vector<CRect>&) override {}
  void Glyphs(const GlyphRunSpec& run) override {
    const CMusicFont& font = CMusicFont::Shared();
    for (const PlacedGlyph& g : run.glyphs) {
      if (g.pixelSize <= 0) continue;
      const SmuflBox b = font.BBox(g.name);
      if (b.Width() <= 0 && b.Height() <= 0) continue;
      // Font units are staff spaces, four to the em; y grows downward on the device.
      const double s = g.pixelSize / 4;
      const double corners[4][2] = {{b.swX * s, -b.swY * s}, {b.neX * s, -b.neY * s}, {b.swX * s, -b.neY * s},
                                    {b.neX * s, -b.swY * s}};
      const double turn = g.rotation * std::numbers::pi / 180.0, c = std::cos(turn), n = std::sin(turn);
      Box box{1e300, 1e300, -1e300, -1e300};
      for (const auto& p : corners) {
        const double x = g.x + p[0] * c - p[1] * n, y = g.y + p[0] * n + p[1] * c;
        box.left = std::min(box.left, x), box.right = std::max(box.right, x);
        box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
      }
      Add(box);
    }
  }
  void Text(const TextRunSpec& run) override {
    if (run.text.empty()) return;
    const TextExtent e = MeasureText(run.font, run.text);
    if (e.inkRight <= e.inkLeft && e.inkBottom <= e.inkTop) return;
    double dx = 0, dy = 0;
    AlignTextOrigin(e, run.align, &dx, &dy);
    // A line of text holds its ascent and descent whatever its letters: a word without
    // descenders reads as standing on the same line as one with them.
    Add({run.point.x + dx + std::min(0.0, e.inkLeft), run.point.y + dy - e.ascent,
         run.point.x + dx + std::max(e.width, e.inkRight), run.point.y + dy + e.descent});
  }

 private:
  static Box Rect(const CRect& r) {
    return {double(std::min(r.left, r.right)), double(std::min(r.top, r.bottom)), double(std::max(r.left, r.right)),
            double(std::max(r.top, r.bottom))};
  }
  static Box Points(const std::vector<CPoint>& points) {
    Box box{1e300, 1e300, -1e300, -1e300};
    for (const CPoint& p : points) {
      box.left = std::min(box.left, double(p.x)), box.right = std::max(box.right, double(p.x));
      box.top = std::min(box.top, double(p.y)), box.bottom = std::max(box.bottom, double(p.y));
    }
    return box;
  }
  bool Level(const std::vector<CPoint>& points) const {
    if (points.empty()) return false;
    for (const CPoint& p : points)
      if (p.y != points.front().y) return false;
    return points.front().y >= m_topY - 1 && points.front().y <= m_bottomY + 1;
  }
  Box Outlined(Box box) const {
    if (m_pen.style == kPenNull) return box;
    const double half = std::max(1, m_pen.width) / 2.0;
    return {box.left - half, box.top - half, box.right + half, box.bottom + half};
  }
  void Add(const Box& box) {
    if (box.right < box.left || box.bottom < box.top) return;
    const auto reach = [](double d) { return static_cast<int32_t>(std::ceil(d)); };
    if (m_row) {
      // Ink drawn at another staff's place, or joining this staff to one (a stem through a
      // chord on two staves, a beam between them), is no reach of this staff's.
      if (box.top < m_topY - kOwnReach || box.bottom > m_bottomY + kOwnReach) return;
      Mark(*m_row, box, reach(m_topY - box.top), reach(box.bottom - m_bottomY));
    } else if (m_first && m_last) {
      // The barlines run through the line's staves; what they draw over the first staff
      // (endings, bar numbers) or under the last belongs to those staves.
      if (box.bottom <= m_topY && box.top > m_topY - kOwnReach) Mark(*m_first, box, reach(m_topY - box.top), 0);
      else if (box.top >= m_bottomY && box.bottom < m_bottomY + kOwnReach)
        Mark(*m_last, box, 0, reach(box.bottom - m_bottomY));
    }
  }
  void Mark(RowInk& ink, const Box& box, int32_t above, int32_t below) const {
    if (above <= 0 && below <= 0) return;
    const auto column = [this](double x) {
      return static_cast<long long>(std::floor((x - m_pageLeft) / (RowInk::kColumn * kZoom / 100.0)));
    };
    const long long count = static_cast<long long>(ink.above.size());
    const long long from = std::clamp(column(box.left), 0LL, count - 1);
    const long long to = std::clamp(column(box.right), 0LL, count - 1);
    for (long long c = from; c <= to; ++c) {
      if (above > 0) ink.above[size_t(c)] = std::max(ink.above[size_t(c)], above);
      if (below > 0) ink.below[size_t(c)] = std::max(ink.below[size_t(c)], below);
    }
  }

  PenSpec m_pen;
  BrushSpec m_brush;
  RowInk* m_row = nullptr;
  RowInk* m_first = nullptr;
  RowInk* m_last = nullptr;
  int32_t m_topY = 0, m_bottomY = 0, m_pageLeft = 0;
  bool m_skipStaffLines = false;
};

// The document setting that draws rehearsal marks as letters, as printing reads it.
constexpr uint32_t kSettingRehearsalMarks = 8224;

bool RehearsalLetters(const CScore* score) {
  IPropertiesOwner* settings = score ? score->GetProperties() : nullptr;
  const CPropertySet* set = settings ? settings->GetPreferenceSet() : nullptr;
  return set && set->FindItem(kSettingRehearsalMarks) && settings->GetPrefInt(kSettingRehearsalMarks) == 1;
}

}  // namespace

std::vector<std::vector<RowInk>> MeasurePartInk(CPart& part) {
  std::vector<std::vector<RowInk>> lines;
  // The fonts (music and text) are read through the window system's font database.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !CMusicFont::Shared().IsValid()) return lines;
  const CScore* score = part.GetScore();
  // Every staff far from the next while measured; their own distances back afterwards.
  std::vector<std::pair<CStaffLayout*, std::pair<int32_t, int32_t>>> kept;
  for (int32_t p = 0; p < part.GetPageCount(); ++p)
    if (const CPageLayout* page = part.GetPage(p))
      for (int32_t l = 0; l < page->GetLineCount(); ++l)
        if (CSystemLayout* line = page->GetLine(l))
          for (int32_t r = 0; r < line->GetRowCount(); ++r) {
            CStaffLayout* row = line->GetRow(r);
            kept.push_back({row, {row->GetTopDistance(), row->GetBottomDistance()}});
            row->SetTopDistance(kFar);
            row->SetBottomDistance(kFar);
          }
  CScorePainter painter(score ? &score->GetTextStyles() : nullptr);
  painter.SetZoom(kZoom);
  painter.Reset(score ? score->GetViewMode() : 0);
  // All pages, as printing registers them: the typical staff space of the whole part sets
  // the size of its texts.
  for (int32_t p = 0; p < part.GetPageCount(); ++p)
    if (CPageLayout* page = part.GetPage(p)) page->AddMetrics(painter);
  painter.ComputeAverageStaffSpace();
  CInkSurface surface;
  painter.AttachDC(&surface, false, true);
  painter.SetRehearsalLetters(RehearsalLetters(score));
  for (int32_t p = 0; p < part.GetPageCount(); ++p) {
    CPageLayout* page = part.GetPage(p);
    if (!page || !painter.SelectPage(page)) continue;
    const CRect rect = painter.GetPageRect(p);
    surface.SetPageLeft(rect.left);
    const size_t columns = size_t(std::max<int64_t>(1, int64_t(page->GetPageWidth()) / RowInk::kColumn + 1));
    for (int32_t l = 0; l < page->GetLineCount(); ++l) {
      CSystemLayout* line = page->GetLine(l);
      std::vector<RowInk>& rows = lines.emplace_back();
      if (!line) continue;
      rows.resize(size_t(line->GetRowCount()));
      int32_t firstTop = 0, lastBottom = 0;
      for (int32_t r = 0; r < line->GetRowCount(); ++r) {
        CStaffLayout* row = line->GetRow(r);
        RowInk& ink = rows[size_t(r)];
        ink.above.assign(columns, 0);
        ink.below.assign(columns, 0);
        painter.SelectStaff(row);
        painter.LoadStaffOrigin();
        const int32_t top = painter.TopLineY(), bottom = painter.BottomLineY();
        if (r == 0) firstTop = top;
        lastBottom = bottom;
        // The staff with its ledger lines (the staff lines themselves are no reach), then
        // every symbol the row draws, then the links between its syllables.
        surface.MeasureRow(&ink, top, bottom, true);
        row->Draw(painter, nullptr, nullptr);
        surface.MeasureRow(&ink, top, bottom, false);
        painter.SelectStaff(row);
        painter.LoadStaffOrigin();
        row->DrawHitItems(painter, nullptr, nullptr);
        row->DrawLyricLinks(painter);
      }
      if (!rows.empty()) {
        surface.MeasureBarlines(&rows.front(), firstTop, &rows.back(), lastBottom);
        line->GetRow(line->GetRowCount() - 1)->DrawBarlineItems(painter, nullptr);
      }
    }
  }
  painter.DetachDC();
  for (const auto& [row, distances] : kept) {
    row->SetTopDistance(distances.first);
    row->SetBottomDistance(distances.second);
  }
  return lines;
}

}  // namespace cant::render
