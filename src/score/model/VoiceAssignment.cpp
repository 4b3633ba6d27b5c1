/*
 * Decides which voice slot each chunk of a vertical event takes, and carries out edits that move
 * voices within and between events. ComputeVoiceOrder collects the voices sounding next to the
 * event, weighs the distinct arrangements of its chunks against them and gives back the cheapest
 * acceptable one. AssignVoicesUndoable applies that order and lets tuplets and beams follow. The
 * later methods work on order keys, which rank chunks independently of their slots, and move
 * chunks to other events.
 */
#include "score/model/VoiceAssignment.h"

#include <algorithm>
#include <cstdlib>

#include "score/model/ChunkOperations.h"
#include "score/model/DurationChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "render/VerticalSkyline.h"
#include "score/model/ScoreModelSeams.h"

namespace {

constexpr uint32_t kStemTag = ruz::MakeTag("stem");
// Outweighs what filled pairs can add: with a voice in the event, a pair costs at most ((2 + 10 *
// 3) * 1000 + 999) * 10 = 329990. Pairing as many chunks as possible with context voices therefore
// comes before pitch and stem direction.
constexpr int64_t kMissingCost = 10000000;

bool IsIdentity(const int32_t order[4]) { return order[0] == 0 && order[1] == 1 && order[2] == 2 && order[3] == 3; }

// The voice of the beam a chunk is on (its first member's slot), -1 when unknown.
int32_t BeamVoice(const CDurationChunk& chunk) {
  IDurationBeam* beam = chunk.GetBeam();
  if (!beam) return -1;
  const CDurationChunk* first = beam->GetFirstMember();
  return first ? first->GetVoice() : -1;
}

// True when `before` sorts ahead of `after` in the default order.
bool GoesBefore(const CVoicesStruct& s, int32_t before, int32_t after) {
  // A filled slot precedes an empty one, and an empty one precedes nothing, so chunks gather in
  // the lowest movable slots.
  if (!s.filled[size_t(before)]) return false;
  if (!s.filled[size_t(after)]) return true;
  const CVoiceEntry& a = s.entries[size_t(before)];
  const CVoiceEntry& b = s.entries[size_t(after)];
  if (a.high != b.high) return a.high > b.high;
  return a.direction == 1 && b.direction != 1;
}

// Index i is the slot the chunk would get. One chunk whose fixed voice, beam, tremolo partner or
// tie partner calls for another slot rules the arrangement out.
bool Acceptable(const CVoicesStruct& a) {
  for (int32_t i = 0; i < 4; ++i) {
    if (!a.filled[size_t(i)]) continue;
    const CDurationChunk& chunk = *a.entries[size_t(i)].chunk;
    const int32_t permanent = chunk.GetPermanentVoice();
    if (permanent != -1 && permanent != i) return false;
    // The beam's first stem is exempt because it sets the beam's voice; the later stems have to
    // match it.
    if (chunk.HasBeam() && !chunk.IsBeamStart()) {
      const int32_t voice = BeamVoice(chunk);
      if (voice != -1 && voice != i) return false;
    }
    if (chunk.HasTremoloPartner() && !chunk.IsFirstTremoloStem()) {
      if (const CDurationChunk* linked = chunk.GetLinkedChunk(); linked && linked != &chunk && linked->GetVoice() != i)
        return false;
    }
    if (const CDurationChunk* tied = chunk.GetTiedChunk(0); tied && tied->GetTiedChunk(1) && tied->GetVoice() != i)
      return false;
  }
  return true;
}

// Squared distance between two pitch ranges, 0 when they touch or overlap. A context of 10 to 14
// and an entry starting at 17 leave a gap of 3 and cost 9. The cap of 999 keeps pitch below one
// unit of stem direction, which weighs 1000 in ComputeVoiceOrder.
int64_t GapCost(const CVoiceEntry& context, const CVoiceEntry& entry) {
  int64_t gap = 0;
  if (entry.high < context.low) gap = int64_t(context.low) - entry.high;
  else if (entry.low > context.high) gap = int64_t(entry.low) - context.high;
  if (gap > 32) return 999;  // 32 squared already passes the limit
  return std::min<int64_t>(gap * gap, 999);
}

}  // namespace

