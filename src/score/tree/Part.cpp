/*
 * Implements a score part, mostly as a layer over its grid of staves and bar columns. Loading runs
 * in a fixed order: ReadBody fills two id rows, SetScore or CreateGridForCopy sizes a grid from
 * them, ResolveLink puts objects into the slots whose ids they carry, and FinishLoad renumbers the
 * bars. Writing reverses this, and Clone chains both directions through a byte stream. Undoable
 * edits of the part's own fields are offered to the operation recorder first and may fall back to
 * a direct change. Grid queries and edits do nothing, or answer null, zero or false, while there
 * is no grid.
 */
#include "score/tree/Part.h"

#include <algorithm>
#include <map>

#include "files/RuzChunkFactory.h"
#include "base/RuzStream.h"
#include "midi/model/MidiPart.h"
#include "score/model/ChunkTagOrder.h"
#include "score/tree/Measure.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreOperations.h"
#include "score/tree/StaffBracketing.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"

namespace {
const uint32_t kTagStaff = ruz::MakeTag("staf");
const uint32_t kTagSystem = ruz::MakeTag("syst");
// One hook shared by all parts. While it is null, page pointers are dropped without being deleted.
CPart::PageDeleter g_pageDeleter = nullptr;
}  // namespace

CPart::CPart(uint32_t id) : CScoreObject(kTag, id) {}

CPart::~CPart() {
  if (g_pageDeleter)
    for (CPageLayout* page : m_pages) g_pageDeleter(page);
  m_pages.clear();
  // Must happen in the body: members are destroyed in reverse order of declaration, so
  // m_ownCounter would otherwise go before the grid that was given a pointer to it.
  m_grid.reset();
}

// ---- Initialisers -----------------------------------------------------------------------------

void CPart::InitForBuild(CScore* score) {
  m_score = score;
  m_grid = std::make_unique<CSystemManager>(score ? score->GetIdCounter() : nullptr);
  m_grid->SetOwnerAndSize(this, 0, 0);
}

// Keeps ids that are already there and only guarantees that both rows exist: row 0 for staves, row
// 1 for columns. Callers can then index both rows without checking.
void CPart::ResetLinkIds() {
  if (m_linkIds.size() < 2) m_linkIds.resize(2);
}

void CPart::SetScore(CScore* score) {
  m_score = score;
  // An existing grid is kept, so a later call changes only the score pointer and the id rows no
  // longer matter.
  if (m_grid) return;
  ResetLinkIds();
  m_grid = std::make_unique<CSystemManager>(score ? score->GetIdCounter() : nullptr);
  // One slot per id: 2 staff ids and 16 column ids give a grid of 2 by 16, still to be filled by
  // ResolveLink.
  m_grid->SetOwnerAndSize(this, static_cast<int32_t>(m_linkIds[0].size()), static_cast<int32_t>(m_linkIds[1].size()));
}

// Unlike SetScore this replaces any grid already present. It also clears the score, so a caller
// that needs one during linking has to set it afterwards.
void CPart::CreateGridForCopy(std::atomic<uint32_t>* idCounter) {
  m_score = nullptr;
  ResetLinkIds();
  m_grid = std::make_unique<CSystemManager>(idCounter);
  m_grid->SetOwnerAndSize(this, static_cast<int32_t>(m_linkIds[0].size()), static_cast<int32_t>(m_linkIds[1].size()));
}

// The position in the row becomes the slot index. An id added once the grid exists does not
// enlarge it.
void CPart::AddStaffId(uint32_t id) {
  ResetLinkIds();
  m_linkIds[0].push_back(id);
}

void CPart::AddSystemId(uint32_t id) {
  ResetLinkIds();
  m_linkIds[1].push_back(id);
}

void CPart::SetSystemManager(std::unique_ptr<CSystemManager> grid) {
  m_grid = std::move(grid);
  if (m_grid) m_grid->SetOwnerPart(this);
}

// A part without a grid counts as incomplete, so a caller checking for a full load does not accept
// it.
bool CPart::HasEmptyGridSlots() const { return !m_grid || m_grid->HasEmptySlots(); }

// ---- CScoreObject -----------------------------------------------------------------------------

void CPart::SetSavedSelection(bool flag) {
  CScoreObject::SetSavedSelection(flag);
  if (m_grid) m_grid->SetSavedSelection(flag);
}

