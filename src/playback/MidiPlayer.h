#pragma once
// The playback state of one song: where it stands (played and notated ticks per part), the
// play range, looping, scrub mode and the tempo override. Owns the song's sequencer.
#include <cstdint>
#include <memory>
#include <vector>

#include "midi/model/ModelSeams.h"

class CMidi;
class CMidiSystem;
class CMidiSequencer;
class CMidiRecorder;
class IPlayOrder;

class CMidiPlayer : public IMidiPlayer {
 public:
  explicit CMidiPlayer(CMidi* midi);
  ~CMidiPlayer() override;

  // IMidiPlayer.
  bool IsPlaying() const override;
  bool IsRecording() const override;
  bool IsWaitingToStart() const override { return false; }
  bool GetPauseMode() const override { return m_scrub; }
  void SetPauseMode(bool pause) override { SetScrubMode(pause); }
  void Reset() override;
  void EnsureSequencer() override;
  void EnsureRecorder() override;
  void ForgetEvent(CMidiTrackEvent* event) override { OnEventRemoved(event); }
  void OnTrackAdded(CMidiTrack* track) override;
  void OnTrackRemoved(CMidiTrack* track) override;
  void Detach() override;

  CMidi* GetMidi() const { return m_midi; }
  CMidiSequencer* GetSequencer() const { return m_sequencer.get(); }
  CMidiRecorder* GetRecorder() const { return m_recorder.get(); }
  // True from the preparation of a recording to its end.
  bool IsRecordingRun() const { return m_recording; }
  int32_t GetCurrentTick() const { return m_currentTick; }
  int32_t GetPlayedTick() const { return m_playedTick; }
  // A run stopped at the engine's tick (-1: unknown): the position moves on to it.
  void TakeStopTick(int32_t engineTick);
  void SetPlayedTick(int32_t tick) { m_playedTick = tick; }
  int32_t GetOffset() const { return m_offset; }
  int32_t GetRangeStart() const { return m_rangeStart; }
  int32_t GetRangeEnd() const { return m_rangeEnd; }
  void SetRangeEnd(int32_t tick) { m_rangeEnd = tick; }
  int32_t GetPlayedRangeEnd() const { return m_playedRangeEnd; }
  bool IsLooping() const { return m_loop; }
  void SetLooping(bool on) { m_loopSetting = on; }
  bool IsScrubMode() const { return m_scrub; }
  void SetScrubMode(bool on) { m_scrub = on; }
  bool IsResetState() const { return m_reset; }
  bool IsTempoOverridden() const { return m_tempoOverride; }
  int32_t GetTempo() const { return m_tempo; }
  void SetTempo(int32_t microseconds) { m_tempo = microseconds; }
  int32_t GetOverrunCount() const { return m_overruns; }
  CMidiSystem* GetCurrentSystem() const { return m_currentSystem; }
  const std::vector<int32_t>& GetPartTicks() const { return m_partTicks; }
  std::vector<int32_t>& PartTicks() { return m_partTicks; }
  void SetCurrentTick(int32_t tick) { m_currentTick = tick; }
  IPlayOrder* GetPartPlayOrder(int32_t part) const;

  int32_t PlayedToNotated(int32_t part, int32_t tick) const;
  int32_t NotatedToPlayed(int32_t part, int32_t tick) const;
  // The earliest start of a bar marked in the notation, over every track linked to a
  // staff; -1 when none is marked.
  int32_t GetSelectionStartTick() const;
  int32_t GetPlayedLength(int32_t part) const;
  void SetPositionTicks(int32_t playedTick, bool fillLengths);
  void SeekNotated(int32_t tick, bool fillLengths);
  void SetPosition(int32_t notatedTick);
  void SetPlayedPosition(int32_t playedTick);
  void MoveByBars(int32_t bars);
  void ScrubTo(int32_t tick);
  void SetTempoOverride(int32_t bpm);
  void ResetTempo();
  void SendTempo();

  void PrepareOutput();
  // The console's Default command: the song's set-up sent again as it stands now.
  void ResendSetup();
  void Prepare();
  // The start of a recording of `type` (0 MIDI input, 1 keyboard drums, 2 step entry).
  void PrepareRecording(int32_t type);
  void OnStopped();
  void OnPeriod(int32_t tick);
  void OnEventsTaken(int32_t tick, uint64_t cookie);
  void OnBufferEvent();
  void OnInputEvent();
  void OnEventRemoved(CMidiTrackEvent* event);
  void UpdatePosition(int32_t tick);
  // Sends a hint to the song's document (views and console).
  void SendHint(int32_t code, CHint* hint);

 private:
  void RebuildPlayOrders();

  CMidi* m_midi;
  std::unique_ptr<CMidiSequencer> m_sequencer;
  std::unique_ptr<CMidiRecorder> m_recorder;
  int32_t m_rangeStart = -1;
  int32_t m_rangeEnd = -1;
  int32_t m_playedRangeEnd = -1;
  int32_t m_currentTick = -1;
  std::vector<int32_t> m_partTicks;
  std::vector<int32_t> m_partLengths;
  int32_t m_playedTick = 0;
  int32_t m_offset = 0;
  bool m_reset = true;
  bool m_loop = false;
  bool m_loopSetting = false;
  bool m_scrub = false;
  bool m_recording = false;
  int32_t m_tempo = 500000;
  bool m_tempoOverride = false;
  CMidiSystem* m_currentSystem = nullptr;
  int32_t m_overruns = 0;
  std::vector<std::unique_ptr<IPlayOrder>> m_orders;
};

// The player factory installed into the MIDI model.
IMidiPlayer* CreateMidiPlayer(CMidi* midi);
