#include "undo/SpanningOperations.h"

#include <algorithm>

#include "score/model/NoteChunk.h"
#include "score/spanning/ArcChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/OssiaChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TieChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "undo/ScoreOperationPaths.h"

namespace {

void FillMark(CScoreAtomOperation& op, CLongChunkData& mark) {
  undo_paths::FillStaff(op, mark.GetStaff());
  op.SetPathId(CScoreAtomOperation::kChunk, mark.GetObjectId());
  op.SetChunkDepth(0);
}

CStaff* StaffAt(const CScoreAtomOperation& op) {
  return dynamic_cast<CStaff*>(op.GetPathObject(CScoreAtomOperation::kStaff));
}

CLongChunkData* FindMark(CStaff* staff, uint32_t id) {
  return staff ? dynamic_cast<CLongChunkData*>(staff->FindLongChunkDataById(id)) : nullptr;
}

// A bare mark of the tag, or null for a tag not known here.
CLongChunkData* CreateMark(uint32_t tag, uint32_t id, int32_t kind) {
  if (tag == CSlurChunkData::kTag) return new CSlurChunkData(id);
  if (tag == CTieChunkData::kTag) return new CTieChunkData(id);
  if (tag == CTupletChunkData::kTag) return new CTupletChunkData(id);
  if (tag == CAll8ChunkData::kTag) return new CAll8ChunkData(id, kind);
  if (tag == COssiaChunkData::kTag) return new COssiaChunkData(id);
  return nullptr;
}

}  // namespace

CLongChunkData* ResolveLongChunk(const CScoreAtomOperation& op) {
  return FindMark(StaffAt(op), op.GetPathId(CScoreAtomOperation::kChunk));
}

// ---- Value changes ---------------------------------------------------------------------------

COpLongChunkProperty::COpLongChunkProperty(CLongChunkData& mark, int32_t index, int32_t value)
    : CScoreValueOperation(ScoreMergeKind::kLongChunkProperty, index, mark.GetProperty(index), value) {
  FillMark(*this, mark);
}
bool COpLongChunkProperty::Apply(const int32_t& value) {
  CLongChunkData* mark = ResolveLongChunk(*this);
  if (!mark) return false;
  mark->SetProperty(GetIndex(), value);
  return true;
}

COpHideLongChunk::COpHideLongChunk(CLongChunkData& mark, bool hidden)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, mark.GetHiddenByte(), hidden ? 1 : 0) {
  FillMark(*this, mark);
}
bool COpHideLongChunk::Apply(const uint8_t& hidden) {
  CLongChunkData* mark = ResolveLongChunk(*this);
  if (!mark) return false;
  mark->SetHidden(hidden != 0);
  return true;
}

COpLongChunkBasePitchEx::COpLongChunkBasePitchEx(CLongChunkData& mark, uint32_t word)
    : CScoreValueOperation(ScoreMergeKind::kVerticalPosition, 0, mark.GetBasePitchEx(), word) {
  FillMark(*this, mark);
}
bool COpLongChunkBasePitchEx::Apply(const uint32_t& word) {
  CLongChunkData* mark = ResolveLongChunk(*this);
  if (!mark) return false;
  mark->SetBasePitchEx(word);
  return true;
}

COpArcChangePoint::COpArcChangePoint(CArcChunkData& arc, int32_t index, int32_t x, int32_t y)
    : CScoreValueOperation(ScoreMergeKind::kPoint, index, {arc.GetPoint(index).x, arc.GetPoint(index).y}, {x, y}) {
  FillMark(*this, arc);
}
bool COpArcChangePoint::Apply(const std::pair<int32_t, int32_t>& point) {
  auto* arc = dynamic_cast<CArcChunkData*>(ResolveLongChunk(*this));
  if (!arc) return false;
  arc->SetPointRaw(GetIndex(), point.first, point.second);
  arc->UpdateChunkExtents();
  return true;
}

// ---- Creating and deleting marks -------------------------------------------------------------

COpLongChunkCreate::COpLongChunkCreate(CStaff& staff, uint32_t tag, uint32_t id, int32_t kind)
    : m_tag(tag), m_kind(kind) {
  undo_paths::FillStaff(*this, &staff);
  SetPathId(kChunk, id);
  SetChunkDepth(0);
}

bool COpLongChunkCreate::Execute() {
  if (!ResolveTarget()) return false;
  CStaff* staff = StaffAt(*this);
  if (!staff || FindMark(staff, GetPathId(kChunk))) return false;
  CLongChunkData* mark = CreateMark(m_tag, GetPathId(kChunk), m_kind);
  if (!mark) return false;
  mark->SetStaff(staff);
  if (m_place >= 0) staff->PlaceSpanningMark(mark, static_cast<size_t>(m_place));
  return true;
}

std::unique_ptr<COperation> COpLongChunkCreate::CreateInverse() const {
  std::unique_ptr<COpLongChunkDel> op(new COpLongChunkDel());
  op->SetPathIds(GetPathIds());
  op->SetScore(GetScore());
  op->m_tag = m_tag;
  op->m_kind = m_kind;
  return op;
}

COpLongChunkDel::COpLongChunkDel(CLongChunkData& mark) : m_tag(mark.GetTag()), m_kind(mark.GetKind()) {
  FillMark(*this, mark);
  if (const CStaff* staff = mark.GetStaff()) {
    const auto& marks = staff->GetSpanningMarks();
    const auto at = std::find(marks.begin(), marks.end(), static_cast<CScoreObject*>(&mark));
    if (at != marks.end()) m_place = static_cast<int32_t>(at - marks.begin());
  }
}

