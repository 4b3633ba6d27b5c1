// The image window's costs the user waits for: opening a 20-page PDF of engraved pages
// (conversion, TIFF read, first paint, peak memory), opening a 20-page 300-dpi Group 4 TIFF,
// one zoom step at every zoom, a page change and one brush commit on an A4 page.
#include <benchmark/benchmark.h>
#include "BuildPaths.h"
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/framework/MessageBox.h"
#include "image/ImageFile.h"
#include "image/ImageQt.h"
#include "image/PdfConvert.h"
#include "image/doc/ImageDoc.h"
#include "image/doc/ImageView.h"

namespace fs = std::filesystem;
using namespace cant;

namespace {

QTemporaryDir* g_dir = nullptr;

// An engraved A4 page: a corpus page when the corpus is there, else drawn staves.
QImage EngravedPage(int i) {
  static std::vector<QImage> corpus = [] {
    std::vector<QImage> pages;
    const fs::path dir = fs::path(CANTORELLE_CORPUS_PAGES_DIR) / "pages";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
      if (e.path().extension() == ".tif") {
        uint16_t kind = 0;
        if (ImageSet* set = ImageSetLoad(e.path().c_str(), &kind)) {
          pages.push_back(ImageToQImage(ImageSetGetPage(set, 0)).convertToFormat(QImage::Format_Grayscale8));
          ImageSetFree(set);
        }
      }
    return pages;
  }();
  if (!corpus.empty()) return corpus[static_cast<size_t>(i) % corpus.size()];
  QImage img(2480, 3508, QImage::Format_Grayscale8);
  img.fill(255);
  QPainter p(&img);
  for (int s = 0; s < 12; ++s)
    for (int l = 0; l < 5; ++l) p.fillRect(200, 300 + s * 260 + l * 25, 2080, 3, Qt::black);
  return img;
}

std::string MakePdf(int pages) {
  const std::string path = (fs::path(g_dir->path().toStdString()) / ("engraved" + std::to_string(pages) + ".pdf")).string();
  if (fs::exists(path)) return path;
  QPdfWriter writer(QString::fromStdString(path));
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setResolution(300);
  QPainter painter(&writer);
  for (int i = 0; i < pages; ++i) {
    if (i) writer.newPage();
    painter.drawImage(QRect(0, 0, 2480, 3508), EngravedPage(i));
  }
  return path;
}

std::string MakeTiff(int pages) {
  const std::string path = (fs::path(g_dir->path().toStdString()) / ("pages" + std::to_string(pages) + ".tif")).string();
  if (fs::exists(path)) return path;
  std::vector<ImageBuffer*> list;
  for (int i = 0; i < pages; ++i) list.push_back(QImageToPage(EngravedPage(i), true));
  ImageSaveArray(path.c_str(), list.data(), pages, kSaveTiffG4);
  for (ImageBuffer* p : list) ImageFree(p);
  return path;
}

double PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024.0;
}

struct Window {
  CImageDoc doc;
  CImageView* view = new CImageView();
  explicit Window(const std::string& path) {
    view->resize(1200, 900);
    doc.AddView(view);
    if (!path.empty()) doc.OnOpenDocument(path);
  }
  ~Window() {
    doc.RemoveView(view);
    delete view;
  }
};

void BM_PdfConversion(benchmark::State& state) {
  const std::string pdf = MakePdf(20);
  const std::string tif = pdf + ".tif";
  for (auto _ : state) {
    fs::remove(tif);
    benchmark::DoNotOptimize(PdfToImageConverter(pdf, tif, 350, 350, 8, 5));
  }
  state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_PdfConversion)->Unit(benchmark::kMillisecond)->Iterations(1);

std::string ConvertedPdf() {
  const std::string pdf = MakePdf(20);
  const std::string tif = pdf + ".tif";
  if (!fs::exists(tif)) PdfToImageConverter(pdf, tif, 350, 350, 8, 5);
  return tif;
}

