#pragma once
// What the staff rows of a laid-out part draw past their staff lines, measured as the painter
// draws them: notes, stems, beams, rests, clefs, ledger lines, articulations, fingerings,
// slurs and ties, dynamics, hairpins, pedal marks, octave lines, texts, tempo marks,
// rehearsal marks, chord names, verses, and the endings, bar numbers and signs the barlines
// draw over the line. Distances between staves and lines are made from it, so that nothing
// one staff draws stands on another staff or on what that one draws.
#include <cstdint>
#include <vector>

class CPart;

namespace cant::render {

// How far one staff row's ink reaches over its top line and under its bottom line, in
// layout units, column by column across its page (kColumn layout units a column, the first
// at the page's left edge); 0 where it draws nothing past that line.
struct RowInk {
  static constexpr int32_t kColumn = 152;
  std::vector<int32_t> above, below;
  // The farthest reach over the top line and under the bottom line; 0 when nothing reaches out.
  int32_t Highest() const;
  int32_t Lowest() const;
};

// The rows of every laid-out line of the part, page by page and line by line in order, each
// line's rows top to bottom. What a row draws on another staff (a stem or beam joining two
// staves, a chord's heads on the staff below) is left out: it belongs to both. Empty when
// nothing can be measured (without a GUI application no font can be read).
std::vector<std::vector<RowInk>> MeasurePartInk(CPart& part);

}  // namespace cant::render
