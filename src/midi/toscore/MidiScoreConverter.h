#pragma once
// MIDI into notation: a new score made from a song, one score part per MIDI part, one bar
// column per MIDI system, one staff per track (the conductor track makes none, nor does a
// track of lyrics alone whose syllables go to the staff they are sung to), with clefs, keys,
// times, tempo, notes, rests, ties and lyrics.
//
// The caller first prepares the song in place (PrepareMidiForConversion: quantizing, chord
// durations, the split by channel) and then runs a CMidiScoreConverter on an empty score;
// the score is built without undo history. ConvertMidiSongToScore does both (the headless
// entry of the conversion command and of the tests).
#include <cstdint>
#include <memory>
#include <vector>

class CMeasure;
class CMidi;
class CMidiInstrumentList;
class CMidiMeasureConverter;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class CPart;
class CProgressJob;
class CScore;
class CStaff;
class CSystem;
class CUndoTransaction;

// The choices of the conversion dialog in the conversion's terms.
struct MidiToScoreOptions {
  int32_t startGrid = 0;     // ticks; below 1 counts as 1
  int32_t durationGrid = 0;  // ticks; below 1 counts as 1
  int32_t lengthSource = 0;  // 0 note ends are rounded, 1 durations are rounded
  int32_t lengthFix = 2;     // rounding of durations: 0 down, 1 up, 2 nearest
  bool tuplets = false;      // leave tuplet groups unquantized
  int32_t maxVoice = 0;      // highest voice index 0..3
  bool splitByChannel = false;
  int32_t columnsPerLine = 0;  // 0: no fixed count
  // Rests, and in compound metres notes, are divided at the beats they run across.
  bool divideByBeats = false;
};

// The settings one conversion runs with (handed to the job, nothing process-wide).
struct MidiScoreConversionContext {
  int32_t maxVoice = 0;
  int32_t columnsPerLine = 0;
  bool divideByBeats = false;
};

// What a finished conversion reports beside the score.
struct MidiScoreConversionReport {
  int32_t notesWithoutVoice = 0;  // notes left out: every allowed voice was busy
  bool cancelled = false;
};

// Spreads a part's bar columns over lines of the given number of columns (installed by the
// layout, which owns line breaking; without it the columns keep their lines).
using MidiScoreColumnSpreader = void (*)(CPart& part, int32_t columnsPerLine);
void SetMidiScoreColumnSpreader(MidiScoreColumnSpreader spreader);

// Splits every track of the part whose notes play on channels whose mean keys lie an octave
// or more apart (two hands of a piano) into one track per channel (the lowest channel stays, the others follow it in channel order, each named
// as the track). Returns whether a track was split.
bool SplitTracksOfSeveralChannels(CMidiPart& part);

// Quantizing (starts, durations or ends), chord durations when only one voice is allowed,
// and the song's parts built with the channel split. The song stays changed.
void PrepareMidiForConversion(CMidi& song, const MidiToScoreOptions& options);

// The song a conversion reads. The first conversion of a song reads the song itself,
// prepared in place (it stays quantized and split, as its MIDI views then show it). A later
// conversion of a song read from a file reads a copy of the song as it was read, prepared with
// the later conversion's own settings: what an earlier conversion prepared is never the input
// of another one. A song not read from a file is prepared in place each time.
class CMidiConversionSource {
 public:
  CMidiConversionSource(CMidi& song, const MidiToScoreOptions& options);
  ~CMidiConversionSource();
  CMidiConversionSource(const CMidiConversionSource&) = delete;
  CMidiConversionSource& operator=(const CMidiConversionSource&) = delete;

  CMidi& Get() { return *m_song; }
  // Whether the conversion reads a copy of the song as read.
  bool IsCopy() const { return m_copy != nullptr; }

 private:
  std::unique_ptr<CMidiInstrumentList> m_instruments;
  std::unique_ptr<CMidi> m_copy;
  CMidi* m_song;
};

class CMidiScoreConverter {
 public:
  // The string of the progress dialog's text: "MIDI to Score converting.\nPlease wait...".
  static constexpr uint32_t kStrConverting = 259;

  CMidiScoreConverter(CMidi* source, const MidiScoreConversionContext& context);
  ~CMidiScoreConverter();
  CMidiScoreConverter(const CMidiScoreConverter&) = delete;
  CMidiScoreConverter& operator=(const CMidiScoreConverter&) = delete;

  // Fills the empty score under a progress job; 1 when done, 0 when cancelled (or the
  // progress job's own result).
  int Run(CScore& score);
  // The job body: 1 when done, 0 when cancelled. A null job runs without progress.
  int RunJob(CProgressJob* job, CScore& score);

  CPart* ConvertMidiPart(CMidiPart* midiPart, CPart* part, CUndoTransaction* transaction, CProgressJob* job);
  // `lyrics` false: the track's syllables are left off its staff (they go to another one).
  CStaff* ConvertMidiTrack(CMidiTrack* track, CStaff* staff, CUndoTransaction* transaction, CProgressJob* job,
                           bool lyrics = true);
  void SetSystemFromMidi(CMidiSystem* system, CSystem* column, CUndoTransaction* transaction);

  const MidiScoreConversionReport& GetReport() const { return m_report; }
  CMidiMeasureConverter& GetMeasureConverter() { return *m_measures; }

 private:
  CMidi* m_source;
  MidiScoreConversionContext m_context;
  std::unique_ptr<CMidiMeasureConverter> m_measures;
  MidiScoreConversionReport m_report;
};

// Prepares the song (CMidiConversionSource) and converts it into the empty score (which needs its document for
// object ids). Returns 1 when the score was made, 0 when the conversion was cancelled.
int ConvertMidiSongToScore(CMidi& song, const MidiToScoreOptions& options, CScore& score,
                           MidiScoreConversionReport* report = nullptr);
