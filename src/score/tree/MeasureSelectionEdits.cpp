// Edits of a measure's selected events and stems, its pedal marks, the placement of its
// chunks of a kind and its stems' last step after recognition. The staff runs each of them
// on every measure in column order; the grid on every staff.
#include <algorithm>
#include <vector>

#include "midi/model/MidiTrack.h"
#include "score/model/DurationChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"

namespace {
// Applies edits to a bar's selected voices and stems, then repeats them over a whole staff. The
// bar methods walk a snapshot of chunks or events, because an edit can change the list, and the
// split and join also clear away events left without voices. The staff methods mostly pass a small
// callback to EditEveryMeasure and add up or forward what the bars report. Split and join relayout
// once, after the last bar has been edited. Work on spanning marks is forwarded to the staff
// services and is skipped when there are none.
constexpr uint32_t kStemTag = ruz::MakeTag("stem");
constexpr uint32_t kTabStemTag = ruz::MakeTag("tstm");
constexpr uint32_t kPedalStepTag = ruz::MakeTag("ped^");
constexpr uint32_t kPedalTag = ruz::MakeTag("pedl");

// Compares addresses only and never reads the chunk, so it can be asked about a pointer whose
// chunk may already have gone.
bool Listed(const CMeasure& measure, const CMeasureChunk* chunk) {
  const CMeasure::ChunkList& chunks = measure.GetChunks();
  return std::find(chunks.begin(), chunks.end(), chunk) != chunks.end();
}

// A vertical event left without voices goes (at once when nothing records its deletion).
void DeleteIfVoiceless(CMeasure& measure, CVerticalEventChunk* event, CUndoTransaction* transaction) {
  // The order matters: the event is read only after it is known to be in the list still.
  if (!Listed(measure, event) || event->HasAnyVoice()) return;
  if (!event->DeleteUndoable(transaction, 0) && Listed(measure, event)) measure.RemoveChunk(event, true, nullptr);
}

// The selected stems (tablature stems are no CStemChunk) of the measure's selected events.
template <class Visit>
void ForEachSelectedStem(const CMeasure& measure, Visit visit) {
  // The events are collected before the first visit. Both the event and the voice itself must
  // report a selection, so an unselected stem beside a selected one is passed over.
  std::vector<CVerticalEventChunk*> events;
  measure.CollectVerticalEvents(events);
  for (CVerticalEventChunk* event : events) {
    if (!event->IsAnySelected(0)) continue;
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
      CDurationChunk* voice = event->GetVoiceChunk(slot);
      if (!voice || !voice->IsSelected() || voice->GetTag() != kStemTag) continue;
      if (auto* stem = dynamic_cast<CStemChunk*>(voice)) visit(*stem);
    }
  }
}

bool Matches(const CMeasureChunk& chunk, uint32_t tag, bool selectedOnly) {
  return chunk.GetTag() == tag && (!selectedOnly || chunk.IsSelected());
}
}  // namespace

void CMeasure::RefreshPedalMarks() {
  // Walks a copy, as a refresh may change the list.
  for (CMeasureChunk* chunk : ChunkList(m_chunks))
    if ((chunk->GetTag() == kPedalStepTag || chunk->GetTag() == kPedalTag) && Listed(*this, chunk)) chunk->Refresh();
}

// Returns how many events were asked to spread their voices, not how many voices moved. An event
// with a single voice has nothing to split and is not counted.
int32_t CMeasure::SplitSelectedVerticalEventsUndoable(CUndoTransaction* transaction) {
  std::vector<CVerticalEventChunk*> events;
  CollectVerticalEvents(events);
  int32_t split = 0;
  for (CVerticalEventChunk* event : events) {
    if (!Listed(*this, event) || !event->IsAnySelected(0) || event->CountVoices() < 2) continue;
    event->SpreadSelectedVoicesUndoable(transaction);
    ++split;
  }
  // Collected afresh, since the spreading can change which events the bar holds. The sweep covers
  // the whole bar, so an event that was voiceless before the split goes too.
  std::vector<CVerticalEventChunk*> after;
  CollectVerticalEvents(after);
  for (CVerticalEventChunk* event : after) DeleteIfVoiceless(*this, event, transaction);
  return split;
}

// Neighbouring selected events are drawn together into the earlier one. Three selected events of
// one voice each, none held apart, end as one event and the result is 2: the first takes the
// second, then is tried again with the third.
int32_t CMeasure::JoinSelectedVerticalEventsUndoable(CUndoTransaction* transaction) {
  int32_t joined = 0;
  CVerticalEventChunk* a = FindNextVerticalEvent(nullptr);
  while (a) {
    CVerticalEventChunk* b = FindNextVerticalEvent(a);
    // A full or unselected event cannot take voices, so the walk steps on and the next event
    // becomes the one to fill.
    if (!b || !a->IsAnySelected(0) || a->CountVoices() >= CVerticalEventChunk::kVoiceSlots || !b->IsAnySelected(0)) {
      a = b;
      continue;
    }
    b->MoveSelectedVoicesToUndoable(transaction, a);
    // Counts attempts: a pair whose second event keeps some or all of its voices is counted as
    // well.
    ++joined;
    if (b->HasAnyVoice()) {
      // Voices kept apart by a beam (or a full event) stay where they are: the walk goes on.
      a = b;
      continue;
    }
    // This removal is what moves the walk forward. The first event stays the same, so an empty one
    // left in the list would be found behind it again and again.
    DeleteIfVoiceless(*this, b, transaction);
    // A is tried again with the event that now follows it.
  }
  return joined;
}

