/*
 * Places score symbols at a horizontal position of one measure and turns user edits into undo
 * operations. A loaded chunk first knows its measure only by id; ResolveLink later binds the
 * pointer that positions, times and drawing coordinates are computed from. Edits go through the
 * operation factory when a step is open, while moving, hiding and deleting also have a direct path
 * without one. Attaching and detaching keep the measure's chunk list and the MIDI side in step
 * through the bridge. The second class adds a packed placement word, which travels as the y value
 * of its drag handle and comes back in DragEdit.
 */
#include "score/model/MeasureChunk.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "score/model/ChunkOperations.h"
#include "score/model/HitPool.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/VerticalEventChunk.h"

namespace {
constexpr uint32_t kMeasTag = ruz::MakeTag("meas");
constexpr uint32_t kVertTag = ruz::MakeTag("vert");
constexpr UINT kStepChangeVisibility = 44115;  // "Change chunk visibility"

// trunc((x - lead) / content x 32768) in double precision, kept inside the int32 range.
int32_t PositionOf(int32_t xInColumn, int32_t lead, int32_t content) {
  if (content <= 0) return 0;  // a bar without content width has no positions to choose
  // With lead 100 and content 400, x 200 gives 0.25 x 32768 = 8192, and x 99 gives -81: truncation
  // goes towards zero on both sides of the bar's start.
  const double p = std::trunc((double(xInColumn) - lead) / content * 32768.0);
  // Both limits are tested before the cast, because converting a double outside the int32 range is
  // undefined behaviour.
  if (p <= -2147483648.0) return INT32_MIN;
  if (p >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(p);
}
}  // namespace

// ---- CMeasureChunk -----------------------------------------------------------------------------

void CMeasureChunk::ResetLinkIds() {
  // Resizing keeps what rows 1 and 2 already hold; only row 0 is set back to its single zero id,
  // the slot ReadBody writes to.
  m_linkIds.resize(3);
  m_linkIds[0].assign(1, 0);
}

void CMeasureChunk::ReadBody(RuzStreamReader& reader) {
  CChunk::ReadBody(reader);  // ResetLinkIds
  // This is only the measure's id. The base read has just created the slot, and m_measure stays
  // unset until ResolveLink meets the object with this id.
  m_linkIds[0][0] = reader.ReadU32();
  m_position = reader.ReadI32();
}

// The order must match ReadBody. The id comes from the measure the chunk belongs to now, not from
// the link id it was loaded with, so a chunk moved since loading is saved under its new measure.
void CMeasureChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  writer.WriteU32(m_measure ? m_measure->GetMeasureId() : 0);
  writer.WriteI32(m_position);
}

// Objects of another tag or id are passed over. A match sets the pointer only; the chunk is not
// added to the measure's list here, which is AttachToMeasure's work.
void CMeasureChunk::ResolveLink(CScoreObject* object) {
  if (!object || object->GetTag() != kMeasTag) return;
  if (object->GetObjectId() != GetFirstLinkId()) return;
  if (auto* measure = dynamic_cast<IChunkMeasure*>(object)) m_measure = measure;
}

bool CMeasureChunk::HasSpanPieceTag() const {
  static constexpr uint32_t kPieces[] = {
      ruz::MakeTag("acc~"), ruz::MakeTag("cre~"), ruz::MakeTag("dyn~"), ruz::MakeTag("gli~"), ruz::MakeTag("oss~"),
      ruz::MakeTag("ped~"), ruz::MakeTag("slu~"), ruz::MakeTag("tre~"), ruz::MakeTag("tri~")};
  for (uint32_t tag : kPieces)
    if (GetTag() == tag) return true;
  return false;
}

bool CMeasureChunk::AttachToMeasure(IChunkMeasure* measure) {
  if (!measure || measure == m_measure) return false;
  m_measure = measure;
  measure->AddChunk(this);
  // The MIDI side is told last, when the chunk already has its measure and stands in the list. A
  // measure without a MIDI counterpart, or a program without a bridge, skips this.
  if (CMidiMeasure* midi = measure->GetMidiMeasure()) {
    if (IChunkMidiBridge* bridge = GetChunkMidiBridge()) bridge->AttachChunk(*this, *midi);
  }
  return true;
}

bool CMeasureChunk::DetachFromMeasure(IChunkMeasure* measure, bool deleteChunk, CScoreObjectList* removed) {
  if (!measure || measure != m_measure) return false;
  // The bridge comes first, while the chunk still exists and m_measure still points to the
  // measure; after RemoveChunk there may be no chunk left to pass.
  if (CMidiMeasure* midi = measure->GetMidiMeasure()) {
    if (IChunkMidiBridge* bridge = GetChunkMidiBridge()) bridge->DetachChunk(*this, *midi, deleteChunk);
  }
  m_measure = nullptr;
  // May delete this chunk: nothing of it is touched afterwards.
  measure->RemoveChunk(this, deleteChunk, removed);
  return true;
}

