#pragma once
// A bar column: one bar of a part taken across all its staves. The part's grid
// (CSystemManager) holds the columns in order; the column owns one measure per staff row,
// carries the bar's width, its barlines, the time signature in force, the tempo at its
// start, a multi-bar rest count and the line settings the layout reads, and reads and
// writes its "syst" record.
#include <atomic>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "midi/model/ModelSeams.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/ScoreObject.h"

class CMeasure;
class CStaff;
class CPart;
class CScore;
class CSystemManager;
class CBarlineChunk;
class CTimeSignatureChunk;
class CMidiSystem;
class CUndoTransaction;
class IPropertiesOwner;
class CPasteAssociationsMap;
class IChunkSelectionSink;
struct PasteOptions;

class CSystem : public CScoreObject, public IChunkBarColumn, public IScoreSystemPartner {
 public:
  static constexpr int32_t kDefaultWidth = 10668;
  static constexpr int32_t kDefaultTempo = 120;
  static constexpr int32_t kParamCount = 6;  // 0..4 line settings, 5 the metric flag
  static constexpr int32_t kMaxMultiRest = 9999;
  static constexpr uint32_t kSettingPlayAsWritten = 8321;
  static constexpr uint32_t kStepMultiRest = 44088;
  // Barline sides of SetBarline / ClearBarline.
  static constexpr int32_t kRightSide = 0;
  static constexpr int32_t kLeftSide = 1;

  CSystem(uint32_t id, int32_t measureSlots, CSystemManager* manager, int32_t index);
  ~CSystem() override;

  // ---- CScoreObject ------------------------------------------------------------------------
  void SetSavedSelection(bool value) override;
  bool SaveSelection() override;
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  void CollectInto(CScoreObjectList& list) override;
  void ResetLinkIds() override { ResetLinkTable(); }

  // ---- IChunkBarColumn ---------------------------------------------------------------------
  int32_t GetSystemIndex() const override { return m_index; }
  CTimeSignatureChunk* GetTimeSignature() const override { return m_timeSignature; }
  // Stores the signature (null clears it): a column leaving another signature for a new
  // one is first removed from the old one; then every measure re-checks its rhythm.
  void SetTimeSignatureLink(CTimeSignatureChunk* signature) override { SetTimeSignature(signature); }
  // The MIDI system takes the signature in force (4/4 without one) and recalculates.
  void UpdateMidiSystem() override;

  // ---- IScoreSystemPartner -----------------------------------------------------------------
  uint32_t GetColumnDuration() const override { return static_cast<uint32_t>(m_contentDuration); }
  int32_t GetMultiRestCount() const override { return m_multiRest; }
  void SetMultiRestUndoable(CUndoTransaction* transaction, int32_t count) override;
  void ComputeVerticalTimes() override;
  void SetTimeSignatureUndoable(CUndoTransaction* transaction, int32_t numerator, int32_t denominator) override;

  // ---- Grid membership ---------------------------------------------------------------------
  void InitMeasures(CSystemManager* manager, const std::vector<CStaff*>& staves, int32_t index, int32_t width);
  void InitFirst(CSystemManager* manager, const std::vector<CStaff*>& staves, uint32_t measureId, int32_t width);
  void SetSystemManager(CSystemManager* manager) { m_manager = manager; }
  CSystemManager* GetSystemManager() const { return m_manager; }
  void SetMeasure(int32_t row, CMeasure* measure);
  CMeasure* TakeMeasure(int32_t row);
  void ReorderMeasures(const std::vector<CStaff*>& staves);
  void CreateMissingMeasures();
  // Appends a null slot (grids built row by row).
  void AddMeasureSlot() { m_measures.push_back(nullptr); }
  void SetBarline(int32_t side, CBarlineChunk* barline, CScoreObjectList* removed);
  void ClearBarline(int32_t side, CScoreObjectList* removed) { SetBarline(side, nullptr, removed); }
  // The barline's side of dropping it: clears the link that names it and tells the barline.
  void UnlinkBarline(CBarlineChunk* barline, CScoreObjectList* removed);
  // Clears the links that name the barline, without telling it (the barline's own side).
  void ForgetBarline(const CBarlineChunk* barline);
  // Stores the barline on that side, telling neither the old nor the new barline (the loader's
  // repairs, which set both sides themselves).
  void SetBarlineRaw(int32_t side, CBarlineChunk* barline) {
    (side == kLeftSide ? m_leftBarline : m_rightBarline) = barline;
  }
  void SetTimeSignature(CTimeSignatureChunk* signature);
  bool BeginsTimeSignature() const;

