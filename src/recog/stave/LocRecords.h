#pragma once
// The per-stave records of the stave localiser: the stave (CLocStave) with up to 256 stem
// records (CLocStem), each with 16 note slots (CLocNote), a notehead candidate list, beam
// stubs and the two beam segment fits (CLocSegment). Fixed arrays; a stave's stem records
// come in blocks of 16 from a shared pool, so working on stems and notes allocates nothing
// once a stave has reached its records. A stem's second candidate list (filled only by the
// search refinement) lies outside the record, made when it is first written. Records are
// moved by Assign, which points the copied note order into the destination's own slots.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/RecogGeometry.h"
#include "recog/stave/LocStaveParams.h"

namespace cant::recog {

class CLocPage;
class CRecogRunLengths;

constexpr int kMaxStemsPerStave = 256;
constexpr int kMaxNotesPerStem = 16;
constexpr int kMaxNoteCandidates = 56;
constexpr int kMaxSegmentRects = 256;
constexpr int kMaxStemMarks = 16;

// Accidental codes of a note's symbol rectangle.
enum : int {
  kAccidentalNone = -1,
  kAccidentalNatural = 8,
  kAccidentalFlat = 32,
  kAccidentalDoubleFlat = 48,
  kAccidentalSharp = 128,
  kAccidentalDoubleSharp = 192,
};

// A notehead slot of a stem: the head's box, its staff step (the key), the accidental in
// front of it (the symbol rectangle with its kind and value), its dots and the stave it
// belongs to when the stem reaches into a neighbouring stave.
struct CLocNote {
  int fillRatio = 0;        // black share of the head box in per mille; -1 marks for removal
  unsigned classified = 0;  // the notehead classifier accepted the head
  unsigned accepted = 0;    // the slot holds a head
  CRect headRect;
  unsigned leftOfStem = 0;
  unsigned solid = 0;
  unsigned spare1 = 0;
  double score = 0.0;
  unsigned key = 0;         // staff step
  CRect symbolRect;
  int symbolKind = kAccidentalNone;
  int symbolValue = 0;
  int dotCount = 0;
  CRect dotsRect;
  int staveOffset = 0;      // 0 own stave, -1 the stave above, +1 the stave below
  unsigned exclusionMark = 0;
  uint8_t checkFlag = 0;    // ask the measurement for a check by the classifier
  uint8_t secondFlag = 0;
  unsigned openHeadWord = 0;
  CLocPage* page = nullptr;
  unsigned spare2 = 0;

  // Empties the slot; the fill ratio, the exclusion mark and the page stay.
  void Clear();
  void Reset(CLocPage* owner);
  // A slot from a head box: cleared, then the box, the staff step, the accidental kind
  // (its low byte) and the stave offset; marked as holding a head.
  void Init(CLocPage* owner, const CRect& box, int staffStep, int kind, int offset);
  // A slot from a candidate: holds a head with this box and staff step, the rest cleared;
  // the page, the byte flags and the open-head word stay.
  void SetCandidate(int staffStep, const CRect& box);
  void SetRect(int kind, const ShortRect& r, int value);
  void SetDots(int count, const CRect& r);
  // Takes kind and rectangle (not the value) of another slot's accidental, when it has one.
  void CopyAccidental(const CLocNote& from);
  void ClearAccidental();

  // The same operations under the names the page localiser uses.
  void SetThirdRect(int value, const CRect& r) { SetDots(value, r); }
  void CopySecondRect(const CLocNote& from) { CopyAccidental(from); }
  void ClearSecondRect() { ClearAccidental(); }
};

// A thick line segment fitted at a stem end (beams and flags). The fitting is done by the
// beam segment code; the record and its clearing live here with the stem.
struct CLocSegment {
  int valid = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int thickness = 0;
  int beamCount = 0;
  double slope = 0.0;
  double intercept = 0.0;
  CLocPage* page = nullptr;

