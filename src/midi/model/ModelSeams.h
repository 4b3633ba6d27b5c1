#pragma once
// Implemented by (each stays: the model lies below the classes that implement them and
// reaches them only through these):
//   IMidiDocument           the score document (view)
//   IScoreSongPartner       CScore; IScorePartPartner CPart; IScoreSystemPartner CSystem;
//   IScoreMeasurePartner    CMeasure; IScoreStaffPartner CStaff (score/tree)
//   IMidiScoreBridge        the score-to-MIDI bridge (midi)
//   IMidiPlayer             CMidiPlayer (playback)
//   IMidiPlayback           CMidiPlayback, the playback window (playback); also the shell's
//   IMidiDeviceManager      CMidiDeviceManager (playback); also the shell's
//   IMidiOperationFactory   the MIDI operations of the undo catalogue (undo)
//   IMidiMeasureGroup       the note-group base (midi)
//   IDrumPatternSequence    the drum track tool (tools)
// What the MIDI model needs of the subsystems built on it: the score document, the
// score tree (the score-side partners of the song, parts, systems, staves and measures),
// playback (player, playback window, device manager), the MIDI undo operations and the
// drum pattern sequence. Each is a small interface that the other subsystem implements
// and installs; where none is installed, the model takes the documented "without" path
// (no document, no score partner, no player ...), and the operations that cannot run
// without it do nothing and say so in their comment.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMidi;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class CMidiMeasure;
class CMidiInstrument;
class CMidiInstrumentList;
class CMidiTrackEvent;
class CUndoTransaction;
class CPlayOrder;
class COperation;

// Base of the hints the MIDI model sends to the MIDI views.
class CHint {
 public:
  explicit CHint(int32_t code) : m_code(code) {}
  virtual ~CHint() = default;
  int32_t GetCode() const { return m_code; }

 private:
  int32_t m_code;
};

// The members of the score document (CCantorelle4Doc) the MIDI model uses.
class IMidiDocument {
 public:
  virtual ~IMidiDocument() = default;
  virtual CMidiInstrumentList* GetInstrumentList() = 0;
  // The document's object-id counter (incremented before use), shared with the score; the
  // same counter for the document's life (the song keeps the pointer).
  virtual std::atomic<uint32_t>* GetObjectIdCounter() = 0;
  virtual CUndoTransaction* GetUndoTransaction() = 0;
  virtual bool HasMidiView() = 0;
  // Passes the hint to the document's MIDI views (except `sender`) and the mixing console.
  virtual void UpdateMidiViews(void* sender, int32_t hintCode, CHint* hint) = 0;
};

// ---- Score tree partners ----------------------------------------------------------
// The score objects paired with MIDI objects implement these; the model finds them from
// its sync partner with a dynamic_cast.

class IDrumPatternSequence;

class IScoreSongPartner {  // CScore
 public:
  virtual ~IScoreSongPartner() = default;
  // The score's drum pattern sequence for the automatic drum track; null when none.
  virtual IDrumPatternSequence* GetDrumPatterns() = 0;
  // The document that owns the score.
  virtual IMidiDocument* GetMidiDocument() = 0;
  // CScore::SetMidi(song, true): the score side of the pairing.
  virtual void SetMidi(CMidi* song) = 0;
  // CScore::CopyPortVolumesTo: the score's two port-volume tables into the song.
  virtual void CopyPortVolumesTo(CMidi* song) = 0;
  // The default tempo: beat note value (4 = quarter), dots, beats per minute.
  virtual void GetDefaultTempo(int32_t& noteValue, int32_t& dots, int32_t& bpm) const = 0;
  // CScore::Repaginate for every part.
  virtual void RepaginateAll() = 0;
  // Sets the default tempo in a step "Set default tempo" of its own, or inside the open one;
  // false when nothing changed.
  virtual bool SetDefaultTempoUndoable(CUndoTransaction* transaction, int32_t noteValue, int32_t dots,
                                       int32_t bpm) = 0;
};

