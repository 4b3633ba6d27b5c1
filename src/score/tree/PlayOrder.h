#pragma once
// The performed order of a part's bar columns: one entry per played column, with how many
// times that column had been placed before. Built fresh on every request (never stored,
// never kept up to date) by CPlayOrderBuilder through CPart::BuildPlayOrder; the requester
// reads it and drops it.
#include <cstdint>
#include <vector>

class CSystem;
class CMidiSystem;

struct PlayOrderEntry {
  int32_t columnIndex = 0;     // index in the part's grid at build time
  CSystem* column = nullptr;   // not owned
  int32_t pass = 0;            // earlier placements of this column in the same order
};

class CPlayOrder {
 public:
  CPlayOrder() { m_entries.reserve(100); }

  void Clear(int count);
  void PushBack(const PlayOrderEntry& entry) { m_entries.push_back(entry); }
  bool IsEmpty() const { return m_entries.empty(); }
  int32_t GetCount() const { return static_cast<int32_t>(m_entries.size()); }
  // The index must be below the count.
  const PlayOrderEntry& GetEntry(unsigned index) const { return m_entries[index]; }
  // The order must not be empty.
  const PlayOrderEntry& GetLastEntry() const { return m_entries.back(); }
  const std::vector<PlayOrderEntry>& GetEntries() const { return m_entries; }

  // First entry of the column, or -1.
  int32_t IndexOfColumn(const CSystem* column) const;
  // The column's first entry, else the entry of the nearest played column (the next one
  // preferred at equal distance); -1 when neither direction finds one.
  int32_t FindNearestEntry(const CSystem* column, bool forward, bool backward) const;
  // Performed start of entry n: the lengths of the entries before it.
  int32_t GetStartTicks(int n) const;
  // Entry whose performed span holds the time; the last at or beyond the end, 0 for a
  // negative time, -1 when empty.
  int32_t FindEntryAtTicks(int ticks) const;
  CMidiSystem* GetMidiSystem(int index) const;
  int32_t GetTotalTicks() const;

 private:
  static int64_t LengthOf(const PlayOrderEntry& entry);

  std::vector<PlayOrderEntry> m_entries;
};
