/*
 * Gives marks that span bars their shared behaviour: a data object stands for the mark, two
 * anchors fix its ends, and one piece per bar carries its extent and handles. Moving an anchor is
 * followed by RebuildChunks, which matches pieces to the bars between the ends and then spreads
 * the extents. On loading, ReadBody keeps bare ids and ResolveLink turns them into pointers,
 * joining mark and anchor only when both records agree. Edits become operations from the installed
 * factory while a step is open; deletion and moves also have a direct path. Since these objects
 * point at each other, links are cut before anything is freed.
 */
#include "score/spanning/LongChunk.h"

#include <algorithm>

#include "score/model/HitPool.h"
#include "score/model/NoteChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/tree/Measure.h"
#include "score/tree/PasteAssociations.h"
#include "score/tree/Staff.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

namespace {
ILongChunkOperationFactory* g_factory = nullptr;
constexpr uint32_t kStaffTag = ruz::MakeTag("staf");
constexpr UINT kChangeVisibilityText = 44115;
}  // namespace

ILongChunkOperationFactory* GetLongChunkOperationFactory() { return g_factory; }
void SetLongChunkOperationFactory(ILongChunkOperationFactory* factory) { g_factory = factory; }

namespace spanning {
// True only inside an open step of a transaction that has a history. Deletion uses this to choose
// between recording operations and taking objects apart at once.
bool RecordsUndo(const CUndoTransaction* transaction) {
  return transaction && transaction->IsOpen() && transaction->GetHistory() != nullptr;
}

// Takes ownership in every case: an operation refused here is destroyed with the parameter, and
// false tells the caller that nothing was added.
bool AddOperation(CUndoTransaction* transaction, std::unique_ptr<COperation> operation) {
  if (!operation || !transaction || !transaction->IsOpen()) return false;
  return transaction->Add(std::move(operation));
}
// Collects stems after start and before end, both excluded, in staff order. A voice of -1 takes
// all four slots. If end is never met, the walk runs on to the staff's last bar. Start must not be
// null, as it is read at once.
std::vector<CStemChunk*> StemsBetween(const CMeasureChunk* start, const CMeasureChunk* end, int32_t voice) {
  std::vector<CStemChunk*> stems;
  const CMeasureChunk* after = start;
  for (IChunkMeasure* bar = start->GetMeasure(); bar; bar = bar->GetNextInStaff()) {
    for (CMeasureChunk* chunk = bar->FindNextChunk(after, 0); chunk; chunk = bar->FindNextChunk(chunk, 0)) {
      if (chunk == end) return stems;
      auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
      if (!event) continue;
      for (int32_t slot = 0; slot < 4; ++slot) {
        if (voice != -1 && slot != voice) continue;
        CDurationChunk* d = event->GetVoiceChunk(slot);
        if (!d || d->GetTag() != CStemChunk::kTag) continue;
        auto* stem = static_cast<CStemChunk*>(d);
        // The same stem can turn up again, for instance in another slot, and is listed once.
        if (std::find(stems.begin(), stems.end(), stem) == stems.end()) stems.push_back(stem);
      }
    }
    // The start chunk only limits the first bar; later bars are searched from their beginning.
    after = nullptr;
  }
  return stems;
}

}  // namespace spanning

// ---- CLongChunkData ---------------------------------------------------------------------------

CLongChunkData::CLongChunkData(uint32_t tag, uint32_t id) : CScoreObject(tag, id) {}

// Anchors are not deleted here, only told to forget the mark, so that ~CLongChunkEnd does not call
// DetachEnd on a freed object. An anchor that has since been given to another mark keeps its link.
CLongChunkData::~CLongChunkData() {
  DeletePieces();
  for (CChunk* end : {m_start, m_end}) {
    if (auto* anchor = dynamic_cast<CLongChunkEnd*>(end)) {
      if (anchor->GetData() == this) anchor->SetDataRaw(nullptr);
    }
  }
  m_start = m_end = nullptr;
}

void CLongChunkData::DeletePieces() {
  std::vector<CLongChunk*> pieces;
  // The list is emptied before any piece goes, and ForgetData comes first, because ~CLongChunk
  // would otherwise call RemovePiece on the mark in the middle of this loop.
  pieces.swap(m_pieces);
  for (CLongChunk* piece : pieces) {
    piece->ForgetData();
    if (IChunkMeasure* measure = piece->GetMeasure())
      piece->DetachFromMeasure(measure, true, nullptr);
    else
      delete piece;
  }
}

