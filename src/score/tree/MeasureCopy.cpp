// A measure copying itself into a measure of another part (paste), and the deletion of a
// range of its chunks.
#include <algorithm>
#include <memory>
#include <cstdlib>
#include <vector>

#include "score/model/ArpeggioChunk.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/PasteAssociations.h"
#include "score/tree/Staff.h"
#include "score/tree/TreeOperations.h"
#include "undo/Operation.h"

namespace {
constexpr uint32_t kClefTag = ruz::MakeTag("clef");

bool StillIn(const CMeasure& measure, const CMeasureChunk* chunk) {
  const auto& chunks = measure.GetChunks();
  return std::find(chunks.begin(), chunks.end(), chunk) != chunks.end();
}

// The key signature's values written into the target (a signature begun there is reused).
void CopyKeySignatureTo(const CKeySignatureChunk& key, CMeasure* target, CUndoTransaction* transaction,
                        CPasteAssociationsMap* associations) {
  CKeySignatureChunk* copy = target->IsKeySignatureOwner() ? target->GetKeySignature() : nullptr;
  if (!copy)
    copy = score_tree::InsertKeySignatureUndoable(transaction, target, score_tree::NewObjectId(transaction, *target));
  if (!copy) return;
  score_tree::ChangeKeySignatureUndoable(transaction, copy, key.GetCount(), key.GetAccidentalKind(), key.GetCourtesy());
  // The key runs on over the staff's following bars until the next one.
  if (CStaff* staff = target->GetStaff()) {
    staff->RebuildKeySignatureChain();
    staff->ApplyKeyContext();
  }
  if (associations) associations->AddObject(key.GetObjectId(), copy);
}

// A clef followed by another clef at the same position governs nothing: the later one is in
// force from that point on. Only the later one is copied.
bool IsSupersededClef(const CMeasure::ChunkList& chunks, const CMeasureChunk* clef) {
  auto it = std::find(chunks.begin(), chunks.end(), clef);
  if (it == chunks.end()) return false;
  for (++it; it != chunks.end() && (*it)->GetPosition() == clef->GetPosition(); ++it)
    if ((*it)->GetTag() == kClefTag) return true;
  return false;
}

// A clef of the same kind and string pitches at the shifted position (further bars on when the
// shift passes the bar's end), inserted through the tree's recorded clef insertion so that undo takes it back.
// Where that clef is in force there already, nothing is inserted: a clef is written where the
// clef changes (a bar copied with the clef it is read in brings that clef along).
CMeasureChunk* CopyClefTo(const CClefChunk& clef, CMeasure* target, CUndoTransaction* transaction, int32_t offset) {
  int64_t position = int64_t(clef.GetPosition()) + offset;
  while (target && position > CMeasure::kBarEnd) {
    position -= CMeasure::kBarEnd;
    target = target->GetNextInStaff();
  }
  if (!target) return nullptr;
  if (const CClefChunk* inForce = target->GetClefAt(static_cast<int32_t>(position));
      inForce && inForce->GetKind() == clef.GetKind() && inForce->IsHidden() == clef.IsHidden() &&
      inForce->GetStringPitches() == clef.GetStringPitches())
    return nullptr;
  CClefChunk* copy = score_tree::InsertClefUndoable(transaction, target, static_cast<int32_t>(position),
                                                    score_tree::NewObjectId(transaction, *target));
  if (!copy) return nullptr;
  if (copy->GetKind() != clef.GetKind()) copy->SetKindUndoable(transaction, clef.GetKind());
  if (clef.IsHidden()) copy->SetHiddenUndoable(transaction, true);
  const std::vector<int32_t>& pitches = clef.GetStringPitches();
  for (size_t i = 0; i < pitches.size(); ++i)
    copy->SetStringPitchUndoable(transaction, static_cast<int32_t>(i), pitches[i]);
  return copy;
}
}  // namespace

std::unique_ptr<COperation> ITreeOperationFactory::DurationChunkCopyIns(CVerticalEventChunk&, int32_t,
                                                                        const CDurationChunk&, uint32_t) {
  return nullptr;
}
std::unique_ptr<COperation> ITreeOperationFactory::VerticalEventGrace(CVerticalEventChunk&, bool) { return nullptr; }
std::unique_ptr<COperation> ITreeOperationFactory::StemIns(CVerticalEventChunk&, int32_t, uint32_t, int32_t, uint32_t) {
  return nullptr;
}
std::unique_ptr<COperation> ITreeOperationFactory::NoteChangeStem(CNoteChunk&, CStemChunk&) { return nullptr; }

