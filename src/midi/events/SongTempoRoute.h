#pragma once
// The tempo a score's song starts with is the score's default tempo: the song's own tempo
// event changes through the score, which saves it and rebuilds the event from it. Filled by
// the score-to-MIDI bridge (CScore::SetDefaultTempoUndoable); until it is installed the event
// changes by itself.
#include <cstdint>

class CMidi;
class CUndoTransaction;

// Sets the default tempo of the song's score to quarter notes per minute, in a step "Set
// default tempo" of its own or inside the open one; false when the song has no score.
using SongDefaultTempoSetter = bool (*)(CMidi* song, CUndoTransaction* transaction, int32_t quartersPerMinute);
void SetSongDefaultTempoSetter(SongDefaultTempoSetter setter);
SongDefaultTempoSetter GetSongDefaultTempoSetter();