void CMeasureChunk::SetPositionUndoable(CUndoTransaction* transaction, int32_t position) {
  if (score_model::HasOpenStep(transaction)) {
    score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.MeasureChunkMove(*this, position); });
    return;
  }
  SetPositionRaw(position);
  // The direct path has to redo what depends on chunk order: the list is sorted first, then clef,
  // key and dynamics are applied again and the event times computed from the new order.
  if (m_measure) {
    m_measure->SortChunks();
    m_measure->ApplyClefAndKeyContext();
    m_measure->ApplyDynamicsContext();
    m_measure->ComputeVerticalTimes(0);
  }
}

void CMeasureChunk::ChangeMeasureUndoable(CUndoTransaction* transaction, IChunkMeasure* measure) {
  if (!measure || measure == m_measure) return;
  score_model::AddChunkOperation(transaction,
                                 [&](IChunkOperationFactory& f) { return f.MeasureChunkChangeMeasure(*this, *measure); });
}

void CMeasureChunk::MoveToMeasureUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, int32_t position) {
  ChangeMeasureUndoable(transaction, measure);
  SetPositionUndoable(transaction, position);
}

// Three tries, each using what the refusal before it may have written. This chunk at 1000 and the
// other at 2000: if this one refuses 2000 but offers 1500, both go to 1500 when the other accepts
// it; if not, both go to the other's offer when this chunk can take it. Both variables start as
// the chunks' own positions, so a refusal without a substitute proposes the place where that chunk
// already stands.
bool CMeasureChunk::AlignPositionUndoable(CUndoTransaction* transaction, CMeasureChunk& other) {
  int32_t first = m_position;
  int32_t second = other.m_position;
  if (CanSetPosition(other.m_position, &first)) {
    SetPositionUndoable(transaction, other.m_position);
    return true;
  }
  if (other.CanSetPosition(first, &second)) {
    SetPositionUndoable(transaction, first);
    other.SetPositionUndoable(transaction, first);
    return true;
  }
  if (CanSetPosition(second, nullptr)) {
    SetPositionUndoable(transaction, second);
    other.SetPositionUndoable(transaction, second);
    return true;
  }
  return false;
}

IPropertiesOwner* CMeasureChunk::GetProperties() const { return m_measure ? m_measure->GetProperties() : nullptr; }

// Starts from the whole bar and narrows each end to the nearest vertical event. Between events at
// position 8192, time 43008 and position 16384, time 86016, a chunk at 12288 gets 43008 + 4096 x
// 43008 / 8192 = 64512.
int32_t CMeasureChunk::GetTimeOffset() const {
  if (!m_measure) return 0;
  int64_t p0 = 0, t0 = 0;
  int64_t p1 = kBarEnd, t1 = m_measure->GetBarDuration();
  if (auto* before = dynamic_cast<CVerticalEventChunk*>(m_measure->FindPrevChunk(this, kVertTag))) {
    p0 = before->GetPosition();
    t0 = before->GetTime();
  }
  if (auto* after = dynamic_cast<CVerticalEventChunk*>(m_measure->FindNextChunk(this, kVertTag))) {
    p1 = after->GetPosition();
    t1 = after->GetTime();
  }
  // Neighbours at one position leave no span to interpolate over and would divide by zero.
  if (p1 - p0 <= 0) return 0;
  const int64_t position = m_position > 0 ? m_position : 0;
  // 32768 x 172032 does not fit 32 bits: the product is formed in 64.
  return static_cast<int32_t>(t0 + (position - p0) * (t1 - t0) / (p1 - p0));
}

int32_t CMeasureChunk::GetX() const {
  if (!m_measure) return 0;
  const double x = m_measure->GetSystemLeadWidth() + double(m_position) * m_measure->GetSystemContentWidth() / 32768.0;
  // A position far outside the bar (a damaged file can hold any) is held at kFarthestX.
  return static_cast<int32_t>(std::clamp(x, -double(kFarthestX), double(kFarthestX)));
}

CStaff* CMeasureChunk::GetStaff() const { return m_measure ? m_measure->GetStaff() : nullptr; }

uint64_t CMeasureChunk::GetOrderKey() const {
  const uint32_t column = m_measure ? static_cast<uint32_t>(m_measure->GetSystemIndex()) : 0;
  // The cast to uint32_t keeps a negative position from sign-extending into the column half.
  // Column 2 with position 16384 gives 0x200004000.
  return (uint64_t(column) << 32) | uint32_t(m_position);
}

void CMeasureChunk::SetHiddenUndoable(CUndoTransaction* transaction, bool hidden) {
  if (!transaction) {
    SetHidden(hidden);
    return;
  }
  transaction->Begin(kStepChangeVisibility);
  score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.HideChunk(*this, hidden); });
  transaction->End();
}

void CMeasureChunk::ChangeUncommonNameUndoable(CUndoTransaction* transaction, const std::string& text) {
  score_model::AddChunkOperation(transaction,
                                 [&](IChunkOperationFactory& f) { return f.MeasureChunkSetUncommonName(*this, text); });
}

