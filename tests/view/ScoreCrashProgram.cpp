// The program with its score documents, started as a separate process by the crash-copy
// tests, which kill it with SIGKILL once it is ready:
//   convert <file.mid>   opens the MIDI file and converts it (the dialog's choices as they come)
//   recover              takes every crash copy offered at start-up
// It prints "READY <n>" (n: open score documents) when each of them has its crash copy on
// disk and no copy waits to be offered, and every message box as "BOX <text>" (the
// recovery question is answered Yes, other questions No).
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/framework/MessageBox.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/CantorelleApplication.h"
#include "files/Recovery.h"
#include "ui/midiscore/Midi2ScoreDialog.h"
#include "view/Cantorelle4Doc.h"
#include "view/RuzFrame.h"
#include "view/ViewTestSupport.h"

int main(int argc, char** argv) {
  CCantorelleApplication qtApp(argc, argv);
  EnableHeadlessMode([](const cant::fw::MessageBoxRequest& req) {
    std::printf("BOX %s\n", req.text.c_str());
    std::fflush(stdout);
    cant::fw::MessageBoxAnswer a;
    const UINT buttons = req.flags & 0x0F;
    const bool recovery = req.text.find("ended abnormally") != std::string::npos;
    a.button = buttons != cant::fw::MB_YESNO ? cant::fw::IDOK : recovery ? cant::fw::IDYES : cant::fw::IDNO;
    return a;
  });
  const std::string mode = argc > 1 ? argv[1] : "";
  RegisterScoreDocTemplates();
  view_test::InstallTestLayout();
  CCantorelle4App app;
  CCantorelle4App::StartupOptions o;
  o.singleInstance = false;
  o.registerFileType = false;
  o.aboutBox = [] {};  // no modal box over a test, on any screen
  app.SetStartupOptions(o);
  if (!app.InitInstance(std::vector<std::string>{})) return 1;

  if (mode == "convert" && argc > 2) {
    const std::string midi = argv[2];
    // The conversion dialog is taken with its choices as they come.
    auto* accept = new QTimer(&qtApp);
    QObject::connect(accept, &QTimer::timeout, [] {
      if (auto* d = dynamic_cast<CMidi2ScoreDialog*>(QApplication::activeModalWidget())) d->accept();
    });
    accept->start(20);
    QTimer::singleShot(0, &qtApp, [&app, midi] { app.OpenDocumentFile(midi); });
  }

  // Ready once there is a score and every score's crash copy is on disk.
  auto* ready = new QTimer(&qtApp);
  QObject::connect(ready, &QTimer::timeout, [&app, ready] {
    CDocTemplate* scores = app.GetTemplate(kScoreTemplate);
    // Every copy offered (each opened copy is claimed by its document).
    if (!scores || scores->GetDocumentCount() == 0 || HasRecoveryFiles()) return;
    std::error_code ec;
    for (const auto& d : scores->GetDocuments()) {
      auto* doc = dynamic_cast<CCantorelle4Doc*>(d.get());
      if (!doc || !doc->IsModified() || !std::filesystem::exists(doc->GetAutosave().GetFilePath(), ec)) return;
    }
    ready->stop();
    std::printf("READY %zu\n", scores->GetDocumentCount());
    std::fflush(stdout);
  });
  ready->start(50);
  // Ends by itself so that a failing test never leaves it behind.
  QTimer::singleShot(60000, &qtApp, &QApplication::quit);
  const int rc = qtApp.exec();
  app.ExitInstance();
  return rc;
}
