#pragma once
// The rubber band of the image view's Selection, Line, Brush and Deskew tools, in view
// pixels. A line is held as its two ends: (left, top) where the drag began, (right, bottom)
// where it is now; a selection is normalised when its drag ends. The selection's outline
// lies on the rectangle's own border, so the selected content is the rectangle shrunk by one
// pixel on every side (the inner rectangle).
#include <cstdint>

class QWidget;

namespace cant {

class CImageTracker {
 public:
  // Hit codes, also the cursor index of the Selection tool.
  enum Hit : int32_t {
    kHitNone = 0,
    kHitMove = 1,
    kHitLeft = 2,
    kHitRight = 3,
    kHitTop = 4,
    kHitBottom = 5,
    kHitTopLeft = 6,
    kHitBottomRight = 7,
    kHitTopRight = 8,
    kHitBottomLeft = 9,
  };

  void Reset();
  int HitTest(int x, int y) const;
  // Starts a drag for the widget (may be null). Returns the mode.
  int Begin(int x, int y, QWidget* capture, int hit);
  void Track(int x, int y);
  // Ends the drag; with normalise an empty result collapses to its top-left and gives false.
  bool End(bool normalise);

  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool IsDragging() const { return mode != 0; }
  void SetEmpty() { left = top = right = bottom = 0; }
  // The rectangle with its sides in ascending order.
  void Normalized(int32_t* l, int32_t* t, int32_t* r, int32_t* b) const;

  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t anchorX = 0, anchorY = 0;
  int32_t mode = 0;

 private:
  QWidget* m_capture = nullptr;
};

}  // namespace cant
