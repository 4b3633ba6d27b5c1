/*
 * Checks that work handed to the UI-thread service runs on the thread that installed it and that
 * its result returns to the caller. One test calls from that thread itself; in the other, workers
 * call at once while the test thread pumps Qt events until they have counted themselves done.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/desktop/UiThreadService.h"

using cant::desktop::CUiThreadService;

TEST(UiThreadService, OnUiThreadRunsDirectly) {
  CUiThreadService* s = CUiThreadService::Install();
  ASSERT_TRUE(s);
  EXPECT_EQ(CUiThreadService::Install(), s);
  QThread* ranOn = nullptr;
  int r = s->Run([&] {
    ranOn = QThread::currentThread();
    return 7;
  });
  EXPECT_EQ(r, 7);
  EXPECT_EQ(ranOn, QThread::currentThread());
}

TEST(UiThreadService, ConcurrentWorkersEachGetTheirOwnResult) {
  CUiThreadService* s = CUiThreadService::Install();
  QThread* ui = QThread::currentThread();
  constexpr int kWorkers = 8;
  std::vector<int> results(kWorkers, -1);
  std::atomic<int> wrongThread{0};
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i)
    workers.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        int r = s->Run([&, i] {
          if (QThread::currentThread() != ui) ++wrongThread;
          return i * 100 + round;
        });
        if (r != i * 100 + round) {
          // -2 marks a wrong result, apart from the initial -1; worker 3 should end at 3 * 100 +
          // 19 = 319.
          results[static_cast<size_t>(i)] = -2;
          break;
        }
        results[static_cast<size_t>(i)] = r;
      }
      ++done;
    });
  while (done.load() < kWorkers) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // Joined after the pumping, since Run's work needs this thread to process events.
  for (auto& t : workers) t.join();
  for (int i = 0; i < kWorkers; ++i) EXPECT_EQ(results[static_cast<size_t>(i)], i * 100 + 19) << "worker " << i;
  EXPECT_EQ(wrongThread.load(), 0);
}
