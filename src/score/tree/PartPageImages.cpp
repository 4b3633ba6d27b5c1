#include "score/tree/PartPageImages.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <compare>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>

#include <QFont>
#include <QImageReader>
#include <QPainter>
#include <tiffio.h>

#include "base/StringTable.h"
#include "base/RuzStream.h"

namespace {

constexpr int32_t kMaxDimension = 100000;            // wider or taller pages are refused
constexpr int64_t kMaxPixels = int64_t(1) << 31;     // 256 MB of 1-bit pixels at most
constexpr uint32_t kStringImageNotFound = 46035;
constexpr double kUnitsPerInch = 9144.0;             // 1/360 mm

bool IsRegularFile(const std::string& path) {
  struct stat info;
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool SizeAcceptable(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxDimension && height <= kMaxDimension &&
         width * height <= kMaxPixels;
}

// Bytes of a 1-bit image of that size as QImage keeps it (lines padded to 32 bits).
int64_t MonoBytes(int64_t width, int64_t height) { return (width + 31) / 32 * 4 * height; }

// What a page read tells beside its image.
enum class PageRead { kRead, kFailed, kOverBudget };

std::atomic<int64_t> g_memoryBudget{CPartPageImageList::kDefaultMemoryBudget};

// A 1-bit image with bit 1 = ink (black) and bit 0 = paper (white).
QImage MakeMono(int32_t width, int32_t height) {
  QImage image(width, height, QImage::Format_Mono);
  if (image.isNull()) return image;
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  return image;
}

// Any image to the 1-bit form at threshold 128 (grey level below 128 is ink).
QImage ToMono(const QImage& source) {
  if (source.format() == QImage::Format_Mono && source.colorCount() == 2 &&
      source.color(0) == qRgb(255, 255, 255) && source.color(1) == qRgb(0, 0, 0))
    return source;
  const QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
  QImage mono = MakeMono(grey.width(), grey.height());
  if (mono.isNull()) return mono;
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* s = grey.constScanLine(y);
    uchar* d = mono.scanLine(y);
    std::memset(d, 0, static_cast<size_t>(mono.bytesPerLine()));
    for (int x = 0; x < grey.width(); ++x)
      if (s[x] < 128) d[x >> 3] |= uchar(0x80u >> (x & 7));
  }
  return mono;
}

void SilentTiffHandler(const char*, const char*, va_list) {}

// The TIFF file last read on this thread, kept open with the offsets of its page
// directories while a page-image list is read: the slots of a recognised score usually name
// the pages of one file in order, and opening the file and walking its directory chain again
// for every slot would read the chain once per page. The list closes it when it is done.
class OpenTiffFile {
 public:
  ~OpenTiffFile() { Close(); }
  void Close() {
    if (m_tiff) TIFFClose(m_tiff);
    m_tiff = nullptr;
    m_path.clear();
    m_offsets.clear();
  }
  // The file positioned at the page, or null; the page count in any case it could tell.
  TIFF* Seek(const std::string& path, int32_t page, int32_t& pageCount) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return nullptr;
    if (!m_tiff || !Same(path, info)) {
      Close();
      m_tiff = TIFFOpen(path.c_str(), "rm");
      if (!m_tiff) return nullptr;
      m_path = path;
      m_device = info.st_dev;
      m_inode = info.st_ino;
      m_size = info.st_size;
      m_modified = info.st_mtim;
      // TIFFOpen has read the first directory; walk the chain once.
      do {
        m_offsets.push_back(TIFFCurrentDirOffset(m_tiff));
      } while (m_offsets.size() < 65535 && TIFFReadDirectory(m_tiff));
      if (!TIFFSetSubDirectory(m_tiff, m_offsets.front())) {
        Close();
        return nullptr;
      }
      m_current = 0;
    }
    pageCount = static_cast<int32_t>(m_offsets.size());
    if (page < 0 || page >= pageCount) return nullptr;
    if (page != m_current) {
      const bool moved = page == m_current + 1 ? TIFFReadDirectory(m_tiff) != 0
                                               : TIFFSetSubDirectory(m_tiff, m_offsets[static_cast<size_t>(page)]) != 0;
      if (!moved || TIFFCurrentDirOffset(m_tiff) != m_offsets[static_cast<size_t>(page)]) {
        Close();
        return nullptr;
      }
      m_current = page;
    }
    return m_tiff;
  }