namespace {

CDurationChunk* VoiceWithId(const CVerticalEventChunk& event, uint32_t id) {
  for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
    if (CDurationChunk* chunk = event.GetVoiceChunk(slot); chunk && chunk->GetObjectId() == id) return chunk;
  return nullptr;
}

// The event pasted into the target (following its staff while the shifted position runs past
// the bar's end) in a recording step: the event, its grace flag, each stem and rest with what
// a paste carries over and each note are recorded, so that undo and redo of the paste take
// back and bring back the whole event. A copy landing next to an event of its kind joins it
// as the chunks' own paste does (never an event this paste made itself). Null when nothing was
// made (or no operation exists: the caller then pastes through the event's own copy).
CMeasureChunk* CopyEventRecorded(const CVerticalEventChunk& event, IChunkMeasure* target, CUndoTransaction* transaction,
                                 CPasteAssociationsMap* associations, int32_t flags, int32_t offset, bool* handled) {
  *handled = false;
  ITreeOperationFactory* factory = GetTreeOperationFactory();
  if (!score_tree::Records(transaction) || !factory) return nullptr;
  int64_t p = int64_t(event.GetPosition()) + offset;
  while (target && p > CMeasure::kBarEnd) {
    p -= CMeasure::kBarEnd;
    target = target->GetNextInStaff();
  }
  auto* measure = dynamic_cast<CMeasure*>(target);
  if (!measure) return nullptr;
  // Only when the catalogue can record the voices; probed on the source before anything is made.
  for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
    if (const CDurationChunk* voice = event.GetVoiceChunk(slot)) {
      if (!factory->DurationChunkCopyIns(const_cast<CVerticalEventChunk&>(event), slot, *voice, 0)) return nullptr;
      break;
    }
  *handled = true;
  CVerticalEventChunk* nearest = nullptr;
  for (CMeasureChunk* c = measure->FindNextChunk(nullptr, CVerticalEventChunk::kTag); c;
       c = measure->FindNextChunk(c, CVerticalEventChunk::kTag)) {
    if (associations && associations->IsMade(c)) continue;
    if (!nearest || std::abs(int64_t(c->GetPosition()) - p) < std::abs(int64_t(nearest->GetPosition()) - p))
      nearest = static_cast<CVerticalEventChunk*>(c);
  }
  CVerticalEventChunk* copy = CreateVerticalEventUndoable(transaction, measure, static_cast<int32_t>(p));
  if (!copy) return nullptr;
  if (associations) associations->AddMade(copy);
  if (event.IsGrace() != copy->IsGrace())
    score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.VerticalEventGrace(*copy, event.IsGrace()); });
  bool bound = false;
  for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
    const CDurationChunk* voice = event.GetVoiceChunk(slot);
    if (!voice) continue;
    if (voice->HasBeam() || voice->GetTiedChunk(0) || voice->GetTiedChunk(1)) bound = true;
    const uint32_t id = score_tree::NewObjectId(transaction, *measure);
    if (!score_tree::Record(transaction,
                            [&](ITreeOperationFactory& f) { return f.DurationChunkCopyIns(*copy, slot, *voice, id); }))
      continue;
    CDurationChunk* pasted = VoiceWithId(*copy, id);
    if (associations && pasted) associations->AddObject(voice->GetObjectId(), pasted);
    auto* stem = dynamic_cast<CStemChunk*>(pasted);
    if (const auto* from = dynamic_cast<const CStemChunk*>(voice); from && stem) {
      for (CNoteChunk* note : from->GetNotes()) {
        CNoteChunk* noteCopy = note->CopyTo(stem, transaction, flags);
        if (associations && noteCopy) associations->AddObject(note->GetObjectId(), noteCopy);
      }
      stem->RecalcNoteExtents();
    }
  }
  for (int32_t verse = 0; verse < event.GetVerseCount(); ++verse)
    if (!event.GetLyric(verse).IsEmpty()) copy->SetLyricUndoable(transaction, verse, event.GetLyric(verse));
  CVerticalEventChunk* result = copy;
  if (nearest && nearest != copy && nearest->IsGrace() == event.IsGrace() && !bound &&
      std::abs(int64_t(nearest->GetPosition()) - p) < measure->GetMinGapPosition()) {
    copy->MergeIntoUndoable(transaction, nearest);
    if (!copy->HasAnyVoice()) {
      copy->DeleteUndoable(transaction, 0);
      result = nearest;
    }
  }
  // The arpeggio goes onto the event that stays (an event merged into holds its own), joined
  // to the copies of its chain pasted before it.
  if (const auto* arpeggio = dynamic_cast<const CArpeggioChunk*>(event.GetArpeggio());
      arpeggio && !result->GetArpeggio()) {
    CArpeggioChunk* pasted = arpeggio->CopyToEvent(result, transaction, [associations](uint32_t id) {
      return associations ? dynamic_cast<CArpeggioChunk*>(associations->FindObject(id)) : nullptr;
    });
    if (associations && pasted) associations->AddObject(arpeggio->GetObjectId(), pasted);
  }
  return result;
}

}  // namespace

