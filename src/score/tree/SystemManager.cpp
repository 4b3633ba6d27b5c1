/*
 * Builds, looks up, numbers, writes and walks the bar columns and staves of one part, kept in two
 * owning vectors whose position is the object's index. Loading sizes both vectors with
 * SetOwnerAndSize, then fills the slots in whatever order the objects arrive. A slot may therefore
 * be null for a while, and the loops here skip such slots. Neighbouring columns share a barline,
 * so grid-wide passes take each column's right barline and add the first column's left one
 * separately. RenumberBars gives the barlines the numbers that FindSystemByBarNumber and the bar
 * number getters read, so it has to run after the columns or their bar counts change.
 */
#include "score/tree/SystemManager.h"

#include <array>
#include <cmath>

#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "score/model/DurationChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"

// The counter is borrowed: the grid neither creates nor deletes it, so it must outlive its use
// here. It may be null, in which case NewObjectId answers 0.
CSystemManager::CSystemManager(std::atomic<uint32_t>* idCounter) : m_idCounter(idCounter) {}

CSystemManager::~CSystemManager() {
  // Each slot is nulled as soon as its staff is deleted, so a lookup through the grid during the
  // remaining deletions finds null instead of a dangling pointer.
  for (CStaff*& staff : m_staves) {
    delete staff;
    staff = nullptr;
  }
  m_staves.clear();
  // From the last column back: each leaves the end of its time signature's run.
  for (auto it = m_systems.rbegin(); it != m_systems.rend(); ++it) {
    delete *it;
    *it = nullptr;
  }
  m_systems.clear();
}

// ---- Construction by position ---------------------------------------------------------------

void CSystemManager::SetOwnerAndSize(CPart* part, int32_t staffCount, int32_t systemCount) {
  m_part = part;
  // Shrinking deletes the objects beyond the new count before their slots vanish; those below it
  // stay in place. With 3 staves and a count of 2, the staff at index 2 is deleted and rows 0 and
  // 1 are kept. A negative count is taken as 0.
  const auto resize = [](auto& slots, int32_t count) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    for (size_t i = n; i < slots.size(); ++i) delete slots[i];
    slots.resize(n, nullptr);
  };
  resize(m_staves, staffCount);
  resize(m_systems, systemCount);
}

void CSystemManager::SetStaffAt(int32_t index, CStaff* staff) {
  if (index < 0) return;
  // Growing leaves null gaps: storing at index 4 in a vector of 2 makes 5 slots, with 2 and 3
  // empty. This must come before the slot reference is taken, since a resize can move the storage.
  if (static_cast<size_t>(index) >= m_staves.size()) m_staves.resize(static_cast<size_t>(index) + 1, nullptr);
  CStaff*& slot = m_staves[static_cast<size_t>(index)];
  // Storing the staff already in the slot must stop here, or the delete below would destroy the
  // very object being stored. Otherwise the former occupant is deleted, so callers must hold no
  // pointer to it; passing null just empties the slot.
  if (slot == staff) return;
  delete slot;
  slot = staff;
  if (staff) {
    staff->SetIndex(index);
    staff->SetSystemManager(this);
  }
}

void CSystemManager::SetSystemAt(int32_t index, CSystem* system) {
  if (index < 0) return;
  if (static_cast<size_t>(index) >= m_systems.size()) m_systems.resize(static_cast<size_t>(index) + 1, nullptr);
  CSystem*& slot = m_systems[static_cast<size_t>(index)];
  if (slot == system) return;
  delete slot;
  slot = system;
  if (system) {
    system->SetIndex(index);
    system->SetSystemManager(this);
  }
}

bool CSystemManager::HasEmptySlots() const {
  for (const CStaff* staff : m_staves)
    if (!staff) return true;
  for (const CSystem* system : m_systems)
    if (!system) return true;
  return false;
}

// ---- Owner and ids ----------------------------------------------------------------------------

CScore* CSystemManager::GetScore() const { return m_part ? m_part->GetScore() : nullptr; }

IPropertiesOwner* CSystemManager::GetProperties() const {
  CScore* score = GetScore();
  return score ? score->GetProperties() : nullptr;
}

uint32_t CSystemManager::NewObjectId() {
  if (!m_idCounter) return 0;
  // The increment is atomic, so concurrent callers get different ids. Since 0 stands for no id, it
  // is skipped when the counter wraps: after 0xffffffff comes 1.
  uint32_t id = ++*m_idCounter;
  while (id == 0) id = ++*m_idCounter;
  return id;
}

