#pragma once
// The undo operations that change MIDI events. Each names its event by the id path of the
// MIDI model (part, system, track, measure, event) and finds it again on every execution,
// so a step still works after the event was deleted and re-created by undo and redo.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "undo/MidiAtomOperation.h"
#include "undo/UndoTransaction.h"

class CMidiTrackEvent;
class CMidiMeasure;
class CMidiInstrument;

// The values an operation sets or restores.
struct CMidiEventValues {
  std::array<int32_t, 5> ints{};
  std::vector<uint8_t> bytes;
  std::string text;
  bool operator==(const CMidiEventValues& o) const {
    return ints == o.ints && bytes == o.bytes && text == o.text;
  }
};

class CMidiEventOperation : public CMidiAtomOperation {
 public:
  // The path of the event's measure and the event's id; depth 4.
  explicit CMidiEventOperation(const CMidiTrackEvent* event);
  // The path of a measure (events to be made there); depth 3 with the event id kept aside.
  CMidiEventOperation(const CMidiMeasure* measure, uint32_t eventId);

  static void BuildPath(const CMidiMeasure* measure, PathIds& ids);
  void SetPath(const PathIds& ids) { GetPathIds() = ids; }
  // The document's MIDI form; without one (a document-less song) the song the operation
  // was built on.
  void SetContext(IUndoDocument* document) override;

 protected:
  // The event of the path, or null.
  CMidiTrackEvent* ResolveEvent();
  CMidiMeasure* ResolveMeasure();
  void SetOwnSong(IMidiPathResolver* song) { m_ownSong = song; }
  IMidiPathResolver* GetOwnSong() const { return m_ownSong; }
  // Copies path and song into another operation of the same event.
  void CopyTargetTo(CMidiEventOperation& other) const {
    other.SetPath(GetPathIds());
    other.SetDepth(GetDepth());
    other.m_ownSong = m_ownSong;
    other.SetMidi(GetMidi());
  }

 private:
  IMidiPathResolver* m_ownSong = nullptr;
};

// A change of one or more values of an event: executing stores the old values for the
// inverse and sets the new ones.
class CMidiEventValueOperation : public CMidiEventOperation {
 public:
  CMidiEventValueOperation(const CMidiTrackEvent* event, CMidiEventValues values)
      : CMidiEventOperation(event), m_new(std::move(values)) {}
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;
  const CMidiEventValues& GetNewValues() const { return m_new; }
  // Sets the new values on the event itself, without finding it and without a record
  // (a transaction that keeps no history).
  bool ApplyTo(CMidiTrackEvent& event) const { return Write(event, m_new); }

 protected:
  virtual bool Read(CMidiTrackEvent& event, CMidiEventValues& out) const = 0;
  virtual bool Write(CMidiTrackEvent& event, const CMidiEventValues& values) const = 0;
  virtual std::unique_ptr<CMidiEventValueOperation> MakeSame(CMidiEventValues values) const = 0;

  CMidiEventValues m_new;
  CMidiEventValues m_old;
  bool m_haveOld = false;
  PathIds m_after{};  // where the event is after the change
};

#define CANT_MIDI_VALUE_OP(Name)                                                                 \
  class Name : public CMidiEventValueOperation {                                                \
   public:                                                                                       \
    Name(const CMidiTrackEvent* event, CMidiEventValues values)                                  \
        : CMidiEventValueOperation(event, std::move(values)) {}                                  \
                                                                                                 \
   protected:                                                                                    \
    bool Read(CMidiTrackEvent& event, CMidiEventValues& out) const override;                     \
    bool Write(CMidiTrackEvent& event, const CMidiEventValues& values) const override;           \
    std::unique_ptr<CMidiEventValueOperation> MakeSame(CMidiEventValues values) const override { \
      auto op = std::make_unique<Name>(nullptr, std::move(values));                              \
      CopyTargetTo(*op);                                                                         \
      return op;                                                                                 \
    }                                                                                            \
  };

