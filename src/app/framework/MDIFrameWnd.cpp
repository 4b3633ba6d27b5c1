#include "app/framework/MDIFrameWnd.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "app/framework/Document.h"
#include "app/framework/MDIChildWnd.h"
#include "app/framework/View.h"
#include "app/framework/WinApp.h"
#include "base/ProgressJob.h"

namespace {

// How soon after input the actions follow it, and how often they are refreshed when nothing
// happens (for what changes without input: playback ending, a background job finishing).
constexpr int kRefreshAfterInputMs = 100;
constexpr int kQuietRefreshMs = 1000;

// Starts the frame's refresh after what may change a command's state: a button, a key, the
// wheel, a drop, focus or activation moving. The refresh runs once for a burst of them.
class RefreshOnInput : public QObject {
 public:
  RefreshOnInput(QTimer* refresh, QObject* parent) : QObject(parent), m_refresh(refresh) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Wheel:
      case QEvent::Drop:
      case QEvent::FocusIn:
      case QEvent::WindowActivate:
      case QEvent::ApplicationStateChange:
        if (!m_refresh->isActive()) m_refresh->start();
        break;
      default: break;
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  QTimer* m_refresh;
};

}  // namespace

CMDIFrameWnd::CMDIFrameWnd() {
  m_mdiArea = new QMdiArea(this);
  m_mdiArea->setObjectName("MDIClient");
  setCentralWidget(m_mdiArea);
  connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &CMDIFrameWnd::OnSubWindowActivated);
  // Ctrl+F4 closes the active document window, as its close button does (a modified document's
  // last window asks first).
  auto* closeChild = new QAction(this);
  closeChild->setObjectName("closeChildWindow");
  closeChild->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
  closeChild->setShortcutContext(Qt::WindowShortcut);
  connect(closeChild, &QAction::triggered, this, [this] {
    if (CMDIChildWnd* frame = MDIGetActive()) frame->close();
  });
  addAction(closeChild);
  // Update handlers run once the event loop has handled what may have changed a command's
  // state; an idle program is left at rest but for a slow refresh. Others that follow the
  // commands (the palettes) listen to the timer by its name.
  m_updateTimer = new QTimer(this);
  m_updateTimer->setObjectName("idleRefresh");
  m_updateTimer->setSingleShot(true);
  m_updateTimer->setInterval(kRefreshAfterInputMs);
  connect(m_updateTimer, &QTimer::timeout, this, &CMDIFrameWnd::UpdateAllActions);
  m_updateTimer->start();
  auto* quiet = new QTimer(this);
  connect(quiet, &QTimer::timeout, m_updateTimer, [timer = m_updateTimer] {
    if (!timer->isActive()) timer->start();
  });
  quiet->start(kQuietRefreshMs);
  if (qApp) qApp->installEventFilter(new RefreshOnInput(m_updateTimer, this));
}

CMDIFrameWnd::~CMDIFrameWnd() {
  m_updateTimer->stop();
  if (CWinApp* app = CWinApp::Get(); app && app->GetMainWnd() == this) app->SetMainWnd(nullptr);
  m_lastActiveView = nullptr;
}

CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const {
  QMdiSubWindow* w = m_mdiArea->activeSubWindow();
  if (!w) w = m_mdiArea->currentSubWindow();
  return qobject_cast<CMDIChildWnd*>(w);
}

CView* CMDIFrameWnd::GetActiveView() const {
  CMDIChildWnd* f = MDIGetActive();
  return f ? f->GetActiveView() : nullptr;
}

CDocument* CMDIFrameWnd::GetActiveDocument() const {
  CView* v = GetActiveView();
  return v ? v->GetDocument() : nullptr;
}

std::vector<CMDIChildWnd*> CMDIFrameWnd::GetChildFrames() const {
  std::vector<CMDIChildWnd*> out;
  for (QMdiSubWindow* w : m_mdiArea->subWindowList())
    if (auto* f = qobject_cast<CMDIChildWnd*>(w)) out.push_back(f);
  return out;
}

bool CMDIFrameWnd::RouteCommand(UINT id) {
  Q_EMIT commandRouted(id);
  if (!m_updateTimer->isActive()) m_updateTimer->start();
  // Each step re-reads the chain: a handler may close the view or its document.
  if (CView* v = GetActiveView()) {
    if (v->OnCmdMsg(id)) return true;
    if (CDocument* d = v->GetDocument(); d && d->OnCmdMsg(id)) return true;
  }
  if (CMDIChildWnd* f = MDIGetActive(); f && f->OnCmdMsg(id)) return true;
  if (OnCmdMsg(id)) return true;
  if (CWinApp* app = CWinApp::Get(); app && app->OnCmdMsg(id)) return true;
  return false;
}

