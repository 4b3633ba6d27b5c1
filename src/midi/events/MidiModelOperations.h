#pragma once
// The undo operations that change the structure of a song's MIDI form: its division, its
// instruments, the tracks, systems and measures of a part, and a system's time signature.
// Like the event operations they name their targets by ids (MIDI part, system, track,
// measure; an instrument's id at level 0) and find them again on every execution.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "undo/MidiAtomOperation.h"

class CMidi;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class CMidiMeasure;
class CMidiInstrument;
class CMidiInstrumentList;
class CUndoTransaction;

// The common part: the song the operation was built on serves when the document has no
// MIDI form of its own (a song without document).
class CMidiModelOperation : public CMidiAtomOperation {
 public:
  using CMidiAtomOperation::CMidiAtomOperation;
  void SetContext(IUndoDocument* document) override;
  CMidi* GetSong() const;

 protected:
  void SetOwnSong(CMidi* song);
  CMidi* GetOwnSong() const { return m_ownSong; }
  // Copies song and path into another operation (inverses).
  void CopyTargetTo(CMidiModelOperation& other) const;

 private:
  CMidi* m_ownSong = nullptr;
};

// Ticks per quarter of the whole song; every part's times are rescaled.
class COpMidiDivisionChg : public CMidiModelOperation {
 public:
  COpMidiDivisionChg(CMidi* song, int32_t division);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  int32_t m_old = 0;
  int32_t m_new = 0;
  // The ids of the events the first execution made (notes split at bar ends).
  std::vector<int32_t> m_madeIds;
  bool m_madeRecorded = false;
};

// Instrument operations: level 0 holds the instrument's id (0 = none).
class COpMidiInstrumentBase : public CMidiModelOperation {
 public:
  using CMidiModelOperation::CMidiModelOperation;
  // False without a song or list, or when an id is given and not found; id 0 gives true
  // with no instrument.
  bool ResolveInstrument(CMidiInstrument*& instrument) const;
  CMidiInstrumentList* GetInstrumentList() const;
};

class COpMidiInstrumentChg : public COpMidiInstrumentBase {
 public:
  // 255: the instrument follows its staff's program.
  COpMidiInstrumentChg(CMidiInstrument* instrument, int32_t program);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  COpMidiInstrumentChg() = default;
  uint8_t m_old = 0;
  uint8_t m_new = 0;
};

// What re-creates an instrument.
struct MidiInstrumentValues {
  uint8_t program = 0;
  int32_t port = 0;
  uint8_t channel = 0;
  uint8_t locked = 0;
  uint8_t percussion = 0;
};

// Refused (false) while events still use the instrument.
class COpMidiInstrumentDel : public COpMidiInstrumentBase {
 public:
  explicit COpMidiInstrumentDel(CMidiInstrument* instrument);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpMidiInstrumentIns;
  COpMidiInstrumentDel() = default;
  MidiInstrumentValues m_values;
};

class COpMidiInstrumentIns : public COpMidiInstrumentBase {
 public:
  COpMidiInstrumentIns(CMidi* song, uint32_t id, const MidiInstrumentValues& values);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpMidiInstrumentDel;
  COpMidiInstrumentIns() = default;
  MidiInstrumentValues m_values;
};

// Tracks: part and track (level 2).
class COpMidiTrackDel : public CMidiModelOperation {
 public:
  explicit COpMidiTrackDel(CMidiTrack* track);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpMidiTrackIns;
  COpMidiTrackDel() = default;
  std::string m_name;
  int32_t m_index = 0;
};

class COpMidiTrackIns : public CMidiModelOperation {
 public:
  COpMidiTrackIns(CMidiPart* part, uint32_t id, int32_t index, const std::string& name);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpMidiTrackDel;
  COpMidiTrackIns() = default;
  std::string m_name;
  int32_t m_index = 0;
};

// Systems: part and system (level 1). A new system has no measures: they come from the
// measure insertions of the same step.
class COpMidiSystemIns : public CMidiModelOperation {
 public:
  COpMidiSystemIns(CMidiPart* part, uint32_t id, int32_t index);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpMidiSystemDel;
  COpMidiSystemIns() = default;
  int32_t m_index = 0;
};

// Made only as the inverse of COpMidiSystemIns.
class COpMidiSystemDel : public CMidiModelOperation {
 public:
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpMidiSystemIns;
  COpMidiSystemDel() = default;
  int32_t m_index = 0;
};

// Measures: part, system, track and measure (depth 3).
class COpMidiMeasureDel : public CMidiModelOperation {
 public:
  explicit COpMidiMeasureDel(CMidiMeasure* measure);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpMidiMeasureIns;
  COpMidiMeasureDel() = default;
};

class COpMidiMeasureIns : public CMidiModelOperation {
 public:
  COpMidiMeasureIns(CMidiTrack* track, CMidiSystem* system, uint32_t id);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  friend class COpMidiMeasureDel;
  COpMidiMeasureIns() = default;
};

// A system's own time signature (numerator, denominator, clocks per click, 32nds per
// quarter): part and system (levels 0, 1). Setting it carries the values on to the following
// systems up to the next one with a time-signature event, and may give the system such an
// event; the operation records both, so that its inverse gives every system it reached its
// former values back and removes the event it made, and a redo makes the event again under
// the same id.
class COpMidiSystemTimeSignatureChg : public CMidiModelOperation {
 public:
  COpMidiSystemTimeSignatureChg(CMidiSystem* system, int32_t n, int32_t d, int32_t c, int32_t t);
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;

 private:
  struct Reached {
    int32_t systemId;
    int32_t values[4];
    bool hadEvent;
  };
  COpMidiSystemTimeSignatureChg() = default;
  bool Restore();
  int32_t m_old[4] = {4, 4, 24, 8};
  int32_t m_new[4] = {4, 4, 24, 8};
  // Filled by Execute: the systems the change reached, with their values before.
  std::vector<Reached> m_reached;
  int32_t m_createdEventId = -1;
  bool m_restore = false;  // an inverse: give m_reached their values back
};

// Removes a track with its measures and their events as one step "Remove midi track".
bool RemoveMidiTrackUndoable(CUndoTransaction* transaction, CMidiTrack* track);

// The MIDI model's undoable changes reach these operations through IMidiOperationFactory;
// this installs the factory (once at start-up; safe to call again).
void InstallMidiOperationFactory();
