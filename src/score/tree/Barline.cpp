/*
 * Links a barline to the column on either side of it and to the jumps it owns, and keeps its kind,
 * repeat passes and ending marks. Edits go through an undo record when one can be made and are
 * otherwise applied directly. Loading takes two stages: ReadBody only stores ids, and ResolveLink
 * turns them into pointers as the objects are offered. A jump and its barline point at each other,
 * so both ends must change together. The barline deletes its jumps when it dies, and dies itself
 * when its last column is detached.
 */
#include "score/tree/Barline.h"

#include <algorithm>

#include "score/tree/Part.h"
#include "score/tree/System.h"
#include "score/tree/TreeOperations.h"

namespace {
// In the column row the left id comes first and the right id second.
enum Row : size_t { kRowColumns = 0, kRowPart = 1, kRowJumps = 2 };
}

CBarlineChunk::CBarlineChunk(uint32_t id, CPart* part, int32_t kind) : CChunk(kTag, id), m_part(part), m_kind(kind) {
  ResetLinkIds();
}

// The jump list is swapped out first, so nothing a dying jump does to m_jumps can disturb the
// loop.
CBarlineChunk::~CBarlineChunk() {
  std::vector<CJumpChunk*> jumps;
  jumps.swap(m_jumps);
  for (CJumpChunk* jump : jumps) {
    jump->ForgetBarline();
    delete jump;
  }
  // No column may keep pointing here.
  if (CSystem* left = m_left) {
    // Cleared before the column is told, so a call back from it finds this side already empty.
    m_left = nullptr;
    left->ForgetBarline(this);
  }
  if (CSystem* right = m_right) {
    m_right = nullptr;
    right->ForgetBarline(this);
  }
}

bool CBarlineChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  if (mode & 1) return true;
  const bool barlineTool = toolId >= 16456 && toolId <= 16461;
  // This flag has the final word for the tools it knows. With flags 0x50 and tool 16457, a barline
  // lacking a right column is refused here, although the 0x10 test below would accept it.
  if (toolFlags & 0x40) {
    if (toolId == 0 || barlineTool) return m_left && m_right;
    if (toolId == 16468) return m_endingNumbers != 0;
    if (toolId == 16469) return m_endingEnd;
  }
  if ((toolFlags & 0x10) && ((toolId >= 16456 && toolId <= 16472) || toolId == 16559 || toolId == 16560)) return true;
  if (toolFlags & (0x1000 | 0x2000 | 0x100000)) return true;
  return (toolFlags & 0x10) && (toolFlags & 0x10000) && toolId == 0;
}

int32_t CBarlineChunk::GetToolId() const {
  switch (m_kind) {
    case kSingle: return 16456;
    case kDouble: return 16457;
    case kFinal: return 16458;
    case kLeftRepeat: return 16459;
    case kRightRepeat: return 16460;
    case kDoubleRepeat: return 16461;
    // ReadBody takes the kind unchecked, so an unknown one can arrive here; it shares the tool of
    // the left repeat.
    default: return 16459;
  }
}

// ---- Values ----------------------------------------------------------------------------------

int32_t CBarlineChunk::GetParam(int32_t number) const {
  switch (number) {
    case kParamKind: return m_kind;
    case kParamHidden: return IsHidden() ? 1 : 0;
    case kParamBreak: return m_break;
    case kParamPasses: return m_passes;
    default: return 0;
  }
}

// Stores the value as given, without a range check and without adjusting the kind to the ending
// marks.
void CBarlineChunk::SetParam(int32_t number, int32_t value) {
  switch (number) {
    case kParamKind: m_kind = value; break;
    case kParamHidden: SetHidden(value != 0); break;
    case kParamBreak: m_break = value; break;
    case kParamPasses: m_passes = value; break;
    default: break;
  }
}

void CBarlineChunk::SetParamUndoable(CUndoTransaction* transaction, int32_t number, int32_t value) {
  if (score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.BarlineParam(*this, number, value); }))
    return;
  DoSetBarlineParam(this, number, value);
}

void CBarlineChunk::SetEndingNumbersUndoable(CUndoTransaction* transaction, uint32_t mask) {
  if (!score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.BarlineAltRepeatNum(*this, mask); }))
    DoSetBarlineEndingNumbers(this, mask);
  // Must follow the change, because it derives the kind from the ending marks now in place.
  NormalizeEndingKind(transaction);
}

