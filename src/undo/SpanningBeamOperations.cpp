/*
 * Makes beam edits undoable: creating and deleting a beam, joining stems to it or taking them off,
 * and setting the pitch words of its two ends. Operations keep ids only, and each Execute finds
 * the beam among the spanning marks of its staff. The factories hand such operations out through
 * interfaces, and InstallBeamOperations has to run before they can be reached that way. Undoing a
 * deletion brings back an empty beam at its old place; its stems return through the inverses of
 * their own association operations.
 */
#include "undo/SpanningBeamOperations.h"

#include <algorithm>

#include "score/model/DurationChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "undo/SpanningOperations.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "undo/ScoreOperationPaths.h"

namespace {

CStaff* StaffAt(const CScoreAtomOperation& op) {
  return dynamic_cast<CStaff*>(op.GetPathObject(CScoreAtomOperation::kStaff));
}

// Accepts a null staff, and gives null as well when the id belongs to a mark that is not a beam.
CBeamChunkData* FindBeam(CStaff* staff, uint32_t id) {
  return staff ? dynamic_cast<CBeamChunkData*>(staff->FindLongChunkDataById(id)) : nullptr;
}

// Zero-based index among the staff's spanning marks, so the third mark gives 2; -1 when the beam
// has no staff or is not in its list.
int32_t PlaceOf(const CBeamChunkData& beam) {
  const CStaff* staff = beam.GetStaff();
  if (!staff) return -1;
  const auto& marks = staff->GetSpanningMarks();
  const auto at = std::find(marks.begin(), marks.end(), static_cast<const CScoreObject*>(&beam));
  return at == marks.end() ? -1 : static_cast<int32_t>(at - marks.begin());
}

// Depth 0, as the beam is no chunk of a measure: level 4 only carries its id, which FindBeam looks
// up on the staff.
void FillBeam(CScoreAtomOperation& op, CBeamChunkData& beam) {
  undo_paths::FillStaff(op, beam.GetStaff());
  op.SetPathId(CScoreAtomOperation::kChunk, beam.GetObjectId());
  op.SetChunkDepth(0);
}

// Builds the operations without running them. A null result means none can be recorded, because a
// beam without a staff, or a stem without a vertical event, has no place in the score for a path
// to name.
class CBeamOperationFactory : public IBeamOperationFactory {
 public:
  std::unique_ptr<COperation> BeamCreate(CStaff& staff, uint32_t id) override {
    return std::make_unique<COpBeamCreate>(staff, id);
  }
  std::unique_ptr<COperation> BeamAssociate(CBeamChunkData& beam, CDurationChunk& stem) override {
    if (!beam.GetStaff() || !stem.GetVerticalEvent()) return nullptr;
    return std::make_unique<COpBeamAssociate>(beam, stem, true);
  }
  std::unique_ptr<COperation> BeamDeassociate(CBeamChunkData& beam, CDurationChunk& stem) override {
    if (!beam.GetStaff() || !stem.GetVerticalEvent()) return nullptr;
    return std::make_unique<COpBeamAssociate>(beam, stem, false);
  }
  std::unique_ptr<COperation> BeamPitchEx(CBeamChunkData& beam, bool end, uint32_t word) override {
    if (!beam.GetStaff()) return nullptr;
    return std::make_unique<COpBeamPitchEx>(beam, end, word);
  }
  // Changing staff needs nothing particular to beams, so the operation for spanning marks in
  // general serves.
  std::unique_ptr<COperation> BeamChangeStaff(CBeamChunkData& beam, CStaff& staff) override {
    if (!beam.GetStaff()) return nullptr;
    return std::make_unique<COpLongChunkChangeStaff>(beam, staff);
  }
  std::unique_ptr<COperation> BeamDel(CBeamChunkData& beam) override {
    if (!beam.GetStaff()) return nullptr;
    return std::make_unique<COpBeamDel>(beam);
  }
};

// The recorded edits that paste marks and move them to another staff.
class CSpanningEditOperationFactory : public ISpanningEditOperationFactory {
 public:
  std::unique_ptr<COperation> LongChunkCreate(CStaff& staff, uint32_t tag, uint32_t id, int32_t kind) override {
    // Beams are split off by their tag because they have a creation operation of their own, whose
    // inverse also takes the stems off.
    if (tag == CBeamChunkData::kTag) return std::make_unique<COpBeamCreate>(staff, id);
    return std::make_unique<COpLongChunkCreate>(staff, tag, id, kind);
  }
  std::unique_ptr<COperation> LongChunkEndCreate(CLongChunkData& mark, IChunkMeasure& bar, uint32_t tag, uint32_t id,
                                                 int32_t position) override {
    // The bar arrives as an interface, while the operation needs the measure itself to record its
    // path.
    CMeasure* measure = undo_paths::AsMeasure(&bar);
    if (!measure || !mark.GetStaff()) return nullptr;
    return std::make_unique<COpLongChunkEndCreate>(mark, *measure, tag, id, position);
  }
  std::unique_ptr<COperation> LongChunkAssociate(CLongChunkData& mark, CScoreObject& member) override {
    if (!mark.GetStaff()) return nullptr;
    return std::make_unique<COpLongChunkAssociate>(mark, member);
  }
  std::unique_ptr<COperation> LongChunkChangeStaff(CLongChunkData& mark, CStaff& staff) override {
    if (!mark.GetStaff()) return nullptr;
    return std::make_unique<COpLongChunkChangeStaff>(mark, staff);
  }
  std::unique_ptr<COperation> LongChunkVoice(CLongChunkData& mark, int32_t voice) override {
    if (!mark.GetStaff()) return nullptr;
    return std::make_unique<COpLongChunkVoice>(mark, voice);
  }
  std::unique_ptr<COperation> TupletSetData(CLongChunkData& tuplet, int32_t actual, int32_t normal,
                                            const std::string& text) override {
    if (!tuplet.GetStaff()) return nullptr;
    return std::make_unique<COpTupletSetData>(tuplet, TupletData{actual, normal, text});
  }
  std::unique_ptr<COperation> SlurExtendDuration(CLongChunkData& slur, uint8_t value) override {
    if (!slur.GetStaff()) return nullptr;
    return std::make_unique<COpSlurExtendDurationValue>(slur, value);
  }
};

}  // namespace

