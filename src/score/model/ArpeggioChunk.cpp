/*
 * Creates, links, moves, stores, draws and deletes arpeggios, which hold plain pointers to their
 * vertical event and to the neighbours above and below. The two ends of a link have to agree, as
 * do an arpeggio and its event, and much of the code keeps both sides in step. The Undoable
 * setters hand an operation to the transaction and fall back on the direct setter when
 * AddTextMarkOperation returns false. Loading takes three steps: ReadBody keeps ids, ResolveLink
 * turns them into pointers and FinishLoad drops the links that do not fit. Changes of range, links
 * or event end in RefreshMidi, so that the MIDI side follows the model.
 */
#include "score/model/ArpeggioChunk.h"

#include <algorithm>

#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"
#include "render/ScorePainter.h"
#include "score/model/ChunkOperations.h"
#include "score/model/HitPool.h"
#include "score/model/MarkChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/StemChunk.h"
#include "score/model/TextMarkSeams.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/UndoTransaction.h"

namespace {

constexpr uint32_t kStepDeleteArpeggio = 44119;
constexpr uint32_t kStemTag = ruz::MakeTag("stem");
// Used when there are no settings, and also the value DeleteUndoable puts back before an arpeggio
// goes.
constexpr int32_t kDefaultSpread = 32;

// Shared by all arpeggios and not owned; while it is null the constructor asks the application's
// properties.
IPropertiesOwner* g_settings = nullptr;

// The top (bottom) of the chain, following the links at most kMaxChain steps.
const CArpeggioChunk* ChainEnd(const CArpeggioChunk* from, bool up) {
  const CArpeggioChunk* a = from;
  for (int32_t guard = 0; guard < CArpeggioChunk::kMaxChain; ++guard) {
    const CArpeggioChunk* next = up ? a->GetLinkedAbove() : a->GetLinkedBelow();
    // In a ring the walk stops at the last arpeggio before the start, so the result is never null,
    // and `from` itself is returned when it has no neighbour on that side.
    if (!next || next == from) break;
    a = next;
  }
  return a;
}

// True when following the links in one direction comes back to the start.
bool ClosesRing(const CArpeggioChunk* from, bool up) {
  // A ring that does not pass through `from` never comes back to it; the walk then uses up its 64
  // steps and is reported as a ring too.
  const CArpeggioChunk* a = from;
  for (int32_t guard = 0; guard < CArpeggioChunk::kMaxChain; ++guard) {
    a = up ? a->GetLinkedAbove() : a->GetLinkedBelow();
    if (!a) return false;
    if (a == from) return true;
  }
  return true;  // longer than any real chain
}

// Visits every note of the event's stems with its staff position. The arpeggio's range is not
// looked at here, so the visitor has to test Covers itself.
template <class Visit>
void ForEachCoveredNote(const CVerticalEventChunk* event, Visit visit) {
  if (!event) return;
  for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot) {
    auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot));
    // The tag is tested as well as the type, which leaves out a class derived from CStemChunk that
    // carries another tag.
    if (!stem || stem->GetTag() != kStemTag) continue;
    for (CNoteChunk* note : stem->GetNotes())
      if (note) visit(*note, CNoteChunk::StaffPosition(note->GetPitchWord()));
  }
}

}  // namespace

CArpeggioChunk::CArpeggioChunk(uint32_t id, int32_t direction) : CMeasureChunk(kTag, id), m_direction(direction) {
  IPropertiesOwner* settings = g_settings ? g_settings : cant::GetAppProperties();
  // Clamped to 0..255 because the spread is stored in a single byte.
  m_spread = settings ? std::clamp(settings->GetInt(kSpreadSetting), 0, 255) : kDefaultSpread;
}

