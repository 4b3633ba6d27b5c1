#pragma once
// The key signature right after the clef (or after a barline): the sharps or flats a clef
// puts at fixed staff steps, looked for one after the other in narrow windows, without a
// classifier; and the naturals that cancel the previous key at a change.
#include <array>
#include <cstdint>
#include <vector>

#include "recog/driver/RecogGeometry.h"
#include "recog/driver/StaveTable.h"
#include "recog/times/BandCounts.h"

namespace cant::recog {

class CRecogPageContext;
class CTimeSignPasses;
class IKeyAccidentalScorers;
struct CStaveLineSet;

// Key result: 0 none, else the count (1 .. 7) plus one of these.
constexpr int kKeySharps = 0x100;
constexpr int kKeyFlats = 0x200;
// Accidental kinds of the search.
constexpr int kKeyKindSharp = 16;
constexpr int kKeyKindFlat = 1;

using KeyBoxes = std::array<ShortRect, 8>;

class CKeySignatureSearch {
 public:
  // `scorers` and `times` (the quick time-signature test; null: none) stay the caller's.
  CKeySignatureSearch(CRecogPageContext& ctx, IKeyAccidentalScorers& scorers, CTimeSignPasses* times);

  // Mode 1 the first search after the clef, 0 the stave-start pass's repeat (narrow
  // windows, no time-signature test). boxes[0]'s right edge and bottom give the start.
  int FindKeySignature(int mode, int clef, KeyBoxes& boxes, int stave);
  int TraceKeyAccidentals(KeyBoxes& boxes, const uint8_t* row, int kind, int clef, int stave, bool narrow);
  int TestKeyAccidental(int kind, ShortRect& box, int step, int stave);
  int LocateKeySharp(ShortRect& box, int step, int stave);
  int LocateKeyFlat(ShortRect& box, int step, int stave);

  // The naturals at the start of `box` (in/out) that cancel the previous stave's key result
  // `previous`; `strokes` the stave's vertical strokes left to right (the first natural's
  // pair found there, the measured strokes written back). The number cancelled, or 0.
  int FindKeyCancellation(int clef, int previous, ShortRect& box, std::vector<ShortRect>& strokes, int stave);
  // The staff step (126 .. 138) of the natural sign whose two strokes are a (left) and b;
  // 0 when they are no natural's. `lines` the stave's lines at the strokes.
  int NaturalStep(const ShortRect& a, const ShortRect& b, const CStaveLineSet& lines) const;
  // Every natural sign among `strokes` (left to right, as FindKeyCancellation takes them)
  // whose strokes lie in columns [left, right), whatever key it may cancel: its box.
  std::vector<ShortRect> FindNaturals(int stave, int left, int right, const std::vector<ShortRect>& strokes) const;

  // The seven steps of a clef's sharps (kind 16) or flats (kind 1); null for a clef code
  // without a key signature.
  static const uint8_t* KeyRow(int clef, int kind);
  // y of staff step p (128 bottom line .. 136 top line) on a five-line line set.
  static int StepY(const CStaveLineSet& lines, int p);

 private:
  using Counts = CBandCounts;
  // A glyph's window [L, R), the stave lines at its middle, the stave height and the row of
  // the staff step sought; false without a window or five lines.
  struct Frame {
    int L = 0, R = 0, y0 = 0, y4 = 0, H = 0, f = 0;
    CStaveLineSet lines;
  };
  bool FrameAt(const ShortRect& box, int step, int stave, Frame& frame) const;
  Counts Columns(int left, int top, int right, int bottom);
  CStaveLineSet LinesAt(int stave, int x) const;
  bool CrossedByStroke(int left, int right, int top, int bottom);

  CRecogPageContext& ctx_;
  IKeyAccidentalScorers& scorers_;
  CTimeSignPasses* times_;
  int r_ = 1;
  std::vector<int16_t> cols_;
};

}  // namespace cant::recog
