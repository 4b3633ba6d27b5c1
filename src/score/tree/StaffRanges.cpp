// Edits over a range of a staff's bars or the whole staff: parameters, showing and hiding,
// a voice deleted, the spacing of leading hidden bars, and spanning-mark anchors left outside
// the music.
#include <algorithm>
#include <vector>

#include "score/model/MeasureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"

namespace {

constexpr uint32_t kVert = ruz::MakeTag("vert");

// A null list counts as empty, so callers may pass no list of deleted objects.
bool IsListed(const CScoreObjectList* list, const CScoreObject* object) {
  return list && std::find(list->begin(), list->end(), object) != list->end();
}

}  // namespace

// ---- Anchors outside the music ---------------------------------------------------------------------

void CMeasure::FixLeadingSpanAnchorsUndoable(CUndoTransaction* transaction, CScoreObjectList* deleted) {
  // The copy keeps the walk valid while fixes remove chunks. Its pointers can go stale, which is
  // why each one is looked up in the live list before it is used.
  const ChunkList chunks = m_chunks;
  for (CMeasureChunk* chunk : chunks) {
    // A mark deleted on the way takes its other anchor out of the list.
    if (!IsChunkListed(chunk)) continue;
    if (chunk->GetTag() == kVert) break;
    if (chunk->IsLongChunkEnd() && !IsListed(deleted, chunk)) FixSpanAnchorUndoable(transaction, chunk, deleted);
  }
}

// The mirror of FixLeadingSpanAnchorsUndoable: walks from the back and stops at the last vertical
// event.
void CMeasure::FixTrailingSpanAnchorsUndoable(CUndoTransaction* transaction, CScoreObjectList* deleted) {
  const ChunkList chunks = m_chunks;
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) {
    CMeasureChunk* chunk = *it;
    if (!IsChunkListed(chunk)) continue;
    if (chunk->GetTag() == kVert) break;
    if (chunk->IsLongChunkEnd() && !IsListed(deleted, chunk)) FixSpanAnchorUndoable(transaction, chunk, deleted);
  }
}

// Fixes anchors before the staff's first vertical event and after its last one. If only columns 3
// and 7 of ten hold events, the first pass visits columns 0 to 3 and the second 9 down to 7; the
// measures between are not touched. With no events at all, both passes visit every measure.
void CStaff::FixSpanAnchorsUndoable(CUndoTransaction* transaction, CScoreObjectList* deleted) {
  for (CMeasure* measure : std::vector<CMeasure*>(m_measures)) {
    if (!measure) continue;
    measure->FixLeadingSpanAnchorsUndoable(transaction, deleted);
    // Tested after the fix, so the chunks ahead of the event in this measure are handled before
    // the walk ends.
    if (measure->FindFirstChunk(kVert)) break;
  }
  // Copied afresh after the first pass, so the second one starts from the measures as they are
  // now.
  const std::vector<CMeasure*> measures = m_measures;
  for (auto it = measures.rbegin(); it != measures.rend(); ++it) {
    if (!*it) continue;
    (*it)->FixTrailingSpanAnchorsUndoable(transaction, deleted);
    if ((*it)->FindFirstChunk(kVert)) break;
  }
}

// ---- Ranges of bars ------------------------------------------------------------------------------------

namespace {

// The measures of columns first..last (last clamped to the last slot), empty slots left out.
std::vector<CMeasure*> MeasuresInRange(const std::vector<CMeasure*>& measures, int32_t first, int32_t last) {
  std::vector<CMeasure*> range;
  last = std::min(last, static_cast<int32_t>(measures.size()) - 1);
  for (int32_t i = std::max(first, 0); i <= last; ++i)
    if (measures[size_t(i)]) range.push_back(measures[size_t(i)]);
  return range;
}

}  // namespace

