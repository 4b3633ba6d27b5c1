#include "app/framework/MDIChildWnd.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QMdiArea>

#include "app/framework/Document.h"
#include "app/framework/View.h"

CMDIChildWnd::CMDIChildWnd() {
  setAttribute(Qt::WA_DeleteOnClose);
  ReleaseWindowMenuKeys();
}

void CMDIChildWnd::ReleaseWindowMenuKeys() {
  // The main window's Ctrl+F4 closes the active child and its Ctrl+W shows the Task Window.
  // The toolkit's own entries of each child's window menu claim the desktop's close keys
  // (Ctrl+F4 and Ctrl+W, or Ctrl+W alone on some desktops) for every child at once, which
  // leaves the key to none of them: the window menu keeps its entries, without keys.
  if (QMenu* menu = systemMenu())
    for (QAction* action : menu->actions())
      if (!action->shortcuts().isEmpty()) action->setShortcuts({});
}

void CMDIChildWnd::showEvent(QShowEvent* event) {
  ReleaseWindowMenuKeys();
  QMdiSubWindow::showEvent(event);
}

CMDIChildWnd::~CMDIChildWnd() = default;

bool CMDIChildWnd::OnCreateClient(CDocument* doc, const std::function<CView*()>& makeView) {
  CView* view = makeView ? makeView() : nullptr;
  if (!view) return false;
  setWidget(view);
  doc->AddView(view);
  SetActiveView(view);
  return true;
}

void CMDIChildWnd::SetActiveView(CView* view) { m_activeView = view; }

QSize CMDIChildWnd::sizeHint() const {
  QSize hint = QMdiSubWindow::sizeHint();
  if (QMdiArea* area = mdiArea()) {
    const QSize room = area->viewport()->size();
    hint = hint.expandedTo(QSize(room.width() * 2 / 3, room.height() * 2 / 3));
  }
  return hint;
}

CDocument* CMDIChildWnd::GetActiveDocument() const { return m_activeView ? m_activeView->GetDocument() : nullptr; }

void CMDIChildWnd::ActivateFrame() {
  if (isMinimized()) showNormal();
  if (!isVisible()) show();
  if (QMdiArea* area = mdiArea()) area->setActiveSubWindow(this);
  raise();
}

void CMDIChildWnd::OnUpdateFrameTitle(bool addToTitle) {
  if (!addToTitle) return;
  constexpr size_t kMaxTitle = 516;
  CDocument* doc = GetActiveDocument();
  std::string title = doc ? doc->GetTitle() : windowTitle().toStdString();
  if (title.size() > kMaxTitle) title.resize(kMaxTitle);
  if (m_windowNumber > 0) {
    std::string num = ":" + std::to_string(m_windowNumber);
    if (title.size() + num.size() <= kMaxTitle) title += num;
  }
  if (doc) title += m_titleSuffix;
  setWindowTitle(QString::fromStdString(title));
}

void CMDIChildWnd::SetTitleSuffix(std::string suffix) {
  m_titleSuffix = std::move(suffix);
  OnUpdateFrameTitle(true);
}

void CMDIChildWnd::closeEvent(QCloseEvent* event) {
  // Closing the last frame of a modified document asks to save it first. A view without a
  // frame of its own (the playback console's link to the document) is no window of it: the
  // document goes when that view lets go of it.
  CDocument* doc = GetActiveDocument();
  if (doc && !doc->IsClosing()) {
    bool otherFrame = false;
    for (CView* v : doc->GetViews())
      if (CMDIChildWnd* frame = v->GetParentFrame(); frame && frame != this) otherFrame = true;
    if (!otherFrame && !doc->SaveModified()) {
      event->ignore();
      return;
    }
  }
  QMdiSubWindow::closeEvent(event);
}

void CMDIChildWnd::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !isMaximized()) {
    QMouseEvent moved(QEvent::MouseMove, event->position(), event->scenePosition(), event->globalPosition(),
                      Qt::NoButton, Qt::NoButton, event->modifiers(), event->pointingDevice());
    // Twice: a move finds the button under the pointer only when no move or resize of the
    // window is pending from an earlier position, and the first one settles that.
    QMdiSubWindow::mouseMoveEvent(&moved);
    QMdiSubWindow::mouseMoveEvent(&moved);
  }
  QMdiSubWindow::mousePressEvent(event);
}
