/*
 * Narrows a list of chunks to those of chosen kinds, then to one staff or one event, and puts them
 * in score order. Each manager's Collect fills the shared pointer list by tag, and the later calls
 * rely on that: they cast by the kind collected without testing again. Durations and notes are
 * judged through the vertical event they hang on, and a vertical event by itself. The staff
 * filters and sorts go through the same two helpers, one testing the staff and one giving the
 * place, so missing links are handled alike everywhere.
 */
#include "score/tree/ChunkFilters.h"

#include <algorithm>

#include "base/RuzStream.h"
#include "score/model/DurationChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/VerticalEventChunk.h"

namespace {

const uint32_t kStem = ruz::MakeTag("stem");
const uint32_t kRest = ruz::MakeTag("rest");
const uint32_t kTabStem = ruz::MakeTag("tstm");
const uint32_t kNote = ruz::MakeTag("note");
const uint32_t kEvent = ruz::MakeTag("vert");

// The defaults of -1 put a chunk without a place ahead of real ones. The column decides first:
// column 2, position 480 comes before column 3, position 0.
struct Place {
  int32_t column = -1;
  int32_t position = -1;
  bool operator<(const Place& o) const { return column != o.column ? column < o.column : position < o.position; }
};

bool IsDuration(const CChunk* chunk) {
  const uint32_t tag = chunk->GetTag();
  return tag == kStem || tag == kRest || tag == kTabStem;
}

// The tag is tested before the cast, so a chunk of another kind gives null instead of being
// misread.
const CVerticalEventChunk* EventOfDuration(const CChunk* chunk) {
  return IsDuration(chunk) ? static_cast<const CDurationChunk*>(chunk)->GetVerticalEvent() : nullptr;
}

// Casts without a tag test, so it may be called only on chunks collected as notes. A note without
// a stem gives null.
const CVerticalEventChunk* EventOfNote(const CChunk* chunk) {
  const CDurationChunk* stem = static_cast<const CNoteBaseChunk*>(chunk)->GetStemChunk();
  return stem ? stem->GetVerticalEvent() : nullptr;
}

// An event without a measure keeps its position but gets column -1, so it still sorts ahead of
// events in real columns.
Place PlaceOf(const CVerticalEventChunk* event) {
  if (!event) return {};
  const IChunkMeasure* measure = event->GetMeasure();
  return {measure ? measure->GetSystemIndex() : -1, event->GetPosition()};
}

// A missing event or measure fails the test even when the staff asked for is null.
bool OnStaff(const CVerticalEventChunk* event, const CStaff* staff) {
  const IChunkMeasure* measure = event ? event->GetMeasure() : nullptr;
  return measure && measure->GetStaff() == staff;
}

}  // namespace

// Null entries are skipped, but repeats are not looked for: collecting the same source twice lists
// its chunks twice.
int32_t CChunkListManager::CollectTags(const std::list<CChunk*>& source, std::initializer_list<uint32_t> tags) {
  int32_t added = 0;
  for (CChunk* chunk : source) {
    if (!chunk) continue;
    if (std::find(tags.begin(), tags.end(), chunk->GetTag()) == tags.end()) continue;
    m_chunks.push_back(chunk);
    ++added;
  }
  return added;
}

// Chunks that are not durations add nothing, so a list of notes, which inherits this, gives 0.
int32_t CChunkListManager::GetMaxUpperExtent() const {
  int32_t extent = 0;
  for (const CChunk* chunk : m_chunks)
    if (const CVerticalEventChunk* event = EventOfDuration(chunk)) extent = std::max(extent, event->GetMaxUpperExtent());
  return extent;
}

// A result of 0x7fffffff means no event was found; callers should test for it before using it as a
// measurement.
int32_t CChunkListManager::GetMinLowerExtent() const {
  int32_t extent = 0x7fffffff;
  for (const CChunk* chunk : m_chunks)
    if (const CVerticalEventChunk* event = EventOfDuration(chunk)) extent = std::min(extent, event->GetMinLowerExtent());
  return extent;
}

