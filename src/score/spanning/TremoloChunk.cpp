/*
 * Ties two stems together as a tremolo, with undoable creation, stroke changes and deletion, and
 * draws the strokes between them. The mark and its stems point at each other, so AddStem,
 * RemoveStem and ResolveLink change both sides together. Loading goes in two steps: ReadBody keeps
 * the stems' ids, and ResolveLink turns them into pointers as the objects come in. RebuildChunks
 * asks for pieces from the first stem's bar to the second's, then UpdateChunkExtents works out the
 * total length and stem ends that the pieces' Draw reads, so those must be up to date before
 * drawing.
 */
#include "score/spanning/TremoloChunk.h"

#include <algorithm>

#include "render/ScorePainter.h"
#include "score/model/HitPool.h"
#include "score/spanning/PieceRects.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/tree/Staff.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr UINT kDeleteTremoloText = 44193;
constexpr uint32_t kStemTag = ruz::MakeTag("stem");
}  // namespace

CLongTremoloChunkData::CLongTremoloChunkData(uint32_t id) : CLongChunkData(kTag, id) {}

CLongTremoloChunkData::~CLongTremoloChunkData() {
  // The group goes before the stems, because RemoveStem ends in m_midi.Update() and would
  // otherwise update the group of a mark that is being destroyed.
  m_midi.Reset();
  RemoveStem(m_second);
  RemoveStem(m_first);
}

bool CLongTremoloChunkData::GetSavedSelection() const {
  return m_first && m_second && m_first->GetSavedSelection() && m_second->GetSavedSelection();
}

void CLongTremoloChunkData::ResetLinkIds() {
  CLongChunkData::ResetLinkIds();
  m_linkIds[2].assign(2, 0);
}

void CLongTremoloChunkData::ReadBody(RuzStreamReader& reader) {
  CLongChunkData::ReadBody(reader);
  // Entry 2 holds the ids of the first and second stem, in that order; ResolveLink checks for it
  // before comparing.
  m_linkIds.resize(3);
  const uint32_t first = reader.ReadU32();
  const uint32_t second = reader.ReadU32();
  m_linkIds[2] = {first, second};
  // A stored 0 becomes 1 stroke and a stored 200 becomes 8.
  m_strokes = std::clamp<int32_t>(reader.ReadU8(), 1, kMostStrokes);
}

void CLongTremoloChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CLongChunkData::WriteBody(writer, selectionOnly);
  // An id of 0 stands for a stem that is not there. The two ids and the stroke byte must keep the
  // order in which ReadBody takes them.
  writer.WriteU32(m_first ? m_first->GetObjectId() : 0);
  writer.WriteU32(m_second ? m_second->GetObjectId() : 0);
  writer.WriteU8(static_cast<uint8_t>(m_strokes));
}

void CLongTremoloChunkData::ResolveLink(CScoreObject* object) {
  CLongChunkData::ResolveLink(object);
  if (!object || object->GetTag() != kStemTag || m_linkIds.size() < 3 || m_linkIds[2].size() < 2) return;
  auto* stem = dynamic_cast<CStemChunk*>(object);
  // A stem belongs to one tremolo (it tells only that one when it goes), at one end: a stem
  // another tremolo already holds, or this one at its other end, is not taken.
  if (!stem || stem->GetTremoloData() || stem == m_first || stem == m_second) return;
  const uint32_t id = object->GetObjectId();
  // If both stored ids are the same, say 7 and 7, the stem is taken as the first end and the check
  // above stops it from becoming the second.
  if (id == m_linkIds[2][0] && !m_first) {
    m_first = stem;
    stem->SetTremolo(this, this, true);
  } else if (id == m_linkIds[2][1] && !m_second) {
    m_second = stem;
    stem->SetTremolo(this, this, false);
  }
}

bool CLongTremoloChunkData::IsHidden() const {
  return !m_first || !m_second || m_first->IsHidden() || m_second->IsHidden();
}

int32_t CLongTremoloChunkData::GetVoice() const {
  if (m_first) return m_first->GetVoice();
  return m_second ? m_second->GetVoice() : -1;
}

CLongChunk* CLongTremoloChunkData::CreatePiece(uint32_t id) { return new CLongTremoloChunk(id, this); }

