// Beaming a measure's stems by meter: runs of eighths and shorter within each beat group
// (a quarter in 2/4, 3/4 and 4/4, a dotted quarter in x/8, a half in x/2 ...) share a beam.
#include <algorithm>
#include <vector>

#include "score/model/DurationChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"

namespace {

// Gives a measure's unbeamed stems their beams by splitting each voice twice: first into beat
// groups whose length comes from the time signature, then into runs that a quarter or longer
// breaks. A run of two or more goes to the staff's beam edits together with the transaction.
// Copying beams from another measure skips the beat split and takes its groups from the source's
// beams by played time. A repair hands the measure's existing beams to the lone-beam deletion
// before beaming again, and the system runs that repair over its measures.
constexpr uint32_t kStemTag = ruz::MakeTag("stem");
constexpr uint32_t kTabStemTag = ruz::MakeTag("tstm");
constexpr uint32_t kBeamPieceTag = ruz::MakeTag("bea~");
constexpr int32_t kQuarterCode = 4;  // duration codes below 5 are quarters and longer

}  // namespace

// The result counts units of the denominator, not quarters: 4/4 gives 1 quarter, 5/4 gives 2, 6/4
// gives 3, 6/8 gives 3 eighths and 3/16 gives 2 sixteenths.
int32_t GetBeamGroupUnits(int32_t numerator, int32_t denominator) {
  switch (denominator) {
    case 4:
      if (numerator == 2 || numerator == 3 || numerator == 4) return 1;
      return numerator == 6 ? 3 : 2;
    case 2:
      return 1;
    case 8:
      return 3;
    default:
      return 2;
  }
}

// Does nothing for fewer than two stems, so callers can pass on an empty or one-stem run without
// checking it.
void CMeasure::BeamTogetherUndoable(CUndoTransaction* transaction, const std::vector<CDurationChunk*>& stems) {
  if (stems.size() < 2 || !m_staff) return;
  if (IStaffBeamEdits* edits = GetStaffBeamEdits()) edits->BeamStemsUndoable(*m_staff, transaction, stems);
}

void CMeasure::BeamRunsUndoable(CUndoTransaction* transaction, const std::vector<CDurationChunk*>& stems) {
  std::vector<CDurationChunk*> run;
  for (CDurationChunk* stem : stems) {
    // A quarter or longer closes the run and joins neither side: eighth, eighth, quarter, eighth
    // gives one beam of two and leaves the last eighth alone.
    if (stem->GetDurationCode() <= kQuarterCode) {
      BeamTogetherUndoable(transaction, run);
      run.clear();
      continue;
    }
    if (stem->HasBeam()) continue;  // beamed already: left as it is, the run goes on past it
    run.push_back(stem);
  }
  // The last run has no longer stem after it to close it.
  BeamTogetherUndoable(transaction, run);
}

void CMeasure::BeamByBeatUndoable(CUndoTransaction* transaction, const std::vector<CDurationChunk*>& stems) {
  if (stems.size() < 2) return;
  int64_t group = 0xA800;  // a quarter without a signature
  if (const CTimeSignatureChunk* signature = GetTimeSignature()) {
    const int32_t n = signature->GetNumerator();
    // A denominator of zero or less is replaced by the numerator; if that is not positive either,
    // the quarter length stays.
    const int32_t d = signature->GetDenominator() > 0 ? signature->GetDenominator() : n;
    if (d > 0) group = int64_t{GetBeamGroupUnits(n, d)} * (CTimeSignatureChunk::kWhole / d);
  }
  // A denominator above kWhole makes the integer division give 0, which must not reach the
  // division by group below.
  if (group <= 0) group = 0xA800;
  std::vector<CDurationChunk*> collected;
  uint32_t current = 0;
  for (CDurationChunk* stem : stems) {
    // With a group of 43008 (0xA800), offsets 0 and 21504 fall in beat 0 and 43008 in beat 1. The
    // stems must come in time order, because every change of beat closes the group.
    const uint32_t beat = static_cast<uint32_t>(stem->GetPlayedTimeOffset()) / static_cast<uint32_t>(group);
    if (beat != current) {
      BeamRunsUndoable(transaction, collected);
      collected.clear();
      current = beat;
    }
    collected.push_back(stem);
  }
  BeamRunsUndoable(transaction, collected);
}

