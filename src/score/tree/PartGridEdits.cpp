// Part edits that add bar columns to the grid.
#include <algorithm>
#include <cstdint>

#include "render/SystemLayout.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace {
// Wide enough to fill a line by itself.
constexpr int32_t kLineFillingWidth = 429496729;
}  // namespace

void CPart::AppendLinesUndoable(CUndoTransaction* transaction, int32_t lineCount, int32_t barsPerLine) {
  if (!m_grid || m_grid->GetSystemCount() == 0) return;
  barsPerLine = std::max(barsPerLine, 1);
  const CSystem* model = m_grid->GetSystem(m_grid->GetSystemCount() - 1);
  for (int32_t line = 0; line < lineCount; ++line) {
    CSystem* first = m_grid->InsertSystem(transaction, m_grid->GetSystemCount(), false);
    if (!first) break;
    first->ResizeUndoable(transaction, kLineFillingWidth);
    for (CMeasure* measure : first->GetMeasures())
      if (measure) measure->SetVisibleUndoable(transaction, true);
    model->CopyParamsTo(first, transaction, true, false);
    Repaginate();
    const CSystemLayout* laidOut = FindLineOfSystem(first);
    const int32_t share = (laidOut ? laidOut->GetLineWidth() : first->GetWidth()) / barsPerLine;
    first->ResizeUndoable(transaction, share);
    for (int32_t j = 1; j < barsPerLine; ++j) {
      CSystem* column = m_grid->InsertSystem(transaction, m_grid->GetSystemCount(), false);
      if (!column) break;
      column->ResizeUndoable(transaction, share);
      model->CopyParamsTo(column, transaction, false, false);
    }
  }
  Repaginate();
}