bool CLongTremoloChunkData::AddStem(CStemChunk* stem) {
  if (!stem || stem == m_first || stem == m_second || (m_first && m_second)) return false;
  // The free end is filled, the first one before the second. After the first stem has left, the
  // next stem added becomes the first again, wherever it stands in the music.
  const bool first = !m_first;
  (first ? m_first : m_second) = stem;
  stem->SetTremolo(this, this, first);
  m_midi.Ensure(*this, stem->GetMeasure());
  m_midi.Update();
  return true;
}

void CLongTremoloChunkData::RemoveStem(CStemChunk* stem) {
  if (!stem || (stem != m_first && stem != m_second)) return;
  (stem == m_first ? m_first : m_second) = nullptr;
  // The end was cleared above, so a call back from the stem would find nothing to remove. A stem
  // that meanwhile points at another tremolo keeps that link.
  if (stem->GetTremoloData() == this) stem->SetTremolo(nullptr, nullptr, false);
  m_midi.Update();
}

void CLongTremoloChunkData::SetStrokes(int32_t strokes) {
  m_strokes = std::clamp(strokes, 1, kMostStrokes);
  m_midi.QueueMeasures();
}

int32_t CLongTremoloChunkData::SetProperty(int32_t index, int32_t value) {
  if (index != kStrokesProperty) return CLongChunkData::SetProperty(index, value);
  SetStrokes(value);
  return 0;
}

void CLongTremoloChunkData::RebuildChunks() {
  // With one stem missing both bars are null, so the pieces are not built from a single end.
  IChunkMeasure* first = m_first && m_second ? m_first->GetMeasure() : nullptr;
  IChunkMeasure* last = m_first && m_second ? m_second->GetMeasure() : nullptr;
  RebuildPieces(first, last);
  UpdateChunkExtents();
}

void CLongTremoloChunkData::UpdateChunkExtents() {
  if (m_pieces.empty() || !m_first || !m_second) return;
  SetPieceExtents(m_first->GetHeadX(), m_second->GetHeadX());
  // The widths can be summed once SetPieceExtents has set the pieces. The sum runs in 64 bits and
  // ends within 1..INT32_MAX, so pieces of no width still give a length of 1.
  int64_t total = 0;
  for (const CLongChunk* piece : m_pieces) total += piece->GetWidth();
  m_total = static_cast<int32_t>(std::clamp<int64_t>(total, 1, INT32_MAX));
  // The strokes hang on the stems' free ends: the lower end of a stem that points down, the upper
  // end of one that points up.
  m_firstEnd = m_first->IsStemDown() ? m_first->GetLowerY(true) : m_first->GetUpperY(true);
  m_secondEnd = m_second->IsStemDown() ? m_second->GetLowerY(true) : m_second->GetUpperY(true);
}

bool CLongTremoloChunkData::DeleteUndoable(CUndoTransaction* transaction, int32_t flag) {
  if (!spanning::RecordsUndo(transaction)) {
    RemoveStem(m_second);
    RemoveStem(m_first);
    return CLongChunkData::DeleteUndoable(transaction, flag);
  }
  ILongChunkOperationFactory* f = GetLongChunkOperationFactory();
  if (!f) return false;
  // Undoing the deletion makes a tremolo of one stroke: this gives back the count.
  ChangeProperty(transaction, kStrokesProperty, 1);
  // The second stem leaves first: undone from last to first, the stems then return in their order,
  // and AddStem makes the earlier arrival the first end. The loop runs over copies of the
  // pointers, so it doesn't matter if a removal clears the members.
  for (CStemChunk* stem : {m_second, m_first})
    if (stem) spanning::AddOperation(transaction, f->LongChunkDeassociate(*this, *stem));
  return spanning::AddOperation(transaction, f->LongChunkDel(*this));
}

CLongTremoloChunkData* CreateTremoloUndoable(CUndoTransaction* transaction, CStemChunk& first, CStemChunk& second) {
  CStaff* staff = first.GetMeasure() ? first.GetMeasure()->GetStaff() : nullptr;
  if (!staff || &first == &second) return nullptr;
  const uint32_t id = spanning::NewId(transaction, staff->GetIdCounter());
  auto* tremolo = dynamic_cast<CLongTremoloChunkData*>(
      spanning::CreateMark(transaction, *staff, CLongTremoloChunkData::kTag, id, 0));
  if (!tremolo) return nullptr;
  // The order matters: a new tremolo has no stems, and the one that arrives first becomes its
  // first end.
  spanning::AssociateMember(transaction, *tremolo, first);
  spanning::AssociateMember(transaction, *tremolo, second);
  return tremolo;
}

