#pragma once
// Raw MIDI events held by a score measure as invisible chunks (pressure, controller, pitch
// bend, program change, meta and system-exclusive events), so that they are saved, copied
// and moved with their bars. Each is paired with the MIDI event that performs it.
#include <cstdint>
#include <vector>

#include "base/RuzStream.h"
#include "midi/events/EventSeams.h"
#include "score/model/ControlChange.h"
#include "score/model/MeasureChunk.h"

// The event record of a MIDI chunk.
struct MidiChunkRecord {
  uint32_t tag = 0;
  int32_t timeOffset = 0;  // duration units inside the bar
  int32_t voice = -1;      // 0..3, -1 none
  int32_t subtype = 0;     // meta type, system-exclusive kind (0xF0 / 0xF7), else 0
  int32_t first = 0;
  int32_t second = 0;
  std::vector<uint8_t> data;
  bool operator==(const MidiChunkRecord&) const = default;
};

class CMidiChunk : public CMeasureChunk, public IMidiEventOwner {
 public:
  CMidiChunk(uint32_t tag, uint32_t id, int32_t subtype = 0);
  ~CMidiChunk() override = default;

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void Draw(CScorePainter&, CHitRect*, int32_t, int32_t) override {}
  int32_t GetToolId() const override { return 0; }
  void AddHitRects(CHitPool&, int32_t, int32_t, std::vector<int32_t>&, int32_t) override {}

  int32_t GetSubtype() const { return m_record.subtype; }
  int32_t GetTimeOffsetUnits() const { return m_record.timeOffset; }
  int32_t GetVoice() const override { return m_record.voice; }
  const std::vector<uint8_t>& GetData() const { return m_record.data; }

  void GetEventData(MidiChunkRecord& out) const { out = m_record; }
  // Takes the record and has the MIDI partner rebuilt.
  virtual void SetEventData(const MidiChunkRecord& record);
  // Applies the record (the undo step that records it comes with the chunk operations).
  void ChangeUndoable(CUndoTransaction* transaction, const MidiChunkRecord& record);
  void ChangeVoice(CUndoTransaction* transaction, int32_t voice);
  void SetDataUndoable(CUndoTransaction* transaction, const std::vector<uint8_t>& bytes);

  // IMidiEventOwner: what the MIDI editor does to the chunk's event is done to the chunk.
  int32_t GetOwnerVoice() const override { return m_record.voice; }
  // Into another bar column: the measure of that column on the same staff (nothing when there
  // is none); then the time in the bar.
  void MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t offset) override;
  bool DeleteOwnerUndoable(CUndoTransaction* transaction) override { return DeleteUndoable(transaction, 0); }
  // The event's data bytes: meta and system-exclusive data; pressure; key and pressure; the
  // bend's low and high seven bits; program; controller and value.
  void ChangeOwnerData(CUndoTransaction* transaction, const std::vector<uint8_t>& bytes) override;
  void ChangeOwnerVoice(CUndoTransaction* transaction, int32_t voice) override { ChangeVoice(transaction, voice); }
  // Pastes a copy with the same voice, values and data at the position plus the shift; past
  // the bar end it moves on to the next bars of the staff, and past the last bar nothing is
  // made. A track-name meta chunk is not copied: every staff keeps its own.
  CMeasureChunk* CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap* pasteMap,
                        int32_t flags, int32_t positionShift) override;

 protected:
  // The class's own fields after the common body.
  virtual void ReadFields(RuzStreamReader& reader) {}
  virtual void WriteFields(RuzStreamWriter& writer) const {}
  void RefreshPartner();

  MidiChunkRecord m_record;
};

class CChanPressureChunk : public CMidiChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("chpr");
  explicit CChanPressureChunk(uint32_t id, uint32_t tag = kTag) : CMidiChunk(tag, id) {}
  int32_t GetPressure() const { return m_record.second; }
  void SetPressureUndoable(CUndoTransaction* transaction, int32_t value);

 protected:
  void ReadFields(RuzStreamReader& reader) override { m_record.second = reader.ReadI32(); }
  void WriteFields(RuzStreamWriter& writer) const override { writer.WriteI32(m_record.second); }
};

