// Grid-wide loops over the selection and the layout of events: each staff (or column) runs
// the inner operation on its measures.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "score/model/DurationChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/SelectionSink.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/TreeOperations.h"
#include "score/tree/SystemManager.h"

namespace {
constexpr uint32_t kStemTag = ruz::MakeTag("stem");
constexpr uint32_t kTabStemTag = ruz::MakeTag("tstm");

// Null answers false, so callers can pass an empty voice slot straight in.
bool IsStem(const CDurationChunk* chunk) {
  return chunk && (chunk->GetTag() == kStemTag || chunk->GetTag() == kTabStemTag);
}

// The staff's events in bar order, with their voice chunks.
template <class Visit>
void ForEachEvent(const CStaff& staff, Visit visit) {
  for (CMeasure* measure : staff.GetMeasures()) {
    if (!measure) continue;
    // The events are gathered per measure before the first visit, so a visit may change the
    // measure's chunks as long as the events still to come stay alive.
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* event : events) visit(*measure, *event);
  }
}

int32_t CountSelectedEvents(const std::vector<CStaff*>& staves) {
  int32_t selected = 0;
  for (const CStaff* staff : staves)
    if (staff)
      ForEachEvent(*staff, [&](CMeasure&, CVerticalEventChunk& event) {
        if (event.IsAnySelected(0)) ++selected;
      });
  return selected;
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
    // Done once after all flips of the staff, and not at all for a staff where nothing was
    // flipped.
    if (flipped) RelayoutFirstMeasure(*staff, transaction);
    any = any || flipped;
  }
  return any;
}

void CSystemManager::ClearSelectedPermanentVoicesUndoable(CUndoTransaction* transaction) {
  for (CStaff* staff : m_staves) {
    if (!staff) continue;
    ForEachEvent(*staff, [&](CMeasure&, CVerticalEventChunk& event) {
      // Takes any selected voice, stem or not, unlike the stem loops.
      for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (CDurationChunk* voice = event.GetVoiceChunk(slot); voice && voice->IsSelected())
          voice->ClearPermanentVoiceUndoable(transaction);
    });
  }
}

int32_t CSystemManager::JoinSelectedVerticalEventsUndoable(CUndoTransaction* transaction) {
  // Counted over all staves together, while the joining runs staff by staff. One selected event on
  // each of two staves therefore passes the test below, and each staff is then asked to join with
  // a single one.
  const int32_t selected = CountSelectedEvents(m_staves);
  if (selected < 2) return selected;
  for (CStaff* staff : m_staves)
    if (staff) staff->JoinSelectedVerticalEventsUndoable(transaction);
  // The number of events selected beforehand, not the number joined.
  return selected;
}

