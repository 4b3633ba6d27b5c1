// The program's start-up with test documents in place of the score classes, for the tests
// that start it twice as separate processes. It writes what happens to standard output.
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/framework/Document.h"
#include "app/framework/View.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/CantorelleApplication.h"
#include "app/shell/ChildFrame.h"
#include "app/shell/MainFrame.h"

namespace {
class LoggingDoc : public CDocument {
 public:
  bool OnOpenDocument(const std::string& path) override {
    std::printf("OPEN %s\n", path.c_str());
    std::fflush(stdout);
    return true;
  }
};
class PlainView : public CView {};

// Prints "`label` 1" as soon as `reached()` holds, looking every 100 ms: the window system's
// answer comes late on a loaded machine. Prints "`label` 0" when 20 s pass without it.
void ReportWhen(QObject* owner, const char* label, std::function<bool()> reached) {
  auto* timer = new QTimer(owner);
  auto* waited = new QElapsedTimer;
  waited->start();
  QObject::connect(timer, &QTimer::timeout, owner, [timer, waited, label, reached] {
    const bool now = reached();
    if (!now && waited->elapsed() < 20000) return;
    std::printf("%s %d\n", label, now ? 1 : 0);
    std::fflush(stdout);
    timer->stop();
    timer->deleteLater();
    delete waited;
  });
  timer->start(100);
}
}  // namespace

int main(int argc, char** argv) {
  CCantorelleApplication qtApp(argc, argv);
  EnableHeadlessMode();
  std::vector<std::string> items;
  for (int i = 1; i < argc; ++i) items.push_back(argv[i]);
  CCantorelle4App::SetTemplateFactories(kScoreTemplate, {[] { return std::make_unique<LoggingDoc>(); },
                                                         [] { return new CChildFrame(); },
                                                         [] { return new PlainView(); }});
  CCantorelle4App app;
  CCantorelle4App::StartupOptions o;
  o.registerFileType = false;
  o.aboutBox = [] {};  // no modal box over a test, on any screen
  app.SetStartupOptions(o);
  if (!app.InitInstance(items)) {
    std::printf("%s\n", app.HandedOver() ? "HANDED-OVER" : "FAILED");
    return app.HandedOver() ? 0 : 1;
  }
  CMainFrame* frame = app.GetMainFrame();
  QObject::connect(frame, &CMainFrame::broughtToFront, [frame] {
    std::printf("RAISED\n");
    std::fflush(stdout);
    // Activation arrives from the window system a little later.
    ReportWhen(frame, "ACTIVE", [frame] { return frame->isActiveWindow(); });
  });
  // Another window takes the focus, so that raising the main window can be seen.
  QWidget other;
  other.setWindowTitle("other");
  other.resize(300, 200);
  if (std::getenv("SHELL_TEST_STEAL_FOCUS")) {
    other.show();
    other.activateWindow();
    ReportWhen(frame, "INACTIVE", [frame] { return !frame->isActiveWindow(); });
  }
  std::printf("WINDOW\n");
  std::fflush(stdout);
  // Where the window manager put the frame, once it has settled.
  if (std::getenv("SHELL_TEST_PRINT_FRAME"))
    QTimer::singleShot(2500, frame, [frame] {
      const QRect f = frame->frameGeometry();
      const QRect a = frame->screen()->availableGeometry();
      std::printf("FRAME %d %d %d %d AVAILABLE %d %d %d %d CLIENTTOP %d\n", f.x(), f.y(), f.width(), f.height(), a.x(), a.y(),
                  a.width(), a.height(), frame->geometry().y());
      std::fflush(stdout);
    });
  // Ends by itself so that a failing test never leaves it behind.
  QTimer::singleShot(90000, &qtApp, &QApplication::quit);
  int rc = qtApp.exec();
  app.ExitInstance();
  return rc;
}
