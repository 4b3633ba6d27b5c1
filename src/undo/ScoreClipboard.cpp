// The score clipboard: copying a part's selection into a private score, trimming it, its
// bytes for the desktop clipboard, and pasting it into a score.
#include "undo/ScoreClipboard.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <set>
#include <vector>

#include "base/PropertiesOwner.h"
#include "score/tree/DetachedDocument.h"
#include "files/RuzChunkFactory.h"
#include "base/RuzStream.h"
#include "files/ScoreFileLoader.h"
#include "files/ScoreFileWriter.h"
#include "score/model/ChunkTagOrder.h"
#include "score/model/ClefChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/model/TextChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreOperations.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/SettingOperations.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr uint32_t kClefTag = ruz::MakeTag("clef");
constexpr uint32_t kMetaTag = ruz::MakeTag("meta");

// A chunk that tells where copied content begins: not a clef, no part of a spanning mark,
// no MIDI meta chunk.
bool IsContentChunk(const CMeasureChunk* chunk) {
  // A bar holding only clefs, meta chunks and pieces of spanning marks therefore counts as empty
  // when PasteAtPosition looks for the start of the content.
  const uint32_t tag = chunk->GetTag();
  return tag != kClefTag && tag != kMetaTag && !chunk->IsLongChunkEnd() && !chunk->HasSpanPieceTag();
}

// The score's style table replaced, recorded when a step is open.
void SetStylesUndoable(CUndoTransaction* transaction, CScore& score, const CETextStyleMgr& styles) {
  if (!score_ops::Record(transaction, [&](IScoreOperationFactory& f) { return f.ScoreTextStyles(score, styles); }))
    DoSetScoreTextStyles(&score, styles);
}

// The score's instrument table replaced: recorded in a recording step, else at once.
void SetInstrumentsUndoable(CUndoTransaction* transaction, CScore& score, const CInstrumentTemplateTable& table) {
  if (score_ops::IsRecording(transaction))
    score_ops::AddOperation(transaction, std::make_unique<COpScoreVoicesChange>(&score, table));
  else
    score.SetInstrumentTable(table);
}

// Takes the first match in the measure's chunk order without comparing positions, so the answer is
// the smallest position only while that list is ordered by position. INT32_MAX means no content,
// and the caller's std::min passes over it.
int32_t FirstContentPosition(const CMeasure* measure) {
  for (const CMeasureChunk* chunk : measure->GetChunks())
    if (IsContentChunk(chunk)) return chunk->GetPosition();
  return INT32_MAX;
}

// Removes the spanning-mark anchors of the measure that lie before its first vertical event
// (fromStart) or after its last one; answers whether the measure holds a vertical event.
bool TrimEdgeAnchors(CMeasure* measure, bool fromStart) {
  // The start value lies beyond every position, so in a measure without events all anchors compare
  // as outside and go. With events at 240 and 480, trimming from the start gives edge 240: an
  // anchor at 100 is removed, one at 240 stays.
  int32_t edge = fromStart ? INT32_MAX : INT32_MIN;
  bool hasEvent = false;
  for (const CMeasureChunk* chunk : measure->GetChunks())
    if (chunk->GetTag() == CVerticalEventChunk::kTag) {
      hasEvent = true;
      edge = fromStart ? std::min(edge, chunk->GetPosition()) : std::max(edge, chunk->GetPosition());
    }
  // A copy, because DeleteUndoable below changes the measure's own list during the loop.
  const std::vector<CMeasureChunk*> chunks = measure->GetChunks();
  for (CMeasureChunk* chunk : chunks) {
    // A chunk that went with an earlier anchor's mark (its partner, a piece) is not read.
    const auto& now = measure->GetChunks();
    if (std::find(now.begin(), now.end(), chunk) == now.end()) continue;
    if (!chunk->IsLongChunkEnd()) continue;
    const int32_t position = chunk->GetPosition();
    if (fromStart ? position < edge : position > edge) chunk->DeleteUndoable(nullptr, 0);
  }
  // True tells TrimDanglingMarks that the outermost event has been reached and it can stop
  // walking.
  return hasEvent;
}
}  // namespace

