/*
 * Ties a view widget to the child frame around it and to its document, and by default repaints it
 * on every update.
 */
#include "app/framework/View.h"

#include "app/framework/Document.h"
#include "app/framework/MDIChildWnd.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/WinApp.h"

CView::CView(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

CView::~CView() {
  // The frame and the document let go of this view before the main window hears of it, as that
  // notice may concern a document left without views.
  if (CMDIChildWnd* f = GetParentFrame(); f && f->GetActiveView() == this) f->SetActiveView(nullptr);
  if (m_document) m_document->RemoveView(this);
  if (CWinApp* app = CWinApp::Get())
    if (CMDIFrameWnd* main = app->GetMainWnd()) main->OnViewDestroyed(this);
}

CMDIChildWnd* CView::GetParentFrame() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* f = qobject_cast<CMDIChildWnd*>(w)) return f;
  return nullptr;
}

void CView::OnInitialUpdate() { OnUpdate(nullptr, 0, nullptr); }
void CView::OnUpdate(CView*, intptr_t, void*) { update(); }
void CView::OnActivateView(bool, CView*, CView*) {}