// ---- Counts and positions ---------------------------------------------------------------------

CSystem* CSystemManager::GetSystem(int32_t index) const {
  // A negative index turns into a huge unsigned number, so this single comparison rejects both
  // ends of the range.
  if (static_cast<uint32_t>(index) >= m_systems.size()) return nullptr;
  return m_systems[static_cast<size_t>(index)];
}

CStaff* CSystemManager::GetStaff(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_staves.size()) return nullptr;
  return m_staves[static_cast<size_t>(index)];
}

// A linear search by pointer, independent of the index stored in the column, so it answers
// correctly even while stored indices are stale. A null argument matches the first empty slot.
int32_t CSystemManager::IndexOfSystem(const CSystem* system) const {
  for (size_t i = 0; i < m_systems.size(); ++i)
    if (m_systems[i] == system) return static_cast<int32_t>(i);
  return kNotFound;
}

int32_t CSystemManager::IndexOfStaff(const CStaff* staff) const {
  for (size_t i = 0; i < m_staves.size(); ++i)
    if (m_staves[i] == staff) return static_cast<int32_t>(i);
  return kNotFound;
}

int32_t CSystemManager::CountRealStaves() const {
  int32_t count = 0;
  for (const CStaff* staff : m_staves)
    if (staff && staff->GetOssiaKind() == 0) ++count;
  return count;
}

// Counts only staves of ossia kind 0, so n is not a row. With rows ossia, real, ossia, real, n = 1
// answers the staff at row 3. RealIndexOfStaff is the inverse.
CStaff* CSystemManager::GetRealStaff(int32_t n) const {
  if (n < 0) return nullptr;
  for (CStaff* staff : m_staves) {
    if (!staff || staff->GetOssiaKind() != 0) continue;
    if (n-- == 0) return staff;
  }
  return nullptr;
}

int32_t CSystemManager::RealIndexOfStaff(const CStaff* staff) const {
  int32_t real = 0;
  for (const CStaff* s : m_staves) {
    if (!s) continue;
    // An ossia staff is in the grid but has no real index, so it gets kNotFound just like a staff
    // that is absent.
    if (s == staff) return s->GetOssiaKind() == 0 ? real : kNotFound;
    if (s->GetOssiaKind() == 0) ++real;
  }
  return kNotFound;
}

CSystem* CSystemManager::GetFirstSystem() const { return m_systems.empty() ? nullptr : m_systems.front(); }
CSystem* CSystemManager::GetLastSystem() const { return m_systems.empty() ? nullptr : m_systems.back(); }

CStaff* CSystemManager::GetFirstStaff(bool shownOnly) const {
  for (CStaff* staff : m_staves) {
    if (!staff) continue;
    if (!shownOnly) return staff;
    for (const CMeasure* measure : staff->GetMeasures())
      if (measure && measure->IsShown()) return staff;
  }
  return nullptr;
}

// Starts strictly at row 0: when that slot is empty or its staff has no measures the answer is
// null, even if lower rows have some. With shownOnly the walk ends at null when no measure further
// down is shown.
CMeasure* CSystemManager::GetFirstMeasure(bool shownOnly) const {
  CStaff* staff = GetStaff(0);
  if (!staff || staff->GetMeasureCount() == 0) return nullptr;
  CMeasure* measure = staff->GetMeasure(0);
  if (shownOnly)
    while (measure && !measure->IsShown()) measure = measure->GetMeasureBelow(false);
  return measure;
}

int32_t CSystemManager::GetFirstBarNumber() const {
  const CSystem* first = GetFirstSystem();
  const CBarlineChunk* barline = first ? first->GetLeftBarline() : nullptr;
  return barline ? barline->GetBarNumber() : 0;
}

// Answers the number at which the last column begins, not that of its last bar: a last column
// starting at 6 and counting 4 bars gives 6, not 9. Without a column or a left barline the answer
// is 0.
int32_t CSystemManager::GetLastBarNumber() const {
  const CSystem* last = GetLastSystem();
  const CBarlineChunk* barline = last ? last->GetLeftBarline() : nullptr;
  return barline ? barline->GetBarNumber() : 0;
}

bool CSystemManager::HasPercussionStaff() const {
  for (const CStaff* staff : m_staves)
    if (staff && staff->IsPercussionStaff()) return true;
  return false;
}

