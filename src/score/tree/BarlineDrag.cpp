// Dragging a barline's handle: the end of a line scales the line's bars, a barline inside a
// line moves between its two bars.
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/HitPool.h"
#include "score/tree/Barline.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"

namespace {
// The handle stands on the top staff line.
constexpr int32_t kHandleWord = 0x800800;
constexpr int32_t kHandleKind = 2;
// Hit flags of the barline's rectangles: the copy at a line's start, the end of a line, the
// repeat sign drawn after the signatures at a line's start.
constexpr int32_t kHitLineStart = 0x04;
constexpr int32_t kHitLineEnd = 0x08;
constexpr int32_t kHitRepeatCopy = 0x40;
}  // namespace

void CBarlineChunk::AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) {
  if (rect.flags & (kHitLineStart | kHitRepeatCopy)) return;
  const int32_t index = pool.NewHandle();
  CEditHandle* handle = pool.Get(index);
  handle->Set(rect.value, kHandleWord, kHandleKind, this, (rect.flags & kHitLineEnd) ? kDragLineEnd : kDragBetween);
  handle->flags |= CEditHandle::kRowRelative;
  handleList.push_back(index);
}

void CBarlineChunk::DragEdit(CEditHandle& dragState, int32_t x, int32_t, CUndoTransaction* transaction) {
  auto* row = dynamic_cast<CStaffLayout*>(dragState.row);
  CSystemLayout* line = row ? row->GetLine() : nullptr;
  if (!line) return;
  // Measured from where the barline is shown now: every move of a drag shows the bars at
  // their new widths, and the handle follows.
  int32_t d = x - dragState.x;
  if (dragState.kind == kDragLineEnd) {
    // The bars widen or narrow by what they now fill plus d over what they fill; the line's
    // scaling counts in its usable width, which they filled when the line was laid out.
    int64_t filled = 0;
    for (const CSystemLayout::ColumnEntry& entry : line->GetColumns()) filled += entry.column->GetDisplayWidth();
    if (filled <= 0) return;
    line->ScaleColumnWidthsUndoable(transaction, static_cast<int32_t>(int64_t(d) * line->GetUsableWidth() / filled));
  } else if (dragState.kind == kDragBetween && m_left && m_right) {
    // The line's bars first take the widths they are shown at, so that the barline lands
    // where it was dropped; each bar keeps at least width 1.
    line->FixColumnWidthsUndoable(transaction);
    const int32_t left = m_left->GetWidth(), right = m_right->GetWidth();
    if (right - d > 0) {
      if (left + d <= 0) d = 1 - left;
    } else {
      d = right - 1;
    }
    m_left->ResizeUndoable(transaction, left + d);
    m_right->ResizeUndoable(transaction, right - d);
  } else {
    return;
  }
  CScore* score = m_part ? m_part->GetScore() : nullptr;
  if (score && score->GetParam(0)) score->SetParamUndoable(transaction, 0, false);
}
