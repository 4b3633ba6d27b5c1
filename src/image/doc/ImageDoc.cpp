/*
 * Holds a scanned or loaded document as a list of owned page buffers and carries out its editing,
 * opening and saving. Commands mapped in MapCommands reach the On... handlers, which mostly save
 * an undo snapshot, change or replace the current page, set the modified flag and redraw the
 * views. A floating image, an undo and a redo snapshot belong to the document beside the pages.
 * Files load through LoadPages; a PDF converts in a background job whose pages a timer collects,
 * and saving first waits for that job to end.
 */
#include "image/doc/ImageDoc.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "app/framework/MDIChildWnd.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/View.h"
#include "app/framework/MessageBox.h"
#include "app/framework/WinApp.h"
#include "app/shell/Cantorelle4App.h"
#include "image/Gear.h"
#include "image/ImageFile.h"
#include "image/ImageProc.h"
#include "image/ImageQt.h"
#include "image/PdfConvert.h"
#include "image/doc/ImageDialogs.h"
#include "image/doc/ImageView.h"
#include "image/doc/WaitStatus.h"

namespace cant {

// Indexed by command id minus kLineWidthFirst, so the order must follow the order of the ids.
const int kImageLineWidths[11] = {1, 2, 3, 4, 5, 7, 10, 15, 20, 30, 50};

namespace {

// The first four are read by the constructor and written by the destructor; the last remembers the
// folder of the latest save.
constexpr UINT kSetTool = 194, kSetLineWidth = 195, kSetPasteRop = 196, kSetPenColor = 197, kSetSaveFolder = 268;
constexpr uint32_t kStrCannotOpen = 63052, kStrCompressedBmp = 63057, kStrNoG4Grey = 63058,
                   kStrNoMultiBmp = 63059, kStrSaveFailed = 24680;

// Save formats by filter index 1 to 4.
// The pages of a converted PDF are the program's own file: Save writes them back in place (as
// PackBits, which holds grey and black-and-white pages) instead of asking for a name and format
// the way a file read in another compression does.
constexpr int kConvertedPdfSaveFormat = kSaveTiffPackBits;
// Both tables are indexed by filter index minus 1 and run parallel to kImageFilters in
// ImageDialogs.cpp.
constexpr int kFormatCodes[4] = {kSaveTiffNone, kSaveTiffPackBits, kSaveTiffG4, kSaveBmp};
const char* const kFormatExt[4] = {".TIF", ".TIF", ".TIF", ".BMP"};

// False for a null page and for one without pixel data, so callers need no test of their own.
bool IsBilevel(const ImageBuffer* page) { return page && page->dib && ImageGetBitCount(page) == 1; }

// The leftmost pixel is the highest bit: x = 10 is byte 1, mask 0x80 >> 2 = 0x20. A set bit is
// black throughout this document's pages.
void SetBit(uint8_t* row, int x, bool on) {
  const uint8_t m = static_cast<uint8_t>(0x80u >> (x & 7));
  if (on) row[x >> 3] |= m; else row[x >> 3] &= static_cast<uint8_t>(~m);
}
bool GetBit(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// "/a/Scan.PDF" gives "pdf". A dot in a folder name, as in "/a.b/scan", or at the start of the
// name, as in ".tif", gives no extension.
std::string LowerExt(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (dot == std::string::npos || dot <= nameStart) return {};
  std::string e = path.substr(dot + 1);
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// Null without an application object; message boxes then have no owner.
QWidget* MainWindow() {
  CWinApp* app = CWinApp::Get();
  return app ? static_cast<QWidget*>(app->GetMainWnd()) : nullptr;
}

}  // namespace

// ---- page helpers ----

ImageBuffer* ImageToGreyCopy(const ImageBuffer* image) {
  // The caller owns the returned page, and the source is left unchanged.
  if (!image || !image->dib) return nullptr;
  const int type = ImageGetType(image);
  const int w = ImageGetWidth(image), h = ImageGetHeight(image);
  // A black and white page stays at one bit here; whoever needs 8 bits must widen it, as
  // ConvertFloatToPageFormat does.
  if (type == kImageBilevel || type == kImageGrey) return ImageCopyRect(image, 0, 0, w, h);
  ImageBuffer* grey = ImageNew();
  if (!grey) return nullptr;
  int rc = -1;
  if (type == kImageRgb || type == kImageRgbx || type == kImageWord) {
    // ImageConvertToGrey works in place, so it gets a copy. If it fails, rc stays nonzero and the
    // route through QImage below is tried.
    ImageBuffer* copy = ImageCopyRect(image, 0, 0, w, h);
    if (copy) {
      rc = ImageConvertToGrey(copy);
      if (rc == 0) {
        ImageFree(grey);
        return copy;
      }
      ImageFree(copy);
    }
  }
  if (rc != 0) {
    // Palette images: through their palette.
    QImage q = ImageToQImage(image);
    ImageFree(grey);
    if (q.isNull()) return nullptr;
    ImageBuffer* page = QImageToPage(q, false);
    if (page) {
      // The resolution is taken from the source page itself, replacing whatever came through the
      // QImage.
      ImageSetXDpi(page, ImageGetXDpi(image));
      ImageSetYDpi(page, ImageGetYDpi(image));
    }
    return page;
  }
  return grey;
}

// Returns a new page owned by the caller, or null. With bilevel set, grey levels below 128 become
// black; otherwise the page has 8 bits.
ImageBuffer* QImageToPage(const QImage& source, bool bilevel) {
  if (source.isNull()) return nullptr;
  QImage q = source;
  // Transparent pixels are laid over white first; dropping the alpha channel alone would bring out
  // the colour stored beneath it.
  if (q.hasAlphaChannel()) {
    QImage flat(q.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, q);
    p.end();
    q = flat;
  }
  q = q.convertToFormat(QImage::Format_Grayscale8);
  if (q.isNull()) return nullptr;
  ImageBuffer* page = ImageNew();
  if (!page) return nullptr;
  // Height comes before width in this call.
  if (ImageAllocate(page, q.height(), q.width(), bilevel ? kImageBilevel : kImageGrey) != 0) {
    ImageFree(page);
    return nullptr;
  }
  const int w = q.width();
  for (int y = 0; y < q.height(); ++y) {
    const uchar* src = q.constScanLine(y);
    uint8_t* row = ImageGetRow(page, y);
    if (bilevel) {
      // Clears the whole stride, padding included, to white; the loop then only has to set the
      // dark pixels.
      std::memset(row, 0, static_cast<size_t>(ImageGetStride(page)));
      for (int x = 0; x < w; ++x)
        if (src[x] < 128) SetBit(row, x, true);
    } else {
      std::memcpy(row, src, static_cast<size_t>(w));
    }
  }
  if (source.dotsPerMeterX() > 0) {
    // Dots per metre to dots per inch, rounded: 11811 * 0.0254 = 299.9994 gives 300, where
    // truncation would give 299.
    ImageSetXDpi(page, static_cast<int>(std::lround(source.dotsPerMeterX() * 0.0254)));
    ImageSetYDpi(page, static_cast<int>(std::lround(source.dotsPerMeterY() * 0.0254)));
  }
  return page;
}

// ---- life ----

CImageDoc::CImageDoc() {
  if (IPropertiesOwner* p = GetAppProperties()) {
    m_tool = p->GetInt(kSetTool);
    m_lineWidth = p->GetInt(kSetLineWidth);
    m_pasteRop = p->GetDword(kSetPasteRop);
    m_penColor = p->GetDword(kSetPenColor);
  }
  // Stored settings may hold anything, so each is forced into its valid set here. The pen must end
  // up as 0 or 0xFFFFFF, because the toggle command flips it with an exclusive or.
  if (m_tool < kToolNone || m_tool > kToolZoom) m_tool = kToolSelection;
  if (m_lineWidth < 1) m_lineWidth = 1;
  if (m_pasteRop != kRopAnd) m_pasteRop = kRopCopy;
  if (m_penColor != 0) m_penColor = 0xFFFFFF;
  MapCommands();
}

CImageDoc::~CImageDoc() {
  m_conversion.reset();
  // Each document writes these as it goes, so the last one closed decides what the next one starts
  // with.
  if (IPropertiesOwner* p = GetAppProperties()) {
    p->SetInt(kSetTool, m_tool);
    p->SetInt(kSetLineWidth, m_lineWidth);
    p->SetDword(kSetPenColor, m_penColor);
    p->SetDword(kSetPasteRop, m_pasteRop);
  }
  DeleteContents();
}

// Frees everything the document owns and leaves it empty but usable. It runs before each load,
// after a failed one and on destruction.
void CImageDoc::DeleteContents() {
  if (m_conversion) {
    // Closed or reloaded while converting: the job stops and its unfinished TIFF goes.
    m_conversion.reset();
    m_conversionTimer.reset();
    if (m_conversionUi) m_conversionUi->EndProgress();
    m_conversionUi = nullptr;
  }
  for (ImageBuffer* p : m_pages) ImageFree(p);
  m_pages.clear();
  m_currentPage = 0;
  ImageFree(m_floatImage);
  m_floatImage = nullptr;
  FreeUndo();
  CDocument::DeleteContents();
}

// There is one level of undo and one of redo, both for the current page; whatever changes which
// page is current must drop them.
void CImageDoc::FreeUndo() {
  ImageFree(m_undoImage);
  ImageFree(m_redoImage);
  m_undoImage = m_redoImage = nullptr;
}

void CImageDoc::RedrawViews() { UpdateAllViews(nullptr); }

// ---- page access ----

bool CImageDoc::AddPage(ImageBuffer** slot) {
  // On success the page belongs to the document and the caller's pointer is cleared. On false,
  // also when kMaxScanPages is reached, the caller still owns it and must free it.
  if (!slot || !*slot || GetPageCount() >= kMaxScanPages) return false;
  m_pages.push_back(*slot);
  *slot = nullptr;
  return true;
}

// Moves the index only. ChangePage also drops the undo snapshots and redraws.
bool CImageDoc::SetCurrentPage(int index) {
  if (index < 0 || index >= GetPageCount()) return false;
  m_currentPage = index;
  return true;
}

void CImageDoc::SelectTool(int tool) {
  m_tool = tool;
  RedrawViews();
}

ImageBuffer* CImageDoc::GetCurrentPage() const { return GetPage(m_currentPage); }

// The address lets a caller swap the page buffer. It is valid only until pages are added to or
// removed from m_pages.
ImageBuffer** CImageDoc::GetCurrentPageSlot() {
  if (m_currentPage < 0 || m_currentPage >= GetPageCount()) return nullptr;
  return &m_pages[static_cast<size_t>(m_currentPage)];
}

ImageBuffer* CImageDoc::GetPage(int index) const {
  if (index < 0 || index >= GetPageCount()) return nullptr;
  return m_pages[static_cast<size_t>(index)];
}

// Takes ownership. The comparison keeps an image that is set again from being freed while still in
// use.
void CImageDoc::SetFloatImage(ImageBuffer* image) {
  if (m_floatImage != image) ImageFree(m_floatImage);
  m_floatImage = image;
}

bool CImageDoc::IsCurrentPageBilevel() const { return IsBilevel(GetCurrentPage()); }

// Also true for a document without pages; DoSave therefore checks for a current page first.
bool CImageDoc::AreAllPagesBilevel() const {
  return std::all_of(m_pages.begin(), m_pages.end(), [](const ImageBuffer* p) { return IsBilevel(p); });
}

// Deskew and zoom last for one action; afterwards the matching everyday tool returns. Other tools
// stay selected.
void CImageDoc::ResetTemporaryTool() {
  if (m_tool == kToolDeskew) m_tool = kToolSelection;
  else if (m_tool == kToolZoom) m_tool = kToolBrush;
}

// ---- editing ----

bool CImageDoc::SaveUndo() {
  // The redo image goes too, since it would not follow from the edit about to be made. On failure
  // there is no snapshot at all.
  FreeUndo();
  ImageBuffer* page = GetCurrentPage();
  if (!page) return false;
  ImageBuffer* copy = ImageNew();
  if (!copy || ImageCopy(copy, page) != 0) {
    ImageFree(copy);
    return false;
  }
  m_undoImage = copy;
  return true;
}

// A floating image, if there is one, becomes the page and the rectangle only has to be non-empty.
// Pass snapshot as false when the caller has already saved the undo image, as RotatePage does.
bool CImageDoc::Crop(int left, int top, int right, int bottom, bool snapshot) {
  if (left == right || top == bottom) return false;
  ImageBuffer** slot = GetCurrentPageSlot();
  if (!slot || !*slot) return false;
  // Without a snapshot the crop is refused while the page is still untouched.
  if (snapshot && !SaveUndo()) return false;
  ImageBuffer* replacement = m_floatImage;
  if (!replacement) {
    // Right and bottom are exclusive: the rectangle may reach the page's last column and row.
    right = std::min(right, ImageGetWidth(*slot));
    bottom = std::min(bottom, ImageGetHeight(*slot));
    if (right <= left || bottom <= top) return false;
    ImageBuffer* part = ImageNew();
    if (!part || ImageCrop(part, *slot, left, top, right - left, bottom - top) != 0) {
      ImageFree(part);
      return false;
    }
    replacement = part;
  }
  // The old page is freed only now that its replacement exists. The floating image has changed
  // owner, so its pointer is cleared without freeing.
  ImageFree(*slot);
  *slot = replacement;
  m_floatImage = nullptr;
  SetModifiedFlag(true);
  RedrawViews();
  return true;
}

// Copies the area into a new floating image and leaves the page's pixels alone; FillRectWhite is
// what blanks an area. An old floating image is discarded first, even if the rectangle then proves
// empty.
bool CImageDoc::CutToFloatImage(int left, int top, int right, int bottom) {
  ImageBuffer* page = GetCurrentPage();
  if (!page) return false;
  ImageFree(m_floatImage);
  m_floatImage = nullptr;
  SaveUndo();
  right = std::min(right, ImageGetWidth(page));
  bottom = std::min(bottom, ImageGetHeight(page));
  bool ok = false;
  if (right > left && bottom > top) {
    ImageBuffer* part = ImageNew();
    if (part && ImageCrop(part, page, left, top, right - left, bottom - top) == 0) {
      m_floatImage = part;
      ok = true;
    } else {
      ImageFree(part);
    }
  }
  SetModifiedFlag(true);
  RedrawViews();
  return ok;
}

// Discards the floating image without writing it to the page; ComposeFloat has to come first if it
// should stay.
bool CImageDoc::DropFloatImage() {
  if (!m_floatImage) return false;
  ImageFree(m_floatImage);
  m_floatImage = nullptr;
  RedrawViews();
  return true;
}

bool CImageDoc::CopyRectToClipboard(int left, int top, int right, int bottom) {
  ImageBuffer* page = GetCurrentPage();
  if (!page || left == right || top == bottom) return false;
  QImage q;
  // The floating image goes to the clipboard whole, whatever the rectangle says.
  if (m_floatImage) {
    q = ImageToQImage(m_floatImage);
  } else {
    // QRect corner points are inclusive while right and bottom are exclusive, hence the minus one:
    // 10 to 20 covers columns 10 to 19. The intersection cuts off what lies outside the page.
    const QRect r = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).normalized().intersected(
        QRect(0, 0, ImageGetWidth(page), ImageGetHeight(page)));
    if (r.isEmpty()) return false;
    q = ImageToQImage(page, r);
  }
  if (q.isNull()) return false;
  // The clipboard exists only in a GUI application; under a plain QCoreApplication the cast gives
  // null and the copy fails quietly.
  QClipboard* cb = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
  if (!cb) return false;
  cb->setImage(q);
  return true;
}

bool CImageDoc::PasteFromClipboard() {
  if (m_floatImage) DropFloatImage();
  QClipboard* cb = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
  if (!cb) return false;
  const QMimeData* data = cb->mimeData();
  // Only image data is accepted. A floating image has already been dropped by then.
  if (!data || !data->hasImage()) return false;
  return PasteImage(cb->image());
}

bool CImageDoc::PasteImage(const QImage& image) {
  if (m_floatImage) DropFloatImage();
  ImageBuffer* page = GetCurrentPage();
  if (!page || image.isNull()) return false;
  // Brought to the page's depth, because ComposeFloat refuses to mix depths.
  ImageBuffer* f = QImageToPage(image, IsBilevel(page));
  if (!f) return false;
  // The pasted image takes the page's resolution, since it is laid on the page pixel for pixel.
  ImageSetXDpi(f, ImageGetXDpi(page));
  ImageSetYDpi(f, ImageGetYDpi(page));
  m_floatImage = f;
  m_tool = kToolSelection;
  return true;
}

// Brings an image to the depth of the current page. The image in the slot is consumed: it is
// replaced by the converted one, or freed and the slot set to null when false is returned for a
// failed conversion.
bool CImageDoc::ConvertFloatToPageFormat(ImageBuffer** slot) {
  if (!slot || !*slot) return false;
  const bool bilevel = IsCurrentPageBilevel();
  ImageBuffer* img = *slot;
  // Nothing to do when both are black and white, or when the page is not and the image is already
  // 8-bit grey.
  if (IsBilevel(img) == bilevel && (bilevel || ImageGetType(img) == kImageGrey)) return true;
  ImageBuffer* converted = nullptr;
  if (bilevel) {
    QImage q = ImageToQImage(img);
    converted = QImageToPage(q, true);
  } else {
    converted = ImageToGreyCopy(img);
    // ImageToGreyCopy leaves one-bit images as they are, so for a grey page they still need
    // widening.
    if (converted && IsBilevel(converted)) {
      ImageBuffer* grey = ImageNew();
      if (grey && ImageBilevelToGrey(grey, converted) == 0) {
        ImageFree(converted);
        converted = grey;
      } else {
        ImageFree(grey);
        ImageFree(converted);
        converted = nullptr;
      }
    }
  }
  if (converted) {
    ImageSetXDpi(converted, ImageGetXDpi(img));
    ImageSetYDpi(converted, ImageGetYDpi(img));
  }
  ImageFree(img);
  *slot = converted;
  return converted != nullptr;
}

// Draws with QPainter on a page that Qt cannot paint on directly: the touched area goes to an RGB
// image, draw runs on it, and the result is written back at the page's depth. Undo, the modified
// flag and redrawing are left to the caller.
bool CImageDoc::DrawOnPage(ImageBuffer** slot, const QRect& touched, const std::function<void(QPainter&)>& draw) {
  if (!slot || !*slot || !(*slot)->dib) return false;
  ImageBuffer* page = *slot;
  const int bits = ImageGetBitCount(page);
  if (bits != 1 && bits != 8) return false;
  const QRect r = touched.intersected(QRect(0, 0, ImageGetWidth(page), ImageGetHeight(page)));
  // Nothing of the area lies on the page: this counts as success and draw is not called.
  if (r.isEmpty()) return true;
  QImage part = ImageToQImage(page, r);
  if (part.isNull()) return false;
  part = part.convertToFormat(QImage::Format_RGB32);
  if (part.isNull()) return false;
  {
    // The block ends the painter before the image's rows are read below.
    QPainter p(&part);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Lets draw work in page coordinates: with r starting at column 100, page column 105 lands in
    // column 5 of the part.
    p.translate(-r.left(), -r.top());
    draw(p);
  }
  for (int y = 0; y < r.height(); ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(part.constScanLine(y));
    uint8_t* row = ImageGetRow(page, r.top() + y);
    if (bits == 1) {
      // Back to one bit: grey levels under 128 become black, all others white.
      for (int x = 0; x < r.width(); ++x) SetBit(row, r.left() + x, qGray(src[x]) < 128);
    } else {
      for (int x = 0; x < r.width(); ++x) row[r.left() + x] = static_cast<uint8_t>(qGray(src[x]));
    }
  }
  return true;
}

// Blanks the part of the rectangle that lies on the page, without taking an undo snapshot. White
// is a clear bit on one-bit pages and 255 on 8-bit ones.
bool CImageDoc::FillRectWhite(const QRect& rect) {
  ImageBuffer* page = GetCurrentPage();
  if (!page) return false;
  const QRect r = rect.intersected(QRect(0, 0, ImageGetWidth(page), ImageGetHeight(page)));
  if (!r.isEmpty()) {
    const int bits = ImageGetBitCount(page);
    // bottom() and right() of a QRect are its last row and column, so both loops include them.
    for (int y = r.top(); y <= r.bottom(); ++y) {
      uint8_t* row = ImageGetRow(page, y);
      if (bits == 1)
        for (int x = r.left(); x <= r.right(); ++x) SetBit(row, x, false);
      else if (bits == 8)
        std::memset(row + r.left(), 255, static_cast<size_t>(r.width()));
    }
  }
  SetModifiedFlag(true);
  RedrawViews();
  return true;
}

// Lays an image with its top left corner at x0, y0 of the page; null means the floating image. The
// floating image is not released, and flag and redraw are the caller's.
bool CImageDoc::ComposeFloat(const ImageBuffer* image, int x0, int y0) {
  ImageBuffer* page = GetCurrentPage();
  if (!image) image = m_floatImage;
  if (!page || !image || !image->dib) return false;
  const int pb = ImageGetBitCount(page), fb = ImageGetBitCount(image);
  if (pb != fb || (pb != 1 && pb != 8)) return false;
  // Transparent pasting has a meaning only at one bit; 8-bit images always overwrite.
  const bool transparent = pb == 1 && m_pasteRop == kRopAnd;
  const int W = ImageGetWidth(page), H = ImageGetHeight(page);
  const int fw = ImageGetWidth(image), fh = ImageGetHeight(image);
  // Skips rows above the page and stops at its bottom edge: y0 = -5 starts at row 5 of the image.
  for (int fy = std::max(0, -y0); fy < fh && y0 + fy < H; ++fy) {
    const uint8_t* src = ImageGetRow(image, fy);
    uint8_t* dst = ImageGetRow(page, y0 + fy);
    // Same clipping for columns: with x0 = 90 on a page 100 wide, an image of 30 columns is copied
    // from 0 to 10. The range is the same for every row, so an empty one ends the loop.
    const int fxStart = std::max(0, -x0), fxEnd = std::min(fw, W - x0);
    if (fxEnd <= fxStart) break;
    if (pb == 8) {
      std::memcpy(dst + x0 + fxStart, src + fxStart, static_cast<size_t>(fxEnd - fxStart));
      continue;
    }
    for (int fx = fxStart; fx < fxEnd; ++fx) {
      const bool black = GetBit(src, fx);
      if (transparent) {
        // White pixels are skipped, so what is on the page shows through; the opaque branch writes
        // both colours.
        if (black) SetBit(dst, x0 + fx, true);
      } else {
        SetBit(dst, x0 + fx, black);
      }
    }
  }
  return true;
}

// The sign of the angle is handled by depth: an expanded black and white page passes it on
// unchanged, while the other routes negate it. Without expand the page keeps its size and the
// turned corners are lost.
bool CImageDoc::RotatePage(double degrees, bool expand, bool snapshot) {
  CWaitStatus wait;
  if (snapshot) SaveUndo();
  ImageBuffer* page = GetCurrentPage();
  if (!page) return false;
  bool ok;
  if (IsBilevel(page)) {
    if (expand) {
      ok = ImageRotateInPlace(page, degrees) == 0;
    } else {
      // The page is inverted for the shear and back again whether or not it succeeded, so its
      // colours survive a failure. ImageShearRotate reports success with 1, the other image calls
      // with 0.
      ImageInvert(page);
      const int r = ImageShearRotate(page, -degrees, 1);
      ImageInvert(page);
      ok = r == 1;
    }
  } else if (expand) {
    ok = ImageRotateInPlace(page, -degrees) == 0;
  } else {
    // A grey page is turned with growth and the middle is cut back to the old size: 1000 by 800
    // grown to 1200 by 1100 gives dx = 100 and dy = 150, so columns 100 to 1100 and rows 150 to
    // 950 remain.
    const int w0 = ImageGetWidth(page), h0 = ImageGetHeight(page);
    const int rc = ImageRotateInPlace(page, -degrees);
    const int w1 = ImageGetWidth(page), h1 = ImageGetHeight(page);
    const int dx = (w1 - w0) / 2, dy = (h1 - h0) / 2;
    ImageBuffer* keptFloat = m_floatImage;
    m_floatImage = nullptr;  // the crop cuts the page, not the floating image
    ok = rc == 0 && Crop(dx, dy, dx + w0, dy + h0, false);
    m_floatImage = keptFloat;
  }
  SetModifiedFlag(true);
  RedrawViews();
  return ok;
}

bool CImageDoc::DeskewFromLine(int startX, int startY, int endX, int endY) {
  // A level or upright line shows no skew, and equal x values would divide by zero below.
  if (startX == endX || startY == endY) {
    RedrawViews();
    return false;
  }
  const double theta = std::atan(static_cast<double>(endY - startY) / static_cast<double>(endX - startX));
  // A line from 0,0 to 100,10 has an angle of 5.71 degrees, so e is 354.29 and the page is turned
  // by -354.29, the same as 5.71. Drawing the line from the other end gives the same quotient and
  // result.
  const double e = 360.0 - theta * 180.0 / M_PI;
  if (!SaveUndo()) return false;
  // The undo image was saved just above, so RotatePage must not take another.
  const bool ok = RotatePage(-e, false, false);
  SetModifiedFlag(true);
  RedrawViews();
  return ok;
}

// Brings every page to one bit or 8-bit grey. If it returns false, the pages before the failing
// one are already converted.
bool CImageDoc::NormalizeScannedPages() {
  for (ImageBuffer*& page : m_pages) {
    if (!page || !page->dib) return false;
    if (IsBilevel(page)) {
      // The loop variable refers into m_pages, so a buffer exchanged through this address lands in
      // the list and is the one inverted next.
      NormalizeHeldBilevel(&page, nullptr);
      ImageInvert(page);
    } else if (ImageGetType(page) != kImageGrey) {
      ImageBuffer* grey = ImageToGreyCopy(page);
      if (!grey) return false;
      ImageFree(page);
      page = grey;
    }
  }
  return true;
}

// ---- commands ----

void CImageDoc::ChangePage(int delta) {
  const int next = m_currentPage + delta;
  // Stops at either end; there is no wrapping round.
  if (next < 0 || next >= GetPageCount()) return;
  CWaitStatus wait;
  // A floating image is carried over to the next page, so the selection around it must stay.
  if (!m_floatImage)
    for (CView* v : GetViews())
      if (auto* iv = dynamic_cast<CImageView*>(v)) iv->ClearSelection();
  // Neither snapshot belongs to the next page.
  FreeUndo();
  m_currentPage = next;
  // Transparent pasting is offered for black and white pages only, so it is switched off on any
  // other.
  if (!IsCurrentPageBilevel()) m_pasteRop = kRopCopy;
  RedrawViews();
}

void CImageDoc::OnNextPage() { ChangePage(1); }
void CImageDoc::OnPrevPage() { ChangePage(-1); }

// The last remaining page cannot be deleted, and a deletion cannot be undone, because the
// snapshots are freed.
void CImageDoc::OnDeletePage() {
  if (GetPageCount() < 2) return;
  const int cur = m_currentPage;
  ImageFree(m_pages[static_cast<size_t>(cur)]);
  m_pages.erase(m_pages.begin() + cur);
  // The index now shows the page that followed. When the last page was deleted there is none, and
  // the first page is shown.
  if (cur >= GetPageCount()) m_currentPage = 0;
  FreeUndo();
  if (!IsCurrentPageBilevel()) m_pasteRop = kRopCopy;
  SetModifiedFlag(true);
  RedrawViews();
  ResetTemporaryTool();
}

// Exchanges buffers by pointer without copying: the page becomes the redo image and the snapshot
// becomes the page. OnRedo is the mirror of this.
void CImageDoc::OnUndo() {
  ImageBuffer** slot = GetCurrentPageSlot();
  if (!slot || !m_undoImage) return;
  ImageFree(m_redoImage);
  m_redoImage = *slot;
  *slot = m_undoImage;
  m_undoImage = nullptr;
  RedrawViews();
}

void CImageDoc::OnRedo() {
  ImageBuffer** slot = GetCurrentPageSlot();
  if (!slot || !m_redoImage) return;
  ImageFree(m_undoImage);
  m_undoImage = *slot;
  *slot = m_redoImage;
  m_redoImage = nullptr;
  RedrawViews();
}

void CImageDoc::OnInvert() {
  ImageBuffer* page = GetCurrentPage();
  // Page-wide edits are refused while an image floats; MapCommands disables their commands on the
  // same condition.
  if (!page || m_floatImage) return;
  {
    CWaitStatus wait;
    SaveUndo();
    ImageInvert(page);
    SetModifiedFlag(true);
  }
  RedrawViews();
  ResetTemporaryTool();
}

void CImageDoc::OnRotateLeft() {
  if (!GetCurrentPage() || m_floatImage) return;
  // RotatePage negates the angle for grey pages when expanding, so the two signs reach
  // ImageRotateInPlace as the same 90.
  const double angle = IsCurrentPageBilevel() ? 90 : -90;
  ResetTemporaryTool();
  CWaitStatus wait;
  RotatePage(angle, true, true);
}

void CImageDoc::OnRotateRight() {
  if (!GetCurrentPage() || m_floatImage) return;
  // As in OnRotateLeft, both signs reach ImageRotateInPlace as -90.
  const double angle = IsCurrentPageBilevel() ? -90 : 90;
  ResetTemporaryTool();
  CWaitStatus wait;
  RotatePage(angle, true, true);
}

void CImageDoc::OnRotateAny() {
  if (!GetCurrentPage() || m_floatImage) return;
  CRotateDlg dlg;
  if (!GetImageDocUi()->RunRotate(dlg)) return;
  const bool expand = dlg.rotateMode == CRotateDlg::kExpand;
  // The dialog may be answered by another IImageDocUi, and a NaN would pass through clamp into an
  // undefined cast to int.
  if (!std::isfinite(dlg.angleDegrees)) return;
  // Only whole degrees are used: 45.9 turns by 45, 500 is limited to 360, and 0.5 becomes 0, which
  // does nothing.
  const int degrees = static_cast<int>(std::trunc(std::clamp(dlg.angleDegrees, -360.0, 360.0)));
  if (degrees == 0) return;
  CWaitStatus wait;
  RotatePage(degrees, expand, true);
}

// Replaces the page in m_pages and frees the old buffer, so pointers to it obtained earlier are
// dead after success. On failure the page stays as it was.
bool CImageDoc::ConvertPageToBilevel(int index, int threshold) {
  ImageBuffer* page = GetPage(index);
  if (!page) return false;
  // Counts as success, so a run over all pages passes by those already converted.
  if (IsBilevel(page)) return true;
  ImageBuffer* grey = page;
  ImageBuffer* tmp = nullptr;
  if (ImageGetType(page) != kImageGrey) {
    tmp = ImageToGreyCopy(page);
    if (!tmp) return false;
    grey = tmp;
  }
  ImageBuffer* bw = ImageNew();
  const bool ok = bw && ImageGreyToBilevel(bw, grey, threshold) == 0;
  ImageFree(tmp);
  if (!ok) {
    ImageFree(bw);
    return false;
  }
  ImageFree(page);
  m_pages[static_cast<size_t>(index)] = bw;
  return true;
}

// Asks for a threshold until the user confirms or cancels. Each Preview puts a converted copy in
// the page's place and opens the dialog again with the same threshold and position.
void CImageDoc::OnConvertToBw() {
  ImageBuffer* page = GetCurrentPage();
  if (!page || IsBilevel(page)) return;
  const int cur = m_currentPage;
  // Grey pages start from a computed threshold, all others from the middle value.
  int threshold = ImageGetType(page) == kImageGrey ? (ComputeAutoThreshold(page) & 0xFF) : 128;
  QRect placement;
  bool previewShown = false;
  // Holds the real page while a preview stands in its place; null means the list holds the real
  // page.
  ImageBuffer* unconverted = nullptr;
  for (;;) {
    CThresholdDlg dlg;
    dlg.HideExplanation();
    dlg.showApplyToAll = GetPageCount() > 1;
    dlg.applyToAll = 1;
    dlg.threshold = threshold;
    dlg.placement = placement;
    const int result = GetImageDocUi()->RunThreshold(dlg);
    threshold = std::clamp(dlg.threshold, 0, 255);
    // Runs before any answer is acted on, so each conversion and the undo snapshot start from the
    // real page, never from an earlier preview.
    if (unconverted) {
      ImageFree(m_pages[static_cast<size_t>(cur)]);
      m_pages[static_cast<size_t>(cur)] = unconverted;
      unconverted = nullptr;
    }
    if (result == kIdPreview) {
      placement = dlg.placement;
      CWaitStatus wait;
      ImageBuffer* original = m_pages[static_cast<size_t>(cur)];
      // ConvertPageToBilevel frees the buffer it converts, so the preview works on a copy and the
      // original survives.
      ImageBuffer* copy = ImageNew();
      if (!copy || ImageCopy(copy, original) != 0) {
        ImageFree(copy);
        RedrawViews();
        return;
      }
      m_pages[static_cast<size_t>(cur)] = copy;
      if (!ConvertPageToBilevel(cur, threshold)) {
        ImageFree(m_pages[static_cast<size_t>(cur)]);
        m_pages[static_cast<size_t>(cur)] = original;
        RedrawViews();
        return;
      }
      unconverted = original;
      previewShown = true;
      RedrawViews();
      continue;
    }
    if (result == fw::IDOK) {
      // The snapshot holds the current page only; after a conversion of all pages, undo brings
      // back just this one.
      if (!SaveUndo()) return;
      {
        CWaitStatus wait;
        if (dlg.applyToAll && dlg.showApplyToAll) {
          for (int i = 0; i < GetPageCount(); ++i)
            if (!ConvertPageToBilevel(i, threshold)) break;
        } else {
          ConvertPageToBilevel(cur, threshold);
        }
        m_currentPage = cur;
      }
      SetModifiedFlag(true);
      RedrawViews();
      ResetTemporaryTool();
      return;
    }
    // The page is back in the list, but the views still show the preview.
    if (previewShown) RedrawViews();
    return;
  }
}

void CImageDoc::OnImageInfo() {
  ImageBuffer* page = GetCurrentPage();
  if (!page) return;
  ImageBuffer* shown = page;
  ImageBuffer* made = nullptr;
  if (!IsBilevel(page)) {
    ImageBuffer* grey = ImageGetType(page) == kImageGrey ? page : nullptr;
    // Only black and white and grey pages have an information dialog.
    if (!grey) return;
    made = ImageNew();
    if (!made || ImageGreyToBilevel(made, grey, ComputeAutoThreshold(grey) & 0xFF) != 0) {
      ImageFree(made);
      return;
    }
    shown = made;
  }
  CImageInfoDlg dlg;
  dlg.SetImage(shown);
  // The depth of the page itself, since the image shown may be the one-bit reduction.
  dlg.bitsPerPixel = ImageGetBitCount(page);
  dlg.SetFilePath(GetPathName(), m_currentPage + 1);
  GetImageDocUi()->RunImageInfo(dlg);
  // Only the reduction made here is freed; a black and white page was lent to the dialog directly.
  ImageFree(made);
}

// Pairs each command with its handler and, for most, a function that enables or checks its menu
// item. The lambdas hold this document's pointer, so the map must not outlive it.
void CImageDoc::MapCommands() {
  using namespace imgcmd;
  auto hasPage = [this] { return GetCurrentPage() != nullptr; };
  MapCommand(kDeletePage, [this](UINT) { OnDeletePage(); }, [this](CCmdUI& ui) { ui.Enable(GetPageCount() > 1); });
  MapCommand(kNextPage, [this](UINT) { OnNextPage(); },
             [this](CCmdUI& ui) { ui.Enable(m_currentPage + 1 < GetPageCount()); });
  MapCommand(kPrevPage, [this](UINT) { OnPrevPage(); }, [this](CCmdUI& ui) { ui.Enable(m_currentPage > 0); });
  MapCommand(kUndo, [this](UINT) { OnUndo(); }, [this](CCmdUI& ui) { ui.Enable(m_undoImage != nullptr); });
  MapCommand(kRedo, [this](UINT) { OnRedo(); }, [this](CCmdUI& ui) { ui.Enable(m_redoImage != nullptr); });
  auto noFloat = [this, hasPage](CCmdUI& ui) { ui.Enable(hasPage() && !m_floatImage); };
  MapCommand(kInvert, [this](UINT) { OnInvert(); }, noFloat);
  MapCommand(kRotateAny, [this](UINT) { OnRotateAny(); }, noFloat);
  MapCommand(kRotateLeft, [this](UINT) { OnRotateLeft(); }, noFloat);
  MapCommand(kRotateRight, [this](UINT) { OnRotateRight(); }, noFloat);
  // Tool ids are consecutive, so the offset from kToolFirst is the tool number itself.
  MapCommandRange(
      kToolFirst, kToolLast, [this](UINT id) { SelectTool(static_cast<int>(id - kToolFirst)); },
      [this](CCmdUI& ui) { ui.SetCheck(static_cast<int>(ui.GetId() - kToolFirst) == m_tool); });
  MapCommand(
      kPenBlack, [this](UINT) { m_penColor = 0; ResetTemporaryTool(); },
      [this](CCmdUI& ui) { ui.SetCheck(m_penColor == 0); });
  MapCommand(
      kPenWhite, [this](UINT) { m_penColor = 0xFFFFFF; ResetTemporaryTool(); },
      [this](CCmdUI& ui) { ui.SetCheck(m_penColor == 0xFFFFFF); });
  MapCommand(
      kPenToggle, [this](UINT) { m_penColor ^= 0xFFFFFF; ResetTemporaryTool(); },
      [this](CCmdUI& ui) { ui.SetCheck(m_penColor != 0); });
  MapCommand(
      kTransparent, [this](UINT) { m_pasteRop = kRopAnd; RedrawViews(); },
      [this](CCmdUI& ui) {
        ui.Enable(IsCurrentPageBilevel());
        ui.SetCheck(m_pasteRop == kRopAnd);
      });
  MapCommand(
      kOpaque, [this](UINT) { m_pasteRop = kRopCopy; RedrawViews(); },
      [this](CCmdUI& ui) {
        ui.Enable(IsCurrentPageBilevel());
        ui.SetCheck(m_pasteRop == kRopCopy);
      });
  MapCommand(kImageInfo, [this](UINT) { OnImageInfo(); });
  MapCommand(kConvertBw, [this](UINT) { OnConvertToBw(); },
             [this, hasPage](CCmdUI& ui) { ui.Enable(hasPage() && !IsCurrentPageBilevel()); });
  // The id range must not be longer than the 11 entries of the table, as the index is not checked.
  MapCommandRange(kLineWidthFirst, kLineWidthLast, [this](UINT id) {
    m_lineWidth = kImageLineWidths[id - kLineWidthFirst];
    ResetTemporaryTool();
  }, [this](CCmdUI& ui) { ui.SetCheck(kImageLineWidths[ui.GetId() - kLineWidthFirst] == m_lineWidth); });
  MapCommand(kFileSave, [this](UINT) { DoSave(GetPathName(), true); }, [hasPage](CCmdUI& ui) { ui.Enable(hasPage()); });
  // The empty path is what makes DoSave pick a default format and ask for a name.
  MapCommand(kFileSaveAs, [this](UINT) { DoSave(std::string(), true); },
             [hasPage](CCmdUI& ui) { ui.Enable(hasPage()); });
}

// ---- open and save ----

bool CImageDoc::ActivateDocumentOf(const std::string& path) {
  // True means another document already shows the file and has been brought to the front, so the
  // caller gives up its own opening. This document itself does not count.
  CWinApp* app = CWinApp::Get();
  CDocument* open = nullptr;
  if (app) app->FindTemplateForPath(path, &open);
  if (!open || open == this) return false;
  if (CView* v = open->GetFirstView())
    if (CMDIChildWnd* f = v->GetParentFrame()) f->ActivateFrame();
  return true;
}

bool CImageDoc::OnOpenDocument(const std::string& path) {
  m_openedAs.clear();
  if (LowerExt(path) == "pdf") {
    // The pages come from the TIFF the conversion writes beside the PDF (or into the cache
    // folder when that place is taken or cannot be written); this document shows that file and
    // takes its name (SetPathName), unless it is open already.
    const size_t dot = path.find_last_of('.');
    // The dot is sure to exist, as LowerExt has just found "pdf" behind it: "/a/b.pdf" gives
    // "/a/b.tif".
    const std::string beside = path.substr(0, dot) + ".tif";
    if (ActivateDocumentOf(beside)) return false;
    IPdfConvertUi* ui = GetPdfConvertUi();
    const PdfConversionPlan plan = PlanPdfConversion(path, beside, ui, true);
    if (plan.action != PdfConversionPlan::kUseExisting && plan.action != PdfConversionPlan::kConvert) return false;
    // The plan may name a different file than the one beside the PDF, which can be open in a
    // document as well.
    if (plan.tiffPath != beside && ActivateDocumentOf(plan.tiffPath)) return false;
    if (plan.action == PdfConversionPlan::kConvert) return StartConversion(path, plan, ui);
    if (!LoadPages(plan.tiffPath)) return false;
    m_saveFormat = kConvertedPdfSaveFormat;
    // Picked up by the next SetPathName, which then names the document after the TIFF.
    m_openedAs = plan.tiffPath;
    return true;
  }
  return LoadPages(path);
}

// Blocks only until the first page is there, then returns with the job still running and a timer
// collecting the rest. If no page arrives, the error is shown and the opening fails.
bool CImageDoc::StartConversion(const std::string& pdfPath, const PdfConversionPlan& plan, IPdfConvertUi* ui) {
  DeleteContents();
  PdfConversionJob::Options options;
  options.handOver = true;
  // The window holds kMaxScanPages pages: a longer PDF converts only those.
  static_assert(kMaxScanPages == kPdfMaxConvertedPages);
  options.maxPages = kPdfMaxConvertedPages;
  auto job = std::make_unique<PdfConversionJob>(pdfPath, plan.tiffPath, options);
  CPDFtoTIFFDlg notice;
  notice.pdfPath = pdfPath;
  notice.tiffPath = plan.tiffPath;
  notice.note = plan.note;
  // Comes before the start of the job, so the notice is on screen while this thread waits for the
  // first page.
  if (ui) ui->BeginProgress(notice);
  job->Start();
  // The window opens as soon as the first page is there.
  if (!job->WaitForPages(1)) {
    // The job must have ended before its report is read for the failure text.
    job->Wait();
    if (ui) {
      ui->EndProgress();
      ui->ShowError(kStrPdfConversionFailed, PdfFailureDetail(pdfPath, job->Report().failure));
    }
    return false;
  }
  m_conversion = std::move(job);
  m_convertedPdf = pdfPath;
  m_conversionUi = ui;
  TakeConvertedPages();
  if (ui) ui->Progress(m_conversion->PagesDone(), m_conversion->PageTotal());
  m_saveFormat = kConvertedPdfSaveFormat;
  m_currentPage = 0;
  if (!IsCurrentPageBilevel()) m_pasteRop = kRopCopy;
  SetMainFrameDocumentMode(32, false);
  m_openedAs = plan.tiffPath;
  // Owned by the document, and the connection goes with the timer, so no tick can arrive after it
  // has been reset.
  m_conversionTimer = std::make_unique<QTimer>();
  m_conversionTimer->setInterval(40);
  QObject::connect(m_conversionTimer.get(), &QTimer::timeout, [this] { PollConversion(); });
  m_conversionTimer->start();
  return true;
}

// Moves the pages the job has ready into the document; true tells the caller that there were some
// and a redraw is due.
bool CImageDoc::TakeConvertedPages() {
  if (!m_conversion) return false;
  std::vector<ImageBuffer*> pages = m_conversion->TakePages();
  for (ImageBuffer* page : pages) {
    // The conversion stops at the pages the document holds (see StartConversion).
    if (!AddPage(&page)) ImageFree(page);
  }
  return !pages.empty();
}

void CImageDoc::PollConversion() {
  if (!m_conversion) return;
  // Read before the pages are taken: a job that ends in between is noticed at the next tick, not
  // treated as finished on stale information.
  const bool finished = m_conversion->Finished();
  if (TakeConvertedPages()) RedrawViews();
  if (m_conversionUi) m_conversionUi->Progress(m_conversion->PagesDone(), m_conversion->PageTotal());
  if (finished) EndConversion();
}

// Order matters: wait, read the report and take the last pages while the job object still exists,
// then release it.
void CImageDoc::EndConversion() {
  if (!m_conversion) return;
  const int rc = m_conversion->Wait();
  const PdfConversionReport report = m_conversion->Report();
  const bool added = TakeConvertedPages();
  m_conversion.reset();
  m_conversionTimer.reset();
  // Cleared before any message box opens. Such a box runs its own event loop, and a call arriving
  // from there finds no conversion and returns at once.
  IPdfConvertUi* ui = std::exchange(m_conversionUi, nullptr);
  if (ui) ui->EndProgress();
  if (added) RedrawViews();
  if (rc != kPdfOk) {
    // The pages shown are not in any file: closing asks to save them.
    SetModifiedFlag(true);
    if (ui) ui->ShowError(kStrPdfConversionFailed, PdfFailureDetail(m_convertedPdf, report.failure));
    return;
  }
  // The TIFF the document took as its file is complete only now: this is the file it holds.
  RememberDiskFile();
  if (const std::string note = PdfReducedPagesNote(m_convertedPdf, report); !note.empty() && ui) ui->ShowNote(note);
  if (const std::string note = PdfLeftOutPagesNote(m_convertedPdf, report); !note.empty() && ui) ui->ShowNote(note);
}

// Blocks until the job is done, so that DoSave and SaveModified work on the complete set of pages.
void CImageDoc::FinishConversion() {
  if (!m_conversion) return;
  m_conversion->Wait();
  EndConversion();
}

// After a PDF was opened the caller passes the PDF's name, but the document takes the TIFF's. This
// happens once; later calls use the path they are given.
void CImageDoc::SetPathName(const std::string& path, bool addToRecent) {
  if (!m_openedAs.empty()) {
    const std::string tiff = std::move(m_openedAs);
    // A moved-from string has no specified content, and a leftover would redirect the next call
    // too.
    m_openedAs.clear();
    CDocument::SetPathName(tiff, addToRecent);
    return;
  }
  CDocument::SetPathName(path, addToRecent);
}

namespace {

// A reader's reason as a sentence of its own.
std::string AsSentence(std::string reason) {
  // "bad header" becomes "Bad header."; only a first letter from a to z is changed.
  if (reason.empty()) return reason;
  if (reason[0] >= 'a' && reason[0] <= 'z') reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
  if (reason.back() != '.') reason += '.';
  return reason;
}

// The message of a file whose pages could not be loaded: what kept them out, naming the file,
// with the reader's reason (taken right after the failed load, on the same thread).
std::string LoadFailureText(const std::string& path, uint16_t kind) {
  const std::string reason = ImageLastLoadError();
  // The kind reported by the load settles the compressed bitmap case; any other failure is worked
  // out by examining the file again.
  const int fault = kind == kFileKindCompressedBmp ? kImageFileCompressedBmpKind : ImageFileDiagnose(path.c_str());
  // The texts of the program's own kinds of refusal stay as they are; the file and the reason follow.
  auto named = [&](const std::string& text) { return text + "\n" + path + (reason.empty() ? "" : ": " + reason); };
  switch (fault) {
    case kImageFileCompressedBmpKind: return named(LoadString(kStrCompressedBmp));
    case kImageFileUnsupportedKind: return named(LoadString(kStrCannotOpen));
    case kImageFileCannotOpen:
      return FormatString("Cannot open the file %1.", {path}) + (reason.empty() ? "" : "\n" + AsSentence(reason));
    case kImageFileTooLarge:
      return FormatString("The pages of %1 are too large to open: at most %2 pixels a side.",
                          {path, std::to_string(kImageMaxDimension)});
    case kImageFileNoPageFile:
      return FormatString("Cannot open the file %1: %2.",
                          {path, reason.empty() ? "it is not a TIFF or BMP file" : reason});
    default:
      return FormatString("The file %1 is damaged: its pages cannot be read.", {path}) +
             (reason.empty() ? "" : "\n" + AsSentence(reason));
  }
}

}  // namespace

// Replaces the contents with the file's pages, all or none: one page that cannot be brought to one
// bit or grey fails the load.
bool CImageDoc::LoadPages(const std::string& path) {
  DeleteContents();
  uint16_t kind = 0;
  bool ok = false;
  {
    QFile probe(QString::fromStdString(path));
    if (probe.open(QIODevice::ReadOnly)) {
      probe.close();
      if (ImageSet* set = ImageSetLoad(path.c_str(), &kind)) {
        // Saving uses the format the file came in; ValidateSaveFormat deals with a kind it cannot
        // write.
        m_saveFormat = kind;
        const int count = ImageSetGetCount(set);
        ok = count > 0;
        for (int i = 0; ok && i < count; ++i) {
          ImageBuffer* page = ImageSetGetPage(set, i);
          const int type = page ? ImageGetType(page) : -1;
          if (type == kImageBilevel || type == kImageGrey) {
            // Pages of the depths the document keeps are taken over, not copied.
            m_pages.push_back(page);
            // Clearing the entry keeps ImageSetFree from freeing a page that now belongs to the
            // document.
            set->pages[i] = nullptr;
          } else if (ImageBuffer* grey = ImageToGreyCopy(page)) {
            m_pages.push_back(grey);
          } else {
            ok = false;
          }
        }
        ImageSetFree(set);
      }
    }
  }
  if (!ok) {
    // Frees the pages taken before the failure, so no partly loaded document remains.
    DeleteContents();
    fw::ShowMessageBox(LoadFailureText(path, kind), fw::MB_OK | fw::MB_ICONEXCLAMATION, std::string(), MainWindow());
    return false;
  }
  m_currentPage = 0;
  if (!IsCurrentPageBilevel()) m_pasteRop = kRopCopy;
  SetMainFrameDocumentMode(32, false);
  return true;
}

// Writes in m_saveFormat as it stands, so ValidateSaveFormat has to run first. The modified flag
// is cleared only after a successful write.
bool CImageDoc::OnSaveDocument(const std::string& path) {
  if (m_pages.empty()) return false;
  const int rc = ImageSaveArray(path.c_str(), m_pages.data(), GetPageCount(), m_saveFormat);
  if (rc != 0) return false;
  SetModifiedFlag(false);
  return true;
}

// Tells whether m_saveFormat can hold the pages. With reset it first chooses G4 when every page is
// black and white and PackBits otherwise; with report it shows why a format is refused.
bool CImageDoc::ValidateSaveFormat(bool reset, bool report) {
  const int resetValue = AreAllPagesBilevel() ? kSaveTiffG4 : kSaveTiffPackBits;
  if (reset) m_saveFormat = resetValue;
  uint32_t failure = 0;
  switch (m_saveFormat) {
    case kSaveTiffNone:
    case kSaveTiffPackBits: return true;
    case kSaveTiffG4:
      if (AreAllPagesBilevel()) return true;
      failure = kStrNoG4Grey;
      break;
    case kSaveBmp:
      // A bitmap file holds a single page.
      if (GetPageCount() == 1) return true;
      failure = kStrNoMultiBmp;
      break;
    // A format that cannot be written is replaced by the default but still refused without a
    // message, so DoSave asks for a name with the new format preselected.
    default: m_saveFormat = resetValue; return false;
  }
  if (report) fw::ShowMessageBox(LoadString(failure), fw::MB_OK, std::string(), MainWindow());
  return false;
}

// Changes path and m_saveFormat only when a name was chosen; a cancelled dialog leaves both alone.
bool CImageDoc::PromptSaveFileName(std::string& path, bool replace) {
  std::string start = path.empty() ? GetPathName() : path;
  // The dialog starts from the bare name: "/a/scan.tif" is offered as "scan", and the folder comes
  // from the settings.
  if (size_t slash = start.find_last_of('/'); slash != std::string::npos) start = start.substr(slash + 1);
  if (size_t dot = start.find_last_of('.'); dot != std::string::npos && dot >= 1) start.resize(dot);
  if (replace && start.empty()) start = GetTitle();
  // Preselects the filter of the current format, or the first one when the format is not in the
  // table.
  int index = 1;
  for (int i = 0; i < 4; ++i)
    if (kFormatCodes[i] == m_saveFormat) {
      index = i + 1;
      break;
    }
  IPropertiesOwner* props = GetAppProperties();
  const std::string folder = props ? props->GetString(kSetSaveFolder) : std::string();
  std::string chosen = start;
  if (!GetImageDocUi()->AskSaveImagePath(chosen, index, folder) || chosen.empty()) return false;
  if (index < 1 || index > 4) index = 1;
  if (size_t slash = chosen.find_last_of('/'); slash != std::string::npos && props)
    props->SetString(kSetSaveFolder, chosen.substr(0, slash));
  m_saveFormat = kFormatCodes[index - 1];
  std::string ext = kFormatExt[index - 1];
  std::string lowerExt = ext.substr(1);
  for (char& c : lowerExt) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A name that already ends in the format's extension (in any case) is kept as chosen.
  if (LowerExt(chosen) == lowerExt) {
    path = chosen;
    return true;
  }
  const size_t slash = chosen.find_last_of('/');
  const size_t dot = chosen.find_last_of('.');
  // Another format's extension is replaced: "scan.tif" saved as a bitmap becomes "scan.BMP". A dot
  // in a folder name is left alone.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) chosen.resize(dot);
  path = chosen + ext;
  return true;
}

// An empty path means the user must choose a name. With replace the document takes on the new
// path; without it only a copy is written.
bool CImageDoc::DoSave(const std::string& given, bool replace) {
  // First of all, since a running conversion would still be adding pages.
  FinishConversion();
  if (!GetCurrentPage()) return false;
  std::string path = given;
  bool passed;
  if (path.empty()) {
    ValidateSaveFormat(true, false);
    // Forces the loop below to ask at least once.
    passed = false;
  } else {
    passed = ValidateSaveFormat(false, true);
  }
  // Repeats until there is a name and a format that fits the pages; cancelling the dialog is the
  // only other way out.
  while (path.empty() || !passed) {
    if (!PromptSaveFileName(path, replace)) return false;
    passed = ValidateSaveFormat(false, true);
  }
  if (!ConfirmSaveOverChangedFile(path)) return false;
  CWaitStatus wait;
  if (OnSaveDocument(path)) {
    if (replace)
      SetPathName(path);
    else if (path == GetPathName())
      RememberDiskFile();
    return true;
  }
  fw::ShowMessageBox(LoadString(kStrSaveFailed), fw::MB_OK | fw::MB_ICONEXCLAMATION, std::string(), MainWindow());
  return false;
}

// True lets the caller go on: nothing to save, saved, or changes given up. Cancel and a failed
// save both return false.
bool CImageDoc::SaveModified() {
  // Must precede the test below, because a failed conversion sets the modified flag.
  FinishConversion();
  if (!IsModified()) return true;
  const std::string name = GetPathName().empty() ? GetTitle() : GetPathName();
  const int answer = fw::ShowMessageBox(FormatString("Save changes to %1?", {name}),
                                        fw::MB_YESNOCANCEL | fw::MB_ICONEXCLAMATION, std::string(), MainWindow());
  if (answer == fw::IDCANCEL) return false;
  if (answer == fw::IDNO) return true;
  return DoSave(GetPathName(), true);
}

}  // namespace cant
