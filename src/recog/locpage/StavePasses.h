#pragma once
// The stave localiser's own work on one stave and on its stems, as the page localiser's
// drivers run it (CLocPage::RunStaveSymbols, MeasureStemWidths, RunStavePassB..F, the stem
// drivers of the mask step and of the stem chain, CommitNotes). The drivers decide which
// staves and stems are walked, in which order, and how far a CLocExc reaches; the operations
// below do the work and may throw any exception of the CLocExc family.
//
// Seam: filled by the stem and notehead passes (src/recog/stem); a page localiser without
// them runs every driver as a walk that does nothing. Every member has a default that
// changes nothing, so an implementation overrides only what it has.
//
// The drivers' names against the stave localiser's operations (one implementation each):
//
//   driver / operation              stave localiser operation
//   ------------------------------  ---------------------------------------------------------
//   FindNoteheads, block 0 / 1      ScanStave: narrow scanner (maximum width -1) / tolerant
//                                   scanner (maximum width max(c, 6) + 2, c from the line
//                                   thickness), both then drop contained segments
//   RunStaveSymbols (RunSymbols)    RunStemPass: the stem pass of one stave (the stem pass
//                                   scans the stave's segments itself, so an implementation
//                                   running it leaves ScanStave empty)
//   MeasureStemWidths               ComputeMedianStemWidth
//   RunStavePassB                   EvaluateStems (flag 1)
//   RunStavePassC                   PassC: no counterpart; does nothing unless filled
//   RunStavePassD                   RemoveBoxesOnBeams (prunes the head boxes)
//   RunStavePassE                   FindHeadBoxesOnPositions (with the stave index)
//   RunStavePassF                   PassF: no counterpart; does nothing unless filled
//   WriteStemsToMask (WriteToMask)  AddToMask (pass 0 / 1)
//   RematchNoteheads (MatchNoteheads)  BuildNoteOrder, then FindAccidentals pass 1
//   ResolveOverlappingStems         ResolveStemOverlap: ResolveSymbolOverlap,
//     (MergeTest1..3, ResolveOverlap)  ResolveFlagOverlap, ResolveSharedNotes in turn, else
//                                   DropDuplicateAccidentals
//   ResolveStemOverlaps (the stem   ResolveStemOverlap on every pair of stems with heads
//     chain's merge step)           whose extent boxes meet
//   SplitStems (NeedsSplit/SplitInto)  IsSharedStem / SplitStem
//   RemoveRejectedStems (IsRejected)   FinishStem answering 1
//   CommitNotes (Emit)              Commit
//   TakeFlagRect                    CLocStem::TakeTenutoRect
//   pending rectangles / second part   marks / claim
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "recog/driver/RecogGeometry.h"
#include "recog/stave/LocRecords.h"

namespace duzirir {
class Duzirir;
}

namespace cant::recog {

class CLocMask;
class CLocMgrGraceNotes;
class CLocPage;
class CRecogPageContext;
class CRecogScoreBuilder;
struct RecogStaveRecord;

class ILocStavePasses;
class IBlobNets;
class IBlobRecognizers;

// What the stave-start passes found at the left end of one stave: the clef (code 0 for
// none) with its box, or the stave's first column (left = right, top and bottom its outer
// lines) without one; then the key signature after it: the key result (0 none, else the
// count of signs plus 0x100 for sharps or 0x200 for flats) and the boxes of its signs left
// to right, the box after the last sign being a column (left = right) where the key ends.
struct LocStaveStart {
  int clef = 0;
  CRect clefBox;
  int key = 0;
  std::array<ShortRect, 8> keyBoxes{};
};

// Threads of a recognition job that have no page left to take, lent to the pages still
// running. A page hands over a batch of independent tasks (one per stave); each task runs
// once, on the calling thread or on a lent thread, and is given the ILocStavePasses of the
// thread running it (the caller's `own` for those it runs itself), so that whatever a task
// keeps per thread (buffers, the engine) belongs to the thread that runs it.
class ILocStaveHelpers {
 public:
  virtual ~ILocStaveHelpers() = default;
  // Runs task(i, passes) for every i in [0, count) and returns when all have ended. The
  // calling thread takes the tasks in order as long as any is left. A task should catch what
  // it throws; if one does throw, the exception of the lowest such task index is thrown here
  // once every task has ended.
  virtual void RunTasks(int count, ILocStavePasses& own, const std::function<void(int, ILocStavePasses&)>& task) = 0;
};

class ILocStavePasses {
 public:
  virtual ~ILocStavePasses() = default;

  // Makes ahead what the passes would otherwise make on their first page (their engine, its
  // nets), on the thread that will run them, before any page; changes no result. Nothing by
  // default.
  virtual void Prepare() {}

