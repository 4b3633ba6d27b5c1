/*
 * Keeps one bar column consistent with the objects that point back at it: its measures, the
 * barlines on both sides, a time signature shared with other columns, and a MIDI partner. Where a
 * partner has to hear that a link ends, the column clears its own pointer first and calls the
 * partner second. Measures are stored by staff row and a row may be null, so loops over them test
 * each slot. Loading takes two steps: ReadBody stores ids and sizes the rows, then ResolveLink
 * swaps ids for pointers as objects are offered. Undoable edits offer an operation to the
 * transaction and change the column directly when none was recorded.
 */
#include "score/tree/System.h"

#include <algorithm>
#include <unordered_map>

#include "base/PropertiesOwner.h"
#include "midi/model/MidiSystem.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"

namespace {
// Indexes into m_linkIds. ResetLinkTable gives these four rows their sizes, and ReadBody and
// ResolveLink index them on that basis.
enum Row : size_t { kRowMeasures = 0, kRowPart = 1, kRowBarlines = 2, kRowTime = 3 };
}

// A negative slot count is taken as 0. The slots start as null, and the link table is set up at
// once so that its fixed entries can be indexed from the start.
CSystem::CSystem(uint32_t id, int32_t measureSlots, CSystemManager* manager, int32_t index)
    : CScoreObject(ruz::MakeTag("syst"), id),
      m_index(index),
      m_manager(manager),
      m_measures(static_cast<size_t>(std::max(measureSlots, 0)), nullptr) {
  ResetLinkTable();
}

// The column owns its measures and deletes them here; the signature and the barlines are only told
// that it leaves. Each member is set to null before the partner is called, so a call back into
// this column finds the link already gone.
CSystem::~CSystem() {
  if (CTimeSignatureChunk* signature = m_timeSignature) {
    m_timeSignature = nullptr;
    signature->RemoveSystem(this, true);
  }
  if (CBarlineChunk* left = m_leftBarline) {
    m_leftBarline = nullptr;
    left->DetachSystem(this, nullptr);
  }
  if (CBarlineChunk* right = m_rightBarline) {
    m_rightBarline = nullptr;
    right->DetachSystem(this, nullptr);
  }
  // The list is swapped out first, so the column has no rows while its measures are being taken
  // apart.
  std::vector<CMeasure*> measures;
  measures.swap(m_measures);
  for (CMeasure* measure : measures) {
    if (!measure) continue;
    measure->SetSystemRaw(nullptr, measure->IsVisible());
    if (CStaff* staff = measure->GetStaff()) {
      // The staff holds the measure in its own row as well, and that entry has to go before the
      // delete or it would point at freed memory.
      const int32_t column = staff->IndexOfMeasure(measure);
      if (column >= 0) staff->RemoveMeasureAt(column, true);
    }
    delete measure;
  }
}

// ---- Grid membership -------------------------------------------------------------------------

namespace {
// Without a manager there is no id source, and new measures get id 0.
uint32_t NextId(CSystemManager* manager) { return manager ? manager->NewObjectId() : 0; }
}  // namespace

// Makes one measure for each entry of staves, in the same order, so row n belongs to staves[n]. A
// null staff still gets a measure, which keeps the rows below it in step. Expects a column that
// holds no measures yet, since clear() drops pointers without deleting them.
void CSystem::InitMeasures(CSystemManager* manager, const std::vector<CStaff*>& staves, int32_t index, int32_t width) {
  m_manager = manager;
  m_index = index;
  m_width = m_displayWidth = width;
  m_measures.clear();
  for (CStaff* staff : staves) {
    auto* measure = new CMeasure(NextId(manager));
    measure->SetSystemRaw(this, true);
    m_measures.push_back(measure);
    if (staff) staff->InsertMeasure(index, measure);
  }
}

// Makes a single measure however many staves are passed, and enters it only in the first one. The
// caller supplies the measure's id instead of the manager. As in InitMeasures, the column should
// hold no measures yet.
void CSystem::InitFirst(CSystemManager* manager, const std::vector<CStaff*>& staves, uint32_t measureId, int32_t width) {
  m_manager = manager;
  m_index = 0;
  m_width = m_displayWidth = width;
  m_measures.clear();
  auto* measure = new CMeasure(measureId);
  measure->SetSystemRaw(this, true);
  m_measures.push_back(measure);
  if (!staves.empty() && staves.front()) staves.front()->InsertMeasure(0, measure);
}

// Grows the list with null rows when needed: with 2 rows, setting row 4 gives 5 rows, of which 2
// and 3 are null. A measure already in the slot is neither deleted nor told, so take it out first
// if it is still needed.
void CSystem::SetMeasure(int32_t row, CMeasure* measure) {
  if (row < 0) return;
  if (static_cast<size_t>(row) >= m_measures.size()) m_measures.resize(static_cast<size_t>(row) + 1, nullptr);
  m_measures[static_cast<size_t>(row)] = measure;
  if (measure) measure->SetSystemRaw(this, measure->IsVisible());
}

