#pragma once
// The system barline pass: after the staves are grouped into systems it makes the barline
// rows of every stave of a system agree column by column, sets aside the strokes left of the
// staves, snaps the start and closing barlines to the staves' ends, joins neighbouring
// strokes into double, final and repeat barlines and registers each barline with the page
// localiser's barline manager (which splits the system into bars at commit).
//
// Lengths in page pixels: U = resolution / 64 (1 below 128 dpi), V = resolution / 6.
#include <functional>
#include <utility>

#include "recog/driver/BarlineTable.h"

namespace cant::recog {

class CLocMgr;
class CRecogScoreBuilder;
class CRecogSystemInfo;
struct RecogStaveTable;

// Barline kind of a barline symbol code: 1 single, 2 double, 3 final, 4 repeat start,
// 5 repeat end, 6 repeat on both sides; 0 for a code that is no barline.
int BarlineKindFromCode(int code);

class CRecogSystemBarlines {
 public:
  explicit CRecogSystemBarlines(int resolution);

  // Aligns the barline columns of every group of staves: the builder's systems when it has
  // any, otherwise the chains of the stave table. Always 1.
  int AlignBarlineColumns(const RecogStaveTable& staves, RecogBarlineTable& bars, CRecogScoreBuilder* builder);
  // The whole pass: alignment, barline groups of every system registered with `items`, then
  // the start barline fixes. Leaves builder cursor 0 at no system. Always 1.
  int GroupSystems(const RecogStaveTable& staves, RecogBarlineTable& bars, CRecogScoreBuilder& builder,
                   CLocMgr& items);
  void FixSystemStartBarlines(const RecogStaveTable& staves, RecogBarlineTable& bars, CRecogScoreBuilder& builder);

  // The longest vertical black run inside a page rect (left, top, right, bottom: right and
  // bottom exclusive). With it, a stretch after a system's last barline that holds no run as
  // long as a stem (a courtesy key or time signature announcing a change at the next system)
  // is no bar: the last barline closes the system. Without it every such stretch is a bar.
  using LongestRun = std::function<int(int left, int top, int right, int bottom)>;
  void SetLongestRun(LongestRun f) { longestRun_ = std::move(f); }

  // Whether the stroke of barline entry (left, top, right, bottom) on page stave `stave` is a
  // stroke of a time signature's digits. With it, a barline column whose strokes are such on
  // at least half of its system's staves is dropped before the system is split into bars.
  using DigitStrokeTest = std::function<bool(int stave, int left, int top, int right, int bottom)>;
  void SetDigitStrokeTest(DigitStrokeTest f) { digitStroke_ = std::move(f); }

  // Whether the stroke of barline entry (left, top, right, bottom) on page stave `stave` is a
  // note's stem. With it, a column that some staves of a system lack is no barline when each
  // stave that has it has such a stem there: the stems of chords standing one over the
  // other, the upper's heads on ledger lines under its stave.
  using StemTest = std::function<bool(int stave, int left, int top, int right, int bottom)>;
  void SetStemTest(StemTest f) { stemTest_ = std::move(f); }

  int U() const { return u_; }
  int V() const { return v_; }
  // The alignment tolerance reached by the last alignment call.
  int LastTolerance() const { return lastTolerance_; }

 private:
  void GroupSystem(const RecogStaveTable& staves, RecogBarlineTable& bars, CRecogScoreBuilder& builder, int system,
                   int first, CLocMgr& items);
  // Whether the stretch of the system's staves right of `x` holds a stroke as long as a stem.
  bool StretchHoldsStem(const CRecogSystemInfo& sys, int count, int x) const;
  // Drops the columns of the system's rows (page staves first .. first + count - 1) that the
  // digit-stroke test explains.
  void DropDigitStrokes(RecogBarlineTable& bars, int first, int count) const;
  int u_;
  int v_;
  int lastTolerance_ = 0;
  LongestRun longestRun_;
  DigitStrokeTest digitStroke_;
  StemTest stemTest_;
};

}  // namespace cant::recog
