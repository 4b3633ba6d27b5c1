/*
 * Keeps a tie between two notes and draws it. The link runs both ways: the tie holds its two notes
 * and each note points back at the tie, so SetNote and RemoveNote change both sides together. A
 * loaded tie starts with note ids only, which ResolveLink turns into pointers. With both notes
 * present, RebuildChunks makes the pieces, then the extents, then the curve's points. Each piece
 * later works out its line's curve from those points when drawn. Edits go through recorded steps
 * when the transaction keeps a history, else they take effect at once.
 */
#include "score/spanning/TieChunk.h"

#include <algorithm>
#include <cmath>

#include "score/model/ScoreModelSeams.h"
#include "score/model/StemChunk.h"
#include "render/ScorePainter.h"
#include "score/model/HitPool.h"
#include "score/spanning/SpanningEdits.h"
#include "score/tree/Staff.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr UINT kDeleteTieText = 44052;
constexpr int32_t kEndLift = 288;  // 1 1/8 staff steps off the note
// Bounds each walk along linked ties, so links that form a ring cannot loop forever.
constexpr int32_t kMaxChain = 4096;
}  // namespace

CTieChunkData::CTieChunkData(uint32_t id) : CArcChunkData(kTag, id) {}

CTieChunkData::~CTieChunkData() {
  // The tie forgets its notes before they are told, so anything that reaches back into it
  // meanwhile finds both ends empty. A note is unlinked only while it still points at this tie; a
  // link to another tie stays.
  CNoteChunk* end = m_endNote;
  CNoteChunk* start = m_startNote;
  m_startNote = m_endNote = nullptr;
  // A damaged file can name one note at both ends: both of its links are cleared.
  if (end && end->GetTie(0) == this) end->SetTie(nullptr, true);
  if (start && start->GetTie(1) == this) start->SetTie(nullptr, false);
  DeletePieces();
}

void CTieChunkData::ResetLinkIds() {
  CLongChunkData::ResetLinkIds();
  // Row 2 holds the start note's id, then the end note's; WriteBody saves 0 for a missing note.
  m_linkIds[2].assign(2, 0);
}

void CTieChunkData::SetNoteLinkId(bool start, uint32_t id) {
  if (m_linkIds.size() != 3 || m_linkIds[2].size() != 2) ResetLinkIds();
  m_linkIds[2][start ? 0 : 1] = id;
}

void CTieChunkData::ReadBody(RuzStreamReader& reader) {
  CArcChunkData::ReadBody(reader);
  // Rows 0 and 1 (staff, anchors) were just read: only row 2 is made for the notes.
  m_linkIds.resize(3);
  m_linkIds[2].assign(2, 0);
  // Same order as WriteBody: start id, end id, then the side as one byte. The ids wait in row 2
  // until ResolveLink meets the notes.
  const uint32_t startId = reader.ReadU32();
  const uint32_t endId = reader.ReadU32();
  m_linkIds[2] = {startId, endId};
  m_below = reader.ReadU8() != 0;
}

void CTieChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CArcChunkData::WriteBody(writer, selectionOnly);
  writer.WriteU32(m_startNote ? m_startNote->GetObjectId() : 0);
  writer.WriteU32(m_endNote ? m_endNote->GetObjectId() : 0);
  writer.WriteU8(m_below ? 1 : 0);
}

void CTieChunkData::ResolveLink(CScoreObject* object) {
  CLongChunkData::ResolveLink(object);
  if (!object || object->GetTag() != CNoteChunk::kTag || m_linkIds.size() < 3 || m_linkIds[2].size() < 2) return;
  auto* note = static_cast<CNoteChunk*>(object);
  const uint32_t id = object->GetObjectId();
  // Two separate tests, since a file may name one note for both ends. An end that is already
  // filled is kept.
  if (id == m_linkIds[2][0] && !m_startNote) SetNote(0, note);
  if (id == m_linkIds[2][1] && !m_endNote) SetNote(1, note);
}

bool CTieChunkData::DeleteIfEmpty(CScoreObjectList* removed) {
  // One missing end is enough: its id matched no note, or the note refused the tie.
  if (m_startNote && m_endNote) return false;
  DetachAndDelete(removed);
  return true;
}

bool CTieChunkData::GetSavedSelection() const {
  return m_startNote && m_endNote && m_startNote->GetSavedSelection() && m_endNote->GetSavedSelection();
}