// Null when there is no end or when the end is not an anchor, so code built on these two getters
// does nothing for marks attached to notes.
CLongChunkEnd* CLongChunkData::GetStartAnchor() const { return dynamic_cast<CLongChunkEnd*>(m_start); }
CLongChunkEnd* CLongChunkData::GetEndAnchor() const { return dynamic_cast<CLongChunkEnd*>(m_end); }

// Anchors are written through CMeasureChunk's version on purpose: their own override passes the
// value back to the mark.
void CLongChunkData::SetSavedSelection(bool value) {
  CScoreObject::SetSavedSelection(value);
  if (CLongChunkEnd* a = GetStartAnchor()) a->CMeasureChunk::SetSavedSelection(value);
  if (CLongChunkEnd* a = GetEndAnchor()) a->CMeasureChunk::SetSavedSelection(value);
}

// A selected mark, or one anchor with a saved selection, is enough to mark all three. A mark
// without anchors leaves its own flag false even when it is selected.
bool CLongChunkData::SaveSelection() {
  CScoreObject::SetSavedSelection(false);
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  auto marked = [](CLongChunkEnd* anchor) { return anchor && anchor->GetSavedSelection(); };
  if (IsSelected() || marked(start) || marked(end)) {
    if (start) start->CMeasureChunk::SetSavedSelection(true);
    if (end) end->CMeasureChunk::SetSavedSelection(true);
    if (start || end) CScoreObject::SetSavedSelection(true);
  }
  return GetSavedSelection();
}

// Row 0 holds the staff id, row 1 the start and end anchor ids, and row 2 whatever a derived kind
// links to. Zero means no link.
void CLongChunkData::ResetLinkIds() {
  m_linkIds.assign(3, {});
  m_linkIds[0].assign(1, 0);
  m_linkIds[1].assign(2, 0);
}

void CLongChunkData::ReadBody(RuzStreamReader& reader) {
  // This call is virtual, so a derived kind's extra row is in place before its own ReadBody
  // continues.
  ResetLinkIds();
  m_linkIds[0][0] = reader.ReadU32();
  m_linkIds[1][0] = reader.ReadU32();
  m_linkIds[1][1] = reader.ReadU32();
  m_hidden = reader.ReadU8() != 0 ? 1 : 0;
}

// WriteBody is virtual, so the fields a derived kind appends stay inside the same record.
void CLongChunkData::WriteRecord(RuzStreamWriter& writer, bool selectionOnly) {
  writer.BeginRecord(GetTag(), GetObjectId());
  WriteBody(writer, selectionOnly);
  writer.EndRecord();
}

// Field order and widths must match ReadBody, since nothing in the body labels them. A missing
// object is written as id 0.
void CLongChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  writer.WriteU32(m_staff ? m_staff->GetObjectId() : 0);
  writer.WriteU32(m_start ? m_start->GetObjectId() : 0);
  writer.WriteU32(m_end ? m_end->GetObjectId() : 0);
  writer.WriteU8(m_hidden ? 1 : 0);
}

// Offered one object at a time, in whatever order they come; objects that match no stored id are
// ignored. Only the mark's side is set here, and the anchor sets its own pointer in
// CLongChunkEnd::ResolveLink.
void CLongChunkData::ResolveLink(CScoreObject* object) {
  if (!object || m_linkIds.size() < 3) return;
  const uint32_t id = object->GetObjectId();
  if (object->GetTag() == kStaffTag) {
    if (!m_linkIds[0].empty() && m_linkIds[0][0] == id) m_staff = static_cast<CStaff*>(object);
    return;
  }
  // Anchored kinds: the anchors by their tags, each only when it names this mark back. A
  // mark and its anchor point at each other or not at all: either one, going, lets go of the
  // other, and a one-way link left by a damaged file would outlive what it points at.
  if (m_linkIds[1].size() < 2) return;
  auto* anchor = dynamic_cast<CLongChunkEnd*>(object);
  if (!anchor || !NamesAnchor(*anchor) || !anchor->NamesData(*this)) return;
  (anchor->GetTag() == GetStartAnchorTag() ? m_start : m_end) = anchor;
}

