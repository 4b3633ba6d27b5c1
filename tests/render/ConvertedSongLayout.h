#pragma once
// What the render tests of songs converted from MIDI share: the layout as the application runs
// it and the conversion dialog's defaults.
#include <cstdint>

#include "base/ProgressJob.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "render/Paginate.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Staff.h"

namespace cant::render::test {

// The layout as in the application: scores paginate, spanning marks (the beams) follow their
// notes after layout through the staff services, and the conversion's jobs run inline.
// Install() in a fixture's SetUp; Restore() in its TearDown, once its score is gone, gives
// back the staff services that were installed before.
class ConvertedSongLayout {
 public:
  void Install() {
    InstallPagination();
    m_previous = GetStaffServices();
    SetStaffServices(nullptr);
    InstallSpanningStaffServices();
    g_runJobsInline = true;
  }
  void Restore() {
    g_runJobsInline = false;
    SetStaffServices(m_previous);
  }

 private:
  IStaffServices* m_previous = nullptr;
};

// The conversion dialog's defaults for a song of `division` ticks a quarter (a sixteenth's
// grid for starts and lengths), three bars a line.
inline MidiToScoreOptions ThreeBarsALine(int32_t division) {
  MidiToScoreOptions options;
  options.startGrid = options.durationGrid = division / 4;
  options.columnsPerLine = 3;
  return options;
}

}  // namespace cant::render::test
