#pragma once
// The grid of one part: its bar columns (CSystem) left to right, its staves (CStaff) top to
// bottom and, at every crossing, the measure of that bar on that staff. The grid owns its
// columns and staves; columns, staves and measures find their neighbours, indices and
// siblings through it, and grid-wide edits are loops over its columns or staves.
//
// A grid of n columns has n + 1 barlines: column i's right barline is column i + 1's left
// one. The first column's left barline holds the part's first bar number; every other
// barline the previous number plus the bar count of the column between them.
//
// The grid has no record of its own: the part's record carries its two id lists, followed
// by the staves' records and the columns' records with their barlines.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "score/model/ScoreObject.h"

class CPart;
class CScore;
class CSystem;
class CStaff;
class CMeasure;
class CBarlineChunk;
class CUndoTransaction;
class CProgressJob;
class IRecognizedTextCorrector;
class IPropertiesOwner;
class RuzStreamWriter;
class CMeasureChunk;
class CStemChunk;
class CPasteAssociationsMap;
class IChunkSelectionSink;
struct PasteOptions;

class CSystemManager {
 public:
  // Index queries answer this for objects that are not in the grid.
  static constexpr int32_t kNotFound = 0x7fffffff;
  // Setting read by bar numbering: the number of the first bar.
  static constexpr uint32_t kSettingFirstBarNumber = 8242;
  // Rows reported by GetVoiceUsage.
  static constexpr int32_t kVoiceUsageRows = 100;

  explicit CSystemManager(std::atomic<uint32_t>* idCounter);
  // Deletes every staff, then every column.
  virtual ~CSystemManager();
  CSystemManager(const CSystemManager&) = delete;
  CSystemManager& operator=(const CSystemManager&) = delete;

  // ---- Construction by position (loading, cloning, tests) ---------------------------------
  // Sets the owner and sizes both vectors; new slots are null.
  void SetOwnerAndSize(CPart* part, int32_t staffCount, int32_t systemCount);
  // Stores the staff (taking ownership), growing the vector when needed; the staff learns
  // its row index and its grid.
  void SetStaffAt(int32_t index, CStaff* staff);
  // The same for a column; the column learns its index and its grid.
  void SetSystemAt(int32_t index, CSystem* system);
  // True when a staff or column slot is still null (an id named by the part record that no
  // record carried): such a grid cannot be used.
  bool HasEmptySlots() const;

  // ---- Owner and ids -----------------------------------------------------------------------
  CPart* GetOwnerPart() const { return m_part; }
  CPart* GetPart() const { return m_part; }
  void SetOwnerPart(CPart* part) { m_part = part; }
  CScore* GetScore() const;
  // The document's settings store through the part and the score, or null.
  IPropertiesOwner* GetProperties() const;
  std::atomic<uint32_t>* GetIdCounter() const { return m_idCounter; }
  void SetIdCounter(std::atomic<uint32_t>* counter) { m_idCounter = counter; }
  // ++counter (0 when the grid has no counter).
  uint32_t NewObjectId();

  // ---- Counts and positions ----------------------------------------------------------------
  int32_t GetSystemCount() const { return static_cast<int32_t>(m_systems.size()); }
  int32_t GetStaffCount() const { return static_cast<int32_t>(m_staves.size()); }
  // Null when the index, taken as unsigned, is not below the count.
  CSystem* GetSystem(int32_t index) const;
  // Null when the index is negative or not below the count.
  CStaff* GetStaff(int32_t index) const;
  const std::vector<CSystem*>& GetSystems() const { return m_systems; }
  const std::vector<CStaff*>& GetStaves() const { return m_staves; }
  int32_t IndexOfSystem(const CSystem* system) const;
  int32_t IndexOfStaff(const CStaff* staff) const;
  // GrandStaves.cpp: pans 114 (staff a) and 14 (staff b), each staff's through
  // CStaff::SetPanUndoable.
  void SetGrandStaffPanUndoable(CUndoTransaction* transaction, CStaff* a, CStaff* b);
  // With exactly two real staves: the two form one barline group (an ossia staff between
  // them joins it) and no staff keeps a bracket; nothing otherwise.
  void BracketTwoStaffPartUndoable(CUndoTransaction* transaction);
  int32_t CountRealStaves() const;
  CStaff* GetRealStaff(int32_t n) const;
  int32_t RealIndexOfStaff(const CStaff* staff) const;
  CSystem* GetFirstSystem() const;
  CSystem* GetLastSystem() const;
  // The first staff; with shownOnly, the first one with a measure shown on a line.
  CStaff* GetFirstStaff(bool shownOnly) const;
  // The first staff's measure in the first column; with shownOnly, moving down the column
  // while the measure is not shown on a line.
  CMeasure* GetFirstMeasure(bool shownOnly) const;
  // Both require a column.
  int32_t GetFirstBarNumber() const;
  int32_t GetLastBarNumber() const;
  bool HasPercussionStaff() const;
  bool HasAtMostTwoStaves() const { return GetStaffCount() <= 2; }
  bool HasSeveralStaves() const { return GetStaffCount() >= 2; }
  // Sum of the column widths plus the first column's two line-start widths.
  int32_t GetTotalLineWidth() const;

