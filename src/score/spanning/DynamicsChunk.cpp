/*
 * Stores, performs, draws and edits crescendo and decrescendo marks stretched between two anchors.
 * The mark object holds the settings, and its pieces read them through their data pointer to draw,
 * to be hit and, for hairpins, to offer drag handles. RebuildChunks ties it together: it makes the
 * pieces from the anchors' measures, then gathers the covered stems and updates the performing
 * group. Edits are recorded in an undo transaction where one is recording and otherwise set
 * directly. ReadBody and WriteBody build on the base class field by field, so their orders must
 * stay matched.
 */
#include "score/spanning/DynamicsChunk.h"

#include <algorithm>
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
constexpr UINT kDynamicsPropertiesText = 44104;
constexpr UINT kDeleteCrescendoText = 44063;
constexpr UINT kDeleteDecrescendoText = 44065;
constexpr uint32_t kHairpinTag = ruz::MakeTag("dyn-");
constexpr uint32_t kWordTag = ruz::MakeTag("cre-");
constexpr uint16_t kFirstVersionWithVoice = 524;
constexpr uint16_t kFirstVersionWithName = 577;

int32_t ClampVelocity(int32_t v) { return std::clamp(v, 0, 127); }

// Default velocities by tag and kind (internal settings).
void DefaultVelocities(uint32_t tag, int32_t kind, int32_t& begin, int32_t& end) {
  using spanning::InternalSetting;
  // One soft and loud pair serves both hairpin kinds, swapped for kind 2, while the word has a
  // separate pair for each kind.
  if (tag == kHairpinTag) {
    const int32_t soft = InternalSetting(1025, 40);
    const int32_t loud = InternalSetting(1026, 110);
    begin = kind == 2 ? loud : soft;
    end = kind == 2 ? soft : loud;
  } else if (kind == 2) {
    begin = InternalSetting(1024, 90);
    end = InternalSetting(1023, 40);
  } else {
    begin = InternalSetting(1028, 40);
    end = InternalSetting(1029, 110);
  }
}

// The voice is a signed byte, so -1 is stored as 255 and comes back as -1. WriteBody stores 127
// for a voice out of range, which turns into 0x7FFFFFFF here; Collect rejects that value, so such
// a mark covers no stems.
int32_t ReadVoice(RuzStreamReader& reader) {
  const int32_t voice = reader.ReadI8();
  return voice >= -1 && voice <= 3 ? voice : 0x7FFFFFFF;
}
}  // namespace

// ---- CDynamicsChunkData -------------------------------------------------------------------------

CDynamicsChunkData::CDynamicsChunkData(uint32_t tag, uint32_t id, int32_t kind)
    : CLongChunkData(tag, id), m_kind(kind), m_stems(*this) {
  if ((tag != kHairpinTag && tag != kWordTag) || (kind != kCrescendo && kind != kDecrescendo)) {
    m_kind = kCrescendo;
    m_begin = 40;
    m_end = 110;
    return;
  }
  DefaultVelocities(tag, kind, m_begin, m_end);
  // The settings are not bound to the velocity range, so they are clamped like values from any
  // other source.
  m_begin = ClampVelocity(m_begin);
  m_end = ClampVelocity(m_end);
}

CDynamicsChunkData::~CDynamicsChunkData() {
  // The group goes while the stem list is still whole. The stems must then be released, because
  // each holds a pointer to this mark that would outlive it.
  m_midi.Reset();
  ClearCoveredStems();
}

void CDynamicsChunkData::ReadBody(RuzStreamReader& reader) {
  CLongChunkData::ReadBody(reader);
  // Streams before version 524 have no voice byte, and reading one would shift every later field.
  // Their marks apply to all voices.
  m_voice = reader.Version() >= kFirstVersionWithVoice ? ReadVoice(reader) : -1;
  const uint32_t kind = reader.ReadU32();
  // Any stored kind other than 2 loads as a crescendo, so m_kind holds 1 or 2 after reading.
  m_kind = kind == 2 ? kDecrescendo : kCrescendo;
  m_basePitch = reader.ReadU32();
  m_begin = ClampVelocity(reader.ReadU8());
  m_end = ClampVelocity(reader.ReadU8());
}

void CDynamicsChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CLongChunkData::WriteBody(writer, selectionOnly);
  writer.WriteU8(static_cast<uint8_t>(m_voice >= -1 && m_voice <= 3 ? m_voice : 127));
  writer.WriteU32(static_cast<uint32_t>(m_kind));
  writer.WriteU32(m_basePitch);
  writer.WriteU8(static_cast<uint8_t>(ClampVelocity(m_begin)));
  writer.WriteU8(static_cast<uint8_t>(ClampVelocity(m_end)));
}

void CDynamicsChunkData::RebuildChunks() {
  CLongChunkEnd* start = GetStartAnchor();
  CLongChunkEnd* end = GetEndAnchor();
  // A missing anchor passes a null measure here and leaves the stem list empty in the next step,
  // so a half-built mark can be rebuilt.
  RebuildPieces(start ? start->GetMeasure() : nullptr, end ? end->GetMeasure() : nullptr);
  CollectCoveredStems();
  UpdateChunkExtents();
}

void CDynamicsChunkData::RemoveCoveredStem(CStemChunk* stem) {
  // Only the list entry is dropped. The stem is not asked to forget the mark, since it is the one
  // reporting that it goes.
  m_stems.Remove(stem);
  m_midi.Update();
}

void CDynamicsChunkData::CollectCoveredStems() {
  m_stems.Collect(GetStartAnchor(), GetEndAnchor(), m_voice);
  // The first covered stem supplies the measure for the group, so a mark without stems does not
  // ask for one. The update below runs either way, so a group made earlier also hears of an
  // emptied list.
  if (!m_stems.Get().empty()) m_midi.Ensure(*this, m_stems.Get().front()->GetMeasure());
  m_midi.Update();
}

bool CDynamicsChunkData::IsFirstCoveredEvent(const CVerticalEventChunk* event) const {
  // Compares vertical events rather than stems, so any stem standing at the same event as the
  // first covered one gives a match.
  return !m_stems.Get().empty() && event && m_stems.Get().front()->GetVerticalEvent() == event;
}

bool CDynamicsChunkData::IsLastCoveredEvent(const CVerticalEventChunk* event) const {
  return !m_stems.Get().empty() && event && m_stems.Get().back()->GetVerticalEvent() == event;
}

void CDynamicsChunkData::SetBeginVelocity(int32_t velocity) {
  m_begin = ClampVelocity(velocity);
  m_midi.QueueMeasures();
}

void CDynamicsChunkData::SetEndVelocity(int32_t velocity) {
  m_end = ClampVelocity(velocity);
  m_midi.QueueMeasures();
}

// Unlike the two setters above, this queues no measures. CHairpinChunkData::CopyProperties falls
// back on it when the velocities can't be recorded.
void CDynamicsChunkData::SetVelocitiesRaw(int32_t begin, int32_t end) {
  m_begin = ClampVelocity(begin);
  m_end = ClampVelocity(end);
}

bool CDynamicsChunkData::ChangeVelocities(CUndoTransaction* transaction, int32_t begin, int32_t end) {
  // Passes both ways of making the change: an operation carrying the two new velocities, and a
  // direct set for when nothing is recorded.
  return spanning::ChangeInStep(
      transaction, kDynamicsPropertiesText,
      [&](ISpanningValueOperationFactory& f) { return f.DynamicsBeginEndVelocity(*this, begin, end); },
      [&] {
        SetBeginVelocity(begin);
        SetEndVelocity(end);
      });
}

// ---- CCrescendoChunkData ------------------------------------------------------------------------