bool CTieChunkData::SaveSelection() {
  // The tie counts as selected only with both notes. They are marked too, because
  // GetSavedSelection asks the notes as well as needing both ends.
  CScoreObject::SetSavedSelection(false);
  if (m_startNote && m_endNote && m_startNote->IsSelected() && m_endNote->IsSelected()) {
    m_startNote->SetSavedSelection(true);
    m_endNote->SetSavedSelection(true);
    CScoreObject::SetSavedSelection(true);
  }
  return GetSavedSelection();
}

bool CTieChunkData::IsHidden() const {
  return !m_startNote || !m_endNote || m_startNote->IsHidden() || m_endNote->IsHidden();
}

int32_t CTieChunkData::GetProperty(int32_t index) const {
  return index == kPropertyBelow ? (m_below ? 1 : 0) : CLongChunkData::GetProperty(index);
}

int32_t CTieChunkData::SetProperty(int32_t index, int32_t value) {
  if (index != kPropertyBelow) return CLongChunkData::SetProperty(index, value);
  // The same side again keeps the curve as it is (an undo step sets it back to itself after
  // restoring the curve's points).
  if (m_below == (value != 0)) return 0;
  m_below = value != 0;
  // The side sets both the sign of the height and the lift of the ends, so the whole shape is
  // redone. An incomplete tie just stores the side and gets its shape once it has both notes.
  if (IsComplete()) ComputeDefaultShape();
  return 0;
}

int32_t CTieChunkData::GetVoice() const { return m_startNote ? m_startNote->GetVoice() : -1; }

CLongChunk* CTieChunkData::CreatePiece(uint32_t id) { return new CTieChunk(id, this); }

CLongChunkData* CTieChunkData::PasteCopy(CStaff* target, CUndoTransaction* transaction, const CPasteAssociationsMap& map,
                                         int32_t) {
  if (!target || target->IsTablatureStaff()) return nullptr;
  const uint32_t id = spanning::NewId(transaction, target->GetIdCounter());
  CLongChunkData* copy = spanning::CreateMark(transaction, *target, kTag, id, 0);
  if (!copy) return nullptr;
  for (CNoteChunk* note : {m_startNote, m_endNote}) {
    if (!note) continue;
    if (CScoreObject* pasted = spanning::FindPasted(map, *note)) spanning::AssociateMember(transaction, *copy, *pasted);
  }
  copy->RebuildChunks();
  return copy;
}

bool CTieChunkData::MoveToEndsStaff(CUndoTransaction* transaction) {
  // True means the tie still stands, false that it was deleted. An incomplete tie stays where it
  // is.
  if (!m_startNote || !m_endNote) return true;
  IChunkMeasure* a = m_startNote->GetMeasure();
  IChunkMeasure* b = m_endNote->GetMeasure();
  CStaff* staff = a ? a->GetStaff() : nullptr;
  // A note outside a measure counts as having no staff. One such note against one on a staff
  // deletes the tie; two such notes compare equal and the tie stays.
  if (staff != (b ? b->GetStaff() : nullptr)) {
    DeleteUndoable(transaction, 0);
    return false;
  }
  if (staff && staff != GetStaff()) spanning::ChangeStaff(transaction, *this, *staff);
  return true;
}

// True says that an end was free. SetNote empties that end again if the note refuses the tie, so
// check IsComplete where both ends matter.
bool CTieChunkData::AddNote(CNoteChunk* note) {
  if (!note) return false;
  if (!m_startNote) {
    SetNote(0, note);
    return true;
  }
  if (m_endNote) return false;  // both ends taken: neither note loses its tie
  SetNote(1, note);
  return true;
}

// The two numberings run opposite ways: a start note holds the tie as its outgoing one, GetTie(1)
// and SetTie(..., false); an end note holds it as its incoming one, GetTie(0) and SetTie(...,
// true). The slot is filled before SetTie is called and emptied again on refusal.
void CTieChunkData::SetNote(int32_t index, CNoteChunk* note) {
  CNoteChunk*& slot = index == 0 ? m_startNote : m_endNote;
  if (slot == note) return;
  if (slot) RemoveNote(slot);
  slot = note;
  if (!note) return;
  if (!note->SetTie(this, index != 0)) slot = nullptr;  // would close a ring
}

// A note that is neither end is ignored, so callers may pass one that never joined.
void CTieChunkData::RemoveNote(CNoteChunk* note) {
  if (!note) return;
  if (note == m_startNote) {
    m_startNote = nullptr;
    if (note->GetTie(1) == this) note->SetTie(nullptr, false);
  } else if (note == m_endNote) {
    m_endNote = nullptr;
    if (note->GetTie(0) == this) note->SetTie(nullptr, true);
  }
}

