/*
 * Connects the playback console's window with the document it controls. At most one console is
 * held, in g_console, and a hidden proxy view attaches it to its document. Notifications pass from
 * the proxy through NotifyMidiConsole to OnMidiNotify, which refreshes the window; the window's
 * buttons come back through OnCommand, which calls the document or the song. ToggleMidiConsole
 * creates or redirects the console and Close deletes it. InstallMidiCompanions has to run before
 * documents can reach the console through their companions interface or the menu command works.
 */
#include "midieditor/console/MidiConsole.h"

#include <QApplication>
#include <QTimer>

#include "app/framework/CommandIds.h"
#include "app/framework/DocTemplate.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/WinApp.h"
#include "base/PropertiesOwner.h"
#include "midi/model/Midi.h"
#include "midieditor/console/MidiConsoleWindow.h"
#include "midieditor/dialogs/AppCommands.h"
#include "midieditor/dialogs/DeviceDialogs.h"
#include "midieditor/dialogs/PlayRangeDialog.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayer.h"
#include "view/Cantorelle4Doc.h"

namespace {

// The document's Default Tempo command.
constexpr UINT kCmdDefaultTempo = 32889;

CMidiConsole* g_console = nullptr;
// Where the console stood (left, top).
constexpr UINT kSetConsoleLeft = 1280;
constexpr UINT kSetConsoleTop = 1281;

using cant::midiedit::ActiveDocument;

// Does nothing without settings or a window. The constructor restores the place only when both
// stored values are zero or more.
void SavePosition(const QWidget* window) {
  IPropertiesOwner* settings = cant::GetAppProperties();
  if (!settings || !window) return;
  settings->SetInt(kSetConsoleLeft, window->x());
  settings->SetInt(kSetConsoleTop, window->y());
}

// The console and the play-range dialog as the document knows them.
class CMidiCompanions : public CCantorelle4Doc::IMidiCompanions {
 public:
  CMidi* GetConsoleMidi() const override { return g_console ? g_console->GetMidi() : nullptr; }
  CView* GetConsoleProxyView() const override { return g_console ? g_console->GetProxy() : nullptr; }
  void DestroyConsole() override { CMidiConsole::Close(false); }
  bool ConsoleFollowsActiveDocument() const override { return g_console && g_console->follow; }
  // The check matters because ToggleMidiConsole would close a console that already shows this
  // document.
  void ReopenConsoleFor(CCantorelle4Doc& doc) override {
    if (!IsMidiConsoleShowing(doc)) ToggleMidiConsole(doc);
  }
  QWidget* GetConsoleWindow() const override { return g_console ? g_console->GetWindow() : nullptr; }
  bool HasPlayRangeDialog() const override { return m_range != nullptr; }
  void ClosePlayRangeDialog() override { m_range.reset(); }
  void RetargetPlayRangeDialog(CMidi* midi) override {
    if (m_range) m_range->SetMidi(midi, false);
  }
  void ShowPlayRangeDialog(CMidi* midi) override {
    if (!midi) return;
    if (!m_range) {
      m_range = std::make_unique<CMidiPlayRangeDialog>(midi, false, QApplication::activeWindow());
      m_range->setModal(false);
      // The buttons look up the active document when clicked, not the one that was active when the
      // dialog was made.
      m_range->rewind = [] {
        if (CCantorelle4Doc* doc = ActiveDocument()) doc->OnRewind();
      };
      m_range->play = [] {
        if (CCantorelle4Doc* doc = ActiveDocument()) doc->OnPlayPause();
      };
      // The dialog is still emitting its signal here, so its deletion waits for the event loop;
      // deleting it at once would destroy the sender in the middle of its own call.
      QObject::connect(m_range.get(), &QDialog::finished, m_range.get(), [this] {
        QTimer::singleShot(0, [this] { m_range.reset(); });
      });
    }
    m_range->show();
    m_range->raise();
  }

 private:
  std::unique_ptr<CMidiPlayRangeDialog> m_range;
};

}  // namespace

// ---- The proxy --------------------------------------------------------------------------------------

CMidiConsoleViewProxy::CMidiConsoleViewProxy() {
  setObjectName("MidiConsoleViewProxy");
  hide();
}

void CMidiConsoleViewProxy::OnUpdate(CView*, intptr_t hint, void* object) { NotifyMidiConsole(GetDocument(), hint, object); }

CMidi* CMidiConsoleViewProxy::GetMidi() const {
  auto* doc = dynamic_cast<CCantorelle4Doc*>(GetDocument());
  return doc ? doc->GetMidi() : nullptr;
}

// ---- The console -----------------------------------------------------------------------------------

