#pragma once
// MIDI notes of note chunks: times cut at the bar end, played times, velocity, and ties that
// make tied notes sound as one.
#include <cstdint>

class CMidiMeasure;
class CMidiNote;
class CNoteBaseChunk;

struct NoteTicks {
  int32_t start;
  int32_t length;
};

// Notated ticks of a chunk time and duration (score units) in a measure of `measureTicks`:
// a note starting at or past the end gets start = end and length 0; one crossing it is cut.
NoteTicks CutAtMeasureEnd(int64_t startTicks, int64_t lengthTicks, int32_t measureTicks);
// Played ticks: start s - o, length n + o + e, cut at the measure end.
NoteTicks PlayedTicks(NoteTicks notated, int64_t offsetTicks, int64_t extensionTicks, int32_t measureTicks);
// True when a note ending at `endTick` in measure `a` continues as one starting at
// `startTick` in measure `b`.
bool IsTieContinuation(const CMidiMeasure* a, int64_t endTick, const CMidiMeasure* b, int64_t startTick);

// Builds or refreshes the MIDI note of a note chunk in the MIDI measure; the given note
// unchanged while the sync switch is off; null without chunk or measure.
CMidiNote* BuildNoteEvent(CNoteBaseChunk* chunk, CMidiMeasure* measure, CMidiNote* note);
// Ties the MIDI notes of two tied note chunks when they continue each other at one pitch.
void LinkTiedNoteEvents(CNoteBaseChunk* a, CNoteBaseChunk* b);
void ClearMidiTieBack(CNoteBaseChunk* chunk);
