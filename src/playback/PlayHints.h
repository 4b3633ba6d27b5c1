#pragma once
// The two update hints of playback: the highlight of one sounding note (code 1) and the
// play position of every part (code 2). Built on the stack by their senders.
#include <cstdint>
#include <vector>

#include "midi/model/ModelSeams.h"
#include "playback/MidiIterators.h"

class CMidi;
class CMidiPart;
class CMidiTrackEvent;
class IMidiNoteOwner;

class CPlayHighlight : public CHint {
 public:
  CPlayHighlight(const CMidiEventPos& position, bool on);
  CMidiEventPos m_position;
  // The position's event, or for a note's end event the note it ends.
  CMidiTrackEvent* m_event = nullptr;
  // The score counterpart of the event's main note; null when none.
  IMidiNoteOwner* m_scoreNote = nullptr;
  int32_t m_on = 0;
};

class CPlayTimeHint : public CHint {
 public:
  CPlayTimeHint(CMidi* midi, const std::vector<int32_t>& partTicks, int32_t playedTick, bool playing);
  int32_t GetPartTick(const CMidiPart* part) const;
  CMidi* m_midi;
  std::vector<int32_t> m_partTicks;
  int32_t m_playedTick;
  bool m_playing;
  bool m_scrub = false;
  bool m_forward = true;
};
