/*
 * Inserts, deletes and changes guitar chords in measures as operations that can be undone, and
 * supplies them through a factory. The chord's id sits at the chunk level of the path throughout,
 * while the chunk depth tells whether the chord has to exist already: 0 for insertion, 1 for
 * deletion and change. Insertion and deletion are each other's inverse and pass on the position
 * and the rank among equals. InstallGuitarChordOperations has to run before other code can get
 * these operations from the registered factory.
 */
#include "undo/GuitarChordOperations.h"

#include "score/model/GuitarChordSeams.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/tree/Measure.h"
#include "undo/MeasureChunkOperations.h"
#include "undo/ScoreOperationPaths.h"

namespace {

CMeasure* MeasureAt(const CScoreAtomOperation& op) {
  return dynamic_cast<CMeasure*>(op.GetPathObject(CScoreAtomOperation::kMeasure));
}

CGuitarChordChunk* ChordAt(const CScoreAtomOperation& op) {
  return dynamic_cast<CGuitarChordChunk*>(op.GetPathObject(CScoreAtomOperation::kChunk));
}

}  // namespace

COpGuitarChordChunkChange::COpGuitarChordChunkChange(CGuitarChordChunk& chord, const CGuitarChunkData& data,
                                                     int32_t appearance)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, GuitarChordValue{chord.GetData(), chord.GetAppearanceOverride()},
                           GuitarChordValue{data, appearance}) {
  undo_paths::FillMeasureChunk(*this, chord);
  SetChunkDepth(1);
}

// Writes chord data and appearance override together, so an undo brings back both even if only one
// was changed.
bool COpGuitarChordChunkChange::Apply(const GuitarChordValue& value) {
  CGuitarChordChunk* chord = ChordAt(*this);
  if (!chord) return false;
  chord->SetData(value.data);
  chord->SetAppearanceOverride(value.appearance);
  return true;
}

COpGuitarChordChunkIns::COpGuitarChordChunkIns(CMeasure& measure, uint32_t id, int32_t position)
    : m_position(position) {
  undo_paths::FillMeasure(*this, &measure);
  SetPathId(kChunk, id);
  // The id is already in the path, but no chord bears it yet, so the target to resolve is the
  // measure alone.
  SetChunkDepth(0);
}

bool COpGuitarChordChunkIns::Execute() {
  if (!ResolveTarget()) return false;
  CMeasure* measure = MeasureAt(*this);
  // An id already used in the measure is refused, which keeps a repeated execution from adding a
  // second chord under it.
  if (!measure || measure->FindChunkById(GetPathId(kChunk))) return false;
  // Made by the class registered for the tag, so that a chord made here is the one a file makes.
  CMeasureChunk* chunk = DoCreateMeasureChunk(measure, CGuitarChordChunk::kTag, m_position, GetPathId(kChunk), 0);
  if (!chunk) return false;
  // A negative rank means that no place among equals is known, and the chord stays where its
  // creation put it. A rank recorded by a deletion returns the chord to its old place among them.
  if (m_rank >= 0) measure->PlaceAmongEquals(chunk, m_rank);
  return true;
}

std::unique_ptr<COperation> COpGuitarChordChunkIns::CreateInverse() const {
  std::unique_ptr<COpGuitarChordChunkDel> op(new COpGuitarChordChunkDel());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(1);
  op->SetScore(GetScore());
  op->m_position = m_position;
  op->m_rank = m_rank;
  return op;
}

COpGuitarChordChunkDel::COpGuitarChordChunkDel(CGuitarChordChunk& chord) : m_position(chord.GetPosition()) {
  undo_paths::FillMeasureChunk(*this, chord);
  SetChunkDepth(1);
}

bool COpGuitarChordChunkDel::Execute() {
  if (!ResolveTarget()) return false;
  CGuitarChordChunk* chord = ChordAt(*this);
  if (!chord) return false;
  // Position and rank are read at this point because the chord may have moved since construction,
  // and they must be read before the deletion takes it out of the measure.
  m_position = chord->GetPosition();
  if (CMeasure* measure = MeasureAt(*this)) m_rank = measure->RankAmongEquals(chord);
  return DoDeleteMeasureChunk(chord);
}

std::unique_ptr<COperation> COpGuitarChordChunkDel::CreateInverse() const {
  std::unique_ptr<COpGuitarChordChunkIns> op(new COpGuitarChordChunkIns());
  op->SetPathIds(GetPathIds());
  // The path ids stay the same; only the depth drops to 0, since the chord is gone when the
  // insertion runs.
  op->SetChunkDepth(0);
  op->SetScore(GetScore());
  op->m_position = m_position;
  op->m_rank = m_rank;
  return op;
}

namespace {

class GuitarChordOperationFactory final : public IGuitarChordOperationFactory {
 public:
  // Returns null when the measure is not one of the score tree, so callers have to be ready for no
  // operation.
  std::unique_ptr<COperation> GuitarChordIns(IChunkMeasure& measure, uint32_t id, int32_t position) override {
    CMeasure* tree = undo_paths::AsMeasure(&measure);
    if (!tree) return nullptr;
    return std::make_unique<COpGuitarChordChunkIns>(*tree, id, position);
  }
  std::unique_ptr<COperation> GuitarChordDel(CGuitarChordChunk& chord) override {
    // A chord outside a measure has no path by which an operation could find it again, so none is
    // made.
    if (!undo_paths::MeasureOf(chord)) return nullptr;
    return std::make_unique<COpGuitarChordChunkDel>(chord);
  }
  std::unique_ptr<COperation> GuitarChordChange(CGuitarChordChunk& chord, const CGuitarChunkData& data,
                                                int32_t appearance) override {
    if (!undo_paths::MeasureOf(chord)) return nullptr;
    return std::make_unique<COpGuitarChordChunkChange>(chord, data, appearance);
  }
};

}  // namespace

void InstallGuitarChordOperations() {
  // The static object lives until the program ends, so the registered pointer stays valid, and a
  // repeated call registers the same factory again.
  static GuitarChordOperationFactory factory;
  SetGuitarChordOperationFactory(&factory);
}
