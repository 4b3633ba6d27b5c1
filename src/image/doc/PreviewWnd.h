#pragma once
// CPreviewWnd: a small picture control that shows one page image reduced to fit its window,
// centred on the button-face colour. A 1-bit page is drawn as a grey thumbnail whose darkness
// follows the density of ink in each cell, so that it stays readable however much it is
// reduced; other depths are scaled. Dialogs place it where their layout has room for a page;
// the scan dialog draws a crop outline over it and asks it for the page's content rectangle.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "base/Geometry.h"
#include "image/ImageLib.h"

namespace cant {

class CGear;

class CPreviewWnd : public QWidget {
  Q_OBJECT
 public:
  explicit CPreviewWnd(QWidget* parent = nullptr);
  ~CPreviewWnd() override;

  // Shows the image of a held slot (a pointer to the image pointer; held convention: a clear
  // bit is ink) without taking it; with copy the preview keeps its own copy for
  // FindContentRect.
  bool SetHeldImage(ImageBuffer** slot, bool copy);
  bool SetGear(CGear* holder, bool copy);
  // Shows page `pageIndex` (from 0) of an image file.
  bool ShowImageFile(const char* path, int pageIndex);
  // Shows an image of the library's convention (a set 1-bit pixel is black).
  bool SetImage(ImageBuffer* image);
  bool RenderImage(ImageBuffer* image);
  void ComputeThumbSize(const ImageBuffer* image);
  // The grey thumbnail of 1-bit pixels in the held convention (bottom-up rows padded to
  // 32 bits, clear bit = ink).
  void BuildThumbnail(const uint8_t* bits, int width, int height);
  // The content rectangle of the held copy in window pixels; true when it is not empty.
  bool FindContentRect(CRect* out) const;
  void DrawCropOutline(QPainter& painter) const;

  // ---- the computations, usable without a window ----
  struct ThumbGeometry {
    int reduction = 1;
    int thumbWidth = 0;
    int thumbHeight = 0;
  };
  static ThumbGeometry ComputeThumbGeometry(int imageWidth, int imageHeight, int clientWidth, int clientHeight);
  static QImage MakeThumbnail(const uint8_t* bits, int width, int height, int reduction);
  // The content rectangle of a 1-bit image in the held convention (set bit = paper), in image
  // pixels before the margin: returns the narrowed rectangle (left, top, right, bottom).
  static CRect NarrowContent(const ImageBuffer* held);
  static CRect ContentRectInWindow(const ImageBuffer* held, int reduction);

  int32_t thumbWidth = 0, thumbHeight = 0;
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t reduction = 1;
  int32_t thumbX = 0, thumbY = 0;
  bool invertDisplay = false;
  bool bitmapValid = false;
  QImage thumbnail;
  CRect cropOutline;
  std::unique_ptr<CGear> heldCopy;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void DeleteThumbnail();
  CSize ClientSize() const;
};

}  // namespace cant
