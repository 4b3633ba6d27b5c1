#pragma once
// The root of a song's MIDI form: its parts, the song's tempo event, the division, the
// player, the per-port volume tables, global transpose, snap and play range.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "midi/model/MidiObject.h"
#include "midi/model/MidiStylesGroup.h"
#include "midi/model/ModelSeams.h"
#include "undo/MidiAtomOperation.h"

class CMidiPart;
class CMidiTrack;
class CMidiTrackEvent;
class CMidiInstrument;
class CMidiInstrumentList;
class CMidiTempo;
class CUndoTransaction;
class IScoreSongPartner;

class CMidiPartRemoveHint : public CHint {
 public:
  CMidiPartRemoveHint(int32_t code, CMidiPart* part, int32_t partId) : CHint(code), m_part(part), m_partId(partId) {}
  CMidiPart* m_part;
  int32_t m_partId;
};

class CMidiPartInsertHint : public CHint {
 public:
  explicit CMidiPartInsertHint(CMidiPart* part) : CHint(9), m_part(part) {}
  CMidiPart* m_part;
};

class CMidi : public CMidiRangeSelectionObject, public IMidiPathResolver {
 public:
  static constexpr int32_t kPortCount = 32;
  static constexpr int32_t kDefaultDivision = 120;
  static constexpr int32_t kDefaultMicrosecondsPerQuarter = 500000;

  CMidi();
  ~CMidi() override;

  // Document links.
  void SetDocument(IMidiDocument* document);
  // Pairs the song with a score (null: unpairs) and rebuilds it from the score.
  void AttachScore(CScoreSyncObject* score);
  IMidiDocument* GetDocument() const { return m_document; }
  IScoreSongPartner* GetScore() const;
  CMidiInstrumentList* GetInstrumentList() const;
  void SetInstrumentList(CMidiInstrumentList* list) { m_ownInstruments = list; }
  CUndoTransaction* GetUndoTransaction() const;
  std::atomic<uint32_t>* GetObjectIdCounter() const;
  // The next object id of the document (0 without one). The counter is looked up once per
  // document: a file's loading takes a few ids per note.
  int32_t NextObjectId() {
    std::atomic<uint32_t>* counter = m_idCounter ? m_idCounter : LookUpIdCounter();
    return counter ? static_cast<int32_t>(++*counter) : 0;
  }
  bool HasMidiView() const;
  void RepaginateScore();

  // Parts and tracks.
  int32_t GetPartCount() const { return static_cast<int32_t>(m_parts.size()); }
  CMidiPart* GetPart(int32_t index) const { return m_parts[static_cast<size_t>(index)]; }
  int32_t IndexOfPart(const CMidiPart* part) const;
  CMidiPart* FindPartById(int32_t id) const;
  CMidiPart* GetNextPart(const CMidiPart* part) const;
  CMidiPart* GetPreviousPart(const CMidiPart* part) const;
  CMidiTrack* GetNextTrack(const CMidiTrack* track) const;
  CMidiTrack* GetPreviousTrack(const CMidiTrack* track) const;
  bool InsertPart(int32_t index, CMidiPart* part);
  CMidiPart* CreatePart(int32_t index);
  void RemovePart(CMidiPart* part, bool del);
  void RemoveAllParts();
  CMidiTrack* SetAutoDrumPart(CMidiPart* part);
  void BuildParts(bool perChannel);
  bool IsBuilt() const { return m_built; }
  void SetBuilt(bool built) { m_built = built; }
  void FlushPendingUpdates(bool full);
  // The bytes of the MIDI file the song was read from (null when it was not read from one).
  // Setting them tells that the song is as read: no conversion into notation has prepared it.
  void SetReadBytes(std::shared_ptr<const std::vector<uint8_t>> bytes) {
    m_readBytes = std::move(bytes);
    m_preparedForScore = false;
  }
  const std::shared_ptr<const std::vector<uint8_t>>& GetReadBytes() const { return m_readBytes; }
  // Whether a conversion into notation has quantized and split the song in place.
  bool IsPreparedForScore() const { return m_preparedForScore; }
  void SetPreparedForScore(bool prepared) { m_preparedForScore = prepared; }
  // Part indices and the song-wide numbers of each part's first track.
  void UpdateFirstTrackNumbers();