// The document behind the private score: its id counter gives the copy's ids.
class CScoreClipboard::PrivateDocument : public CDetachedScoreDocument {};

CScoreClipboard::CScoreClipboard() = default;

// Goes through Clear so that the score is released before its document, whatever order the members
// are declared in.
CScoreClipboard::~CScoreClipboard() { Clear(); }

void CScoreClipboard::Clear() {
  m_copiedPart = nullptr;
  // The private score owns the copied part; the document outlives it.
  m_privateScore.reset();
  m_privateDocument.reset();
}

// Creates only what is missing, so repeated calls keep the same document and its id counter. The
// document comes first because the score is given a raw pointer to it.
void CScoreClipboard::EnsurePrivate() {
  if (!m_privateDocument) m_privateDocument = std::make_unique<PrivateDocument>();
  if (!m_privateScore) {
    m_privateScore = std::make_unique<CScore>();
    m_privateScore->SetDocument(m_privateDocument.get());
  }
}

int32_t CScoreClipboard::CountSelectedParts(CScore& score) { return score.SaveSelections(); }

// Copies by writing the source part to bytes and reading new objects back, so the copy shares no
// object with the source score. On success m_copiedPart is set and the list names the copy's
// objects; when the bytes yield no usable part, m_copiedPart is null and the list is empty.
// Callers test m_copiedPart, not a return value.
void CScoreClipboard::RebuildSelection(CPart* source, std::list<CScoreObject*>& objects) {
  if (!source) return;
  RuzStreamWriter writer;
  source->WriteRecord(writer, true);
  std::unique_ptr<RuzStreamReader> reader = RuzStreamReader::FromWriter(writer);
  RuzChunkFactory::ReadObjects(objects, *reader);
  SortByChunkTagOrder(objects);

  EnsurePrivate();
  CPart* copy = nullptr;
  for (CScoreObject* object : objects)
    if (object->GetTag() == CPart::kTag) {
      copy = static_cast<CPart*>(object);
      break;
    }
  while (m_privateScore->GetPartCount() > 0) m_privateScore->RemovePartAt(0);
  // The earlier copy belonged to the private score and went with its parts, so the pointer is
  // cleared before any early return can leave it dangling.
  m_copiedPart = nullptr;
  // Without a part nothing owns the objects just read, so they are deleted one by one here.
  if (!copy) {
    for (CScoreObject* object : objects) delete object;
    objects.clear();
    return;
  }
  copy->CreateGridForCopy(m_privateDocument->GetObjectIdCounter());
  m_privateScore->AddPart(copy);
  if (CScore* from = source->GetScore()) m_privateScore->CopySettingsFrom(*from);
  // Links between the objects are resolved by id, so the map must be built from the ids as they
  // were read. FreshIds may renumber only after this step.
  CScoreObjectIdMap map;
  BuildObjectIdMap(objects, map);
  for (CScoreObject* object : objects) object->ResolveLinkTable(map);
  CSystemManager* grid = copy->GetSystemManager();
  if (grid->HasEmptySlots()) {
    // Cannot happen with the writer's own bytes; the objects the grid holds go with it.
    m_privateScore->RemovePartAt(0);
    objects.clear();
    return;
  }
  // Set only after the grid check, so that a failed rebuild leaves null and the callers stop
  // before trimming.
  m_copiedPart = copy;
  grid->RenumberBars();
  grid->RebuildContextChains();
  // Runs last, when links, settings, bar numbers and context chains are all in place.
  for (CScoreObject* object : objects) object->FinishLoad();
}

// Gives pointers only; the copied part keeps ownership. Any trimming can make the list stale, so
// it is collected anew wherever it is needed.
void CScoreClipboard::CollectObjects(std::list<CScoreObject*>& objects) const {
  objects.clear();
  if (m_copiedPart) m_copiedPart->CollectInto(objects);
}

