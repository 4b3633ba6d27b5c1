#pragma once
// The program's own tool bar: a box of small controls drawn from pictures that lays them out
// itself. The tool palettes, their flyouts and the mini console are tool boxes. Pressing a
// control posts its command to the main window, which routes it to the active view or frame.
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "base/WinTypes.h"

class CCmdUI;
class CKVToolBox;
class CKVToolBoxBtn;
class QKeyEvent;
class QTimer;

// The tool tip of a command: the part of its string after the line break (the whole string
// when it has none).
QString CommandToolTip(UINT command);

// A control of a tool box.
class CKVToolBoxCtrl : public QWidget {
 public:
  CKVToolBoxCtrl(int width, int height, QWidget* parent);
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  void SetSize(int width, int height);

  virtual UINT GetCommandId() const { return 0; }
  virtual void SetCheck(bool) {}
  virtual bool IsChecked() const { return false; }
  virtual void PrepareRowLayout() {}
  virtual void PrepareWrappedLayout() {}
  virtual void SelectCommand(UINT) {}
  virtual void CloseFlyout() {}
  virtual CKVToolBox* GetFlyout() const { return nullptr; }

 protected:
  // Right-button presses reach the box (its context menu).
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

  int m_width;
  int m_height;
};

class CKVToolBox : public QWidget {
 public:
  // Bar styles (the bits the boxes use).
  static constexpr DWORD kStyleFloatingFixed = 0x2812;

  CKVToolBox();
  ~CKVToolBox() override;

  // Makes the box a tool window of the frame with the control id; false for a null frame.
  bool Create(QWidget* frame, DWORD style, UINT id);
  UINT GetId() const { return m_id; }
  QWidget* GetFrame() const { return m_frame; }

  void SetButtonSize(int width, int height);
  int ButtonWidth() const { return m_buttonWidth; }
  int ButtonHeight() const { return m_buttonHeight; }
  void SetPerRow(int perRow) { m_perRow = perRow; }
  int PerRow() const { return m_perRow; }

  CKVToolBoxBtn* AddButton(UINT command, UINT normal, UINT hover, UINT disabled, UINT checked);
  void AddSeparator();
  // Takes a control made by a derived box (the console's slider).
  void AddControl(CKVToolBoxCtrl* control);
  const std::vector<CKVToolBoxCtrl*>& Controls() const { return m_controls; }

  void SelectCommand(UINT command);
  void CloseFlyouts();
  // Depth first: a control, then its flyout's controls.
  CKVToolBoxCtrl* FindControl(UINT command) const;
  void ShowFloatingAt(QPoint screen);
  void Hide();
  // The owner button takes the chosen button's pictures, command, check and id; with
  // closeIfUnmoved a flyout the user did not move closes.
  void ShowChosenButton(CKVToolBoxBtn* chosen, bool closeIfUnmoved);
  // A flyout that still stands where its button opened it is hidden; one the user moved away
  // stays.
  void CloseIfUnmoved();
  CKVToolBoxBtn* GetOwnerButton() const { return m_ownerButton; }
  void SetOwnerButton(CKVToolBoxBtn* button) { m_ownerButton = button; }
  QRect OpenedRect() const { return m_openedRect; }
  void SetOpenedRect(QRect r) { m_openedRect = r; }

  // The layouts: rows of the per-row count, or one control per line wrapped at the button width.
  QSize CalcFixedLayout(bool stretch, bool horizontal);
  QSize CalcDynamicLayout(int length, DWORD mode);
  QSize FixedSize() const { return m_fixedSize; }
  // Enables and checks the controls from the frame's update handlers (a null frame: the
  // updater given to SetCommandUpdater).
  void OnUpdateCmdUI();

  // Where the commands go and where their states come from (the main window by default).
  static void SetCommandPoster(std::function<void(UINT)> poster);
  static void PostCommand(UINT command);
  static void SetCommandUpdater(std::function<void(CCmdUI&)> updater);