  // ---- Values ------------------------------------------------------------------------------
  int32_t GetIndex() const { return m_index; }
  void SetIndex(int32_t index) { m_index = index; }
  int32_t GetStartTempo() const { return m_startTempo; }
  void SetStartTempo(int32_t tempo) { m_startTempo = tempo; }
  int32_t GetParam(int32_t index) const;
  void SetParam(int32_t index, int32_t value);
  bool GetMetricFlag() const { return m_metric; }
  bool GetPerformanceFlag() const;
  void SyncPerformanceFlag();
  int32_t GetWidth() const { return m_width; }
  int32_t GetDisplayWidth() const { return m_displayWidth; }
  void SetWidth(int32_t width);
  void ScaleWidth(double factor);
  int32_t GetLeadingSpace() const { return m_leadingSpace; }
  int32_t GetTrailingSpace() const { return m_trailingSpace; }
  void SetLeadingSpace(int32_t value) { m_leadingSpace = value; }
  void SetTrailingSpace(int32_t value) { m_trailingSpace = value; }
  // Current width less the trailing and the leading space.
  int32_t GetContentWidth() const { return m_displayWidth - m_trailingSpace - m_leadingSpace; }
  int32_t GetBarCount() const { return m_multiRest; }
  void SetMultiRestCount(int32_t count);
  int32_t GetContentDuration() const { return m_contentDuration; }
  // The longest content of the column's measures, worked out from all of them.
  void UpdateContentDuration();
  // The same after one measure's content went from `before` to `after`: the others are only
  // looked at when that measure was the longest and got shorter.
  void UpdateContentDuration(uint32_t before, uint32_t after);
  CBarlineChunk* GetLeftBarline() const { return m_leftBarline; }
  CBarlineChunk* GetRightBarline() const { return m_rightBarline; }
  CMidiSystem* GetMidiSystem() const;
  int32_t GetBarNumber() const;

  // ---- Navigation and queries --------------------------------------------------------------
  CSystem* GetNext() const;
  CSystem* GetPrev() const;
  CPart* GetPart() const;
  CScore* GetScore() const;
  IPropertiesOwner* GetProperties() const;
  int32_t GetMeasureCount() const { return static_cast<int32_t>(m_measures.size()); }
  CMeasure* GetMeasure(int32_t row) const;
  const std::vector<CMeasure*>& GetMeasures() const { return m_measures; }
  int32_t IndexOfMeasure(const CMeasure* measure) const;
  CMeasure* FindMeasureById(uint32_t id) const;
  CStaff* GetStaffOfMeasure(int32_t row) const;
  CMeasure* GetMeasureAbove(const CMeasure* measure, bool skipHidden) const;
  CMeasure* GetMeasureBelow(const CMeasure* measure, bool skipHidden) const;
  CMeasure* GetRealMeasure(int32_t n) const;
  CMeasure* GetFirstVisibleMeasure() const;
  CMeasure* GetLastVisibleMeasure() const;
  bool IsFirstColumn() const;
  bool IsAllHidden() const;
  int32_t CountVerticalEvents() const;
  bool IsEmpty() const;
  int32_t GetJoinedWidth() const;
  int32_t GetTimeSignatureSpace(int32_t unit) const { return BeginsTimeSignature() ? 2 * unit : 0; }
  bool HasBreakMark() const;
  bool HasJoinMark() const;

  bool AreAllFollowingEmpty() const;
  bool AreAllPrecedingEmpty() const;
  bool HasVisibleMeasureFrom(int32_t row) const;
  int32_t CountVisibleRealMeasures() const;
  bool IsAnyMeasureMarked() const;
  void UnmarkAllMeasures();
  bool HasRepeatMeasure() const;
  // Bit r becomes set when it was set or the measure of row r is visible.
  void MergeVisibility(std::vector<bool>& rows) const;
  void CountChunkTags(std::map<uint32_t, int32_t>& counts) const;
  void ShiftRecognitionPages(int32_t delta);
  // While the column is empty, each clef change that ends in it is carried to the start of
  // the next measure of its staff (a new clef chunk with an id from the counter).
  void CarryClefChanges(std::atomic<uint32_t>* idCounter);

  // ---- Rhythm ------------------------------------------------------------------------------
  // After a change inside one measure: the whole column when its measures' rhythm checks
  // depend on each other (no governing signature), else that measure alone.
  void ComputeVerticalTimesAfterChangeIn(CMeasure* measure);
  // Times the column's events again and spreads them over its width. The spreading belongs to
  // the layout library, which installs it at start-up; without it only the times are renewed.
  using LayoutRecomputer = void (*)(CSystem& column, CUndoTransaction* transaction);
  static void SetLayoutRecomputer(LayoutRecomputer recomputer);
  void RecomputeLayout(CUndoTransaction* transaction);
  // The narrowest width the column's events fit in side by side, each with the least room
  // its own symbols and syllables take and none for the time between them (the spreading
  // library measures it; 0 without it).
  using NarrowestWidthMeasurer = int32_t (*)(const CSystem& column);
  static void SetNarrowestWidthMeasurer(NarrowestWidthMeasurer measurer);
  int32_t MeasureNarrowestWidth() const;
  void MarkAllRhythmErrors();
  bool HasRhythmErrorAbove(int32_t rows) const;

