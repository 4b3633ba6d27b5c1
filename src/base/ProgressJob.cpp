/*
 * Runs a job function on a worker thread while the calling thread sits in a modal loop, either the
 * host's or WaitWithoutWindow. The job writes its progress into atomics and its texts under
 * m_textLock; timer ticks turn these into the bar position and the times. The end passes through
 * two flags: the worker sets m_finished, and the next tick that sees it sets m_endRequested, which
 * ends the loop. A job split over threads gives each its own reporter and sums their positions at
 * each tick.
 */
#include "base/ProgressJob.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include "base/StringTable.h"

std::atomic<bool> g_runJobsInline{false};

namespace {
std::atomic<IProgressDialogHost*> g_host{nullptr};
std::atomic<int> g_modalLoops{0};

// Empties the calling thread's event queue when it is the user-interface thread (inline
// jobs keep the interface alive this way); a worker has nothing queued.
void PumpMessages() {
  QCoreApplication* app = QCoreApplication::instance();
  // Events are handled inside the job's own progress calls here, so handlers may run in the middle
  // of an inline job.
  if (app && QThread::currentThread() == app->thread()) QCoreApplication::processEvents();
}
}  // namespace

void SetProgressDialogHost(IProgressDialogHost* host) { g_host.store(host); }
IProgressDialogHost* GetProgressDialogHost() { return g_host.load(); }

// ---------------------------------------------------------------------------------------
// CProgressDlg

CProgressDlg::CProgressDlg(void* parent) : m_parent(parent) { m_startTick = TickCount(); }
CProgressDlg::~CProgressDlg() = default;

uint32_t CProgressDlg::TickCount() {
  using namespace std::chrono;
  // The count wraps after about 49.7 days, so ticks may only be compared by unsigned subtraction.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string CProgressDlg::FormatDuration(uint32_t seconds) {
  char buf[48];
  // Hours are not cut at 24: 3725 seconds give "01:02:05" and 360000 give "100:00:00".
  std::snprintf(buf, sizeof buf, "%02i:%02i:%02i", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
  return buf;
}

void CProgressDlg::RestartClock() {
  m_fraction = 0.0;
  m_startTick = TickCount();
}

void CProgressDlg::LoadStatusText(UINT id) { SetStatusText(cant::LoadString(id)); }

void CProgressDlg::SetStatusText(std::string text) {
  std::lock_guard lock(m_textLock);
  m_status = std::move(text);
}

std::string CProgressDlg::GetElapsedText() const {
  std::lock_guard lock(m_textLock);
  return m_elapsed;
}
std::string CProgressDlg::GetRemainingText() const {
  std::lock_guard lock(m_textLock);
  return m_remaining;
}
std::string CProgressDlg::GetTotalText() const {
  std::lock_guard lock(m_textLock);
  return m_total;
}
std::string CProgressDlg::GetStatusText() const {
  std::lock_guard lock(m_textLock);
  return m_status;
}

void CProgressDlg::UpdateProgress() { UpdateProgressAt(TickCount()); }

void CProgressDlg::UpdateProgressAt(uint32_t now) {
  const double fraction = m_fraction.load();
  m_barPosition = static_cast<int>(fraction * kBarRange);
  const uint32_t elapsed = (now - m_startTick.load()) / 1000;  // unsigned: survives the tick wrapping
  {
    std::lock_guard lock(m_textLock);
    m_elapsed = FormatDuration(elapsed);
    // Up to one percent the estimate would swing wildly, or divide by zero, so the old texts stay.
    // At a fraction of 0.25 after 30 seconds the total is 120 and 90 remain.
    if (fraction > 0.01) {
      const auto total = static_cast<uint32_t>(elapsed / fraction);
      m_total = FormatDuration(total);
      m_remaining = FormatDuration(total - elapsed);
    }
  }
  // Comes last, so the closing tick has already brought the bar and the times up to date.
  if (m_finished.load()) m_endRequested = true;
}

void CProgressDlg::OnCancel() {
  // Nothing is stopped here; the job has to poll the flag and return by itself.
  m_cancel = true;
  m_cancelEnabled = false;
}

// The cancel flag is left alone, so a cancellation made before Run is still seen by the job.
void CProgressDlg::PrepareRun() {
  m_finished = false;
  m_endRequested = false;
  m_hiddenStart = true;
}

void CProgressDlg::MarkFinished() {
  {
    // Setting the flag under the lock keeps it from falling between the waiter's test and its
    // sleep, where the notification would be lost until the wait times out.
    std::lock_guard lock(m_finishLock);
    m_finished = true;
  }
  m_finishCv.notify_all();
}

bool CProgressDlg::IsModalLoopRunning() { return g_modalLoops.load() > 0; }

int CProgressDlg::RunModalLoop() {
  // Counts in a destructor so that the count also drops when the host throws; a counter rather
  // than a flag allows nested loops.
  struct Running {
    Running() { ++g_modalLoops; }
    ~Running() { --g_modalLoops; }
  } running;
  if (IProgressDialogHost* host = g_host.load()) return host->RunModal(*this);
  return WaitWithoutWindow();
}

int CProgressDlg::WaitWithoutWindow() {
  // On the user-interface thread its events keep flowing, so a worker that asks the
  // interface something while the job runs is answered.
  QCoreApplication* app = QCoreApplication::instance();
  const bool uiThread = app && QThread::currentThread() == app->thread();
  auto nextTick = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimerPeriodMs);
  for (;;) {
    // The user-interface thread wakes every 10 ms to serve its events, while any other thread
    // sleeps until the next tick or the end of the job.
    const auto slice = uiThread ? std::chrono::steady_clock::now() + std::chrono::milliseconds(10) : nextTick;
    {
      std::unique_lock lock(m_finishLock);
      m_finishCv.wait_until(lock, std::min(slice, nextTick), [this] { return m_finished.load(); });
    }
    if (uiThread) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (m_finished.load() || std::chrono::steady_clock::now() >= nextTick) {
      // The virtual call lets a multi-thread job sample its reporters first. A finished job gets
      // its tick at once instead of waiting out the period.
      UpdateProgress();
      if (EndRequested()) return 0;
      nextTick = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimerPeriodMs);
    }
  }
}

