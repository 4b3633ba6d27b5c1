#pragma once
// Transactions group operations into undo steps; the history keeps the document's steps.
//
//   transaction.Begin(44093);          // "Paste"
//   transaction.Add(std::make_unique<COpSomething>(...));   // executed at once
//   transaction.End();                 // the outermost End files one step
//
// Begin/End nest: only the outermost pair makes a step. A transaction without a history
// applies its changes for good (loading, importing, private copies).
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "undo/Operation.h"

class CUndoHistory;

class CUndoTransaction {
 public:
  // history null: changes are applied but not recorded. idCounter null: the transaction
  // makes its own counter, starting at 0. The document's own transactions pass the
  // document's object-id counter.
  CUndoTransaction(IUndoDocument* document, CUndoHistory* history,
                   std::atomic<uint32_t>* idCounter = nullptr);
  // An open step is discarded (its operations stay applied); it is neither filed nor undone.
  ~CUndoTransaction();
  CUndoTransaction(const CUndoTransaction&) = delete;
  CUndoTransaction& operator=(const CUndoTransaction&) = delete;

  // Opens a level. The outermost Begin makes the step (named by the string id) and returns
  // it; nested Begins return null and keep the outer step.
  CMultiOperation* Begin(UINT stringId);
  // Gives the operation its context, executes it and files it in the step. False, and the
  // operation is discarded, when no step is open or the operation fails to execute. The
  // transaction always takes ownership.
  bool Add(std::unique_ptr<COperation> operation);
  bool Add(COperation* operation) { return Add(std::unique_ptr<COperation>(operation)); }
  // Closes one level; the outermost End files the step in the history when it holds
  // operations and there is a history, else discards it (its changes stay applied).
  // An End without an open level is a caller error; it is ignored (and logged in debug
  // builds).
  void End();
  // Undoes and discards the open step; the nesting count becomes 0.
  void Rollback();
  // The counter's next value (incremented first).
  uint32_t NewObjectId();

  bool IsOpen() const { return m_nesting > 0; }
  int32_t GetNesting() const { return m_nesting; }
  CMultiOperation* GetCurrentStep() const { return m_step.get(); }
  CUndoHistory* GetHistory() const { return m_history; }
  IUndoDocument* GetDocument() const { return m_document; }
  std::atomic<uint32_t>* GetIdCounter() const { return m_counter; }

  // Every score operation added works on this score instead of the document's (scores that
  // are not yet the document's, such as a page being recognised). Null: the document's.
  void SetOverrideScore(IScorePathResolver* score) { m_overrideScore = score; }
  IScorePathResolver* GetOverrideScore() const { return m_overrideScore; }

  // How many End calls found no open level (for diagnostics and tests).
  int32_t GetUnbalancedEndCount() const { return m_unbalancedEnds; }

 private:
  int32_t m_nesting = 0;
  IUndoDocument* m_document;
  IScorePathResolver* m_overrideScore = nullptr;
  std::unique_ptr<CMultiOperation> m_step;
  CUndoHistory* m_history;
  std::atomic<uint32_t>* m_counter;
  std::unique_ptr<std::atomic<uint32_t>> m_ownCounter;
  int32_t m_unbalancedEnds = 0;
};

// The list box of the undo and redo drop-downs, as the history fills it.
class IUndoListBox {
 public:
  virtual ~IUndoListBox() = default;
  virtual void ResetContent() = 0;
  virtual void AddString(const std::string& text) = 0;
};

class CUndoHistory {
 public:
  static constexpr UINT kCommandUndo = 57643;
  static constexpr UINT kCommandRedo = 57644;
  static constexpr int kMaxListRows = 1000;

  CUndoHistory() = default;
  ~CUndoHistory();
  CUndoHistory(const CUndoHistory&) = delete;
  CUndoHistory& operator=(const CUndoHistory&) = delete;

  // The owner, told about every change for auto-save; null: none.
  void SetDocument(IUndoDocument* document) { m_document = document; }
  IUndoDocument* GetDocument() const { return m_document; }

  // Files a done step: counts an edit, throws away the undone steps, appends the step.
  void Push(std::unique_ptr<CMultiOperation> step);
  // Executes the inverse of the last done step; 1 on success, 0 when nothing is done.
  int Undo();
  // Executes the first undone step again; 1 on success, 0 when nothing is undone.
  int Redo();
  bool CanUndo() const { return m_done > 0; }
  bool CanRedo() const { return m_done < m_steps.size(); }
  int GetUndoCount() const { return static_cast<int>(m_done); }
  int GetRedoCount() const { return static_cast<int>(m_steps.size() - m_done); }
  // Deletes every undone step.
  void DiscardRedo();

  // The rows of the undo (57643: done steps, newest first) or redo (57644: undone steps,
  // oldest first) drop-down, at most 1000; each the text of the step's string id. Other
  // command ids give no rows.
  std::vector<std::string> GetListTexts(UINT commandId) const;
  void FillListBox(IUndoListBox& listBox, UINT commandId) const;

  size_t GetStepCount() const { return m_steps.size(); }
  const CMultiOperation* GetStep(size_t index) const { return m_steps[index].get(); }

 private:
  void CountEdit();

  std::vector<std::unique_ptr<CMultiOperation>> m_steps;  // oldest first
  size_t m_done = 0;  // steps [0, m_done) are done, the others undone
  IUndoDocument* m_document = nullptr;
};
