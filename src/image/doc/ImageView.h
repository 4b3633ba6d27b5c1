#pragma once
// CImageView: the current page of a CImageDoc in a scrolled window at one of twelve zoom
// steps, with the editing tools (selection, line, brush, deskew, zoom), the status texts, the
// image commands, printing and "Save as PDF". The page is rendered at the zoom into a cached
// image once per update; the rubber band, lines, the brush stroke and the floating box are
// drawn over it in each paint, so nothing on the cached page needs erasing.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <string>
#include <vector>

#include "app/ScrView.h"
#include "image/ImageLib.h"
#include "image/doc/ImageTracker.h"

class QPrinter;
class QMenu;

namespace cant {

class CImageDoc;

class CImageView : public CScrView {
  Q_OBJECT
 public:
  static constexpr int kZoomSteps = 12;
  static const int kZoomPercents[kZoomSteps];
  static constexpr int kStartZoomStep = 7;

  CImageView();
  ~CImageView() override;

  UINT GetViewKindMask() const override { return 0x20; }
  CImageDoc* GetImageDoc() const;

  int GetZoomStep() const { return m_zoomStep; }
  void SetZoomStep(int step);
  int ZoomPercent() const { return kZoomPercents[m_zoomStep]; }
  // View pixel <-> image pixel (truncated toward zero).
  int ToImage(int v) const { return static_cast<int>(static_cast<long long>(v) * 100 / ZoomPercent()); }
  int ToView(int v) const { return static_cast<int>(static_cast<long long>(v) * ZoomPercent() / 100); }
  // The page size at the zoom.
  QSize ViewPageSize() const;

  void OnInitialUpdate() override;
  void OnUpdate(CView* sender, intptr_t hint, void* object) override;
  void OnActivateView(bool activate, CView* activated, CView* deactivated) override;
  bool OnScrollBy(int dx, int dy, bool doScroll) override;

  void ScrollToCentre(int x, int y);
  // ---- tools ----
  void ClearSelection();
  bool LiftSelection(bool fill, const ImageBuffer* image);
  bool FillPageRectWhite(const QRect& imageRect);
  bool CommitDrawing();
  void AutoScroll(QPoint client);
  // The mouse, with points in client coordinates.
  void OnLButtonDown(QPoint client);
  void OnLButtonUp(QPoint client);
  void OnRButtonDown(QPoint client);
  void OnRButtonUp(QPoint client);
  void OnToolMouseMove(Qt::MouseButtons buttons, QPoint client);
  // The cursor a point would show (Qt::ArrowCursor etc.); -1 for the window's default.
  int CursorShapeAt(QPoint client) const;
  // ---- commands ----
  void OnCrop();
  void OnCopy();
  void OnCut();
  void OnDelete();
  void OnPaste();
  void OnSelectAll();
  void OnCancel();
  void OnLineWidthPopup();
  void OnFilePrint();
  void OnSaveAsPdf();
  // Prints pages `from` to `to` (from 1) on the printer, one page per sheet, fitted and centred.
  bool PrintPages(QPrinter& printer, int from, int to);
  // Where a W x H page goes on a dw x dh printable area (fitted, centred).
  static QRect FitPageRect(int width, int height, int dw, int dh);
  // The print dialog for pages 1 to pageCount: false when cancelled; otherwise the range
  // chosen (all pages, a page range or the current page).
  static bool AskPrintRange(QPrinter& printer, QWidget* parent, int pageCount, int currentPage, int& from, int& to);
  // The file a "Save as PDF" of a document writes: the document's path with ".pdf", as the
  // user confirms or changes it; false when cancelled.
  static bool AskPdfTarget(const std::string& documentPath, std::string& path);
  // A page (or a part of it, in view pixels) rendered at a zoom percent: 1-bit pages keep
  // their black pixels when reduced; grey pages keep their darkest pixels.
  static QImage RenderZoomed(const ImageBuffer* page, int percent, const QRect& viewPart);

  // The cached page at the zoom (null while only the visible part is rendered).
  const QImage& DisplayImage() const { return m_display; }
  const QImage& FloatBitmap() const { return m_floatBitmap; }
  // What the window shows now, as an image of the client area.
  QImage GrabClient();

  CImageTracker tracker;
  std::vector<QPoint> strokePoints;  // image pixels
  int liftX = 0, liftY = 0;
  bool centrePending = false;
  int centreX = 0, centreY = 0;
  bool printingToPdf = false;
  bool floatShownBilevel = false;
  bool convertOffered = false;

 protected:
  void OnDraw(QPainter& painter) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void MapCommands();
  void RenderDisplay();
  void RenderFloat(const ImageBuffer* image);
  void UpdateStatus();
  void UpdateCursor(QPoint client);
  QPoint ToViewPoint(QPoint client) const;
  QRect InnerImageRect() const;
  QRect TrackerImageRect() const;
  bool PageHasHeader() const;
  void DrawOverlays(QPainter& p);
  void ShowImageMenu(bool show);
  void SetStatusImagePoint(QPoint view);

  int m_zoomStep = kStartZoomStep;
  QImage m_display;
  bool m_displayPartial = false;
  QImage m_floatBitmap;
  // The brush stroke's last point in view pixels while it is drawn.
  Qt::MouseButtons m_buttons;
};

}  // namespace cant