  // ---- Undoable setters --------------------------------------------------------------------
  void SetFavouriteParamUndoable(CUndoTransaction* transaction, int32_t index, int32_t value);
  void ResizeUndoable(CUndoTransaction* transaction, int32_t width);
  void ShowAllMeasures(CUndoTransaction* transaction);
  // GridUpkeep.cpp: a whole rest in the first voice at the middle of every measure that
  // holds no first-voice event there.
  void AddBarRestsUndoable(CUndoTransaction* transaction);
  // MeasureRetime.cpp: every measure refreshes itself after recognition (RefreshUndoable).
  void RefreshUndoable(CUndoTransaction* transaction);
  // MeasureBeams.cpp: the chunk lists of the measures (marked ones only for the second;
  // never those on ossia staves) are repaired; the second answers whether any was.
  void RepairChunkLists(CUndoTransaction* transaction);
  bool RepairMarkedChunkLists(CUndoTransaction* transaction);
  void ScaleUndoable(CUndoTransaction* transaction, int32_t percent);
  void CopyParamsTo(CSystem* target, CUndoTransaction* transaction, bool withVisibility, bool paramsOnly) const;
  void ReapplyKeySignaturesUndoable(CUndoTransaction* transaction);
  void AlignKeySignaturesUndoable(CUndoTransaction* transaction);

  // ---- Removing, clearing and joining columns (SystemEdit.cpp) -----------------------------
  // The grid lets the column go (keepRight: its right barline stays between the neighbours,
  // else its left one); the column, its measures' chunks, its measures and a time signature
  // that dies with it go to the list when one is given; then the column is deleted.
  void RemoveFromGrid(bool keepRight, CScoreObjectList* removed);
  // RemoveFromGrid(false) when the column is empty and (not only at the ends, or every column
  // after it or every column before it is empty too). True when the column went.
  bool RemoveIfEmpty(CScoreObjectList* removed, bool onlyAtEnds);
  // Width and barline kinds recorded, the time signature begun here deleted, every measure
  // emptied (not hidden).
  void ClearUndoable(CUndoTransaction* transaction);
  // SelectionDelete.cpp: every measure deletes what is selected in it.
  void DeleteSelectedUndoable(CUndoTransaction* transaction);
  // GridSelectionLoops.cpp. Every measure's selected chunks (all of a marked measure), then
  // the time signature when it is selected. Answers the count handed over.
  int32_t CollectSelection(IChunkSelectionSink& selection) const;
  // Every chunk of the measures (only the staff with the row index unless -1) and the time
  // signature. Answers the count handed over.
  int32_t CollectRange(IChunkSelectionSink& selection, int32_t row) const;
  // The time signature begun here, and each measure's own key signature and opening clef,
  // move to the next column.
  void HandOverToNextUndoable(CUndoTransaction* transaction, CSystem* next);
  // Hands its signs to the next column, deletes its measures and leaves the grid.
  void DeleteUndoable(CUndoTransaction* transaction);
  // This column's measures take over the chunks of the other column's measures (row by row);
  // a multi-bar count moves along when this column then holds no vertical event. With
  // `takeSigns` the other column first hands this one the time signature it begins and each
  // of its measures its own key signature and opening clef, so that they stay in force from
  // the merged column on instead of going to the column after the other.
  void MergeFromUndoable(CSystem* other, CUndoTransaction* transaction, bool takeSigns);
  // The time signature begun here moves on to the next column; when that column begins a
  // signature of its own, the own one takes this one's values instead.
  void MoveTimeSignatures(CUndoTransaction* transaction);
  // Each measure's own key signature moves on to the measure of the next column in its row;
  // when that measure begins a key signature of its own, the own one takes this one's values.
  void MoveKeySignatures(CUndoTransaction* transaction);
  void ReapplyTimeSignatureUndoable(CUndoTransaction* transaction);
  // The visible measures of real staves move (by exchanges of whole real staves' measures,
  // their ossia measures travelling along) so that the k-th of them in row order lands on
  // the real staff at position order[k]. Only when the column has exactly `count` such
  // measures; mode 8 repeats the exchanges on every following column. False when nothing
  // applied.
  bool PermuteVisibleStaves(const int32_t* order, int32_t count, CUndoTransaction* transaction, int32_t mode);

