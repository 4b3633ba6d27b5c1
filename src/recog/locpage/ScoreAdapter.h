#pragma once
// Turns recognised page scores into a part of a score: the bar columns of every page one
// after the other, a staff row for each row of the page with the most, a measure at every
// crossing with what recognition measured (visibility, spacing, line count, the page
// rectangle it was read from, measure repeats), the columns' widths, settings and bar counts,
// the shared barlines, and the clefs the builder made. Called on the thread that owns the
// score, after the job; recognition threads never touch a score.
#include <atomic>
#include <cstdint>
#include <vector>

class CGuchLibrary;
class CPart;
class CScore;

namespace cant::recog {

class CRecogScoreGrid;

// Appends a part made from the page scores, in order (null entries: pages that gave none).
// Ids come from `ids` (the document's counter). The part, owned by the score; null when no
// page gave a score. A page joining the part pairs its staves with the part's from the
// bottom rows up with `fromBottom` (setting 524 = 0), else from the top rows down. With a
// chord library, chord names read as text take its diagrams and diagrams read without a name
// take its names; without one the chords keep what was read.
CPart* AddRecognizedPart(CScore& score, const std::vector<const CRecogScoreGrid*>& pages,
                         std::atomic<uint32_t>& ids, bool fromBottom = false, const CGuchLibrary* chords = nullptr);
// The same part without the score's clean-up (the caller finishes the score once all its
// parts are in).
CPart* AppendRecognizedPart(CScore& score, const std::vector<const CRecogScoreGrid*>& pages,
                            std::atomic<uint32_t>& ids, bool fromBottom = false,
                            const CGuchLibrary* chords = nullptr);

}  // namespace cant::recog
