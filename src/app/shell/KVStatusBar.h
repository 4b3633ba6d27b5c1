#pragma once
// The main window's status bar: the part, page, position, recognised-page and zoom panes,
// and five icon panes that switch the notation view's page arrangement or add pages. Clicks
// on the panes become commands.
#include <QStatusBar>
#include <array>

#include "base/WinTypes.h"

class CMDIFrameWnd;
class QLabel;
class QMenu;

// The icon panes' states without a window: 0 normal, 1 hot (under the pointer), 2 active
// (its paging mode is current), 3 disabled.
class CKVStatusBarState {
 public:
  static constexpr int kIconPanes = 5;
  enum State { kNormal = 0, kHot = 1, kActive = 2, kDisabled = 3 };
  // Paging modes: 0 horizontal, 1 vertical, 2 facing, 3 long view; 5 none.
  static constexpr int kNoMode = 5;

  void UpdatePaneIcons();
  void SetPanesEnabled(const std::array<bool, kIconPanes>& enabled);
  void SetPagingMode(int mode) {
    m_mode = mode;
    UpdatePaneIcons();
  }
  int GetPagingMode() const { return m_mode; }
  // The pointer moved; paneUnderPointer is the icon pane it is over (-1 for none).
  void OnMouseMove(int paneUnderPointer);
  int GetState(int pane) const { return m_states[size_t(pane)]; }
  bool IsDisabled(int pane) const { return m_disabled[size_t(pane)]; }
  // The icon pane whose paging mode is the mode (-1 for none).
  static int PaneOfMode(int mode) { return mode >= 0 && mode <= 3 ? mode + 1 : -1; }

 private:
  std::array<int, kIconPanes> m_states{3, 3, 3, 3, 3};
  std::array<bool, kIconPanes> m_disabled{true, true, true, true, true};
  int m_mode = kNoMode;
};

class CKVStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  // Pane indices of the bar (0 is the message pane).
  enum Pane { kPart = 1, kPage = 2, kPosition = 3, kRecognized = 4, kFirstIcon = 5, kZoom = 10, kPaneCount = 11 };
  static constexpr UINT kIndicators[kPaneCount] = {0, 21, 22, 40000, 18, 360, 361, 362, 363, 364, 16};
  // The commands of the icon panes 0 to 4.
  static constexpr UINT kIconCommands[5] = {906, 904, 905, 903, 902};
  static constexpr UINT kCmdPageSetup = 32818;
  static constexpr UINT kCmdImageInfo = 32815;
  static constexpr UINT kCmdGoTo = 32876;

  explicit CKVStatusBar(CMDIFrameWnd* frame);

  void InitPanes();
  void UpdatePaneIcons();
  void SetPanesEnabled(const std::array<bool, 5>& enabled);
  void SetPagingMode(int mode);
  int GetPagingMode() const { return m_state.GetPagingMode(); }
  const CKVStatusBarState& State() const { return m_state; }

  // The text panes 1 to 4 and 10, and the icon panes 5 to 9.
  QLabel* PaneWidget(int pane) const { return m_panes[size_t(pane)]; }
  // The pointer at a point of the bar; a point outside every pane (-1, -1) clears the hot states.
  void OnMouseMovePoint(QPoint point);
  // A left click at a point of the bar; true when a pane took it.
  bool OnLeftButtonDown(QPoint point);
  // The pop-up of the zoom pane (built on first use; its actions post the zoom commands).
  QMenu* ZoomMenu();
  // The icon shown for an icon pane in a state.
  static QPixmap PaneIcon(int pane, int state);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int PaneAt(QPoint point) const;
  bool PaneUsable(int pane) const;

  CMDIFrameWnd* m_frame;
  CKVStatusBarState m_state;
  std::array<QLabel*, kPaneCount> m_panes{};
  QMenu* m_zoomMenu = nullptr;
};

// The status bar of the application's main window (null without one).
CKVStatusBar* GetMainStatusBar();
// The notation view's calls: its paging mode and the icon panes' availability when it is
// activated or deactivated.
void StatusBarViewActivated(bool activate, int pagingMode);
void StatusBarPagingChanged(int pagingMode);
