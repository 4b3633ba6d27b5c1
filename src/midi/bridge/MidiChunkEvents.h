#pragma once
// MIDI partners of the raw MIDI event chunks of a score measure.
class CMidiChunk;
class CMidiMeasure;
class CMidiTrackEvent;

// Builds (or, given the chunk's event, refreshes) the event performing the chunk in the
// MIDI measure: time from the chunk's time offset, values from its record, the instrument
// of its voice. Controller chunks go through their control list. Null for other tags.
CMidiTrackEvent* BuildMidiChunkEvent(CMidiChunk* chunk, CMidiMeasure* measure, CMidiTrackEvent* event);
