// The Expression tool: an expression's text asked for and written into the score.
#include <algorithm>

#include "render/StaffLayout.h"
#include "score/model/MarkChunks.h"
#include "score/tree/Measure.h"
#include "undo/UndoTransaction.h"
#include "view/ScoreEditEngine.h"

namespace {

constexpr UINT kStepInsertExpression = 44189;
constexpr UINT kStepChangeExpression = 44190;

// A function-local static is built on first use, so the setter works even during static
// initialisation. All engine objects share this one dialog.
CScoreEditEngine::ExpressionDialog& Dialog() {
  static CScoreEditEngine::ExpressionDialog dialog;
  return dialog;
}

}  // namespace

void CScoreEditEngine::SetExpressionDialog(ExpressionDialog dialog) { Dialog() = std::move(dialog); }

// With an expression given, its text is rewritten and x100 plays no part; with null, a new one
// goes into the measure found at x100.
bool CScoreEditEngine::EditExpressionAt(int32_t x100, CExpressionChunk* expression) {
  if (!Dialog() || !m_transaction) return false;
  const std::optional<std::string> text = Dialog()(expression ? expression->GetUncommonName() : std::string());
  // A dialog without a result and an empty text both end here, before any undo step is opened.
  if (!text || text->empty()) return false;
  if (expression) {
    // Unchanged text opens no step and repaginates nothing.
    if (expression->GetUncommonName() == *text) return false;
    m_transaction->Begin(kStepChangeExpression);
    expression->ChangeUncommonNameUndoable(m_transaction, *text);
    expression->RecomputeWidth();
    m_transaction->End();
    RepaginatePart();
    return true;
  }
  if (!EnsurePosition() || !m_staffRow) return false;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x100, true, xIn);
  if (!measure) return false;
  m_transaction->Begin(kStepInsertExpression);
  // Showing a hidden measure belongs to the same step as the insertion.
  if (!measure->IsVisible()) measure->SetVisibleUndoable(m_transaction, true);
  // A position before the bar's start is raised to 0.
  CExpressionChunk* made = InsertExpressionUndoable(m_transaction, measure, std::max(0, PositionInBar(measure, xIn)));
  if (made) {
    made->ChangeUncommonNameUndoable(m_transaction, *text);
    made->RecomputeWidth();
  }
  // Runs even when nothing was made, so that each Begin has its End.
  m_transaction->End();
  RepaginatePart();
  return made != nullptr;
}
