/*
 * Stores the values of five kinds of channel message and presents them as short messages, stream
 * bytes and editable parameter columns through overrides of CMidiEvent. The plain setters write a
 * field at once, while the Change functions take a transaction for edits that belong to an undo
 * step. The undo operations use the same getters and setters, so a new field also has to pass
 * through ReadChannelValues and WriteChannelValues, or a deleted event comes back without it. Two
 * classes look beyond their own fields: a control event can be linked to an IControlChange, and a
 * program change can take its number from its instrument.
 */
#pragma once
// The channel messages without duration: channel pressure, polyphonic key pressure,
// control change, pitch bend and program change, and their insert functions.
#include <cstdint>
#include <memory>
#include <string>

#include "midi/events/MidiTrackEvent.h"
#include "score/model/ControlChange.h"

// Also the base of CMidiKeyPressure, so a dynamic_cast to this class succeeds for both kinds. Code
// that has to tell them apart must test for the key pressure first.
class CMidiChannelPressure : public CMidiEvent {
 public:
  explicit CMidiChannelPressure(int32_t id) : CMidiEvent(id, kMidiChannelPressure) {}

  CMidiTrackEvent* Clone() const override;
  uint32_t GetShortMessage(int32_t index) const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  bool ReadData(CMidiByteStream& stream) override;
  std::unique_ptr<CMidiParam> CreateParam(int32_t column) override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::string GetParamName(int32_t column) const override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  bool Delete(CUndoTransaction* transaction) override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;

  int32_t GetPressure() const { return m_pressure; }
  // Stores the number as given and leaves no undo record; ChangeValue is the variant that takes a
  // transaction.
  void SetPressure(int32_t pressure) { m_pressure = pressure; }
  // Virtual so that a call through a CMidiChannelPressure pointer reaches the override of a key
  // pressure, whose value operation sets pressure and key together.
  virtual void ChangeValue(CUndoTransaction* transaction, int32_t pressure);

 protected:
  // For subclasses with a status word of their own; the public constructor fixes
  // kMidiChannelPressure.
  CMidiChannelPressure(int32_t id, int32_t status) : CMidiEvent(id, status) {}
  int32_t m_pressure = 0;
};

// Adds a key to the inherited pressure. Clone, CopyTo and the stream functions are overridden
// again because the inherited ones belong to a class that has no key to carry.
class CMidiKeyPressure : public CMidiChannelPressure {
 public:
  explicit CMidiKeyPressure(int32_t id) : CMidiChannelPressure(id, kMidiKeyPressure) {}

  CMidiTrackEvent* Clone() const override;
  uint32_t GetShortMessage(int32_t index) const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  bool ReadData(CMidiByteStream& stream) override;
  std::unique_ptr<CMidiParam> CreateParam(int32_t column) override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::string GetParamName(int32_t column) const override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;
  void ChangeValue(CUndoTransaction* transaction, int32_t pressure) override;

  int32_t GetKey() const { return m_key; }
  // Kept in 0..127.
  void SetKey(int32_t key);
  void ChangeKey(CUndoTransaction* transaction, int32_t key);

 private:
  int32_t m_key = 0;
};

class CMidiControlEvent final : public CMidiEvent, public IControlEventLink {
 public:
  explicit CMidiControlEvent(int32_t id) : CMidiEvent(id, kMidiControlChange) {}
  ~CMidiControlEvent() override;
  // (An event some control change keeps goes with its destructor.)
  std::size_t DropWithTrack(CMidiMeasure* measure) override {
    // sizeof *this is the size of the static type, which equals the whole object only because the
    // class is final.
    return m_source ? CMidiEvent::DropWithTrack(measure) : DropLeafWithTrack(measure, sizeof *this);
  }

  CMidiTrackEvent* Clone() const override;
  // COpMidiEventDel saves this number and its inverse hands it to CreateMidiEvent, which takes the
  // controller as the subtype.
  int32_t GetSubType() const override { return m_controller; }
  // One message even when the value has 14 bits, since GetMessageValue then supplies the high part
  // alone.
  int32_t GetMessageCount() const override { return 1; }
  uint32_t GetShortMessage(int32_t index) const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  bool ReadData(CMidiByteStream& stream) override;
  // Changing the controller from 7 to 64 takes the count from 7 to 6, so ask again after such a
  // change instead of keeping the number.
  int32_t GetParamCount() const override { return IsHighPart() ? 7 : 6; }
  std::unique_ptr<CMidiParam> CreateParam(int32_t column) override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::string GetParamName(int32_t column) const override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  int32_t GetChannel() const override;
  void NotifyScoreChunk(CUndoTransaction* transaction, int32_t voice) override;
  bool ChangeTime(CUndoTransaction* transaction, int32_t ticks) override;
  bool Delete(CUndoTransaction* transaction) override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;

  int32_t GetController() const { return m_controller; }
  int32_t GetValue() const { return m_value; }
  // Leaves m_value as it is, though the range of a value depends on the controller. Set the
  // controller first and then the value, as COpMidiControlChg and WriteChannelValues do.
  void SetController(int32_t controller) { m_controller = controller; }
  // 14 bits for controllers 0..31, else 7.
  void SetValue(int32_t value);
  void SetHighPart(int32_t value);
  void SetLowPart(int32_t value);
  // For controllers 0..31 these are the lower 7 of 14 bits: 8197 is 64 * 128 + 5, so this gives 5.
  // For the others, whose values have 7 bits, it is the whole value.
  int32_t GetLowPart() const { return m_value & 0x7F; }
  // The value a message carries: the high part for controllers 0..31.
  int32_t GetMessageValue() const;
  bool IsHighPart() const { return m_controller >= 0 && m_controller <= 31; }
  // Exact opposite of IsHighPart. The cast turns the unset controller -1 into 4294967295, which
  // counts as above 31.
  bool IsAbove31() const { return static_cast<uint32_t>(m_controller) > 31; }
  void ChangeValue(CUndoTransaction* transaction, int32_t controller, int32_t value);

