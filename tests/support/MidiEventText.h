#pragma once
// An event of a song as a line of text, for tests that compare two songs event for event.
#include <ostream>
#include <sstream>
#include <string>

#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"

namespace cant::test {

// What the event plays, after its status and time: a note's key, velocities, lengths and tie,
// a controller's value, a program, a tempo, a lyric's text or a meta event's type.
inline void WritePlayedValues(std::ostream& out, CMidiTrackEvent* e) {
  if (auto* n = dynamic_cast<CMidiNote*>(e))
    out << " key " << n->GetPitch() << " vel " << n->GetVelocity() << '/' << n->GetPlayedVelocity() << " len "
        << n->GetDuration() << '/' << n->GetPlayedDuration() << (n->GetTieNext() ? " tied" : "");
  if (auto* c = dynamic_cast<CMidiControlEvent*>(e)) out << " ctrl " << c->GetController() << '=' << c->GetValue();
  if (auto* c = dynamic_cast<CMidiProgramChange*>(e)) out << " program " << c->GetProgram();
  if (auto* c = dynamic_cast<CMidiTempo*>(e)) out << " tempo " << c->GetMicroseconds();
  if (auto* c = dynamic_cast<CMidiLyricText*>(e))
    out << " lyric '" << c->GetText() << "'";
  else if (auto* c = dynamic_cast<CMidiMetaEvent*>(e); c && !dynamic_cast<CMidiTempo*>(e))
    out << " meta " << c->GetMetaType();
}

}  // namespace cant::test
