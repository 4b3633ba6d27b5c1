#pragma once
// Octave lines: the dashed or dotted lines above or below a stave that mark a passage played
// an octave higher or lower. The bands above and below every stave are cut into small flat
// pieces of ink; pieces of like size following each other along a row make a chain, and a
// chain whose left end carries an "8" (or a "g", the usual misreading of an italic 8) is an
// octave line. The hook at its right end tells whether it lies above its stave (hook down)
// or below it (hook up).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "recog/locpage/LocArches.h"

namespace cant::recog {

class CLocPage;
class CRecogRunLengths;
class CRecogScoreBuilder;
struct RecogStaveRecord;
struct RecogStaveTable;

// A chain of pieces, and a found line (its box, stave and kind).
struct CLocOctaveLine {
  std::vector<CRect> pieces;  // by left edge; right and bottom exclusive
  CRect box;
  int stave = 0;  // -1: dropped
  int kind = 0;   // 1 hook down (above its stave), -1 hook up (below it)
  int hook = 0;   // the way the hook itself points (the kind before the band's side decided)
};

inline bool IsLineDropped(const CLocOctaveLine& line) { return line.stave == -1; }
inline bool HasFewerThanTwoPieces(const CLocOctaveLine& line) { return line.pieces.size() < 2; }

class CLocOctaveLines {
 public:
  CLocOctaveLines(const CRecogRunLengths* runs, CLocPage* page) : runs_(runs), page_(page) {}

  void SetRunLengths(const CRecogRunLengths* runs) { runs_ = runs; }
  // Reads the texts inside a box (the "8" at a chain's left end), in reading order.
  void SetTextReader(ArcTextReader reader) { readText_ = std::move(reader); }
  // Reads one glyph as a digit: the 8 read alone when the box around it cannot be read.
  void SetGlyphDigitReader(ArcGlyphDigitReader reader) { readGlyphDigit_ = std::move(reader); }
  // Searches the bands of every stave of the table; `cancelled` (may be empty) is asked
  // after each stave. The found lines are pruned at the end, also after a cancellation.
  void Run(const RecogStaveTable& staves, const std::function<bool()>& cancelled = {});
  void Reset();
  // Each found line becomes an octave line of its stave.
  void CommitAll(CRecogScoreBuilder& builder, int cursor) const;
  // The rectangle intersects the box of some found line.
  bool MeetsLine(const CRect& r) const;
  const std::vector<CLocOctaveLine>& Lines() const { return lines_; }

  // Steps of Run, open for tests. The stave being searched (its line spacing sizes pieces,
  // gaps and probes).
  void SetStave(const RecogStaveRecord* stave, int index) {
    stave_ = stave;
    staveIndex_ = index;
  }
  // The flat pieces of the band (right and bottom exclusive): its 8-connected ink, kept when
  // lower than half the line spacing + 1 and (with the flags) touching neither the band's
  // first row nor its last two; the band's last column is left out.
  void CollectPieces(const CRect& band, bool dropTop, bool dropBottom);
  const std::vector<CRect>& Pieces() const { return pieces_; }
  void SetPieces(std::vector<CRect> pieces) { pieces_ = std::move(pieces); }
  // Chains the pieces; chains of fewer than two pieces are dropped, but for a lone dash with
  // a hook right after it (the whole line over a single note).
  void ChainPieces();
  const std::vector<CLocOctaveLine>& Chains() const { return chains_; }
  // Keeps the chains whose left end reads as an "8" as found lines.
  void TestChainTexts();
  // Sets the line's kind from the strokes at its right end.
  void FindHookKind(CLocOctaveLine& line) const;
  // Settles the lines between two staves, then drops lines on the wrong side of their stave,
  // of two overlapping lines of different staves the one farther from its stave's middle, and
  // the second of two overlapping lines of one stave (one line found from both its bands).
  void PruneLines();
  void AddLine(const CLocOctaveLine& line) { lines_.push_back(line); }

