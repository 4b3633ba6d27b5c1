// The structure commands of the Score Properties menu: systems inserted and removed, a staff
// removed from a line, ossias inserted and removed at a point, parts inserted and removed.
#include <algorithm>

#include "render/PageLayout.h"
#include "score/model/DurationChunk.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/spanning/OssiaChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"
#include "view/ScoreEditEngine.h"

namespace {

// One slot for the whole program, built on first use and shared by all engines. SetPartMaker fills
// it and InsertPartAt reads it; until it is filled it holds an empty maker, which InsertPartAt
// answers with false.
CScoreEditEngine::PartMaker& PartMakerSlot() {
  static CScoreEditEngine::PartMaker maker;
  return maker;
}

// Gives -1 for a null bar, for a bar that is not a CMeasure and for one without a column, so
// callers can compare the result without testing for null first.
int32_t ColumnOf(const IChunkMeasure* bar) {
  const auto* measure = dynamic_cast<const CMeasure*>(bar);
  const CSystem* column = measure ? measure->GetSystem() : nullptr;
  return column ? column->GetIndex() : -1;
}

// The ossia of the staff with the id, else the one whose anchors hold the bar column.
COssiaChunkData* FindOssia(const CStaff& staff, int32_t id, int32_t column) {
  // The first mark that holds the column is only remembered. The loop runs on, because a later
  // mark may carry the exact id, and that one wins.
  COssiaChunkData* byColumn = nullptr;
  for (CScoreObject* object : staff.GetSpanningMarks()) {
    auto* ossia = dynamic_cast<COssiaChunkData*>(object);
    if (!ossia) continue;
    // An id of 0 stands for no id, so then the column alone decides.
    if (id != 0 && static_cast<int32_t>(ossia->GetObjectId()) == id) return ossia;
    const CLongChunkEnd* start = ossia->GetStartAnchor();
    const CLongChunkEnd* end = ossia->GetEndAnchor();
    // Both ends count: an ossia anchored in columns 3 and 5 is found for 3, 4 and 5.
    if (!byColumn && start && end && ColumnOf(start->GetMeasure()) <= column && column <= ColumnOf(end->GetMeasure()))
      byColumn = ossia;
  }
  return byColumn;
}

// RemoveOssia asks this after deleting a mark, to learn whether the staff still has a reason to
// exist.
bool HasOssiaMarks(const CStaff& staff) {
  for (CScoreObject* object : staff.GetSpanningMarks())
    if (dynamic_cast<COssiaChunkData*>(object)) return true;
  return false;
}

// Edits inside a step may lay a part out again (deleting a staff does): the score's page list
// is brought up to date before the engine looks at its position.
void RepaginateAfterEdit(CScoreEditEngine& engine) {
  if (CScore* score = engine.GetScore()) score->RebuildPageList();
  engine.RepaginatePart();
}

}  // namespace

// Replaces the maker for all engines at once, since the slot is shared.
void CScoreEditEngine::SetPartMaker(PartMaker maker) { PartMakerSlot() = std::move(maker); }

bool CScoreEditEngine::HasSeveralParts() const { return GetPartCount() > 1; }

// Ossia rows do not count: a line with one ordinary staff and two ossias gives 1, and the staff
// stays. RemoveCurrentStaff relies on this test for its position and line as well.
bool CScoreEditEngine::CanRemoveStaff() {
  if (!EnsurePosition() || !m_line) return false;
  return m_line->CountNonOssiaRows() > 1;
}

bool CScoreEditEngine::CanInsertStaffAbove() { return CanInsertStaffNextTo(false); }
bool CScoreEditEngine::CanInsertStaffBelow() { return CanInsertStaffNextTo(true); }