  // Everything but the page pointer to zero.
  void Clear();
  void Reset() { Clear(); }
};

// Beam lines met at one end of a stem.
struct CLocBeamStub {
  int leftCount = 0;
  int rightCount = 0;
  int firstLineY = 0;
  int lastLeftLineY = 0;
  int lastRightLineY = 0;
  int step = 0;
  double slope = 0.0;
  bool HasBeams() const { return leftCount >= 1 || rightCount >= 1; }
};

struct CLocNoteCandidate {
  CRect rect;
  int side = 0;       // 1 right of the stem, 0 left
  int staffStep = 0;
};

struct CLocCandidateList {
  CLocNoteCandidate entries[kMaxNoteCandidates];
  int count = 0;
  // Appends a candidate; CLocExc_NoEmptyNoteTry when all 56 are used.
  CLocNoteCandidate& Add(const CRect& rect, int side, int staffStep);
};

class CLocStem {
 public:
  CLocStem() = default;
  ~CLocStem() = default;
  CLocStem(const CLocStem& o) { CopyFrom(o, true); }
  CLocStem& operator=(const CLocStem& o) {
    if (this != &o) CopyFrom(o, true);
    return *this;
  }

  // Resets both segment fits, empties candidate list B and resets the note slots with no
  // page; with attach also stores the page everywhere and clears the stem.
  void Reset(CLocPage* owner, bool attach);
  void SetPage(CLocPage* owner);
  // Empties the stem (candidate list B stays).
  void Clear();
  // Copies everything but candidate list B (and the entries of list A beyond its count); the
  // note order points into this stem's slots.
  void Assign(const CLocStem& from);

  // Slot i of 0..15 whatever the note count; CLocExc_BadNumNote otherwise.
  CLocNote* GetNote(int i);
  bool HasNoteWithKey(int key) const;
  // Turns a box into the next note slot; CLocExc_NoEmptyNote when every slot is used.
  void AddNote(int staffStep, const CRect& rect);
  // Head counts of both sides, then the order table by decreasing key (right of the stem
  // first on equal keys); entries beyond the note count null.
  void BuildNoteOrder();
  void RemoveNote(int i, bool updateOrder);
  void RemoveNotesBySolid(unsigned keepSolid);
  void UpdateHeadRects();
  void UpdateBounds(bool recomputeHeads);
  bool TakeTenutoRect(const CRect& box, const CLocStaveParams& params);
  // This stem stays where another record of the same stroke (the copy a neighbouring stave
  // kept) goes: it keeps its own heads, and takes over what the other found on the stroke
  // that it lacks: the flag (with its state) when it has none, and the marks it has not
  // found. Its bounds follow.
  void Absorb(const CLocStem& other);
  // Gives up what the box (another symbol's, a rest's) holds: the flag and the marks it meets,
  // and the heads lying at least half inside it. True when anything was given up.
  bool SubtractRect(const CRect& box);
  // Whether the stem's own accidentals and heads explain a key signature's signs: false when
  // none of its notes carries an accidental (nothing to compare); else `explained` tells
  // whether every sign meets an accidental or a head of the stem.
  bool ExplainsKeySignature(const CRect* signs, int count, bool& explained) const;
  void SetMark(int i, const ShortRect& r);
  // Whether both ends of a segment lie in a fermata mark of the stem (above, then below),
  // the mark grown by half its width and height on every side.
  bool IsSegmentInFermataMark(int x0, int y0, int x1, int y1) const;
  CLocSegment& GetSegmentFit(int end) { return segmentFits[end ? 1 : 0]; }
  void ClearBeamStubSide(int end);
  // The stem of a beam group whose beam meets it at `end` (0 its upper end, 1 its lower)
  // points away from that beam, whatever its heads said.
  void SettleEnd(int end) { stemDown = end ? 1 : 0; }
  // This stem reaches into the neighbouring stave of `other` (above when fromTop is 1):
  // its notes inside that stave's band take that stave's steps and offset -1 or +1; the
  // last note in the walk's direction always stays. Clears the copy mark. Returns the
  // number of notes moved.
  int AssignCrossStaveSteps(CLocStem& other, const CLocStaveParams& otherParams, int fromTop);

