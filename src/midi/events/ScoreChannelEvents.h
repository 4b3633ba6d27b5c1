#pragma once
// Channel events the MIDI editor inserts into a measure linked to the score: key pressure
// (0xA0), controller (0xB0), program change (0xC0), channel pressure (0xD0) and pitch bend
// (0xE0) become chunks of the score measure, so that they are saved and copied with the bar.
// The inserter answers the chunk's MIDI partner. Filled by the score-to-MIDI bridge
// (InsertScoreChannelEvent); until it is installed the event goes into the MIDI measure.
#include <cstdint>

class CMidiInstrument;
class CMidiMeasure;
class CMidiTrackEvent;
class CUndoTransaction;

// first and second: key and pressure (0xA0), controller and value (0xB0), program (0xC0),
// pressure (0xD0, in second), bend value (0xE0).
using ScoreChannelEventInserter = CMidiTrackEvent* (*)(CUndoTransaction* transaction, int32_t status,
                                                       CMidiMeasure* measure, CMidiInstrument* instrument,
                                                       int32_t time, int32_t first, int32_t second);
void SetScoreChannelEventInserter(ScoreChannelEventInserter inserter);
// The inserted event when the measure is linked to the score and an inserter is installed,
// else null with `handled` false.
CMidiTrackEvent* InsertScoreChannelEvent(CUndoTransaction* transaction, int32_t status, CMidiMeasure* measure,
                                         CMidiInstrument* instrument, int32_t time, int32_t first, int32_t second,
                                         bool& handled);
