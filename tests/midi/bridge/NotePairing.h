#pragma once
// Checks that a bar's notes and its MIDI measure's notes are partners one to one.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "midi/events/MidiNote.h"
#include "midi/model/MidiMeasure.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"

namespace note_pairing {

// The measure's notes, one line each (key, times, velocity, length), in one order whatever
// order notes of the same time stand in.
inline std::string SoundingNotes(const CMidiMeasure* m) {
  std::vector<std::string> lines;
  for (const CMidiTrackEvent* e : m->GetEvents())
    if (auto* n = dynamic_cast<const CMidiNote*>(e)) {
      std::ostringstream line;
      line << '@' << n->GetTime() << '/' << n->GetPlayedTime() << " key " << n->GetPitch() << " vel "
           << n->GetVelocity() << " len " << n->GetDuration() << '/' << n->GetPlayedDuration();
      lines.push_back(line.str());
    }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line + '\n';
  return out;
}

// What keeps the score's notes and the MIDI measure's notes from being partners one to one:
// a note of the bar without its MIDI note in the measure, a MIDI note without a note of the
// bar. Empty when they match.
inline std::string Unpaired(const CMeasure* bar, const CMidiMeasure* midi) {
  std::ostringstream out;
  std::vector<const CNoteChunk*> notes;
  for (CMeasureChunk* c : bar->GetChunks())
    if (auto* e = dynamic_cast<CVerticalEventChunk*>(c))
      for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (auto* stem = dynamic_cast<CStemChunk*>(e->GetVoiceChunk(slot)))
          for (const CNoteChunk* n : stem->GetNotes()) notes.push_back(n);
  size_t midiNotes = 0;
  for (const CMidiTrackEvent* e : midi->GetEvents()) {
    auto* note = dynamic_cast<const CMidiNote*>(e);
    if (!note) continue;
    ++midiNotes;
    auto* partner = dynamic_cast<const CNoteChunk*>(note->GetSyncPartner());
    if (!partner || std::find(notes.begin(), notes.end(), partner) == notes.end())
      out << "MIDI key " << note->GetPitch() << " @" << note->GetTime() << " has no note in the bar\n";
  }
  for (const CNoteChunk* n : notes) {
    auto* partner = dynamic_cast<const CMidiNote*>(n->GetSyncPartner());
    if (!partner || partner->GetMeasure() != midi)
      out << "note at " << n->GetVerticalEvent()->GetTime() << " has no MIDI note in the measure\n";
  }
  if (out.str().empty() && midiNotes != notes.size())
    out << midiNotes << " MIDI notes for " << notes.size() << " notes\n";
  return out.str();
}

}  // namespace note_pairing