// There are two ways to a yes: the part has fewer than three real staves, so one more can be
// added, or the neighbouring staff exists in the part but has no row on this line.
bool CScoreEditEngine::CanInsertStaffNextTo(bool below) {
  CPart* part = GetPart();
  const CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  if (!grid) return false;
  // Decided from the part alone, before any position is needed.
  if (grid->CountRealStaves() < 3) return true;
  if (!EnsurePosition() || !m_line || !m_staffRow) return false;
  const int32_t index = grid->RealIndexOfStaff(m_staffRow->GetStaff());
  // With staves 0 to 2, staff 2 has no neighbour below and staff 0 none above.
  if (index == CSystemManager::kNotFound || (below ? index > 1 : index == 0)) return false;
  const CStaff* neighbour = grid->GetRealStaff(below ? index + 1 : index - 1);
  // If the part has staves 0, 1 and 2 and the line shows 0 and 2, inserting below staff 0 is
  // allowed, because staff 1 has no row here. If staff 1 were shown too, the answer would be no.
  return neighbour && !m_line->FindRowOfStaff(neighbour);
}

bool CScoreEditEngine::IsOssiaStaff() {

  if (!EnsurePosition() || !m_staffRow) return false;
  const CStaff* staff = m_staffRow->GetStaff();
  return staff && staff->IsOssia();
}

// All conditions are checked before the step begins, so an early false leaves nothing in the undo
// history.
bool CScoreEditEngine::InsertSystemNextToLine(bool below) {
  if (!m_transaction || !EnsurePosition() || !m_line || !m_page || !m_part) return false;
  CSystemManager* grid = m_part->GetSystemManager();
  CSystem* neighbour = below ? m_line->GetLastSystem() : m_line->GetFirstSystem();
  if (!grid || !neighbour) return false;
  m_transaction->Begin(below ? kStepInsertSystemBelow : kStepInsertSystemAbove);
  // For a line holding columns 4 to 7, below inserts at index 8 and above at index 4, which pushes
  // the old first column back.
  CSystem* column = grid->InsertSystem(m_transaction, neighbour->GetIndex() + (below ? 1 : 0), below ? false : true);
  if (column) {
    // As wide as a page's content: the new column stands on a line of its own.
    column->ResizeUndoable(m_transaction, m_page->GetContentWidth());
    neighbour->CopyParamsTo(column, m_transaction, true, false);
  }
  m_transaction->End();
  RepaginateAfterEdit(*this);
  return column != nullptr;
}

bool CScoreEditEngine::InsertSystemBelow() { return InsertSystemNextToLine(true); }
bool CScoreEditEngine::InsertSystemAbove() { return InsertSystemNextToLine(false); }

// Deletes all the bar columns of the current line, as a single undo step.
bool CScoreEditEngine::RemoveSystems() {
  if (!m_transaction || !EnsurePosition() || !m_line || !m_part) return false;
  CSystemManager* grid = m_part->GetSystemManager();
  if (!grid) return false;
  // The columns are gathered first, so that the deletions do not run over the line's own list
  // while they change the part.
  std::vector<CSystem*> columns;
  for (const CSystemLayout::ColumnEntry& entry : m_line->GetColumns())
    if (entry.column) columns.push_back(entry.column);
  if (columns.empty()) return false;
  m_transaction->Begin(kStepDeleteSystem);
  for (CSystem* column : columns) {
    // The part keeps one bar column: the last one is emptied instead.
    if (grid->GetSystemCount() <= 1) {
      // If a part's three columns all stand on this line, two are deleted and the third is
      // cleared.
      column->ClearUndoable(m_transaction);
      break;
    }
    column->DeleteUndoable(m_transaction);
  }
  m_transaction->End();
  // The line that stood here is gone, so the position moves to the one before it: 3 becomes 2, and
  // 0 stays 0.
  m_lineIndex = std::max(0, m_lineIndex - 1);
  RepaginateAfterEdit(*this);
  return true;
}

