#pragma once
// Meta events: the non-sounding events of a track (status 0xFF and a meta type). Tempo and
// time signature also feed the player. In a measure linked to the score they are owned by
// score objects, and their changes go to the owner.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/events/MidiTrackEvent.h"

enum : int32_t {
  kMetaSequenceNumber = 0x00,
  kMetaText = 0x01,
  kMetaCopyright = 0x02,
  kMetaTrackName = 0x03,
  kMetaInstrumentName = 0x04,
  kMetaLyric = 0x05,
  kMetaMarker = 0x06,
  kMetaCuePoint = 0x07,
  kMetaProgramName = 0x08,
  kMetaDeviceName = 0x09,
  kMetaChannelPrefix = 0x20,
  kMetaPortPrefix = 0x21,
  kMetaEndOfTrack = 0x2F,
  kMetaTempo = 0x51,
  kMetaSmpte = 0x54,
  kMetaTimeSignature = 0x58,
  kMetaKeySignature = 0x59,
  kMetaSequencerSpecific = 0x7F,
};

class CMidiMetaEvent : public CMidiTrackEvent {
 public:
  CMidiMetaEvent(int32_t id, int32_t type) : CMidiTrackEvent(id, kMidiMeta), m_type(type) {}

  int32_t GetSubType() const override { return m_type; }
  int32_t GetMessageCount() const override { return 0; }
  uint32_t GetShortMessage(int32_t index) const override { return 0; }
  std::string GetParamName(int32_t column) const override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  bool Delete(CUndoTransaction* transaction) override;

  // Reads the event's data of the given length from a stream positioned on it; false
  // (event unchanged) when the data is too short.
  virtual bool ReadData(int32_t length, CMidiByteStream& stream) = 0;
  // The data bytes of the event's encoding (after type and length).
  virtual void GetData(std::vector<uint8_t>& out) const;
  virtual bool SetData(const std::vector<uint8_t>& bytes);

  int32_t GetMetaType() const { return m_type; }
  static std::string GetMetaTypeName(int32_t type);
  // The measure is linked to a score measure whose system is linked too.
  bool IsScoreLinkedMeasure() const;
  // Hands a meta-chunk owner the event's data bytes.
  void UpdateScoreChunk(CUndoTransaction* transaction);

 protected:
  // The change that restores the current values when a deletion is undone.
  virtual void RecordCurrentValues(CUndoTransaction* transaction) {}
  // Writes 0xFF, the type, the length and the data.
  bool WriteMeta(CMidiByteStream& stream, const std::vector<uint8_t>& data) const;

  int32_t m_type;
};

// A meta event of a type without a class of its own, kept as raw bytes.
class CMidiMetaData : public CMidiMetaEvent {
 public:
  CMidiMetaData(int32_t id, int32_t type) : CMidiMetaEvent(id, type) {}

  CMidiTrackEvent* Clone() const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  std::unique_ptr<CMidiParam> CreateParam(int32_t column) override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  bool Delete(CUndoTransaction* transaction) override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;
  bool ReadData(int32_t length, CMidiByteStream& stream) override;
  void GetData(std::vector<uint8_t>& out) const override { out = m_data; }
  bool SetData(const std::vector<uint8_t>& bytes) override;

  void ChangeData(CUndoTransaction* transaction, const std::vector<uint8_t>& bytes);

 private:
  std::vector<uint8_t> m_data;
};

class CMidiMetaEOT : public CMidiMetaEvent {
 public:
  explicit CMidiMetaEOT(int32_t id) : CMidiMetaEvent(id, kMetaEndOfTrack) {}
  CMidiTrackEvent* Clone() const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  bool ReadData(int32_t length, CMidiByteStream& stream) override { return true; }
  bool DetachFromMeasure(CMidiMeasure* measure, bool destroy) override;
  bool DropFromMeasure(CMidiMeasure*) override { return false; }
  bool ChangeTime(CUndoTransaction* transaction, int32_t ticks) override;
  bool Delete(CUndoTransaction* transaction) override;
};

