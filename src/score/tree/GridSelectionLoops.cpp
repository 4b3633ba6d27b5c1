// Grid-wide loops over the selection and the layout of events: each staff (or column) runs
// the inner operation on its measures.
#include <vector>

#include "score/model/DurationChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace {
constexpr uint32_t kStemTag = ruz::MakeTag("stem");
constexpr uint32_t kTabStemTag = ruz::MakeTag("tstm");

bool IsStem(const CDurationChunk* chunk) {
  return chunk && (chunk->GetTag() == kStemTag || chunk->GetTag() == kTabStemTag);
}

// The staff's events in bar order, with their voice chunks.
template <class Visit>
void ForEachEvent(const CStaff& staff, Visit visit) {
  for (CMeasure* measure : staff.GetMeasures()) {
    if (!measure) continue;
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* event : events) visit(*measure, *event);
  }
}

void RelayoutFirstMeasure(const CStaff& staff, CUndoTransaction* transaction) {
  if (CMeasure* first = staff.GetMeasureAt(0)) first->RelayoutVerticals(transaction, false, false);
}
}  // namespace

bool CSystemManager::FlipSelectedStemsUndoable(CUndoTransaction* transaction) {
  bool any = false;
  for (CStaff* staff : m_staves) {
    if (!staff) continue;
    bool flipped = false;
    ForEachEvent(*staff, [&](CMeasure&, CVerticalEventChunk& event) {
      for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
        CDurationChunk* voice = event.GetVoiceChunk(slot);
        if (!IsStem(voice) || !voice->IsSelected()) continue;
        voice->FlipStemUndoable(transaction, false);
        flipped = true;
      }
    });
    if (flipped) RelayoutFirstMeasure(*staff, transaction);
    any = any || flipped;
  }
  return any;
}

void CSystemManager::ClearSelectedPermanentVoicesUndoable(CUndoTransaction* transaction) {
  for (CStaff* staff : m_staves) {
    if (!staff) continue;
    ForEachEvent(*staff, [&](CMeasure&, CVerticalEventChunk& event) {
      for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (CDurationChunk* voice = event.GetVoiceChunk(slot); voice && voice->IsSelected())
          voice->ClearPermanentVoiceUndoable(transaction);
    });
  }
}

int32_t CSystemManager::JoinSelectedVerticalEventsUndoable(CUndoTransaction* transaction) {
  int32_t selected = 0;
  for (CStaff* staff : m_staves)
    if (staff)
      ForEachEvent(*staff, [&](CMeasure&, CVerticalEventChunk& event) {
        if (event.IsAnySelected(0)) ++selected;
      });
  if (selected < 2) return selected;
  for (CStaff* staff : m_staves) {
    if (!staff) continue;
    std::vector<std::pair<CMeasure*, CVerticalEventChunk*>> events;
    ForEachEvent(*staff, [&](CMeasure& measure, CVerticalEventChunk& event) {
      if (event.IsAnySelected(0)) events.emplace_back(&measure, &event);
    });
    if (events.size() < 2) continue;
    for (size_t i = 0; i + 1 < events.size(); ++i) {
      CVerticalEventChunk* event = events[i].second;
      if (event->CountVoices() >= CVerticalEventChunk::kVoiceSlots) continue;
      event->MergeIntoUndoable(transaction, events[i + 1].second);
      if (event->HasAnyVoice()) continue;
      CMeasure* measure = events[i].first;
      if (!event->DeleteUndoable(transaction, 0) && event->GetMeasure() == measure)
        measure->RemoveChunk(event, true, nullptr);
    }
    RelayoutFirstMeasure(*staff, transaction);
  }
  return selected;
}

namespace {
// The selected stems of the staff's selected events.
template <class Visit>
void ForEachSelectedStem(const CStaff& staff, Visit visit) {
  ForEachEvent(staff, [&](CMeasure&, CVerticalEventChunk& event) {
    if (!event.IsAnySelected(0)) return;
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
      CDurationChunk* voice = event.GetVoiceChunk(slot);
      if (!IsStem(voice) || !voice->IsSelected()) continue;
      if (auto* stem = dynamic_cast<CStemChunk*>(voice)) visit(event, *stem);
    }
  });
}
}  // namespace

void CSystemManager::SplitSelectedStemsUndoable(CUndoTransaction* transaction) {
  for (CStaff* staff : m_staves) {
    if (!staff) continue;
    std::vector<CStemChunk*> stems;
    ForEachSelectedStem(*staff, [&](CVerticalEventChunk& event, CStemChunk& stem) {
      const size_t heads = stem.GetNotes().size();
      if (heads > 0 && heads % 2 == 0 && event.CountVoices() < CVerticalEventChunk::kVoiceSlots) stems.push_back(&stem);
    });
    for (CStemChunk* stem : stems) stem->SplitChordUndoable(transaction);
  }
}

