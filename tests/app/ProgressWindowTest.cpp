#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <thread>

#include "app/ProgressDialog.h"
#include "app/framework/MDIFrameWnd.h"
#include "support/TestEnv.h"

namespace {

using namespace std::chrono_literals;

QWidget* FindProgressWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "309" && w->isVisible()) return w;
  return nullptr;
}

class ProgressWindow : public ::testing::Test {
 protected:
  void SetUp() override { InstallProgressWindows(); }
  void TearDown() override {
    SetProgressDialogHost(nullptr);
    g_runJobsInline = false;
  }
};

TEST_F(ProgressWindow, ShortJobNeverShowsTheWindow) {
  const int shown = CProgressWindow::ShownCount();
  CProgressJob job([](CProgressJob& j) {
    std::this_thread::sleep_for(100ms);
    j.Step(1);
    return 5;
  });
  EXPECT_EQ(job.Run(), 5);
  EXPECT_EQ(CProgressWindow::ShownCount(), shown);
}

TEST_F(ProgressWindow, InlineModeMakesNoWindow) {
  g_runJobsInline = true;
  const int shown = CProgressWindow::ShownCount();
  const size_t before = QApplication::topLevelWidgets().size();
  CProgressJob job([](CProgressJob&) { return 9; });
  EXPECT_EQ(job.Run(), 9);
  EXPECT_EQ(CProgressWindow::ShownCount(), shown);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

TEST_F(ProgressWindow, CancelDisablesTheButtonAndTheWindowWaitsForTheJob) {
  std::atomic<bool> sawCancel{false}, looked{false};
  CProgressJob job([&](CProgressJob& j) {
    j.SetText("Counting");
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!j.IsCancelled() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(10ms);
    sawCancel = j.IsCancelled();
    // The job takes its time to wind down: until the test has looked at the window.
    while (!looked && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(10ms);
    return 3;
  });
  bool shownBeforeCancel = false, disabledAfterClick = false, stillShownAfterCancel = false;
  QString status;
  // Once the window is up (its first tick), press Cancel; then look whether it waits.
  QTimer poll;
  bool pressed = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* w = FindProgressWindow();
    if (pressed) {
      stillShownAfterCancel = w != nullptr;
      looked = true;
      poll.stop();
      return;
    }
    if (!w) return;
    shownBeforeCancel = true;
    status = w->findChild<QLabel*>("2052") ? w->findChild<QLabel*>("2052")->text() : QString();
    auto* cancel = w->findChild<QPushButton*>("2");
    cancel->click();
    disabledAfterClick = !cancel->isEnabled();
    pressed = true;
  });
  poll.start(20);
  EXPECT_EQ(job.Run(), 3);
  EXPECT_TRUE(shownBeforeCancel);
  EXPECT_EQ(status, "Counting");
  EXPECT_TRUE(disabledAfterClick);
  EXPECT_TRUE(sawCancel);
  EXPECT_TRUE(stillShownAfterCancel);
  EXPECT_EQ(FindProgressWindow(), nullptr);
}

TEST(ProgressWithoutWindow, UiThreadKeepsAnsweringTheWorker) {
  // No window host: the user-interface thread waits for the job but still runs its events,
  // so a worker that needs the interface thread is answered.
  ASSERT_EQ(GetProgressDialogHost(), nullptr);
  CProgressJob job([](CProgressJob&) {
    int answer = 0;
    QMetaObject::invokeMethod(qApp, [&answer] { answer = 11; }, Qt::BlockingQueuedConnection);
    return answer;
  });
  EXPECT_EQ(job.Run(), 11);
}

// While a job works behind its progress window, its workers may hold the document that the
// command update handlers read: a refresh of the commands' states that the event loop runs
// meanwhile (the frame's idle refresh) leaves them alone and comes back once the job has ended.
TEST_F(ProgressWindow, CommandStatesAreRefreshedOnlyOnceTheJobHasEnded) {
  struct Frame : CMDIFrameWnd {
    using CMDIFrameWnd::MapCommand;
  } frame;
  constexpr UINT kCommand = 40001;
  std::atomic<bool> working{false};
  std::atomic<int> updates{0}, updatesWhileWorking{0};
  frame.MapCommand(
      kCommand, [](UINT) {},
      [&](CCmdUI& ui) {
        ++updates;
        if (working) ++updatesWhileWorking;
        ui.Enable(true);
      });
  frame.GetAction(kCommand);
  const auto cap = std::chrono::steady_clock::now() + std::chrono::milliseconds(cant::test::WaitCapMs());
  CProgressJob job([&](CProgressJob&) {
    working = true;
    // A refresh the event loop runs while this job works.
    std::atomic<bool> refreshed{false};
    QMetaObject::invokeMethod(
        &frame,
        [&] {
          frame.UpdateAllActions();
          refreshed = true;
        },
        Qt::QueuedConnection);
    while (!refreshed && std::chrono::steady_clock::now() < cap) std::this_thread::sleep_for(5ms);
    working = false;
    return refreshed ? 1 : 0;
  });
  updates = 0;
  ASSERT_EQ(job.Run(), 1);
  EXPECT_EQ(updatesWhileWorking, 0);
  while (updates == 0 && std::chrono::steady_clock::now() < cap) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_GT(updates, 0);
}

}  // namespace
