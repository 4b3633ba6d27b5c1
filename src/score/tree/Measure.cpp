/*
 * Keeps one bar's chunks in position order and passes changes of that list on to the clefs, the
 * event times and the MIDI partner. AddChunk lists a chunk, sorts the list and times the bar
 * through its column, or alone when it has none; RemoveChunk undoes this and resolves the clefs
 * again. The lookups rely on the sorted order, and neighbouring bars are reached through the links
 * LinkToGrid sets. Undoable edits become recorded operations, or are applied directly when nothing
 * was recorded. While a BatchScope is open, timing requests merge into one stale position and are
 * settled when the last scope closes.
 */
#include "score/tree/Measure.h"

#include <algorithm>
#include <cstdlib>

#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/model/ClefChunk.h"
#include "score/model/DurationChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "base/PropertiesOwner.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr uint32_t kVert = ruz::MakeTag("vert");
constexpr uint32_t kClef = ruz::MakeTag("clef");
constexpr uint32_t kMeta = ruz::MakeTag("meta");
constexpr uint32_t kRest = ruz::MakeTag("rest");

bool Matches(const CMeasureChunk* chunk, uint32_t tag) { return tag == 0 || chunk->GetTag() == tag; }

CVerticalEventChunk* AsEvent(CMeasureChunk* chunk) {
  return chunk->GetTag() == kVert ? static_cast<CVerticalEventChunk*>(chunk) : nullptr;
}
}  // namespace

CMeasure::CMeasure(uint32_t id) : CScoreObject(ruz::MakeTag("meas"), id) { ResetLinkTable(); }

// The context links are given up while the chunks still exist, since an opening or closing clef
// may be a chunk of this very list. The key link is cleared before the key is told, so anything
// that calls back reads no key signature here.
CMeasure::~CMeasure() {
  SetOpeningClef(nullptr);
  SetClosingClef(nullptr);
  if (CKeySignatureChunk* key = m_keySignature) {
    m_keySignature = nullptr;
    key->RemoveMeasure(this, true, nullptr);
  }
  SetOpeningDynamic(nullptr);
  SetClosingDynamic(nullptr);
  // Chunks may call back while they go (a chunk leaving its clef, an event its voices):
  // the list is taken first so nothing walks a list that is being emptied.
  ChunkList chunks;
  chunks.swap(m_chunks);
  for (CMeasureChunk* chunk : chunks) delete chunk;
}

// ---- IChunkMeasure ---------------------------------------------------------------------------

CMidiMeasure* CMeasure::GetMidiMeasure() const { return dynamic_cast<CMidiMeasure*>(GetSyncPartner()); }

// Without a column, or in a column without a time signature, the bar takes the default duration,
// so callers get a usable length for a measure not yet on the grid.
int32_t CMeasure::GetBarDuration() const {
  if (CTimeSignatureChunk* time = GetTimeSignature()) return time->GetBarDuration();
  return kDefaultBarDuration;
}

int32_t CMeasure::GetSystemLeadWidth() const { return m_system ? m_system->GetLeadingSpace() : 0; }
int32_t CMeasure::GetSystemContentWidth() const { return m_system ? m_system->GetContentWidth() : 0; }
// Off the grid this is -1, as 0 is a real column index; the widths around it answer 0 instead.
int32_t CMeasure::GetSystemIndex() const { return m_system ? m_system->GetIndex() : -1; }
int32_t CMeasure::GetSystemWidth() const { return m_system ? m_system->GetWidth() : 0; }
int32_t CMeasure::GetSystemDisplayWidth() const { return m_system ? m_system->GetDisplayWidth() : 0; }
CTimeSignatureChunk* CMeasure::GetTimeSignature() const { return m_system ? m_system->GetTimeSignature() : nullptr; }

IPropertiesOwner* CMeasure::GetProperties() const { return m_system ? m_system->GetProperties() : nullptr; }

CSystemManager* CMeasure::GetSystemManager() const { return m_system ? m_system->GetSystemManager() : nullptr; }

uint32_t CMeasure::NewObjectId() {
  CSystemManager* grid = GetSystemManager();
  return grid ? grid->NewObjectId() : 0;
}

// The staff's own index is used when there is a staff. Without one the column is searched for this
// measure, which gives -1 when neither link is set.
int32_t CMeasure::GetRowIndex() const {
  if (m_staff) return m_staff->GetIndex();
  return m_system ? m_system->IndexOfMeasure(this) : -1;
}

// Goes by way of the column: the neighbour is the measure at the same row of the next column. This
// also works for a measure with no staff, as long as the column lists it. Null at the last column.
CMeasure* CMeasure::GetNextInStaff() const {
  const int32_t row = GetRowIndex();
  if (row < 0 || !m_system) return nullptr;
  CSystem* next = m_system->GetNext();
  return next ? next->GetMeasure(row) : nullptr;
}

CMeasure* CMeasure::GetPrevInStaff() const {
  const int32_t row = GetRowIndex();
  if (row < 0 || !m_system) return nullptr;
  CSystem* prev = m_system->GetPrev();
  return prev ? prev->GetMeasure(row) : nullptr;
}