void CBarlineChunk::SetEndingEndUndoable(CUndoTransaction* transaction, bool flag) {
  if (!score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.BarlineAltRepeatEnd(*this, flag); }))
    DoSetBarlineEndingEnd(this, flag);
  NormalizeEndingKind(transaction);
}

// Fits the kind to the ending marks: end and numbers give a right repeat, numbers alone a single
// line, and an end alone turns a single or double line into a final one. With neither mark the
// kind stays, so a line that became final remains final after its end flag is cleared.
void CBarlineChunk::NormalizeEndingKind(CUndoTransaction* transaction) {
  int32_t kind = m_kind;
  if (m_endingEnd && m_endingNumbers != 0)
    kind = kRightRepeat;
  else if (m_endingEnd && (m_kind == kSingle || m_kind == kDouble))
    kind = kFinal;
  else if (!m_endingEnd && m_endingNumbers != 0)
    kind = kSingle;
  if (kind != m_kind) SetParamUndoable(transaction, kParamKind, kind);
}

// Walks right, looking at the right barline of each column. The end flag is tested before the
// numbers, so a barline that closes this ending and also carries numbers is still found; numbers
// without an end flag mean a new ending began first, and the result is null.
CBarlineChunk* CBarlineChunk::FindEndingEnd() const {
  if (m_endingNumbers == 0 || !m_right) return nullptr;
  const CSystem* column = m_right;
  // A damaged grid could link columns in a ring: the walk ends after as many steps as
  // there could be columns.
  for (int32_t guard = 0; column && guard < 1000000; ++guard) {
    CBarlineChunk* barline = column->GetRightBarline();
    if (!barline) return nullptr;
    if (barline->m_endingEnd) return barline;
    if (barline->m_endingNumbers != 0) return nullptr;
    column = column->GetNext();
  }
  return nullptr;
}

// ---- Columns ---------------------------------------------------------------------------------

void CBarlineChunk::AttachSystem(CSystem* column, bool rightSide) {
  if (!column) return;
  // The sides mirror each other: the barline's right column has this barline on its left side.
  if (rightSide) {
    m_right = column;
    column->SetBarline(CSystem::kLeftSide, this, nullptr);
  } else {
    m_left = column;
    column->SetBarline(CSystem::kRightSide, this, nullptr);
  }
}

// Returns true when no column is left and the barline has deleted itself along with its jumps; the
// caller must not use it afterwards. The pointers put in the removed list are then dead too and
// serve only for comparison.
bool CBarlineChunk::DetachSystem(CSystem* column, CScoreObjectList* removed) {
  if (!column) return false;
  if (column == m_left) {
    m_left = nullptr;
    column->ForgetBarline(this);
  } else if (column == m_right) {
    m_right = nullptr;
    column->ForgetBarline(this);
  }
  if (m_left || m_right) return false;
  if (removed) {
    removed->push_back(this);
    for (CJumpChunk* jump : m_jumps) removed->push_back(jump);
  }
  delete this;
  return true;
}

void CBarlineChunk::SetLinkIds(uint32_t partId, uint32_t leftId, uint32_t rightId) {
  // The reset also drops any jump ids still waiting to be resolved.
  ResetLinkIds();
  m_linkIds[kRowColumns] = {leftId, rightId};
  m_linkIds[kRowPart] = {partId};
}

// Combines the ending marks and takes over the jumps; kind, break and hidden state stay those of
// this barline. Masks 1 and 4 give 5, and passes 2 and 3 give 3.
void CBarlineChunk::MergeFrom(CBarlineChunk& other) {
  if (&other == this) return;
  m_endingNumbers |= other.m_endingNumbers;
  m_passes = std::max(m_passes, other.m_passes);
  m_endingEnd = m_endingEnd || other.m_endingEnd;
  // A copy, because each detach removes an entry from the other barline's list.
  std::vector<CJumpChunk*> jumps = other.m_jumps;
  for (CJumpChunk* jump : jumps) {
    // SetBarline does not leave the old barline, so without this step both would list the jump and
    // both would delete it.
    jump->DetachFromBarline(false);
    jump->SetBarline(this);
  }
}