// The id must sit in the slot that belongs to the anchor's tag: a start anchor whose id is stored
// as the end does not match. Id 0 never matches.
bool CLongChunkData::NamesAnchor(const CLongChunkEnd& anchor) const {
  const uint32_t id = anchor.GetObjectId();
  if (id == 0 || m_linkIds.size() < 2 || m_linkIds[1].size() < 2) return false;
  if (anchor.GetTag() == GetStartAnchorTag()) return m_linkIds[1][0] == id;
  if (anchor.GetTag() == GetEndAnchorTag()) return m_linkIds[1][1] == id;
  return false;
}

void CLongChunkData::SetStaffLinkId(uint32_t id) {
  // A table without exactly three rows has not been set up, so it is built before one row is
  // filled.
  if (m_linkIds.size() != 3) ResetLinkIds();
  m_linkIds[0].assign(1, id);
}

void CLongChunkData::SetEndLinkIds(uint32_t startId, uint32_t endId) {
  if (m_linkIds.size() != 3) ResetLinkIds();
  m_linkIds[1] = {startId, endId};
}

void CLongChunkData::AddExtraLinkId(uint32_t id) {
  if (m_linkIds.size() != 3) ResetLinkIds();
  m_linkIds[2].push_back(id);
}

int32_t CLongChunkData::GetExtraLinkIdCount() const {
  return m_linkIds.size() == 3 ? static_cast<int32_t>(m_linkIds[2].size()) : 0;
}

bool CLongChunkData::SetStaff(CStaff* staff) {
  // Returning early keeps the mark from being added twice to the same staff.
  if (staff == m_staff) return true;
  m_staff = staff;
  if (staff) staff->AddSpanningMark(this);
  return true;
}

// A counter set on the mark itself takes precedence over the staff's. With neither the result is
// null, and RebuildPieces then keeps existing pieces but makes no new ones.
std::atomic<uint32_t>* CLongChunkData::GetIdCounter() const {
  if (m_idCounter) return m_idCounter;
  return m_staff ? m_staff->GetIdCounter() : nullptr;
}

// The anchor's tag picks the slot. A tag of another kind changes nothing, and the anchor's back
// pointer is left as it was.
void CLongChunkData::AttachEnd(CLongChunkEnd* anchor) {
  if (!anchor) return;
  if (anchor->GetTag() == GetStartAnchorTag()) {
    m_start = anchor;
  } else if (anchor->GetTag() == GetEndAnchorTag()) {
    m_end = anchor;
  } else {
    return;
  }
  anchor->SetDataRaw(this);
}

// Slots are compared by pointer, so this also serves an anchor that is being destroyed. The back
// pointer is cleared only while it still names this mark.
void CLongChunkData::DetachEnd(CLongChunkEnd* anchor) {
  if (!anchor) return;
  if (m_start == anchor) m_start = nullptr;
  if (m_end == anchor) m_end = nullptr;
  if (anchor->GetData() == this) anchor->SetDataRaw(nullptr);
}

// Unlists the piece without deleting it; ~CLongChunk calls this while the piece is already going.
void CLongChunkData::RemovePiece(CLongChunk* piece) {
  m_pieces.erase(std::remove(m_pieces.begin(), m_pieces.end(), piece), m_pieces.end());
}

void CLongChunkData::CollectChunks(CScoreObjectList& list) const {
  for (CLongChunk* piece : m_pieces) list.push_back(piece);
}

// With an anchor missing or outside a bar, RebuildPieces gets a null end and removes all pieces.
void CLongChunkData::RebuildChunks() {
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  RebuildPieces(start ? start->GetMeasure() : nullptr, end ? end->GetMeasure() : nullptr);
  UpdateChunkExtents();
}

// For marks whose ends are notes. If either note or its stem is missing, both bars stay null and
// the pieces are cleared.
void CLongChunkData::RebuildPiecesBetween(const CNoteChunk* start, const CNoteChunk* end) {
  IChunkMeasure* first = nullptr;
  IChunkMeasure* last = nullptr;
  if (start && end && start->GetStem() && end->GetStem()) {
    first = start->GetStem()->GetMeasure();
    last = end->GetStem()->GetMeasure();
  }
  RebuildPieces(first, last);
}

