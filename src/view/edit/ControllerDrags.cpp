// The drags that keep one undo step open from the button down to the button up: velocities
// drawn over the notes of a staff row, tempo marks drawn along a line's first row, and an
// edit handle dragged in Nudge mode.
#include <algorithm>

#include "render/LayoutPools.h"
#include "render/PageLayout.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/HitPool.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/MeasureChunkOperations.h"
#include "undo/UndoTransaction.h"
#include "view/ScoreEditEngine.h"
#include "view/edit/EditSteps.h"
#include "view/palettes/PaletteManager.h"

namespace {

// The band of fixed steps a velocity or tempo is drawn in, and what one unit takes of it.
constexpr int32_t kBandLow = 0x7FF900;
constexpr int32_t kBandHigh = 0x800F00;
constexpr uint32_t kStepMask = 0xD0FFFFFF;
constexpr int32_t kTempoBand = 5632;
constexpr int32_t kStepsPerBeat = 33;
constexpr int32_t kSlowestTempo = 30;

// The x of a position in the measure, from the row's left edge (score units).
int32_t RowXOf(const CStaffLayout* row, const CMeasure* target, int32_t position) {
  int32_t x = 0;
  for (const CMeasure* m : row->GetMeasures()) {
    if (m == target) {
      const CSystem* column = m->GetSystem();
      if (!column) return x;
      return x + column->GetLeadingSpace() +
             static_cast<int32_t>(int64_t(column->GetContentWidth()) * position / 32768);
    }
    x += m->GetSystemDisplayWidth();
  }
  return -1;
}

int32_t MaskedStep(int32_t fixed) { return static_cast<int32_t>(static_cast<uint32_t>(fixed) & kStepMask); }

}  // namespace

void CScoreEditEngine::ForgetTempoMark(CTempoMarkChunk& mark) {
  // The deletion's undo makes a fresh mark: its tempo and visibility are first set to a fresh
  // mark's, so that undoing those brings the mark's own back.
  const CTempoMarkChunk fresh(0);
  int32_t value = 0, dots = 0, tempo = 0;
  fresh.GetTempoParts(&value, &dots, &tempo);
  m_transaction->Add(std::make_unique<COpTempoMarkData>(mark, value, dots, tempo, fresh.IsShown()));
  if (mark.IsHidden() != fresh.IsHidden()) mark.SetHiddenUndoable(m_transaction, fresh.IsHidden());
  mark.DeleteUndoable(m_transaction, 0);
}

bool CScoreEditEngine::StartControllerDrag(const EditPoint& point) {
  const uint32_t mode = g_paletteManager.GetModeFlags();
  if ((mode & (palette_mode::kHand | palette_mode::kZoom)) || !m_transaction || !m_staffRow) return false;
  if (m_velocityGraphShown) {
    m_dragPoint = point;
    m_dragKind = kDragVelocity;
    m_transaction->Begin(edit_steps::kChangeVelocity);
    return true;
  }
  if (!m_tempoGraphShown) return false;
  // The tempo graph runs along the line's first row; a click elsewhere does nothing.
  const CSystemLayout* line = m_staffRow->GetLine();
  if (!line || line->GetFirstRow() != m_staffRow) return true;
  m_dragPoint = point;
  m_dragKind = kDragTempo;
  m_tempoStep = FixedStepAt(point.y);
  m_transaction->Begin(edit_steps::kEditTempo);
  InsertTempoMarkAt(point.x100, m_tempoStep);
  RelayoutPageLines();
  if (m_host) m_host->UpdateAllViews();
  return true;
}

bool CScoreEditEngine::DragVelocityTo(const EditPoint& point) {
  if (!m_staffRow || !m_transaction) return false;
  const int32_t left = GetRowStartX(m_staffRow);
  const int32_t x0 = m_dragPoint.x100 - left;
  const int32_t x1 = point.x100 - left;
  const int32_t s0 = MaskedStep(FixedStepAt(m_dragPoint.y));
  const int32_t s1 = MaskedStep(FixedStepAt(point.y));
  m_dragPoint = point;
  if (x0 == x1) return false;
  bool changed = false;
  for (CMeasure* measure : m_staffRow->GetMeasures())
    for (CMeasureChunk* chunk : measure->GetChunks()) {
      auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
      if (!event) continue;
      const int32_t x = RowXOf(m_staffRow, measure, event->GetPosition()) + 2;
      if (x < std::min(x0, x1) || x > std::max(x0, x1)) continue;
      // The step along the drawn segment at the note's x.
      const int32_t step = s0 + static_cast<int32_t>(int64_t(s1 - s0) * (x - x0) / (x1 - x0));
      const int32_t velocity = VelocityOfStep(std::clamp(step, kBandLow, kBandHigh));
      for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)))
          for (CNoteChunk* note : stem->GetNotes())
            if (note->GetVelocity() != velocity) {
              note->SetParamUndoable(m_transaction, CNoteChunk::kVelocity, velocity);
              changed = true;
            }
    }
  return changed;
}