namespace {
// The selected stems of the staff's selected events.
template <class Visit>
void ForEachSelectedStem(const CStaff& staff, Visit visit) {
  ForEachEvent(staff, [&](CMeasure&, CVerticalEventChunk& event) {
    // Skips the slots of an event in which nothing is selected.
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
    // Collected first and split afterwards, because a split adds a voice to an event that the loop
    // would still be walking.
    std::vector<CStemChunk*> stems;
    ForEachSelectedStem(*staff, [&](CVerticalEventChunk& event, CStemChunk& stem) {
      const size_t heads = stem.GetNotes().size();
      // Only an even number of heads can be halved, and the new stem needs a free voice slot. Two
      // selected chords in an event with one free slot both pass here; SplitChordUndoable tests
      // the slot again and refuses the second.
      if (heads > 0 && heads % 2 == 0 && event.CountVoices() < CVerticalEventChunk::kVoiceSlots) stems.push_back(&stem);
    });
    for (CStemChunk* stem : stems) score_tree::SplitChordUndoable(transaction, *stem);
  }
}

int32_t CSystemManager::SplitSelectedVerticalEventsUndoable(CUndoTransaction* transaction) {
  int32_t split = 0;
  for (CStaff* staff : m_staves)
    if (staff) split += staff->SplitSelectedVerticalEventsUndoable(transaction);
  return split;
}

void CSystemManager::JoinOrSplitVerticalEventsUndoable(CUndoTransaction* transaction) {
  // An event counts as selected when any of its voices or notes is.
  const int32_t selected = CountSelectedEvents(m_staves);
  // One selected event is split, two or more are joined, and none leaves the score as it is.
  if (selected == 1)
    SplitSelectedVerticalEventsUndoable(transaction);
  else if (selected > 1)
    JoinSelectedVerticalEventsUndoable(transaction);
}

void CSystemManager::SwapSelectedVoicesUndoable(CUndoTransaction* transaction) {
  for (CStaff* staff : m_staves)
    if (staff) staff->SwapSelectedVoicesUndoable(transaction);
}

void CSystemManager::ToggleSelectedStemFlagUndoable(CUndoTransaction* transaction) {
  for (CStaff* staff : m_staves)
    if (staff) staff->ToggleSelectedStemFlagUndoable(transaction);
}

void CSystemManager::ResetSelectedArticulationsUndoable(CUndoTransaction* transaction) {
  for (CStaff* staff : m_staves)
    if (staff) staff->ResetSelectedArticulationsUndoable(transaction);
}

bool CSystemManager::SetSelectedArticulationUndoable(CUndoTransaction* transaction, int32_t kind, bool above) {
  // The staff call stands to the left of the || below, so it runs for each staff; the other way
  // round the first success would skip the remaining staves.
  bool any = false;
  for (CStaff* staff : m_staves)
    if (staff) any = staff->SetSelectedArticulationUndoable(transaction, kind, above) || any;
  return any;
}

bool CSystemManager::AlignPlacements(CUndoTransaction* transaction, uint32_t tag, bool selectedOnly) {
  // Doubles as the start of the minimum and the mark for nothing found, which needs kNoPlacement
  // to be larger than real placements. Staves with minimums 30, none and 20 are all set to 20.
  uint32_t smallest = CMeasure::kNoPlacement;
  for (const CStaff* staff : m_staves)
    if (staff) smallest = std::min(smallest, staff->GetMinPlacement(tag, selectedOnly));
  if (smallest == CMeasure::kNoPlacement) return false;
  for (CStaff* staff : m_staves)
    if (staff) staff->SetPlacementUndoable(transaction, tag, selectedOnly, smallest);
  return true;
}

// Passes no transaction, so the layout changes are not handed to an undo step.
void CSystemManager::RelayoutAllVerticalEvents() {
  for (CStaff* staff : m_staves)
    if (staff)
      for (CMeasure* measure : staff->GetMeasures())
        if (measure) measure->RelayoutVerticals(nullptr, false, false);
}

void CSystemManager::RelayoutFromFirstColumn(CUndoTransaction* transaction) {
  // Walks down from the first measure to the one below it, one measure per row, instead of through
  // all bars like RelayoutAllVerticalEvents.
  for (CMeasure* measure = GetFirstMeasure(true); measure; measure = measure->GetMeasureBelow(true))
    measure->RelayoutVerticals(transaction, false, false);
}

void CSystemManager::UpdateAllSpanningMarks() {
  IStaffServices* services = GetStaffServices();
  if (!services) return;
  for (CStaff* staff : m_staves)
    if (staff) services->UpdateSpanningMarks(*staff);
}

// ---- Beaming the selected stems ------------------------------------------------------------

namespace {
// Null until SetStaffBeamEdits is called, and not owned here. Without it no beams are made and
// lone beams stay, but stems can still be taken out of their beams, since that goes through the
// beam itself.
IStaffBeamEdits* g_beamEdits = nullptr;
}  // namespace

IStaffBeamEdits* GetStaffBeamEdits() { return g_beamEdits; }
void SetStaffBeamEdits(IStaffBeamEdits* edits) { g_beamEdits = edits; }

// Returns a list of its own in bar order, then by voice slot, so callers can change beams and
// stems while going through it.
std::vector<CDurationChunk*> CStaff::CollectSelectedStems() const {
  std::vector<CDurationChunk*> stems;
  ForEachEvent(*this, [&](CMeasure&, CVerticalEventChunk& event) {
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
      if (CDurationChunk* voice = event.GetVoiceChunk(slot); IsStem(voice) && voice->IsSelected())
        stems.push_back(voice);
  });
  return stems;
}

// Collects the selection anew on each call and keeps the stems of one voice, either grace or not,
// with a duration code above 4. Stems that fail a test are left out without ending the beam.
void CStaff::BeamSelectedStemsUndoable(CUndoTransaction* transaction, int32_t voice, bool grace) {
  std::vector<CDurationChunk*> stems;
  for (CDurationChunk* stem : CollectSelectedStems()) {
    const CVerticalEventChunk* event = stem->GetVerticalEvent();
    if (stem->GetDurationCode() > 4 && stem->GetVoice() == voice && event && event->IsGrace() == grace)
      stems.push_back(stem);
  }
  // A beam without stems would only be an empty mark in the file.
  if (stems.empty()) return;
  if (IStaffBeamEdits* edits = GetStaffBeamEdits()) edits->BeamStemsUndoable(*this, transaction, stems);
}

bool CStaff::UnbeamSelectedStemsUndoable(CUndoTransaction* transaction) {
  // Stays true only while each selected stem has a beam and it is the same one. Stems with beams
  // A, A answer true; A, B or A, none answer false.
  bool allInOne = true;
  IDurationBeam* common = nullptr;
  bool first = true;
  for (CDurationChunk* stem : CollectSelectedStems()) {
    IDurationBeam* beam = stem->GetBeam();
    if (!beam) {
      allInOne = false;
      continue;
    }
    // The first beam met sets the one to compare with; a stem without a beam before it does not
    // use up that turn.
    if (first) common = beam;
    else if (beam != common) allInOne = false;
    first = false;
    beam->LeaveUndoable(transaction, stem);
  }
  // With no beam met at all, common is null and the answer is false, so the caller goes on to beam
  // the stems.
  return allInOne && common;
}

void CStaff::RemoveSingleStemBeamsUndoable(CUndoTransaction* transaction) {
  IStaffBeamEdits* edits = GetStaffBeamEdits();
  if (!edits) return;
  // The lone stems are listed before any leaves its beam, so that IsLoneBeam judges the beams as
  // they stood before this pass.
  std::vector<CDurationChunk*> lone;
  ForEachEvent(*this, [&](CMeasure&, CVerticalEventChunk& event) {
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
      CDurationChunk* voice = event.GetVoiceChunk(slot);
      if (IsStem(voice) && voice->GetBeam() && edits->IsLoneBeam(*voice->GetBeam())) lone.push_back(voice);
    }
  });
  // The beam is read again, as an earlier step of this loop may have ended it.
  for (CDurationChunk* stem : lone)
    if (IDurationBeam* beam = stem->GetBeam()) beam->LeaveUndoable(transaction, stem);
}

void CSystemManager::BeamSelectedStemsUndoable(CUndoTransaction* transaction) {
  for (CStaff* staff : m_staves) {
    // A staff without selected stems is passed over entirely, so its lone beams and spanning marks
    // are not touched.
    if (!staff || staff->CollectSelectedStems().empty()) continue;
    // Stems that were all in one beam are only taken out of it: beaming them again toggles.
    if (!staff->UnbeamSelectedStemsUndoable(transaction))
      for (bool grace : {false, true})
        for (int32_t voice = 0; voice < CStaff::kVoices; ++voice)
          staff->BeamSelectedStemsUndoable(transaction, voice, grace);
    // Needed after both outcomes above: taking selected stems out can leave an unselected one
    // alone in its beam. The marks are updated last, once the beams are final.
    staff->RemoveSingleStemBeamsUndoable(transaction);
    if (IStaffServices* services = GetStaffServices()) services->UpdateSpanningMarks(*staff);
  }
}

void CSystemManager::ApplyToSelectedStems(CUndoTransaction* transaction, StemOperation operation, int32_t value) {
  // An empty operation cannot be called, so nothing is done.
  if (!operation) return;
  for (CStaff* staff : m_staves) {
    if (!staff) continue;
    for (CDurationChunk* voice : staff->CollectSelectedStems())
      if (auto* stem = dynamic_cast<CStemChunk*>(voice)) operation(*stem, transaction, value);
  }
}

// ---- Handing the selection to the edit engine ----------------------------------------------

namespace {

// Hands each chunk over once: key and time signatures belong to several bars.
class CDistinctSink : public IChunkSelectionSink {
 public:
  // Keeps a reference to the receiving sink, which must outlive this one.
  explicit CDistinctSink(IChunkSelectionSink& to) : m_to(to) {}
  void AddChunk(CChunk* chunk) override {
    // The insert reports true only for a chunk not seen before, so repeats and nulls stop here.
    // The set lasts as long as the sink, which is why one sink serves all columns of a collection.
    if (chunk && m_seen.insert(chunk).second) m_to.AddChunk(chunk);
  }