 private:
  // `side`: 1 for a band above the stave, -1 below it, that no other stave's band reaches;
  // 0 for a band shared with a neighbouring stave.
  void ProcessBand(int x0, int x1, int top, int bottom, int side);
  // A black run of a band's row (x1 exclusive) and its link towards its piece's first run.
  struct RowRun {
    int x0, x1, y;
    int parent;
  };
  int Find(int i);
  void Join(int a, int b);
  // The boxes of the 8-connected ink of a band clipped to the page (`clipped`), the band's
  // last column left out, in the order of their first pixels; false for an empty band.
  bool TraceInk(const CRect& band, CRect& clipped, std::vector<CRect>& found);
  // The first text that begins with an 8 (or a g).
  static std::optional<ArcTextItem> FirstEight(const std::vector<ArcTextItem>& texts);
  // The glyphs that stand just left of a chain on its row, left to right (the 8 of an octave
  // line, with its "va" when printed), tight on their ink; empty when there are none.
  std::vector<CRect> GlyphsBefore(const CLocOctaveLine& chain);
  // Most of the chain's pieces are dashes or dots no longer than a line space (not the
  // stretches of a line between numbers, as on a tablature stave).
  bool IsDashed(const CLocOctaveLine& chain) const;
  // Two dots side by side over a letter (the diaeresis of ü or ä in a lyric line) rather than
  // a line: a chain of no more than two pieces, none at least twice as wide as high, reaching
  // less than a line spacing, with a letter's ink right under both (not a note's two
  // augmentation dots).
  bool IsLetterDots(const CLocOctaveLine& chain);
  // The column just past the hook at a chain's right end; without one, a line spacing left
  // of the right edge of its last piece.
  int HookAt(const CLocOctaveLine& chain) const;
  // The first column of a stroke up or down from the piece's row (a dashed one too) within a
  // line spacing after its right end, or at the far end of a dash that begins there; -1
  // without one.
  int HookColumn(const CRect& piece) const;
  // Column x holds a stroke of more than half a line spacing up or down from the piece's row,
  // its dashes joined, that does not run across the row.
  bool HookStrokeAt(int x, const CRect& piece) const;
  // The piece has a hook (HookColumn) with no ink beside it on its far side.
  bool HookStandsFree(const CRect& piece) const;
  // Ink on the middle row of piece b between the two pieces that is no stroke longer than
  // twice the line spacing (a barline or a stem crossing a line).
  bool HasInkBetween(const CRect& a, const CRect& b) const;
  // The longest stroke up and the longest down from the piece's row at the hook after it
  // (HookColumn and a quarter space on); both 0 without one.
  void HookStrokes(const CRect& last, int& up, int& down) const;
  // A stroke longer than twice the line spacing (a barline, a stem; no digit or letter)
  // crosses row y between the two columns.
  bool StrokeCrosses(int from, int to, int y) const;
  int Spacing() const;
  // Top and bottom line of stave k at column x; false without its geometry.
  bool StaveLinesAt(int k, int x, int& top, int& bottom) const;
  // How far stave k's notes (heads, stems, flags and beams) reach over the columns left to
  // right: their lowest bottom, or with `above` their highest top; the stave's bottom (top)
  // line where none reaches beyond it.
  int NotesReach(int k, int left, int right, bool above) const;
  // A line between two staves with its hook down (or none) belongs to the one whose notes it
  // lies nearer: under the upper stave (kind -1) or over the lower one (kind 1). Over a
  // stave its hook points down to it, and under one some engravers hook it down as well; a
  // hook up is a line's under the upper stave.
  void SettleLinesBetweenStaves();

  const CRecogRunLengths* runs_;
  CLocPage* page_;
  ArcTextReader readText_;
  ArcGlyphDigitReader readGlyphDigit_;
  const RecogStaveTable* staves_ = nullptr;
  const RecogStaveRecord* stave_ = nullptr;
  int staveIndex_ = 0;
  int bandSide_ = 0;  // the side of the band being searched (ProcessBand)
  std::vector<CRect> pieces_;
  std::vector<CLocOctaveLine> chains_;
  std::vector<CLocOctaveLine> lines_;
  std::vector<RowRun> runs8_;
  std::vector<int> pieceSlot_;
};

}  // namespace cant::recog