int32_t CMeasureChunk::PositionFromX(int32_t x) const {
  if (!m_measure) return 0;
  return PositionOf(x, m_measure->GetSystemLeadWidth(), m_measure->GetSystemContentWidth());
}

void CMeasureChunk::DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) {
  if (dragState.kind == kDragHorizontal) {
    if (!m_measure) return;
    int32_t position = PositionFromX(x);
    if (position < 0) position = 0;
    if (position > kBarEnd) position = kBarEnd;
    // Preset with the current position, so a refusal that writes no substitute leaves the chunk
    // where it is.
    int32_t substitute = m_position;
    if (!CanSetPosition(position, &substitute)) position = substitute;
    SetPositionUndoable(transaction, position);
  } else if (dragState.kind == kDragMeasureParam) {
    IChunkMeasure* first = dragState.row ? dragState.row->GetFirstMeasure() : nullptr;
    if (first) first->SetParamUndoable(transaction, 3, y);
  }
}

bool CMeasureChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  if (score_model::HasOpenStep(transaction)) {
    // Visibility is recorded before the deletion, so undoing in reverse order brings the chunk
    // back first and its hidden flag after.
    SetHiddenUndoable(transaction, false);
    score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.MeasureChunkDel(*this); });
    return true;
  }
  if (m_measure) DetachFromMeasure(m_measure, true, nullptr);  // deletes this chunk
  return true;
}

// ---- CMeasureSimplePosChunk ---------------------------------------------------------------------

void CMeasureSimplePosChunk::ReadBody(RuzStreamReader& reader) {
  CMeasureChunk::ReadBody(reader);
  m_placement = reader.ReadU32();
  // Files up to version 581 have no such byte; reading it there would shift everything that
  // follows in the stream.
  if (reader.Version() > kLastVersionWithoutHidden) SetHidden(reader.ReadU8() != 0);
  // A placement without staff bits is given the own staff: 0xC00 becomes 0x8000C00.
  if ((m_placement & kStaffMask) == 0) m_placement |= kOwnStaff;
}

void CMeasureSimplePosChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CMeasureChunk::WriteBody(writer, selectionOnly);
  writer.WriteU32(m_placement);
  writer.WriteU8(IsHidden() ? 1 : 0);
}

void CMeasureSimplePosChunk::ChangePlacementUndoable(CUndoTransaction* transaction, uint32_t placement) {
  score_model::AddChunkOperation(transaction,
                                 [&](IChunkOperationFactory& f) { return f.MeasureChunkSimplePosPitch(*this, placement); });
}

void CMeasureSimplePosChunk::DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) {
  if (dragState.kind != kDragFree) return;
  // For this drag y is not a coordinate but the complete new placement word, as AddHandles stored
  // it in the handle.
  ChangePlacementUndoable(transaction, static_cast<uint32_t>(y));
  IChunkMeasure* measure = GetMeasure();
  if (!measure) return;
  int32_t position = PositionFromX(x);
  IChunkMeasure* first = dragState.row ? dragState.row->GetFirstMeasure() : nullptr;
  IChunkMeasure* last = dragState.row ? dragState.row->GetLastMeasure() : nullptr;
  // Dragging past the left edge goes one measure back at most, and not beyond the row's first
  // measure.
  if (position < 0 && measure != first) {
    if (IChunkMeasure* previous = measure->GetPrevInStaff()) {
      ChangeMeasureUndoable(transaction, previous);
      // The remainder of a negative number is negative in C++, hence the added bar: -8192 becomes
      // 24576 in the previous measure. The result lies below kBarEnd, so the test for the right
      // edge cannot fire as well.
      position = static_cast<int32_t>(((int64_t(position) % kBarEnd) + kBarEnd) % kBarEnd);
    } else {
      position = 0;
    }
  }
  if (position > kBarEnd && measure != last) {
    if (IChunkMeasure* next = measure->GetNextInStaff()) {
      ChangeMeasureUndoable(transaction, next);
      // Taking one off before the remainder and adding it after gives 1..32768 instead of
      // 0..32767: 40960 becomes 8192, while 65536 stays a bar end and does not jump to a bar
      // start.
      position = static_cast<int32_t>((int64_t(position) - 1) % kBarEnd + 1);
    } else {
      position = kBarEnd;
    }
  }
  score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.MeasureChunkMove(*this, position); });
}

void CMeasureSimplePosChunk::AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) {
  const int32_t index = pool.NewHandle();
  pool.Get(index)->Set(rect.value, static_cast<int32_t>(m_placement), 3, this, kDragFree);
  handleList.push_back(index);
}

bool CMeasureSimplePosChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  // Recording the unchanged placement puts its value into the step ahead of the deletion, so that
  // undo has it to restore.
  if (score_model::HasOpenStep(transaction)) ChangePlacementUndoable(transaction, m_placement);
  return CMeasureChunk::DeleteUndoable(transaction, extra);
}