// ---- Duration chunks --------------------------------------------------------------------------

int32_t CDurationChunkListManager::Collect(const std::list<CChunk*>& source) {
  return CollectTags(source, {kStem, kRest, kTabStem});
}

int32_t CDurationChunkListManager::KeepStaff(const CStaff* staff) {
  return Keep([staff](const CChunk* chunk) { return OnStaff(EventOfDuration(chunk), staff); });
}

void CDurationChunkListManager::Sort() {
  m_chunks.sort([](const CChunk* a, const CChunk* b) { return PlaceOf(EventOfDuration(a)) < PlaceOf(EventOfDuration(b)); });
}

int32_t CStemListManager::Collect(const std::list<CChunk*>& source) { return CollectTags(source, {kStem}); }

// ---- Notes ------------------------------------------------------------------------------------

int32_t CNoteChunkListManager::Collect(const std::list<CChunk*>& source) { return CollectTags(source, {kNote}); }

int32_t CNoteChunkListManager::KeepStaff(const CStaff* staff) {
  return Keep([staff](const CChunk* chunk) { return OnStaff(EventOfNote(chunk), staff); });
}

int32_t CNoteChunkListManager::KeepVerticalEvent(const CVerticalEventChunk* event) {
  // A null event keeps the notes that have no stem or whose stem has no event.
  return Keep([event](const CChunk* chunk) { return EventOfNote(chunk) == event; });
}

// Notes on one event have the same place, so the pitch word decides among them, smallest first.
void CNoteChunkListManager::Sort() {
  m_chunks.sort([](const CChunk* a, const CChunk* b) {
    const Place pa = PlaceOf(EventOfNote(a));
    const Place pb = PlaceOf(EventOfNote(b));
    if (pa < pb) return true;
    if (pb < pa) return false;
    return static_cast<const CNoteChunk*>(a)->GetPitchWord() < static_cast<const CNoteChunk*>(b)->GetPitchWord();
  });
}

// On an empty list lowest stays above highest, which tells the caller there were no notes. Words 5
// and 9 give 5 and 9.
void CNoteChunkListManager::GetPitchRange(uint32_t& lowest, uint32_t& highest) const {
  lowest = 0x7fffffff;
  highest = 0;
  for (const CChunk* chunk : m_chunks) {
    const uint32_t word = static_cast<const CNoteChunk*>(chunk)->GetPitchWord();
    lowest = std::min(lowest, word);
    highest = std::max(highest, word);
  }
}

// ---- Vertical events --------------------------------------------------------------------------

int32_t CVeListManager::Collect(const std::list<CChunk*>& source) { return CollectTags(source, {kEvent}); }

int32_t CVeListManager::KeepStaff(const CStaff* staff) {
  return Keep([staff](const CChunk* chunk) { return OnStaff(static_cast<const CVerticalEventChunk*>(chunk), staff); });
}

// The inherited version looks only at duration tags and would find nothing in a list of events, so
// the events are read directly here.
int32_t CVeListManager::GetMaxUpperExtent() const {
  int32_t extent = 0;
  for (const CChunk* chunk : m_chunks)
    extent = std::max(extent, static_cast<const CVerticalEventChunk*>(chunk)->GetMaxUpperExtent());
  return extent;
}

int32_t CVeListManager::GetMinLowerExtent() const {
  int32_t extent = 0x7fffffff;
  for (const CChunk* chunk : m_chunks)
    extent = std::min(extent, static_cast<const CVerticalEventChunk*>(chunk)->GetMinLowerExtent());
  return extent;
}

void CVeListManager::Sort() {
  m_chunks.sort([](const CChunk* a, const CChunk* b) {
    return PlaceOf(static_cast<const CVerticalEventChunk*>(a)) < PlaceOf(static_cast<const CVerticalEventChunk*>(b));
  });
}
