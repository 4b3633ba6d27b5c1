// The automatic drum track of a 2,000-bar score with three styles placed on it: the track
// made and every measure filled from the styles (reading the three style files included).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiPart.h"
#include "score/tree/Score.h"
#include "support/OneStaffScore.h"
#include "tools/drums/DrumStyleRanges.h"

namespace {

// Measures how long it takes to give a long score an automatic drum track. Three drum styles are
// first saved under a temporary data directory, then a one-staff score is joined to a MIDI song
// through the installed bridge. Each iteration sets the style ranges on the score, which is timed,
// and takes them off again untimed. At the end the song is detached, the process-wide hooks are
// cleared and the directory is deleted.
constexpr int32_t kBars = 2000;

void SaveStyle(const char* name, int bars, int subdivisions) {
  drums::CDrumPattern style;
  style.SetName(name);
  style.SetBeatsPerBar(4);
  for (int bar = 0; bar < bars; ++bar) {
    for (int step = 0; step < 4 * subdivisions; ++step) {
      drums::DrumHit hit;
      hit.bar = static_cast<uint16_t>(bar);
      hit.beat = static_cast<uint8_t>(step / subdivisions);
      // Position within the beat in thousandths, rounded down: with 3 subdivisions the steps fall
      // at 0, 333 and 666.
      hit.beatFraction = static_cast<uint16_t>(1000 * (step % subdivisions) / subdivisions);
      // Steps between beats get key 42; on the beat, keys 36 and 38 alternate, so beats 0 and 2
      // have 36, beats 1 and 3 have 38.
      hit.key = static_cast<uint8_t>(step % subdivisions ? 42 : (step / subdivisions) % 2 ? 38 : 36);
      hit.duration = static_cast<uint16_t>(1000 / subdivisions);
      hit.velocity = 90;
      style.AddHit(hit);
    }
  }
  style.Save();
}

void BM_RenderDrumTrack(benchmark::State& state) {
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "cant_drum_bench";
  std::filesystem::create_directories(data);
  // Set before the styles are saved; the last argument replaces a value the process already has.
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  SaveStyle("bench straight", 1, 2);
  SaveStyle("bench busy", 2, 4);
  SaveStyle("bench fill", 4, 3);

  InstallScoreMidiBridge();
  SetDrumPatternSequenceFactory(&drums::MakeDrumPatternSequence);
  cant::test::ScoreTestDocument document;
  CScore score;
  CPart* part = cant::test::AddOneStaffPart(score, document, kBars, CSystem::kDefaultWidth, false);
  part->GetSystemManager()->RenumberBars();
  CMidiInstrumentList instruments{nullptr};
  CMidi song;
  song.SetInstrumentList(&instruments);
  song.AttachScore(&score);

  ::CDrumStyleRangeList track;
  // Range ends are inclusive, so the three styles meet without gap or overlap: 700 bars, 700 bars,
  // and the remaining 600 from bar 1400 on.
  track.AddRange("bench straight", 0, 699);
  track.AddRange("bench busy", 700, 1399);
  track.AddRange("bench fill", 1400, drums::kToEnd);
  for (auto _ : state) {
    score.SetDrumTrack(&track, part);
    state.PauseTiming();
    if (!song.GetPart(0)->GetAutoDrumTrack()) state.SkipWithError("no drum track");
    // Removing the track while the clock is stopped lets the next iteration start again from a
    // score without one.
    score.SetDrumTrack(nullptr, part);
    state.ResumeTiming();
  }
  song.AttachScore(nullptr);
  SetMidiScoreBridge(nullptr);
  SetChunkMidiBridge(nullptr);
  SetScoreMidiSync(false);
  std::filesystem::remove_all(data);
}

}  // namespace

BENCHMARK(BM_RenderDrumTrack)->Unit(benchmark::kMillisecond)->Iterations(5);
