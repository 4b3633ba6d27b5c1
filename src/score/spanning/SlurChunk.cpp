/*
 * Keeps a slur's four curve points, its two-way link with the stems it covers, and the drawing and
 * dragging of its pieces. Points 0 and 3 hold the end heights as placement words; points 1 and 2
 * are offsets from those ends, with point 2's x counted leftwards. Drawing and handles both get
 * their coordinates from ComputeCurve, and a drag writes back to the points or moves an anchor.
 * Each drag then ends in RebuildChunks, which needs the anchors in their final bars, because
 * pieces and covered stems are both found from them.
 */
#include "score/spanning/SlurChunk.h"

#include <algorithm>

#include "score/model/NoteChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/VerticalEventChunk.h"
#include "render/ScorePainter.h"
#include "score/model/HitPool.h"
#include "score/spanning/SpanningEdits.h"
#include "score/tree/Staff.h"
#include "undo/UndoTransaction.h"

namespace {
// An end word with none of these bits gets kOwnStaff when read. That bit lies inside the mask, so
// a word that was completed once is left alone the next time.
constexpr uint32_t kSelectorBits = 0x2F000000;
constexpr uint32_t kOwnStaff = 0x8000000;
}  // namespace

// The default end word already carries kOwnStaff. The inner points start 600 inwards from their
// ends and 375 above them.
CSlurChunkData::CSlurChunkData(uint32_t id) : CArcChunkData(kTag, id) {
  SetPointRaw(0, GetPoint(0).x, static_cast<int32_t>(kDefaultEndWord));
  SetPointRaw(3, GetPoint(3).x, static_cast<int32_t>(kDefaultEndWord));
  SetPointRaw(1, 600, 375);
  SetPointRaw(2, 600, 375);
}

// Stems were given this slur by AddCoveringSlur, so they must be told before it goes.
CSlurChunkData::~CSlurChunkData() {
  m_midiGroup.reset();
  ClearCoveredStems();
}

void CSlurChunkData::ReadBody(RuzStreamReader& reader) {
  CArcChunkData::ReadBody(reader);
  const int32_t voice = reader.ReadI8();
  // A voice outside -1 to 3 becomes 0x7FFFFFFF, for which CollectCoveredStems gathers nothing.
  // WriteBody stores such a voice as 127, which is out of range again here, so the state survives
  // saving and loading.
  m_voice = voice >= -1 && voice <= 3 ? voice : 0x7FFFFFFF;
  m_extend = reader.ReadU8();
  m_kept = reader.ReadU8() != 0 ? 1 : 0;
  for (int32_t index : {0, 3}) {
    auto word = static_cast<uint32_t>(GetPoint(index).y);
    // For example, 0x00800A00 is completed to 0x08800A00, while a word with another selector bit
    // stays as it was.
    if ((word & kSelectorBits) == 0) SetPointRaw(index, GetPoint(index).x, static_cast<int32_t>(word | kOwnStaff));
  }
}

void CSlurChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CArcChunkData::WriteBody(writer, selectionOnly);
  writer.WriteU8(static_cast<uint8_t>(m_voice >= -1 && m_voice <= 3 ? m_voice : 127));
  writer.WriteU8(m_extend);
  writer.WriteU8(m_kept);
}

CLongChunk* CSlurChunkData::CreatePiece(uint32_t id) { return new CSlurChunk(id, this); }

bool CSlurChunkData::DeleteUndoable(CUndoTransaction* transaction, int32_t flag) {
  constexpr UINT kDeleteLegatoText = 44055;
  if (!spanning::RecordsUndo(transaction)) return CLongChunkData::DeleteUndoable(transaction, flag);
  // The steps up to End form one undo entry. The slur itself goes last, because the operations
  // before it still refer to it.
  transaction->Begin(kDeleteLegatoText);
  spanning::ChangeVoice(transaction, *this, -1);
  ChangeVisibility(transaction, false);
  CArcChunkData::DeleteUndoable(transaction, flag);
  // This passes the value the slur already has, so the extension itself does not change here.
  ChangeExtendDuration(transaction, m_extend);
  const bool ok = CLongChunkData::DeleteUndoable(transaction, flag);
  transaction->End();
  return ok;
}

