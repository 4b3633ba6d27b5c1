#pragma once
// A part that mirrors a score part gets a new track as a new staff of the score: the score
// side installs the maker that inserts the staff (in its own undo step) and answers the
// staff's track.
#include <cstdint>
#include <string>

class CMidiPart;
class CMidiTrack;
class CUndoTransaction;

using ScoreTrackMaker = CMidiTrack* (*)(CUndoTransaction* transaction, CMidiPart* part, int32_t index,
                                        const std::string& name);
void SetScoreTrackMaker(ScoreTrackMaker maker);