class CMidiMetaKeySignature : public CMidiMetaEvent {
 public:
  explicit CMidiMetaKeySignature(int32_t id) : CMidiMetaEvent(id, kMetaKeySignature) {}
  CMidiTrackEvent* Clone() const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  bool ReadData(int32_t length, CMidiByteStream& stream) override;
  int32_t GetParamCount() const override { return 7; }
  std::unique_ptr<CMidiParam> CreateParam(int32_t column) override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::string GetParamName(int32_t column) const override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;

  int32_t GetKey() const { return m_key; }
  int32_t GetMode() const { return m_mode; }
  // Clamped to -7..7 (flats negative).
  void SetKey(int32_t key);
  // 0 major, 1 minor; any other value becomes 0.
  void SetMode(int32_t mode);
  void ChangeKey(CUndoTransaction* transaction, int32_t key);
  void ChangeMode(CUndoTransaction* transaction, int32_t mode);
  void ChangeKeyAndMode(CUndoTransaction* transaction, int32_t key, int32_t mode);

 protected:
  void RecordCurrentValues(CUndoTransaction* transaction) override;

 private:
  int32_t m_key = 0;
  int32_t m_mode = 0;
};

class CMidiMetaNumber : public CMidiMetaEvent {
 public:
  // byteCount <= 0: 2 for type 0, 1 for the channel and port prefixes, else 4.
  CMidiMetaNumber(int32_t id, int32_t type, int32_t byteCount = 0);
  CMidiTrackEvent* Clone() const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  bool ReadData(int32_t length, CMidiByteStream& stream) override;
  std::unique_ptr<CMidiParam> CreateParam(int32_t column) override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;

  int32_t GetByteCount() const { return m_byteCount; }
  uint32_t GetValue() const { return m_value; }
  void SetValue(uint32_t value) { m_value = value; }
  void ChangeValue(CUndoTransaction* transaction, uint32_t value);

 protected:
  void RecordCurrentValues(CUndoTransaction* transaction) override;

 private:
  int32_t m_byteCount;
  uint32_t m_value = 0;
};

class CMidiMetaSMPTE : public CMidiMetaEvent {
 public:
  explicit CMidiMetaSMPTE(int32_t id) : CMidiMetaEvent(id, kMetaSmpte) {}
  CMidiTrackEvent* Clone() const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  bool ReadData(int32_t length, CMidiByteStream& stream) override;
  int32_t GetParamCount() const override { return 10; }
  std::unique_ptr<CMidiParam> CreateParam(int32_t column) override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::string GetParamName(int32_t column) const override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;

  // Hours in bits 0-7, minutes 8-15, seconds 16-23, frames 24-31.
  uint32_t GetPacked() const;
  uint8_t GetSubFrames() const { return m_subFrames; }
  void SetOffset(uint32_t packed, uint8_t subFrames);
  void ChangeOffset(CUndoTransaction* transaction, uint32_t packed, int32_t subFrames);

 protected:
  void RecordCurrentValues(CUndoTransaction* transaction) override;

 private:
  uint8_t m_hours = 0;
  uint8_t m_minutes = 0;
  uint8_t m_seconds = 0;
  uint8_t m_frames = 0;
  uint8_t m_subFrames = 0;
};

class CMidiMetaText : public CMidiMetaEvent {
 public:
  CMidiMetaText(int32_t id, int32_t type) : CMidiMetaEvent(id, type) {}
  CMidiTrackEvent* Clone() const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  bool ReadData(int32_t length, CMidiByteStream& stream) override;
  std::unique_ptr<CMidiParam> CreateParam(int32_t column) override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;

  virtual void GetText(std::string& out) const { out = m_text; }
  virtual void SetText(const std::string& text) { m_text = text; }
  virtual void ChangeText(CUndoTransaction* transaction, const std::string& text);
  std::string GetText() const {
    std::string text;
    GetText(text);
    return text;
  }
  const std::string& GetOwnText() const { return m_text; }

 protected:
  void RecordCurrentValues(CUndoTransaction* transaction) override;
  void CopyTextTo(CMidiMetaText& other) const { other.m_text = m_text; }