CMeasure* CMeasure::GetMeasureBelow(bool skipHidden) const {
  return m_system ? m_system->GetMeasureBelow(this, skipHidden) : nullptr;
}
CMeasure* CMeasure::GetMeasureAbove(bool skipHidden) const {
  return m_system ? m_system->GetMeasureAbove(this, skipHidden) : nullptr;
}

int32_t CMeasure::GetIndex() const {
  if (m_staff) return m_staff->IndexOfMeasure(this);
  return GetRowIndex();
}

CBarlineChunk* CMeasure::GetBarline(bool left) const {
  if (!m_system) return nullptr;
  return left ? m_system->GetLeftBarline() : m_system->GetRightBarline();
}

bool CMeasure::IsOnOssiaStaff() const { return m_staff && m_staff->GetOssiaKind() != 0; }
bool CMeasure::IsOnTablatureStaff() const { return m_staff && m_staff->IsTablatureStaff(); }

// Walks upward from the staff and stops at the first one that is not of ossia kind 1, so just the
// unbroken run next to it counts; the twin below does the same with kind 2. An ossia staff itself
// answers -1, a measure without a staff 0.
int32_t CMeasure::CountOssiaStavesAbove() const {
  if (!m_staff) return 0;
  if (m_staff->IsOssia()) return -1;
  int32_t n = 0;
  for (CStaff* s = m_staff->GetPrev(); s && s->GetOssiaKind() == 1; s = s->GetPrev()) ++n;
  return n;
}

int32_t CMeasure::CountOssiaStavesBelow() const {
  if (!m_staff) return 0;
  if (m_staff->IsOssia()) return -1;
  int32_t n = 0;
  for (CStaff* s = m_staff->GetNext(); s && s->GetOssiaKind() == 2; s = s->GetNext()) ++n;
  return n;
}

// ---- Grid links and life cycle ---------------------------------------------------------------

bool CMeasure::LinkToGrid(CSystem* system, CStaff* staff) {
  // Both links must be set before GetPrevInStaff below, which reads the row from the staff and the
  // previous column from the system.
  m_system = system;
  m_staff = staff;
  if (system && staff) system->SetMeasure(staff->GetIndex(), this);
  if (staff && system) staff->SetMeasure(system->GetIndex(), this);
  m_visible = false;
  if (CMeasure* prev = GetPrevInStaff()) {
    if (CKeySignatureChunk* key = prev->GetKeySignature()) key->AddMeasure(this);
    SetOpeningClef(prev->GetOpeningClef());
    SetClosingClef(prev->GetOpeningClef());
  }
  // A bar on an ossia staff gets no MIDI measure; the work ends here for it.
  if (IsOnOssiaStaff()) return true;
  CMidiSystem* midiSystem = system ? system->GetMidiSystem() : nullptr;
  CMidiTrack* track = staff ? staff->GetMidiTrack() : nullptr;
  if (midiSystem && track && !GetMidiMeasure()) {
    auto* partner = new CMidiMeasure(static_cast<int32_t>(GetObjectId()));
    // The column index may lie past the end of the track, so it is limited to the measure count:
    // column 5 on a track of 3 measures inserts at 3, which appends.
    const int32_t position = std::clamp(system->GetIndex(), 0, track->GetMeasureCount());
    if (track->InsertMeasure(position, partner, midiSystem))
      SetSyncPartner(partner);
    else
      delete partner;
  }
  return true;
}

// Sets the two fields and nothing else: the column does not learn of the measure here, so the
// caller has to keep both sides in step.
void CMeasure::SetSystemRaw(CSystem* system, bool visible) {
  m_system = system;
  m_visible = visible;
}

// Takes the measure out of its column, its staff and its MIDI track, then destroys it. The object
// is gone on return. A MIDI partner that belongs to no track stays attached here and is deleted by
// DestroyMeasure.
void CMeasure::RemoveFromGridAndDestroy(CScoreObjectList* deleted) {
  if (m_system) {
    const int32_t row = m_system->IndexOfMeasure(this);
    if (row >= 0) m_system->TakeMeasure(row);
  }
  if (m_staff) {
    const int32_t column = m_staff->IndexOfMeasure(this);
    if (column >= 0) m_staff->RemoveMeasureAt(column, true);
  }
  if (CMidiMeasure* midi = GetMidiMeasure()) {
    if (CMidiTrack* track = midi->GetTrack()) {
      // The link is cut before the track drops its measure, so DestroyMeasure finds no partner
      // afterwards and does not remove it a second time.
      DetachSyncPartner();
      track->RemoveMeasure(midi, false, true);
    }
  }
  DestroyMeasure(deleted);
}

