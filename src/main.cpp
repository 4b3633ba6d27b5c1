#include <QMetaObject>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ProgressDialog.h"
#include "base/MemorySettings.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/CantorelleApplication.h"
#include "app/framework/MessageBox.h"
#include "app/shell/ShellServices.h"
#include "app/shell/CommandLine.h"
#include "image/PdfDialogs.h"
#include "image/doc/ImageFrame.h"
#include "midieditor/frames/MidiFrame.h"
#include "playback/MidiDeviceManager.h"
#include "playback/record/DrumKeyFilter.h"
#include "playback/record/DrumKitKeyMap.h"
#include "playback/record/Jukebox.h"
#include "playback/vst/NativeSoundsPlayer.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "playback/MidiPlayback.h"
#include "playback/TimerBinding.h"
#include "image/scan/ui/ScanDialogs.h"
#include "undo/UndoOperations.h"
#include "view/RecognizeCommand.h"
#include "view/RuzFrame.h"
#include "view/commands/StartupActions.h"
#include "ui/newdoc/ExpressionDlg.h"
#include "ui/newdoc/NewEmfDialog.h"
#include "ui/newdoc/ScoreDialogCommands.h"
#include "ui/newdoc/SmallDialogs.h"
#include "ui/newdoc/TaskDialog.h"
#include "ui/newdoc/UndoRedoList.h"
#include "tools/instruments/ui/InstrumentCommands.h"
#include "tools/properties/EngineDialogs.h"
#include "tools/ui/ToolCommands.h"
#include "view/palettes/PaletteHost.h"

int main(int argc, char** argv) {
  cant::ApplyProcessMemorySettings();
  // The informational options answer before any window or display is needed.
  const CommandLine cl = ParseCommandLine(argc, argv);
  if (cl.help || cl.version) {
    const std::string text = cl.help ? UsageText() : VersionText();
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  if (!cl.unknownOption.empty()) {
    std::fprintf(stderr, "cantorelle: unknown option %s\n\n%s", cl.unknownOption.c_str(), UsageText().c_str());
    return 2;
  }

  CCantorelleApplication qtApp(argc, argv);
  if (const char* h = std::getenv("CANTORELLE_HEADLESS"); h && *h && std::string(h) != "0") EnableHeadlessMode();

  // The undo operations the score objects and the MIDI model record their edits with.
  InstallUndoOperations();
  // Windows of the shared services that worker code reaches through hooks.
  InstallProgressWindows();
  cant::InstallPdfConvertDialogs();
  // The page-image document, frame and view.
  cant::RegisterImageDocTemplate();
  // The score document, its split frame and notation view; the MIDI templates' document.
  RegisterScoreDocTemplates();
  // The MIDI editor's views of a song (piano roll).
  cant::midieditor::InstallMidiViewServices();
  // File New asks the New Document dialog what the new score is.
  InstallNewDocumentDialog();
  InstallTaskWindow();
  InstallUndoRedoLists();
  // The "System Report " after a recognition.
  InstallRecognitionSummaryDialog();
  // The Expression tool's dialog and the sample player's presets hint.
  InstallExpressionDialog();
  InstallPresetsHint();
  cant::view::CStartupActions::SetPluginPlayerQuery([] { return cant::vst::IsNativeSoundsPlayerActive(); });
  // The tool palettes beside the main window.
  cant::view::InstallPalettes();
  // Playback: the playback window binds the engine; the device manager lists its ports.
  InstallPlaybackServices();
  SetTimerMessageHandler([](const std::string& text) { cant::fw::ShowMessageBox(text); });
  // The VST instrument player: the engine's "VST plugins" output.
  cant::vst::InstallNativeSoundsPlayer();
  // (The engine opens the player on its own thread: the message waits for the windows' thread.)
  cant::vst::CNativeSoundsPlayer::SetMessageHandler([&qtApp](const std::string& text) {
    QMetaObject::invokeMethod(&qtApp, [text] { cant::fw::ShowMessageBox(text); }, Qt::QueuedConnection);
  });
  GetShellServices().createPlayback = [] { return std::unique_ptr<IMidiPlayback>(new CMidiPlayback()); };
  GetShellServices().createDeviceManager = [] { return std::unique_ptr<IMidiDeviceManager>(new CMidiDeviceManager()); };
  // The computer-keyboard drum map: made on first use, offered every key before the windows.
  GetShellServices().createKeyboardNoteMap = [] { return std::unique_ptr<IKeyboardNoteMap>(new CVDrumKitKeyMap()); };
  GetShellServices().defaultDrumKey = [](int note) { return static_cast<DWORD>(DefaultDrumKey(note)); };
  SetDrumKitKeyMapSource([] { return static_cast<CVDrumKitKeyMap*>(GetKeyboardNoteMap()); });
  InstallDrumKeyFilter();
  // The transport stays off while the jukebox plays.
  CCantorelle4Doc::SetJukeboxQuery(&IsJukeboxPlaying);

  CCantorelle4App app;
  // Scanning: Acquire, Select Scanner and the scanner services of the shell.
  cant::InstallScanCommands(&app);
  // Recognize: from an image window, a scan or the dialog alone, into a new score document.
  cant::view::InstallRecognizeCommand(&app);
  cant::SetScanRecognitionRequest([](const std::string& path) { cant::view::StartRecognition(path); });
  // Transpose and the Guitar Chord Library of the notation view.
  InstallMusicToolCommands(&app);
  // Instrument Templates and Automatic Drum Track of the notation view.
  InstallInstrumentCommands(&app);
  // The property dialogs the notation view opens in Properties mode.
  InstallObjectPropertyDialogs();
  // Go To, Score Header, Format Score and Unify Signatures of the notation view.
  InstallScoreDialogCommands(&app);
  if (!app.InitInstance(cl.items)) {
    if (app.HandOverRefused())
      std::fprintf(stderr, "cantorelle: the running Cantorelle did not accept the command line (file paths, -r or -s)\n");
    return app.HandedOver() ? 0 : 1;
  }
  int rc = qtApp.exec();
  app.ExitInstance();
  return rc;
}