CMidiConsole* CMidiConsole::Get() { return g_console; }

// Returned by reference so that the action can be replaced. An empty function switches the
// conversion off, as Close tests for it.
std::function<void(CCantorelle4Doc&)>& CMidiConsole::ConvertMidi() {
  static std::function<void(CCantorelle4Doc&)> convert = [](CCantorelle4Doc& doc) { doc.OnConvertMidiToScore(); };
  return convert;
}

CMidiConsole::CMidiConsole(CCantorelle4Doc* doc)
    : m_proxy(std::make_unique<CMidiConsoleViewProxy>()) {
  // Set before the document is attached, so that a notification arriving during the construction
  // already finds the console.
  g_console = this;
  CWinApp* app = CWinApp::Get();
  m_window = new CMidiConsoleWindow(app ? app->GetMainWnd() : nullptr);
  m_window->onCommand = [this](CMidiConsoleWindow::Command command) { OnCommand(command); };
  m_window->onClosed = [] { CMidiConsole::Close(true); };
  if (IPropertiesOwner* settings = cant::GetAppProperties()) {
    const int left = settings->GetInt(kSetConsoleLeft), top = settings->GetInt(kSetConsoleTop);
    if (left >= 0 && top >= 0) m_window->move(left, top);
  }
  SetDocument(doc);
}

CMidiConsole::~CMidiConsole() {
  if (m_window) {
    SavePosition(m_window);
    // Without this, a close reported during the deletion would call Close again and delete the
    // console a second time.
    m_window->onClosed = nullptr;
    delete m_window.data();
  }
  // The proxy must leave the document's views before its unique_ptr frees it. The test covers a
  // proxy that the document has already let go.
  if (m_doc && m_proxy->GetDocument() == m_doc) m_doc->RemoveView(m_proxy.get());
  if (g_console == this) g_console = nullptr;
}

CMidi* CMidiConsole::GetMidi() const { return m_doc ? m_doc->GetMidi() : nullptr; }

void CMidiConsole::SetDocument(CCantorelle4Doc* doc) {
  // The new document first: an old one that closes as the proxy leaves it (it was its last
  // view) then finds the console elsewhere.
  CCantorelle4Doc* old = m_doc;
  m_doc = doc;
  if (old && m_proxy->GetDocument() == old) old->RemoveView(m_proxy.get());
  if (m_doc) m_doc->AddView(m_proxy.get());
  if (m_window) {
    m_window->SetMidi(GetMidi());
    m_window->EnableDefaultTempo(m_doc && m_doc->HasHandler(kCmdDefaultTempo));
  }
}

// Codes fall into groups by what they refresh: strip values, play position, the whole set of
// strips, or the transport. Code 13 refreshes the most short of a rebuild and calls itself with 2
// to reuse the position update. Unlisted codes are ignored.
void CMidiConsole::OnMidiNotify(intptr_t code) {
  if (!m_window) return;
  CMidi* song = GetMidi();
  switch (code) {
    case 0:
    case 15:
    case 16:
    case 17:
    case 18:
      m_window->RefreshStripValues();
      break;
    case 2:
      if (const auto* player = song ? dynamic_cast<const CMidiPlayer*>(song->PeekPlayer()) : nullptr)
        m_window->UpdatePlayPosition(player->GetCurrentTick());
      break;
    case 5:
    case 6:
    case 8:
    case 9:
    case 19:
      // Rebuilt once the current message is over: the strip that caused it may be at work.
      if (!m_reloadPending) {
        m_reloadPending = true;
        // The flag merges a burst of such codes into one reload. With the window as the timer's
        // context the callback is dropped once the window is gone, and since the destructor
        // deletes the window, it cannot run on a deleted console.
        QTimer::singleShot(0, m_window.data(), [this] {
          m_reloadPending = false;
          m_window->Reload();
        });
      }
      break;
    case 13:
      // The last argument is true while recording and also when recording is merely armed.
      m_window->UpdateTransportState(song && song->IsPlaying(), song && song->CanStartPlayback(),
                                     (song && song->IsRecording()) || (m_doc && m_doc->IsRecordingArmed()));
      OnMidiNotify(2);
      m_window->ReadTempo();
      m_window->RefreshStripValues();
      break;
    case 14:
      m_window->ReadTempo();
      break;
    default:
      break;
  }
}