// Pointers back to this arpeggio are cleared only where they really point here, since a neighbour
// or the event may have been given another one. Each link is cut on both sides before the
// neighbour's RefreshMidi, so the refresh cannot reach the object being destroyed through it.
CArpeggioChunk::~CArpeggioChunk() {
  if (m_event && m_event->GetArpeggio() == this) m_event->SetArpeggio(nullptr);
  m_event = nullptr;
  if (CArpeggioChunk* above = m_above) {
    m_above = nullptr;
    if (above->m_below == this) {
      above->m_below = nullptr;
      above->RefreshMidi();
    }
  }
  if (CArpeggioChunk* below = m_below) {
    m_below = nullptr;
    if (below->m_above == this) {
      below->m_above = nullptr;
      below->RefreshMidi();
    }
  }
  if (IChunkMidiBridge* bridge = GetChunkMidiBridge()) bridge->ReleaseArpeggio(*this);
}

void CArpeggioChunk::SetSettingsOwner(IPropertiesOwner* owner) { g_settings = owner; }

// Slot 0 takes the event's id, slot 2 the ids of the neighbours above and below. ReadBody writes
// into these slots by index, so they must have their size before it goes on.
void CArpeggioChunk::ResetLinkIds() {
  m_linkIds.resize(3);
  m_linkIds[0].assign(1, 0);
  m_linkIds[2].assign(2, 0);
}

void CArpeggioChunk::ReadBody(RuzStreamReader& reader) {
  CChunk::ReadBody(reader);  // ResetLinkIds
  // The order and widths have to match WriteBody: event, above, below, direction, top, bottom,
  // spread. Only ids are known at this point, as the objects they name may not have been read yet.
  m_linkIds[0][0] = reader.ReadU32();
  m_linkIds[2][0] = reader.ReadU32();
  m_linkIds[2][1] = reader.ReadU32();
  m_direction = reader.ReadU8();
  m_top = reader.ReadI32();
  m_bottom = reader.ReadI32();
  m_spread = reader.ReadU8();
}

void CArpeggioChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  auto idOf = [selectionOnly](const CScoreObject* o) {
    // In a selection, a neighbour that is not saved along with it is written as 0, so the copy
    // holds no id of an arpeggio left behind. The event's id is written in either case.
    return o && (!selectionOnly || o->GetSavedSelection()) ? o->GetObjectId() : 0u;
  };
  writer.WriteU32(m_event ? m_event->GetObjectId() : 0);
  writer.WriteU32(idOf(m_above));
  writer.WriteU32(idOf(m_below));
  writer.WriteU8(static_cast<uint8_t>(m_direction));
  writer.WriteI32(m_top);
  writer.WriteI32(m_bottom);
  // Without the clamp a spread of 300 would be cut to its low byte and come back as 44.
  writer.WriteU8(static_cast<uint8_t>(std::clamp(m_spread, 0, 255)));
}

void CArpeggioChunk::ResolveLink(CScoreObject* object) {
  if (!object || object == this || m_linkIds.size() < 3) return;
  const uint32_t id = object->GetObjectId();
  if (object->GetTag() == kTag) {
    auto* other = static_cast<CArpeggioChunk*>(object);
    // Two separate tests, as a damaged file may name the same arpeggio on both sides; FinishLoad
    // then drops the upper link.
    if (id == m_linkIds[2][0]) m_above = other;
    if (id == m_linkIds[2][1]) m_below = other;
  }
  // The event takes its arpeggio (SetVerticalEvent) when it resolves its own links.
}

// Needs ResolveLink to have run for the neighbours as well: one whose own link is not set yet
// counts as not returning this one.
void CArpeggioChunk::FinishLoad() {
  // Links that go round (or that the other side does not return) are dropped.
  if (m_above && (ClosesRing(this, true) || m_above == m_below)) m_above = nullptr;
  if (m_below && ClosesRing(this, false)) m_below = nullptr;
  // A one-sided link would outlive its target, because the destructor clears only the pointers of
  // the neighbours it knows.
  if (m_above && m_above->m_below != this) m_above = nullptr;
  if (m_below && m_below->m_above != this) m_below = nullptr;
}

// The own state changes first, so that when a neighbour looks back it finds this one already
// selected and the spreading along the chain ends. Deselect works the same way.
void CArpeggioChunk::Select() {
  CMeasureChunk::Select();
  if (m_above && !m_above->IsSelected()) m_above->Select();
  if (m_below && !m_below->IsSelected()) m_below->Select();
}