void CCrescendoChunkData::ReadBody(RuzStreamReader& reader) {
  CDynamicsChunkData::ReadBody(reader);
  // The name comes after the shared fields, and streams before version 577 end without it, so
  // nothing may be read for it there.
  m_name = reader.Version() >= kFirstVersionWithName ? reader.ReadStdString() : std::string();
}

void CCrescendoChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CDynamicsChunkData::WriteBody(writer, selectionOnly);
  writer.WriteStdString(m_name);
}

CLongChunk* CCrescendoChunkData::CreatePiece(uint32_t id) { return new CCrescendoChunk(id, this); }

bool CCrescendoChunkData::DeleteUndoable(CUndoTransaction* transaction, int32_t flag) {
  // With no undo to record, the stems are released at once and the base class does the rest.
  if (!spanning::RecordsUndo(transaction)) {
    ClearCoveredStems();
    return CLongChunkData::DeleteUndoable(transaction, flag);
  }
  // Checked before Begin, so failing here leaves no step open.
  if (!GetLongChunkOperationFactory()) return false;
  transaction->Begin(m_kind == kCrescendo ? kDeleteCrescendoText : kDeleteDecrescendoText);
  // Undoing the deletion makes a default mark; these give back its settings.
  spanning::ChangeVoice(transaction, *this, -1);
  ChangeVisibility(transaction, false);
  ChangeBasePitchEx(transaction, GetBasePitchEx());
  spanning::ChangeUncommonName(transaction, *this, std::string());
  // The deletion comes last in the step. Undone in reverse order, it brings the mark back first,
  // and the changes recorded above then have an object to act on.
  const bool ok = CLongChunkData::DeleteUndoable(transaction, flag);
  transaction->End();
  return ok;
}

void CCrescendoChunkData::CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) {
  // A source of another mark type fails the cast, and nothing is copied.
  const auto* word = dynamic_cast<const CCrescendoChunkData*>(&source);
  if (!word) return;
  ChangeBasePitchEx(transaction, word->GetBasePitchEx());
  spanning::ChangeVoice(transaction, *this, word->GetVoice());
  spanning::ChangeUncommonName(transaction, *this, word->GetUncommonName());
  ChangeVelocities(transaction, word->GetBeginValue(), word->GetEndValue());
}

int32_t CCrescendoChunk::GetToolId() const {
  return GetData() && GetData()->GetKind() == CDynamicsChunkData::kCrescendo ? 16506 : 16507;
}

// Bit 0 of flags accepts the piece outright. Otherwise the tool word decides: 0x40 also needs no
// command or one of the word's two tool ids, while 0x10 and 0x10000 must both be set and need
// command 0. So 0x10010 matches with command 0 but not with 16506.
bool CCrescendoChunk::MatchesToolFilter(uint32_t toolWord, int32_t command, uint32_t flags) const {
  if (flags & 1) return true;
  if ((toolWord & 0x40) && (command == 0 || command == 16506 || command == 16507)) return true;
  if (toolWord & (0x100 | 0x400 | 0x100000)) return true;
  return (toolWord & 0x10) && (toolWord & 0x10000) && command == 0;
}

void CCrescendoChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  CLongChunkData* data = GetData();
  if (!rect || !data) return;
  const int32_t unit = spanning::PieceUnit(*this, rect->GetUnitSize());
  flags |= IsSelected() ? 1 : 0;
  // The outer ends take in the lengths of the mark before and after this piece, so the painter
  // knows where the stretch lies within the whole.
  const int32_t lineX = rect->left - GetLengthBefore(unit);
  const int32_t endX = rect->right + GetLengthAfter(unit);
  const auto word = static_cast<int32_t>(data->GetBasePitchEx());
  const bool continued = (flags & (0x1000 | 0x2000)) != 0;
  painter.BeginObject(flags, data->GetVoice(), 0);
  if (data->HasUncommonName())
    painter.DrawCrescendoUncommonText(rect->left, word, data->GetUncommonName(), flags, continued, lineX, rect->left, rect->right, endX);
  else
    painter.DrawCrescendoText(rect->left, word, data->GetKind() == CDynamicsChunkData::kCrescendo, flags, continued, lineX, rect->left,
                              rect->right, endX);
  painter.EndObject(1);
}

