#pragma once
// The bases of every event of a MIDI track.
//
// An event lives in one CMidiMeasure (one track's bar of a CMidiSystem) and keeps its time
// in ticks from the start of that system, in two sets: the notated set, which orders the
// measure, is played and is rewritten by note groups, and the played set, which note
// groups leave alone. A mode argument of 1 selects the played set, any other the notated.
//
//   CMidiTrackEvent                 status, times, measure, generating group
//     CMidiEvent                    + instrument (channel, port, transpose)
//       CMidiDurationEvent          + durations and the end event that closes it
//         CMidiNote                 (MidiNote.h)
//       channel leaves              (MidiChannelEvents.h)
//     CMidiDurationEndEvent         stands in the measure where its owner ends
//     meta, system exclusive        (MidiMetaEvents.h, MidiSysExEvents.h)
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "midi/events/EventBlocks.h"
#include "midi/model/MidiObject.h"

class CMidi;
class CMidiTrack;
class CMidiMeasure;
class CMidiSystem;
class CMidiInstrument;
class CMidiByteStream;
class CMidiParam;
class CMidiNote;
class CUndoTransaction;
class IMidiEventGroup;
class IMidiViewRect;

// Status words of the event kinds (channel bits clear).
enum : int32_t {
  kMidiNoteOff = 0x80,
  kMidiNoteOn = 0x90,
  kMidiKeyPressure = 0xA0,
  kMidiControlChange = 0xB0,
  kMidiProgramChange = 0xC0,
  kMidiChannelPressure = 0xD0,
  kMidiPitchBend = 0xE0,
  kMidiSysEx = 0xF0,
  kMidiSysCommon = 0xF7,
  kMidiMeta = 0xFF,
};

// Undo step names (string ids).
enum : uint32_t {
  kStrEditNotePitch = 137,
  kStrChangeTimeSignature = 44068,
  kStrChangeKeySignature = 44069,
  kStrChangeVoice = 44095,
  kStrTempoProperties = 44111,
  kStrChangeText = 44126,
  kStrChangeMidiChannel = 44140,
  kStrNoteVelocity = 44143,
  kStrChangeInstrument = 44144,
  kStrChangeChannelPressure = 44145,
  kStrChangeKeyPressure = 44146,
  kStrChangeControllerValue = 44147,
  kStrChangePitchBend = 44148,
  kStrChangeMidiEvent = 44149,
  kStrChangeSmpteOffset = 44150,
  kStrChangeNoteStartTime = 44152,
  kStrChangeNoteDuration = 44153,
  kStrInsertMidiEvent = 44181,
  kStrDeleteMidiEvent = 44182,
};

class CMidiEvent;

class CMidiTrackEvent : public CMidiObject {
 public:
  CMidiTrackEvent(int32_t id, int32_t status) : m_status(status) { m_objectId = id; }
  ~CMidiTrackEvent() override;

  // Events come from blocks kept per thread (EventBlocks.h): a song makes and frees them by
  // the hundred thousand.
  static void* operator new(std::size_t size) { return cant::midi_blocks::Allocate(size); }
  static void operator delete(void* block, std::size_t size) noexcept { cant::midi_blocks::Release(block, size); }

