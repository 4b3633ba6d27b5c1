#pragma once
// CImageDoc: the document of page images (a multi-page TIFF or BMP file, a PDF converted to
// TIFF, or a scan batch) and every change to its pages: page navigation and deletion,
// inversion, rotation, deskewing, conversion to black and white, cropping, the floating
// selection, drawing, one level of undo and redo, and saving as TIFF or BMP. Pages are 1-bit
// or 8-bit grey images of the image library (a set 1-bit pixel is black). The view
// (CImageView) owns the screen and the mouse.
//
// For the recognition hand-over (command 32863, handled by the application): SaveModified,
// GetPathName, GetCurrentPageIndex and GetCurrentPage.
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/framework/Document.h"
#include "image/ImageLib.h"

class QImage;
class QPainter;
class QTimer;

namespace cant {

class CImageView;
class IPdfConvertUi;
class PdfConversionJob;
struct PdfConversionPlan;

// Command ids of the image document and view.
namespace imgcmd {
constexpr UINT kDeletePage = 365;
constexpr UINT kNextPage = 32808;
constexpr UINT kPrevPage = 32807;
constexpr UINT kUndo = 57643;
constexpr UINT kRedo = 57644;
constexpr UINT kInvert = 32771;
constexpr UINT kRotateAny = 141;
constexpr UINT kRotateLeft = 142;
constexpr UINT kRotateRight = 143;
constexpr UINT kToolFirst = 370;  // 370 none, 371 selection, 372 line, 373 brush, 374 deskew, 375 zoom
constexpr UINT kToolLast = 375;
constexpr UINT kPenBlack = 32798;
constexpr UINT kPenWhite = 32802;
constexpr UINT kPenToggle = 33173;
constexpr UINT kTransparent = 32797;
constexpr UINT kOpaque = 32801;
constexpr UINT kImageInfo = 32815;
constexpr UINT kConvertBw = 34107;
constexpr UINT kLineWidthFirst = 950;
constexpr UINT kLineWidthLast = 960;
constexpr UINT kFileSave = 57603;
constexpr UINT kFileSaveAs = 57604;
// View commands.
constexpr UINT kZoomFirst = 40270;
constexpr UINT kZoomLast = 40281;
constexpr UINT kCrop = 32805;
constexpr UINT kCopy = 57634;
constexpr UINT kCut = 57635;
constexpr UINT kDelete = 57632;
constexpr UINT kPaste = 57637;
constexpr UINT kSelectAll = 57642;
constexpr UINT kCancel = 2;
constexpr UINT kRecognize = 32863;
constexpr UINT kPrint = 57607;
constexpr UINT kSaveAsPdf = 34106;
constexpr UINT kLineWidthPopup = 33194;
}  // namespace imgcmd

// Raster operations of the floating image.
constexpr DWORD kRopCopy = 0xCC0020;  // "&Opaque"
constexpr DWORD kRopAnd = 0x8800C6;   // "&Transparent"

// Tools.
enum ImageTool : int32_t { kToolNone = 0, kToolSelection = 1, kToolLine = 2, kToolBrush = 3, kToolDeskew = 4, kToolZoom = 5 };

// Pen widths of the commands 950 to 960.
extern const int kImageLineWidths[11];

class CImageDoc : public CDocument {
 public:
  // Pages a scan batch may add.
  static constexpr int kMaxScanPages = 32;

  CImageDoc();
  ~CImageDoc() override;

  // ---- page access ----
  // Takes the image of the slot as the next page (the slot is cleared); false when 32 pages
  // are held or there is no image.
  bool AddPage(ImageBuffer** slot);
  bool SetCurrentPage(int index);
  void SelectTool(int tool);
  ImageBuffer* GetCurrentPage() const;
  ImageBuffer** GetCurrentPageSlot();
  ImageBuffer* GetPage(int index) const;
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  int GetCurrentPageIndex() const { return m_currentPage; }
  int GetTool() const { return m_tool; }
  int GetLineWidth() const { return m_lineWidth; }
  DWORD GetPenColor() const { return m_penColor; }
  DWORD GetPasteRop() const { return m_pasteRop; }
  ImageBuffer* GetFloatImage() const { return m_floatImage; }
  // Takes an image as the floating image (the previous one is freed).
  void SetFloatImage(ImageBuffer* image);
  bool HasUndo() const { return m_undoImage != nullptr; }
  bool HasRedo() const { return m_redoImage != nullptr; }
  bool IsCurrentPageBilevel() const;
  bool AreAllPagesBilevel() const;
  int GetSaveFormat() const { return m_saveFormat; }
  void SetSaveFormat(int code) { m_saveFormat = code; }

