/*
 * Answers position and time questions about a play order by walking its entries from the front. No
 * time is cached: lengths are read from the MIDI systems at each call, so the results follow later
 * changes of length. Sums run in 64 bits and are clamped to 32 on return.
 */
#include "score/tree/PlayOrder.h"

#include <algorithm>
#include <limits>

#include "midi/model/MidiSystem.h"
#include "score/tree/System.h"

namespace {
int32_t ClampTicks(int64_t ticks) {
  return static_cast<int32_t>(std::clamp<int64_t>(ticks, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}
}  // namespace

void CPlayOrder::Clear(int count) {
  m_entries.clear();
  if (count > 0) m_entries.reserve(static_cast<size_t>(count));
}

int64_t CPlayOrder::LengthOf(const PlayOrderEntry& entry) {
  CMidiSystem* midi = entry.column ? entry.column->GetMidiSystem() : nullptr;
  return midi ? midi->GetLengthTicks() : 0;
}

int32_t CPlayOrder::IndexOfColumn(const CSystem* column) const {
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_entries[i].column == column) return static_cast<int32_t>(i);
  return -1;
}

int32_t CPlayOrder::FindNearestEntry(const CSystem* column, bool forward, bool backward) const {
  int32_t found = IndexOfColumn(column);
  if (found != -1 || !column) return found;
  const CSystem* ahead = forward ? column : nullptr;
  const CSystem* behind = backward ? column : nullptr;
  // Both walks move one column per round, so the first hit is the closest one. A null column never
  // gets here.
  while (ahead || behind) {
    if (ahead) {
      ahead = ahead->GetNext();
      if (ahead && (found = IndexOfColumn(ahead)) != -1) return found;
    }
    if (behind) {
      behind = behind->GetPrev();
      if (behind && (found = IndexOfColumn(behind)) != -1) return found;
    }
  }
  return -1;
}

int32_t CPlayOrder::GetStartTicks(int n) const {
  if (n < 1) return 0;
  // An n beyond the count yields the total length instead of reading past the end.
  const size_t end = std::min(static_cast<size_t>(n), m_entries.size());
  int64_t sum = 0;
  for (size_t i = 0; i < end; ++i) sum += LengthOf(m_entries[i]);
  return ClampTicks(sum);
}

int32_t CPlayOrder::FindEntryAtTicks(int ticks) const {
  if (m_entries.empty()) return -1;
  if (ticks < 0) return 0;
  int64_t sum = 0;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    sum += LengthOf(m_entries[i]);
    // The strict comparison puts a boundary into the later entry: with lengths 480 and 480, time
    // 480 gives entry 1. Entries of zero length are passed over.
    if (sum > ticks) return static_cast<int32_t>(i);
  }
  return static_cast<int32_t>(m_entries.size()) - 1;
}

CMidiSystem* CPlayOrder::GetMidiSystem(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_entries.size()) return nullptr;
  CSystem* column = m_entries[static_cast<size_t>(index)].column;
  return column ? column->GetMidiSystem() : nullptr;
}

int32_t CPlayOrder::GetTotalTicks() const {
  if (m_entries.empty()) return 0;
  int64_t sum = 0;
  for (const PlayOrderEntry& entry : m_entries) sum += LengthOf(entry);
  return ClampTicks(sum);
}