bool CTieChunkData::HasSamePitch() const {
  return m_startNote && m_endNote && m_startNote->GetPitchWord() == m_endNote->GetPitchWord();
}

// The tie's own notes match in any direction. With ties A-B, B-C and C-D, asking B-C with -1 finds
// A, B and C but not D; with 1 it finds B, C and D.
bool CTieChunkData::ChainContainsNote(const CNoteChunk* note, int32_t direction) const {
  if (!note) return false;
  if (note == m_startNote || note == m_endNote) return true;
  if (direction <= 0) {
    const CNoteChunk* walk = m_startNote;
    for (int32_t guard = 0; walk && guard < kMaxChain; ++guard) {
      INoteLink* in = walk->GetTie(0);
      walk = in ? in->GetStartNote() : nullptr;
      if (walk == note) return true;
    }
  }
  if (direction >= 0) {
    const CNoteChunk* walk = m_endNote;
    for (int32_t guard = 0; walk && guard < kMaxChain; ++guard) {
      INoteLink* out = walk->GetTie(1);
      walk = out ? out->GetEndNote() : nullptr;
      if (walk == note) return true;
    }
  }
  return false;
}

// The first two bounds are exclusive, the last two inclusive. For unit 100, a length of 99 gives
// 48, 399 gives 128, 400 to 800 give 256, 801 to 1600 give 512 and longer ones 768.
int32_t CTieChunkData::HeightFor(int32_t unit, int32_t length, bool below) {
  int32_t h;
  if (length < unit) h = 48;
  else if (length < 4 * unit) h = 128;
  else if (length <= 8 * unit) h = 256;
  else if (length <= 16 * unit) h = 512;
  else h = 768;
  return below ? -h : h;
}

void CTieChunkData::RebuildChunks() {
  RebuildPiecesBetween(m_startNote, m_endNote);
  UpdateChunkExtents();
}

void CTieChunkData::UpdateChunkExtents() {
  // Head positions come from the stems, so without them the old extents and shape stay.
  if (m_pieces.empty() || !m_startNote || !m_endNote || !m_startNote->GetStem() || !m_endNote->GetStem()) return;
  SetPieceExtents(m_startNote->GetStem()->GetHeadX(), m_endNote->GetStem()->GetHeadX());
  // The shape comes last because it takes its length from point 3.
  UpdateTotalLength();
  ComputeDefaultShape();
}

void CTieChunkData::ComputeDefaultShape() {
  if (!m_startNote || !m_endNote) return;
  // Insets are in line units and move the ends inward. With unit 100, 0.2 is 20 and 1.2 is 120.
  // The same head side gives opposite values at the two ends.
  m_startInset = m_startNote->IsHeadOnLeft() ? 0.2 : 1.2;
  m_endInset = m_endNote->IsHeadOnLeft() ? 1.2 : 0.2;
  const int32_t length = GetPoint(3).x;
  IChunkMeasure* a = m_startNote->GetMeasure();
  IChunkMeasure* b = m_endNote->GetMeasure();
  const int32_t unit = ((a ? a->GetBarLineDistance() : 0) + (b ? b->GetBarLineDistance() : 0)) / 2;
  const int32_t h = HeightForLength(unit, length);
  // Points 1 and 2 are offsets from points 0 and 3, not positions; AddHitRects and ComputeTieCurve
  // add them on accordingly.
  SetPointRaw(1, length / 3, h);
  SetPointRaw(2, length / 3, h);
  const int32_t lift = m_below ? -kEndLift : kEndLift;
  // A pitch step is 256 units of y. Pitch word 4 gives 1024, so the end lies at 1312 for a tie
  // above and 736 for one below.
  SetPointRaw(0, GetPoint(0).x, static_cast<int32_t>(m_startNote->GetPitchWord() * 256u) + lift);
  SetPointRaw(3, GetPoint(3).x, static_cast<int32_t>(m_endNote->GetPitchWord() * 256u) + lift);
}