// ints: pressure
CANT_MIDI_VALUE_OP(COpMidiChannelPressureChg)
// ints: pressure, key
CANT_MIDI_VALUE_OP(COpMidiKeyPressureChg)
// ints: controller, value
CANT_MIDI_VALUE_OP(COpMidiControlChg)
// ints: value
CANT_MIDI_VALUE_OP(COpMidiPitchBendChg)
// ints: program, follows instrument
CANT_MIDI_VALUE_OP(COpMidiPChChg)
// bytes: data
CANT_MIDI_VALUE_OP(COpMidiMetaDataChg)
// ints: pitch, velocity, played velocity (on the whole tie chain)
CANT_MIDI_VALUE_OP(COpMidiNoteChg)
// ints: microseconds per quarter
CANT_MIDI_VALUE_OP(COpMidiTempoChg)
// ints: numerator, denominator, clocks, 32nds
CANT_MIDI_VALUE_OP(COpMidiTimeSignatureChg)
// ints: key, mode
CANT_MIDI_VALUE_OP(COpMidiKeySignatureChg)
// ints: value (as unsigned bits)
CANT_MIDI_VALUE_OP(COpMidiMetaNumberChg)
// ints: packed hours, minutes, seconds and frames; sub-frames
CANT_MIDI_VALUE_OP(COpMidiSMPTEChg)
// text
CANT_MIDI_VALUE_OP(COpMidiTextChg)
// ints: instrument id (-1 none)
CANT_MIDI_VALUE_OP(COpMidiTextInstrChg)
// bytes: data (system exclusive and system common)
CANT_MIDI_VALUE_OP(COpMidiSysExChg)
// ints: instrument id (-1 none)
CANT_MIDI_VALUE_OP(COpMidiEventInstrChg)
// ints: tied duration (notes: split at measure ends)
CANT_MIDI_VALUE_OP(COpMidiEventDurationChg)
// ints: absolute time, tied duration
CANT_MIDI_VALUE_OP(COpMidiEventTimeDurationChg)
#undef CANT_MIDI_VALUE_OP

// Gives the event the part's instrument for a channel, creating it when missing.
class COpMidiEventChanChg : public CMidiEventOperation {
 public:
  COpMidiEventChanChg(const CMidiTrackEvent* event, int32_t channel)
      : CMidiEventOperation(event), m_channel(channel) {}
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  int32_t m_channel;
  int32_t m_oldInstrumentId = -1;
};

// Moves an event to an absolute tick (to the measure of the system that holds it).
class COpMidiEventTimeChg : public CMidiEventOperation {
 public:
  COpMidiEventTimeChg(const CMidiTrackEvent* event, int32_t ticks, bool endOfTrack = false)
      : CMidiEventOperation(event), m_ticks(ticks), m_endOfTrack(endOfTrack) {}
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  int32_t m_ticks;
  bool m_endOfTrack;
  int32_t m_oldTicks = 0;
  PathIds m_after{};
};

// Makes an event of a kind with an id at a time of a measure (and with data bytes).
class COpMidiEventIns : public CMidiEventOperation {
 public:
  COpMidiEventIns(const CMidiMeasure* measure, uint32_t id, int32_t time, int32_t status, int32_t subtype);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

  void SetPlayedTime(int32_t played) { m_playedTime = played; }
  void SetData(std::vector<uint8_t> data) { m_data = std::move(data); m_hasData = true; }
  // The values of a channel event (as its value change keeps them) given back on insertion.
  void SetChannelValues(const CMidiEventValues& values) { m_values = values; m_hasValues = true; }

 private:
  uint32_t m_id;
  int32_t m_time;
  int32_t m_playedTime;
  int32_t m_status;
  int32_t m_subtype;
  std::vector<uint8_t> m_data;
  bool m_hasData = false;
  CMidiEventValues m_values;
  bool m_hasValues = false;
};

// Deletes an event; its inverse re-inserts one of the same kind, id, time and data.
class COpMidiEventDel : public CMidiEventOperation {
 public:
  explicit COpMidiEventDel(const CMidiTrackEvent* event);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  uint32_t m_id;
  int32_t m_time = 0;
  int32_t m_playedTime = 0;
  int32_t m_status = 0;
  int32_t m_subtype = 0;
  std::vector<uint8_t> m_data;
  bool m_hasData = false;
  CMidiEventValues m_values;
  bool m_hasValues = false;
};

// Reads the values of a channel event without duration (pressure, key pressure, control,
// pitch bend, program change); false for other kinds.
bool ReadChannelValues(const CMidiTrackEvent& event, CMidiEventValues& out);
bool WriteChannelValues(CMidiTrackEvent& event, const CMidiEventValues& values);

// Records a value change of an event as one operation of the open step, or, when the
// transaction keeps no history (or there is none), applies it at once.
template <class Op>
bool ApplyEventChange(CUndoTransaction* transaction, CMidiTrackEvent* event, CMidiEventValues values) {
  auto op = std::make_unique<Op>(event, std::move(values));
  if (!transaction || !transaction->GetHistory()) return op->ApplyTo(*event);
  return transaction->Add(std::move(op));
}

// Without an undo history: the event of that kind is made at once.
CMidiTrackEvent* DoInsertMidiEvent(CMidiMeasure* measure, uint32_t id, int32_t time, int32_t status,
                                   int32_t subtype);
// The instrument change without undo record.
void DoChangeEventInstrument(CMidiTrackEvent* event, CMidiInstrument* instrument);
