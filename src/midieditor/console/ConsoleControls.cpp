/*
 * Turns timer ticks into repeats at a shrinking interval, maps a slider's pixels to positions and
 * back, and places a pop-up list. A press takes its first step directly; later steps come from the
 * timer through the repeat callback, which compares the stored pointer with the thumb's current
 * pixel before it moves again.
 */
#include "midieditor/console/ConsoleControls.h"

#include <algorithm>
#include <cmath>

namespace cant::console {

void CMCRepetition::StartRepeat() {
  m_totalTicks = m_repeats = m_sinceRepeat = 0;
  m_interval = 7;
  m_inside = true;
  m_active = true;
}

bool CMCRepetition::OnRepeatTimer() {
  if (!m_active || !m_inside) return false;
  ++m_totalTicks;
  if (++m_sinceRepeat < m_interval) return false;
  OnRepeat();
  ++m_repeats;
  m_sinceRepeat = 0;
  // The interval loses half of itself, rounded up: 7 - 4 = 3, then 3 - 2 = 1, where the floor of 1
  // holds it.
  m_interval = std::max(1, m_interval - (m_interval + 1) / 2);
  return true;
}

int32_t SliderTravel::PositionAt(int32_t pixel) const {
  // Keeps the divisor below above zero: an empty range gives 0, a track without travel the
  // minimum.
  if (minimum >= maximum || end <= start) return minimum < maximum ? minimum : 0;
  const double v = minimum + std::round(double(pixel - start) * (maximum - minimum) / (end - start));
  return static_cast<int32_t>(std::clamp<double>(v, minimum, maximum));
}

int32_t SliderTravel::PixelOf(int32_t position) const {
  if (minimum >= maximum) return (start + end) / 2;
  const double p = start + std::round(double(end - start) * (position - minimum) / (maximum - minimum));
  return static_cast<int32_t>(std::clamp<double>(p, start, end));
}

void CSliderPress::Press(int32_t pixel) {
  m_pointer = pixel;
  m_before = pixel < m_travel.PixelOf(m_position);
  StartRepeat();
  Step();
}

void CSliderPress::Step() {
  m_position = std::clamp(m_position + (m_before ? -1 : 1), m_travel.minimum, m_travel.maximum);
  ++m_steps;
}

void CSliderPress::OnRepeat() {
  const int32_t nearEdge = m_travel.PixelOf(m_position);
  // Once the thumb has reached the pointer the repeat keeps running but moves nothing.
  if (m_before ? m_pointer >= nearEdge : m_pointer <= nearEdge + m_thumb) return;
  Step();
}

PopupLayout LayOutPopup(int32_t boxLeft, int32_t boxTop, int32_t boxWidth, int32_t boxHeight, int32_t count,
                        int32_t selection, int32_t itemHeight, int32_t workTop, int32_t workBottom) {
  constexpr int32_t kRows = 9;
  constexpr int32_t kScrollBarWidth = 11;
  PopupLayout p;
  p.scrolling = count > kRows;
  p.rows = p.scrolling ? kRows : std::max(count, 1);
  p.width = boxWidth + (p.scrolling ? kScrollBarWidth : 0);
  p.left = boxLeft;
  p.height = p.rows * itemHeight + 2;
  const int32_t middle = boxTop + boxHeight / 2;
  p.top = middle - p.height / 2;
  if (selection >= 0) {
    // With 20 items and selection 10, nine rows start at item 6, so the selection is the fifth
    // row.
    p.topIndex = std::clamp(selection - p.rows / 2, 0, std::max(0, count - p.rows));
    // The selected item's middle at the box's middle: the list unrolls around the value.
    const int32_t itemMiddle = 1 + (selection - p.topIndex) * itemHeight + itemHeight / 2;
    p.top = middle - itemMiddle;
  }
  // The top edge is checked last, so it wins when the list is taller than the work area.
  if (p.top + p.height > workBottom) p.top = workBottom - p.height;
  if (p.top < workTop) p.top = workTop;
  return p;
}

}  // namespace cant::console