void CArpeggioChunk::Deselect() {
  CMeasureChunk::Deselect();
  if (m_above && m_above->IsSelected()) m_above->Deselect();
  if (m_below && m_below->IsSelected()) m_below->Deselect();
}

void CArpeggioChunk::DragEdit(CEditHandle& dragState, int32_t, int32_t y, CUndoTransaction* transaction) {
  // Heights are in 1/256 of a staff position. The end being dragged pushes the other along instead
  // of crossing it: with a range of 10..20, dragging the top to y = 1280 gives p = 5 and the range
  // 5..5.
  const int32_t p = y / 256;
  if (dragState.yMode == 0) SetRangeUndoable(transaction, p, std::min(m_bottom, p));
  else if (dragState.yMode == 1) SetRangeUndoable(transaction, std::max(p, m_top == kNoTop ? p : m_top), p);
}

void CArpeggioChunk::AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) {
  const int32_t x = (rect.left + rect.right) / 2;
  int32_t top = 0, bottom = 0;
  CoveredExtent(top, bottom);
  for (int32_t end = 0; end < 2; ++end) {
    // An end that goes on into a neighbour gets no handle, since Covers ignores the range limit on
    // that side.
    if ((end == 0 && m_above) || (end == 1 && m_below)) continue;
    const int32_t index = pool.NewHandle();
    // The height comes from the covered notes and not from m_top, which may be kNoTop and would
    // overflow when multiplied by 256.
    pool.Get(index)->Set(x, (end == 0 ? top : bottom) * 256, end, this, 1);
    handleList.push_back(index);
  }
}

void CArpeggioChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) {
  // Asked for the whole chain: its bottom draws it.
  if (extra && m_below) {
    const CArpeggioChunk* bottom = ChainEnd(this, false);
    // Passing 0 for `extra` keeps the call from being sent on again, even when damaged links leave
    // the chain without a real bottom.
    const_cast<CArpeggioChunk*>(bottom)->Draw(painter, bottom->GetFirstHitRect(), flags, 0);
    return;
  }
  if (m_below || !rect) return;
  const CArpeggioChunk* top = ChainEnd(this, true);
  const CHitRect* topRect = top == this ? rect : top->GetFirstHitRect();
  if (!topRect) return;
  painter.BeginObject(flags | (m_above ? 8 : 0) | (IsSelected() ? 1 : 0), -1, 0);
  // A dynamic_cast to void gives the address of the complete object, so the same row compares
  // equal whichever base class the pointer has.
  const void* topRow = topRect->row ? dynamic_cast<const void*>(topRect->row) : nullptr;
  const void* ownRow = rect->row ? dynamic_cast<const void*>(rect->row) : nullptr;
  painter.DrawArpeggio(rect->value, topRow, topRect->high, ownRow, rect->low, m_direction == 1);
  painter.EndObject(1);
}

bool CArpeggioChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t) {
  if (!score_model::HasOpenStep(transaction) && !transaction) {
    // Without a step: the whole chain goes at once.
    std::vector<CArpeggioChunk*> chain;
    // The chain is collected before anything is deleted, because each destructor cuts the links
    // this loop follows. The size limit also ends the loop in a ring.
    for (const CArpeggioChunk* a = ChainEnd(this, true); a && chain.size() < size_t(kMaxChain); a = a->m_below)
      chain.push_back(const_cast<CArpeggioChunk*>(a));
    for (CArpeggioChunk* a : chain) a->DetachFromVerticalEvent(true);
    return true;
  }
  transaction->Begin(kStepDeleteArpeggio);
  SetRangeUndoable(transaction, m_top, m_bottom);
  // Done while the links still stand, so the direct path resets the spread of the whole chain.
  SetSpreadUndoable(transaction, kDefaultSpread);
  // The neighbour is kept in a local and disconnected before its own deletion starts; otherwise
  // the recursion would come straight back here. Each arpeggio opens and closes the step for
  // itself.
  if (CArpeggioChunk* above = m_above) {
    DisconnectUndoable(transaction, above);
    above->DeleteUndoable(transaction, 0);
  }
  if (CArpeggioChunk* below = m_below) {
    DisconnectUndoable(transaction, below);
    below->DeleteUndoable(transaction, 0);
  }
  // The direct path destroys this object, so nothing after it may touch a member; only the
  // transaction is still used.
  if (!score_model::AddTextMarkOperation(transaction, [&](ITextMarkOperationFactory& f) { return f.ArpeggioDel(*this); }))
    DetachFromVerticalEvent(true);
  transaction->End();
  return true;
}

