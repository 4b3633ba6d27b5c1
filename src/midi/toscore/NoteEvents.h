#pragma once
// The note starts and note ends of a MIDI measure's event list, told apart by status word
// instead of by run-time type: the conversion asks this of every event of every measure.
//
// Only a note is ever made with the note-on status, and a note-off that is not a channel
// message is the end event of a lasting event, whose owner is a note.
#include <cassert>

#include "midi/events/MidiNote.h"
#include "midi/events/MidiTrackEvent.h"

namespace midi_toscore {

// The event as a note start, null for every other event.
inline CMidiNote* AsNoteStart(CMidiTrackEvent* event) {
  if (!event || event->GetStatus() != kMidiNoteOn) return nullptr;
  assert(dynamic_cast<CMidiNote*>(event));
  return static_cast<CMidiNote*>(event);
}

// The note an end event closes, null for every other event.
inline CMidiNote* OwnerNote(CMidiTrackEvent* event) {
  if (!event || event->GetStatus() != kMidiNoteOff || event->AsChannelEvent()) return nullptr;
  assert(dynamic_cast<CMidiDurationEndEvent*>(event));
  CMidiDurationEvent* owner = static_cast<CMidiDurationEndEvent*>(event)->GetOwner();
  assert(!owner || dynamic_cast<CMidiNote*>(owner));
  return static_cast<CMidiNote*>(owner);
}

}  // namespace midi_toscore
