#pragma once
// Orders of MIDI objects that the MIDI model, playback and the MIDI editor pass to their
// stable sorts and sorted inserts. Each answers whether the first object goes strictly
// before the second; equal keys answer false, so the sorts keep the order they are given.
// None of them is a strict weak ordering in general: use them only with stable merge sorts
// (std::list::sort, std::stable_sort) and sorted inserts, never with std::sort.
#include <cstdint>

class CMidiTrackEvent;
class CMidiNote;
class CMidiMeasure;
class CMidiInstrument;
class IMidiMeasureGroup;

// Notated time; at equal time the end of track last, a program change first, sustain
// changes (controller 64) by value against any control change, a note off before anything
// but a note off. This is the measure's own event order (CMidiMeasure::EventBefore).
bool MidiEventBefore(const CMidiTrackEvent* a, const CMidiTrackEvent* b);
// Played time, the same rules without the sustain rule (CMidiMeasure::PlayedBefore).
bool MidiEventBeforePlayed(const CMidiTrackEvent* a, const CMidiTrackEvent* b);
// Events of several measures: null never first, before a null; then the index of the
// event's MIDI system, then MidiEventBefore.
bool MidiEventBeforeAcrossMeasures(const CMidiTrackEvent* a, const CMidiTrackEvent* b);
// Note number, then MidiEventBeforeAcrossMeasures.
bool ArpeggioNoteBefore(const CMidiNote* a, const CMidiNote* b);
// Kind number, then start time.
bool NoteGroupBefore(const IMidiMeasureGroup* a, const IMidiMeasureGroup* b);
// System index ascending; in one system, the track's global index descending.
bool MidiMeasureBefore(const CMidiMeasure* a, const CMidiMeasure* b);
// Notated time of the iterators' current events.
template <class Iterator>
bool TrackIteratorBefore(const Iterator* a, const Iterator* b) {
  return a->GetNotatedTime() < b->GetNotatedTime();
}
// Instruments linked to a staff first (same staff: by slot; same part: by staff row; else by
// part index); unlinked ones by port, then channel.
bool InstrumentBefore(const CMidiInstrument* a, const CMidiInstrument* b);