  // ---- Splitting and moving measures between columns ----------------------------------------
  // SystemGridEdits.cpp: a new column after this one (the grid's InsertSystem), then
  // SplitIntoUndoable. The new column, or null.
  CSystem* SplitUndoable(int32_t position, CUndoTransaction* transaction);
  // SystemSplit.cpp: divides the column at a position (1/360 mm from its left edge, on its
  // current width w) with the next column, which takes the measures' chunks from there on,
  // the width w - position (this column keeps position), a multi-bar count when the position
  // lies in the left half, and this column's parameters and measure visibility.
  CSystem* SplitIntoUndoable(CSystem* next, int32_t position, CUndoTransaction* transaction);
  // The staff of the topmost measure of the column's trailing run of hidden measures (every
  // measure when all are hidden); null when the last measure is visible.
  CStaff* FindSpareStaff() const;
  // FindSpareStaff, else, in a part of fewer than 3 staves, a new staff added at the bottom
  // with its measures (true then). Null staff: none to be had.
  bool FindOrAddSpareStaff(CUndoTransaction* transaction, CStaff*& staff);
  // Row by row, while a visible measure is left at that row or below, the measure changes
  // places with the target's measure on a spare staff (a staff added for it takes the
  // bracketing and instrument of the measure's staff); then this column is deleted. False,
  // keeping the exchanges made, when the target has no spare staff.
  bool MoveMeasuresIntoUndoable(CSystem* target, CUndoTransaction* transaction);
  bool TakeMeasuresFromUndoable(CSystem* source, CUndoTransaction* transaction);

  // ---- Paste (SystemCopy.cpp) --------------------------------------------------------------
  // Copies the column into the target grid at the running column index (advanced by one): a
  // new column when the options insert bars, else the one there (made when missing); each
  // source measure into the target measure its staff's instrument matches; the time
  // signature and parameters when the paste takes them; the barline settings; the bar count.
  // The target column, or null.
  virtual CSystem* CopyInto(CSystemManager* targetGrid, int32_t& columnIndex, CUndoTransaction* transaction,
                            CPasteAssociationsMap* associations, PasteOptions& options);
  // On a paste's target column: the next target measure whose staff plays the source staff's
  // (mapped) instrument, counted in the options; a staff appended to the part, taking the
  // source staff's instrument, names and bracketing, when none is left.
  CMeasure* FindOrCreateTargetMeasure(const CStaff& sourceStaff, CUndoTransaction* transaction, PasteOptions& options);

  // ---- Record ------------------------------------------------------------------------------
  void WriteRecord(RuzStreamWriter& writer, bool selectionOnly) const;
  void ResetLinkTable();
  void SetPartLinkId(uint32_t id);
  void AddMeasureLinkId(uint32_t id);
  void SetLeftBarlineLinkId(uint32_t id);
  void SetRightBarlineLinkId(uint32_t id);
  void SetTimeSignatureLinkId(uint32_t id);
  bool HasTimeSignatureLinkId() const;

 private:
  void EnsureLinkTable();

  int32_t m_multiRest = 0;
  int32_t m_index;
  int32_t m_startTempo = kDefaultTempo;
  CSystemManager* m_manager;
  std::vector<CMeasure*> m_measures;
  int32_t m_width = kDefaultWidth;
  int32_t m_displayWidth = kDefaultWidth;
  int32_t m_leadingSpace = 0;
  int32_t m_trailingSpace = 0;
  int32_t m_param0 = 0;
  int32_t m_param4 = 0;
  bool m_metric = true;
  int32_t m_contentDuration = 0;
  int32_t m_param1 = 0;
  int32_t m_param2 = 0;
  int32_t m_param3 = 0;
  CBarlineChunk* m_leftBarline = nullptr;
  CBarlineChunk* m_rightBarline = nullptr;
  CTimeSignatureChunk* m_timeSignature = nullptr;
};

// One recorded exchange of the measures at two crossings (the undo catalogue's
// COpSwapMeasures, executed as it is added to the open step). False when nothing was recorded.
bool AddSwapMeasures(CUndoTransaction* transaction, CStaff* a, int32_t columnA, CStaff* b, int32_t columnB);
// The same exchange for the i-th ossia staves above and below the two staves, where both
// have one.
void SwapOssiaMeasures(CUndoTransaction* transaction, CStaff* a, int32_t columnA, CStaff* b, int32_t columnB);

namespace score_tree {
// Exchanges of positions (pairs) that bring the item at position items[k] to position
// order[k] for every k, among `positions` positions. False (no exchanges) when an item or a
// target is out of range or a target is named twice.
bool DerivePositionExchanges(const std::vector<int32_t>& items, const int32_t* order, int32_t count, int32_t positions,
                             std::vector<std::pair<int32_t, int32_t>>& exchanges);
}  // namespace score_tree
