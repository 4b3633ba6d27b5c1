/*
 * Records edits to spanning marks as operations that name each mark by id and not by pointer, so a
 * mark deleted and made again under its old id is still found. Constructors that work on an
 * existing mark read its state before the edit; the change happens in Execute or Apply, which look
 * the objects up afresh. Value changes hand the old and new value to their base and supply only
 * Apply. Creation, deletion, anchors, membership and staff moves build their opposite in
 * CreateInverse, copying the path, the score and their own fields. Anchors and members may find
 * their mark on another staff of the part.
 */
#include "undo/SpanningOperations.h"

#include <algorithm>

#include "score/model/NoteChunk.h"
#include "score/spanning/ArcChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/OssiaChunk.h"
#include "score/spanning/PerformingMarks.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TieChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/SystemManager.h"
#include "score/tree/Staff.h"
#include "undo/ScoreOperationPaths.h"
#include "score/spanning/SpanningValueEdits.h"

namespace {

// The mark's id sits in the chunk slot, but the depth stays 0: the mark is not reached by walking
// down through a measure, FindMark looks it up in the staff's list.
void FillMark(CScoreAtomOperation& op, CLongChunkData& mark) {
  undo_paths::FillStaff(op, mark.GetStaff());
  op.SetPathId(CScoreAtomOperation::kChunk, mark.GetObjectId());
  op.SetChunkDepth(0);
}

// Reads the object of the staff slot, so the Execute methods call ResolveTarget before they come
// here.
CStaff* StaffAt(const CScoreAtomOperation& op) {
  return dynamic_cast<CStaff*>(op.GetPathObject(CScoreAtomOperation::kStaff));
}

// Accepts a null staff, so the result of StaffAt can be passed on unchecked. An object that is not
// a spanning mark also gives null.
CLongChunkData* FindMark(CStaff* staff, uint32_t id) {
  return staff ? dynamic_cast<CLongChunkData*>(staff->FindLongChunkDataById(id)) : nullptr;
}

// The mark on the staff, else on another staff of its part: a member or an anchor may
// stand on another staff than the one that lists its mark (a tie between the staves of a
// piano part, an anchor whose mark is being moved to its staff).
CLongChunkData* FindMarkInPart(CStaff* staff, uint32_t id) {
  // The operation's own staff is asked first, so its mark wins and the other staves are searched
  // only after a miss.
  if (CLongChunkData* mark = FindMark(staff, id)) return mark;
  CPart* part = staff ? staff->GetPart() : nullptr;
  CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  if (!grid) return nullptr;
  for (int32_t i = 0; i < grid->GetStaffCount(); ++i)
    if (CLongChunkData* mark = FindMark(grid->GetStaff(i), id)) return mark;
  return nullptr;
}

// A bare mark of the tag, or null for a tag not known here.
CLongChunkData* CreateMark(uint32_t tag, uint32_t id, int32_t kind) {
  // The id comes from the caller and is not generated here: a mark made again must carry the id by
  // which other recorded operations name it. The kind matters only to the ottava and to the marks
  // of the last line.
  if (tag == CSlurChunkData::kTag) return new CSlurChunkData(id);
  if (tag == CTieChunkData::kTag) return new CTieChunkData(id);
  if (tag == CTupletChunkData::kTag) return new CTupletChunkData(id);
  if (tag == CAll8ChunkData::kTag) return new CAll8ChunkData(id, kind);
  if (tag == COssiaChunkData::kTag) return new COssiaChunkData(id);
  return MakePerformingMark(tag, id, kind);
}

}  // namespace

CLongChunkData* ResolveLongChunk(const CScoreAtomOperation& op) {
  return FindMark(StaffAt(op), op.GetPathId(CScoreAtomOperation::kChunk));
}

// ---- Value changes ---------------------------------------------------------------------------

COpLongChunkProperty::COpLongChunkProperty(CLongChunkData& mark, int32_t index, int32_t value)
    : CScoreValueOperation(ScoreMergeKind::kLongChunkProperty, index, mark.GetProperty(index), value) {
  // The base has already received the property's current value as the old one, so the operation
  // must be built before the mark is changed.
  FillMark(*this, mark);
}
// The property's index was given to the base as the operation's index, and GetIndex() hands it
// back here to tell which property to write.
bool COpLongChunkProperty::Apply(const int32_t& value) {
  CLongChunkData* mark = ResolveLongChunk(*this);
  if (!mark) return false;
  mark->SetProperty(GetIndex(), value);
  return true;
}