bool CSlurChunkData::ChangeExtendDuration(CUndoTransaction* transaction, uint8_t value) {
  if (spanning::RecordsUndo(transaction)) {
    ISpanningEditOperationFactory* f = GetSpanningEditOperationFactory();
    return f && spanning::AddOperation(transaction, f->SlurExtendDuration(*this, value));
  }
  SetExtendDuration(value);
  return true;
}

void CSlurChunkData::CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) {
  const auto* slur = dynamic_cast<const CSlurChunkData*>(&source);
  if (!slur) return;
  // Points go through ChangePoint, so that a transaction with history can record them. The voice
  // is not copied.
  for (int32_t i = 0; i < 4; ++i) ChangePoint(transaction, i, slur->GetPoint(i).x, slur->GetPoint(i).y);
  ChangeExtendDuration(transaction, slur->m_extend);
}

CLongChunkData* CSlurChunkData::PasteCopy(CStaff* target, CUndoTransaction* transaction, const CPasteAssociationsMap& map,
                                          int32_t offset) {
  if (!target || target->IsTablatureStaff()) return nullptr;
  IChunkMeasure* startBar = nullptr;
  IChunkMeasure* endBar = nullptr;
  int32_t startPos = 0;
  int32_t endPos = 0;
  // The checks up to the system order come before any object is made, so a refused paste leaves
  // nothing behind on the target staff.
  if (!FindPastedEnds(map, offset, startBar, startPos, endBar, endPos)) return nullptr;
  if (endBar->GetSystemIndex() < startBar->GetSystemIndex()) return nullptr;
  const uint32_t id = spanning::NewId(transaction, target->GetIdCounter());
  auto* copy = dynamic_cast<CSlurChunkData*>(spanning::CreateMark(transaction, *target, kTag, id, 0));
  if (!copy) return nullptr;
  FinishPaste(*copy, transaction, startBar, startPos, endBar, endPos);
  // The stems are found between the anchors, so FinishPaste has to place those first. The height
  // shift below then has a first covered stem to compare with.
  copy->CollectCoveredStems();
  // The copy's ends keep their distance to the first covered note.
  const CStemChunk* mine = m_stems.empty() ? nullptr : m_stems.front();
  const CStemChunk* theirs = copy->m_stems.empty() ? nullptr : copy->m_stems.front();
  if (mine && theirs && !mine->GetNotes().empty() && !theirs->GetNotes().empty()) {
    // These cleared bits are kSelectorBits shifted down by 8, matching the factor 256 between
    // pitch words and placement words. Without the mask, notes with different staff bits would add
    // a huge false distance. A pitch word 2 higher moves both ends up by 512; the 64-bit
    // arithmetic keeps a downward difference negative.
    constexpr uint32_t kWithoutStaffBits = 0xFFD0FFFFu;
    const int64_t d = (int64_t(theirs->GetNotes().front()->GetPitchWord() & kWithoutStaffBits) -
                       int64_t(mine->GetNotes().front()->GetPitchWord() & kWithoutStaffBits)) *
                      256;
    copy->ChangePoint(transaction, 0, copy->GetPoint(0).x, static_cast<int32_t>(GetPoint(0).y + d));
    copy->ChangePoint(transaction, 3, copy->GetPoint(3).x, static_cast<int32_t>(GetPoint(3).y + d));
  }
  return copy;
}

void CSlurChunkData::RebuildChunks() {
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  RebuildPieces(start ? start->GetMeasure() : nullptr, end ? end->GetMeasure() : nullptr);
  CollectCoveredStems();
  UpdateChunkExtents();
}

void CSlurChunkData::RemoveCoveredStem(CStemChunk* stem) {
  m_stems.erase(std::remove(m_stems.begin(), m_stems.end(), stem), m_stems.end());
}

void CSlurChunkData::ClearCoveredStems() {
  // The list is emptied before the stems are told, so a stem that answers by calling
  // RemoveCoveredStem cannot disturb this loop.
  std::vector<CStemChunk*> stems;
  stems.swap(m_stems);
  for (CStemChunk* stem : stems) stem->RemoveCoveringSlur(this);
}