// The slot becomes null instead of being erased, so the rows below keep their numbers. The
// column's destructor no longer reaches the measure, which makes the caller responsible for it;
// its own link to this column is left as it was.
CMeasure* CSystem::TakeMeasure(int32_t row) {
  if (row < 0 || static_cast<size_t>(row) >= m_measures.size()) return nullptr;
  CMeasure* measure = m_measures[static_cast<size_t>(row)];
  m_measures[static_cast<size_t>(row)] = nullptr;
  return measure;
}

// Places each measure in the row of its staff, matched by staff id. A measure without a staff, or
// whose staff is not in the list, drops out of the column and is not deleted here. A staff without
// a measure in this column leaves a null row, which CreateMissingMeasures can fill.
void CSystem::ReorderMeasures(const std::vector<CStaff*>& staves) {
  std::vector<CMeasure*> old;
  old.swap(m_measures);
  m_measures.assign(staves.size(), nullptr);
  // The row of each staff id (the first row of an id), so that a grid of many staves is
  // reordered in one pass.
  std::unordered_map<uint32_t, size_t> rows;
  // emplace keeps the first entry for a key: with staff ids 7, 9, 7 the measure of staff 7 goes to
  // row 0, and row 2 stays null.
  rows.reserve(staves.size());
  for (size_t row = 0; row < staves.size(); ++row)
    if (staves[row]) rows.emplace(staves[row]->GetObjectId(), row);
  for (CMeasure* measure : old) {
    if (!measure || !measure->GetStaff()) continue;
    if (const auto found = rows.find(measure->GetStaff()->GetObjectId()); found != rows.end())
      m_measures[found->second] = measure;
  }
}

// Brings the column up to the grid's staff count and fills the null rows; it never shortens the
// list, and existing measures stay as they are.
void CSystem::CreateMissingMeasures() {
  if (!m_manager) return;
  const int32_t rows = m_manager->GetStaffCount();
  if (static_cast<int32_t>(m_measures.size()) < rows) m_measures.resize(static_cast<size_t>(rows), nullptr);
  for (int32_t row = 0; row < rows; ++row) {
    if (m_measures[static_cast<size_t>(row)]) continue;
    auto* measure = new CMeasure(m_manager->NewObjectId());
    measure->LinkToGrid(this, m_manager->GetStaff(row));
    // The slot is tested again because linking the measure to the grid may already have filled it.
    if (!m_measures[static_cast<size_t>(row)]) SetMeasure(row, measure);
  }
}

// Any side other than kLeftSide means the right one, and a null barline clears the side. Setting
// the barline that is already there does nothing, so a barline that calls back with itself does
// not start another round.
void CSystem::SetBarline(int32_t side, CBarlineChunk* barline, CScoreObjectList* removed) {
  CBarlineChunk*& slot = side == kLeftSide ? m_leftBarline : m_rightBarline;
  if (slot == barline) return;
  if (CBarlineChunk* old = slot) {
    // Emptied before DetachSystem, so the old barline cannot find itself still linked here.
    slot = nullptr;
    old->DetachSystem(this, removed);
  }
  slot = barline;
  if (barline) {
    // The column's left barline has this column on its right, and the other way round.
    if (side == kLeftSide)
      barline->SetRightSystem(this);
    else
      barline->SetLeftSystem(this);
  }
}

// The barline is told even when neither side named it; ForgetBarline then simply changes nothing.
void CSystem::UnlinkBarline(CBarlineChunk* barline, CScoreObjectList* removed) {
  if (!barline) return;
  ForgetBarline(barline);
  barline->DetachSystem(this, removed);
}

void CSystem::ForgetBarline(const CBarlineChunk* barline) {
  if (m_leftBarline == barline) m_leftBarline = nullptr;
  if (m_rightBarline == barline) m_rightBarline = nullptr;
}

// The old signature is told only when a different one replaces it. With null the link is just
// dropped, and a new signature is not told here either, so the signature's own list of columns has
// to be kept in step by the caller.
void CSystem::SetTimeSignature(CTimeSignatureChunk* signature) {
  if (m_timeSignature && signature && m_timeSignature != signature) {
    CTimeSignatureChunk* old = m_timeSignature;
    m_timeSignature = nullptr;
    old->RemoveSystem(this, true);
  }
  m_timeSignature = signature;
  for (CMeasure* measure : m_measures) {
    if (!measure) continue;
    // CheckRhythm answers for the one measure through its result and for the whole column through
    // out. This loop only sets error marks and never clears one, so a mark given to all rows
    // survives the checks of later rows.
    bool out = false;
    if (measure->CheckRhythm(out)) measure->SetRhythmError(true);
    if (out) MarkAllRhythmErrors();
  }
}

// Several columns can share one signature, but only its first owner begins it. Writing, collecting
// and counting ask this, so that a signature spanning many bars is handled once.
bool CSystem::BeginsTimeSignature() const { return m_timeSignature && m_timeSignature->IsFirstOwner(this); }

// ---- Values ----------------------------------------------------------------------------------

int32_t CSystem::GetParam(int32_t index) const {
  switch (index) {
    case 0: return m_param0;
    case 1: return m_param1;
    case 2: return m_param2;
    case 3: return m_param3;
    case 4: return m_param4;
    case 5: return m_metric ? 1 : 0;
    default: return 0;
  }
}

