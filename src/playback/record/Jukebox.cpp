/*
 * Plays the list as a chain of queued steps driven by the playback window's reports. PlayList_
 * registers for them and starts the first file; a start report preloads the next file, and a stop
 * report closes the current one and calls StartNextFile, which waits out the pause before playing
 * the preloaded file. m_wait is shared by the pause between files and the user's pause, and
 * whether m_currentDoc is set tells the two apart. Playback ends through Stop when no document is
 * left to start.
 */
#include "playback/record/Jukebox.h"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>

#include "playback/MidiPlayback.h"

namespace {
JukeboxDocumentFactory g_factory;
CJukebox* g_jukebox = nullptr;
}  // namespace

// Without a factory no file can be opened, so LoadNextFile runs through the whole list and playing
// ends at once.
void SetJukeboxDocumentFactory(JukeboxDocumentFactory factory) { g_factory = std::move(factory); }

CJukebox* GetJukebox(bool create) {
  if (!g_jukebox && create) g_jukebox = new CJukebox();  // lives to the end of the process
  return g_jukebox;
}

bool IsJukeboxPlaying() { return g_jukebox && g_jukebox->IsPlaying(); }

CJukebox::CJukebox() {
  setObjectName(QStringLiteral("JukeboxWnd"));
  if (!g_jukebox) g_jukebox = this;
  m_timer = new QTimer(this);
  m_timer->setSingleShot(true);
  connect(m_timer, &QTimer::timeout, this, [this] { OnPauseElapsed(); });
}

CJukebox::~CJukebox() {
  Stop();
  if (g_jukebox == this) g_jukebox = nullptr;
}

// Any index outside the list gives an empty string; m_next is such an index once the list is used
// up.
std::string CJukebox::GetEntryPath(int32_t index) const {
  return index >= 0 && static_cast<size_t>(index) < m_list.size() ? m_list[static_cast<size_t>(index)] : std::string();
}