void CCrescendoChunk::AddHitRects(CHitPool& pool, int32_t left, int32_t unit, std::vector<int32_t>& list,
                                  int32_t extra) {
  // The reach is 512 above the placement word and 256 below it, with 256 to a step.
  spanning::AddPieceHitRect(*this, pool, left, unit, list, extra, 512, 256);
}

// ---- CHairpinChunkData --------------------------------------------------------------------------

CHairpinChunkData::CHairpinChunkData(uint32_t id, int32_t kind) : CDynamicsChunkData(kTag, id, kind) {
  // Replaces the general placement that the base class starts with.
  SetBasePitchEx(kDefaultWord);
}

void CHairpinChunkData::ReadBody(RuzStreamReader& reader) {
  CDynamicsChunkData::ReadBody(reader);
  // Taken as stored: the smallest opening of 128 is enforced only while dragging. WriteBody casts
  // to unsigned, but the same 32 bits come back, so the value survives the round trip.
  m_opening = reader.ReadI32();
}

void CHairpinChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CDynamicsChunkData::WriteBody(writer, selectionOnly);
  writer.WriteU32(static_cast<uint32_t>(m_opening));
}

CLongChunk* CHairpinChunkData::CreatePiece(uint32_t id) { return new CHarpinChunk(id, this); }

bool CHairpinChunkData::DeleteUndoable(CUndoTransaction* transaction, int32_t flag) {
  if (!spanning::RecordsUndo(transaction)) {
    ClearCoveredStems();
    return CLongChunkData::DeleteUndoable(transaction, flag);
  }
  ILongChunkOperationFactory* f = GetLongChunkOperationFactory();
  ISpanningValueOperationFactory* values = GetSpanningValueOperationFactory();
  // Without this factory neither the anchors nor the mark can be deleted, so the method gives up
  // before opening a step. The values factory is optional, and only the velocities go unrecorded
  // without it.
  if (!f) return false;
  transaction->Begin(m_kind == kCrescendo ? kDeleteCrescendoText : kDeleteDecrescendoText);
  spanning::ChangeVoice(transaction, *this, -1);
  ChangeVisibility(transaction, false);
  // The anchors are deleted ahead of the mark, so undoing in reverse order restores the mark
  // before the anchors that belong to it.
  for (CLongChunkEnd* anchor : {GetStartAnchor(), GetEndAnchor()})
    if (anchor) spanning::AddOperation(transaction, f->LongChunkEndDel(*anchor));
  if (values)
    spanning::AddOperation(transaction, values->DynamicsBeginEndVelocity(*this, GetBeginValue(), GetEndValue()));
  ChangeBasePitchEx(transaction, GetBasePitchEx());
  ChangeProperty(transaction, 0, m_opening);
  ChangeVisibility(transaction, false);
  const bool ok = spanning::AddOperation(transaction, f->LongChunkDel(*this));
  transaction->End();
  return ok;
}

void CHairpinChunkData::CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) {
  const auto* hairpin = dynamic_cast<const CHairpinChunkData*>(&source);
  if (!hairpin) return;
  ChangeBasePitchEx(transaction, hairpin->GetBasePitchEx());
  ChangeProperty(transaction, 0, hairpin->GetOpening());
  spanning::ChangeVoice(transaction, *this, hairpin->GetVoice());
  ISpanningValueOperationFactory* values = GetSpanningValueOperationFactory();
  // The tests run left to right, so the pointers are checked before use. If any step fails, the
  // velocities are still copied, just without history.
  if (!values || !transaction || !transaction->IsOpen() ||
      !spanning::AddOperation(transaction,
                              values->DynamicsBeginEndVelocity(*this, hairpin->GetBeginValue(), hairpin->GetEndValue())))
    SetVelocitiesRaw(hairpin->GetBeginValue(), hairpin->GetEndValue());
}

