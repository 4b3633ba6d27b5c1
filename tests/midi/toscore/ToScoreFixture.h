#pragma once
// Songs read from SMF bytes made in the tests, converted into scores of a test document,
// and a compact text of a measure's content for the expectations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../file/SmfBytes.h"
#include "base/ProgressJob.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "score/tree/Score.h"
#include "support/ScoreGrid.h"

namespace toscore_test {

using cant::test::Bytes;

// A MIDI event at a delta time.
Bytes Ev(uint32_t delta, std::initializer_list<uint8_t> bytes);
Bytes Meta(uint32_t delta, uint8_t type, const Bytes& data);
Bytes Name(const std::string& name);
Bytes Tempo(uint32_t delta, uint32_t microseconds);
Bytes TimeSig(uint32_t delta, uint8_t numerator, uint8_t denominatorPower);
Bytes KeySig(uint32_t delta, int8_t sharps);

struct Note {
  int32_t key, tick, length;
};
// The events of a track: its name, a program change, the notes (sorted, note-offs first at
// a tick), the end of the track at `end`.
Bytes TrackEvents(const std::string& name, int32_t channel, int32_t program, const std::vector<Note>& notes,
                  int32_t end, const Bytes& leading = {});

class ToScoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Reads the bytes into the song (fails the test when the reader refuses them).
  void Read(const Bytes& smf);
  // An empty song and score for the next case of a table.
  void Fresh();
  // Converts the song into the score with the dialog's defaults changed by `options`.
  int Convert(const MidiToScoreOptions& options);
  static MidiToScoreOptions Defaults(int32_t division);

  cant::test::ScoreTestDocument document;
  CMidiInstrumentList instruments{nullptr};
  CMidi song;
  std::unique_ptr<CScore> score;
  MidiScoreConversionReport report;
};

// A sounding note: onset, key, length.
using Played = std::tuple<int64_t, int32_t, int64_t>;
// The sounding notes of a song track by track (tie chains joined, notes of note groups left
// out), times multiplied by `scale`; and all of them sorted.
std::vector<std::vector<Played>> SoundingNotesByTrack(const CMidi& song, int64_t scale);
std::vector<Played> SoundingNotes(const CMidi& song, int64_t scale);

// "v0:N4.@32769 v0:R5 ..." for the vertical events of the measure in list order, with the
// position of each event: "|0 v0:N4.@32769" ...; notes give pitch word, accidental code
// when not 0 ("b32") and "~" when tied onward.
std::string Describe(const CMeasure* measure, bool positions = false);

}  // namespace toscore_test
