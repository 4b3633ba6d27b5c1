#pragma once
// One row of a MIDI part: the MIDI form of a staff, or a track of its own (the conductor
// track, the automatic drum track, tracks read from a file). Owns its measures.
#include <cstdint>
#include <map>
#include <string>

#include "midi/model/MidiObject.h"
#include "midi/model/MidiStylesGroup.h"

class CMidi;
class CMidiPart;
class CMidiSystem;
class CMidiMeasure;
class CMidiTrackEvent;
class CMidiNote;
class CMidiDurationEndEvent;
class CMidiInstrument;
class CUndoTransaction;
class IScoreStaffPartner;

class CMidiTrack : public CMidiRangeSelectionObject {
 public:
  CMidiTrack(int32_t id, CMidiPart* part, bool conductor);
  ~CMidiTrack() override;
  CMidiTrack(const CMidiTrack&) = delete;
  CMidiTrack& operator=(const CMidiTrack&) = delete;

  CMidiPart* GetPart() const { return m_part; }
  void SetPart(CMidiPart* part) { m_part = part; }
  CMidi* GetSong() const;
  IScoreStaffPartner* GetScoreStaff() const;
  // True while the track is destroyed.
  bool IsTearingDown() const { return m_tearingDown; }
  bool IsConductor() const { return m_conductor != 0; }
  bool IsListed() const { return m_listed != 0; }
  void SetListed(bool on) { m_listed = on ? 1 : 0; }
  bool IsAutoDrumTrack() const;
  int32_t GetTrackIndex() const { return m_trackIndex; }
  void SetTrackIndex(int32_t index) { m_trackIndex = index; }
  int32_t GetGlobalIndex() const;
  std::string GetName() const;
  void SetName(const std::string& name);
  std::string GetDisplayName(bool shortForm) const;
  void SetNameFromTrackNameEvent();

  // Measures.
  CMidiMeasure* GetFirstMeasure() const;
  CMidiMeasure* GetLastMeasure() const;
  int32_t GetMeasureCount() const;
  CMidiMeasure* GetMeasureAt(int32_t position) const;
  CMidiMeasure* FindMeasureById(int32_t id) const;
  CMidiMeasure* GetNextMeasure(const CMidiMeasure* measure) const;
  bool AppendMeasure(CMidiMeasure* measure, CMidiSystem* system);
  bool InsertMeasure(int32_t position, CMidiMeasure* measure, CMidiSystem* system);
  bool RemoveMeasure(CMidiMeasure* measure, bool shift, bool del);
  void DeleteMeasures(bool del);
  CMidiMeasure* GetSystemMeasureAt(int32_t tick, bool startExclusive) const;
  CMidiMeasure* CreateSystemMeasureAt(CUndoTransaction* transaction, int32_t tick, bool exclusive);

  // Events.
  CMidiTrackEvent* FindLastEventBefore(int32_t tick, int32_t status, int32_t dataByte) const;
  CMidiTrackEvent* FindEventAt(int32_t tick, int32_t status, int32_t dataByte) const;
  CMidiTrackEvent* GetNextEvent(CMidiTrackEvent* event) const;
  CMidiTrackEvent* FindNextEvent(CMidiTrackEvent* event, int32_t status, int32_t dataByte) const;
  CMidiTrackEvent* GetPreviousEvent(CMidiTrackEvent* event) const;
  CMidiTrackEvent* FindPreviousEvent(CMidiTrackEvent* event, int32_t status, int32_t dataByte) const;
  bool MoveEvent(CMidiTrackEvent* event, int32_t tick, bool endInclusive);
  bool MoveNote(CMidiNote* note, int32_t tick, int32_t duration);
  bool SetNoteDuration(CMidiNote* note, int32_t duration);
  // SetNoteDuration for a note a file reader closes for the first time, which it knows to
  // end within the note's own bar: where that bar keeps flat records, the one move of the
  // note-off SetNoteDuration makes there, without asking for the bar's end again.
  bool CloseNoteInBar(CMidiNote* note, int32_t duration);
  // While alive on a thread, SetNoteDuration takes the one-step move of a note's end event
  // that it takes while a file loads (see there) also outside an AppendScope: for code that
  // sets the lengths of a song that is not playing (the preparation of a conversion).
  class QuickLengthScope {
   public:
    QuickLengthScope();
    ~QuickLengthScope();
    QuickLengthScope(const QuickLengthScope&) = delete;
    QuickLengthScope& operator=(const QuickLengthScope&) = delete;
  };
  bool PlaceEvent(CMidiTrackEvent* event, int32_t tick);
  int32_t GetLastEventTime() const;
  void SetEndOfTrack(int32_t tick);
  void UpdateEndOfTrack();
  CMidiTrackEvent* UpdateEndOfTrackUndoable(CUndoTransaction* transaction, bool toBarEnd);
  void SetNameUndoable(CUndoTransaction* transaction, const std::string& name);
  void ReassignInstruments(CUndoTransaction* transaction);
  CMidiTrackEvent* GetEndOfTrack() const { return m_endOfTrack; }
  void ForgetEndOfTrack(CMidiTrackEvent* event);
  // An end-of-track event placed into one of the track's measures (by the file reader or
  // an undo operation) becomes the track's own when it has none.
  void AdoptEndOfTrack(CMidiTrackEvent* event) {
    if (!m_endOfTrack) m_endOfTrack = event;
  }