  // Where the keys typed in a floating box go: the main window's active view (or its focus).
  QWidget* KeyTarget() const;
  // A floating box gives the keyboard back to the main window's active view.
  void ReturnFocus();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;

 private:
  void Place(CKVToolBoxCtrl* control, int x, int y, QSize& extent);
  void ForwardKey(QKeyEvent* e);

  std::vector<CKVToolBoxCtrl*> m_controls;
  CKVToolBoxBtn* m_ownerButton = nullptr;
  QPointer<QWidget> m_frame;
  UINT m_id = 0;
  DWORD m_style = 0;
  QRect m_openedRect;
  QPoint m_requestedPlace;  // where it was last floated by the program
  QSize m_fixedSize{40, 40};
  int m_buttonWidth = 40;
  int m_buttonHeight = 40;
  int m_perRow = 2147483647;
};

class CKVToolBoxBtn : public CKVToolBoxCtrl {
 public:
  static constexpr int kFlyoutTimer = 12;
  enum Look { kNormal = 0, kHover = 1, kPressed = 3 };

  CKVToolBoxBtn(CKVToolBox* owner, UINT command, int width, int height);
  ~CKVToolBoxBtn() override;

  CKVToolBox* CreateFlyout(QWidget* frame, UINT id);
  void SetBitmaps(UINT normal, UINT hover, UINT disabled, UINT checked);
  UINT Bitmap(int index) const { return m_bitmaps[static_cast<size_t>(index)]; }
  // The picture shown now: disabled, checked, pressed, hover or normal.
  UINT ShownBitmap() const;
  void OpenFlyout();
  int GetLook() const { return m_look; }
  void SetCommandId(UINT command) { m_command = command; }

  UINT GetCommandId() const override { return m_command; }
  void SetCheck(bool check) override;
  bool IsChecked() const override { return m_checked; }
  void SelectCommand(UINT command) override;
  void CloseFlyout() override;
  CKVToolBox* GetFlyout() const override { return m_flyout.data(); }
  bool IsFlyoutTimerRunning() const;
  int FlyoutTimerInterval() const;

  // What the mouse does, callable without events.
  void LeftDown(bool shift);
  void MiddleDown();
  void LeftUp();
  void Leave();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  bool Inert() const { return !isEnabled() || m_command == static_cast<UINT>(-1); }

  CKVToolBox* m_owner;
  UINT m_command;
  std::array<UINT, 4> m_bitmaps{};  // normal, hover, disabled, checked
  int m_look = kNormal;
  bool m_checked = false;
  bool m_pressedInside = false;
  QPointer<CKVToolBox> m_flyout;  // a tool window of the frame; deleted with the button
  QTimer* m_timer = nullptr;
};

class CKVToolBoxSeparator : public CKVToolBoxCtrl {
 public:
  CKVToolBoxSeparator(int width, int height, QWidget* parent);
  void PrepareRowLayout() override;
  void PrepareWrappedLayout() override;

 protected:
  void paintEvent(QPaintEvent* e) override;
};

class CKVToolBoxSlider : public CKVToolBoxCtrl {
 public:
  CKVToolBoxSlider(QWidget* parent, UINT command);
  UINT GetCommandId() const override { return m_command; }
  virtual void SetPos(int position);
  int GetPos() const { return m_pos; }
  int GetMin() const { return m_min; }
  int GetMax() const { return m_max; }
  bool IsDragging() const { return m_dragging; }
  // The thumb's left edge for the position.
  int ThumbX() const;
  // What the mouse does, callable without events (x in the slider's pixels).
  void LeftDown();
  void DragTo(int x);
  virtual void LeftUp();

 protected:
  void SetPosQuietly(int position) { m_pos = position; }
  void EndDrag() { m_dragging = false; }
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  UINT m_command;
  int m_min = 0;
  int m_max = 100;
  int m_pos = 50;
  bool m_dragging = false;
  bool m_hot = false;
  bool m_guard = false;
};
