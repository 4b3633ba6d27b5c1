#pragma once
// How much a candidate box on a stave looks like a bass, treble or C clef: each scorer
// measures a handful of shape features on the run tables, rates them by trapezoids and
// answers their weighted mean (0 = rejected, 1 = a perfect fit), and tightens the box to the
// glyph it found. For the clef searches the box's height is the stave height, so a quarter
// of it is one staff space.
#include <cstdint>
#include <span>

#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

struct TrebleGlyph;
class CRecogRunLengths;
class CBlobScanner;
struct RecogStaveRecord;

class CClefScorer {
 public:
  // `stave`: the stave the candidates lie on (its lines give the spaces and its line count);
  // `unit`: the page's resolution unit (4 at 300 dpi). `blobs` finds the bass clef's dots.
  CClefScorer(const CRecogRunLengths& runs, int pageWidth, int pageHeight, int unit, const RecogStaveRecord& stave,
              const CBlobScanner& blobs)
      : runs_(runs), pageWidth_(pageWidth), pageHeight_(pageHeight), unit_(unit), stave_(stave), blobs_(blobs) {}

  // The buffer must hold at least kBufferFactor * max(width, height) values of the box.
  static constexpr int kBufferFactor = 6;

  // Box in and out (left, top, right, bottom; right and bottom one past). `startMode`: the
  // candidate lies at a stave start.
  double ScoreBassClef(ShortRect& box, std::span<int16_t> buffer, bool startMode) const;
  double ScoreTrebleClef(ShortRect& box, std::span<int16_t> buffer, bool startMode) const;
  double ScoreCClef(ShortRect& box, std::span<int16_t> buffer) const;

  // The four spaces of the stave over the box, between line k + u and line k+1 - u (the lines
  // taken at the box's first and last column and averaged), clipped to the box: top and
  // bottom of space k at bands[2k] and bands[2k + 1], rows relative to the box's top.
  void GetSpaceBands(const ShortRect& box, int16_t bands[8]) const;

 // Marks the line rows of one or two row-count arrays (their sum against `threshold`).
  static void MarkLineRows(int16_t* a, int16_t* b, int n, int threshold);

 private:
  bool RunAt(int x, int y, int& start, int& end) const;
  int LineCount() const;
  void RowCounts(int left, int top, int right, int bottom, int16_t* out, int* mean = nullptr) const;

  double BassTail(const ShortRect& box, const int16_t* raw, int top, int bottom) const;
  double BassDots(const ShortRect& box, const int16_t* bands, int top, int bottom, int16_t* scratch,
                  int& dotsRight, int& rightLimit) const;
  double BassBulge(const ShortRect& box, int top, int bottom, int rightLimit) const;
  double BassInnerGap(const ShortRect& box, int top, int bottom) const;
  double TrebleUpperCurl(const TrebleGlyph& glyph) const;
  double TrebleCentralStroke(const TrebleGlyph& glyph) const;
  double TrebleLowerLoop(const TrebleGlyph& glyph, int16_t* scratch) const;

  const CRecogRunLengths& runs_;
  int pageWidth_;
  int pageHeight_;
  int unit_;
  const RecogStaveRecord& stave_;
  const CBlobScanner& blobs_;
};

}  // namespace cant::recog
