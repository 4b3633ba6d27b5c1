#pragma once
// Tempo events owned by tempo marks.
class CMeasureChunk;
class CMidiMeasure;
class CMidiTempo;

// Builds or refreshes the tempo event of a tempo chunk (one that changes the tempo): at the
// chunk's time, in quarter notes per minute. Null for other chunks.
CMidiTempo* BuildTempoEvent(CMeasureChunk* chunk, CMidiMeasure* measure, CMidiTempo* event);