// The 4-page A4 PDF at 350 dpi: how long until the first page is on screen (the open returns
// with page 1 while the rest converts), and the whole conversion with 1 and with the default
// number of rendering threads, beside poppler's command-line renderer on the same file.
void BM_Pdf4FirstPageOnScreen(benchmark::State& state) {
  const std::string pdf = MakePdf(4);
  const std::string tif = pdf.substr(0, pdf.size() - 4) + ".tif";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(tif);
    state.ResumeTiming();
    Window w(pdf);
    w.view->OnInitialUpdate();
    benchmark::DoNotOptimize(w.view->GrabClient());
    state.PauseTiming();
    if (w.doc.GetPageCount() < 1) state.SkipWithError("the PDF did not open");
    w.doc.FinishConversion();
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_Pdf4FirstPageOnScreen)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Pdf4WholeDocument(benchmark::State& state) {
  const std::string pdf = MakePdf(4);
  const std::string tif = pdf + ".whole.tif";
  PdfConversionJob::Options options;
  options.renderThreads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(tif);
    state.ResumeTiming();
    PdfConversionJob job(pdf, tif, options);
    job.Start();
    if (job.Wait() != kPdfOk) state.SkipWithError("conversion failed");
  }
  state.SetLabel(state.range(0) ? std::to_string(state.range(0)) + " rendering thread(s)" : "default threads");
  state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_Pdf4WholeDocument)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Pdf4Pdftoppm(benchmark::State& state) {
  const std::string pdf = MakePdf(4);
  const std::string out = pdf + ".ppm";
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) {
    state.SkipWithError("pdftoppm is not installed");
    return;
  }
  const std::string command = "pdftoppm -r 350 -mono '" + pdf + "' '" + out + "'";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
  state.SetLabel("pdftoppm -r 350 -mono");
}
BENCHMARK(BM_Pdf4Pdftoppm)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The converted file read by the image library alone.
void BM_PdfTiffRead(benchmark::State& state) {
  const std::string tif = ConvertedPdf();
  for (auto _ : state) {
    uint16_t kind = 0;
    ImageSet* set = ImageSetLoad(tif.c_str(), &kind);
    benchmark::DoNotOptimize(set);
    ImageSetFree(set);
  }
  state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_PdfTiffRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// The document's open of the converted file (the read and the pages taken over).
void BM_PdfTiffDocumentOpen(benchmark::State& state) {
  const std::string tif = ConvertedPdf();
  for (auto _ : state) {
    CImageDoc doc;
    benchmark::DoNotOptimize(doc.OnOpenDocument(tif));
  }
  state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_PdfTiffDocumentOpen)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first paint of page 1 of the converted file (render at 33 % and paint the window).
void BM_PdfFirstPaint(benchmark::State& state) {
  Window w(ConvertedPdf());
  for (auto _ : state) {
    w.view->OnInitialUpdate();
    benchmark::DoNotOptimize(w.view->GrabClient());
  }
  state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_PdfFirstPaint)->Unit(benchmark::kMillisecond);

void BM_OpenTiff20(benchmark::State& state) {
  const std::string tif = MakeTiff(20);
  for (auto _ : state) {
    Window w("");
    w.doc.OnOpenDocument(tif);
    w.view->OnInitialUpdate();
    benchmark::DoNotOptimize(w.view->GrabClient());
  }
  state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_OpenTiff20)->Unit(benchmark::kMillisecond);

// One zoom command to the step given (from the step below, or from step 1 for step 0),
// including the repaint of the window.
void BM_ZoomStep(benchmark::State& state) {
  const bool grey = state.range(1) != 0;
  Window w(grey ? (MakePdf(20) + ".tif") : MakeTiff(20));
  if (grey && w.doc.GetPageCount() == 0) {
    state.SkipWithError("no grey pages");
    return;
  }
  w.view->OnInitialUpdate();
  const int step = static_cast<int>(state.range(0));
  const int from = step == 0 ? 1 : step - 1;
  for (auto _ : state) {
    state.PauseTiming();
    w.view->OnCmdMsg(imgcmd::kZoomFirst + static_cast<UINT>(from));
    state.ResumeTiming();
    w.view->OnCmdMsg(imgcmd::kZoomFirst + static_cast<UINT>(step));
    benchmark::DoNotOptimize(w.view->GrabClient());
  }
  state.SetLabel(std::to_string(CImageView::kZoomPercents[step]) + "%" + (grey ? " grey" : " 1-bit"));
}
BENCHMARK(BM_ZoomStep)->ArgsProduct({benchmark::CreateDenseRange(0, 11, 1), {0, 1}})->Unit(benchmark::kMillisecond);

void BM_PageChange(benchmark::State& state) {
  Window w(MakeTiff(20));
  w.view->OnInitialUpdate();
  w.view->OnCmdMsg(imgcmd::kZoomFirst + static_cast<UINT>(state.range(0)));
  bool forward = true;
  for (auto _ : state) {
    if (forward) w.doc.OnNextPage(); else w.doc.OnPrevPage();
    forward = !forward;
    benchmark::DoNotOptimize(w.view->GrabClient());
  }
  state.SetLabel(std::to_string(CImageView::kZoomPercents[state.range(0)]) + "%");
}
BENCHMARK(BM_PageChange)->Arg(7)->Arg(9)->Arg(11)->Unit(benchmark::kMillisecond);

// A brush stroke of 200 points across the page, committed at 100 %.
void BM_BrushCommit(benchmark::State& state) {
  Window w(MakeTiff(20));
  w.view->OnInitialUpdate();
  w.view->OnCmdMsg(imgcmd::kZoomFirst + 9);
  w.doc.SelectTool(kToolBrush);
  w.doc.OnCmdMsg(imgcmd::kLineWidthFirst + 6);  // 10 pixels
  for (auto _ : state) {
    state.PauseTiming();
    w.view->strokePoints.clear();
    for (int i = 0; i < 200; ++i) w.view->strokePoints.emplace_back(200 + i * 10, 1500 + (i % 20) * 30);
    state.ResumeTiming();
    w.doc.SaveUndo();
    w.view->CommitDrawing();
  }
}
BENCHMARK(BM_BrushCommit)->Unit(benchmark::kMillisecond);

// A PDF of blank A4 pages (10,000 of them make about 1 MB): every page still costs a full
// rendering at 350 dpi. The image window and the two dialogs that take PDF files convert the
// first pages only; converting every page, as they all did once, is measured on a few hundred
// pages (its time grows with the pages).
std::string MakeBlankPdf(int pages) {
  const std::string path = (fs::path(g_dir->path().toStdString()) / ("blank" + std::to_string(pages) + ".pdf")).string();
  if (fs::exists(path)) return path;
  // Written out directly: Qt's PDF writer takes minutes over ten thousand pages. Object 1 is
  // the catalogue, 2 the page tree, 3 the one empty content stream, 4 on the pages.
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  auto object = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(4 + i) + " 0 R ";
  object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  object("<< /Length 0 >>\nstream\n\nendstream");
  for (int i = 0; i < pages; ++i) object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 3 0 R >>");
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (size_t at : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly) || file.write(out.data(), static_cast<qint64>(out.size())) != static_cast<qint64>(out.size()))
    return {};
  return path;
}

