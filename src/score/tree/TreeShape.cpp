// Changes of the shape of a part's grid: staves and bar columns inserted and removed, the
// measures of new crossings created, the measures of two crossings exchanged. The direct
// forms change the grid at once; the undoable forms record the catalogue's operations
// (ITreeOperationFactory), which call the direct forms when they execute.
#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/model/MidiEventChunks.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr UINT kStepChangeDrumSet = 44160;  // "Change Drum Set"

// The increment comes before the read, so a counter at 0 hands out 1 first. A null counter gives
// 0, the value InsertStaff takes as a request for an id.
uint32_t NextId(std::atomic<uint32_t>* counter) { return counter ? ++*counter : 0; }

// The MIDI partner of a measure standing at a new crossing: the old one (built for the
// other crossing) goes with its events, a new one takes the measure's place in its staff's
// track and is rebuilt from the measure.
void RebuildMidiMeasure(CMeasure* measure, CMidiTrack* track, CMidiSystem* system, int32_t column) {
  if (!measure) return;
  if (CMidiMeasure* old = measure->GetMidiMeasure()) {
    // The measure lets go of its partner before the partner leaves its track or is deleted, so it
    // does not keep a pointer to an object that is going away.
    measure->DetachSyncPartner();
    if (CMidiTrack* oldTrack = old->GetTrack())
      oldTrack->RemoveMeasure(old, false, true);
    else
      delete old;
  }
  // The old partner is gone by now, so a crossing without a track or a MIDI column leaves the
  // measure with no partner.
  if (!track || !system) return;
  auto* partner = new CMidiMeasure(static_cast<int32_t>(measure->GetObjectId()));
  // A track may hold fewer measures than the grid has columns: column 5 in a track of 3 measures
  // becomes position 3, the end.
  const int32_t position = std::clamp(column, 0, track->GetMeasureCount());
  // A refused partner still belongs to this function and has to be deleted here.
  if (!track->InsertMeasure(position, partner, system)) {
    delete partner;
    return;
  }
  measure->SetSyncPartner(partner);
  // The rebuild is queued here; SwapMeasures flushes the tracks once both measures have their new
  // partners.
  partner->QueueUpdate(false);
}

// The MIDI meta-event chunks of the measure (taken out of its list).
std::vector<CMeasureChunk*> TakeMetaEvents(CMeasure* measure) {
  std::vector<CMeasureChunk*> events;
  if (!measure) return events;
  for (CMeasureChunk* chunk : measure->GetChunks())
    if (dynamic_cast<CMetaEvChunk*>(chunk)) events.push_back(chunk);
  // Removal runs in a second pass because it changes the list the first pass walks. The chunks
  // stay alive and pass to the caller, who must add them to a measure or delete them.
  for (CMeasureChunk* chunk : events) measure->RemoveChunk(chunk, false, nullptr);
  return events;
}
}  // namespace

// ---- Default factory entries: no operation until the catalogue builds one -------------------

std::unique_ptr<COperation> ITreeOperationFactory::MeasureCreate(CStaff&, CSystem&, uint32_t) { return nullptr; }
std::unique_ptr<COperation> ITreeOperationFactory::SystemIns(CPart&, uint32_t, uint32_t, int32_t, bool) {
  return nullptr;
}
std::unique_ptr<COperation> ITreeOperationFactory::StaffIns(CPart&, int32_t, uint32_t, int32_t) { return nullptr; }
std::unique_ptr<COperation> ITreeOperationFactory::StaffDel(CStaff&) { return nullptr; }
std::unique_ptr<COperation> ITreeOperationFactory::StaffDrumSet(CStaff&, const CStaffVoiceMap&) { return nullptr; }
std::unique_ptr<COperation> ITreeOperationFactory::TimeSignatureChg(CTimeSignatureChunk&, int32_t, int32_t, bool) {
  return nullptr;
}

// ---- Direct changes ---------------------------------------------------------------------------

CMeasure* DoCreateMeasure(CStaff* staff, CSystem* column, uint32_t id) {
  // Staff and column must belong to the same grid, since the row and column numbers below mean
  // something only within one grid.
  if (!staff || !column || staff->GetSystemManager() != column->GetSystemManager()) return nullptr;
  const int32_t row = staff->GetIndex();
  const int32_t index = column->GetIndex();
  // The crossing is stored twice, as a row in the column and as a place in the staff. Both places
  // must exist and be empty: for staff 2 and column 5, row 2 of the column and place 5 of the
  // staff. An occupied crossing gives null and keeps its measure.
  if (row < 0 || row >= column->GetMeasureCount() || column->GetMeasure(row)) return nullptr;
  if (index < 0 || index >= staff->GetMeasureCount() || staff->GetMeasureAt(index)) return nullptr;
  auto* measure = new CMeasure(id);
  measure->LinkToGrid(column, staff);
  return measure;
}

