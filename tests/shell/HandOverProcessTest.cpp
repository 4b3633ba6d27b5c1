#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>

#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Reads the first program's output until it contains text or the time is up.
bool WaitForOutput(QProcess& p, QByteArray& seen, const char* text, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!seen.contains(text) && t.elapsed() < ms) {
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
    ASSERT_TRUE(second.waitForFinished(10000));
    QByteArray secondOut = second.readAllStandardOutput();
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(secondOut.contains("HANDED-OVER")) << secondOut.constData();
    EXPECT_FALSE(secondOut.contains("WINDOW"));
  }
  ASSERT_TRUE(WaitForOutput(first, out, "OPEN " + QByteArray::fromStdString(file.string()))) << out.constData();
  // Raised once for the file and once for the start without argument.
  QElapsedTimer t;
  t.start();
  while (out.count("RAISED") < 2 && t.elapsed() < 5000) {
    first.waitForReadyRead(100);
    out += first.readAllStandardOutput();
  }
  EXPECT_EQ(out.count("RAISED"), 2) << out.constData();
  EXPECT_EQ(out.count("OPEN "), 1) << out.constData();
  if (OnDisplay()) {
    ASSERT_TRUE(WaitForOutput(first, out, "ACTIVE 1")) << out.constData();
  }
  first.terminate();
  first.waitForFinished(5000);
}
