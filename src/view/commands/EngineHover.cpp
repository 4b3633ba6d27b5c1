// The edit engine's hover: the line and staff row under the pointer become current, and the
// object under it that the palette's mode and tool accept is drawn highlighted. Also the end
// of a drag and the whole page as Select All's rectangle.
#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/HitPool.h"
#include "score/tree/Measure.h"
#include "score/model/TabulatureChunks.h"
#include "score/tree/Barline.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "view/EditSelection.h"
#include "view/PaletteModes.h"
#include "view/ScoreEditEngine.h"
#include "view/palettes/PaletteManager.h"

namespace {

// The palette modes the hover's filter looks at.
constexpr uint32_t kHoverModeMask = 0x131BF58;
constexpr uint32_t kStepWordFlag = 0x80000;
constexpr UINT kToolCluster = 16409;
constexpr int32_t kMiddleLineWord = 0x88004;
constexpr uint32_t kStemReversed = 0x1;
constexpr uint32_t kStemDown = 0x2;

}  // namespace

bool CScoreEditEngine::HoverAt(const EditPoint& point, bool nearest) {
  if (m_host && m_host->IsImagePane()) return false;
  if (!EnsurePosition() || !m_page) return false;
  // The graphical controllers take the pointer for themselves.
  const bool skipHits = m_velocityGraphShown || m_tempoGraphShown;
  const uint32_t mode = g_paletteManager.GetModeFlags();
  CStaffLayout* before = m_staffRow;
  if (!(mode & palette_mode::kTemporaryTool)) {
    CSystemLayout* line = nullptr;
    CStaffLayout* row = nullptr;
    if (nearest)
      m_page->FindNearestRow(point.x100, point.y, static_cast<int32_t>(m_zoom * 100), line, row);
    else
      m_page->FindRowAt(point.x100, point.y, m_painter, row, line);
    if (row && line) {
      m_line = line;
      m_lineIndex = m_page->FindLine(line);
      m_staffRow = row;
      m_staffIndex = line->IndexOfRow(row);
    }
  }
  const bool changed = m_staffRow != before;
  // Moving to another staff takes the old highlight away first.
  if (changed && m_touched) {
    DrawTouched(m_touched, false, true);
    m_touched = nullptr;
    m_hoverLit = false;
  }
  // An edit dropped the touched record while its object was lit.
  if (!m_touched) ForgetHoverLight();
  if (m_staffRow && !skipHits) {
    m_painter.SelectStaff(m_staffRow);
    const int32_t word = m_painter.FindStepAtY(point.y, 0, kStepWordFlag);
    CHitRect* hit = m_staffRow->HitTest(point.x100, word, mode & kHoverModeMask,
                                        static_cast<int32_t>(g_paletteManager.GetCheckedTool()), 0);
    if (hit) {
      if (m_touched && m_touched != hit) DrawTouched(m_touched, false, true);
      if (m_touched != hit) DrawTouched(hit, true, true);
      m_touched = hit;
      m_hoverLit = true;
      return changed;
    }
  }
  if (m_touched) {
    // Cluster entry keeps the object it started on.
    const bool keep = (mode & palette_mode::kInsert) && g_paletteManager.IsOn(kToolCluster);
    if (!keep) {
      DrawTouched(m_touched, false, true);
      m_touched = nullptr;
      m_hoverLit = false;
    }
  }
  return changed;
}

void CScoreEditEngine::ForgetHoverLight() {
  if (!m_hoverLit) return;
  m_hoverLit = false;
  if (!m_score) return;
  // The lit object may be gone: nothing of the old record is read.
  for (CPart* part : m_score->GetParts()) {
    CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
    if (!grid) continue;
    for (CSystem* column : grid->GetSystems()) {
      if (!column) continue;
      for (CMeasure* measure : column->GetMeasures())
        if (measure)
          for (CMeasureChunk* chunk : measure->GetChunks()) chunk->UnhighlightAll();
      if (CBarlineChunk* left = column->GetLeftBarline()) left->Unhighlight();
      if (CBarlineChunk* right = column->GetRightBarline()) right->Unhighlight();
    }
  }
  for (CNoteBaseChunk* note : m_playHighlighted) note->Highlight();
  for (CChunk* chunk : m_bandHighlighted) chunk->Highlight();
  if (!ForgetGoneTabHighlight() && m_tabHighlight) m_tabHighlight->Highlight();
  if (m_host) m_host->InvalidateAll();
}

bool CScoreEditEngine::UpdateStemHint(int32_t y) {
  const uint32_t mode = g_paletteManager.GetModeFlags();
  if ((mode & (palette_mode::kHand | palette_mode::kZoom)) || !EnsurePosition() || !m_staffRow) return false;
  m_painter.SelectStaff(m_staffRow);
  // Above the middle line (step word 0x88004) new stems point down; flag 0x1 reverses that.
  const bool high = m_painter.FindStepAtY(y, 0, kStepWordFlag) >= kMiddleLineWord + 1;
  const bool down = high != ((mode & kStemReversed) != 0);
  if (down == ((mode & kStemDown) != 0)) return false;
  g_paletteManager.SetModeFlags(kStemDown, down ? kStemDown : 0);
  return true;
}

void CScoreEditEngine::EndDrag(bool apply) {
  EnsurePosition();
  if (apply && m_pendingSelection) {
    SetBandHighlights({});
    for (CMeasure* m : m_pendingSelection->Measures()) m->UnhighlightMeasure();
    m_pendingSelection.reset();
  }
  if (apply && m_selection) {
    CSystemManager* grid = m_part ? m_part->GetSystemManager() : nullptr;
    if (grid) grid->DeselectAll();
    for (CMeasure* m : m_selection->Measures()) m->Unmark();
    m_selection = std::make_unique<CEditSelection>();
    if (grid) {
      grid->UnhighlightAll();
      for (CStaff* staff : grid->GetStaves())
        if (staff)
          for (CScoreObject* mark : staff->GetSpanningMarks())
            if (mark) mark->Unhighlight();
    }
  }
  m_rubberBand.reset();
  m_bandShown = false;
  m_bandKind = 0;
  m_dragKind = 0;
  if (m_host) {
    m_host->StopEngineTimer(kAutoScrollTimer);
    m_host->InvalidateAll();
  }
}

void CScoreEditEngine::SelectWholePage() {
  if (!m_selection || !EnsurePosition() || !m_page) return;
  m_selection->SetBandRect(PageRectPixels(m_pageIndex));
}
