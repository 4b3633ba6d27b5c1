// A measure's positions rescaled into part of the bar, two measures merged into one, and a
// spanning-mark anchor brought back to the music it belongs to.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "score/model/ChunkOperations.h"
#include "score/model/MeasureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "undo/UndoTransaction.h"

namespace {
// Moves chunks within a bar and between bars while keeping the anchors of spanning marks beside
// the music. A merge first squeezes both bars into their shares of the joined bar, then passes the
// second bar's chunks over through HandTo. Loops that hand over or delete chunks walk a copy of
// the chunk list and check with IsListed, because the list shrinks under them. The steps take a
// transaction and fall back to direct changes where an operation cannot be recorded.
constexpr uint32_t kPedalStep = ruz::MakeTag("ped^");
constexpr uint32_t kClefTag = ruz::MakeTag("clef");

bool IsListed(const CMeasure& measure, const CMeasureChunk* chunk) {
  const auto& chunks = measure.GetChunks();
  return std::find(chunks.begin(), chunks.end(), chunk) != chunks.end();
}

// A chunk that is music (not a clef, not a piece or an anchor of a spanning mark).
bool IsMusic(const CMeasureChunk* chunk) {
  // Decided by exclusion, so a text or a tempo counts as music here, not only a vertical event.
  return chunk->GetTag() != kClefTag && !chunk->IsLongChunkEnd() && !chunk->HasSpanPieceTag();
}

// The chunk must stand in the bar it is taken from. When the transaction takes the operation, that
// operation does the whole move; only otherwise is the chunk detached and added here, so it is
// never moved twice.
void HandTo(CMeasure& from, CMeasureChunk& chunk, CMeasure& to, CUndoTransaction* transaction) {
  if (score_model::AddChunkOperation(transaction,
                                     [&](IChunkOperationFactory& f) { return f.MeasureChunkChangeMeasure(chunk, to); }))
    return;
  chunk.DetachFromMeasure(&from, false, nullptr);
  to.AddChunk(&chunk);
}
}  // namespace

// Maps 0..kBarEnd linearly onto from..to, dropping the fraction. With from at half of kBarEnd and
// to at kBarEnd, a chunk a quarter into the bar lands at five eighths.
void CMeasure::RescalePositionsUndoable(int32_t from, int32_t to, CUndoTransaction* transaction) {
  const ChunkList chunks = m_chunks;
  for (CMeasureChunk* chunk : chunks) {
    // Anchors other than pedal steps are not scaled; they are left to the snap below, which needs
    // the music at its new places first.
    if (chunk->IsLongChunkEnd() && chunk->GetTag() != kPedalStep) continue;
    const double p = chunk->GetPosition();
    const auto moved = static_cast<int32_t>(from + p * (to - from) / double(kBarEnd));
    if (moved != chunk->GetPosition()) chunk->SetPositionUndoable(transaction, moved);
  }
  if (IStaffServices* services = GetStaffServices()) services->SnapSpanAnchorsUndoable(*this, transaction);
}

// Takes over the other bar's chunks but leaves that bar itself in place, for the caller to deal
// with. With keepPositions the chunks keep their positions and the two bars' music is overlaid
// instead of set side by side.
void CMeasure::MergeFromUndoable(CMeasure* other, CUndoTransaction* transaction, bool keepPositions) {
  if (!other || other == this) return;
  if (!keepPositions) {
    // Each bar keeps the share of the joined bar that its column's width gave it.
    const int64_t mine = m_system ? m_system->GetWidth() : 0;
    const int64_t theirs = other->m_system ? other->m_system->GetWidth() : 0;
    // Widths of 300 and 100 put the seam at three quarters of kBarEnd; when both widths are 0 it
    // falls in the middle. Both bars must be rescaled before the hand-over, since afterwards one
    // list holds the chunks of both.
    const int32_t s = mine + theirs > 0 ? static_cast<int32_t>(double(mine) / double(mine + theirs) * kBarEnd) : kBarEnd / 2;
    RescalePositionsUndoable(0, s, transaction);
    other->RescalePositionsUndoable(s, kBarEnd, transaction);
  }
  // The joined bar repeats the last one only if both bars did.
  MakeRepeatLastUndoable(transaction, m_repeatLast && other->m_repeatLast);
  const ChunkList chunks = other->m_chunks;
  for (CMeasureChunk* chunk : chunks)
    if (IsListed(*other, chunk)) HandTo(*other, *chunk, *this, transaction);
  // Becomes the union of both rectangles only when they lie on the same page. Otherwise the
  // default rectangle replaces the one this bar had, as one rectangle cannot span two pages.
  CPageRect merged;
  if (m_recogRect.HasPage() && other->m_recogRect.HasPage() && m_recogRect.GetPage() == other->m_recogRect.GetPage())
    merged.Set(m_recogRect.GetPage(), std::min(m_recogRect.Left(), other->m_recogRect.Left()),
               std::min(m_recogRect.Top(), other->m_recogRect.Top()),
               std::max(m_recogRect.Right(), other->m_recogRect.Right()),
               std::max(m_recogRect.Bottom(), other->m_recogRect.Bottom()));
  SetRecogRectUndoable(transaction, merged);
}

void CMeasure::MoveTextsAndTemposToUndoable(CUndoTransaction* transaction, CMeasure* target) {
  static constexpr uint32_t kMoved[] = {ruz::MakeTag("text"), ruz::MakeTag("temk"), ruz::MakeTag("temp")};
  if (!target || target == this) return;
  for (CMeasureChunk* chunk : ChunkList(m_chunks))
    if (std::find(std::begin(kMoved), std::end(kMoved), chunk->GetTag()) != std::end(kMoved) && IsListed(*this, chunk))
      HandTo(*this, *chunk, *target, transaction);
}