void CMeasure::BeamAllVoicesByBeatUndoable(CUndoTransaction* transaction) {
  std::vector<CVerticalEventChunk*> events;
  CollectVerticalEvents(events);
  std::vector<CDurationChunk*> stems;
  for (int32_t voice = 0; voice < 4; ++voice) {
    stems.clear();
    for (CVerticalEventChunk* event : events) {
      if (event->IsGrace()) continue;
      CDurationChunk* chunk = event->GetVoiceChunk(voice);
      // A chunk with another tag is left out of the list, so it does not end a run: the stems on
      // both sides of it can still share a beam.
      if (chunk && (chunk->GetTag() == kStemTag || chunk->GetTag() == kTabStemTag)) stems.push_back(chunk);
    }
    BeamByBeatUndoable(transaction, stems);
  }
}

void CMeasure::CopyBeamsFromUndoable(CUndoTransaction* transaction, const CMeasure& source) {
  std::vector<CVerticalEventChunk*> sourceEvents, events;
  source.CollectVerticalEvents(sourceEvents);
  CollectVerticalEvents(events);
  for (int32_t voice = 0; voice < 4; ++voice) {
    // The beams starting in the source, each with the played starts of its first and last
    // stem there.
    struct Span {
      const IDurationBeam* beam;
      int32_t from, to;
    };
    std::vector<Span> spans;
    for (const CVerticalEventChunk* event : sourceEvents) {
      const CDurationChunk* stem = event->GetVoiceChunk(voice);
      if (!stem || !stem->HasBeam()) continue;
      const int32_t time = stem->GetPlayedTimeOffset();
      if (stem->IsBeamStart()) {
        spans.push_back({stem->GetBeam(), time, time});
        continue;
      }
      // Only a beam whose start was met earlier in this walk has a span to widen, so one begun in
      // a previous measure is not copied.
      for (Span& span : spans)
        if (span.beam == stem->GetBeam()) span.to = std::max(span.to, time);
    }
    for (const Span& span : spans) {
      std::vector<CDurationChunk*> stems;
      for (CVerticalEventChunk* event : events) {
        CDurationChunk* stem = event->GetVoiceChunk(voice);
        if (!stem || (stem->GetTag() != kStemTag && stem->GetTag() != kTabStemTag)) continue;
        const int32_t time = stem->GetPlayedTimeOffset();
        // Both ends count, and the match is by time, not by number of stems: more or fewer stems
        // here than in the source still share the beam.
        if (time >= span.from && time <= span.to) stems.push_back(stem);
      }
      BeamRunsUndoable(transaction, stems);
    }
  }
}

void CMeasure::RemoveSingleStemBeamsUndoable(CUndoTransaction* transaction) {
  IStaffBeamEdits* edits = GetStaffBeamEdits();
  if (!edits) return;
  // The beams first: deleting one takes its pieces out of the list.
  std::vector<IDurationBeam*> beams;
  for (CMeasureChunk* chunk : m_chunks) {
    if (chunk->GetTag() != kBeamPieceTag) continue;
    const auto* piece = dynamic_cast<const CLongChunk*>(chunk);
    auto* beam = piece ? dynamic_cast<IDurationBeam*>(piece->GetData()) : nullptr;
    // A beam with several pieces in this measure is listed once, so it is handed over once.
    if (beam && std::find(beams.begin(), beams.end(), beam) == beams.end()) beams.push_back(beam);
  }
  for (IDurationBeam* beam : beams) edits->DeleteLoneBeamUndoable(*beam, transaction);
}

void CMeasure::RepairChunkList(CUndoTransaction* transaction) {
  // This has to come first: a stem that still has a beam is passed over by the beaming below.
  RemoveSingleStemBeamsUndoable(transaction);
  BeamAllVoicesByBeatUndoable(transaction);
}

void CSystem::RepairChunkLists(CUndoTransaction* transaction) {
  // The loop walks a copy of the measure list, so a change to the list during a repair does not
  // disturb it.
  for (CMeasure* measure : std::vector<CMeasure*>(GetMeasures()))
    if (measure && !measure->IsOnOssiaStaff()) measure->RepairChunkList(transaction);
}

bool CSystem::RepairMarkedChunkLists(CUndoTransaction* transaction) {
  bool any = false;
  for (CMeasure* measure : std::vector<CMeasure*>(GetMeasures())) {
    if (!measure || !measure->IsMarked() || measure->IsOnOssiaStaff()) continue;
    measure->RepairChunkList(transaction);
    // True tells that a marked measure went through the repair, not that its beams changed.
    any = true;
  }
  return any;
}