  // ---- Lookups (linear, first match; null when nothing matches) ----------------------------
  CSystem* FindSystemById(uint32_t id) const;
  CStaff* FindStaffById(uint32_t id) const;
  CMeasure* FindMeasureById(uint32_t id) const;
  CBarlineChunk* FindBarlineById(uint32_t id) const;
  // The column whose bars include the number (a multi-bar rest covers several).
  CSystem* FindSystemByBarNumber(int32_t number) const;

  // ---- Voice usage -------------------------------------------------------------------------
  // 100 rows of 4 entries: 1 when a staff (row below 100) uses that voice somewhere.
  void GetVoiceUsage(int32_t table[kVoiceUsageRows][4]) const;
  // One word per real staff: bit v set when the staff uses voice v, cleared otherwise (other
  // bits kept). Returns the number of real staves.
  int32_t GetRealStaffVoiceMasks(uint16_t* masks) const;

  // ---- Bar numbering -----------------------------------------------------------------------
  // Numbers every barline from the first bar number (setting 8242, 0 without a score) and
  // stores each column's index.
  void RenumberBars();
  // Takes the column out of the grid, reconnecting the barlines around it (keepRight: its
  // right barline stays between the neighbours, else its left one) and removing its measures
  // from the staves. The column is not deleted (CSystem::RemoveFromGrid does that).
  void RemoveSystem(CSystem* column, bool keepRight, CScoreObjectList* removed);

  // ---- Virtual operations ------------------------------------------------------------------
  virtual void SetSavedSelection(bool flag);
  // Every column and staff is called, also after one answered true; true when any did.
  virtual bool SaveSelection();
  // Every column, barline and staff exactly once.
  virtual void CollectInto(CScoreObjectList& list);

  // ---- Writing -----------------------------------------------------------------------------
  // The id lists are always whole, whatever the selection flag.
  void WriteStaffIds(RuzStreamWriter& writer, bool selectionOnly) const;
  void WriteSystemIds(RuzStreamWriter& writer, bool selectionOnly) const;
  void WriteStaves(RuzStreamWriter& writer, bool selectionOnly) const;
  // The first column's left barline, then each column (with its measures) followed by its
  // right barline.
  void WriteSystems(RuzStreamWriter& writer, bool selectionOnly) const;

  // ---- Grid-wide loops ---------------------------------------------------------------------
  int32_t DeselectAll();
  void UnhighlightAll();
  void ComputeVerticalTimes();
  void RefreshPerformanceFlags();
  // Every staff refreshes its pedal marks; answers the staff count.
  int32_t RefreshPedalMarks();
  // Every staff rebuilds its key-signature chain, then its clef chain.
  void RebuildContextChains();
  void UpdateAllClefChains();
  // Every staff refreshes its measures (notes read again with the clef, key and map in force,
  // events laid out), as after bars changed staves.
  void RefreshStaves(CUndoTransaction* transaction);
  // Every ossia staff that shows no measure any more is deleted; answers how many went.
  int32_t RemoveEmptyOssiaStaves(CUndoTransaction* transaction);
  // Every column gets width percent x width / 100 at once.
  void ScaleColumnWidths(int32_t percent);
  // Every column's parameter 0 (through its undoable setter).
  void SetAllColumnsParamUndoable(CUndoTransaction* transaction, int32_t value);
  // Every measure recognised from a page image moves to the page index plus the offset.
  void OffsetPageIndices(int32_t offset);
  // Sum over all measures of their selected vertical events.
  int32_t CountSelectedVerticalEvents() const;
  // Vertical-event velocities of every bar of every staff (see CScore::CompressVelocities);
  // true when any changed.
  bool CompressVelocities(CUndoTransaction* transaction, double factor);
  bool ResetVelocities(CUndoTransaction* transaction);
  // ScoreEdit.cpp.
  bool RemoveHiddenTempoMarks(CUndoTransaction* transaction);
  // Every staff's beamed groups of the rhythm pattern get the tuplet (CScore::CreateTupletsOnBeams).
  int32_t CreateTupletsOnBeams(CUndoTransaction* transaction, const std::string& pattern, int32_t kind,
                               int32_t value, const std::string& text);
  bool CompressTempoMarks(CUndoTransaction* transaction, double factor);
  void FillLeadingMeasureParams(CUndoTransaction* transaction);
  void RemoveRedundantClefs(CUndoTransaction* transaction);
  // Each staff below row 100 drops every voice whose entry in the table is 0.
  void ClearUnusedVoices(CUndoTransaction* transaction, const int32_t table[kVoiceUsageRows][4]);

