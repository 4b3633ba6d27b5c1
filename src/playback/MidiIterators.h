#pragma once
// Walking the events of the MIDI model in the order they sound: one track system by
// system (notated order, or the performance order of its part's play order), and all the
// tracks of a song merged into one stream ordered by time. Both run forwards or backwards.
#include <cstddef>
#include <cstdint>
#include <list>
#include <vector>

#include "midi/events/EventBlocks.h"

class CMidi;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class CMidiMeasure;
class CMidiTrackEvent;

// ---- Play order ------------------------------------------------------------------------
// Filled by CPlayOrder (the score's play order: repeats, endings and jumps unfolded). The
// entries are the bar columns (systems) in the order they are played, each with its played
// start tick. Until a provider is installed every part plays in notated order.
class IPlayOrder {
 public:
  virtual ~IPlayOrder() = default;
  virtual int32_t GetEntryCount() const = 0;
  virtual CMidiSystem* GetEntrySystem(int32_t index) const = 0;
  virtual int32_t GetEntryStart(int32_t index) const = 0;
  virtual int32_t GetPlayedLength() const = 0;
};
// Makes a new play order of a part (the caller owns it), null when the part has none.
using PlayOrderProvider = IPlayOrder* (*)(CMidiPart* part);
void SetPlayOrderProvider(PlayOrderProvider provider);
IPlayOrder* CreatePartPlayOrder(CMidiPart* part);
// The index of the entry holding played tick t (the last whose start is at or below it;
// the last entry past the end); -1 when none.
int32_t FindPlayOrderEntry(const IPlayOrder* order, int32_t tick);

// ---- Positions -------------------------------------------------------------------------
struct CMidiEventPos {
  CMidiMeasure* holder = nullptr;  // set when not the event's own measure, or for a marker
  CMidiTrackEvent* event = nullptr;
  int32_t index = 1;

  bool Set(CMidiTrackEvent* e, int32_t i);
  void SetInMeasure(CMidiTrackEvent* e, CMidiMeasure* measure, int32_t i);
  CMidiMeasure* GetMeasure() const;
  int32_t GetTick() const;
  CMidiPart* GetPart() const;
  void Clear() { *this = CMidiEventPos{}; }
  bool IsMarker() const { return holder && !event; }
  bool operator==(const CMidiEventPos&) const = default;
};

class IMidiIterator {
 public:
  virtual ~IMidiIterator() = default;
  virtual void Seek(int32_t kind, int32_t tick) = 0;
  virtual void Reset(bool forward, int32_t kind, int32_t tick) = 0;
  virtual bool Next() = 0;
  virtual CMidiSystem* GetSystem() const = 0;
  virtual int32_t GetTime(int32_t kind) const = 0;
  int32_t GetNotatedTime() const { return GetTime(0); }
  virtual bool IsBeforeStart() const = 0;
  virtual bool IsAtEnd() const = 0;
  bool IsValid() const { return !IsBeforeStart() && !IsAtEnd(); }
  virtual bool IsForward() const = 0;
  virtual void SeekBar(int32_t kind, int32_t tick) {}
  virtual void ResetToBar(bool forward, int32_t kind, int32_t tick) {}
  const CMidiEventPos& GetPosition() const { return m_pos; }
  CMidiEventPos& Position() { return m_pos; }

 protected:
  CMidiEventPos m_pos;
};

class CMidiTrackIterator : public IMidiIterator {
 public:
  CMidiTrackIterator(bool forward, CMidiTrack* track, IPlayOrder* order, bool owns);
  ~CMidiTrackIterator() override;

  void Seek(int32_t kind, int32_t tick) override;
  void Reset(bool forward, int32_t kind, int32_t tick) override;
  bool Next() override;
  CMidiSystem* GetSystem() const override { return m_system; }
  int32_t GetTime(int32_t kind) const override;
  bool IsBeforeStart() const override { return m_beforeStart; }
  bool IsAtEnd() const override { return !m_beforeStart && !m_pos.event && !m_pos.holder; }
  bool IsForward() const override { return m_forward; }
  void SeekBar(int32_t kind, int32_t tick) override;
  void ResetToBar(bool forward, int32_t kind, int32_t tick) override;

  void SetForward(bool forward);
  CMidiTrack* GetTrack() const { return m_track; }
  IPlayOrder* GetPlayOrder() const { return m_order; }
  int32_t GetPlayOrderIndex() const { return m_index; }
  bool WasJump() const { return m_jump; }
  // The system played just before the current one (previous entry or system).
  CMidiSystem* GetAdjacentSystem() const;
  // The measure whose events play for the track in a system (a bar marked to repeat the
  // previous bar plays the previous unmarked one).
  CMidiMeasure* GetTrackMeasure(CMidiSystem* system) const;

 private:
  bool Step();
  bool EnterNeighbour();
  void SeekInSystem(int32_t kind, int32_t tick);
  void ParkIn(CMidiSystem* system, int32_t index, int32_t offset);
  void TakeCurrent();
  bool Neighbour(bool forward, CMidiSystem*& system, int32_t& index, int32_t& offset) const;
  int32_t OffsetOf(CMidiSystem* system, int32_t index) const;

  CMidiTrack* m_track;
  IPlayOrder* m_order;
  bool m_ownsOrder;
  bool m_jump = false;
  int32_t m_index = -1;
  CMidiSystem* m_system = nullptr;
  CMidiMeasure* m_measure = nullptr;  // the measure whose events play
  CMidiEventList::const_iterator m_it;
  bool m_hasEvent = false;  // m_it names the current (or parked-on) event
  bool m_marker = false;
  bool m_beforeStart = true;
  bool m_forward;
  int32_t m_offset = 0;
};

class CMidiFlatIterator : public IMidiIterator {
 public:
  CMidiFlatIterator(bool forward, CMidi* midi, bool usePlayOrders);
  CMidiFlatIterator(bool forward, CMidiPart* part, IPlayOrder* order, bool owns);
  ~CMidiFlatIterator() override;

  void Seek(int32_t kind, int32_t tick) override;
  void Reset(bool forward, int32_t kind, int32_t tick) override;
  bool Next() override;
  CMidiSystem* GetSystem() const override;
  int32_t GetTime(int32_t kind) const override;
  bool IsBeforeStart() const override;
  bool IsAtEnd() const override;
  bool IsForward() const override { return m_forward; }
  void SeekBar(int32_t kind, int32_t tick) override;

  void SetForward(bool forward);
  void AddTrack(CMidiTrack* track);
  void RemoveTrack(CMidiTrack* track);
  void OnEventRemoved(CMidiTrackEvent* event);
  CMidiTrackIterator* GetCurrent() const;
  // The play order of a part (null: notated order).
  IPlayOrder* GetPartOrder(int32_t partIndex) const;
  bool UsesPlayOrders() const { return m_usePlayOrders; }

 private:
  bool IsBefore(const CMidiTrackIterator* a, const CMidiTrackIterator* b) const;
  void Sort();
  void Reinsert(size_t from);
  void CopyHead();
  void StepIfHeadInvalid();

  std::vector<CMidiTrackIterator*> m_tracks;
  int32_t m_kind = 0;
  std::vector<IPlayOrder*> m_orders;
  bool m_ownsOrders = false;
  bool m_usePlayOrders = false;
  bool m_forward;
};
