/*
 * Supplies the undoable value changes for dynamics ranges, tempo changes, trills and a mark's own
 * text, and hands them out through a factory. The factory checks the mark's type where one is
 * required and its staff, then builds the operation, whose constructor reads the present value as
 * the old one and fills the path. Apply finds the mark again by that path, casts it to the type it
 * needs and writes the value. InstallSpanningValueOperations has to run before the factory can be
 * used by the editing code.
 */
#include "undo/SpanningValueOperations.h"

#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/SpanningValueEdits.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/tree/Staff.h"
#include "undo/ScoreOperationPaths.h"
#include "undo/SpanningOperations.h"

namespace {

// The mark can be found again only through its staff, which is why the factory refuses a mark that
// has none.
void FillMark(CScoreAtomOperation& op, CLongChunkData& mark) {
  undo_paths::FillStaff(op, mark.GetStaff());
  op.SetPathId(CScoreAtomOperation::kChunk, mark.GetObjectId());
  op.SetChunkDepth(0);
}

// Null both when the mark is gone and when it is of another type, so one check in each Apply
// covers the two cases.
template <class T>
T* Resolve(const CScoreAtomOperation& op) {
  return dynamic_cast<T*>(ResolveLongChunk(op));
}

// A mark of another type yields the default pair. The factory turns such marks away, so this
// matters only when an operation is constructed directly.
BeginEndValues DynamicsValues(CLongChunkData& mark) {
  auto* range = dynamic_cast<CDynamicsChunkData*>(&mark);
  return range ? BeginEndValues{range->GetBeginValue(), range->GetEndValue()} : BeginEndValues{};
}

BeginEndValues TempoValues(CLongChunkData& mark) {
  auto* tempo = dynamic_cast<CTempoChunkData*>(&mark);
  return tempo ? BeginEndValues{tempo->GetBeginValue(), tempo->GetEndValue()} : BeginEndValues{};
}

// Reads the stored value, since that is what the undo hands back to SetTrillValue.
int32_t TrillValue(CLongChunkData& mark) {
  auto* trill = dynamic_cast<CTrillChunkData*>(&mark);
  return trill ? trill->GetStoredTrillValue() : 0;
}

int32_t TrillAccidental(CLongChunkData& mark) {
  auto* trill = dynamic_cast<CTrillChunkData*>(&mark);
  return trill ? trill->GetAccidental() : 0;
}

// Null means that no operation can be recorded for this mark, and callers have to expect it.
// Otherwise the caller owns the new operation; nothing is changed until it is carried out.
class SpanningValueOperationFactory : public ISpanningValueOperationFactory {
 public:
  std::unique_ptr<COperation> DynamicsBeginEndVelocity(CLongChunkData& mark, int32_t begin, int32_t end) override {
    if (!dynamic_cast<CDynamicsChunkData*>(&mark) || !mark.GetStaff()) return nullptr;
    return std::make_unique<COpDynamicsBeginEndVelocity>(mark, begin, end);
  }
  std::unique_ptr<COperation> AccelBeginEndValues(CLongChunkData& mark, int32_t begin, int32_t end) override {
    if (!dynamic_cast<CTempoChunkData*>(&mark) || !mark.GetStaff()) return nullptr;
    return std::make_unique<COpAccelBeginEndValues>(mark, begin, end);
  }
  std::unique_ptr<COperation> TrillChangeValue(CLongChunkData& trill, int32_t value) override {
    if (!dynamic_cast<CTrillChunkData*>(&trill) || !trill.GetStaff()) return nullptr;
    return std::make_unique<COpTrillChangeValue>(trill, value);
  }
  std::unique_ptr<COperation> TrillChangeAccidental(CLongChunkData& trill, int32_t accidental) override {
    if (!dynamic_cast<CTrillChunkData*>(&trill) || !trill.GetStaff()) return nullptr;
    return std::make_unique<COpTrillChangeAccdt>(trill, accidental);
  }
  // Asks for no particular type, because the text is read and set through the common base of the
  // marks.
  std::unique_ptr<COperation> UncommonName(CLongChunkData& mark, const std::string& text) override {
    if (!mark.GetStaff()) return nullptr;
    return std::make_unique<COpLongChunkUncommonName>(mark, text);
  }
};

}  // namespace

// Begin and end are recorded as one pair, so a caller that changes just one must pass the present
// value of the other.
COpDynamicsBeginEndVelocity::COpDynamicsBeginEndVelocity(CLongChunkData& mark, int32_t begin, int32_t end)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, DynamicsValues(mark), {begin, end}) {
  FillMark(*this, mark);
}
bool COpDynamicsBeginEndVelocity::Apply(const BeginEndValues& values) {
  auto* range = Resolve<CDynamicsChunkData>(*this);
  if (!range) return false;
  // First is the begin and second the end, in the order in which DynamicsValues read them.
  range->SetBeginVelocity(values.first);
  range->SetEndVelocity(values.second);
  return true;
}

// Must be built before the mark is changed, as TempoValues reads the old pair at this moment.
COpAccelBeginEndValues::COpAccelBeginEndValues(CLongChunkData& mark, int32_t begin, int32_t end)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, TempoValues(mark), {begin, end}) {
  FillMark(*this, mark);
}
bool COpAccelBeginEndValues::Apply(const BeginEndValues& values) {
  auto* tempo = Resolve<CTempoChunkData>(*this);
  if (!tempo) return false;
  tempo->SetBeginValue(values.first);
  tempo->SetEndValue(values.second);
  return true;
}

COpTrillChangeValue::COpTrillChangeValue(CLongChunkData& trill, int32_t value)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, TrillValue(trill), value) {
  FillMark(*this, trill);
}
bool COpTrillChangeValue::Apply(const int32_t& value) {
  auto* trill = Resolve<CTrillChunkData>(*this);
  if (!trill) return false;
  trill->SetTrillValue(value);
  return true;
}

// Separate from the trill's value, so undoing a change of accidental leaves that value alone.
COpTrillChangeAccdt::COpTrillChangeAccdt(CLongChunkData& trill, int32_t accidental)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, TrillAccidental(trill), accidental) {
  FillMark(*this, trill);
}
bool COpTrillChangeAccdt::Apply(const int32_t& accidental) {
  auto* trill = Resolve<CTrillChunkData>(*this);
  if (!trill) return false;
  trill->SetAccidental(accidental);
  return true;
}

COpLongChunkUncommonName::COpLongChunkUncommonName(CLongChunkData& mark, const std::string& text)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, mark.GetUncommonName(), text) {
  FillMark(*this, mark);
}
// Writes through the base class, so finding the mark is the only condition.
bool COpLongChunkUncommonName::Apply(const std::string& text) {
  CLongChunkData* mark = ResolveLongChunk(*this);
  if (!mark) return false;
  mark->SetUncommonName(text);
  return true;
}

void InstallSpanningValueOperations() {
  // The factory is registered by address and so must outlive this call; being static, it does.
  // Calling again registers the same object.
  static SpanningValueOperationFactory factory;
  SetSpanningValueOperationFactory(&factory);
}
