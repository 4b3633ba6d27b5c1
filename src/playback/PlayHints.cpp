/*
 * Resolves a play position to the note and score object that a view highlights, and finds one
 * part's tick in a copied list.
 */
#include "playback/PlayHints.h"

#include "midi/events/MidiNote.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/MidiPart.h"

CPlayHighlight::CPlayHighlight(const CMidiEventPos& position, bool on)
    : CHint(1), m_position(position), m_on(on ? 1 : 0) {
  // A note-off stands for its owner, so switching on and off name the same note.
  CMidiTrackEvent* event = position.event;
  if (auto* end = dynamic_cast<CMidiDurationEndEvent*>(event); end && end->GetStatus() == kMidiNoteOff && end->GetOwner())
    event = end->GetOwner();
  m_event = event;
  if (event)
    if (auto* note = dynamic_cast<CMidiNote*>(event->GetMainEvent()); note && note->GetStatus() == kMidiNoteOn)
      m_scoreNote = note->GetScoreNote();
}

CPlayTimeHint::CPlayTimeHint(CMidi* midi, const std::vector<int32_t>& partTicks, int32_t playedTick, bool playing)
    : CHint(2), m_midi(midi), m_partTicks(partTicks), m_playedTick(playedTick), m_playing(playing) {}

// Answers -1 for a null part or an index outside the list.
int32_t CPlayTimeHint::GetPartTick(const CMidiPart* part) const {
  if (!part) return -1;
  const int32_t i = part->GetPartIndex();
  return i >= 0 && static_cast<size_t>(i) < m_partTicks.size() ? m_partTicks[static_cast<size_t>(i)] : -1;
}
