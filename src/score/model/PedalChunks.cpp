/*
 * Keeps a printed pedal mark and its invisible copies on the other staves of a joined group in
 * step. Attaching the mark, setting its raw position and Refresh all end in RefreshVisitors, which
 * drops stale visitors, moves the remaining ones, creates the missing ones and passes chunks to
 * the MIDI bridge. The link runs both ways: the mark lists its visitors, and each visitor points
 * to its host and leaves that list when destroyed. Loops that may delete visitors therefore run
 * over a copy of the list.
 */
#include "score/model/PedalChunks.h"

#include <algorithm>

#include "render/ScorePainter.h"
#include "score/model/HitPool.h"
#include "score/model/MarkChunks.h"
#include "score/model/ScoreModelSeams.h"

namespace {
// Bits of the word from GetStaffBracketing. CreateVisitors needs the member bit to go on, and
// stops at the first bit going up or the last bit going down.
constexpr uint32_t kGroupMember = 0x100;
constexpr uint32_t kGroupFirst = 0x200;
constexpr uint32_t kGroupLast = 0x400;
}  // namespace

// ---- CPedalChunk -----------------------------------------------------------------------------

CPedalChunk::~CPedalChunk() {
  for (CVisitingPedalChunk* visitor : std::vector<CVisitingPedalChunk*>(m_visitors)) {
    // Cutting the back pointer first keeps the visitor's destructor from calling ForgetVisitor on
    // a mark that is itself being destroyed.
    visitor->ForgetHost();
    if (IChunkMeasure* measure = visitor->GetMeasure()) visitor->DetachFromMeasure(measure, true, nullptr);
    else delete visitor;
  }
  m_visitors.clear();
}

void CPedalChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  CHitRect* first = GetFirstHitRect();
  if (!rect || !first) return;
  // Bit 0 of the flags tells the painter that the mark is selected.
  painter.BeginObject(flags | (IsSelected() ? 1 : 0), GetVoice(), 0);
  painter.DrawPedalMark(first->value, static_cast<int32_t>(GetPlacement()), !IsPress());
  painter.EndObject(1);
}

bool CPedalChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  using namespace mark_filter;
  // The last argument is true for either pedal tool, whichever kind this mark is.
  return Matches(kM | kE | kB | kC, toolFlags, toolId, mode, toolId == 16532 || toolId == 16533);
}

bool CPedalChunk::AttachToMeasure(IChunkMeasure* measure) {
  // The visitors are placed by walking from GetMeasure(), so the refresh waits until the base has
  // accepted the bar.
  if (!CPedalBaseChunk::AttachToMeasure(measure)) return false;
  RefreshVisitors();
  return true;
}

void CPedalChunk::SetPositionRaw(int32_t position) {
  // The base must store the position first, because the refresh compares each visitor with the
  // mark's current position.
  CPedalBaseChunk::SetPositionRaw(position);
  RefreshVisitors();
}

bool CPedalChunk::DetachFromMeasure(IChunkMeasure* measure, bool deleteChunk, CScoreObjectList* removed) {
  // A null bar, or one the mark is not in, is refused before any visitor is touched.
  if (!measure || measure != GetMeasure()) return false;
  // Without its bar the mark has no group: its visitors go first (a deleted mark is gone on
  // return from the base).
  for (CVisitingPedalChunk* visitor : std::vector<CVisitingPedalChunk*>(m_visitors))
    if (IChunkMeasure* m = visitor->GetMeasure()) visitor->DetachFromMeasure(m, true, nullptr);
  return CPedalBaseChunk::DetachFromMeasure(measure, deleteChunk, removed);
}

void CPedalChunk::RecomputeWidth() {
  // Other kinds keep the width they have.
  if (GetKind() == 0) SetWidth(2);
  else if (GetKind() == 1) SetWidth(3);
}

void CPedalChunk::MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t, int32_t timeOffset) {
  IChunkMeasure* measure = GetMeasure();
  if (!measure) return;
  IMidiPositionResolver* resolver = GetMidiPositionResolver();
  // Without a resolver or a MIDI system the mark stays in its own bar. A resolver that finds no
  // bar cancels the move.
  IChunkMeasure* target = resolver && system ? resolver->FindMeasureInMidiSystem(*measure, *system) : measure;
  if (!target) return;
  int32_t position = 0;
  if (resolver) {
    position = resolver->TimeToPosition(*target, timeOffset);
  } else {
    // Linear mapping: with a duration of 960, an offset of 480 gives half of kBarEnd. The minimum
    // of 1 prevents division by zero, and the 64-bit product cannot overflow before the division.
    const int32_t duration = std::max(target->GetBarDuration(), 1);
    position = static_cast<int32_t>(int64_t(timeOffset) * kBarEnd / duration);
  }
  // Times before or after the bar land on its nearest edge.
  position = std::clamp(position, 0, int32_t(kBarEnd));
  if (target != measure) MoveToMeasureUndoable(transaction, target, position);
  else SetPositionUndoable(transaction, position);
}

