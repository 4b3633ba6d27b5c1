/*
 * Moves the visible bars of a line onto the staves ticked in a list, or joins the line with its
 * neighbour. The score half asks its callback for the line on each call, while the dialog half
 * keeps the ticks and their count. Shown staves become ticks, and ticks go back as ascending
 * indices into the part's non-ossia staves, so both halves rely on the same numbering. LoadSystem
 * has to run after the current line changes, since the ticks and the expected count come from it.
 */
#include "tools/setup/RelinkLogic.h"

#include <algorithm>
#include <cstdlib>

#include "base/StringTable.h"
#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"

namespace {

// The position in this vector is the real-staff index used for ticks, shown staves and targets. A
// null part or grid gives an empty vector.
std::vector<CStaff*> RealStavesOf(CPart* part) {
  std::vector<CStaff*> real;
  if (CSystemManager* grid = part ? part->GetSystemManager() : nullptr)
    for (CStaff* staff : grid->GetStaves())
      if (staff && !staff->IsOssia()) real.push_back(staff);
  return real;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> CSystemRelink::RealStaves() const {
  std::vector<std::pair<std::string, std::string>> names;
  for (CStaff* staff : RealStavesOf(m_part)) names.push_back({staff->GetName(), staff->GetAbbreviation()});
  return names;
}

// A row counts as shown when its first measure is visible. Ossia rows and rows without a staff are
// not found among the real staves and are skipped.
std::vector<int32_t> CSystemRelink::ShownRealStaves() const {
  std::vector<int32_t> shown;
  CSystemLayout* line = m_line ? m_line() : nullptr;
  const std::vector<CStaff*> real = RealStavesOf(m_part);
  if (!line) return shown;
  for (int32_t r = 0; r < line->GetRowCount(); ++r) {
    const CStaffLayout* row = line->GetRow(r);
    CStaff* staff = row ? row->GetStaff() : nullptr;
    const auto at = std::find(real.begin(), real.end(), staff);
    if (at == real.end()) continue;
    const bool visible = !row->GetMeasures().empty() && row->GetMeasures().front() && row->GetMeasures().front()->IsVisible();
    if (visible) shown.push_back(static_cast<int32_t>(at - real.begin()));
  }
  return shown;
}

// Returns false before any change if the line, its first system or the grid is missing. Scope 8
// runs to the part's last column, other values stop at the line's end.
bool CSystemRelink::RelinkStaves(const std::vector<int32_t>& targets, int32_t scope, CUndoTransaction* transaction) {
  CSystemLayout* line = m_line ? m_line() : nullptr;
  CSystemManager* grid = m_part ? m_part->GetSystemManager() : nullptr;
  if (!line || !grid || !line->GetFirstSystem()) return false;
  const std::vector<CStaff*> real = RealStavesOf(m_part);
  const int32_t first = grid->IndexOfSystem(line->GetFirstSystem());
  const int32_t last = scope == 8 ? grid->GetSystemCount() - 1 : first + line->GetColumnCount() - 1;
  for (int32_t c = first; c <= last; ++c) {
    // The staves that show a bar in this column, top first; the column moves only when it
    // shows as many as were chosen.
    std::vector<int32_t> shown;
    for (size_t i = 0; i < real.size(); ++i) {
      const CMeasure* m = real[i]->GetMeasure(c);
      if (m && m->IsVisible()) shown.push_back(static_cast<int32_t>(i));
    }
    if (shown.size() != targets.size()) continue;
    // holder[i]: which of the shown bars stands on real staff i now (-1: none).
    std::vector<int32_t> holder(real.size(), -1);
    // Example: bars on staves 0 and 1 with targets 1 and 2 give holder {0, 1, -1}. Swapping 0 with
    // 1 gives {1, 0, -1}; the second bar is now on staff 0, and swapping 0 with 2 gives {-1, 0,
    // 1}.
    for (size_t k = 0; k < shown.size(); ++k) holder[size_t(shown[k])] = static_cast<int32_t>(k);
    for (size_t k = 0; k < targets.size(); ++k) {
      // The search is repeated for each bar because an earlier swap may have moved it. It finds a
      // place each time, as both counts are equal and swaps lose no entry.
      const int32_t from = static_cast<int32_t>(std::find(holder.begin(), holder.end(), int32_t(k)) - holder.begin());
      const int32_t to = targets[k];
      if (from == to || to < 0 || size_t(to) >= real.size()) continue;
      // If the transaction's swap reports false, the grid swaps the two bars directly.
      if (!AddSwapMeasures(transaction, real[size_t(from)], c, real[size_t(to)], c))
        grid->SwapMeasures(real[size_t(from)], c, real[size_t(to)], c);
      std::swap(holder[size_t(from)], holder[size_t(to)]);
    }
  }
  grid->RefreshStaves(transaction);
  grid->RemoveEmptyOssiaStaves(transaction);
  return true;
}

CSystemLayout* CSystemRelink::Neighbour(bool next) const {
  CSystemLayout* line = m_line ? m_line() : nullptr;
  CPageLayout* page = line ? line->GetPage() : nullptr;
  if (!page) return nullptr;
  return next ? page->GetNextLine(line, true) : page->GetPrevLine(line, true);
}

// Merging pairs columns, so both lines need the same, non-zero number of them.
bool CSystemRelink::CanMergeWith(bool next) const {
  const CSystemLayout* line = m_line ? m_line() : nullptr;
  const CSystemLayout* other = Neighbour(next);
  return line && other && line->GetColumnCount() > 0 && other->GetColumnCount() == line->GetColumnCount();
}

// The check also fails on a null line, so it must come before the line is used.
bool CSystemRelink::MergeWith(bool next, CUndoTransaction* transaction) {
  CSystemLayout* line = m_line ? m_line() : nullptr;
  if (!CanMergeWith(next)) return false;
  return next ? line->MergeWithNextUndoable(transaction) : line->MergeWithPreviousUndoable(transaction);
}

std::string CRelinkLogic::FormatRow(int32_t row) {
  const auto staves = system ? system->RealStaves() : std::vector<std::pair<std::string, std::string>>();
  if (row < 0 || row >= static_cast<int32_t>(staves.size())) return {};
  return staves[size_t(row)].first + "\t" + staves[size_t(row)].second;
}

// Both counts start equal, so an untouched list passes the test in ApplyRelink.
void CRelinkLogic::LoadSystem() {
  const std::vector<int32_t> shown = system ? system->ShownRealStaves() : std::vector<int32_t>();
  const size_t real = system ? system->RealStaves().size() : 0;
  systemStaffCount = tickedCount = static_cast<int>(shown.size());
  ticked.assign(real, 0);
  for (int32_t i : shown)
    if (i >= 0 && size_t(i) < real) ticked[size_t(i)] = 1;
  modified = false;
  ShowChecks(0);
}

// Box k stands for row top + k: with 12 staves and topRow 2, the ten boxes show rows 2 to 11.
// Boxes without a row are cleared.
void CRelinkLogic::ShowChecks(int topRow) {
  top = topRow;
  checksShown = std::min<int>(static_cast<int>(ticked.size()), kChecks);
  checkStates.assign(kChecks, 0);
  for (int k = 0; k < checksShown && size_t(top + k) < ticked.size(); ++k) checkStates[size_t(k)] = ticked[size_t(top + k)];
}

void CRelinkLogic::OnCheck(int k, bool on) {
  OnRowCheck(top + k, on);
  if (k >= 0 && k < kChecks && size_t(top + k) < ticked.size()) checkStates[size_t(k)] = on ? 1 : 0;
}

// An unchanged state returns early, which keeps tickedCount equal to the number of set ticks.
void CRelinkLogic::OnRowCheck(int row, bool on) {
  if (row < 0 || size_t(row) >= ticked.size()) return;
  if ((ticked[size_t(row)] != 0) == on) return;
  ticked[size_t(row)] = on ? 1 : 0;
  tickedCount += on ? 1 : -1;
  modified = true;
}

bool CRelinkLogic::ApplyRelink() {
  // The bars need one target staff each. With three staves shown and two ticked, text 78 appears
  // with %1 replaced by 1; too many ticks give text 79.
  if (tickedCount != systemStaffCount) {
    std::string text = cant::LoadString(tickedCount < systemStaffCount ? 78 : 79);
    if (const size_t at = text.find("%1"); at != std::string::npos)
      text.replace(at, 2, std::to_string(std::abs(tickedCount - systemStaffCount)));
    if (message) message(text);
    return false;
  }
  modified = false;
  std::vector<int32_t> rows;
  for (size_t i = 0; i < ticked.size(); ++i)
    if (ticked[i]) rows.push_back(static_cast<int32_t>(i));
  if (transaction) transaction->Begin(kStepRelink);
  if (system) system->RelinkStaves(rows, scope == 0 ? 128 : 8, transaction);
  if (transaction) transaction->End();
  return true;
}

void CRelinkLogic::Apply() {
  if (ApplyRelink() && repaginate) repaginate();
}

bool CRelinkLogic::OnOK() {
  if (!ApplyRelink()) return false;
  if (repaginate) repaginate();
  return true;
}

// Only the two neighbour buttons merge, and only in merge mode; other steps navigate and reload
// the ticks. Pending changes are settled before a merge, and a refusal there stops it.
bool CRelinkLogic::OnStep(int buttonId) {
  const bool neighbour = buttonId == kFirstButton + 2 || buttonId == kFirstButton + 3;
  if (!mergeWith || !neighbour) {
    if (!OnNavigate(buttonId)) return false;
    LoadSystem();
    return true;
  }
  if (!CommitPending()) return false;
  const bool next = buttonId == kFirstButton + 3;
  if (!system || !system->CanMergeWith(next)) {
    if (message) message(cant::LoadString(61471));
    return false;
  }
  if (transaction) transaction->Begin(kStepMerge);
  const bool merged = system->MergeWith(next, transaction);
  if (transaction) {
    // A failed merge is rolled back so that it leaves no step behind.
    if (merged) transaction->End();
    else transaction->Rollback();
  }
  // The layout is renewed first, because the navigation state and the ticks are refreshed after
  // it.
  if (repaginate) repaginate();
  UpdateNavigation(true);
  LoadSystem();
  return merged;
}
