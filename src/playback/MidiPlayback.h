#pragma once
// The playback window: the one object through which every start and stop of playing
// passes. It binds the engine at start-up, receives the engine's notifications on the
// user-interface thread and hands them to the attached player; it also previews single
// notes, switches MIDI thru and keeps the metronome settings.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "midi/model/ModelSeams.h"
#include "platform/midi/EngineTypes.h"

class CMidiPlayer;
class CMidiInstrument;
class CMidiTrackEvent;
class QTimer;

class CMidiPlayback : public QObject, public IMidiPlayback, public cant::midi::IEngineNotifier {
  Q_OBJECT
 public:
  // Binds the engine unless `bind` is false (a second window in tests).
  explicit CMidiPlayback(bool bind = true);
  ~CMidiPlayback() override;
  // The program-wide window; made on first use when asked.
  static CMidiPlayback* Get(bool create);

  // IMidiPlayback.
  IMidiPlayer* GetAttachedPlayer() const override;
  void AttachPlayer(IMidiPlayer* player) override;
  void Stop() override;
  // The run reached the end of its song or play range: stops it like Stop, but the notes
  // are released and ring out instead of being cut.
  void StopAtEnd();
  void Play() override;
  void StartPlayer(int32_t kind) override;
  void SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2) override;
  void SendDllCommand(uint32_t command, int32_t port, int32_t channel, int32_t value) override;
  void StopPreviewOf(CMidi* song) override { StopPreviewForMidi(song); }
  void SetEcho(bool on) override;

  // Engine notifications (any thread): queued to this object's thread.
  void PostEngineMessage(uint32_t message, int64_t wParam, int64_t lParam) override;
  // Handles one notification (the user-interface thread).
  void HandleEngineMessage(uint32_t message, int64_t wParam, int64_t lParam);

  bool IsPlaying() const { return m_playing; }
  bool IsRecording() const { return m_recording; }
  CMidiPlayer* GetPlayer() const { return m_player; }
  // A player being deleted: stops its run and forgets it.
  void ForgetPlayer(CMidiPlayer* player);
  void SendToOutput(uint32_t message);
  // Sends an event's messages first, first + step, ... (last < 1: all of them).
  void SendEventMessages(CMidiTrackEvent* event, int32_t step, int32_t first, int32_t last);
  void GoToTime(int32_t tick);
  bool StartPlaying(int32_t startTick);
  bool StartScrubbing(int32_t startTick);
  // A recording run from the tick (type as StartPlayer's): false, with both flags cleared,
  // when it cannot start.
  bool StartPlayback(int32_t startTick, int32_t endTick, bool synchro, int32_t type);
  // Stops the timer and silences every output; `release` lets the sounding notes ring out
  // (the end of a song) instead.
  void StopAllPlayback(bool release = false);
  void SendMetronomeSettings();
  // Registered windows get told when runs start and stop (jukebox), each under its key;
  // registering a key again replaces its listener.
  using RunListener = std::function<void(bool started, bool ok)>;
  void RegisterRunListener(const void* key, RunListener listener);
  void UnregisterRunListener(const void* key);

  // Preview of a single note (key, duration in ticks, instrument or null, hold).
  void PreviewNote(int32_t key, int32_t duration, CMidiInstrument* instrument, bool hold);
  void StopPreviewNote();
  void StopPreviewForMidi(CMidi* midi);
  // The preview's end timer: its length in ms (-1 when not running), and its handler.
  int32_t GetPreviewTimerMs() const { return m_previewTimerMs; }
  void OnPreviewTimer();

 private:
  struct Preview {
    bool active = false;
    int32_t port = 0;
    int32_t channel = 0;
    int32_t key = 60;
    CMidiInstrument* instrument = nullptr;
  };
  void SilencePreview();
  void NotifyRunListeners(bool started, bool ok);
  // Says once that the built-in synthesiser cannot be heard when a run or preview needs it.
  void WarnIfUnheard(uint32_t mask);
  uint32_t OutputMask() const;

  bool m_playing = false;
  bool m_recording = false;
  bool m_bound = false;
  bool m_toldUnheard = false;
  CMidiPlayer* m_player = nullptr;
  std::vector<std::pair<const void*, RunListener>> m_listeners;
  Preview m_preview;
  int32_t m_previewTimerMs = -1;
  QTimer* m_previewTimer = nullptr;
};

// Settings of playback (the application's settings store; defaults when there is none).
bool IsThruOn();
bool IsExternalTimerOn();
bool IsMetronomeOn();
int32_t GetLeadInMeasures(int32_t recordType);
uint8_t GetMetronomeModeFlags();
// The enabled input devices as a port mask (bit 0 never names a device).
uint32_t GetInputPortMask();