  // A detached copy with the same object id and values; null for kinds that cannot copy.
  virtual CMidiTrackEvent* Clone() const { return nullptr; }
  // Controller number, meta type or system-exclusive kind; 0 for the other kinds.
  virtual int32_t GetSubType() const { return 0; }
  virtual bool HasDuration() const { return false; }
  // The event as a channel message (CMidiEvent), or null: a cheaper question than a
  // dynamic_cast for the loops that place and count events.
  virtual CMidiEvent* AsChannelEvent() { return nullptr; }
  virtual const CMidiEvent* AsChannelEvent() const { return nullptr; }
  virtual CMidiTrackEvent* GetMainEvent() { return this; }
  virtual bool SetTime(int32_t ticks);
  virtual bool SetPlayedTime(int32_t ticks);
  // Stores the measure and lets it list the event; false when already in that measure.
  // (CMidiMeasure::AddEvent calls this first and lists the event itself when it is false.)
  virtual bool AttachToMeasure(CMidiMeasure* measure);
  // Clears the measure link and lets the measure drop the event, destroying it when asked;
  // false when the event is not in that measure.
  virtual bool DetachFromMeasure(CMidiMeasure* measure, bool destroy);
  // Asked by a measure that drops all of its events at once (it unlists them itself and
  // deletes each event when this is true): the event leaves the measure for good as
  // DetachFromMeasure(measure, true) would, apart from the measure's own bookkeeping.
  // False, with nothing done, when the event is not in that measure or its class has more
  // to do on leaving (the measure detaches those one by one). A class that overrides
  // DetachFromMeasure overrides this as well.
  virtual bool DropFromMeasure(CMidiMeasure* measure);
  // DropFromMeasure for a measure whose track goes whole (the track no longer counts its
  // events off). 0: declined, nothing done (the measure detaches the event). Otherwise the
  // event has left the measure: 1, the measure deletes it; any other value, the event has
  // nothing left for its destructors to do (its instrument counted off already, no group,
  // view, partner, ties or end event, no memory of its own) and the value is its block's
  // size: the measure gives the block back to the event blocks without running the
  // destructors, once the player has forgotten the event.
  virtual std::size_t DropWithTrack(CMidiMeasure* measure) { return DropFromMeasure(measure) ? 1 : 0; }
  virtual int32_t GetMessageCount() const { return 1; }
  virtual uint32_t GetStatusWord(int32_t index) const { return static_cast<uint32_t>(m_status); }
  // The packed short message i (1-based; a negative index asks for the closing message).
  virtual uint32_t GetShortMessage(int32_t index) const { return 0; }
  virtual std::string GetValueName() const { return {}; }
  // The event's bytes in the file form without delta time.
  virtual bool WriteToStream(CMidiByteStream& stream, int32_t mode) const { return true; }
  virtual bool CanEdit(bool editing) const;
  virtual int32_t GetParamCount() const { return 6; }
  virtual std::unique_ptr<CMidiParam> CreateParam(int32_t column);
  virtual bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param);
  virtual std::string GetParamName(int32_t column) const;
  virtual std::string FormatParam(int32_t column, int32_t mode) const;
  virtual void OnInstrumentChanged(CUndoTransaction* transaction) {}
  // Undoable move to an absolute tick.
  virtual bool ChangeTime(CUndoTransaction* transaction, int32_t ticks);
  virtual bool Delete(CUndoTransaction* transaction);
  // Inserts a copy into the measure at the time (the MIDI clipboard); null when none.
  virtual CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
    return nullptr;
  }

  int32_t GetStatus() const { return m_status; }
  int32_t GetTime() const { return m_time; }
  int32_t GetPlayedTime() const { return m_playedTime; }
  int32_t GetTimeOfMode(int32_t mode) const { return mode == 1 ? m_playedTime : m_time; }
  CMidiMeasure* GetMeasure() const { return m_measure; }
  CMidiSystem* GetSystem() const;
  CMidiTrack* GetTrack() const;
  CMidi* GetCMidi() const;
  // Start tick of the measure's system + notated time; the notated time when detached.
  int32_t GetAbsoluteTime() const;
  // Start tick of the measure's system + played time; 0 when detached.
  int32_t GetAbsolutePlayedTime() const;
  int32_t GetAbsoluteTimeOfMode(int32_t mode) const {
    return mode == 1 ? GetAbsolutePlayedTime() : GetAbsoluteTime();
  }
  bool SetTimes(int32_t notated, int32_t played);

  IMidiEventGroup* GetGroup() const { return m_group; }
  void SetGroup(IMidiEventGroup* group) { m_group = group; }
  bool IsGenerated() const { return m_group != nullptr; }

  void SetViewRect(const void* view, IMidiViewRect* rect);
  IMidiViewRect* FindViewRect(const void* view) const;
  void RemoveViewRect(const void* view);

  // The status column text of a bare status word ("Note On", ...); empty for others.
  static std::string GetStatusName(int32_t statusWord);
  // The score measure partner of the event's measure, or null.
  bool IsInScoreMeasure() const;

 protected:
  // Nothing for this class's destructor to undo: no generating group, view or partner.
  bool HasNoLinks() const { return !m_group && m_viewRects.empty() && !GetSyncPartner(); }
  void SetStatus(int32_t status) { m_status = status; }
  // Sets the measure link only (the measure lists or drops the event itself).
  void SetMeasureLink(CMidiMeasure* measure) { m_measure = measure; }
  // CMidiTrackEvent::DropFromMeasure's step, inline for the classes that drop without it:
  // clears the link to `measure`; false when the event is not there.
  bool LeaveMeasure(CMidiMeasure* measure) {
    if (!measure || m_measure != measure) return false;
    m_measure = nullptr;
    return true;
  }

  int32_t m_status;
  int32_t m_time = 0;
  int32_t m_playedTime = 0;
  IMidiEventGroup* m_group = nullptr;
  std::map<const void*, IMidiViewRect*> m_viewRects;
  CMidiMeasure* m_measure = nullptr;
};

// A channel message: the instrument supplies channel, port and transpose.
class CMidiEvent : public CMidiTrackEvent {
 public:
  CMidiEvent(int32_t id, int32_t status) : CMidiTrackEvent(id, status) {}
  ~CMidiEvent() override;

  CMidiEvent* AsChannelEvent() override { return this; }
  const CMidiEvent* AsChannelEvent() const override { return this; }
  uint32_t GetStatusWord(int32_t index) const override;
  std::unique_ptr<CMidiParam> CreateParam(int32_t column) override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  void OnInstrumentChanged(CUndoTransaction* transaction) override;
  bool Delete(CUndoTransaction* transaction) override;

  virtual void SetInstrument(CMidiInstrument* instrument);
  virtual int32_t GetChannel() const;
  // Reads the data bytes after the status byte; false when they are not all there.
  virtual bool ReadData(CMidiByteStream& stream) { return true; }
  virtual void NotifyScoreChunk(CUndoTransaction* transaction, int32_t voice);
  virtual void ChangeChannel(CUndoTransaction* transaction, int32_t channel);
  virtual void ChangeInstrument(CUndoTransaction* transaction, CMidiInstrument* instrument);

