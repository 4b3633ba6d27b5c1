#pragma once
// One bar on one staff: the crossing of a bar column (CSystem) and a staff (CStaff). The
// measure owns the chunks of that bar on that staff, ordered by position, knows the clef,
// key signature and dynamic in force at its start and end, times its vertical events,
// carries the staff's layout values for this bar and reads and writes its "meas" record.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "midi/model/ModelSeams.h"
#include "score/model/DeferredLayout.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/ScoreObject.h"
#include "score/tree/PartPageImages.h"

class CSystem;
class CStaff;
class CScore;
class CSystemManager;
class CBarlineChunk;
class CClefChunk;
class CKeySignatureChunk;
class CTimeSignatureChunk;
class CVerticalEventChunk;
class CDurationChunk;
class CMeasureChunk;
class CUndoTransaction;
class CPasteAssociationsMap;
struct PasteOptions;
// What a measure's timing passes keep while its batch is open (MeasureTiming.cpp).
struct MeasureBatchTimes;
struct MeasureBatchTimesRelease {
  void operator()(MeasureBatchTimes* times) const;
};

// Beat units of one beam group in a meter: 1 for 2/4, 3/4 and 4/4, 3 for 6/4, 2 for other
// x/4, 1 for x/2, 3 for x/8, 2 for any other denominator.
int32_t GetBeamGroupUnits(int32_t numerator, int32_t denominator);

class CMeasure : public CScoreObject, public IChunkMeasure, public IScoreMeasurePartner {
 public:
  using ChunkList = std::vector<CMeasureChunk*>;

  enum Param : int32_t {
    kSpaceAbove = 0,
    kSpaceBelow = 1,
    kLineSpacing = 2,
    kAnchorY = 3,
    kLineCount = 4,
    kPitchOffset = 5,
    kHiddenLineMask = 6,
    kParamCount = 7
  };
  static constexpr int32_t kDefaultSpace = 2286;
  static constexpr int32_t kDefaultLineSpacing = 609;
  static constexpr int32_t kDefaultAnchorY = 0x087FF900;
  static constexpr int32_t kDefaultBarDuration = 0x2A000;
  static constexpr int32_t kBarEnd = 0x8000;
  static constexpr int32_t kAccidentalSteps = 77;
  // Settings of the document read here.
  static constexpr uint32_t kSettingShowClefs = 8254;        // 1: only in the first system
  static constexpr uint32_t kSettingGraceBeforeBeat = 8320;  // 1: grace notes before the beat
  static constexpr uint32_t kSettingShareHeads = 8225;
  // Undo step names.
  static constexpr uint32_t kStepShowHideMeasure = 44000;

  explicit CMeasure(uint32_t id);
  ~CMeasure() override;

  // ---- CScoreObject ------------------------------------------------------------------------
  void SetSavedSelection(bool value) override;
  bool SaveSelection() override;
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  bool DeleteIfEmpty(CScoreObjectList* removed) override { return false; }
  void FinishLoad() override;
  void CollectInto(CScoreObjectList& list) override;
  void ResetLinkIds() override { ResetLinkTable(); }
  virtual bool IsMarked() const { return m_marked; }
  virtual void Mark() { m_marked = true; }
  virtual void Unmark() { m_marked = false; }
  virtual bool IsMeasureHighlighted() const { return m_measureHighlighted; }
  virtual void HighlightMeasure() { m_measureHighlighted = true; }
  virtual void UnhighlightMeasure() { m_measureHighlighted = false; }