 private:
  bool Same(const std::string& path, const struct stat& info) const {
    return path == m_path && info.st_dev == m_device && info.st_ino == m_inode && info.st_size == m_size &&
           info.st_mtim.tv_sec == m_modified.tv_sec && info.st_mtim.tv_nsec == m_modified.tv_nsec;
  }

  TIFF* m_tiff = nullptr;
  std::string m_path;
  dev_t m_device = 0;
  ino_t m_inode = 0;
  off_t m_size = 0;
  struct timespec m_modified {};
  std::vector<toff_t> m_offsets;
  int32_t m_current = 0;
};

OpenTiffFile& ThreadTiffFile() {
  thread_local OpenTiffFile file;
  return file;
}

// Reads one page of a TIFF file: the page count, and the page when it exists and its 1-bit
// image (and the colour copy a grey or colour page is decoded through) fits in maxBytes.
PageRead ReadTiffPage(const std::string& path, int32_t page, int32_t& pageCount, QImage& out, double& dpi,
                      int64_t maxBytes) {
  static const bool silenced = [] {
    TIFFSetWarningHandler(SilentTiffHandler);
    return true;
  }();
  (void)silenced;
  TIFF* tiff = ThreadTiffFile().Seek(path, page, pageCount);
  if (!tiff) return PageRead::kFailed;
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE, unit = RESUNIT_INCH;
  float xres = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (!TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xres)) xres = 0;
  if (!SizeAcceptable(width, height)) return PageRead::kFailed;
  const bool bilevelPage = bits == 1 && samples == 1 &&
                           (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK) &&
                           !TIFFIsTiled(tiff);
  // Other pages are decoded through a colour copy of 4 bytes a pixel.
  const int64_t needed = MonoBytes(width, height) + (bilevelPage ? 0 : int64_t(width) * height * 4);
  if (needed > maxBytes) return PageRead::kOverBudget;
  // Pixels per metre as the page image stores it, then dots per inch.
  double perMetre = 0;
  if (unit == RESUNIT_CENTIMETER)
    perMetre = xres * 100.0;
  else if (unit == RESUNIT_INCH)
    perMetre = xres / 0.0254;
  dpi = static_cast<double>(static_cast<int64_t>(perMetre + 0.5)) * 0.0254;

  const bool bilevel = bits == 1 && samples == 1 &&
                       (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
  if (bilevel && !TIFFIsTiled(tiff)) {
    QImage image = MakeMono(static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (image.isNull()) return PageRead::kFailed;
    // Whole strips at a time: reading G4 pages line by line makes the library re-read and
    // shift its strip buffer for every line.
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    const size_t rowBytes = (width + 7) / 8;
    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0 || rowsPerStrip > height) rowsPerStrip = height;
    if (lineBytes < static_cast<tmsize_t>(rowBytes)) return PageRead::kFailed;
    const tmsize_t stripBytes = TIFFStripSize(tiff);
    if (stripBytes < lineBytes) return PageRead::kFailed;
    // One strip buffer per thread, reused from page to page: fresh memory for every page
    // costs more to fault in than the page costs to decode.
    thread_local std::vector<uint8_t> strip;
    if (strip.size() < static_cast<size_t>(stripBytes)) strip.resize(static_cast<size_t>(stripBytes));
    const bool invert = photometric == PHOTOMETRIC_MINISBLACK;
    const uint32_t strips = TIFFNumberOfStrips(tiff);
    for (uint32_t s = 0; s < strips; ++s) {
      const uint32_t first = s * rowsPerStrip;
      if (first >= height) break;
      const uint32_t rows = std::min(rowsPerStrip, height - first);
      const tmsize_t wanted = static_cast<tmsize_t>(rows) * lineBytes;
      if (TIFFReadEncodedStrip(tiff, s, strip.data(), wanted) < 0) return PageRead::kFailed;
      for (uint32_t r = 0; r < rows; ++r) {
        uchar* d = image.scanLine(static_cast<int>(first + r));
        std::memcpy(d, strip.data() + static_cast<size_t>(r) * static_cast<size_t>(lineBytes), rowBytes);
        if (invert)
          for (size_t i = 0; i < rowBytes; ++i) d[i] = static_cast<uchar>(~d[i]);
      }
    }
    out = std::move(image);
    return PageRead::kRead;
  }
  QImage rgba(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
  if (rgba.isNull()) return PageRead::kFailed;
  if (!TIFFReadRGBAImageOriented(tiff, width, height, reinterpret_cast<uint32_t*>(rgba.bits()),
                                 ORIENTATION_TOPLEFT, 0))
    return PageRead::kFailed;
  out = ToMono(rgba);
  return out.isNull() ? PageRead::kFailed : PageRead::kRead;
}

PageRead ReadOtherImage(const std::string& path, int32_t page, int32_t& pageCount, QImage& out, double& dpi,
                        int64_t maxBytes) {
  QImageReader reader(QString::fromStdString(path));
  reader.setAutoTransform(false);
  const QByteArray format = reader.format();
  if (format != "bmp") return PageRead::kFailed;  // page images are TIFF or BMP files
  const QSize size = reader.size();
  if (!SizeAcceptable(size.width(), size.height())) return PageRead::kFailed;
  pageCount = 1;
  if (page != 0) return PageRead::kFailed;
  // The file's own image (up to 4 bytes a pixel) and the 1-bit copy.
  if (MonoBytes(size.width(), size.height()) + int64_t(size.width()) * size.height() * 4 > maxBytes)
    return PageRead::kOverBudget;
  QImage image;
  if (!reader.read(&image)) return PageRead::kFailed;
  dpi = static_cast<double>(image.dotsPerMeterX()) * 0.0254;
  out = ToMono(image);
  return out.isNull() ? PageRead::kFailed : PageRead::kRead;
}

bool IsTiff(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  unsigned char magic[4] = {};
  const size_t n = std::fread(magic, 1, 4, file);
  std::fclose(file);
  return n == 4 && ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
                    (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42));
}

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The placeholder text: its %s takes the file name, its %i the page number.
std::string FormatPlaceholder(std::string pattern, const std::string& fileName, int32_t page) {
  std::string result;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'i')) {
      result += pattern[i + 1] == 's' ? fileName : std::to_string(page);
      ++i;
    } else {
      result += pattern[i];
    }
  }
  return result;
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// A file as the file system knows it: hard links and every other name of one file give one key.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