// Leaves one piece per bar from first to last, reusing those already there so their ids survive.
// Pieces in bars 3 to 5 with a new span of 4 to 6 keep 4 and 5, gain one in 6 and lose the one in
// 3. First must not lie after last, or the walk runs to the end of the staff.
void CLongChunkData::RebuildPieces(IChunkMeasure* first, IChunkMeasure* last) {
  std::vector<CLongChunk*> old;
  old.swap(m_pieces);
  if (first && last) {
    std::atomic<uint32_t>* counter = GetIdCounter();
    for (IChunkMeasure* bar = first; bar; bar = bar->GetNextInStaff()) {
      auto it = std::find_if(old.begin(), old.end(), [bar](CLongChunk* p) { return p->GetMeasure() == bar; });
      if (it != old.end()) {
        m_pieces.push_back(*it);
        // Taking the reused piece out of old matters: whatever is still there after the walk is
        // removed.
        old.erase(it);
      } else if (counter) {
        CLongChunk* piece = CreatePiece(++*counter);
        if (piece) {
          m_pieces.push_back(piece);
          piece->AttachToMeasure(bar);
        }
      }
      if (bar == last) break;
    }
  }
  for (CLongChunk* piece : old) {
    piece->ForgetData();
    if (IChunkMeasure* measure = piece->GetMeasure())
      piece->DetachFromMeasure(measure, true, nullptr);
    else
      delete piece;
  }
}

void CLongChunkData::UpdateChunkExtents() {
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  if (m_pieces.empty() || !start || !end) return;
  SetPieceExtents(start->GetX(), end->GetX());
}

// Every piece first gets its full bar width, then the outer two are cut to the real ends; a single
// piece takes both values. This has to precede the sums, which rest on the final widths. Widths of
// 300, 400 and 250 give lengthBefore 0, 300, 700 and lengthAfter 650, 250, 0.
void CLongChunkData::SetPieceExtents(int32_t xStart, int32_t xEnd) {
  if (m_pieces.empty()) return;
  for (CLongChunk* piece : m_pieces) {
    IChunkMeasure* bar = piece->GetMeasure();
    piece->xStart = 0;
    piece->xEnd = bar ? bar->GetSystemDisplayWidth() : 0;
  }
  m_pieces.front()->xStart = xStart;
  m_pieces.back()->xEnd = xEnd;
  // Sums run in 64 bits and are clamped on storing, so a very long mark sticks at the int32 limit
  // instead of overflowing.
  auto held = [](int64_t length) { return static_cast<int32_t>(std::clamp<int64_t>(length, INT32_MIN, INT32_MAX)); };
  int64_t sum = 0;
  for (CLongChunk* piece : m_pieces) {
    piece->lengthBefore = held(sum);
    sum += piece->GetWidth();
  }
  sum = 0;
  for (auto it = m_pieces.rbegin(); it != m_pieces.rend(); ++it) {
    (*it)->lengthAfter = held(sum);
    sum += (*it)->GetWidth();
  }
}

// A mark with voice -1 is taken as soon as any voice is listed; an empty list selects nothing.
void CLongChunkData::SaveSelectionForVoices(const int32_t* voices, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (GetVoice() == -1 || GetVoice() == voices[i]) SetSavedSelection(true);
  }
}

// The value is not touched here: without a factory or an open step the result is false and the
// caller must decide what to do, as DragEdit does for the pitch.
bool CLongChunkData::ChangeProperty(CUndoTransaction* transaction, int32_t index, int32_t value) {
  ILongChunkOperationFactory* f = GetLongChunkOperationFactory();
  return f && spanning::AddOperation(transaction, f->LongChunkProperty(*this, index, value));
}

bool CLongChunkData::ChangeBasePitchEx(CUndoTransaction* transaction, uint32_t word) {
  ILongChunkOperationFactory* f = GetLongChunkOperationFactory();
  return f && spanning::AddOperation(transaction, f->LongChunkBasePitchEx(*this, word));
}

bool CLongChunkData::ChangeVisibility(CUndoTransaction* transaction, bool hidden) {
  ILongChunkOperationFactory* f = GetLongChunkOperationFactory();
  // Both are checked before Begin, so a refused change leaves no empty step behind.
  if (!f || !transaction) return false;
  transaction->Begin(kChangeVisibilityText);
  const bool ok = spanning::AddOperation(transaction, f->HideLongChunk(*this, hidden));
  transaction->End();
  return ok;
}