  // ---- IChunkMeasure -----------------------------------------------------------------------
  uint32_t GetMeasureId() const override { return GetObjectId(); }
  uint32_t NewObjectId() override;
  CStaff* GetStaff() const override { return m_staff; }
  CMidiMeasure* GetMidiMeasure() const override;
  int32_t GetBarDuration() const override;
  int32_t GetSystemLeadWidth() const override;
  int32_t GetSystemContentWidth() const override;
  // The closest two events may stand: the lead space (9/8 of a line spacing) as a position
  // in the bar's content.
  int32_t GetMinGapPosition() const override { return GetLeadSpacePositionInContent(); }
  // The staff's line distance in this bar, as its staff row lays it out (heads, beams' hooks
  // and stem lines are measured in it).
  int32_t GetBarLineDistance() const override { return m_lineSpacing; }
  int32_t GetSystemIndex() const override;
  CMeasure* GetNextInStaff() const override;
  CMeasure* GetPrevInStaff() const override;
  bool AddChunk(CMeasureChunk* chunk) override;
  bool RemoveChunk(CMeasureChunk* chunk, bool deleteChunk, CScoreObjectList* removed) override;
  void SortChunks() override;
  void ApplyClefAndKeyContext() override;
  // Non-zero flag: grace events keep their times. Inside a batch the pass waits (see
  // BatchScope).
  void ComputeVerticalTimes(int32_t skipGrace) override;
  CMeasureChunk* FindPrevChunk(const CMeasureChunk* before, uint32_t tag) const override;
  CMeasureChunk* FindNextChunk(const CMeasureChunk* after, uint32_t tag) const override;
  void SetParamUndoable(CUndoTransaction* transaction, int32_t index, int32_t value) override;
  IPropertiesOwner* GetProperties() const override;
  CClefChunk* GetClefAt(int32_t position) const override;
  int32_t GetLineCount() const override { return m_lineCount; }
  // The step of the bottom staff line (the pitch offset): 0x8000 on a five-line staff, one
  // step lower on a six-line one. A value far off the staff (a damaged file) reads as 0x8000.
  int32_t GetBottomLineStep() const {
    return m_pitchOffset >= 0x8000 - 64 && m_pitchOffset <= 0x8008 ? m_pitchOffset : 0x8000;
  }
  CKeySignatureChunk* GetKeySignature() const override { return m_keySignature; }
  void SetKeySignatureLink(CKeySignatureChunk* key) override { m_keySignature = key; }
  void SetOpeningClefLink(CClefChunk* clef) override { m_openingClef = clef; }
  void SetClosingClefLink(CClefChunk* clef) override { m_closingClef = clef; }
  IChunkMeasure* GetMeasureAbove() const override;
  IChunkMeasure* GetMeasureBelow() const override;
  bool IsOnOssiaStaff() const override;
  int32_t GetPercussionKey(int32_t code) const override;
  int32_t FindPercussionPosition(int32_t key) const override;
  bool GetShareHeadsSetting() const override;
  void GetDefaultTempoMark(int32_t& value, int32_t& dots, int32_t& tempo) const override;

  // ---- IScoreMeasurePartner ----------------------------------------------------------------
  void RelayoutVerticals(CUndoTransaction* transaction) override { RelayoutVerticals(transaction, false, false); }
  void MakeRepeatLastUndoable(CUndoTransaction* transaction, bool on) override;
  void SetKeySignatureUndoable(CUndoTransaction* transaction, int32_t count, int32_t kind) override {
    SetKeySignatureUndoable(transaction, count, kind, false);
  }

  // ---- Grid links and life cycle -----------------------------------------------------------
  // Registers the measure in the column (at the staff's row) and in the staff (at the
  // column's index); hides it; joins the previous measure's key signature and clef.
  bool LinkToGrid(CSystem* system, CStaff* staff);
  void SetSystemRaw(CSystem* system, bool visible);
  void SetStaffRaw(CStaff* staff) { m_staff = staff; }
  CSystem* GetSystem() const { return m_system; }
  void RemoveFromGridAndDestroy(CScoreObjectList* deleted);
  // Leaves the column, the clefs and the key signature, then deletes the measure.
  void DestroyMeasure(CScoreObjectList* deleted);

  // ---- The chunk list ----------------------------------------------------------------------
  // Where the chunk stands among the chunks at its position (0: the first of them), -1 when
  // it is not listed; and the move that puts it back there (TreeShape.cpp).
  int32_t RankAmongEquals(const CMeasureChunk* chunk) const;
  void PlaceAmongEquals(CMeasureChunk* chunk, int32_t rank);
  const ChunkList& GetChunks() const { return m_chunks; }
  void DeleteAllChunks();
  void DetachAllChunks(bool hide);
  void MoveAllChunksTo(CMeasure* other);
  void CollectVerticalEvents(std::vector<CVerticalEventChunk*>& list) const;
  static bool CompareChunkPositions(const CMeasureChunk* a, const CMeasureChunk* b);
  // Counts the clef chunks of the list again.
  void RecountClefChunks();

  // ---- Beams (MeasureBeams.cpp) --------------------------------------------------------------
  // One beam over the stems (fewer than two: nothing), through the staff's beam edits.
  void BeamTogetherUndoable(CUndoTransaction* transaction, const std::vector<CDurationChunk*>& stems);
  // Runs of stems shorter than a quarter, in list order, each beamed together: a quarter or
  // longer ends a run; a stem beamed already is passed over without ending it.
  void BeamRunsUndoable(CUndoTransaction* transaction, const std::vector<CDurationChunk*>& stems);
  // The stems split into the meter's beat groups by their played start, each group's runs
  // beamed (more than one stem only).
  void BeamByBeatUndoable(CUndoTransaction* transaction, const std::vector<CDurationChunk*>& stems);
  // Every voice's stems of the non-grace events, beamed by beat.
  void BeamAllVoicesByBeatUndoable(CUndoTransaction* transaction);
  // For each voice, the beams that start in the source measure are laid again over this
  // measure's stems of that voice whose played start falls within the beam's first and last
  // stem's starts (runs of eighths and shorter, as BeamRunsUndoable forms them).
  void CopyBeamsFromUndoable(CUndoTransaction* transaction, const CMeasure& source);
  // Every beam shown here that holds at most one stem is deleted, a grace-note beam apart.
  void RemoveSingleStemBeamsUndoable(CUndoTransaction* transaction);
  // The lone beams go, then every voice is beamed by beat (after note edits and for the
  // bars of a column).
  void RepairChunkList(CUndoTransaction* transaction);