std::optional<FileId> IdOfFile(const std::string& path) {
  struct stat info;
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

thread_local PageImageLoadScope* t_scope = nullptr;

}  // namespace

// What the lists read within one scope share: each page of each file decoded once, the bytes
// they take, and where each stored name leads.
struct PageImageLoadScope::Pages {
  std::map<std::pair<FileId, int32_t>, CPartPageImage> decoded;  // (file, page) -> its decoded page
  int64_t bytes = 0;                                              // decoded, each page once
  std::string searchedFrom;                                       // the score the names below were looked up for
  std::map<std::string, std::string> found;                       // stored name -> file found ("" for none)
  std::optional<std::string> companion;

  // Takes a decoded page: a slot whose name leads to the same page of the same file shares it.
  void Remember(const FileId& file, const CPartPageImage& image) {
    if (decoded.emplace(std::make_pair(file, image.GetPageIndex()), image).second)
      bytes += int64_t(image.GetImage().sizeInBytes());
  }
};

PageImageLoadScope::PageImageLoadScope() : m_pages(std::make_unique<Pages>()), m_outer(t_scope) { t_scope = this; }

PageImageLoadScope::~PageImageLoadScope() { t_scope = m_outer; }

// ---- CPageRect -------------------------------------------------------------------------------

void CPageRect::Read(RuzStreamReader& reader) {
  m_page = reader.ReadI16();
  if (m_page == -1) return;
  m_left = reader.ReadI32();
  m_right = reader.ReadI32();
  m_top = reader.ReadI32();
  m_bottom = reader.ReadI32();
}

void CPageRect::Write(RuzStreamWriter& writer) const {
  writer.WriteI16(static_cast<int16_t>(m_page));
  if (static_cast<int16_t>(m_page) == -1) return;
  writer.WriteI32(m_left);
  writer.WriteI32(m_right);
  writer.WriteI32(m_top);
  writer.WriteI32(m_bottom);
}

// ---- helpers --------------------------------------------------------------------------------

