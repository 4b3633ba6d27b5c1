/*
 * Tests progress arithmetic, time texts and the running of jobs. A job's work is a callback that
 * receives the job itself, reports through BeginSteps, Step and EndSteps, and returns the value
 * that Run passes on. The arithmetic tests need no callback, and the time texts are computed from
 * tick counts given by hand. CMultiProgressJob gives each thread its own reporter and adds the
 * partial fractions to a shared count of finished units.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/ProgressJob.h"
#include "base/Thread.h"

namespace {

using namespace std::chrono_literals;

TEST(ProgressJob, NestedSteps) {
  CProgressJob job(nullptr, nullptr);
  job.BeginSteps(4);
  job.Step(1);
  job.Step(1);
  EXPECT_DOUBLE_EQ(job.GetPosition(), 0.5);
  job.BeginSteps(2);
  job.Step(1);
  // The inner range divides one step of the outer: 2/4 + (1/2)/4 = 0.625.
  EXPECT_DOUBLE_EQ(job.GetPosition(), 0.625);
  EXPECT_DOUBLE_EQ(job.GetFraction(), 0.625);
  // Ending the inner range drops its share and does not advance the outer one; the outer Step that
  // follows does that.
  job.EndSteps();
  EXPECT_DOUBLE_EQ(job.GetPosition(), 0.5);
  job.Step(1);
  EXPECT_DOUBLE_EQ(job.GetPosition(), 0.75);
  job.SetStepIndex(4);
  EXPECT_DOUBLE_EQ(job.GetPosition(), 1.0);
  job.EndSteps();
  job.EndSteps();  // nothing left to pop: no effect
  EXPECT_DOUBLE_EQ(job.GetPosition(), 0.0);
  job.BeginSteps(0);  // an empty range does not divide by zero
  job.Step(1);
  EXPECT_DOUBLE_EQ(job.GetPosition(), 0.0);
  job.Reset();
  EXPECT_DOUBLE_EQ(job.GetFraction(), 0.0);
}

TEST(ProgressJob, TickTexts) {
  CProgressJob job(nullptr, nullptr);
  job.SetStartTick(1000);
  job.SetFraction(0.25);
  job.UpdateProgressAt(21000);
  // 20 seconds at a quarter done make 80 in total and 60 remaining. The bar runs to 1000, so 0.25
  // is 250.
  EXPECT_EQ(job.GetElapsedText(), "00:00:20");
  EXPECT_EQ(job.GetTotalText(), "00:01:20");
  EXPECT_EQ(job.GetRemainingText(), "00:01:00");
  EXPECT_EQ(job.GetBarPosition(), 250);
  // At 1% or less the estimates keep their last text.
  job.SetFraction(0.01);
  job.UpdateProgressAt(31000);
  EXPECT_EQ(job.GetElapsedText(), "00:00:30");
  EXPECT_EQ(job.GetTotalText(), "00:01:20");
  // The tick count wraps: elapsed time is still right.
  job.SetStartTick(0xFFFFF000u);
  // From FFFFF000 to 00000F00 the wrapped unsigned difference is 7936 ms; with the added hour this
  // shows as 01:00:07.
  job.UpdateProgressAt(0x00000F00u + 3600 * 1000);
  EXPECT_EQ(job.GetElapsedText(), "01:00:07");
  EXPECT_FALSE(job.EndRequested());
  EXPECT_EQ(CProgressDlg::FormatDuration(100 * 3600 + 61), "100:01:01");
}

TEST(ProgressJob, InlineRunsOnTheCallingThread) {
  g_runJobsInline = true;
  const auto caller = std::this_thread::get_id();
  std::thread::id ran;
  CProgressJob job([&](CProgressJob& j) {
    ran = std::this_thread::get_id();
    j.SetText("working");
    return 42;
  });
  EXPECT_EQ(job.Run(), 42);
  EXPECT_EQ(ran, caller);
  EXPECT_TRUE(job.IsFinished());
  EXPECT_EQ(job.GetStatusText(), "working");
  // The switch is global, so it must be put back, or later tests would run their jobs on the
  // calling thread.
  g_runJobsInline = false;
}

TEST(ProgressJob, WorkerJobWithoutWindowReturnsItsResult) {
  ASSERT_EQ(GetProgressDialogHost(), nullptr);
  const auto caller = std::this_thread::get_id();
  std::thread::id ran;
  CProgressJob job([&](CProgressJob& j) {
    ran = std::this_thread::get_id();
    j.BeginSteps(3);
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(100ms);
      j.Step(1);
    }
    j.EndSteps();
    return 7;
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(job.Run(), 7);
  EXPECT_NE(ran, caller);
  // It ends as soon as the job does, not on the next half-second tick.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(job.EndRequested());
}

TEST(ProgressJob, RunsAgain) {
  int runs = 0;
  CProgressJob job([&](CProgressJob&) {
    std::this_thread::sleep_for(50ms);
    return ++runs;
  });
  EXPECT_EQ(job.Run(), 1);
  EXPECT_EQ(job.Run(), 2);
}

TEST(ProgressJob, CancelSetsTheFlagTheJobPolls) {
  CProgressJob job([](CProgressJob& j) {
    while (!j.IsCancelled()) std::this_thread::sleep_for(5ms);
    return -1;
  });
  std::thread canceller([&] {
    std::this_thread::sleep_for(50ms);
    // Cancelling does not stop the job by force: Run returns once the job has seen the flag, with
    // the job's own result, here -1.
    job.OnCancel();
  });
  EXPECT_EQ(job.Run(), -1);
  canceller.join();
  EXPECT_FALSE(job.IsCancelEnabled());
}

TEST(MultiProgressJob, FractionOverThreadsAndUnits) {
  CMultiProgressJob job(2, 10, nullptr, nullptr);
  job.SetFinishedUnits(3);
  job.GetReporter(0)->BeginSteps(2);
  job.GetReporter(0)->Step(1);
  job.GetReporter(1)->BeginSteps(4);
  job.GetReporter(1)->Step(1);
  // (3 finished units + 1/2 + 1/4) / 10 = 0.375; clearing thread 0 below leaves 3.25 / 10.
  EXPECT_DOUBLE_EQ(job.GetFraction(), 0.375);
  job.UpdateProgress();
  EXPECT_EQ(job.GetBarPosition(), 375);
  job.ResetThreadProgress(0);
  job.ResetThreadProgress(5);  // outside the threads: ignored
  EXPECT_EQ(job.GetReporter(5), nullptr);
  EXPECT_DOUBLE_EQ(job.GetFraction(), 0.325);
  job.OnCancel();
  EXPECT_TRUE(job.GetReporter(0)->IsCancelled());
  EXPECT_TRUE(job.GetReporter(1)->IsCancelled());
  EXPECT_TRUE(job.IsCancelled());
  CMultiProgressJob none(1, 0, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(none.GetFraction(), 0.0);
}

class CountingThread : public CThread {
 public:
  explicit CountingThread(CMultiProgressJob& job, int index) : m_job(job), m_index(index) {}
  // Joins here, while the derived object still exists: ThreadMain is virtual and uses the members
  // below.
  ~CountingThread() override { Join(); }
  void ThreadMain() override {
    CProgressJob* r = m_job.GetReporter(m_index);
    r->BeginSteps(100);
    for (int i = 0; i < 100; ++i) {
      r->Step(1);
      m_job.AddFinishedUnits(1);
    }
    r->EndSteps();
    // Clears this thread's share, so that only finished units count at the end and the fraction is
    // exactly 400/400.
    m_job.ResetThreadProgress(m_index);
  }

 private:
  CMultiProgressJob& m_job;
  int m_index;
};

TEST(MultiProgressJob, ThreadsReportWithoutLosingUnits) {
  CMultiProgressJob job(4, 400, [](CMultiProgressJob& j) {
    std::vector<std::unique_ptr<CountingThread>> threads;
    for (int i = 0; i < j.GetThreadCount(); ++i) {
      threads.push_back(std::make_unique<CountingThread>(j, i));
      // Odd threads start suspended and wait for Resume; even ones run at once. If a start fails,
      // destroying the vector joins the threads already started.
      if (!threads.back()->Start(i % 2 == 1, 256 * 1024)) return -1;
      threads.back()->Resume();
    }
    for (auto& t : threads) t->Join();
    return j.GetFinishedUnits();
  });
  EXPECT_EQ(job.Run(), 400);
  EXPECT_DOUBLE_EQ(job.GetFraction(), 1.0);
}

TEST(Thread, ProcedureAndProcessorCount) {
  EXPECT_EQ(CThread::ThreadProc(nullptr), 1);
  EXPECT_GE(GetProcessorCount(), 1);
  struct Once : CThread {
    int runs = 0;
    void ThreadMain() override { ++runs; }
  } t;
  // Before a start there is nothing to wait for, so Join returns false.
  EXPECT_FALSE(t.Join());
  ASSERT_TRUE(t.Start(true, 0));
  EXPECT_FALSE(t.Start());  // started already
  EXPECT_TRUE(t.Join());    // releases the suspended thread, then waits
  EXPECT_EQ(t.runs, 1);
}

}  // namespace