  // ---- Loops over the selection (GridSelectionLoops.cpp) -----------------------------------
  // Every selected stem flips; a staff where one did lays out its first measure again. True
  // when any staff flipped a stem.
  bool FlipSelectedStemsUndoable(CUndoTransaction* transaction);
  // Every selected duration chunk forgets its permanent voice.
  void ClearSelectedPermanentVoicesUndoable(CUndoTransaction* transaction);
  // No selected event: nothing. Several: on each staff each selected event with fewer than
  // four voices merges into the next selected one, events left without voices go and the
  // staff's first measure is laid out again. Answers the number of selected events.
  int32_t JoinSelectedVerticalEventsUndoable(CUndoTransaction* transaction);
  // Each selected stem holding an even, non-zero number of heads in an event with fewer than
  // four voices gives its lower half to a new stem.
  void SplitSelectedStemsUndoable(CUndoTransaction* transaction);
  // Each selected event with more than one voice spreads its selected voices into events of
  // their own between its neighbours; an event left without voices goes; each staff where
  // one split lays out its first measure again. Answers the number of events split.
  int32_t SplitSelectedVerticalEventsUndoable(CUndoTransaction* transaction);
  // One selected event: it is split; several: they are joined; none: nothing.
  void JoinOrSplitVerticalEventsUndoable(CUndoTransaction* transaction);
  // In each selected event the first two selected voices exchange their voice order.
  void SwapSelectedVoicesUndoable(CUndoTransaction* transaction);
  // Every selected stem of a selected event inverts its stem parameter 5.
  void ToggleSelectedStemFlagUndoable(CUndoTransaction* transaction);
  // Every selected stem of a selected event loses its marks (articulations, ornaments,
  // bowing, tremolo); how marks perform stays.
  void ResetSelectedArticulationsUndoable(CUndoTransaction* transaction);
  // Every selected stem of a selected event sets the articulation kind (1..15; above or
  // below), each in its own step "Change articulation". True when a stem took it.
  bool SetSelectedArticulationUndoable(CUndoTransaction* transaction, int32_t kind, bool above);
  // The chunks of the tag (only the selected ones when asked) on every staff take the
  // smallest placement word found among them; true when there was such a chunk.
  bool AlignPlacements(CUndoTransaction* transaction, uint32_t tag, bool selectedOnly);
  // Every staff holding a selected stem takes its selected stems out of their beams; unless
  // they had all been in one and the same beam, it beams them anew, one beam per voice and
  // grace state (stems shorter than a quarter only); then beams left with one stem let it go.
  void BeamSelectedStemsUndoable(CUndoTransaction* transaction);
  // Every selected stem of every vertical event runs the operation with the value.
  using StemOperation = void (*)(CStemChunk& stem, CUndoTransaction* transaction, int32_t value);
  void ApplyToSelectedStems(CUndoTransaction* transaction, StemOperation operation, int32_t value);
  // Every column hands its selected chunks to the sink (all chunks of a marked measure) and
  // its time signature when that is selected. Answers the column count.
  int32_t CollectSelection(IChunkSelectionSink& selection) const;
  // Columns first to last (-1: the first, -1: the last) hand over every chunk of their
  // measures (only the staff at the row unless the row is -1) and their time signature.
  // Answers the last column's count of chunks handed over (0 when no column was walked).
  int32_t CollectRange(IChunkSelectionSink& selection, int32_t first, int32_t last, int32_t row) const;
  // Every measure of every staff lays out its vertical events again.
  void RelayoutAllVerticalEvents();
  // The first column's shown measures, top to bottom, lay out their vertical events again.
  void RelayoutFromFirstColumn(CUndoTransaction* transaction);
  // Every staff's spanning marks rebuild their pieces.
  void UpdateAllSpanningMarks();