 private:
  IChunkSelectionSink& m_to;
  std::unordered_set<CChunk*> m_seen;
};

int32_t AddAllOf(const CMeasure& measure, IChunkSelectionSink& selection) {
  int32_t count = 0;
  for (CMeasureChunk* chunk : measure.GetChunks()) {
    selection.AddChunk(chunk);
    ++count;
  }
  return count;
}

// The measure's selected chunks; of a vertical event its selected voices and, of a voice
// not selected, its selected notes; the key signature where it begins.
int32_t AddSelectedOf(const CMeasure& measure, IChunkSelectionSink& selection) {
  // A marked measure hands over its whole chunk list, whatever the selection of the single chunks.
  if (measure.IsMarked()) return AddAllOf(measure, selection);
  int32_t count = 0;
  auto add = [&](CChunk* chunk) {
    selection.AddChunk(chunk);
    ++count;
  };
  for (CMeasureChunk* chunk : measure.GetChunks()) {
    auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
    if (!event) {
      if (chunk->IsSelected()) add(chunk);
      continue;
    }
    // A selected event does not end the search: its selected voices and notes are handed over as
    // well.
    if (event->IsSelected()) add(event);
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
      CDurationChunk* voice = event->GetVoiceChunk(slot);
      if (!voice) continue;
      // A selected voice stands for its notes, so they are not added one by one.
      if (voice->IsSelected()) {
        add(voice);
        continue;
      }
      if (auto* stem = dynamic_cast<CStemChunk*>(voice))
        for (CNoteChunk* note : stem->GetNotes())
          if (note->IsSelected()) add(note);
    }
  }
  // A signature owned by several bars is taken from its first owner only, which keeps it from
  // being counted once per bar.
  if (CKeySignatureChunk* key = measure.GetKeySignature(); key && key->IsSelected() && key->IsFirstOwner(&measure))
    add(key);
  return count;
}

}  // namespace

