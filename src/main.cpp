#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ProgressDialog.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/CantorelleApplication.h"
#include "image/PdfDialogs.h"
#include "image/doc/ImageFrame.h"
#include "image/scan/ui/ScanDialogs.h"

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

  CCantorelle4App app;
  // Scanning: Acquire, Select Scanner and the scanner services of the shell.
  cant::InstallScanCommands(&app);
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