  // ---- editing ----
  bool SaveUndo();
  bool Crop(int left, int top, int right, int bottom, bool snapshot);
  bool CutToFloatImage(int left, int top, int right, int bottom);
  bool DropFloatImage();
  bool CopyRectToClipboard(int left, int top, int right, int bottom);
  bool PasteFromClipboard();
  // The paste of an image (what PasteFromClipboard does with the clipboard's image).
  bool PasteImage(const QImage& image);
  bool RotatePage(double degrees, bool expand, bool snapshot);
  bool DeskewFromLine(int startX, int startY, int endX, int endY);
  // The bitmap pass: `draw` paints, without antialiasing, on a colour copy of the part
  // `touched` of the page in the slot (the painter's coordinates are image pixels), and the
  // part is written back at the page's depth. Pixels outside the shapes stay as they were.
  bool DrawOnPage(ImageBuffer** slot, const QRect& touched, const std::function<void(QPainter&)>& draw);
  // Fills a rectangle of the current page (image pixels, right and bottom excluded) with white.
  bool FillRectWhite(const QRect& rect);
  // Composes the floating image (or `image`, of the page's depth) onto the current page at
  // (x, y), opaque or transparent as pasteRop says.
  bool ComposeFloat(const ImageBuffer* image, int x, int y);
  bool ConvertFloatToPageFormat(ImageBuffer** slot);
  bool NormalizeScannedPages();
  void ResetTemporaryTool();

  // ---- commands ----
  void OnDeletePage();
  void OnNextPage();
  void OnPrevPage();
  void OnUndo();
  void OnRedo();
  void OnInvert();
  void OnRotateAny();
  void OnRotateLeft();
  void OnRotateRight();
  void OnConvertToBw();
  void OnImageInfo();

  // ---- saving ----
  bool DoSave(const std::string& path, bool replace);
  bool ValidateSaveFormat(bool reset, bool report);
  bool PromptSaveFileName(std::string& path, bool replace);

  // A PDF opens as the TIFF its conversion writes beside it (the document takes that name).
  bool OnOpenDocument(const std::string& path) override;
  void SetPathName(const std::string& path, bool addToRecent = true) override;
  bool OnSaveDocument(const std::string& path) override;
  void DeleteContents() override;
  bool SaveModified() override;

  void RedrawViews();

  // A PDF opens with its first page while the others are still being converted; they join
  // the document as they come. Saving and the recognition hand-over wait for the end.
  bool IsConverting() const { return m_conversion != nullptr; }
  // Waits for the running conversion and takes its remaining pages.
  void FinishConversion();

 private:
  void MapCommands();
  void FreeUndo();
  void ChangePage(int delta);
  bool ConvertPageToBilevel(int index, int threshold);
  // Reads the pages of a TIFF or BMP file; reports a failure to the user.
  bool LoadPages(const std::string& path);
  // Shows an open document of that file instead of opening it twice; true when there is one.
  bool ActivateDocumentOf(const std::string& path);
  bool StartConversion(const std::string& pdfPath, const PdfConversionPlan& plan, IPdfConvertUi* ui);
  // Takes the pages the conversion has handed over; true when there were any.
  bool TakeConvertedPages();
  void PollConversion();
  void EndConversion();

  std::vector<ImageBuffer*> m_pages;
  ImageBuffer* m_floatImage = nullptr;
  ImageBuffer* m_undoImage = nullptr;
  ImageBuffer* m_redoImage = nullptr;
  int32_t m_currentPage = 0;
  int32_t m_tool = kToolSelection;
  int32_t m_lineWidth = 1;
  DWORD m_penColor = 0;
  DWORD m_pasteRop = kRopCopy;
  int32_t m_saveFormat = 0;
  // The TIFF a PDF was opened as, until the framework names the document.
  std::string m_openedAs;
  // The conversion still running for this document's PDF, the dialogs that show it, and the
  // timer that collects its pages on this thread.
  std::unique_ptr<PdfConversionJob> m_conversion;
  std::string m_convertedPdf;
  IPdfConvertUi* m_conversionUi = nullptr;
  std::unique_ptr<QTimer> m_conversionTimer;
};

// Page helpers shared by the document and the view.
// A colour or palette image as 8-bit grey (a new image); 1-bit and grey images are copied.
ImageBuffer* ImageToGreyCopy(const ImageBuffer* image);
// A QImage at the given depth (1-bit: darker than middle grey is black) as a new page.
ImageBuffer* QImageToPage(const QImage& image, bool bilevel);

}  // namespace cant