void CScoreClipboard::FreshIds(const CPart* source) {
  // The copy's ids come after every id the source's document gave out: none is a source id.
  std::atomic<uint32_t>* counter = m_privateDocument->GetObjectIdCounter();
  // The counter is only ever raised. With the private counter at 40 and the source's at 900 it
  // becomes 900; with 950 against 900 it stays. Without a source score it is left as it is.
  if (const CScore* from = source ? source->GetScore() : nullptr)
    if (const std::atomic<uint32_t>* theirs = from->GetIdCounter())
      if (counter->load() < theirs->load()) counter->store(theirs->load());
  std::list<CScoreObject*> objects;
  CollectObjects(objects);
  RuzIdRenumberer(m_privateDocument->GetObjectIdCounter()).Renumber(objects);
}

// Rebuilds the selection, trims it and renumbers what is left. The local list serves
// RebuildSelection only: trimming may delete objects it names, so it is not read afterwards.
void CScoreClipboard::Copy(CPart* source, bool trimColumns, bool trimStaves) {
  if (!source) return;
  std::list<CScoreObject*> objects;
  RebuildSelection(source, objects);
  if (!m_copiedPart) return;
  TrimDanglingMarks();
  if (trimColumns) TrimEmptyColumns(true);
  if (trimStaves) TrimEmptyStaves();
  DropEmptyObjects();
  CSystemManager* grid = m_copiedPart->GetSystemManager();
  // Trimming can use up the whole copy. Clearing it then makes the paste functions return at their
  // m_copiedPart test instead of working on an empty grid.
  if (grid->GetStaffCount() < 1 || grid->GetSystemCount() < 1) {
    Clear();
    return;
  }
  // Last, so that clefs inserted by TrimEmptyColumns are renumbered too and no ids go to objects
  // that were trimmed away.
  FreshIds(source);
}

// The single-staff form. Unlike Copy it does not trim dangling marks, and it does not clear a copy
// left without staves or columns. staffIndex counts the staves of the copy's own grid.
void CScoreClipboard::CopyInternal(CPart* source, bool trimColumns, int32_t staffIndex) {
  if (!source) return;
  std::list<CScoreObject*> objects;
  RebuildSelection(source, objects);
  if (!m_copiedPart) return;
  if (trimColumns) TrimEmptyColumns(true);
  KeepOnlyStaff(staffIndex);
  DropEmptyObjects();
  FreshIds(source);
}

void CScoreClipboard::ExpandMultiRests() {
  // The null transaction, here and in the trimming functions, means the change to the private copy
  // is not recorded for undo.
  if (m_copiedPart) m_copiedPart->GetSystemManager()->ExpandMultiRestsUndoable(nullptr);
}

void CScoreClipboard::TrimDanglingMarks() {
  if (!m_copiedPart) return;
  CSystemManager* grid = m_copiedPart->GetSystemManager();
  // Each staff is trimmed inwards from both ends, each walk stopping at the first measure that
  // holds a vertical event. With six measures and events in 2 to 4, the first walk visits 0, 1 and
  // 2, the second 5 and 4. A staff without events loses its anchors in every measure.
  for (CStaff* staff : grid->GetStaves()) {
    const int32_t count = staff->GetMeasureCount();
    for (int32_t i = 0; i < count; ++i)
      if (CMeasure* measure = staff->GetMeasure(i); measure && TrimEdgeAnchors(measure, true)) break;
    for (int32_t i = count - 1; i >= 0; --i)
      if (CMeasure* measure = staff->GetMeasure(i); measure && TrimEdgeAnchors(measure, false)) break;
  }
}

