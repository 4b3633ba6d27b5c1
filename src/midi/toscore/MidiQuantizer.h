#pragma once
// Moves the notes and events of MIDI measures onto grids of ticks so that a performance can
// be written as notation: starts to a start grid, durations (or note ends) to a duration
// grid. Tuplet-like groups can be left where they are, and the notes of a chord can be
// given one duration. Works on the model directly, or through MIDI undo operations when
// given a transaction.
#include <cstdint>
#include <vector>

class CMidi;
class CMidiMeasure;
class CMidiNote;
class CMidiPart;
class CMidiTrack;
class CMidiTrackEvent;
class CUndoTransaction;

class CMidiQuantizer {
 public:
  enum Mode : int32_t { kRoundDown = 0, kRoundUp = 1, kRoundNearest = 2 };

  // Mode nearest, tolerance 0, no tuplets, every event, no undo target.
  void Init();

  // Rounds to a multiple of the grid by the mode (nearest: a remainder of exactly half a
  // grid rounds down). A grid below 1 counts as 1.
  int32_t RoundToGrid(int32_t value, int32_t grid) const;
  // Whether the value lies within the tolerance of a multiple of the grid.
  bool IsNearGrid(int32_t value, int32_t grid) const;

  void QuantizeMeasure(CMidiMeasure* measure, int32_t startGrid, int32_t durationGrid);
  void QuantizeMeasureEnds(CMidiMeasure* measure, int32_t startGrid, int32_t durationGrid);
  void QuantizeTrack(CMidiTrack* track, int32_t startGrid, int32_t durationGrid);

  // Removes from the list the notes of the accepted tuplet groups (only with the tuplet flag).
  void PrepareTuplets(CMidiMeasure* measure, int32_t grid, std::vector<CMidiTrackEvent*>& list) const;
  // The accepted groups' notes, each group in order, for tuplet unit 2 * grid / 3.
  std::vector<std::vector<CMidiNote*>> FindTupletGroups(CMidiMeasure* measure,
                                                        const std::vector<CMidiTrackEvent*>& list, int32_t grid) const;

  int32_t mode = kRoundNearest;
  int32_t tolerance = 0;
  bool tuplets = false;
  bool selectedOnly = false;
  CUndoTransaction* target = nullptr;

 private:
  void Quantize(CMidiMeasure* measure, int32_t startGrid, int32_t durationGrid, bool ends);
  // Makes room after a note lengthened to one grid: a note of the same key starting with it
  // starts where it ends instead.
  void MakeRoomAfter(CMidiMeasure* measure, CMidiNote* note, int32_t durationGrid);
  bool Wanted(const CMidiTrackEvent* event) const;
};

void QuantizePart(CMidiQuantizer& quantizer, CMidiPart* part, int32_t startGrid, int32_t durationGrid);
void QuantizePartEnds(CMidiQuantizer& quantizer, CMidiPart* part, int32_t startGrid, int32_t durationGrid);
void QuantizeSong(CMidiQuantizer& quantizer, CMidi* song, int32_t startGrid, int32_t durationGrid);
void QuantizeSongEnds(CMidiQuantizer& quantizer, CMidi* song, int32_t startGrid, int32_t durationGrid);

// Gives the notes of each chord of the measure one duration (with the flag: the longest in
// mode up, the average rounded to the nearest multiple of the grid (at least one grid) in
// mode nearest, the shortest otherwise) and cuts a chord that still sounds when the next one
// starts. The measure's last chord is left as it is.
void EqualizeChords(CMidiQuantizer& quantizer, CMidiMeasure* measure, bool flag, int32_t grid = 1);
// The same over a whole track, tie chains taken whole: every chord, the last of a bar
// included, gets its duration and ends at the latest where the next chord starts, in its own
// bar or a later one. Afterwards the track can be written in one voice.
void EqualizeChordsInTrack(CMidiQuantizer& quantizer, CMidiTrack* track, bool flag, int32_t grid = 1);
void EqualizeChordsInPart(CMidiQuantizer& quantizer, CMidiPart* part, bool flag, int32_t grid = 1);
void EqualizeChordsInSong(CMidiQuantizer& quantizer, CMidi* song, bool flag, int32_t grid = 1);

// The length of a note value in ticks of the song (code 1 breve ... 4 quarter, each further
// code half the previous) with its dots.
int32_t NoteValueDuration(const CMidi* song, int32_t code, int32_t dots);
// a * NoteValueDuration / b, with the remainder.
int32_t ScaleNoteValueDuration(const CMidi* song, int32_t a, int32_t b, int32_t code, int32_t dots,
                               int32_t* remainder);
