#include <algorithm>

#include "base/PropertiesOwner.h"
#include "render/ScorePainter.h"
#include "score/tree/Measure.h"
#include "score/tree/System.h"

namespace {

// Document setting: measures whose rhythm does not add up are shown in the error colour.
constexpr unsigned kSettingShowRhythmErrors = 8252;
constexpr int32_t kFlagBlack = 0x80;

}  // namespace

void CMeasure::Draw(CScorePainter& painter, int32_t flags) const {
  const CSystem* column = m_system;
  int32_t width = column ? column->GetDisplayWidth() : 0;
  if (width <= 0 && column) width = column->GetWidth();
  const bool black = (flags & kFlagBlack) != 0;
  const bool highlight = !black && (m_marked || m_measureHighlighted);
  bool error = false;
  if (!black && m_rhythmError)
    if (IPropertiesOwner* settings = GetProperties()) error = settings->GetPrefBool(kSettingShowRhythmErrors);
  painter.DrawMeasureRect(m_lineCount, m_pitchOffset, m_hiddenLineMask, width, m_repeatLast, highlight, error, false);
  // Counts 0 and 1 are an ordinary single bar: no multi-bar rest sign.
  if (column && column->GetMultiRestCount() > 1) {
    const int32_t lead = column->GetLeadingSpace();
    const int32_t trailing = column->GetTrailingSpace();
    painter.DrawMultiMeasureRest((width - trailing - lead) / 2 + lead, column->GetMultiRestCount());
  }
}
