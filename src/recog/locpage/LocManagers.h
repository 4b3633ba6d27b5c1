#pragma once
// The per-kind item managers of the page localiser and the letter-glyph symbol kinds
// (dynamics and pedal marks). Kinds without a manager of their own (beams, key and time
// signatures, grace notes, guitar items) are present with the base behaviour so that the
// page localiser's order of sorting, masking and commit is complete.
#include <string>
#include <array>
#include <utility>
#include <vector>

#include "recog/driver/RecogGeometry.h"
#include "recog/locpage/LocBeamGroup.h"
#include "recog/locpage/LocMgr.h"
#include "recog/locpage/LocMgrTimeSign.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {

// Boxes of rejected candidates: masked, never committed, never sorted.
class CLocMgrTrash : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  void Sort() override {}
};

class CLocMgrGuitar : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  void Sort() override {}
};

// Guitar-chord frames; committed after the page's text (the chord names come from it).
class CLocMgrGuitarChord : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  // Items carry the 56-byte chord record read from the diagram (TPayloadItem).
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

class CLocMgrText : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  void Sort() override {}
};

// Beam groups: the beam segments found at stem ends gathered page-wide into groups, each one
// beam line with the stems hanging from it, and committed as one score beam per group with
// its stems. The groups are kept by ascending left end of their lines; the manager's own item
// list stays empty. Told when stems go or come so that its entries keep naming the right stems.
class CLocMgrBeam : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  void RemoveAll() override;
  // Builds and settles the page's groups.
  void Sort() override;
  // The stave whose measure takes a group's stems (`main`: the group's majority stave).
  int CommitStave(const CLocBeamPage& group, int main) const;
  bool StaveHoldsOtherItems(const CLocBeamPage& group, int s, int left, int right) const;
  void CommitAll(CRecogScoreBuilder& builder, int cursor) override;
  // Erases the beam bands between the groups' stems.
  void AddRectsToMask(CLocMask& mask) override { AddBeamsToMask(mask); }
  void AddBeamsToMask(CLocMask& mask);
  virtual void OnStemRemoved(int stave, int stem);
  // `flag`: the inserted record is the lower part of a split stem (only lower-end entries of
  // the stem move to it).
  virtual int OnStemInserted(int stave, int stem, bool flag = false);
  // The end points of group k's line; -1 for an index outside the groups.
  int GetGroupStart(int k, int& x, int& y) const;
  int GetGroupEnd(int k, int& x, int& y) const;

  int GroupCount() const { return static_cast<int>(groups_.size()); }
  CLocBeamPage& Group(int k) { return groups_.at(static_cast<size_t>(k)); }
  const CLocBeamPage& Group(int k) const { return groups_.at(static_cast<size_t>(k)); }

  // Steps of Sort, in their order (open for tests).
  void AddStemBeams(CLocStem& stem, int stave, int index);
  void NewGroup(const CLocSegment& segment, int stave, int index, int end);
  void RepositionGroup(int k);
  void AddCrossingStems();
  void JoinGroups();
  static bool CanJoinGroups(const CLocBeamPage& a, const CLocBeamPage& b, int staveHeightOfB);
  void TrimGroupsToStems();
  void PruneGroups();
  // 0: a stays and took b; 1: b stays and took a. False when they share no stem.
  bool MergeSharedStems(CLocBeamPage& a, CLocBeamPage& b, int& which);
  static void ExtendGroupToStems(CLocBeamPage& group);
  void HarmoniseBeamThickness();
  void AttachStems();
  // The stems of stave s listed by FindStemsInBox at most.
  static constexpr int kMaxStemsInBox = 15;
  // Stems of stave s whose rectangles, widened by 2 on each side, meet the running box
  // horizontally; the box grows with each. At most kMaxStemsInBox.
  int FindStemsInBox(const CRect& box, int stave, int* found) const;
  // Stem k of stave s lengthened to `box` (end e: 0 beam above, 1 below), taking over the
  // stems that overlap it by at least 400 per mille of the smaller box; true when one went.
  // `index` (may be null) receives stem k's index once the others have gone.
  bool ExtendStem(int stave, int k, CRect box, int e, int* index = nullptr);
  // Beamed stems that stop short of their notes (a stem broken where it crosses a stave line
  // or a ledger line) lengthened to the nearest free filled head beyond them, group by group.
  void ExtendStemsToNotes();
  // Entry i of group g lengthened to its note; true when stems were taken over (`index`
  // receives the lengthened stem's new index).
  bool ExtendEntryToNote(int g, int i, int* index = nullptr);
  // Whether the stem (a copy measured again) has a filled head at its note end (left of the
  // stem under a beam above it, right of it over a beam below) lying on no beam of a group
  // at least (5 spacings + 1) / 2 wide.
  bool HasFreeNoteAtEnd(int e, const CLocStem& stem, int s) const;
  // The stem's rectangle lengthened to the nearest free filled head beyond it, upwards
  // (direction 0) up to the boundary with the stave above or downwards (1) down to the one
  // with the stave below; empty when there is none.
  CRect FindNoteBeyondStem(int s, int k, int direction) const;
  // Whether the box meets the line (the rectangle of its two end points) of a group at least
  // `minWidth` wide (any group when below 1).
  bool IsOnBeamLine(const CRect& box, int minWidth) const;
  // Whether the box meets the band a group's beams cover below its line, for the groups at
  // least `minLength` long (any group when below 1).
  bool IsOnBeamBand(const CRect& box, int minLength) const;
  // Whether the box's centre lies on the ink of a group's beams: within the reach of its
  // stems and line, on the band from the outer beam to the innermost one the stem ends met.
  bool LiesOnBeams(const CRect& box) const;
  // Stems whose beam lies at the other end than most of their group's point away from it.
  void SettleStemEnds();

 private:
  int StaveHeight(int stave) const;
  CLocStave* StaveOf(int stave) const;
  std::vector<CLocBeamPage> groups_;
};