int32_t CSystem::CollectSelection(IChunkSelectionSink& selection) const {
  int32_t count = 0;
  for (const CMeasure* measure : GetMeasures())
    if (measure) count += AddSelectedOf(*measure, selection);
  // Each column that shares a selected signature offers it; across the grid CDistinctSink lets it
  // through once.
  if (CTimeSignatureChunk* signature = GetTimeSignature(); signature && signature->IsSelected()) {
    selection.AddChunk(signature);
    ++count;
  }
  return count;
}

int32_t CSystem::CollectRange(IChunkSelectionSink& selection, int32_t row) const {
  int32_t count = 0;
  const std::vector<CMeasure*>& measures = GetMeasures();
  // Row -1 takes all rows; another number takes that row alone, and one outside the column takes
  // none.
  for (int32_t r = 0; r < int32_t(measures.size()); ++r)
    if (measures[size_t(r)] && (row == -1 || r == row)) count += AddAllOf(*measures[size_t(r)], selection);
  // The time signature belongs to the column, so it is added whichever row was asked for, selected
  // or not.
  if (CTimeSignatureChunk* signature = GetTimeSignature()) {
    selection.AddChunk(signature);
    ++count;
  }
  return count;
}

int32_t CSystemManager::CollectSelection(IChunkSelectionSink& selection) const {
  CDistinctSink distinct(selection);
  for (const CSystem* column : m_systems)
    if (column) column->CollectSelection(distinct);
  return GetSystemCount();
}