// Ends in "delete this", so the measure must come from new and no member may be touched after the
// call. The staff's list is not changed here; RemoveFromGridAndDestroy is the way that clears it
// as well.
void CMeasure::DestroyMeasure(CScoreObjectList* deleted) {
  if (m_system) {
    const int32_t row = m_system->IndexOfMeasure(this);
    if (row >= 0) m_system->TakeMeasure(row);
  }
  SetOpeningClef(nullptr);
  SetClosingClef(nullptr);
  // Done here and not left to the destructor because the key needs the caller's list. With the
  // link already null, the destructor skips its own call.
  if (CKeySignatureChunk* key = m_keySignature) {
    m_keySignature = nullptr;
    key->RemoveMeasure(this, true, deleted);
  }
  if (CMidiMeasure* midi = GetMidiMeasure()) {
    DetachSyncPartner();
    if (CMidiTrack* track = midi->GetTrack())
      track->RemoveMeasure(midi, false, true);
    else
      delete midi;
  }
  // The pointer goes in just before the object dies, so the list serves to recognise deleted
  // objects; its entries must not be dereferenced.
  if (deleted) deleted->push_back(this);
  delete this;
}

// ---- The chunk list --------------------------------------------------------------------------

bool CMeasure::CompareChunkPositions(const CMeasureChunk* a, const CMeasureChunk* b) {
  return a->GetPosition() < b->GetPosition();
}

// Must follow any change of the list that does not keep the count itself, because the clef lookups
// skip their walk when it is 0.
void CMeasure::RecountClefChunks() {
  m_clefChunks = static_cast<int32_t>(
      std::count_if(m_chunks.begin(), m_chunks.end(), [](const CMeasureChunk* c) { return c->GetTag() == kClef; }));
}

bool CMeasure::IsChunkListed(const CMeasureChunk* chunk) const {
  return std::find(m_chunks.begin(), m_chunks.end(), chunk) != m_chunks.end();
}

// Attaching may lead back into this function. The inner call then lists, sorts and times the
// chunk, and the outer one finds it listed and stops. When the attach answers false, this call
// goes on to do that work. Null is refused.
bool CMeasure::AddChunk(CMeasureChunk* chunk) {
  if (!chunk) return false;
  if (chunk->AttachToMeasure(this)) {
    // The chunk came back through here while attaching; a chunk class that attaches
    // without calling back is listed now.
    if (IsChunkListed(chunk)) return true;
  }
  // Guards against listing a chunk twice, which would end in a double delete. A chunk that is
  // already listed is still sorted and timed again below.
  if (!IsChunkListed(chunk)) {
    // A bar's list grows to its first eight chunks at once (most bars hold about that many
    // events), not through lists of one, two and four.
    if (m_chunks.size() == m_chunks.capacity()) m_chunks.reserve(std::max<size_t>(8, 2 * m_chunks.capacity()));
    m_chunks.push_back(chunk);
    if (chunk->GetTag() == kClef) ++m_clefChunks;
  }
  SortChunks();
  // Both conditions are needed: outside a batch nothing would come later to settle the stale
  // times. Inside one, the position is noted and the chunk waits for the next pass.
  if (m_untimedAdd && m_batchDepth > 0) {
    MarkTimesStaleFrom(chunk->GetPosition());
    return true;
  }
  // A change here can shift times in other bars of the same column, so the column does the timing
  // when there is one.
  if (m_system)
    m_system->ComputeVerticalTimesAfterChangeIn(this);
  else
    ComputeTimes(false);
  return true;
}

void CMeasure::SortChunks() {
  // Most lists are sorted already (a chunk appended at the end): only then a merge pass.
  if (std::is_sorted(m_chunks.begin(), m_chunks.end(), CompareChunkPositions)) return;
  // The sort has to be stable: chunks at one position keep their order, and lookups such as
  // FindVerticalEventAtPosition tell the first of them from the last.
  std::stable_sort(m_chunks.begin(), m_chunks.end(), CompareChunkPositions);
}

// A true answer from the chunk's own detach means the removal is complete, so nothing below may
// touch the chunk, which may already be deleted. The rest handles a chunk that leaves the work to
// the measure.
bool CMeasure::RemoveChunk(CMeasureChunk* chunk, bool deleteChunk, CScoreObjectList* removed) {
  if (!chunk) return false;
  if (chunk->DetachFromMeasure(this, deleteChunk, removed)) return true;
  m_chunks.erase(std::remove(m_chunks.begin(), m_chunks.end(), chunk), m_chunks.end());
  // Counted afresh and not lowered by one, since the chunk may not have been in the list at all.
  RecountClefChunks();
  // Losing a clef changes which clef is in force from here on. The staff carries that through its
  // bars; without a staff this bar resolves its own clefs, and the removed chunk is not offered as
  // the incoming clef, because it may be deleted below.
  if (chunk->GetTag() == kClef) {
    if (m_staff)
      m_staff->PropagateClefs();
    else
      UpdateClefsFromChunks(m_openingClef == chunk ? nullptr : m_openingClef);
  }
  if (m_system)
    m_system->ComputeVerticalTimesAfterChangeIn(this);
  else
    ComputeTimes(false);
  // Clefs and times are settled while the chunk still exists; deletion comes last. When the chunk
  // is deleted, the collected pointer is good for comparison only.
  if (removed) removed->push_back(chunk);
  if (deleteChunk) delete chunk;
  return true;
}

void CMeasure::DeleteAllChunks() {
  while (!m_chunks.empty()) {
    CMeasureChunk* chunk = m_chunks.front();
    // Erased before it is deleted, so code that runs from the chunk's destructor does not meet it
    // in the list. Clefs and times are not worked out again here.
    m_chunks.erase(m_chunks.begin());
    delete chunk;
  }
  m_clefChunks = 0;
}