std::string CJukebox::GetEntryTitle(int32_t index) const {
  const std::string path = GetEntryPath(index);
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool CJukebox::IsPauseTimerRunning() const { return m_timer->isActive(); }

bool CJukebox::IsPlaying() const {
  const CMidiPlayback* playback = CMidiPlayback::Get(true);
  return m_currentDoc && playback && playback->IsPlaying();
}

void CJukebox::Notify(uint32_t message) {
  // Posted: a listener hears of it after the jukebox's own handling; a listener removed
  // meanwhile hears nothing.
  for (IJukeboxListener* listener : m_listeners)
    QMetaObject::invokeMethod(
        this,
        [this, listener, message] {
          if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            listener->OnJukeboxNotify(message);
        },
        Qt::QueuedConnection);
}

void CJukebox::AddListenerAndPlay(IJukeboxListener* listener) {
  if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
    m_listeners.push_back(listener);
  QMetaObject::invokeMethod(this, [this] { PlayList_(); }, Qt::QueuedConnection);
}

void CJukebox::RemoveListenerAndStop(IJukeboxListener* listener) {
  if (listener) std::erase(m_listeners, listener);
  QMetaObject::invokeMethod(this, [this] { Stop(); }, Qt::QueuedConnection);
}

bool CJukebox::TogglePause() {
  // Answers from the state at the moment of the call, as Pause itself runs later from the event
  // queue.
  const bool pausing = !m_wait.has_value();
  QMetaObject::invokeMethod(this, [this] { Pause(); }, Qt::QueuedConnection);
  return pausing;
}

// Starts at m_next and leaves it on the file that was opened, or at the list's size when none is
// left. If entry 1 of three cannot be read, a call with m_next = 1 returns entry 2 and leaves
// m_next = 2.
std::unique_ptr<IJukeboxDocument> CJukebox::LoadNextFile() {
  m_loading = true;
  while (static_cast<size_t>(std::max(m_next, 0)) < m_list.size()) {
    std::unique_ptr<IJukeboxDocument> doc = g_factory ? g_factory() : nullptr;
    if (doc && doc->Open(m_list[static_cast<size_t>(m_next)])) {
      m_loading = false;
      return doc;
    }
    // A file that cannot be read is skipped.
    if (doc) doc->Close();
    ++m_next;
  }
  m_loading = false;
  return nullptr;
}

void CJukebox::StartFirstFile() {
  if (m_currentDoc) return;
  Notify(kJukeboxLoadStarted);
  m_currentDoc = LoadNextFile();
  // Taken after the load, because unreadable files at the head of the list move m_next on.
  m_current = m_next;
  Notify(kJukeboxLoadFinished);
  if (m_currentDoc) {
    m_currentDoc->StartPlayback();
  } else {
    Stop();
    Notify(kJukeboxChanged);
  }
}

void CJukebox::StartNextFile() {
  if (m_currentDoc) return;
  // Tests whether m_wait holds a value, not what the value is. With a pause of 2 seconds the first
  // call sets 1 and starts a 2000 ms timer; OnPauseElapsed then sets 0 and calls again, which
  // passes this test and the next and starts the file.
  if (m_pauseSeconds > 0 && !m_wait) {
    m_wait = 1;
    m_timer->start(m_pauseSeconds * 1000);
    return;
  }
  if (m_pauseSeconds > 0 && m_wait == 1) return;
  m_wait.reset();
  m_current = m_next;
  m_currentDoc = std::move(m_preloaded);
  if (m_currentDoc) {
    m_currentDoc->StartPlayback();
  } else {
    Stop();
    Notify(kJukeboxChanged);
  }
}

void CJukebox::OnPlayerStarted(bool ok) {
  if (!ok) {
    OnPlaybackStopped();
    return;
  }
  Notify(kJukeboxChanged);
  // A further start report for the same file must not advance m_next past the file already
  // preloaded.
  if (m_preloaded) return;
  ++m_next;
  m_preloaded = LoadNextFile();
  Notify(kJukeboxLoadFinished);
  // The current file may have ended during the load. The new one then starts here, unless the
  // pause is still running, in which case the timer starts it.
  if (m_preloaded && !m_currentDoc) StartNextFile();
}

void CJukebox::CloseCurrent() {
  if (!m_currentDoc) return;
  m_currentDoc->Close();
  m_currentDoc.reset();
}

void CJukebox::OnPlaybackStopped() {
  // A pause stops the player: that end does not move the list on.
  if (m_wait == 1) return;
  CloseCurrent();
  if (m_loading) Notify(kJukeboxLoadStarted);
  StartNextFile();
}

void CJukebox::PlayList_() {
  if (m_currentDoc) return;
  // Registered before the first file starts, so that its start report is not missed. The reports
  // are queued to run after the player's own call has returned.
  if (CMidiPlayback* playback = CMidiPlayback::Get(true))
    playback->RegisterRunListener(this, [this](bool started, bool ok) {
      QMetaObject::invokeMethod(
          this,
          [this, started, ok] {
            if (started)
              OnPlayerStarted(ok);
            else
              OnPlaybackStopped();
          },
          Qt::QueuedConnection);
    });
  m_wait.reset();
  m_timer->stop();
  m_current = m_next = 0;
  StartFirstFile();
}

void CJukebox::Stop() {
  if (m_wait) {
    m_timer->stop();
    m_wait.reset();
  }
  // Unregistered before the document is stopped; otherwise the stop would be reported as the end
  // of a file and move the list on.
  if (CMidiPlayback* playback = CMidiPlayback::Get(false)) playback->UnregisterRunListener(this);
  if (m_preloaded) {
    m_preloaded->Close();
    m_preloaded.reset();
  }
  if (m_currentDoc) {
    if (const CMidiPlayback* playback = CMidiPlayback::Get(false); playback && playback->IsPlaying())
      m_currentDoc->Stop();
    CloseCurrent();
  }
}

void CJukebox::Pause() {
  if (m_wait) {
    m_wait.reset();
    m_timer->stop();
    // Between two files the wait is over: the preloaded file starts now.
    if (!m_currentDoc) {
      // 0 rather than no value: StartNextFile would take an empty m_wait as the start of a new
      // pause.
      m_wait = 0;
      StartNextFile();
      return;
    }
  } else {
    // Set before PlayPause, so that OnPlaybackStopped recognises the resulting stop as a pause and
    // keeps the document open.
    m_wait = 1;
  }
  if (m_currentDoc) m_currentDoc->PlayPause();
}

void CJukebox::OnPauseElapsed() {
  m_timer->stop();
  // The wait was cancelled by Stop or Pause, so there is nothing to start.
  if (!m_wait) return;
  m_wait = 0;
  StartNextFile();
}
