#include "view/print/ScorePrint.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QRegion>
#include <algorithm>

#include "base/Geometry.h"
#include "base/PropertiesOwner.h"
#include "image/doc/ImageView.h"
#include "render/LayoutDrawHost.h"
#include "render/PageLayout.h"
#include "render/QtDrawSurface.h"
#include "render/ScorePainter.h"
#include "score/tree/Score.h"
#include "view/ScorePass.h"
#include "view/commands/CommandSettings.h"

namespace cant::view {

namespace {

// Document pixels per inch at zoom 1: 9144 score units make an inch and a pixel is
// units * zoom / 100.
constexpr double kPixelsPerInchAtZoom1 = 91.44;
constexpr double kUnitsPerInch = 9144.0;
constexpr UINT kPrefPrintColours = 1539;
constexpr UINT kSettingRehearsalMarks = 8224;
constexpr UINT kSettingVoiceColours = 160;

// Output has no current page, line or row and no editing marks.
class CPrintHost : public cant::render::ILayoutDrawHost {
 public:
  explicit CPrintHost(bool colours) : m_colours(colours) {}
  bool IsDrawingForOutput() const override { return true; }
  bool PrintsColours() const override { return m_colours; }
  bool IsRowActive(const CStaffLayout*) const override { return true; }
  const CPageLayout* GetCurrentPage() const override { return nullptr; }
  const CSystemLayout* GetCurrentLine() const override { return nullptr; }
  const CStaffLayout* GetCurrentRow() const override { return nullptr; }

 private:
  bool m_colours;
};

// The painter's surface kept inside one page: the sheet outline and shadow that frame a
// page on the screen, and whatever strays past the page's edge, stay off the paper. The
// painter's own clips (ossia strips) are taken inside the page.
class CPageSurface : public cant::render::CQtDrawSurface {
 public:
  // `edge`: the band along the page's sides that the outline takes (its right and bottom
  // sides lie two pixels in), kept wide enough that no viewer's hairline shows it.
  CPageSurface(QPainter* painter, const CRect& page, int edge)
      : CQtDrawSurface(painter, false), m_painter(painter),
        m_page(page.left + edge, page.top + edge, page.Width() - 2 * edge, page.Height() - 2 * edge) {
    SetClip({}, false);
  }
  void SetClip(const std::vector<CRect>& rects, bool enabled) override {
    QRegion region;
    if (enabled)
      for (const CRect& r : rects) region += QRect(r.left, r.top, r.Width(), r.Height());
    m_painter->setClipRegion(enabled ? region.intersected(m_page) : QRegion(m_page));
  }

 private:
  QPainter* m_painter;
  QRect m_page;
};

}  // namespace

int ScorePrintPageCount(CScore* score) { return score ? static_cast<int>(score->GetPages().size()) : 0; }

void MatchPrinterPage(CScore* score, QPrinter& printer) {
  if (ScorePrintPageCount(score) == 0) return;
  const CPageLayout* first = score->GetPages().front();
  if (!first || first->GetPageWidth() <= 0 || first->GetPageHeight() <= 0) return;
  const double width = first->GetPageWidth() / kUnitsPerInch, height = first->GetPageHeight() / kUnitsPerInch;
  // A size within a point or two of a standard one takes its name (Letter, A4, Legal).
  printer.setPageSize(QPageSize(QSizeF(std::min(width, height), std::max(width, height)), QPageSize::Inch, QString(),
                                QPageSize::FuzzyMatch));
  printer.setPageOrientation(width > height ? QPageLayout::Landscape : QPageLayout::Portrait);
}

bool PrintScorePages(CScore* score, QPrinter& printer, int from, int to) {
  const int count = ScorePrintPageCount(score);
  from = std::max(1, from);
  to = std::min(count, to);
  if (from > to) return false;
  // A painter of its own lays the pages out at the printer's resolution, so that nothing of
  // the window's zoom, current page or selection reaches the paper.
  cant::render::CScorePainter painter(&score->GetTextStyles());
  painter.SetZoom(std::max(1, printer.resolution()) / kPixelsPerInchAtZoom1);
  painter.Reset(score->GetViewMode());
  RegisterScorePages(painter, score->GetPages());
  const bool colours = AppPrefBool(kPrefPrintColours, false);
  const CPrintHost host(colours);
  const bool rehearsalLetters = DocumentSetting(score, kSettingRehearsalMarks, 0) == 1;
  IPropertiesOwner* app = cant::GetAppProperties();
  const bool voiceColours = app && (app->GetDword(kSettingVoiceColours) & 3) != 0;
  QPainter p;
  if (!p.begin(&printer)) return false;
  const QRect area = p.viewport();
  // A millimetre: viewers that round a clip out to whole pixels show nothing of it either.
  const int edge = std::max(3, printer.resolution() / 25);
  for (int n = from; n <= to; ++n) {
    if (n != from) printer.newPage();
    const CRect page = painter.GetPageRect(n - 1);
    const QRect fit = CImageView::FitPageRect(page.Width(), page.Height(), area.width(), area.height());
    if (fit.isEmpty()) continue;
    p.save();
    p.translate(fit.left(), fit.top());
    p.scale(static_cast<double>(fit.width()) / page.Width(), static_cast<double>(fit.height()) / page.Height());
    p.translate(-page.left, -page.top);
    CPageSurface surface(&p, page, edge);
    painter.AttachDC(&surface, !colours, true);
    painter.SetRehearsalLetters(rehearsalLetters);
    painter.SetVoiceColouring(voiceColours);
    DrawScorePage(painter, score->GetPages()[static_cast<size_t>(n - 1)], host, page);
    painter.DetachDC();
    p.restore();
  }
  return p.end();
}

}  // namespace cant::view