// ---- Jumps -----------------------------------------------------------------------------------

void CBarlineChunk::AddJump(CJumpChunk* jump) {
  // A jump listed twice would be deleted twice by the destructor. The jump's own pointer is not
  // set here; SetBarline does both.
  if (jump && std::find(m_jumps.begin(), m_jumps.end(), jump) == m_jumps.end()) m_jumps.push_back(jump);
}

void CBarlineChunk::RemoveJump(CJumpChunk* jump) { m_jumps.erase(std::remove(m_jumps.begin(), m_jumps.end(), jump), m_jumps.end()); }

CJumpChunk* CBarlineChunk::FindJumpById(uint32_t id) const {
  for (CJumpChunk* jump : m_jumps)
    if (jump->GetObjectId() == id) return jump;
  return nullptr;
}

CJumpChunk* CBarlineChunk::GetJump(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_jumps.size()) return nullptr;
  return m_jumps[static_cast<size_t>(index)];
}

CJumpChunk* CBarlineChunk::FindJumpOfKind(int32_t kind) const {
  for (CJumpChunk* jump : m_jumps)
    if (jump->GetKind() == kind) return jump;
  return nullptr;
}

// The caller supplies room for 256 entries. Entries are set but never cleared, so the kinds of
// several barlines can be gathered in one table.
void CBarlineChunk::MarkJumpKinds(uint8_t* kinds) const {
  for (CJumpChunk* jump : m_jumps)
    if (jump->GetKind() >= 0 && jump->GetKind() < 256) kinds[jump->GetKind()] = 1;
}

void CBarlineChunk::UnhighlightAll() {
  Unhighlight();
  for (CJumpChunk* jump : m_jumps) jump->Unhighlight();
}

void CBarlineChunk::CollectInto(CScoreObjectList& list) {
  for (CJumpChunk* jump : m_jumps) jump->CollectInto(list);
  list.push_back(this);
}

// ---- Record ----------------------------------------------------------------------------------

void CBarlineChunk::ResetLinkIds() {
  // ReadBody and ResolveLink index these rows without checking, so the column and part rows must
  // have their full length at all times.
  m_linkIds.resize(3);
  m_linkIds[kRowColumns].assign(2, 0);
  m_linkIds[kRowPart].assign(1, 0);
  m_linkIds[kRowJumps].clear();
}

// The field order must match ReadBody. Passes and break are stored in one byte each, so only 0 to
// 255 survive a round trip.
void CBarlineChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  writer.WriteU32(static_cast<uint32_t>(m_kind));
  writer.WriteU32(m_left ? m_left->GetObjectId() : 0);
  writer.WriteU32(m_right ? m_right->GetObjectId() : 0);
  writer.WriteU32(m_part ? m_part->GetObjectId() : 0);
  writer.WriteU16(static_cast<uint16_t>(m_jumps.size()));
  for (CJumpChunk* jump : m_jumps) writer.WriteU32(jump->GetObjectId());
  writer.WriteU32(m_endingNumbers);
  writer.WriteU8(m_endingEnd ? 1 : 0);
  writer.WriteU8(static_cast<uint8_t>(m_passes));
  writer.WriteU8(static_cast<uint8_t>(m_break));
  writer.WriteU8(IsHidden() ? 1 : 0);
}

void CBarlineChunk::WriteSubRecords(RuzStreamWriter& writer, bool selectionOnly) {
  // The body names the jumps by id only; their full records are written here.
  for (CJumpChunk* jump : m_jumps) jump->WriteRecord(writer, selectionOnly);
}

void CBarlineChunk::ReadBody(RuzStreamReader& reader) {
  ResetLinkIds();
  m_kind = reader.ReadI32();
  m_linkIds[kRowColumns][0] = reader.ReadU32();
  m_linkIds[kRowColumns][1] = reader.ReadU32();
  m_linkIds[kRowPart][0] = reader.ReadU32();
  reader.ReadIdList(m_linkIds[kRowJumps]);
  m_endingNumbers = reader.ReadU32();
  m_endingEnd = reader.ReadU8() != 0;
  // Older records have no byte for the passes. Reading one anyway would shift the break and hidden
  // fields that follow.
  m_passes = reader.Version() > kLastVersionWithoutPasses ? reader.ReadU8() : 2;
  m_break = reader.ReadU8();
  SetHidden(reader.ReadU8() != 0);
}

