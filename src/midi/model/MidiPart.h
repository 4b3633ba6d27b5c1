#pragma once
// The MIDI form of one score part: its tracks (slot 0 the conductor track) and its
// systems, a grid with a CMidiMeasure in each cell; and the part's time grid of
// bar:beat:tick positions.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/model/MidiObject.h"
#include "midi/model/MidiStylesGroup.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/ModelSeams.h"

class CMidi;
class CMidiSystem;
class CMidiTrack;
class CMidiMeasure;
class CMidiTrackEvent;
class CMidiInstrument;
class CUndoTransaction;
class IScorePartPartner;

// The queue of measures waiting for recalculation from the score (built with the
// score-to-MIDI bridge; a part without one recalculates nothing).
class IMidiUpdateQueue {
 public:
  virtual ~IMidiUpdateQueue() = default;
  virtual void Enqueue(CMidiMeasure* measure) = 0;
  virtual void Remove(CMidiMeasure* measure) = 0;
  virtual void Flush(bool full) = 0;
};

class CMidiTrackRemoveHint : public CHint {
 public:
  CMidiTrackRemoveHint(int32_t code, CMidiTrack* track, int32_t trackId) : CHint(code), m_track(track), m_trackId(trackId) {}
  CMidiTrack* m_track;
  int32_t m_trackId;
};

class CMidiTrackInsertHint : public CHint {
 public:
  explicit CMidiTrackInsertHint(CMidiTrack* track) : CHint(6), m_track(track) {}
  CMidiTrack* m_track;
};

class CMidiPart : public CMidiRangeSelectionObject {
 public:
  CMidiPart(int32_t id, CMidi* song);
  ~CMidiPart() override;

  CMidi* GetSong() const { return m_song; }
  IScorePartPartner* GetScorePart() const;
  std::string GetName() const;
  void SetName(std::string name) { m_name = std::move(name); }
  std::string GetDisplayName(bool shortForm) const;
  void RestartSongIfPlaying();
  void RepaginateScorePart();

  int32_t GetPartIndex() const { return m_partIndex; }
  void SetPartIndex(int32_t index) { m_partIndex = index; }
  int32_t GetFirstTrackNumber() const { return m_firstTrackNumber; }
  void SetFirstTrackNumber(int32_t n) { m_firstTrackNumber = n; }

  // Tracks.
  int32_t GetTrackCount(bool excludeConductor = false) const;
  CMidiTrack* GetTrack(size_t index) const { return m_tracks[index]; }
  int32_t GetTrackIndex(const CMidiPart* part, const CMidiTrack* track) const;
  CMidiTrack* GetConductorTrack() const { return m_tracks.empty() ? nullptr : m_tracks[0]; }
  CMidiTrack* FindTrackById(int32_t id) const;
  bool InsertTrack(size_t index, CMidiTrack* track);
  bool AppendTrack(CMidiTrack* track) { return InsertTrack(m_tracks.size(), track); }
  void RemoveTrack(CMidiTrack* track, bool del);
  CMidiTrack* GetAutoDrumTrack() const { return m_autoDrumTrack; }
  CMidiTrack* EnsureAutoDrumTrack();
  bool CanDeleteTrack(const CMidiTrack* track) const;
  void SplitFirstTrackByChannel(bool perChannel);

  // Systems.
  int32_t GetSystemCount() const { return m_systems.Count(); }
  CMidiSystem* GetFirstSystem() const { return m_systems.First(); }
  CMidiSystem* GetLastSystem() const { return m_systems.Last(); }
  CMidiSystem* GetSystem(int32_t index) const;
  int32_t GetSystemIndex(const CMidiSystem* system) const;
  CMidiSystem* FindSystemById(int32_t id) const;
  int32_t GetBarCount() const;
  int32_t GetFirstBarOfSystem(const CMidiSystem* system) const;
  CMidiSystem* CreateSystem(int32_t id, int32_t index, bool allTracks);
  CMidiSystem* AppendSystem(bool allTracks);
  CMidiSystem* EnsureSystemAt(int32_t tick, bool endInclusive, CMidiSystem* near = nullptr);
  // Unlinks the system; the caller owns it afterwards.
  void RemoveSystem(CMidiSystem* system, bool allTracks);
  bool Reset();
  CMidiSystem* FindSystemAt(int32_t tick, bool exclusive) const;
  CMidiSystem* FindSystemAtFrom(CMidiSystem* hint, int32_t tick, bool exclusive) const;
  int32_t GetLengthTicks() const;