void CMeasure::CopyInto(CMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap* associations,
                        const PasteOptions* options, int32_t offset) {
  // A negative offset moves the copy back within the target. A shifted copy starts as many
  // bars further on as the offset holds whole bars (an offset of exactly one bar stays: its
  // chunks at position 0 land at the end of the target).
  while (target && offset > kBarEnd) {
    target = target->GetNextInStaff();
    offset -= kBarEnd;
  }
  if (!target) return;
  if (associations && m_staff && target->GetStaff() && !associations->FindObject(m_staff->GetObjectId()))
    associations->AddObject(m_staff->GetObjectId(), target->GetStaff());

  target->SetVisibleUndoable(transaction, m_visible);
  if (offset == 0) target->MakeRepeatLastUndoable(transaction, m_repeatLast);

  // A copy of the list: a paste into the same staff adds to the lists it walks.
  const int32_t flags = options ? options->PackedFlags() : 0;
  // Clefs come along where the paste makes or fills whole bars, or keeps the bars' own
  // positions; pasted into bars from a point inside them, the target's own clefs stay in force
  // (the copy's opening clef would stand in the middle of a bar).
  const bool withClefs = !options || options->flag4 || (options->insertBars && options->fromBarPaste) ||
                         offset % kBarEnd == 0;
  const ChunkList chunks = m_chunks;
  for (CMeasureChunk* chunk : chunks) {
    // A copy moved back (its content starts later in the bar than where it is pasted) leaves
    // what would land before the target's start.
    if (int64_t(chunk->GetPosition()) + offset < 0) continue;
    CMeasureChunk* copy = nullptr;
    bool handled = false;
    if (chunk->GetTag() == kClefTag && (!withClefs || IsSupersededClef(chunks, chunk))) continue;
    if (chunk->GetTag() == kClefTag)
      copy = CopyClefTo(*static_cast<CClefChunk*>(chunk), target, transaction, offset);
    else if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk); event && chunk->GetTag() == CVerticalEventChunk::kTag)
      copy = CopyEventRecorded(*event, target, transaction, associations, flags, offset, &handled);
    if (!handled && chunk->GetTag() != kClefTag) copy = chunk->CopyTo(target, transaction, associations, flags, offset);
    if (copy && associations) associations->AddObject(chunk->GetObjectId(), copy);
  }

  if (!options || options->flag4 || (options->insertBars && options->fromBarPaste)) {
    // The key in force: the signature begun here, else the first one found from the target on
    // when nothing before the target gives the staff a key.
    if (IsKeySignatureOwner()) {
      CopyKeySignatureTo(*m_keySignature, target, transaction, associations);
    } else if (!target->GetKeySignature()) {
      for (CMeasure* m = target->GetNextInStaff(); m; m = m->GetNextInStaff())
        if (CKeySignatureChunk* key = m->GetKeySignature()) {
          CopyKeySignatureTo(*key, target, transaction, associations);
          break;
        }
    }
    // The first bar of a staff opens with a clef: the first clef found from the target on
    // moves to its start.
    if (!target->GetPrevInStaff() && !target->HasChunkWithTag(kClefTag)) {
      CClefChunk* found = nullptr;
      for (CMeasure* m = target->GetNextInStaff(); m && !found; m = m->GetNextInStaff())
        found = static_cast<CClefChunk*>(m->FindFirstChunk(kClefTag));
      if (found) {
        const int32_t kind = found->GetKind();
        if (CClefChunk* clef =
                score_tree::InsertClefUndoable(transaction, target, 0, score_tree::NewObjectId(transaction, *target))) {
          clef->SetKindUndoable(transaction, kind);
          if (CMeasure* owner = static_cast<CMeasure*>(found->GetMeasure()))
            if (!found->DeleteUndoable(transaction, 0) && StillIn(*owner, found)) owner->RemoveChunk(found, true, nullptr);
        }
      }
    }
    for (int32_t index : {kSpaceAbove, kSpaceBelow, kLineSpacing, kAnchorY})
      if (target->GetParam(index) != GetParam(index)) target->SetParamUndoable(transaction, index, GetParam(index));
  }

  target->RelayoutVerticals(transaction, false, false);

  if (associations) {
    associations->AddMeasureAt(GetObjectId(), 0, target);
    if (offset >= 1)
      if (CMeasure* next = target->GetNextInStaff()) associations->AddMeasureAt(GetObjectId(), kBarEnd - offset, next);
  }
}

void CMeasure::DeleteChunksInRangeUndoable(CUndoTransaction* transaction, uint32_t tag, int32_t from, int32_t to,
                                           bool spansToo, bool startOnly) {
  from = std::max(from, 0);
  to = std::min(to, kBarEnd);
  const ChunkList chunks = m_chunks;
  for (CMeasureChunk* chunk : chunks) {
    // A chunk an earlier deletion took along (the other anchor of a spanning mark) is gone.
    if (!StillIn(*this, chunk)) continue;
    if (tag != 0 && chunk->GetTag() != tag) continue;
    const int32_t position = chunk->GetPosition();
    if (position < from || position > to) continue;
    if (startOnly && position != 0) continue;
    if (!spansToo && (chunk->IsLongChunkEnd() || chunk->HasSpanPieceTag())) continue;
    if (!chunk->DeleteUndoable(transaction, 0) && StillIn(*this, chunk)) RemoveChunk(chunk, true, nullptr);
  }
}