// ---- Creating and deleting ------------------------------------------------------------------------

COpBeamCreate::COpBeamCreate(CStaff& staff, uint32_t id) {
  // Records the staff and the id the new beam will get, so a repeated run creates it under the
  // same id and later operations still find it.
  undo_paths::FillStaff(*this, &staff);
  SetPathId(kChunk, id);
  SetChunkDepth(0);
}

bool COpBeamCreate::Execute() {
  if (!ResolveTarget()) return false;
  CStaff* staff = StaffAt(*this);
  const uint32_t id = GetPathId(kChunk);
  // A mark that already has the id makes the creation fail; otherwise lookups by id would be
  // ambiguous.
  if (!staff || staff->FindLongChunkDataById(id)) return false;
  auto* beam = new CBeamChunkData(id);
  beam->SetStaff(staff);
  // Only an undone deletion carries a place. With place 2 the beam becomes the third mark again; a
  // negative one leaves it where SetStaff put it.
  if (m_place >= 0) staff->PlaceSpanningMark(beam, static_cast<size_t>(m_place));
  return true;
}

std::unique_ptr<COperation> COpBeamCreate::CreateInverse() const {
  std::unique_ptr<COpBeamDel> op(new COpBeamDel());
  op->SetPathIds(GetPathIds());
  op->SetScore(GetScore());
  return op;
}

// The place is read here, while the beam is still in the staff's list; Execute does not read it
// again.
COpBeamDel::COpBeamDel(CBeamChunkData& beam) : m_place(PlaceOf(beam)) { FillBeam(*this, beam); }

bool COpBeamDel::Execute() {
  if (!ResolveTarget()) return false;
  // A beam already gone is no failure; its stems were taken off by the operations before.
  if (CBeamChunkData* beam = FindBeam(StaffAt(*this), GetPathId(kChunk))) {
    // Works on a copy of the list, since RemoveStem changes the beam's own while the loop runs.
    // All stems come off before the beam is deleted, so none is left pointing to it.
    const std::vector<CDurationChunk*> stems = beam->GetStems();
    for (CDurationChunk* stem : stems) beam->RemoveStem(stem);
    beam->DetachAndDelete(nullptr);
  }
  return true;
}

std::unique_ptr<COperation> COpBeamDel::CreateInverse() const {
  std::unique_ptr<COpBeamCreate> op(new COpBeamCreate());
  op->SetPathIds(GetPathIds());
  op->SetScore(GetScore());
  // The new beam has no stems yet, but it returns to its old index, which keeps the order of the
  // staff's marks.
  op->m_place = m_place;
  return op;
}

// ---- Members ----------------------------------------------------------------------------------------

COpBeamAssociate::COpBeamAssociate(CBeamChunkData& beam, CDurationChunk& stem, bool join)
    : m_beamId(beam.GetObjectId()), m_beamStaffId(beam.GetStaff() ? beam.GetStaff()->GetObjectId() : 0), m_join(join) {
  // The path names the stem, not the beam, and depth 2 reaches it at the child level. The beam is
  // kept apart by its own id and its staff's id, where 0 stands for no staff.
  undo_paths::FillDurationChunk(*this, stem);
  SetChunkDepth(2);
}

