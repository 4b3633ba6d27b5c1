#pragma once
// The arpeggio sign before a chord ("arpg"): it covers a range of the chord's notes, which
// then play spread one after another. An arpeggio may go on over several staves: each staff
// has its own, linked to the one above and the one below into a chain drawn as one sign. The
// sign belongs to its vertical event (it is not a chunk of the measure's list).
#include <cstdint>
#include <functional>
#include <vector>

#include "score/model/MeasureChunk.h"

class CVerticalEventChunk;
class IPropertiesOwner;
class CMidiArpeggio;

class CArpeggioChunk : public CMeasureChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("arpg");
  static constexpr int32_t kToolId = 16556;
  static constexpr int32_t kNoTop = 0x7FFFFFFF;
  // The setting holding the spread new arpeggios take.
  static constexpr uint32_t kSpreadSetting = 1062;
  // Chains from damaged files are walked at most this far.
  static constexpr int32_t kMaxChain = 64;

  // Covers every note of its chord; the spread comes from the settings (32 without them).
  CArpeggioChunk(uint32_t id, int32_t direction);
  // Leaves its event and its neighbours; its MIDI group goes with it.
  ~CArpeggioChunk() override;

  static void SetSettingsOwner(IPropertiesOwner* owner);

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void ResetLinkIds() override;
  void ResolveLink(CScoreObject* object) override;
  // Links that close a ring (or point at the arpeggio itself) are dropped.
  void FinishLoad() override;
  void Select() override;
  void Deselect() override;
  void DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) override;
  void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) override;
  // Only the bottom of a chain draws, from the top arpeggio's top to its own bottom.
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  // Step "Delete arpeggio": the whole chain goes.
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override { return kToolId; }
  // Left of the chord at x, shifted by the chain's widest accidental column; one staff step
  // beyond the covered notes.
  void AddHitRects(CHitPool& pool, int32_t x, int32_t space, std::vector<int32_t>& list, int32_t extra) override;
  bool AttachToMeasure(IChunkMeasure*) override { return false; }

  int32_t GetDirection() const { return m_direction; }
  void SetDirection(int32_t direction) { m_direction = direction; }
  int32_t GetRangeTop() const { return m_top; }
  int32_t GetRangeBottom() const { return m_bottom; }
  int32_t GetSpread() const { return m_spread; }
  CArpeggioChunk* GetLinkedAbove() const { return m_above; }
  CArpeggioChunk* GetLinkedBelow() const { return m_below; }
  CVerticalEventChunk* GetVerticalEvent() const { return m_event; }

  void SetRange(int32_t top, int32_t bottom);
  void SetRangeUndoable(CUndoTransaction* transaction, int32_t top, int32_t bottom);
  // The whole chain takes the spread.
  void SetSpread(int32_t spread);
  void SetSpreadUndoable(CUndoTransaction* transaction, int32_t spread);
  void SetVerticalEvent(CVerticalEventChunk* event);
  void DetachFromVerticalEvent(bool deleteThis);
  void SetLinkedAbove(CArpeggioChunk* above, bool bothWays);
  void SetLinkedBelow(CArpeggioChunk* below, bool bothWays);
  void ConnectUndoable(CUndoTransaction* transaction, CArpeggioChunk* lower);
  void DisconnectUndoable(CUndoTransaction* transaction, CArpeggioChunk* neighbour);
  // The notes the arpeggio covers are handed to its MIDI group.
  void RefreshMidi();
  // The group performing the arpeggio; the MIDI bridge makes and deletes it.
  CMidiArpeggio* GetMidiGroup() const { return m_midiGroup; }
  void SetMidiGroup(CMidiArpeggio* group) { m_midiGroup = group; }
  // Whether the events of the chain accept the position (CanSetPosition), following the
  // links upwards and downwards as asked; asked both ways, the own event is left to the caller.
  bool CanMoveChain(int32_t position, bool up, bool down) const;
  // Moves the own event and those of the chain in the directions asked.
  void MoveChain(CUndoTransaction* transaction, int32_t position, bool up, bool down);
  // A copy before the target event with this arpeggio's direction, range and spread. `pastedAs`
  // gives what an arpeggio (by id) of the same paste became, or null; the copy joins the copies
  // of its neighbours so that a pasted chain stays one chain.
  CArpeggioChunk* CopyToEvent(CVerticalEventChunk* target, CUndoTransaction* transaction,
                              const std::function<CArpeggioChunk*(uint32_t)>& pastedAs) const;
  // 2 + the widest left overhang of the event's voices, over the chain in the directions asked.
  int32_t GetChainLeftExtent(bool up, bool down) const;
  // Whether a staff position of the chord is covered (an arpeggio above or below takes all
  // notes on that side).
  bool Covers(int32_t position) const;

 private:
  // The covered range as staff positions of real notes (for the hit rectangle).
  void CoveredExtent(int32_t& top, int32_t& bottom) const;

  int32_t m_direction;
  CArpeggioChunk* m_above = nullptr;
  CArpeggioChunk* m_below = nullptr;
  CVerticalEventChunk* m_event = nullptr;
  int32_t m_top = kNoTop;
  int32_t m_bottom = 0;
  int32_t m_spread = 32;
  CMidiArpeggio* m_midiGroup = nullptr;
};

// A new arpeggio before the event (COpArpeggioIns with a step open, else directly).
CArpeggioChunk* InsertArpeggioUndoable(CUndoTransaction* transaction, CVerticalEventChunk* event, int32_t direction);
