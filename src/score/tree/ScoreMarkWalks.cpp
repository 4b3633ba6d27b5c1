// One value given to every mark of a kind in the score: each part's staves change their
// spanning marks of the family, or each bar its dynamic marks and tempo words of the kind.
#include <vector>

#include "score/model/ArpeggioChunk.h"
#include "score/model/DurationChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/TempoChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"

// The result tells whether a mark of the kind exists, not whether one changed: a mark already at
// the velocity records nothing yet still gives true.
bool CMeasure::SetDynamicsVelocityUndoable(CUndoTransaction* transaction, int32_t velocity, int32_t kind) {
  bool any = false;
  for (CMeasureChunk* chunk : ChunkList(m_chunks))
    if (auto* mark = dynamic_cast<CDynaSymbolChunk*>(chunk); mark && mark->GetKind() == kind) {
      if (mark->GetVolume() != velocity) mark->SetVolumeUndoable(transaction, velocity);
      any = true;
    }
  return any;
}

// Works on CTempoSymbolChunk words, not on the CTempoMarkChunk metronome marks. The comparison
// uses the stored tempo, and a word that already has the value counts as found but adds no edit.
bool CMeasure::SetTempoSymbolsTempoUndoable(CUndoTransaction* transaction, int32_t tempo, int32_t kind) {
  bool any = false;
  for (CMeasureChunk* chunk : ChunkList(m_chunks))
    if (auto* word = dynamic_cast<CTempoSymbolChunk*>(chunk); word && word->GetKind() == kind) {
      if (word->GetStoredTempo() != tempo) word->ChangeTempoUndoable(transaction, tempo);
      any = true;
    }
  return any;
}

// Arpeggios are reached through the vertical events that carry them, not through the chunk list.
// An event without an arpeggio drops out because dynamic_cast turns a null pointer into null.
bool CMeasure::SetArpeggiosPropertyUndoable(CUndoTransaction* transaction, int32_t value) {
  bool any = false;
  std::vector<CVerticalEventChunk*> events;
  CollectVerticalEvents(events);
  for (CVerticalEventChunk* event : events)
    if (auto* arpeggio = dynamic_cast<CArpeggioChunk*>(event->GetArpeggio())) {
      if (arpeggio->GetSpread() != value) arpeggio->SetSpreadUndoable(transaction, value);
      any = true;
    }
  return any;
}

// Sets one parameter on the voice chunks of every event collected from the measure. The two flags
// choose independently: stems admits chunks that are not rests, rests admits those tagged as
// rests, and with both false nothing is touched and the result is false.
bool CMeasure::SetDurationParamUndoable(CUndoTransaction* transaction, int32_t parameter, int32_t value, bool stems,
                                        bool rests) {
  static constexpr uint32_t kRest = ruz::MakeTag("rest");
  bool any = false;
  std::vector<CVerticalEventChunk*> events;
  CollectVerticalEvents(events);
  for (CVerticalEventChunk* event : events)
    for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
      CDurationChunk* voice = event->GetVoiceChunk(slot);
      if (!voice) continue;
      const bool rest = voice->GetTag() == kRest;
      // With stems true and rests false, a rest gives !rests = true and is skipped, while any
      // other chunk gives !stems = false and goes on.
      if (rest ? !rests : !stems) continue;
      // The comparison keeps unchanged chunks out of the undo record; the chunk still counts as
      // found below.
      if (voice->GetProperty(parameter) != value) voice->SetParamUndoable(transaction, parameter, value);
      any = true;
    }
  return any;
}

namespace {

// The edit asked of every staff of every part, inside one step (none when the id is 0).
template <class Edit>
bool EveryStaff(const std::vector<CPart*>& parts, CUndoTransaction* transaction, uint32_t step, Edit edit) {
  // Begin and End share one condition, so they stay paired. With step 0 neither is called, and the
  // edits fall into whatever step the caller has open. The edit itself stands left of || in the
  // loop, so a staff that reports true does not stop the later ones from being edited.
  if (transaction && step) transaction->Begin(step);
  bool any = false;
  for (CPart* part : parts)
    if (CSystemManager* grid = part ? part->GetSystemManager() : nullptr)
      for (CStaff* staff : grid->GetStaves())
        if (staff) any = edit(*staff) || any;
  if (transaction && step) transaction->End();
  return any;
}

}  // namespace