void CBarlineChunk::ResolveLink(CScoreObject* object) {
  if (!object) return;
  const uint32_t tag = object->GetTag();
  const uint32_t id = object->GetObjectId();
  if (tag == ruz::MakeTag("part")) {
    if (id == m_linkIds[kRowPart][0]) m_part = static_cast<CPart*>(object);
  } else if (tag == CJumpChunk::kTag) {
    // A jump named by two barlines belongs to the one its own record names; one that names
    // no barline goes to the first barline that lists it.
    const auto& ids = m_linkIds[kRowJumps];
    auto* jump = static_cast<CJumpChunk*>(object);
    // If barlines 7 and 9 both list a jump whose record names 9, barline 7 leaves it alone and 9
    // takes it.
    const uint32_t owner = jump->GetFirstLinkId();
    if (std::find(ids.begin(), ids.end(), id) != ids.end() &&
        (owner == GetObjectId() || (owner == 0 && !jump->GetBarline())))
      jump->SetBarline(this);
  } else if (tag == ruz::MakeTag("syst")) {
    // Two separate tests, so a column named on both sides fills both pointers.
    if (id == m_linkIds[kRowColumns][0]) m_left = static_cast<CSystem*>(object);
    if (id == m_linkIds[kRowColumns][1]) m_right = static_cast<CSystem*>(object);
  }
}

// ---- Jumps -----------------------------------------------------------------------------------

CJumpChunk::~CJumpChunk() {
  // Leaving the list keeps the barline from deleting this jump a second time.
  if (m_barline) m_barline->RemoveJump(this);
}

// The tool ids do not follow the order of the kinds: 2 and 3 are swapped, and an unknown kind
// shares the tool of kind 6.
int32_t CJumpChunk::GetToolId() const {
  switch (m_kind) {
    case 1: return 16462;
    case 2: return 16464;
    case 3: return 16463;
    case 4: return 16465;
    case 5: return 16466;
    case 6: return 16467;
    case 7: return 16470;
    case 8: return 16471;
    case 9: return 16472;
    case 10: return 16473;
    case 11: return 16559;
    case 12: return 16560;
    default: return 16467;
  }
}

// A jump that already has a barline must be detached first, as the old list is not touched here.
void CJumpChunk::SetBarline(CBarlineChunk* barline) {
  m_barline = barline;
  if (barline) barline->AddJump(this);
}

void CJumpChunk::DetachFromBarline(bool deleteJump) {
  if (m_barline) m_barline->RemoveJump(this);
  // Cleared before the delete, so the destructor does not go to the barline again. After a call
  // with deleteJump the jump no longer exists.
  m_barline = nullptr;
  if (deleteJump) delete this;
}

void CJumpChunk::ResetLinkIds() {
  m_linkIds.resize(3);
  m_linkIds[0].assign(1, 0);
}

void CJumpChunk::SetBarlineLinkId(uint32_t id) {
  // Allows the id to be set on a jump whose rows were never prepared.
  if (m_linkIds.size() < 3) ResetLinkIds();
  m_linkIds[0].assign(1, id);
}

void CJumpChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  writer.WriteU8(static_cast<uint8_t>(m_kind));
  writer.WriteU32(m_barline ? m_barline->GetObjectId() : 0);
  writer.WriteI32(m_xOffset);
  writer.WriteU32(m_placement);
  writer.WriteU8(IsHidden() ? 1 : 0);
}

void CJumpChunk::ReadBody(RuzStreamReader& reader) {
  ResetLinkIds();
  m_kind = reader.ReadU8();
  m_linkIds[0][0] = reader.ReadU32();
  m_xOffset = reader.ReadI32();
  m_placement = reader.ReadU32();
  SetHidden(reader.ReadU8() != 0);
}

// Sets only the jump's own pointer; the barline's list is filled by the barline's ResolveLink.
void CJumpChunk::ResolveLink(CScoreObject* object) {
  if (object && object->GetTag() == CBarlineChunk::kTag && object->GetObjectId() == GetFirstLinkId())
    m_barline = static_cast<CBarlineChunk*>(object);
}