bool COpLongChunkDel::Execute() {
  if (!ResolveTarget()) return false;
  // A mark already gone is no failure.
  if (CLongChunkData* mark = ResolveLongChunk(*this)) mark->DetachAndDelete(nullptr);
  return true;
}

std::unique_ptr<COperation> COpLongChunkDel::CreateInverse() const {
  std::unique_ptr<COpLongChunkCreate> op(new COpLongChunkCreate());
  op->SetPathIds(GetPathIds());
  op->SetScore(GetScore());
  op->m_tag = m_tag;
  op->m_kind = m_kind;
  op->m_place = m_place;
  return op;
}

// ---- Anchors -----------------------------------------------------------------------------------

namespace {
// The mark of level 5 on the staff of the operation's measure.
CLongChunkData* MarkOfAnchorPath(const CScoreAtomOperation& op) {
  return FindMark(StaffAt(op), op.GetPathId(CScoreAtomOperation::kChild));
}
}  // namespace

COpLongChunkEndCreate::COpLongChunkEndCreate(CLongChunkData& mark, CMeasure& measure, uint32_t tag, uint32_t id,
                                             int32_t position)
    : m_tag(tag), m_position(position) {
  undo_paths::FillMeasure(*this, &measure);
  SetPathId(kChunk, id);
  SetPathId(kChild, mark.GetObjectId());
  SetChunkDepth(0);
}

bool COpLongChunkEndCreate::Execute() {
  if (!ResolveTarget()) return false;
  auto* measure = dynamic_cast<CMeasure*>(GetPathObject(kMeasure));
  CLongChunkData* mark = MarkOfAnchorPath(*this);
  if (!measure || !mark || measure->FindChunkById(GetPathId(kChunk))) return false;
  auto* anchor = new CLongChunkEnd(GetPathId(kChunk), m_tag);
  anchor->SetPositionRaw(m_position);
  if (!anchor->AttachToMeasure(measure)) {
    delete anchor;
    return false;
  }
  mark->AttachEnd(anchor);
  return true;
}

std::unique_ptr<COperation> COpLongChunkEndCreate::CreateInverse() const {
  std::unique_ptr<COpLongChunkEndDel> op(new COpLongChunkEndDel());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(1);
  op->SetScore(GetScore());
  op->m_tag = m_tag;
  op->m_position = m_position;
  return op;
}

COpLongChunkEndDel::COpLongChunkEndDel(CLongChunkEnd& anchor) : m_tag(anchor.GetTag()), m_position(anchor.GetPosition()) {
  undo_paths::FillMeasureChunk(*this, anchor);
  SetPathId(kChild, anchor.GetData() ? anchor.GetData()->GetObjectId() : 0);
  SetChunkDepth(1);
}

bool COpLongChunkEndDel::Execute() {
  if (!ResolveTarget()) return false;
  auto* anchor = dynamic_cast<CLongChunkEnd*>(GetPathObject(kChunk));
  if (!anchor || !anchor->GetMeasure()) return false;
  return anchor->DetachFromMeasure(anchor->GetMeasure(), true, nullptr);
}

std::unique_ptr<COperation> COpLongChunkEndDel::CreateInverse() const {
  std::unique_ptr<COpLongChunkEndCreate> op(new COpLongChunkEndCreate());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(0);
  op->SetScore(GetScore());
  op->m_tag = m_tag;
  op->m_position = m_position;
  return op;
}

// ---- Members -------------------------------------------------------------------------------------

COpLongChunkDeassociate::COpLongChunkDeassociate(CLongChunkData& mark, CScoreObject& member)
    : m_markId(mark.GetObjectId()) {
  if (auto* note = dynamic_cast<CNoteBaseChunk*>(&member)) {
    undo_paths::FillNote(*this, *note);
    SetChunkDepth(3);
  }
  if (auto* tie = dynamic_cast<CTieChunkData*>(&mark)) m_end = tie->GetEndNote() == &member ? 1 : 0;
}

namespace {
bool TieMember(const CScoreAtomOperation& op, uint32_t markId, CTieChunkData*& tie, CNoteChunk*& note) {
  tie = dynamic_cast<CTieChunkData*>(FindMark(StaffAt(op), markId));
  note = dynamic_cast<CNoteChunk*>(op.GetPathObject(CScoreAtomOperation::kGrandchild));
  return tie && note;
}
}  // namespace

bool COpLongChunkDeassociate::Execute() {
  if (!ResolveTarget()) return false;
  CTieChunkData* tie = nullptr;
  CNoteChunk* note = nullptr;
  if (!TieMember(*this, m_markId, tie, note)) return false;
  tie->RemoveNote(note);
  return true;
}

std::unique_ptr<COperation> COpLongChunkDeassociate::CreateInverse() const {
  std::unique_ptr<COpLongChunkAssociate> op(new COpLongChunkAssociate());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(3);
  op->SetScore(GetScore());
  op->m_markId = m_markId;
  op->m_end = m_end;
  return op;
}

bool COpLongChunkAssociate::Execute() {
  if (!ResolveTarget()) return false;
  CTieChunkData* tie = nullptr;
  CNoteChunk* note = nullptr;
  if (!TieMember(*this, m_markId, tie, note)) return false;
  tie->SetNote(m_end, note);
  return true;
}

std::unique_ptr<COperation> COpLongChunkAssociate::CreateInverse() const {
  std::unique_ptr<COpLongChunkDeassociate> op(new COpLongChunkDeassociate());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(3);
  op->SetScore(GetScore());
  op->m_markId = m_markId;
  op->m_end = m_end;
  return op;
}