bool COpBeamAssociate::Execute() {
  if (!ResolveTarget()) return false;
  auto* stem = dynamic_cast<CDurationChunk*>(GetPathObject(kChild));
  if (!stem) return false;
  // The beam lies on the stem's staff, or on another staff of the same part.
  CStaff* staff = StaffAt(*this);
  // The stem's own staff is tried first. Only if the beam is not there does the recorded staff id
  // lead to another staff of the part, as for a beam whose stems lie on two staves.
  CBeamChunkData* beam = FindBeam(staff, m_beamId);
  if (!beam && staff && m_beamStaffId)
    if (auto* part = dynamic_cast<CPart*>(GetPathObject(kPart)))
      beam = FindBeam(dynamic_cast<CStaff*>(part->FindStaffById(m_beamStaffId)), m_beamId);
  if (!beam) return false;
  if (m_join) {
    beam->AddAssociated(stem);
  } else {
    // A stem that is now on another beam, or on none, is left alone and the operation fails.
    if (stem->GetBeam() != beam) return false;
    beam->RemoveStem(stem);
  }
  // The extents depend on which stems belong to the beam, so they are updated after either change.
  beam->UpdateChunkExtents();
  return true;
}

std::unique_ptr<COperation> COpBeamAssociate::CreateInverse() const {
  std::unique_ptr<COpBeamAssociate> op(new COpBeamAssociate());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(GetChunkDepth());
  op->SetScore(GetScore());
  op->m_beamId = m_beamId;
  op->m_beamStaffId = m_beamStaffId;
  // Joining and leaving are one class with opposite flags, so undo needs the same ids and only the
  // flag turned round.
  op->m_join = !m_join;
  return op;
}

// ---- The line ------------------------------------------------------------------------------------------

COpBeamPitchEx::COpBeamPitchEx(CBeamChunkData& beam, bool end, uint32_t word)
    : CScoreValueOperation(ScoreMergeKind::kPoint, end ? 1 : 0, end ? beam.GetEndPitchEx() : beam.GetStartPitchEx(),
                           word) {
  // The index given to the base, 0 for the start and 1 for the end, also decides which old word is
  // recorded; Apply writes to that same end.
  FillBeam(*this, beam);
}

bool COpBeamPitchEx::Apply(const uint32_t& word) {
  CBeamChunkData* beam = FindBeam(StaffAt(*this), GetPathId(kChunk));
  if (!beam) return false;
  if (GetIndex() == 0) beam->SetStartPitchEx(word);
  else beam->SetEndPitchEx(word);
  // The line has moved with its end, so the extents are brought up to date too.
  beam->UpdateChunkExtents();
  return true;
}

namespace {

// The staff's beam edits on its selected stems, through the beams' own recorded edits.
class CStaffBeamEdits : public IStaffBeamEdits {
 public:
  // Directions come last, once the stems have joined, because they are settled for the beam as a
  // whole. Each step gets the same transaction.
  bool BeamStemsUndoable(CStaff& staff, CUndoTransaction* transaction,
                         const std::vector<CDurationChunk*>& stems) override {
    CBeamChunkData* beam = CBeamChunkData::Create(transaction, &staff);
    if (!beam) return false;
    for (CDurationChunk* stem : stems) beam->AssociateChunk(transaction, stem);
    beam->UpdateStemDirections(transaction);
    return true;
  }
  // A beam with one stem or none counts as lone, but a hidden one does not.
  bool IsLoneBeam(const IDurationBeam& beam) const override {
    const auto* data = dynamic_cast<const CBeamChunkData*>(&beam);
    return data && data->GetStems().size() <= 1 && !data->IsHidden();
  }
  // Tests again before deleting: two or more stems, or a first stem that is a grace note, give
  // false and leave the beam untouched.
  bool DeleteLoneBeamUndoable(IDurationBeam& beam, CUndoTransaction* transaction) override {
    auto* data = dynamic_cast<CBeamChunkData*>(&beam);
    if (!data || data->GetStems().size() > 1 || data->IsFirstStemGrace()) return false;
    return data->DeleteUndoable(transaction, 0);
  }
};

}  // namespace

// The setters receive plain pointers, so the objects are static and stay valid after this returns.
// A second call registers the same objects again.
void InstallBeamOperations() {
  static CBeamOperationFactory factory;
  SetBeamOperationFactory(&factory);
  static CSpanningEditOperationFactory edits;
  SetSpanningEditOperationFactory(&edits);
  static CStaffBeamEdits staffBeams;
  SetStaffBeamEdits(&staffBeams);
}