  // Tempo, division and time.
  CMidiTrack* GetTempoTrack() const;
  CMidiTrackEvent* FindTempoEventBefore(int32_t tick) const;
  // The first set-tempo event at or after the tick on the tempo track; null when none.
  CMidiTrackEvent* FindFirstTempoEvent(int32_t tick) const;
  // Zero-based bar and beat of a tick, counted through the first part (both 0 without
  // parts); the ticks into the beat go to `extra` when it is given.
  void GetMeasureBeat(int32_t tick, int32_t* measure, int32_t* beat, int32_t* extra = nullptr) const;
  void EnsureTempoEvent();
  void ForgetTempoEvent() { m_tempoEvent = nullptr; }
  CMidiTempo* GetTempoEvent() const { return m_tempoEvent; }
  int32_t GetDivision() const { return m_division; }
  void SetDivision(int32_t division);
  void ChangeDivisionUndoable(CUndoTransaction* transaction, int32_t division);
  int32_t NoteValueToTicks(int32_t noteValue) const;
  int64_t TicksToMs(int64_t ticks) const;
  static int64_t TicksToMilliseconds(int32_t division, int64_t ticks, int64_t microsecondsPerQuarter);
  int32_t GetMaxPartLength() const;
  int32_t GetMeasureCount() const;
  void TicksToBarBeatTick(int32_t tick, int32_t* bar, int32_t* beat, int32_t* ticks) const;
  int32_t BarBeatTickToTicks(int32_t bar, int32_t beat, int32_t ticks) const;
  std::string FormatTime(int32_t tick) const;
  int32_t ParseTime(const std::string& text) const;
  int32_t GetPlayRangeStartTicks() const;
  int32_t GetPlayRangeEndTicks() const;
  void SetPlayRange(int32_t firstBar, int32_t lastBar, bool wholeSong) {
    m_rangeFirstBar = firstBar;
    m_rangeLastBar = lastBar;
    m_wholeSong = wholeSong;
  }

  // Playback.
  IMidiPlayer* GetPlayer(bool record);
  IMidiPlayer* PeekPlayer() const { return m_player; }
  void ReleasePlayer();
  bool IsPlaying() const;
  bool IsRecording() const;
  bool IsPlayingFromView() const;
  bool CanStartPlayback() const;
  void StartPlayback();
  void StartPlaybackFromView();
  void StartRecording(int32_t kind);
  void StopPlayback();
  void ResetPlayback();
  void RestartIfPlaying();
  void SetPlayStartPosition(int32_t position) { m_playStart = position; }
  int32_t GetPlayStartPosition() const { return m_playStart; }

  // Mixer and instruments. Ports outside 0..31 are ignored (reads give 0).
  int32_t GetPortLeftVolume(int32_t port) const;
  int32_t GetPortRightVolume(int32_t port) const;
  void SetPortLeftVolume(int32_t value, int32_t port);
  void SetPortRightVolume(int32_t value, int32_t port);
  void SetGlobalTranspose(int32_t semitones);
  int32_t GetGlobalTranspose() const { return m_globalTranspose; }
  void SetInstrumentsLocked(bool locked);
  bool AreInstrumentsLocked() const { return m_instrumentsLocked; }
  bool ValidateInstrumentChannels();
  CMidiInstrument* AddInstrument();
  CMidiInstrument* CreateChannelInstrument(int32_t channel);
  static CMidiInstrument* CreateInstrument(CUndoTransaction* transaction, CMidi* song, int32_t program, int32_t port,
                                           int32_t channel, bool percussion, bool locked);

  // Styles of the whole song (handed on to every part and track).
  void AddStyle(CMidiStyle* style);
  void RemoveStyle(int32_t kind);
  void RefreshStyles();
  const CMidiStylesGroup& GetStyles() const { return m_styles; }

  // Snap.
  void SetSnapCommand(uint32_t command);
  uint32_t GetSnapCommand() const { return m_snapCommand; }
  int32_t GetSnapTicks() const { return m_snapTicks; }

  // Recursive selection.
  void SelectAll(bool flag) override;
  void DeselectAll(bool flag) override;
  void MarkRange(int32_t start, int32_t end, uint32_t channelMask) override;
  void MarkAll(bool flag) override;
  void UnmarkAll(bool flag) override;
  void SetOperationMarkAll(bool value, bool flag) override;
  void TakeMarkForOperationAll(bool flag) override;

  // IMidiPathResolver: the undo operations' lookups.
  void* FindPartById(uint32_t id) override;
  void* FindTrackById(void* part, uint32_t id) override;
  void* FindSystemById(void* part, uint32_t id) override;
  void* FindMeasureInSystem(void* system, uint32_t id) override;
  void* FindMeasureInTrack(void* track, uint32_t id) override;
  void* FindEventById(void* measure, uint32_t id) override;

 private:
  void StopForModelChange();
  // The document's instrument list forgets this song (when it is the list's song).
  void LeaveDocumentList();
  std::atomic<uint32_t>* LookUpIdCounter();

  IMidiDocument* m_document = nullptr;
  std::atomic<uint32_t>* m_idCounter = nullptr;  // the document's, once looked up
  CMidiInstrumentList* m_ownInstruments = nullptr;
  bool m_instrumentsLocked = false;
  int32_t m_division = kDefaultDivision;
  bool m_built = true;
  std::shared_ptr<const std::vector<uint8_t>> m_readBytes;
  bool m_preparedForScore = false;
  std::vector<CMidiPart*> m_parts;
  CMidiTempo* m_tempoEvent = nullptr;
  IMidiPlayer* m_player = nullptr;
  std::array<int32_t, kPortCount> m_leftVolume;
  std::array<int32_t, kPortCount> m_rightVolume;
  int32_t m_globalTranspose = 0;
  uint32_t m_snapTicks = 1;
  uint32_t m_snapCommand = 22404;
  int32_t m_playStart = -1;
  int32_t m_rangeFirstBar = 0;
  int32_t m_rangeLastBar = 0;
  bool m_wholeSong = true;
  CMidiStylesGroup m_styles;
};