void CMeasure::DetachAllChunks(bool hide) {
  while (!m_chunks.empty()) {
    CMeasureChunk* chunk = m_chunks.front();
    // A chunk listed here may name another measure as its own. Asking it to detach from this one
    // would not fit, so RemoveChunk takes it out instead.
    if (chunk->GetMeasure() == this) {
      chunk->DetachFromMeasure(this, true, nullptr);
    } else {
      RemoveChunk(chunk, true, nullptr);
    }
    // A chunk class that refused to leave would otherwise keep this loop going.
    if (!m_chunks.empty() && m_chunks.front() == chunk) {
      m_chunks.erase(m_chunks.begin());
      delete chunk;
    }
  }
  m_clefChunks = 0;
  // Goes through the setter so the MIDI measure's copy of the flag is cleared too.
  if (m_repeatLast) SetRepeatLast(false);
  if (hide) m_visible = false;
}

void CMeasure::MoveAllChunksTo(CMeasure* other) {
  if (!other || other == this) return;
  // Walks a copy, because detaching a chunk changes m_chunks during the loop.
  ChunkList chunks = m_chunks;
  for (CMeasureChunk* chunk : chunks) {
    // The chunk forgets this measure first so the attach takes it to the other one.
    if (chunk->GetMeasure() == this) chunk->DetachFromMeasure(this, false, nullptr);
    other->AddChunk(chunk);
  }
  // Drops entries a chunk left behind without deleting them: they now belong to the other measure.
  m_chunks.clear();
  m_clefChunks = 0;
}

void CMeasure::CollectVerticalEvents(std::vector<CVerticalEventChunk*>& list) const {
  for (CMeasureChunk* chunk : m_chunks)
    if (CVerticalEventChunk* event = AsEvent(chunk)) list.push_back(event);
}

// ---- Parameters ------------------------------------------------------------------------------

int32_t CMeasure::GetParam(int32_t index) const {
  switch (index) {
    case kSpaceAbove: return m_spaceAbove;
    case kSpaceBelow: return m_spaceBelow;
    case kLineSpacing: return m_lineSpacing;
    case kAnchorY: return m_anchorY;
    case kLineCount: return m_lineCount;
    case kPitchOffset: return m_pitchOffset;
    case kHiddenLineMask: return static_cast<int32_t>(m_hiddenLineMask);
    default: return 0;
  }
}

void CMeasure::SetParamRaw(int32_t index, int32_t value) {
  switch (index) {
    case kSpaceAbove: m_spaceAbove = value; break;
    case kSpaceBelow: m_spaceBelow = value; break;
    case kLineSpacing: m_lineSpacing = value; break;
    case kAnchorY: m_anchorY = value; break;
    case kLineCount: m_lineCount = value; break;
    case kPitchOffset: m_pitchOffset = value; break;
    // The mask travels through the signed parameter type; the cast here and the one in GetParam
    // undo each other, so all 32 bits survive.
    case kHiddenLineMask: m_hiddenLineMask = static_cast<uint32_t>(value); break;
    default: break;
  }
}

// Record answers true when the transaction took the change as an operation. Otherwise, for example
// when there is no transaction to record in, the value is applied at once without undo.
void CMeasure::SetParamUndoable(CUndoTransaction* transaction, int32_t index, int32_t value) {
  if (score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.MeasureParam(*this, index, value); }))
    return;
  DoSetMeasureParam(this, index, value);
}

void CMeasure::SetSpacingUndoable(CUndoTransaction* transaction, int32_t above, int32_t below, int32_t height) {
  SetParamUndoable(transaction, kSpaceAbove, above);
  SetParamUndoable(transaction, kSpaceBelow, below);
  SetParamUndoable(transaction, kLineSpacing, height);
}

// Multiplies in 64 bits so a large value cannot overflow, then drops the fraction: a line spacing
// of 609 at 50 percent becomes 304. Values read here are the current ones, so scaling down and up
// again may not restore them.
void CMeasure::ScaleSpacingUndoable(CUndoTransaction* transaction, int32_t percent) {
  for (int32_t index : {kSpaceAbove, kSpaceBelow, kLineSpacing})
    SetParamUndoable(transaction, index, static_cast<int32_t>(int64_t(GetParam(index)) * percent / 100));
}

