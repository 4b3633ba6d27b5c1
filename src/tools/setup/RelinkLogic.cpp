#include "tools/setup/RelinkLogic.h"

#include <cstdlib>

#include "base/StringTable.h"
#include "undo/UndoTransaction.h"

std::string CRelinkLogic::FormatRow(int32_t row) {
  const auto staves = system ? system->RealStaves() : std::vector<std::pair<std::string, std::string>>();
  if (row < 0 || row >= static_cast<int32_t>(staves.size())) return {};
  return staves[size_t(row)].first + "\t" + staves[size_t(row)].second;
}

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

void CRelinkLogic::ShowChecks(int topRow) {
  top = topRow;
  checksShown = std::min<int>(static_cast<int>(ticked.size()), kChecks);
  checkStates.assign(kChecks, 0);
  for (int k = 0; k < checksShown && size_t(top + k) < ticked.size(); ++k) checkStates[size_t(k)] = ticked[size_t(top + k)];
}

void CRelinkLogic::OnCheck(int k, bool on) {
  const int row = top + k;
  if (row < 0 || size_t(row) >= ticked.size()) return;
  if ((ticked[size_t(row)] != 0) == on) return;
  ticked[size_t(row)] = on ? 1 : 0;
  tickedCount += on ? 1 : -1;
  checkStates[size_t(k)] = on ? 1 : 0;
  modified = true;
}

bool CRelinkLogic::ApplyRelink() {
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
    if (merged) transaction->End();
    else transaction->Rollback();
  }
  if (repaginate) repaginate();
  UpdateNavigation(true);
  LoadSystem();
  return merged;
}