std::vector<CCmdTarget*> CMDIFrameWnd::CommandChain() const {
  std::vector<CCmdTarget*> chain;
  if (CView* v = GetActiveView()) {
    chain.push_back(v);
    if (CDocument* d = v->GetDocument()) chain.push_back(d);
  }
  if (CMDIChildWnd* f = MDIGetActive()) chain.push_back(f);
  chain.push_back(const_cast<CMDIFrameWnd*>(this));
  if (CWinApp* app = CWinApp::Get()) chain.push_back(app);
  return chain;
}

void CMDIFrameWnd::RouteUpdate(CCmdUI& ui) {
  const std::vector<CCmdTarget*> chain = CommandChain();
  bool known = false;
  for (CCmdTarget* t : chain)
    if (t->OnUpdateCmdMsg(ui)) {
      known = true;
      break;
    }
  // A command is enabled only when choosing it would run a handler: a state without one
  // (an update handler alone) never offers a command that does nothing.
  const bool handled =
      std::any_of(chain.begin(), chain.end(), [&](const CCmdTarget* t) { return t->HasHandler(ui.GetId()); });
  if (!known || !handled) ui.Enable(false);
}

void CMDIFrameWnd::PostCommand(UINT id) {
  QPointer<CMDIFrameWnd> self(this);
  QMetaObject::invokeMethod(
      this, [self, id] { if (self) self->RouteCommand(id); }, Qt::QueuedConnection);
}

void CMDIFrameWnd::UpdateAllActions() {
  // A job working on a document behind its progress window: the update handlers would read
  // the score under its workers' hands, so the refresh comes once the job has ended.
  if (CProgressDlg::IsModalLoopRunning()) {
    m_updateTimer->start();
    return;
  }
  for (auto& [id, action] : m_actions) {
    CCmdUI ui(id);
    RouteUpdate(ui);
    action->setEnabled(ui.IsEnabled());
    if (ui.HasCheck()) {
      action->setCheckable(true);
      action->setChecked(ui.IsChecked());
    }
    if (ui.HasText()) action->setText(QString::fromStdString(ui.GetText()));
    if (ui.HasVisible()) action->setVisible(ui.IsVisible());
    if (ui.HasToolTip()) action->setToolTip(QString::fromStdString(ui.GetToolTip()));
  }
}

QAction* CMDIFrameWnd::FindAction(UINT id) const {
  auto it = m_actions.find(id);
  return it == m_actions.end() ? nullptr : it->second;
}

QAction* CMDIFrameWnd::GetAction(UINT id) {
  if (QAction* a = FindAction(id)) return a;
  auto* a = new QAction(this);
  a->setData(id);
  a->setObjectName(QString("cmd%1").arg(id));
  connect(a, &QAction::triggered, this, [this, id] { RouteCommand(id); });
  m_actions[id] = a;
  return a;
}

void CMDIFrameWnd::SetCommandText(UINT id, const std::string& menuText, const std::string& prompt) {
  QAction* a = GetAction(id);
  QString text = QString::fromStdString(menuText);
  int tab = text.indexOf('\t');
  if (tab >= 0) {
    QKeySequence key(text.mid(tab + 1));
    if (!key.isEmpty()) a->setShortcut(key);
    text = text.left(tab);
  }
  a->setText(text);
  if (!prompt.empty()) a->setStatusTip(QString::fromStdString(prompt));
}

void CMDIFrameWnd::AddChildFrame(CMDIChildWnd* frame) { m_mdiArea->addSubWindow(frame); }

void CMDIFrameWnd::OnActiveViewChanged(CView* activated, CView* deactivated) {
  if (deactivated) deactivated->OnActivateView(false, activated, deactivated);
  if (activated) activated->OnActivateView(true, activated, deactivated);
}

void CMDIFrameWnd::TrackActiveView() {
  CView* now = GetActiveView();
  if (now == m_lastActiveView) return;
  CView* before = m_lastActiveView;
  m_lastActiveView = now;
  OnActiveViewChanged(now, before);
}

void CMDIFrameWnd::OnViewDestroyed(CView* view) {
  // A view that is being destroyed is no longer one to deactivate.
  if (m_lastActiveView == view) m_lastActiveView = nullptr;
}

void CMDIFrameWnd::OnSubWindowActivated(QMdiSubWindow*) {
  TrackActiveView();
  if (!m_updateTimer->isActive()) m_updateTimer->start();
}
