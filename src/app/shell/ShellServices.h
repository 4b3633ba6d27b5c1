#pragma once
// Filled by:
//   createPlayback, createDeviceManager   the playback subsystem (CMidiPlayback, CMidiDeviceManager)
//   createKeyboardNoteMap                 the keyboard note map (ui)
//   runTaskDialog, closeTaskDialogIfOpen  the task window (ui)
//   offerRecovery, removeLeftovers        auto-save and recovery (files)
//   setRecognitionDataFolder              the recognition engine (recog)
//   scannerInstalled                      the scanner layer (platform, SANE)
// What the application shell calls in subsystems that are built elsewhere (playback,
// windows and dialogs, auto-save recovery, scanning). Each subsystem fills its entry when
// it is part of the program; an empty entry means the service is not available, and the
// shell then offers nothing for it (commands disabled, start-up steps skipped).
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/WinTypes.h"
#include "midi/model/ModelSeams.h"

// The playback window, the device manager and the computer-keyboard note map: one interface
// each, declared with the MIDI model that calls them too (midi/model/ModelSeams.h).

class CCmdUI;
class QMenu;
class QWidget;

struct ShellServices {
  std::function<std::unique_ptr<IMidiPlayback>()> createPlayback;
  std::function<std::unique_ptr<IMidiDeviceManager>()> createDeviceManager;
  std::function<std::unique_ptr<IKeyboardNoteMap>()> createKeyboardNoteMap;
  // The key code that plays a percussion note by default (0 for none): the defaults of the
  // keyboard note map's settings.
  std::function<DWORD(int note)> defaultDrumKey;
  // The task dialog: run modally; close it when open.
  std::function<void()> runTaskDialog;
  std::function<void()> closeTaskDialogIfOpen;
  // Offers to load the auto-save copies that a crashed run left behind.
  std::function<void()> offerRecovery;
  // Removes what killed runs left behind in the program's folders (temporary files of
  // interrupted saves); run at start-up.
  std::function<void()> removeLeftovers;
  // Gives the recognition engine the folder of its data.
  std::function<void(const std::string& folder)> setRecognitionDataFolder;
  // True when a scanner interface is installed (request flag 0x1000).
  std::function<bool()> scannerInstalled;
  // The tool palettes: made with the main window (after its bars), their places kept when it
  // closes (scoreOpen: a score document is still open), the frame's palette commands (the
  // palettes 16384 to 16390, Show All, Hide All, Recycle, Reset, and the palette tools 16400 to
  // 16573 when no view takes them) with their states.
  std::function<void(QWidget* frame)> createPalettes;
  std::function<void(bool scoreOpen)> closePalettes;
  std::function<void(UINT id)> paletteCommand;
  std::function<void(CCmdUI& ui)> paletteUpdate;
  // The list under the Undo (Redo) button: fills the button's menu for the active document.
  std::function<void(QMenu* menu, bool redo)> fillUndoRedoList;
  std::function<void()> palettesLeaveScore;
  // The mini console inside its dock bar (501): made with the main window, enabled while a
  // score or MIDI view is active, and the state of its transport commands 1171 to 1174.
  std::function<void(QWidget* bar)> createMiniConsole;
  std::function<void(bool on)> enableMiniConsole;
  std::function<void(CCmdUI& ui)> miniConsoleUpdate;
  // The VST instrument found on this machine (empty when none): the default plug-in chain.
  std::function<std::string()> defaultPluginPath;
  // The VST instrument player's commands: the setup dialog (22443), and the first plug-in's
  // editor window (32809) with its state (enabled, checked).
  std::function<void(QWidget* parent)> vstSetup;
  std::function<void()> vstEditorToggle;
  std::function<std::pair<bool, bool>()> vstEditorState;
};

// The services known to the shell; fill before start-up.
ShellServices& GetShellServices();

// Single objects created on first use (null while the service is not available).
IMidiPlayback* GetMidiPlayback(bool create);
IMidiDeviceManager* GetMidiDeviceManager();
IKeyboardNoteMap* GetKeyboardNoteMap();
// Destroys the three objects (at exit).
void ReleasePlaybackObjects();