void CMeasure::CopyParamsTo(CMeasure* target, CUndoTransaction* transaction, bool withFlags, bool spacingOnly) const {
  if (!target) return;
  int32_t above = m_spaceAbove, below = m_spaceBelow, spacing = m_lineSpacing;
  const bool fromOssia = IsOnOssiaStaff();
  const bool toOssia = target->IsOnOssiaStaff();
  // An ossia bar has a quarter of the space and three quarters of the line spacing: 2286 becomes
  // 571 and 609 becomes 456. Going back gives 2284 and 608, as both divisions drop the fraction.
  // Bars of the same sort copy unchanged.
  if (toOssia && !fromOssia) {
    above /= 4;
    below /= 4;
    spacing = static_cast<int32_t>(int64_t(spacing) * 3 / 4);
  } else if (fromOssia && !toOssia) {
    above *= 4;
    below *= 4;
    spacing = static_cast<int32_t>(int64_t(spacing) * 4 / 3);
  }
  target->SetParamUndoable(transaction, kSpaceAbove, above);
  target->SetParamUndoable(transaction, kSpaceBelow, below);
  target->SetParamUndoable(transaction, kLineSpacing, spacing);
  target->SetParamUndoable(transaction, kAnchorY, m_anchorY);
  if (!spacingOnly) {
    target->SetParamUndoable(transaction, kLineCount, m_lineCount);
    target->SetParamUndoable(transaction, kPitchOffset, m_pitchOffset);
  }
  if (withFlags) {
    target->SetVisibleUndoable(transaction, m_visible);
    // Just a set flag is passed on; a clear one leaves the target's flag as it was.
    if (m_repeatLast) target->MakeRepeatLastUndoable(transaction, true);
  }
}

// Takes the hidden lines off the line count. Bits at or above the line count are ignored, and the
// limit of 32 keeps the shift within the mask's width. Three lines with mask 2 leave two visible.
int32_t CMeasure::GetVisibleLineCount() const {
  int32_t visible = m_lineCount;
  for (int32_t i = 0; i < m_lineCount && i < 32; ++i)
    if (m_hiddenLineMask & (1u << i)) --visible;
  return visible;
}

void CMeasure::SetLineCount(int32_t lines) {
  // Two lines are stored as three with the middle one hidden (bit 1 of the mask), which keeps the
  // outer lines two line distances apart. GetLineCount then says 3 and GetVisibleLineCount 2.
  if (lines == 2) {
    m_lineCount = 3;
    m_hiddenLineMask = 2;
  } else {
    m_lineCount = lines;
    m_hiddenLineMask = 0;
  }
  // Uses the stored count, after the case above: 5 lines give 32768 (0x8000), 6 give 32767, and a
  // request for 2 gives 32770 through the stored 3.
  m_pitchOffset = 32773 - m_lineCount;
}

void CMeasure::SetVisibleUndoable(CUndoTransaction* transaction, bool visible) {
  if (transaction) transaction->Begin(kStepShowHideMeasure);
  // The operation takes "hide", the opposite of this function's argument, hence the negation.
  // Begin and End enclose the change so it forms a named step; without a transaction the flag is
  // set directly.
  if (!score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.HideMeasure(*this, !visible); }))
    DoSetMeasureVisible(this, visible);
  if (transaction) transaction->End();
}

void CMeasure::SetRepeatLast(bool flag) {
  m_repeatLast = flag;
  if (CMidiMeasure* midi = GetMidiMeasure()) midi->SetRepeatFlag(flag);
}

void CMeasure::MakeRepeatLastUndoable(CUndoTransaction* transaction, bool on) {
  if (score_tree::Record(transaction, [&](ITreeOperationFactory& f) { return f.MeasureMakeRepeatLast(*this, on); }))
    return;
  DoSetMeasureRepeatLast(this, on);
}

// The multi-rest count belongs to the column, so clearing it affects the other staves' bars there
// too. Nothing is recorded when it is already 0.
void CMeasure::ClearMultiRestUndoable(CUndoTransaction* transaction) {
  if (m_system && m_system->GetMultiRestCount() != 0) m_system->SetMultiRestUndoable(transaction, 0);
}

// ---- Finding chunks --------------------------------------------------------------------------

CScoreObject* CMeasure::FindChunkById(uint32_t id) const {
  // The key signature is looked at separately because it is not in the chunk list; it is found
  // from any bar linked to it, not just the one where it is written.
  if (m_keySignature && m_keySignature->GetObjectId() == id) return m_keySignature;
  for (CMeasureChunk* chunk : m_chunks)
    if (chunk->GetObjectId() == id) return chunk;
  return nullptr;
}

// The search starts behind the given chunk, or at the first chunk for null. A chunk that is not
// listed gives null and not a restart, so loops that feed the result back in come to an end.
CMeasureChunk* CMeasure::FindNextChunk(const CMeasureChunk* after, uint32_t tag) const {
  auto it = m_chunks.begin();
  if (after) {
    it = std::find(m_chunks.begin(), m_chunks.end(), after);
    if (it == m_chunks.end()) return nullptr;
    ++it;
  }
  for (; it != m_chunks.end(); ++it)
    if (Matches(*it, tag)) return *it;
  return nullptr;
}

// The same search run backwards with reverse iterators: null starts at the last chunk, and an
// unlisted chunk gives null.
CMeasureChunk* CMeasure::FindPrevChunk(const CMeasureChunk* before, uint32_t tag) const {
  auto it = m_chunks.rbegin();
  if (before) {
    it = std::find(m_chunks.rbegin(), m_chunks.rend(), before);
    if (it == m_chunks.rend()) return nullptr;
    ++it;
  }
  for (; it != m_chunks.rend(); ++it)
    if (Matches(*it, tag)) return *it;
  return nullptr;
}