class CKeyPressureChunk : public CChanPressureChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("kepr");
  explicit CKeyPressureChunk(uint32_t id) : CChanPressureChunk(id, kTag) {}
  int32_t GetKey() const { return m_record.first; }
  void SetKeyUndoable(CUndoTransaction* transaction, int32_t key);

 protected:
  void ReadFields(RuzStreamReader& reader) override {
    m_record.second = reader.ReadI32();
    m_record.first = reader.ReadI32();
  }
  void WriteFields(RuzStreamWriter& writer) const override {
    writer.WriteI32(m_record.second);
    writer.WriteI32(m_record.first);
  }
};

class CControlEvChunk : public CMidiChunk, public IControlChange {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("ctrl");
  explicit CControlEvChunk(uint32_t id) : CMidiChunk(kTag, id) {}
  int32_t GetControlCount() const override { return 1; }
  int32_t GetControlVoice(int32_t) const override { return m_record.voice; }
  int32_t GetController(int32_t) const override { return m_record.first; }
  int32_t GetControlValue(int32_t) const override { return m_record.second; }
  void SetControlValueUndoable(CUndoTransaction* transaction, int32_t index, int32_t value) override;
  int32_t GetControlTime(int32_t) const override { return m_record.timeOffset; }
  void MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t index,
                          int32_t timeOffset) override;
  using CMidiChunk::MoveToMidiPosition;
  IControlEventLink* GetFirstControlEvent() const {
    return GetControlEvents().empty() ? nullptr : GetControlEvents().front();
  }

 protected:
  void ReadFields(RuzStreamReader& reader) override {
    m_record.first = reader.ReadI32();
    m_record.second = reader.ReadI32();
  }
  void WriteFields(RuzStreamWriter& writer) const override {
    writer.WriteI32(m_record.first);
    writer.WriteI32(m_record.second);
  }
};

class CPitchBendChunk : public CMidiChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("bend");
  explicit CPitchBendChunk(uint32_t id) : CMidiChunk(kTag, id) {}
  int32_t GetBend() const { return m_record.first; }

 protected:
  void ReadFields(RuzStreamReader& reader) override { m_record.first = reader.ReadI32(); }
  void WriteFields(RuzStreamWriter& writer) const override { writer.WriteI32(m_record.first); }
};

class CProgramChangeChunk : public CMidiChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("pchg");
  explicit CProgramChangeChunk(uint32_t id) : CMidiChunk(kTag, id) {}
  int32_t GetProgram() const { return m_record.first; }
  void SetProgramUndoable(CUndoTransaction* transaction, int32_t program);

 protected:
  void ReadFields(RuzStreamReader& reader) override { m_record.first = reader.ReadU8(); }
  void WriteFields(RuzStreamWriter& writer) const override { writer.WriteU8(static_cast<uint8_t>(m_record.first)); }
};

// Data block fields of meta and system-exclusive chunks.
class CMidiDataChunk : public CMidiChunk {
 public:
  using CMidiChunk::CMidiChunk;

 protected:
  void ReadFields(RuzStreamReader& reader) override;
  // More than 65535 bytes fail the save (nothing is truncated).
  void WriteFields(RuzStreamWriter& writer) const override { writer.WriteByteBlock(m_record.data.data(), m_record.data.size()); }
};

class CMetaEvChunk : public CMidiDataChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("meta");
  CMetaEvChunk(uint32_t id, int32_t type) : CMidiDataChunk(kTag, id, type) {}
};

class CSysExEvChunk : public CMidiDataChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("sysx");
  CSysExEvChunk(uint32_t id, int32_t kind) : CMidiDataChunk(kTag, id, kind) {}
};

// Where a chunk of the measure goes when the MIDI editor moves its event into a MIDI system:
// true with the measure of that system's bar column on the same staff (the measure itself
// when the system is its own); false when there is none. Filled by the score-to-MIDI bridge
// (FindMeasureOfMidiSystem); until then chunks stay in their bar.
using MidiSystemMeasureFinder = bool (*)(IChunkMeasure& from, CMidiSystem* system, IChunkMeasure** target);
void SetMidiSystemMeasureFinder(MidiSystemMeasureFinder finder);

// Inserts an empty chunk of the record's tag (and subtype) with the id into the measure at
// the position of the record's time offset, recorded when the transaction has an open step
// and directly otherwise, then gives it the record through ChangeUndoable. The new chunk, or
// null when the measure does not hold it afterwards.
CMidiChunk* CreateMidiChunkUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, uint32_t id,
                                    const MidiChunkRecord& record);

// Makes the seven classes known to the score-file object table and to the operations that
// create chunks by tag. Idempotent.
void RegisterMidiEventChunkClasses();