void CSystem::SetParam(int32_t index, int32_t value) {
  switch (index) {
    case 0: m_param0 = value; break;
    case 1: m_param1 = value; break;
    case 2: m_param2 = value; break;
    case 3: m_param3 = value; break;
    case 4: m_param4 = value; break;
    case 5:
      // The metric flag also decides the MIDI system's own-length setting, so a change is passed
      // on at once.
      m_metric = value != 0;
      SyncPerformanceFlag();
      break;
    default: break;
  }
}

// The metric flag must be set, and the play-as-written preference can still overrule it with the
// value 1. Without a properties owner the metric flag decides alone.
bool CSystem::GetPerformanceFlag() const {
  if (!m_metric) return false;
  if (IPropertiesOwner* properties = GetProperties())
    if (properties->GetPrefInt(kSettingPlayAsWritten) == 1) return false;
  return true;
}

void CSystem::SyncPerformanceFlag() {
  if (CMidiSystem* midi = GetMidiSystem()) midi->SetOwnLength(GetPerformanceFlag());
}

// The signature and the own-length flag are set before RecalculateAll, which therefore works from
// the new values. The two click settings are read from the MIDI system and handed back unchanged.
void CSystem::UpdateMidiSystem() {
  CMidiSystem* midi = GetMidiSystem();
  if (!midi) return;
  int32_t numerator = 4, denominator = 4;
  if (m_timeSignature) m_timeSignature->GetSignature(&numerator, &denominator);
  midi->SetTimeSignature(numerator, denominator, midi->GetClocksPerClick(), midi->GetThirtySecondsPerQuarter());
  midi->SetOwnLength(GetPerformanceFlag());
  midi->RecalculateAll();
}

// Sets both widths, so an earlier ScaleWidth is undone. The least width is 1.
void CSystem::SetWidth(int32_t width) { m_width = m_displayWidth = std::max(width, 1); }

// Scales from m_width, not from the current display width, so calls do not build up: at width
// 1000, a factor of 1.5 gives 1500 and a following 0.5 gives 500.
void CSystem::ScaleWidth(double factor) { m_displayWidth = static_cast<int32_t>(m_width * factor); }

// The count is stored before the bars are renumbered, as the numbering may depend on it. A count
// of 0 means no multi-bar rest, yet the column is still one bar for MIDI, hence the minimum of 1.
void CSystem::SetMultiRestCount(int32_t count) {
  m_multiRest = count;
  if (m_manager) m_manager->RenumberBars();
  if (CMidiSystem* midi = GetMidiSystem()) midi->SetBarCount(std::max(count, 1));
}

void CSystem::UpdateContentDuration() {
  uint32_t longest = 0;
  for (CMeasure* measure : m_measures)
    if (measure) longest = std::max(longest, measure->GetContentDuration());
  // Measures report an unsigned duration while the column keeps a signed one, so the value is
  // capped at INT32_MAX.
  m_contentDuration = static_cast<int32_t>(std::min<uint32_t>(longest, INT32_MAX));
}

// Suppose the longest is 960. A measure going from 480 to 1200 sets 1200 directly; one going from
// 480 to 720 changes nothing; one going from 960 to 720 needs a full scan, because another measure
// may now be the longest.
void CSystem::UpdateContentDuration(uint32_t before, uint32_t after) {
  const auto longest = static_cast<uint32_t>(m_contentDuration);
  if (after >= longest) {
    m_contentDuration = static_cast<int32_t>(std::min<uint32_t>(after, INT32_MAX));
    return;
  }
  if (before >= longest) UpdateContentDuration();
}

// Null when there is no sync partner or it is of another type, so callers have to test the result.
CMidiSystem* CSystem::GetMidiSystem() const { return dynamic_cast<CMidiSystem*>(GetSyncPartner()); }

int32_t CSystem::GetBarNumber() const { return m_leftBarline ? m_leftBarline->GetBarNumber() : 0; }

// ---- Navigation and queries ------------------------------------------------------------------

CSystem* CSystem::GetNext() const {
  // A right barline settles the answer even when nothing lies beyond it; the grid is searched only
  // for a column without one. GetPrev does the same on the left.
  if (m_rightBarline) return m_rightBarline->GetRightSystem();
  if (!m_manager) return nullptr;
  const int32_t index = m_manager->IndexOfSystem(this);
  if (index == CSystemManager::kNotFound || index < 0) return nullptr;
  return m_manager->GetSystem(index + 1);
}

CSystem* CSystem::GetPrev() const {
  if (m_leftBarline) return m_leftBarline->GetLeftSystem();
  if (!m_manager) return nullptr;
  const int32_t index = m_manager->IndexOfSystem(this);
  if (index == CSystemManager::kNotFound || index <= 0) return nullptr;
  return m_manager->GetSystem(index - 1);
}

CPart* CSystem::GetPart() const { return m_manager ? m_manager->GetOwnerPart() : nullptr; }
CScore* CSystem::GetScore() const { return m_manager ? m_manager->GetScore() : nullptr; }
IPropertiesOwner* CSystem::GetProperties() const { return m_manager ? m_manager->GetProperties() : nullptr; }