// Shares its step id with the crescendo variant below; the two differ only in the staff method
// they call, so undo labels both edits alike.
bool CScore::SetAllHairpinVelocitiesUndoable(CUndoTransaction* transaction, int32_t start, int32_t end, int32_t kind) {
  return EveryStaff(m_parts, transaction, kStepDynamicsProperties,
                    [&](CStaff& staff) { return staff.ChangeDynamicsVelocitiesUndoable(transaction, start, end, kind); });
}

bool CScore::SetAllCrescendoVelocitiesUndoable(CUndoTransaction* transaction, int32_t start, int32_t end,
                                               int32_t kind) {
  return EveryStaff(m_parts, transaction, kStepDynamicsProperties, [&](CStaff& staff) {
    return staff.ChangeCrescendoVelocitiesUndoable(transaction, start, end, kind);
  });
}

// Packs both settings into one value: 50 percent gives 50 when the slur extends and 50 | 0x80 =
// 178 when it does not. Only the low seven bits of percent survive, so it must lie in 0 to 127;
// 200 would be stored as 72.
bool CScore::SetAllSlurExtensionsUndoable(CUndoTransaction* transaction, int32_t percent, bool extend) {
  // The extension byte: the percentage, bit 7 set when the slur does not lengthen its notes.
  const int32_t value = (percent & 0x7F) | (extend ? 0 : 0x80);
  return EveryStaff(m_parts, transaction, kStepSlurProperties,
                    [&](CStaff& staff) { return staff.ChangeSlurExtendUndoable(transaction, value); });
}

bool CScore::SetAllTrillValuesUndoable(CUndoTransaction* transaction, int32_t level) {
  return EveryStaff(m_parts, transaction, kStepTrillProperties,
                    [&](CStaff& staff) { return staff.ChangeTrillValueUndoable(transaction, level); });
}

bool CScore::SetAllAccelerandoValuesUndoable(CUndoTransaction* transaction, int32_t start, int32_t end, int32_t kind) {
  return EveryStaff(m_parts, transaction, kStepTempoChangeProperties, [&](CStaff& staff) {
    return staff.ChangeAccelerandoValuesUndoable(transaction, start, end, kind);
  });
}

// The staff passes the edit on to its measures, and their results come back through
// EditEveryMeasure. True therefore means that some measure holds a dynamic of the kind, even if
// all had the velocity already.
bool CScore::SetAllDynamicVelocitiesUndoable(CUndoTransaction* transaction, int32_t velocity, int32_t kind) {
  return EveryStaff(m_parts, transaction, kStepDynamicSymbolProperties, [&](CStaff& staff) {
    return staff.EditEveryMeasure(
        [&](CMeasure& measure) { return measure.SetDynamicsVelocityUndoable(transaction, velocity, kind); });
  });
}

// Reaches only the tempo words of the kind; metronome marks keep their tempo.
bool CScore::SetAllTempoMarkTemposUndoable(CUndoTransaction* transaction, int32_t tempo, int32_t kind) {
  return EveryStaff(m_parts, transaction, kStepTempoProperties, [&](CStaff& staff) {
    return staff.EditEveryMeasure(
        [&](CMeasure& measure) { return measure.SetTempoSymbolsTempoUndoable(transaction, tempo, kind); });
  });
}

// Passes step 0, as do the tuplet and duration setters below, so the caller must open a step for
// the edits to be undone as one.
bool CScore::SetAllArpeggiosUndoable(CUndoTransaction* transaction, int32_t value) {
  return EveryStaff(m_parts, transaction, 0, [&](CStaff& staff) {
    return staff.EditEveryMeasure([&](CMeasure& measure) { return measure.SetArpeggiosPropertyUndoable(transaction, value); });
  });
}

bool CScore::SetAllTupletTextsUndoable(CUndoTransaction* transaction, int32_t division, int32_t value,
                                       const std::string& text) {
  return EveryStaff(m_parts, transaction, 0, [&](CStaff& staff) {
    return staff.ChangeTupletDataUndoable(transaction, division, value, text);
  });
}

// The parameter number goes unchecked to both GetProperty and SetParamUndoable, which must
// understand it alike for the comparison in the measure to hold.
bool CScore::SetAllDurationPropertiesUndoable(CUndoTransaction* transaction, int32_t parameter, int32_t value,
                                              bool stems, bool rests) {
  return EveryStaff(m_parts, transaction, 0, [&](CStaff& staff) {
    return staff.EditEveryMeasure([&](CMeasure& measure) {
      return measure.SetDurationParamUndoable(transaction, parameter, value, stems, rests);
    });
  });
}
