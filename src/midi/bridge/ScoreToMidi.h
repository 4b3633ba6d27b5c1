#pragma once
// Building the MIDI form of a score: a CMidiPart per part, a CMidiSystem per bar column, a
// CMidiTrack per staff that is not an ossia staff (slot 0 holds the conductor track) and a
// CMidiMeasure per measure, each paired with its score object.
#include <cstdint>

class CScore;
class CPart;
class CStaff;
class CSystem;
class CMeasure;
class CMidi;
class CMidiPart;
class CMidiTrack;
class CMidiSystem;
class CMidiMeasure;
class IScoreSongPartner;

// Rebuilds every part of the song from the score; false (the song may keep the parts built
// so far) when the score has no part or a part cannot be built.
bool BuildMidiFromScore(CScore* score, CMidi* song);
// As BuildMidiFromScore, but a failed build leaves the song without parts.
bool BuildMidiFromScoreOrClear(CScore* score, CMidi* song);

CMidiPart* CreateMidiPartFor(CPart* part, CMidi* song);
bool FillMidiPart(CPart* part, CMidiPart* midiPart);
CMidiTrack* CreateMidiTrackFor(CStaff* staff, CMidiPart* midiPart);
bool FillMidiTrack(CStaff* staff, CMidiTrack* track);
CMidiSystem* CreateMidiSystemFor(CSystem* column, CMidiPart* midiPart);
CMidiMeasure* CreateMidiMeasureFor(CMeasure* measure, CMidiSystem* system);
bool FillMidiMeasure(CMeasure* measure, CMidiMeasure* midiMeasure);

// Time signature (4/4 without one; a denominator below 1 becomes the numerator, a numerator
// below 1 gives 4/4), bar count and own-length flag of the bar column.
void CopySystemToMidiSystem(CSystem* column, CMidiSystem* system);
// The key of the measure's key-signature chunk on the MIDI measure's track; nothing without
// a chunk.
void ApplyKeySignatureToMidiMeasure(CMeasure* measure, CMidiMeasure* midiMeasure);
// True for a measure of the track being filled right now, during the flush that ends the fill:
// its events were just derived from the score and need no second derivation.
bool IsFreshlyBuilt(const CMidiMeasure* measure);