CHairpinChunkData* CHairpinChunkData::Create(CUndoTransaction* transaction, IChunkMeasure& startBar,
                                             int32_t startPosition, IChunkMeasure& endBar, int32_t endPosition,
                                             int32_t kind) {
  // Tested before any id is drawn, so a bar without a staff leaves the id counter untouched.
  CStaff* staff = startBar.GetStaff();
  if (!staff) return nullptr;
  // Without a transaction that counts ids (a file being read) the score's counter gives them.
  const auto newId = [&]() -> uint32_t {
    if (transaction && transaction->GetIdCounter()) return transaction->NewObjectId();
    return startBar.NewObjectId();
  };
  const uint32_t id = newId();
  auto* mark = dynamic_cast<CHairpinChunkData*>(spanning::CreateMark(transaction, *staff, kTag, id, kind));
  // Returns before any anchor is made, so no anchor is left without a mark.
  if (!mark) return nullptr;
  spanning::CreateAnchor(transaction, *mark, startBar, ruz::MakeTag("dyn["), newId(), startPosition);
  spanning::CreateAnchor(transaction, *mark, endBar, ruz::MakeTag("dyn]"), newId(), endPosition);
  return mark;
}

// ---- CHarpinChunk -------------------------------------------------------------------------------

int32_t CHarpinChunk::GetToolId() const {
  // A piece without data reports the crescendo hairpin, 16504, whereas CCrescendoChunk falls back
  // to its decrescendo id.
  return GetData() && GetData()->GetKind() == CDynamicsChunkData::kDecrescendo ? 16505 : 16504;
}

bool CHarpinChunk::MatchesToolFilter(uint32_t toolWord, int32_t command, uint32_t flags) const {
  if (flags & 1) return true;
  if ((toolWord & 0x40) && (command == 0 || command == 16504 || command == 16505)) return true;
  if (toolWord & (0x100 | 0x400 | 0x100000)) return true;
  return (toolWord & 0x10) && (toolWord & 0x10000) && command == 0;
}

// With a piece from 100 to 300, 50 of the hairpin before it and 80 after, xa is 50 and xb is 380.
// The default word 0x8801300 and opening 512 put the line ends at 0x8801500 and 0x8801100.
HairpinGeometry CHarpinChunk::GetGeometry(const CHitRect& rect) const {
  const CHairpinChunkData* hairpin = GetHairpin();
  const int32_t unit = spanning::PieceUnit(*this, rect.GetUnitSize());
  const auto word = static_cast<int32_t>(hairpin ? hairpin->GetBasePitchEx() : 0);
  const int32_t opening = hairpin ? hairpin->GetOpening() : 0;
  return HairpinGeometry{rect.left - GetLengthBefore(unit),
                         rect.left,
                         rect.right,
                         rect.right + GetLengthAfter(unit),
                         !hairpin || hairpin->GetKind() == CDynamicsChunkData::kCrescendo,
                         word + opening,
                         word - opening};
}

void CHarpinChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  CHairpinChunkData* hairpin = GetHairpin();
  if (!rect || !hairpin) return;
  const HairpinGeometry g = GetGeometry(*rect);
  painter.BeginObject(flags | (IsSelected() ? 1 : 0), hairpin->GetVoice(), 0);
  painter.DrawHairpin(g.xa, g.left, g.right, g.xb, g.crescendo, g.upper, g.lower);
  painter.EndObject(1);
}