  // ---- Deleting the selection, tidying ossia staves (SelectionDelete.cpp) -----------------
  // Each column deletes what is selected in it; a column left without a visible measure goes
  // while two or more are left, else the grid is cleared down to one staff and one column
  // and that is all; otherwise the first column lays out its events again.
  void DeleteSelectionUndoable(CUndoTransaction* transaction);
  // Every ossia staff tidies its bars; one without any ossia piece is deleted.
  void TidyOssiaStavesUndoable(CUndoTransaction* transaction);

  // ---- Grid upkeep (GridUpkeep.cpp) ---------------------------------------------------------
  // Every column counting n > 1 bars becomes n columns, each with a whole-bar rest in every
  // measure, shown; the bars are numbered again.
  void ExpandMultiRestsUndoable(CUndoTransaction* transaction);
  // Raw: a column without a time signature joins the one of the column before it.
  void PropagateTimeSignatures();
  // Every column ends sharing the first column's time signature (one new 4/4 signature when
  // the first column has none).
  void RemoveTimeSignatureChangesUndoable(CUndoTransaction* transaction);
  // Every staff whose instrument index t lies in the table and differs from table[t] takes
  // the template table[t].
  void ApplyStaffTemplatesUndoable(CUndoTransaction* transaction, const std::vector<int32_t>& table);
  // Raw: each column's next column takes as its tempo in effect the tempo of the column's
  // latest tempo mark in the bar (metronome marks and tempo words of all its measures; the
  // first of equally late ones), or this column's own tempo in effect when it has none.
  void PropagateTempo();
  // The measures of the staff with the id (inserted without them), one per column, recorded;
  // with a template staff each takes its template measure's parameters, visibility and
  // repeat flag, and the first one opens with a clef of the template's opening clef kind.
  // The staff, or null when no staff has the id.
  CStaff* CreateStaffMeasuresUndoable(CUndoTransaction* transaction, uint32_t staffId, const CStaff* templateStaff);

  // ---- Paste (SystemCopy.cpp) ---------------------------------------------------------------
  // Every column copies itself into the target part's grid from the column index; when new
  // bars were inserted the clefs at both ends of the pasted range are reconciled; every staff
  // the associations map to a target staff copies its spanning marks there; the target part
  // repairs its bracketing. The target column of the last source column, or null.
  CSystem* CopyInto(CPart* target, int32_t columnIndex, CUndoTransaction* transaction,
                    CPasteAssociationsMap* associations, PasteOptions& options);
  // For each row of the first pasted column: ReconcileRowClefs with that row's first and last
  // pasted measures.
  void ReconcileClefsAtPaste(CUndoTransaction* transaction, CSystem* first, CSystem* last);
  // A pasted opening clef equal to the clef in force before the range goes; music after the
  // range that the pasted clef would now govern gets its former clef back.
  void ReconcileRowClefs(CUndoTransaction* transaction, CMeasure* first, CMeasure* last);

  // ---- Joining grids (PartJoin.cpp) ---------------------------------------------------------
  // Every text whose style the map sends elsewhere takes the mapped style.
  void RemapTextStyles(CUndoTransaction* transaction, const std::map<int32_t, int32_t>& styles);
  // This grid's and the other's staves paired top to bottom (from the top, or from the
  // bottom up): staves of equal ossia kind, percussion and tablature pair, others stand
  // alone (this grid's first).
  std::vector<std::pair<CStaff*, CStaff*>> PairStaves(const CSystemManager& other, bool fromEnd) const;
  // Appends every column of the other grid (without undo): staves are paired, each grid gets
  // a staff for a pair it lacks, the columns move over with the barlines at the join merged,
  // and each staff takes its pair's measures and spanning marks. The other grid is left
  // without columns. False (nothing done) when either grid has no column.
  bool AppendGrid(CSystemManager& other, bool fromEnd);