  // ---- Retiming, merging close events and lyric verses (MeasureRetime.cpp) -----------------
  // Every vertical event moves to the position the source measure gives its start time
  // (TimeToPositionInterpolated on the source); the positions are all worked out first.
  void RetimeFromMeasureUndoable(CUndoTransaction* transaction, const CMeasure& source);
  // Recognised music: a non-grace event whose left edge lies at most `distance` right of the
  // right edge of the event before it (its group's first) hands its voices, its spanning
  // marks' anchors and its syllables to that event, while together they hold at most four
  // voices and share no beam. Nothing on staves of more than five lines. Events left without
  // voices go; each event then takes its voice slots again, in order, from the times of the
  // events before it.
  void MergeCloseEventsUndoable(int32_t distance, CUndoTransaction* transaction);
  // The mean width of the recognised noteheads of the non-grace events' stems; the line
  // spacing when no note has a recognised box.
  double GetAverageNoteheadWidth() const;
  // After recognition: every chunk refreshes itself, events closer than a share of the
  // average notehead width (application setting 525; negative: no joining) are joined, the
  // sung verses squeezed together and the events timed again. Answers the timing's answer.
  int32_t RefreshUndoable(CUndoTransaction* transaction);
  static constexpr uint32_t kSettingMergeCloseEvents = 525;
  // One line of sung text per verse: the events that carry a syllable of it and the verse's
  // text, words parted by " " and syllables of a word by "|".
  struct VerseLine {
    std::vector<CVerticalEventChunk*> events;
    std::vector<uint32_t> values;
    std::string text;
  };
  // Appends this measure's syllables to the lines (indexed by verse; grown as needed).
  void CollectLyricLines(std::vector<VerseLine>& lines) const;
  // verseCount := the largest verse count of the vertical events.
  void UpdateVerseCount();
  // True when no vertical event has a syllable in the verse.
  bool IsVerseEmpty(int32_t verse) const;
  // Verses empty in every event are squeezed out; when then no event uses more than one
  // verse, each event's syllable moves to verse 0. Recognition's clean-up; not recorded.
  void CompactLyricVerses();

  // ---- Navigation --------------------------------------------------------------------------
  int32_t GetRowIndex() const;
  CMeasure* GetMeasureBelow(bool skipHidden) const;
  CMeasure* GetMeasureAbove(bool skipHidden) const;
  int32_t GetIndex() const;
  CBarlineChunk* GetBarline(bool left) const;
  CSystemManager* GetSystemManager() const;
  int32_t GetSystemWidth() const;
  int32_t GetSystemDisplayWidth() const;
  CTimeSignatureChunk* GetTimeSignature() const;
  bool IsOnTablatureStaff() const;
  int32_t CountOssiaStavesAbove() const;
  int32_t CountOssiaStavesBelow() const;

  // ---- Parameters, lines and flags ---------------------------------------------------------
  int32_t GetParam(int32_t index) const;
  void SetParamRaw(int32_t index, int32_t value);
  void SetSpacingUndoable(CUndoTransaction* transaction, int32_t above, int32_t below, int32_t height);
  void ScaleSpacingUndoable(CUndoTransaction* transaction, int32_t percent);
  void CopyParamsTo(CMeasure* target, CUndoTransaction* transaction, bool withFlags, bool spacingOnly) const;
  int32_t GetVisibleLineCount() const;
  void SetLineCount(int32_t lines);
  bool IsVisible() const { return m_visible; }
  // Set by the line layout on the measures it placed on a line.
  bool IsShown() const { return m_shown; }
  void SetShown(bool shown) { m_shown = shown; }
  void SetVisibleRaw(bool visible) { m_visible = visible; }
  void SetVisibleUndoable(CUndoTransaction* transaction, bool visible);
  bool IsRepeatLast() const { return m_repeatLast; }
  void SetRepeatLast(bool flag);
  const CPageRect& GetRecogRect() const { return m_recogRect; }
  void SetRecogRectRaw(const CPageRect& rect) { m_recogRect = rect; }
  void ClearMultiRestUndoable(CUndoTransaction* transaction);
  // Recorded as an operation (restored by undo); set at once without recording.
  void SetRecogRectUndoable(CUndoTransaction* transaction, const CPageRect& rect);
  // MeasureSplit.cpp. The bar position (0..32768) of an x in the bar column (1/360 mm from
  // its left edge), measured over the column's content width; 32768 without a column or
  // content width.
  int32_t SplitPointOf(int32_t x) const;
  // The chunks from the split point at x on go to the target measure (the measure of the new
  // column), both halves are stretched to whole bars (spanning-mark anchors stay where they
  // are) and a recognition rectangle is cut in two at x.
  void SplitAtUndoable(int32_t x, CMeasure* target, CUndoTransaction* transaction);