void CHarpinChunk::AddHitRects(CHitPool& pool, int32_t left, int32_t unit, std::vector<int32_t>& list, int32_t extra) {
  // Between the two lines' outer ends.
  if (CHairpinChunkData* hairpin = GetHairpin())
    spanning::AddPieceHitRect(*this, pool, left, unit, list, extra, hairpin->GetOpening(), hairpin->GetOpening());
}

void CHarpinChunk::AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) {
  CHairpinChunkData* hairpin = GetHairpin();
  if (!hairpin) return;
  const int32_t unit = spanning::PieceUnit(*this, rect.GetUnitSize());
  const auto word = static_cast<int32_t>(hairpin->GetBasePitchEx());
  const int32_t opening = hairpin->GetOpening();
  const int32_t endMargin = hairpin->GetEndMargin(unit);
  // The pool hands out indexes, and the caller's list stores the index, not the pointer.
  auto add = [&](int32_t x, int32_t y, int32_t kind, int32_t margin) {
    const int32_t index = pool.NewHandle();
    CEditHandle* handle = pool.Get(index);
    handle->Set(x, y, 3, this, kind);
    handle->margin = margin;
    handle->flags |= 2;
    handleList.push_back(index);
  };
  const bool crescendo = hairpin->GetKind() == CDynamicsChunkData::kCrescendo;
  // The closed end gets one handle, which also moves the height, and the open end gets one for
  // each line. A hairpin in a single piece thus shows three, and a middle piece none.
  if (IsFirstChunk()) {
    if (crescendo) {
      add(rect.left, word, 1 | 4, 0);
    } else {
      add(rect.left, word + opening, kUpperLineBit | kOpeningBit | 1, 0);
      add(rect.left, word - opening, kLowerLineBit | kOpeningBit | 1, 0);
    }
  }
  if (IsLastChunk()) {
    if (crescendo) {
      add(rect.right, word + opening, kUpperLineBit | kOpeningBit | 2, endMargin);
      add(rect.right, word - opening, kLowerLineBit | kOpeningBit | 2, endMargin);
    } else {
      add(rect.right, word, 4 | 2, endMargin);
    }
  }
}

void CHarpinChunk::DragEdit(CEditHandle& handle, int32_t x, int32_t y, CUndoTransaction* transaction) {
  CHairpinChunkData* hairpin = GetHairpin();
  if (!hairpin) return;
  const bool open = transaction && transaction->IsOpen();
  if (handle.kind & kOpeningBit) {
    // The opening is the distance from the centre height, so dragging either line up or down works
    // alike. The 64-bit subtraction cannot overflow. A drag to 64 from the centre is raised to
    // 128.
    const int64_t distance = std::llabs(int64_t(y) - int64_t(hairpin->GetBasePitchEx()));
    const auto opening = static_cast<int32_t>(std::clamp<int64_t>(distance, CHairpinChunkData::kSmallestDraggedOpening, INT32_MAX));
    // The direct set applies only when no transaction is open. If one is open and the change
    // fails, the old value stays, so nothing alters outside the history.
    if (!hairpin->ChangeProperty(transaction, 0, opening) && !open) hairpin->SetOpening(opening);
  }
  if (handle.kind & 4) {
    if (!hairpin->ChangeBasePitchEx(transaction, static_cast<uint32_t>(y)) && !open)
      hairpin->SetBasePitchEx(static_cast<uint32_t>(y));
  }
  CLongChunkEnd* anchor = nullptr;
  if (handle.kind & 2) anchor = hairpin->GetEndAnchor();
  else if (handle.kind & 1) anchor = hairpin->GetStartAnchor();
  // End handles carry the end margin, which is taken off to get the anchor's position. With a unit
  // of 256 the margin is 288, so dropping the handle at 1000 drags the anchor to 712.
  if (anchor) anchor->DragTo(x - handle.margin, handle.row, transaction);
  // Comes last because the pieces and the covered stems are both worked out from where the anchors
  // now stand.
  hairpin->RebuildChunks();
}
