/*
 * Keeps a trill line between two anchors together with the stems it covers, and stores, changes,
 * deletes and draws it. RebuildChunks makes the pieces, then CollectMembers gathers the covered
 * stems and brings the MIDI group up to date, and the extents follow. Changes of value or
 * accidental end in setters that clamp to what the stored fields can hold and queue the bars. The
 * undoable calls go through operations where they can and fall back on the same setters.
 */
#include "score/spanning/TrillChunk.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "render/ScorePainter.h"
#include "score/model/HitPool.h"
#include "score/spanning/PieceRects.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/SpanningValueEdits.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr UINT kDeleteTrillText = 44077;
constexpr UINT kTrillPropertiesText = 44107;
constexpr UINT kChangeAccidentalText = 44078;
constexpr uint16_t kFirstVersionWithAccidental = 520;
constexpr uint16_t kFirstVersionWithVoice = 529;
}  // namespace

// The starting value is kept within 0..65535, the range of the 16-bit field that WriteBody stores.
CTrillChunkData::CTrillChunkData(uint32_t id)
    : CLongChunkData(kTag, id), m_members(*this), m_value(std::clamp(spanning::InternalSetting(1030, 8), 0, 65535)) {}

CTrillChunkData::~CTrillChunkData() {
  m_midi.Reset();
  ClearMembers();
}

void CTrillChunkData::ReadBody(RuzStreamReader& reader) {
  CLongChunkData::ReadBody(reader);
  // Fields that an older file lacks keep their defaults: version 525 gives the value and the
  // accidental, but neither voice nor base pitch.
  const uint16_t version = reader.Version();
  if (version >= kFirstVersionWithVoice) {
    const int32_t voice = reader.ReadI8();
    // The voices are 0 to 3, and -1 stands for all of them. Any other byte, such as the 127
    // written for a voice out of range, becomes kNoVoice.
    m_voice = voice >= -1 && voice <= 3 ? voice : kNoVoice;
  }
  m_value = reader.ReadU16();
  if (version >= kFirstVersionWithAccidental) m_accidental = reader.ReadU8();
  if (version >= kFirstVersionWithVoice) m_basePitch = reader.ReadU32();
}

void CTrillChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CLongChunkData::WriteBody(writer, selectionOnly);
  // The voice must fit one byte: -1 goes out as 255 and is read back as -1 through the signed
  // read, while kNoVoice goes out as 127.
  writer.WriteU8(static_cast<uint8_t>(m_voice >= -1 && m_voice <= 3 ? m_voice : 127));
  writer.WriteU16(static_cast<uint16_t>(std::clamp(m_value, 0, 65535)));
  writer.WriteU8(static_cast<uint8_t>(std::clamp(m_accidental, 0, 255)));
  writer.WriteU32(m_basePitch);
}

CLongChunk* CTrillChunkData::CreatePiece(uint32_t id) { return new CTrillChunk(id, this); }

void CTrillChunkData::RebuildChunks() {
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  RebuildPieces(start ? start->GetMeasure() : nullptr, end ? end->GetMeasure() : nullptr);
  CollectMembers();
  UpdateChunkExtents();
}

void CTrillChunkData::RemoveCoveredStem(CStemChunk* stem) {
  m_members.Remove(stem);
  m_midi.Update();
}

void CTrillChunkData::CollectMembers() {
  m_members.Collect(GetStartAnchor(), GetEndAnchor(), m_voice);
  // A trill that covers no stem has no bar to make a group for, but a group it already has is
  // still updated, so it can drop stems that are no longer covered.
  if (!m_members.Get().empty()) m_midi.Ensure(*this, m_members.Get().front()->GetMeasure());
  m_midi.Update();
}

void CTrillChunkData::SetTrillValue(int32_t value) {
  // The whole value is stored, though GetTrillValue uses its low 6 bits: 72 is kept as 72 and
  // plays as 8, and 64 plays nothing.
  m_value = std::clamp(value, 0, 65535);
  m_midi.QueueMeasures();
}

void CTrillChunkData::SetAccidental(int32_t accidental) {
  m_accidental = std::clamp(accidental, 0, 255);
  m_midi.QueueMeasures();
}

bool CTrillChunkData::ChangeTrillValue(CUndoTransaction* transaction, int32_t value) {
  return spanning::ChangeInStep(
      transaction, kTrillPropertiesText,
      [&](ISpanningValueOperationFactory& f) { return f.TrillChangeValue(*this, value); },
      [&] { SetTrillValue(value); });
}

bool CTrillChunkData::ChangeAccidental(CUndoTransaction* transaction, int32_t accidental) {
  return spanning::ChangeInStep(
      transaction, kChangeAccidentalText,
      [&](ISpanningValueOperationFactory& f) { return f.TrillChangeAccidental(*this, accidental); },
      [&] { SetAccidental(accidental); });
}