TieCurve ComputeTieCurve(const CTieChunkData& tie, int32_t frameLeft, int32_t frameRight, int32_t before,
                         int32_t after, int32_t unit, bool cutStart, bool cutEnd) {
  TieCurve c;
  // The curve spans the tie's whole width on this line, not just the frame. With frame 300 to 500,
  // before 200, after 100, unit 100 and insets 0.2 and 1.2, the length is 500, the ends are 120
  // and 480, and the inner points 286 and 314.
  const int32_t length = frameRight - frameLeft + before + after;
  const int32_t third = length / 3;
  const int32_t h = tie.HeightForLength(unit, length);
  int32_t startX = frameLeft - before;
  if (!cutStart) startX += static_cast<int32_t>(std::trunc(unit * tie.GetStartInset()));
  int32_t endX = frameRight + after;
  if (!cutEnd) endX -= static_cast<int32_t>(std::trunc(unit * tie.GetEndInset()));
  const int32_t y0 = tie.GetPoint(0).y;
  const int32_t y3 = tie.GetPoint(3).y;
  c.x[0] = startX;
  c.y[0] = y0;
  c.x[1] = startX + third;
  c.y[1] = y0 + h;
  c.x[2] = endX - third;
  c.y[2] = y3 + h;
  c.x[3] = endX;
  c.y[3] = y3;
  // The thirds ignore the insets, so on a short tie the inner points can cross. Frame 0 to 150
  // with unit 100 and the same insets gives 70 and -20; both become 25.
  if (c.x[1] > c.x[2]) c.x[1] = c.x[2] = (c.x[1] + c.x[2]) / 2;
  return c;
}

bool CTieChunkData::DeleteUndoable(CUndoTransaction* transaction, int32_t flag) {
  // Recorded whenever the transaction keeps a history: the step is its own when none is open.
  if (transaction && transaction->GetHistory()) {
    ILongChunkOperationFactory* f = GetLongChunkOperationFactory();
    if (!f) return false;
    transaction->Begin(kDeleteTieText);
    // Sets the side to its present value: nothing changes now, but the step holds the side for
    // undo.
    ChangeProperty(transaction, kPropertyBelow, GetProperty(kPropertyBelow));
    ChangeVisibility(transaction, false);
    CArcChunkData::DeleteUndoable(transaction, flag);
    // The end note leaves first. Undo runs the steps backwards and so joins the start note first,
    // the order in which AddNote fills the ends.
    for (CNoteChunk* note : {m_endNote, m_startNote})
      if (note) spanning::AddOperation(transaction, f->LongChunkDeassociate(*this, *note));
    const bool ok = spanning::AddOperation(transaction, f->LongChunkDel(*this));
    transaction->End();
    return ok;
  }
  // Without history: at once.
  RemoveNote(m_endNote);
  RemoveNote(m_startNote);
  DetachAndDelete(nullptr);
  return true;
}

bool CTieChunkData::JoinNoteUndoable(CUndoTransaction* transaction, CNoteChunk& note) {
  if (IsComplete()) return false;
  if (!spanning::AssociateMember(transaction, *this, note)) return false;
  // Pieces run between two notes, so they can be built only now that the second end may be filled.
  RebuildChunks();
  return true;
}

INoteLink* MakeNoteTie(CUndoTransaction* transaction, CNoteChunk& from, CNoteChunk& to, bool hidden, bool below) {
  IChunkMeasure* measure = from.GetMeasure();
  CStaff* staff = measure ? measure->GetStaff() : nullptr;
  // Not on a staff: nobody would own it.
  if (!staff) return nullptr;
  // A tie takes a real id (made outside an undo step too: id 0 would make the saved score
  // unreadable) and, with history, is recorded as made, joined and set.
  const uint32_t id = spanning::NewId(transaction, staff->GetIdCounter());
  auto* tie = dynamic_cast<CTieChunkData*>(spanning::CreateMark(transaction, *staff, CTieChunkData::kTag, id, 0));
  if (!tie) return nullptr;
  const bool recorded = spanning::RecordsUndo(transaction);
  spanning::AssociateMember(transaction, *tie, from);
  spanning::AssociateMember(transaction, *tie, to);
  // A note may refuse the tie, for instance when it would close a ring. A half-joined tie is taken
  // away again, through recorded steps if its making was recorded.
  if (!tie->IsComplete() || tie->GetStartNote() != &from || tie->GetEndNote() != &to) {
    if (recorded) {
      tie->DeleteUndoable(transaction, 0);
    } else {
      tie->RemoveNote(&to);
      tie->RemoveNote(&from);
      tie->DetachAndDelete(nullptr);
    }
    return nullptr;
  }
  if (recorded) {
    tie->ChangeProperty(transaction, CTieChunkData::kPropertyBelow, below ? 1 : 0);
    if (hidden) tie->ChangeVisibility(transaction, true);
  } else {
    tie->SetProperty(CTieChunkData::kPropertyBelow, below ? 1 : 0);
    tie->SetHidden(hidden);
  }
  // Comes last, so the pieces and shape are built with the final side.
  tie->RebuildChunks();
  return tie;
}