  // ---- Restructuring (MeasureRestructure.cpp) ----------------------------------------------
  // Every position p (anchors of spanning marks apart, pedal steps included) goes to
  // from + p x (to - from) / 32768; the anchors then come back next to their events.
  void RescalePositionsUndoable(int32_t from, int32_t to, CUndoTransaction* transaction);
  // The other measure's chunks join this one; unless the positions are kept, this bar takes
  // the share of the joined bar its column's width gave it and the other the rest.
  void MergeFromUndoable(CMeasure* other, CUndoTransaction* transaction, bool keepPositions);
  // The texts, metronome marks and tempo words go to the target measure at their positions.
  void MoveTextsAndTemposToUndoable(CUndoTransaction* transaction, CMeasure* target);
  // A start anchor moves just before the bar's first event (an end anchor just after its
  // last) when the mark's other end lies beyond it (an end in a later bar always does);
  // without events it moves to the neighbouring bar's music. A mark that would span nothing
  // is deleted (or, with a list, its objects are collected there). True when the anchor
  // moved.
  bool FixSpanAnchorUndoable(CUndoTransaction* transaction, CMeasureChunk* anchor, CScoreObjectList* deleted);
  // StaffRanges.cpp. The anchors before the bar's first vertical event (after its last one)
  // fixed as FixSpanAnchorUndoable does; chunks already in the deleted list are passed over.
  void FixLeadingSpanAnchorsUndoable(CUndoTransaction* transaction, CScoreObjectList* deleted);
  void FixTrailingSpanAnchorsUndoable(CUndoTransaction* transaction, CScoreObjectList* deleted);

  // ---- The selection, pedal marks and placements (MeasureSelectionEdits.cpp) ---------------
  // Every pedal step and pedal mark refreshes itself (its copies on the joined staves).
  void RefreshPedalMarks();
  // Every selected event of several voices spreads its selected voices over events of their
  // own; events left without voices go. The number of events split.
  int32_t SplitSelectedVerticalEventsUndoable(CUndoTransaction* transaction);
  // A selected event of fewer than four voices takes the selected voices of the selected
  // event after it (a voice sharing a beam with one of its own stays), which goes when left
  // without voices; the event then tries the next one. The number of joins.
  int32_t JoinSelectedVerticalEventsUndoable(CUndoTransaction* transaction);
  // Each selected event exchanges the order of its first two selected voices.
  void SwapSelectedVoicesUndoable(CUndoTransaction* transaction);
  // The selected stems of the selected events: stem parameter 5 inverted; the articulation
  // marks cleared (the performance percentages kept); one articulation set (true when some
  // stem took it).
  void ToggleSelectedStemFlagUndoable(CUndoTransaction* transaction);
  void ResetSelectedArticulationsUndoable(CUndoTransaction* transaction);
  bool SetSelectedArticulationUndoable(CUndoTransaction* transaction, int32_t kind, bool above);
  // The smallest placement word of the chunks of the tag (only the selected ones when
  // asked), kNoPlacement without such a chunk; and the same chunks given one placement.
  static constexpr uint32_t kNoPlacement = 0x7FFFFFFF;
  uint32_t GetMinPlacement(uint32_t tag, bool selectedOnly) const;
  void SetPlacementUndoable(CUndoTransaction* transaction, uint32_t tag, bool selectedOnly, uint32_t value);
  // Every stem of the vertical events takes its last step after recognition.
  void FinishRecognizedStemsUndoable(CUndoTransaction* transaction);

  // ---- Paste (MeasureCopy.cpp) -------------------------------------------------------------
  // Copies visibility, the chunks (shifted by the offset; whole bars of it move the target
  // on along its staff) and, unless the options say a paste into bars at a point, the key in
  // force, the staff's opening clef and the spacing parameters into the target; records
  // where this measure's content went. Nothing when the target runs out.
  virtual void CopyInto(CMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap* associations,
                        const PasteOptions* options, int32_t offset);
  // Deletes the chunks of the tag (0: any) between the positions; anchors and pieces of
  // spanning marks only with spansToo; with startOnly only those at position 0.
  void DeleteChunksInRangeUndoable(CUndoTransaction* transaction, uint32_t tag, int32_t from, int32_t to,
                                   bool spansToo, bool startOnly);

