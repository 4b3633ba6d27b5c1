#pragma once
// The jukebox: plays a list of score and MIDI files one after another, with a pause between
// them, without a window for any of them. Each file opens into a private document; the next
// one is opened while the current one plays. Listeners (the floating jukebox window) learn
// what plays and when a file is being loaded.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QTimer;

// Notifications to the listeners.
enum : uint32_t {
  kJukeboxChanged = 0x405,       // the current or next file changed
  kJukeboxLoadStarted = 0x406,   // loading a file has started
  kJukeboxLoadFinished = 0x407,  // loading has finished
};

// One file of the list, opened into a document of its own.
class IJukeboxDocument {
 public:
  virtual ~IJukeboxDocument() = default;
  // Opens the file (any type the program reads), running its jobs on this thread without
  // a progress window; false when it cannot be read.
  virtual bool Open(const std::string& path) = 0;
  virtual void StartPlayback() = 0;
  // The document's Stop and Play/Pause commands.
  virtual void Stop() = 0;
  virtual void PlayPause() = 0;
  virtual void Close() = 0;
};
using JukeboxDocumentFactory = std::function<std::unique_ptr<IJukeboxDocument>()>;
void SetJukeboxDocumentFactory(JukeboxDocumentFactory factory);

class IJukeboxListener {
 public:
  virtual ~IJukeboxListener() = default;
  virtual void OnJukeboxNotify(uint32_t message) = 0;
};

class CJukebox : public QObject {
 public:
  CJukebox();
  ~CJukebox() override;

  // The play list (full paths in play order), edited by the jukebox dialog.
  std::vector<std::string>& PlayList() { return m_list; }
  std::string GetEntryPath(int32_t index) const;
  // The part of the path after its last separator (/ or \), else the whole path.
  std::string GetEntryTitle(int32_t index) const;
  int32_t GetCurrentIndex() const { return m_current; }
  int32_t GetNextIndex() const { return m_next; }
  bool IsLoading() const { return m_loading; }
  int32_t GetPauseSeconds() const { return m_pauseSeconds; }
  void SetPauseSeconds(int32_t seconds) { m_pauseSeconds = seconds; }
  bool HasCurrentDocument() const { return m_currentDoc != nullptr; }
  bool HasPreloadedDocument() const { return m_preloaded != nullptr; }
  bool IsWaiting() const { return m_wait.has_value(); }
  bool IsPauseTimerRunning() const;
  // A file plays: one is current and the playback window plays.
  bool IsPlaying() const;

  // Adds the listener (when given) and plays the list from the start (queued).
  void AddListenerAndPlay(IJukeboxListener* listener);
  // Removes the listener (when given) and stops (queued).
  void RemoveListenerAndStop(IJukeboxListener* listener);
  // Pauses or resumes (queued); true when the call will pause.
  bool TogglePause();

  // What the playback window reports: a player started (ok) or failed, all playback stopped.
  void OnPlayerStarted(bool ok);
  void OnPlaybackStopped();
  // The pause between two files has elapsed.
  void OnPauseElapsed();

 private:
  void Notify(uint32_t message);
  std::unique_ptr<IJukeboxDocument> LoadNextFile();
  void StartFirstFile();
  void StartNextFile();
  void PlayList_();
  void Stop();
  void Pause();
  void CloseCurrent();

  std::vector<std::string> m_list;
  int32_t m_current = 0;
  int32_t m_next = 0;
  std::unique_ptr<IJukeboxDocument> m_currentDoc;
  std::unique_ptr<IJukeboxDocument> m_preloaded;
  std::vector<IJukeboxListener*> m_listeners;
  bool m_loading = false;
  int32_t m_pauseSeconds = 2;
  std::optional<uint8_t> m_wait;  // none: running; 1: paused or waiting; 0: the wait is over
  QTimer* m_timer = nullptr;
};

// The program's jukebox: made on first use when asked, kept to the end of the process.
CJukebox* GetJukebox(bool create);
// Whether the jukebox plays now (false when there is none).
bool IsJukeboxPlaying();