void CPedalChunk::RefreshVisitors() {
  // A nested call returns at once, so it cannot change m_visitors while the loop below walks the
  // list itself.
  if (m_refreshing) return;
  m_refreshing = true;
  RemoveStaleVisitors();
  for (CVisitingPedalChunk* visitor : m_visitors) {
    if (visitor->GetPosition() == GetPosition()) continue;
    visitor->CPedalBaseChunk::SetPositionRaw(GetPosition());
    if (IChunkMeasure* measure = visitor->GetMeasure()) {
      measure->SortChunks();
      // Its controller events take the new time.
      CMidiMeasure* midi = measure->GetMidiMeasure();
      if (IChunkMidiBridge* bridge = midi ? GetChunkMidiBridge() : nullptr) bridge->AttachChunk(*visitor, *midi);
    }
  }
  // Runs after the stale visitors are gone, so FindVisitorOn sees only those that stay.
  CreateVisitors();
  if (IChunkMeasure* own = GetMeasure())
    if (CMidiMeasure* midi = own->GetMidiMeasure())
      if (IChunkMidiBridge* bridge = GetChunkMidiBridge()) bridge->AttachChunk(*this, *midi);
  m_refreshing = false;
}

CVisitingPedalChunk* CPedalChunk::FindVisitorOn(const IChunkMeasure* measure) const {
  for (CVisitingPedalChunk* visitor : m_visitors)
    if (visitor->GetMeasure() == measure) return visitor;
  return nullptr;
}

// The pointer is only compared, never followed, since the caller is a visitor in its destructor.
// An unlisted pointer changes nothing.
void CPedalChunk::ForgetVisitor(const CVisitingPedalChunk* visitor) {
  m_visitors.erase(std::remove(m_visitors.begin(), m_visitors.end(), visitor), m_visitors.end());
}

void CPedalChunk::RemoveStaleVisitors() {
  IChunkMeasure* own = GetMeasure();
  for (CVisitingPedalChunk* visitor : std::vector<CVisitingPedalChunk*>(m_visitors)) {
    IChunkMeasure* there = visitor->GetMeasure();
    // A visitor stays only if both bars exist, their staves are joined and they share a system
    // index. When the mark has no bar, every visitor goes.
    const bool stays = own && there && own->IsStaffJoinedWith(there) && there->GetSystemIndex() == own->GetSystemIndex();
    if (stays) continue;
    if (there) visitor->DetachFromMeasure(there, true, nullptr);  // leaves the list as it goes
    else delete visitor;
  }
}

void CPedalChunk::CreateVisitors() {
  IChunkMeasure* own = GetMeasure();
  if (!own) return;
  // The group cannot be larger than the part; the walks stop at its ends in any case.
  for (const bool upwards : {true, false}) {
    const uint32_t end = upwards ? kGroupFirst : kGroupLast;
    IChunkMeasure* measure = own;
    // Both walks start at the mark's own bar. With three joined staves and the mark on the middle
    // one, the first walk makes a visitor on the top staff and stops at its first bit, and the
    // second does the same at the bottom. The guard bounds the walk should the links form a loop.
    for (int guard = 0; measure && guard < 4096; ++guard) {
      const uint32_t word = measure->GetStaffBracketing();
      if (!(word & kGroupMember)) break;
      // Comes before the end test, so the outermost staff gets its visitor too.
      if (measure != own && !FindVisitorOn(measure)) CreateVisitor(measure);
      if (word & end) break;
      measure = upwards ? measure->GetMeasureAbove() : measure->GetMeasureBelow();
    }
  }
}

CVisitingPedalChunk* CPedalChunk::CreateVisitor(IChunkMeasure* measure) {
  if (!measure) return nullptr;
  IChunkMeasure* own = GetMeasure();
  const uint32_t id = own ? own->NewObjectId() : 0;
  auto* visitor = new CVisitingPedalChunk(id, this);
  // Listed and positioned before it is attached, so the bar receives a visitor that is already at
  // the mark's position.
  m_visitors.push_back(visitor);
  visitor->CPedalBaseChunk::SetPositionRaw(GetPosition());
  visitor->AttachToMeasure(measure);
  return visitor;
}

// ---- CVisitingPedalChunk ---------------------------------------------------------------------

CVisitingPedalChunk::CVisitingPedalChunk(uint32_t id, CPedalChunk* host)
    : CPedalBaseChunk(id, kTag, host ? host->GetKind() : 0), m_host(host) {}

CVisitingPedalChunk::~CVisitingPedalChunk() {
  // Does nothing after ForgetHost, which the mark's destructor relies on.
  if (m_host) m_host->ForgetVisitor(this);
}

void CVisitingPedalChunk::MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t index,
                                             int32_t timeOffset) {
  // The host works out the target from its own bar, and its position change then brings all
  // visitors along, this one included.
  if (m_host) m_host->MoveToMidiPosition(transaction, system, index, timeOffset);
}

CPedalChunk* InsertPedalUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, int32_t kind,
                                 int32_t position) {
  // Null when nothing was inserted.
  return dynamic_cast<CPedalChunk*>(
      InsertSimpleMeasureChunkUndoable(transaction, measure, CPedalChunk::kTag, kind, position));
}