bool CArpeggioChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  using namespace mark_filter;
  return Matches(kM | kB | kC | kD | kE, toolFlags, toolId, mode, toolId == kToolId);
}

// Larger positions are higher. With notes at 10, 14 and 17 and an unlinked range of 12..15, only
// 14 counts and both results are 14.
void CArpeggioChunk::CoveredExtent(int32_t& top, int32_t& bottom) const {
  int32_t high = INT32_MIN, low = INT32_MAX;
  ForEachCoveredNote(m_event, [&](const CNoteChunk&, int32_t p) {
    if (!Covers(p)) return;
    high = std::max(high, p);
    low = std::min(low, p);
  });
  if (high == INT32_MIN) high = low = 0x8004;  // no note: the staff's middle line
  top = high;
  bottom = low;
}

void CArpeggioChunk::AddHitRects(CHitPool& pool, int32_t x, int32_t space, std::vector<int32_t>& list, int32_t) {
  // Taken over the whole chain, so that its arpeggios get the same shift on every staff. With
  // space 16, w is 18; without overhang the extent is 2, the shift 9, and the rectangle runs from
  // x - 27 to x - 9.
  const int32_t e = GetChainLeftExtent(true, true);
  const int32_t w = space * 9 / 8;
  const int32_t shift = w * e / 4;
  int32_t top = 0, bottom = 0;
  CoveredExtent(top, bottom);
  const int32_t index = pool.NewRect();
  pool.Get(index)->Set(this, x - w - shift, (top + 1) * 256, x - shift, (bottom - 1) * 256, x - shift);
  list.push_back(index);
}

// With a range of 10..20 and a neighbour below, position 3 is covered but 21 is not. The initial
// range, 0 to kNoTop, takes every position from 0 up.
bool CArpeggioChunk::Covers(int32_t p) const { return (p >= m_bottom || m_below) && (p <= m_top || m_above); }

// Changes nothing. Neighbours whose event is already at the position pass without being asked, and
// one refusal is enough for false.
bool CArpeggioChunk::CanMoveChain(int32_t position, bool up, bool down) const {
  if (!(up && down) && m_event && !m_event->CanSetPositionAlone(position, nullptr)) return false;
  if (up && m_above && m_above != this) {
    int32_t guard = 0;
    for (const CArpeggioChunk* a = m_above; a && a != this && guard < kMaxChain; a = a->m_above, ++guard)
      if (a->m_event && a->m_event->GetPosition() != position && !a->m_event->CanSetPositionAlone(position, nullptr))
        return false;
  }
  if (down && m_below && m_below != this) {
    int32_t guard = 0;
    for (const CArpeggioChunk* a = m_below; a && a != this && guard < kMaxChain; a = a->m_below, ++guard)
      if (a->m_event && a->m_event->GetPosition() != position && !a->m_event->CanSetPositionAlone(position, nullptr))
        return false;
  }
  return true;
}

// Moves without testing, so CanMoveChain has to be asked beforehand. The guard starts again for
// the second direction, which allows kMaxChain steps each way.
void CArpeggioChunk::MoveChain(CUndoTransaction* transaction, int32_t position, bool up, bool down) {
  if (m_event) m_event->MoveAloneUndoable(transaction, position);
  int32_t guard = 0;
  if (up)
    for (CArpeggioChunk* a = m_above; a && a != this && guard < kMaxChain; a = a->m_above, ++guard)
      if (a->m_event) a->m_event->MoveAloneUndoable(transaction, position);
  guard = 0;
  if (down)
    for (CArpeggioChunk* a = m_below; a && a != this && guard < kMaxChain; a = a->m_below, ++guard)
      if (a->m_event) a->m_event->MoveAloneUndoable(transaction, position);
}