  // The time grid.
  void TicksToBarBeatTick(int32_t tick, int32_t* bar, int32_t* beat, int32_t* ticks) const;
  int32_t BarBeatTickToTicks(int32_t bars, int32_t beats, int32_t ticks) const;
  std::string FormatTime(int32_t tick) const;
  std::string FormatBarBeatTick(int32_t bar, int32_t beat, int32_t tick) const;
  int32_t ParseTime(const std::string& text) const;
  void ParseBarBeatTick(const std::string& text, int32_t* bar, int32_t* beat, int32_t* tick) const;

  CMidiSystem* EnsureSystemAtUndoable(CUndoTransaction* transaction, int32_t tick, bool exclusive);
  CMidiSystem* IsolateRangeUndoable(CUndoTransaction* transaction, int32_t tick, int32_t length);
  // Fits the systems to the range [start, end) so that the bar holding `start` begins a
  // system and the bar holding the range's last tick ends one, inserting systems up to
  // `end` when the part is shorter. Returns the system holding `start`; null when the range
  // is invalid or the systems cannot be made or split (nothing is changed then, apart from
  // systems appended up to `end`). A range whose bars already begin and end systems
  // changes nothing.
  CMidiSystem* PrepareRange(CUndoTransaction* transaction, int32_t start, int32_t end);
  static CMidiTrack* CreateTrackUndoable(CUndoTransaction* transaction, CMidiPart* part, int32_t index,
                                         const std::string& name);
  void ReassignInstruments(CUndoTransaction* transaction);
  // Every event of the part's tracks in absolute time order (ties: track slot, then list order).
  std::vector<CMidiTrackEvent*> CollectEventsInTimeOrder() const;

  void ChangeDivision(int32_t oldDivision, int32_t newDivision);
  CMidiTrackEvent* FindProgramChangeAt(int32_t tick, int32_t port, int32_t channel) const;
  CMidiTrackEvent* FindProgramChangeBefore(CMidiTrackEvent* event, int32_t port, int32_t channel) const;
  CMidiInstrument* FindInstrumentBefore(CMidiTrackEvent* event, int32_t port, int32_t channel) const;
  bool IsAnyMarked() const;
  // The performed order of the score part's columns (the first run of columns holding a
  // marked measure, else the part unfolded); left untouched without a score part.
  void GetPlayOrder(CPlayOrder& out) const;

  void AddStyle(CMidiStyle* style);
  void RemoveStyle(int32_t kind);
  void RefreshStyles();
  const CMidiStylesGroup& GetStyles() const { return m_styles; }

  void SetUpdateQueue(IMidiUpdateQueue* queue) { m_updateQueue = queue; }
  // Makes the queue the part's own (kept and destroyed with the part) and installs it.
  void AdoptUpdateQueue(std::unique_ptr<IMidiUpdateQueue> queue) {
    m_ownedQueue = std::move(queue);
    m_updateQueue = m_ownedQueue.get();
  }
  IMidiUpdateQueue* GetUpdateQueue() const { return m_updateQueue; }
  void FlushPendingUpdates(bool full);

  void SelectAll(bool flag) override;
  void DeselectAll(bool flag) override;
  void MarkRange(int32_t start, int32_t end, uint32_t channelMask) override;
  void MarkAll(bool flag) override;
  void UnmarkAll(bool flag) override;
  void SetOperationMarkAll(bool value, bool flag) override;
  void TakeMarkForOperationAll(bool flag) override;

 private:
  void RenumberTracks(size_t from);
  void RenumberFirstTrackNumbers();
  void SendViewHint(int32_t code, CHint* hint);

  CMidi* m_song;
  std::string m_name;
  CMidiLinkedList<CMidiSystem> m_systems;
  std::vector<CMidiTrack*> m_tracks;
  CMidiTrack* m_autoDrumTrack = nullptr;
  int32_t m_partIndex = 0;
  int32_t m_firstTrackNumber = 0;
  IMidiUpdateQueue* m_updateQueue = nullptr;
  std::unique_ptr<IMidiUpdateQueue> m_ownedQueue;
  CMidiStylesGroup m_styles;
};