void CMidiConsole::OnCommand(int command) {
  if (!m_doc || !m_window) return;
  switch (command) {
    case CMidiConsoleWindow::kPlay: m_doc->OnPlayPause(); break;
    case CMidiConsoleWindow::kRewind: m_doc->OnRewind(); break;
    case CMidiConsoleWindow::kStop: m_doc->OnStop(); break;
    case CMidiConsoleWindow::kRecord: m_doc->OnRecord(); break;
    // The document's Default Tempo command.
    case CMidiConsoleWindow::kDefaultTempo: m_doc->OnCmdMsg(kCmdDefaultTempo); break;
    // The "Part Name" heading of a scored song: the command takes the main window's way (the
    // active window, its view and document, the application); a notation view opens its
    // System Manager, elsewhere nothing takes it.
    case CMidiConsoleWindow::kPartName:
      if (CWinApp* app = CWinApp::Get(); app && app->GetMainWnd()) app->GetMainWnd()->RouteCommand(ID_SYSTEM_MANAGER);
      break;
    case CMidiConsoleWindow::kDefault: {
      SavePosition(m_window);
      CMidi* song = GetMidi();
      if (!song) break;
      // Read before the stop, which would otherwise lose the answer. Channels are allocated and
      // the setup is sent again while the song is stopped; playback resumes afterwards only if it
      // was running. The setup is resent only when the song's player is a CMidiPlayer.
      const bool playing = song->IsPlaying();
      song->StopPlayback();
      if (CMidiDeviceManager* devices = CMidiDeviceManager::Get()) devices->AllocateChannels(song);
      if (auto* player = dynamic_cast<CMidiPlayer*>(song->PeekPlayer())) player->ResendSetup();
      m_window->ReadTempo();
      if (playing) song->StartPlayback();
      m_window->RefreshStripValues();
      break;
    }
    default: break;
  }
}

// The flag does not close the document here: it decides whether a document without a score of its
// own goes to ConvertMidi. The pointer is copied first because the console is deleted before the
// conversion, which then runs with the window and the proxy gone. Without a console nothing
// happens.
void CMidiConsole::Close(bool closeDocument) {
  CMidiConsole* console = g_console;
  if (!console) return;
  CCantorelle4Doc* doc = closeDocument ? console->m_doc : nullptr;
  delete console;
  if (doc && !doc->HasOwnScore() && ConvertMidi()) ConvertMidi()(*doc);
}

// The first and third arguments are not used, and without a console the call has no effect, so
// callers need not check for one.
int NotifyMidiConsole(void*, intptr_t code, void*) {
  if (g_console) g_console->OnMidiNotify(code);
  return 0;
}

bool IsMidiConsoleShowing(const CCantorelle4Doc& doc) { return g_console && g_console->GetDocument() == &doc; }

// Three cases: a console on this document is closed, one on another document is moved to this one,
// and with none a new one is made. The result of new is not kept because the constructor stores
// itself in g_console.
void ToggleMidiConsole(CCantorelle4Doc& doc) {
  if (IsMidiConsoleShowing(doc)) {
    CMidiConsole::Close(true);
    return;
  }
  if (g_console) g_console->SetDocument(&doc);
  else new CMidiConsole(&doc);
  if (CMidiConsoleWindow* window = g_console->GetWindow()) {
    window->show();
    window->raise();
  }
}

// Goes through the open documents of every template, not just the active one, since each song has
// its own channel allocation. The closing code 0 makes the console read its strip values again.
void RefreshAllPlaybackDevices() {
  CWinApp* app = CWinApp::Get();
  CMidiDeviceManager* devices = CMidiDeviceManager::Get();
  if (app)
    for (const auto& t : app->GetTemplates())
      for (const auto& d : t->GetDocuments())
        if (auto* doc = dynamic_cast<CCantorelle4Doc*>(d.get()); doc && doc->GetMidi()) {
          if (devices) devices->AllocateChannels(doc->GetMidi());
          // The lock follows the output: the plug-in player's instruments stay where they are.
          doc->RefreshInstrumentLocks();
        }
  NotifyMidiConsole(nullptr, 0, nullptr);
}

void InstallMidiCompanions(CWinApp* app) {
  // Static because the document class is handed its address and uses it after this function
  // returns.
  static CMidiCompanions companions;
  CCantorelle4Doc::SetMidiCompanions(&companions);
  cant::midiedit::SetDevicesChangedHandler(&RefreshAllPlaybackDevices);
  cant::midiedit::MapAppCommand(
      app, ID_PLAYBACK_CONSOLE,
      [](UINT) {
        if (CCantorelle4Doc* doc = ActiveDocument(); doc && doc->GetMidi()) ToggleMidiConsole(*doc);
      },
      [](CCmdUI& ui) {
        // The command is enabled only for an active document with a song, and checked while the
        // console shows that very document.
        CCantorelle4Doc* doc = ActiveDocument();
        ui.Enable(doc && doc->GetMidi());
        ui.SetCheck(doc && IsMidiConsoleShowing(*doc));
      });
}
