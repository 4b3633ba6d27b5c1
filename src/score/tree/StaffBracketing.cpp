/*
 * Holds an in-memory list of staves with their bracketing words, edits that list and writes the
 * differences back to the staves. Single words change through SetWord, and new rows come in
 * through InsertEntry or InsertStaff. InsertStaff also fits the new row to the entry beside it,
 * one grouping at a time, while Normalize walks the whole list and adds missing start and end
 * bits. The staves keep their old words until ApplyUndoable runs.
 */
#include "score/tree/StaffBracketing.h"

#include <algorithm>

#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"

// Without a part or a grid the snapshot stays empty. Null staves are skipped, so after one an
// entry's index no longer equals its position in the grid's list. The staff pointers are kept raw
// and must outlive the snapshot.
CStaffBracketing::CStaffBracketing(CPart* part) : m_part(part) {
  CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  if (!grid) return;
  m_entries.reserve(static_cast<size_t>(grid->GetStaffCount()));
  for (CStaff* staff : grid->GetStaves())
    if (staff) m_entries.push_back({staff, staff->GetBracketing(), staff->IsOssia()});
}

uint32_t CStaffBracketing::GetWord(int32_t index) const {
  if (index < 0 || index >= GetCount()) return 0;
  return m_entries[static_cast<size_t>(index)].word;
}

void CStaffBracketing::SetWord(int32_t index, uint32_t word) {
  if (index < 0 || index >= GetCount()) return;
  m_entries[static_cast<size_t>(index)].word = word;
}

std::string CStaffBracketing::GetStaffName(int32_t index) const {
  if (index < 0 || index >= GetCount() || !m_entries[static_cast<size_t>(index)].staff) return {};
  return m_entries[static_cast<size_t>(index)].staff->GetName();
}

// A null staff gives an entry with word 0, which ApplyUndoable passes over.
void CStaffBracketing::InsertEntry(int32_t index, CStaff* staff) {
  Entry entry;
  entry.staff = staff;
  if (staff) {
    entry.word = staff->GetBracketing();
    entry.ossia = staff->IsOssia();
  }
  InsertEntry(index, entry);
}

void CStaffBracketing::InsertEntry(int32_t index, const Entry& entry) {
  index = std::clamp(index, 0, GetCount());
  m_entries.insert(m_entries.begin() + index, entry);
}

void CStaffBracketing::InsertStaff(int32_t index, CStaff* staff, CStaff* neighbour) {
  InsertEntry(index, staff);
  if (!neighbour || !staff) return;
  // The count has grown by one, so this clamp finds the row InsertEntry used: with 3 entries and
  // index 9, both give 3. The side comes from the staves' own indices, so these must already be
  // right.
  FixInsertedEntry(std::clamp(index, 0, GetCount() - 1), neighbour->GetIndex() < staff->GetIndex());
}

void CStaffBracketing::FixInsertedEntry(int32_t index, bool followsNeighbour) {
  for (const Grouping& g : kGroupings) {
    if (followsNeighbour)
      FixGroupBefore(index, g.member, g.start, g.end);
    else
      FixGroupAfter(index, g.member, g.start, g.end);
  }
}

// Only adds bits, in one downward pass; `previous` is the word already completed above. For (1, 2,
// 4) the words 1, 1, 0, 1 become 3, 5, 0, 7.
void CStaffBracketing::NormalizeGroup(uint32_t m, uint32_t s, uint32_t e) {
  uint32_t previous = 0;
  for (size_t i = 0; i < m_entries.size(); ++i) {
    uint32_t d = m_entries[i].word;
    const uint32_t next = i + 1 < m_entries.size() ? m_entries[i + 1].word : 0;
    if ((d & m) && (!(previous & m) || (previous & e))) d |= s;
    if ((d & m) && (!(next & m) || (next & s))) d |= e;
    m_entries[i].word = d;
    previous = d;
  }
}

void CStaffBracketing::Normalize() {
  for (const Grouping& g : kGroupings) NormalizeGroup(g.member, g.start, g.end);
}

void CStaffBracketing::FixGroupAfter(int32_t index, uint32_t m, uint32_t s, uint32_t e) {
  FixGroupBeside(index, index + 1, m, s, e);
}

void CStaffBracketing::FixGroupBefore(int32_t index, uint32_t m, uint32_t s, uint32_t e) {
  // Start and end swap places, because a neighbour above is faced by its group's end.
  FixGroupBeside(index, index - 1, m, e, s);
}

// The entry joins the group of its neighbour: `near` is the flag of the group's end that
// faces the neighbour (the start when the neighbour follows), `far` the other end's flag.
void CStaffBracketing::FixGroupBeside(int32_t index, int32_t neighbour, uint32_t m, uint32_t near, uint32_t far) {
  if (index < 0 || index >= GetCount()) return;
  Entry& entry = m_entries[static_cast<size_t>(index)];
  Entry* other = neighbour >= 0 && neighbour < GetCount() ? &m_entries[static_cast<size_t>(neighbour)] : nullptr;
  if (!other || !(other->word & m)) {
    entry.word &= ~(m | near | far);
    return;
  }
  const bool hadMember = (entry.word & m) != 0;
  entry.word &= ~(near | far);
  if (entry.ossia) {
    if (other->word & near) {
      // Beside the edge of a barline group an ossia becomes a group of its own (1 + 2 + 4 = 7),
      // and the neighbour keeps its edge flag.
      if (m == kGroupings[0].member)
        entry.word |= m | near | far;
      else if (!hadMember)
        entry.word &= ~m;
    } else {
      entry.word |= m;
    }
  } else {
    entry.word |= m;
    // The neighbour was the group's edge, so the flag moves to the new entry. Inserted below a
    // lone staff with word 7, the entry gets 5 and the neighbour drops to 3.
    if (other->word & near) {
      other->word &= ~near;
      entry.word |= near;
      entry.word &= ~far;
    }
  }
}

bool CStaffBracketing::ApplyUndoable(CUndoTransaction* transaction) {
  if (transaction) transaction->Begin(kStepChangeBracketing);
  for (const Entry& entry : m_entries)
    if (entry.staff && entry.staff->GetBracketing() != entry.word) entry.staff->SetBracketingUndoable(transaction, entry.word);
  if (m_part && m_part->GetSystemManager()) m_part->GetSystemManager()->RefreshPedalMarks();
  if (transaction) transaction->End();
  return true;
}