  // ---- Bulk edits of velocities and tempo marks ----------------------------------------------
  // SystemManagerVelocities.cpp. With 0 < factor < 1 the events' average velocities are
  // drawn toward the middle of their range by the factor; true when any event changed.
  bool CompressVelocitiesUndoable(CUndoTransaction* transaction, double factor);
  // Every event whose average velocity is not 85 gets 85 on all its notes.
  bool ResetVelocitiesUndoable(CUndoTransaction* transaction);
  // ScoreMarkWalks.cpp. The dynamic marks of the kind take the volume, the tempo words of the
  // kind the tempo; true when the bar holds such a mark.
  bool SetDynamicsVelocityUndoable(CUndoTransaction* transaction, int32_t velocity, int32_t kind);
  bool SetTempoSymbolsTempoUndoable(CUndoTransaction* transaction, int32_t tempo, int32_t kind);
  // Every arpeggio of the bar's events takes the play value.
  bool SetArpeggiosPropertyUndoable(CUndoTransaction* transaction, int32_t value);
  // The voice chunks of the events, stems (with stems) and rests (with rests): the parameter
  // takes the value where it differs; true when the bar holds such a chunk.
  bool SetDurationParamUndoable(CUndoTransaction* transaction, int32_t parameter, int32_t value, bool stems, bool rests);
  // ScoreEdit.cpp. The metronome marks not shown are deleted.
  bool DeleteHiddenTempoMarksUndoable(CUndoTransaction* transaction);
  // The metronome marks' tempi drawn together as velocities are (within 30..200).
  bool CompressTempiUndoable(CUndoTransaction* transaction, double factor);

  // ---- Clearing and deleting (MeasureEdit.cpp) ---------------------------------------------
  // Deletes every chunk, clears the repeat-last flag, hides the measure when asked.
  void ClearUndoable(CUndoTransaction* transaction, bool hide);
  // MeasureRestructure.cpp. One step "Insert 'Repeat last measure' symbol": the bar emptied,
  // shown and marked to repeat the bar before it.
  static constexpr uint32_t kStepRepeatLastBar = 44086;
  void MakeRepeatLastBarUndoable(CUndoTransaction* transaction);
  // The chunks of the tag (0: any) over the whole bar; spanning marks' parts only with spansToo.
  void DeleteChunksOfTagUndoable(CUndoTransaction* transaction, uint32_t tag, bool spansToo);
  // Every chunk whose tag is not in the list, then the repeat-last flag.
  void DeleteChunksExceptTagsUndoable(CUndoTransaction* transaction, const std::vector<uint32_t>& tags);
  // StaffKinds.cpp: every vertical event left without a voice is deleted.
  void RemoveEmptyVerticalEventsUndoable(CUndoTransaction* transaction);
  // GridUpkeep.cpp. A whole rest in the first voice at the middle of the bar (nothing when
  // that voice has an event there), recorded so that redo brings it back.
  void AddBarRestUndoable(CUndoTransaction* transaction);
  // Deletes every vertical event (the bar becomes a multi-bar rest, for one).
  void DeleteVerticalEventsUndoable(CUndoTransaction* transaction);
  // Every event drops its chunk in the voice; an event left without voices goes.
  void DeleteVoiceUndoable(CUndoTransaction* transaction, int32_t voice);
  // A key signature begun here is deleted and begins at the next measure of the staff
  // instead (unless one begins there already).
  void PassKeySignatureOnUndoable(CUndoTransaction* transaction);
  // The key signature begun here and a clef change ending here move to the next measure of
  // the staff; the measure is cleared and leaves the grid.
  void DeleteMeasureUndoable(CUndoTransaction* transaction);
  // SelectionDelete.cpp. A marked measure is cleared and hidden; otherwise the column's time
  // signature goes when it is selected, each vertical event deletes its selected voices and
  // notes, and every other selected chunk still here is deleted.
  void DeleteSelectedContentUndoable(CUndoTransaction* transaction);
  // A visible piece of an ossia mark stands in the measure.
  bool HasVisibleOssiaPiece() const;
  int32_t GetPlacementLineSpacing() const { return m_placementLineSpacing; }
  void SetPlacementLineSpacing(int32_t value) { m_placementLineSpacing = value; }
  int32_t GetVerseCount() const { return m_verseCount; }
  void SetVerseCount(int32_t count) { m_verseCount = count; }
  // Two words of recognition's score builder; nothing else reads them.
  int32_t GetLayoutWord1() const { return m_layoutWord1; }
  int32_t GetLayoutWord2() const { return m_layoutWord2; }
  void SetLayoutWords(int32_t word1, int32_t word2) {
    m_layoutWord1 = word1;
    m_layoutWord2 = word2;
  }

