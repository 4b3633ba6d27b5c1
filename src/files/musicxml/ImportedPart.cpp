#include "files/musicxml/ImportedPart.h"

#include <algorithm>

#include "score/model/MeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/PartTemplatesRecord.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"

CPart* CreateImportedPart(CScore& score, uint16_t pageMode) {
  std::atomic<uint32_t>* counter = score.GetIdCounter();
  const auto next = [counter] { return counter ? ++*counter : 0u; };
  auto* part = new CPart(next());
  part->InitForBuild(&score);
  CSystemManager* grid = part->GetSystemManager();
  grid->SetIdCounter(counter);
  grid->SetOwnerAndSize(part, 0, 0);
  grid->SetStaffAt(0, new CStaff(next()));
  auto* column = new CSystem(next(), 0, grid, 0);
  grid->SetSystemAt(0, column);
  column->InitMeasures(grid, grid->GetStaves(), 0, CSystem::kDefaultWidth);
  column->SetBarline(CSystem::kLeftSide, new CBarlineChunk(next(), part, CBarlineChunk::kSingle), nullptr);
  column->SetBarline(CSystem::kRightSide, new CBarlineChunk(next(), part, CBarlineChunk::kSingle), nullptr);
  PartTemplatesRecord templates = part->GetPageTemplates();
  templates.mode = pageMode;
  part->SetPageTemplates(templates);
  score.AddPart(part);
  grid->RenumberBars();
  return part;
}

CSystem* AppendImportedColumn(CScore& score, CPart& part) {
  CSystemManager* grid = part.GetSystemManager();
  std::atomic<uint32_t>* counter = score.GetIdCounter();
  const uint32_t columnId = ++*counter;
  const uint32_t barlineId = ++*counter;
  CSystem* column = grid->CreateSystemAt(columnId, barlineId, grid->GetSystemCount(), false);
  if (!column) return nullptr;
  for (CStaff* staff : grid->GetStaves())
    if (staff && !staff->GetMeasure(column->GetIndex())) DoCreateMeasure(staff, column, ++*counter);
  return column;
}

void FinishImportedPart(CPart& part) {
  CSystemManager* grid = part.GetSystemManager();
  for (CStaff* staff : grid->GetStaves()) {
    staff->UpdateClefChain();
    staff->RebuildKeySignatureChain();
  }
  grid->RenumberBars();
}

CMeasureChunk* AddImportedChunk(CMeasure& measure, CMeasureChunk* chunk, int32_t position, bool hidden) {
  chunk->SetPositionRaw(position);
  if (!chunk->AttachToMeasure(&measure)) {
    delete chunk;
    return nullptr;
  }
  if (hidden) chunk->SetHidden(true);
  return chunk;
}

CLongChunkData* AddImportedMark(CScore& score, uint32_t tag, int32_t kind, CMeasure& from, int32_t fromPosition,
                                CMeasure& to, int32_t toPosition) {
  CStaff* staff = from.GetStaff();
  std::atomic<uint32_t>* counter = score.GetIdCounter();
  if (!staff || !counter) return nullptr;
  if (&from == &to) toPosition = std::max(toPosition, fromPosition);
  CLongChunkData* mark = spanning::CreateMark(nullptr, *staff, tag, ++*counter, kind);
  if (!mark) return nullptr;
  spanning::CreateAnchor(nullptr, *mark, from, mark->GetStartAnchorTag(), ++*counter, fromPosition);
  spanning::CreateAnchor(nullptr, *mark, to, mark->GetEndAnchorTag(), ++*counter, toPosition);
  return mark;
}

void PlaceImportedSlur(CUndoTransaction* transaction, CSlurChunkData& slur, bool below) {
  // The staff's marks are rebuilt first, which collects the stems the slur covers now.
  CStaff* staff = slur.GetStaff();
  IStaffServices* services = GetStaffServices();
  if (staff && services)
    services->UpdateSpanningMarks(*staff);
  else
    slur.CollectCoveredStems();
  const auto& stems = slur.GetCoveredStems();
  if (stems.empty()) return;
  const CVerticalEventChunk* first = stems.front()->GetVerticalEvent();
  const CVerticalEventChunk* last = stems.back()->GetVerticalEvent();
  if (!first || !last) return;
  constexpr int32_t kSpace = 512;
  slur.ChangeHeightSigns(transaction, !below);
  const int32_t start = below ? first->GetMinLowerExtent() - kSpace : first->GetMaxUpperExtent() + kSpace;
  const int32_t end = below ? last->GetMinLowerExtent() - kSpace : last->GetMaxUpperExtent() + kSpace;
  slur.ChangeEndPlacement(transaction, true, uint32_t(start));
  slur.ChangeEndPlacement(transaction, false, uint32_t(end));
  slur.NormalizeHeights(transaction);
}
