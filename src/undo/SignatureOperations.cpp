/*
 * Records clef, key-signature and time-signature edits as path ids and plain values, so each run
 * looks its target up again instead of keeping a pointer to it. A constructor fills the path,
 * Execute or Apply resolves it and changes the score, and CreateInverse builds the opposite
 * operation from the same path. Insertion and deletion of a sign are each other's inverse and hand
 * over what the score alone no longer tells: rank, values, run length or an emptied time
 * signature. Much of that is learned only while Execute runs, so the inverse has to be taken after
 * it.
 */
#include "undo/SignatureOperations.h"

#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/Measure.h"
#include "undo/ScoreOperationPaths.h"

namespace {

// Null when the path leads to no measure; the callers test for that before they use it.
CMeasure* MeasureAt(const CScoreAtomOperation& op) {
  return dynamic_cast<CMeasure*>(op.GetPathObject(CScoreAtomOperation::kMeasure));
}

// Levels 0-3 from the signature's first measure, its id at level 4.
void FillKey(CScoreAtomOperation& op, CKeySignatureChunk& key) {
  IChunkMeasure* first = key.GetMeasures().empty() ? nullptr : key.GetMeasures().front();
  undo_paths::FillMeasure(op, undo_paths::AsMeasure(first));
  op.SetPathId(CScoreAtomOperation::kChunk, key.GetObjectId());
  // Depth 0 although level 4 holds an id: the key is not reached through the path but by
  // ResolveKeySignature, from the measure that uses it.
  op.SetChunkDepth(0);
}

// The bars after a clef inserted or deleted read their notes with the clef now in force.
void FollowClefChain(CMeasure* measure) {
  if (CStaff* staff = measure ? measure->GetStaff() : nullptr) staff->UpdateClefChain();
}

}  // namespace

CKeySignatureChunk* ResolveKeySignature(const CScoreAtomOperation& op) {
  CMeasure* measure = MeasureAt(op);
  CKeySignatureChunk* key = measure ? measure->GetKeySignature() : nullptr;
  // The id comparison keeps an operation from changing another signature that the measure may have
  // by now.
  return key && key->GetObjectId() == op.GetPathId(CScoreAtomOperation::kChunk) ? key : nullptr;
}

// ---- Clefs ---------------------------------------------------------------------------------------

COpClefChg::COpClefChg(CClefChunk& clef, int32_t type)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, clef.GetKind(), type) {
  // Unlike a key, a clef is reached through the path itself, so the depth is 1 and Apply asks for
  // the object at kChunk.
  undo_paths::FillMeasureChunk(*this, clef);
  SetChunkDepth(1);
}
bool COpClefChg::Apply(const int32_t& type) {
  auto* clef = dynamic_cast<CClefChunk*>(GetPathObject(kChunk));
  if (!clef) return false;
  DoSetClefType(clef, type);
  return true;
}

// The caller chooses the id. Running the insertion again therefore gives the clef the same id, and
// operations that name it by path still find it. Depth is 0 because the clef does not exist yet.
COpClefIns::COpClefIns(CMeasure& measure, int32_t position, uint32_t id) : m_position(position) {
  undo_paths::FillMeasure(*this, &measure);
  SetPathId(kChunk, id);
  SetChunkDepth(0);
}

bool COpClefIns::Execute() {
  if (!ResolveTarget()) return false;
  CMeasure* measure = MeasureAt(*this);
  // An id already present in the measure is refused, or two chunks would answer to the same path.
  if (!measure || measure->FindChunkById(GetPathId(kChunk))) return false;
  CClefChunk* clef = DoInsertClef(measure, m_position, GetPathId(kChunk));
  if (!clef) return false;
  // A fresh insertion has rank -1 and leaves the clef where DoInsertClef put it. Only an undone
  // deletion brings a rank of 0 or more, which restores the order among chunks at the same
  // position.
  if (m_rank >= 0) measure->PlaceAmongEquals(clef, m_rank);
  FollowClefChain(measure);
  return true;
}

