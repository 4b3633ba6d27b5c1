#pragma once
// Implemented by (each stays: the events lie below the classes that implement them and
// reach them only through these):
//   IMidiEventGroup         CMidiNoteGroup, the note-group base (midi)
//   IMidiEventOwner         the score-side MIDI event chunks and tempo marks (score)
//   IMidiTempoOwner         the tempo marks (score)
//   IMidiNoteOwner          CNoteChunk (score)
//   IMidiViewRect           the MIDI editor's views (midieditor)
//   InstrumentNameProvider, InstrumentNameSetProvider   the instrument tables (tools)
// What the MIDI events need of pieces that other subsystems build on them: the note groups
// that generate and perform events, and the score objects that own events of measures
// linked to the score. Each is the least the events call; the other subsystem derives its
// class from the interface (CMidiNoteGroup from IMidiEventGroup, the score chunks from the
// owner interfaces) and the events find them with a dynamic_cast of their sync partner.
// An event without a group or a score owner (a song not linked to a score) takes the paths
// the descriptions give for events without them.
#include <cstdint>
#include <string>
#include <vector>

class CMidiTrackEvent;
class CMidiNote;
class CMidiMeasure;
class CMidiSystem;
class CUndoTransaction;

// A note group (articulation, ornament, spanning mark, performance style).
class IMidiEventGroup {
 public:
  virtual ~IMidiEventGroup() = default;
  // The event it generated or holds is being destroyed.
  virtual void OnEventDeleted(CMidiTrackEvent* event) = 0;
  // Membership of a note (called by CMidiNote::AddToGroup / RemoveFromGroup).
  virtual void AddNote(CMidiNote* note) = 0;
  virtual void RemoveNote(CMidiNote* note) = 0;
  virtual void Rebuild() = 0;
  virtual void QueueMemberMeasures() = 0;
  // The group's kind (0..21) and start time decide which of two groups on a note acts.
  virtual int32_t GetKind() const = 0;
  virtual int32_t GetStartTime() const = 0;
};

// A score object that owns a MIDI event (raw MIDI chunk, meta chunk, system-exclusive
// chunk, control source, tempo mark, score note ...). Implemented by the score chunks.
class IMidiEventOwner {
 public:
  virtual ~IMidiEventOwner() = default;
  // The score voice (0..3) of the owner, -1 when it has none.
  virtual int32_t GetOwnerVoice() const = 0;
  // Moves the owner (and so the event) to an offset in score duration units of a system.
  virtual void MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t offset) = 0;
  // Deletes the owner undoably (its event goes with it).
  virtual bool DeleteOwnerUndoable(CUndoTransaction* transaction) = 0;
  // Takes new data bytes for the event (meta, system exclusive) or new values (raw chunks:
  // the values in the event's own GetData form).
  virtual void ChangeOwnerData(CUndoTransaction* transaction, const std::vector<uint8_t>& bytes) = 0;
  // Changes the owner's voice undoably.
  virtual void ChangeOwnerVoice(CUndoTransaction* transaction, int32_t voice) = 0;
};

// A tempo mark of the score that owns a tempo event.
class IMidiTempoOwner {
 public:
  virtual ~IMidiTempoOwner() = default;
  virtual void SetTempoUndoable(CUndoTransaction* transaction, int32_t bpm) = 0;
};

// A score note that owns a MIDI note.
class IMidiNoteOwner {
 public:
  virtual ~IMidiNoteOwner() = default;
  virtual int32_t GetVoice() const = 0;
  virtual bool IsGraceNote() const = 0;
  // The note takes a new MIDI pitch from the MIDI side.
  virtual void UpdateMidiNote(int32_t pitch, CUndoTransaction* transaction) = 0;
  // Velocity change of this score note and the score notes tied to it.
  virtual void SetScaledVelocityUndoable(CUndoTransaction* transaction, int32_t velocity) = 0;
};

// The rectangle a MIDI view drew for an event (CMidiRect of the MIDI editor); it keeps a
// pointer to its event, which the event clears when it is destroyed.
class IMidiViewRect {
 public:
  virtual ~IMidiViewRect() = default;
  virtual void ForgetEvent() = 0;
};


class CMidi;

// The name of an instrument (or drum) number in a name set (set 5: the custom names),
// GetInstrumentName of the score tools. Installed by them; null until then, and program
// changes show no instrument name.
using InstrumentNameProvider = std::string (*)(int32_t number, int32_t nameSet);
void SetInstrumentNameProvider(InstrumentNameProvider provider);
InstrumentNameProvider GetInstrumentNameProvider();
// The name set the song's document uses (the document score's setting); 0 when the song
// has no score or no provider of the setting is installed.
using InstrumentNameSetProvider = int32_t (*)(CMidi* song);
void SetInstrumentNameSetProvider(InstrumentNameSetProvider provider);
int32_t GetInstrumentNameSetOf(CMidi* song);
