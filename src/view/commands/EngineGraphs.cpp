// The edit engine's timers (drag auto-scroll, deferred update, tablature highlight), the
// graphical controllers' commands and the tempo words' default tempi.
#include <algorithm>

#include "base/PropertiesOwner.h"
#include "render/PageLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Score.h"
#include "undo/UndoTransaction.h"
#include "view/EditSelection.h"
#include "view/PaletteModes.h"
#include "view/ScoreEditEngine.h"
#include "view/commands/CommandSettings.h"
#include "view/palettes/PaletteManager.h"

namespace {

using cant::view::AppPrefInt;

// Timer ticks, controller switches and velocity or tempo commands enter here and end in a scroll,
// a changed display state or a view update. The controllers share one mode byte: the high half
// holds the quantity shown, the low half how it is displayed, and two drawing flags are derived
// from it after a change. Score edits go through the engine's transaction and refresh the views
// only when the score reports a change. A tempo word's kind is mapped to a setting id before its
// tempo is read or stored.
constexpr UINT kPrefTabNumberSeconds = 70;
constexpr UINT kFirstTempoWordSetting = 1052;
constexpr UINT kATempoSetting = 1067;
constexpr int kATempo = 9;
constexpr int32_t kFixedTempo = 120;

// The setting that keeps a tempo word's default tempo; 0 for kinds without one.
UINT TempoWordSetting(int kind) {
  // Kinds 1 to 8 take ids 1053 to 1060, so kind 4 gives 1056; 0 tells the callers that there is
  // nothing to read or store.
  if (kind >= 1 && kind <= 8) return kFirstTempoWordSetting + static_cast<UINT>(kind);
  return kind == kATempo ? kATempoSetting : 0;
}

}  // namespace

// ---- Timers --------------------------------------------------------------------------------

void CScoreEditEngine::OnJobTimer(int id) {
  switch (id) {
    case kAutoScrollTimer: AutoScrollStep(); break;
    case kDeferredUpdateTimer:
      // The deferred update is meant to run once, so its timer is stopped before the views are
      // updated. The auto-scroll timer keeps ticking until the drag stops it.
      if (m_host) {
        m_host->StopEngineTimer(kDeferredUpdateTimer);
        m_host->UpdateAllViews();
      }
      break;
    case kTabHighlightTimer: ClearTabHighlight(); break;
    default: break;
  }
}

void CScoreEditEngine::StartDragAutoScroll(const EditPoint& dragPoint) {
  m_dragPoint = dragPoint;
  if (m_host) m_host->StartEngineTimer(kAutoScrollTimer, kAutoScrollPeriod);
}

void CScoreEditEngine::StopDragAutoScroll() {
  if (m_host) m_host->StopEngineTimer(kAutoScrollTimer);
}

bool CScoreEditEngine::AutoScrollStep() {
  if (!m_host) return false;
  const CSize client = m_host->GetClientSize();
  const CPoint scroll = m_host->GetScrollPos();
  const CPoint limit = m_host->GetScrollLimit();
  // The pointer in client coordinates; each tick moves by half its distance past the edge.
  const int32_t px = m_dragPoint.x - scroll.x, py = m_dragPoint.y - scroll.y;
  int32_t dx = 0, dy = 0;
  // A direction counts only while there is room to scroll that way. With a client width of 800, a
  // pointer at 860 gives 30 and one at -40 gives -20; one pixel outside halves to 0 and does not
  // scroll.
  if (px < 0 && scroll.x != 0)
    dx = px / 2;
  else if (px > client.cx && scroll.x < limit.x)
    dx = (px - client.cx) / 2;
  if (py < 0 && scroll.y != 0)
    dy = py / 2;
  else if (py > client.cy && scroll.y < limit.y)
    dy = (py - client.cy) / 2;
  if (dx == 0 && dy == 0) return false;
  m_host->ScrollToTopLeft({scroll.x + dx, scroll.y + dy});
  // The drag point moves with the page, so the pointer keeps its place in the window and the next
  // tick measures the same distance past the edge. The rubber band then stretches to the new
  // point.
  m_dragPoint = m_dragPoint.MovedBy(dx, dy, m_zoom);
  if (m_rubberBand) MoveBand(m_dragPoint);
  return true;
}