void BM_BlankPdfImageWindow(benchmark::State& state) {
  const std::string pdf = MakeBlankPdf(static_cast<int>(state.range(0)));
  const std::string tif = pdf.substr(0, pdf.size() - 4) + ".tif";
  int pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(tif);
    state.ResumeTiming();
    Window w(pdf);
    w.doc.FinishConversion();
    pages = w.doc.GetPageCount();
  }
  state.counters["pages"] = pages;
  state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_BlankPdfImageWindow)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BlankPdfDialogs(benchmark::State& state) {
  const std::string pdf = MakeBlankPdf(static_cast<int>(state.range(0)));
  const std::string tif = pdf.substr(0, pdf.size() - 4) + ".tif";
  int pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(tif);
    state.ResumeTiming();
    if (!ConvertPdfToTiff(pdf, tif, nullptr)) state.SkipWithError("conversion failed");
    ImageFileCountPages(tif.c_str(), &pages);
  }
  state.counters["pages"] = pages;
  state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_BlankPdfDialogs)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BlankPdfEveryPage(benchmark::State& state) {
  const std::string pdf = MakeBlankPdf(static_cast<int>(state.range(0)));
  const std::string tif = pdf + ".every.tif";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(tif);
    state.ResumeTiming();
    if (PdfToImageConverter(pdf, tif, 350, 350, 8, 5) != kPdfOk) state.SkipWithError("conversion failed");
  }
  state.counters["pages"] = static_cast<double>(state.range(0));
  state.counters["peak_MB"] = PeakMb();
}
BENCHMARK(BM_BlankPdfEveryPage)->Arg(320)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  // No questions: the grey pages' offer to convert is answered with Cancel.
  fw::SetMessageBoxHook([](const fw::MessageBoxRequest&) { return fw::MessageBoxAnswer{}; });
  QTemporaryDir dir;
  g_dir = &dir;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