void CScoreClipboard::TrimEmptyColumns(bool edgesOnly) {
  if (!m_copiedPart) return;
  CSystemManager* grid = m_copiedPart->GetSystemManager();
  // Clefs are carried forward out of every empty column, so that a clef change survives
  // when its column goes.
  for (CSystem* column : grid->GetSystems()) {
    if (!column->IsEmpty()) continue;
    for (CMeasure* measure : column->GetMeasures()) {
      if (!measure) continue;
      CClefChunk* clef = measure->GetClosingClef();
      CMeasure* next = measure->GetNextInStaff();
      CMeasure* prev = measure->GetPrevInStaff();
      // Without a following measure there is nowhere to carry the clef to.
      if (!clef || !next) continue;
      // The previous measure closes with the same kind of clef, so this column brings no clef
      // change that could be lost.
      if (prev && prev->GetClosingClef() && prev->GetClosingClef()->GetKind() == clef->GetKind()) continue;
      // The next measure opens with its own clef, which a carried one must not compete with.
      if (next->FindClefAtStart()) continue;
      // The counter holds the last id given out, and fetch_add returns the value before the
      // addition, hence the + 1: a counter at 41 gives the new clef id 42 and then stands at 42
      // itself.
      CClefChunk* carried =
          score_tree::InsertClefUndoable(nullptr, next, 0, m_privateDocument->GetObjectIdCounter()->fetch_add(1) + 1);
      if (carried) carried->SetKindUndoable(nullptr, clef->GetKind());
    }
  }
  // Then the empty columns go: with edgesOnly only those before or after all content.
  for (int32_t index = 0; index < grid->GetSystemCount();) {
    CSystem* column = grid->GetSystem(index);
    // The index advances only when the column stays, because after a removal the next column
    // slides into the same index. The loop condition reads the shrinking count again on each
    // round.
    if (!column->RemoveIfEmpty(nullptr, edgesOnly)) ++index;
  }
  // Bar numbers and context chains still reflect the removed columns, so both are rebuilt once
  // after the loop.
  grid->RenumberBars();
  grid->RebuildContextChains();
}

void CScoreClipboard::TrimEmptyStaves() {
  if (!m_copiedPart) return;
  CSystemManager* grid = m_copiedPart->GetSystemManager();
  // Iterates over a copy of the list, since RemoveStaff changes the grid's own.
  const std::vector<CStaff*> staves = grid->GetStaves();
  for (CStaff* staff : staves)
    if (staff->IsEmpty()) grid->RemoveStaff(staff);
  grid->ReindexStaves();
}

// Removes every staff but the one at index. An index outside the grid matches none, and all staves
// go.
void CScoreClipboard::KeepOnlyStaff(int32_t index) {
  if (!m_copiedPart) return;
  CSystemManager* grid = m_copiedPart->GetSystemManager();
  const std::vector<CStaff*> staves = grid->GetStaves();
  for (CStaff* staff : staves) {
    // Compares live positions, which move up with each removal; index is lowered in step. For
    // staves A, B, C, D and index 2: A is at 0 and goes (index 1), B is now at 0 and goes (index
    // 0), C is at 0 and stays, D is at 1 and goes. ReindexStaves must therefore wait until after
    // the loop, and IndexOfStaff must answer the current position.
    if (grid->IndexOfStaff(staff) == index) continue;
    grid->RemoveStaff(staff);
    --index;
  }
  grid->ReindexStaves();
}

void CScoreClipboard::DropEmptyObjects() {
  if (!m_copiedPart) return;
  std::list<CScoreObject*> objects;
  CollectObjects(objects);
  // Deleting one object can take others with it that still stand later in the list. Their pointers
  // are collected here and only compared, so that the loop does not call into a deleted object.
  std::set<CScoreObject*> gone;
  for (CScoreObject* object : objects) {
    if (gone.count(object)) continue;
    CScoreObjectList removed;
    if (object->DeleteIfEmpty(&removed)) gone.insert(object);
    gone.insert(removed.begin(), removed.end());
  }
}

// ---- The desktop form --------------------------------------------------------------------------

std::string CScoreClipboard::GetBytes() const {
  // An empty string stands for both no copy and a failed write.
  if (!m_copiedPart || !m_privateScore) return {};
  RuzStreamWriter writer;
  if (!WriteScoreFile(*m_privateScore, writer)) return {};
  // The length is passed explicitly because the bytes are binary and may contain zeros.
  return std::string(reinterpret_cast<const char*>(writer.Data()), writer.Length());
}

