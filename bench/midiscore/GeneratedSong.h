#pragma once
// SMF bytes of a generated song: 16 tracks (the last on the percussion channel) of `bars`
// bars of 4/4 at 480 ticks a quarter, eight eighth notes a bar per track with starts up to
// 10 ticks early or late and pseudo-random keys (the same bytes on every call).
#include <cstdint>
#include <memory>
#include <vector>

#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "score/tree/Score.h"
#include "support/ScoreGrid.h"

namespace midiscore_bench {

using Bytes = std::vector<uint8_t>;

Bytes GenerateSong(int32_t bars);

// A song and the score it is converted into, wired as the program wires them (the song's
// instrument list, the score's document).
struct Conversion {
  Conversion();
  // The song goes before the score: its program changes name the staves' instruments.
  ~Conversion();
  cant::test::ScoreTestDocument document;
  CMidiInstrumentList instruments{nullptr};
  std::unique_ptr<CMidi> song;
  std::unique_ptr<CScore> score;
};

// The file read and converted as File > Open converts it with the conversion dialog's defaults
// (sixteenths, note ends rounded, rests divided at beats, a single-track song split by channel,
// three bar columns a line) and `voices` voices, then laid out on its pages; the layout, the
// spanning marks' staff services and inline jobs are installed first. Tells on standard error
// why it failed.
bool ConvertMidiFile(const char* path, int voices, Conversion& c);

}  // namespace midiscore_bench