int32_t CSystemManager::SplitSelectedVerticalEventsUndoable(CUndoTransaction* transaction) {
  int32_t split = 0;
  for (CStaff* staff : m_staves) {
    if (!staff) continue;
    std::vector<std::pair<CMeasure*, CVerticalEventChunk*>> events;
    ForEachEvent(*staff, [&](CMeasure& measure, CVerticalEventChunk& event) {
      if (event.IsAnySelected(0) && event.CountVoices() > 1) events.emplace_back(&measure, &event);
    });
    for (auto [measure, event] : events) {
      event->SpreadSelectedVoicesUndoable(transaction);
      ++split;
      if (event->HasAnyVoice()) continue;
      if (!event->DeleteUndoable(transaction, 0) && event->GetMeasure() == measure)
        measure->RemoveChunk(event, true, nullptr);
    }
    if (!events.empty()) RelayoutFirstMeasure(*staff, transaction);
  }
  return split;
}

void CSystemManager::JoinOrSplitVerticalEventsUndoable(CUndoTransaction* transaction) {
  // An event counts as selected when any of its voices or notes is.
  int32_t selected = 0;
  for (CStaff* staff : m_staves)
    if (staff)
      ForEachEvent(*staff, [&](CMeasure&, CVerticalEventChunk& event) {
        if (event.IsAnySelected(0)) ++selected;
      });
  if (selected == 1)
    SplitSelectedVerticalEventsUndoable(transaction);
  else if (selected > 1)
    JoinSelectedVerticalEventsUndoable(transaction);
}

void CSystemManager::SwapSelectedVoicesUndoable(CUndoTransaction* transaction) {
  for (CStaff* staff : m_staves)
    if (staff)
      ForEachEvent(*staff, [&](CMeasure&, CVerticalEventChunk& event) {
        if (event.IsAnySelected(0)) event.SwapSelectedVoiceOrderUndoable(transaction);
      });
}

void CSystemManager::ToggleSelectedStemFlagUndoable(CUndoTransaction* transaction) {
  for (CStaff* staff : m_staves)
    if (staff)
      ForEachSelectedStem(*staff, [&](CVerticalEventChunk&, CStemChunk& stem) {
        stem.SetParamUndoable(transaction, 5, stem.GetStemProperty5() ? 0 : 1);
      });
}

void CSystemManager::ResetSelectedArticulationsUndoable(CUndoTransaction* transaction) {
  for (CStaff* staff : m_staves)
    if (staff)
      ForEachSelectedStem(*staff, [&](CVerticalEventChunk&, CStemChunk& stem) {
        CStemArticulations record = stem.GetArticulations();
        // The marks go; the percentages saying how staccato, tenuto and accent perform stay.
        for (size_t b = 0; b < record.bytes.size(); ++b)
          if (b < size_t(CStemArticulations::kStaccatoPercent) || b > size_t(CStemArticulations::kAccentPercent))
            record.bytes[b] = 0;
        if (!(record == stem.GetArticulations())) stem.SetArticulationsUndoable(transaction, record);
      });
}

bool CSystemManager::SetSelectedArticulationUndoable(CUndoTransaction* transaction, int32_t kind, bool above) {
  bool any = false;
  for (CStaff* staff : m_staves)
    if (staff)
      ForEachSelectedStem(*staff, [&](CVerticalEventChunk&, CStemChunk& stem) {
        stem.SetArticulationUndoable(transaction, kind, above);
        any = true;
      });
  return any;
}

void CSystemManager::RelayoutAllVerticalEvents() {
  for (CStaff* staff : m_staves)
    if (staff)
      for (CMeasure* measure : staff->GetMeasures())
        if (measure) measure->RelayoutVerticals(nullptr, false, false);
}

void CSystemManager::RelayoutFromFirstColumn(CUndoTransaction* transaction) {
  for (CMeasure* measure = GetFirstMeasure(true); measure; measure = measure->GetMeasureBelow(true))
    measure->RelayoutVerticals(transaction, false, false);
}

void CSystemManager::UpdateAllSpanningMarks() {
  IStaffServices* services = GetStaffServices();
  if (!services) return;
  for (CStaff* staff : m_staves)
    if (staff) services->UpdateSpanningMarks(*staff);
}