// Replaces the clipboard with a score read from foreign bytes. The present copy is cleared before
// anything is checked, so every failure leaves the clipboard empty, not with its former content.
bool CScoreClipboard::LoadFromBytes(const uint8_t* bytes, size_t length) {
  Clear();
  if (!bytes || length < 6 || length > kMaxForeignBytes) return false;
  EnsurePrivate();
  RuzStreamReader reader(bytes, length);
  // Magic and version are read only after ReadHeader has succeeded. The version must equal the
  // current one exactly; neither older nor newer bytes are accepted.
  const bool header = reader.ReadHeader() && (reader.Magic() == ruz::kMagicRuz || reader.Magic() == ruz::kMagicRuz2) &&
                      reader.Version() == ruz::kCurrentVersion;
  if (!header || ReadScoreFileBody(*m_privateScore, reader, nullptr) != ScoreLoadResult::Loaded ||
      m_privateScore->GetPartCount() < 1) {
    Clear();
    return false;
  }
  // The copy is its first part; a second one is not ours to keep.
  while (m_privateScore->GetPartCount() > 1) m_privateScore->RemovePartAt(1);
  m_copiedPart = m_privateScore->GetPart(0);
  CSystemManager* grid = m_copiedPart->GetSystemManager();
  // The same minimum Copy demands, one staff and one column, so a loaded copy meets the same
  // conditions as a copied one.
  if (!grid || grid->GetStaffCount() < 1 || grid->GetSystemCount() < 1) {
    Clear();
    return false;
  }
  // The loader numbered everything from the private counter: no id of the bytes is kept.
  return true;
}

// ---- Paste -------------------------------------------------------------------------------------

bool CScoreClipboard::Paste(CSystemManager* grid, int32_t columnIndex, CUndoTransaction* transaction, int32_t mode) {
  // Pastes whole bars at a column. A non-zero mode forces replacing without inserting bars and
  // skips the dialog; mode 0 keeps the insertBars and replace values already in m_options. False
  // means there was no copy or no grid, or that the dialog was declined.
  if (!m_copiedPart || !grid) return false;
  m_associations.Clear();
  m_options.flag2 = 0;
  m_options.fromBarPaste = 1;
  if (mode != 0) {
    m_options.insertBars = 0;
    m_options.replace = 1;
  }
  // Asked before PasteBars opens its undo step, so declining leaves the target score untouched and
  // no empty step behind.
  if (mode == 0 && m_showDialog && m_asker && m_settings && m_settings->GetPrefBool(kSettingShowPasteDialog))
    if (!m_asker(*this)) return false;
  PasteBars(grid, columnIndex, transaction, m_options);
  return true;
}

// Adds the clipboard's styles to the target's table and fills m_styleMap, from clipboard index to
// target index. Returns the count before the merge and hands back the count after it, so that
// CompactTextStyles can tell which entries this paste added.
int32_t CScoreClipboard::MergeTextStyles(CScore& target, CUndoTransaction* transaction, int32_t& countAfter) {
  m_styleMap.clear();
  m_usedStyles.clear();
  const int32_t before = target.GetTextStyles().GetStyleCount();
  CETextStyleMgr merged = target.GetTextStyles();
  if (m_privateScore) merged.MergeFrom(m_privateScore->GetTextStyles(), m_styleMap);
  countAfter = merged.GetStyleCount();
  // An unchanged count means that no style was added, so the table is not replaced and nothing is
  // recorded.
  if (countAfter != before) SetStylesUndoable(transaction, target, merged);
  return before;
}

void CScoreClipboard::CompactTextStyles(CScore& target, CSystemManager* grid, CUndoTransaction* transaction,
                                        int32_t before, int32_t after) {
  // Pasted chunks carry the clipboard's style indices: they take the target's.
  // Some pasted objects are gone again (merged or superseded), so the map's pointers are only
  // compared, never followed: the texts are found among the grid's live chunks.
  std::set<const CScoreObject*> pasted;
  for (const auto& [sourceId, object] : m_associations.Objects()) pasted.insert(object);
  if (grid)
    for (CSystem* column : grid->GetSystems())
      for (CMeasure* measure : column ? column->GetMeasures() : std::vector<CMeasure*>{})
        for (CMeasureChunk* chunk : measure ? measure->GetChunks() : std::vector<CMeasureChunk*>{}) {
          auto* text = dynamic_cast<CTextChunk*>(chunk);
          if (!text || !pasted.count(static_cast<const CScoreObject*>(text))) continue;
          const int32_t style = text->GetTextData().GetStyle();
          // An index missing from the map is kept as it is, but still counted as used below.
          const auto found = m_styleMap.find(style);
          const int32_t mapped = found != m_styleMap.end() ? found->second : style;
          if (mapped != style) text->SetStyleUndoable(transaction, mapped);
          m_usedStyles.insert(mapped);
        }
  // No styles were added, so there are none to drop.
  if (after <= before) return;
  const CETextStyleMgr& current = target.GetTextStyles();
  CETextStyleMgr compacted = current;
  compacted.SetStyleCount(before);
  std::map<int32_t, int32_t> remap;
  // Keeps only the added styles that are in use and closes the gaps. With before 10, after 13 and
  // styles 10 and 12 in use, 10 keeps its index, 11 is dropped and 12 moves to 11, so remap holds
  // just 12 to 11.
  for (int32_t index = before; index < after && index < current.GetStyleCount(); ++index) {
    if (!m_usedStyles.count(index)) continue;
    const int32_t kept = compacted.AddStyle(*current.GetStyle(index));
    if (kept != index) remap[index] = kept;
  }
  // Chunks take their new indices before the shorter table goes in; otherwise a chunk still at 12
  // would point past the end of a table of 12 styles.
  if (!remap.empty() && grid) grid->RemapTextStyles(transaction, remap);
  SetStylesUndoable(transaction, target, compacted);
}