// The old byte is kept just as read, while the new one is 0 or 1. Apply takes a nonzero byte as
// hidden, so hiding a mark whose byte is 0 records 0 and 1.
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

// Both coordinates travel as one pair, so a single step restores the point. The index must name an
// existing point of the arc, since its old position is read here.
COpArcChangePoint::COpArcChangePoint(CArcChunkData& arc, int32_t index, int32_t x, int32_t y)
    : CScoreValueOperation(ScoreMergeKind::kPoint, index, {arc.GetPoint(index).x, arc.GetPoint(index).y}, {x, y}) {
  FillMark(*this, arc);
}
bool COpArcChangePoint::Apply(const std::pair<int32_t, int32_t>& point) {
  auto* arc = dynamic_cast<CArcChunkData*>(ResolveLongChunk(*this));
  if (!arc) return false;
  arc->SetPointRaw(GetIndex(), point.first, point.second);
  // The extents depend on the points, so they are updated after the point is written; the other
  // way round they would still describe the old curve.
  arc->UpdateChunkExtents();
  return true;
}

// ---- Creating and deleting marks -------------------------------------------------------------

COpLongChunkCreate::COpLongChunkCreate(CStaff& staff, uint32_t tag, uint32_t id, int32_t kind)
    : m_tag(tag), m_kind(kind) {
  // Only the staff can be resolved at this stage. The id names a mark that does not exist yet,
  // hence depth 0.
  undo_paths::FillStaff(*this, &staff);
  SetPathId(kChunk, id);
  SetChunkDepth(0);
}

bool COpLongChunkCreate::Execute() {
  if (!ResolveTarget()) return false;
  CStaff* staff = StaffAt(*this);
  // An id already in use on the staff is refused, because a second mark with the same id could not
  // be told apart by FindMark.
  if (!staff || FindMark(staff, GetPathId(kChunk))) return false;
  CLongChunkData* mark = CreateMark(m_tag, GetPathId(kChunk), m_kind);
  if (!mark) return false;
  mark->SetStaff(staff);
  // The mark joins the staff before it is given its place in the list. Place 0 is the front of the
  // list, so only a negative value means that no place was recorded.
  if (m_place >= 0) staff->PlaceSpanningMark(mark, static_cast<size_t>(m_place));
  return true;
}

// Tag and kind go along although deleting does not use them: inverting the deletion again needs
// them to make the same sort of mark.
std::unique_ptr<COperation> COpLongChunkCreate::CreateInverse() const {
  std::unique_ptr<COpLongChunkDel> op(new COpLongChunkDel());
  op->SetPathIds(GetPathIds());
  op->SetScore(GetScore());
  op->m_tag = m_tag;
  op->m_kind = m_kind;
  return op;
}

// Tag, kind and place are taken while the mark still exists, as nothing could supply them after
// Execute. The third mark in the list gets place 2; a mark without a staff or not in the list
// keeps -1.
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

// Brings back a bare mark: id, tag, kind and place are all this record holds, while anchors and
// members have operations of their own. A mark deleted from place 2 is put back at place 2.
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
// The mark of level 5 on the staff of the operation's measure, else on another staff of
// the part (a mark that follows its anchors to their staff is made there before the old
// one, listed on the other staff, lets go of them).
CLongChunkData* MarkOfAnchorPath(const CScoreAtomOperation& op) {
  return FindMarkInPart(StaffAt(op), op.GetPathId(CScoreAtomOperation::kChild));
}
}  // namespace

COpLongChunkEndCreate::COpLongChunkEndCreate(CLongChunkData& mark, CMeasure& measure, uint32_t tag, uint32_t id,
                                             int32_t position)
    : m_tag(tag), m_position(position) {
  // The path leads to the measure, and the ids of the anchor and of its mark are added as plain
  // numbers. The mark must exist before Execute runs, the anchor must not.
  undo_paths::FillMeasure(*this, &measure);
  SetPathId(kChunk, id);
  SetPathId(kChild, mark.GetObjectId());
  SetChunkDepth(0);
}

