#pragma once
// The page localiser: what the symbol stage of one page finds before it becomes score
// objects. Up to 64 stave localisers (created on first use), one manager per symbol kind,
// the dynamics and pedal glyph kinds, the page mask with the unmasked copy of the page, and
// the beam seeds of every stave. One lives in each recognition thread's page context and is
// reused page after page; ClearPage empties it.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/BarlineTable.h"
#include "recog/driver/RecogGeometry.h"
#include "recog/locpage/LocManagers.h"
#include "recog/locpage/LocMask.h"
#include "recog/locpage/LocTabulature.h"
#include "recog/stave/LocStaveSet.h"

class CImage;
struct CTextLine;

namespace cant::recog {

class CLocArches;
class CLocOctaveLines;
class CLocStave;
class CLocStem;
class CLocStaveParams;
class ILocStavePasses;
class CRecogRunLengths;
class CRecogScoreBuilder;
class CRecogPageContext;
struct RecogStaveRecord;
struct RecogStaveTable;

// The steps of the page commit, in the order they run.
enum class LocCommitStep {
  Barlines, KeySignatures, TimeSignatures, Clefs, Beams, Notes, Rests, Arpeggios,
  PedalDown, PedalRelease, DynamicPP, DynamicP, DynamicMP, DynamicFP, DynamicMF, DynamicF, DynamicFF,
  DynamicSF, DynamicSFZ, Arches, Jumps, MultiMeasureRests, GraceNotes, MeasureRepeats, PedalLines, OctaveLines, Trills,
  Tablature, Fingerings,
};
constexpr int kLocCommitSteps = 29;
const std::array<LocCommitStep, kLocCommitSteps>& LocCommitOrder();

// The arcs pass and the blob pass's arpeggios of the page (LocArches.h), which the symbol
// stage hands the page localiser: committed in their places of the commit order; without
// them (a page localiser of its own in tools and tests) those steps commit nothing. The
// stave and stem work goes through ILocStavePasses (StavePasses.h).
class CPageArcLocalisers;

class CLocPage {
 public:
  CLocPage(CRecogRunLengths* runs, const RecogStaveTable* staves, int pageWidth, int pageHeight,
           CPageArcLocalisers* localisers = nullptr);
  ~CLocPage();
  CLocPage(const CLocPage&) = delete;
  CLocPage& operator=(const CLocPage&) = delete;

  void SetPageSize(int width, int height);
  // The page's stave table (the page context allocates it per page).
  void SetStaveTable(const RecogStaveTable* staves) { staves_ = staves; }
  void SetLocalisers(CPageArcLocalisers* localisers) { localisers_ = localisers; }
  // The stave localiser's own passes that the drivers below run; null runs nothing.
  void SetStavePasses(ILocStavePasses* passes) { passes_ = passes; }
  ILocStavePasses* StavePasses() const { return passes_; }
  void SetRecognitionOption(int setting513) { option513_ = setting513; }
  int GetRecognitionOption() const { return option513_ - 1; }

  // Staves.
  CLocStave* GetStave(int i);
  CLocStave* GetExistingStave(int i) const;
  int CountStaves() const;
  const CLocStaveSet& StaveSet() const { return staveSet_; }
  CLocStem* GetStem(int stave, int stem);
  void RemoveStem(int stave, int stem);
  // Inserts a copy after `stem`; 0 when the stave is full or the index is wrong.
  int InsertStem(int stave, int stem, const CLocStem& record);
  // The nearest stave to a rectangle's middle row; null without staves.
  CLocStave* FindStaveNearestBox(const CRect& rect, int* index);
  // The row separating stave i from stave i + 1 at column x.
  int GetBoundaryBetweenStaves(int i, int x) const;
  std::array<int, 2>* GetBeamSeed(int i);

  // Page geometry.
  int GetPageWidth() const { return pageWidth_; }
  CRecogRunLengths* RunLengths() const { return runs_; }
  int GetPageHeight() const { return pageHeight_; }
  bool IsBoxInPage(const CRecogBox& box) const;
  void ClipBoxToPage(CRecogBox& box) const;
  void ClipRectToPage(CRect& r) const;