// ---------------------------------------------------------------------------------------
// CMultithreadProgressDlg

void CMultithreadProgressDlg::UpdateProgress() {
  // The sum has to be stored before the base class runs, because that computes the bar and the
  // times from m_fraction.
  if (m_source) SetFraction(m_source->GetFraction());
  CProgressDlg::UpdateProgress();
}

void CMultithreadProgressDlg::OnCancel() {
  CProgressDlg::OnCancel();
  if (m_source) m_source->CancelAll();
}

// ---------------------------------------------------------------------------------------
// CProgressJob

CProgressJob::CProgressJob(JobFunction fn, void* argument)
    : CProgressJob(fn ? std::function<int(CProgressJob&)>([fn, argument](CProgressJob& j) { return fn(&j, argument); })
                      : std::function<int(CProgressJob&)>()) {}

// Reset ends in Refresh, so constructing a job on the user-interface thread already handles
// pending events.
CProgressJob::CProgressJob(std::function<int(CProgressJob&)> job) : CProgressDlg(nullptr), m_job(std::move(job)) { Reset(); }

CProgressJob::~CProgressJob() = default;

void CProgressJob::Reset() {
  SetStatusText(std::string());
  m_position = 0.0;
  m_count = 1;
  m_done = 0;
  m_stepSize = 1.0;
  m_base = 0.0;
  m_ranges.clear();
  Refresh();
}

// Position is the range's base plus the steps done times the step size. After BeginSteps(4) and
// one Step it is 0.25; a nested BeginSteps(5) makes steps of 0.05 from there, so two of them give
// 0.35. The step fields are not atomic and belong to the reporting thread; other threads read only
// m_position and m_fraction.
void CProgressJob::Refresh() {
  const double pos = m_done * m_stepSize + m_base;
  m_position = pos;
  m_fraction = pos;
  PumpMessages();
}

void CProgressJob::BeginSteps(int n) {
  // Saves the outer range before anything changes, for EndSteps to restore.
  m_ranges.push_back({m_position.load(), m_stepSize, m_base, m_count, m_done});
  m_count = n;
  m_done = 0;
  // A range of no steps keeps its share whole rather than dividing by zero.
  m_stepSize = n > 0 ? m_stepSize / n : 0.0;
  m_base = m_position.load();
  Refresh();
}