CMeasure* CSystem::GetMeasure(int32_t row) const {
  if (row < 0 || static_cast<size_t>(row) >= m_measures.size()) return nullptr;
  return m_measures[static_cast<size_t>(row)];
}

int32_t CSystem::IndexOfMeasure(const CMeasure* measure) const {
  if (!measure) return -1;
  auto it = std::find(m_measures.begin(), m_measures.end(), measure);
  return it == m_measures.end() ? -1 : static_cast<int32_t>(it - m_measures.begin());
}

CMeasure* CSystem::FindMeasureById(uint32_t id) const {
  for (CMeasure* measure : m_measures)
    if (measure && measure->GetObjectId() == id) return measure;
  return nullptr;
}

CStaff* CSystem::GetStaffOfMeasure(int32_t row) const {
  CMeasure* measure = GetMeasure(row);
  return measure ? measure->GetStaff() : nullptr;
}

// Without skipHidden the answer is the row directly above, even if it is null. With skipHidden,
// null and hidden rows are passed over: from row 3, with row 2 null and row 1 visible, the answer
// is null in the first case and row 1 in the second. GetMeasureBelow mirrors this.
CMeasure* CSystem::GetMeasureAbove(const CMeasure* measure, bool skipHidden) const {
  int32_t row = IndexOfMeasure(measure);
  if (row < 0) return nullptr;
  while (--row >= 0) {
    CMeasure* m = m_measures[static_cast<size_t>(row)];
    if (m && (!skipHidden || m->IsVisible())) return m;
    if (!skipHidden) return m;
  }
  return nullptr;
}

CMeasure* CSystem::GetMeasureBelow(const CMeasure* measure, bool skipHidden) const {
  int32_t row = IndexOfMeasure(measure);
  if (row < 0) return nullptr;
  while (++row < static_cast<int32_t>(m_measures.size())) {
    CMeasure* m = m_measures[static_cast<size_t>(row)];
    if (m && (!skipHidden || m->IsVisible())) return m;
    if (!skipHidden) return m;
  }
  return nullptr;
}

// Counts from 0 over the measures that are not on ossia staves. With rows real, ossia, real, n = 1
// gives row 2.
CMeasure* CSystem::GetRealMeasure(int32_t n) const {
  for (CMeasure* measure : m_measures) {
    if (!measure || measure->IsOnOssiaStaff()) continue;
    if (n-- == 0) return measure;
  }
  return nullptr;
}

CMeasure* CSystem::GetFirstVisibleMeasure() const {
  for (CMeasure* measure : m_measures)
    if (measure && measure->IsVisible()) return measure;
  return nullptr;
}

CMeasure* CSystem::GetLastVisibleMeasure() const {
  for (auto it = m_measures.rbegin(); it != m_measures.rend(); ++it)
    if (*it && (*it)->IsVisible()) return *it;
  return nullptr;
}

bool CSystem::IsFirstColumn() const { return m_manager && m_manager->GetSystem(0) == this; }

bool CSystem::IsAllHidden() const { return GetFirstVisibleMeasure() == nullptr; }

int32_t CSystem::CountVerticalEvents() const {
  int32_t n = 0;
  for (CMeasure* measure : m_measures)
    if (measure) n += measure->CountVerticalEvents();
  return n;
}

// A column that begins a time signature is not empty even when all its measures are.
bool CSystem::IsEmpty() const {
  for (CMeasure* measure : m_measures)
    if (measure && !measure->IsEmpty()) return false;
  return !BeginsTimeSignature();
}

// Adds stored widths, not display widths, for as long as the right barline carries a join mark.
// With columns of 1000, 1200 and 900 and a join between the first two, the first answers 2200 and
// the second 1200.
int32_t CSystem::GetJoinedWidth() const {
  int32_t width = m_width;
  const CSystem* column = this;
  // A chain of join marks adds the next columns; a loop in a damaged grid stops the walk.
  for (int32_t guard = 0; guard < 100000; ++guard) {
    if (!column->m_rightBarline || column->m_rightBarline->GetBreakHint() != CBarlineChunk::kBreakJoin) break;
    column = column->GetNext();
    if (!column) break;
    width += column->m_width;
  }
  return width;
}

// The marks sit on the left barline and so describe how this column follows the one before it.
// GetJoinedWidth reads the same join mark from the other side, on the right barline.
bool CSystem::HasBreakMark() const {
  return m_leftBarline && m_leftBarline->GetBreakHint() == CBarlineChunk::kBreakNewLine;
}
bool CSystem::HasJoinMark() const { return m_leftBarline && m_leftBarline->GetBreakHint() == CBarlineChunk::kBreakJoin; }

// ---- Rhythm ----------------------------------------------------------------------------------

void CSystem::ComputeVerticalTimes() {
  for (CMeasure* measure : m_measures)
    if (measure) measure->ComputeTimes(false);
  // Every measure was timed: the longest is taken from all of them, measures gone or timed
  // apart from the column since included.
  UpdateContentDuration();
}