std::string ExtractImageFolder(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FindCompanionImage(const std::string& folder, const std::string& scorePath) {
  if (folder.empty()) return {};
  const std::string scoreName = FileNamePart(scorePath);
  const std::string title = scoreName.substr(0, scoreName.find('.'));
  std::error_code error;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error)) continue;
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name.substr(0, name.find('.')) != title) continue;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string extension = LowerAscii(name.substr(dot));
    if (extension == ".tif" || extension == ".tiff" || extension == ".pdf" || extension == ".bmp")
      return folder + name;
  }
  return {};
}

// ---- CPartPageImage -------------------------------------------------------------------------

CPartPageImage::CPartPageImage(std::string fileName, int32_t pageIndex)
    : m_fileName(std::move(fileName)), m_pageIndex(pageIndex) {}

std::string ResolvePageImageFile(const std::string& name, const PageImageSearch& search) {
  if (name.empty()) return {};
  if (IsRegularFile(name)) return name;
  if (search.folder.empty()) return {};
  std::string moved = search.folder + FileNamePart(name);
  if (IsRegularFile(moved)) return moved;
  std::string companion = FindCompanionImage(search.folder, search.scorePath);
  return IsRegularFile(companion) ? companion : std::string();
}

bool CPartPageImage::Load(const PageImageSearch& search, bool keepFileOpen, int64_t maxBytes) {
  return LoadFile(ResolvePageImageFile(m_fileName, search), keepFileOpen, maxBytes);
}

bool CPartPageImage::LoadFile(const std::string& path, bool keepFileOpen, int64_t maxBytes) {
  m_loaded = false;
  m_overBudget = false;
  m_pageCount = -1;
  m_resolvedFile.clear();
  if (m_fileName.empty() || path.empty()) return false;
  // A file found elsewhere than the stored name says becomes the stored name.
  m_fileName = path;
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  m_resolvedFile = error ? path : canonical.string();
  QImage page;
  double dpi = 0;
  int32_t count = -1;
  const PageRead read = IsTiff(path) ? ReadTiffPage(path, m_pageIndex, count, page, dpi, maxBytes)
                                     : ReadOtherImage(path, m_pageIndex, count, page, dpi, maxBytes);
  if (!keepFileOpen) ThreadTiffFile().Close();
  m_pageCount = count;
  m_overBudget = read == PageRead::kOverBudget;
  if (read != PageRead::kRead) return false;
  return SetImage(page, dpi);
}

void CPartPageImage::ShareLoadedPage(const CPartPageImage& other) {
  m_resolvedFile = other.m_resolvedFile;
  m_pageCount = other.m_pageCount;
  m_resolution = other.m_resolution;
  m_image = other.m_image;
  m_width = other.m_width;
  m_height = other.m_height;
  m_loaded = other.m_loaded;
  m_overBudget = other.m_overBudget;
}

bool CPartPageImage::SetImage(const QImage& image, double resolution) {
  m_loaded = false;
  if (image.isNull()) return false;
  m_image = ToMono(image);
  if (m_image.isNull()) return false;
  m_resolution = resolution;
  m_width = m_image.width();
  m_height = m_image.height();
  m_loaded = true;
  return true;
}

QImage CPartPageImage::GetPreview(int32_t scale, int32_t pageWidth, int32_t pageHeight) const {
  if (m_loaded && m_width > 0 && m_height > 0 && m_resolution > 0) {
    double units = kUnitsPerInch / m_resolution;
    if (m_resolution < 200.0 && pageWidth > 0 && pageHeight > 0) {
      const double fitHeight = (pageHeight / kUnitsPerInch) / (m_height / m_resolution);
      const double fitWidth = (pageWidth / kUnitsPerInch) / (m_width / m_resolution);
      units *= std::min(fitHeight, fitWidth);
    }
    const double w = units * m_width * scale / 100.0;
    const double h = units * m_height * scale / 100.0;
    if (w >= 1 && h >= 1 && SizeAcceptable(static_cast<int64_t>(w), static_cast<int64_t>(h)))
      return m_image.scaled(static_cast<int>(w), static_cast<int>(h), Qt::IgnoreAspectRatio,
                            Qt::FastTransformation);
  }
  // The placeholder: a frame and the text, at the page's size.
  const int64_t w = std::max<int64_t>(1, int64_t(scale) * pageWidth / 100);
  const int64_t h = std::max<int64_t>(1, int64_t(scale) * pageHeight / 100);
  if (!SizeAcceptable(w, h)) return {};
  QImage canvas(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
  if (canvas.isNull()) return {};
  canvas.fill(Qt::white);
  {
    QPainter painter(&canvas);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, canvas.width() - 1, canvas.height() - 1);
    const std::string text = FormatPlaceholder(cant::LoadString(kStringImageNotFound), m_fileName, m_pageIndex + 1);
    painter.drawText(QRect(2, 2, canvas.width() - 4, canvas.height() - 4), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(text));
  }
  return ToMono(canvas);
}

