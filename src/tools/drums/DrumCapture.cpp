/*
 * Flattens a song into plain records of bar layout and notes for the drum pattern capture.
 * MakeCaptureSource walks the parts and their tracks, passes over conductor tracks, and fills its
 * lists in step, so one index picks the name, track, bar layout and notes of the same choice. A
 * final entry in the layout and note lists stands for the whole song. The track pointers are
 * borrowed from the song and hold only while it keeps those tracks.
 */
#include "tools/drums/DrumCapture.h"

#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"

namespace drums {

namespace {

std::vector<CaptureSystem> SystemsOf(const CMidiPart& part) {
  std::vector<CaptureSystem> systems;
  for (int32_t i = 0; i < part.GetSystemCount(); ++i) {
    const CMidiSystem* s = part.GetSystem(i);
    systems.push_back({s->GetStartTicks(), s->GetBarTicks(), s->GetNumerator(), part.GetFirstBarOfSystem(s)});
  }
  return systems;
}

void CollectNotes(const CMidiTrack& track, std::vector<CaptureNote>& notes) {
  for (CMidiMeasure* m = track.GetFirstMeasure(); m; m = m->GetNext()) {
    for (CMidiTrackEvent* e : m->GetEvents()) {
      auto* note = dynamic_cast<CMidiNote*>(e);
      if (!note) continue;
      const CMidiInstrument* instrument = note->GetInstrument();
      // A note without an instrument counts as not percussion. The last flag marks a note tied to
      // an earlier one, which lets Capture skip it.
      notes.push_back({note->GetAbsoluteTime(), note->GetTiedDuration(0), note->GetPitch(), note->GetVelocity(),
                       instrument && instrument->IsPercussion(), note->GetTiePrevious() != nullptr});
    }
  }
}

}  // namespace

CaptureSource MakeCaptureSource(CMidi& song) {
  CaptureSource source;
  std::vector<CaptureNote> all;
  for (int32_t p = 0; p < song.GetPartCount(); ++p) {
    CMidiPart* part = song.GetPart(p);
    for (int32_t t = 0; t < part->GetTrackCount(); ++t) {
      CMidiTrack* track = part->GetTrack(static_cast<size_t>(t));
      if (!track || track->IsConductor()) continue;
      source.trackNames.push_back(track->GetDisplayName(false));
      source.tracks.push_back(track);
      source.systems.push_back(SystemsOf(*part));
      CollectNotes(*track, source.notes.emplace_back());
      CollectNotes(*track, all);
    }
  }
  source.systems.push_back(song.GetPartCount() > 0 ? SystemsOf(*song.GetPart(0)) : std::vector<CaptureSystem>{});
  source.notes.push_back(std::move(all));
  return source;
}

}  // namespace drums