void CMeasure::SwapSelectedVoicesUndoable(CUndoTransaction* transaction) {
  std::vector<CVerticalEventChunk*> events;
  CollectVerticalEvents(events);
  for (CVerticalEventChunk* event : events)
    if (event->IsAnySelected(0)) event->SwapSelectedVoiceOrderUndoable(transaction);
}

// Each stem turns its own value over, so a mixed selection stays mixed: stems at 0 go to 1 and the
// others go to 0.
void CMeasure::ToggleSelectedStemFlagUndoable(CUndoTransaction* transaction) {
  ForEachSelectedStem(*this, [&](CStemChunk& stem) { stem.SetParamUndoable(transaction, 5, stem.GetStemProperty5() ? 0 : 1); });
}

// Works on a copy of the record and stores it only if something was cleared, so stems without
// marks add nothing to the undo step.
void CMeasure::ResetSelectedArticulationsUndoable(CUndoTransaction* transaction) {
  ForEachSelectedStem(*this, [&](CStemChunk& stem) {
    CStemArticulations record = stem.GetArticulations();
    // The marks go; the percentages saying how staccato, tenuto and accent perform stay.
    for (size_t b = 0; b < record.bytes.size(); ++b)
      if (b < size_t(CStemArticulations::kStaccatoPercent) || b > size_t(CStemArticulations::kAccentPercent))
        record.bytes[b] = 0;
    if (!(record == stem.GetArticulations())) stem.SetArticulationsUndoable(transaction, record);
  });
}

// True when at least one selected stem was reached, even if it already had the articulation.
bool CMeasure::SetSelectedArticulationUndoable(CUndoTransaction* transaction, int32_t kind, bool above) {
  bool any = false;
  ForEachSelectedStem(*this, [&](CStemChunk& stem) {
    stem.SetArticulationUndoable(transaction, kind, above);
    any = true;
  });
  return any;
}

// Returns kNoPlacement when no chunk matches. That value is also where the minimum starts, so it
// must not be smaller than a real placement.
uint32_t CMeasure::GetMinPlacement(uint32_t tag, bool selectedOnly) const {
  uint32_t smallest = kNoPlacement;
  for (const CMeasureChunk* chunk : m_chunks)
    if (Matches(*chunk, tag, selectedOnly)) smallest = std::min(smallest, chunk->GetPlacement());
  return smallest;
}

// Chunks already at the value are skipped, which keeps needless entries out of the undo step.
void CMeasure::SetPlacementUndoable(CUndoTransaction* transaction, uint32_t tag, bool selectedOnly, uint32_t value) {
  for (CMeasureChunk* chunk : ChunkList(m_chunks))
    if (Matches(*chunk, tag, selectedOnly) && Listed(*this, chunk) && chunk->GetPlacement() != value)
      chunk->SetPlacementUndoable(transaction, value);
}

// Unlike the edits above, this ignores the selection and reaches every ordinary stem of the bar;
// tablature stems are left out by their tag.
void CMeasure::FinishRecognizedStemsUndoable(CUndoTransaction* transaction) {
  std::vector<CVerticalEventChunk*> events;
  CollectVerticalEvents(events);
  for (CVerticalEventChunk* event : events)
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
      CDurationChunk* voice = event->GetVoiceChunk(slot);
      if (voice && voice->GetTag() == kStemTag)
        if (auto* stem = dynamic_cast<CStemChunk*>(voice)) stem->FinishRecognizedUndoable(transaction);
    }
}

// ---- The staff: every measure in column order ---------------------------------------------

void CStaff::RefreshPedalMarks() {
  EditEveryMeasure([](CMeasure& measure) {
    measure.RefreshPedalMarks();
    return false;
  });
}

namespace {
// Called once after the walk over the bars, on the bar in column 0 only. A staff with no bar there
// is left as it is.
void RelayoutFirst(const CStaff& staff, CUndoTransaction* transaction) {
  if (CMeasure* first = staff.GetMeasureAt(0)) first->RelayoutVerticals(transaction, false, false);
}
}  // namespace

int32_t CStaff::SplitSelectedVerticalEventsUndoable(CUndoTransaction* transaction) {
  int32_t split = 0;
  EditEveryMeasure([&](CMeasure& measure) {
    split += measure.SplitSelectedVerticalEventsUndoable(transaction);
    return false;
  });
  // Runs even when the count is 0.
  RelayoutFirst(*this, transaction);
  return split;
}

