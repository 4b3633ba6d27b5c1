#include "undo/Operation.h"

std::unique_ptr<COperation> CMultiOperation::CreateInverse() const { return CreateInverseStep(); }

std::unique_ptr<CMultiOperation> CMultiOperation::CreateInverseStep() const {
  auto inverse = std::make_unique<CMultiOperation>(GetName() + " - inverted");
  for (auto it = m_operations.rbegin(); it != m_operations.rend(); ++it) {
    if (auto op = (*it)->CreateInverse()) inverse->Add(std::move(op));
  }
  return inverse;
}

bool CMultiOperation::Execute() {
  for (auto& op : m_operations) {
    op->Execute();  // a target that is gone is skipped; the others still run
    op->ResetTarget();
  }
  return true;
}

void CMultiOperation::Add(std::unique_ptr<COperation> operation) {
  if (!operation) return;
  operation->ResetTarget();
  size_t key = 0;
  const bool keyed = operation->GetMergeKind() != 0 && operation->GetMergeKey(key);
  if (operation->GetMergeKind() != 0) {
    // Only operations of the same key can take a keyed one: those are searched, from the
    // last backwards, as the whole list would be.
    const std::vector<size_t>* candidates = nullptr;
    if (keyed) {
      const auto found = m_mergeCandidates.find(key);
      static const std::vector<size_t> none;
      candidates = found != m_mergeCandidates.end() ? &found->second : &none;
    }
    const size_t count = candidates ? candidates->size() : m_operations.size();
    for (size_t n = count; n-- > 0;) {
      COperation* earlier = m_operations[candidates ? (*candidates)[n] : n].get();
      if (earlier->CanMergeWith(*operation)) {
        if (earlier->MergeWith(*operation)) {
          earlier->ResetTarget();
          return;  // `operation` is discarded here
        }
        break;
      }
    }
  }
  if (keyed) m_mergeCandidates[key].push_back(m_operations.size());
  m_operations.push_back(std::move(operation));
}
