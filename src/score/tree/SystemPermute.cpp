// Reordering the visible staves of bar columns by exchanging measures.
#include <algorithm>
#include <vector>

#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

// The base factory supplies no operation; a derived factory has to override this for measures to
// be exchanged.
std::unique_ptr<COperation> ITreeOperationFactory::SwapMeasures(CStaff&, int32_t, CStaff&, int32_t) { return nullptr; }

// Turns "items[k] must end at position order[k]" into pairwise exchanges that have to be carried
// out in the order listed. With three positions, items 0, 1, 2 and order 1, 2, 0, the result is
// (0,1) and then (0,2); item 2 has by then already landed on 0.
bool score_tree::DerivePositionExchanges(const std::vector<int32_t>& items, const int32_t* order, int32_t count,
                                         int32_t positions, std::vector<std::pair<int32_t, int32_t>>& exchanges) {
  // Cleared before the checks, so a refused request leaves the list empty rather than holding old
  // pairs.
  exchanges.clear();
  if (!order || count < 0 || positions < 0 || static_cast<int32_t>(items.size()) != count) return false;
  std::vector<bool> taken(static_cast<size_t>(positions), false);
  std::vector<bool> moved(static_cast<size_t>(positions), false);
  for (int32_t k = 0; k < count; ++k) {
    const int32_t item = items[static_cast<size_t>(k)], target = order[k];
    if (item < 0 || item >= positions || target < 0 || target >= positions) return false;
    // A target may be used once and an item listed once; a repeat of either refuses the whole
    // request.
    if (taken[static_cast<size_t>(target)] || moved[static_cast<size_t>(item)]) return false;
    taken[static_cast<size_t>(target)] = true;
    moved[static_cast<size_t>(item)] = true;
  }
  // content[p]: the item now at position p; where[i]: the position of item i.
  std::vector<int32_t> content(static_cast<size_t>(positions)), where(static_cast<size_t>(positions));
  for (int32_t p = 0; p < positions; ++p) content[static_cast<size_t>(p)] = where[static_cast<size_t>(p)] = p;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t item = items[static_cast<size_t>(k)], to = order[k];
    // The current position, not the starting one, since an earlier exchange may have displaced
    // this item.
    const int32_t from = where[static_cast<size_t>(item)];
    if (from == to) continue;
    // Targets are distinct, so an item already placed is never moved again.
    const int32_t other = content[static_cast<size_t>(to)];
    content[static_cast<size_t>(to)] = item;
    content[static_cast<size_t>(from)] = other;
    where[static_cast<size_t>(item)] = to;
    where[static_cast<size_t>(other)] = from;
    exchanges.emplace_back(from, to);
  }
  return true;
}

// Returns false without adding anything if a staff, the transaction or the factory is absent, or
// if the transaction is not open.
bool AddSwapMeasures(CUndoTransaction* transaction, CStaff* a, int32_t columnA, CStaff* b, int32_t columnB) {
  if (!a || !b || !transaction || !transaction->IsOpen()) return false;
  ITreeOperationFactory* factory = GetTreeOperationFactory();
  if (!factory) return false;
  return AddTreeOperation(transaction, factory->SwapMeasures(*a, columnA, *b, columnB));
}

void SwapOssiaMeasures(CUndoTransaction* transaction, CStaff* a, int32_t columnA, CStaff* b, int32_t columnB) {
  if (!a || !b) return;
  // Ossias are paired by index on each side of the staff. The loop runs to the larger count, and
  // AddSwapMeasures turns away a pair in which either staff is null.
  const int32_t above = std::max(a->CountOssiaAbove(), b->CountOssiaAbove());
  for (int32_t i = 0; i < above; ++i) AddSwapMeasures(transaction, a->GetOssiaAbove(i), columnA, b->GetOssiaAbove(i), columnB);
  const int32_t below = std::max(a->CountOssiaBelow(), b->CountOssiaBelow());
  for (int32_t i = 0; i < below; ++i) AddSwapMeasures(transaction, a->GetOssiaBelow(i), columnA, b->GetOssiaBelow(i), columnB);
}

// Here order[k] is the real-staff position wanted for the k-th visible, non-ossia measure of this
// column, so count must equal the number of such measures.
bool CSystem::PermuteVisibleStaves(const int32_t* order, int32_t count, CUndoTransaction* transaction, int32_t mode) {
  if (!m_manager || !order || CountVisibleRealMeasures() != count) return false;
  std::vector<int32_t> items;
  for (CMeasure* measure : m_measures) {
    if (!measure || !measure->IsVisible()) continue;
    CStaff* staff = measure->GetStaff();
    if (!staff || staff->IsOssia()) continue;
    items.push_back(m_manager->RealIndexOfStaff(staff));
  }
  std::vector<std::pair<int32_t, int32_t>> exchanges;
  // Nothing has been edited up to this point, so a refused order leaves the score as it was.
  if (!score_tree::DerivePositionExchanges(items, order, count, m_manager->CountRealStaves(), exchanges)) return false;
  // The exchanges are derived once from this column. Mode 8 repeats them in each following column;
  // any other mode stops after this one.
  for (CSystem* column = this; column; column = mode == 8 ? column->GetNext() : nullptr) {
    const int32_t index = column->GetIndex();
    for (const auto& [from, to] : exchanges) {
      CStaff* a = m_manager->GetRealStaff(from);
      CStaff* b = m_manager->GetRealStaff(to);
      AddSwapMeasures(transaction, a, index, b, index);
      SwapOssiaMeasures(transaction, a, index, b, index);
    }
  }
  return true;
}
