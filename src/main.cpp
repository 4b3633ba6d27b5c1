#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ProgressDialog.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/CantorelleApplication.h"
#include "app/framework/MessageBox.h"
#include "app/shell/ShellServices.h"
#include "image/PdfDialogs.h"
#include "image/doc/ImageFrame.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/TimerBinding.h"

int main(int argc, char** argv) {
  CCantorelleApplication qtApp(argc, argv);
  if (const char* h = std::getenv("CANTORELLE_HEADLESS"); h && *h && std::string(h) != "0") EnableHeadlessMode();

  // The command line as one text: a file name with blanks may arrive in several arguments.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }

  // Windows of the shared services that worker code reaches through hooks.
  InstallProgressWindows();
  cant::InstallPdfConvertDialogs();
  // The page-image document, frame and view.
  cant::RegisterImageDocTemplate();
  // Playback: the playback window binds the engine; the device manager lists its ports.
  InstallPlaybackServices();
  SetTimerMessageHandler([](const std::string& text) { cant::fw::ShowMessageBox(text); });
  GetShellServices().createPlayback = [] { return std::unique_ptr<IMidiPlayback>(new CMidiPlayback()); };
  GetShellServices().createDeviceManager = [] { return std::unique_ptr<IMidiDeviceManager>(new CMidiDeviceManager()); };

  CCantorelle4App app;
  if (!app.InitInstance(commandLine)) {
    if (app.HandOverRefused())
      std::fprintf(stderr, "cantorelle: the running Cantorelle did not accept \"%s\" (a file path, -r or -s)\n",
                   commandLine.c_str());
    return app.HandedOver() ? 0 : 1;
  }
  int rc = qtApp.exec();
  app.ExitInstance();
  return rc;
}