// While recording, the anchors' deletions are added before the mark's, and the result reports the
// mark's alone. Otherwise everything is freed at once, so callers must not use the mark or its
// anchors afterwards.
bool CLongChunkData::DeleteUndoable(CUndoTransaction* transaction, int32_t flag) {
  ILongChunkOperationFactory* f = GetLongChunkOperationFactory();
  if (spanning::RecordsUndo(transaction)) {
    if (!f) return false;
    for (CLongChunkEnd* anchor : {GetStartAnchor(), GetEndAnchor()})
      if (anchor) spanning::AddOperation(transaction, f->LongChunkEndDel(*anchor));
    return spanning::AddOperation(transaction, f->LongChunkDel(*this));
  }
  for (CLongChunkEnd* anchor : {GetStartAnchor(), GetEndAnchor()}) {
    if (!anchor) continue;
    // Unlinked first, so the anchor's destructor has no mark left to call.
    DetachEnd(anchor);
    if (IChunkMeasure* bar = anchor->GetMeasure())
      anchor->DetachFromMeasure(bar, true, nullptr);
    else
      delete anchor;
  }
  // The object is gone after this call; nothing below may touch a member.
  DetachAndDelete(nullptr);
  return true;
}

// Pieces are collected before the destructor empties the list. The mark's pointer in removed
// refers to a deleted object by the time this returns, so it serves only to identify what went.
void CLongChunkData::DetachAndDelete(CScoreObjectList* removed) {
  if (removed) CollectChunks(*removed);
  if (m_staff) m_staff->RemoveLongChunkData(this);
  m_staff = nullptr;
  if (removed) removed->push_back(this);
  delete this;
}

// ---- Paste and moves to another staff -------------------------------------------------------------

namespace {
// Carries a position past its bar's end into the following bars of the staff.
void CarryIntoNextBars(IChunkMeasure*& bar, int32_t& position) {
  // A position exactly at the bar end stays in its bar. One and a half bar lengths become half a
  // length one bar on, and in the staff's last bar the excess is left as it is.
  while (position > CMeasureChunk::kBarEnd && bar && bar->GetNextInStaff()) {
    bar = bar->GetNextInStaff();
    position -= CMeasureChunk::kBarEnd;
  }
}
}  // namespace

// Looks up the target bars by the original positions, and only then adds the offset and carries
// any excess forward. On false the output values may be partly set and should not be used.
bool CLongChunkData::FindPastedEnds(const CPasteAssociationsMap& map, int32_t offset, IChunkMeasure*& startBar,
                                    int32_t& startPos, IChunkMeasure*& endBar, int32_t& endPos) const {
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  if (!start || !end || !start->GetMeasure() || !end->GetMeasure()) return false;
  startBar = map.FindMeasureAt(start->GetMeasure()->GetMeasureId(), start->GetPosition());
  endBar = map.FindMeasureAt(end->GetMeasure()->GetMeasureId(), end->GetPosition());
  if (!startBar || !endBar) return false;
  startPos = start->GetPosition() + offset;
  endPos = end->GetPosition() + offset;
  CarryIntoNextBars(startBar, startPos);
  CarryIntoNextBars(endBar, endPos);
  // An end that falls before the start in the same bar is stretched to the bar's end, so the
  // pasted mark does not run backwards.
  if (startBar == endBar && endPos < startPos) endPos = CMeasureChunk::kBarEnd;
  return true;
}

// Anchors come first because RebuildChunks takes the span from their bars, and properties are
// copied before the pieces are laid out.
void CLongChunkData::FinishPaste(CLongChunkData& copy, CUndoTransaction* transaction, IChunkMeasure* startBar,
                                 int32_t startPos, IChunkMeasure* endBar, int32_t endPos) {
  std::atomic<uint32_t>* counter = copy.GetIdCounter();
  spanning::CreateAnchor(transaction, copy, *startBar, copy.GetStartAnchorTag(), spanning::NewId(transaction, counter),
                         startPos);
  spanning::CreateAnchor(transaction, copy, *endBar, copy.GetEndAnchorTag(), spanning::NewId(transaction, counter),
                         endPos);
  copy.CopyProperties(transaction, *this);
  copy.RebuildChunks();
}

