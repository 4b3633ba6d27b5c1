// Putting off the placement of heads and voices (see DeferredLayout.h).
#include "score/model/DeferredLayout.h"

#include <cstdint>
#include <vector>

#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"

namespace score_model {

thread_local constinit bool g_layoutPending = false;

namespace {

// Marked objects by slot; a null entry is one already settled or gone.
struct Registry {
  int32_t depth = 0;
  bool flushing = false;
  std::vector<CStemChunk*> stems;
  std::vector<CVerticalEventChunk*> events;
};

Registry& State() {
  thread_local Registry registry;
  return registry;
}

}  // namespace

DeferredLayoutScope::DeferredLayoutScope() { ++State().depth; }

DeferredLayoutScope::~DeferredLayoutScope() {
  Registry& r = State();
  if (--r.depth == 0) FlushDeferredLayout();
}

bool IsLayoutDeferred() {
  const Registry& r = State();
  return r.depth > 0 || r.flushing;
}

int32_t MarkStemPending(CStemChunk* stem) {
  Registry& r = State();
  r.stems.push_back(stem);
  g_layoutPending = true;
  // The slot is the index just filled: the third stem marked gets 2.
  return static_cast<int32_t>(r.stems.size() - 1);
}

int32_t MarkEventPending(CVerticalEventChunk* event) {
  Registry& r = State();
  r.events.push_back(event);
  g_layoutPending = true;
  return static_cast<int32_t>(r.events.size() - 1);
}

void ForgetPendingStem(int32_t slot) {
  Registry& r = State();
  // Nulled rather than erased, so the slots held by the other marked stems stay right.
  if (slot >= 0 && static_cast<size_t>(slot) < r.stems.size()) r.stems[static_cast<size_t>(slot)] = nullptr;
}

void ForgetPendingEvent(int32_t slot) {
  Registry& r = State();
  if (slot >= 0 && static_cast<size_t>(slot) < r.events.size()) r.events[static_cast<size_t>(slot)] = nullptr;
}

void FlushDeferredLayout() {
  Registry& r = State();
  // A getter called while something settles lands here again; the outer run finishes the work.
  if (r.flushing) return;
  r.flushing = true;
  g_layoutPending = false;
  // A stem's heads come first: the event's placement reads them. Settling a stem marks its
  // event; the loop runs until nothing new was marked.
  while (!r.stems.empty() || !r.events.empty()) {
    // Walked by index because settling may append marks and move the vector's storage; stems
    // appended here are still reached in this pass.
    for (size_t i = 0; i < r.stems.size(); ++i)
      if (CStemChunk* stem = r.stems[i]) {
        // Cleared before the call, so a stem marked again meanwhile gets a new entry of its own.
        r.stems[i] = nullptr;
        stem->SettleNoteExtents();
      }
    r.stems.clear();
    for (size_t i = 0; i < r.events.size(); ++i)
      if (CVerticalEventChunk* event = r.events[i]) {
        r.events[i] = nullptr;
        event->SettleLayout();
      }
    r.events.clear();
  }
  // Marks made during the loop raised the flag again, though their work is done.
  g_layoutPending = false;
  r.flushing = false;
}

}  // namespace score_model