// ---- CPartPageImageList ---------------------------------------------------------------------

CPartPageImageList::~CPartPageImageList() = default;

CPartPageImage* CPartPageImageList::GetImage(int32_t slot) const {
  if (slot < 0 || slot >= GetCount()) return nullptr;
  return m_slots[static_cast<size_t>(slot)].get();
}

int64_t CPartPageImageList::SetMemoryBudget(int64_t bytes) { return g_memoryBudget.exchange(bytes); }

int64_t CPartPageImageList::GetMemoryBudget() { return g_memoryBudget.load(); }

int64_t CPartPageImageList::GetDecodedBytes() const { return GetDecodedBytes({this}); }

int64_t CPartPageImageList::GetDecodedBytes(const std::vector<const CPartPageImageList*>& lists) {
  std::unordered_set<const uchar*> counted;
  int64_t bytes = 0;
  for (const CPartPageImageList* list : lists)
    if (list)
      for (const auto& image : list->m_slots)
        if (image && image->IsLoaded() && counted.insert(image->GetImage().constBits()).second)
          bytes += int64_t(image->GetImage().sizeInBytes());
  return bytes;
}

int32_t CPartPageImageList::CountOverBudget() const {
  return static_cast<int32_t>(
      std::count_if(m_slots.begin(), m_slots.end(), [](const auto& image) { return image && image->IsOverBudget(); }));
}

bool CPartPageImageList::Set(int32_t slot, const std::string& fileName, int32_t pageIndex,
                             const PageImageSearch& search, const std::vector<const CPartPageImageList*>& others) {
  if (slot < 0) return false;
  if (slot >= GetCount()) m_slots.resize(static_cast<size_t>(slot) + 1);
  m_slots[static_cast<size_t>(slot)].reset();
  if (fileName.empty()) return true;
  // The pages the score holds already: shared when the slot names one of them, and counted
  // against the budget.
  std::vector<const CPartPageImageList*> lists = others;
  lists.push_back(this);
  PageImageLoadScope::Pages pages;
  for (const CPartPageImageList* list : lists) {
    if (!list) continue;
    for (const auto& image : list->m_slots)
      if (image && image->IsLoaded())
        if (const std::optional<FileId> file = IdOfFile(image->GetResolvedFile()))
          pages.decoded.emplace(std::make_pair(*file, image->GetPageIndex()), *image);
  }
  pages.bytes = GetDecodedBytes(lists);
  return Place(slot, fileName, pageIndex, ResolvePageImageFile(fileName, search), pages);
}

bool CPartPageImageList::Place(int32_t slot, const std::string& fileName, int32_t pageIndex, const std::string& path,
                               PageImageLoadScope::Pages& pages) {
  if (slot >= GetCount()) m_slots.resize(static_cast<size_t>(slot) + 1);
  auto& entry = m_slots[static_cast<size_t>(slot)];
  if (path.empty()) {  // not found: the slot keeps the name and stays unloaded
    entry = std::make_unique<CPartPageImage>(fileName, pageIndex);
    return false;
  }
  // The name becomes the file found, as a load makes it.
  entry = std::make_unique<CPartPageImage>(path, pageIndex);
  // A page of this file already decoded (under any name of the file) gives its image.
  const std::optional<FileId> file = IdOfFile(path);
  if (file) {
    if (const auto at = pages.decoded.find({*file, pageIndex}); at != pages.decoded.end() && at->second.IsLoaded()) {
      entry->ShareLoadedPage(at->second);
      return true;
    }
  }
  const bool loaded = entry->LoadFile(path, m_reading, std::max<int64_t>(0, GetMemoryBudget() - pages.bytes));
  if (loaded) {
    if (file)
      pages.Remember(*file, *entry);
    else
      pages.bytes += int64_t(entry->GetImage().sizeInBytes());
  }
  return loaded;
}

