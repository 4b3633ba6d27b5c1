// Score-wide passes and edits over every part's grid: event times, context chains, bar
// numbers, tempo marks, tuplets on beams, leading bar spacing, redundant clefs and unused
// voices.
#include <algorithm>
#include <cmath>
#include <vector>

#include "score/model/TempoChunks.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"

namespace {
// The metronome marks of a measure, in chunk order.
std::vector<CTempoMarkChunk*> TempoMarksOf(const CMeasure& measure) {
  // The result is a separate vector of pointers, so callers can take chunks out of the measure
  // while they walk the marks. The tag test alone justifies the static_cast, so kTag must belong
  // to CTempoMarkChunk objects only.
  std::vector<CTempoMarkChunk*> marks;
  for (CMeasureChunk* chunk : measure.GetChunks())
    if (chunk->GetTag() == CTempoMarkChunk::kTag) marks.push_back(static_cast<CTempoMarkChunk*>(chunk));
  return marks;
}

// Compares addresses only and does not look inside the chunk.
bool Contains(const CMeasure& measure, const CMeasureChunk* chunk) {
  const auto& chunks = measure.GetChunks();
  return std::find(chunks.begin(), chunks.end(), chunk) != chunks.end();
}
}  // namespace

// ---- The grid ----------------------------------------------------------------------------------

bool CMeasure::DeleteHiddenTempoMarksUndoable(CUndoTransaction* transaction) {
  bool any = false;
  for (CTempoMarkChunk* mark : TempoMarksOf(*this)) {
    if (mark->IsShown() || !Contains(*this, mark)) continue;
    // When DeleteUndoable returns false and the mark is still in the measure, RemoveChunk takes it
    // out directly. The second Contains test keeps a mark that has already left the list from
    // being removed again.
    if (!mark->DeleteUndoable(transaction, 0) && Contains(*this, mark)) RemoveChunk(mark, true, nullptr);
    any = true;
  }
  return any;
}

// Pulls the measure's tempi towards the midpoint between its slowest and fastest mark, by the
// given fraction of each distance. The factor must lie strictly between 0 and 1; the negated test
// also turns away NaN. Returns true only when at least one tempo really changed.
bool CMeasure::CompressTempiUndoable(CUndoTransaction* transaction, double factor) {
  constexpr int32_t kSlowest = 30, kFastest = 200;
  if (!(factor > 0.0 && factor < 1.0)) return false;
  const auto marks = TempoMarksOf(*this);
  // The bounds start crossed over, so a measure without marks ends with lo 200 and hi 30 and
  // leaves at the test below. A single mark between 30 and 200, or several equal ones, gives lo ==
  // hi and leaves there too.
  int32_t lo = kFastest, hi = kSlowest;
  for (const CTempoMarkChunk* mark : marks) {
    lo = std::min(lo, mark->GetTempo());
    hi = std::max(hi, mark->GetTempo());
  }
  if (lo >= hi) return false;
  const int32_t mid = (lo + hi) / 2;
  bool any = false;
  for (CTempoMarkChunk* mark : marks) {
    const int32_t t = mark->GetTempo();
    // With marks at 60 and 120 and factor 0.5, mid is 90: 60 moves by trunc(15.5) to 75, and 120
    // by trunc(-14.5) to 106. The clamp then holds the result within 30 to 200.
    int32_t changed = t + static_cast<int32_t>(std::trunc(factor * (mid - t) + 0.5));
    changed = std::clamp(changed, kSlowest, kFastest);
    if (changed == t) continue;
    mark->SetTempoUndoable(transaction, changed);
    any = true;
  }
  return any;
}

bool CStaff::DeleteHiddenTempoMarksUndoable(CUndoTransaction* transaction) {
  return EditEveryMeasure([&](CMeasure& m) { return m.DeleteHiddenTempoMarksUndoable(transaction); });
}

bool CStaff::CompressTempiUndoable(CUndoTransaction* transaction, double factor) {
  return EditEveryMeasure([&](CMeasure& m) { return m.CompressTempiUndoable(transaction, factor); });
}

// The staff call stands left of || so that it runs for every staff; with any first, the edit would
// stop after the first staff that changed. The other walks here that gather a result this way
// depend on the same order.
bool CSystemManager::RemoveHiddenTempoMarks(CUndoTransaction* transaction) {
  bool any = false;
  for (CStaff* staff : m_staves)
    if (staff) any = staff->DeleteHiddenTempoMarksUndoable(transaction) || any;
  return any;
}

bool CSystemManager::CompressTempoMarks(CUndoTransaction* transaction, double factor) {
  bool any = false;
  for (CStaff* staff : m_staves)
    if (staff) any = staff->CompressTempiUndoable(transaction, factor) || any;
  return any;
}

// Adds up the counts the staves report. Neither this method nor the score-wide one opens an undo
// step, so a caller that wants a single step must open it around the call.
int32_t CSystemManager::CreateTupletsOnBeams(CUndoTransaction* transaction, const std::string& pattern,
                                             int32_t kind, int32_t value, const std::string& text) {
  int32_t made = 0;
  for (CStaff* staff : m_staves)
    if (staff) made += staff->ApplyTupletPatternUndoable(transaction, pattern, kind, value, text);
  return made;
}

int32_t CScore::CreateTupletsOnBeams(CUndoTransaction* transaction, const std::string& pattern, int32_t kind,
                                     int32_t value, const std::string& text) {
  int32_t made = 0;
  for (CPart* part : m_parts)
    if (CSystemManager* grid = part ? part->GetSystemManager() : nullptr)
      made += grid->CreateTupletsOnBeams(transaction, pattern, kind, value, text);
  return made;
}