  // ---- Finding chunks (tag 0 matches every tag) -------------------------------------------
  CScoreObject* FindChunkById(uint32_t id) const;
  CMeasureChunk* FindFirstChunk(uint32_t tag) const { return FindNextChunk(nullptr, tag); }
  CMeasureChunk* FindLastChunk(uint32_t tag) const { return FindPrevChunk(nullptr, tag); }
  CMeasureChunk* FindFirstSelectedChunk(uint32_t tag) const;
  CMeasureChunk* FindFirstNonClefChunk(uint32_t tag) const;
  CVerticalEventChunk* FindNextVerticalEvent(const CMeasureChunk* after) const;
  CVerticalEventChunk* FindPrevVerticalEvent(const CMeasureChunk* before) const;
  CVerticalEventChunk* FindVerticalEventAtPosition(int32_t position, bool nonGraceOnly, bool fromEnd) const;
  CVerticalEventChunk* FindVerticalEventAtTime(int32_t time, bool fromEnd) const;
  CVerticalEventChunk* FindNearestVerticalEvent(int32_t position, int32_t direction) const;
  CDurationChunk* FindNextVoiceChunk(const CChunk* chunk, int32_t voice) const;
  CDurationChunk* FindPrevVoiceChunk(const CChunk* chunk, int32_t voice) const;
  void FindVoiceNeighbours(const CDurationChunk* chunk, int32_t voice, CDurationChunk*& previous,
                           CDurationChunk*& next) const;
  CDurationChunk* GetNextVoiceChunk(const CDurationChunk* chunk) const;
  bool HasChunkWithTag(uint32_t tag) const { return FindNextChunk(nullptr, tag) != nullptr; }
  int32_t CountVerticalEvents() const;
  void CountChunkTags(std::map<uint32_t, int32_t>& counts) const;
  bool IsEmpty() const;
  bool HasVoice(int32_t voice) const;
  void GetUsedVoices(std::array<bool, 4>& used) const;
  int32_t CountUsedVoices() const;
  CDurationChunk* GetWholeMeasureRest() const;

  // ---- Clef, key and dynamic context -------------------------------------------------------
  CClefChunk* GetOpeningClef() const { return m_openingClef; }
  CClefChunk* GetClosingClef() const { return m_closingClef; }
  CMeasureChunk* GetOpeningDynamic() const { return m_openingDynamic; }
  CMeasureChunk* GetClosingDynamic() const { return m_closingDynamic; }
  void SetOpeningClef(CClefChunk* clef);
  bool SetClosingClef(CClefChunk* clef);
  void SetOpeningDynamic(CMeasureChunk* dynamic);
  void SetClosingDynamic(CMeasureChunk* dynamic);
  void ForgetDynamic(const CMeasureChunk* mark) override;
  uint32_t GetStaffBracketing() const override;
  bool IsStaffJoinedWith(const IChunkMeasure* other) const override;
  void SetKeySignatureRaw(CKeySignatureChunk* key);
  // Stores the closing clef without touching the clefs' measure lists.
  void SetClosingClefRaw(CClefChunk* clef) { m_closingClef = clef; }
  // True when the key signature is written in this measure (its first owner).
  bool IsKeySignatureOwner() const;
  CClefChunk* UpdateClefsFromChunks(CClefChunk* incoming);
  // The clef in force at the start (a clef at position 0, else the one coming in) and at the
  // end, after clefs of this measure changed; the clef in force at the end.
  CClefChunk* ResolveClef(CClefChunk* startClef) { return UpdateClefsFromChunks(startClef); }
  CMeasureChunk* UpdateDynamicsFromChunks(CMeasureChunk* incoming);
  void ApplyDynamicsContext() override;
  CClefChunk* FindClefAtStart() const;
  int32_t GetTabPitch(int32_t string, int32_t fret) const;
  int32_t GetOpeningClefWidth(int32_t unit) const;
  int32_t GetKeySignatureWidth(int32_t unit, bool always) const;
  void RemoveRedundantClefs(CUndoTransaction* transaction);
  CClefChunk* CreateOpeningClef(const CClefChunk& model, uint32_t id);
  CKeySignatureChunk* SetKeySignatureUndoable(CUndoTransaction* transaction, int32_t count, int32_t kind,
                                              bool keepFollowing);
  CClefChunk* SetOpeningClefKindUndoable(CUndoTransaction* transaction, int32_t kind);
  CClefChunk* SetClefInRangeUndoable(CUndoTransaction* transaction, int32_t kind, int32_t from, int32_t to);
  CClefChunk* MoveStartSignsToUndoable(CUndoTransaction* transaction, CMeasure* other);

