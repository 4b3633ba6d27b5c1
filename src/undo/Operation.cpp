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
  if (operation->GetMergeKind() != 0) {
    for (auto it = m_operations.rbegin(); it != m_operations.rend(); ++it) {
      if ((*it)->CanMergeWith(*operation)) {
        if ((*it)->MergeWith(*operation)) {
          (*it)->ResetTarget();
          return;  // `operation` is discarded here
        }
        break;
      }
    }
  }
  m_operations.push_back(std::move(operation));
}
