// Multi-bar rests expanded into single bars, the rests of bars of several voices moved off the
// middle line, time signatures carried over the columns that have none, and time-signature
// changes removed.
#include <algorithm>
#include <vector>

#include "score/model/ClefChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/RestsOfVoices.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr int32_t kWholeNote = 2;
constexpr uint32_t kStepMultiRest = 44088;
}  // namespace

void CMeasure::AddBarRestUndoable(CUndoTransaction* transaction) {
  const int32_t middle = kBarEnd / 2;
  // The first voice already holds an event in the middle: nothing to add.
  CVerticalEventChunk* there = FindVerticalEventAtPosition(middle, true, false);
  if (there && there->GetVoiceChunk(0)) return;
  CVerticalEventChunk* event = there ? there : CreateVerticalEventUndoable(transaction, this, middle);
  if (!event) return;
  if (score_tree::Records(transaction)) {
    // Recorded as a copy of a whole rest, so that redo brings the rest back too.
    const CRestChunk model(0, kWholeNote);
    const uint32_t id = score_tree::NewObjectId(transaction, *this);
    score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.DurationChunkCopyIns(*event, 0, model, id); });
  } else {
    CreateRestUndoable(transaction, event, 0, kWholeNote);
  }
}

bool score_tree::PlaceRestsOfVoicesUndoable(CMeasure& measure, CUndoTransaction* transaction) {
  // How far a rest beside another voice stands off the middle line: two spaces, and further
  // when a head of another voice in its event reaches there (a second voice's rest stood among
  // the first voice's low notes, pushed aside beside their chord): a step clear of the heads.
  constexpr int32_t kSteps = 4;
  constexpr int32_t kHead = 1;  // a head reaches a step over and under its own
  constexpr int32_t kAir = 1;
  bool used[4] = {};
  for (CMeasureChunk* chunk : measure.GetChunks())
    if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
      for (int32_t slot = 0; slot < 4; ++slot) used[slot] = used[slot] || event->GetVoiceChunk(slot);
  if (used[0] + used[1] + used[2] + used[3] < 2) return false;
  constexpr auto kMiddle = int32_t(CRestChunk::kDefaultWord);
  constexpr int32_t kStaffBits = kMiddle & ~0xFFFF;
  bool moved = false;
  for (CMeasureChunk* chunk : measure.GetChunks())
    if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
      for (int32_t slot = 0; slot < 4; ++slot) {
        auto* rest = dynamic_cast<CRestChunk*>(event->GetVoiceChunk(slot));
        if (!rest || rest->GetPositionWord() != CRestChunk::kDefaultWord) continue;
        const bool up = slot % 2 == 0;
        int32_t lower = 0, upper = 0;
        CRestChunk::GlyphExtent(rest->GetDurationCode(), &lower, &upper);
        int32_t word = kMiddle + (up ? kSteps : -kSteps);
        for (int32_t other = 0; other < 4; ++other) {
          const auto* stem = other == slot ? nullptr : dynamic_cast<const CStemChunk*>(event->GetVoiceChunk(other));
          if (!stem || stem->GetNotes().empty()) continue;
          const auto high = int32_t(stem->GetPositionWord()), low = int32_t(stem->GetPositionWord2());
          if ((high & ~0xFFFF) != kStaffBits || (low & ~0xFFFF) != kStaffBits) continue;
          if (up) word = std::max(word, high + kHead + kAir - lower);
          else word = std::min(word, low - kHead - kAir - upper);
        }
        // Whole spaces off the middle line, as a rest stands on a line or in a space like it.
        if ((word - kMiddle) % 2 != 0) word += up ? 1 : -1;
        rest->SetBasePitchUndoable(transaction, uint32_t(word));
        moved = true;
      }
  return moved;
}

void CSystem::AddBarRestsUndoable(CUndoTransaction* transaction) {
  for (CMeasure* measure : std::vector<CMeasure*>(m_measures))
    if (measure) measure->AddBarRestUndoable(transaction);
}

void CSystemManager::ExpandMultiRestsUndoable(CUndoTransaction* transaction) {
  for (int32_t i = 0; i < GetSystemCount(); ++i) {
    CSystem* column = GetSystem(i);
    const int32_t bars = column ? column->GetMultiRestCount() : 0;
    if (bars < 2) continue;
    for (int32_t k = 1; k < bars; ++k)
      if (CSystem* inserted = InsertSystem(transaction, i + 1, true)) {
        inserted->AddBarRestsUndoable(transaction);
        inserted->ShowAllMeasures(transaction);
      }
    if (transaction) transaction->Begin(kStepMultiRest);
    column->SetMultiRestUndoable(transaction, 0);
    if (transaction) transaction->End();
    column->AddBarRestsUndoable(transaction);
    column->ShowAllMeasures(transaction);
    i += bars - 1;
  }
  RenumberBars();
}