bool CScoreEditEngine::InsertTempoMarkAt(int32_t x100, int32_t fixedStep) {
  const int32_t c = MaskedStep(fixedStep) - kBandLow;
  if (c < 0 || c > kTempoBand || !m_transaction || !m_staffRow) return false;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x100, true, xIn);
  if (!measure) return false;
  const int32_t position = PositionInBar(measure, xIn);
  if (position < 1 || position > 32767) return false;
  if (!measure->IsVisible()) measure->SetVisibleUndoable(m_transaction, true);
  const uint32_t id = m_transaction->NewObjectId();
  m_transaction->Add(std::make_unique<COpMeasureChunkIns>(*measure, CTempoMarkChunk::kTag, position, id, 0));
  auto* mark = dynamic_cast<CTempoMarkChunk*>(measure->FindChunkById(id));
  if (!mark) return false;
  m_transaction->Add(std::make_unique<COpTempoMarkData>(*mark, 4, 0, c / kStepsPerBeat + kSlowestTempo, false));
  mark->SetHiddenUndoable(m_transaction, true);
  if (CSystemManager* grid = measure->GetSystemManager()) grid->PropagateTempo();
  if (CSystemLayout* line = m_staffRow->GetLine()) line->Relayout(false);
  return true;
}

bool CScoreEditEngine::DragTempoTo(const EditPoint& point) {
  if (!m_staffRow || !m_transaction) return false;
  const int32_t left = GetRowStartX(m_staffRow);
  const int32_t from = m_dragPoint.x100 - left;
  const int32_t to = std::max(0, point.x100 - left);
  // Only the x follows the mouse: the tempo stays the one chosen at the button down.
  m_dragPoint.x = point.x;
  m_dragPoint.x100 = to + left;
  if (from == to) return false;
  // The marks passed over go, so that the tempo set at the click reaches the mouse.
  std::vector<CTempoMarkChunk*> passed;
  for (CMeasure* measure : m_staffRow->GetMeasures())
    for (CMeasureChunk* chunk : measure->GetChunks())
      if (auto* mark = dynamic_cast<CTempoMarkChunk*>(chunk)) {
        const int32_t x = RowXOf(m_staffRow, measure, mark->GetPosition());
        if (from < to ? (x > from && x <= to) : (x > to && x <= from)) passed.push_back(mark);
      }
  for (CTempoMarkChunk* mark : passed) ForgetTempoMark(*mark);
  if (from > to) InsertTempoMarkAt(to + left, m_tempoStep);
  return !passed.empty() || from > to;
}

namespace {
CEditHandle* FindHandle(CStaffLayout* row, CHandlePool* pool, uint32_t ownerId, int32_t yMode, int32_t kind) {
  if (!row || !pool) return nullptr;
  for (int32_t index : row->Handles())
    if (CEditHandle* h = pool->Get(index); h && h->owner) {
      const CEditHandle::Key key = h->GetKey();
      if (key.ownerId == ownerId && key.yMode == yMode && key.kind == kind) return h;
    }
  return nullptr;
}
}  // namespace

bool CScoreEditEngine::StartHandleDrag(const EditPoint& point) {
  if (!m_staffRow || !m_transaction) return false;
  CEditHandle* handle = m_staffRow->FindHandleAt(CPoint{point.x, point.y});
  if (m_touched && m_touched->owner) m_touched->owner->Unhighlight();
  m_touched = nullptr;
  if (!handle) return false;
  const CEditHandle::Key key = handle->GetKey();
  m_dragHandle = {key.ownerId, key.yMode, key.kind};
  m_dragPoint = point;
  m_dragKind = kDragNudge;
  m_transaction->Begin(edit_steps::kEditShape);
  if (m_host) m_host->UpdateAllViews();
  return true;
}

bool CScoreEditEngine::DragHandleTo(const EditPoint& point) {
  CPageLayout* page = m_staffRow && m_staffRow->GetLine() ? m_staffRow->GetLine()->GetPage() : nullptr;
  CHandlePool* pool = page && page->GetPools() ? &page->GetPools()->handles : nullptr;
  CEditHandle* handle = FindHandle(m_staffRow, pool, m_dragHandle.ownerId, m_dragHandle.yMode, m_dragHandle.kind);
  if (!handle || !m_transaction) return false;
  m_painter.SelectStaff(m_staffRow);
  // The handle keeps its own placement flags.
  const int32_t step = m_painter.YToFixedStep(point.y, 0, static_cast<int32_t>(static_cast<uint32_t>(handle->y) & 0x2F000000));
  // Handles stand relative to their row; a drag goes to the desk's x.
  if (handle->MovesWithSelection())
    m_staffRow->MoveHandleGroup(*handle, point.x100 - m_staffRow->GetLeftX() - handle->x, step - handle->y, m_transaction);
  else
    handle->Drag(point.x100, step, m_transaction);
  m_dragPoint = point;
  if (CSystemLayout* line = m_staffRow->GetLine()) line->Relayout(false);
  // The object was laid out away from its handle: the drag ends as on a button up.
  if (!FindHandle(m_staffRow, pool, m_dragHandle.ownerId, m_dragHandle.yMode, m_dragHandle.kind)) {
    RepaginatePart();
    EndButton();
  }
  return true;
}