int32_t CArpeggioChunk::GetChainLeftExtent(bool up, bool down) const {
  // A negative overhang counts as 0. With an own overhang of 3 and 5 on a neighbour the chain's
  // extent is 7; the neighbours are asked with both directions off, so each gives its own value
  // only.
  int32_t extent = 2 + (m_event ? std::max(m_event->GetMaxLeftOverhang(), 0) : 0);
  int32_t guard = 0;
  if (up)
    for (const CArpeggioChunk* a = m_above; a && a != this && guard < kMaxChain; a = a->m_above, ++guard)
      extent = std::max(extent, a->GetChainLeftExtent(false, false));
  guard = 0;
  if (down)
    for (const CArpeggioChunk* a = m_below; a && a != this && guard < kMaxChain; a = a->m_below, ++guard)
      extent = std::max(extent, a->GetChainLeftExtent(false, false));
  return extent;
}

// The order of the two ends is not checked: with top below bottom an unlinked arpeggio covers no
// note.
void CArpeggioChunk::SetRange(int32_t top, int32_t bottom) {
  m_top = top;
  m_bottom = bottom;
  RefreshMidi();
}

void CArpeggioChunk::SetRangeUndoable(CUndoTransaction* transaction, int32_t top, int32_t bottom) {
  if (!score_model::AddTextMarkOperation(transaction, [&](ITextMarkOperationFactory& f) {
        return f.ArpeggioChangePitches(*this, top, bottom);
      }))
    SetRange(top, bottom);
}

void CArpeggioChunk::SetSpread(int32_t spread) {
  // Set before the neighbours are called, as the comparison with their spread is what ends the
  // recursion. The value is not clamped here, only when written. The refresh is left to the
  // arpeggio with no neighbour above.
  m_spread = spread;
  if (m_above && m_above->m_spread != spread) m_above->SetSpread(spread);
  if (m_below && m_below->m_spread != spread) m_below->SetSpread(spread);
  if (!m_above) RefreshMidi();
}

void CArpeggioChunk::SetSpreadUndoable(CUndoTransaction* transaction, int32_t spread) {
  if (!score_model::AddTextMarkOperation(transaction, [&](ITextMarkOperationFactory& f) {
        return f.ArpeggioProperty(*this, spread);
      }))
    SetSpread(spread);
}

// An event held before is not told and keeps its pointer, so call DetachFromVerticalEvent first
// when moving to another event.
void CArpeggioChunk::SetVerticalEvent(CVerticalEventChunk* event) {
  m_event = event;
  if (event) event->SetArpeggio(this);
  RefreshMidi();
}

void CArpeggioChunk::DetachFromVerticalEvent(bool deleteThis) {
  CVerticalEventChunk* event = m_event;
  // Cleared before the refresh, which therefore sees an arpeggio without an event. The links to
  // the neighbours stay unless the object is deleted, when the destructor cuts them.
  m_event = nullptr;
  if (event && event->GetArpeggio() == this) event->SetArpeggio(nullptr);
  RefreshMidi();
  if (deleteThis) delete this;
}

void CArpeggioChunk::SetLinkedBelow(CArpeggioChunk* below, bool bothWays) {
  // A link already in place returns at once, even if the other side does not point back. Without
  // `bothWays` only the own pointer changes and the caller has to set the other side.
  if (below == m_below || below == this) return;
  if (bothWays && m_below && m_below->m_above == this) {
    m_below->m_above = nullptr;
    m_below->RefreshMidi();
  }
  m_below = below;
  if (bothWays && below && below->m_above != this) {
    below->m_above = this;
    below->RefreshMidi();
  }
  RefreshMidi();
}

