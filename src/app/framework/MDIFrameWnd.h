#pragma once
// The multi-document main window: a QMainWindow with an MDI area, the command actions of
// its menus and tool bars, and the routing of commands to the active view, its document,
// its child frame, this frame and the application.
#include <QMainWindow>
#include <QPointer>
#include <map>
#include <string>
#include <vector>

#include "app/framework/CmdTarget.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class CMDIChildWnd;
class CView;
class CDocument;

class CMDIFrameWnd : public QMainWindow, public CCmdTarget {
  Q_OBJECT
 public:
  CMDIFrameWnd();
  ~CMDIFrameWnd() override;

  QMdiArea* GetMdiArea() const { return m_mdiArea; }
  CMDIChildWnd* MDIGetActive() const;
  CView* GetActiveView() const;
  CDocument* GetActiveDocument() const;
  std::vector<CMDIChildWnd*> GetChildFrames() const;

  // Routes a command along view -> document -> child frame -> this frame -> application.
  // True when some target took it.
  bool RouteCommand(UINT id);
  // Asks the same chain for the state of a command; a command nobody knows, or that no
  // target of the chain would run, is disabled.
  void RouteUpdate(CCmdUI& ui);
  // Queues the command to run from the event loop (the command posted to the frame).
  void PostCommand(UINT id);
  // Refreshes every action from its update handler (menus do it when they open, and the
  // frame does it when the event loop is idle).
  void UpdateAllActions();

  // The one action of a command id, created on first use; menus and tool bars share it.
  QAction* GetAction(UINT id);
  QAction* FindAction(UINT id) const;
  // The menu text (with & mnemonic) and status prompt of a command.
  void SetCommandText(UINT id, const std::string& menuText, const std::string& prompt = {});

  // Adds a child frame to the MDI area.
  void AddChildFrame(CMDIChildWnd* frame);

  // Called when a view is destroyed (its document may have lost its last view).
  virtual void OnViewDestroyed(CView* view);

 Q_SIGNALS:
  // Emitted for every command that reaches RouteCommand, before it is routed.
  void commandRouted(unsigned int id);

 protected:
  // Called when the active child frame (and with it the active view) changes.
  virtual void OnActiveViewChanged(CView* activated, CView* deactivated);
  void TrackActiveView();

 private:
  // The targets a command goes to, in order: view, document, child frame, this frame, application.
  std::vector<CCmdTarget*> CommandChain() const;
  void OnSubWindowActivated(QMdiSubWindow* window);

  QMdiArea* m_mdiArea = nullptr;
  QTimer* m_updateTimer = nullptr;
  std::map<UINT, QAction*> m_actions;
  QPointer<CView> m_lastActiveView;
};
