/*
 * Both classes hold a kind number and a byte vector, and differ in how the two relate. A plain
 * system-exclusive event has a fixed kind and its data is the whole content. A system-common event
 * carries its kind as the first content byte, so GetData and SetData join and split the two, while
 * GetRawData gives the data without it. Code that handles either class should use the virtual
 * calls when it needs the complete content.
 */
#pragma once
// System-exclusive messages and the system-common and real-time messages a file carries
// inside an escape, kept as raw data bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/events/MidiTrackEvent.h"

class CMidiSysExEvent : public CMidiTrackEvent {
 public:
  explicit CMidiSysExEvent(int32_t id) : CMidiTrackEvent(id, kMidiSysEx), m_kind(kMidiSysEx) {}

  CMidiTrackEvent* Clone() const override;
  int32_t GetSubType() const override { return m_kind; }
  // No channel messages come from these events, which is why GetShortMessage gives 0; the content
  // travels through WriteToStream.
  int32_t GetMessageCount() const override { return 0; }
  uint32_t GetStatusWord(int32_t index) const override { return static_cast<uint32_t>(m_kind); }
  uint32_t GetShortMessage(int32_t index) const override { return 0; }
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  std::unique_ptr<CMidiParam> CreateParam(int32_t column) override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::string GetParamName(int32_t column) const override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  bool Delete(CUndoTransaction* transaction) override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;

  virtual bool ReadData(int32_t length, CMidiByteStream& stream);
  // Replaces whatever the vector held before.
  virtual void GetData(std::vector<uint8_t>& out) const { out = m_data; }
  virtual bool SetData(const std::vector<uint8_t>& bytes);

  int32_t GetKind() const { return m_kind; }
  // A reference into the event: it follows later edits and ends with the event.
  const std::vector<uint8_t>& GetRawData() const { return m_data; }
  void ChangeData(CUndoTransaction* transaction, const std::vector<uint8_t>& bytes);
  // "System Exclusive", "Song Position", ... ("Simple" for other kinds).
  static std::string GetKindName(int32_t kind);

 protected:
  // Lets a derived class give a status that differs from its kind; the public constructor uses one
  // value for both.
  CMidiSysExEvent(int32_t id, int32_t status, int32_t kind) : CMidiTrackEvent(id, status), m_kind(kind) {}

  // For a system-common event this byte is not repeated in m_data.
  int32_t m_kind;
  std::vector<uint8_t> m_data;
};

class CMidiSysCommon : public CMidiSysExEvent {
 public:
  CMidiSysCommon(int32_t id, int32_t kind) : CMidiSysExEvent(id, kMidiSysCommon, kind) {}

  CMidiTrackEvent* Clone() const override;
  // The status is the same for all kinds here; the kind itself is found through GetSubType.
  uint32_t GetStatusWord(int32_t index) const override { return kMidiSysCommon; }
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;
  bool ReadData(int32_t length, CMidiByteStream& stream) override;
  // The kind byte followed by the data.
  void GetData(std::vector<uint8_t>& out) const override;
  bool SetData(const std::vector<uint8_t>& bytes) override;
};

CMidiSysExEvent* InsertSysExEvent(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                  const std::vector<uint8_t>& bytes);
// Gives null for a measure with a sync partner, unlike InsertSysExEvent, which stores score data
// there.
CMidiSysCommon* InsertSysCommonEvent(CUndoTransaction* transaction, int32_t kind, CMidiMeasure* measure, int32_t time,
                                     const std::vector<uint8_t>& bytes);
