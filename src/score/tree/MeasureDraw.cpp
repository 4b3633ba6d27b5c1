#include <algorithm>

#include "base/PropertiesOwner.h"
#include "render/ScorePainter.h"
#include "score/model/HitPool.h"
#include "score/tree/Barline.h"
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
  painter.DrawMeasureRect(m_lineCount, GetBottomLineStep(), m_hiddenLineMask, width, m_repeatLast, highlight, error, false);
  // Counts 0 and 1 are an ordinary single bar: no multi-bar rest sign.
  if (column && column->GetMultiRestCount() > 1) {
    const int32_t lead = column->GetLeadingSpace();
    const int32_t trailing = column->GetTrailingSpace();
    painter.DrawMultiMeasureRest((width - trailing - lead) / 2 + lead, column->GetMultiRestCount());
  }
}

// ---- Barlines -----------------------------------------------------------------------------------

namespace {

// Entry flags of a barline's hit rectangle (set by the staff row that registers it).
constexpr int32_t kBarlineLeftEdge = 0x04;
constexpr int32_t kBarlineRowEnd = 0x08;
constexpr int32_t kBarlineRepeatCopy = 0x40;

bool IsRepeatStartKind(int32_t kind) { return kind == 4 || kind == 6 || kind == 7 || kind == 8; }

// Document settings: the first bar carries its number; which bars show one (0 none, 1 those
// starting a line, 2 every bar).
constexpr uint32_t kSettingNumberFirstBar = 8241;
constexpr uint32_t kSettingBarNumbers = 8243;

}  // namespace

// The painter draws a barline from its current staff down through the staves of the line:
// the row that draws it has made the line's first staff current.
void CBarlineChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  if (!rect) return;
  const bool copy = (rect->flags & kBarlineRepeatCopy) != 0;
  const bool atLineStart = !copy && (rect->flags & kBarlineLeftEdge) != 0;
  const bool atLineEnd = !copy && (rect->flags & kBarlineRowEnd) != 0;
  // The copy after the signatures at a line's start is the start repeat; it carries the
  // ending, the barline at the very start does not.
  const int32_t kind = copy ? kLeftRepeat : m_kind;
  uint32_t endings = m_endingNumbers;
  if (atLineStart && IsRepeatStartKind(m_kind)) endings = 0;
  painter.BeginObject((IsHidden() ? (flags | kDrawHidden) : flags) | kDrawCurrentStaff, -1, 0);
  painter.PushOrigin(rect->value);
  painter.DrawBarline(kind, atLineStart, atLineEnd);
  // The number of the bar this barline opens; the start-repeat copy carries none.
  const CSystem* column = m_left ? m_left : m_right;
  IPropertiesOwner* settings = column ? column->GetProperties() : nullptr;
  if (settings && !copy && !atLineEnd && m_endingNumbers == 0 && m_barNumber > 0) {
    const int32_t shown = settings->GetPrefInt(kSettingBarNumbers);
    const bool firstBar = m_left == nullptr;
    if (shown != 0 && (shown == 2 || atLineStart) && (!firstBar || settings->GetPrefBool(kSettingNumberFirstBar)))
      painter.DrawBarNumber(m_barNumber);
  }
  painter.DrawBarlineBoxedText(atLineStart, atLineEnd, endings, !copy && m_endingEnd);
  painter.PopOrigin();
  painter.EndObject(1);
}

void CJumpChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  if (!rect) return;
  if (IsHidden()) flags |= kDrawHidden;
  painter.BeginObject(flags, -1, 0);
  painter.DrawJump(rect->value, static_cast<int>(m_placement), m_kind);
  painter.EndObject(1);
}
