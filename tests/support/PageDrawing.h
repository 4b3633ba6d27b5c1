#pragma once
// Draws page n of a laid-out builder score (LayoutBuilder.h) through the score painter: the
// pages and staff rows are registered the way the edit engine registers them before a
// drawing pass, then the page frame, the staff lines of every measure, the lines' first and
// closing bar lines and the bar lines between columns are drawn. Onto any surface (the
// recording surface in tests) or into a QImage at a zoom.
#include <QImage>
#include <QPainter>
#include <vector>

#include "render/QtDrawSurface.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "score/tree/Measure.h"
#include "support/LayoutBuilder.h"

namespace layout_test {

// Registers every page of the list with its lines' rows (Reset mode 0: pages side by side).
inline void RegisterPages(cant::render::CScorePainter& painter, const PageList& pages, double zoom) {
  painter.SetZoom(zoom);
  painter.Reset(0);
  for (const auto& page : pages) {
    const CPageTemplate& t = page->GetTemplate();
    painter.AddPage(page.get(), t.width, t.height, t.leftMargin, t.topMargin, t.rightMargin, t.bottomMargin,
                    page->GetTitleHeight(), page->GetComposerHeight(), false);
    int32_t cursor = t.topMargin + page->GetTitleHeight() + page->GetComposerHeight();
    for (int32_t l = 0; l < page->GetLineCount(); ++l) {
      CSystemLayout* line = page->GetLine(l);
      const int32_t rows = line->GetRowCount();
      for (int32_t r = 0; r < rows; ++r) {
        CStaffLayout* row = line->GetRow(r);
        const int32_t top = line->GetStaffRowY(row);
        const int32_t height = row->GetStaffHeight();
        painter.AddLineMetrics(row->GetStaffIndex(), row, line->GetLeftIndent(), top - cursor, row->GetLineDistance(),
                               row->GetBottomDistance(), rows, r > 0, r + 1 < rows, r == 0, r + 1 == rows,
                               row->IsOssia(), {}, row->GetTopPosition(), row->GetBottomPosition());
        cursor = top + height + row->GetBottomDistance();
      }
    }
  }
  painter.ComputeAverageStaffSpace();
}

// Draws page n on a bound surface (pages registered).
inline void DrawRegisteredPage(cant::render::CScorePainter& painter, const PageList& pages, size_t n) {
  if (n >= pages.size()) return;
  const CPageLayout& page = *pages[n];
  painter.DrawPageFrame(&page, false);
  for (int32_t l = 0; l < page.GetLineCount(); ++l) {
    CSystemLayout* line = page.GetLine(l);
    if (line->GetRowCount() == 0) continue;
    painter.BeginObject(0x08, -1, 0);
    if (line->GetRowCount() > 1) painter.DrawBrace(line->GetFirstRow(), line->GetLastStaffEntry(), false);
    for (int32_t r = 0; r < line->GetRowCount(); ++r) {
      CStaffLayout* row = line->GetRow(r);
      painter.SelectStaff(row);
      painter.LoadStaffOrigin();
      int32_t x = 0;
      for (CMeasure* measure : row->GetMeasures()) {
        painter.PushOrigin(x);
        measure->Draw(painter, 0x08);
        painter.PopOrigin();
        x += measure->GetSystem()->GetDisplayWidth();
      }
    }
    // Bar lines through the line's first row.
    painter.SelectStaff(line->GetFirstRow());
    painter.LoadStaffOrigin();
    painter.DrawBarline(1, true, false);
    int32_t x = 0;
    const auto& columns = line->GetColumns();
    for (size_t c = 0; c < columns.size(); ++c) {
      x += columns[c].column->GetDisplayWidth();
      painter.PushOrigin(x);
      const bool end = c + 1 == columns.size();
      painter.DrawBarline(end && page.IsLastLine(line) && n + 1 == pages.size() ? 3 : 1, false, end);
      painter.PopOrigin();
    }
    painter.EndObject(1);
  }
}

// Registers the pages, binds the surface, draws page n and unbinds.
inline void DrawPage(cant::render::CScorePainter& painter, cant::render::IDrawSurface* surface, const PageList& pages,
                     size_t n, double zoom) {
  RegisterPages(painter, pages, zoom);
  painter.AttachDC(surface, false, false);
  DrawRegisteredPage(painter, pages, n);
  painter.DetachDC();
}

// Page n into a white image of the page's device size (its frame and shadow included).
inline QImage DrawPageImage(const PageList& pages, size_t n, double zoom) {
  cant::render::CScorePainter painter;
  RegisterPages(painter, pages, zoom);
  const CRect rect = painter.GetPageRectWithGap(static_cast<int>(n));
  QImage image(std::max(1, rect.Width()), std::max(1, rect.Height()), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter qp(&image);
  qp.translate(-rect.left, -rect.top);
  {
    cant::render::CQtDrawSurface surface(&qp);
    painter.AttachDC(&surface, false, false);
    DrawRegisteredPage(painter, pages, n);
    painter.DetachDC();
  }
  qp.end();
  return image;
}

}  // namespace layout_test