// Sorted lexicographically with the unchanged order first. The sequence matters: ComputeVoiceOrder
// keeps the earlier of two equally cheap candidates.
const int32_t kVoiceOrders[24][4] = {
    {0, 1, 2, 3}, {0, 1, 3, 2}, {0, 2, 1, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {0, 3, 2, 1},
    {1, 0, 2, 3}, {1, 0, 3, 2}, {1, 2, 0, 3}, {1, 2, 3, 0}, {1, 3, 0, 2}, {1, 3, 2, 0},
    {2, 0, 1, 3}, {2, 0, 3, 1}, {2, 1, 0, 3}, {2, 1, 3, 0}, {2, 3, 0, 1}, {2, 3, 1, 0},
    {3, 0, 1, 2}, {3, 0, 2, 1}, {3, 1, 0, 2}, {3, 1, 2, 0}, {3, 2, 0, 1}, {3, 2, 1, 0}};

CVoiceEntry MakeVoiceEntry(const CDurationChunk& chunk) {
  CVoiceEntry entry;
  entry.high = static_cast<int32_t>(chunk.GetPositionWord());
  entry.low = static_cast<int32_t>(chunk.GetPositionWord2());
  const CVerticalEventChunk* event = chunk.GetVerticalEvent();
  entry.start = event ? event->GetTime() : 0;
  entry.end = entry.start + chunk.GetDuration(true);
  const int32_t code = chunk.GetDurationCode();
  const bool grace = event && event->IsGrace();
  if (chunk.GetTag() == kStemTag && !grace && code != 1 && code != 2) entry.direction = chunk.IsStemDown() ? -1 : 1;
  entry.chunk = const_cast<CDurationChunk*>(&chunk);
  return entry;
}

CVoicesStruct::CVoicesStruct(const CVerticalEventChunk& ev, const int32_t* givenOrder) : event(&ev) {
  for (int32_t i = 0; i < 4; ++i) {
    order[size_t(i)] = givenOrder ? givenOrder[i] : i;
    if (CDurationChunk* chunk = ev.GetVoiceChunk(order[size_t(i)])) {
      entries[size_t(i)] = MakeVoiceEntry(*chunk);
      filled[size_t(i)] = true;
      ++count;
    }
  }
}

CVoicesStruct::CVoicesStruct(const CVoicesStruct& identity, const int32_t* givenOrder) : event(identity.event) {
  for (size_t i = 0; i < 4; ++i) {
    order[i] = givenOrder[i];
    const auto from = static_cast<size_t>(givenOrder[i] & 3);
    filled[i] = identity.filled[from];
    if (filled[i]) {
      entries[i] = identity.entries[from];
      ++count;
    }
  }
}

// Bubble sort over the slots that may change, highest chunk first. Heights of 10 in slot 0 and 14
// in slot 1, with the rest empty, give {1, 0, 2, 3}.
void ComputeDefaultVoiceOrder(const CVerticalEventChunk& event, int32_t order[4]) {
  CVoicesStruct s(event);
  int32_t movable[4];
  size_t movableCount = 0;
  for (int32_t slot = 0; slot < 4; ++slot) {
    // A chunk with a permanent voice keeps the slot it is in and the others are sorted around it.
    // Empty slots take part, so a lone chunk in slot 2 ends up first: {2, 0, 1, 3}.
    if (s.filled[size_t(slot)] && s.entries[size_t(slot)].chunk->GetPermanentVoice() != -1) continue;
    movable[movableCount++] = slot;
  }
  if (movableCount >= 2) {
    for (size_t pass = 0; pass + 1 < movableCount; ++pass) {
      for (size_t k = 0; k + 1 < movableCount - pass; ++k) {
        const int32_t a = movable[k], b = movable[k + 1];
        if (!GoesBefore(s, b, a)) continue;
        std::swap(s.entries[size_t(a)], s.entries[size_t(b)]);
        std::swap(s.filled[size_t(a)], s.filled[size_t(b)]);
        std::swap(s.order[size_t(a)], s.order[size_t(b)]);
      }
    }
  }
  for (size_t i = 0; i < 4; ++i) order[i] = s.order[i];
}

bool ComputeVoiceOrder(const CVerticalEventChunk& event, int32_t order[4]) {
  CVoicesStruct context;
  if (event.IsGrace()) {
    const CVerticalEventChunk* next = event.GetNextEvent(false, false);
    if (!next) {
      ComputeDefaultVoiceOrder(event, order);
      return true;
    }
    // Ranks stay at -1 here. That takes the same amount off each filled pair, so it does not
    // favour one pairing over another.
    context = CVoicesStruct(*next);
  } else {
    const CVerticalEventChunk* previous = event.GetPrevEvent(true, true);
    if (!previous) {
      ComputeDefaultVoiceOrder(event, order);
      return true;
    }
    context = CVoicesStruct(*previous);
    const int32_t time = previous->GetTime();
    // Fills slots the previous event leaves empty with longer notes that still sound at its time.
    // With the previous event at 480, a chunk at 0 lasting 960 counts and one lasting 480 does
    // not. Walking backwards, the nearest such chunk wins because filled slots are skipped.
    for (const CVerticalEventChunk* earlier = previous->GetPrevEvent(true, true); earlier;
         earlier = earlier->GetPrevEvent(true, true)) {
      bool anyEmpty = false;
      for (int32_t i = 0; i < 4; ++i) {
        if (context.filled[size_t(i)]) continue;
        anyEmpty = true;
        CDurationChunk* chunk = earlier->GetVoiceChunk(i);
        if (!chunk || earlier->GetTime() + chunk->GetDuration(false) <= time) continue;
        context.entries[size_t(i)] = MakeVoiceEntry(*chunk);
        context.filled[size_t(i)] = true;
        ++context.count;
      }
      if (!anyEmpty) break;
    }
    int32_t n = 0;
    for (int32_t slot = 0; slot < 4; ++slot)
      if (event.GetVoiceChunk(slot)) ++n;
    int32_t ends[4];
    for (size_t i = 0; i < 4; ++i) ends[i] = context.filled[i] ? context.entries[i].end : -1;
    int32_t sorted[4];
    std::copy(ends, ends + 4, sorted);
    std::sort(sorted, sorted + 4);
    for (size_t i = 0; i < 4; ++i) {
      if (!context.filled[i]) continue;
      // The rank is the number of slots ending earlier, less n - 1, and not below 0. Ends {480,
      // 240, -1, -1} sort to {-1, -1, 240, 480}; with one voice to place the ranks are 3 and 2,
      // with two voices 2 and 1. A voice that is free sooner is thus cheaper to continue.
      const int32_t first = static_cast<int32_t>(std::find(sorted, sorted + 4, ends[i]) - sorted);
      context.entries[i].rank = std::max(first - (n - 1), 0);
    }
  }

  int32_t defaults[4];
  ComputeDefaultVoiceOrder(event, defaults);
  // Orders that put the same chunks in the same places are one arrangement: only the first
  // is weighed (whether an arrangement is acceptable, and what it costs, depends on where its
  // chunks stand only; a later equal cost never wins).
  int32_t seen[24];
  int32_t seenCount = 0;
  int64_t bestCost = 0;
  const int32_t* best = nullptr;
  const CVoicesStruct identity(event);
  for (const auto& candidate : kVoiceOrders) {
    int32_t key = 0;
    // Digits in base 5: old slot + 1, or 0 for an empty slot. With only slot 0 filled, {0, 1, 2,
    // 3} and {0, 1, 3, 2} both give 125 and the second is skipped, leaving 4 of the 24 orders.
    for (size_t i = 0; i < 4; ++i) key = key * 5 + (identity.filled[size_t(candidate[i])] ? candidate[i] + 1 : 0);
    if (std::find(seen, seen + seenCount, key) != seen + seenCount) continue;
    seen[seenCount++] = key;
    const CVoicesStruct a(identity, candidate);
    if (!Acceptable(a)) continue;
    int64_t cost = 0;
    for (size_t i = 0; i < 4; ++i) {
      if (!context.filled[i] || !a.filled[i]) {
        // Two empty slots cost this much as well. One chunk against one context voice costs it
        // three times when they meet and four times when they do not.
        cost += kMissingCost;
      } else {
        const CVoiceEntry& c = context.entries[i];
        const CVoiceEntry& e = a.entries[i];
        // In the final scale a rank step weighs 100000, a unit of direction difference 10000 and
        // pitch at most 9990. Opposite stems at rank 0 with a gap of 3 cost (2 * 1000 + 9) * 10 =
        // 20090.
        cost += ((int64_t(std::abs(c.direction - e.direction)) + 10 * int64_t(c.rank)) * 1000 + GapCost(c, e)) * 10;
      }
      // The other terms are multiples of 10 and this adds at most 4, so the default order only
      // breaks ties.
      if (a.filled[i] && a.order[i] != defaults[i]) cost += 1;
    }
    if (!best || cost < bestCost) {
      best = candidate;
      bestCost = cost;
    }
  }
  // Fixed voices, beams and ties can contradict one another until no order is acceptable; the
  // default order is used then.
  if (!best) {
    std::copy(defaults, defaults + 4, order);
    return true;
  }
  std::copy(best, best + 4, order);
  return true;
}

void DoReorderVoices(CVerticalEventChunk* event, const int32_t order[4]) {
  if (event) event->ReorderVoices(order);
}

// ---- The event's side ---------------------------------------------------------------------------

void CVerticalEventChunk::AssignVoicesUndoable(CUndoTransaction* transaction, bool propagate) {
  int32_t order[4];
  ComputeVoiceOrder(*this, order);
  if (!IsIdentity(order)) {
    const bool recorded = score_model::AddChunkOperation(
        transaction, [&](IChunkOperationFactory& f) { return f.VeReorderVoices(*this, order); });
    if (!recorded) ReorderVoices(order);
    if (propagate) {
      for (int32_t slot = 0; slot < kVoiceSlots; ++slot) {
        CDurationChunk* chunk = GetVoiceChunk(slot);
        if (!chunk) continue;
        for (size_t k = 0; IDurationTuplet* tuplet = chunk->GetTupletAt(k); ++k) {
          // Only the chunk that starts a tuplet moves it, so its other members do not ask again. A
          // voice of -1 is left alone.
          if (tuplet->GetFirstMember() == chunk && tuplet->GetVoice() != -1 && tuplet->GetVoice() != slot)
            tuplet->ChangeVoiceUndoable(transaction, slot);
        }
      }
    }
  }
  for (int32_t slot = 0; slot < kVoiceSlots; ++slot) {
    CDurationChunk* chunk = GetVoiceChunk(slot);
    if (!chunk || chunk->GetTag() != kStemTag || !chunk->HasBeam()) continue;
    const int32_t beamVoice = BeamVoice(*chunk);
    if (beamVoice != -1 && beamVoice != chunk->GetVoice()) chunk->GetBeam()->ChangeVoice(transaction, chunk->GetVoice());
  }
}

void CVerticalEventChunk::SetVoiceOrderKeysByLeftEdge() {
  int32_t slots[4];
  int32_t n = 0;
  for (int32_t slot = 0; slot < kVoiceSlots; ++slot) {
    CDurationChunk* chunk = GetVoiceChunk(slot);
    // A chunk without a page rectangle has no left edge and takes no rank.
    if (chunk && chunk->GetPageIndex() >= 0 && chunk->GetLeft() != INT32_MAX) slots[n++] = slot;
  }
  // The stable sort keeps slot order among equal left edges. With at most four chunks the new keys
  // run from 10 to 13.
  std::stable_sort(slots, slots + n, [&](int32_t a, int32_t b) { return GetVoiceChunk(a)->GetLeft() < GetVoiceChunk(b)->GetLeft(); });
  for (int32_t k = 0; k < n; ++k) GetVoiceChunk(slots[k])->SetProperty(CDurationChunk::kOrderKey, k + 10);
}

int32_t CVerticalEventChunk::GetVoicesInKeyOrder(int32_t slots[4]) const {
  int32_t n = 0;
  for (int32_t slot = 0; slot < kVoiceSlots; ++slot)
    if (GetVoiceChunk(slot)) slots[n++] = slot;
  std::stable_sort(slots, slots + n,
                   [&](int32_t a, int32_t b) { return GetVoiceChunk(a)->GetOrderKey() < GetVoiceChunk(b)->GetOrderKey(); });
  return n;
}

namespace {

// Moves a chunk into the first free slot of another event: recorded when a step records,
// else directly.
void MoveChunkToEvent(CUndoTransaction* transaction, CDurationChunk* chunk, CVerticalEventChunk* target) {
  if (!chunk || !target || target->GetFirstFreeSlot() < 0) return;
  if (score_model::HasOpenStep(transaction) && GetChunkOperationFactory()) {
    chunk->ChangeVerticalEventUndoable(transaction, target);
    return;
  }
  const int32_t slot = target->GetFirstFreeSlot();
  chunk->DetachFromVerticalEvent(false);
  chunk->SetVoiceRaw(slot);
  chunk->SetVerticalEvent(target);
}

bool SharesBeamWith(const CDurationChunk& chunk, const CVerticalEventChunk& event) {
  // Without this test two unbeamed chunks would match on their null beams.
  if (!chunk.GetBeam()) return false;
  for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
    if (const CDurationChunk* other = event.GetVoiceChunk(slot); other && other->GetBeam() == chunk.GetBeam())
      return true;
  return false;
}

}  // namespace

void CVerticalEventChunk::MoveSelectedVoicesToUndoable(CUndoTransaction* transaction, CVerticalEventChunk* target) {
  if (!target || target == this) return;
  for (int32_t slot = 0; slot < kVoiceSlots; ++slot) {
    CDurationChunk* chunk = GetVoiceChunk(slot);
    if (!chunk || !chunk->IsSelected()) continue;
    if (target->CountVoices() >= kVoiceSlots) break;
    chunk->Deselect();
    // Raising the key by 4 sorts a chunk keyed 10 to 13 behind others in that range: 10 becomes
    // 14.
    chunk->SetParam1Undoable(transaction, chunk->GetOrderKey() + 4);
    // Two stems of one beam may not stand in the same event, so such a chunk stays where it is.
    if (!SharesBeamWith(*chunk, *target)) MoveChunkToEvent(transaction, chunk, target);
  }
}

int32_t CVerticalEventChunk::MergeIntoUndoable(CUndoTransaction* transaction, CVerticalEventChunk* target) {
  int32_t processed = 0;
  if (!target || target == this) return 0;
  for (int32_t slot = 0; slot < kVoiceSlots; ++slot) {
    CDurationChunk* chunk = GetVoiceChunk(slot);
    if (!chunk) continue;
    if (target->CountVoices() >= kVoiceSlots) break;
    ++processed;
    for (int32_t t = 0; t < kVoiceSlots; ++t) {
      CDurationChunk* other = target->GetVoiceChunk(t);
      if (!other || other->GetOrderKey() != chunk->GetOrderKey()) continue;
      // On equal keys one of the two moves back by 4. It is the incoming chunk, unless that one's
      // stem is down and the other's is not; then the target's chunk gives way.
      if (other->IsStemDown() || !chunk->IsStemDown())
        chunk->SetParam1Undoable(transaction, chunk->GetOrderKey() + 4);
      else
        other->SetParam1Undoable(transaction, chunk->GetOrderKey() + 4);
      break;
    }
    if (!SharesBeamWith(*chunk, *target)) MoveChunkToEvent(transaction, chunk, target);
  }
  return processed;
}

void CVerticalEventChunk::SpreadSelectedVoicesUndoable(CUndoTransaction* transaction) {
  IChunkMeasure* measure = GetMeasure();
  if (!measure) return;
  const CVerticalEventChunk* previous = GetPrevEvent(true, false);
  const CVerticalEventChunk* next = GetNextEvent(true, false);
  const int64_t a = previous ? previous->GetPosition() : 0;
  const int64_t b = next ? next->GetPosition() : kBarEnd;
  const int64_t p = GetPosition();
  int32_t slots[4];
  const int32_t n = GetVoicesInKeyOrder(slots);
  // The range reaches a third of the way towards each neighbour. With neighbours at 0 and 600 and
  // this event at 300, f is 200 and d is 400; two voices then get 200 and 300, since k / n stays
  // below 1.
  const int64_t f = (a + 2 * p) / 3, d = (b + 2 * p) / 3;
  CDurationChunk* chunks[4] = {};
  // Taken before the loop, because moving a chunk empties its slot.
  for (int32_t k = 0; k < n; ++k) chunks[k] = GetVoiceChunk(slots[k]);
  // k counts unselected voices too, so a selected voice gets the place its rank gives it. With no
  // voices the loop, and its division by n, does not run.
  for (int32_t k = 0; k < n; ++k) {
    if (!chunks[k] || !chunks[k]->IsSelected()) continue;
    const auto position = static_cast<int32_t>(f + (d - f) * k / n);
    CVerticalEventChunk* event = CreateVerticalEventUndoable(transaction, measure, position);
    if (!event) continue;
    MoveChunkToEvent(transaction, chunks[k], event);
    SetPositionUndoable(transaction, GetPosition());
    event->SetPositionUndoable(transaction, position);
    SetPositionUndoable(transaction, GetPosition());
  }
}

bool CVerticalEventChunk::CanMergeWith(const CVerticalEventChunk& other) const {
  if (CountVoices() + other.CountVoices() > kVoiceSlots) return false;
  for (int32_t a = 0; a < kVoiceSlots; ++a) {
    const CDurationChunk* mine = GetVoiceChunk(a);
    if (!mine || !mine->GetBeam()) continue;
    for (int32_t b = 0; b < kVoiceSlots; ++b)
      if (const CDurationChunk* theirs = other.GetVoiceChunk(b); theirs && theirs->GetBeam() == mine->GetBeam())
        return false;
  }
  return true;
}

void CVerticalEventChunk::SwapSelectedVoiceOrderUndoable(CUndoTransaction* transaction) {
  CDurationChunk* first = nullptr;
  CDurationChunk* second = nullptr;
  for (int32_t slot = 0; slot < kVoiceSlots; ++slot) {
    CDurationChunk* chunk = GetVoiceChunk(slot);
    if (!chunk || !chunk->IsSelected()) continue;
    if (!first) first = chunk;
    else if (!second) second = chunk;
  }
  if (!second) return;
  int newA = 0, newB = 0;
  cant::render::SwapVoiceOrderBytes(first->GetOrderKey(), first->GetHorizontalOffset(), second->GetOrderKey(),
                                    second->GetHorizontalOffset(), &newA, &newB);
  if (newA != first->GetOrderKey()) first->SetParam1Undoable(transaction, newA);
  if (newB != second->GetOrderKey()) second->SetParam1Undoable(transaction, newB);
  Relayout();
}
