#pragma once
// The verses of one staff line drawn along its lyric items.
#include <cstdint>
#include <vector>

#include "score/model/VerticalEventChunk.h"

// Every item's verses (the edited one apart), each verse joined to its own neighbours: the
// nearest items before and after that carry a syllable of that verse. An event without one
// (a grace note, a note of a voice that does not sing) neither ends a melisma's line nor moves
// a hyphen off the middle between two syllables. A run of syllables "_" draws one unbroken
// line from the syllable it holds to the run's last event. `lineEnd` is the x where the line
// ends; `word` the vertical value of verse 0.
void DrawLyricRow(CScorePainter& painter, const std::vector<CVerticalEventChunk::LyricItem>& items, int32_t lineEnd,
                  int32_t word);
