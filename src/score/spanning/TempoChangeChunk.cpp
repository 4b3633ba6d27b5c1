/*
 * Implements tempo changes that run over a stretch of a staff: their begin and end percentages,
 * storage, undoable edits and drawing. The mark and the vertical events between its anchors point
 * at each other, and both sides of that link must be kept in step. RebuildChunks renews the
 * pieces, then the covered events, then the extents, and collecting the events also ties the MIDI
 * side to the first covered event's bar. Edits go through the operation factory when history is
 * kept and otherwise straight to the setters, which queue the affected measures.
 */
#include "score/spanning/TempoChangeChunk.h"

#include <algorithm>

#include "render/ScorePainter.h"
#include "score/model/HitPool.h"
#include "score/spanning/PieceRects.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/SpanningValueEdits.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr UINT kTempoPropertiesText = 44108;
constexpr UINT kDeleteAccelerandoText = 44059;
constexpr UINT kDeleteDecelerandoText = 44061;
constexpr uint16_t kFirstVersionWithName = 577;
}  // namespace

// ---- CTempoChunkData ------------------------------------------------------------------------------

CTempoChunkData::CTempoChunkData(uint32_t tag, uint32_t id) : CLongChunkData(tag, id) {}

// The covered events hold pointers to this mark, so they must drop them before it goes away.
CTempoChunkData::~CTempoChunkData() {
  m_midi.Reset();
  ClearCovered();
}

// Keeps a percentage between 1 and 65535, so 0 becomes 1 and 70000 becomes 65535. The upper bound
// lets WriteBody store it in 16 bits without loss.
int32_t CTempoChunkData::ClampPercent(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, 1, 65535)); }

void CTempoChunkData::ReadBody(RuzStreamReader& reader) {
  CLongChunkData::ReadBody(reader);
  m_basePitch = reader.ReadU32();
}

void CTempoChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CLongChunkData::WriteBody(writer, selectionOnly);
  writer.WriteU32(m_basePitch);
}

// Drops this mark's side of the link alone. The event's own pointer to the mark is not touched
// here, so the caller has to deal with that side.
void CTempoChunkData::RemoveCoveredEvent(CVerticalEventChunk* event) {
  m_covered.erase(std::remove(m_covered.begin(), m_covered.end(), event), m_covered.end());
  m_midi.Update();
}

// Moves the anchors along when the first or last covered event goes to `position`: start one
// before it, end one after. With a single covered event, an anchor already on the right side
// stays: for position 500 a start at 480 is left alone, while one at 510 goes to 499. With two or
// more events the anchor is set next to the event in either case. Anchors in another bar are not
// moved.
void CTempoChunkData::PullAnchorsUndoable(CUndoTransaction* transaction, const CVerticalEventChunk* event,
                                          int32_t position) {
  if (!event || m_covered.empty()) return;
  IChunkMeasure* measure = event->GetMeasure();
  const bool mayStay = m_covered.size() < 2;
  if (m_covered.front() == event) {
    CLongChunkEnd* anchor = GetStartAnchor();
    if (anchor && anchor->GetMeasure() == measure && !(mayStay && anchor->GetPosition() <= position - 1))
      anchor->SetPositionUndoable(transaction, position - 1);
  }
  if (m_covered.back() == event) {
    CLongChunkEnd* anchor = GetEndAnchor();
    if (anchor && anchor->GetMeasure() == measure && !(mayStay && anchor->GetPosition() >= position + 1))
      anchor->SetPositionUndoable(transaction, position + 1);
  }
}

void CTempoChunkData::ClearCovered() {
  std::vector<CVerticalEventChunk*> covered;
  // The list is emptied before the events are told, so an event that calls back into
  // RemoveCoveredEvent cannot disturb this loop.
  covered.swap(m_covered);
  for (CVerticalEventChunk* event : covered) event->RemoveCoveringTempoMark(this);
}

