#pragma once
// Scrolling view bases. CScrView scrolls a document of any size with scroll bars whose
// ranges are kept within 16 bits by a scale factor, keeps fixed left and top header
// strips that scroll along one axis only, and handles the mouse wheel. CScrollZoomView
// adds a zoom factor, the zoom commands, zooming around a point and zooming to a
// rubber-band rectangle. Document positions of CScrollZoomView are in zoom-100 units:
// one unit is unit × zoom ÷ 100 device pixels; scroll positions are device pixels.
#include "base/Geometry.h"
#include "base/WinTypes.h"
#include "app/framework/View.h"

class QScrollBar;
class QPainter;
class CCmdUI;

class CScrView : public CView {
  Q_OBJECT
 public:
  enum Bar { SB_HORZ = 0, SB_VERT = 1 };
  // Scroll requests of OnScroll (low byte horizontal, high byte vertical).
  enum Request : UINT {
    SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5, SB_TOP = 6, SB_BOTTOM = 7, SB_NONE = 0xFF
  };
  // The largest range a scroll bar holds; larger ones are divided by the scale.
  static constexpr int kMaxBarRange = 32760;

  explicit CScrView(QWidget* parent = nullptr);
  ~CScrView() override;

  void SetScrollSizes(int totalCx, int totalCy, int lineX, int lineY);
  // Each bar's position times its scale.
  CPoint GetScrollPosition() const;
  int GetScrollPosScaled(int bar) const;
  void GetScrollRangeScaled(int bar, int* minOut, int* maxOut) const;
  // The largest scroll position of an axis in pixels (its scaled range times its scale).
  int GetScrollMax(int bar) const;
  void HScrollTo(UINT code, int position);
  void VScrollTo(UINT code, int position);
  // Thumb-track scroll to x, then to y (pixels).
  void ScrollToPosition(int x, int y);

  virtual bool OnScroll(UINT code, int position, bool doScroll);
  virtual bool OnScrollBy(int dx, int dy, bool doScroll);
  virtual void ZoomIn() {}
  virtual void ZoomOut() {}
  virtual void OnMouseMove(UINT flags, CPoint point);

  // Header strips: the content area lies right of the left margin and below the top margin.
  void SetMargins(int left, int top);
  int GetLeftMargin() const { return m_leftMargin; }
  int GetTopMargin() const { return m_topMargin; }
  // The client area: the view less its scroll bars.
  CRect GetClientRect() const;
  // Where document pixel (0, 0) of the content lies in the client area (printing: the
  // margins alone).
  CPoint GetViewportOrigin(bool printing = false) const;

  CSize GetScrollTotal() const { return {m_total[0], m_total[1]}; }
  int GetScale(int bar) const { return m_scale[bar]; }
  int GetRange(int bar) const { return m_range[bar]; }
  int GetScaledRange(int bar) const { return m_range[bar] / m_scale[bar]; }
  int GetPageSize(int bar) const { return m_page[bar]; }
  int GetLineSize(int bar) const { return m_line[bar]; }
  bool IsBarShown(int bar) const { return m_barShown[bar]; }
  CPoint GetLastMousePosition() const { return m_lastMouse; }
  QScrollBar* GetScrollBar(int bar) const { return m_bars[bar]; }

 protected:
  // Paints the document; the painter is already moved to GetViewportOrigin.
  virtual void OnDraw(QPainter& painter) {}

  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void OnBarAction(int bar, int action);
  void PlaceBars();
  void SetBarPos(int bar, int pos);

  QScrollBar* m_bars[2] = {nullptr, nullptr};
  bool m_barShown[2] = {false, false};
  int m_barPos[2] = {0, 0};  // scaled positions
  int m_total[2] = {0, 0};
  int m_line[2] = {0, 0};
  int m_page[2] = {0, 0};
  int m_range[2] = {0, 0};
  int m_scale[2] = {1, 1};
  int m_leftMargin = 0;
  int m_topMargin = 0;
  CPoint m_lastMouse;
  bool m_inSetSizes = false;
};

// The rubber band of a zoom to selection: where the drag started and where it is now.
struct CZoomSelection {
  CPoint start;
  CPoint current;
  // Dragged when the current point is more than 40 units from the start in x or y.
  bool IsDragged() const;
};

// The number that turns a zoom factor into the percentage of the zoom commands, from the
// application's preferences 48 (unit: 0 inches, 1 cm) and 49 (the measured length).
double GetZoomPointScale();

class CScrollZoomView : public CScrView {
  Q_OBJECT
 public:
  static constexpr double kMinZoom = 0.2160763888888889;
  static constexpr double kMaxZoom = 14.11111111111111;
  static constexpr double kZoomStep = 1.189207115002721;  // the fourth root of 2
  static constexpr UINT kFirstZoomCommand = 40270;
  static constexpr UINT kLastSizeCommand = 40283;
  static constexpr UINT kFitWidthCommand = 40284;
  static constexpr UINT kFitHeightCommand = 40285;
  static constexpr UINT kLastZoomCommand = 40286;

  explicit CScrollZoomView(QWidget* parent = nullptr);

  double GetZoom() const { return m_zoom; }
  double GetZoomInPoints() const { return GetZoomPointScale() * m_zoom; }

  virtual CSize GetTotalSize() const { return {}; }
  virtual CPoint GetOrigin(int index) const { return {}; }
  virtual void SetZoom(double zoom);
  virtual void ZoomTo(double zoom, int x, int y, int mode, bool propagate = false);
  virtual void ScrollToCenter(int x, int y, int mode, bool propagate = false);
  virtual void ZoomToSelection(const CZoomSelection& selection, int mode);
  virtual void ZoomAt(int x, int y, double factor);
  void ZoomIn() override;
  void ZoomOut() override;

  void OnZoomCommand(UINT id);
  void OnUpdateZoom(CCmdUI& ui) const;
  // The percentage of a size command (40270 to 40283); 0 for other ids.
  static int ZoomCommandSize(UINT id);

  // The visible centre in zoom-100 units, over the whole client area or the content area.
  CPoint VisibleCentre(bool wholeClient) const;

 private:
  double m_zoom = 1.0;
};
