#pragma once
// Draws page n of a laid-out builder score (LayoutBuilder.h) through the score painter the
// way the view's score pass does: every page registers itself and its lines' rows with the
// painter, then the page draws itself through its layout (frame, numbers and headers,
// brackets and braces, staves, symbols, barlines). Onto any surface (the recording surface
// in tests) or into a QImage at a zoom.
#include <QImage>
#include <QPainter>
#include <vector>

#include "render/LayoutDrawHost.h"
#include "render/PageLayout.h"
#include "render/QtDrawSurface.h"
#include "render/ScorePainter.h"
#include "support/LayoutBuilder.h"

namespace layout_test {

// Drawing as for output: no view, every row at full strength.
class PrintHost : public cant::render::ILayoutDrawHost {
 public:
  bool IsDrawingForOutput() const override { return true; }
  bool PrintsColours() const override { return true; }
  bool IsRowActive(const CStaffLayout*) const override { return true; }
  const CPageLayout* GetCurrentPage() const override { return nullptr; }
  const CSystemLayout* GetCurrentLine() const override { return nullptr; }
  const CStaffLayout* GetCurrentRow() const override { return nullptr; }
};

// Registers every page of the list with its lines' rows (Reset mode 0: pages side by side).
inline void RegisterPages(cant::render::CScorePainter& painter, const PageList& pages, double zoom) {
  painter.SetZoom(zoom);
  painter.Reset(0);
  for (const auto& page : pages) page->AddMetrics(painter);
  painter.ComputeAverageStaffSpace();
}

// Draws page n on a bound surface (pages registered).
inline void DrawRegisteredPage(cant::render::CScorePainter& painter, const PageList& pages, size_t n) {
  if (n >= pages.size()) return;
  const PrintHost host;
  pages[n]->Draw(painter, &host, nullptr);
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