CSystem* DoCreateSystem(CPart* part, uint32_t columnId, uint32_t barlineId, int32_t index, bool before) {
  CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
  return grid ? grid->CreateSystemAt(columnId, barlineId, index, before) : nullptr;
}

CStaff* CPart::InsertStaff(int32_t index, uint32_t id, int32_t ossiaKind) {
  CSystemManager* grid = GetSystemManager();
  return grid ? grid->InsertStaff(id, ossiaKind, index) : nullptr;
}

void CSystemManager::ReindexStaves() {
  // A staff's index must equal its place in m_staves, because columns find its measure by that
  // number. This has to run after each insertion or removal and before the columns are reordered.
  for (size_t i = 0; i < m_staves.size(); ++i)
    if (m_staves[i]) m_staves[i]->SetIndex(static_cast<int32_t>(i));
}

CStaff* CSystemManager::InsertStaff(uint32_t id, int32_t ossiaKind, int32_t index) {
  // Id 0 asks for a fresh one, from the score's counter if there is one and otherwise from the
  // grid's own. Undoable callers pass an id chosen beforehand so they can find the staff again.
  if (id == 0) {
    CScore* score = GetScore();
    std::atomic<uint32_t>* counter = score && score->GetIdCounter() ? score->GetIdCounter() : m_idCounter;
    id = NextId(counter);
  }
  const int32_t count = GetStaffCount();
  // An index outside the present staves appends: with 3 staves, -1, 3 and 9 all become 3.
  if (index < 0 || index >= count) index = count;
  auto* staff = new CStaff(id);
  m_staves.insert(m_staves.begin() + index, staff);
  // The staff gets one place per column, but no measures are created here; CreateMissingMeasures
  // fills the empty crossings.
  staff->InitStaff(this, index, GetSystemCount());
  staff->SetOssiaKind(ossiaKind);
  ReindexStaves();
  // Staves below the new one have moved down a row, so the columns must follow the new order, or
  // row numbers would lead to another staff's measure.
  for (CSystem* column : m_systems)
    if (column) column->ReorderMeasures(m_staves);
  CMidiPart* midiPart = m_part ? m_part->GetMidiPart() : nullptr;
  if (midiPart && ossiaKind == 0) {
    // Track 0 is the conductor track: the staff's track follows the tracks of the real
    // staves above it.
    auto* track = new CMidiTrack(static_cast<int32_t>(id), midiPart, false);
    // The staff must already stand in m_staves for this lookup. Real index 2 gives slot 3, behind
    // the conductor and two staves; in a part with just 2 tracks the slot is cut to 2, the end.
    const int32_t real = std::max(RealIndexOfStaff(staff), 0);
    const size_t slot = std::min(static_cast<size_t>(real) + 1, static_cast<size_t>(midiPart->GetTrackCount()));
    if (midiPart->InsertTrack(slot, track))
      staff->SetSyncPartner(track);
    else
      delete track;
  }
  return staff;
}

void CSystemManager::RemoveStaff(CStaff* staff) {
  if (!staff) return;
  auto it = std::find(m_staves.begin(), m_staves.end(), staff);
  if (it == m_staves.end()) return;
  // Measures are normally gone already (the staff's undoable deletion records theirs); any
  // left go with the staff rather than stay behind without it.
  const std::vector<CMeasure*> measures = staff->GetMeasures();
  // The loop walks a copy because destroying a measure takes it out of the staff's own list.
  for (CMeasure* measure : measures)
    if (measure) measure->RemoveFromGridAndDestroy(nullptr);
  *it = nullptr;
  if (CMidiTrack* track = staff->GetMidiTrack()) {
    // The link is cut before the track is removed, so the staff does not point to a deleted track
    // when it is deleted itself.
    staff->DetachSyncPartner();
    if (CMidiPart* midiPart = track->GetPart())
      midiPart->RemoveTrack(track, true);
    else
      delete track;
  }
  delete staff;
  // Until here the staff's place was held by a null entry, which kept the other rows in position.
  // Closing the gap moves later staves up: with staff 1 of four gone, 2 and 3 become 1 and 2, and
  // the columns are reordered to match.
  m_staves.erase(std::remove(m_staves.begin(), m_staves.end(), nullptr), m_staves.end());
  ReindexStaves();
  for (CSystem* column : m_systems)
    if (column) column->ReorderMeasures(m_staves);
}