// The mirror image of SetLinkedBelow; a change to one is needed in the other.
void CArpeggioChunk::SetLinkedAbove(CArpeggioChunk* above, bool bothWays) {
  if (above == m_above || above == this) return;
  if (bothWays && m_above && m_above->m_below == this) {
    m_above->m_below = nullptr;
    m_above->RefreshMidi();
  }
  m_above = above;
  if (bothWays && above && above->m_below != this) {
    above->m_below = this;
    above->RefreshMidi();
  }
  RefreshMidi();
}

void CArpeggioChunk::ConnectUndoable(CUndoTransaction* transaction, CArpeggioChunk* lower) {
  if (!lower) return;
  if (!score_model::AddTextMarkOperation(transaction, [&](ITextMarkOperationFactory& f) {
        return f.ArpeggioConnect(*this, *lower, true);
      }))
    SetLinkedBelow(lower, true);
}

void CArpeggioChunk::DisconnectUndoable(CUndoTransaction* transaction, CArpeggioChunk* neighbour) {
  // Works out which of the two is the upper one, because the operation and SetLinkedBelow act from
  // the upper side. An arpeggio that is not a neighbour, or null, leaves one of them null and
  // nothing happens.
  CArpeggioChunk* upper = neighbour == m_above ? neighbour : (neighbour == m_below ? this : nullptr);
  CArpeggioChunk* lower = neighbour == m_above ? this : (neighbour == m_below ? neighbour : nullptr);
  if (!upper || !lower) return;
  if (!score_model::AddTextMarkOperation(transaction, [&](ITextMarkOperationFactory& f) {
        return f.ArpeggioConnect(*upper, *lower, false);
      }))
    upper->SetLinkedBelow(nullptr, true);
}

CArpeggioChunk* CArpeggioChunk::CopyToEvent(CVerticalEventChunk* target, CUndoTransaction* transaction,
                                            const std::function<CArpeggioChunk*(uint32_t)>& pastedAs) const {
  CArpeggioChunk* copy = InsertArpeggioUndoable(transaction, target, m_direction);
  if (!copy) return nullptr;
  copy->SetRangeUndoable(transaction, m_top, m_bottom);
  // Set while the copy stands alone: the spread is shared by the whole chain.
  if (copy->GetSpread() != m_spread) copy->SetSpreadUndoable(transaction, m_spread);
  // A neighbour not pasted yet gives null here and makes the link itself when its own copy is
  // made, so the order of pasting does not matter. Only free ends are joined, which keeps an
  // existing link of a pasted arpeggio intact.
  if (pastedAs) {
    CArpeggioChunk* above = m_above ? pastedAs(m_above->GetObjectId()) : nullptr;
    CArpeggioChunk* below = m_below ? pastedAs(m_below->GetObjectId()) : nullptr;
    if (above && above != copy && !above->m_below) above->ConnectUndoable(transaction, copy);
    if (below && below != copy && !below->m_above) copy->ConnectUndoable(transaction, below);
  }
  return copy;
}

void CArpeggioChunk::RefreshMidi() {
  if (IChunkMidiBridge* bridge = GetChunkMidiBridge()) bridge->RefreshArpeggio(*this);
}

CArpeggioChunk* InsertArpeggioUndoable(CUndoTransaction* transaction, CVerticalEventChunk* event, int32_t direction) {
  if (!event) return nullptr;
  // The id is chosen before the operation, as it is the only way to find the new arpeggio among
  // the event's children afterwards.
  const uint32_t id = score_model::NewChunkId(transaction, event->GetMeasure());
  if (score_model::AddTextMarkOperation(transaction, [&](ITextMarkOperationFactory& f) {
        return f.ArpeggioIns(*event, id, direction);
      }))
    return dynamic_cast<CArpeggioChunk*>(event->FindChildById(id));
  // On the direct path an event that already has an arpeggio keeps it and the caller gets null.
  if (event->GetArpeggio()) return nullptr;
  auto* arpeggio = new CArpeggioChunk(id, direction);
  arpeggio->SetVerticalEvent(event);
  return arpeggio;
}