int32_t CSystemManager::CollectRange(IChunkSelectionSink& selection, int32_t first, int32_t last, int32_t row) const {
  const int32_t count = GetSystemCount();
  // -1 leaves that end of the range open. With 10 columns, -1 to 20 becomes 0 to 9; a range whose
  // first column lies behind its last runs no loop and returns 0.
  if (first == -1) first = 0;
  if (last == -1) last = count - 1;
  first = std::max(first, 0);
  last = std::min(last, count - 1);
  CDistinctSink distinct(selection);
  int32_t result = 0;
  for (int32_t c = first; c <= last; ++c)
    if (const CSystem* column = m_systems[size_t(c)]) result = column->CollectRange(distinct, row);
  return result;
}

// A part without a grid has nothing to select and answers 0.
int32_t CPart::CollectSelection(IChunkSelectionSink& selection) const {
  return m_grid ? m_grid->CollectSelection(selection) : 0;
}

int32_t CPart::CollectRange(IChunkSelectionSink& selection, int32_t first, int32_t last, int32_t row) const {
  return m_grid ? m_grid->CollectRange(selection, first, last, row) : 0;
}

void CPart::BeamSelectedStemsUndoable(CUndoTransaction* transaction) {
  if (m_grid) m_grid->BeamSelectedStemsUndoable(transaction);
}

// ---- The recorded chord split ---------------------------------------------------------------

bool score_tree::SplitChordUndoable(CUndoTransaction* transaction, CStemChunk& stem) {
  ITreeOperationFactory* factory = GetTreeOperationFactory();
  CVerticalEventChunk* event = stem.GetVerticalEvent();
  auto* measure = event ? dynamic_cast<CMeasure*>(event->GetMeasure()) : nullptr;
  const size_t n = stem.GetNotes().size();
  // Refuses before any change: the chord must have an even, non-zero number of heads and its event
  // a free voice slot.
  if (!event || n == 0 || n % 2 != 0 || event->GetFirstFreeSlot() < 0) return false;
  // Probed before anything changes: without the operations the stem splits itself directly.
  if (!Records(transaction) || !factory || !measure || !factory->NoteChangeStem(*stem.GetNotes().front(), stem) ||
      !factory->StemIns(*event, -1, stem.GetTag(), stem.GetDurationCode(), 0))
    return stem.SplitChordUndoable(transaction);
  // This stem keeps the upper half of the chord, so it has to point up; the new one below points
  // down.
  if (stem.IsStemDown()) stem.FlipStemUndoable(transaction, true);
  // Chosen before the insert so that the new stem can be found in the event by this id.
  const uint32_t id = NewObjectId(transaction, *measure);
  const int32_t slot = event->GetFirstFreeSlot();
  if (!Record(transaction, [&](ITreeOperationFactory& f) {
        return f.StemIns(*event, slot, CStemChunk::kTag, stem.GetDurationCode(), id);
      }))
    return false;
  auto* lower = dynamic_cast<CStemChunk*>(event->FindChildById(id));
  if (!lower) return false;
  // The insert passes on only the duration code, so the dots and the direction are brought over
  // separately.
  if (lower->GetDots() != stem.GetDots()) lower->SetDotsUndoable(transaction, stem.GetDots(), false);
  if (!lower->IsStemDown()) lower->FlipStemUndoable(transaction, true);
  // The lower half: the stem keeps its heads lowest first.
  for (size_t k = 0; k < n / 2 && !stem.GetNotes().empty(); ++k) {
    // Relies on each moved note leaving the stem's list, which makes the next lowest head the new
    // front. The count comes from n, taken at the start, because the list shrinks: of heads C, E,
    // G, B the C and E move and G and B stay.
    CNoteChunk* note = stem.GetNotes().front();
    if (!Record(transaction, [&](ITreeOperationFactory& f) { return f.NoteChangeStem(*note, *lower); })) break;
  }
  return true;
}
