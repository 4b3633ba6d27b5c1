#pragma once
// Horizontal room of a vertical event, read by the bar justifier: what its voices need left
// of the event's position (accidentals standing out left of the heads; 0 for rests) and
// right of it (heads, flags and dots), the largest over the four voices, in offset units (a
// quarter of the measure's spacing unit; a note head is 4 wide).
#include <cstdint>

class CVerticalEventChunk;

int32_t GetEventLeftExtent(const CVerticalEventChunk& event);
int32_t GetEventRightExtent(const CVerticalEventChunk& event);