int32_t CStaff::JoinSelectedVerticalEventsUndoable(CUndoTransaction* transaction) {
  int32_t joined = 0;
  EditEveryMeasure([&](CMeasure& measure) {
    joined += measure.JoinSelectedVerticalEventsUndoable(transaction);
    return false;
  });
  RelayoutFirst(*this, transaction);
  return joined;
}

void CStaff::SwapSelectedVoicesUndoable(CUndoTransaction* transaction) {
  EditEveryMeasure([&](CMeasure& measure) {
    measure.SwapSelectedVoicesUndoable(transaction);
    return false;
  });
}

void CStaff::ToggleSelectedStemFlagUndoable(CUndoTransaction* transaction) {
  EditEveryMeasure([&](CMeasure& measure) {
    measure.ToggleSelectedStemFlagUndoable(transaction);
    return false;
  });
}

void CStaff::ResetSelectedArticulationsUndoable(CUndoTransaction* transaction) {
  EditEveryMeasure([&](CMeasure& measure) {
    measure.ResetSelectedArticulationsUndoable(transaction);
    return false;
  });
}

// The one staff edit here whose callback returns the bar's own answer instead of false, because
// the caller wants to know whether a stem was reached.
bool CStaff::SetSelectedArticulationUndoable(CUndoTransaction* transaction, int32_t kind, bool above) {
  return EditEveryMeasure(
      [&](CMeasure& measure) { return measure.SetSelectedArticulationUndoable(transaction, kind, above); });
}

// Bars without a match answer kNoPlacement, which leaves the minimum alone; if no bar has one, the
// staff returns it too.
uint32_t CStaff::GetMinPlacement(uint32_t tag, bool selectedOnly) const {
  uint32_t smallest = CMeasure::kNoPlacement;
  for (const CMeasure* measure : m_measures)
    if (measure) smallest = std::min(smallest, measure->GetMinPlacement(tag, selectedOnly));
  return smallest;
}

void CStaff::SetPlacementUndoable(CUndoTransaction* transaction, uint32_t tag, bool selectedOnly, uint32_t value) {
  EditEveryMeasure([&](CMeasure& measure) {
    measure.SetPlacementUndoable(transaction, tag, selectedOnly, value);
    return false;
  });
}

void CStaff::FinishRecognizedStemsUndoable(CUndoTransaction* transaction) {
  EditEveryMeasure([&](CMeasure& measure) {
    measure.FinishRecognizedStemsUndoable(transaction);
    return false;
  });
}

// Like the other forwarding methods below, this does nothing for a staff without services.
void CStaff::RefreshTrillsAndTuplets() {
  if (IStaffServices* services = GetStaffServices()) services->RefreshTrillsAndTuplets(*this);
}

// The column range is inclusive and is cut to the bars that exist: -3 to 99 on a staff of four
// bars becomes 0 to 3. On an empty staff last becomes -1 and the loop does not run.
void CStaff::SetVisibleUndoable(CUndoTransaction* transaction, int32_t first, int32_t last, bool visible) {
  const int32_t count = GetMeasureCount();
  first = std::max(first, 0);
  last = std::min(last, count - 1);
  for (int32_t column = first; column <= last; ++column)
    if (CMeasure* measure = GetMeasureAt(column); measure && measure->IsVisible() != visible)
      measure->SetVisibleUndoable(transaction, visible);
}

// The clef and key context is applied before the relayout of the same bar, so the layout works
// from the current context. Only the relayout is given the transaction.
void CStaff::RefreshMeasures(CUndoTransaction* transaction) {
  EditEveryMeasure([&](CMeasure& measure) {
    measure.ApplyClefAndKeyContext();
    measure.RelayoutVerticals(transaction, false, false);
    return false;
  });
}

void CStaff::UpdateSpanningMarkExtents() {
  if (IStaffServices* services = GetStaffServices()) services->UpdateSpanningMarkExtents(*this);
}

void CStaff::UpdateSpanningMarksMidi() {
  if (IStaffServices* services = GetStaffServices()) services->UpdateSpanningMarksMidi(*this);
}

void CStaff::MoveSpanningMarksToEnds(CUndoTransaction* transaction) {
  if (IStaffServices* services = GetStaffServices()) services->MoveSpanningMarksToEnds(*this, transaction);
}

void CStaff::RebuildSpanningMarksUndoable(CUndoTransaction* transaction) {
  if (IStaffServices* services = GetStaffServices()) services->RebuildSpanningMarksUndoable(*this, transaction);
  // Flushed after the rebuild, so that updates the rebuild left pending are included. This also
  // runs when there were no services to rebuild with.
  if (CMidiTrack* track = GetMidiTrack()) track->FlushPendingUpdates(true);
}

void CStaff::DeleteUnusableSpanningMarksUndoable(CUndoTransaction* transaction) {
  if (IStaffServices* services = GetStaffServices()) services->DeleteUnusableSpanningMarksUndoable(*this, transaction);
}

void CStaff::UnhighlightSpanningMarks() {
  // Iterates over a copy, so a mark that changes the staff's list while losing its highlight does
  // not upset the loop. The list must hold no null entries.
  for (CScoreObject* mark : std::vector<CScoreObject*>(m_marks)) mark->Unhighlight();
}
