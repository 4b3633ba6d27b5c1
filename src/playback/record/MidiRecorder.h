#pragma once
// The recorder of a song's player: takes MIDI input (from devices, from the keyboard drum
// map, or note by note in step entry) out of the engine's record buffer and inserts it as
// events into the armed tracks, inside one undo transaction.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CMidi;
class CMidiPlayer;
class CMidiTrack;
class CMidiInstrument;
class CMidiControlEvent;
class CUndoTransaction;
class CUndoHistory;

// Undo step names of the three kinds of recording.
constexpr uint32_t kStrRecordMidi = 44167;
constexpr uint32_t kStrRecordDrumKit = 44168;
constexpr uint32_t kStrRecordStep = 44169;

enum : int32_t { kRecordInput = 0, kRecordDrumKit = 1, kRecordStep = 2 };

// What the recorder calls in the windows and documents above it: the step-entry window,
// opened when step recording starts and closed (after its controls were read) when it ends,
// and the document's stop handling, which post-processes the recorded tracks in a step of
// its own. Empty entries do nothing.
struct RecorderHooks {
  std::function<void()> open;
  std::function<void()> close;
  std::function<void(CMidi* song)> finished;
};
void SetRecorderHooks(RecorderHooks hooks);

class CMidiRecorder {
 public:
  explicit CMidiRecorder(CMidiPlayer* player);
  ~CMidiRecorder();
  CMidiRecorder(const CMidiRecorder&) = delete;
  CMidiRecorder& operator=(const CMidiRecorder&) = delete;

  // The armed tracks with their upper key limits (128 = none); the shorter list wins.
  void SetTracks(const std::vector<CMidiTrack*>& tracks, const std::vector<int32_t>& limits);
  void SetSingleTrack(CMidiTrack* track);
  // The voice (staff-linked track) or channel an armed track records into.
  void SetTrackOption(CMidiTrack* track, int32_t value);
  const std::vector<CMidiTrack*>& GetTracks() const { return m_tracks; }
  int32_t GetTrackOption(size_t index) const { return m_options[index]; }
  // The tracks that received events since the start, in order of arrival (repeats kept).
  const std::vector<CMidiTrack*>& GetRecordedTracks() const { return m_recorded; }

  uint32_t GetBuffer() const { return m_buffer; }
  void ClearBuffer();
  int32_t GetType() const { return m_type; }
  int32_t GetLeadInOffset(int32_t type) const;
  int32_t GetEchoPort() const;
  int32_t GetEchoChannel() const;
  int32_t GetStepCount() const { return m_stepCount; }
  std::pair<int32_t, int32_t> GetStepValue() const { return {m_stepNumerator, m_stepDenominator}; }
  CUndoTransaction* GetTransaction() const { return m_transaction; }

  void Start(int32_t type);
  void Finish();
  // Takes every waiting input record (the engine's input notification).
  void DrainInput();
  // One message of the input: channel in bits 0-3, status 4-7, data 8-15 and 16-23, the
  // input device in 24-31.
  void RecordMessage(int32_t tick, uint32_t message);
  // The step-entry commands 310 to 327 (step values, step back, beat and bar moves).
  void OnStepCommand(int32_t command);
  void OnTrackRemoved(CMidiTrack* track);

 private:
  struct Pending {
    int32_t tick;
    int32_t velocity;
  };
  struct ControllerEntry {
    CMidiControlEvent* event = nullptr;
    int32_t tick = 0;
  };
  CMidi* Song() const;
  int32_t FindFreeVoice(CMidiTrack* track) const;
  int32_t FindFreeChannel() const;
  int32_t OptionFor(CMidiTrack* track) const;
  CMidiInstrument* FindInstrument(CMidiTrack* track, int32_t option, int32_t channel, int32_t device, int32_t tick);
  void OpenStep();
  void CloseStep();
  void ClearState();
  void MoveCursor(int32_t tick);

  CMidiPlayer* m_player;
  uint32_t m_buffer = 0;
  int32_t m_type = kRecordInput;
  int32_t m_stepNumerator = 1;
  int32_t m_stepDenominator = 1;
  bool m_noteStarted = true;
  bool m_stepOpen = false;
  int32_t m_stepCount = 0;
  std::vector<CMidiTrack*> m_tracks;
  std::vector<int32_t> m_limits;
  std::vector<int32_t> m_options;
  std::vector<CMidiTrack*> m_recorded;
  std::array<std::vector<CMidiInstrument*>, 16> m_instruments;
  CUndoTransaction* m_transaction = nullptr;
  std::unique_ptr<CUndoTransaction> m_ownTransaction;
  std::unique_ptr<CUndoHistory> m_ownHistory;
  CUndoHistory* m_stepHistory = nullptr;
  std::vector<std::vector<Pending>> m_pending;  // channel * 128 + key
  std::vector<ControllerEntry> m_controllers;   // channel * 96 + entry
};

// Arms the song's recorder (its player made in record mode and attached to the playback
// window) with the tracks, their key limits and their voices or channels, and starts a
// recording of `type`. False when the song has no player or the recording did not start.
bool StartSongRecording(CMidi& song, const std::vector<CMidiTrack*>& tracks, const std::vector<int32_t>& limits,
                        const std::vector<int32_t>& options, int32_t type);
// The tracks the song's last recording went into, in order of arrival.
std::vector<CMidiTrack*> GetSongRecordedTracks(CMidi& song);