void CProgressJob::Step(int k) {
  // Nothing limits the count to the n of BeginSteps; stepping beyond it runs into the share of the
  // next outer step.
  m_done += k;
  Refresh();
}

void CProgressJob::SetStepIndex(int k) {
  m_done = k;
  Refresh();
}

// The outer step is not counted here: the caller follows with Step, which moves the position past
// the nested range. Without it the next Refresh would fall back to where the range began.
void CProgressJob::EndSteps() {
  if (m_ranges.empty()) return;
  const Range r = m_ranges.back();
  m_ranges.pop_back();
  m_position = r.position;
  m_stepSize = r.stepSize;
  m_base = r.base;
  m_count = r.count;
  m_done = r.done;
}

void CProgressJob::SetText(std::string text) {
  SetStatusText(std::move(text));
  Refresh();
}

void CProgressJob::SetTextId(UINT id) { SetText(cant::LoadString(id)); }

int CProgressJob::Run() {
  // Must precede the worker's start, or it could wipe out the finished flag of a quick job and the
  // loop would never end.
  PrepareRun();
  if (g_runJobsInline.load()) {
    m_result = m_job ? m_job(*this) : 0;
    MarkFinished();
    return m_result;
  }
  std::thread worker([this] {
    // The result is stored before the finished flag, so whoever sees the job finished can read it.
    m_result = m_job ? m_job(*this) : 0;
    MarkFinished();
  });
  RunModalLoop();
  // The worker has set the finished flag and is ending; waiting for it keeps it from
  // touching a job object its caller is about to destroy.
  worker.join();
  return m_result;
}

// ---------------------------------------------------------------------------------------
// CMultiProgressJob

CMultiProgressJob::CMultiProgressJob(int threadCount, int totalUnits, JobFunction fn, void* argument)
    : CMultiProgressJob(threadCount, totalUnits,
                        fn ? std::function<int(CMultiProgressJob&)>([fn, argument](CMultiProgressJob& j) { return fn(&j, argument); })
                           : std::function<int(CMultiProgressJob&)>()) {}

CMultiProgressJob::CMultiProgressJob(int threadCount, int totalUnits, std::function<int(CMultiProgressJob&)> job)
    : m_totalUnits(totalUnits), m_job(std::move(job)) {
  // Reporters cannot be copied or moved, hence the pointers, which also keep their addresses fixed
  // for the job threads.
  for (int i = 0; i < threadCount; ++i) m_reporters.push_back(std::unique_ptr<CProgressJob>(new CProgressJob()));
  SetProgressSource(this);
}

CMultiProgressJob::~CMultiProgressJob() = default;

// With 10 units, 3 finished and two reporters at 0.5 and 0.25, the result is 3.75 / 10 = 0.375. A
// reporter left at 1.0 after its unit was added to the finished ones would count twice, so it
// needs a reset.
double CMultiProgressJob::GetFraction() const {
  const int total = m_totalUnits.load();
  if (total <= 0) return 0.0;
  double sum = m_unitsFinished.load();
  for (const auto& r : m_reporters) sum += r->GetPosition();
  return sum / total;
}

void CMultiProgressJob::CancelAll() {
  // Each thread polls its own reporter, while the job function polls this object, so both kinds of
  // flag are set.
  for (auto& r : m_reporters) r->Cancel();
  m_cancel = true;
}

void CMultiProgressJob::ResetThreadProgress(int index) {
  if (CProgressJob* r = GetReporter(index)) r->Reset();
}

CProgressJob* CMultiProgressJob::GetReporter(int index) const {
  if (index < 0 || index >= static_cast<int>(m_reporters.size())) return nullptr;
  return m_reporters[static_cast<size_t>(index)].get();
}

int CMultiProgressJob::Run() {
  PrepareRun();
  if (g_runJobsInline.load()) {
    m_result = m_job ? m_job(*this) : 0;
    MarkFinished();
    return m_result;
  }
  // Only one worker is started here; spreading the units over threads is up to the job function.
  // The order of steps matters as in CProgressJob::Run.
  std::thread worker([this] {
    m_result = m_job ? m_job(*this) : 0;
    MarkFinished();
  });
  RunModalLoop();
  worker.join();
  return m_result;
}