// ---- Graphical controllers -----------------------------------------------------------------

void CScoreEditEngine::ChooseGraph(int quantity) {
  const uint8_t chosen = quantity == kGraphTempo ? kGraphModeTempo : kGraphModeVelocity;
  // Choosing the quantity already selected toggles between line view and invisible; choosing the
  // other one keeps the display as it is, except that an invisible graph becomes a line view.
  if ((m_graphMode & 0xF0) == chosen) {
    SetGraphDisplay(IsGraphLineView() ? kGraphInvisible : kGraphLineView);
  } else {
    m_graphMode = static_cast<uint8_t>((m_graphMode & 0x0F) | chosen);
    if (IsGraphInvisible()) SetGraphDisplay(kGraphLineView);
  }
  DeriveGraphFlags();
  if (m_host) m_host->UpdateAllViews();
}

void CScoreEditEngine::SetGraphDisplay(int display) {
  if (display < 0 || display > 3) return;
  // Must be read before the mode byte is overwritten. Displays 2 and 3 count as edited, so 1 to 2
  // saves the tools, 2 to 3 leaves them alone and 3 to 0 brings them back.
  const bool editedBefore = GetGraphDisplay() >= 2;
  const bool edited = display >= 2;
  m_graphMode = static_cast<uint8_t>((m_graphMode & 0xF0) | display);
  // The tools are put aside once when the controllers start taking the clicks, and come back
  // only when they were put aside.
  if (edited && !editedBefore) {
    g_paletteManager.SaveTools();
    g_paletteManager.UncheckTools(true);
    g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, 0);
  } else if (!edited && editedBefore) {
    g_paletteManager.ResetTools();
  }
  DeriveGraphFlags();
}

void CScoreEditEngine::DeriveGraphFlags() {
  m_velocityGraphShown = ShowsVelocity() && !IsGraphInvisible();
  m_tempoGraphShown = ShowsTempo() && !IsGraphInvisible();
}

bool CScoreEditEngine::ResetVelocities() {
  if (!m_score || !m_score->ResetVelocities(m_transaction)) return false;
  if (m_host) m_host->UpdateAllViews();
  return true;
}

bool CScoreEditEngine::NormalizeVelocities(double fraction) {
  if (!m_score || !m_score->CompressVelocities(m_transaction, fraction)) return false;
  if (m_host) m_host->UpdateAllViews();
  return true;
}

bool CScoreEditEngine::NormalizeTempi(double fraction) {
  if (!m_score || !m_score->CompressTempoMarks(m_transaction, fraction)) return false;
  // Changed tempo marks need the current page's lines laid out again before the views repaint.
  RelayoutPageLines();
  if (m_host) m_host->UpdateAllViews();
  m_layoutStamp = 0;
  return true;
}

void CScoreEditEngine::RelayoutPageLines() {
  CPageLayout* page = GetPage();
  if (!page) return;
  for (int32_t l = 0; l < page->GetLineCount(); ++l) page->GetLine(l)->Relayout(false);
}

// ---- Tempo words ---------------------------------------------------------------------------

int32_t CScoreEditEngine::GetTempoSymbolTempo(int kind) {
  const UINT id = TempoWordSetting(kind);
  if (id == 0) return kFixedTempo;
  // The default for kinds 1 to 8 is 30 times the kind: 30 for kind 1, 240 for kind 8.
  return cant::view::AppInternalInt(id, kind == kATempo ? kFixedTempo : 30 * kind);
}

bool CScoreEditEngine::SetTempoSymbolTempo(int kind, int32_t tempo) {
  const UINT id = TempoWordSetting(kind);
  if (id == 0 || !cant::GetAppProperties()) return false;
  cant::view::SetAppInternalInt(id, tempo);
  return true;
}