  // The job's lent threads (null: none; the default). Set once, before the first page.
  virtual void SetStaveHelpers(ILocStaveHelpers* helpers) {}
  // The stem passes of staves 0 .. count - 1 (`staves[i]` is stave i, bound to its detected
  // stave), run as tasks on the lent threads; each stave's records are written by the task
  // of that stave only. false when the passes do not run staves that way (no helpers): the
  // driver then calls RunStemPass stave by stave. A CLocExc ends only its stave's pass;
  // anything else escapes as RunStemPass would let it (the lowest stave's).
  virtual bool RunStemPasses(CLocPage& page, CLocStave* const* staves, int count) { return false; }

  // The page's symbol stage begins: the page context holds the page's bitmap, run tables
  // and stave table, the page localiser its managers.
  virtual void BeginPage(CRecogPageContext& context, CLocPage& page) {}
  // The clef at the left end of a stave: its code (0 for none) and its box. The symbol stage
  // asks before the stem passes, so that a clef item claims the strokes inside its box.
  virtual int FindStartClef(const RecogStaveRecord& stave, int staveIndex, CRect& box) { return 0; }

  // ---- signs of the staves (the symbol stage fixes their order) ----
  // The key signature after the clef of one stave, before the stem passes: fills `start`'s
  // key and key boxes from its clef. Nothing by default.
  virtual void FindStartKeySignature(const RecogStaveRecord& stave, int staveIndex, LocStaveStart& start) {}
  // The time signature of every system at its staves' starts, by a vote among the staves,
  // into the page's time-signature manager. `starts[i]` is page stave i.
  virtual void VoteStartTimeSignatures(CLocPage& page, std::span<const LocStaveStart> starts) {}
  // Inside the bars of every stave, left to right: clef changes (clef items of the page,
  // the stems they cover removed), then the key and time read again after each barline
  // (key items and time items of the page), each with the clef and key then in force.
  virtual void ScanBars(CLocPage& page, std::span<const LocStaveStart> starts) {}
  // Time signatures anywhere along the staves (the localiser with the time-signature nets);
  // the stems under any time-signature item then go.
  virtual void LocaliseTimeSignatures(CLocPage& page) {}

  // ---- one stave ----
  // Segment scanning of one stave: block 0 the narrow scanner with maximum width -1, block 1
  // the tolerant scanner with `maxWidth` (CLocPage::WidenedNoteheadSize).
  virtual void ScanStave(CLocPage& page, int block, const RecogStaveRecord& stave, int staveIndex, int maxWidth) {}
  // The stem pass of one stave (both parameter blocks prepared by the driver).
  virtual void RunStemPass(CLocPage& page, CLocStave& stave, int staveIndex) {}
  // The page's key signatures into its key-signature manager, once the stem passes have found
  // the staves' vertical segments. Nothing by default.
  virtual void RecognizeKeySignatures(CLocPage& page) {}
  virtual void ComputeMedianStemWidth(CLocStave& stave) {}
  virtual void EvaluateStems(CLocStave& stave, int flag) {}
  virtual void PassC(CLocStave& stave) {}
  virtual void RemoveBoxesOnBeams(CLocStave& stave) {}
  virtual void FindHeadBoxesOnPositions(CLocStave& stave, int staveIndex) {}
  virtual void PassF(CLocStave& stave) {}

  // ---- one stem of a stave ----
  virtual void AddToMask(CLocStem& stem, CLocMask& mask, int pass, const CLocStaveParams& params) {}
  // The boxes the mask erases for the stem itself and for each of its heads, stem first; by
  // default the stem's rectangle and the heads' rectangles.
  virtual void GetMaskBoxes(const CLocStem& stem, const CLocStaveParams& params, std::vector<CRect>& boxes) {
    boxes.assign(1, stem.stemRect);
    for (int i = 0; i < stem.noteCount && i < kMaxNotesPerStem; ++i) boxes.push_back(stem.notes[i].headRect);
  }
  // Matches the noteheads of one of the stave's stems again after the mask step; the number
  // of matched notes.
  virtual int FindAccidentals(CLocStave& stave, CLocStem& stem, int pass) { return 0; }
  // Two stems of one stave whose bounding rectangles intersect (`other` follows `stem`). When
  // one of them is to go, it is removed from the stave and its index returned (the driver
  // tells the page's managers); -1 when both stay.
  virtual int ResolveStemOverlap(CLocStave& stave, int stem, int other) { return -1; }
  // The first of the stem merge tests for two stems of neighbouring staves: true when one of
  // them is to go (stemGoes: `stem`, else `other`). The test may trim either stem.
  virtual bool MergeTestAcrossStaves(CLocStem& stem, CLocStem& other, bool& stemGoes, const CLocStaveParams& params) {
    return false;
  }
  virtual bool IsSharedStem(CLocStem& stem, const CLocStaveParams& params) { return false; }
  // Moves the split-off part of `stem` into `into` (a fresh record of this page).
  virtual void SplitStem(CLocStem& stem, CLocStem& into, const CLocStaveParams& params) {}
  // 1 when the stem is to be removed.
  virtual int FinishStem(CLocStem& stem, const CLocStaveParams& params) { return 0; }
  // Whether the stem is marked as not to be emitted (committed with its beam, or rejected).
  virtual bool IsNotEmitted(const CLocStem& stem) { return stem.committed != 0; }
  virtual void Commit(CLocStem& stem, CRecogScoreBuilder& builder, int cursor, const CLocStaveParams& params) {}
  // A grace note just left of the stem (a copy of a stem of stave `staveIndex`) handed to
  // `graces`; 1 when one was.
  virtual int FindGraceNote(CLocStem& stem, int staveIndex, CLocMgrGraceNotes& graces, const CLocStaveParams& params) {
    return 0;
  }
  // A group of stemless heads (a whole note or a chord of them) about to join `stave`: its
  // accidentals, marks and augmentation dots, its bounds grown over them.
  virtual void FinishStemlessGroup(CLocStave& stave, CLocStem& group) {}
  // The stacks of ledger lines above (or below) stave `staveIndex` between columns a and b,
  // appended: each stack its lines outward from the stave, as boxes (x, mean row, width, 1).
  virtual void FindLedgerStacks(CLocStave& stave, int staveIndex, int a, int b, bool above,
                                std::vector<std::vector<CRecogBox>>& stacks) {}
  // The augmentation dots behind the page's rests, into their rest items. None by default.
  virtual void FindRestDots(CLocPage& page) {}
  // The rests found after the stems take back the ink that a stem's notes had taken for
  // augmentation dots (the hooks of a rest just right of a head), and the ink of a rest is no
  // dot of the rest before it. Nothing by default.
  virtual void RemoveNoteDotsUnderRests(CLocPage& page) {}

