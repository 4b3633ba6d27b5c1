#pragma once
// A notation view's side of the Scan View window: it registers the view as an owner, follows
// the pointer over the score's pages to the point of the scanned page image under it, paints
// that image around the point, and runs the view's Scan View commands (285-287 set the zoom
// and show the window, 288 shows or hides it).
#include <QImage>
#include <QObject>
#include <QSize>

#include <functional>

#include <string>

#include "base/WinTypes.h"
#include "view/EditPoint.h"
#include "view/ZoomWnd.h"

class CScoreEditEngine;

namespace cant::view {

class CScanViewOwner : public QObject, public IScanViewOwner {
 public:
  static constexpr UINT kCmdZoomNormal = 285;
  static constexpr UINT kCmdZoom25 = 287;
  static constexpr UINT kCmdToggle = 288;

  explicit CScanViewOwner(CScoreEditEngine* engine);
  ~CScanViewOwner() override;

  // The view is shown: it becomes the window's first owner.
  void Attach();
  // The pointer at `point` (document pixels of the view).
  void OnMouseMove(const EditPoint& point);
  void OnCommand(UINT id);
  // The check of a command (the zoom in force; 288 while the window shows).
  bool IsChecked(UINT id) const;

  void PaintScanView(QPainter& painter, const QSize& client, int value) override;
  bool EraseScanView(QPainter& painter, const QSize& client, int value) override;
  void OnScanViewCommand(UINT id) override { OnCommand(id); }

  // The scanned page under a document point: its file, page (from 1) and the point on it in
  // the image's pixels; false when the point is on no page with an image.
  bool PageImageAt(const EditPoint& point, std::string& file, int& page, QPoint& onImage) const;
  // While the view holds the mouse (a drag) the window shows its last picture unchanged.
  void SetCaptureQuery(std::function<bool()> query) { captured_ = std::move(query); }
  int GetPaintCount() const { return paints_; }

 private:
  void PaintFrame(QPainter& painter, const QSize& client);
  std::function<bool()> captured_;
  QImage lastFrame_;
  int paints_ = 0;
  CScoreEditEngine* engine_;
  int scoreIndex_ = -1;  // the page the pointer was last on
};

}  // namespace cant::view
