#pragma once
// One recognised character or word, one line of words, and the running measurements of one
// text line. Texts are Windows-1252 bytes (one byte a character, the sharp s 0xDF).
#include <cstdint>
#include <string>
#include <vector>

struct CTextResult {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom one past the last pixel
  std::string text = "*";
  std::string alternative;
  // -1 rejected, -2 rejected as an outlier, 1 accepted, 2 a further piece of one glyph,
  // 3 read again as a whole in the region image, 4 to be replaced by the net's reading.
  int32_t state = -1;
  uint32_t lineId = 0;
  uint32_t lineOrder = 0;
  int32_t flag = 0;
  int32_t pixelCount = 0;
  int32_t markValue = -1;  // 0: not classified; > 0: carries a diaeresis
  uint8_t consumed = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Accepted() const { return state > 0; }
  bool TextHasAny(const char* set) const { return text.find_first_of(set) != std::string::npos; }

  struct LineBox {
    int left, top, right, bottom;  // first left, regular top, right end, regular bottom
  };
  bool FitsLine(const LineBox& box, int averageHeight, const CTextResult& last) const;
  bool AttachesToLine(const LineBox& box) const;
};

struct CTextLine {
  std::vector<CTextResult> words;
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // the box of the line's first word
};

// The smallest rectangle holding the boxes of all words of a line (left, top, right, bottom);
// all zero for a line without words.
struct CTextBox {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
CTextBox RectListBounds(const std::vector<CTextResult>& words);

struct CTextLineMetrics {
  int lineId = 0;
  double letterGapMean = 0;
  int letterGapCount = 0;
  double wordGapMean = 0;
  int wordGapCount = 0;
  int firstLeft = 0;
  int regularTop = 0, regularBottom = 0;
  int rightEnd = 0;
  CTextResult last;
  int averageWidth = 0, averageHeight = 0;
  int lowHeight = 0, highHeight = 0, lowCount = 0, highCount = 0;
  int regularCount = 0;
  int capitalHeightSum = 0, capitalCount = 0;
  int smallHeightSum = 0, smallCount = 0;
  int firstState = 0;
  int ax = 0, ay = 0, bx = 0, by = 0;
  int firstRegularX = -1, firstRegularY = -1;

  void StartLine(const CTextResult& c);
  void AddChar(CTextResult& c);
  double Baseline(int x) const;
  bool IsTall(const CTextResult& c) const;
  bool Descends(const CTextResult& c) const;
  // A small "p" whose bottom stays on the baseline reads as a capital.
  bool SmallPToCapital(const CTextResult& c) const;
  // A "-" on the baseline is "_"; a "." away from it is unreadable ("*").
  void HyphenOrUnderscore(CTextResult& c) const;
  void CheckDot(CTextResult& c) const;
  bool HasAnchor1() const { return ax != 0 || ay != 0; }
  bool HasAnchor2() const { return bx != 0 || by != 0; }
  // "," or "'" for a mark read as either: a comma below the middle of the line's letters.
  const char* MarkByPosition(const CTextResult& c) const;
  void FirstPosition(int* x, int* y) const;
  int GetHeightEstimate() const;
  CTextResult::LineBox Box() const { return {firstLeft, regularTop, rightEnd, regularBottom}; }

  void AddGap(double g);
  void AddHeight(int h);
};
