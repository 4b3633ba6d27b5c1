#pragma once
// Putting off the placement of heads and voices while many notes are set in a row.
//
// A stem places its heads on either side of the stem line (and keeps its extents), and its
// vertical event then places its voices side by side and the accidentals in front of them.
// Both are worked out again after every change of a note. While a DeferredLayoutScope is
// open on this thread, such a change only marks the stem or the event; the marked ones are
// worked out once when the last scope closes, or as soon as anything reads a head side, a
// voice or accidental offset or a stem's extents (the getters call SettleLayout first), so
// no reader ever sees a stale placement.
//
// The measure's batch (CMeasure::BatchScope) opens one; a loader that builds many stems can
// open its own around the whole load.
#include <cstddef>
#include <cstdint>

class CStemChunk;
class CVerticalEventChunk;

namespace score_model {

// True while anything on this thread waits for its placement.
extern thread_local constinit bool g_layoutPending;

class DeferredLayoutScope {
 public:
  DeferredLayoutScope();
  // The last scope to close works out everything still marked.
  ~DeferredLayoutScope();
  DeferredLayoutScope(const DeferredLayoutScope&) = delete;
  DeferredLayoutScope& operator=(const DeferredLayoutScope&) = delete;
};

// True while a scope is open on this thread (or the marked objects are being worked out):
// a change then marks instead of placing.
bool IsLayoutDeferred();

// Works out every marked stem (first) and event (then) of this thread.
void FlushDeferredLayout();

// What every reader of a placement calls first.
inline void SettleLayout() {
  if (g_layoutPending) FlushDeferredLayout();
}

// The registry behind the marks: each object keeps its slot (-1 when not marked), so that an
// object going away while marked leaves the registry in one step.
int32_t MarkStemPending(CStemChunk* stem);
int32_t MarkEventPending(CVerticalEventChunk* event);
void ForgetPendingStem(int32_t slot);
void ForgetPendingEvent(int32_t slot);

}  // namespace score_model