  // ---- Timing ------------------------------------------------------------------------------
  // Answers the rhythm-error flag, or non-zero when the whole column was marked.
  int32_t ComputeTimes(bool skipGrace);
  bool CheckRhythm(bool& out) const;
  void TimeGraceEvents();
  int32_t PositionToDuration(int32_t position) const;
  int32_t DurationToPosition(int32_t duration) const;
  int32_t TimeToPosition(int32_t time) const;
  int32_t TimeToPositionInterpolated(int32_t time) const;
  int32_t GetLeadSpacePosition() const;
  int32_t GetLeadSpacePositionInContent() const;
  uint32_t GetContentDuration() const { return m_contentDuration; }
  bool HasRhythmError() const { return m_rhythmError; }
  // Draws the background and staff lines of the measure (the painter's origin stands at
  // its left edge) and its multi-bar rest sign. Flag 0x80: printed black, no highlight or
  // error colour.
  void Draw(CScorePainter& painter, int32_t flags) const;
  void SetRhythmError(bool on) { m_rhythmError = on; }
  void RelayoutVerticals(CUndoTransaction* transaction, bool graceOnly, bool noNeighbours);
  // While one is open on the thread, a relayout leaves the neighbouring bars alone: a builder
  // filling a staff bar by bar relays the staff once from its first bar when it is done.
  class NeighbourRelayoutSuspension {
   public:
    NeighbourRelayoutSuspension();
    ~NeighbourRelayoutSuspension();
    NeighbourRelayoutSuspension(const NeighbourRelayoutSuspension&) = delete;
    NeighbourRelayoutSuspension& operator=(const NeighbourRelayoutSuspension&) = delete;
  };
  // While one is open on the thread, a relayout times its own measure only, not every measure
  // of its bar column: a builder filling many staves bar by bar times each column once when
  // it is done (CSystem::ComputeVerticalTimes).
  class ColumnTimingSuspension {
   public:
    ColumnTimingSuspension();
    ~ColumnTimingSuspension();
    ColumnTimingSuspension(const ColumnTimingSuspension&) = delete;
    ColumnTimingSuspension& operator=(const ColumnTimingSuspension&) = delete;
  };
  void RelayoutVerticalsHere(CUndoTransaction* transaction) { RelayoutVerticals(transaction, false, true); }

  // ---- Record ------------------------------------------------------------------------------
  void WriteRecord(RuzStreamWriter& writer, bool selectionOnly) const;
  void ResetLinkTable();
  void SetLinkIds(uint32_t staffId, uint32_t systemId);
  void AddPendingLinkId(uint32_t chunkId);
  void SetKeySignatureLinkId(uint32_t id);

  // ---- Building in a batch -----------------------------------------------------------------
  // While a batch is open (the MIDI conversion fills a measure note by note), a change of the
  // notes does not apply the clef and key context to the whole measure at once: the context
  // is marked pending, brought up to date by ApplyPendingContext where a builder reads it
  // (spelling a key, checking the key a note sounds), and applied when the last batch closes.
  // The placement of heads and voices waits for the batch's end too (DeferredLayoutScope),
  // and so does the timing pass a chunk asks for when its voices or values change: it runs
  // when a builder next looks an event up by time (ApplyPendingTimes) and when the last batch
  // closes.
  class BatchScope {
   public:
    explicit BatchScope(CMeasure& measure);
    ~BatchScope();
    BatchScope(const BatchScope&) = delete;
    BatchScope& operator=(const BatchScope&) = delete;

   private:
    CMeasure& m_measure;
    // Closed after the context is applied (members go after the destructor's body).
    score_model::DeferredLayoutScope m_layout;
  };
  bool IsBatchOpen() const { return m_batchDepth > 0; }
  bool IsContextPending() const { return m_contextPending; }
  void ApplyPendingContext();
  bool AreTimesPending() const { return m_timesPending; }
  // Sets the events' times a change inside the batch left stale, if any (the rest of the
  // timing pass follows when the last batch closes).
  void ApplyPendingTimes();
  // Declares, while it is open, that the changes made inside a batch lie at `position` or
  // later (a builder working on one event): the pending context is then brought up to date
  // from the first chunk at that position on, taking the accidental state in force there
  // from the event before it. A change made without such a scope brings it up to date from
  // the start of the measure, as does the first one after the batch opens.
  class ContextChangeScope {
   public:
    ContextChangeScope(CMeasure& measure, int32_t position);
    ~ContextChangeScope();
    ContextChangeScope(const ContextChangeScope&) = delete;
    ContextChangeScope& operator=(const ContextChangeScope&) = delete;