  // ---- stave pass drivers ----
  // Per stave, inside the symbol stage's walk over the systems and staves.
  static int WidenedNoteheadSize(int lineThickness);
  // Segment scanning of both blocks: the narrow one (size -1), then the tolerant one.
  void FindNoteheads(const RecogStaveRecord& stave, int staveIndex);
  // Median black count of line windows along the stave; 0 when no window fits the page.
  int MeasureLineThickness(const RecogStaveRecord& stave) const;
  // The same, counted in `page` (the bits the run tables were made from) when it is given.
  int MeasureLineThickness(const RecogStaveRecord& stave, const LocPageImage* page) const;
  // Binds stave localiser `index` to its detected stave and the page size.
  void SetupStaveGeometry(int index, const RecogStaveRecord& stave, int solidWidth, int hollowWidth, int lineInk);
  // The stave's stem pass; a CLocExc ends it.
  void RunStaveSymbols(int index);
  // The stem passes of staves first .. count - 1 (each bound to its detected stave). All of
  // a page's staves (first 0) may run side by side on the job's lent threads
  // (ILocStavePasses::RunStemPasses), each stave's records written by its own pass only;
  // otherwise stave by stave. A CLocExc ends only its stave's pass; anything else escapes
  // (the lowest stave's).
  void RunStaveSymbols(int first, int count);

  // Page-wide walks. "Counted" walks take every stave below CountStaves (creating none
  // beyond); "pointer" walks go while the next stave exists. Those marked "ends" stop at the
  // first CLocExc; the others let it reach the symbol stage.
  void MeasureStemWidths();   // counted
  void RunStavePassB();       // pointer, ends
  void RunStavePassC();       // pointer, ends
  void RunStavePassD();       // counted
  void RunStavePassE();       // counted
  void RunStavePassF();       // pointer, ends

  // Stem walks (pointer walks; a CLocExc skips the stem).
  void WriteStemsToMask(int pass);
  int RematchNoteheads();
  void ResolveOverlappingStems();
  void RemoveNotelessStems();
  void SplitStems();
  void RemoveRejectedStems();
  // Stems between staves. A stem of stave i that reaches towards the stave above or below
  // in its system is copied there (both records marked by their copy mark);
  // ResolveSharedStems later keeps one of each pair. Added staves are passed over or tried
  // only within their extent; the side-by-side systems' flags of the stave records bound the
  // search. A stave of 255 stems or more takes no copy; no stem goes to another system.
  void ShareStemsWithNeighbours();
  void RemoveStemsLeftOfLimits(const int* limits, int count);
  void CheckStemWidths();
  void RunStemChain();
  // Which stave loses its copy of a shared stem (upper stave and stem, lower stave and
  // stem): -1 when the two are no copies of one stem. CLocExc_BadNumStave for an absent stave.
  int ChooseStaveForSharedStem(int upper, int upperStem, int lower, int lowerStem);
  // For each pair of neighbouring staves, each shared stem stays on one of them.
  void ResolveSharedStems();
  // The stems' flags lie on one side on most pages: when both sides occur, the minority's
  // go (the side-0 ones on a tie).
  void KeepMajorityMarkSide();
  // The stem chain's merge step: for every stave, each stem against the following stems
  // (further left) until one ends more than the stave height left of it; a stem with
  // pending tenuto marks takes a neighbour's claim rectangle (both ways); stems whose extent
  // boxes intersect and that both hold heads are resolved by the passes, which may remove
  // one of them (ILocStavePasses::ResolveStemOverlap). A CLocExc ends the work on the
  // current stem.
  void ResolveStemOverlaps();
  // Copies of one stem still held by two neighbouring staves: the one whose notes lie
  // nearer its own stave stays (each copy first takes the other's ledger claim for its
  // tenuto marks); the other goes. A CLocExc ends the work on a stave.
  void ResolveStemsBetweenStaves();
  // Stems whose heads all stand beyond the neighbouring stave (above its top line for the
  // stave above, below its bottom line for the stave below) were found by a stave they do
  // not belong to, reaching across the other stave (a stave of the next system sees the
  // long stems of a beam below the system above): they go.
  void RemoveStemsBeyondNeighbours();
  // Every stem of every stave, as a copy, asked for a grace note beside it; after each one
  // found, the notes lying on the grace notes found so far go (RemoveNotesInBox). A CLocExc
  // ends the walk for the page.
  void ApplyGraceNotes();
  // Grace notes read on the ink of a note's accidental (the natural before a note reads as a
  // small note with its stem), known once the accidentals are, or of a key signature, go.
  void RemoveGraceNotesOnAccidentals();
  // Releases the notes of stave `stave` whose heads cover at least half of the smaller of
  // the head and the box; stems left without notes go. `removedUpToWatch` (may be null)
  // counts the stems removed at index `watch` or before.
  void RemoveNotesInBox(const CRect& box, int stave, int watch = -1, int* removedUpToWatch = nullptr);
  // A staccato dot still pending at a stem (rectangle 10 above, 11 below) that meets the
  // accidental of a note of a stem on the same stave or a neighbouring one: when that
  // accidental lies nearer its own head than the dot lies to the stem's nearest head, the dot
  // was the accidental's ink and the stem drops both dots; otherwise the other stem gives the
  // dot's box up.
  void CheckNoteheadsAgainstFlags();