// Opens no step of its own; the transaction is handed straight to the row's deletion. The staff
// index returns to 0 whether or not the deletion succeeds.
bool CScoreEditEngine::RemoveCurrentStaff() {
  if (!m_transaction || !CanRemoveStaff() || !m_staffRow) return false;
  const bool removed = m_staffRow->DeleteStaffUndoable(m_transaction);
  m_staffIndex = 0;
  RepaginateAfterEdit(*this);
  return removed;
}

// The page is selected before the staff, because the row is looked up from that selection. The new
// staff covers the line, but the ossia on it spans just the bar under the point.
bool CScoreEditEngine::InsertOssia(const EditPoint& point, bool above) {
  if (!m_transaction || !m_score) return false;
  SelectPageAt(point);
  SelectStaffAt(point);
  CStaffLayout* row = GetStaffRow();
  int32_t xInMeasure = 0;
  CMeasure* clicked = row ? FindMeasureAt(row, point.x100, false, xInMeasure) : nullptr;
  const CSystem* column = clicked ? clicked->GetSystem() : nullptr;
  if (!column || !m_line) return false;
  const CStaff* rowStaff = row->GetStaff();
  // On an ossia row the new staff takes over the kind of that ossia. There the above flag only
  // settles on which side of the row it is inserted.
  const int32_t kind = rowStaff && rowStaff->IsOssia() ? rowStaff->GetOssiaKind()
                                                         : (above ? CStaff::kOssiaAbove : CStaff::kOssiaBelow);
  m_transaction->Begin(above ? kStepInsertOssiaAbove : kStepInsertOssiaBelow);
  // The x passed on is measured from the row's start: a point at 1500 on a row that starts at 400
  // gives 1100.
  CStaff* staff = m_line->InsertStaffUndoable(m_transaction, row, !above, kind, point.x100 - GetRowStartX(row));
  // The new staff's bar is fetched by the clicked column's index, so the ossia stands level with
  // the clicked bar.
  CMeasure* bar = staff ? staff->GetMeasureAt(column->GetIndex()) : nullptr;
  // Both anchors lie in the same bar, at positions 0 and 0x8000.
  COssiaChunkData* ossia = bar ? CreateOssiaUndoable(m_transaction, *bar, 0, *bar, 0x8000) : nullptr;
  if (bar && !bar->IsVisible()) bar->SetVisibleUndoable(m_transaction, true);
  m_transaction->End();
  RepaginateAfterEdit(*this);
  return ossia != nullptr;
}

bool CScoreEditEngine::RemoveOssia(const EditPoint& point) {
  if (!m_transaction || !m_score) return false;
  SelectPageAt(point);
  SelectStaffAt(point);
  CStaffLayout* row = GetStaffRow();
  CStaff* staff = row ? row->GetStaff() : nullptr;
  if (!staff || !staff->IsOssia()) return false;
  int32_t xInMeasure = 0;
  const CMeasure* clicked = FindMeasureAt(row, point.x100, true, xInMeasure);
  const int32_t column = clicked && clicked->GetSystem() ? clicked->GetSystem()->GetIndex() : -1;
  // The mark drawn at the point is preferred, by its id; the clicked column is the fallback when
  // that id finds nothing.
  COssiaChunkData* ossia = FindOssia(*staff, row->FindOssiaAtX(point.x100 - GetRowStartX(row)), column);
  if (!ossia) return false;
  m_transaction->Begin(kStepDeleteOssia);
  ossia->DeleteUndoable(m_transaction, 0);
  // The staff goes only with its last ossia, and within the same step, so one undo brings back
  // both.
  if (!HasOssiaMarks(*staff)) staff->DeleteUndoable(m_transaction);
  m_transaction->End();
  m_staffIndex = 0;
  RepaginateAfterEdit(*this);
  return true;
}