int32_t CSystemManager::GetTotalLineWidth() const {
  // Summed in 64 bits so that intermediate sums cannot overflow; the result is narrowed once at
  // the end.
  int64_t total = 0;
  for (const CSystem* system : m_systems)
    if (system) total += system->GetWidth();
  if (const CSystem* first = GetFirstSystem()) total += int64_t(first->GetParam(1)) + first->GetParam(2);
  return static_cast<int32_t>(total);
}

// ---- Lookups ----------------------------------------------------------------------------------

CSystem* CSystemManager::FindSystemById(uint32_t id) const {
  for (CSystem* system : m_systems)
    if (system && system->GetObjectId() == id) return system;
  return nullptr;
}

CStaff* CSystemManager::FindStaffById(uint32_t id) const {
  for (CStaff* staff : m_staves)
    if (staff && staff->GetObjectId() == id) return staff;
  return nullptr;
}

CMeasure* CSystemManager::FindMeasureById(uint32_t id) const {
  for (const CSystem* system : m_systems)
    if (system)
      if (CMeasure* measure = system->FindMeasureById(id)) return measure;
  return nullptr;
}

CBarlineChunk* CSystemManager::FindBarlineById(uint32_t id) const {
  for (const CSystem* system : m_systems) {
    if (!system) continue;
    // Looking at both sides reaches the outer barlines too. An inner barline is met twice, as the
    // right one of a column and the left one of the next, which does not affect a first-match
    // search.
    for (CBarlineChunk* barline : {system->GetLeftBarline(), system->GetRightBarline()})
      if (barline && barline->GetObjectId() == id) return barline;
  }
  return nullptr;
}

// Relies on bar numbers rising from left to right, as RenumberBars leaves them. The first column
// starting beyond the number shows that the bar lies in the column before it. With columns
// starting at 1, 2 and 6, bar 4 is inside the multi-bar column starting at 2, and bar 0 gives
// null.
CSystem* CSystemManager::FindSystemByBarNumber(int32_t number) const {
  for (size_t j = 0; j < m_systems.size(); ++j) {
    const CBarlineChunk* left = m_systems[j] ? m_systems[j]->GetLeftBarline() : nullptr;
    if (!left) continue;
    const int32_t b = left->GetBarNumber();
    if (b < number) continue;
    if (b == number) return m_systems[j];
    return j == 0 ? nullptr : m_systems[j - 1];
  }
  CSystem* last = GetLastSystem();
  if (!last || !last->GetLeftBarline()) return nullptr;
  // Here every left barline found is below the number, so only the last column's own bars can
  // still hold it. If it starts at 6 and counts 3 bars, 7 and 8 are found and 9 is not.
  const int32_t count = last->GetBarCount();
  if (count == 0) return nullptr;
  return number < last->GetLeftBarline()->GetBarNumber() + count ? last : nullptr;
}

// ---- Voice usage ------------------------------------------------------------------------------

void CSystemManager::GetVoiceUsage(int32_t table[kVoiceUsageRows][4]) const {
  for (int32_t r = 0; r < kVoiceUsageRows; ++r)
    for (int32_t v = 0; v < 4; ++v) table[r][v] = 0;
  // Rows are grid rows, ossia staves included, unlike the masks of GetRealStaffVoiceMasks. Rows
  // without a staff keep the zeros written above, and staves from row 100 on are left out.
  for (size_t r = 0; r < m_staves.size() && r < static_cast<size_t>(kVoiceUsageRows); ++r) {
    if (!m_staves[r]) continue;
    for (const CMeasure* measure : m_staves[r]->GetMeasures()) {
      if (!measure) continue;
      std::array<bool, 4> used{};
      measure->GetUsedVoices(used);
      for (int32_t v = 0; v < 4; ++v)
        if (used[static_cast<size_t>(v)]) table[r][v] = 1;
    }
  }
}

// The caller provides one word for each real staff, CountRealStaves in all, and initialises them,
// because the bits above the low four are kept. A staff using voices 0 and 2 turns 0xfff2 into
// 0xfff5.
int32_t CSystemManager::GetRealStaffVoiceMasks(uint16_t* masks) const {
  int32_t real = 0;
  for (const CStaff* staff : m_staves) {
    if (!staff || staff->GetOssiaKind() != 0) continue;
    std::array<bool, 4> any{};
    for (const CMeasure* measure : staff->GetMeasures()) {
      if (!measure) continue;
      std::array<bool, 4> used{};
      measure->GetUsedVoices(used);
      for (size_t v = 0; v < 4; ++v) any[v] = any[v] || used[v];
    }
    uint16_t& mask = masks[real++];
    for (int v = 0; v < 4; ++v) {
      if (any[static_cast<size_t>(v)])
        mask = static_cast<uint16_t>(mask | (1u << v));
      else
        mask = static_cast<uint16_t>(mask & ~(1u << v));
    }
  }
  return real;
}

