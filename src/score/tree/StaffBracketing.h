#pragma once
// The grouping of a part's staves, edited on a snapshot: which staves have their barlines
// drawn through, which share a bracket and which form a grand staff. Each staff keeps its
// membership in one bracketing word, three groupings of (member, start, end) bits:
//   1/2/4 barlines drawn through, 16/32/64 bracket, 256/512/1024 grand staff.
// A group is a run of consecutive staves: each has the member bit, the first also the start
// bit, the last also the end bit. The snapshot is edited (dialog, staff insertion,
// normalisation) and written back as one undo step.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CPart;
class CStaff;
class CUndoTransaction;

class CStaffBracketing {
 public:
  static constexpr uint32_t kStepChangeBracketing = 44106;
  struct Grouping {
    uint32_t member, start, end;
  };
  static constexpr Grouping kGroupings[3] = {{1, 2, 4}, {16, 32, 64}, {256, 512, 1024}};

  struct Entry {
    CStaff* staff = nullptr;
    uint32_t word = 0;
    bool ossia = false;  // the staff's kind when the entry was made
  };

  // One entry per staff of the part's grid, with its present word, in row order.
  explicit CStaffBracketing(CPart* part);
  // A snapshot of the given entries (tests, dialogs working without a part).
  explicit CStaffBracketing(std::vector<Entry> entries) : m_entries(std::move(entries)) {}

  int32_t GetCount() const { return static_cast<int32_t>(m_entries.size()); }
  const std::vector<Entry>& GetEntries() const { return m_entries; }
  uint32_t GetWord(int32_t index) const;
  void SetWord(int32_t index, uint32_t word);
  std::string GetStaffName(int32_t index) const;

  // Inserts (staff, its present word) at the index.
  void InsertEntry(int32_t index, CStaff* staff);
  void InsertEntry(int32_t index, const Entry& entry);
  // InsertEntry, then, with a neighbour, repairs the three groupings around the new entry.
  void InsertStaff(int32_t index, CStaff* staff, CStaff* neighbour);
  // The repair around an entry already inserted at the index: after its neighbour when
  // `followsNeighbour`, else before it.
  void FixInsertedEntry(int32_t index, bool followsNeighbour);

  void NormalizeGroup(uint32_t member, uint32_t start, uint32_t end);
  void Normalize();
  void FixGroupAfter(int32_t index, uint32_t member, uint32_t start, uint32_t end);
  void FixGroupBefore(int32_t index, uint32_t member, uint32_t start, uint32_t end);

  // Step 44106: every entry whose word differs from its staff's sets it; then the part's
  // pedal marks are refreshed. Returns the step's result (true when it ended well).
  bool ApplyUndoable(CUndoTransaction* transaction);

 private:
  void FixGroupBeside(int32_t index, int32_t neighbour, uint32_t member, uint32_t near, uint32_t far);
  CPart* m_part = nullptr;
  std::vector<Entry> m_entries;
};
