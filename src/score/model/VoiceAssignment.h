#pragma once
// Voice assignment: which chunk of a vertical event goes into which voice slot, so that
// each voice continues the line of the same voice in the events before it (for grace
// events: after it), while chunks whose voice is fixed keep their slot.
#include <array>
#include <cstdint>

class CDurationChunk;
class CVerticalEventChunk;
class CUndoTransaction;

// What the assignment knows of one duration chunk.
struct CVoiceEntry {
  int32_t high = 0;   // step word of the highest note (a rest's position)
  int32_t low = 0;    // step word of the lowest note
  int32_t start = 0;  // time of the chunk's event
  int32_t end = 0;    // start + written duration
  int32_t rank = -1;
  int32_t direction = 0;  // +1 stem up, -1 stem down, 0 rests, grace and stemless values
  CDurationChunk* chunk = nullptr;
};

// One arrangement of an event's voices: position i holds the chunk of slot order[i].
struct CVoicesStruct {
  std::array<CVoiceEntry, 4> entries{};
  std::array<bool, 4> filled{};
  std::array<int32_t, 4> order{0, 1, 2, 3};
  int32_t count = 0;
  const CVerticalEventChunk* event = nullptr;

  CVoicesStruct() = default;
  CVoicesStruct(const CVerticalEventChunk& event, const int32_t* order = nullptr);
  // The arrangement under `order` of entries already made for the event's four slots.
  CVoicesStruct(const CVoicesStruct& identity, const int32_t* order);
};

CVoiceEntry MakeVoiceEntry(const CDurationChunk& chunk);
// The 24 orders of four slots, in the order they are tried.
extern const int32_t kVoiceOrders[24][4];

void ComputeDefaultVoiceOrder(const CVerticalEventChunk& event, int32_t order[4]);
// New slot i receives the chunk of old slot order[i].
bool ComputeVoiceOrder(const CVerticalEventChunk& event, int32_t order[4]);
// Direct path of the reorder operation.
void DoReorderVoices(CVerticalEventChunk* event, const int32_t order[4]);