// The part's own mark follows the grid: it is set exactly when the grid reports a saved selection,
// and cleared when there is no grid.
bool CPart::SaveSelection() {
  const bool any = m_grid ? m_grid->SaveSelection() : false;
  CScoreObject::SetSavedSelection(any);
  return GetSavedSelection();
}

void CPart::ReadBody(RuzStreamReader& reader) {
  // Starts from two empty rows, so ids from an earlier read or AddStaffId call do not survive.
  m_linkIds.assign(2, {});
  m_name = reader.ReadStdString();
  m_titleFlag = reader.ReadU8() != 0;
  m_composerFlag = reader.ReadU8() != 0;
  // Records before version 523 do not hold the offsets; the members then keep their values, 0 in a
  // new part.
  if (reader.Version() >= kFirstVersionWithOffsets) {
    m_titleOffset = reader.ReadI32();
    m_composerOffset = reader.ReadI32();
  }
  // On failure both id rows stay empty and the rest of the record is left unread.
  if (!m_templates.Read(reader)) return;
  reader.ReadIdList(m_linkIds[0]);
  reader.ReadIdList(m_linkIds[1]);
  if (reader.Failed()) return;
  m_pageImages.Read(reader);
}

// The grid must exist first, otherwise the object is ignored. With column ids 7, 9, 12, a "syst"
// object with id 9 goes to slot 1. If an id is listed twice, the search stops at the first
// position, so the second slot stays empty.
void CPart::ResolveLink(CScoreObject* object) {
  if (!object || !m_grid || m_linkIds.size() < 2) return;
  const uint32_t tag = object->GetTag();
  // Row 2 stands for any other tag, which has no place in the grid.
  const size_t row = tag == kTagStaff ? 0 : tag == kTagSystem ? 1 : 2;
  if (row > 1) return;
  const auto& ids = m_linkIds[row];
  const auto it = std::find(ids.begin(), ids.end(), object->GetObjectId());
  if (it == ids.end()) return;
  const auto index = static_cast<int32_t>(it - ids.begin());
  if (row == 0) {
    // The first object to arrive keeps the slot; a later one with the same id does not replace it.
    if (m_grid->GetStaff(index) == nullptr) m_grid->SetStaffAt(index, static_cast<CStaff*>(object));
  } else if (m_grid->GetSystem(index) == nullptr) {
    m_grid->SetSystemAt(index, static_cast<CSystem*>(object));
  }
}

void CPart::FinishLoad() {
  if (m_grid) m_grid->RenumberBars();
}

void CPart::CollectInto(CScoreObjectList& list) {
  if (m_grid) m_grid->CollectInto(list);
  CScoreObject::CollectInto(list);
}

// The order of fields must match ReadBody. The offsets are written unconditionally, which is the
// layout ReadBody expects from version 523 on.
void CPart::WriteBody(RuzStreamWriter& writer, bool selectionOnly) const {
  writer.WriteStdString(m_name);
  writer.WriteU8(m_titleFlag ? 1 : 0);
  writer.WriteU8(m_composerFlag ? 1 : 0);
  writer.WriteI32(m_titleOffset);
  writer.WriteI32(m_composerOffset);
  m_templates.Write(writer);
  if (m_grid) {
    m_grid->WriteStaffIds(writer, selectionOnly);
    m_grid->WriteSystemIds(writer, selectionOnly);
  } else {
    // Without a grid the ids go out as they were loaded and selectionOnly has no effect on them. A
    // missing row becomes an empty list, because the reader expects two.
    writer.WriteIdList(m_linkIds.size() > 0 ? m_linkIds[0] : CLinkIdRow());
    writer.WriteIdList(m_linkIds.size() > 1 ? m_linkIds[1] : CLinkIdRow());
  }
  m_pageImages.Write(writer);
}

void CPart::WriteRecord(RuzStreamWriter& writer, bool selectionOnly) const {
  writer.BeginRecord(kTag, GetObjectId());
  WriteBody(writer, selectionOnly);
  // The part record is closed before the staves and columns follow, so they are records beside it,
  // linked only by id.
  writer.EndRecord();
  if (!m_grid) return;
  m_grid->WriteStaves(writer, selectionOnly);
  m_grid->WriteSystems(writer, selectionOnly);
}