// ---- Bar numbering ----------------------------------------------------------------------------

void CSystemManager::RenumberBars() {
  if (m_systems.empty()) return;
  int32_t n = 0;
  if (m_part && m_part->GetScore())
    if (IPropertiesOwner* properties = GetProperties()) n = properties->GetPrefInt(kSettingFirstBarNumber);
  if (CSystem* first = m_systems.front())
    if (CBarlineChunk* left = first->GetLeftBarline()) left->SetBarNumber(n);
  for (size_t i = 0; i < m_systems.size(); ++i) {
    CSystem* system = m_systems[i];
    if (!system) continue;
    const int32_t count = system->GetBarCount();
    // A column counts as at least one bar, even when its count is 0. From first number 1, columns
    // of 1, 4 and 1 bars give the barlines 1, 2, 6 and 7.
    n += count >= 2 ? count : 1;
    if (CBarlineChunk* right = system->GetRightBarline()) {
      right->SetBarNumber(n);
      system->SetIndex(static_cast<int32_t>(i));
    }
  }
}

// ---- Virtual operations -----------------------------------------------------------------------

void CSystemManager::SetSavedSelection(bool flag) {
  for (CSystem* system : m_systems)
    if (system) system->SetSavedSelection(flag);
  for (CStaff* staff : m_staves)
    if (staff) staff->SetSavedSelection(flag);
}

bool CSystemManager::SaveSelection() {
  // The flag is set from inside each test instead of by any = any || ..., which would stop calling
  // SaveSelection after the first true answer.
  bool any = false;
  for (CSystem* system : m_systems)
    if (system && system->SaveSelection()) any = true;
  for (CStaff* staff : m_staves)
    if (staff && staff->SaveSelection()) any = true;
  return any;
}

void CSystemManager::CollectInto(CScoreObjectList& list) {
  for (CSystem* system : m_systems) {
    if (!system) continue;
    system->CollectInto(list);
    if (CBarlineChunk* right = system->GetRightBarline()) right->CollectInto(list);
  }
  for (CStaff* staff : m_staves)
    if (staff) staff->CollectInto(list);
  // This is the one barline that is no column's right barline, so the loop above has not collected
  // it.
  if (CSystem* first = GetFirstSystem())
    if (CBarlineChunk* left = first->GetLeftBarline()) left->CollectInto(list);
}

// ---- Writing ----------------------------------------------------------------------------------

void CSystemManager::WriteStaffIds(RuzStreamWriter& writer, bool) const {
  std::vector<uint32_t> ids;
  ids.reserve(m_staves.size());
  // An empty slot is written as id 0 rather than left out, so the list keeps its length and every
  // later id keeps its position.
  for (const CStaff* staff : m_staves) ids.push_back(staff ? staff->GetObjectId() : 0);
  writer.WriteIdList(ids);
}

void CSystemManager::WriteSystemIds(RuzStreamWriter& writer, bool) const {
  std::vector<uint32_t> ids;
  ids.reserve(m_systems.size());
  for (const CSystem* system : m_systems) ids.push_back(system ? system->GetObjectId() : 0);
  writer.WriteIdList(ids);
}

void CSystemManager::WriteStaves(RuzStreamWriter& writer, bool selectionOnly) const {
  for (CStaff* staff : m_staves)
    if (staff) staff->WriteRecord(writer, selectionOnly);
}

void CSystemManager::WriteSystems(RuzStreamWriter& writer, bool selectionOnly) const {
  if (m_systems.empty()) return;
  // Written ahead of the loop because the loop writes only right barlines; inner barlines thus
  // appear once, between their two columns.
  if (const CSystem* first = m_systems.front())
    if (CBarlineChunk* left = first->GetLeftBarline()) left->WriteRecord(writer, selectionOnly);
  for (const CSystem* system : m_systems) {
    if (!system) continue;
    system->WriteRecord(writer, selectionOnly);
    if (CBarlineChunk* right = system->GetRightBarline()) right->WriteRecord(writer, selectionOnly);
  }
}

// ---- Grid-wide loops --------------------------------------------------------------------------