  CMidiInstrument* GetInstrument() const { return m_instrument; }
  // The transpose of the instrument (0 without one).
  int32_t GetTranspose() const;
  void RelayoutScoreMeasure(CUndoTransaction* transaction);

 protected:
  // Counts of the instrument and the track for one holder more (+1) or less (-1).
  virtual void CountInstrument(CMidiInstrument* instrument, int32_t delta);
  void RevalidateChannels();
  // DropWithTrack for a final class of `size` bytes whose destructors do no more than
  // CMidiEvent's.
  std::size_t DropLeafWithTrack(CMidiMeasure* measure, std::size_t size);

  CMidiInstrument* m_instrument = nullptr;
};

class CMidiDurationEndEvent;

// An event that lasts; its end event stands in the measure where it ends.
class CMidiDurationEvent : public CMidiEvent {
 public:
  CMidiDurationEvent(int32_t id, int32_t status, int32_t closingStatus)
      : CMidiEvent(id, status), m_closingStatus(closingStatus) {}
  ~CMidiDurationEvent() override;

  bool HasDuration() const override { return true; }
  bool SetTime(int32_t ticks) override;
  bool SetPlayedTime(int32_t ticks) override;
  bool AttachToMeasure(CMidiMeasure* measure) override;
  bool DetachFromMeasure(CMidiMeasure* measure, bool destroy) override;
  bool DropFromMeasure(CMidiMeasure* measure) override;
  std::string FormatParam(int32_t column, int32_t mode) const override;

  virtual void UpdateEndEvent();
  virtual bool SetDuration(int32_t ticks);
  virtual bool SetPlayedDuration(int32_t ticks);
  // The closing message's bytes (note off).
  virtual bool WriteEndToStream(CMidiByteStream& stream, int32_t mode) const { return true; }

  int32_t GetClosingStatus() const { return m_closingStatus; }
  int32_t GetDuration() const { return m_duration; }
  int32_t GetPlayedDuration() const { return m_playedDuration; }
  int32_t GetDurationOfMode(int32_t mode) const { return mode == 1 ? m_playedDuration : m_duration; }
  CMidiDurationEndEvent* GetEndEvent() const { return m_endEvent; }
  void SetTimeAndDuration(int32_t time, int32_t duration);
  bool SetDurations(int32_t notated, int32_t played);
  void AttachEndEvent(CMidiDurationEndEvent* end);
  // A new end event for this event; while one is offered (OfferEndEvent), that one.
  CMidiDurationEndEvent* CreateEndEvent();
  void RemoveEndEvent();
  // For code that has taken an event's end event out of its measure and sets the event's
  // length: the next end event made on this thread is `end` (out of any measure) instead of
  // a new one. Null withdraws the offer; returns whether the previous offer was taken.
  static bool OfferEndEvent(CMidiDurationEndEvent* end);
  // SetDurations(length, length) for an event whose end event stands in its measure behind
  // it and whose length changes (neither length equal to `length` yet): the end event goes to
  // the new end and is repositioned behind the event, in one step.
  void SetLengthBehind(int32_t length);
  // Bars, beats and ticks of a tick count in the event's system ("%d:%d:%04d").
  std::string FormatTicks(int32_t ticks) const;

 protected:
  friend class CMidiDurationEndEvent;
  // Brings the end event's times to this event's end and re-sorts it after this event.
  void PlaceEndEvent(bool resort);

  int32_t m_closingStatus;
  CMidiDurationEndEvent* m_endEvent = nullptr;
  int32_t m_duration = 0;
  int32_t m_playedDuration = 0;
};

class CMidiDurationEndEvent final : public CMidiTrackEvent {
 public:
  CMidiDurationEndEvent(int32_t id, CMidiDurationEvent* owner)
      : CMidiTrackEvent(id, owner ? owner->GetClosingStatus() : kMidiNoteOff), m_owner(owner) {}
  ~CMidiDurationEndEvent() override;

  int32_t GetMessageCount() const override;
  uint32_t GetStatusWord(int32_t index) const override;
  uint32_t GetShortMessage(int32_t index) const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  bool CanEdit(bool editing) const override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::size_t DropWithTrack(CMidiMeasure* measure) override;

  CMidiDurationEvent* GetOwner() const { return m_owner; }
  void SetOwner(CMidiDurationEvent* owner) { m_owner = owner; }
  CMidiNote* GetMainNote() const { return m_mainNote; }
  void SetMainNote(CMidiNote* note) { m_mainNote = note; }

 private:
  friend class CMidiNote;
  CMidiDurationEvent* m_owner;
  CMidiNote* m_mainNote = nullptr;
};

// A tick value worked out in 64 bits, narrowed back to the model's 32-bit ticks with
// saturation, so that absurd values never wrap around into plausible ones.
inline int32_t NarrowTicks(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Sum of two tick values in 64 bits, saturated to the 32-bit range.
inline int32_t AddTicks(int64_t a, int64_t b) { return NarrowTicks(a + b); }