bool CPartPageImageList::Get(int32_t slot, std::string& fileName, int32_t& pageIndex) const {
  const CPartPageImage* image = GetImage(slot);
  if (!image) return false;
  fileName = image->GetFileName();
  pageIndex = image->GetPageIndex();
  return true;
}

bool CPartPageImageList::AllLoaded() const {
  for (const auto& image : m_slots)
    if (image && !image->IsLoaded()) return false;
  return true;
}

QImage CPartPageImageList::GetPreview(int32_t slot, int32_t scale, int32_t pageWidth, int32_t pageHeight) const {
  const CPartPageImage* image = GetImage(slot);
  if (!image) return {};
  return image->GetPreview(scale, pageWidth, pageHeight);
}

void CPartPageImageList::Read(RuzStreamReader& reader) {
  PageImageSearch search;
  search.scorePath = reader.Path();
  search.folder = ExtractImageFolder(search.scorePath);
  const uint16_t count = reader.ReadU16();
  m_reading = true;
  // A page is decoded once for the file actually read: the slots whose names lead to it share
  // the first one's image (the pixels of a QImage are shared between copies), so a list that
  // names one large page a hundred times, under one name or a hundred, costs one page of
  // memory. Within a scope (a whole score) the other lists' pages are shared and counted too.
  // Where each name leads is looked up once (the companion image too: a list of missing
  // names would otherwise list the folder once a slot).
  PageImageLoadScope::Pages own;
  PageImageLoadScope::Pages& pages = t_scope ? *t_scope->m_pages : own;
  if (const std::string from = search.folder + '\n' + search.scorePath; pages.searchedFrom != from) {
    pages.searchedFrom = from;
    pages.found.clear();
    pages.companion.reset();
  }
  for (int32_t i = 0; i < count && !reader.Failed(); ++i) {
    const std::string name = reader.ReadStdString();
    const uint16_t page = reader.ReadU16();
    if (reader.Failed()) break;
    if (name.empty()) continue;
    auto at = pages.found.find(name);
    if (at == pages.found.end()) {
      std::string path;
      if (IsRegularFile(name)) {
        path = name;
      } else if (!search.folder.empty()) {
        path = search.folder + FileNamePart(name);
        if (!IsRegularFile(path)) {
          if (!pages.companion) pages.companion = FindCompanionImage(search.folder, search.scorePath);
          path = IsRegularFile(*pages.companion) ? *pages.companion : std::string();
        }
      }
      at = pages.found.emplace(name, std::move(path)).first;
    }
    Place(i, name, page, at->second, pages);
  }
  m_reading = false;
  ThreadTiffFile().Close();
}

void CPartPageImageList::Write(RuzStreamWriter& writer) const {
  writer.WriteU16(static_cast<uint16_t>(m_slots.size()));
  for (const auto& image : m_slots) {
    if (image) {
      writer.WriteStdString(image->GetFileName());
      writer.WriteU16(static_cast<uint16_t>(image->GetPageIndex()));
    } else {
      writer.WriteStdString("");
      writer.WriteU16(0);
    }
  }
}

void CPartPageImageList::FillAssociationRows(std::vector<AssociationRow>& rows, int32_t part) const {
  for (int32_t slot = 0; slot < GetCount(); ++slot) {
    const CPartPageImage* image = m_slots[static_cast<size_t>(slot)].get();
    if (image)
      rows.push_back({image->GetFileName(), image->GetPageIndex() + 1, image->GetPageCount(), part, slot});
    else
      rows.push_back({std::string(), 0, 0, part, slot});
  }
}

void CPartPageImageList::TakeFrom(CPartPageImageList& other) {
  for (auto& image : other.m_slots) m_slots.push_back(std::move(image));
}

int32_t CPartPageImageList::ClearFlagsOfImagePages(std::vector<int32_t>& flags) const {
  flags.resize(m_slots.size(), 0);
  for (size_t i = 0; i < m_slots.size(); ++i)
    if (m_slots[i]) flags[i] = 0;
  return GetCount();
}