  IControlChange* GetControlSource() const { return m_source; }
  int32_t GetControlIndex() const { return m_sourceIndex; }
  // Leaves the old source and registers with the new one (which calls back here).
  void SetControlSource(IControlChange* source, int32_t index) { SetControlOwner(source, index); }
  void SetControlOwner(IControlChange* owner, int32_t index) override;

  // "@ Bank" ... "~ Poly Mode On" (strings 20580 + n, n clamped to 0..127).
  static std::string GetControllerName(int32_t controller);

 private:
  int32_t m_controller = -1;
  int32_t m_value = 0;
  // Null, with index -1, while the event stands alone. Change it through SetControlOwner, so that
  // the registration with the source stays in step.
  IControlChange* m_source = nullptr;
  int32_t m_sourceIndex = -1;
};

class CMidiPitchBend final : public CMidiEvent {
 public:
  explicit CMidiPitchBend(int32_t id) : CMidiEvent(id, kMidiPitchBend) {}
  // Relies on the class being final, as in CMidiControlEvent. CMidiChannelPressure has a subclass
  // and no such override.
  std::size_t DropWithTrack(CMidiMeasure* measure) override { return DropLeafWithTrack(measure, sizeof *this); }

  CMidiTrackEvent* Clone() const override;
  uint32_t GetShortMessage(int32_t index) const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  bool ReadData(CMidiByteStream& stream) override;
  std::unique_ptr<CMidiParam> CreateParam(int32_t column) override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::string GetParamName(int32_t column) const override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  bool Delete(CUndoTransaction* transaction) override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;

  // -8192..8191, 0 = centre.
  int32_t GetValue() const { return m_value; }
  // A MIDI message carries the bend as 0..16383; the signed form is that number minus 8192, so
  // -8192 stands for 0 and 8191 for 16383.
  void SetValue(int32_t value);
  void ChangeValue(CUndoTransaction* transaction, int32_t value);

 private:
  int32_t m_value = 0;
};

class CMidiProgramChange final : public CMidiEvent {
 public:
  explicit CMidiProgramChange(int32_t id) : CMidiEvent(id, kMidiProgramChange) {}
  std::size_t DropWithTrack(CMidiMeasure* measure) override { return DropLeafWithTrack(measure, sizeof *this); }

  CMidiTrackEvent* Clone() const override;
  uint32_t GetShortMessage(int32_t index) const override;
  std::string GetValueName() const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  bool ReadData(CMidiByteStream& stream) override;
  std::unique_ptr<CMidiParam> CreateParam(int32_t column) override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::string GetParamName(int32_t column) const override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  int32_t GetChannel() const override;
  void OnInstrumentChanged(CUndoTransaction* transaction) override;
  bool Delete(CUndoTransaction* transaction) override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;

  // The instrument's program when following it (0 without instrument), else its own.
  int32_t GetProgram() const;
  void SetProgram(int32_t program);
  bool FollowsInstrument() const { return m_follows; }
  // Flips the flag only. The event's own program stays in m_program and counts again once
  // following is turned off.
  void SetFollowsInstrument(bool follows) { m_follows = follows; }
  void ChangeProgram(CUndoTransaction* transaction, int32_t program);

 private:
  uint8_t m_program = 0;
  bool m_follows = false;
};

// The free insert functions, each in an undo step "Insert midi event".
// InsertEventOfKind makes an event of a status (and subtype) with a new id at a time of the
// measure and returns it when it is of the kind asked for.
CMidiTrackEvent* InsertEventOfKind(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                   int32_t status, int32_t subtype);
CMidiChannelPressure* InsertChannelPressureEvent(CUndoTransaction* transaction, CMidiMeasure* measure,
                                                 CMidiInstrument* instrument, int32_t time, int32_t pressure);
CMidiKeyPressure* InsertKeyPressureEvent(CUndoTransaction* transaction, CMidiMeasure* measure,
                                         CMidiInstrument* instrument, int32_t time, int32_t pressure, int32_t key);
CMidiControlEvent* InsertControlEvent(CUndoTransaction* transaction, CMidiMeasure* measure,
                                      CMidiInstrument* instrument, int32_t time, int32_t controller, int32_t value);
CMidiPitchBend* InsertPitchBendEvent(CUndoTransaction* transaction, CMidiMeasure* measure,
                                     CMidiInstrument* instrument, int32_t time, int32_t value);
CMidiProgramChange* InsertProgramChangeEvent(CUndoTransaction* transaction, CMidiMeasure* measure,
                                             CMidiInstrument* instrument, int32_t time, bool followsInstrument,
                                             int32_t program);

// A new detached event of a status word and subtype (meta type, system-common kind,
// controller), with the id; null for a status no event kind has.
CMidiTrackEvent* CreateMidiEvent(int32_t id, int32_t status, int32_t subtype);
