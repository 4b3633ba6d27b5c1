#pragma once
// The arpeggio lines of a page: wavy pieces the blob pass accepts are joined into vertical
// segments, each knowing the staves it reaches, and at the page's commit every segment goes
// before the chord it stands in front of on each of its staves, the arpeggio on a lower stave
// linked to the one above.
#include <array>
#include <cstdint>

#include "base/Geometry.h"

namespace cant::recog {

class CRecogScoreBuilder;
struct RecogStaveTable;

class CLocArpeggioList {
 public:
  static constexpr int kMaxSegments = 100;

  explicit CLocArpeggioList(const RecogStaveTable* staves) : staves_(staves) {}
  void Reset() { count_ = 0; }

  // Joins the piece (half-open) to a segment it continues upwards or downwards, or appends
  // it; false when it joins none and the list is full.
  bool AddSegment(const CRect& piece, int stave);
  // The first unused segment reaching the stave, ending left of the box within 1.5 W and
  // meeting its rows; its index, -1 when none.
  int FindSegmentForBox(int stave, const CRect& box) const;
  // Every segment before its chords, system by system and stave by stave; empties the list.
  bool CommitAll(CRecogScoreBuilder& builder, int cursor);

  int Count() const { return count_; }
  const CRect& Segment(int i) const { return segments_[size_t(i)].box; }
  int FirstStave(int i) const { return segments_[size_t(i)].first; }
  int LastStave(int i) const { return segments_[size_t(i)].last; }
  double MeanWidth() const { return width_; }

 private:
  struct Segment_ {
    CRect box;
    int first = 0, last = 0;
    bool used = false;
    int arpeggio = -1;  // the builder's handle of the arpeggio made on the stave above
  };
  void SetStaveRange(int stave, int i);

  const RecogStaveTable* staves_;
  int count_ = 0;
  double width_ = 0;
  std::array<Segment_, kMaxSegments> segments_{};
};

}  // namespace cant::recog