// Must run before the copying, which reads the style map through options. The pointers set here
// lead into this clipboard's own members, so the options are usable only while it lives. The
// result goes to FinishStyles after the copying.
CScoreClipboard::StyleMerge CScoreClipboard::PrepareStyles(CSystemManager* grid, CUndoTransaction* transaction,
                                                           PasteOptions& options) {
  StyleMerge merge;
  merge.score = grid && grid->GetPart() ? grid->GetPart()->GetScore() : nullptr;
  if (merge.score) merge.before = MergeTextStyles(*merge.score, transaction, merge.after);
  m_associations.Clear();
  options.styleMap = &m_styleMap;
  options.usedStyles = &m_usedStyles;
  return merge;
}

void CScoreClipboard::FinishStyles(const StyleMerge& merge, CSystemManager* grid, CUndoTransaction* transaction) {
  if (merge.score) CompactTextStyles(*merge.score, grid, transaction, merge.before, merge.after);
}

void CScoreClipboard::PasteBars(CSystemManager* grid, int32_t columnIndex, CUndoTransaction* transaction,
                                PasteOptions& options) {
  if (!m_copiedPart || !grid || !grid->GetPart()) return;
  // Begin and End enclose the table merges, the copying and the compaction, so one undo takes back
  // the whole paste.
  if (transaction) transaction->Begin(kStepPaste);
  const InstrumentMerge instruments = MergeInstruments(grid, transaction, options);
  const StyleMerge styles = PrepareStyles(grid, transaction, options);
  // The merges come first because the copying needs the index maps, the compaction afterwards
  // because only then is it known which added entries are used.
  m_copiedPart->CopyInto(grid->GetPart(), columnIndex, transaction, &m_associations, options);
  CompactInstruments(instruments, grid, transaction, options);
  FinishStyles(styles, grid, transaction);
  if (transaction) transaction->End();
}

CScoreClipboard::InstrumentMerge CScoreClipboard::MergeInstruments(CSystemManager* grid, CUndoTransaction* transaction,
                                                                   PasteOptions& options) {
  InstrumentMerge merge;
  merge.score = grid && grid->GetPart() ? grid->GetPart()->GetScore() : nullptr;
  // Starts as the identity, so that indices stay unchanged when there is no score to merge with or
  // the merge leaves an entry alone.
  for (int32_t i = 0; i < PasteOptions::kTableSize; ++i) options.instrumentMap[size_t(i)] = i;
  options.usedInstruments.fill(0);
  if (!merge.score || !m_privateScore) return merge;
  merge.before = merge.score->GetInstrumentTable().GetCount();
  CInstrumentTemplateTable merged = merge.score->GetInstrumentTable();
  merged.MergeFrom(m_privateScore->GetInstrumentTable(), options.instrumentMap);
  merge.after = merged.GetCount();
  if (merge.after != merge.before) SetInstrumentsUndoable(transaction, *merge.score, merged);
  return merge;
}