  // Instruments.
  int32_t GetInstrumentUseCount(CMidiInstrument* instrument) const;
  const std::map<CMidiInstrument*, int32_t>& GetInstrumentUses() const { return m_uses; }
  const std::map<CMidiInstrument*, int32_t>& GetInstrumentListings() const { return m_listings; }
  void AddInstrumentUse(CMidiInstrument* instrument);
  void ReleaseInstrumentUse(CMidiInstrument* instrument);
  void AddInstrumentListing(CMidiInstrument* instrument) {
    // (Mostly the instrument both counts touched last: counted already, so neither its
    // program change nor a hint is due.)
    if (instrument && m_lastUse && m_lastListing && m_lastUse->first == instrument &&
        m_lastListing->first == instrument) {
      ++m_lastUse->second;
      ++m_lastListing->second;
      return;
    }
    AddInstrumentListingFound(instrument);
  }
  void ReleaseInstrumentListing(CMidiInstrument* instrument);
  CMidiInstrument* GetInstrument() const;
  CMidiInstrument* GetInstrumentAt(int32_t tick) const;
  CMidiTrackEvent* FindProgramChangeAt(int32_t tick, int32_t port, int32_t channel) const;
  CMidiInstrument* FindInstrumentAt(int32_t tick, int32_t port, int32_t channel) const;
  void EnsureProgramChangeFor(CMidiInstrument* instrument);
  void RemoveProgramChangeFor(CMidiInstrument* instrument);

  void RegenerateAutoDrums(CMidiSystem* system);
  void ChangeDivision(int32_t oldDivision, int32_t newDivision);
  void AddStyle(CMidiStyle* style);
  void RemoveStyle(int32_t kind);
  void RefreshStyles();
  CMidiStylesGroup& GetStyles() { return m_styles; }
  void UpdateNoteRange();
  int32_t GetLowestKey() const { return m_lowKey; }
  int32_t GetHighestKey() const { return m_highKey; }
  void FlushPendingUpdates(bool full);

  void SelectAll(bool flag) override;
  void DeselectAll(bool flag) override;
  void MarkRange(int32_t start, int32_t end, uint32_t channelMask) override;
  void MarkAll(bool flag) override;
  void UnmarkAll(bool flag) override;
  void SetOperationMarkAll(bool value, bool flag) override;
  void TakeMarkForOperationAll(bool flag) override;
  bool IsAnyMarked() const;

 private:
  [[gnu::always_inline]] inline bool KeepsProgramChanges() const;
  void AfterMeasureListChange();
  void LinkMeasure(CMidiMeasure* measure, CMidiSystem* system, CMidiMeasure* before);
  // The system holding the tick (created when the part ends before it); `near` is where
  // the look starts (the part's end when null).
  CMidiSystem* TargetSystemFor(int32_t tick, bool endInclusive, CMidiSystem* near = nullptr);
  // Moves a non-note event to an absolute tick, within its measure when it stays there.
  bool PlaceEventAt(CMidiTrackEvent* event, int32_t tick, bool endInclusive);
  void SendInstrumentHint();
  void AddInstrumentListingFound(CMidiInstrument* instrument);
  bool CollapseTieIntoFirst(CMidiNote* note, CMidiDurationEndEvent* end, int64_t length);
  bool CutAcrossFlatBars(CMidiNote* note, CMidiDurationEndEvent* end, int64_t length);

  CMidiLinkedList<CMidiMeasure> m_measures;
  CMidiPart* m_part;
  CMidiTrackEvent* m_endOfTrack = nullptr;
  // Set while the track is destroyed: events that go then need not update its name, nor
  // its instrument counts one by one.
  bool m_tearingDown = false;
  std::map<CMidiInstrument*, int32_t> m_uses;
  std::map<CMidiInstrument*, int32_t> m_listings;
  // The entries of the two maps touched last (see AddInstrumentUse); null when erased.
  std::map<CMidiInstrument*, int32_t>::value_type* m_lastUse = nullptr;
  std::map<CMidiInstrument*, int32_t>::value_type* m_lastListing = nullptr;
  std::string m_name;
  int32_t m_lowKey = -1;
  int32_t m_highKey = -1;
  uint8_t m_conductor;
  uint8_t m_listed = 1;
  int32_t m_trackIndex = -1;
  CMidiStylesGroup m_styles;
};
