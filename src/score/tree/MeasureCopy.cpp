// A measure copying itself into a measure of another part (paste), and the deletion of a
// range of its chunks.
#include <algorithm>
#include <vector>

#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/PasteAssociations.h"
#include "score/tree/Staff.h"
#include "score/tree/TreeOperations.h"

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

// A clef of the same kind at the shifted position (further bars on when the shift passes the
// bar's end), inserted through the tree's recorded clef insertion so that undo takes it back.
CMeasureChunk* CopyClefTo(const CClefChunk& clef, CMeasure* target, CUndoTransaction* transaction, int32_t offset) {
  int64_t position = int64_t(clef.GetPosition()) + offset;
  while (target && position > CMeasure::kBarEnd) {
    position -= CMeasure::kBarEnd;
    target = target->GetNextInStaff();
  }
  if (!target) return nullptr;
  CClefChunk* copy = score_tree::InsertClefUndoable(transaction, target, static_cast<int32_t>(position),
                                                    score_tree::NewObjectId(transaction, *target));
  if (!copy) return nullptr;
  if (copy->GetKind() != clef.GetKind()) copy->SetKindUndoable(transaction, clef.GetKind());
  if (clef.IsHidden()) copy->SetHiddenUndoable(transaction, true);
  return copy;
}
}  // namespace

void CMeasure::CopyInto(CMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap* associations,
                        const PasteOptions* options, int32_t offset) {
  // A shifted copy starts as many bars further on as the offset holds whole bars (an offset
  // of exactly one bar stays: its chunks at position 0 land at the end of the target).
  while (target && offset > kBarEnd) {
    target = target->GetNextInStaff();
    offset -= kBarEnd;
  }
  if (!target || offset < 0) return;
  if (associations && m_staff && target->GetStaff() && !associations->FindObject(m_staff->GetObjectId()))
    associations->AddObject(m_staff->GetObjectId(), target->GetStaff());

  target->SetVisibleUndoable(transaction, m_visible);
  if (offset == 0) target->MakeRepeatLastUndoable(transaction, m_repeatLast);

  // A copy of the list: a paste into the same staff adds to the lists it walks.
  const int32_t flags = options ? options->PackedFlags() : 0;
  const ChunkList chunks = m_chunks;
  for (CMeasureChunk* chunk : chunks) {
    CMeasureChunk* copy = chunk->GetTag() == kClefTag
                              ? CopyClefTo(*static_cast<CClefChunk*>(chunk), target, transaction, offset)
                              : chunk->CopyTo(target, transaction, associations, flags, offset);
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