std::unique_ptr<COperation> COpClefIns::CreateInverse() const {
  std::unique_ptr<COpClefDel> op(new COpClefDel());
  op->SetPathIds(GetPathIds());
  // Depth goes from 0 to 1, since the deletion has to resolve the clef that now exists.
  op->SetChunkDepth(1);
  op->SetScore(GetScore());
  op->m_position = m_position;
  op->m_rank = m_rank;
  return op;
}

COpClefDel::COpClefDel(CClefChunk& clef) : m_position(clef.GetPosition()) {
  undo_paths::FillMeasureChunk(*this, clef);
  SetChunkDepth(1);
}

bool COpClefDel::Execute() {
  if (!ResolveTarget()) return false;
  auto* clef = dynamic_cast<CClefChunk*>(GetPathObject(kChunk));
  if (!clef) return false;
  CMeasure* measure = MeasureAt(*this);
  // The rank can only be read while the clef still stands among its neighbours, so this comes
  // before the deletion.
  if (measure) m_rank = measure->RankAmongEquals(clef);
  if (!DoDeleteClef(clef)) return false;
  // The measure was fetched before the deletion; the clef pointer is not used from here on.
  FollowClefChain(measure);
  return true;
}

std::unique_ptr<COperation> COpClefDel::CreateInverse() const {
  std::unique_ptr<COpClefIns> op(new COpClefIns());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(0);
  op->SetScore(GetScore());
  op->m_position = m_position;
  op->m_rank = m_rank;
  return op;
}

// ---- Key signatures --------------------------------------------------------------------------------

COpKeySignatureChg::COpKeySignatureChg(CKeySignatureChunk& key, int32_t count, int32_t kind, bool display)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0,
                           {key.GetCount(), key.GetAccidentalKind(), key.GetCourtesy() ? 1 : 0},
                           {count, kind, display ? 1 : 0}) {
  // The base receives old and new values as integers in the order count, kind, courtesy; Apply
  // turns the last one, 0 or 1, back into a flag.
  FillKey(*this, key);
}
bool COpKeySignatureChg::Apply(const std::array<int32_t, 3>& values) {
  CKeySignatureChunk* key = ResolveKeySignature(*this);
  if (!key) return false;
  DoChangeKeySignature(key, values[0], values[1], values[2] != 0);
  return true;
}

COpKeySignatureIns::COpKeySignatureIns(CMeasure& measure, uint32_t id) {
  undo_paths::FillMeasure(*this, &measure);
  SetPathId(kChunk, id);
  SetChunkDepth(0);
}

bool COpKeySignatureIns::Execute() {
  if (!ResolveTarget()) return false;
  CMeasure* measure = MeasureAt(*this);
  if (!measure) return false;
  // Read before the insertion replaces it, because the loop below recognises the bars to take back
  // by it. Null means the bar had no signature.
  CKeySignatureChunk* old = measure->GetKeySignature();
  CKeySignatureChunk* key = DoInsertKeySignature(measure, GetPathId(kChunk));
  // A key under another id counts as failure, since the inverse looks for the recorded id.
  if (!key || key->GetObjectId() != GetPathId(kChunk)) return false;
  if (m_restore) {
    // The bars the deleted signature ran over take it back.
    int32_t n = static_cast<int32_t>(key->GetMeasures().size());
    // Counting starts with the bars the key already has. With m_run 4 and one bar held after the
    // insertion, n goes 1, 2, 3 and three more bars move over. A bar with a signature other than
    // the old one ends the run early.
    for (CMeasure* m = measure->GetNextInStaff(); m && n < m_run && m->GetKeySignature() == old;
         m = m->GetNextInStaff(), ++n) {
      if (old) old->RemoveMeasure(m, false, nullptr);
      key->AddMeasure(m);
    }
    DoChangeKeySignature(key, m_values[0], m_values[1], m_values[2] != 0);
  }
  // A bar that had no signature before gives the new one no neighbours: the staff links it.
  if (CStaff* staff = measure->GetStaff()) staff->RelinkKeySignatures();
  return true;
}

