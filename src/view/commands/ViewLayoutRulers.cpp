// The notation view's side of the layout rulers: presses, drags and drops on the two bands,
// the markers rebuilt from the engine's layout, and the scroll services the engine's
// navigation asks for.
#include <QWidget>
#include <algorithm>

#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/ViewRuler.h"

void CCantorelle4View::UpdateEngineLayout() {
  if (!m_engine) return;
  if (!(m_paneCount <= 1 || (m_paneCount == 2 && m_paneIndex == 1))) return;
  if (!m_horizontalRuler) m_horizontalRuler = std::make_unique<CViewRuler>(false);
  if (!m_verticalRuler) m_verticalRuler = std::make_unique<CViewRuler>(true);
  // A drag in progress keeps its marker where the mouse has it.
  if (m_horizontalRuler->IsDragging() || m_verticalRuler->IsDragging()) return;
  m_engine->BuildRulers(*m_verticalRuler, *m_horizontalRuler);
}

bool CCantorelle4View::RulerPress(CPoint at) {
  if (!m_engine || !m_horizontalRuler || !m_verticalRuler) return false;
  if (at.y < kRulerSize) return m_horizontalRuler->HitTest(at.x, at.y, GetRulerGeometry(false));
  if (at.x < kRulerSize) return m_verticalRuler->HitTest(at.x, at.y, GetRulerGeometry(true));
  return false;
}

bool CCantorelle4View::RulerDrag(CPoint at) {
  if (m_horizontalRuler && m_horizontalRuler->IsDragging()) {
    m_horizontalRuler->DragTo(at.x, GetRulerGeometry(false));
    update();
    return true;
  }
  if (m_verticalRuler && m_verticalRuler->IsDragging()) {
    m_verticalRuler->DragTo(at.y, GetRulerGeometry(true));
    update();
    return true;
  }
  return false;
}

bool CCantorelle4View::RulerRelease() {
  for (CViewRuler* ruler : {m_horizontalRuler.get(), m_verticalRuler.get()}) {
    if (!ruler || !ruler->IsDragging()) continue;
    int id = 0, position = 0;
    if (ruler->EndDrag(id, position)) OnRulerMarkerMoved(id, position);
    return true;
  }
  return false;
}

void CCantorelle4View::OnRulerMarkerMoved(int id, int position) { ApplyRulerChange(id, position); }

void CCantorelle4View::ApplyRulerChange(int id, int position) {
  if (!m_engine) return;
  m_engine->MoveRulerMark(id, position);
  // The markers come back where the new layout puts them (also when nothing changed).
  UpdateAllViews();
  UpdateEngineLayout();
  update();
}

bool CCantorelle4View::IsWindowShown(const QWidget* window) { return window && window->isVisible(); }

void CCantorelle4View::ScrollToTopLeft(CPoint point) {
  ScrollToPosition(std::max(0, std::min(point.x, GetScrollMax(SB_HORZ))),
                   std::max(0, std::min(point.y, GetScrollMax(SB_VERT))));
  update();
}

CSize CCantorelle4View::GetClientSize() const {
  const CRect c = GetClientRect();
  return {std::max(0, c.Width() - kRulerSize), std::max(0, c.Height() - kRulerSize)};
}

void CCantorelle4View::SetDocumentBusy(bool busy) {
  if (CCantorelle4Doc* doc = GetScoreDocument()) doc->SetBusy(busy);
}