// ---- Pieces: hit rectangle and drawing -----------------------------------------------------------

void CTieChunk::AddHitRects(CHitPool& pool, int32_t left, int32_t, std::vector<int32_t>& list, int32_t extra) {
  const auto* tie = static_cast<const CTieChunkData*>(GetData());
  if (!tie) return;
  // A Bézier curve stays within the hull of its control points, so their highest and lowest y
  // bound it.
  const int32_t ys[4] = {tie->GetPoint(0).y, tie->GetPoint(0).y + tie->GetPoint(1).y, tie->GetPoint(3).y,
                         tie->GetPoint(3).y + tie->GetPoint(2).y};
  const int32_t index = pool.NewRect();
  CHitRect* rect = pool.Get(index);
  rect->Set(this, left + xStart, *std::max_element(ys, ys + 4), left + xEnd, *std::min_element(ys, ys + 4),
            left + xStart);
  rect->flags = extra;
  rect->extra[0] = rect->extra[1] = -1;
  list.push_back(index);
}

namespace {
// Width of the pieces on the piece's row, from the piece outward in one direction.
int32_t SameRowWidth(const CLongChunk* piece, bool before) {
  const CLongChunkData* data = piece->GetData();
  const CHitRect* own = piece->GetFirstHitRect();
  if (!data || !own) return 0;
  const auto& pieces = data->GetPieces();
  const auto at = std::find(pieces.begin(), pieces.end(), piece);
  if (at == pieces.end()) return 0;
  int64_t sum = 0;
  auto add = [&](const CLongChunk* other) {
    const CHitRect* rect = other->GetFirstHitRect();
    if (!rect || rect->row != own->row) return false;
    sum += rect->right - rect->left;
    return true;
  };
  if (before) {
    // The reverse iterator made from the piece's position starts at the piece before it.
    for (auto it = std::make_reverse_iterator(at); it != pieces.rend(); ++it)
      if (!add(*it)) break;
  } else {
    for (auto it = at + 1; it != pieces.end(); ++it)
      if (!add(*it)) break;
  }
  return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}
}  // namespace

int32_t CTieChunk::LineLengthBefore() const { return SameRowWidth(this, true); }
int32_t CTieChunk::LineLengthAfter() const { return SameRowWidth(this, false); }

void CTieChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  const auto* tie = static_cast<const CTieChunkData*>(GetData());
  if (!rect || !tie || !tie->IsComplete()) return;
  // Measured at the first draw and kept in the rectangle, since the widths depend on the
  // neighbours' rectangles and rows.
  if (rect->extra[1] == -1) rect->extra[1] = LineLengthAfter();
  if (rect->extra[0] == -1) rect->extra[0] = LineLengthBefore();
  int32_t before = rect->extra[0];
  const int32_t after = rect->extra[1];
  const int32_t unit = rect->GetUnitSize() > 0 ? rect->GetUnitSize() : (GetMeasure() ? GetMeasure()->GetBarLineDistance() : 0);
  // A piece that opens its line starts its own curve after the bar's lead; one that closes
  // its line without being the tie's last ends at the line's end.
  bool cutStart = false;
  if (before == 0 && !IsFirstChunk()) {
    IChunkMeasure* bar = GetMeasure();
    // Only the local value changes; the rectangle keeps 0, so the next draw takes this branch
    // again. With bar distance 100 and lead 150, before is -100: the curve starts 100 further
    // right and is 100 shorter.
    before = bar ? bar->GetBarLineDistance() / 2 - bar->GetSystemLeadWidth() : 0;
    cutStart = true;
  }
  const bool cutEnd = after == 0 && !IsLastChunk();
  const TieCurve curve = ComputeTieCurve(*tie, rect->left, rect->right, before, after, unit, cutStart, cutEnd);
  painter.BeginObject(flags, tie->GetVoice(), 0);
  // The curve may reach beyond this piece, so the piece's own left and right go along with it.
  painter.DrawArc(curve.x, curve.y, rect->left, rect->right);
  painter.EndObject(1);
}