namespace {
CSystem::LayoutRecomputer g_layoutRecomputer = nullptr;
CSystem::NarrowestWidthMeasurer g_narrowestWidthMeasurer = nullptr;
}  // namespace

void CSystem::SetNarrowestWidthMeasurer(NarrowestWidthMeasurer measurer) { g_narrowestWidthMeasurer = measurer; }

int32_t CSystem::MeasureNarrowestWidth() const {
  return g_narrowestWidthMeasurer ? g_narrowestWidthMeasurer(*this) : 0;
}

void CSystem::SetLayoutRecomputer(LayoutRecomputer recomputer) { g_layoutRecomputer = recomputer; }

// An installed recomputer has to renew the times itself, since ComputeVerticalTimes runs only when
// there is none.
void CSystem::RecomputeLayout(CUndoTransaction* transaction) {
  if (g_layoutRecomputer)
    g_layoutRecomputer(*this, transaction);
  else
    ComputeVerticalTimes();
}

// The performance flag is asked instead of the bare metric flag, so the play-as-written preference
// also leads to the full pass. A null measure, or one that is not in this column, gets the full
// pass too.
void CSystem::ComputeVerticalTimesAfterChangeIn(CMeasure* measure) {
  // With the metric flag and a signature, every measure checks against the signature's
  // bar length: the other measures' times and flags cannot change.
  if (measure && m_timeSignature && GetPerformanceFlag() && IndexOfMeasure(measure) >= 0) {
    measure->ComputeTimes(false);
    return;
  }
  ComputeVerticalTimes();
}

void CSystem::MarkAllRhythmErrors() {
  for (CMeasure* measure : m_measures)
    if (measure) measure->SetRhythmError(true);
}

// Looks at rows 0 to rows - 1; a count beyond the column's size is cut to it.
bool CSystem::HasRhythmErrorAbove(int32_t rows) const {
  for (int32_t row = 0; row < rows && row < static_cast<int32_t>(m_measures.size()); ++row)
    if (m_measures[static_cast<size_t>(row)] && m_measures[static_cast<size_t>(row)]->HasRhythmError()) return true;
  return false;
}

// ---- Undoable setters ------------------------------------------------------------------------

void CSystem::SetFavouriteParamUndoable(CUndoTransaction* transaction, int32_t index, int32_t value) {
  // Record answers false when no operation was recorded, and the value is then set directly. The
  // other undoable setters here follow the same pattern.
  if (score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.SystemFavSysParam(*this, index, value); }))
    return;
  DoSetSystemParam(this, index, value);
}

void CSystem::ResizeUndoable(CUndoTransaction* transaction, int32_t width) {
  if (score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.SystemResize(*this, width); })) return;
  DoSetSystemWidth(this, width);
}

// Begin and End put the deletions and the new count into one step. A count other than 0 first
// empties the measures of their vertical events; a count of 0 leaves the events alone.
void CSystem::SetMultiRestUndoable(CUndoTransaction* transaction, int32_t count) {
  if (transaction) transaction->Begin(kStepMultiRest);
  if (count != 0) {
    for (CMeasure* measure : m_measures) {
      if (!measure) continue;
      // The events are gathered into a separate list first, because deleting them changes the
      // measure's own list during the loop.
      std::vector<CVerticalEventChunk*> events;
      measure->CollectVerticalEvents(events);
      for (CVerticalEventChunk* event : events) {
        if (event->DeleteUndoable(transaction, 0)) continue;
        // Without recorded operations the event leaves at once.
        if (event->GetMeasure() == measure) measure->RemoveChunk(event, true, nullptr);
      }
    }
  }
  if (!score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.SystemSetMultiRest(*this, count); }))
    DoSetSystemMultiRest(this, count);
  if (transaction) transaction->End();
}

// Does nothing when this column already begins exactly this signature. A column that is merely
// under an earlier 3/4 and is asked for 3/4 still gets a signature of its own.
void CSystem::SetTimeSignatureUndoable(CUndoTransaction* transaction, int32_t numerator, int32_t denominator) {
  if (BeginsTimeSignature() && m_timeSignature->GetNumerator() == numerator &&
      m_timeSignature->GetDenominator() == denominator)
    return;
  CTimeSignatureChunk* signature = BeginsTimeSignature() ? m_timeSignature : nullptr;
  if (!signature) {
    // The transaction's counter is preferred, then the manager's; with neither, the id stays 0.
    uint32_t id = 0;
    if (transaction && transaction->GetIdCounter())
      id = transaction->NewObjectId();
    else if (m_manager)
      id = m_manager->NewObjectId();
    // The recorded insertion takes the numerator and denominator along, so nothing is left to do.
    // The direct insertion only creates the signature, and its values are set at the end of the
    // method.
    if (score_tree::Records(transaction)) {
      score_tree::InsertTimeSignatureUndoable(transaction, this, id, numerator, denominator, true);
      return;
    }
    signature = DoInsertTimeSignature(this, id);
  } else if (score_tree::Record(transaction, [&](ITreeOperationFactory& f) {
               return f.TimeSignatureChg(*signature, numerator, denominator, true);
             })) {
    return;
  }
  if (signature) DoSetTimeSignature(signature, numerator, denominator, true);
}