// Null means no target or no new mark. When the ends cannot be placed, the copy is still returned,
// without anchors or pieces.
CLongChunkData* CLongChunkData::PasteAnchored(CStaff* target, CUndoTransaction* transaction,
                                              const CPasteAssociationsMap& map, int32_t offset) {
  if (!target) return nullptr;
  const uint32_t id = spanning::NewId(transaction, target->GetIdCounter());
  CLongChunkData* copy = spanning::CreateMark(transaction, *target, GetTag(), id, GetKind());
  if (!copy) return nullptr;
  IChunkMeasure* startBar = nullptr;
  IChunkMeasure* endBar = nullptr;
  int32_t startPos = 0;
  int32_t endPos = 0;
  if (FindPastedEnds(map, offset, startBar, startPos, endBar, endPos))
    FinishPaste(*copy, transaction, startBar, startPos, endBar, endPos);
  return copy;
}

// True means this mark still stands; false means it was deleted, either replaced by a copy on the
// anchors' staff or dropped because its ends lie on two staves. After false the caller must let go
// of the pointer.
bool CLongChunkData::MoveToEndsStaff(CUndoTransaction* transaction) {
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  IChunkMeasure* startBar = start ? start->GetMeasure() : nullptr;
  IChunkMeasure* endBar = end ? end->GetMeasure() : nullptr;
  if (!startBar || !endBar) return true;
  CStaff* staff = startBar->GetStaff();
  if (staff != endBar->GetStaff()) {
    DeleteUndoable(transaction, 0);
    return false;
  }
  if (!staff || staff == GetStaff()) return true;
  const uint32_t id = spanning::NewId(transaction, GetIdCounter());
  CLongChunkData* copy = spanning::CreateMark(transaction, *staff, GetTag(), id, GetKind());
  // Without a copy the original is kept, so a failed creation does not lose the mark.
  if (!copy) return true;
  std::atomic<uint32_t>* counter = copy->GetIdCounter();
  for (CLongChunkEnd* anchor : {start, end})
    spanning::CreateAnchor(transaction, *copy, *anchor->GetMeasure(), anchor->GetTag(),
                           spanning::NewId(transaction, counter), anchor->GetPosition());
  copy->CopyProperties(transaction, *this);
  copy->RebuildChunks();
  // Deleted last, since the copy takes its positions and properties from this mark and its
  // anchors.
  DeleteUndoable(transaction, 0);
  return false;
}

// ---- CLongChunkEnd ------------------------------------------------------------------------------

CLongChunkEnd::~CLongChunkEnd() {
  if (m_data) m_data->DetachEnd(this);
}

// The comparison stops the exchange with the mark: the mark stores the value before writing to its
// anchors, and it does so without coming back here.
void CLongChunkEnd::SetSavedSelection(bool value) {
  CMeasureChunk::SetSavedSelection(value);
  if (m_data && m_data->GetSavedSelection() != value) m_data->SetSavedSelection(value);
}

void CLongChunkEnd::ResetLinkIds() {
  CMeasureChunk::ResetLinkIds();
  m_linkIds[1].assign(1, 0);
}

void CLongChunkEnd::ReadBody(RuzStreamReader& reader) {
  CMeasureChunk::ReadBody(reader);
  // The measure id just read survives the reset that makes the data row.
  const uint32_t measureId = GetFirstLinkId();
  ResetLinkIds();
  m_linkIds[0][0] = measureId;
  m_linkIds[1][0] = reader.ReadU32();
}

// The mark's id follows the measure chunk's fields, which is where ReadBody expects it.
void CLongChunkEnd::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CMeasureChunk::WriteBody(writer, selectionOnly);
  writer.WriteU32(m_data ? m_data->GetObjectId() : 0);
}

void CLongChunkEnd::SetDataLinkId(uint32_t id) {
  if (m_linkIds.size() != 3) ResetLinkIds();
  m_linkIds[1].assign(1, id);
}

uint32_t CLongChunkEnd::GetDataLinkId() const {
  return m_linkIds.size() == 3 && !m_linkIds[1].empty() ? m_linkIds[1][0] : 0;
}