   private:
    CMeasure& m_measure;
    int32_t m_saved;
  };
  // While open inside a batch, a chunk added to the measure leaves its times as they are: a
  // builder adding an empty event sets that event's time itself, and the voice it puts in
  // next times the measure again (an event without voices changes no other event's time).
  class UntimedAddScope {
   public:
    explicit UntimedAddScope(CMeasure& measure) : m_measure(measure), m_saved(measure.m_untimedAdd) {
      m_measure.m_untimedAdd = true;
    }
    ~UntimedAddScope() { m_measure.m_untimedAdd = m_saved; }
    UntimedAddScope(const UntimedAddScope&) = delete;
    UntimedAddScope& operator=(const UntimedAddScope&) = delete;

   private:
    CMeasure& m_measure;
    bool m_saved;
  };

 private:
  void ResetEventTiming(CVerticalEventChunk* event);
  // The rhythm check over the events a timing pass collected (null: collects them).
  bool CheckRhythmOf(const void* collected, bool& out) const;
  // The grace passes over the events one timing pass collected (MeasureTiming.cpp).
  void TimeGraceEventsOf(const void* collected);
  void TimeGraceEventsOnBeat(const void* collected);
  // With `afterNotesOnly` only the grace events written after a note (kGraceAfter).
  void TimeGraceEventsBeforeBeat(const void* collected, bool afterNotesOnly);
  bool IsChunkListed(const CMeasureChunk* chunk) const;
  void LeaveContext(CScoreObjectList* deleted, bool withDeletedList);
  void QueueMidiUpdate() const;
  CVerticalEventChunk* NextEvent(ChunkList::const_iterator& it, bool skipGrace) const;

  CSystem* m_system = nullptr;
  CStaff* m_staff = nullptr;
  CClefChunk* m_openingClef = nullptr;
  CClefChunk* m_closingClef = nullptr;
  CKeySignatureChunk* m_keySignature = nullptr;
  CMeasureChunk* m_openingDynamic = nullptr;
  CMeasureChunk* m_closingDynamic = nullptr;
  int32_t m_spaceAbove = kDefaultSpace;
  int32_t m_spaceBelow = kDefaultSpace;
  int32_t m_lineSpacing = kDefaultLineSpacing;
  int32_t m_placementLineSpacing = kDefaultLineSpacing;
  int32_t m_anchorY = kDefaultAnchorY;
  int32_t m_verseCount = 0;
  int32_t m_layoutWord1 = 0;
  int32_t m_layoutWord2 = -1;
  int32_t m_lineCount = 5;
  int32_t m_pitchOffset = 0x8000;
  uint32_t m_hiddenLineMask = 0;
  bool m_visible = true;
  bool m_flag = true;
  bool m_shown = true;
  bool m_repeatLast = false;
  bool m_marked = false;
  bool m_measureHighlighted = false;
  ChunkList m_chunks;
  uint32_t m_contentDuration = 0;
  bool m_rhythmError = false;
  // Clef chunks in the list (counted after every change of the list): the clef look-ups
  // skip their walk when there are none.
  int32_t m_clefChunks = 0;
  CPageRect m_recogRect;
  // Open batch scopes, and whether the clef and key context waits for their end.
  int32_t m_batchDepth = 0;
  bool m_contextPending = false;
  // The pending context is stale from this position on (kNoContextChange: nowhere), and the
  // position an open ContextChangeScope declares (-1: none).
  static constexpr int32_t kNoContextChange = INT32_MAX;
  int32_t m_contextFrom = kNoContextChange;
  int32_t m_changesAt = -1;
  bool m_untimedAdd = false;
  bool m_timesPending = false;
  // Set while a batch's builder brings the times up to date to look an event up: the pass
  // sets the events' times and leaves the measure's length, the column and the rhythm check
  // to the full pass at the batch's end.
  bool m_timesOnly = false;
  // A pass of times only ran inside the batch: the full pass is owed at its end.
  bool m_timesPartial = false;
  // Inside a batch the timing passes keep the events they read and the running ends of the
  // voices after each; the times are stale from m_timesFrom on (kNoContextChange: nowhere),
  // as the changes declare it (a ContextChangeScope's position, else the measure's start).
  // The next pass starts at the first event there, from the ends the event before it left.
  int32_t m_timesFrom = kNoContextChange;
  std::unique_ptr<MeasureBatchTimes, MeasureBatchTimesRelease> m_batchTimes;
  // A change inside a batch makes the times stale from `position` on.
  void MarkTimesStaleFrom(int32_t position) { m_timesFrom = std::min(m_timesFrom, std::max(position, 0)); }
  // The timing pass from the first event at `from` on (0: all of them; see m_batchTimes).
  int32_t ComputeTimesFrom(int32_t from, bool skipGrace);
  // At the batch's end: the full pass if one is owed, then the kept events are let go.
  void CloseBatchTimes();
  // Hands the clef and key context to the events from the first chunk at `from` on.
  void ApplyContextFrom(int32_t from);
};