bool DeleteTremoloUndoable(CUndoTransaction* transaction, CLongTremoloChunkData& tremolo) {
  const bool ownStep = transaction && !transaction->IsOpen();
  if (ownStep) transaction->Begin(kDeleteTremoloText);
  const bool ok = tremolo.DeleteUndoable(transaction, 0);
  if (ownStep) transaction->End();
  return ok;
}

void CLongTremoloChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  CLongTremoloChunkData* tremolo = GetTremolo();
  // Both stems are needed here, since the first is dereferenced below for its direction.
  if (!rect || !tremolo || !tremolo->IsComplete()) return;
  const int32_t unit = spanning::PieceUnit(*this, rect->GetUnitSize());
  painter.BeginObject(flags | (IsSelected() ? 1 : 0), tremolo->GetVoice(), 0);
  // The slope is given as a difference of heights, and the start of the whole tremolo is found by
  // going back from this piece: with left at 500 and 300 of earlier pieces, it lies at 200.
  painter.DrawTremoloBeams(tremolo->GetStrokes(), tremolo->GetTotalLength(),
                           tremolo->GetSecondEnd() - tremolo->GetFirstEnd(), rect->left - GetLengthBefore(unit),
                           rect->left, rect->right, tremolo->GetFirstEnd(), tremolo->GetFirstStem()->IsStemDown());
  painter.EndObject(1);
}

void CLongTremoloChunk::AddHitRects(CHitPool& pool, int32_t left, int32_t, std::vector<int32_t>& list, int32_t extra) {
  const int32_t index = pool.NewRect();
  CHitRect* rect = pool.Get(index);
  rect->Set(this, left + xStart, 0x800f00, left + xEnd, 0x801000, left + xStart);
  rect->flags = extra;
  list.push_back(index);
}

CStemChunk* FindTremoloPartner(const CStemChunk& stem) {
  const CVerticalEventChunk* event = stem.GetVerticalEvent();
  IChunkMeasure* bar = event ? event->GetMeasure() : nullptr;
  const int32_t voice = stem.GetVoice();
  if (!bar || voice < 0 || voice > 3) return nullptr;
  CDurationChunk* next = nullptr;
  // Events without this voice are passed over, and the first one that has it ends the search. If a
  // rest is found there, the cast below fails and there is no partner; the search doesn't go past
  // the bar.
  for (CMeasureChunk* chunk = bar->FindNextChunk(event, 0); chunk && !next; chunk = bar->FindNextChunk(chunk, 0))
    if (auto* later = dynamic_cast<CVerticalEventChunk*>(chunk)) next = later->GetVoiceChunk(voice);
  auto* partner = dynamic_cast<CStemChunk*>(next);
  if (!partner || partner->GetDurationCode() != stem.GetDurationCode() || partner->GetDots() != stem.GetDots())
    return nullptr;
  for (const CStemChunk* s : {&stem, static_cast<const CStemChunk*>(partner)}) {
    const CVerticalEventChunk* e = s->GetVerticalEvent();
    if ((e && e->IsGrace()) || s->GetTremoloData()) return nullptr;
    if (s->GetDurationCode() >= 5 && s->HasBeam()) return nullptr;
  }
  return partner;
}

CLongTremoloChunkData* InsertTremoloUndoable(CUndoTransaction* transaction, CStemChunk& stem, int32_t strokes) {
  constexpr UINT kInsertTremoloText = 44192;
  const bool ownStep = transaction && !transaction->IsOpen();
  if (ownStep) transaction->Begin(kInsertTremoloText);
  CLongTremoloChunkData* tremolo = stem.GetTremoloData();
  if (!tremolo) {
    if (CStemChunk* partner = FindTremoloPartner(stem)) {
      tremolo = CreateTremoloUndoable(transaction, stem, *partner);
      // Joining the stems changes the bar's timing. One bar is enough, because the partner was
      // looked for in the stem's own bar.
      if (tremolo)
        if (IChunkMeasure* bar = stem.GetMeasure()) bar->ComputeVerticalTimes(0);
    }
  }
  // A new tremolo starts with one stroke, so the count is set here for new and existing ones
  // alike, directly if the change is not accepted as a property change.
  if (tremolo && !tremolo->ChangeProperty(transaction, CLongTremoloChunkData::kStrokesProperty, strokes))
    tremolo->SetStrokes(strokes);
  if (ownStep) transaction->End();
  return tremolo;
}
