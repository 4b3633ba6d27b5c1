#pragma once
// The application object: start-up and shut-down, opening files, the document templates,
// the settings store and the calls that worker threads make on the user-interface thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/PropertiesOwner.h"
#include "app/framework/DocTemplate.h"
#include "app/framework/WinApp.h"

class CMainFrame;

namespace cant::desktop {
class CSingleInstance;
}

// Request flags: one-shot requests from commands to the next new document.
constexpr DWORD REQ_RECOGNIZE = 0x1;
constexpr DWORD REQ_CONVERT_MIDI = 0x2;
constexpr DWORD REQ_PRESET_FILTER = 0x4;
constexpr DWORD REQ_GOTO_FIELD = 0x300;
constexpr DWORD REQ_QUIET_IMAGE_ASSOCIATIONS = 0x400;
constexpr DWORD REQ_SCANNER_INSTALLED = 0x1000;
constexpr DWORD REQ_SCORE_STRUCTURE = 0x2000;
constexpr DWORD REQ_LOAD_RECOVERY = 0x10000;
constexpr DWORD REQ_NEW_MIDI = 0x20000;
constexpr DWORD REQ_MIDI_INPUT = 0x60000;
constexpr DWORD REQ_CONVERT_OPENED_MIDI = 0x80000;
constexpr DWORD REQ_DRUM_TEMPLATE = 0x100000;
constexpr DWORD REQ_DRUM_PATTERN = 0x200000;

// Template indices; the mask bit of template i is 1 << i.
enum TemplateIndex {
  kScoreTemplate = 0,
  kMidiOverviewTemplate = 1,
  kMidiPianoRollTemplate = 2,
  kMidiEventListTemplate = 3,
  kKaraokeTemplate = 4,
  kImageTemplate = 5,
  kTemplateCount = 6,
};

// The MIME type under which score files are registered for the user.
inline constexpr char kScoreMimeType[] = "application/x-cantorelle-score";

// The class of the score template (the multi-extension template under its own name).
class CCantorelleMultiDocTemplate : public CMultiExtDocTemplate {
 public:
  using CMultiExtDocTemplate::CMultiExtDocTemplate;
  // A new score is "Untitled 1", "Untitled 2", ...
  void SetDefaultTitle(CDocument* doc) override;

 private:
  int m_untitled = 0;
};

class CCantorelle4App : public CWinApp, public IPropertiesOwner {
  Q_OBJECT
 public:
  struct TemplateFactories {
    CDocTemplate::DocFactory doc;
    CDocTemplate::FrameFactory frame;
    CDocTemplate::ViewFactory view;
    // What the template does with a file it read while it has no frame and view classes.
    CDocTemplate::ViewlessHandler viewless;
    // Whether File New can make a document of the template now (empty: whenever the
    // classes are there).
    std::function<bool()> canMakeNew;
  };

  struct StartupOptions {
    // Hand the command line to a running program and end (off in tests that run several
    // application objects in one process).
    bool singleInstance = true;
    // Socket of the single-instance check; empty: the per-user default.
    std::string instanceSocket;
    // Write the desktop file-type association.
    bool registerFileType = true;
    // Show the splash while starting (where a user sees the screen).
    bool showSplash = true;
    // What shows the About box at the end of every start-up; empty: the About box itself,
    // modally, where a user sees the screen.
    std::function<void()> aboutBox;
  };

  CCantorelle4App();
  ~CCantorelle4App() override;

  // The classes behind a template, set before start-up by the subsystem that builds them.
  // A template without them matches its files but reports that it cannot open them.
  static void SetTemplateFactories(int index, TemplateFactories factories);
  // The definition of the score document's shared preference pages, set before start-up by
  // the score document; the program preferences show them too.
  using SharedPagesDefiner = void (*)(IPropertiesOwner& owner);
  static void SetSharedDocumentPreferences(SharedPagesDefiner definer);

  void SetStartupOptions(StartupOptions options) { m_options = std::move(options); }

