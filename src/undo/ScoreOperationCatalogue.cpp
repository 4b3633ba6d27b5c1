#include "undo/ScoreOperationCatalogue.h"

#include <array>
#include <atomic>
#include <cstddef>

#include "files/RuzChunkFactory.h"

namespace {

using ChunkCreator = ScoreOperationCatalogue::ChunkCreator;

// The creators by tag, asked for every object an operation makes (hundreds of thousands when a
// long score is built) from any thread, and written only while the classes register. An
// open-addressed table that is only ever added to: a slot, once given a tag, keeps it; its
// creator may be replaced or cleared. Writers hold the lock; readers take none: a slot's
// creator is written before its tag is published, so a reader that sees the tag sees a
// creator at least that recent.
struct Slot {
  std::atomic<uint32_t> tag{0};
  std::atomic<ChunkCreator> creator{nullptr};
};
// A power of two, over four times the tags of the format (about sixty).
constexpr size_t kSlotBits = 8;
constexpr size_t kSlots = size_t(1) << kSlotBits;

// Constant-initialized: usable from any static constructor that registers a class.
constinit std::array<Slot, kSlots> g_slots{};

std::array<Slot, kSlots>& Slots() { return g_slots; }

size_t Home(uint32_t tag) { return size_t((tag * 0x9E3779B1u) >> (32 - kSlotBits)); }

// The slot holding the tag, or null (no tag is 0: every tag of the format is four letters).
Slot* FindSlot(uint32_t tag) {
  auto& slots = Slots();
  for (size_t i = 0, at = Home(tag); i < kSlots; ++i, at = (at + 1) & (kSlots - 1)) {
    const uint32_t held = slots[at].tag.load(std::memory_order_acquire);
    if (held == tag) return &slots[at];
    if (held == 0) return nullptr;
  }
  return nullptr;
}

}  // namespace

std::mutex& ScoreOperationCatalogue::Mutex() {
  static std::mutex mutex;
  return mutex;
}

bool ScoreOperationCatalogue::RegisterChunkCreator(uint32_t tag, ChunkCreator creator) {
  if (!creator || tag == 0 || !RuzObjectTable::IsKnownTag(tag)) return false;
  std::lock_guard<std::mutex> lock(Mutex());
  if (Slot* slot = FindSlot(tag)) {
    slot->creator.store(creator, std::memory_order_release);
    return true;
  }
  auto& slots = Slots();
  for (size_t i = 0, at = Home(tag); i < kSlots; ++i, at = (at + 1) & (kSlots - 1)) {
    if (slots[at].tag.load(std::memory_order_relaxed) != 0) continue;
    slots[at].creator.store(creator, std::memory_order_relaxed);
    slots[at].tag.store(tag, std::memory_order_release);
    return true;
  }
  return false;
}

CScoreObject* ScoreOperationCatalogue::CreateChunk(uint32_t tag, uint32_t id, int32_t argument) {
  const Slot* slot = FindSlot(tag);
  const ChunkCreator creator = slot ? slot->creator.load(std::memory_order_acquire) : nullptr;
  return creator ? creator(id, argument) : nullptr;
}

bool ScoreOperationCatalogue::HasChunkCreator(uint32_t tag) {
  const Slot* slot = FindSlot(tag);
  return slot && slot->creator.load(std::memory_order_acquire) != nullptr;
}

void ScoreOperationCatalogue::ClearForTests() {
  std::lock_guard<std::mutex> lock(Mutex());
  for (Slot& slot : Slots()) slot.creator.store(nullptr, std::memory_order_release);
}