void CSlurChunkData::CollectCoveredStems() {
  // The old links are dropped before the checks, so a slur with a missing anchor, no start bar or
  // an invalid voice ends up covering nothing.
  ClearCoveredStems();
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  if (!start || start == end || !start->GetMeasure()) return;
  if (m_voice < -1 || m_voice > 3) return;
  m_stems = spanning::StemsBetween(start, end, m_voice);
  for (CStemChunk* stem : m_stems) stem->AddCoveringSlur(this);
  // A slur over bars that have a MIDI form performs there.
  if (!m_midiGroup && !m_stems.empty())
    if (IChunkMeasure* bar = m_stems.front()->GetMeasure(); bar && bar->GetMidiMeasure())
      if (IChunkMidiBridge* bridge = GetChunkMidiBridge()) m_midiGroup.reset(bridge->CreateSpanningGroup(*this));
  UpdateMidiGroup();
}

// ---- Pieces: curve, drawing, hit rectangle and handles ----------------------------------------

namespace {
constexpr int32_t kSlurColour = 0x100;
constexpr int32_t kSelectedFlags = 0x0A;
// An inner point keeps at least a quarter step from its end's height.
int32_t InnerOffset(int32_t offset) {
  // Zero counts as downwards: 100 becomes 256, while 0 and -30 both become -256. Offsets of 256 or
  // more either way pass unchanged.
  if (offset > -256 && offset < 256) return offset > 0 ? 256 : -256;
  return offset;
}
}  // namespace

void CSlurChunk::ComputeCurve(int32_t xs[4], int32_t words[4], int32_t left, int32_t right, int32_t unit,
                              bool clamp) const {
  // Without a slur the arrays stay unwritten, so callers check for it before they use the result.
  const CSlurChunkData* slur = GetSlur();
  if (!slur) return;
  // The clamped form works out the end lengths from the unit; the other takes the stored
  // lengthBefore and lengthAfter.
  xs[0] = clamp ? left - GetLengthBefore(unit) : left - lengthBefore;
  xs[3] = clamp ? right + GetLengthAfter(unit) : right + lengthAfter;
  words[0] = slur->GetPoint(0).y;
  words[3] = slur->GetPoint(3).y;
  xs[1] = xs[0] + slur->GetPoint(1).x;
  words[1] = words[0] + slur->GetPoint(1).y;
  xs[2] = xs[3] - slur->GetPoint(2).x;
  words[2] = words[3] + slur->GetPoint(2).y;
  if (!clamp) return;
  // In a narrow piece the inner points can cross. With ends at 100 and 400 and both insets 600,
  // they land on 700 and -200, so both move to the middle, 250.
  if (xs[1] > xs[2]) xs[1] = xs[2] = static_cast<int32_t>((int64_t(xs[1]) + xs[2]) / 2);
  // The right end takes part in this first pass, so it can never lie left of the start. The second
  // pass then holds the inner points within the right end.
  for (int i : {1, 2, 3}) xs[i] = std::max(xs[i], xs[0]);
  for (int i : {0, 1, 2}) xs[i] = std::min(xs[i], xs[3]);
}

void CSlurChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  CSlurChunkData* slur = GetSlur();
  if (!rect || !slur) return;
  const int32_t unit = rect->GetUnitSize() > 0 ? rect->GetUnitSize() : (GetMeasure() ? GetMeasure()->GetBarLineDistance() : 0);
  int32_t xs[4], words[4];
  ComputeCurve(xs, words, rect->left, rect->right, unit, true);
  flags |= kSlurColour;
  if (IsSelected()) flags |= kSelectedFlags;
  painter.BeginObject(flags, slur->GetVoice(), 0);
  painter.DrawArc(xs, words, rect->left, rect->right);
  painter.EndObject(1);
}