// Writes the whole part to memory, reads it back as new objects, links them in a new grid and
// finally gives them new ids. Null comes back if writing or reading fails, no part record is
// found, or a grid slot stays empty.
std::unique_ptr<CPart> CPart::Clone(CScore* target) const {
  RuzStreamWriter writer;
  WriteRecord(writer, false);
  if (writer.Failed()) return nullptr;
  std::unique_ptr<RuzStreamReader> reader = RuzStreamReader::FromWriter(writer);
  std::list<CScoreObject*> objects;
  const bool complete = RuzChunkFactory::ReadObjects(objects, *reader) && !reader->Failed();
  SortByChunkTagOrder(objects);
  CPart* copy = nullptr;
  for (CScoreObject* object : objects)
    if (object->GetTag() == kTag) {
      copy = static_cast<CPart*>(object);
      break;
    }
  std::unique_ptr<std::atomic<uint32_t>> ownCounter;
  std::atomic<uint32_t>* counter = target ? target->GetIdCounter() : nullptr;
  if (!counter) {
    // Declared before the result, so on an early return the copy and its grid are destroyed while
    // the counter still exists.
    ownCounter = std::make_unique<std::atomic<uint32_t>>(0);
    counter = ownCounter.get();
  }
  if (!complete || !copy) {
    // Nothing is attached yet: every object read is still the list's.
    for (CScoreObject* object : objects) delete object;
    return nullptr;
  }
  // Has to precede linking, because ResolveLink ignores objects while there is no grid.
  copy->CreateGridForCopy(counter);
  // CreateGridForCopy cleared the score. The target is in place only while the objects link and
  // finish loading; it is cleared again below, so the copy is returned detached.
  copy->m_score = target;
  CScoreObjectIdMap map;
  BuildObjectIdMap(objects, map);
  // Linking matches the ids read from the stream, so renumbering has to wait until every slot has
  // been looked up.
  for (CScoreObject* object : objects) object->ResolveLinkTable(map);
  copy->m_grid->RenumberBars();
  copy->m_score = target;
  for (CScoreObject* object : objects) object->FinishLoad();
  copy->m_score = nullptr;
  // From here the copy is owned, and the early return below deletes it together with its grid.
  std::unique_ptr<CPart> result(copy);
  if (copy->m_grid->HasEmptySlots()) return nullptr;  // the copy's grid owns what it holds
  // Ids only count up: copies of several parts into one document never share an id.
  RuzIdRenumberer(counter).Renumber(objects);
  // Moving the pointer does not move the counter, so the address given to the grid stays valid. It
  // is null when the target's counter was used.
  result->m_ownCounter = std::move(ownCounter);
  return result;
}

// ---- IScorePartPartner ------------------------------------------------------------------------

void CPart::Repaginate() {
  if (m_score) m_score->Repaginate(this);
}

int32_t CPart::CountRealStaves() const { return m_grid ? m_grid->CountRealStaves() : 0; }

CMidiSystem* CPart::InsertSystemUndoable(CUndoTransaction* transaction, int32_t index) {
  // A bar the song needs (a note edited past the last bar line) is a bar of the score: the
  // column is inserted and recorded like any other, and the bridge gives it its MIDI partner.
  constexpr uint32_t kStepInsertBarline = 44012;
  if (!m_grid || !transaction) return nullptr;
  transaction->Begin(kStepInsertBarline);
  CSystem* column = m_grid->InsertSystem(transaction, index, true);
  // Reached even when no column was inserted, so every Begin has its End.
  transaction->End();
  return column ? column->GetMidiSystem() : nullptr;
}

// ---- Identity and links -----------------------------------------------------------------------

CMidiPart* CPart::GetMidiPart() const { return dynamic_cast<CMidiPart*>(GetSyncPartner()); }

IPropertiesOwner* CPart::GetProperties() const { return m_score ? m_score->GetProperties() : nullptr; }

const CInstrumentTemplateTable* CPart::GetInstrumentTable() const {
  return m_score ? &m_score->GetInstrumentTable() : nullptr;
}

CSystem* CPart::FindSystemById(uint32_t id) const { return m_grid ? m_grid->FindSystemById(id) : nullptr; }
CStaff* CPart::FindStaffById(uint32_t id) const { return m_grid ? m_grid->FindStaffById(id) : nullptr; }
CBarlineChunk* CPart::FindBarlineById(uint32_t id) const { return m_grid ? m_grid->FindBarlineById(id) : nullptr; }

// ---- Parameters -------------------------------------------------------------------------------

int32_t CPart::GetParam(int32_t index) const {
  switch (index) {
    case kParamTitleFlag:
      return m_titleFlag ? 1 : 0;
    case kParamComposerFlag:
      return m_composerFlag ? 1 : 0;
    case kParamTitleOffset:
      return m_titleOffset;
    case kParamComposerOffset:
      return m_composerOffset;
    default:
      return 0;
  }
}