// Walks the staff from the start anchor to the end anchor and links each vertical event on the
// way. Old links are cleared first, so calling it again does not double them. Without a start
// anchor in a bar nothing is covered; if the end anchor is never met, the walk goes on to the
// staff's last bar.
void CTempoChunkData::CollectCoveredEvents() {
  ClearCovered();
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  if (start && start->GetMeasure()) {
    const CMeasureChunk* after = start;
    // The first bar is searched from the start anchor on. `after` is null for later bars, so those
    // are searched from their beginning.
    for (IChunkMeasure* bar = start->GetMeasure(); bar; bar = bar->GetNextInStaff(), after = nullptr) {
      bool reachedEnd = false;
      for (CMeasureChunk* chunk = bar->FindNextChunk(after, 0); chunk; chunk = bar->FindNextChunk(chunk, 0)) {
        if (chunk == end) {
          reachedEnd = true;
          break;
        }
        if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
            event && std::find(m_covered.begin(), m_covered.end(), event) == m_covered.end()) {
          m_covered.push_back(event);
          event->AddCoveringTempoMark(this);
        }
      }
      if (reachedEnd) break;
    }
  }
  // The MIDI side needs a bar to belong to, so it is ensured when something is covered. The update
  // below runs for an empty list too, so that a mark that lost its events is refreshed as well.
  if (!m_covered.empty()) m_midi.Ensure(*this, m_covered.front()->GetMeasure());
  m_midi.Update();
}

void CTempoChunkData::SetCoveredHighlighted(bool on) {
  for (CVerticalEventChunk* event : m_covered) {
    if (on) event->Highlight();
    else event->Unhighlight();
  }
}

void CTempoChunkData::SetBeginValue(int32_t value) {
  m_begin = ClampPercent(value);
  m_midi.QueueMeasures();
}

void CTempoChunkData::SetEndValue(int32_t value) {
  m_end = ClampPercent(value);
  m_midi.QueueMeasures();
}

// ---- CAccelerandoChunkData ------------------------------------------------------------------------

CAccelerandoChunkData::CAccelerandoChunkData(uint32_t id, int32_t kind) : CTempoChunkData(kTag, id), m_kind(kind) {
  using spanning::InternalSetting;
  m_basePitch = kDefaultPlacement;
  switch (kind) {
    case kAccelerando:
      m_begin = InternalSetting(1047, 100);
      m_end = InternalSetting(1048, 150);
      break;
    case kDecel:
      m_begin = InternalSetting(1049, 100);
      m_end = InternalSetting(1050, 35);
      break;
    case kRitenuto:
      m_begin = InternalSetting(1051, 100);
      m_end = InternalSetting(1052, 50);
      break;
    default:
      // An unknown kind becomes an accelerando from 100 to 150, without consulting the settings.
      m_kind = kAccelerando;
      m_begin = 100;
      m_end = 150;
      break;
  }
  // The settings may hold numbers outside the range, so they are clamped like any other value: -20
  // becomes 1.
  m_begin = ClampPercent(m_begin);
  m_end = ClampPercent(m_end);
}

void CAccelerandoChunkData::ReadBody(RuzStreamReader& reader) {
  CTempoChunkData::ReadBody(reader);
  m_kind = reader.ReadU16();
  m_begin = ClampPercent(reader.ReadU16());
  m_end = ClampPercent(reader.ReadU16());
  // Streams before version 577 hold no name here, and reading one would eat into the data that
  // follows.
  m_name = reader.Version() >= kFirstVersionWithName ? reader.ReadStdString() : std::string();
}

void CAccelerandoChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CTempoChunkData::WriteBody(writer, selectionOnly);
  writer.WriteU16(static_cast<uint16_t>(std::clamp(m_kind, 0, 65535)));
  writer.WriteU16(static_cast<uint16_t>(ClampPercent(m_begin)));
  writer.WriteU16(static_cast<uint16_t>(ClampPercent(m_end)));
  writer.WriteStdString(m_name);
}

// The order matters: extents are worked out last, on the new pieces and covered events. A missing
// anchor passes a null bar to RebuildPieces.
void CAccelerandoChunkData::RebuildChunks() {
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  RebuildPieces(start ? start->GetMeasure() : nullptr, end ? end->GetMeasure() : nullptr);
  CollectCoveredEvents();
  UpdateChunkExtents();
}

CLongChunk* CAccelerandoChunkData::CreatePiece(uint32_t id) { return new CAccelerandoChunk(id, this); }

// Both percentages change in one step, so one undo takes back the pair. The direct path clamps
// them through the setters.
bool CAccelerandoChunkData::ChangeBeginEndValues(CUndoTransaction* transaction, int32_t begin, int32_t end) {
  return spanning::ChangeInStep(
      transaction, kTempoPropertiesText,
      [&](ISpanningValueOperationFactory& f) { return f.AccelBeginEndValues(*this, begin, end); },
      [&] {
        SetBeginValue(begin);
        SetEndValue(end);
      });
}