// Needs a maker set through SetPartMaker. The part is built inside the step, and the layout
// follows once the step is closed.
bool CScoreEditEngine::InsertPartAt(int32_t index) {
  PartMaker& maker = PartMakerSlot();
  if (!m_transaction || !m_score || !maker) return false;
  // With three parts, -1 becomes 0 and 7 becomes 3; an index equal to the count puts the part at
  // the end.
  index = std::clamp(index, 0, m_score->GetPartCount());
  m_transaction->Begin(CScore::kStepInsertPart);
  CPart* part = maker(*m_score, index, m_transaction);
  m_transaction->End();
  m_score->Repaginate(nullptr);
  m_score->RebuildPageList();
  m_layoutStamp = 0;
  EnsurePosition();
  // The part's index is asked for again after the insertion and passed on one higher: index 2 goes
  // in as 3.
  if (part) GoToPosition(0, m_score->IndexOfPart(part) + 1);
  m_staffIndex = 0;
  return part != nullptr;
}

bool CScoreEditEngine::RemovePart() {
  if (!m_transaction || !m_score || GetPartCount() < 2 || !EnsurePosition() || !m_part) return false;
  // Worked out while the part is still in the score. Removing index 2 leads to 1; removing index 0
  // stays at 0, where the former second part then stands.
  const int32_t next = std::max(0, m_score->IndexOfPart(m_part) - 1);
  const bool removed = m_score->DeletePartUndoable(m_part, m_transaction);
  m_score->RebuildPageList();
  m_layoutStamp = 0;
  m_pageIndex = 0;
  // These pointers may lead into the removed part, so they are dropped before EnsurePosition looks
  // for a new place.
  m_part = nullptr;
  m_line = nullptr;
  m_staffRow = nullptr;
  EnsurePosition();
  GoToPosition(0, next + 1);
  m_staffIndex = 0;
  return removed;
}

// ---- Voices, guitar chords and the tempo graph ------------------------------------------------

bool CScoreEditEngine::RestoreDefaultVoices() {
  if (!m_transaction || !EnsurePosition() || !m_part) return false;
  CSystemManager* grid = m_part->GetSystemManager();
  if (!grid) return false;
  m_transaction->Begin(kStepDefaultVoices);
  // First pass: the fixed voice of each held chunk is taken back to -1 across all staves. The
  // layout waits for the second pass, because a column's bars belong to different staves.
  for (CStaff* staff : grid->GetStaves())
    for (int32_t c = 0; staff && c < staff->GetMeasureCount(); ++c)
      if (CMeasure* measure = staff->GetMeasureAt(c))
        for (CMeasureChunk* chunk : measure->GetChunks()) {
          // Null for other kinds of chunk, which makes the voice loop below end at once.
          auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
          for (int32_t v = 0; event && v < 4; ++v)
            if (auto* held = dynamic_cast<CDurationChunk*>(event->GetVoiceChunk(v)); held && held->GetPermanentVoice() != -1)
              held->SetPermanentVoiceUndoable(m_transaction, -1);
        }
  // Bar by bar, in bar order, the events are laid out again.
  for (CSystem* column : grid->GetSystems())
    if (column)
      for (CMeasure* measure : column->GetMeasures())
        if (measure) measure->RelayoutVerticals(m_transaction);
  m_transaction->End();
  EndDrag(true);
  RepaginateAfterEdit(*this);
  return true;
}

bool CScoreEditEngine::AlignGuitarChords() {
  if (!m_transaction || !m_score) return false;
  m_transaction->Begin(kStepAlignSymbols);
  // The second call runs only if the first one aligned nothing, since || stops at the first true.
  const bool any = m_score->AlignPlacements(m_transaction, CGuitarChordChunk::kTag, true) ||
                   m_score->AlignPlacements(m_transaction, CGuitarChordChunk::kTag, false);
  m_transaction->End();
  RepaginateAfterEdit(*this);
  return any;
}

bool CScoreEditEngine::ResetTempo() {
  // When no hidden mark was removed, the method leaves here, without a new layout or a redraw.
  if (!m_score || !m_score->RemoveHiddenTempoMarks(m_transaction)) return false;
  RelayoutPageLines();
  if (m_host) m_host->UpdateAllViews();
  m_layoutStamp = 0;
  return true;
}
