#pragma once
// Accidentals in front of the noteheads of one stem: a double sharp, a sharp or natural and a
// flat (with a second flat or a sharp beside it) are sought left of each head; overlapping
// finds of neighbouring notes compete, and the windows of close notes move left so that the
// staggered accidentals of a chord are found.
#include <cstdint>

#include "recog/driver/RecogGeometry.h"
#include "recog/driver/StaveTable.h"
#include "recog/signs/AccidentalScorer.h"

namespace cant::recog {

class CRecogRunLengths;
class CLocStaveParams;

// Accidental codes of a note.
enum AccidentalCode : int {
  kAccNone = 0,
  kAccNatural = 8,
  kAccFlat = 32,
  kAccDoubleFlat = 48,
  kAccSharp = 128,
  kAccDoubleSharp = 192,
};

// 0 when no corner of either box lies inside the other (edges included), otherwise the
// overlap area x 1000 / the area of `a`.
int OverlapPerMille(const ShortRect& a, const ShortRect& b);
// The box covering both.
ShortRect ShortRectUnion(const ShortRect& a, const ShortRect& b);

class NoteAccidentalFinder {
 public:
  static constexpr int kMaxNotes = 16;
  struct Candidate {
    ShortRect box;
    int code = 0;
    int y = 0;
    int confidence = 0;  // 0: none
  };
  struct NoteCandidates {
    bool retest = true;
    Candidate chosen, flat, doubleSharp, secondFlat;
  };

  // `lines`: the stave's first line sample (H from its first and last line).
  NoteAccidentalFinder(const CRecogRunLengths& runs, int16_t* buffer, const CStaveLineSet& lines);
  virtual ~NoteAccidentalFinder() = default;

  // Heads' boxes in, accidental boxes out (where one was found); staff steps in, codes out
  // (0 for none). At most 16 notes are read. True when any note got an accidental.
  bool FindNoteAccidentals(ShortRect* boxes, int* values, int count);
  // Chooses among one note's candidates; true when the note now has an accidental.
  bool ResolveAccidentalCandidates(NoteCandidates& c);

  // Confidence 0 .. 1000 of an accidental left of `limit` (the head's left edge) at row y.
  virtual int LocateDoubleSharp(int limit, int y, int H, ShortRect& out);
  virtual int LocateSharpBeforeNote(int limit, int step, int y, int H, ShortRect& out, int& code);
  virtual int LocateFlatBeforeNote(int limit, int step, int y, int H, ShortRect& out);

  // Height of the black column run through the box's diagonal at each column (direction 1
  // top left to bottom right, -1 bottom left to top right), 0 on white.
  void SlopedColumnRunHeights(const ShortRect& box, int16_t* profile, int& maximum, int& minimum, int direction);

  int StaveHeight() const { return H_; }

 private:
  AccidentalScorer::Profile Columns(int left, int top, int right, int bottom);
  bool IsBlack(int x, int y) const;

  const CRecogRunLengths& runs_;
  int16_t* buf_;
  AccidentalScorer scorer_;
  int y0_ = 0, yL_ = 0, H_ = 0;
};

// The accidentals of a stem's notes on the stave bound to `params`: its first line sample, its
// transfer buffer 5 as the work buffer. False, codes 0, for a block without stave or lines.
bool FindStaveNoteAccidentals(const CRecogRunLengths& runs, ShortRect* boxes, int* values, int count,
                              const CLocStaveParams& params);
// The same with a work buffer of the caller's (as many entries as the page is wide or high).
bool FindStaveNoteAccidentals(const CRecogRunLengths& runs, ShortRect* boxes, int* values, int count,
                              const CLocStaveParams& params, int16_t* buffer);

}  // namespace cant::recog
