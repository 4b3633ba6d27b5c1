#pragma once
// Edits made to the MIDI form of a score (the MIDI editor's quantizing, cutting, lengths and
// velocities, a recording into a staff's track) written back into the notation: the bars are
// rebuilt from their MIDI measures inside the caller's step, keeping from the old notes what
// MIDI cannot carry (stem lengths, articulations, fermatas, voice order, note heads), and
// their MIDI measures are then built again from the new notation.
#include <vector>

class CMidiMeasure;
class CMidiPart;
class CMidiTrack;
class CUndoTransaction;

// The given MIDI measures that belong to score measures, in the given order.
void RebuildScoreMeasuresFromMidi(const std::vector<CMidiMeasure*>& measures, CUndoTransaction* transaction);
// Every measure of a track that belongs to a staff.
void ApplyMidiTrackToScore(CMidiTrack* track, CUndoTransaction* transaction);
// Every track of a part that belongs to a score part.
void ApplyMidiPartToScore(CMidiPart* part, CUndoTransaction* transaction);
