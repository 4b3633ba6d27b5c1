#pragma once
// The vertical event ("vert"): one time slice of a measure holding up to four voices, each
// a duration chunk. Declared here with what the chunk bases use of it; the event itself
// (voices, lyrics, arpeggio, context, records) is completed with its own subsystem.
#include <cstdint>

#include "score/model/MeasureChunk.h"

class CDurationChunk;

class CVerticalEventChunk : public CMeasureChunk {
 public:
  static constexpr int32_t kVoiceSlots = 4;

  explicit CVerticalEventChunk(uint32_t id) : CMeasureChunk(ruz::MakeTag("vert"), id) {}

  // Start time in the bar (whole note = 172032), from the measure's timing pass.
  virtual int32_t GetTime() const = 0;
  // Time that following grace events take from this event.
  virtual int32_t GetGraceReduction() const = 0;
  virtual bool IsGrace() const = 0;
  // The chunk in a slot; null for an empty slot or one outside 0..3.
  virtual CDurationChunk* GetVoiceChunk(int32_t slot) const = 0;
  virtual bool IsVoiceSlotFree(int32_t slot) const = 0;
  // Takes the chunk into the slot `voice` (the first free one when -1; the slot chosen is
  // written back). False when that slot is filled or none is free.
  virtual bool AddVoice(CDurationChunk* chunk, int32_t& voice) = 0;
  virtual void RemoveVoice(CDurationChunk* chunk) = 0;
  // The chunk in the new slot (if any) moves to the old slot; the chunk takes the new one.
  virtual void MoveVoice(CDurationChunk* chunk, int32_t newSlot, int32_t oldSlot) = 0;
  // The chunk in the slot takes the voice as its permanent voice; others whose permanent
  // voice no longer matches their slot lose it.
  virtual void FollowPermanentVoice(CUndoTransaction* transaction, int32_t voice) = 0;
  virtual void Relayout() = 0;
  // The dynamics mark that governs the event.
  virtual CMeasureChunk* GetGoverningDynamics() const = 0;

  // The first free voice slot, or -1.
  int32_t GetFirstFreeSlot() const {
    for (int32_t slot = 0; slot < kVoiceSlots; ++slot)
      if (IsVoiceSlotFree(slot)) return slot;
    return -1;
  }
};
