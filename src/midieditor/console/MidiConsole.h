#pragma once
// The program's one playback console on the song of a document: opened and closed by the
// document's Playback Console command, following the active document, told of every change
// of the song through a hidden view on the document (the proxy) and NotifyMidiConsole. The
// console and the play-range dialog are the document's MIDI companions.
#include <cstdint>
#include <functional>
#include <memory>

#include <QPointer>

#include "app/framework/View.h"
#include "midieditor/console/MidiConsoleWindow.h"

class CCantorelle4Doc;
class CMidi;
class CWinApp;

// The hidden view that hands the document's updates to the console.
class CMidiConsoleViewProxy : public CView {
 public:
  CMidiConsoleViewProxy();
  // Counted among the document's MIDI views, so that their updates reach it.
  UINT GetViewKindMask() const override { return 0x02; }
  void OnUpdate(CView* sender, intptr_t hint, void* object) override;
  CMidi* GetMidi() const;
};

class CMidiConsole {
 public:
  // The console of the process, null when none is open.
  static CMidiConsole* Get();
  explicit CMidiConsole(CCantorelle4Doc* doc);
  ~CMidiConsole();
  CMidiConsole(const CMidiConsole&) = delete;
  CMidiConsole& operator=(const CMidiConsole&) = delete;

  // Shows the song of another document.
  void SetDocument(CCantorelle4Doc* doc);
  CCantorelle4Doc* GetDocument() const { return m_doc; }
  CMidi* GetMidi() const;
  CMidiConsoleWindow* GetWindow() const { return m_window.data(); }
  CMidiConsoleViewProxy* GetProxy() const { return m_proxy.get(); }
  // The song changed (the update hint's code); every reaction may safely run twice.
  void OnMidiNotify(intptr_t code);
  // Closed by the user: a document without a score of its own then converts its song into
  // one. `closeDocument` false (another document became active) skips that.
  static void Close(bool closeDocument);
  // While set, activating another document moves the console there.
  bool follow = true;
  // The conversion a user's close runs (replaced by tests).
  static std::function<void(CCantorelle4Doc&)>& ConvertMidi();

 private:
  void OnCommand(int command);

  CCantorelle4Doc* m_doc = nullptr;
  // A tool window of the main window (which stays below it); gone with the main window.
  QPointer<CMidiConsoleWindow> m_window;
  std::unique_ptr<CMidiConsoleViewProxy> m_proxy;
  bool m_reloadPending = false;
};

// Passes a change of the song to the console (nothing without one); answers 0.
int NotifyMidiConsole(void* sender, intptr_t code, void* data);
// The Playback Console command of a document: closes a console that shows its song, else
// moves the console there or opens one.
void ToggleMidiConsole(CCantorelle4Doc& doc);
bool IsMidiConsoleShowing(const CCantorelle4Doc& doc);
// Every open score document lets the device manager allocate its song's channels again on
// the present outputs; then the console refreshes its strips.
void RefreshAllPlaybackDevices();
// The document's MIDI companions (console and play-range dialog) and the Playback Console
// command on the active document; the documents follow a new choice of MIDI devices.
void InstallMidiCompanions(CWinApp* app);