  // Candidate list B, made empty on first use.
  CLocCandidateList& CandidatesB();
  // Its entries so far (0 when it was never made).
  int CandidatesBCount() const { return candidatesB_ ? candidatesB_->count : 0; }
  // The list when it was made, else null.
  const CLocCandidateList* FindCandidatesB() const { return candidatesB_.get(); }

  int valid = 0;
  int copyMark = 0;
  int spare = 0;
  CRect stemRect;
  CRect boundingRect;
  int stemDown = 0;
  CLocPage* page = nullptr;
  CLocBeamStub topStub;
  CLocBeamStub bottomStub;
  CLocSegment segmentFits[2];
  CLocCandidateList candidatesA;
  CLocNote notes[kMaxNotesPerStem];
  CLocNote* noteOrder[kMaxNotesPerStem] = {};
  int noteCount = 0;
  CRect headsRect;
  CRect headsAndSymbolsRect;
  int solidHeads = 1;
  int notesAddedDirectly = 0;
  int breve = 0;  // stemless heads with a bar at either side (a breve)
  int longa = 0;  // a breve's head with a stem at one side (a longa: two tied breves)
  int leftHeads = 0;
  int rightHeads = 0;
  int claimCount = 0;
  CRect claimRect;
  int dotCount = 0;
  int dotsRight = 0;
  CRect marks[kMaxStemMarks];
  uint32_t markMask = 0;
  int flagState = 1;
  int flagCount = 0;
  CRect flagRect;
  uint32_t committed = 0;
  uint8_t secondPass = 0;

 private:
  void CopyFrom(const CLocStem& o, bool withListB);
  void RemoveSlot(int i);

  // Candidate list B (1.3 KB) when the stem has one; the page passes never make it.
  std::unique_ptr<CLocCandidateList> candidatesB_;
};

// Room for a stave's stem records, in blocks of kStemsPerBlock records taken as the stave
// first reaches them, from memory shared by the staves of every thread (regions on huge
// pages; a block given back is kept for the next stave that needs one). The records a page
// uses lie close together whatever stave they belong to, and the blocks of the many records
// a page never reaches are never taken. A record is constructed only when its stave first
// reaches it (CLocStave keeps count).
class CLocStemArray {
 public:
  static constexpr int kStemsPerBlock = 16;
  CLocStemArray() = default;
  ~CLocStemArray();  // gives the blocks back (their records were destroyed by the stave)
  CLocStemArray(const CLocStemArray&) = delete;
  CLocStemArray& operator=(const CLocStemArray&) = delete;
  CLocStem& operator[](int i) {
    const auto k = static_cast<unsigned>(i);
    return *std::launder(blocks_[k / kStemsPerBlock] + k % kStemsPerBlock);
  }
  const CLocStem& operator[](int i) const {
    const auto k = static_cast<unsigned>(i);
    return *std::launder(static_cast<const CLocStem*>(blocks_[k / kStemsPerBlock] + k % kStemsPerBlock));
  }
  // The room of record i (0 .. kMaxStemsPerStave - 1), its block taken when the array has
  // none yet; throws std::bad_alloc when no memory is left.
  CLocStem* Slot(int i);

 private:
  CLocStem* blocks_[kMaxStemsPerStave / kStemsPerBlock] = {};
};

// Stem blocks cut so far (taken by staves or free).
std::size_t StemBlocksCut();

// The stave localiser of one stave of a page. Too large for the stack: always on the heap.
class CLocStave {
 public:
  CLocStave(CLocPage* owner, int index);
  ~CLocStave();
  CLocStave(const CLocStave&) = delete;
  CLocStave& operator=(const CLocStave&) = delete;

