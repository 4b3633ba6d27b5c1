/*
 * Spreads the event times of a bar column over the bar and maps old positions to new ones.
 * AddEntry gathers the times and Distribute then fills in their new positions, which the bracket
 * lookups behind Interpolate and ClefPosition read, so those make sense only after a successful
 * distribution. A distribution that fails for lack of room leaves a required width behind, which
 * WidenedWidth turns into a column width and which relaxes the next attempt.
 */
#include "render/Justify.h"

#include <algorithm>
#include <cmath>

CMeasureJustifier::CMeasureJustifier(int32_t rowCount, bool mayWiden)
    : m_rowCount(std::max(rowCount, 0)), m_mayWiden(mayWiden) {}

const CMeasureJustifier::Entry* CMeasureJustifier::FindEntry(uint32_t time) const {
  for (const Entry& e : m_entries)
    if (e.time == time) return &e;
  return nullptr;
}

void CMeasureJustifier::AddEntry(uint32_t time, int32_t left, int32_t right, int32_t row, int32_t position) {
  // An entry with a row out of range still claims its spaces but records no old position.
  const bool rowValid = row >= 0 && row < m_rowCount;
  // The list stays sorted by time, so the entry of a time is found by bisection and a new
  // one goes where a stable sort would put it.
  auto it = std::lower_bound(m_entries.begin(), m_entries.end(), time,
                             [](const Entry& e, uint32_t t) { return e.time < t; });
  if (it != m_entries.end() && it->time == time) {
    it->left = std::max(it->left, left);
    it->right = std::max(it->right, right);
    if (rowValid && it->oldPositions[size_t(row)] == kNoPosition) it->oldPositions[size_t(row)] = position;
    return;
  }
  Entry e;
  e.time = time;
  e.left = left;
  e.right = right;
  e.oldPositions.assign(size_t(m_rowCount), kNoPosition);
  if (rowValid) e.oldPositions[size_t(row)] = position;
  m_entries.insert(it, std::move(e));
}

bool CMeasureJustifier::Distribute(uint32_t longestDuration) {
  int64_t sum = 0;
  for (const Entry& e : m_entries) sum += int64_t(e.left) + e.right;
  if (longestDuration == 0) return false;
  const int64_t freeSpace = kBarPositions - sum;
  const double k = double(freeSpace) / double(longestDuration);
  // The first pass needs 8192 units free: a sum of 25000 leaves 7768 and fails, but passes once a
  // required width is set.
  if (freeSpace < 0 || (m_requiredWidth == 0 && freeSpace < kBarPositions / 4)) {
    m_requiredWidth = static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
    return false;
  }
  // The running sum stays fractional so that rounding does not build up. With times 0 and 512 of
  // 1024, each needing 500 left and 1500 right, k is 28.09375 and the events land at 500 and
  // 16884.
  double x = 0.0;
  uint32_t previous = 0;
  for (Entry& e : m_entries) {
    x += double(uint32_t(e.time - previous)) * k;
    x += e.left;
    e.newPosition = static_cast<int32_t>(x);
    x += e.right;
    previous = e.time;
  }
  return true;
}

int32_t CMeasureJustifier::WidenedWidth(int32_t storedWidth) {
  if (m_requiredWidth == 0 || !m_mayWiden) return 0;
  // Raising the sum to a full bar means the column grows by at least a quarter: a stored width of
  // 1000 gives 1250 for a sum of 25000.
  m_requiredWidth = std::max(m_requiredWidth, kBarPositions);
  const double target = double(m_requiredWidth) / kBarPositions * 1.25 * storedWidth;
  return static_cast<int32_t>(std::ceil(target));
}

void CMeasureJustifier::FindBracket(int32_t row, int32_t p, int32_t& oldBefore, int32_t& newBefore,
                                    int32_t& oldAfter, int32_t& newAfter) const {
  // Without an event on one side the bar's own edge bounds the bracket, and the edges do not move.
  oldBefore = newBefore = 0;
  oldAfter = newAfter = kBarPositions;
  if (row < 0 || row >= m_rowCount) return;
  for (const Entry& e : m_entries) {
    const int32_t old = e.oldPositions[size_t(row)];
    if (old == kNoPosition) continue;
    if (old >= p) {
      oldAfter = old;
      newAfter = e.newPosition;
      return;
    }
    oldBefore = old;
    newBefore = e.newPosition;
  }
}

int32_t CMeasureJustifier::Interpolate(int32_t row, int32_t p) const {
  int32_t oldBefore, newBefore, oldAfter, newAfter;
  FindBracket(row, p, oldBefore, newBefore, oldAfter, newAfter);
  // Both ends at one old position: the chunk stands with the event there and moves with it.
  if (oldAfter == oldBefore) return newAfter;
  // If events at 8000 and 16000 moved to 10000 and 20000, a chunk at 12000 goes to 15000.
  const double t = double(p - oldBefore) / double(oldAfter - oldBefore);
  return static_cast<int32_t>(t * double(newAfter - newBefore) + newBefore);
}

int32_t CMeasureJustifier::ClefPosition(int32_t row, int32_t p, int32_t unit) const {
  if (p == 0) return 0;
  int32_t oldBefore, newBefore, oldAfter, newAfter;
  FindBracket(row, p, oldBefore, newBefore, oldAfter, newAfter);
  // Two units before the next event, but always past the previous one, even when the gap is
  // narrower than that.
  return std::max(newBefore + 1, newAfter - 2 * unit);
}

bool CMeasureJustifier::GracePosition(int32_t nextEvent, int32_t previousEvent, int32_t& target) {
  if (nextEvent != kNoPosition) {
    target = nextEvent - 1;
    return true;
  }
  if (previousEvent != kNoPosition) {
    target = previousEvent + 1;
    return true;
  }
  return false;
}