void CSystemManager::PropagateTimeSignatures() {
  CTimeSignatureChunk* carried = nullptr;
  for (CSystem* column : m_systems) {
    if (!column) continue;
    if (CTimeSignatureChunk* own = column->GetTimeSignature())
      carried = own;
    else if (carried)
      carried->AddSystem(column, true);
  }
}

void CSystemManager::RemoveTimeSignatureChangesUndoable(CUndoTransaction* transaction) {
  if (GetSystemCount() < 2) return;
  for (int32_t i = 1; i < GetSystemCount(); ++i) {
    CSystem* column = GetSystem(i);
    if (!column) continue;
    if (column->BeginsTimeSignature()) {
      score_tree::DeleteTimeSignatureUndoable(transaction, column->GetTimeSignature());
    } else if (!column->GetTimeSignature()) {
      // A run without a signature behind the first column: one 4/4 signature for all.
      const uint32_t id = transaction && transaction->GetIdCounter() ? transaction->NewObjectId() : NewObjectId();
      score_tree::InsertTimeSignatureUndoable(transaction, GetSystem(0), id, 4, 0, true);
    }
  }
}

// ---- Tempo in effect ---------------------------------------------------------------------------

namespace {

// The tempo a mark sets: a metronome mark's tempo, a tempo word's stored tempo.
bool MarkTempo(const CMeasureChunk& chunk, int32_t& offset, int32_t& tempo) {
  if (const auto* mark = dynamic_cast<const CTempoMarkChunk*>(&chunk)) {
    offset = mark->GetTempoTimeOffset();
    tempo = mark->GetTempo();
    return true;
  }
  if (const auto* word = dynamic_cast<const CTempoSymbolChunk*>(&chunk)) {
    offset = word->GetTempoTimeOffset();
    tempo = word->GetStoredTempo();
    return true;
  }
  return false;
}

}  // namespace

void CSystemManager::PropagateTempo() {
  for (size_t i = 0; i + 1 < m_systems.size(); ++i) {
    CSystem* column = m_systems[i];
    CSystem* next = m_systems[i + 1];
    if (!column || !next) continue;
    bool found = false;
    int32_t latest = 0, tempo = column->GetStartTempo();
    for (const CMeasure* measure : column->GetMeasures()) {
      if (!measure) continue;
      for (const CMeasureChunk* chunk : measure->GetChunks()) {
        int32_t offset = 0, value = 0;
        if (!MarkTempo(*chunk, offset, value)) continue;
        // A later mark at the same offset does not replace the earlier one.
        if (!found || offset > latest) {
          found = true;
          latest = offset;
          tempo = value;
        }
      }
    }
    next->SetStartTempo(tempo);
  }
}

// ---- A staff's measures after a template ---------------------------------------------------------

CStaff* CSystemManager::CreateStaffMeasuresUndoable(CUndoTransaction* transaction, uint32_t staffId,
                                                    const CStaff* templateStaff) {
  CStaff* staff = FindStaffById(staffId);
  if (!staff) return nullptr;
  const int32_t row = staff->GetIndex();
  for (int32_t i = 0; i < GetSystemCount(); ++i) {
    CSystem* column = GetSystem(i);
    if (!column) continue;
    CMeasure* measure = column->GetMeasure(row);
    if (!measure) {
      const uint32_t id = NewObjectId();
      if (score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.MeasureCreate(*staff, *column, id); }))
        measure = column->FindMeasureById(id);
      else if (!score_tree::Records(transaction))
        measure = DoCreateMeasure(staff, column, id);
    }
    const CMeasure* model = templateStaff ? templateStaff->GetMeasureAt(i) : nullptr;
    if (measure && model) model->CopyParamsTo(measure, transaction, true, false);
  }
  const CMeasure* modelFirst = templateStaff ? templateStaff->GetMeasureAt(0) : nullptr;
  CMeasure* first = staff->GetMeasureAt(0);
  if (modelFirst && first && modelFirst->GetOpeningClef()) {
    const uint32_t id = transaction && transaction->GetIdCounter() ? transaction->NewObjectId() : NewObjectId();
    if (CClefChunk* clef = score_tree::InsertClefUndoable(transaction, first, 0, id))
      clef->SetKindUndoable(transaction, modelFirst->GetOpeningClef()->GetKind());
  }
  return staff;
}

void CSystemManager::ApplyStaffTemplatesUndoable(CUndoTransaction* transaction, const std::vector<int32_t>& table) {
  for (CStaff* staff : m_staves) {
    if (!staff) continue;
    const int32_t index = staff->GetInstrumentIndex();
    if (index < 0 || index >= static_cast<int32_t>(table.size()) || table[size_t(index)] == index) continue;
    staff->ApplyTemplateUndoable(transaction, table[size_t(index)]);
  }
}
