#pragma once
// Multi-measure rests: a thick bar on the middle line of a five-line stave closed by two
// strokes from the second to the fourth line, the count of measures written above. Every
// measurement is the black run of one column through the middle line's row.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/StaveTable.h"

namespace cant::recog {

class CRecogRunLengths;

class CLocMultiRestTest {
 public:
  // Reads the text of a box (left, top, right, bottom, exclusive): each result's text and its
  // alternative, left to right.
  using TextReader = std::function<std::vector<std::pair<std::string, std::string>>(int, int, int, int)>;

  // Reads a number printed in the music font's digits inside a box (left, top, right, bottom,
  // exclusive); 0 when it reads none.
  using NumberReader = std::function<int(int, int, int, int)>;

  void Init(const CRecogRunLengths& runs, const RecogStaveRecord& stave, TextReader reader);
  // The count is asked of `reader` first, and of the text reader only when it reads none.
  void SetNumberReader(NumberReader reader) { numberReader_ = std::move(reader); }
  // Reads one digit whose ink is exactly the box given (0..9, -1 for none): a count of
  // several glyphs set apart is read glyph by glyph first.
  void SetDigitReader(NumberReader reader) { digitReader_ = std::move(reader); }
  // Whether the measure box (left, top, right, bottom) holds a multi-measure rest; Box() and
  // Number() then tell where and how many measures.
  bool IsMultiRest(const CRect& box);
  // The count printed above rests drawn as the sign of several measures (breve, longa and
  // whole rests under a number: `sign` their union), its box reaching from `top` down to the
  // top line; 0 when none is read.
  int CountAbove(const CRect& sign, int top);
  // The ink in the box the count was last read from (its bounding box; empty when none).
  const CRect& CountInk() const { return countInk_; }
  const CRect& Box() const { return result_; }
  int Number() const { return number_; }

  // The scores of the parts of the sign, from `p` on to `right`; `p` moves past what they read.
  double FindLeftStroke(int& p, int right);
  double BarShare(int& p, int right);
  double RightStrokeScore(int& p, int right);

  static int DigitFromChar(char c);
  static int DigitOfResult(const std::string& text, const std::string& alternative);

 private:
  bool FindBar(const CRect& box);
  void ReadNumber(const CRect& box);
  void TrimNumberBox(int left, int& top, int right, int& bottom) const;
  // The bounding box of the ink inside `box` (exclusive edges); empty when none. Measured
  // before the text reader, which takes the run tables while it reads.
  CRect InkIn(const CRect& box) const;
  // The glyphs of the ink `ink`: its stretches of inked columns, each with its own rows, left
  // to right.
  std::vector<CRect> GlyphsIn(const CRect& ink) const;
  // Whether the paper inside `glyph` holds two holes, one over the other: an eight in any
  // face (the digit readers miss the heavy eights of some music fonts).
  bool TwoHolesStacked(const CRect& glyph) const;
  // The count read glyph by glyph; 0 when a glyph is not read as a digit.
  int ReadGlyphs(const std::vector<CRect>& glyphs) const;
  // The black run of column x through the middle line's row; false when there is none.
  bool Run(int x, int& top, int& end) const;
  bool AtTop(int top) const;
  // How far past its line a stroke may reach.
  int Beyond() const;
  bool AtBottom(int end) const;
  bool FullHeight(int top, int end) const;

  const CRecogRunLengths* runs_ = nullptr;
  RecogStaveRecord stave_{};
  TextReader reader_;
  NumberReader numberReader_;
  NumberReader digitReader_;
  CStaveLineSet lines_{};
  int t_ = 1;  // the thickness of one line
  CRect result_;
  CRect countInk_;
  int number_ = 0;
};

}  // namespace cant::recog
