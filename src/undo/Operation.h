#pragma once
// Undo operations: one change that can execute itself and build its own inverse, and the
// compound operation that makes one undo step.
//
// Operations never keep pointers across steps: the concrete classes name their targets by
// id paths (ScoreAtomOperation.h, MidiAtomOperation.h) and resolve them on every execution.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/WinTypes.h"

class IScorePathResolver;
class IMidiPathResolver;

// What operations and the undo history need of the document that owns them. The score
// document implements it.
class IUndoDocument {
 public:
  virtual ~IUndoDocument() = default;
  // The document's score (its path resolver), or null when it has none.
  virtual IScorePathResolver* GetUndoScore() = 0;
  // The document's MIDI form, or null.
  virtual IMidiPathResolver* GetUndoMidi() = 0;
  // Counts one edit towards the next auto-save.
  virtual void CountAutosaveEdit() = 0;
  // A step was filed (its operations have run as it was made), or undone or redone (the
  // step given ran again): what plays follows what the step changed.
  virtual void StepFiled() {}
  virtual void StepReplayed(const class CMultiOperation& step) {}
};

class COperation {
 public:
  COperation() = default;
  explicit COperation(std::string name) : m_name(std::move(name)) {}
  explicit COperation(UINT descriptionId) : m_descriptionId(descriptionId) {}
  virtual ~COperation() = default;
  COperation(const COperation&) = delete;
  COperation& operator=(const COperation&) = delete;

  // A new operation whose execution undoes this one as executed.
  virtual std::unique_ptr<COperation> CreateInverse() const = 0;
  // Applies the change; false when the target cannot be found or the change cannot be made.
  virtual bool Execute() = 0;
  // True when the given later operation can be folded into this one.
  virtual bool CanMergeWith(const COperation& /*next*/) const { return false; }
  // Folds the later operation into this one, which takes over its result. On true the
  // caller discards `next`; on false nothing was done.
  virtual bool MergeWith(COperation& /*next*/) { return false; }
  // Forgets cached target pointers so the next Execute resolves the path again.
  virtual void ResetTarget() {}
  // A key that every operation able to merge with this one shares (same class, target and
  // value slot); false when the operation gives none (a step then searches all its
  // operations for a partner).
  virtual bool GetMergeKey(size_t& /*key*/) const { return false; }

  const std::string& GetName() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }
  UINT GetDescriptionId() const { return m_descriptionId; }
  // 0: never merges; otherwise operations of equal kind on the same target may merge.
  int32_t GetMergeKind() const { return m_mergeKind; }

 protected:
  void SetMergeKind(int32_t kind) { m_mergeKind = kind; }

 private:
  std::string m_name;
  UINT m_descriptionId = 0;
  int32_t m_mergeKind = 0;
};

// One single change of a model (score or MIDI).
class CAtomOperation : public COperation {
 public:
  using COperation::COperation;
  // Takes the model it works on from the document (null: none).
  virtual void SetContext(IUndoDocument* document) = 0;
  // True when both act on the same object in the same way.
  virtual bool IsSameTarget(const CAtomOperation& other) const {
    return GetMergeKind() != 0 && GetMergeKind() == other.GetMergeKind();
  }
};

// One undo step: an ordered list of owned operations.
class CMultiOperation : public COperation {
 public:
  explicit CMultiOperation(std::string name) : COperation(std::move(name)) {}
  explicit CMultiOperation(UINT descriptionId) : COperation(descriptionId) {}

  // The operations of this step undone from the last to the first, named
  // "<this step's name> - inverted".
  std::unique_ptr<COperation> CreateInverse() const override;
  std::unique_ptr<CMultiOperation> CreateInverseStep() const;
  // Runs every operation in order (a failing one is skipped) and resets its target.
  // Always true.
  bool Execute() override;

  // Takes one more operation: merged into an earlier one of the same step when one accepts
  // it (searched from the last backwards; the new one is then discarded), else appended.
  void Add(std::unique_ptr<COperation> operation);

  size_t GetCount() const { return m_operations.size(); }
  bool IsEmpty() const { return m_operations.empty(); }
  COperation* GetAt(size_t index) const { return m_operations[index].get(); }

 private:
  std::vector<std::unique_ptr<COperation>> m_operations;
  // The positions of the operations that may take a later one, by merge key: a large step
  // finds a partner without walking all its operations.
  std::unordered_map<size_t, std::vector<size_t>> m_mergeCandidates;
};
