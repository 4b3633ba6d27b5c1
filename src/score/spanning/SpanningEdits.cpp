/*
 * Creates spanning marks and anchors and changes their staff, voice and members, through one of
 * two paths. With history, an edit becomes an operation from the installed factory and fails if
 * there is no factory or no operation; otherwise it is applied directly. A new mark takes an id
 * from NewId, then goes through CreateMark, and CreateAnchor adds its ends. FindPasted stands
 * apart and maps a source object to its pasted copy.
 */
#include "score/spanning/SpanningEdits.h"

#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/PerformingMarks.h"
#include "score/spanning/SpanningValueEdits.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/OssiaChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TieChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/PasteAssociations.h"
#include "score/tree/Staff.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

namespace {
// Null until a factory is installed, which makes recorded edits fail. The pointer is not owned
// here, so the factory must outlive its use.
ISpanningEditOperationFactory* g_editFactory = nullptr;
}  // namespace

ISpanningEditOperationFactory* GetSpanningEditOperationFactory() { return g_editFactory; }
void SetSpanningEditOperationFactory(ISpanningEditOperationFactory* factory) { g_editFactory = factory; }

namespace spanning {

uint32_t NewId(CUndoTransaction* transaction, std::atomic<uint32_t>* counter) {
  if (transaction && transaction->GetIdCounter()) return transaction->NewObjectId();
  if (!counter) return 0;
  // Zero means no id, so a counter that wraps skips it: 0xFFFFFFFF steps to 0 and then to 1.
  uint32_t id = ++*counter;
  while (id == 0) id = ++*counter;
  return id;
}

CLongChunkData* MakeMark(uint32_t tag, uint32_t id, int32_t kind) {
  if (tag == CSlurChunkData::kTag) return new CSlurChunkData(id);
  if (tag == CTieChunkData::kTag) return new CTieChunkData(id);
  if (tag == CTupletChunkData::kTag) return new CTupletChunkData(id);
  // Of the marks made here, only this one takes the kind; the performing marks get it through
  // their own maker.
  if (tag == CAll8ChunkData::kTag) return new CAll8ChunkData(id, kind);
  if (tag == COssiaChunkData::kTag) return new COssiaChunkData(id);
  if (tag == CBeamChunkData::kTag) return new CBeamChunkData(id);
  return MakePerformingMark(tag, id, kind);
}

CLongChunkData* CreateMark(CUndoTransaction* transaction, CStaff& staff, uint32_t tag, uint32_t id, int32_t kind) {
  if (id == 0) return nullptr;
  if (RecordsUndo(transaction)) {
    ISpanningEditOperationFactory* f = GetSpanningEditOperationFactory();
    if (!f || !AddOperation(transaction, f->LongChunkCreate(staff, tag, id, kind))) return nullptr;
    // The operation makes the mark itself, so it is looked up by id once the operation has been
    // added.
    return dynamic_cast<CLongChunkData*>(staff.FindLongChunkDataById(id));
  }
  // An id already used on the staff is refused before anything is made.
  if (staff.FindLongChunkDataById(id)) return nullptr;
  CLongChunkData* mark = MakeMark(tag, id, kind);
  if (mark) mark->SetStaff(&staff);
  return mark;
}

CLongChunkEnd* CreateAnchor(CUndoTransaction* transaction, CLongChunkData& mark, IChunkMeasure& bar, uint32_t tag,
                            uint32_t id, int32_t position) {
  if (id == 0) return nullptr;
  const bool start = tag == mark.GetStartAnchorTag();
  // The tag must be one of the mark's own two anchor tags; it also decides which end is returned
  // after a recorded creation.
  if (!start && tag != mark.GetEndAnchorTag()) return nullptr;
  if (RecordsUndo(transaction)) {
    ISpanningEditOperationFactory* f = GetSpanningEditOperationFactory();
    if (!f || !AddOperation(transaction, f->LongChunkEndCreate(mark, bar, tag, id, position))) return nullptr;
    return start ? mark.GetStartAnchor() : mark.GetEndAnchor();
  }
  auto* anchor = new CLongChunkEnd(id, tag);
  // The position is set first, so the anchor already has its place when the bar takes it. The mark
  // learns of it only after that succeeds, so a refused anchor can simply be deleted.
  anchor->SetPositionRaw(position);
  if (!anchor->AttachToMeasure(&bar)) {
    delete anchor;
    return nullptr;
  }
  mark.AttachEnd(anchor);
  return anchor;
}

bool AssociateMember(CUndoTransaction* transaction, CLongChunkData& mark, CScoreObject& member) {
  auto* tie = dynamic_cast<CTieChunkData*>(&mark);
  auto* note = dynamic_cast<CNoteChunk*>(&member);
  // This test returns for every unrecorded pair other than a tie with a note, so both pointers are
  // set when AddNote is reached.
  if ((!tie || !note) && !RecordsUndo(transaction)) return JoinLinkedMember(&mark, &member, true);
  if (RecordsUndo(transaction)) {
    ISpanningEditOperationFactory* f = GetSpanningEditOperationFactory();
    return f && AddOperation(transaction, f->LongChunkAssociate(mark, member));
  }
  return tie->AddNote(note);
}

bool ChangeStaff(CUndoTransaction* transaction, CLongChunkData& mark, CStaff& staff) {
  if (mark.GetStaff() == &staff) return true;
  if (RecordsUndo(transaction)) {
    ISpanningEditOperationFactory* f = GetSpanningEditOperationFactory();
    return f && AddOperation(transaction, f->LongChunkChangeStaff(mark, staff));
  }
  // The mark leaves the old list and its link is cleared before it joins the new staff, so it is
  // not listed on both.
  if (CStaff* old = mark.GetStaff()) old->RemoveLongChunkData(&mark);
  mark.SetStaffLink(nullptr);
  return mark.SetStaff(&staff);
}

bool ChangeVoice(CUndoTransaction* transaction, CLongChunkData& mark, int32_t voice) {
  if (RecordsUndo(transaction)) {
    ISpanningEditOperationFactory* f = GetSpanningEditOperationFactory();
    return f && AddOperation(transaction, f->LongChunkVoice(mark, voice));
  }
  mark.SetVoice(voice);
  // The voice helps decide which stems are covered, so the old selection no longer fits.
  mark.CollectCoveredStems();
  return true;
}

CScoreObject* FindPasted(const CPasteAssociationsMap& map, const CScoreObject& source) {
  if (CScoreObject* pasted = map.FindObject(source.GetObjectId())) return pasted;
  if (const auto* note = dynamic_cast<const CNoteChunk*>(&source)) {
    const CStemChunk* stem = note->GetStem();
    // A note without its own entry is found through its stem: the second note of the source stem
    // gives the second note of the copy, or null if the copy has fewer notes. The recursion goes
    // one level, since a stem is not a note.
    auto* copy = stem ? dynamic_cast<CStemChunk*>(FindPasted(map, *stem)) : nullptr;
    if (!copy) return nullptr;
    const auto& notes = stem->GetNotes();
    const auto& copies = copy->GetNotes();
    for (size_t i = 0; i < notes.size(); ++i)
      if (notes[i] == note) return i < copies.size() ? copies[i] : nullptr;
    return nullptr;
  }
  const auto* chunk = dynamic_cast<const CDurationChunk*>(&source);
  const CVerticalEventChunk* event = chunk ? chunk->GetVerticalEvent() : nullptr;
  if (!event) return nullptr;
  auto* eventCopy = dynamic_cast<CVerticalEventChunk*>(map.FindObject(event->GetObjectId()));
  if (!eventCopy) return nullptr;
  // A stem or rest without its own entry is matched by its voice slot: one in slot 2 of the source
  // event is sought in slot 2 of the copied event.
  for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
    if (event->GetVoiceChunk(slot) == chunk) {
      CDurationChunk* copy = eventCopy->GetVoiceChunk(slot);
      // The copy stands for the chunk only when it is of the same kind (a stem, a rest).
      return copy && copy->GetTag() == chunk->GetTag() ? copy : nullptr;
    }
  return nullptr;
}

}  // namespace spanning