  // Whether a box (x, y, width, height) strictly overlaps the head rectangle (or, for the
  // marks, the accidental rectangle) of some note of some stem of some stave.
  bool BoxMeetsNoteheads(int x, int y, int width, int height);
  bool BoxMeetsNoteheadMarks(int x, int y, int width, int height);

  // Tells the stave passes that the page's symbol stage begins.
  void BeginStavePasses(CRecogPageContext& context);

  // Mask step: builds the mask, keeps the unmasked page, erases what the managers explain,
  // draws the staff lines back and rebuilds the run tables.
  void BuildMask(LocPageImage* image, const RecogStaveTable& staves);
  // Exchanges the saved page with the image's bits.
  void SwapSavedImage();
  // Whether the image holds the masked page while the unmasked one is kept aside.
  bool IsImageMasked() const { return imageMasked_; }
  bool HasSavedImage() const { return !savedImage_.empty(); }
  // The page kept aside: the unmasked page while the image is masked (IsImageMasked).
  std::span<const uint8_t> SavedImage() const { return savedImage_; }
  // While one lives, a masked page's image and run tables are those of the page before the
  // mask; the masked page's come back after (its tables encoded first if asked for, so that
  // they are kept for its return).
  class Unmasked {
   public:
    Unmasked(CLocPage& page, const CRecogRunLengths& runs);
    ~Unmasked();
    Unmasked(const Unmasked&) = delete;
    Unmasked& operator=(const Unmasked&) = delete;

   private:
    CLocPage& page_;
    bool swapped_;
    bool parked_ = false;
  };

  void CommitAll(CRecogScoreBuilder& builder, int cursor);
  void CommitGuitarChords(CRecogScoreBuilder& builder, int cursor);

  // Chord diagrams. A frame item (the box grown by 3 pixels at its right and bottom) unless
  // an item already there has every stored edge within 4 pixels of the grown box's.
  void AddGuitarFrame(int key, const CRect& box);
  // The text standing just above a diagram already found names its chord: true when a
  // diagram takes the text's place (its record then holds the name when the text reads as
  // a chord name), false when none does.
  bool AttachChordName(const CRect& box, const std::string& text);
  bool IsBoxOnGuitarItem(const CRect& box) const;

  // ---- look-ups over the items found so far (PageLookups.cpp) ----
  // A box meets an item when the two overlap with their edges counted inclusive. The forms
  // taking the box by reference replace it by the item's box that answered.
  // The pedal marks, then the dynamics pppp .. sfz (fp items are not consulted).
  bool IsBoxInSymbols(CRect& box) const;
  bool IsBoxInSymbols(const CRect& box, CRect& area) const;
  // A word of at most as many letters as the symbol it lies on is that symbol's text (a Ped
  // mark takes up to three); each symbol found replaces the box, also when the length fails.
  bool IsTextOnSymbol(CRect& box, const std::string& text) const;
  bool IsBoxOnClef(CRect& box) const;
  bool IsBoxOnTimeSignature(CRect& box) const;
  bool IsBoxOnLongPedal(const CRect& box) const;
  // The first beam group line at least `minWidth` wide (any below 1) meeting the box.
  bool IsOnBeamLine(CRect& box, int minWidth) const;
  // The box lies in a line of the page's text: it covers 0.4 of the line or the line 0.4 of
  // it. Lines lying in a stave's band (0.6 of their height) are passed over.
  bool IsBoxInTextLine(const CRect& box);
  // The words of the page's text pass, read by IsBoxInTextLine; null for none.
  void SetTextLines(const std::vector<CTextLine>* lines) { textLines_ = lines; }
  // A rest of kind 5 (an eighth rest) meets the box.
  bool IsBoxOnRestOfKind5(CRect& box) const;
  // The box lies in a fermata some stem or rest already holds: a mark of a stem of a created
  // stave, or the zone around a rest's fermata.
  bool IsBoxOnStemOrRest(const CRect& box);
  // The box meets the band of a beam group at least `minLength` long (any below 1).
  bool IsOnBeamBand(const CRect& box, int minLength) const { return beams.IsOnBeamBand(box, minLength); }

