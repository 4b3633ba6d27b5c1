/*
 * Checks how the application object handles an exception escaping an event handler, and how the
 * built program answers command-line options. The first test calls notify in this process and
 * collects message box texts through a hook. The second, compiled only when CANTORELLE_PROGRAM is
 * defined, starts that program once per option and judges its exit code and output.
 */
#include <gtest/gtest.h>

#include <QEvent>
#include <QObject>
#include <stdexcept>

#include "base/ProgressJob.h"
#include "base/StringTable.h"
#include "app/shell/CantorelleApplication.h"

namespace {
class Throwing : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("boom");
    return QObject::event(e);
  }
};
}  // namespace

// The process has no other Qt application object (this test program is not a QT_APP one).
TEST(CantorelleApplication, EscapedExceptionShowsCriticalErrorAndGoesOn) {
  // Must precede the application's construction, when Qt chooses its platform plugin.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  CCantorelleApplication app(argc, argv);
  std::vector<std::string> boxes;
  EnableHeadlessMode([&](const cant::fw::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return cant::fw::MessageBoxAnswer{};
  });
  Throwing target;
  QEvent e(QEvent::User);
  EXPECT_TRUE(app.notify(&target, &e));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], cant::LoadString(1176));
  EXPECT_EQ(boxes[0].rfind("A critical error has occurred.", 0), 0u);
  EXPECT_TRUE(g_runJobsInline.load());
  EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs));
  // The hook captures the local boxes by reference, so it must not outlast this test; the global
  // flag is reset for later tests.
  cant::fw::SetMessageBoxHook(nullptr);
  g_runJobsInline.store(false);
}

#ifdef CANTORELLE_PROGRAM
#include <QProcess>
#include <QProcessEnvironment>

// "--help" and "--version" print to standard output and end with 0 before any window: with
// no display at all, a program that tried to open one would fail.
TEST(ProgramCommandLine, HelpAndVersionNeedNoWindow) {
  struct Case {
    const char* arg;
    const char* expected;
    int exitCode;
  };
  const Case cases[] = {{"--help", "Usage: cantorelle", 0},
                        {"--version", "Cantorelle ", 0},
                        {"--no-such-option", "", 2}};
  for (const Case& c : cases) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // Replaces the "offscreen" value the child would inherit if the test above ran first in this
    // process; xcb needs a display.
    env.insert("QT_QPA_PLATFORM", "xcb");
    p.setProcessEnvironment(env);
    p.start(CANTORELLE_PROGRAM, {c.arg});
    ASSERT_TRUE(p.waitForFinished(20000)) << c.arg;
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.arg;
    EXPECT_EQ(p.exitCode(), c.exitCode) << c.arg;
    const QByteArray out = p.readAllStandardOutput();
    // An empty expectation skips this check: the unknown option must exit with 2 and print its
    // usage to standard error.
    if (*c.expected) EXPECT_TRUE(out.startsWith(c.expected)) << c.arg << ": " << out.constData();
    if (c.exitCode != 0) EXPECT_TRUE(p.readAllStandardError().contains("Usage: cantorelle"));
  }
}
#endif