  // Starts the record afresh for stave `index` of `owner`, leaving it as the constructor
  // does. Only the stem records a page used are reset (those below the highest stem count
  // reached and any handed out by GetStem); the others still hold their fresh state, so
  // reusing a record page after page costs what the page used, not the whole record.
  //
  // Stem records 0 .. stemCount - 1 are always there to be read as stems[i]; any other one
  // only through GetStem, which makes it when no page reached it yet.
  void Restart(CLocPage* owner, int index);

  void ClearStems();
  // Stem record i of 0..255 whatever the stem count; CLocExc_BadNumStem otherwise.
  CLocStem* GetStem(int i);
  int StemCount() const { return stemCount; }
  void RemoveStem(int i);
  // Removes every stem whose entry of `drop` (one per stem, stemCount entries) is non-zero,
  // in one pass: the others keep their order, and each record ends as RemoveStem called on
  // the marked stems one after the other from the first leaves it (the freed records are
  // cleared, each holding what a clear keeps of the stem that was last in the list then).
  // Returns the number removed.
  int RemoveStems(const uint8_t* drop);
  // Ends a walk over all stems that moved each stem it keeps down to the next of records
  // 0 .. kept - 1 as it went, before examining it there (where removing the others one at a
  // time would have had it). The records from `kept` on are cleared as that removal leaves
  // them, and the count becomes `kept`. lastExamined: the last stem was removed after it was
  // moved to record `kept` and examined there; otherwise its own record still holds it as
  // it was before the walk.
  void CloseRemovals(int kept, bool lastExamined);
  void InsertStem(int i, const CLocStem& stem);
  // A new stem placed by decreasing left edge (older first on equal edges); its index.
  int AddStem(const CRect& rect);
  void AddStemCopy(CLocStem& stem);
  // Segment list: word 0 the count, then left, top, right, bottom per segment.
  void AddStemsFromSegments(const int16_t* segments);
  void AddSegmentRects(const int16_t* segments);
  // Whether a segment lies in a fermata mark of any stored stem.
  bool IsSegmentMarked(int x0, int y0, int x1, int y1) const;

  // Whether the run of column x through row y is black and from half a line spacing to ten
  // line spacings long (counted as end - start + 1). The page's run lengths are passed in
  // until the page localiser hands them to its staves.
  bool IsVerticalRunAt(const CRecogRunLengths& runLengths, int x, int y) const;
  // Stave lines at the rectangle's middle column; true when it lies between the first line
  // - margin and the last line + margin.
  bool IsBoxInStave(const CRect& r, int margin) const;
  // First and last line y at column x.
  void GetStaveTopBottom(int x, int& top, int& bottom) const;
  bool MeetsStaveBand(const CRecogBox& box) const;
  int GetGapToStave(const CRecogBox& box) const;

  CLocStemArray stems;
  int stemCount = 0;
  CRecogBox segmentRects[kMaxSegmentRects];
  int segmentRectCount = 0;
  std::vector<CRecogBox> headBoxes;
  std::vector<CLocStem> extraStems;
  std::vector<CLocStem*> stemIndex;
  CLocStaveParams params;
  CLocPage* page = nullptr;
  int staveIndex = 0;

 private:
  CRecogBox StaveBand(const CRecogBox& box) const;
  static void StartStem(CLocStem& stem, CLocPage* owner);
  void StartRest(CLocPage* owner, int index);
  // Makes stem records up to count - 1 (those not made yet start fresh) and notes them as
  // used by this page.
  void UseStems(int count);

  // Stem records 0 .. stemsMade_ - 1 are constructed; 0 .. stemsUsed_ - 1 may have been
  // written since the record was last started.
  int stemsMade_ = 0;
  int stemsUsed_ = 0;
};

}  // namespace cant::recog
