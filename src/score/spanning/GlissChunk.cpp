/*
 * Keeps a glissando tied directly to two notes instead of anchors, and draws it through one piece
 * per bar. AttachNote and DetachNote change the mark's pointers and the notes' own links together,
 * then refresh the MIDI group. On loading, ReadBody stores note ids and ResolveLink later turns
 * them into pointers. RebuildChunks lays out the pieces and sets the offsets that GetLine reads,
 * so it runs once both notes are attached, as in MakeNoteGlissando.
 */
#include "score/spanning/GlissChunk.h"

#include <algorithm>

#include "render/ScorePainter.h"
#include "score/model/HitPool.h"
#include "score/spanning/PieceRects.h"
#include "score/model/StemChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/tree/Staff.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr UINT kDeleteGlissandoText = 44080;
}  // namespace

CGlissChunkData::CGlissChunkData(uint32_t id) : CLongChunkData(kTag, id) {}

// The MIDI group is dropped first because DetachNote ends by updating it. Detaching keeps the
// notes from pointing at a freed glissando; the base destructor then disposes of the pieces.
CGlissChunkData::~CGlissChunkData() {
  m_midi.Reset();
  DetachNote(m_endNote);
  DetachNote(m_startNote);
}

bool CGlissChunkData::GetSavedSelection() const {
  return m_startNote && m_endNote && m_startNote->GetSavedSelection() && m_endNote->GetSavedSelection();
}

// The CScoreObject calls are qualified to skip the base override, which would also write to
// anchors. One selected note sets the mark's own flag, yet the result is true only when both notes
// carry a saved selection, since GetSavedSelection asks the notes.
bool CGlissChunkData::SaveSelection() {
  CScoreObject::SetSavedSelection(false);
  for (CNoteChunk* note : {m_startNote, m_endNote}) {
    if (note && note->IsSelected()) {
      note->SetSavedSelection(true);
      CScoreObject::SetSavedSelection(true);
    }
  }
  return GetSavedSelection();
}

void CGlissChunkData::ResetLinkIds() {
  CLongChunkData::ResetLinkIds();
  m_linkIds[2].assign(2, 0);
}

// The two note ids follow the base fields, start before end, and WriteBody must keep that order.
// Id 0 stands for no note.
void CGlissChunkData::ReadBody(RuzStreamReader& reader) {
  CLongChunkData::ReadBody(reader);
  m_linkIds.resize(3);
  const uint32_t startId = reader.ReadU32();
  const uint32_t endId = reader.ReadU32();
  m_linkIds[2] = {startId, endId};
}

void CGlissChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CLongChunkData::WriteBody(writer, selectionOnly);
  writer.WriteU32(m_startNote ? m_startNote->GetObjectId() : 0);
  writer.WriteU32(m_endNote ? m_endNote->GetObjectId() : 0);
}

void CGlissChunkData::ResolveLink(CScoreObject* object) {
  CLongChunkData::ResolveLink(object);
  if (!object || object->GetTag() != CNoteChunk::kTag || m_linkIds.size() < 3 || m_linkIds[2].size() < 2) return;
  auto* note = static_cast<CNoteChunk*>(object);
  const uint32_t id = object->GetObjectId();
  // A note is taken only when its own record names this glissando as the one leaving it (the
  // start) or arriving at it (the end), and never as both ends: the glissando and its notes
  // point at each other or not at all, so that either one, going, lets go of the other.
  if (id == 0 || note == m_startNote || note == m_endNote) return;
  if (id == m_linkIds[2][0] && !m_startNote && note->GetGlissandoLinkId(false) == GetObjectId()) {
    m_startNote = note;
    note->SetGlissando(this, false);
  } else if (id == m_linkIds[2][1] && !m_endNote && note->GetGlissandoLinkId(true) == GetObjectId()) {
    m_endNote = note;
    note->SetGlissando(this, true);
  }
}

uint32_t CGlissChunkData::GetNoteLinkId(bool start) const {
  return m_linkIds.size() >= 3 && m_linkIds[2].size() >= 2 ? m_linkIds[2][start ? 0 : 1] : 0;
}

// Fills the start before the end, so the note the line leaves must be attached first. One note
// cannot hold both ends.
bool CGlissChunkData::AttachNote(CNoteChunk* note) {
  if (!note || note == m_startNote || note == m_endNote || (m_startNote && m_endNote)) return false;
  if (m_startNote) {
    m_endNote = note;
    note->SetGlissando(this, true);
  } else {
    m_startNote = note;
    note->SetGlissando(this, false);
  }
  if (CStemChunk* stem = note->GetStem()) m_midi.Ensure(*this, stem->GetMeasure());
  m_midi.Update();
  return true;
}

// The mark's pointer is cleared first, and the note's only if it still names this glissando. Mind
// the arguments: GetGlissando takes 1 for the leaving side, where SetGlissando takes false.
void CGlissChunkData::DetachNote(CNoteChunk* note) {
  if (!note) return;
  if (note == m_startNote) {
    m_startNote = nullptr;
    if (note->GetGlissando(1) == this) note->SetGlissando(nullptr, false);
  } else if (note == m_endNote) {
    m_endNote = nullptr;
    if (note->GetGlissando(0) == this) note->SetGlissando(nullptr, true);
  } else {
    return;
  }
  m_midi.Update();
}

