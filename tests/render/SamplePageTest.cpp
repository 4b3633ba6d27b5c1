// The sample piano page: its call list against the reviewed golden file, PNGs at three
// zooms for people to look at, and the page through the PDF writer rasterised by poppler.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include "render/NoteEntryGhost.h"
#include "render/QtDrawSurface.h"
#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "render/SamplePage.h"

namespace cant::render {
namespace {

using Op = RecordedCall::Op;

using test::Serialise;

std::string GoldenPath() { return std::string(CANT_RENDER_SOURCE_DIR) + "/golden/sample_page.calls"; }

TEST(SamplePage, CallListMatchesTheReviewedGolden) {
  CScorePainter p(&test::SampleTextStyles());
  CRecordingSurface rec;
  test::DrawSamplePage(p, &rec, 1.0);
  const std::string calls = Serialise(rec);
  cant::render::test::ExpectCallsMatchGolden(calls, GoldenPath(), "sample_page.calls", "the sample page");
  if (HasFatalFailure() || IsSkipped()) return;
  // Every object bracket was closed.
  EXPECT_EQ(p.PenDepth(), 0u);
  EXPECT_EQ(p.BrushDepth(), 0u);
  EXPECT_EQ(p.TextColourDepth(), 0u);
}

QImage RenderImage(double zoom, bool monochrome = false, bool printing = false) {
  const QSize size = test::SamplePageSize(zoom);
  QImage img = test::WhiteImage(size.width(), size.height());
  CScorePainter p(&test::SampleTextStyles());
  QPainter qp(&img);
  {
    CQtDrawSurface surface(&qp);
    EXPECT_TRUE(surface.IsRasterDevice());
    test::DrawSamplePage(p, &surface, zoom, monochrome, printing);
  }
  qp.end();
  return img;
}

TEST(SamplePage, PngsAtThreeZooms) {
  for (int percent : {50, 100, 400}) {
    const QImage img = RenderImage(test::ZoomForDpi(96, percent));
    const std::string path = std::string(CANT_RENDER_ARTEFACT_DIR) + "/sample_page_" + std::to_string(percent) + ".png";
    EXPECT_TRUE(img.save(QString::fromStdString(path))) << path;
    EXPECT_FALSE(test::FindInk(img).empty);
  }
}

// Rows whose dark pixels span most of the staff width: the staff lines.
std::vector<int> StaffLineRows(const QImage& img, int x0, int x1) {
  std::vector<int> rows;
  // The page's own border rows are not staff lines.
  for (int y = 8; y < img.height() * 9 / 10; ++y) {
    int dark = 0;
    for (int x = x0; x < x1; ++x) dark += qGray(img.pixel(x, y)) < 128;
    if (dark > (x1 - x0) * 9 / 10) rows.push_back(y);
  }
  // One row per line: the first of each run.
  std::vector<int> lines;
  for (size_t i = 0; i < rows.size(); ++i)
    if (i == 0 || rows[i] != rows[i - 1] + 1) lines.push_back(rows[i]);
  return lines;
}

// The first page of a PDF file at 300 dpi (poppler); null when it cannot be read.
QImage Rasterise(const std::string& pdfPath) {
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdfPath));
  if (!doc) return {};
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  if (!page) return {};
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  const poppler::image raster = renderer.render_page(page.get(), 300, 300);
  if (!raster.is_valid()) return {};
  const QImage view(reinterpret_cast<const uchar*>(raster.const_data()), raster.width(), raster.height(),
                    raster.bytes_per_row(), QImage::Format_ARGB32);
  return view.copy();
}

TEST(SamplePage, PdfMatchesTheRasterAt300Dpi) {
  const double zoom = test::ZoomForDpi(300);
  const std::string pdfPath = std::string(CANT_RENDER_ARTEFACT_DIR) + "/sample_page.pdf";
  {
    QPdfWriter writer(QString::fromStdString(pdfPath));
    writer.setResolution(300);
    const QSize size = test::SamplePageSize(zoom);
    writer.setPageSize(QPageSize(QSizeF(size.width() / 300.0 * 25.4, size.height() / 300.0 * 25.4), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter qp(&writer);
    CScorePainter p(&test::SampleTextStyles());
    {
      CQtDrawSurface surface(&qp);  // the PDF writer: not a raster device
      ASSERT_FALSE(surface.IsRasterDevice());
      test::DrawSamplePage(p, &surface, zoom, true, true);
      // XOR items on the printer leave nothing: a ghost and a drag frame.
      p.AttachDC(&surface, true, true);
      CNoteEntryGhost ghost(&p);
      ghost.Reset();
      ghost.Enable(true);
      ghost.SetCountdown(0, 0);
      ghost.SetPosition(0, 3000, 900, p.GetCurrentStaff());
      ghost.DrawFirst(0, p.GetCurrentStaff(), false);
      p.DrawDragFrame(CRect(100, 100, 600, 600), 4, 4, nullptr, 0, 0, nullptr, nullptr);
      p.DetachDC();
    }
    qp.end();
  }
  const QImage pdf = Rasterise(pdfPath);
  ASSERT_FALSE(pdf.isNull());
  pdf.save(QString::fromStdString(std::string(CANT_RENDER_ARTEFACT_DIR) + "/sample_page_pdf300.png"));
  const QImage img = RenderImage(zoom, true, true);

  // Staff lines of the first line's treble staff region, measured across the middle.
  const int x0 = img.width() / 3, x1 = img.width() * 2 / 3;
  const std::vector<int> a = StaffLineRows(img, x0, x1);
  const std::vector<int> b = StaffLineRows(pdf, x0, std::min(x1, pdf.width()));
  ASSERT_EQ(a.size(), 30u);  // three lines of two five-line staves
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_LE(std::abs(a[i] - b[i]), 1) << "staff line " << i;
  // Every object is black or grey (anti-aliased edges): nothing coloured, no XOR trace.
  int coloured = 0;
  for (int y = 0; y < pdf.height(); ++y)
    for (int x = 0; x < pdf.width(); ++x) {
      const QRgb c = pdf.pixel(x, y);
      const int spread = std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)});
      if (spread > 24) ++coloured;
    }
  // The page shadow is grey and the page white: no pixel has a hue.
  EXPECT_EQ(coloured, 0);
  // The ghost's spot on the page is as white as without it (the page's top-left margin).
  EXPECT_GT(qGray(pdf.pixel(350, 350)), 250);
}

TEST(SamplePage, PrintsThroughThePrinter) {
  const double zoom = test::ZoomForDpi(300);
  const std::string path = std::string(CANT_RENDER_ARTEFACT_DIR) + "/sample_page_printer.pdf";
  {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(path));
    printer.setResolution(300);
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QPageSize::Letter));
    QPainter qp(&printer);
    CScorePainter p(&test::SampleTextStyles());
    {
      CQtDrawSurface surface(&qp);
      ASSERT_FALSE(surface.IsRasterDevice());
      test::DrawSamplePage(p, &surface, zoom, false, true);
    }
    qp.end();
  }
  const QImage page = Rasterise(path);
  ASSERT_FALSE(page.isNull());
  const std::vector<int> lines = StaffLineRows(page, page.width() / 3, page.width() * 2 / 3);
  EXPECT_EQ(lines.size(), 30u);
}

}  // namespace
}  // namespace cant::render
