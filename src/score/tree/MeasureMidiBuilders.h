#pragma once
// The builders that place notes and rests into a measure by fraction of the bar: the
// conversion of MIDI into notation fills its measures through them. A duration is given as
// bits of 1/512 of a whole note (bit 10 a breve ... bit 2 a 128th; the highest set bit is
// the value, each set bit directly below it one dot).
#include <cstdint>

class CMeasure;
class CNoteChunk;
class CRestChunk;
class CUndoTransaction;
class CVerticalEventChunk;

namespace score_tree {

// Duration code (1 breve ... 9 128th) and dots of the duration bits; a quarter without
// dots when no bit from 10 down to 2 is set.
void DecodeDurationBits(int32_t bits, int32_t& code, int32_t& dots);

// The vertical event whose start time is ceil(bar duration x fraction), searched from the
// end of the list or from its start; null when there is none. A timing pass a batch put off
// runs first.
CVerticalEventChunk* FindVerticalEventAtBarFraction(CMeasure& measure, double fraction, bool fromEnd);

// A note with the MIDI key on the voice's stem of that duration at the fraction of the bar;
// the vertical event and the stem are made when missing. Null when the voice slot holds a
// rest or a stem of another duration.
CNoteChunk* AddNoteAtBarFractionUndoable(CMeasure& measure, CUndoTransaction* transaction, int32_t key,
                                         double fraction, int32_t bits, int32_t voice);

// A rest of that duration in the voice slot at the fraction of the bar; null when the slot
// of the event found there is already taken.
CRestChunk* AddRestAtBarFractionUndoable(CMeasure& measure, CUndoTransaction* transaction, double fraction,
                                         int32_t bits, int32_t voice);

// Where an event of the measure holds two notes of one position with different accidentals
// in different voices (whose order the layout may have changed since they were spelt): the
// measure's clef and key context applied afresh, as a load applies it, and every untied note
// that no longer sounds the key it was given spelt again, with its own accidental.
void SettleSpelling(CMeasure& measure, CUndoTransaction* transaction);

// A whole rest in voice 0 at the middle of the bar.
CRestChunk* AddWholeBarRestUndoable(CMeasure& measure, CUndoTransaction* transaction);

}  // namespace score_tree