bool COpLongChunkEndCreate::Execute() {
  if (!ResolveTarget()) return false;
  auto* measure = dynamic_cast<CMeasure*>(GetPathObject(kMeasure));
  CLongChunkData* mark = MarkOfAnchorPath(*this);
  // Everything is checked before the anchor is allocated, so a missing measure or mark, or an id
  // already present in the measure, changes nothing.
  if (!measure || !mark || measure->FindChunkById(GetPathId(kChunk))) return false;
  auto* anchor = new CLongChunkEnd(GetPathId(kChunk), m_tag);
  // The position is set first, so the anchor enters the measure where it belongs.
  anchor->SetPositionRaw(m_position);
  if (!anchor->AttachToMeasure(measure)) {
    // An anchor the measure did not take has no owner yet and must be freed here.
    delete anchor;
    return false;
  }
  // The mark learns of the anchor last, so a failed attachment to the measure leaves the mark
  // untouched.
  mark->AttachEnd(anchor);
  return true;
}

std::unique_ptr<COperation> COpLongChunkEndCreate::CreateInverse() const {
  std::unique_ptr<COpLongChunkEndDel> op(new COpLongChunkEndDel());
  op->SetPathIds(GetPathIds());
  // The deletion finds the anchor through the path, so the depth goes from 0 to 1; the inverse of
  // the deletion sets it back to 0.
  op->SetChunkDepth(1);
  op->SetScore(GetScore());
  op->m_tag = m_tag;
  op->m_position = m_position;
  return op;
}

COpLongChunkEndDel::COpLongChunkEndDel(CLongChunkEnd& anchor) : m_tag(anchor.GetTag()), m_position(anchor.GetPosition()) {
  undo_paths::FillMeasureChunk(*this, anchor);
  // The mark's id lies below the depth of 1 and plays no part in deleting. It is carried for the
  // inverse, whose Execute finds the mark by it; an anchor without a mark stores 0.
  SetPathId(kChild, anchor.GetData() ? anchor.GetData()->GetObjectId() : 0);
  SetChunkDepth(1);
}

bool COpLongChunkEndDel::Execute() {
  if (!ResolveTarget()) return false;
  auto* anchor = dynamic_cast<CLongChunkEnd*>(GetPathObject(kChunk));
  if (!anchor || !anchor->GetMeasure()) return false;
  // The anchor has to stand in a measure, and the outcome of detaching it becomes the result of
  // the operation.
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
  // The member's type decides how deep the path goes: 3 for a note, 2 for a stem, 1 for another
  // chunk of a measure. MemberOf later reads this depth to know which slot holds the member, so
  // path and depth must be set together.
  if (auto* note = dynamic_cast<CNoteBaseChunk*>(&member)) {
    undo_paths::FillNote(*this, *note);
    SetChunkDepth(3);
  } else if (auto* stem = dynamic_cast<CDurationChunk*>(&member)) {
    undo_paths::FillDurationChunk(*this, *stem);
    SetChunkDepth(2);
  } else if (auto* step = dynamic_cast<CMeasureChunk*>(&member)) {
    undo_paths::FillMeasureChunk(*this, *step);
    SetChunkDepth(1);
  }
  // Remembers which end the note held, 1 for the end and 0 otherwise. Removing goes by the note
  // itself; the value serves the inverse, which must put the note back at the same end.
  if (auto* tie = dynamic_cast<CTieChunkData*>(&mark)) m_end = tie->GetEndNote() == &member ? 1 : 0;
}

namespace {
// The member of a glissando (a note), a tremolo (a stem) or a pedal (a step) and its mark.
CScoreObject* MemberOf(const CScoreAtomOperation& op) {
  const int32_t depth = op.GetChunkDepth();
  return op.GetPathObject(depth == 1   ? CScoreAtomOperation::kChunk
                          : depth == 2 ? CScoreAtomOperation::kChild
                                       : CScoreAtomOperation::kGrandchild);
}
CLongChunkData* MemberMark(const CScoreAtomOperation& op, uint32_t markId) { return FindMarkInPart(StaffAt(op), markId); }
// Tells the tie case from the other marks. On false, either output may be null, so callers must
// not use them then.
bool TieMember(const CScoreAtomOperation& op, uint32_t markId, CTieChunkData*& tie, CNoteChunk*& note) {
  tie = dynamic_cast<CTieChunkData*>(FindMarkInPart(StaffAt(op), markId));
  note = dynamic_cast<CNoteChunk*>(op.GetPathObject(CScoreAtomOperation::kGrandchild));
  return tie && note;
}
}  // namespace