void CSlurChunk::AddHitRects(CHitPool& pool, int32_t left, int32_t unit, std::vector<int32_t>& list, int32_t extra) {
  const CSlurChunkData* slur = GetSlur();
  if (!slur) return;
  // The slur's start margin is negative, so subtracting it moves the edge inwards: unit 32 gives
  // -18, and the rectangle starts 18 to the right of xStart. The end margin for the same unit is 9
  // and widens the last piece.
  int32_t xl = left + xStart - (IsFirstChunk() ? slur->GetStartMargin(unit) : 0);
  int32_t xr = left + xEnd + (IsLastChunk() ? slur->GetEndMargin(unit) : 0);
  // If the margins make the edges cross, the rectangle shrinks to zero width at the piece's start.
  if (xr < xl) xl = xr = left + xStart;
  // The height covers all four control points: ends at 1000 with inner offsets of 375 give 1000 to
  // 1375.
  const int32_t ys[4] = {slur->GetPoint(0).y, slur->GetPoint(0).y + slur->GetPoint(1).y, slur->GetPoint(3).y,
                         slur->GetPoint(3).y + slur->GetPoint(2).y};
  const int32_t low = *std::min_element(ys, ys + 4);
  const int32_t high = *std::max_element(ys, ys + 4);
  const int32_t index = pool.NewRect();
  CHitRect* rect = pool.Get(index);
  rect->Set(this, xl, high, xr, low, left + xStart);
  rect->flags = extra;
  list.push_back(index);
}

void CSlurChunk::AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) {
  const CSlurChunkData* slur = GetSlur();
  if (!slur) return;
  const int32_t unit = rect.GetUnitSize();
  int32_t xs[4], words[4];
  // Unclamped, so the handles sit where the stored points put them, and DragEdit can take
  // differences from handle.x.
  ComputeCurve(xs, words, rect.left, rect.right, unit, false);
  auto add = [&](int32_t kind, int32_t margin) {
    const int32_t index = pool.NewHandle();
    CEditHandle* handle = pool.Get(index);
    handle->Set(xs[kind], words[kind], 3, this, kind);
    handle->margin = margin;
    handle->flags = kHandleFlags;
    handleList.push_back(index);
    return index;
  };
  // A slur of one piece gets all four handles, and a piece in the middle gets none. The handles
  // are fetched again by index once both exist, so linking does not rely on a pointer taken before
  // the second was added.
  if (IsFirstChunk()) {
    const int32_t a = add(0, GetStartMargin(unit));
    const int32_t b = add(1, GetStartMargin(unit));
    pool.Get(a)->SetNext(*pool.Get(b));
  }
  if (IsLastChunk()) {
    const int32_t a = add(2, GetEndMargin(unit));
    const int32_t b = add(3, GetEndMargin(unit));
    pool.Get(a)->SetNext(*pool.Get(b));
  }
}

void CSlurChunk::DragEdit(CEditHandle& handle, int32_t x, int32_t y, CUndoTransaction* transaction) {
  CSlurChunkData* slur = GetSlur();
  if (!slur) return;
  switch (handle.kind) {
    case 0:
      slur->ChangePoint(transaction, 0, slur->GetPoint(0).x, y);
      // The end's x belongs to the anchor, so the point only takes the new height. The margin
      // stored with the handle is added back to reach the anchor's place; the right end subtracts
      // its own.
      if (CLongChunkEnd* anchor = slur->GetStartAnchor()) anchor->DragTo(x + handle.margin, handle.row, transaction);
      break;
    case 1: {
      const int32_t px = std::max(0, slur->GetPoint(1).x + (x - handle.x));
      slur->ChangePoint(transaction, 1, px, InnerOffset(y - slur->GetPoint(0).y));
      break;
    }
    case 2: {
      // The sign is reversed against point 1 because this inset grows leftwards: dragging from 500
      // to 480 adds 20. Zero is the floor, so a drag cannot store a point beyond its end.
      const int32_t px = std::max(0, slur->GetPoint(2).x + (handle.x - x));
      slur->ChangePoint(transaction, 2, px, InnerOffset(y - slur->GetPoint(3).y));
      break;
    }
    case 3:
      slur->ChangePoint(transaction, 3, slur->GetPoint(3).x, y);
      if (CLongChunkEnd* anchor = slur->GetEndAnchor()) anchor->DragTo(x - handle.margin, handle.row, transaction);
      break;
    default:
      return;
  }
  slur->RebuildChunks();
}