CLongChunk* CGlissChunkData::CreatePiece(uint32_t id) { return new CGlissChunk(id, this); }

void CGlissChunkData::RebuildChunks() {
  RebuildPiecesBetween(m_startNote, m_endNote);
  UpdateChunkExtents();
}

void CGlissChunkData::UpdateChunkExtents() {
  if (m_pieces.empty() || !m_startNote || !m_endNote || !m_startNote->GetStem() || !m_endNote->GetStem()) return;
  SetPieceExtents(m_startNote->GetStem()->GetHeadX(), m_endNote->GetStem()->GetHeadX());
  // The ends mirror each other: a head on the left gives 0.3 at the start but 1.3 at the end.
  m_startOffset = m_startNote->IsHeadOnLeft() ? 0.3 : 1.3;
  m_endOffset = m_endNote->IsHeadOnLeft() ? 1.3 : 0.3;
}

bool CGlissChunkData::DeleteUndoable(CUndoTransaction* transaction, int32_t flag) {
  // Recorded whenever the transaction keeps a history: the step is its own when none is open.
  if (!transaction || !transaction->GetHistory()) {
    DetachNote(m_endNote);
    DetachNote(m_startNote);
    return CLongChunkData::DeleteUndoable(transaction, flag);
  }
  ILongChunkOperationFactory* f = GetLongChunkOperationFactory();
  // Checked before Begin, so a missing factory opens no step and leaves the notes attached.
  if (!f) return false;
  transaction->Begin(kDeleteGlissandoText);
  for (CNoteChunk* note : {m_endNote, m_startNote})
    if (note) spanning::AddOperation(transaction, f->LongChunkDeassociate(*this, *note));
  const bool ok = spanning::AddOperation(transaction, f->LongChunkDel(*this));
  transaction->End();
  return ok;
}

void CGlissChunk::GetLine(int32_t left, int32_t right, int32_t unit, int32_t& xa, int32_t& wordA, int32_t& xb,
                          int32_t& wordB) const {
  const CGlissChunkData* glissando = GetGlissando();
  xa = xb = left;
  wordA = wordB = 0;
  if (!glissando || !glissando->IsComplete()) return;
  // Every piece works out the whole line, so the parts in different bars share one slope. With
  // left 1000, lengthBefore 300, offset 0.3 and unit 10, xa is 1000 - 300 + 3 = 703.
  xa = left - lengthBefore + static_cast<int32_t>(glissando->GetStartOffset() * unit);
  xb = right + lengthAfter - static_cast<int32_t>(glissando->GetEndOffset() * unit);
  // Pitch word 5 gives 5 * 256 - 256 = 1024, the same as word 4 scaled by 256.
  wordA = static_cast<int32_t>(glissando->GetStartNote()->GetPitchWord() * 256u) - 256;
  wordB = static_cast<int32_t>(glissando->GetEndNote()->GetPitchWord() * 256u) - 256;
}

void CGlissChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  CGlissChunkData* glissando = GetGlissando();
  if (!rect || !glissando || !glissando->IsComplete()) return;
  const int32_t unit = spanning::PieceUnit(*this, rect->GetUnitSize());
  int32_t xa, wordA, xb, wordB;
  GetLine(rect->left, rect->right, unit, xa, wordA, xb, wordB);
  painter.BeginObject(flags | (IsSelected() ? 1 : 0), glissando->GetVoice(), 0);
  painter.DrawGlissando(xa, wordA, xb, wordB, rect->left, rect->right);
  painter.EndObject(1);
}

void CGlissChunk::AddHitRects(CHitPool& pool, int32_t left, int32_t, std::vector<int32_t>& list, int32_t extra) {
  const int32_t index = pool.NewRect();
  CHitRect* rect = pool.Get(index);
  rect->Set(this, left + xStart, 0x801100, left + xEnd, 0x801000, left + xStart);
  rect->flags = extra;
  list.push_back(index);
}

INoteLink* MakeNoteGlissando(CUndoTransaction* transaction, CNoteChunk& from, CNoteChunk& to) {
  IChunkMeasure* measure = from.GetMeasure();
  CStaff* staff = measure ? measure->GetStaff() : nullptr;
  if (!staff) return nullptr;
  const uint32_t id = spanning::NewId(transaction, staff->GetIdCounter());
  auto* glissando =
      dynamic_cast<CGlissChunkData*>(spanning::CreateMark(transaction, *staff, CGlissChunkData::kTag, id, 0));
  if (!glissando) return nullptr;
  // The order sets the direction: AttachNote gives the start to whichever note comes first.
  spanning::AssociateMember(transaction, *glissando, from);
  spanning::AssociateMember(transaction, *glissando, to);
  // The same note passed as from and to always ends here, as it cannot hold both ends. With no
  // open recorded step the mark is taken apart directly, because DeleteUndoable would begin a step
  // of its own if there is a history.
  if (glissando->GetStartNote() != &from || glissando->GetEndNote() != &to) {
    if (spanning::RecordsUndo(transaction)) {
      glissando->DeleteUndoable(transaction, 0);
    } else {
      glissando->DetachNote(&to);
      glissando->DetachNote(&from);
      glissando->DetachAndDelete(nullptr);
    }
    return nullptr;
  }
  glissando->RebuildChunks();
  return glissando;
}