// Drops the instruments this paste added but no staff took. With before 4, after 7 and only 5 in
// use, the new table keeps entries 0 to 3, entry 5 becomes 4, and 4 and 6 go.
void CScoreClipboard::CompactInstruments(const InstrumentMerge& merge, CSystemManager* grid,
                                         CUndoTransaction* transaction, const PasteOptions& options) {
  if (!merge.score || !grid || merge.after <= merge.before) return;
  const CInstrumentTemplateTable& current = merge.score->GetInstrumentTable();
  CInstrumentTemplateTable compacted = current;
  compacted.KeepFirst(merge.before);
  // Old index -> new index of every kept entry; the dropped ones are used by no staff.
  std::vector<int32_t> remap(size_t(merge.after));
  for (int32_t i = 0; i < merge.after; ++i) remap[size_t(i)] = i;
  for (int32_t index = merge.before; index < merge.after && index < current.GetCount(); ++index) {
    // The usage array has a fixed size; the first test keeps the read inside it and passes over
    // any later entry.
    if (index >= PasteOptions::kTableSize || options.usedInstruments[size_t(index)] == 0) continue;
    if (const InstrumentTemplate* entry = current.GetEntry(index)) remap[size_t(index)] = compacted.AddEntry(*entry);
  }
  // Staves are moved to the new indices before the table shrinks, as with the text styles.
  grid->ApplyStaffTemplatesUndoable(transaction, remap);
  SetInstrumentsUndoable(transaction, *merge.score, compacted);
}

// Pastes at a position within a measure instead of at a column. The replace choice is stored in
// m_options and so remains set for later pastes that do not override it.
bool CScoreClipboard::PasteDirect(CMeasure* target, int32_t position, CUndoTransaction* transaction,
                                  int32_t replace) {
  if (!m_copiedPart || !target) return false;
  m_associations.Clear();
  m_options.replace = static_cast<uint8_t>(replace != 0 ? 1 : 0);
  m_options.flag2 = 0;
  m_options.fromBarPaste = 0;
  PasteAtPosition(target, position, transaction);
  return true;
}

