#pragma once
// Direct changes of parts and of the score root, and the recorded operations that make the
// same changes undoable (the part and score operations of the undo catalogue fill
// IScoreOperationFactory: COpPartName, COpPartParam, COpPartIns, COpScoreDefaultTempo,
// COpScoreParam). Until a factory is installed, or when the transaction has no open step,
// the undoable setters apply the change through the Do... functions and record nothing.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

class COperation;
class CUndoTransaction;
class CPart;
class CScore;
class CETextStyleMgr;
struct PartTemplatesRecord;

bool DoSetPartName(CPart* part, const std::string& name);
bool DoSetPartParam(CPart* part, int32_t index, int32_t value);
// Creates a part with the id and its first staff, column, measure and barlines with the five
// ids, inserted at the index. False when the score has no such position.
bool DoInsertPart(CScore* score, int32_t index, uint32_t partId, const std::array<uint32_t, 5>& ids);
bool DoSetScoreDefaultTempo(CScore* score, int32_t noteValue, int32_t dots, int32_t rate);
bool DoSetScoreParam(CScore* score, int32_t index, bool value);
bool DoSetPartPageTemplates(CPart* part, const PartTemplatesRecord& templates);
bool DoSetScoreTextStyles(CScore* score, const CETextStyleMgr& styles);

class IScoreOperationFactory {
 public:
  virtual ~IScoreOperationFactory() = default;
  virtual std::unique_ptr<COperation> PartName(CPart& part, const std::string& name) = 0;
  virtual std::unique_ptr<COperation> PartParam(CPart& part, int32_t index, int32_t value) = 0;
  virtual std::unique_ptr<COperation> ScoreDefaultTempo(CScore& score, int32_t noteValue, int32_t dots,
                                                        int32_t rate) = 0;
  virtual std::unique_ptr<COperation> ScoreParam(CScore& score, int32_t index, bool value) = 0;
  // COpPartPageTemplates, COpScoreTextStylesChange: the whole block replaced.
  virtual std::unique_ptr<COperation> PartPageTemplates(CPart& part, const PartTemplatesRecord& templates) = 0;
  virtual std::unique_ptr<COperation> ScoreTextStyles(CScore& score, const CETextStyleMgr& styles) = 0;
  // COpPartIns: the part with its id and the five ids of its first grid at the index.
  virtual std::unique_ptr<COperation> PartIns(CScore& score, int32_t index, uint32_t partId,
                                              const std::array<uint32_t, 5>& ids) = 0;
  // COpPartDel: the part, already reduced to its first staff and column, leaves the score.
  virtual std::unique_ptr<COperation> PartDel(CPart& part) = 0;
};
IScoreOperationFactory* GetScoreOperationFactory();
void SetScoreOperationFactory(IScoreOperationFactory* factory);

// Who builds a new part's first grid (the grid upkeep's CPart::InitWithIds: one staff, one
// column of width 10668 with its measure and barlines, all with the given ids). Without it
// DoInsertPart inserts nothing.
using PartGridInitializer = bool (*)(CPart& part, CScore& score, const std::array<uint32_t, 5>& ids);
void SetPartGridInitializer(PartGridInitializer initializer);

namespace score_ops {
// Builds the operation with the installed factory and adds it to the open step; false
// (nothing added) without an open step or a factory, or when the factory built nothing.
template <class Build>
bool Record(CUndoTransaction* transaction, Build build);
bool AddOperation(CUndoTransaction* transaction, std::unique_ptr<COperation> operation);
bool IsRecording(CUndoTransaction* transaction);
}  // namespace score_ops

template <class Build>
bool score_ops::Record(CUndoTransaction* transaction, Build build) {
  if (!IsRecording(transaction)) return false;
  IScoreOperationFactory* factory = GetScoreOperationFactory();
  if (!factory) return false;
  return AddOperation(transaction, build(*factory));
}
