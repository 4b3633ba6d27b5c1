#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QThread>
#include <filesystem>

#include "app/GuiHelpers.h"
#include "base/ProfileEntries.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Reads the first program's output until it contains text or the time is up.
bool WaitForOutput(QProcess& p, QByteArray& seen, const char* text, int ms = 30000) {
  QElapsedTimer t;
  t.start();
  const int cap = cant::test::WaitCapMs(ms);
  while (!seen.contains(text) && t.elapsed() < cap) {
    p.waitForReadyRead(100);
    seen += p.readAllStandardOutput();
  }
  return seen.contains(text);
}

// Under Xvfb (the gui run of this test) the programs use the X11 platform and the focus
// is checked; otherwise they run offscreen.
bool OnDisplay() { return qEnvironmentVariableIsSet("SHELL_TEST_XCB") && qEnvironmentVariableIsSet("DISPLAY"); }

QProcessEnvironment EnvWithRuntimeDir(const fs::path& runtime, bool stealFocus = false) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
  env.insert("QT_QPA_PLATFORM", OnDisplay() ? "xcb" : "offscreen");
  // The X keyboard library reads a string past its end in a way that strict string checks
  // report; that is not our code.
  if (OnDisplay()) env.insert("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0");
  if (stealFocus) env.insert("SHELL_TEST_STEAL_FOCUS", "1");
  return env;
}

}  // namespace

TEST(HandOverProcess, SecondStartHandsOverAndEndsWithoutWindow) {
  fs::path runtime = cant::test::MakeTempDir("runtime");
  fs::permissions(runtime, fs::perms::owner_all);
  fs::path file = cant::test::MakeTempDir("docs") / "x.ruz";
  cant::test::WriteFileBytes(file, "RUZ ");

  QProcess first;
  first.setProcessEnvironment(EnvWithRuntimeDir(runtime, OnDisplay()));
  first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  first.start(SHELL_TEST_PROGRAM, {});
  QByteArray out;
  ASSERT_TRUE(WaitForOutput(first, out, "WINDOW")) << out.constData();
  if (OnDisplay()) {
    ASSERT_TRUE(WaitForOutput(first, out, "INACTIVE 1")) << out.constData();
  }

  for (const QStringList& args : {QStringList{QString::fromStdString(file.string())}, QStringList{}}) {
    QProcess second;
    second.setProcessEnvironment(EnvWithRuntimeDir(runtime));
    second.start(SHELL_TEST_PROGRAM, args);
    ASSERT_TRUE(second.waitForFinished(30000));
    QByteArray secondOut = second.readAllStandardOutput();
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(secondOut.contains("HANDED-OVER")) << secondOut.constData();
    EXPECT_FALSE(secondOut.contains("WINDOW"));
  }
  ASSERT_TRUE(WaitForOutput(first, out, "OPEN " + QByteArray::fromStdString(file.string()))) << out.constData();
  // Raised once for the file and once for the start without argument.
  QElapsedTimer t;
  t.start();
  while (out.count("RAISED") < 2 && t.elapsed() < cant::test::WaitCapMs()) {
    first.waitForReadyRead(100);
    out += first.readAllStandardOutput();
  }
  EXPECT_EQ(out.count("RAISED"), 2) << out.constData();
  EXPECT_EQ(out.count("OPEN "), 1) << out.constData();
  if (OnDisplay()) {
    // At the start of a line: "INACTIVE 1" holds the same letters.
    ASSERT_TRUE(WaitForOutput(first, out, "\nACTIVE 1")) << out.constData();
  }
  first.terminate();
  first.waitForFinished(5000);
}

// Under a window manager the frame, title bar included, lies inside the available area: on
// a first start and after a stored rectangle that reaches above the screen.
TEST(WindowPlacement, FrameLiesInsideTheAvailableArea) {
  if (!OnDisplay()) GTEST_SKIP() << "needs the X display of the gui run";
  const QString wmPath = QStandardPaths::findExecutable("openbox");
  if (wmPath.isEmpty()) GTEST_SKIP() << "no window manager installed";
  QProcess wm;
  wm.start(wmPath, {});
  ASSERT_TRUE(wm.waitForStarted());
  // Most managers are ready by then; a slower one is waited for below.
  QThread::msleep(800);

  for (bool stored : {false, true}) {
    fs::path runtime = cant::test::MakeTempDir("runtime");
    fs::permissions(runtime, fs::perms::owner_all);
    const fs::path profile = cant::test::UseFreshProfile();
    if (stored) {
      // A rectangle whose top lies above the screen, as a window dragged up leaves it.
      const CRect r(200, -100, 900, 500);
      ASSERT_TRUE(WriteProfileRectById(63511, &r));
    }
    QProcessEnvironment env = EnvWithRuntimeDir(runtime);
    env.insert("SHELL_TEST_PRINT_FRAME", "1");
    env.insert("CANTORELLE_PROFILE", QString::fromStdString(profile.string()));
    // A window manager still starting on a busy machine leaves the first window without a
    // frame: such a run says nothing and is repeated until the manager frames it.
    bool framed = false;
    QElapsedTimer waited;
    waited.start();
    while (!framed && waited.elapsed() < cant::test::WaitCapMs()) {
      QProcess app;
      app.setProcessEnvironment(env);
      app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
      app.start(SHELL_TEST_PROGRAM, {});
      QByteArray out;
      ASSERT_TRUE(WaitForOutput(app, out, "CLIENTTOP", 20000)) << out.constData();
      const QList<QByteArray> w = out.mid(out.indexOf("FRAME")).split(' ');
      ASSERT_GE(w.size(), 12);
      const QRect frame(w[1].toInt(), w[2].toInt(), w[3].toInt(), w[4].toInt());
      const QRect avail(w[6].toInt(), w[7].toInt(), w[8].toInt(), w[9].toInt());
      // The title bar is real when the client starts below the frame's top.
      framed = w[11].trimmed().toInt() > frame.y();
      if (framed) EXPECT_TRUE(avail.contains(frame)) << "stored " << stored << ": " << out.constData();
      app.terminate();
      app.waitForFinished(5000);
      if (!framed) QThread::msleep(200);
    }
    EXPECT_TRUE(framed) << "the window manager never framed the window";
  }
  wm.terminate();
  wm.waitForFinished(3000);
}
