#pragma once
// Two stems of one stave that claim the same heads: which heads are shared or touch, heads
// that sit on the wrong side of their stem, stems cut back at a white gap, the shared heads
// split between an up and a down stem, and accidentals found by both.
#include "base/Geometry.h"

namespace cant::recog {

class CLocStave;
class CLocStem;
class CLocStaveParams;
struct StemPageContext;

// The trims and comparisons of one pair never run more often than this.
constexpr int kMaxOverlapRounds = 32;

struct NoteContact {
  int flagsThis[16] = {};   // 0 no contact, 1 same head, 2 a head of another step
  int flagsOther[16] = {};
  int shared = 0;
  int conflicts = 0;
  int lowStep = 255;
  int highStep = 0;
};

class CLocStemOverlap {
 public:
  static int CompareNotes(CLocStem& stem, CLocStem& other, const CRect& area, NoteContact& out);
  // flags may be null: every head may go.
  static int DropOrphanHeads(CLocStem& stem, const int* flags);
  static int TrimToRange(CLocStem& stem, int top, int bottom);
  static void DropSideHeads(CLocStem& stem, int side);
  // 1: one stem of the pair is to be removed (removeThis: `stem`, else `other`).
  static int ResolveSharedNotes(StemPageContext& page, CLocStem& stem, CLocStem& other, bool& removeThis,
                                const CLocStaveParams& params);
  static int DropDuplicateAccidentals(CLocStem& stem, const CLocStem& other, const CLocStaveParams& params);
};

// Stems `first` and `second` of the stave whose bounding rectangles meet: the symbol, flag and
// shared head tests in turn; the first that answers removes the stem it names from the
// stave (its index is returned), otherwise duplicate accidentals are cleared (-1).
int ResolveStemPair(StemPageContext& page, CLocStave& stave, int first, int second);

// Every pair of the stave's stems whose bounding rectangles meet: the symbol, flag and shared
// head tests in turn, the first that answers removes the stem it names; otherwise duplicate
// accidentals are cleared. The number of stems removed.
int ResolveStemOverlaps(StemPageContext& page, CLocStave& stave);

}  // namespace cant::recog
