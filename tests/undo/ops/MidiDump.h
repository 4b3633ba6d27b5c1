#pragma once
// A canonical text of a song's MIDI form: every part's systems (ids, indices, start, meter),
// tracks (ids, names) with their measures (ids, systems) and events (ids, kinds, times,
// values), and the instruments by id.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"

namespace undo_test {

inline std::string DumpSong(const CMidi& song) {
  std::ostringstream out;
  out << "division " << song.GetDivision() << "\n";
  for (int32_t p = 0; p < song.GetPartCount(); ++p) {
    CMidiPart* part = song.GetPart(p);
    out << "part " << part->GetObjectId() << "\n";
    for (CMidiSystem* s = part->GetFirstSystem(); s; s = s->GetNext())
      out << " system " << s->GetObjectId() << " #" << s->GetIndex() << " @" << s->GetStartTicks() << " "
          << s->GetNumerator() << "/" << s->GetDenominator() << " " << s->GetClocksPerClick() << " "
          << s->GetThirtySecondsPerQuarter() << " bars " << s->GetBarCount() << " slots " << s->GetSlotCount() << "\n";
    for (int32_t t = 0; t < part->GetTrackCount(false); ++t) {
      CMidiTrack* track = part->GetTrack(size_t(t));
      out << " track " << track->GetObjectId() << " #" << track->GetTrackIndex() << " '" << track->GetName() << "'\n";
      for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = track->GetNextMeasure(m)) {
        out << "  measure " << m->GetObjectId() << " in " << (m->GetSystem() ? m->GetSystem()->GetObjectId() : -1)
            << "\n";
        // Events in time order, those at one time by id; a note-off is its note's closing
        // half and shows without an id of its own.
        std::vector<CMidiTrackEvent*> events(m->GetEvents().begin(), m->GetEvents().end());
        std::stable_sort(events.begin(), events.end(), [](const CMidiTrackEvent* a, const CMidiTrackEvent* b) {
          if (a->GetAbsoluteTime() != b->GetAbsoluteTime()) return a->GetAbsoluteTime() < b->GetAbsoluteTime();
          const int32_t ia = a->GetStatus() == 128 ? -1 : a->GetObjectId();
          const int32_t ib = b->GetStatus() == 128 ? -1 : b->GetObjectId();
          if (ia != ib) return ia < ib;
          return a->GetShortMessage(0) < b->GetShortMessage(0);
        });
        for (CMidiTrackEvent* e : events) {
          out << "   event " << (e->GetStatus() == 128 ? -1 : e->GetObjectId()) << " " << e->GetStatus() << "/" << e->GetSubType() << " t"
              << e->GetAbsoluteTime() << " p" << e->GetAbsolutePlayedTime() << " m" << e->GetShortMessage(0);
          if (auto* d = dynamic_cast<CMidiDurationEvent*>(e)) out << " d" << d->GetDuration();
          out << "\n";
        }
      }
    }
  }
  if (CMidiInstrumentList* list = song.GetInstrumentList()) {
    std::vector<CMidiInstrument*> instruments = list->GetInstruments();
    std::sort(instruments.begin(), instruments.end(),
              [](const CMidiInstrument* a, const CMidiInstrument* b) { return a->GetObjectId() < b->GetObjectId(); });
    for (CMidiInstrument* i : instruments)
      out << "instrument " << i->GetObjectId() << " prog " << i->GetProgram() << " port " << i->GetPort() << " ch "
          << i->GetChannel() << " locked " << i->IsLocked() << " perc " << i->IsPercussion() << "\n";
  }
  return out.str();
}

// Empty when equal, else the first line where the two dumps differ.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return {};
  std::istringstream x(a), y(b);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool ha = static_cast<bool>(std::getline(x, la));
    const bool hb = static_cast<bool>(std::getline(y, lb));
    if (!ha && !hb) return "equal lines, different ends";
    if (la != lb || ha != hb)
      return "line " + std::to_string(line) + ": '" + (ha ? la : "<end>") + "' vs '" + (hb ? lb : "<end>") + "'";
  }
}

}  // namespace undo_test