// Despite the general name, only the line spacing is written.
void CStaff::SetMeasureRangeParam(CUndoTransaction* transaction, int32_t lineSpacing, int32_t first, int32_t last) {
  for (CMeasure* measure : MeasuresInRange(m_measures, first, last))
    measure->SetParamUndoable(transaction, CMeasure::kLineSpacing, lineSpacing);
}

// Measures already visible are skipped entirely, so withRests adds bar rests only to those this
// call has just shown.
void CStaff::ShowMeasureRangeUndoable(CUndoTransaction* transaction, int32_t first, int32_t last, bool withRests) {
  for (CMeasure* measure : MeasuresInRange(m_measures, first, last)) {
    if (measure->IsVisible()) continue;
    measure->SetVisibleUndoable(transaction, true);
    if (withRests) measure->AddBarRestUndoable(transaction);
  }
}

// Sets the three values together in each measure and leaves the line spacing alone, so a new line
// count changes the staff's height.
void CStaff::SetLineParamsRangeUndoable(CUndoTransaction* transaction, int32_t first, int32_t last, int32_t lineCount,
                                        int32_t pitchOffset, int32_t hiddenLines) {
  for (CMeasure* measure : MeasuresInRange(m_measures, first, last)) {
    measure->SetParamUndoable(transaction, CMeasure::kLineCount, lineCount);
    measure->SetParamUndoable(transaction, CMeasure::kPitchOffset, pitchOffset);
    measure->SetParamUndoable(transaction, CMeasure::kHiddenLineMask, hiddenLines);
  }
}

void CStaff::HideAllMeasuresUndoable(CUndoTransaction* transaction) {
  for (CMeasure* measure : std::vector<CMeasure*>(m_measures))
    if (measure) measure->SetVisibleUndoable(transaction, false);
}

void CStaff::ShowAllMeasures(CUndoTransaction* transaction) {
  for (CMeasure* measure : std::vector<CMeasure*>(m_measures))
    if (measure) measure->SetVisibleUndoable(transaction, true);
}

void CStaff::SetSpacingUndoable(CUndoTransaction* transaction, int32_t above, int32_t below, int32_t height) {
  for (CMeasure* measure : std::vector<CMeasure*>(m_measures))
    if (measure) measure->SetSpacingUndoable(transaction, above, below, height);
}

void CStaff::ComputeAllVerticalTimes() {
  for (CMeasure* measure : m_measures)
    if (measure) measure->ComputeVerticalTimes(0);
}

// A null from means the first column and a null to means the last, so two nulls cover the whole
// staff. A measure whose index comes back negative cancels the call rather than widening the
// range.
void CStaff::DeleteVoiceUndoable(CUndoTransaction* transaction, int32_t voice, const CMeasure* from,
                                 const CMeasure* to) {
  if (m_measures.empty()) return;
  const int32_t first = from ? IndexOfMeasure(from) : 0;
  const int32_t last = to ? IndexOfMeasure(to) : static_cast<int32_t>(m_measures.size()) - 1;
  if (first < 0 || last < 0) return;
  for (CMeasure* measure : MeasuresInRange(m_measures, first, last)) measure->DeleteVoiceUndoable(transaction, voice);
}

// Gives the hidden bars before the first visible one the same spacing as that bar. Nothing happens
// when every bar is hidden, when the first bar is itself visible, or when the model's line spacing
// is -1.
void CStaff::CopyFirstVisibleSpacingToLeadingHidden(CUndoTransaction* transaction) {
  CMeasure* model = GetFirstVisibleMeasure();
  if (!model || model->GetParam(CMeasure::kLineSpacing) == -1) return;
  const int32_t above = model->GetParam(CMeasure::kSpaceAbove);
  const int32_t below = model->GetParam(CMeasure::kSpaceBelow);
  const int32_t spacing = model->GetParam(CMeasure::kLineSpacing);
  for (CMeasure* measure : std::vector<CMeasure*>(m_measures)) {
    // Stops at the model, so hidden bars further along keep their own spacing.
    if (measure == model) break;
    if (measure) measure->SetSpacingUndoable(transaction, above, below, spacing);
  }
}