bool CAccelerandoChunkData::DeleteUndoable(CUndoTransaction* transaction, int32_t flag) {
  // Without history the events are released at once, before the base class removes the mark.
  if (!spanning::RecordsUndo(transaction)) {
    ClearCovered();
    return CLongChunkData::DeleteUndoable(transaction, flag);
  }
  if (!GetLongChunkOperationFactory()) return false;
  // A ritenuto shares the decelerando's step name. All the changes up to End form one step, and
  // the answer is that of the deletion itself; the results of the setting changes are not checked.
  transaction->Begin(m_kind == kAccelerando ? kDeleteAccelerandoText : kDeleteDecelerandoText);
  // Undoing the deletion makes a default mark of the kind; these give back its settings.
  if (ISpanningValueOperationFactory* values = GetSpanningValueOperationFactory())
    spanning::AddOperation(transaction, values->AccelBeginEndValues(*this, m_begin, m_end));
  ChangeBasePitchEx(transaction, m_basePitch);
  ChangeVisibility(transaction, false);
  spanning::ChangeUncommonName(transaction, *this, std::string());
  const bool ok = CLongChunkData::DeleteUndoable(transaction, flag);
  transaction->End();
  return ok;
}

// A source of another class changes nothing, and the kind is not copied. The word is recorded when
// the caller's transaction is already open, whereas the values open a step themselves.
void CAccelerandoChunkData::CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) {
  const auto* tempo = dynamic_cast<const CAccelerandoChunkData*>(&source);
  if (!tempo) return;
  ChangeBasePitchEx(transaction, tempo->GetBasePitchEx());
  spanning::ChangeUncommonName(transaction, *this, tempo->GetUncommonName());
  ChangeBeginEndValues(transaction, tempo->GetBeginValue(), tempo->GetEndValue());
}

// ---- CAccelerandoChunk ----------------------------------------------------------------------------

int32_t CAccelerandoChunk::GetToolId() const {
  const int32_t kind = GetData() ? GetData()->GetKind() : 0;
  if (kind == CAccelerandoChunkData::kDecel) return 16552;
  if (kind == CAccelerandoChunkData::kRitenuto) return 16526;
  return 16527;
}

// Bit 1 of `flags` accepts the piece outright. Otherwise the tool bits decide: 0x40 needs command
// 0 or one of the three tempo tools, 0x100 or 0x100000 suffices alone, and 0x10 counts only
// together with 0x10000 and command 0.
bool CAccelerandoChunk::MatchesToolFilter(uint32_t toolWord, int32_t command, uint32_t flags) const {
  if (flags & 1) return true;
  if ((toolWord & 0x40) && (command == 0 || command == 16526 || command == 16527 || command == 16552)) return true;
  if (toolWord & (0x100 | 0x100000)) return true;
  return (toolWord & 0x10) && (toolWord & 0x10000) && command == 0;
}

void CAccelerandoChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  CLongChunkData* data = GetData();
  if (!rect || !data) return;
  const int32_t unit = spanning::PieceUnit(*this, rect->GetUnitSize());
  flags |= IsSelected() ? 1 : 0;
  // The line may reach beyond the hit rectangle on both sides: for a rectangle from 100 to 300
  // with lengths of 20 before and 30 after, it runs from 80 to 330.
  const int32_t lineX = rect->left - GetLengthBefore(unit);
  const int32_t endX = rect->right + GetLengthAfter(unit);
  const auto word = static_cast<int32_t>(data->GetBasePitchEx());
  const bool continued = (flags & (0x1000 | 0x2000)) != 0;
  painter.BeginObject(flags, -1, 0);
  if (data->HasUncommonName())
    painter.DrawAccelerandoUncommonText(rect->left, word, data->GetUncommonName(), flags, continued, lineX, rect->left, rect->right, endX);
  else
    painter.DrawAccelerandoText(rect->left, word, data->GetKind(), flags, continued, lineX, rect->left, rect->right, endX);
  painter.EndObject(1);
}

void CAccelerandoChunk::AddHitRects(CHitPool& pool, int32_t left, int32_t unit, std::vector<int32_t>& list,
                                    int32_t extra) {
  spanning::AddPieceHitRect(*this, pool, left, unit, list, extra, 512, 256);
}