bool COpLongChunkDeassociate::Execute() {
  if (!ResolveTarget()) return false;
  CTieChunkData* tie = nullptr;
  CNoteChunk* note = nullptr;
  // Whatever is not a tie with a note takes the common way for linked members; the last argument
  // is false for leaving and true for joining.
  if (!TieMember(*this, m_markId, tie, note)) return spanning::JoinLinkedMember(MemberMark(*this, m_markId), MemberOf(*this), false);
  tie->RemoveNote(note);
  return true;
}

std::unique_ptr<COperation> COpLongChunkDeassociate::CreateInverse() const {
  std::unique_ptr<COpLongChunkAssociate> op(new COpLongChunkAssociate());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(GetChunkDepth());
  op->SetScore(GetScore());
  op->m_markId = m_markId;
  // The recorded end is passed on and not chosen anew: if both notes have left a tie, its former
  // end note returns as the end even when it is put back first.
  op->m_end = m_end;
  return op;
}

COpLongChunkAssociate::COpLongChunkAssociate(CLongChunkData& mark, CScoreObject& member)
    : m_markId(mark.GetObjectId()) {
  if (auto* note = dynamic_cast<CNoteBaseChunk*>(&member)) {
    undo_paths::FillNote(*this, *note);
    SetChunkDepth(3);
  } else if (auto* stem = dynamic_cast<CDurationChunk*>(&member)) {
    undo_paths::FillDurationChunk(*this, *stem);
    SetChunkDepth(2);
  } else if (auto* step = dynamic_cast<CMeasureChunk*>(&member)) {
    undo_paths::FillMeasureChunk(*this, *step);
    SetChunkDepth(1);
  }
  // The end is picked from the tie's state at construction. For a tie without notes the first note
  // gets 0; once that one has been set, an operation built for the second gets 1. Building both
  // before executing the first would give 0 twice.
  if (auto* tie = dynamic_cast<CTieChunkData*>(&mark)) m_end = tie->GetStartNote() ? 1 : 0;
}

bool COpLongChunkAssociate::Execute() {
  if (!ResolveTarget()) return false;
  CTieChunkData* tie = nullptr;
  CNoteChunk* note = nullptr;
  if (!TieMember(*this, m_markId, tie, note)) return spanning::JoinLinkedMember(MemberMark(*this, m_markId), MemberOf(*this), true);
  // Uses the end fixed earlier, so repeating the operation does not depend on which end happens to
  // be free.
  tie->SetNote(m_end, note);
  // Given both notes, the tie takes its pieces and its curve from them, as when it was made.
  if (tie->IsComplete()) tie->RebuildChunks();
  return true;
}

std::unique_ptr<COperation> COpLongChunkAssociate::CreateInverse() const {
  std::unique_ptr<COpLongChunkDeassociate> op(new COpLongChunkDeassociate());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(GetChunkDepth());
  op->SetScore(GetScore());
  op->m_markId = m_markId;
  op->m_end = m_end;
  return op;
}

// ---- Moves and settings ----------------------------------------------------------------------------

COpLongChunkChangeStaff::COpLongChunkChangeStaff(CLongChunkData& mark, CStaff& destination) {
  FillMark(*this, mark);
  // Only the ids in m_second are kept. The objects filled in beside them are dropped, and Execute
  // resolves the second path again.
  PathObjects objects{};
  SetPathStaff(&destination, m_second, objects);
  if (const CStaff* staff = mark.GetStaff()) {
    const auto& marks = staff->GetSpanningMarks();
    const auto at = std::find(marks.begin(), marks.end(), static_cast<CScoreObject*>(&mark));
    if (at != marks.end()) m_fromPlace = static_cast<int32_t>(at - marks.begin());
  }
}

