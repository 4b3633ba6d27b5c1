#pragma once
// Fret numbers of the tablature staves of a page (six lines for guitar, four for bass): digit
// sized ink crossing a stave line inside a bar, read by the text recogniser, a leading 1 joined
// with the digit after it, numbers standing above each other grouped into chords, and every
// chord committed as a tablature stem with one tablature note per number.
#include <cstdint>
#include <functional>
#include <vector>

#include "base/Geometry.h"

namespace cant::recog {

class CLocPage;
class CRecogRunLengths;
class CRecogScoreBuilder;
class IRecogProgress;

class CLocTabulature {
 public:
  // Words of one stave's block of the bar table: word 0 the number of bars n, bar i
  // (1 .. n) from word 5i + 2 (left column) to word 5i + 5 (right column).
  static constexpr int kBarBlockWords = 750;

  struct Number {
    CRect box;
    int stave = 0;
    int string = 0;  // 0 = the top line
    int number = -1;  // -1 until read
  };
  struct Chord {
    CRect box;
    int stave = 0;
    std::vector<Number> numbers;
  };
  // Reads the digits written in a page box: the number, or -1 when it reads none.
  using DigitReader = std::function<int(const CRect&)>;

  CLocTabulature(CRecogRunLengths* runs, CLocPage* page) : runs_(runs), page_(page) {}

  // The whole pass over the page: `barWords` holds kBarBlockWords words per stave, `staveCount`
  // blocks of them. Cancelling through `progress` ends the search after the current stave.
  void Run(const int16_t* barWords, int staveCount, const DigitReader& reader, IRecogProgress* progress);

  void FindNumbers(IRecogProgress* progress);
  // Candidates inside the band (left, top, right, bottom) around the line at lineRow.
  void FindNumbersOnLine(const CRect& band, int lineRow, int string);
  // Moves the box's top and bottom to the ink rows of the digits it holds.
  void FitNumberBox(CRect& box) const;
  void ReadNumbers(const DigitReader& reader);
  void JoinDigits();
  void GroupChords();
  // One tablature stem (duration 9, no dots) per chord, one note per number, strings counted
  // from the bottom line. A chord the builder finds no measure for commits nothing.
  void Commit(CRecogScoreBuilder& builder, int cursor);
  void Clear();

  std::vector<Number>& Numbers() { return numbers_; }
  const std::vector<Chord>& Chords() const { return chords_; }
  // For tests: the bar table and stave count FindNumbers searches.
  void SetBarTable(const int16_t* barWords, int staveCount) {
    barWords_ = barWords;
    staveCount_ = staveCount;
  }

 private:
  CRecogRunLengths* runs_;
  CLocPage* page_;
  std::vector<Number> numbers_;
  std::vector<Chord> chords_;
  const int16_t* barWords_ = nullptr;
  int currentStave_ = -1;
  int staveCount_ = 0;
};

}  // namespace cant::recog
