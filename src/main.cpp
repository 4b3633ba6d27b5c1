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
#include "midieditor/console/MidiConsole.h"
#include "midieditor/dialogs/DeviceDialogs.h"
#include "midieditor/dialogs/DrumKitDialog.h"
#include "midieditor/frames/MidiFrame.h"
#include "midieditor/views/MidiViewBase.h"
#include "midieditor/record/JukeboxDocument.h"
#include "midieditor/record/RecordingServices.h"
#include "playback/MidiDeviceManager.h"
#include "playback/record/DrumKeyFilter.h"
#include "playback/record/DrumKitKeyMap.h"
#include "playback/record/Jukebox.h"
#include "playback/vst/NativeSoundsPlayer.h"
#include "playback/vst/ui/VstWindows.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "app/shell/Globals.h"
#include "score/model/DurationChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/SystemManager.h"
#include "score/tree/System.h"
#include "app/shell/MainFrame.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "playback/MidiPlayback.h"
#include "playback/TimerBinding.h"
#include "image/scan/ui/ScanDialogs.h"
#include "platform/Paths.h"
#include "recog/nets/EngineContext.h"
#include "recog/text/LyricWordLists.h"
#include "undo/UndoOperations.h"
#include "view/RecognizeCommand.h"
#include "view/RuzFrame.h"
#include "view/commands/StartupActions.h"
#include "ui/newdoc/ExpressionDlg.h"
#include "ui/newdoc/NewEmfDialog.h"
#include "ui/newdoc/ScoreDialogCommands.h"
#include "ui/newdoc/SmallDialogs.h"
#include "ui/newdoc/TaskDialog.h"
#include "view/commands/PropertyDialogs.h"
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
  // The word lists that tell which bare syllables of a converted MIDI file make one word.
  InstallLyricWordLists(cant::ProgramDataDir().string());
  // Windows of the shared services that worker code reaches through hooks.
  InstallProgressWindows();
  cant::InstallPdfConvertDialogs();
  // The page-image document, frame and view.
  cant::RegisterImageDocTemplate();
  // The score document, its split frame and notation view; the MIDI templates' document.
  RegisterScoreDocTemplates();
  // The MIDI editor's views of a song (piano roll).
  cant::midieditor::InstallMidiViewServices();
  // Recording from the armed views: the recorder, and quantising what it recorded.
  cant::midieditor::InstallRecordingServices();
  // The jukebox opens each file of its list into a document of its own.
  cant::midieditor::InstallJukeboxDocuments();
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
  // The plug-in player's window a document's start-up shows or hides: its instrument's editor,
  // or its parameter list when the instrument has no editor.
  cant::view::CStartupActions::SetPluginPlayerWindow(
      {[] {
         const cant::vst::CNativeSoundsPlayer* p = cant::vst::GetNativeSoundsPlayer();
         return p && (p->IsEditorVisible(0) || p->AreParametersVisible(0));
       },
       [](std::optional<int> top) {
         if (cant::vst::CNativeSoundsPlayer* p = cant::vst::GetNativeSoundsPlayer())
           if (!p->ShowEditor(0, top)) p->ShowParameters(0);
       },
       [] {
         if (cant::vst::CNativeSoundsPlayer* p = cant::vst::GetNativeSoundsPlayer()) {
           p->HideEditor(0);
           p->HideParameters(0);
         }
       }});
  // The tool palettes beside the main window.
  cant::view::InstallPalettes();
  // Playback: the playback window binds the engine; the device manager lists its ports.
  InstallPlaybackServices();
  SetTimerMessageHandler([](const std::string& text) { cant::fw::ShowMessageBox(text); });
  // The VST instrument player: the engine's "VST plugins" output.
  cant::vst::InstallNativeSoundsPlayer();
  GetShellServices().defaultPluginPath = [] { return cant::vst::GetDefaultPluginPaths(); };
  // Its windows (plug-in editors, parameter lists), its setup dialog and editor command.
  cant::vst::InstallVstWindows([] { return static_cast<QWidget*>(g_app ? g_app->GetMainFrame() : nullptr); });
  GetShellServices().vstSetup = [](QWidget* parent) {
    cant::vst::RunVstPlaybackSetup(parent);
    // The modulation-wheel choice reaches every score's performance, and the times are
    // computed again.
    if (!g_app) return;
    for (const auto& t : g_app->GetTemplates())
      for (const auto& d : t->GetDocuments()) {
        auto* doc = dynamic_cast<CCantorelle4Doc*>(d.get());
        CScore* score = doc && doc->HasOwnScore() ? doc->GetScore() : nullptr;
        if (!score) continue;
        for (CPart* part : score->GetParts())
          for (CSystem* column : part->GetSystemManager()->GetSystems())
            for (CMeasure* measure : column->GetMeasures())
              for (CMeasureChunk* chunk : measure->GetChunks())
                if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
                  for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
                    if (CDurationChunk* voice = event->GetVoiceChunk(slot)) voice->RefreshVelocityGroup();
        score->ComputeVerticalTimes();
        doc->UpdateAllViews(nullptr);
      }
  };
  GetShellServices().vstEditorToggle = [] { cant::vst::ToggleVstEditor(); };
  GetShellServices().vstEditorState = [] {
    return std::pair<bool, bool>{cant::vst::IsVstEditorCommandEnabled(), cant::vst::IsVstEditorShown()};
  };
  // Songs lock their instruments while the player is the output.
  CCantorelle4Doc::SetPluginOutputQuery(&cant::vst::IsNativeSoundsPlayerActive);
  SetNativeSoundsPlayerQuery(&cant::vst::IsNativeSoundsPlayerActive);
  // (The engine opens the player on its own thread: the message waits for the windows' thread.)
  cant::vst::CNativeSoundsPlayer::SetMessageHandler([&qtApp](const std::string& text) {
    QMetaObject::invokeMethod(&qtApp, [text] { cant::fw::ShowMessageBox(text); }, Qt::QueuedConnection);
  });
  GetShellServices().createPlayback = [] { return std::unique_ptr<IMidiPlayback>(new CMidiPlayback()); };
  // The devices are those of the engine, which the playback window binds: it comes first.
  GetShellServices().createDeviceManager = [] {
    GetMidiPlayback(true);
    return std::unique_ptr<IMidiDeviceManager>(new CMidiDeviceManager());
  };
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
  // The MIDI devices' dialog and the virtual drum kit's.
  cant::midiedit::InstallMidiDeviceDialog();
  cant::midiedit::InstallMidiDialogCommands(&app);
  // Program-change mode of the notation view opens the MIDI event dialog.
  cant::midieditor::InstallScoreProgramChangeEditor();
  // The playback console and the play-range dialog beside the documents.
  InstallMidiCompanions(&app);
  // The recognition engine's folder (the nets) and its random seed.
  duzirir::InitEngine((cant::ProgramDataDir() / "nets").string());
  // The property dialogs the notation view opens in Properties mode, and the tempo dialog.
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
