#include "image/PdfConvert.h"

#include <tiffio.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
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

bool FitPdfPage(double widthPts, double heightPts, int* xDpi, int* yDpi) {
  if (!(widthPts > 0 && heightPts > 0) || *xDpi < 1 || *yDpi < 1) return false;
  const double w = widthPts / 72.0 * *xDpi, h = heightPts / 72.0 * *yDpi;
  double scale = std::min({1.0, kPdfMaxPageSide / std::ceil(w), kPdfMaxPageSide / std::ceil(h)});
  if (w * h * scale * scale > static_cast<double>(kPdfMaxPagePixels))
    scale = std::min(scale, std::sqrt(static_cast<double>(kPdfMaxPagePixels) / (w * h)));
  if (scale < 1.0) {
    *xDpi = static_cast<int>(std::floor(*xDpi * scale));
    *yDpi = static_cast<int>(std::floor(*yDpi * scale));
  }
  if (*xDpi < 1 || *yDpi < 1) return false;
  const int64_t wPx = static_cast<int64_t>(std::ceil(widthPts / 72.0 * *xDpi));
  const int64_t hPx = static_cast<int64_t>(std::ceil(heightPts / 72.0 * *yDpi));
  return wPx <= kPdfMaxPageSide && hPx <= kPdfMaxPageSide && ImageSizeAcceptable(wPx, hPx, 8);
}