// Clefs; value: clef kind in the low bits, 0x80 to keep the clef where it was found.
class CLocMgrClef : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  // The clefs at the staves' starts first, then the changes: a change is placed in its bar
  // after the opening signs of the bar.
  void CommitAll(CRecogScoreBuilder& builder, int cursor) override;
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
  void AddRectsToMask(CLocMask& mask) override;
};

// Key signatures: rows of sharps or flats, with the natural signs of a change of key in front
// of them. Items come from the search after the clef (stored as they come) and from the
// page-wide recognisers (checked against the items already there); rect is the union of the
// item's sign rectangles. Items taken out of the list are freed, never emitted or masked.
class CLocMgrKeySign : public CLocMgr {
 public:
  static constexpr int kMaxSigns = 8;
  struct TKeySignData : TLocMgrData {
    int flats = 0;  // 1 flats (also a row of naturals alone), 0 sharps
    int accidentalCount = 0;
    std::array<CRect, kMaxSigns> accidentals{};
    int confirmed = 0;  // 1 when found by the page-wide recognisers
    std::array<CRect, kMaxSigns> naturals{};
    int naturalCount = 0;
    // Both refuse a ninth sign silently; the rect follows every addition.
    void AddAccidental(const CRect& r);
    void AddNatural(const CRect& r);
  };
  using CLocMgr::CLocMgr;
  TKeySignData* KeyItem(int i) const { return static_cast<TKeySignData*>(GetItem(i)); }
  // An item from the key code of the search after the clef: `boxes` (left, top, right,
  // bottom) are read up to min(count, 8); the rect starts as the first box.
  void AddItemFromCode(int stave, int flats, int count, const ShortRect* boxes);
  // A recognised row of sharps or flats, unless an item of the stave that it meets wins.
  bool AddAccidentalItem(int stave, int flats, int count, const CRecogBox* boxes);
  // A row of naturals goes to the first item of its stave starting within `reach` right of
  // it, or becomes an item of its own; false when it lies over an item. The first form takes
  // the reach (three line spacings) from the stave's lines at the row's right end.
  bool AttachNaturals(int stave, const CRecogBox* boxes, int count);
  bool AttachNaturals(int stave, const CRecogBox* boxes, int count, int reach);
  // 1 when the existing row has a gap after the new row's last sign more than twice as wide
  // as any gap before it (two rows run together), else -1.
  static int HasTrailingGap(const TKeySignData& added, const TKeySignData& existing);
  // Post-pass A: stems meeting a sign go.
  void RemoveStemsUnderItems();
  // Post-pass B: confirmed items of fewer than three signs lying on a stem go.
  void RemoveItemsOnStems();
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
  void AddRectsToMask(CLocMask& mask) override;
};

