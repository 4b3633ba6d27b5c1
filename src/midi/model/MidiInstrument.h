/*
 * Keeps playback settings in one shared place: events point at an instrument, and the list holds
 * the instruments of a document. A setting is either the instrument's own or left to the linked
 * staff, which a marker value in the field records. When an event enters or leaves a measure,
 * CMidiMeasure reports its instrument to the track, note-ons apart from other events, which
 * matches the two use counts kept here. A count that crosses zero raises a flag asking for channel
 * allocation.
 */
#pragma once
// What a channel event plays on: an output port and a channel with a program, transpose,
// pan, volume and the mixer state; and the document's list of them.
#include <cstdint>
#include <string>
#include <vector>

#include "base/WinTypes.h"
#include "midi/model/MidiObject.h"

class CMidi;
class CMidiTrack;
class CMidiInstrumentList;
class CUndoTransaction;
class IMidiDocument;
class IScoreStaffPartner;

// Settings have two layers. The inline Has... and GetOwn... methods read the stored field, while
// GetProgram and GetTranspose resolve the staff fallback, so code that wants the value to play
// should call the latter.
class CMidiInstrument : public CMidiObject {
 public:
  // Lies outside the MIDI program range 0 to 127, so program 0 still counts as an own program.
  // SetProgram narrows to eight bits, hence passing -1 also stores 255 and selects the staff's
  // program.
  static constexpr uint8_t kFollowStaffProgram = 255;
  // Zero cannot serve as the marker because it is a real choice: no transposition, whatever the
  // staff says.
  static constexpr int32_t kFollowStaffTranspose = 100;

  CMidiInstrument() = default;
  CMidiInstrument(int32_t id, CMidiInstrumentList* owner);
  ~CMidiInstrument() override;

  CMidiInstrumentList* GetOwner() const { return m_owner; }
  // Stores the back pointer only; the list's own vector is not touched.
  void SetOwner(CMidiInstrumentList* owner) { m_owner = owner; }
  CMidi* GetCMidi() const;

  // Staff link.
  IScoreStaffPartner* GetStaff(int32_t* slot = nullptr) const;
  void SetStaff(IScoreStaffPartner* staff, int32_t slot);

  // Use counts (kept by the events).
  int32_t GetEventUseCount() const { return m_eventUses; }
  int32_t GetNoteUseCount() const { return m_noteUses; }
  // (Inline: every event made or deleted counts itself here.)
  void AddEventUse(int32_t delta) { CountUse(m_eventUses, delta); }
  void AddNoteUse(int32_t delta) { CountUse(m_noteUses, delta); }
  bool NeedsAllocation() const { return m_needsAllocation; }
  void SetNeedsAllocation(bool on) { m_needsAllocation = on; }

  // Only the field changes: neither the allocation flag nor the list's order follows, although
  // free instruments are sorted by port and channel. Call SortInstruments where the order matters.
  void SetChannel(int32_t channel) { m_channel = static_cast<uint8_t>(channel); }
  int32_t GetChannel() const { return m_channel; }
  void SetPort(int32_t port) { m_port = port; }
  int32_t GetPort() const { return m_port; }
  void SetLocked(bool on) { m_locked = on; }
  bool IsLocked() const { return m_locked; }
  void SetPercussion(bool on) { m_percussion = on; }
  void SetProgram(int32_t program) { m_program = static_cast<uint8_t>(program); }
  bool HasProgram() const { return m_program != kFollowStaffProgram; }
  bool HasOwnTranspose() const { return m_transpose != kFollowStaffTranspose; }
  // Returns the raw field, so an instrument that follows its staff answers 100 here; test
  // HasOwnTranspose first.
  int32_t GetOwnTranspose() const { return m_transpose; }
  void CopySettings(const CMidiInstrument& other);
  bool SamePortChannel(const CMidiInstrument* other) const;

  // Effective values (own, else the staff's instrument entry, else 0 / false).
  bool IsPercussion() const;
  int32_t GetProgram() const;
  int32_t GetCurrentProgram() const;
  int32_t GetTranspose() const;
  std::string GetName() const;
  void SetName(const std::string& name);
  int32_t GetColorIndex() const;
  uint32_t GetColor() const;

  int32_t GetPan() const { return m_pan; }
  int32_t GetVolume() const { return m_volume; }
  bool IsPanSetByConsole() const { return m_panByConsole; }
  bool IsVolumeSetByConsole() const { return m_volumeByConsole; }
  void SetPan(int32_t value);
  void SetVolume(int32_t value);
  void SetCurrentProgram(int32_t program);
  void SetTranspose(int32_t semitones);
  void ReadChannelState();

  void ReadProgramFromTrack(CMidiTrack* track, int32_t tick);
  void ReadPanFromTrack(CMidiTrack* track, int32_t tick);
  void ReadVolumeFromTrack(CMidiTrack* track, int32_t tick);

