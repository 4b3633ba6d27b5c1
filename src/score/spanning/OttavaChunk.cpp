/*
 * Runs the octave lines: their saved fields, the stems they cover, their deletion and the drawing
 * of their pieces. Mark and stems refer to each other, so the stem list is changed together with
 * the links held by the stems. A rebuild lays out the pieces from the anchors, gathers the stems
 * between those anchors for the mark's voice, and then sets the extents that drawing and hit
 * testing read.
 */
#include "score/spanning/OttavaChunk.h"

#include "render/ScorePainter.h"
#include "score/model/HitPool.h"

#include <algorithm>

#include "score/model/ScoreModelSeams.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr UINT kDeleteAltaText = 44073;
constexpr UINT kDeleteBassaText = 44075;
}  // namespace

CAll8ChunkData::CAll8ChunkData(uint32_t id, int32_t kind)
    : CLongChunkData(kTag, id), m_kind(kind), m_basePitch(DefaultPlacement(kind)) {}

CAll8ChunkData::~CAll8ChunkData() { ClearMembers(); }

void CAll8ChunkData::ReadBody(RuzStreamReader& reader) {
  CLongChunkData::ReadBody(reader);
  m_kind = reader.ReadU16();
  const int32_t voice = reader.ReadI8();
  // Voices run from 0 to 3, with -1 for all. Any other byte, such as the 127 that WriteBody stores
  // for an invalid voice, becomes kNoVoice and the mark covers no stems.
  m_voice = voice >= -1 && voice <= 3 ? voice : kNoVoice;
  m_basePitch = reader.ReadU32();
}

void CAll8ChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CLongChunkData::WriteBody(writer, selectionOnly);
  // Clamping comes before the narrowing cast, which would otherwise wrap: -1 is stored as 0, not
  // 65535.
  writer.WriteU16(static_cast<uint16_t>(std::clamp(m_kind, 0, 65535)));
  writer.WriteU8(static_cast<uint8_t>(m_voice >= -1 && m_voice <= 3 ? m_voice : 127));
  writer.WriteU32(m_basePitch);
}

CLongChunk* CAll8ChunkData::CreatePiece(uint32_t id) { return new CAll8Chunk(id, this); }

void CAll8ChunkData::RebuildChunks() {
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  RebuildPieces(start ? start->GetMeasure() : nullptr, end ? end->GetMeasure() : nullptr);
  CollectMembers();
  UpdateChunkExtents();
}

void CAll8ChunkData::RemoveStem(CStemChunk* stem) {
  m_members.erase(std::remove(m_members.begin(), m_members.end(), stem), m_members.end());
}

void CAll8ChunkData::ClearMembers() {
  std::vector<CStemChunk*> members;
  // The list is emptied before the stems are told, so a stem that answers by calling RemoveStem
  // cannot disturb this loop.
  members.swap(m_members);
  for (CStemChunk* stem : members) stem->RemoveOttava(this);
}

void CAll8ChunkData::CollectMembers() {
  // Old links go first, even if the checks below then stop the gathering; stems that are no longer
  // covered must not keep pointing here.
  ClearMembers();
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  if (!start || !end || !start->GetMeasure()) return;
  if (m_voice < -1 || m_voice > 3) return;
  m_members = spanning::StemsBetween(start, end, m_voice);
  for (CStemChunk* stem : m_members) stem->AddOttava(this);
}

void CAll8ChunkData::SetCoveredHighlighted(bool on) {
  for (CStemChunk* stem : m_members) {
    if (on) stem->Highlight();
    else stem->Unhighlight();
  }
}

bool CAll8ChunkData::DeleteUndoable(CUndoTransaction* transaction, int32_t flag) {
  if (spanning::RecordsUndo(transaction)) {
    if (!GetLongChunkOperationFactory()) return false;
    transaction->Begin(m_kind == kAlta ? kDeleteAltaText : kDeleteBassaText);
    // Voice, visibility and placement return to their defaults through changes of their own, ahead
    // of the deletion and inside the same step, so one undo covers them all.
    spanning::ChangeVoice(transaction, *this, -1);
    ChangeVisibility(transaction, false);
    ChangeBasePitchEx(transaction, 0x8801000);
    const bool ok = CLongChunkData::DeleteUndoable(transaction, flag);
    transaction->End();
    return ok;
  }
  ClearMembers();
  return CLongChunkData::DeleteUndoable(transaction, flag);
}

void CAll8ChunkData::CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) {
  // The tag check keeps out marks of other families; only the voice is taken over, not the
  // placement word.
  if (source.GetTag() == kTag) spanning::ChangeVoice(transaction, *this, source.GetVoice());
}

int32_t CAll8Chunk::GetToolId() const {
  return GetData() && GetData()->GetKind() == CAll8ChunkData::kAlta ? 16546 : 16547;
}

void CAll8Chunk::SetCoveredStemsHighlighted(bool on) {
  if (auto* data = static_cast<CAll8ChunkData*>(GetData())) data->SetCoveredHighlighted(on);
}

void CAll8Chunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  CLongChunkData* data = GetData();
  if (!rect || !data) return;
  const int32_t unit = rect->GetUnitSize();
  // The line's full reach, beyond this bar: with left at 100 and a length before of 40, lineX is
  // 60. A piece in a later bar thus knows where the whole line began.
  const int32_t lineX = rect->left - GetLengthBefore(unit);
  const int32_t endX = rect->right + GetLengthAfter(unit);
  painter.BeginObject(flags | (IsSelected() ? 1 : 0), data->GetVoice(), 0);
  painter.DrawOttavaLine(IsFirstChunk(), lineX, rect->left, rect->right, endX, data->GetKind() == CAll8ChunkData::kAlta,
                         static_cast<int32_t>(data->GetBasePitchEx()));
  painter.EndObject(1);
}

void CAll8Chunk::AddHitRects(CHitPool& pool, int32_t left, int32_t unit, std::vector<int32_t>& list, int32_t extra) {
  CLongChunkData* data = GetData();
  if (!data) return;
  const auto word = static_cast<int32_t>(data->GetBasePitchEx());
  // The last piece also answers to hits in its end margin: left 50, xEnd 200 and margin 12 give
  // 262, while an earlier piece stops at 250.
  const int32_t right = left + xEnd + (IsLastChunk() ? data->GetEndMargin(unit) : 0);
  const int32_t index = pool.NewRect();
  CHitRect* rect = pool.Get(index);
  rect->Set(this, left + xStart, word + 256, right, word - 256, left + xStart);
  rect->flags = extra;
  list.push_back(index);
}