class CLocMgrRest : public CLocMgr {
 public:
  struct TRestItem : TLocMgrData {
    int duration = 0;    // 2 whole, 3 half, 4 quarter, ...
    int symbolCode = 0;  // recognition symbol code, 0 when none
    CRect fermata;       // empty when none
    int dots = 0;        // augmentation dots behind the rest
    CRect dotsRect;      // their ink, empty when none
  };
  using CLocMgr::CLocMgr;
  // Adds a rest unless an existing item takes it in; `lineSpacing` of the key's stave.
  void AddRestItem(int key, const CRect& box, int duration, int symbolCode, int lineSpacing);
  bool IsInFermataZone(const CRect& box) const;
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

// A barline gathered from note-less stems: its pieces, the kind its score barline gets, the
// topmost stave a piece was assigned to and the union of the pieces (all zero while empty).
struct TLocBarlineData {
  static constexpr int kMaxPieces = 100;
  static constexpr int kNoStave = 9999;
  std::vector<CRecogBox> pieces;
  int kind = 1;
  int topStave = 0;
  CRecogBox bounds;
  // Only the box as its piece, with the given top stave and kind.
  void Init(int top, const CRecogBox& box, int kind);
  // The box as a further piece (dropped past kMaxPieces); kNoStave leaves the top stave.
  void AddBox(const CRecogBox& box, int stave);
};

class CRecogSystemList;
class CRecogRunLengths;

// Barlines: items inserted in order (skip flag, kind). An item without the skip flag splits
// its system's bar at its left edge; the kind of the barline found is kept in the item.
// Besides the items, the strokes of stems left without a notehead gather into barline
// records; a record that covers whole systems becomes a barline of each of them.
class CLocMgrBarline : public CLocMgr {
 public:
  using Span = std::pair<int, int>;  // first and last row, both inclusive
  static constexpr int kMaxSpans = 100;

  using CLocMgr::CLocMgr;
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
  void RemoveAll() override;
  // The items' commit, then a barline at the middle column of every record inside its
  // system (not within half a stave height of the system's ends or of a detected barline
  // stroke of the stave), on its first stave.
  void CommitAll(CRecogScoreBuilder& builder, int cursor) override;
  // The items' boxes (the records' strokes stay for the symbol step).
  void AddRectsToMask(CLocMask& mask) override;
  int MaxItemArea(const CRecogBox& box) const override;

  // The items in order, then the records built from the stroke candidates: each candidate
  // joins the record it lies within 2 pixels of (horizontally) or starts one; a candidate
  // meeting no stave only joins. Records are then kept only where they cover whole systems
  // of `systems` (the builder's systems of the page; null keeps none), one per system,
  // ordered by top stave.
  void SortCandidates(const CRecogSystemList* systems);
  // Each line (half-open boxes) takes away the first record it meets.
  void RemoveArpeggioBarlines(const std::vector<CRect>& lines);
  // The first record whose columns come within 2 pixels of the box's; null when none.
  TLocBarlineData* FindBarlineAtX(const CRecogBox& box);
  const std::vector<TLocBarlineData>& Records() const { return records_; }