  // Start-up; false ends the process (also when a running program took the command line).
  // The items are "-r", "-s" or files to open, in order; files open once the main window
  // is up, and a file that fails is reported over the window while the program goes on.
  bool InitInstance(const std::vector<std::string>& items);
  // The same with one item (empty: none).
  bool InitInstance(const std::string& commandLine);
  // Shut-down after the main frame has closed; returns the exit code.
  int ExitInstance();
  // True when InitInstance handed the command line to a running program.
  bool HandedOver() const { return m_handedOver; }
  // True when a running program refused this start's command line.
  bool HandOverRefused() const { return m_handOverRefused; }

  CDocument* OpenDocumentFile(const std::string& path) override;
  void OnFileNew();
  // True when File New would open a new score (it is offered only then).
  bool CanMakeNewScore() const;
  // New MIDI and MIDI input: an empty song in the MIDI windows; MIDI input arms its recording.
  void OnNewMidi(bool input);
  // The Open command: the file dialog over the readable kinds, then each chosen file.
  void OnFileOpen();
  // The Open command starting at the given filter (1-based), as the navigator's Open File and
  // the task window's buttons ask for it; more request flags may come with it.
  void OnFileOpenWithFilter(int filter, DWORD requests = 0);

  CMainFrame* GetMainFrame() const;
  CDocTemplate* GetTemplate(int index) const;

  // Worker threads: run a dialog or ask an OK/Cancel question on the user-interface thread
  // and wait for the answer. Each call has its own result; several workers may call at once.
  // Called on the user-interface thread, they run directly.
  int RunDialogOnUiThread(const std::function<int()>& runDialog);
  int AskOnUiThread(const std::string& text, const std::string& caption);

  // The active view's kind bit (notation 0x1, MIDI 0x1E, image 0x20) masked; 0 when none.
  int GetActiveViewKind(int mask) const;
  void SetMainFrameLayout(int mode, bool force);

  DWORD GetRequestFlags() const { return m_requestFlags; }
  void SetRequestFlags(DWORD flags) { m_requestFlags = flags; }
  void AddRequestFlags(DWORD flags) { m_requestFlags |= flags; }
  // Returns whether the bits were set and clears them (one-shot requests).
  bool TakeRequestFlags(DWORD flags);

  bool IsStructureBuilding() const { return m_structureBuilding; }
  void SetStructureBuilding(bool on) { m_structureBuilding = on; }

  // What start-up found (for tests and the About box).
  bool MusicFontPresent() const { return m_musicFontPresent; }
  unsigned long long GetStartTick() const { return m_startTick; }

 private:
  bool CheckMusicFont();
  void InstallSampleImages();
  void CreateUserDataFolder();
  bool RegisterTemplates();
  bool HasRecoveryFiles() const;
  void MapAppCommands();
  // The template that opens the path; null after telling the user why none does.
  CDocTemplate* ChooseTemplateForFile(const std::string& path, CDocument** alreadyOpen);

  StartupOptions m_options;
  std::unique_ptr<cant::desktop::CSingleInstance> m_instance;
  CDocTemplate* m_templates[kTemplateCount] = {};
  DWORD m_requestFlags = 0;
  bool m_structureBuilding = false;
  bool m_handedOver = false;
  bool m_handOverRefused = false;
  bool m_musicFontPresent = false;
  unsigned long long m_startTick = 0;
};

// The active view of the main window's active frame, or null.
CView* GetAppActiveView();
// The first registered template whose bit is in the mask, or null.
CDocTemplate* GetDocTemplateByMask(int mask);
// Number of open documents of the templates whose bits are in the mask.
int CountOpenDocuments(int mask);
CDocTemplate* FindTemplateForPath(const std::string& path);
// Every open document updates all its views.
void UpdateAllDocuments(intptr_t hint, void* object);
// The entry that documents and views call when they become active: kind 1 score (flag:
// the split arrangement that passes it), 30 MIDI views, 32 page images.
void SetMainFrameDocumentMode(int kind, bool flag);
// Drops the list of steps down under the main window's Undo (Redo) button, as its arrow does.
void ShowMainFrameUndoRedoList(bool redo);
