#pragma once
// The note of the MIDI model. A note that is tied in the score, or runs past the end of its
// measure, is a tie chain of note events (one per measure piece) linked both ways; only the
// last piece has the end event that carries the note-off. Notes generated for an ornament
// form an ornament chain from the note they were generated from.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/events/MidiTrackEvent.h"

class IMidiNoteOwner;

class CMidiNote : public CMidiDurationEvent {
 public:
  // A note-on (0x90) or a note-off read from a file (0x80), all values 0.
  CMidiNote(int32_t id, int32_t status);
  CMidiNote(int32_t id, int32_t pitch, int32_t velocity, int32_t start, int32_t duration);
  // A continuation piece of `other`: its values and notated duration, played duration 0,
  // no links.
  CMidiNote(int32_t id, const CMidiNote& other);
  ~CMidiNote() override;

  bool IsSelected() const override;
  bool IsMarked() const override;
  CMidiTrackEvent* Clone() const override;
  CMidiTrackEvent* GetMainEvent() override;
  bool AttachToMeasure(CMidiMeasure* measure) override;
  // AttachToMeasure for a new note (no end event, ties, groups or partner yet) into a
  // measure that keeps flat records (CMidiMeasure::FlatScope): the same links, records and
  // object ids as the general way, without its steps. False, with nothing changed, when the
  // measure does not keep the note so.
  bool AttachToFlatMeasure(CMidiMeasure* measure);
  bool DetachFromMeasure(CMidiMeasure* measure, bool destroy) override;
  bool DropFromMeasure(CMidiMeasure* measure) override;
  std::size_t DropWithTrack(CMidiMeasure* measure) override;
  uint32_t GetStatusWord(int32_t index) const override;
  uint32_t GetShortMessage(int32_t index) const override;
  std::string GetValueName() const override;
  bool WriteToStream(CMidiByteStream& stream, int32_t mode) const override;
  bool CanEdit(bool editing) const override;
  std::unique_ptr<CMidiParam> CreateParam(int32_t column) override;
  bool ApplyParam(CUndoTransaction* transaction, CMidiParam* param) override;
  std::string GetParamName(int32_t column) const override;
  std::string FormatParam(int32_t column, int32_t mode) const override;
  bool Delete(CUndoTransaction* transaction) override;
  CMidiTrackEvent* CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) override;
  void SetInstrument(CMidiInstrument* instrument) override;
  bool ReadData(CMidiByteStream& stream) override;
  // What ReadData reads from the message's two data bytes.
  void SetDataBytes(uint8_t pitch, uint8_t velocity);
  // For a note just made (in no measure, without ties, ornament links or end event): what
  // SetInstrument and SetTimes(time, time) do, without their walks over the chain and the
  // song. Any other note takes the general way.
  void SetInstrumentLoose(CMidiInstrument* instrument);
  void SetTimesLoose(int32_t time);
  void NotifyScoreChunk(CUndoTransaction* transaction, int32_t voice) override;
  void UpdateEndEvent() override;
  bool WriteEndToStream(CMidiByteStream& stream, int32_t mode) const override;

  int32_t GetPitch() const { return m_pitch; }
  int32_t GetVelocity() const { return m_velocity; }
  int32_t GetPlayedVelocity() const { return m_playedVelocity; }
  int32_t GetReleaseVelocity() const { return m_releaseVelocity; }
  int32_t GetPlayedReleaseVelocity() const { return m_playedReleaseVelocity; }
  int32_t GetVelocityOfMode(int32_t mode) const { return mode == 1 ? m_playedVelocity : m_velocity; }

  // Value setters without undo; with `chain` also on every piece of the tie chain.
  void SetPitch(int32_t pitch);
  void SetVelocity(int32_t velocity, bool chain);
  void SetPlayedVelocity(int32_t velocity, bool chain);
  void SetReleaseVelocity(int32_t velocity, bool chain);
  void SetPlayedReleaseVelocity(int32_t velocity, bool chain);
  void SetVelocities(int32_t velocity, int32_t played, bool chain);
  void SetReleaseVelocities(int32_t velocity, int32_t played, bool chain);
  void SetVoice(int32_t voice) { m_voice = voice; }
  int32_t GetVoice() const;
  void CopyValues(const CMidiNote& other);

  // Tie chain.
  CMidiNote* GetTiePrevious() const { return m_tiePrevious; }
  CMidiNote* GetTieNext() const { return m_tieNext; }
  void SetTiePrevious(CMidiNote* note);
  void SetTieNext(CMidiNote* note);
  CMidiNote* GetFirstTied();
  CMidiNote* GetLastTied();
  const CMidiNote* GetFirstTied() const;
  const CMidiNote* GetLastTied() const;
  CMidiDurationEndEvent* GetLastTiedEnd();
  // The sum of the pieces' notated (mode 1: played) durations, from the first piece.
  int32_t GetTiedDuration(int32_t mode) const;
  // Adds the measures of the whole tie chain to the list, in chain order, each once.
  void CollectChainMeasures(std::vector<CMidiMeasure*>& measures) const;

  // Ornament chain.
  CMidiNote* GetOrnamentPrevious() const { return m_ornamentPrevious; }
  CMidiNote* GetOrnamentNext() const { return m_ornamentNext; }
  void SetOrnamentPrevious(CMidiNote* note);
  void SetOrnamentNext(CMidiNote* note);

  // Score partner.
  IMidiNoteOwner* GetScoreNote() const;
  void SetScoreNote(CScoreSyncObject* chunk);
  bool IsScoreGraceNote() const;

  // Note groups.
  bool AddToGroup(IMidiEventGroup* group);
  bool RemoveFromGroup(IMidiEventGroup* group);
  bool HasGroups() const { return !m_groups.empty(); }
  const std::vector<IMidiEventGroup*>& GetGroups() const { return m_groups; }
  void QueueGroupMeasures();
  void FlushPendingUpdates();

  // Conversion bookkeeping of the MIDI-to-score conversion.
  void* GetConversionLink() const { return m_conversionLink; }
  void SetConversionLink(void* link) { m_conversionLink = link; }
  int32_t GetConversionCount() const { return m_conversionCount; }
  void SetConversionCount(int32_t count) { m_conversionCount = count; }

  // Undoable changes.
  void ChangeNote(CUndoTransaction* transaction, int32_t pitch, int32_t velocity);
  void ChangePitch(CUndoTransaction* transaction, int32_t pitch) { ChangeNote(transaction, pitch, m_velocity); }
  void ChangeVelocity(CUndoTransaction* transaction, int32_t velocity) { ChangeNote(transaction, m_pitch, velocity); }
  void ChangeDuration(CUndoTransaction* transaction, int32_t duration);
  void ChangeTimeAndDuration(CUndoTransaction* transaction, int32_t time, int32_t duration);
  CMidiNote* CopyToAt(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time, int32_t duration);

  // "%c%s-%d": letter, "#" or nothing, octave n / 12 (60 is "C-5").
  static std::string FormatNoteName(int32_t n);
  static std::string FormatPitchClassName(int32_t n);
  static void SplitPitch(int32_t n, int32_t& octave, int32_t& step, bool& sharp);

 private:
  void CountInstrument(CMidiInstrument* instrument, int32_t delta) override;
  void CountNoteInstrument(CMidiInstrument* instrument, int32_t delta);
  bool IsLoose() const;
  template <class F>
  void ForEachChained(F&& f);
  int32_t ClampedPitch(int32_t transpose) const;

  int32_t m_pitch = 0;
  int32_t m_velocity = 0;
  int32_t m_playedVelocity = 0;
  int32_t m_releaseVelocity = 0;
  int32_t m_playedReleaseVelocity = 0;
  std::vector<IMidiEventGroup*> m_groups;
  CMidiNote* m_tiePrevious = nullptr;
  CMidiNote* m_tieNext = nullptr;
  CMidiNote* m_ornamentPrevious = nullptr;
  CMidiNote* m_ornamentNext = nullptr;
  int32_t m_voice = -1;
  void* m_conversionLink = nullptr;
  int32_t m_conversionCount = 0;
};

// Undo step "Insert midi event": a note event with instrument, duration, pitch and velocity.
CMidiNote* InsertNoteEvent(CUndoTransaction* transaction, CMidiMeasure* measure, CMidiInstrument* instrument,
                           int32_t time, int32_t duration, int32_t pitch, int32_t velocity);
