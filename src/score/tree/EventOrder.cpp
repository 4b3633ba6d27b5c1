/*
 * Compares two MIDI objects by one key after another, where a later key decides only when the
 * earlier ones tie. The event orders build on each other: the arpeggio order falls back to the
 * order across measures, which in turn falls back to the measure's own order. Nothing here changes
 * an object or keeps state between calls. Links that are missing, such as a measure without a
 * system, get a fixed index instead of failing the comparison.
 */
#include "score/tree/EventOrder.h"

#include "midi/events/MidiNote.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/ModelSeams.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"

bool MidiEventBefore(const CMidiTrackEvent* a, const CMidiTrackEvent* b) { return CMidiMeasure::EventBefore(a, b); }

bool MidiEventBeforePlayed(const CMidiTrackEvent* a, const CMidiTrackEvent* b) {
  return CMidiMeasure::PlayedBefore(a, b);
}

namespace {
// The event itself must not be null; the caller tests that first. An event outside a measure or
// system gets -1.
int32_t SystemIndexOf(const CMidiTrackEvent* event) {
  const CMidiMeasure* measure = event->GetMeasure();
  const CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
  return system ? system->GetIndex() : -1;
}
}  // namespace

bool MidiEventBeforeAcrossMeasures(const CMidiTrackEvent* a, const CMidiTrackEvent* b) {
  // Testing a first makes two nulls answer false both ways, so they count as equal.
  if (!a) return false;
  if (!b) return true;
  const int32_t sa = SystemIndexOf(a);
  const int32_t sb = SystemIndexOf(b);
  if (sa != sb) return sa < sb;
  return MidiEventBefore(a, b);
}

bool ArpeggioNoteBefore(const CMidiNote* a, const CMidiNote* b) {
  // Pitch 60 goes before pitch 64 even when 64 starts earlier; time matters only between equal
  // pitches or when a note is null.
  if (a && b && a->GetPitch() != b->GetPitch()) return a->GetPitch() < b->GetPitch();
  return MidiEventBeforeAcrossMeasures(a, b);
}

bool NoteGroupBefore(const IMidiMeasureGroup* a, const IMidiMeasureGroup* b) {
  if (a->GetKind() != b->GetKind()) return a->GetKind() < b->GetKind();
  return a->GetStartTime() < b->GetStartTime();
}

bool MidiMeasureBefore(const CMidiMeasure* a, const CMidiMeasure* b) {
  const CMidiSystem* sa = a->GetSystem();
  const CMidiSystem* sb = b->GetSystem();
  const int32_t ia = sa ? sa->GetIndex() : -1;
  const int32_t ib = sb ? sb->GetIndex() : -1;
  if (ia != ib) return ia < ib;
  const int32_t ta = a->GetTrack() ? a->GetTrack()->GetGlobalIndex() : -1;
  const int32_t tb = b->GetTrack() ? b->GetTrack()->GetGlobalIndex() : -1;
  // Of global indices 3 and 1 the 3 goes first, and a measure without a track, at -1, goes last.
  return ta > tb;
}

namespace {
// The staff's part index in the score and its row in the part.
void StaffPlace(IScoreStaffPartner* partner, int32_t& part, int32_t& row) {
  // A CStaff gets its place from the tree, with part 0 when it has no part; other partners report
  // their own.
  if (auto* staff = dynamic_cast<CStaff*>(partner)) {
    const CPart* owner = staff->GetPart();
    part = owner ? owner->GetIndex() : 0;
    row = staff->GetIndex();
    return;
  }
  part = partner->GetPartIndex();
  row = partner->GetIndexInPart();
}
}  // namespace

bool InstrumentBefore(const CMidiInstrument* a, const CMidiInstrument* b) {
  int32_t slotA = 0, slotB = 0;
  IScoreStaffPartner* staffA = a->GetStaff(&slotA);
  IScoreStaffPartner* staffB = b->GetStaff(&slotB);
  if (staffA && !staffB) return true;
  if (!staffA && staffB) return false;
  if (staffA && staffB) {
    if (staffA == staffB) return slotA < slotB;
    int32_t partA, rowA, partB, rowB;
    StaffPlace(staffA, partA, rowA);
    StaffPlace(staffB, partB, rowB);
    if (partA == partB) return rowA < rowB;
    return partA < partB;
  }
  if (a->GetPort() != b->GetPort()) return a->GetPort() < b->GetPort();
  return a->GetChannel() < b->GetChannel();
}
