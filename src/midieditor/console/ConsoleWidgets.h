#pragma once
// The console's own controls: pictures cached by resource id, picture buttons with states,
// picture check boxes, the picture slider that reports scroll codes like a scroll bar, and
// the combo box whose list opens centred on the current item.
#include <QAbstractButton>
#include <QComboBox>
#include <QCursor>
#include <QPixmap>
#include <QWidget>
#include <array>
#include <functional>
#include <map>

#include "midieditor/console/ConsoleControls.h"

// The pictures and cursors of the console controls, rendered once per id and size.
class CMCResourceCache {
 public:
  // The picture of the id at its natural size (or the given one); a null pixmap when the
  // id has none.
  static const QPixmap& GetBitmap(int id, QSize size = {});
  static QCursor GetCursor(int id);
  static void FreeAll();
  static bool Has(int id);
};

// A button drawn from pictures: per state (0..2) a normal, pushed, disabled and hover one.
class CMCButton : public QAbstractButton {
 public:
  explicit CMCButton(QWidget* parent = nullptr);
  // Normal and pushed pictures of states 0, 1 and 2 (0: none); false when one is missing.
  bool SetBitmaps(int normal0, int pushed0, int normal1 = 0, int pushed1 = 0, int normal2 = 0, int pushed2 = 0);
  void SetDisabledBitmaps(int d0, int d1 = 0, int d2 = 0);
  void SetHoverBitmaps(int h0, int h1 = 0, int h2 = 0);
  // The state shown; repaints only when it changes.
  void SetState(int state);
  int GetState() const { return m_state; }
  bool IsHovering() const { return m_hover; }
  // The picture id the button shows now (0 for none).
  int CurrentPicture() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  // Slots: 0..2 normal, 3..5 pushed, 6..8 disabled, 9..11 hover.
  std::array<int, 12> m_pictures{};
  int m_state = 0;
  bool m_hover = false;
};

// A check box drawn with the normal picture, or the pushed one when checked.
class CMCCheckBox : public CMCButton {
 public:
  explicit CMCCheckBox(QWidget* parent = nullptr);
};

// A picture slider keeping a range and a position, reporting to its owner with the codes of
// a scroll bar. A press on the track steps a line towards the pointer at once and then
// repeats, faster and faster, until the thumb reaches the pointer.
class CMCScrollBar : public QWidget, public cant::console::CMCRepetition {
 public:
  enum Code { kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbPosition = 4, kThumbTrack = 5,
              kTop = 6, kBottom = 7, kEndScroll = 8 };
  explicit CMCScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);
  // Track and thumb pictures; the thumb travels inside the slider narrowed by `inset`
  // pixels at both ends. False when a picture is missing.
  bool SetBitmaps(int track, int thumb, int inset = 3);
  void SetScrollRange(int minimum, int maximum);
  int GetMinimum() const { return m_minimum; }
  int GetMaximum() const { return m_maximum; }
  int GetScrollPos() const { return m_position; }
  void SetScrollPos(int position);
  // The position under the thumb while it is dragged.
  int GetTrackPos() const { return m_trackPos; }
  bool IsDragging() const { return m_dragging; }
  QRect ThumbRect() const;
  // The owner's handler of the scroll codes (code, position for the thumb codes).
  std::function<void(int code, int position)> onScroll;
  QSize sizeHint() const override;

 protected:
  void OnRepeat() override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  cant::console::SliderTravel Travel() const;
  int Along(const QPoint& p) const { return m_orientation == Qt::Horizontal ? p.x() : p.y(); }
  void Send(int code, int position);
  // The line step towards the pointer while it lies outside the thumb; false at the thumb.
  bool StepTowardsPointer();

  Qt::Orientation m_orientation;
  int m_track = 0;
  int m_thumb = 0;
  int m_inset = 3;
  int m_minimum = 0;
  int m_maximum = 100;
  int m_position = 0;
  int m_trackPos = 0;
  bool m_dragging = false;
  int m_dragOffset = 0;
  bool m_pressBefore = false;
  QPoint m_pointer;
  int m_timer = 0;
};

// A combo box whose list opens as a pop-up centred on the box with the current item at its
// middle, nine rows at most. Closing the list without a choice reports a cancel.
class CMCComboBox : public QComboBox {
 public:
  explicit CMCComboBox(QWidget* parent = nullptr);
  void showPopup() override;
  void hidePopup() override;
  // The list closed without a choice (the selection stays).
  std::function<void()> onSelEndCancel;
  // Where the last pop-up opened.
  cant::console::PopupLayout GetLastLayout() const { return m_layout; }

 private:
  cant::console::PopupLayout m_layout;
  bool m_chosen = false;
};