int PdfToImageConverter(const std::string& pdfPath, const std::string& tiffPath, int xDpi, int yDpi, int bits,
                        int compression, PdfConversionReport* report) {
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
    // A page too large for the image limits is rendered at the highest resolution that fits,
    // worked out before poppler allocates anything.
    poppler::rectf box = page->page_rect(poppler::media_box);
    const bool sideways = page->orientation() == poppler::page::landscape || page->orientation() == poppler::page::seascape;
    const double wPts = sideways ? box.height() : box.width(), hPts = sideways ? box.width() : box.height();
    int pageXDpi = xDpi, pageYDpi = yDpi;
    if (!FitPdfPage(wPts, hPts, &pageXDpi, &pageYDpi)) {
      rc = kPdfPageTooLarge;
      break;
    }
    if (pageXDpi != xDpi || pageYDpi != yDpi) {
      if (report) {
        ++report->reducedPages;
        report->lowestDpi = report->lowestDpi ? std::min(report->lowestDpi, pageXDpi) : pageXDpi;
      }
    }
    poppler::image img = renderer.render_page(page.get(), pageXDpi, pageYDpi);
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
    ImageSetXDpi(&grey, pageXDpi);
    ImageSetYDpi(&grey, pageYDpi);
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

std::string PdfCacheFolder() {
  QString base = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
  if (base.isEmpty() || QDir::isRelativePath(base)) base = QDir::homePath() + "/.cache";
  return (base + "/Cantorelle").toStdString();
}

namespace {

// The cache file's name: the PDF's name, a key of its absolute path, and a key of its size
// and modification time, so that an edited PDF converts again and its older copy can be found.
struct CacheName {
  QString pathKey, stateKey;
};

QString Key(const QByteArray& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().left(12));
}

bool CacheNameOf(const std::string& pdfPath, CacheName& name, QString& baseName) {
  const QFileInfo info(QString::fromStdString(pdfPath));
  if (!info.isFile() || !info.isReadable()) return false;
  name.pathKey = Key(info.absoluteFilePath().toUtf8());
  name.stateKey = Key(QByteArray::number(info.size()) + ' ' +
                      QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
  baseName = info.completeBaseName();
  return true;
}

// Converted copies of the same PDF made before it changed.
void RemoveStaleCopies(const QString& folder, const CacheName& name, const QString& keep) {
  const QDir dir(folder);
  for (const QString& file : dir.entryList({"*-" + name.pathKey + "-*.tif"}, QDir::Files)) {
    const QString path = dir.filePath(file);
    if (path != keep && IsPdfConversionOutput(path.toStdString())) QFile::remove(path);
  }
}

// Tried rather than read from the permission bits, which do not tell about read-only mounts
// or a privileged user.
bool FolderWritable(const std::string& filePath) {
  QTemporaryFile probe(QFileInfo(QString::fromStdString(filePath)).absolutePath() + "/.cantorelle-probe-XXXXXX");
  return probe.open();
}

constexpr const char* kNoteForeignFile =
    "A file of that name beside the PDF was not made by a conversion; it is left as it is.";
constexpr const char* kNoteReadOnlyFolder = "The folder of the PDF cannot be written.";

// Converts into `target` with the notice shown; the converter's code.
int ConvertShowingProgress(const std::string& pdfPath, const std::string& target, const std::string& note,
                           IPdfConvertUi* ui) {
  CPDFtoTIFFDlg progress;
  progress.pdfPath = pdfPath;
  progress.tiffPath = target;
  progress.note = note;
  if (ui) ui->BeginProgress(progress);
  // The arguments of the conversion: 350 x 350 dpi, 8-bit grey, LZW.
  PdfConversionReport report;
  const int rc = PdfToImageConverter(pdfPath, target, 350, 350, 8, COMPRESSION_LZW, &report);
  if (ui) ui->EndProgress();
  if (rc == kPdfOk && report.reducedPages > 0 && ui) {
    const std::string name = QFileInfo(QString::fromStdString(pdfPath)).fileName().toStdString();
    ui->ShowNote((report.reducedPages == 1 ? "A page of " : std::to_string(report.reducedPages) + " pages of ") + name +
                 (report.reducedPages == 1 ? " is" : " are") + " too large to convert at 350 dpi; converted at " +
                 std::to_string(report.lowestDpi) + " dpi.");
  }
  return rc;
}

// The conversion into the cache, or the copy found there from an earlier one.
bool ConvertIntoCache(const std::string& pdfPath, const std::string& note, IPdfConvertUi* ui,
                      std::string* placedAt) {
  const std::string cached = PdfCacheTiffPath(pdfPath);
  if (cached.empty() || !QDir().mkpath(QString::fromStdString(PdfCacheFolder()))) {
    if (ui) ui->ShowError(kStrPdfConversionFailed);
    return false;
  }
  if (!IsPdfConversionOutput(cached)) {
    // The cache folder is ours: whatever else sits at that name is replaced.
    QFile::remove(QString::fromStdString(cached));
    if (ConvertShowingProgress(pdfPath, cached, note, ui) != kPdfOk) {
      if (ui) ui->ShowError(kStrPdfConversionFailed);
      return false;
    }
    CacheName name;
    QString baseName;
    if (CacheNameOf(pdfPath, name, baseName))
      RemoveStaleCopies(QString::fromStdString(PdfCacheFolder()), name, QString::fromStdString(cached));
  }
  *placedAt = cached;
  return true;
}

}  // namespace

std::string PdfCacheTiffPath(const std::string& pdfPath) {
  CacheName name;
  QString baseName;
  if (!CacheNameOf(pdfPath, name, baseName)) return {};
  return PdfCacheFolder() + "/" + (baseName + "-" + name.pathKey + "-" + name.stateKey + ".tif").toStdString();
}

bool ConvertPdfToTiff(const std::string& pdfPath, const std::string& tiffPath) {
  return ConvertPdfToTiff(pdfPath, tiffPath, GetPdfConvertUi());
}

bool ConvertPdfToTiff(const std::string& pdfPath, const std::string& tiffPath, IPdfConvertUi* ui) {
  return ConvertPdfToTiff(pdfPath, tiffPath, ui, nullptr);
}

bool ConvertPdfToTiff(const std::string& pdfPath, const std::string& tiffPath, IPdfConvertUi* ui,
                      std::string* placedAt) {
  if (QFileInfo::exists(QString::fromStdString(tiffPath))) {
    // Only a file this conversion wrote is offered for reuse or deleted; anything else at that
    // path is the user's and is not touched.
    if (!IsPdfConversionOutput(tiffPath)) {
      if (!placedAt) {
        if (ui) ui->ShowError(kStrPdfConversionFailed);
        return false;
      }
      return ConvertIntoCache(pdfPath, kNoteForeignFile, ui, placedAt);
    }
    CPdfToTiffFileExistDlg ask;
    ask.existingPath = tiffPath;
    if (!ui || !ui->AskExistingTiff(ask)) return false;
    if (ask.reuseChoice == CPdfToTiffFileExistDlg::kUseExisting) {
      if (placedAt) *placedAt = tiffPath;
      return true;
    }
    if (!QFile::remove(QString::fromStdString(tiffPath))) {
      if (!placedAt) {
        ui->ShowError(kStrPdfConversionFailed);
        return false;
      }
      return ConvertIntoCache(pdfPath, kNoteReadOnlyFolder, ui, placedAt);
    }
  }
  if (placedAt && !FolderWritable(tiffPath)) return ConvertIntoCache(pdfPath, kNoteReadOnlyFolder, ui, placedAt);
  const int rc = ConvertShowingProgress(pdfPath, tiffPath, std::string(), ui);
  // A folder that looked writable but refused the file (a read-only mount, a full disk).
  if (rc == kPdfWriteFailed && placedAt) return ConvertIntoCache(pdfPath, kNoteReadOnlyFolder, ui, placedAt);
  if (rc != kPdfOk) {
    if (ui) ui->ShowError(kStrPdfConversionFailed);
    return false;
  }
  if (placedAt) *placedAt = tiffPath;
  return true;
}

}  // namespace cant
