#include "score/model/VerticalEventExtents.h"

#include <algorithm>

#include "score/model/DurationChunk.h"
#include "score/model/VerticalEventChunk.h"

namespace {
// A dot takes three offset units (dot j stands j x 3/4 of a line distance right of the
// voice's dot column).
constexpr int32_t kDotUnits = 3;
}  // namespace

int32_t GetEventLeftExtent(const CVerticalEventChunk& event) {
  int32_t left = 0;
  for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
    if (const CDurationChunk* voice = event.GetVoiceChunk(slot)) left = std::max(left, voice->GetLeftOverhang());
  return left;
}

int32_t GetEventRightExtent(const CVerticalEventChunk& event) {
  int32_t right = 0;
  for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
    const CDurationChunk* voice = event.GetVoiceChunk(slot);
    if (!voice) continue;
    const int32_t dots = std::clamp(voice->GetDots(), 0, 4);
    right = std::max(right, voice->GetDotOffset() + kDotUnits * dots);
  }
  return right;
}