CSystem* CSystemManager::CreateSystemAt(uint32_t columnId, uint32_t barlineId, int32_t index, bool before) {
  const int32_t count = GetSystemCount();
  // A new column needs a neighbour to share a barline with; InsertSystemDirect starts an empty
  // grid instead. With at least one column present, prev or next is non-null, which the barline
  // lookup below relies on.
  if (count == 0) return nullptr;
  if (index < 0 || index >= count) index = count;
  CSystem* prev = index > 0 ? m_systems[static_cast<size_t>(index - 1)] : nullptr;
  CSystem* next = index < count ? m_systems[static_cast<size_t>(index)] : nullptr;
  auto* column = new CSystem(columnId, GetStaffCount(), this, index);
  m_systems.insert(m_systems.begin() + index, column);
  // An empty place goes into every staff at the same index, so that staves and m_systems keep the
  // same column numbers. The callers create the measures afterwards.
  for (CStaff* staff : m_staves)
    if (staff) staff->InsertMeasure(index, nullptr);
  // The barline where the column goes in stays with its neighbour on the far side of the
  // flag; the new barline takes the flagged side. Each barline is attached to its new column
  // before it leaves its old one, so that no barline is ever left without a column.
  CBarlineChunk* old = prev ? prev->GetRightBarline() : next->GetLeftBarline();
  auto* added = new CBarlineChunk(barlineId, m_part, CBarlineChunk::kSingle);
  // Take columns A and B with barline x between them, new column C and new barline y. With the
  // flag set the result is A y C x B, without it A x C y B.
  if (before) {
    if (old) column->SetBarline(CSystem::kRightSide, old, nullptr);
    if (prev) prev->SetBarline(CSystem::kRightSide, added, nullptr);
    column->SetBarline(CSystem::kLeftSide, added, nullptr);
  } else {
    if (old) column->SetBarline(CSystem::kLeftSide, old, nullptr);
    if (next) next->SetBarline(CSystem::kLeftSide, added, nullptr);
    column->SetBarline(CSystem::kRightSide, added, nullptr);
  }
  RenumberBars();
  // The time signature in force in the column before also covers the new one. A column inserted at
  // index 0 has no predecessor to take one from.
  if (prev)
    if (CTimeSignatureChunk* signature = prev->GetTimeSignature()) signature->AddSystem(column, true);
  if (CMidiPart* midiPart = m_part ? m_part->GetMidiPart() : nullptr) {
    if (CMidiSystem* system = midiPart->CreateSystem(static_cast<int32_t>(columnId), index, false))
      column->SetSyncPartner(system);
  }
  return column;
}

CSystem* CSystemManager::InsertSystem(CUndoTransaction* transaction, int32_t index, bool before) {
  if (GetSystemCount() == 0) return nullptr;
  // Both ids are drawn before anything is recorded, because the operation stores them and the
  // column is then looked up by its id; Record itself reports just success or failure.
  const uint32_t columnId = NewObjectId();
  const uint32_t barlineId = NewObjectId();
  CSystem* column = nullptr;
  // There are three outcomes: a recorded operation has made the column, a change without recording
  // is made directly, and a recording transaction that got no operation changes nothing and ends
  // in null.
  if (m_part && score_tree::Record(transaction, [&](ITreeOperationFactory& f) {
        return f.SystemIns(*m_part, columnId, barlineId, index, before);
      }))
    column = FindSystemById(columnId);
  else if (!score_tree::Records(transaction))
    column = CreateSystemAt(columnId, barlineId, index, before);
  if (!column) return nullptr;
  // A copy of the staff list is walked, so operations that run inside the loop cannot invalidate
  // it.
  for (CStaff* staff : std::vector<CStaff*>(m_staves)) {
    if (!staff) continue;
    const uint32_t id = NewObjectId();
    if (!score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.MeasureCreate(*staff, *column, id); }))
      DoCreateMeasure(staff, column, id);
  }
  // The marks are updated last, when the new column has been filled and marks that cross it can
  // find its measures.
  if (IStaffServices* services = GetStaffServices())
    for (CStaff* staff : m_staves)
      if (staff) services->UpdateSpanningMarks(*staff);
  return column;
}

