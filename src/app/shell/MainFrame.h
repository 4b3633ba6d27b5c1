#pragma once
// The main window: tool bars, mini console, status bar and the MDI area; the bar layout
// follows the kind of the active document.
#include <QByteArray>
#include <array>
#include <QString>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/shell/CommandTable.h"

class QLabel;
class QMenu;
class QToolBar;
class QToolButton;

// Layout modes of the bars.
enum LayoutMode {
  kLayoutNone = 0,
  kLayoutScore = 1,
  kLayoutMidi = 2,
  kLayoutImage = 3,
  kLayoutPrintPreview = 4,
  kLayoutScoreFlag = 5,
};

class CMainFrame : public CMDIFrameWnd {
  Q_OBJECT
 public:
  CMainFrame();
  ~CMainFrame() override;

  // Builds the bars and restores the window's place; false when a bar could not be made.
  bool OnCreate();

  void SetLayoutMode(int mode, bool force);
  int GetLayoutMode() const { return m_layoutMode; }
  // Resets the saved layouts and applies the current mode from the default bar state.
  void ResetLayouts();

  QToolBar* GetNavigatorBar() const { return m_navigatorBar; }
  QToolBar* GetMainBar() const { return m_mainBar; }
  QToolBar* GetScoreBar() const { return m_scoreBar; }
  QToolBar* GetImageBar() const { return m_imageBar; }
  QToolBar* GetMidiBar() const { return m_midiBar; }
  QToolBar* GetMiniConsole() const { return m_miniConsole; }
  QToolBar* GetPrintPreviewBar() const { return m_printPreviewBar; }
  bool MiniConsoleEnabled() const { return m_consoleEnabled; }
  void EnableMiniConsole(bool on);

  // A running program was asked to act on a second start's command line. While a message
  // box or another modal window is open, the hand-over waits and runs after it closes.
  void OnHandOver(const std::string& text);
  // Hand-overs waiting for a modal window to close.
  size_t PendingHandOvers() const { return m_pendingHandOvers.size(); }

  // Moves and sizes the window so that its frame, title bar included, lies inside the
  // available area of its screen (nothing while maximised, minimised or full-screen).
  void FitFrameInWorkArea();
  // The window's frame rectangle for the profile's "WindowRect" entry, placed as the frame
  // of this window.
  void PlaceFrame(const QRect& frame);
  // Brings the window up: restored when minimised, raised and activated.
  void BringToFront();

  void OnViewDestroyed(CView* view) override;

  // The Window menu: its fixed commands, then one checkable entry per open document window
  // ("&1 title", the active one checked) that activates that window. The list is rebuilt
  // each time the menu opens.
  QMenu* GetWindowMenu() const { return m_windowMenu; }

  // Drops the list of steps down under the Undo (Redo) button of the main bar; at the mouse
  // while the bar is hidden.
  void ShowUndoRedoList(bool redo);
  void UpdateWindowList();

  // Shows the current voice (1 to 4) on the voice button and whether voices are coloured on
  // the voice-colour button.
  void UpdateVoiceButtons(int voice, bool coloured);
  int GetShownVoice() const { return m_shownVoice; }
  bool GetShownVoiceColoured() const { return m_shownColoured; }

  // Screen rectangle of the score bar's voice button (empty when it is not on screen); the
  // notation view opens its voice menu there.
  CRect GetVoiceButtonRect() const;

 Q_SIGNALS:
  // Emitted when BringToFront has restored and raised the window.
  void broughtToFront();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void OnActiveViewChanged(CView* activated, CView* deactivated) override;

 private:
  struct SavedLayout {
    bool saved = false;
    QByteArray state;
  };
  QToolBar* MakeBar(const cant::shell::BarLayout& layout);
  void BuildMenus();
  // Puts the menus of a kind (cant::shell::MenuKind) on the menu bar.
  void ShowMenusOf(int kind);
  // The menus of the active window: a song window's or the karaoke window's in the MIDI layout.
  void UpdateMenuKind();
  void BuildStatusBar();
  void ApplyModeDefaults(int mode);
  void UpdateStatusPanes();
  void MapFrameCommands();
  // The window's first place: the work area less the palettes' column on the left.
  QRect HomePlace() const;
  // The frame rectangle the window takes when placed there.
  QRect HomeFrame() const;
  void ToggleBar(QWidget* bar);
  void OnQuickReferenceOffer();
  void RunPendingHandOvers();
  void RestoreBarVisibility();
  void RememberBarChoice(QWidget* bar);

  QMenu* m_windowMenu = nullptr;
  std::array<std::vector<QMenu*>, cant::shell::kMenuKindCount> m_kindMenus;
  int m_menuKind = -1;
  std::vector<QAction*> m_windowListActions;
  QToolBar* m_navigatorBar = nullptr;
  QToolBar* m_mainBar = nullptr;
  QToolBar* m_printPreviewBar = nullptr;
  QToolBar* m_scoreBar = nullptr;
  QToolBar* m_imageBar = nullptr;
  QToolBar* m_miniConsole = nullptr;
  QToolBar* m_midiBar = nullptr;
  std::array<QLabel*, 5> m_panes{};  // 21, 22, 40000, 18, 16
  int m_layoutMode = -1;
  std::array<SavedLayout, 6> m_layouts;
  QByteArray m_defaultBarState;
  bool m_consoleEnabled = false;
  int m_shownVoice = 0;
  bool m_shownColoured = false;
  std::deque<std::string> m_pendingHandOvers;
  bool m_handOverTimerRunning = false;
  bool m_fittedAfterShow = false;
  std::set<QString> m_userHidden;  // object names of bars hidden through the View menu
};