int32_t CSystemManager::DeselectAll() {
  for (CSystem* system : m_systems) {
    if (!system) continue;
    for (CMeasure* measure : system->GetMeasures()) {
      if (!measure) continue;
      // Chunks are called without a null check, here and in the other loops over chunks, so a
      // measure's chunk list must not contain null.
      for (CMeasureChunk* chunk : measure->GetChunks()) chunk->Deselect();
      measure->Deselect();
    }
  }
  return GetSystemCount();
}

void CSystemManager::UnhighlightAll() {
  for (size_t i = 0; i < m_systems.size(); ++i) {
    CSystem* system = m_systems[i];
    if (!system) continue;
    for (CMeasure* measure : system->GetMeasures()) {
      if (!measure) continue;
      for (CMeasureChunk* chunk : measure->GetChunks()) chunk->UnhighlightAll();
      measure->UnhighlightMeasure();
    }
    if (CBarlineChunk* right = system->GetRightBarline()) right->Unhighlight();
    if (i == 0)
      if (CBarlineChunk* left = system->GetLeftBarline()) left->Unhighlight();
  }
}

void CSystemManager::ComputeVerticalTimes() {
  for (CSystem* system : m_systems)
    if (system) system->ComputeVerticalTimes();
  // The tempo marks' places in their bars are known now: each column takes the tempo in
  // effect from the one before it.
  PropagateTempo();
}

void CSystemManager::RefreshPerformanceFlags() {
  for (CSystem* system : m_systems)
    if (system) system->SyncPerformanceFlag();
}

void CSystemManager::RefreshStaves(CUndoTransaction* transaction) {
  for (CStaff* staff : m_staves)
    if (staff) staff->RefreshMeasures(transaction);
}

int32_t CSystemManager::RemoveEmptyOssiaStaves(CUndoTransaction* transaction) {
  // The staves are gathered first because deleting one can take it out of m_staves, which would
  // upset a loop still running over that vector.
  std::vector<CStaff*> empty;
  for (CStaff* staff : GetStaves())
    if (staff && staff->IsOssia() && !staff->HasVisibleMeasure()) empty.push_back(staff);
  for (CStaff* staff : empty) staff->DeleteUndoable(transaction);
  return static_cast<int32_t>(empty.size());
}

void CSystemManager::RebuildContextChains() {
  for (CStaff* staff : m_staves) {
    if (!staff) continue;
    staff->RebuildKeySignatureChain();
    staff->UpdateClefChain();
  }
}

// Does only the clef half of RebuildContextChains, for changes that leave the key signatures
// alone.
void CSystemManager::UpdateAllClefChains() {
  for (CStaff* staff : m_staves)
    if (staff) staff->UpdateClefChain();
}

// The product is formed in 64 bits, then the division drops the fraction: 150 percent of 333 gives
// 499. Scaling back therefore need not restore a width: 333 at 50 percent becomes 166, and that at
// 200 percent 332.
void CSystemManager::ScaleColumnWidths(int32_t percent) {
  for (CSystem* system : m_systems)
    if (system) system->ResizeUndoable(nullptr, static_cast<int32_t>(int64_t(percent) * system->GetWidth() / 100));
}

void CSystemManager::SetAllColumnsParamUndoable(CUndoTransaction* transaction, int32_t value) {
  for (CSystem* system : m_systems)
    if (system) system->SetFavouriteParamUndoable(transaction, 0, value);
}

void CSystemManager::OffsetPageIndices(int32_t offset) {
  for (CSystem* system : m_systems) {
    if (!system) continue;
    for (CMeasure* measure : system->GetMeasures()) {
      // Measures without a page are passed over, so the offset cannot give them a page index they
      // never had.
      if (!measure || !measure->GetRecogRect().HasPage()) continue;
      CPageRect rect = measure->GetRecogRect();
      rect.OffsetPage(offset);
      measure->SetRecogRectRaw(rect);
    }
  }
}

// Counts by each event's own selection flag; a measure being selected adds nothing by itself.
int32_t CSystemManager::CountSelectedVerticalEvents() const {
  int32_t count = 0;
  for (const CSystem* system : m_systems) {
    if (!system) continue;
    for (const CMeasure* measure : system->GetMeasures()) {
      if (!measure) continue;
      for (const CMeasureChunk* chunk : measure->GetChunks())
        if (chunk->GetTag() == ruz::MakeTag("vert") && chunk->IsSelected()) ++count;
    }
  }
  return count;
}

int32_t CSystemManager::RefreshPedalMarks() {
  for (CStaff* staff : m_staves)
    if (staff) staff->RefreshPedalMarks();
  return GetStaffCount();
}