  // Digits read beside the notes by the blob pass (fingerings or tuplet numbers): the box
  // (x, y, width, height) and the digit. Emptied with the page.
  struct FingeringCandidate {
    CRecogBox box;
    int digit = 0;
  };
  std::vector<FingeringCandidate> fingeringCandidates;
  // Every candidate that is no tuplet's number (or only a beam group's) becomes a fingering
  // of its nearest stave. `arches` may be null (no tuplets on the page).
  void AddFingerings(const CLocArches* arches);
  // A beam group two or more fingerings lie at has no tuplet: its number was a fingering.
  // Then the fingerings still read as a tuplet's number go, and the rest pass the
  // fingering filter.
  void ResolveFingeringTuplets(CLocArches* arches);
  // Marks still pending at a stem that another item explains (a guitar frame, a beam group,
  // an eighth rest, a pedal or dynamics mark) go, and a mark two stems of a stave both claim
  // stays with the nearer stem (the later one keeps it on equal distances).
  // Eighth and sixteenth rests just right of a stem's heads are no flag, mark or head of it:
  // the stem gives up the rest's box.
  void MatchRestsToStems();
  // Key signatures whose every sign is an accidental or a head of the stem standing there go.
  void RemoveKeySignaturesOnStems();
  void ResolvePendingRects();
  void SettleSharedPendingRect(int stave, int stem, uint32_t bit, int rect);
  // A mark below a stem that a stem of the next stave claims above it, at least as near to
  // its own stem, goes from the upper stem.
  void ResolvePendingRectsNextStave();
  bool ClaimRectOnNextStave(const CRect& box, uint32_t bit, int rect, int stave, const CLocStem& claiming);

  // Dynamics marks read inside a longer word of the page's text go: each word takes the
  // first item meeting it of every dynamics kind with fewer letters than it (fp stays).
  void RemoveDynamicsInWords();
  // Every dynamics mark that meets the box goes (a digit read as a p).
  void RemoveDynamicsMeeting(const CRect& box);
  // The box meets an octave line found on this page.
  bool MeetsListedRect(const CRect& box) const;

  // A small stave beside the detected ones (an ossia) in `region` (changed in place): five
  // heavy rows, each gap within a fifth of the one before, over a region at least five
  // spacings of `reference` wide. The new record is inserted at `insertIndex` (insert) or
  // appended, marked as added, and `outXEnd` gets its right end. Nothing is added to a full
  // table.
  void DetectAddedStave(ShortRect& region, int16_t* projection, const RecogStaveRecord& reference, int& outXEnd,
                        RecogStaveTable& table, bool insert, int insertIndex);
  // The stave refinement: an ossia over one or more bars of a stave, in the room above it
  // (below the stave above, at most ten spacings high), becomes an added record right before
  // the stave; the barline items and the barline tables (may be null) of the staves from
  // there on move one stave down with them. One ossia a stave. The number added.
  int FindAddedStaves(RecogStaveTable& table, RecogBarlineTable* bars, RecogBarlineTable* gaps);

  // Segno and coda signs. The classifier answers 'S', 'C', or '0' for none, for a block's
  // ink (1); the jump-sign classifier unless another is set (none: no sign is found).
  using JumpGlyphClassify = std::function<char(const CImage&)>;
  void SetJumpClassifier(JumpGlyphClassify classify) { jumpClassifier_ = std::move(classify); }
  // Blocks of ink in a window around a candidate region of stave `staveIndex` (from 4
  // spacings left of its left edge, or right of `runningX`, to 4 spacings right of it);
  // `runningX` moves on.
  void FindJumpSigns(const RecogStaveRecord& stave, const CRect& region, int& runningX, int staveIndex);
  // A block (edges inclusive) at least 1.5 spacings high, grown over its ink, classified;
  // a coda needs its vertical stroke. A larger jump item in its place keeps it out, smaller
  // ones give way. True when it was added.
  bool TestJumpSign(const CRect& block, const RecogStaveRecord& stave, int& runningX, int staveIndex);

  // Octave lines above and below the staves (run before the mask step, committed with the
  // page, emptied with it).
  CLocOctaveLines& OctaveLines() { return *octaveLines_; }
  void RunOctaveLines(const RecogStaveTable& staves, const std::function<bool()>& cancelled = {});
  // Test hook: told of every commit step as it starts.
  void SetCommitTrace(std::function<void(LocCommitStep)> trace) { trace_ = std::move(trace); }