bool CSystemManager::SwapMeasures(CStaff* a, int32_t columnA, CStaff* b, int32_t columnB) {
  CSystem* systemA = GetSystem(columnA);
  CSystem* systemB = GetSystem(columnB);
  if (!a || !b || !systemA || !systemB || a->GetSystemManager() != this || b->GetSystemManager() != this) return false;
  // Naming the same crossing twice is a success with nothing to do; the steps below expect two
  // distinct crossings, each with its own measure or none.
  if (a == b && columnA == columnB) return true;
  const int32_t rowA = a->GetIndex(), rowB = b->GetIndex();
  // Both measures leave their staves and columns before either is put back, so neither overwrites
  // the other. The places themselves must remain, since the same row and column numbers are used
  // again below. Either crossing may be empty, in which case null changes places.
  CMeasure* measureA = a->RemoveMeasureAt(columnA, true);
  CMeasure* measureB = b->RemoveMeasureAt(columnB, true);
  systemA->TakeMeasure(rowA);
  systemB->TakeMeasure(rowB);
  // Staff and column must name the same measure. Exchanging staff 0, column 1 with staff 2, column
  // 4 puts measureB at place 1 of staff 0 and at row 0 of column 1.
  a->SetMeasure(columnA, measureB);
  b->SetMeasure(columnB, measureA);
  systemA->SetMeasure(rowA, measureB);
  systemB->SetMeasure(rowB, measureA);
  // The meta events belong to the crossing, not to the bar's content.
  std::vector<CMeasureChunk*> metaA = TakeMetaEvents(measureA);
  // Both lists are taken before either is handed out; otherwise the events just given to measureB
  // would be collected again and travel back with it.
  std::vector<CMeasureChunk*> metaB = TakeMetaEvents(measureB);
  // By now measureB stands at A's crossing, so A's events go to it. If that crossing is now empty,
  // nothing is left to own them and they are deleted.
  for (CMeasureChunk* chunk : metaA)
    if (measureB) measureB->AddChunk(chunk); else delete chunk;
  for (CMeasureChunk* chunk : metaB)
    if (measureA) measureA->AddChunk(chunk); else delete chunk;
  if (!a->IsOssia() && !b->IsOssia()) {
    RebuildMidiMeasure(measureB, a->GetMidiTrack(), systemA->GetMidiSystem(), columnA);
    RebuildMidiMeasure(measureA, b->GetMidiTrack(), systemB->GetMidiSystem(), columnB);
    // Flushing waits until both rebuilds are queued, so neither track is updated while the
    // exchange is half done.
    for (CMidiTrack* track : {a->GetMidiTrack(), b->GetMidiTrack()})
      if (track) track->FlushPendingUpdates(true);
  }
  return true;
}

CStaff* CSystemManager::InsertStaffUndoable(CUndoTransaction* transaction, int32_t ossiaKind, int32_t index) {
  const int32_t count = GetStaffCount();
  // The index is settled before recording, so the operation stores the real place; an index equal
  // to the count is valid here and means the end.
  if (index < 0 || index > count) index = count;
  // The chosen counter also numbers the new staff's measures below, so the staff and its measures
  // draw from one sequence.
  std::atomic<uint32_t>* counter = transaction && transaction->GetIdCounter() ? transaction->GetIdCounter() : m_idCounter;
  const uint32_t id = NextId(counter);
  CStaff* staff = nullptr;
  if (m_part &&
      score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.StaffIns(*m_part, index, id, ossiaKind); }))
    staff = FindStaffById(id);
  else if (!score_tree::Records(transaction))
    staff = InsertStaff(id, ossiaKind, index);
  if (!staff) return nullptr;
  // The row is read from the staff after its insertion, when its index is final.
  CreateMissingMeasures(staff->GetIndex(), transaction, counter);
  return staff;
}

void CSystemManager::CreateMissingMeasures(int32_t row, CUndoTransaction* transaction, std::atomic<uint32_t>* idCounter) {
  CStaff* staff = GetStaff(row);
  if (!staff) return;
  for (CSystem* column : std::vector<CSystem*>(m_systems)) {
    // Filled crossings are skipped before an id is drawn, so a repeated call creates nothing and
    // uses up no ids.
    if (!column || column->GetMeasure(row)) continue;
    const uint32_t id = NextId(idCounter);
    if (!score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.MeasureCreate(*staff, *column, id); }))
      DoCreateMeasure(staff, column, id);
  }
}