// Passes on only the path: the deletion reads values and run length from the key itself when it
// executes.
std::unique_ptr<COperation> COpKeySignatureIns::CreateInverse() const {
  std::unique_ptr<COpKeySignatureDel> op(new COpKeySignatureDel());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(0);
  op->SetScore(GetScore());
  return op;
}

COpKeySignatureDel::COpKeySignatureDel(CKeySignatureChunk& key) {
  FillKey(*this, key);
  Remember(key);
}

// Called from the constructor and again from Execute, so the inverse gets the state just before
// the deletion even if the key changed in between.
void COpKeySignatureDel::Remember(const CKeySignatureChunk& key) {
  m_values = {key.GetCount(), key.GetAccidentalKind(), key.GetCourtesy() ? 1 : 0};
  m_run = static_cast<int32_t>(key.GetMeasures().size());
}

bool COpKeySignatureDel::Execute() {
  if (!ResolveTarget()) return false;
  CKeySignatureChunk* key = ResolveKeySignature(*this);
  if (!key) return false;
  Remember(*key);
  return DoDeleteKeySignature(key);
}

std::unique_ptr<COperation> COpKeySignatureDel::CreateInverse() const {
  std::unique_ptr<COpKeySignatureIns> op(new COpKeySignatureIns());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(0);
  op->SetScore(GetScore());
  op->m_restore = true;
  op->m_values = m_values;
  op->m_run = m_run;
  return op;
}

// ---- Time signatures -------------------------------------------------------------------------------

// A signature an insertion took every column from: owned here until an undo gives it its
// columns back.
struct OrphanedTimeSignature {
  CTimeSignatureChunk* signature = nullptr;
  // True while no column uses the signature. The record is shared between an insertion and its
  // inverses, and when its last holder goes, the destructor frees the signature only if this is
  // still set.
  bool owned = false;
  ~OrphanedTimeSignature() {
    if (owned) delete signature;
  }
};

namespace {

CSystem* ColumnAt(const CScoreAtomOperation& op) {
  return dynamic_cast<CSystem*>(op.GetPathObject(CScoreAtomOperation::kSystem));
}

// Names the signature by its first column, so the path stays usable for as long as that column
// uses it.
void FillSignature(CScoreAtomOperation& op, CTimeSignatureChunk& signature) {
  CSystem* first = signature.GetSystems().empty() ? nullptr : dynamic_cast<CSystem*>(signature.GetSystems().front());
  undo_paths::FillSystem(op, first);
  op.SetPathId(CScoreAtomOperation::kChunk, signature.GetObjectId());
  op.SetChunkDepth(0);
}

}  // namespace

COpTimeSignatureChg::COpTimeSignatureChg(CTimeSignatureChunk& signature, int32_t numerator, int32_t denominator,
                                         bool courtesy)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0,
                           {signature.GetNumerator(), signature.GetDenominator(), signature.GetCourtesy() ? 1 : 0},
                           {numerator, denominator, courtesy ? 1 : 0}) {
  FillSignature(*this, signature);
}

bool COpTimeSignatureChg::Apply(const std::array<int32_t, 3>& values) {
  CSystem* column = ColumnAt(*this);
  CTimeSignatureChunk* signature = column ? column->GetTimeSignature() : nullptr;
  if (!signature) return false;
  DoSetTimeSignature(signature, values[0], values[1], values[2] != 0);
  return true;
}

COpTimeSignatureIns::COpTimeSignatureIns() = default;
COpTimeSignatureIns::~COpTimeSignatureIns() = default;
COpTimeSignatureDel::COpTimeSignatureDel() = default;
COpTimeSignatureDel::~COpTimeSignatureDel() = default;

COpTimeSignatureIns::COpTimeSignatureIns(CSystem& column, uint32_t id) {
  undo_paths::FillSystem(*this, &column);
  SetPathId(kChunk, id);
  SetChunkDepth(0);
}