// ---- Selection and collection ----------------------------------------------------------------

void CSystem::SetSavedSelection(bool value) {
  CScoreObject::SetSavedSelection(value);
  for (CMeasure* measure : m_measures)
    if (measure) measure->SetSavedSelection(value);
  if (m_timeSignature) m_timeSignature->SetSavedSelection(value);
}

// The loop does not stop at the first hit, because each measure has to save its own selection.
bool CSystem::SaveSelection() {
  bool any = false;
  for (CMeasure* measure : m_measures)
    if (measure && measure->SaveSelection()) any = true;
  if (m_timeSignature && m_timeSignature->SaveSelection()) any = true;
  // The base version is called on purpose: this class's override would pass the one value on to
  // all measures and overwrite what they just saved.
  CScoreObject::SetSavedSelection(any);
  return any;
}

// A shared signature enters the list only through the column that begins it, and the column itself
// comes after its measures.
void CSystem::CollectInto(CScoreObjectList& list) {
  for (CMeasure* measure : m_measures)
    if (measure) measure->CollectInto(list);
  if (BeginsTimeSignature()) m_timeSignature->CollectInto(list);
  list.push_back(this);
}

// ---- Record ----------------------------------------------------------------------------------

void CSystem::ResetLinkTable() {
  m_linkIds.resize(4);
  m_linkIds[kRowMeasures].clear();
  m_linkIds[kRowPart].assign(1, 0);
  m_linkIds[kRowBarlines].assign(2, 0);
  m_linkIds[kRowTime].assign(1, 0);
}

void CSystem::EnsureLinkTable() {
  if (m_linkIds.size() < 4) ResetLinkTable();
}

void CSystem::SetPartLinkId(uint32_t id) {
  EnsureLinkTable();
  m_linkIds[kRowPart][0] = id;
}
// The id and the null slot are added together, because ResolveLink uses the position of an id as
// the row of its measure.
void CSystem::AddMeasureLinkId(uint32_t id) {
  EnsureLinkTable();
  m_linkIds[kRowMeasures].push_back(id);
  m_measures.push_back(nullptr);
}
void CSystem::SetLeftBarlineLinkId(uint32_t id) {
  EnsureLinkTable();
  m_linkIds[kRowBarlines][0] = id;
}
void CSystem::SetRightBarlineLinkId(uint32_t id) {
  EnsureLinkTable();
  m_linkIds[kRowBarlines][1] = id;
}
void CSystem::SetTimeSignatureLinkId(uint32_t id) {
  EnsureLinkTable();
  m_linkIds[kRowTime][0] = id;
}
// Being const, this cannot build the table as the setters do, so it tests the sizes itself.
bool CSystem::HasTimeSignatureLinkId() const {
  return m_linkIds.size() >= 4 && !m_linkIds[kRowTime].empty() && m_linkIds[kRowTime][0] != 0;
}

// The order and size of the fields must match ReadBody exactly. The records of the measures and of
// the signature follow after EndRecord, beside this record and not inside it.
void CSystem::WriteRecord(RuzStreamWriter& writer, bool selectionOnly) const {
  writer.BeginRecord(GetTag(), GetObjectId());
  CPart* part = GetPart();
  writer.WriteU32(part ? part->GetObjectId() : 0);
  writer.WriteU32(m_leftBarline ? m_leftBarline->GetObjectId() : 0);
  writer.WriteU32(m_rightBarline ? m_rightBarline->GetObjectId() : 0);
  writer.WriteU32(m_timeSignature ? m_timeSignature->GetObjectId() : 0);
  writer.WriteU32(static_cast<uint32_t>(m_multiRest));
  writer.WriteU16(static_cast<uint16_t>(m_measures.size()));
  for (CMeasure* measure : m_measures) writer.WriteU32(measure ? measure->GetObjectId() : 0);
  writer.WriteU32(static_cast<uint32_t>(m_width));
  // This one parameter takes 16 bits in the record and the others 32, so it has to stay within
  // -32768 to 32767.
  writer.WriteI16(static_cast<int16_t>(m_param0));
  writer.WriteU32(static_cast<uint32_t>(m_param1));
  writer.WriteU32(static_cast<uint32_t>(m_param2));
  writer.WriteU32(static_cast<uint32_t>(m_param3));
  writer.WriteU32(static_cast<uint32_t>(m_param4));
  writer.WriteU8(m_metric ? 1 : 0);
  writer.EndRecord();
  for (CMeasure* measure : m_measures)
    if (measure) measure->WriteRecord(writer, selectionOnly);
  // Columns that share the signature write its id, but only the one that begins it writes its
  // record.
  if (BeginsTimeSignature() && (!selectionOnly || m_timeSignature->GetSavedSelection()))
    m_timeSignature->WriteRecord(writer, selectionOnly);
}