  std::string m_text;
};

class CMidiCopyrightText : public CMidiMetaText {
 public:
  explicit CMidiCopyrightText(int32_t id) : CMidiMetaText(id, kMetaCopyright) {}
  CMidiTrackEvent* Clone() const override;
};

class CMidiTrackNameText : public CMidiMetaText {
 public:
  explicit CMidiTrackNameText(int32_t id) : CMidiMetaText(id, kMetaTrackName) {}
  CMidiTrackEvent* Clone() const override;
  bool AttachToMeasure(CMidiMeasure* measure) override;
  bool DetachFromMeasure(CMidiMeasure* measure, bool destroy) override;
  bool DropFromMeasure(CMidiMeasure*) override { return false; }
  using CMidiMetaText::GetText;
  void GetText(std::string& out) const override;
  void SetText(const std::string& text) override;
};

class CMidiInstrumentNameText : public CMidiMetaText {
 public:
  explicit CMidiInstrumentNameText(int32_t id) : CMidiMetaText(id, kMetaInstrumentName) {}
  ~CMidiInstrumentNameText() override;
  CMidiTrackEvent* Clone() const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  bool Delete(CUndoTransaction* transaction) override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;
  using CMidiMetaText::GetText;
  void GetText(std::string& out) const override;
  void SetText(const std::string& text) override;
  // The text bytes (the channel prefix written before a linked name is not data).
  void GetData(std::vector<uint8_t>& out) const override;

  CMidiInstrument* GetInstrument() const { return m_instrument; }
  void SetInstrumentLink(CMidiInstrument* instrument) { m_instrument = instrument; }
  void ChangeInstrumentLink(CUndoTransaction* transaction, CMidiInstrument* instrument);

 private:
  CMidiInstrument* m_instrument = nullptr;
};

// The record of a lyric syllable: its text and the separator that follows it (' ' ends a
// word, '-' continues it).
struct CMidiLyricRecord {
  std::string text;
  char separator = ' ';
  int32_t flag = 0;
};

class CMidiLyricText : public CMidiMetaText {
 public:
  explicit CMidiLyricText(int32_t id) : CMidiMetaText(id, kMetaLyric) {}
  CMidiTrackEvent* Clone() const override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;

  // The syllable without its separator ("_" for an empty one) and the separator.
  CMidiLyricRecord ToLyricRecord() const;
};

class CMidiTempo : public CMidiMetaEvent {
 public:
  explicit CMidiTempo(int32_t id) : CMidiMetaEvent(id, kMetaTempo) {}
  ~CMidiTempo() override;
  CMidiTrackEvent* Clone() const override;
  int32_t GetMessageCount() const override { return 1; }
  uint32_t GetShortMessage(int32_t index) const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  bool ReadData(int32_t length, CMidiByteStream& stream) override;
  bool AttachToMeasure(CMidiMeasure* measure) override;
  bool DetachFromMeasure(CMidiMeasure* measure, bool destroy) override;
  bool DropFromMeasure(CMidiMeasure*) override { return false; }
  std::unique_ptr<CMidiParam> CreateParam(int32_t column) override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::string GetParamName(int32_t column) const override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  bool ChangeTime(CUndoTransaction* transaction, int32_t ticks) override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;

  int32_t GetMicroseconds() const { return m_microseconds; }
  // Kept in 0..0xFFFFFF: the file form has three bytes.
  void SetMicroseconds(int32_t microseconds);
  int32_t GetBpm() const;
  void SetBpm(int32_t bpm);
  void ChangeTempo(CUndoTransaction* transaction, int32_t microseconds);

 protected:
  void RecordCurrentValues(CUndoTransaction* transaction) override;

 private:
  int32_t m_microseconds = 500000;
};