  bool IsMuted() const;
  bool IsOwnMuted() const { return m_muted; }
  bool IsSolo() const;
  void SetSolo(bool on);
  void SetMuted(bool on);

  void SendAllNotesOff();
  void SendSustainOff();
  void SendChannelState();
  void SendSetup();

  // Undoable changes (they need the undo operations of the MIDI model, ModelSeams.h).
  void Delete(CUndoTransaction* transaction);
  void ChangeProgram(CUndoTransaction* transaction, int32_t program);
  void SetControllerOnTracks(CUndoTransaction* transaction, int32_t tick, int32_t controller, int32_t value);

  CMidiInstrument* Clone() const;

 private:
  // One holder more or fewer; the song's channels are allocated again when a count leaves or
  // reaches zero.
  void CountUse(int32_t& uses, int32_t delta) {
    // The old count is kept because the new one alone cannot show a start from zero: 0 plus 2
    // gives 2, as does 1 plus 1, yet only the first must raise the flag.
    const int32_t before = uses;
    uses += delta;
    // Going from 1 to 0 or from 0 to 1 raises the flag; going from 2 to 1 does not. Nothing here
    // lowers it again, so it stays up until SetNeedsAllocation(false).
    if ((delta < 0 && uses < 1) || (delta > 0 && before < 1)) m_needsAllocation = true;
  }

  void SendController(int32_t controller, int32_t value);
  int32_t EntryTranspose() const;

  CMidiInstrumentList* m_owner = nullptr;
  int32_t m_eventUses = 0;
  int32_t m_noteUses = 0;
  bool m_needsAllocation = false;
  IScoreStaffPartner* m_staff = nullptr;
  // With -1 no slot is set; ResolveNoteOverlaps skips notes whose instrument reports a slot
  // outside 0 to 3.
  int32_t m_slot = -1;
  uint8_t m_program = kFollowStaffProgram;
  uint8_t m_currentProgram = kFollowStaffProgram;
  uint8_t m_channel = 0;
  int32_t m_port = 0;
  bool m_locked = false;
  bool m_percussion = false;
  int32_t m_transpose = kFollowStaffTranspose;
  // The centre of the 7-bit pan range; FillAutoDrums writes pan and volume as the high part of a
  // controller value.
  int32_t m_pan = 64;
  int32_t m_volume = 100;
  bool m_muted = false;
  bool m_panByConsole = false;
  bool m_volumeByConsole = false;
  std::string m_name;
};

class CMidiInstrumentList {
 public:
  explicit CMidiInstrumentList(IMidiDocument* document);
  ~CMidiInstrumentList();
  // A copy would hold the same raw instrument pointers as the original.
  CMidiInstrumentList(const CMidiInstrumentList&) = delete;
  CMidiInstrumentList& operator=(const CMidiInstrumentList&) = delete;

  IMidiDocument* GetDocument() const { return m_document; }
  void SetCMidi(CMidi* song) { m_song = song; }
  CMidi* GetSong() const { return m_song; }

  void SetSoloInstrument(CMidiInstrument* instrument);
  CMidiInstrument* GetSoloInstrument() const { return m_solo; }
  CMidiInstrument* AddInstrument();
  void InsertInstrument(CMidiInstrument* instrument);
  void RemoveInstrument(CMidiInstrument* instrument);
  CMidiInstrument* FindById(int32_t id) const;
  CMidiInstrument* FindByChannel(int32_t channel);
  CMidiInstrument* GetPercussionInstrument();
  // Returns the stored pointer as it is, possibly null, and changes nothing.
  CMidiInstrument* PeekPercussionInstrument() const { return m_percussion; }
  CMidiInstrument* GetInstrumentForChannel(CUndoTransaction* transaction, CMidiTrack* track, int32_t slotOrChannel,
                                           int32_t program, bool percussion);
  bool ValidateChannels();
  void MarkAllForAllocation();
  void DeleteIdleInstruments(CUndoTransaction* transaction);
  void ReadChannelStateFromTracks(int32_t tick);
  void SendSetupForUsed();
  void SendSustainOffAll();
  void DeleteAll();

  size_t GetCount() const { return m_instruments.size(); }
  // The index is not checked and must be below GetCount().
  CMidiInstrument* GetAt(size_t index) const { return m_instruments[index]; }
  // This is the live vector: adding or removing instruments while looping over it can invalidate
  // the iterators.
  const std::vector<CMidiInstrument*>& GetInstruments() const { return m_instruments; }

  // The list's order: staff-linked before free ones; by slot, part index and staff index;
  // free ones by port, then channel.
  void SortInstruments();

 private:
  uint32_t NextId();

  std::vector<CMidiInstrument*> m_instruments;
  // A single pointer, so the list records at most one solo instrument.
  CMidiInstrument* m_solo = nullptr;
  CMidiInstrument* m_percussion = nullptr;
  IMidiDocument* m_document;
  CMidi* m_song = nullptr;
};