void CSystem::ReadBody(RuzStreamReader& reader) {
  ResetLinkTable();
  m_linkIds[kRowPart][0] = reader.ReadU32();
  m_linkIds[kRowBarlines][0] = reader.ReadU32();
  m_linkIds[kRowBarlines][1] = reader.ReadU32();
  m_linkIds[kRowTime][0] = reader.ReadU32();
  const int32_t multiRest = reader.ReadI32();
  // A negative count is no multi-bar rest; a count beyond any real piece is a damaged file.
  if (multiRest > kMaxMultiRest) reader.SetFailed();
  // The value is clamped even when the reader was marked as failed, so the column stays in range:
  // -3 becomes 0 and 12000 becomes 9999.
  m_multiRest = std::clamp(multiRest, 0, kMaxMultiRest);
  reader.ReadIdList(m_linkIds[kRowMeasures]);
  // One null slot for each id, to be filled by ResolveLink.
  m_measures.assign(m_linkIds[kRowMeasures].size(), nullptr);
  const int32_t width = reader.ReadI32();
  m_width = m_displayWidth = std::max(width, 1);
  m_param0 = reader.ReadI16();
  m_param1 = reader.ReadI32();
  m_param2 = reader.ReadI32();
  m_param3 = reader.ReadI32();
  m_param4 = reader.ReadI32();
  m_metric = reader.ReadU8() != 0;
}

// Takes one object at a time and ignores those whose id this column does not name. The tag is
// tested before each static_cast, since the cast itself checks nothing.
void CSystem::ResolveLink(CScoreObject* object) {
  if (!object) return;
  const uint32_t tag = object->GetTag();
  const uint32_t id = object->GetObjectId();
  if (tag == CBarlineChunk::kTag) {
    auto* barline = static_cast<CBarlineChunk*>(object);
    if (id == m_linkIds[kRowBarlines][0]) m_leftBarline = barline;
    if (id == m_linkIds[kRowBarlines][1]) m_rightBarline = barline;
  } else if (tag == ruz::MakeTag("meas")) {
    auto* measure = static_cast<CMeasure*>(object);
    // A measure named by two columns belongs to the one its own record names.
    const auto& own = measure->LinkIds();
    if (!own.empty() && !own[0].empty() && own[0][0] != GetObjectId()) return;
    const auto& ids = m_linkIds[kRowMeasures];
    for (size_t row = 0; row < ids.size() && row < m_measures.size(); ++row) {
      if (ids[row] != id) continue;
      m_measures[row] = measure;
      measure->SetSystemRaw(this, measure->IsVisible());
      break;
    }
  } else if (tag == ruz::MakeTag("part")) {
    // The column reaches its grid through the part, so m_manager is set only when the part is
    // offered.
    if (id == m_linkIds[kRowPart][0]) m_manager = static_cast<CPart*>(object)->GetSystemManager();
  } else if (tag == CTimeSignatureChunk::kTag) {
    // The link goes through the signature, so that its list of columns takes in this one.
    if (id == m_linkIds[kRowTime][0]) static_cast<CTimeSignatureChunk*>(object)->AddSystem(this, false);
  }
}

// ---- Further queries and edits over the measures ----------------------------------------------

bool CSystem::AreAllFollowingEmpty() const {
  // The walk starts with this column, so it must be empty as well. The guard ends the walk if the
  // links form a loop.
  int32_t guard = 0;
  for (const CSystem* c = this; c && guard < 10000000; c = c->GetNext(), ++guard)
    if (!c->IsEmpty()) return false;
  return true;
}

bool CSystem::AreAllPrecedingEmpty() const {
  int32_t guard = 0;
  for (const CSystem* c = this; c && guard < 10000000; c = c->GetPrev(), ++guard)
    if (!c->IsEmpty()) return false;
  return true;
}

bool CSystem::HasVisibleMeasureFrom(int32_t row) const {
  for (size_t r = static_cast<size_t>(std::max(row, 0)); r < m_measures.size(); ++r)
    if (m_measures[r] && m_measures[r]->IsVisible()) return true;
  return false;
}

int32_t CSystem::CountVisibleRealMeasures() const {
  int32_t n = 0;
  for (CMeasure* m : m_measures)
    if (m && m->IsVisible() && !m->IsOnOssiaStaff()) ++n;
  return n;
}

bool CSystem::IsAnyMeasureMarked() const {
  for (CMeasure* m : m_measures)
    if (m && m->IsMarked()) return true;
  return false;
}

void CSystem::UnmarkAllMeasures() {
  for (CMeasure* m : m_measures)
    if (m) m->Unmark();
}

bool CSystem::HasRepeatMeasure() const {
  for (CMeasure* m : m_measures)
    if (m && m->IsRepeatLast()) return true;
  return false;
}

// Only ever sets bits and lengthens the list: {0, 1} merged with a column of three rows whose rows
// 0 and 2 are visible becomes {1, 1, 1}.
void CSystem::MergeVisibility(std::vector<bool>& rows) const {
  if (rows.size() < m_measures.size()) rows.resize(m_measures.size(), false);
  for (size_t r = 0; r < m_measures.size(); ++r)
    if (m_measures[r] && m_measures[r]->IsVisible()) rows[r] = true;
}

// Hidden measures are left out, while a signature that begins here is counted regardless of
// visibility.
void CSystem::CountChunkTags(std::map<uint32_t, int32_t>& counts) const {
  for (CMeasure* m : m_measures)
    if (m && m->IsVisible()) m->CountChunkTags(counts);
  if (BeginsTimeSignature()) ++counts[CTimeSignatureChunk::kTag];
}

