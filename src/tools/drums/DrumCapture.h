#pragma once
// What "Generate Automatic Drumtrack Pattern" captures from a document's MIDI form: per
// choice of the track combo (each track, then "All") the systems of the reference part and
// the recorded notes.
#include <string>
#include <vector>

#include "tools/drums/DrumTrackDialogs.h"

class CMidi;
class CMidiTrack;

namespace drums {

struct CaptureSource {
  std::vector<std::string> trackNames;
  std::vector<CMidiTrack*> tracks;
  // One entry per track, then one for "All" (the first part's systems, every track's notes).
  std::vector<std::vector<CaptureSystem>> systems;
  std::vector<std::vector<CaptureNote>> notes;
};

CaptureSource MakeCaptureSource(CMidi& song);

}  // namespace drums
