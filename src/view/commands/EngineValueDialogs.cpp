// The small value dialogs the edit engine opens on a click: the metronome mark's tempo, a
// bar column's multi-measure rest count and a barline's alternative endings.
#include <algorithm>

#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "score/model/TempoChunks.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/System.h"
#include "ui/dialogs/SmallScoreDialogs.h"
#include "undo/UndoTransaction.h"
#include "view/ScoreEditEngine.h"
#include "view/commands/PropertyDialogs.h"
#include "view/palettes/PaletteManager.h"

namespace {

constexpr uint32_t kStepProperties = 44164;
constexpr uint32_t kStepWordFlag = 0x80000;
// The step of a staff's bottom line.
constexpr int32_t kBottomLineStep = 0x8000;

}  // namespace

namespace cant::view {

PropertyValueDialogs& GetPropertyValueDialogs() {
  static PropertyValueDialogs dialogs{
      nullptr,
      [](int32_t& count) {
        int value = count;
        if (!DefaultToolValueDialogs().EditMeasureRest(value)) return false;
        count = value;
        return true;
      },
      [](uint32_t& endings) {
        CAltEndRepDlg dialog(endings);
        if (dialog.exec() != QDialog::Accepted) return false;
        endings = dialog.Mask();
        return true;
      }};
  return dialogs;
}

}  // namespace cant::view

bool CScoreEditEngine::TempoMarkProperties(CTempoMarkChunk& mark) {
  const auto& run = cant::view::GetPropertyValueDialogs().tempoMark;
  if (!run || !mark.IsShown()) return false;
  int32_t value = 4, dots = 0, rate = 120;
  mark.GetTempoParts(&value, &dots, &rate);
  if (!run(value, dots, rate)) return false;
  // The mark's change is its own step "Tempo mark properties".
  mark.ChangeTempoUndoable(m_transaction, value, dots, rate);
  return true;
}

bool CScoreEditEngine::MultiRestProperties(CSystem& column) {
  const auto& run = cant::view::GetPropertyValueDialogs().multiRest;
  if (!run) return false;
  int32_t count = column.GetMultiRestCount();
  if (!run(count)) return false;
  if (m_transaction) m_transaction->Begin(kStepProperties);
  column.SetMultiRestUndoable(m_transaction, count);
  if (m_transaction) m_transaction->End();
  return true;
}

bool CScoreEditEngine::MultiRestPropertiesAt(const EditPoint& point) {
  if (!EnsurePosition() || !m_staffRow) return false;
  int32_t xInMeasure = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, point.x100, false, xInMeasure);
  CSystem* column = measure ? measure->GetSystem() : nullptr;
  if (!column || column->GetMultiRestCount() <= 0) return false;
  // Only a click on the bar's staff, from just below its bottom line to just above its top.
  m_painter.SelectStaff(m_staffRow);
  const int32_t step = m_painter.FindStepAtY(point.y, 0, kStepWordFlag) & 0xFFFF;
  const int32_t low = kBottomLineStep - 1;
  if (step < low || step > low + 2 * std::max(1, measure->GetLineCount())) return false;
  return MultiRestProperties(*column);
}