bool CTrillChunkData::DeleteUndoable(CUndoTransaction* transaction, int32_t flag) {
  if (!spanning::RecordsUndo(transaction)) {
    ClearMembers();
    return CLongChunkData::DeleteUndoable(transaction, flag);
  }
  ILongChunkOperationFactory* f = GetLongChunkOperationFactory();
  // This has to come before Begin, so that a failure leaves no step open.
  if (!f) return false;
  transaction->Begin(kDeleteTrillText);
  // Undoing the deletion makes a default trill; these give back its settings.
  ChangeAccidental(transaction, 0);
  spanning::ChangeVoice(transaction, *this, -1);
  ChangeVisibility(transaction, false);
  ChangeBasePitchEx(transaction, kDefaultPlacement);
  for (CLongChunkEnd* anchor : {GetStartAnchor(), GetEndAnchor()})
    if (anchor) spanning::AddOperation(transaction, f->LongChunkEndDel(*anchor));
  // The value is set to what it already is. That changes nothing now, but it records m_value for
  // the way back.
  if (ISpanningValueOperationFactory* values = GetSpanningValueOperationFactory())
    spanning::AddOperation(transaction, values->TrillChangeValue(*this, m_value));
  const bool ok = spanning::AddOperation(transaction, f->LongChunkDel(*this));
  transaction->End();
  return ok;
}

void CTrillChunkData::CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) {
  const auto* trill = dynamic_cast<const CTrillChunkData*>(&source);
  if (!trill) return;
  spanning::ChangeVoice(transaction, *this, trill->GetVoice());
  ISpanningValueOperationFactory* values = GetSpanningValueOperationFactory();
  // The value is set directly if there is no factory, no transaction or no open step, or if the
  // operation is not accepted.
  if (!values || !transaction || !transaction->IsOpen() ||
      !spanning::AddOperation(transaction, values->TrillChangeValue(*this, trill->m_value)))
    SetTrillValue(trill->m_value);
}

void CTrillChunkData::AlignAfterRecognition() {
  CLongChunkEnd* start = GetStartAnchor();
  IChunkMeasure* bar = start ? start->GetMeasure() : nullptr;
  if (!bar) return;
  const int32_t at = start->GetPosition();
  CVerticalEventChunk* nearest = nullptr;
  int64_t best = INT64_MAX;
  for (CMeasureChunk* chunk = bar->FindNextChunk(nullptr, 0); chunk; chunk = bar->FindNextChunk(chunk, 0)) {
    auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
    if (!event) continue;
    const int64_t d = std::llabs(int64_t(event->GetPosition()) - at);
    // With two events equally far away, the one met first in the bar stays.
    if (d < best) {
      best = d;
      nearest = event;
    }
  }
  if (!nearest) return;
  const int32_t content = bar->GetSystemContentWidth();
  // The lead width is turned into a share of the content in 32768ths, to compare with positions: a
  // lead of 50 in a content of 1000 gives 1638. Without a content width the limit is 0, and only
  // an event exactly at the anchor counts.
  const int64_t lead = content > 0 ? int64_t(bar->GetSystemLeadWidth()) * 32768 / content : 0;
  if (best > lead) return;
  // Never before the bar's start.
  start->SetPositionRaw(std::max(0, nearest->GetPosition() - 1));
  // An end in the same bar closes in from the other side: for an event at 400 the start stands at
  // 399 and the end at 401. An end in another bar stays where it is.
  if (CLongChunkEnd* end = GetEndAnchor(); end && end->GetMeasure() == bar)
    end->SetPositionRaw(std::max(0, nearest->GetPosition() + 1));
  // The raw position changes leave the order of the chunks alone, so the bar is sorted afterwards.
  bar->SortChunks();
}

void CTrillChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  CTrillChunkData* trill = GetTrill();
  if (!rect || !trill) return;
  const int32_t unit = spanning::PieceUnit(*this, rect->GetUnitSize());
  painter.BeginObject(flags | (IsSelected() ? 1 : 0), trill->GetVoice(), 0);
  // The painter gets the ends of the whole line as well as those of this piece: with a piece from
  // 500 to 900, 300 before it and 200 after it, the line runs from 200 to 1100.
  painter.DrawTrillLine(IsFirstChunk(), rect->left - GetLengthBefore(unit), rect->left, rect->right,
                        rect->right + GetLengthAfter(unit), static_cast<int32_t>(trill->GetBasePitchEx()),
                        trill->GetAccidental());
  painter.EndObject(1);
}

void CTrillChunk::AddHitRects(CHitPool& pool, int32_t left, int32_t unit, std::vector<int32_t>& list, int32_t extra) {
  spanning::AddPieceHitRect(*this, pool, left, unit, list, extra, 256, 256);
}

bool CTrillChunk::MatchesToolFilter(uint32_t toolWord, int32_t command, uint32_t flags) const {
  const bool accidentalTool = command == 16416 || command == 16418 || command == 16420;
  if (flags & 1) return true;
  if ((toolWord & 0x10) && accidentalTool) return true;
  // 16440 is the trill's own tool id. With bit 0x40 set it matches, as do command 0 and the three
  // accidental tools.
  if ((toolWord & 0x40) && (command == 0 || command == 16440 || accidentalTool)) return true;
  if (toolWord & (0x100 | 0x400 | 0x100000)) return true;
  // Bit 0x10 alone is not enough for command 0: it needs 0x10000 as well.
  return (toolWord & 0x10) && (toolWord & 0x10000) && command == 0;
}