// Gives the measures before a staff's first visible one the parameters 0, 1 and 2 of that visible
// measure. If measures 0 and 1 are hidden and 2 is shown, 0 and 1 take the values of 2. A staff
// whose first measure is visible, or which has no visible measure, is left alone.
void CSystemManager::FillLeadingMeasureParams(CUndoTransaction* transaction) {
  for (CStaff* staff : m_staves) {
    if (!staff) continue;
    const auto& measures = staff->GetMeasures();
    auto shown = std::find_if(measures.begin(), measures.end(), [](const CMeasure* m) { return m && m->IsVisible(); });
    if (shown == measures.end()) continue;
    const CMeasure* model = *shown;
    for (auto it = measures.begin(); it != shown; ++it)
      if (CMeasure* measure = *it)
        for (int32_t index = 0; index <= 2; ++index) measure->SetParamUndoable(transaction, index, model->GetParam(index));
  }
}

void CSystemManager::RemoveRedundantClefs(CUndoTransaction* transaction) {
  for (CStaff* staff : m_staves)
    if (staff) staff->RemoveRedundantClefs(transaction);
}

// Row r of the table stands for staff r of this grid and the column for the voice; a zero means
// the voice is deleted from all measures of that staff. Staves beyond the last table row keep
// their voices.
void CSystemManager::ClearUnusedVoices(CUndoTransaction* transaction, const int32_t table[kVoiceUsageRows][4]) {
  for (int32_t row = 0; row < GetStaffCount() && row < kVoiceUsageRows; ++row) {
    CStaff* staff = m_staves[static_cast<size_t>(row)];
    if (!staff) continue;
    for (int32_t voice = 0; voice < 4; ++voice) {
      if (table[row][voice] != 0) continue;
      // A copy of the measure list, so the loop does not depend on the staff's own list staying
      // unchanged during the deletions.
      const std::vector<CMeasure*> measures = staff->GetMeasures();
      for (CMeasure* measure : measures)
        if (measure) measure->DeleteVoiceUndoable(transaction, voice);
    }
  }
}

// The table's rows count from this part's first staff, not from the top of the score. Repaginate
// comes last so that it works on the grid after the deletions.
void CPart::ClearUnusedVoicesAndRepaginate(CUndoTransaction* transaction, const int32_t table[100][4]) {
  if (CSystemManager* grid = GetSystemManager()) grid->ClearUnusedVoices(transaction, table);
  Repaginate();
}

// ---- The score ---------------------------------------------------------------------------------

void CScore::ComputeVerticalTimes() {
  for (CPart* part : m_parts)
    if (CSystemManager* grid = part->GetSystemManager()) grid->ComputeVerticalTimes();
}

void CScore::RebuildContextChains() {
  for (CPart* part : m_parts)
    if (CSystemManager* grid = part->GetSystemManager()) grid->RebuildContextChains();
}

void CScore::RenumberAllBars() {
  for (CPart* part : m_parts)
    if (CSystemManager* grid = part->GetSystemManager()) grid->RenumberBars();
}

void CScore::RefreshPerformanceFlags() {
  for (CPart* part : m_parts)
    if (CSystemManager* grid = part->GetSystemManager()) grid->RefreshPerformanceFlags();
}

// Begin and End hang on the same test, so the step is closed whenever it was opened, even if no
// mark was removed. Without a transaction the same edits run with a null pointer passed down.
bool CScore::RemoveHiddenTempoMarks(CUndoTransaction* transaction) {
  if (transaction) transaction->Begin(kStepEditTempo);
  bool any = false;
  for (CPart* part : m_parts)
    if (CSystemManager* grid = part->GetSystemManager()) {
      any = grid->RemoveHiddenTempoMarks(transaction) || any;
      // Runs after the part's marks have been edited, so it works from those that remain; it is
      // called whether or not any changed.
      grid->PropagateTempo();
    }
  if (transaction) transaction->End();
  return any;
}

// Each measure is compressed around its own midpoint, so a measure holding a single tempo keeps it
// even when its neighbours differ.
bool CScore::CompressTempoMarks(CUndoTransaction* transaction, double factor) {
  if (transaction) transaction->Begin(kStepEditTempo);
  bool any = false;
  for (CPart* part : m_parts)
    if (CSystemManager* grid = part->GetSystemManager()) {
      any = grid->CompressTempoMarks(transaction, factor) || any;
      grid->PropagateTempo();
    }
  if (transaction) transaction->End();
  return any;
}

void CScore::FillLeadingMeasureParams(CUndoTransaction* transaction) {
  for (CPart* part : m_parts)
    if (CSystemManager* grid = part->GetSystemManager()) grid->FillLeadingMeasureParams(transaction);
}

void CScore::RemoveRedundantClefs(CUndoTransaction* transaction) {
  if (transaction) transaction->Begin(kStepRemoveUselessClefs);
  for (CPart* part : m_parts)
    if (CSystemManager* grid = part->GetSystemManager()) grid->RemoveRedundantClefs(transaction);
  if (transaction) transaction->End();
}

// Unlike the edits above, this one goes through a grid's columns instead of its staves, and it
// opens no step of its own.
bool CScore::RepairMarkedMeasures(CUndoTransaction* transaction) {
  bool any = false;
  for (CPart* part : m_parts)
    if (CSystemManager* grid = part->GetSystemManager())
      for (CSystem* column : grid->GetSystems())
        if (column) any = column->RepairMarkedChunkLists(transaction) || any;
  return any;
}
