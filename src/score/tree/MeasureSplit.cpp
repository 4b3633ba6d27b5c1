// Dividing a bar in two: the chunks right of the split go to the measure of the new column,
// and both halves are stretched back to a whole bar.
#include <algorithm>
#include <cstdint>

#include "score/model/ChunkOperations.h"
#include "score/model/MeasureChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/PartPageImages.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"

namespace {

constexpr int32_t kBar = 0x8000;

constexpr uint32_t kPedalMark = ruz::MakeTag("ped^");

}  // namespace

int32_t CMeasure::SplitPointOf(int32_t x) const {
  const CSystem* column = m_system;
  if (!column) return kBar;
  const int32_t lead = column->GetLeadingSpace();
  const int64_t content = int64_t(column->GetDisplayWidth()) - column->GetTrailingSpace() - lead;
  if (content <= 0) return kBar;
  const double s = double(int64_t(x) - lead) / double(content) * kBar;
  return static_cast<int32_t>(std::clamp(s, 0.0, double(kBar)));
}

void CMeasure::SplitAtUndoable(int32_t x, CMeasure* target, CUndoTransaction* transaction) {
  if (!target || target == this || !m_system) return;
  const int32_t s = SplitPointOf(x);
  const ChunkList chunks = m_chunks;
  // Everything from the split point on belongs to the new bar.
  for (CMeasureChunk* chunk : chunks) {
    if (chunk->GetMeasure() != static_cast<IChunkMeasure*>(this) || chunk->GetPosition() < s) continue;
    if (score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) {
          return f.MeasureChunkChangeMeasure(*chunk, *target);
        }))
      continue;
    chunk->DetachFromMeasure(this, false, nullptr);
    target->AddChunk(chunk);
  }
  // Each half stretched to a whole bar; anchors of spanning marks are not moved here (the
  // pedal mark, which is one, moves with the music).
  for (CMeasureChunk* chunk : chunks) {
    if (chunk->IsLongChunkEnd() && chunk->GetTag() != kPedalMark) continue;
    const int64_t p = chunk->GetPosition();
    int64_t moved;
    if (p < s)
      moved = s > 0 ? p * kBar / s : p;
    else
      moved = s < kBar ? (p - s) * kBar / (kBar - s) : p - s;
    if (moved != p) chunk->SetPositionUndoable(transaction, static_cast<int32_t>(moved));
  }
  // The anchors of spanning marks that start or end at an event come back next to it.
  if (IStaffServices* services = GetStaffServices()) {
    services->SnapSpanAnchorsUndoable(*this, transaction);
    services->SnapSpanAnchorsUndoable(*target, transaction);
  }
  // The recognised area is cut where the bar is.
  if (m_recogRect.HasPage()) {
    const CPageRect rect = m_recogRect;
    const int32_t width = m_system->GetWidth();
    const int32_t m =
        width != 0 ? static_cast<int32_t>(rect.Left() + int64_t(rect.Right() - rect.Left()) * x / width) : rect.Right();
    CPageRect left, right;
    left.Set(rect.GetPage(), rect.Left(), rect.Top(), m, rect.Bottom());
    right.Set(rect.GetPage(), m, rect.Top(), rect.Right(), rect.Bottom());
    SetRecogRectUndoable(transaction, left);
    target->SetRecogRectUndoable(transaction, right);
  }
}