class IScorePartPartner {  // CPart
 public:
  virtual ~IScorePartPartner() = default;
  virtual std::string GetName() const = 0;
  virtual void Repaginate() = 0;
  // False when the part has no system manager.
  virtual bool HasSystemManager() const = 0;
  // CSystemManager::CountRealStaves: staves that are not ossia staves.
  virtual int32_t CountRealStaves() const = 0;
  // Inside an undo step "Insert barline": CSystemManager::InsertSystem(transaction, index, 1);
  // returns the new bar column's MIDI partner (null when none was made).
  virtual CMidiSystem* InsertSystemUndoable(CUndoTransaction* transaction, int32_t index) = 0;
  // CPart::BuildPerformedOrder: the first run of columns holding a marked measure (each
  // once), else the whole part unfolded through its repeats and jumps.
  virtual void BuildPerformedOrder(CPlayOrder& out) = 0;
};

class IScoreSystemPartner {  // CSystem (a bar column)
 public:
  virtual ~IScoreSystemPartner() = default;
  // The longest content duration among the column's measures, in duration units.
  virtual uint32_t GetColumnDuration() const = 0;
  virtual int32_t GetMultiRestCount() const = 0;
  virtual void SetMultiRestUndoable(CUndoTransaction* transaction, int32_t count) = 0;
  // CSystem::ComputeVerticalTimes.
  virtual void ComputeVerticalTimes() = 0;
  // CSystem::SetTimeSignatureUndoable: reaches the MIDI system through the bridge.
  virtual void SetTimeSignatureUndoable(CUndoTransaction* transaction, int32_t numerator, int32_t denominator) = 0;
};

class IScoreMeasurePartner {  // CMeasure
 public:
  virtual ~IScoreMeasurePartner() = default;
  // CMeasure::RelayoutVerticals(transaction, 0, 0).
  virtual void RelayoutVerticals(CUndoTransaction* transaction) = 0;
  virtual void MakeRepeatLastUndoable(CUndoTransaction* transaction, bool on) = 0;
  // CMeasure::SetKeySignatureUndoable(transaction, count of accidentals, accidental kind
  // (32 flats, 128 sharps, 0 none), 0).
  virtual void SetKeySignatureUndoable(CUndoTransaction* transaction, int32_t count, int32_t kind) = 0;
  // True while the user has the bar marked in the notation (playing starts there).
  virtual bool IsMarked() const = 0;
};

class IScoreStaffPartner {  // CStaff
 public:
  virtual ~IScoreStaffPartner() = default;
  virtual std::string GetName() const = 0;
  virtual void SetName(const std::string& name) = 0;
  // The staff's entry in the score's instrument table.
  virtual uint8_t GetEntryProgram() const = 0;
  virtual int16_t GetEntryTranspose() const = 0;
  virtual bool IsEntryPercussion() const = 0;
  // The staff's instrument for a voice slot 0..3, created on first use.
  virtual CMidiInstrument* GetVoiceInstrument(int32_t slot) = 0;
  // Points the voice slot at the instrument (null clears it); no call back into it.
  virtual void SetVoiceInstrument(int32_t slot, CMidiInstrument* instrument) = 0;
  virtual CMidiInstrument* PeekVoiceInstrument(int32_t slot) const = 0;
  // Position of the staff: its part's index in the score and its own index in the part.
  virtual int32_t GetPartIndex() const = 0;
  virtual int32_t GetIndexInPart() const = 0;
  // The colour of the staff's entry in the score's instrument colour table.
  virtual uint32_t GetEntryColor() const = 0;
  // CStaff::SetNamesUndoable.
  virtual void SetNamesUndoable(CUndoTransaction* transaction, const std::string& name) = 0;
  // The program of a voice slot's instrument, recorded by the staff (the staff entry's own
  // program makes the slot follow the entry).
  virtual void SetVoiceInstrumentUndoable(CUndoTransaction* transaction, int32_t slot, int32_t program) {}
};

// ---- Score-to-MIDI bridge ----------------------------------------------------------------
// The bridge that builds and refreshes the MIDI model from the score.
class IMidiScoreBridge {
 public:
  virtual ~IMidiScoreBridge() = default;
  // Rebuilds an event from its score partner.
  virtual void RefreshEventFromScore(CMidiTrackEvent* event) = 0;
  virtual void EnableScoreMidiSync() = 0;
  // Rebuilds every part of the song from the score; removes all parts when that fails.
  virtual void BuildMidiFromScoreOrClear(IScoreSongPartner* score, CMidi* song) = 0;
  // True while playback goes through the VST instrument player (instruments are locked).
  virtual bool IsNativeSoundsPlayerActive() const = 0;
};
void SetMidiScoreBridge(IMidiScoreBridge* bridge);
IMidiScoreBridge* GetMidiScoreBridge();