void CSystem::ShiftRecognitionPages(int32_t delta) {
  for (CMeasure* m : m_measures) {
    if (!m) continue;
    CPageRect rect = m->GetRecogRect();
    rect.OffsetPage(delta);
    m->SetRecogRectRaw(rect);
  }
}

void CSystem::CarryClefChanges(std::atomic<uint32_t>* idCounter) {
  if (!IsEmpty()) return;
  for (CMeasure* m : m_measures) {
    if (!m || !m->GetClosingClef()) continue;
    CMeasure* next = m->GetNextInStaff();
    if (!next) continue;
    CMeasure* prev = m->GetPrevInStaff();
    // The measure before ends with the very same clef object, so the clef was only inherited here
    // and there is no change to carry.
    if (prev && prev->GetClosingClef() == m->GetClosingClef()) continue;
    uint32_t id = 0;
    if (idCounter) {
      // Id 0 means no object in the link tables, so it is skipped when the counter wraps round.
      id = ++*idCounter;
      while (id == 0) id = ++*idCounter;
    }
    next->CreateOpeningClef(*m->GetClosingClef(), id);
  }
}

// Hidden measures on ossia staves stay hidden.
void CSystem::ShowAllMeasures(CUndoTransaction* transaction) {
  for (CMeasure* m : m_measures)
    if (m && !m->IsVisible() && !m->IsOnOssiaStaff()) m->SetVisibleUndoable(transaction, true);
}

// Scales parameters 0 to 4, the width and the measures' spacing; the metric flag, index 5, is left
// out. The products are formed in 64 bits so they cannot overflow, and the division drops the
// fraction: 33 at 150 percent becomes 49.
void CSystem::ScaleUndoable(CUndoTransaction* transaction, int32_t percent) {
  for (int32_t i = 0; i < 5; ++i)
    SetFavouriteParamUndoable(transaction, i, static_cast<int32_t>(int64_t(GetParam(i)) * percent / 100));
  ResizeUndoable(transaction, static_cast<int32_t>(int64_t(m_width) * percent / 100));
  for (CMeasure* m : m_measures)
    if (m) m->ScaleSpacingUndoable(transaction, percent);
}

// Rows are paired by number, up to the shorter column, and pairs with a null side are skipped.
// Parameter 4 is copied only when visibility is not, and the metric flag is not copied at all.
void CSystem::CopyParamsTo(CSystem* target, CUndoTransaction* transaction, bool withVisibility,
                           bool paramsOnly) const {
  if (!target) return;
  const size_t rows = std::min(m_measures.size(), target->m_measures.size());
  for (size_t r = 0; r < rows; ++r)
    if (m_measures[r] && target->m_measures[r])
      m_measures[r]->CopyParamsTo(target->m_measures[r], transaction, withVisibility, paramsOnly);
  for (int32_t i = 0; i < 4; ++i) target->SetFavouriteParamUndoable(transaction, i, GetParam(i));
  if (!withVisibility) target->SetFavouriteParamUndoable(transaction, 4, GetParam(4));
}

// Gives each key signature that starts in this column the count and kind it already has, so that
// the work tied to a change is done again without altering the signature.
void CSystem::ReapplyKeySignaturesUndoable(CUndoTransaction* transaction) {
  for (CMeasure* m : m_measures) {
    if (!m || !m->IsKeySignatureOwner()) continue;
    CKeySignatureChunk* key = m->GetKeySignature();
    score_tree::ChangeKeySignatureUndoable(transaction, key, key->GetCount(), key->GetAccidentalKind(), true);
  }
}

// Makes the other rows agree with a reference: the first visible measure, or row 0 when all are
// hidden. If the reference begins a key signature, the others are changed to it or get a new one;
// if it begins none, those that the others begin are deleted.
void CSystem::AlignKeySignaturesUndoable(CUndoTransaction* transaction) {
  CMeasure* reference = GetFirstVisibleMeasure();
  if (!reference) reference = m_measures.empty() ? nullptr : m_measures.front();
  if (!reference) return;
  CKeySignatureChunk* model = reference->IsKeySignatureOwner() ? reference->GetKeySignature() : nullptr;
  const int32_t count = model ? model->GetCount() : 0;
  const int32_t kind = model ? model->GetAccidentalKind() : 0;
  for (CMeasure* m : m_measures) {
    if (!m || m == reference) continue;
    if (m->IsKeySignatureOwner()) {
      if (model)
        score_tree::ChangeKeySignatureUndoable(transaction, m->GetKeySignature(), count, kind, true);
      else
        m->GetKeySignature()->DeleteUndoable(transaction, 0);
    } else if (model) {
      // The insertion is given only a measure and an id; the count and kind follow in the second
      // call.
      CKeySignatureChunk* key =
          score_tree::InsertKeySignatureUndoable(transaction, m, score_tree::NewObjectId(transaction, *m));
      score_tree::ChangeKeySignatureUndoable(transaction, key, count, kind, true);
    }
  }
}