bool CLongChunkEnd::NamesData(const CLongChunkData& data) const {
  const uint32_t id = GetDataLinkId();
  return id != 0 && id == data.GetObjectId();
}

// An object whose id matches the stored data id is settled here even when it is refused; all
// others go to the base class.
void CLongChunkEnd::ResolveLink(CScoreObject* object) {
  if (!object) return;
  const uint32_t dataId = GetDataLinkId();
  if (dataId != 0 && object->GetObjectId() == dataId) {
    // Only a data object of this anchor's own kind that names this anchor as its end on this
    // side: a damaged file must not make the anchor point at an object of another class, nor
    // at a mark that does not know it (the mark, going, would not let go of it).
    auto* data = dynamic_cast<CLongChunkData*>(object);
    if (data && data->NamesAnchor(*this)) m_data = data;
    return;
  }
  CMeasureChunk::ResolveLink(object);
}

// Deleting one end deletes the whole mark, other anchor included. An anchor without a mark reports
// false and stays.
bool CLongChunkEnd::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  return m_data ? m_data->DeleteUndoable(transaction, 0) : false;
}

void CLongChunkEnd::SaveSelectionForVoices(const int32_t* voices, int32_t count) {
  const int32_t voice = GetVoice();
  for (int32_t i = 0; i < count; ++i)
    if (voices[i] == voice) SetSavedSelection(true);
}

// Moves the anchor by at most one bar. A position a quarter bar below zero lands at three quarters
// of the previous bar, and 10 past the bar end becomes 10 in the next. At the edge of a row the
// bar does not change and the position is kept as given; at the edge of the staff it is held at 0
// or the bar end.
void CLongChunkEnd::MoveTo(int32_t position, bool firstOfRow, bool lastOfRow, CUndoTransaction* transaction) {
  IChunkMeasure* bar = GetMeasure();
  IChunkMeasure* target = bar;
  if (position < 0 && !firstOfRow && bar) {
    if (IChunkMeasure* prev = bar->GetPrevInStaff()) {
      target = prev;
      while (position < 0) position += kBarEnd;
      if (position > 0x7fff) position = 0x7fff;
    } else {
      position = 0;
    }
  } else if (position > kBarEnd && !lastOfRow && bar) {
    if (IChunkMeasure* next = bar->GetNextInStaff()) {
      target = next;
      while (position > kBarEnd) position -= kBarEnd;
      if (position < 1) position = 1;
    } else {
      position = kBarEnd;
    }
  }
  if (m_data) {
    CLongChunkEnd* start = m_data->GetStartAnchor();
    CLongChunkEnd* end = m_data->GetEndAnchor();
    // In the same bar the ends may not cross: with the end at 500, a start dragged to 600 stops at
    // 499. The check uses the target bar, so it comes after the bar change is worked out.
    if (this == start && end && end != this && end->GetMeasure() == target && end->GetPosition() < position)
      position = end->GetPosition() - 1;
    if (this == end && start && start != this && start->GetMeasure() == target && start->GetPosition() > position)
      position = start->GetPosition() + 1;
  }
  if (transaction && transaction->IsOpen()) {
    if (target != bar) ChangeMeasureUndoable(transaction, target);
    SetPositionUndoable(transaction, position);
  } else {
    // No step open (a mark being built): moved directly.
    if (target != bar) {
      // Passing false, unlike the deleting calls elsewhere, goes with keeping the chunk, which is
      // attached again on the next line.
      DetachFromMeasure(bar, false, nullptr);
      AttachToMeasure(target);
    }
    SetPositionRaw(position);
  }
  // Runs for both paths, once bar and position are final.
  if (m_data) m_data->NormalizeEnds(transaction);
}

// ---- CLongChunk -------------------------------------------------------------------------------------

CLongChunk::CLongChunk(uint32_t id, uint32_t tag, CLongChunkData* data) : CMeasureChunk(tag, id), m_data(data) {
  CMeasureChunk::SetHidden(false);
  SetPositionRaw(0x7fff);
}

// Pieces whose mark has already let go of them skip this, as the mark may be in its own
// destructor.
CLongChunk::~CLongChunk() {
  if (m_data) m_data->RemovePiece(this);
}