// Shifts the copy so that its first content lands at position in target, then copies staff by
// staff downwards. Expects a copy and a non-null target, which PasteDirect has checked.
void CScoreClipboard::PasteAtPosition(CMeasure* target, int32_t position, CUndoTransaction* transaction) {
  if (transaction) transaction->Begin(kStepPaste);
  CSystemManager* targetGrid = target->GetSystemManager();
  const StyleMerge styles = PrepareStyles(targetGrid, transaction, m_options);

  CSystemManager* grid = m_copiedPart->GetSystemManager();
  // The first visible measure in column order, from the top staff down; if none is visible, the
  // grid's own first measure is taken.
  CMeasure* first = nullptr;
  for (CSystem* column : grid->GetSystems()) {
    for (CMeasure* measure : column->GetMeasures())
      if (measure && measure->IsVisible()) {
        first = measure;
        break;
      }
    if (first) break;
  }
  if (!first) first = grid->GetFirstMeasure(false);

  // Where the copied content begins: the smallest position of a content chunk in the first
  // bar holding one, whole empty bars before it counted in the lead.
  int64_t lead = 0;
  int32_t smallest = INT32_MAX;
  for (CMeasure* bar = first; bar; bar = bar->GetNextInStaff()) {
    // All staves from the first one down are compared, so the earliest content in the bar sets the
    // offset and the staves stay aligned with each other.
    for (CMeasure* m = bar; m; m = m->GetMeasureBelow(true)) smallest = std::min(smallest, FirstContentPosition(m));
    if (smallest != INT32_MAX) break;
    lead += CMeasure::kBarEnd;
  }
  if (smallest == INT32_MAX) smallest = 0;
  // Moves the target back one bar for each empty leading bar, so that the content itself reaches
  // the bar asked for. With two such bars, content at 120 and position 480, the target goes back
  // two bars and offset is 360. At the start of the staff the target stays where it is.
  for (; lead >= CMeasure::kBarEnd; lead -= CMeasure::kBarEnd)
    if (CMeasure* prev = target->GetPrevInStaff()) target = prev;
  const int32_t offset = position - smallest;

  CMeasure* into = target;
  // Source and target staves are walked down in pairs until either side runs out; source staves
  // beyond the target's last one are not pasted.
  for (CMeasure* from = first; from && into; from = from->GetMeasureBelow(true), into = into->GetMeasureBelow(true)) {
    CStaff* sourceStaff = from->GetStaff();
    if (!sourceStaff) continue;
    const int32_t firstIndex = sourceStaff->IndexOfMeasure(from);
    if (m_options.replace) {
      // The range the pasted content covers on this staff, cleared first.
      int64_t start = -1, end = 0;
      for (int32_t i = firstIndex; i < sourceStaff->GetMeasureCount(); ++i) {
        const CMeasure* m = sourceStaff->GetMeasure(i);
        const int64_t base = int64_t(i - firstIndex) * CMeasure::kBarEnd;
        for (const CMeasureChunk* chunk : m->GetChunks()) {
          // The range opens at the first chunk that is not a clef, so leading clefs do not widen
          // it; once it is open, clefs count towards its end. -1 marks it as not yet open.
          if (start < 0 && chunk->GetTag() != kClefTag) start = base + chunk->GetPosition();
          if (start >= 0) end = std::max<int64_t>(end, base + chunk->GetPosition());
        }
      }
      if (start >= 0) {
        start += offset;
        end += offset;
        for (CMeasure* m = into; m && end >= 0; m = m->GetNextInStaff()) {
          // Start and end are relative to the current bar and drop by one bar length per step.
          // With B for kBarEnd, a range from 480 to B + 600 clears from 480 on in the first bar,
          // then from 0 (clamped) to 600 in the second; after that end is negative and the loop
          // stops.
          m->DeleteChunksInRangeUndoable(transaction, 0, static_cast<int32_t>(std::clamp<int64_t>(start, 0, INT32_MAX)),
                                         static_cast<int32_t>(std::min<int64_t>(end, INT32_MAX)), false, false);
          start -= CMeasure::kBarEnd;
          end -= CMeasure::kBarEnd;
        }
      }
    }
    // Each source measure is copied into the same target measure with a shift one bar larger than
    // the last, so the shift alone tells which bar it belongs to. It is 64 bits wide, and measures
    // whose shift would not fit the int32_t parameter are left out.
    int64_t shift = offset;
    for (int32_t i = firstIndex; i < sourceStaff->GetMeasureCount(); ++i, shift += CMeasure::kBarEnd)
      if (CMeasure* m = sourceStaff->GetMeasure(i); m && shift > -CMeasure::kBarEnd && shift <= INT32_MAX)
        m->CopyInto(into, transaction, &m_associations, &m_options, static_cast<int32_t>(shift));
    // Runs after this staff's measures and shares the association map with their copies.
    if (CStaff* targetStaff = into->GetStaff())
      sourceStaff->CopyInto(targetStaff, transaction, &m_associations, &m_options, nullptr,
                            targetStaff->IndexOfMeasure(into), offset, true);
  }
  FinishStyles(styles, targetGrid, transaction);
  if (transaction) transaction->End();
}

// Pastes one staff of the copy into target. It opens no undo step of its own, so a caller that
// wants one step for the whole action must enclose the call.
void CScoreClipboard::PasteStaff(CStaff* target, CUndoTransaction* transaction, PasteOptions& options,
                                 int32_t index) {
  if (!m_copiedPart || !target) return;
  CSystemManager* targetGrid = target->GetSystemManager();
  const StyleMerge styles = PrepareStyles(targetGrid, transaction, options);
  CSystemManager* grid = m_copiedPart->GetSystemManager();
  // The first staff whose first measure is missing or visible. The loop runs on to the end, but
  // the !source test keeps the first match.
  CStaff* source = nullptr;
  for (CStaff* staff : grid->GetStaves())
    if (CMeasure* m = staff->GetMeasure(0); !source && (!m || m->IsVisible())) source = staff;
  if (!source) source = grid->GetStaff(0);
  // index takes the place where PasteAtPosition passes the index of the target measure; the
  // position offset is 0 here. The test covers a grid without staves.
  if (source) source->CopyInto(target, transaction, &m_associations, &options, nullptr, index, 0, false);
  FinishStyles(styles, targetGrid, transaction);
}
