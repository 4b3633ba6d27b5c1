#include "image/PdfConvert.h"

#include <tiffio.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "image/ImageFile.h"
#include "image/ImageLib.h"

namespace cant {
namespace {

std::atomic<IPdfConvertUi*> g_ui{nullptr};

// Written into the first page's ImageDescription; its presence tells a converted file from a
// TIFF the user keeps beside the PDF.
constexpr const char* kConversionMark = "Cantorelle PDF conversion of ";

// Failure codes of the converter.
enum : int {
  kPdfOk = 0,
  kPdfCannotOpen = 1,
  kPdfNoPages = 2,
  kPdfBadArguments = 3,
  kPdfPageTooLarge = 4,
  kPdfRenderFailed = 5,
  kPdfWriteFailed = 6,
};

void Silent(const std::string&, void*) {}

void SilencePoppler() {
  static const bool once = [] {
    poppler::set_debug_error_function(&Silent, nullptr);
    return true;
  }();
  (void)once;
}

}  // namespace

void SetPdfConvertUi(IPdfConvertUi* ui) { g_ui.store(ui); }
IPdfConvertUi* GetPdfConvertUi() { return g_ui.load(); }

bool FileCanBeOpened(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly);
}

bool IsPdfConversionOutput(const std::string& path) {
  TiffFile* file = TiffFileOpenRead(path.c_str());
  if (!file) return false;
  const char* description = nullptr;
  bool ours = TIFFGetField(TiffGetHandle(file), TIFFTAG_IMAGEDESCRIPTION, &description) && description &&
              std::strncmp(description, kConversionMark, std::strlen(kConversionMark)) == 0;
  TiffFileClose(file);
  return ours;
}

int PdfToImageConverter(const std::string& pdfPath, const std::string& tiffPath, int xDpi, int yDpi, int bits,
                        int compression) {
  if (xDpi < 1 || yDpi < 1 || xDpi > 2400 || yDpi > 2400 || bits != 8) return kPdfBadArguments;
  SilencePoppler();
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(pdfPath));
  if (!doc || doc->is_locked()) return kPdfCannotOpen;
  const int pages = doc->pages();
  if (pages < 1) return kPdfNoPages;

  TiffFile* out = TiffFileCreate(tiffPath.c_str());
  if (!out) return kPdfWriteFailed;
  int rc = kPdfOk;
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_gray8);
  renderer.set_paper_color(0xFFFFFFFF);
  const std::string mark = kConversionMark + QFileInfo(QString::fromStdString(pdfPath)).fileName().toStdString();
  for (int i = 0; i < pages && rc == kPdfOk; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) {
      rc = kPdfRenderFailed;
      break;
    }
    // Refuse pages whose pixels would exceed the image limits before poppler allocates them.
    poppler::rectf box = page->page_rect(poppler::media_box);
    const bool sideways = page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape;
    const double wPts = sideways ? box.height() : box.width(), hPts = sideways ? box.width() : box.height();
    const double wPx = std::ceil(wPts / 72.0 * xDpi), hPx = std::ceil(hPts / 72.0 * yDpi);
    if (!(wPx >= 1 && hPx >= 1 && wPx <= kImageMaxDimension && hPx <= kImageMaxDimension) ||
        !ImageSizeAcceptable(static_cast<int64_t>(wPx), static_cast<int64_t>(hPx), 8)) {
      rc = kPdfPageTooLarge;
      break;
    }
    poppler::image img = renderer.render_page(page.get(), xDpi, yDpi);
    if (!img.is_valid() || img.format() != poppler::image::format_gray8 || img.width() < 1 || img.height() < 1) {
      rc = kPdfRenderFailed;
      break;
    }
    ImageBuffer grey{};
    if (ImageAllocate(&grey, img.height(), img.width(), kImageGrey) != 0) {
      rc = kPdfRenderFailed;
      break;
    }
    const char* data = img.const_data();
    for (int y = 0; y < img.height(); ++y) {
      uint8_t* row = ImageGetRow(&grey, y);
      std::memcpy(row, data + static_cast<size_t>(y) * static_cast<size_t>(img.bytes_per_row()), static_cast<size_t>(img.width()));
      std::memset(row + img.width(), 0, static_cast<size_t>(grey.stride - img.width()));
    }
    ImageSetXDpi(&grey, xDpi);
    ImageSetYDpi(&grey, yDpi);
    if (i == 0) TIFFSetField(TiffGetHandle(out), TIFFTAG_IMAGEDESCRIPTION, mark.c_str());
    if (TiffWritePage(out, &grey, compression) != 0) rc = kPdfWriteFailed;
    ImageFreeData(&grey);
  }
  if (rc != kPdfOk) {
    TiffFileAbandon(out);
    return rc;
  }
  return TiffFileClose(out) == 0 ? kPdfOk : kPdfWriteFailed;
}

bool ConvertPdfToTiff(const std::string& pdfPath, const std::string& tiffPath) {
  return ConvertPdfToTiff(pdfPath, tiffPath, GetPdfConvertUi());
}

bool ConvertPdfToTiff(const std::string& pdfPath, const std::string& tiffPath, IPdfConvertUi* ui) {
  if (FileCanBeOpened(tiffPath)) {
    CPdfToTiffFileExistDlg ask;
    ask.existingPath = tiffPath;
    if (!ui || !ui->AskExistingTiff(ask)) return false;
    if (ask.reuseChoice == CPdfToTiffFileExistDlg::kUseExisting) return true;
    // Only a file this conversion wrote may go; anything else at that path is the user's.
    if (!IsPdfConversionOutput(tiffPath) || !QFile::remove(QString::fromStdString(tiffPath))) {
      ui->ShowError(kStrPdfConversionFailed);
      return false;
    }
  }
  CPDFtoTIFFDlg progress;
  progress.pdfPath = pdfPath;
  progress.tiffPath = tiffPath;
  if (ui) ui->BeginProgress(progress);
  // The arguments of the conversion: 350 x 350 dpi, 8-bit grey, LZW.
  const int rc = PdfToImageConverter(pdfPath, tiffPath, 350, 350, 8, COMPRESSION_LZW);
  if (ui) ui->EndProgress();
  if (rc != 0) {
    if (ui) ui->ShowError(kStrPdfConversionFailed);
    return false;
  }
  return true;
}

}  // namespace cant