  // The stretches of rows a .. b the pieces leave uncovered: before the first piece, after
  // the last, and gaps between pieces that reach past a or b (clipped to a .. b). Pieces
  // whose rows overlap count as one. At most kMaxSpans.
  static std::vector<Span> FindUncoveredSpans(int a, int b, const std::vector<CRecogBox>& pieces);
  // One uncovered span no longer than the covered rest of a .. b is bridged when a column
  // within 3 pixels of x is more than 90% black over it.
  static bool IsGapBridged(const CRecogRunLengths& runs, int pageWidth, int x, int a, int b,
                           const std::vector<Span>& spans);
  // Some column of the stroke, with its right neighbour, is black over at least 90% of the
  // rows a .. b: no wavy line.
  static bool IsStraightStroke(const CRecogRunLengths& runs, const CRecogBox& stroke, int a, int b);
  // A stroke that is a stem whose notehead went unread: within a line spacing of the
  // stave's top or bottom line, rows off the staff lines where the ink through the stroke is
  // at least 3/4 of a spacing wide.
  static bool IsStemWithHead(const CRecogRunLengths& runs, const CRecogBox& stroke, const CLocStave& stave);

  int endTolerance = -1;  // pixels; negative for none
  // Strokes of removed note-less stems that meet no notehead: the barline candidates.
  std::vector<CRecogBox> strokeCandidates;

 private:
  void ValidateBarlines(const CRecogSystemList& systems);
  std::vector<int> StavesMeeting(const CRecogBox& box) const;
  std::vector<TLocBarlineData> records_;
};

// Jump letters: "S" becomes a segno sign, "C" a coda sign; other letters nothing.
class CLocMgrJumps : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

class CLocMgrMultiMeasureRests : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

// Grace notes found beside the stems: one small stemmed note per item, described by the
// stem records the grace-note pass appends right after it gets the item.
class CLocMgrGraceNotes : public CLocMgr {
 public:
  struct TGraceNoteData : TLocMgrData {
    std::vector<CLocStem> stems;
  };
  using CLocMgr::CLocMgr;
  // A new item for the box, or null when an item (of any stave) already covers at least half
  // of the smaller of the two boxes. A box without area never blocks and is never blocked.
  TGraceNoteData* NewGroup(int stave, const CRect& rect);
  TGraceNoteData* GraceItem(int i) const { return static_cast<TGraceNoteData*>(GetItem(i)); }
  // The first note of the item's first stem record at the item's box; an item without stem
  // records is skipped.
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

class CLocMgrOssia : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
};

class CLocMgrMeasureRepeat : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  void Sort() override {}
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

class CLocMgrTrill : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  // Some item overlaps the box with a positive overlap both ways.
  bool IntersectsAnyItem(const CRect& box) const;
  // A trill mark at the sign.
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

// Fingering digits 0..9; emitted as texts twice the stave's mean digit height.
class CLocMgrFingering : public CLocMgr {
 public:
  using CLocMgr::CLocMgr;
  // Keeps the digits only when at least three of 1..5 occur three times or more.
  void Sort() override;
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
  int AverageHeight(int key) const;
  bool OverlapsItemMostly(const CRect& box) const;
};

class CLocMgrLongPedal : public CLocMgr {
 public:
  struct TPedalLineItem : TLocMgrData {
    std::vector<int> steps;  // x of the step marks
  };
  using CLocMgr::CLocMgr;
  void AddPedalLineItem(int key, const CRect& box, const std::vector<int>& steps);
  // A pedal line with its steps.
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

// A letter-glyph kind: its items are the recognised glyph rectangles.
class CSymbol : public CLocMgr {
 public:
  CSymbol(CLocPage* owner, int toolId) : CLocMgr(owner), toolId_(toolId) {}
  void AddRect(int key, const CRect& rect) { AddValueItem(key, rect, 0); }
  int ToolId() const { return toolId_; }

 private:
  int toolId_;
};

class CDynamicSymbol : public CSymbol {
 public:
  using CSymbol::CSymbol;
  // Score dynamics kind of a tool id (5 for an unknown one).
  static int KindOfTool(int toolId);
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

class CPedalSymbol : public CSymbol {
 public:
  using CSymbol::CSymbol;
  void EmitItem(int i, CRecogScoreBuilder& builder, int cursor) override;
};

}  // namespace cant::recog
