/*
 * Executes edits as they are added and groups them into steps for undo and redo. The outermost End
 * hands the finished step to the history, which keeps one list of steps and the number of them,
 * counted from the front, that are done. Undo executes a newly made inverse of the last done step,
 * redo executes the stored step itself, and both then tell the document.
 */
#include "undo/UndoTransaction.h"

#include <cstdio>

#include "base/StringTable.h"
#include "undo/ScoreAtomOperation.h"

CUndoTransaction::CUndoTransaction(IUndoDocument* document, CUndoHistory* history,
                                   std::atomic<uint32_t>* idCounter)
    : m_document(document), m_history(history), m_counter(idCounter) {
  if (!m_counter) {
    m_ownCounter = std::make_unique<std::atomic<uint32_t>>(0);
    m_counter = m_ownCounter.get();
  }
}

CUndoTransaction::~CUndoTransaction() = default;

CMultiOperation* CUndoTransaction::Begin(UINT stringId) {
  // The old count is tested, so only the first level passes. Begin(A), Begin(B), End, End gives
  // one step named A; B is ignored.
  if (m_nesting++ > 0) return nullptr;
  m_step = std::make_unique<CMultiOperation>(stringId);
  return m_step.get();
}

bool CUndoTransaction::Add(std::unique_ptr<COperation> operation) {
  if (!operation || !m_step) return false;
  if (auto* atom = dynamic_cast<CAtomOperation*>(operation.get())) {
    if (m_document) atom->SetContext(m_document);
    if (m_overrideScore) {
      // Comes after SetContext so that the override score has the last word, and before Execute,
      // which needs the score.
      if (auto* score = dynamic_cast<CScoreAtomOperation*>(atom)) score->SetScore(m_overrideScore);
    }
  }
  if (!operation->Execute()) return false;
  m_step->Add(std::move(operation));
  return true;
}

void CUndoTransaction::End() {
  if (m_nesting <= 0) {
    // More Ends than Begins: a caller's mistake that must not close someone else's step.
    ++m_unbalancedEnds;
#ifndef NDEBUG
    std::fprintf(stderr, "CUndoTransaction::End without an open step (ignored)\n");
#endif
    return;
  }
  if (--m_nesting > 0) return;
  std::unique_ptr<CMultiOperation> step = std::move(m_step);
  // Worked out before the move below empties the pointer; the document is told even when there is
  // no history.
  const bool filed = step && !step->IsEmpty();
  if (filed && m_history) m_history->Push(std::move(step));
  if (filed && m_document) m_document->StepFiled();
  // Otherwise the step is dropped here; its operations stay applied.
}

void CUndoTransaction::Rollback() {
  if (!m_step) return;
  if (auto inverse = m_step->CreateInverseStep()) inverse->Execute();
  m_step.reset();
  m_nesting = 0;
}

uint32_t CUndoTransaction::NewObjectId() {
  // The counter wraps to 0 after 4294967295, and the loop then moves on to 1.
  uint32_t id = ++*m_counter;
  while (id == 0) id = ++*m_counter;  // 0 stands for "no object" in files and paths
  return id;
}

// ---- History --------------------------------------------------------------------------------
CUndoHistory::~CUndoHistory() = default;

void CUndoHistory::CountEdit() {
  if (m_document && m_document->GetUndoScore()) m_document->CountAutosaveEdit();
}

void CUndoHistory::Push(std::unique_ptr<CMultiOperation> step) {
  if (!step) return;
  CountEdit();
  // With five steps of which three are done, the last two go, the new one becomes the fourth, and
  // four are done.
  DiscardRedo();
  m_steps.push_back(std::move(step));
  m_done = m_steps.size();
}

int CUndoHistory::Undo() {
  if (!CanUndo()) return 0;
  CountEdit();
  auto inverse = m_steps[m_done - 1]->CreateInverseStep();
  // Without an inverse the step stays done, so the count still matches the score.
  if (!inverse) return 0;
  inverse->Execute();
  --m_done;
  if (m_document) m_document->StepReplayed(*inverse);
  return 1;
}

int CUndoHistory::Redo() {
  if (!CanRedo()) return 0;
  CountEdit();
  ++m_done;
  m_steps[m_done - 1]->Execute();
  if (m_document) m_document->StepReplayed(*m_steps[m_done - 1]);
  return 1;
}

void CUndoHistory::DiscardRedo() { m_steps.resize(m_done); }

std::vector<std::string> CUndoHistory::GetListTexts(UINT commandId) const {
  std::vector<std::string> rows;
  auto text = [](const CMultiOperation& step) { return cant::LoadString(step.GetDescriptionId()); };
  if (commandId == kCommandUndo) {
    // Here i is a count, so the row is step i - 1: with three done, steps 2, 1, 0.
    for (size_t i = m_done; i > 0 && rows.size() < kMaxListRows; --i) rows.push_back(text(*m_steps[i - 1]));
  } else if (commandId == kCommandRedo) {
    for (size_t i = m_done; i < m_steps.size() && rows.size() < kMaxListRows; ++i)
      rows.push_back(text(*m_steps[i]));
  }
  return rows;
}

void CUndoHistory::FillListBox(IUndoListBox& listBox, UINT commandId) const {
  listBox.ResetContent();
  for (const std::string& row : GetListTexts(commandId)) listBox.AddString(row);
}