  // ---- Finishing a recognised part (RecognizedFinish.cpp) -----------------------------------
  // Staves finished as after loading, spanning marks and times refreshed, courtesy columns
  // merged, unread ending numbers given, chains rebuilt, the first column's events laid out.
  // Staves whose line counts tell percussion or tablature are converted first; later the
  // repeated key signatures go, columns take the time signature in force, each staff's lyric
  // lines go through the corrector (when given; one progress step a staff), and tablature
  // staves are matched with the staff above.
  void FinishRecognizedGrid(CUndoTransaction* transaction, const IRecognizedTextCorrector* corrector = nullptr,
                            CProgressJob* progress = nullptr);
  // Each tablature staff below a notation staff is matched with it.
  void MatchTablatureStaves();
  // Recognised tablature gets its rhythm: every tablature measure from the spacing of its
  // events, then each tablature staff the rhythm of the notation staff just above it when
  // both carry the same music (TabRhythm.cpp).
  void RefineTablatureStaves();
  // Columns holding only a clef, or only key or time signatures, merge into a neighbour.
  void MergeCourtesyColumnsUndoable(CUndoTransaction* transaction);
  // Endings whose numbers were not read (0xff) get the next numbers in order.
  void NumberAlternativeRepeats();
  // Of two neighbouring ossia staves the upper hands its content to the lower.
  void MergeNeighbouringOssiaStaves();

  // ---- Shape changes (TreeShape.cpp) -------------------------------------------------------
  // A new staff (id 0: a new id from the counter) of the ossia kind at the row (appended when
  // the row is not below the count): later rows move down, every column gets an empty
  // measure slot at the row, and a staff that is not an ossia staff gets its MIDI track when
  // the part has a MIDI form. The new row's measures are the caller's.
  CStaff* InsertStaff(uint32_t id, int32_t ossiaKind, int32_t index);
  // The staff leaves the grid (with its MIDI track) and is deleted; measures it still holds
  // are deleted with it.
  void RemoveStaff(CStaff* staff);
  // Stores each staff's position in the staff.
  void ReindexStaves();
  // A column with the id at the index (appended past the end) whose measure slots are empty;
  // a new barline with the barline id on the before side (before: the new column's left
  // barline, the existing barline at that place staying with the column that follows; else
  // its right barline, the existing one staying with the column that precedes). Null when the
  // grid has no column yet.
  CSystem* CreateSystemAt(uint32_t columnId, uint32_t barlineId, int32_t index, bool before);
  // The same with two new ids (column, then barline) and one new measure per staff, recorded
  // (COpSystemIns, COpMeasureCreate) in an open step, else made at once.
  CSystem* InsertSystem(CUndoTransaction* transaction, int32_t index, bool before);
  // A new bar column at the index (appended past the end) without undo, with a measure for
  // every staff and its barlines; also the first column of an empty grid.
  CSystem* InsertSystemDirect(int32_t index);
  // Exchanges the measures of the two crossings; their MIDI meta-event chunks stay where they
  // were. False when a crossing does not exist.
  bool SwapMeasures(CStaff* a, int32_t columnA, CStaff* b, int32_t columnB);
  // A new staff through COpStaffIns (always recorded; the index clamped to the staff count)
  // and its measures (CreateMissingMeasures).
  CStaff* InsertStaffUndoable(CUndoTransaction* transaction, int32_t ossiaKind, int32_t index);
  // Empties the grid down to one staff and one column: marks, column contents, the further
  // staves and columns go; the remaining measures lose their marks.
  void ClearGridUndoable(CUndoTransaction* transaction);
  // A measure for every column that has none at the row: COpMeasureCreate in an open step,
  // else at once. Ids from the counter.
  void CreateMissingMeasures(int32_t row, CUndoTransaction* transaction, std::atomic<uint32_t>* idCounter);
  // One new measure at the crossing through COpMeasureCreate; the measure, or null.
  CMeasure* CreateMeasureAtUndoable(int32_t columnIndex, int32_t row, CUndoTransaction* transaction,
                                    std::atomic<uint32_t>* idCounter);

 private:
  CPart* m_part = nullptr;
  std::vector<CSystem*> m_systems;
  std::vector<CStaff*> m_staves;
  std::atomic<uint32_t>* m_idCounter;
};
