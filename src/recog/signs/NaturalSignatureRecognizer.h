#pragma once
// Rows of natural signs that cancel an old key: eight rows of positions (the sharp and flat
// orders of the treble, bass, tenor and alto clefs), the first two naturals of a row found by
// the two strokes of each sign, the row extended at the following positions.
#include "recog/signs/KeySignatureRecognizer.h"

namespace cant::recog {

class NaturalSignatureRecognizer : public KeySignatureRecognizer {
 public:
  using KeySignatureRecognizer::KeySignatureRecognizer;
  static const int (&GetRows())[8][7];

  int RecognizeOnStave(const KeySignStave& stave, KeySignatureCandidate* candidates, int n) override;
  // One stroke of a natural at position p; with `oneSide` only the white rules above (when
  // `above`) or below it.
  static void BuildStrokeProfile(int p, bool above, bool oneSide, ColumnProfile& profile);
  int FindFirstNaturals(const KeySignStave& stave, int x, KeySignatureCandidate& c, int p0, int p1);
  void ExtendNaturals(const KeySignStave& stave, int x, const int* row, KeySignatureCandidate& c);
  bool PairShapeFits(const KeySignStave& stave, const StrokePair& first, const StrokePair& second, int p0, int p1);
  CRecogBox ConfirmNatural(const StrokePair& pair, int p, const KeySignStave& stave);
  // Rows of one stave's search (candidates first .. end - 1) that claim the same place: the
  // shorter goes, on equal counts the one whose naturals vary more in width.
  static void RemoveOverlaps(KeySignatureCandidate* candidates, int first, int& end);
  static int WidthSpread(const KeySignatureCandidate& a, const KeySignatureCandidate& b);
};

}  // namespace cant::recog