  // ---- stems of beam groups (the beam manager) ----
  // Fits the stem's end `end` to a group's beam line: its top y at the stem, its columns
  // left .. right, thickness t and slope. False when the stem refuses (nothing by default).
  virtual bool AttachBeam(CLocStem& stem, const CLocStaveParams& params, int y, int left, int right, int t,
                          double slope, int end) {
    return false;
  }
  // Counts the beam lines at the stem's end on both sides, once it holds its group's line.
  virtual void CountBeamLines(CLocStem& stem, int end, const CLocStaveParams& params) {}
  // Finds the noteheads along the stem's rectangle again, as the stem pass would for a stem
  // of that length (the stave's running head widths are left alone). Nothing by default.
  virtual void MeasureNotes(CLocStave& stave, CLocStem& stem) {}
  // A stem of a beam group into the score on the cursor's stave, joined to the builder's beam
  // `beam`: its notes take `staveOffset` unless it is 0, its beam lines at `end` give its value.
  virtual void CommitBeamed(CLocStem& stem, CRecogScoreBuilder& builder, int cursor, const CLocStaveParams& params,
                            int staveOffset, int end, int beam) {}
  // The short-tie net's label for a square of the page; -1 without the net.
  virtual int ClassifyShortTie(const CRect& square) { return -1; }

  // A copy of the page's bits as they were when the page began, kept by the passes for the
  // page's length; empty when they keep none. The page localiser may keep it as its unmasked
  // page instead of a copy of its own (and so leaves the masked page in it at the page's end).
  virtual std::span<uint8_t> PageCopy() { return {}; }

  // The page's recognition engine for its text recognisers: the character net loaded, the
  // engine reading this page as it was when the page began; null when the page has no engine
  // (the text is then read by the character tree alone).
  virtual duzirir::Duzirir* TextEngine() { return nullptr; }

  // The engine's nets the blob pass asks (rests, measure repeats, stemless heads); null
  // when the page has no engine.
  virtual IBlobNets* BlobNets() { return nullptr; }
  // The recognisers of the blob pass's chain that live outside the page localiser (dynamics
  // and pedal signs); null for none.
  virtual IBlobRecognizers* BlobRecognizers() { return nullptr; }

  // A number printed free of the stave lines inside `area` (left, top, right, bottom, the
  // right and bottom edges excluded), such as the count over a multi-bar rest, read as the
  // time-signature digits are read; 0 when none is read, or when the passes have no digit
  // reader (the default).
  virtual int ReadPrintedNumber(const CRect& area) { return 0; }
  // One digit of such a number whose ink is exactly `glyph` (set apart from its neighbours):
  // 0..9, or -1 when none is read or the passes have no digit reader (the default).
  virtual int ReadPrintedDigit(const CRect& glyph) { return -1; }

  // Whether the upright stroke `stroke` (left, top, right, bottom) that the barline stage took
  // on page stave `stave` of `context`'s page is a stroke of a time signature's digits, as
  // the digit reader reads the ink around it; false without a digit reader (the default).
  // Asked while the page's systems are grouped, before the page's symbol stage begins.
  virtual bool IsTimeSignatureStroke(CRecogPageContext& context, int stave, const CRect& stroke) { return false; }

  // The page ends.
  virtual void ResetPage() {}
};

}  // namespace cant::recog