CMeasureChunk* CMeasure::FindFirstSelectedChunk(uint32_t tag) const {
  for (CMeasureChunk* chunk : m_chunks)
    if (Matches(chunk, tag) && chunk->IsSelected()) return chunk;
  return nullptr;
}

// Clefs are passed over even when asked for by tag, so the clef tag finds nothing.
CMeasureChunk* CMeasure::FindFirstNonClefChunk(uint32_t tag) const {
  for (CMeasureChunk* chunk : m_chunks)
    if (Matches(chunk, tag) && chunk->GetTag() != kClef) return chunk;
  return nullptr;
}

CVerticalEventChunk* CMeasure::FindNextVerticalEvent(const CMeasureChunk* after) const {
  for (CMeasureChunk* c = FindNextChunk(after, kVert); c; c = FindNextChunk(c, kVert)) {
    auto* event = static_cast<CVerticalEventChunk*>(c);
    if (!event->IsGrace()) return event;
  }
  return nullptr;
}

CVerticalEventChunk* CMeasure::FindPrevVerticalEvent(const CMeasureChunk* before) const {
  for (CMeasureChunk* c = FindPrevChunk(before, kVert); c; c = FindPrevChunk(c, kVert)) {
    auto* event = static_cast<CVerticalEventChunk*>(c);
    if (!event->IsGrace()) return event;
  }
  return nullptr;
}

CVerticalEventChunk* CMeasure::FindVerticalEventAtPosition(int32_t position, bool nonGraceOnly, bool fromEnd) const {
  CVerticalEventChunk* found = nullptr;
  for (CMeasureChunk* chunk : m_chunks) {
    CVerticalEventChunk* event = AsEvent(chunk);
    if (!event || event->GetPosition() != position || (nonGraceOnly && event->IsGrace())) continue;
    // From the end, the walk goes on and keeps the last match, which matters when grace events
    // share a position with the main event.
    if (!fromEnd) return event;
    found = event;
  }
  return found;
}

CVerticalEventChunk* CMeasure::FindVerticalEventAtTime(int32_t time, bool fromEnd) const {
  CVerticalEventChunk* found = nullptr;
  for (CMeasureChunk* chunk : m_chunks) {
    CVerticalEventChunk* event = AsEvent(chunk);
    if (!event || event->GetTime() != time) continue;
    if (!fromEnd) return event;
    found = event;
  }
  return found;
}

// A negative direction admits events at or before the position, a positive one those at or after
// it, 0 both. With events at 100, 200 and 400 and position 290, direction 0 gives 200 (distance 90
// against 110) and direction 1 gives 400. On a tie the earlier event in the list stays.
CVerticalEventChunk* CMeasure::FindNearestVerticalEvent(int32_t position, int32_t direction) const {
  CVerticalEventChunk* best = nullptr;
  int64_t bestDistance = 0;
  for (CMeasureChunk* chunk : m_chunks) {
    CVerticalEventChunk* event = AsEvent(chunk);
    if (!event) continue;
    const int32_t p = event->GetPosition();
    if (direction < 0 && p > position) continue;
    if (direction > 0 && p < position) continue;
    const int64_t distance = std::llabs(int64_t(p) - position);
    if (!best || distance < bestDistance) {
      best = event;
      // Once the distance grows, the sorted list can bring nothing closer, so the walk may stop
      // there. This holds only while the chunks are in order.
      bestDistance = distance;
    } else if (distance > bestDistance) {
      break;
    }
  }
  return best;
}

namespace {
// The vertical event a chunk belongs to: the event itself, or a voice chunk's event.
const CMeasureChunk* EventOf(const CChunk* chunk) {
  if (!chunk) return nullptr;
  // Null can mean either no chunk at all or a voice chunk without an event, so callers have to
  // tell the two apart.
  if (auto* duration = dynamic_cast<const CDurationChunk*>(chunk)) return duration->GetOwnerEvent();
  return dynamic_cast<const CMeasureChunk*>(chunk);
}
}  // namespace

CDurationChunk* CMeasure::FindNextVoiceChunk(const CChunk* chunk, int32_t voice) const {
  if (voice < 0 || voice > 3) return nullptr;
  const CMeasureChunk* start = EventOf(chunk);
  // A null chunk asks for a search from the bar's start. A chunk without an event must not fall
  // into that case, or the search would answer with the bar's first chunk of the voice.
  if (chunk && !start) return nullptr;
  for (CMeasureChunk* c = FindNextChunk(start, kVert); c; c = FindNextChunk(c, kVert))
    if (CDurationChunk* d = static_cast<CVerticalEventChunk*>(c)->GetVoiceChunk(voice)) return d;
  return nullptr;
}

CDurationChunk* CMeasure::FindPrevVoiceChunk(const CChunk* chunk, int32_t voice) const {
  if (voice < 0 || voice > 3) return nullptr;
  const CMeasureChunk* start = EventOf(chunk);
  // As in the forward search; without this check a chunk lacking an event would be answered from
  // the end of the bar.
  if (chunk && !start) return nullptr;
  for (CMeasureChunk* c = FindPrevChunk(start, kVert); c; c = FindPrevChunk(c, kVert))
    if (CDurationChunk* d = static_cast<CVerticalEventChunk*>(c)->GetVoiceChunk(voice)) return d;
  return nullptr;
}

