#pragma once
// Column run lists: where ink worth looking at lies along a bar, as stretches of
// neighbouring columns whose black count reaches a threshold.
//
// A run list is an array of 16-bit words: word 0 one past the last used word, word 1 the
// first entry of the current batch, entries of four words from word 4 (start column,
// width, highest count or ink height, the caller's y or the ink run's middle row). An
// empty list has words 0 and 1 set to 4. Appending stops at word 1000; a list needs
// kRunListWords words (MergeRunLists puts a sentinel after its last entry).
//
// A box list: word 0 one past the last used word, rectangles of four words (left, top,
// right, bottom) from word 4. The claimed-rectangle list is a box list kept sorted by left
// edge, then top edge, of at most kClaimedListWords words; word 1 holds the index of the
// last rectangle inserted.
#include <cstdint>

#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CRecogPageContext;
struct CRecogZoneSet;
struct RecogStaveRecord;

constexpr int kRunListEnd = 1000;
constexpr int kRunListWords = 1004;
constexpr int kClaimedListLimit = 2999;
constexpr int kClaimedListWords = 3004;

// Empties a run list or box list.
void ClearRunList(int16_t* list);
// Starts a new batch at the list's end.
inline void StartRunBatch(int16_t* list) { list[1] = list[0]; }

// Appends the runs of columns of `rect` whose profile reaches `threshold`; the number of
// entries in the list.
int CollectColumnRuns(int threshold, const ShortRect& rect, const int16_t* profile, int16_t* list);
// Subtracts B's profile from A's over their common columns; 0 when the rects do not meet.
int SubtractProfile(const ShortRect& a, int16_t* profileA, const ShortRect& b, const int16_t* profileB);
// Merges the current batches of the three zone lists into the destination's current batch
// by start column, joining runs less than a resolution unit apart.
int MergeRunLists(const CRecogPageContext& ctx, int16_t* dest, int16_t* above, int16_t* on, int16_t* below);
// Widens the runs of buffer 0's current batch over the span of the zones above and below,
// then replaces each run by one entry per ink run taller than half a line spacing.
// Buffers: 0 the run list, 4 and 5 profiles, 6 the known boxes above and on the stave, 7
// those below. With an empty zone above or below the list stays as it is. Always 1.
int RefineBarRuns(const CRecogPageContext& ctx, const RecogStaveRecord& stave, int16_t* const* buffers,
                  const CRecogZoneSet& zones);
// The column runs of one bar's three zones, merged into buffer 0 and refined. Buffers 1, 2
// and 3 take the runs of the zones above, on and below. 0 (nothing done) when the zone
// above is empty, else 1.
int BuildBarZoneRuns(const CRecogPageContext& ctx, const RecogStaveRecord& stave, int16_t* const* buffers,
                     const CRecogZoneSet& zones);
// Inserts a rectangle at its sorted place; 0 when the list is full.
int InsertClaimedRect(const ShortRect& rect, int16_t* list);

}  // namespace cant::recog
