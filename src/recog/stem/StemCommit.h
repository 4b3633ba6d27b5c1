#pragma once
// Committing a finished stem with its notes into the page's score: its duration class from
// its heads, beam lines and flags, its articulations from the marks, one note per head, and
// the stem's length to the farthest head. Also the rectangle a stem takes in the page mask.
#include <cstdint>
#include <functional>

#include "base/Geometry.h"

namespace cant::recog {

class CLocStem;
class CLocStaveParams;
class CLocMask;
class CRecogScoreBuilder;

// The articulation record of a stem chunk: byte 0 staccato, 1 accent, 2 strong accent,
// 4 tenuto, 5 and 6 wave ornaments, 8 bowing; 255 (-1) above, 1 below, 254 / 255 the bows.
struct StemArticulations {
  uint8_t bytes[9] = {};
  bool operator==(const StemArticulations&) const = default;
};

// Where committed stems and notes go. CBuilderStemTarget puts stems and notes into the page's
// score builder; the stem passes' targets built on it (StemStavePasses.cpp) also carry the
// beam side, articulations and fermata to the stem chunk and join beamed stems to their beam.
class IStemCommitTarget {
 public:
  virtual ~IStemCommitTarget() = default;
  // A stem chunk at page x; its handle, negative when refused.
  virtual int AddStem(int x, int durationClass, int dots, bool up) = 0;
  virtual void SetBeamSide(int stem, int side) { (void)stem, (void)side; }
  virtual void SetArticulations(int stem, const StemArticulations& a) { (void)stem, (void)a; }
  // -1 above the heads, 1 below.
  virtual void SetFermata(int stem, int place) { (void)stem, (void)place; }
  // accidental: the code as a byte, 255 for none; an empty box: a note the score needs that
  // stands nowhere on the page (a longa's second breve).
  virtual int AddNote(int staffStep, int accidental, int staveOffset, const CRect& box) = 0;
  // The stem runs over `box` (from its free end to the middle of the farthest head).
  virtual int CompleteStem(int stem, bool up, const CRect& box) = 0;
  // A tie from one note to another (handles of AddNote); the notes stand at page x.
  virtual void TieNotes(int x, int startNote, int endNote) { (void)x, (void)startNote, (void)endNote; }
};

// The page's score builder under one cursor.
class CBuilderStemTarget : public IStemCommitTarget {
 public:
  CBuilderStemTarget(CRecogScoreBuilder& builder, int cursor) : builder_(builder), cursor_(cursor) {}
  int AddStem(int x, int durationClass, int dots, bool up) override;
  int AddNote(int staffStep, int accidental, int staveOffset, const CRect& box) override;
  int CompleteStem(int stem, bool up, const CRect& box) override;
  void TieNotes(int x, int startNote, int endNote) override;

 private:
  CRecogScoreBuilder& builder_;
  int cursor_;
};

class CLocStemCommit {
 public:
  static int DurationClass(const CLocStem& stem, int end);
  static StemArticulations Articulations(uint32_t markMask);
  // The builder's answer to the completed stem; -1 when the stem was refused or holds no
  // note. `staveOffset` 0 keeps every note's own offset; `end` the stem end whose beam lines
  // count.
  static int Commit(IStemCommitTarget& target, CLocStem& stem, const CLocStaveParams& params, int staveOffset, int end);
  static CRect GetStemMaskBox(const CLocStem& stem, const CLocStaveParams& params);
  // What the stem takes of the page, handed to `fill` box by box: the stem, its flag, every
  // head and accidental; with accidentalsOnly only the accidentals the page pass found.
  static void AddToMask(const CLocStem& stem, const std::function<void(const CRect&)>& fill, bool accidentalsOnly,
                        const CLocStaveParams& params);
  static void AddToMask(const CLocStem& stem, CLocMask& mask, bool accidentalsOnly, const CLocStaveParams& params);
};

}  // namespace cant::recog