bool COpTimeSignatureIns::Execute() {
  if (!ResolveTarget()) return false;
  CSystem* column = ColumnAt(*this);
  if (!column) return false;
  // Kept from before the loop, which replaces the column's signature and needs the former one to
  // see where its run ends.
  CTimeSignatureChunk* former = column->GetTimeSignature();
  auto* signature = new CTimeSignatureChunk(GetPathId(kChunk));
  // Takes this column and those after it, not those before. If columns 5 to 8 share a signature
  // and the insertion is at 6, then 6, 7 and 8 move and 5 keeps the former one.
  for (CSystem* c = column; c && c->GetTimeSignature() == former; c = c->GetNext()) {
    if (former) former->RemoveSystem(c, false);
    signature->AddSystem(c, true);
  }
  // Reached when the insertion was at the former signature's first column. The signature is still
  // read here, so it has to outlive the loss of its last column.
  if (former && former->GetSystems().empty()) {
    // After an undone deletion the record may already exist; it is reused so that all operations
    // holding it see the same ownership flag.
    if (!m_orphan) m_orphan = std::make_shared<OrphanedTimeSignature>();
    m_orphan->signature = former;
    m_orphan->owned = true;
  }
  if (m_restore) DoSetTimeSignature(signature, m_values[0], m_values[1], m_values[2] != 0);
  return true;
}

std::unique_ptr<COperation> COpTimeSignatureIns::CreateInverse() const {
  std::unique_ptr<COpTimeSignatureDel> op(new COpTimeSignatureDel());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(0);
  op->SetScore(GetScore());
  // The record is shared, not copied: when the deletion gives the signature back to its columns,
  // the insertion's holder must also stop owning it.
  op->m_restoreTo = m_orphan;
  return op;
}

COpTimeSignatureDel::COpTimeSignatureDel(CTimeSignatureChunk& signature) {
  FillSignature(*this, signature);
  m_values = {signature.GetNumerator(), signature.GetDenominator(), signature.GetCourtesy() ? 1 : 0};
}

bool COpTimeSignatureDel::Execute() {
  if (!ResolveTarget()) return false;
  CSystem* column = ColumnAt(*this);
  CTimeSignatureChunk* signature = column ? column->GetTimeSignature() : nullptr;
  // An empty signature is refused because its front column is needed below.
  if (!signature || signature->GetSystems().empty()) return false;
  m_values = {signature->GetNumerator(), signature->GetDenominator(), signature->GetCourtesy() ? 1 : 0};
  auto* first = dynamic_cast<CSystem*>(signature->GetSystems().front());
  CTimeSignatureChunk* previous = nullptr;
  // An emptied former signature comes before the neighbour's: it is the one these columns had
  // until the insertion. Without it they join the signature of the preceding column, or get none
  // if there is no such column.
  if (m_restoreTo && m_restoreTo->owned) {
    previous = m_restoreTo->signature;
    m_restoreTo->owned = false;  // its columns own it again
  } else if (CSystem* before = first ? first->GetPrev() : nullptr) {
    previous = before->GetTimeSignature();
  }
  // The next column is fetched before the current one changes hands. RemoveSystem reports when the
  // signature went with its last column; that column is still handed to the previous signature,
  // and then the loop ends without comparing against the deleted one.
  for (CSystem* c = first; c && c->GetTimeSignature() == signature;) {
    CSystem* next = c->GetNext();
    const bool gone = signature->RemoveSystem(c, true);
    if (previous) previous->AddSystem(c, true);
    if (gone) break;
    c = next;
  }
  return true;
}

std::unique_ptr<COperation> COpTimeSignatureDel::CreateInverse() const {
  std::unique_ptr<COpTimeSignatureIns> op(new COpTimeSignatureIns());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(0);
  op->SetScore(GetScore());
  // Hands the same record on, so that running the insertion again can park the emptied signature
  // in it once more.
  op->m_orphan = m_restoreTo;
  op->m_restore = true;
  op->m_values = m_values;
  return op;
}