// Selection belongs to the mark, so all its pieces show it together. A piece answers for itself
// only with m_ownSelection set or no mark.
bool CLongChunk::IsSelected() const {
  if (m_ownSelection || !m_data) return CMeasureChunk::IsSelected();
  return m_data->IsSelected();
}
void CLongChunk::Select() {
  if (m_ownSelection || !m_data) CMeasureChunk::Select();
  else m_data->Select();
}
void CLongChunk::Deselect() {
  if (m_ownSelection || !m_data) CMeasureChunk::Deselect();
  else m_data->Deselect();
}

// A mark that fits in one bar has a single piece, which offers both handles.
std::vector<int32_t> CLongChunk::GetHandleKinds() const {
  std::vector<int32_t> kinds;
  if (IsFirstChunk()) kinds.push_back(kStartHandle);
  if (IsLastChunk()) kinds.push_back(kEndHandle);
  return kinds;
}

int32_t CLongChunk::GetStartMargin(int32_t unit) const {
  return IsFirstChunk() ? m_data->GetStartMargin(unit) : 0;
}
int32_t CLongChunk::GetEndMargin(int32_t unit) const { return IsLastChunk() ? m_data->GetEndMargin(unit) : 0; }
// Margins are signed x shifts of the ends. A start margin of 20 turns a length before of 300 into
// 280, while GetLengthAfter adds the end margin. The piece that holds the end itself returns the
// plain length.
int32_t CLongChunk::GetLengthBefore(int32_t unit) const {
  if (!m_data || IsFirstChunk()) return lengthBefore;
  return lengthBefore - m_data->GetStartMargin(unit);
}
int32_t CLongChunk::GetLengthAfter(int32_t unit) const {
  if (!m_data || IsLastChunk()) return lengthAfter;
  return lengthAfter + m_data->GetEndMargin(unit);
}

// Without a row, the bar counts as both first and last, so the drag cannot leave it. If the row
// cannot convert x for this bar, nothing moves.
void CLongChunkEnd::DragTo(int32_t x, const IStaffRow* row, CUndoTransaction* transaction) {
  IChunkMeasure* bar = GetMeasure();
  if (!bar) return;
  int32_t xInBar = x;
  if (row && !row->GetXInMeasure(bar, x, xInBar)) return;
  const bool first = !row || row->GetFirstMeasure() == bar;
  const bool last = !row || row->GetLastMeasure() == bar;
  MoveTo(PositionFromX(xInBar), first, last, transaction);
}

void CLongChunk::AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) {
  if (!m_data) return;
  const int32_t unit = rect.GetUnitSize();
  auto add = [&](int32_t x, int32_t kind, int32_t margin) {
    const int32_t index = pool.NewHandle();
    CEditHandle* handle = pool.Get(index);
    handle->Set(x, static_cast<int32_t>(GetBasePitchEx()), 3, this, kind);
    // Kept with the handle so that DragEdit can take the same margin off again.
    handle->margin = margin;
    handle->flags |= 2;
    handleList.push_back(index);
  };
  if (IsFirstChunk()) add(rect.left, kStartHandle, GetStartMargin(unit));
  if (IsLastChunk()) add(rect.right, kEndHandle, GetEndMargin(unit));
}

// Bit 4 of the kind changes the pitch, and bits 2 and 1 pick the end or start anchor, with the end
// winning if both are set.
void CLongChunk::DragEdit(CEditHandle& handle, int32_t x, int32_t y, CUndoTransaction* transaction) {
  if (!m_data) return;
  if (handle.kind & 4) {
    // The pitch is set directly only when no step is open; inside an open step a refused operation
    // leaves it unchanged.
    if (!m_data->ChangeBasePitchEx(transaction, static_cast<uint32_t>(y)) && !(transaction && transaction->IsOpen()))
      m_data->SetBasePitchEx(static_cast<uint32_t>(y));
  }
  CLongChunkEnd* anchor = nullptr;
  if (handle.kind & 2) anchor = m_data->GetEndAnchor();
  else if (handle.kind & 1) anchor = m_data->GetStartAnchor();
  // The handle is shown off the anchor by its margin: dropped at 112 with margin 12, the anchor
  // goes to 100.
  if (anchor) anchor->DragTo(x - handle.margin, handle.row, transaction);
  // The anchor may have changed bars, so pieces as well as extents are brought up to date.
  m_data->RebuildChunks();
}