// Changes the field directly and records nothing; SetParamUndoable is the way that can be undone.
void CPart::SetParam(int32_t index, int32_t value) {
  switch (index) {
    case kParamTitleFlag:
      m_titleFlag = value != 0;
      break;
    case kParamComposerFlag:
      m_composerFlag = value != 0;
      break;
    case kParamTitleOffset:
      m_titleOffset = value;
      break;
    case kParamComposerOffset:
      m_composerOffset = value;
      break;
    default:
      break;
  }
}

// ---- Undoable part edits ----------------------------------------------------------------------

bool CPart::SetNameUndoable(CUndoTransaction* transaction, const std::string& name) {
  if (score_ops::Record(transaction, [&](IScoreOperationFactory& f) { return f.PartName(*this, name); }))
    return true;
  // Recording did not succeed although a step is open and operations can be made. Setting the name
  // directly would put a change into that step that undo knows nothing of, so the edit is refused.
  // In the remaining cases it is applied at once.
  if (transaction && transaction->IsOpen() && GetScoreOperationFactory()) return false;
  return DoSetPartName(this, name);
}

bool CPart::SetParamUndoable(CUndoTransaction* transaction, int32_t index, int32_t value) {
  if (score_ops::Record(transaction, [&](IScoreOperationFactory& f) { return f.PartParam(*this, index, value); }))
    return true;
  // Same rule as in SetNameUndoable: no unrecorded change inside an open step.
  if (transaction && transaction->IsOpen() && GetScoreOperationFactory()) return false;
  return DoSetPartParam(this, index, value);
}

bool CPart::NormalizeBracketingUndoable(CUndoTransaction* transaction) {
  CStaffBracketing bracketing(this);
  bracketing.Normalize();
  return bracketing.ApplyUndoable(transaction);
}

void CPart::ScaleLayoutUndoable(CUndoTransaction* transaction, int32_t percent) {
  if (m_grid)
    for (CSystem* column : m_grid->GetSystems())
      if (column) column->ScaleUndoable(transaction, percent);
  // Scaling works on a copy, so m_templates still holds the old values when the change is offered
  // for recording.
  PartTemplatesRecord scaled = m_templates;
  scaled.Scale(percent);
  SetPageTemplatesUndoable(transaction, scaled);
}

bool CPart::SetPageTemplatesUndoable(CUndoTransaction* transaction, const PartTemplatesRecord& templates) {
  if (score_ops::Record(transaction, [&](IScoreOperationFactory& f) { return f.PartPageTemplates(*this, templates); }))
    return true;
  if (transaction && transaction->IsOpen() && GetScoreOperationFactory()) return false;
  return DoSetPartPageTemplates(this, templates);
}

namespace {
// Visits measures column by column, skipping empty column and measure slots; a null grid visits
// nothing.
template <class Each>
void ForEachMeasure(CSystemManager* grid, Each each) {
  if (!grid) return;
  for (CSystem* column : grid->GetSystems()) {
    if (!column) continue;
    for (CMeasure* measure : column->GetMeasures())
      if (measure) each(*measure);
  }
}
}  // namespace

void CPart::SetAllSystemsParams(CUndoTransaction* transaction, int32_t columnValue, int32_t above, int32_t below) {
  if (!m_grid) return;
  for (CSystem* column : m_grid->GetSystems())
    if (column) column->SetFavouriteParamUndoable(transaction, 0, columnValue);
  ForEachMeasure(m_grid.get(), [&](CMeasure& measure) {
    // The setter takes all three spacing values together, so parameter 2 is read and passed back
    // to keep it.
    measure.SetSpacingUndoable(transaction, above, below, measure.GetParam(2));
  });
}

void CPart::SetAllMeasuresParam2Undoable(CUndoTransaction* transaction, int32_t value) {
  ForEachMeasure(m_grid.get(), [&](CMeasure& measure) {
    measure.SetSpacingUndoable(transaction, measure.GetParam(0), measure.GetParam(1), value);
  });
}

void CPart::SetColumnIndentsUndoable(CUndoTransaction* transaction, int32_t value) {
  if (!m_grid) return;
  for (CSystem* column : m_grid->GetSystems()) {
    if (!column) continue;
    // The first column is recognised by address. A value of 300 on three columns gives 300, 0, 0,
    // clearing indents left on columns that are not first.
    column->SetFavouriteParamUndoable(transaction, 1, column == m_grid->GetFirstSystem() ? value : 0);
    column->SetFavouriteParamUndoable(transaction, 2, 0);
  }
}