// Finds both neighbours in one walk: each match before the chunk's own event replaces the previous
// one, and the first match after it ends the walk. If that event is not in this bar, next stays
// null and previous is the bar's last match. Out-of-range voices leave both null.
void CMeasure::FindVoiceNeighbours(const CDurationChunk* chunk, int32_t voice, CDurationChunk*& previous,
                                   CDurationChunk*& next) const {
  previous = nullptr;
  next = nullptr;
  if (!chunk || voice < 0 || voice > 3) return;
  const CVerticalEventChunk* own = chunk->GetOwnerEvent();
  bool passed = false;
  for (CMeasureChunk* c : m_chunks) {
    CVerticalEventChunk* event = AsEvent(c);
    if (!event) continue;
    if (event == own) {
      passed = true;
      continue;
    }
    CDurationChunk* d = event->GetVoiceChunk(voice);
    if (!d) continue;
    if (!passed) {
      previous = d;
    } else {
      next = d;
      return;
    }
  }
}

// Steps through voices before events: first the remaining voices of the same event, then the
// lowest voice of the event after it. Null starts with the bar's first event.
CDurationChunk* CMeasure::GetNextVoiceChunk(const CDurationChunk* chunk) const {
  const CMeasureChunk* after = nullptr;
  if (chunk) {
    CVerticalEventChunk* event = chunk->GetOwnerEvent();
    if (!event) return nullptr;
    if (CDurationChunk* d = event->GetNextVoiceChunk(chunk)) return d;
    after = event;
  }
  CMeasureChunk* c = FindNextChunk(after, kVert);
  if (!c) return nullptr;
  auto* event = static_cast<CVerticalEventChunk*>(c);
  for (int32_t slot = 0; slot < 4; ++slot)
    if (CDurationChunk* d = event->GetVoiceChunk(slot)) return d;
  return nullptr;
}

int32_t CMeasure::CountVerticalEvents() const {
  int32_t n = 0;
  for (CMeasureChunk* chunk : m_chunks)
    if (chunk->GetTag() == kVert) ++n;
  return n;
}

// Adds to the counts already in the map, so totals can be built over many bars. The key signature
// is counted just where it is written, or each bar under it would add one.
void CMeasure::CountChunkTags(std::map<uint32_t, int32_t>& counts) const {
  for (CMeasureChunk* chunk : m_chunks) ++counts[chunk->GetTag()];
  if (IsKeySignatureOwner()) ++counts[CKeySignatureChunk::kTag];
}

bool CMeasure::IsEmpty() const {
  for (CMeasureChunk* chunk : m_chunks) {
    const uint32_t tag = chunk->GetTag();
    // Clefs, MIDI meta chunks and the parts of long chunks do not count as content. A rest does,
    // since it stands in a vertical event.
    if (tag == kClef || tag == kMeta || chunk->IsLongChunkEnd() || chunk->IsLongChunk()) continue;
    return false;
  }
  return true;
}

bool CMeasure::HasVoice(int32_t voice) const {
  if (voice < 0 || voice > 3) return false;
  for (CMeasureChunk* chunk : m_chunks)
    if (CVerticalEventChunk* event = AsEvent(chunk); event && event->GetVoiceChunk(voice)) return true;
  return false;
}

void CMeasure::GetUsedVoices(std::array<bool, 4>& used) const {
  used.fill(false);
  for (CMeasureChunk* chunk : m_chunks)
    if (CVerticalEventChunk* event = AsEvent(chunk))
      for (int32_t v = 0; v < 4; ++v)
        if (event->GetVoiceChunk(v)) used[v] = true;
}

int32_t CMeasure::CountUsedVoices() const {
  std::array<bool, 4> used;
  GetUsedVoices(used);
  return static_cast<int32_t>(std::count(used.begin(), used.end(), true));
}

// Answers only when the bar has a single vertical event, that event has a single voice chunk, and
// that chunk is a rest with duration code 2. A second event, even a grace event, or a second voice
// gives null.
CDurationChunk* CMeasure::GetWholeMeasureRest() const {
  CVerticalEventChunk* only = nullptr;
  for (CMeasureChunk* chunk : m_chunks) {
    if (CVerticalEventChunk* event = AsEvent(chunk)) {
      if (only) return nullptr;
      only = event;
    }
  }
  if (!only) return nullptr;
  CDurationChunk* found = nullptr;
  for (int32_t v = 0; v < 4; ++v) {
    if (CDurationChunk* d = only->GetVoiceChunk(v)) {
      if (found) return nullptr;
      found = d;
    }
  }
  if (found && found->GetTag() == kRest && found->GetDurationCode() == 2) return found;
  return nullptr;
}

// ---- Selection and collection ----------------------------------------------------------------

void CMeasure::SetSavedSelection(bool value) {
  CScoreObject::SetSavedSelection(value);
  // MIDI meta chunks never travel with a selection.
  for (CMeasureChunk* chunk : m_chunks) chunk->SetSavedSelection(value && chunk->GetTag() != kMeta);
  if (m_keySignature) m_keySignature->SetSavedSelection(value);
}