  // End of page: the unmasked page back in the image when it was kept aside; managers,
  // symbols, staves, mask and saved page released; seeds (1, 1).
  void ClearPage();

  // Boxes other symbols claim, in records of up to kMaxClaimedBoxes; the arch pass keeps
  // its curves clear of them. Emptied with the page.
  static constexpr int kMaxClaimedBoxes = 100;
  struct ClaimedBoxRecord {
    std::array<CRecogBox, kMaxClaimedBoxes> boxes{};
    int count = 0;
  };
  std::vector<ClaimedBoxRecord> claimedBoxes;

  CLocMask& Mask() { return mask_; }
  const RecogStaveTable* Staves() const { return staves_; }
  bool thinStems = false;

  // Managers, in the order they are made.
  CLocMgrTrash trash{this};
  CLocMgrGuitar guitar{this};
  CLocMgrGuitarChord guitarChords{this};
  CLocMgrText text{this};
  CLocMgrBeam beams{this};
  CLocMgrClef clefs{this};
  CLocMgrKeySign keySignatures{this};
  CLocMgrTimeSign timeSignatures{this};
  CLocMgrRest rests{this};
  CLocMgrBarline barlines{this};
  CLocMgrJumps jumps{this};
  CLocMgrMultiMeasureRests multiMeasureRests{this};
  CLocMgrGraceNotes graceNotes{this};
  CLocMgrOssia ossias{this};
  CLocMgrMeasureRepeat measureRepeats{this};
  CLocMgrTrill trills{this};
  CLocMgrFingering fingerings{this};
  CLocMgrLongPedal longPedals{this};

  // Fret numbers of the tablature staves (run by the symbol stage when asked for).
  CLocTabulature tablature{nullptr, this};

  // Letter-glyph kinds, in member order.
  CPedalSymbol pedalPed{this, 16532};
  CPedalSymbol pedalStar{this, 16533};
  CDynamicSymbol dynamicPPPP{this, 0};
  CDynamicSymbol dynamicPPP{this, 0};
  CDynamicSymbol dynamicPP{this, 16509};
  CDynamicSymbol dynamicP{this, 16510};
  CDynamicSymbol dynamicMP{this, 16511};
  CDynamicSymbol dynamicFP{this, 16558};
  CDynamicSymbol dynamicMF{this, 16512};
  CDynamicSymbol dynamicF{this, 16513};
  CDynamicSymbol dynamicFF{this, 16514};
  CDynamicSymbol dynamicFFF{this, 0};
  CDynamicSymbol dynamicFFFF{this, 0};
  CDynamicSymbol dynamicSF{this, 16516};
  CDynamicSymbol dynamicSFZ{this, 16517};

 private:
  void ResetStaves();
  const RecogStaveRecord* StaveRecordOf(int k) const;
  bool IsAddedStave(int k) const;
  bool HasStaveFlag(int k, int bit) const;
  // Copies stem `stem` of stave `from` into stave `to` when it reaches towards it; true when
  // the copy was made.
  bool ShareStemWith(int from, int stem, int to, bool upward);
  // The stave above stave i that shares its stems (over added staves and the staves of a
  // side-by-side group), -1 for none.
  int StaveAboveForSharing(int i) const;
  bool SharedStemStaysBelow(const CLocStem& p, const CLocStem& q, const CLocStaveParams& upper,
                            const CLocStaveParams& lower) const;
  void CommitNotes(CRecogScoreBuilder& builder, int cursor);
  void CommitStep(LocCommitStep step, CRecogScoreBuilder& builder, int cursor);

  CRecogRunLengths* runs_;
  const RecogStaveTable* staves_;
  int pageWidth_ = 0;
  int pageHeight_ = 0;
  CPageArcLocalisers* localisers_;
  ILocStavePasses* passes_ = nullptr;
  uint16_t pageSizeWords_[2] = {0, 0};
  int option513_ = 0;
  CLocStaveSet staveSet_;
  std::unique_ptr<CLocOctaveLines> octaveLines_;
  std::array<std::array<int, 2>, kMaxLocStaves> beamSeeds_{};
  CLocMask mask_;
  std::vector<uint8_t> saved_;
  // The unmasked page: saved_, or the stave passes' copy of the page when it holds the same
  // bits (no second page-sized copy for a thread to fault in).
  std::span<uint8_t> savedImage_;
  bool imageMasked_ = false;
  std::function<void(LocCommitStep)> trace_;
  const std::vector<CTextLine>* textLines_ = nullptr;
  JumpGlyphClassify jumpClassifier_;
};

}  // namespace cant::recog