// ---- Pages ------------------------------------------------------------------------------------

void CPart::SetPageDeleter(PageDeleter deleter) { g_pageDeleter = deleter; }

// Takes over the new list and deletes only old pages missing from it: going from A, B to B, C
// deletes A and keeps B.
void CPart::SetPages(std::vector<CPageLayout*> pages) {
  if (g_pageDeleter)
    for (CPageLayout* page : m_pages)
      if (std::find(pages.begin(), pages.end(), page) == pages.end()) g_pageDeleter(page);
  m_pages = std::move(pages);
}

CPageLayout* CPart::GetPage(int32_t index) const {
  // The negative test must come before the cast, which would turn -1 into a huge index.
  if (index < 0 || index >= GetPageCount()) return nullptr;
  return m_pages[static_cast<size_t>(index)];
}

int32_t CPart::IndexOfPage(const CPageLayout* page) const {
  for (size_t i = 0; i < m_pages.size(); ++i)
    if (m_pages[i] == page) return static_cast<int32_t>(i);
  return -1;
}

bool CPart::IsFirstPage(const CPageLayout* page) const { return !m_pages.empty() && m_pages.front() == page; }
CPageLayout* CPart::GetFirstPage() const { return m_pages.empty() ? nullptr : m_pages.front(); }
CPageLayout* CPart::GetLastPage() const { return m_pages.empty() ? nullptr : m_pages.back(); }

CPageLayout* CPart::GetPrevPage(const CPageLayout* page) const {
  const int32_t index = IndexOfPage(page);
  // Index 0 (no page before it) and -1 (not a page of this part) both give null.
  return index > 0 ? m_pages[static_cast<size_t>(index - 1)] : nullptr;
}

CPageLayout* CPart::GetNextPage(const CPageLayout* page) const {
  const int32_t index = IndexOfPage(page);
  // The test matters: for an unknown page -1 + 1 would be 0 and wrongly give the first page. After
  // the last page GetPage answers null.
  return index >= 0 ? GetPage(index + 1) : nullptr;
}

void CPart::AppendPagesTo(std::vector<CPageLayout*>& pages) const {
  // Only pointers are copied; this part goes on owning the pages.
  pages.insert(pages.end(), m_pages.begin(), m_pages.end());
}

void CPart::BumpLayoutStamp() {
  if (m_score) m_score->AdvanceLayoutStamp();
}

// ---- Page images ------------------------------------------------------------------------------

bool CPart::GetPageImage(int32_t slot, std::string& fileName, int32_t& page) const {
  return m_pageImages.Get(slot, fileName, page);
}

bool CPart::SetPageImage(int32_t slot, const std::string& fileName, int32_t pageNumber, int32_t) {
  // The score's other parts share their decoded pages and count against the same budget.
  std::vector<const CPartPageImageList*> others;
  if (m_score)
    for (const CPart* part : m_score->GetParts())
      if (part && part != this) others.push_back(&part->GetPageImages());
  // Page 1 is stored as 0. The last parameter, the page count, is not used.
  return m_pageImages.Set(slot, fileName, pageNumber - 1, PageImageSearch(), others);
}

void CPart::FillPageImageRows(std::vector<CPartPageImageList::AssociationRow>& rows) const {
  m_pageImages.FillAssociationRows(rows, m_index);
  // With 2 images and 5 pages, empty rows are added for pages 2, 3 and 4, counted from 0. With at
  // least as many images as pages none are added.
  for (int32_t page = m_pageImages.GetCount(); page < GetPageCount(); ++page)
    rows.push_back({std::string(), 0, 0, m_index, page});
}

// ---- Forwarded edits --------------------------------------------------------------------------

int32_t CPart::DeselectAll() { return m_grid ? m_grid->DeselectAll() : 0; }

bool CPart::CompressVelocities(CUndoTransaction* transaction, double factor) {
  // Without a grid the answer is false, the same as when the grid itself reports false.
  return m_grid && m_grid->CompressVelocities(transaction, factor);
}

bool CPart::ResetVelocities(CUndoTransaction* transaction) { return m_grid && m_grid->ResetVelocities(transaction); }

void RegisterPartRecord() {
  // Ties the "part" tag to a function that creates a CPart, so records with that tag can be read
  // as parts.
  RuzObjectTable::Global().Register(CPart::kTag, RuzCreate<CPart>);
}