bool CMeasure::SaveSelection() {
  // A marked measure (the whole bar selected) saves everything in it.
  bool any = m_marked;
  for (CMeasureChunk* chunk : m_chunks) {
    if (chunk->GetTag() == kMeta) {
      chunk->SetSavedSelection(false);
    } else if (m_marked) {
      chunk->SetSavedSelection(true);
    } else if (chunk->SaveSelection()) {
      // The loop does not stop at the first hit, because SaveSelection also stores the state of
      // the chunk it is called on.
      any = true;
    }
  }
  if (m_keySignature) {
    if (m_marked)
      m_keySignature->SetSavedSelection(true);
    else if (IsKeySignatureOwner() && m_keySignature->SaveSelection())
      any = true;
  }
  CScoreObject::SetSavedSelection(any);
  return any;
}

// Contents come before the measure itself in the list. The key signature is added by its owner
// alone, so collecting several bars lists it once.
void CMeasure::CollectInto(CScoreObjectList& list) {
  for (CMeasureChunk* chunk : m_chunks) chunk->CollectInto(list);
  if (m_keySignature && IsKeySignatureOwner()) m_keySignature->CollectInto(list);
  list.push_back(this);
}

void CMeasure::QueueMidiUpdate() const {
  if (CMidiMeasure* midi = GetMidiMeasure()) midi->QueueUpdate(false);
}

IChunkMeasure* CMeasure::GetMeasureAbove() const { return GetMeasureAbove(false); }
IChunkMeasure* CMeasure::GetMeasureBelow() const { return GetMeasureBelow(false); }

// The table is looked up by visible lines, so a staff stored as three lines with one hidden uses
// the two-line entries. Without a staff the answer is 0 here and -1 for the reverse lookup.
int32_t CMeasure::GetPercussionKey(int32_t code) const {
  return m_staff ? m_staff->VoiceMap().GetValue(GetVisibleLineCount(), code) : 0;
}

int32_t CMeasure::FindPercussionPosition(int32_t key) const {
  return m_staff ? m_staff->VoiceMap().FindValue(GetVisibleLineCount(), key) : -1;
}

bool CMeasure::GetShareHeadsSetting() const {
  IPropertiesOwner* properties = GetProperties();
  return properties ? properties->GetPrefBool(kSettingShareHeads) : true;
}

void CMeasure::GetDefaultTempoMark(int32_t& value, int32_t& dots, int32_t& tempo) const {
  if (CScore* score = m_system ? m_system->GetScore() : nullptr) {
    score->GetDefaultTempo(value, dots, tempo);
    return;
  }
  IChunkMeasure::GetDefaultTempoMark(value, dots, tempo);
}

// ---- Building in a batch -----------------------------------------------------------------------

CMeasure::BatchScope::BatchScope(CMeasure& measure) : m_measure(measure) {
  // What happened before the batch is not known to be confined anywhere: the first pass
  // inside it walks the whole measure.
  if (m_measure.m_batchDepth++ == 0) m_measure.m_contextFrom = 0;
}

// Inner scopes just lower the depth. At the last one the depth is already 0, so timing asked for
// during this work runs at once. Times are closed before the clef and key context is applied.
CMeasure::BatchScope::~BatchScope() {
  if (--m_measure.m_batchDepth != 0) return;
  m_measure.CloseBatchTimes();
  if (m_measure.m_contextPending) m_measure.ApplyPendingContext();
}

// Inside a batch the request is only noted. Without a ContextChangeScope m_changesAt is -1, which
// marks the bar stale from 0; changes at 12000 and then 4000 leave it stale from 4000. A request
// that skips grace events runs immediately even in a batch.
void CMeasure::ComputeVerticalTimes(int32_t skipGrace) {
  if (m_batchDepth > 0 && skipGrace == 0) {
    m_timesPending = true;
    MarkTimesStaleFrom(m_changesAt);
    return;
  }
  ComputeTimes(skipGrace != 0);
}

void CMeasure::ApplyPendingTimes() {
  if (!m_timesPending) return;
  // Cleared before the pass, so a request made while it runs is kept for later and not lost.
  m_timesPending = false;
  if (m_batchDepth == 0) {
    ComputeTimes(false);
    return;
  }
  // Records that the full pass is still owed, since this one sets just the event times. The flag
  // after it is raised for this single call and must come down again, or the pass at the batch's
  // end would be cut short too.
  m_timesPartial = true;
  m_timesOnly = true;
  ComputeTimes(false);
  m_timesOnly = false;
}

void CMeasure::ApplyPendingContext() {
  if (!m_contextPending) return;
  ApplyContextFrom(m_contextFrom);
}

// Negative positions become 0 because -1 is kept for "no scope open".
CMeasure::ContextChangeScope::ContextChangeScope(CMeasure& measure, int32_t position)
    : m_measure(measure), m_saved(measure.m_changesAt) {
  m_measure.m_changesAt = std::max(position, 0);
}

// Puts back the value found on opening, so scopes can nest if they close in reverse order. An
// inner scope replaces the outer position while it is open; the two are not combined.
CMeasure::ContextChangeScope::~ContextChangeScope() { m_measure.m_changesAt = m_saved; }
