#pragma once
// Dynamics (pp, p, mp, fp, mf, f, ff, sf, sfz) and pedal signs (the pedal-down mark and the
// release star) among the blobs the blob pass leaves between and below the staves. A blob is
// grown to its whole glyph, measured by six moment invariants, and given to the kind whose
// reference invariants lie nearest, when that kind's size and shape tests pass. Each kind
// keeps its rectangles in its manager of the page localiser, which commits them.
#include <array>
#include <cstdint>
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CLocPage;
class CRecogRunLengths;
class CSymbol;
struct RecogStaveTable;

// The pedal net: 158 the pedal-down mark, 159 the release star.
class IPedalClassifier {
 public:
  virtual ~IPedalClassifier() = default;
  virtual int ClassifyPedal(const CRecogBox& box) = 0;
};

// The black of a rectangle of the page, copied once (glyphs are at most four line spacings a
// side), with its profiles.
class CGlyphGrid {
 public:
  CGlyphGrid() = default;
  CGlyphGrid(const CRecogRunLengths& runs, const CRect& rect);
  int Width() const { return w_; }
  int Height() const { return h_; }
  // Local coordinates; outside the grid is white.
  bool At(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_ && bits_[size_t(y * w_ + x)]; }
  int ColumnCount(int x, int y0, int y1) const;
  int RowCount(int y, int x0, int x1) const;
  // The black run of row y through x (or starting at the first black at or after x when
  // `next`); false when none.
  bool RowRun(int x, int y, int& start, int& end, bool next = false) const;
  bool ColumnRun(int x, int y, int& start, int& end, bool next = false) const;
  int Black() const;

 private:
  int w_ = 0, h_ = 0;
  std::vector<uint8_t> bits_;
};

// Six moment invariants of a glyph (x 1000, truncated) and its black count.
struct GlyphMeasures {
  std::array<int, 6> invariants{};
  int black = 0;
  // The glyph in a half-open rectangle of the page.
  static GlyphMeasures Of(const CRecogRunLengths& runs, const CRect& rect);
  int Distance(const std::array<int, 6>& reference) const;
};

class CSymbolRecognizer {
 public:
  // The kinds in the order they are asked.
  enum Kind { kPPPP, kPPP, kPP, kP, kMP, kFP, kMF, kF, kFF, kFFF, kFFFF, kSF, kSFZ, kPed, kStar, kKindCount };

  CSymbolRecognizer(const CRecogRunLengths& runs, const RecogStaveTable& staves, CLocPage& page);
  void SetPedalSigns(bool on) { pedalSigns_ = on; }
  void SetPedalClassifier(IPedalClassifier* net) { pedalNet_ = net; }

  // `rect` (inclusive edges, unchanged): true when its glyph was added to one kind.
  bool Recognise(const CRect& rect, int stave);

  // ---- steps, open for the tests ----
  // Grows the half-open rectangle to its whole glyph; false when it is no glyph of a size
  // the kinds know.
  bool GrowToGlyph(CRect& rect, int stave) const;
  // The kind's distance to the glyph (half-open rectangle, its grid and measures), -1 when
  // the kind rejects it.
  int KindDistance(Kind kind, const CRect& rect, const CGlyphGrid& grid, const GlyphMeasures& m, int stave) const;
  CSymbol& Symbol(Kind kind) const { return *symbols_[size_t(kind)]; }
  int Calls() const { return calls_; }
  int AlreadyTried() const { return alreadyTried_; }

  // Shape tests on a part [x0, x1) x [y0, y1) of a glyph grid; s is the line spacing.
  static bool PTest(const CGlyphGrid& g, int x0, int y0, int x1, int y1, int s);
  static bool FTest(const CGlyphGrid& g, int s);
  static bool ThreeStrokeTest(const CGlyphGrid& g, int s);

 private:
  bool OverlapsAnySymbol(const CRect& rect) const;
  int Spacing(int stave) const;
  // The row of the stave's top (bottom) line at column x.
  int LineAt(int stave, int x, bool bottom) const;
  bool PedalTest(const CRect& rect, const CGlyphGrid& g, int stave, bool star) const;

  const CRecogRunLengths& runs_;
  const RecogStaveTable& staves_;
  CLocPage& page_;
  std::array<CSymbol*, kKindCount> symbols_{};
  struct Tried {
    int stave;
    CRect rect;
  };
  std::vector<Tried> tried_;
  int calls_ = 0, alreadyTried_ = 0;
  bool pedalSigns_ = true;
  IPedalClassifier* pedalNet_ = nullptr;
};

}  // namespace cant::recog