// ---- Playback -----------------------------------------------------------------------

class IMidiPlayer {  // CMidiPlayer
 public:
  virtual ~IMidiPlayer() = default;
  virtual bool IsPlaying() const = 0;
  virtual bool IsRecording() const = 0;
  virtual bool IsWaitingToStart() const = 0;
  virtual bool GetPauseMode() const = 0;
  virtual void SetPauseMode(bool pause) = 0;
  virtual void Reset() = 0;
  virtual void EnsureSequencer() = 0;
  virtual void EnsureRecorder() = 0;
  virtual void ForgetEvent(CMidiTrackEvent* event) = 0;
  virtual void OnTrackAdded(CMidiTrack* track) = 0;
  virtual void OnTrackRemoved(CMidiTrack* track) = 0;
  // Stops playback when this is the window's attached player, else deletes itself.
  virtual void Detach() = 0;
};

class IMidiPlayback {  // the playback window (CMidiPlayback)
 public:
  virtual ~IMidiPlayback() = default;
  virtual IMidiPlayer* GetAttachedPlayer() const = 0;
  virtual void AttachPlayer(IMidiPlayer* player) = 0;
  virtual void Stop() = 0;
  virtual void Play() = 0;
  virtual void StartPlayer(int32_t kind) = 0;
  // A channel message (status with channel, two data bytes) to the enabled output ports.
  virtual void SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2) = 0;
  // A command of the output layer (0x81 channel state flags, 0x82 transpose in 12 bits) for
  // a port and channel; the output layer packs it (PackDllChannelCommand).
  virtual void SendDllCommand(uint32_t command, int32_t port, int32_t channel, int32_t value) = 0;
  // Stops a previewed note that belongs to the song.
  virtual void StopPreviewOf(CMidi* song) = 0;
  // Starts or stops echoing MIDI input to the output (MIDI thru; the shell's Thru command).
  virtual void SetEcho(bool on) = 0;
};

class IMidiDeviceManager {  // CMidiDeviceManager
 public:
  virtual ~IMidiDeviceManager() = default;
  virtual int32_t GetFirstOutputPort() const = 0;
  virtual bool IsDrumChannel(int32_t port, int32_t channel) const = 0;
  virtual bool IsRegistered(const CMidiInstrument* instrument) const = 0;
  // Allocates ports and channels for the song's instruments.
  virtual bool AllocateChannels(CMidi* song) = 0;
  // The manager's record of an instrument (port and channel); nothing for unregistered ones.
  virtual void SetRecordPan(const CMidiInstrument* instrument, int32_t pan) = 0;
  virtual void SetRecordVolume(const CMidiInstrument* instrument, int32_t volume) = 0;
  virtual void SetRecordProgram(const CMidiInstrument* instrument, int32_t program) = 0;
  virtual void SetRecordTranspose(const CMidiInstrument* instrument, int32_t transpose) = 0;
  // Reads the record: false when the instrument is not registered.
  virtual bool GetRecord(const CMidiInstrument* instrument, int32_t& program, int32_t& volume,
                         int32_t& pan, int32_t& transpose) const = 0;
  // The colour word of a channel (setting 1284 + channel).
  virtual uint32_t GetChannelColor(int32_t channel) const = 0;
  // The shell's device commands: the instrument settings dialog, the port dialog (true when
  // confirmed) and MIDI thru.
  virtual void ShowDeviceDialog() = 0;
  virtual bool ShowPortDialog() = 0;
  // Whether the two dialogs are part of the program (their commands are offered only then).
  virtual bool HasInstrumentDialog() const { return true; }
  virtual bool HasPortDialog() const { return true; }
  virtual bool IsThruOn() const = 0;
  virtual void SetThruOn(bool on) = 0;
};