// Returns true only when the anchor was moved. False means either that the chunk was not a usable
// anchor of this bar and nothing changed, or that the mark was deleted or listed for deletion.
bool CMeasure::FixSpanAnchorUndoable(CUndoTransaction* transaction, CMeasureChunk* chunk, CScoreObjectList* deleted) {
  auto* anchor = dynamic_cast<CLongChunkEnd*>(chunk);
  CLongChunkData* mark = anchor ? anchor->GetData() : nullptr;
  if (!anchor || !mark || !IsListed(*this, anchor)) return false;
  const bool start = anchor->IsStart();
  if (!start && !anchor->IsEnd()) return false;
  CLongChunkEnd* other = start ? mark->GetEndAnchor() : mark->GetStartAnchor();
  auto* otherBar = other ? dynamic_cast<CMeasure*>(other->GetMeasure()) : nullptr;
  // Where the other end lies, counted in bars from this one: an end in a later bar lies
  // beyond any event of this bar (and a start in an earlier bar before any), whatever the
  // positions say.
  int32_t barsApart = 0;
  if (otherBar && otherBar != this && m_staff && otherBar->GetStaff() == m_staff)
    barsApart = m_staff->IndexOfMeasure(otherBar) - m_staff->IndexOfMeasure(this);
  // An end at position 10 of the next bar counts as kBarEnd + 10, so it compares as later than the
  // events here. Without a known distance in bars the plain position is used; -1 stands for a
  // missing other end.
  const int64_t otherAt = other ? int64_t(barsApart) * kBarEnd + other->GetPosition() : -1;

  CVerticalEventChunk* first = FindNextVerticalEvent(nullptr);
  CVerticalEventChunk* last = FindPrevVerticalEvent(nullptr);
  if (start) {
    // A start goes just before the first event, provided the mark ends at or after it: with the
    // event at 40 and the end at 90, the start moves to 39.
    if (first && other && otherAt >= first->GetPosition()) {
      anchor->SetPositionUndoable(transaction, first->GetPosition() - 1);
      return true;
    }
    // A bar without events cannot hold the start of a mark that ends elsewhere, so the start moves
    // to the next bar, just before its first music, or to 0 if there is none.
    if (!first && otherBar && otherBar != this) {
      if (CMeasure* next = GetNextInStaff()) {
        int32_t at = 0;
        for (CMeasureChunk* c : next->GetChunks())
          if (IsMusic(c)) {
            at = std::max(c->GetPosition() - 1, 0);
            break;
          }
        HandTo(*this, *anchor, *next, transaction);
        // The position was worked out from the next bar's music, so it is set only once the anchor
        // stands in that bar.
        anchor->SetPositionUndoable(transaction, at);
        return true;
      }
    }
  } else {
    // The mirror case: with the last event at 200 and the start at 90, the end moves to 201. In a
    // bar without events it goes to the previous bar instead, behind the last music there or at
    // kBarEnd.
    if (last && other && otherAt <= last->GetPosition()) {
      anchor->SetPositionUndoable(transaction, last->GetPosition() + 1);
      return true;
    }
    if (!last && otherBar && otherBar != this) {
      if (CMeasure* prev = GetPrevInStaff()) {
        int32_t at = kBarEnd;
        for (auto it = prev->GetChunks().rbegin(); it != prev->GetChunks().rend(); ++it)
          if (IsMusic(*it)) {
            at = std::min((*it)->GetPosition() + 1, int32_t(kBarEnd));
            break;
          }
        HandTo(*this, *anchor, *prev, transaction);
        anchor->SetPositionUndoable(transaction, at);
        return true;
      }
    }
  }
  // The mark would span nothing: it goes.
  if (deleted) {
    // With a list given, nothing is deleted here: the mark, its chunks and both anchors are only
    // gathered, and the check keeps these three from being entered twice.
    mark->CollectChunks(*deleted);
    for (CScoreObject* object : {static_cast<CScoreObject*>(mark), static_cast<CScoreObject*>(anchor),
                                 static_cast<CScoreObject*>(other)})
      if (object && std::find(deleted->begin(), deleted->end(), object) == deleted->end()) deleted->push_back(object);
    return false;
  }
  mark->DeleteUndoable(transaction, 0);
  return false;
}

// Begin and End bracket the changes into one step, so the clearing and the repeat sign are undone
// together.
void CMeasure::MakeRepeatLastBarUndoable(CUndoTransaction* transaction) {
  if (transaction) transaction->Begin(kStepRepeatLastBar);
  ClearUndoable(transaction, false);
  SetVisibleUndoable(transaction, true);
  MakeRepeatLastUndoable(transaction, true);
  if (transaction) transaction->End();
}

void CMeasure::DeleteChunksOfTagUndoable(CUndoTransaction* transaction, uint32_t tag, bool spansToo) {
  DeleteChunksInRangeUndoable(transaction, tag, 0, kBarEnd, spansToo, false);
}

void CMeasure::DeleteChunksExceptTagsUndoable(CUndoTransaction* transaction, const std::vector<uint32_t>& tags) {
  const ChunkList chunks = m_chunks;
  for (CMeasureChunk* chunk : chunks) {
    // The list check comes first, so a chunk that left with an earlier deletion is not read.
    if (!IsListed(*this, chunk) || std::find(tags.begin(), tags.end(), chunk->GetTag()) != tags.end()) continue;
    // A chunk whose deletion was not recorded and which still stands in the bar is removed
    // directly.
    if (!chunk->DeleteUndoable(transaction, 0) && IsListed(*this, chunk)) RemoveChunk(chunk, true, nullptr);
  }
  if (m_repeatLast) MakeRepeatLastUndoable(transaction, false);
}