class CMidiTimeSignature : public CMidiMetaEvent {
 public:
  explicit CMidiTimeSignature(int32_t id) : CMidiMetaEvent(id, kMetaTimeSignature) {}
  CMidiTrackEvent* Clone() const override;
  int32_t GetMessageCount() const override { return 1; }
  uint32_t GetShortMessage(int32_t index) const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  bool ReadData(int32_t length, CMidiByteStream& stream) override;
  bool SetTime(int32_t ticks) override;
  bool SetPlayedTime(int32_t ticks) override;
  bool AttachToMeasure(CMidiMeasure* measure) override;
  bool DetachFromMeasure(CMidiMeasure* measure, bool destroy) override;
  bool DropFromMeasure(CMidiMeasure*) override { return false; }
  int32_t GetParamCount() const override { return 9; }
  std::unique_ptr<CMidiParam> CreateParam(int32_t column) override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::string GetParamName(int32_t column) const override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;

  // The system's values (4, 4, 120, 8 without a system).
  int32_t GetNumerator() const;
  int32_t GetDenominator() const;
  int32_t GetClocks() const;
  int32_t GetThirtySeconds() const;
  // Number of halvings of the denominator while above 1.
  int32_t GetPower() const;
  void ChangeTimeSignature(CUndoTransaction* transaction, int32_t numerator, int32_t denominator, int32_t clocks,
                           int32_t thirtySeconds);

 protected:
  void RecordCurrentValues(CUndoTransaction* transaction) override;
};

// Beats per minute <-> microseconds per quarter: 60000000 / x, 0 for x <= 0.
int32_t BpmToMicroseconds(int32_t x);

// A meta (status 0xFF with its type) or system-exclusive (status 0xF0) event inserted into a
// measure linked to the score becomes a chunk of the score measure; the inserter answers the
// chunk's MIDI partner. Filled by the score-to-MIDI bridge (InsertScoreMidiDataEvent); until
// it is installed nothing is inserted there. A tempo (type 0x51) becomes a tempo mark of the
// score, whose tempo event is answered.
using ScoreDataEventInserter = CMidiTrackEvent* (*)(CUndoTransaction* transaction, int32_t status, int32_t type,
                                                    CMidiMeasure* measure, int32_t time,
                                                    const std::vector<uint8_t>& bytes);
void SetScoreDataEventInserter(ScoreDataEventInserter inserter);
CMidiTrackEvent* InsertScoreDataEvent(CUndoTransaction* transaction, int32_t status, int32_t type,
                                      CMidiMeasure* measure, int32_t time, const std::vector<uint8_t>& bytes);
CMidiTrackEvent* InsertScoreMetaEvent(CUndoTransaction* transaction, int32_t type, CMidiMeasure* measure,
                                      int32_t time, const std::vector<uint8_t>& bytes);
CMidiMetaEOT* InsertEndOfTrackEvent(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time);
CMidiMetaKeySignature* InsertKeySignatureEvent(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                               int32_t key, int32_t mode);
CMidiTrackEvent* InsertNumberEvent(CUndoTransaction* transaction, int32_t type, CMidiMeasure* measure, int32_t time,
                                   uint32_t value);
CMidiTrackEvent* InsertSmpteEvent(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                  uint32_t packed, int32_t subFrames);
CMidiTrackEvent* InsertTextEvent(CUndoTransaction* transaction, int32_t type, CMidiMeasure* measure, int32_t time,
                                 const std::string& text);
CMidiTempo* InsertTempoEvent(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time,
                             int32_t microseconds);
CMidiInstrumentNameText* InsertInstrumentNameEvent(CUndoTransaction* transaction, CMidiMeasure* measure,
                                                   int32_t time, CMidiInstrument* instrument);
CMidiLyricText* InsertLyricEvent(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                 const std::string& text);
CMidiTimeSignature* InsertTimeSignatureEvent(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                             int32_t numerator, int32_t denominator, int32_t clocks,
                                             int32_t thirtySeconds);
CMidiMetaData* InsertMetaDataEvent(CUndoTransaction* transaction, int32_t type, CMidiMeasure* measure, int32_t time,
                                   const std::vector<uint8_t>& bytes);

// A new detached meta event of a type: the class of the type, else CMidiMetaData.
CMidiMetaEvent* CreateMetaEvent(int32_t id, int32_t type);
