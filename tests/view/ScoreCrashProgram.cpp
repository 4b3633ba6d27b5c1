// The program with its score documents, started as a separate process by the crash-copy
// tests, which kill it with SIGKILL once it is ready:
//   convert <file.mid>   opens the MIDI file and converts it (the dialog's choices as they come)
//   recover              takes every crash copy offered at start-up
//   edit <file.ruz> <n>  opens the score file and enters a quarter note on the middle line of
//                        each of its first n bars through the view's edit engine, one undo
//                        step each, as clicks with the note tool would
// It prints "READY <n>" (n: open score documents) when each of them has its crash copy on
// disk holding every edit and no copy waits to be offered, and every message box as
// "BOX <text>" (the recovery question is answered Yes, other questions No). The edit mode
// prints "EDITED <k>" after each step and is ready once every edit is made and written: the
// edits after the last multiple of the auto-save count reach the copy after the pause that
// follows them (shortened here to a fifth of a second).
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/framework/MessageBox.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/CantorelleApplication.h"
#include "files/AutosaveManager.h"
#include "files/Recovery.h"
#include "ui/midiscore/Midi2ScoreDialog.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/EditPoint.h"
#include "view/RuzFrame.h"
#include "view/ScoreEditEngine.h"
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
  AutosaveManager::SetDefaultPauseMs(200);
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

  bool edited = mode != "edit";
  if (mode == "edit" && argc > 3) {
    const std::string file = argv[2];
    const int edits = std::atoi(argv[3]);
    QTimer::singleShot(0, &qtApp, [&app, &edited, file, edits] {
      auto* doc = dynamic_cast<CCantorelle4Doc*>(app.OpenDocumentFile(file));
      auto* view = doc ? dynamic_cast<CCantorelle4View*>(doc->GetFirstView()) : nullptr;
      CScoreEditEngine* engine = view ? view->GetEngine() : nullptr;
      if (!engine || !doc->GetScore() || doc->GetScore()->GetParts().empty()) {
        std::printf("FAILED to open %s\n", file.c_str());
        std::fflush(stdout);
        return;
      }
      CSystemManager* grid = doc->GetScore()->GetParts().front()->GetSystemManager();
      engine->SetZoom(1.0);
      // A paint lays out the pages and builds the records the clicks find.
      auto paint = [engine] {
        QImage image(2400, 3400, QImage::Format_RGB32);
        QPainter painter(&image);
        engine->DrawScore(painter, CRect{0, 0, 2400, 3400}, false);
      };
      paint();
      constexpr uint32_t kMiddleLine = 0x8004;
      constexpr int32_t kQuarter = 4;
      for (int k = 0; k < edits && k < grid->GetSystemCount(); ++k) {
        CMeasure* bar = grid->GetSystem(k)->GetMeasure(0);
        const CRect r = engine->GetMeasureRect(bar);
        engine->SelectStaffAt(EditPoint::FromPixels(r.left + 2, (r.top + r.bottom) / 2, 1.0));
        const int32_t x = r.left + (r.right - r.left) / 2;
        const int result = engine->InsertNoteAt(x * 100, kQuarter, kMiddleLine, 0, false, false, false);
        std::printf("EDITED %d%s\n", k + 1, result < 0 ? " (nothing inserted)" : "");
        std::fflush(stdout);
        paint();
      }
      edited = true;
    });
  }

  // Ready once there is a score and every score's crash copy is on disk.
  auto* ready = new QTimer(&qtApp);
  QObject::connect(ready, &QTimer::timeout, [&app, ready, &edited] {
    if (!edited) return;
    CDocTemplate* scores = app.GetTemplate(kScoreTemplate);
    // Every copy offered (each opened copy is claimed by its document).
    if (!scores || scores->GetDocumentCount() == 0 || HasRecoveryFiles()) return;
    std::error_code ec;
    for (const auto& d : scores->GetDocuments()) {
      auto* doc = dynamic_cast<CCantorelle4Doc*>(d.get());
      if (!doc || !doc->IsModified() || !std::filesystem::exists(doc->GetAutosave().GetFilePath(), ec) ||
          doc->GetAutosave().GetUnsavedEdits() > 0)
        return;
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