CMeasure* CSystemManager::CreateMeasureAtUndoable(int32_t columnIndex, int32_t row, CUndoTransaction* transaction,
                                                  std::atomic<uint32_t>* idCounter) {
  CSystem* column = GetSystem(columnIndex);
  CStaff* staff = GetStaff(row);
  if (!column || !staff) return nullptr;
  const uint32_t id = NextId(idCounter ? idCounter : m_idCounter);
  if (score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.MeasureCreate(*staff, *column, id); }))
    return column->FindMeasureById(id);
  // A recording transaction without an operation gives null rather than a change that undo would
  // not know about.
  if (score_tree::Records(transaction)) return nullptr;
  return DoCreateMeasure(staff, column, id);
}

// ---- The staff's percussion map ---------------------------------------------------------------

void CStaff::SetVoiceMapUndoable(CUndoTransaction* transaction, const CStaffVoiceMap& map) {
  // The step is opened and closed around every outcome, so Begin and End stay paired even when
  // nothing is recorded. The direct assignment is kept for calls that do not record.
  if (transaction) transaction->Begin(kStepChangeDrumSet);
  if (!score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.StaffDrumSet(*this, map); }) &&
      !score_tree::Records(transaction))
    m_voiceMap = map;
  if (transaction) transaction->End();
}

// ---- A chunk's place among the chunks at its position -----------------------------------------

int32_t CMeasure::RankAmongEquals(const CMeasureChunk* chunk) const {
  // This relies on chunks of equal position standing next to each other. With positions 0, 48, 48,
  // 48, 96 the last 48 has rank 2. A chunk not in the list gives -1, which PlaceAmongEquals
  // ignores.
  auto it = std::find(m_chunks.begin(), m_chunks.end(), chunk);
  if (it == m_chunks.end()) return -1;
  int32_t rank = 0;
  for (auto before = it; before != m_chunks.begin();) {
    --before;
    if ((*before)->GetPosition() != chunk->GetPosition()) break;
    ++rank;
  }
  return rank;
}

void CMeasure::PlaceAmongEquals(CMeasureChunk* chunk, int32_t rank) {
  auto it = std::find(m_chunks.begin(), m_chunks.end(), chunk);
  if (it == m_chunks.end() || rank < 0) return;
  const int32_t position = chunk->GetPosition();
  auto first = it;
  while (first != m_chunks.begin() && (*(first - 1))->GetPosition() == position) --first;
  auto last = it;
  while (last + 1 != m_chunks.end() && (*(last + 1))->GetPosition() == position) ++last;
  // The rank counts from the first chunk at this position and is cut to the last one, so a chunk
  // cannot leave its group and the list keeps its order by position.
  auto target = first + std::min<std::ptrdiff_t>(rank, last - first);
  // Rotating moves the one chunk and shifts those between by one place. In X Y Z, taking Z to rank
  // 0 gives Z X Y, and taking X to rank 2 gives Y Z X.
  if (target < it)
    std::rotate(target, it, it + 1);
  else if (target > it)
    std::rotate(it, it + 1, target + 1);
}

CSystem* CSystemManager::InsertSystemDirect(int32_t index) {
  // The first column has no neighbour to share a barline with, so it gets one of its own on both
  // sides.
  if (m_systems.empty()) {
    auto* column = new CSystem(NewObjectId(), 0, this, 0);
    SetSystemAt(0, column);
    column->InitMeasures(this, m_staves, 0, CSystem::kDefaultWidth);
    column->SetBarline(CSystem::kLeftSide, new CBarlineChunk(NewObjectId(), m_part, CBarlineChunk::kSingle), nullptr);
    column->SetBarline(CSystem::kRightSide, new CBarlineChunk(NewObjectId(), m_part, CBarlineChunk::kSingle), nullptr);
    RenumberBars();
    if (CMidiPart* midiPart = m_part ? m_part->GetMidiPart() : nullptr)
      if (CMidiSystem* system = midiPart->CreateSystem(static_cast<int32_t>(column->GetObjectId()), 0, false))
        column->SetSyncPartner(system);
    return column;
  }
  const uint32_t columnId = NewObjectId();
  const uint32_t barlineId = NewObjectId();
  CSystem* column = CreateSystemAt(columnId, barlineId, index, false);
  if (!column) return nullptr;
  // CreateSystemAt leaves the crossings empty, so they are filled here, using the index the column
  // really received, which may differ from the one asked for.
  for (CStaff* staff : m_staves)
    if (staff && !staff->GetMeasure(column->GetIndex())) DoCreateMeasure(staff, column, NewObjectId());
  return column;
}