// Installed by the playback subsystem; null until then. The player factory makes a
// song's player (null: no player can be made, so the song never plays).
using MidiPlayerFactory = IMidiPlayer* (*)(CMidi* song);
void SetMidiPlaybackServices(IMidiPlayback* playback, IMidiDeviceManager* devices, MidiPlayerFactory factory);
IMidiPlayback* GetMidiPlaybackWindow();
IMidiDeviceManager* GetMidiDeviceManagerService();
MidiPlayerFactory GetMidiPlayerFactory();

// ---- Undo operations of the MIDI model ----------------------------------------------
// The concrete MIDI operations (COpMidi...) come with the undo operations subsystem. Until
// a factory is installed the undoable changes that need them add nothing.
class IMidiOperationFactory {
 public:
  virtual ~IMidiOperationFactory() = default;
  virtual std::unique_ptr<COperation> DivisionChg(CMidi* song, int32_t division) = 0;
  virtual std::unique_ptr<COperation> SystemIns(CMidiPart* part, uint32_t id, int32_t index) = 0;
  virtual std::unique_ptr<COperation> MeasureIns(CMidiTrack* track, CMidiSystem* system, uint32_t id) = 0;
  virtual std::unique_ptr<COperation> MeasureDel(CMidiMeasure* measure) = 0;
  virtual std::unique_ptr<COperation> TimeSignatureChg(CMidiSystem* system, int32_t n, int32_t d, int32_t c, int32_t t) = 0;
  virtual std::unique_ptr<COperation> InstrumentIns(uint32_t id, int32_t program, int32_t port, int32_t channel,
                                                    bool percussion, bool locked) = 0;
  virtual std::unique_ptr<COperation> InstrumentDel(CMidiInstrument* instrument) = 0;
  virtual std::unique_ptr<COperation> InstrumentChg(CMidiInstrument* instrument, int32_t program) = 0;
  virtual std::unique_ptr<COperation> TrackIns(CMidiPart* part, uint32_t id, int32_t index, const std::string& name) = 0;
};
void SetMidiOperationFactory(IMidiOperationFactory* factory);
IMidiOperationFactory* GetMidiOperationFactory();

// ---- Note groups ----------------------------------------------------------------------
// What a measure needs of the note groups (articulations, ornaments, spanning marks) that
// act on its events. The note-group classes implement it.
class IMidiMeasureGroup {
 public:
  virtual ~IMidiMeasureGroup() = default;
  virtual int32_t GetKind() const = 0;
  virtual int32_t GetStartTime() const = 0;
  // Adds the measure to the group's own list, calling CMidiMeasure::AddNoteGroup back;
  // false when the measure was already listed.
  virtual bool AddMeasure(CMidiMeasure* measure) = 0;
  // Drops the measure from the group's list, calling CMidiMeasure::RemoveNoteGroup back;
  // false when the measure was not listed.
  virtual bool RemoveMeasure(CMidiMeasure* measure) = 0;
  virtual void Apply(CMidiMeasure* measure) = 0;
  virtual void QueueMeasureUpdate(CMidiMeasure* measure) = 0;
};

// ---- Drum patterns -----------------------------------------------------------------------
// The score's sequence of drum patterns (score setup tools) that fills the automatic drum
// track: elements, each a pattern over a range of bars.
class IDrumPatternSequence {
 public:
  struct Hit {
    int32_t start;   // ticks from the bar's start
    int32_t length;  // ticks
    int32_t key;
    int32_t velocity;
  };
  virtual ~IDrumPatternSequence() = default;
  // Makes the first element whose bar range holds the bar current; false when none does.
  virtual bool SeekElementContaining(int32_t bar) = 0;
  virtual int32_t GetElementLastBar() const = 0;
  // Moves to the next element; false when the sequence is exhausted.
  virtual bool NextElement() = 0;
  // The hits of the current element's pattern at a bar, in ticks for a bar of `barTicks`
  // with `numerator` beats, in pattern order.
  virtual std::vector<Hit> HitsAtBar(int32_t bar, int32_t barTicks, int32_t numerator) = 0;
};

// The computer-keyboard note map (keys of the computer keyboard playing percussion notes).
class IKeyboardNoteMap {
 public:
  virtual ~IKeyboardNoteMap() = default;
};