bool COpLongChunkChangeStaff::Execute() {
  if (!ResolveTarget()) return false;
  PathObjects second{};
  if (!ResolvePath(GetScore(), m_second, second)) return false;
  auto* to = dynamic_cast<CStaff*>(second[kStaff]);
  CStaff* from = StaffAt(*this);
  CLongChunkData* mark = FindMark(from, GetPathId(kChunk));
  if (!to || !mark) return false;
  // A move to the same staff counts as done and leaves the mark's place alone.
  if (from == to) return true;
  // The mark leaves the old list and drops its staff link before it receives the new staff, so the
  // two staves do not both list it.
  from->RemoveLongChunkData(mark);
  mark->SetStaffLink(nullptr);
  mark->SetStaff(to);
  // Undoing a move puts the mark back at its former place among the staff's marks.
  if (m_place >= 0) to->PlaceSpanningMark(mark, static_cast<size_t>(m_place));
  return true;
}

// Swaps the two paths and the two places. For mark 7 moved from staff A, place 2, to staff B, the
// main path becomes B with id 7, the second path becomes A with its chunk slot cleared, and
// m_place becomes 2, so the mark returns to where it stood.
std::unique_ptr<COperation> COpLongChunkChangeStaff::CreateInverse() const {
  std::unique_ptr<COpLongChunkChangeStaff> op(new COpLongChunkChangeStaff());
  PathIds main = m_second;
  main[kChunk] = GetPathId(kChunk);
  PathIds second = GetPathIds();
  second[kChunk] = 0;
  op->SetPathIds(main);
  op->SetChunkDepth(0);
  op->m_second = second;
  op->m_place = m_fromPlace;
  op->m_fromPlace = m_place;
  op->SetScore(GetScore());
  return op;
}

COpLongChunkVoice::COpLongChunkVoice(CLongChunkData& mark, int32_t voice)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, mark.GetVoice(), voice) {
  FillMark(*this, mark);
}
bool COpLongChunkVoice::Apply(const int32_t& voice) {
  CLongChunkData* mark = ResolveLongChunk(*this);
  if (!mark) return false;
  mark->SetVoice(voice);
  // The stems are collected after the voice is set, so that the mark does not keep the stems
  // gathered for its former voice.
  mark->CollectCoveredStems();
  return true;
}

namespace {
// Gives default data for a mark that is not a tuplet, so the constructor can be handed such a
// mark; Apply then returns false and changes nothing.
TupletData DataOf(const CLongChunkData& mark) {
  const auto* tuplet = dynamic_cast<const CTupletChunkData*>(&mark);
  return tuplet ? TupletData{tuplet->GetActualCount(), tuplet->GetNormalCount(), tuplet->GetText()} : TupletData{};
}
}  // namespace

// Both counts and the text form one value, so a single undo step restores them together.
COpTupletSetData::COpTupletSetData(CLongChunkData& tuplet, const TupletData& data)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, DataOf(tuplet), data) {
  FillMark(*this, tuplet);
}
bool COpTupletSetData::Apply(const TupletData& data) {
  auto* tuplet = dynamic_cast<CTupletChunkData*>(ResolveLongChunk(*this));
  if (!tuplet) return false;
  tuplet->SetData(data.actual, data.normal, data.text);
  return true;
}

namespace {
uint8_t ExtensionOf(const CLongChunkData& mark) {
  const auto* slur = dynamic_cast<const CSlurChunkData*>(&mark);
  return slur ? slur->GetExtendDurationByte() : 0;
}
}  // namespace

// The whole byte is recorded, the switch in bit 7 along with the value. An extension of 5 with the
// lengthening off is 5 + 128 = 133, and going back to it restores both parts.
COpSlurExtendDurationValue::COpSlurExtendDurationValue(CLongChunkData& slur, uint8_t value)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, ExtensionOf(slur), value) {
  FillMark(*this, slur);
}
bool COpSlurExtendDurationValue::Apply(const uint8_t& value) {
  auto* slur = dynamic_cast<CSlurChunkData*>(ResolveLongChunk(*this));
  if (!slur) return false;
  slur->SetExtendDuration(value);
  return true;
}
