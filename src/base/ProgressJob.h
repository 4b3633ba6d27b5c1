#pragma once
// Long operations run as a job function on a worker thread while the user-interface thread
// shows a modal "Please Wait" dialog that samples the job's progress twice a second. The
// job reports nested steps and texts and polls for cancellation.
//
// The dialog's state and its timer tick live here (no widgets); the window itself is made
// by the user-interface layer through IProgressDialogHost. Without a host (tools, tests
// without widgets) Run waits for the job on the calling thread, ticking the same state.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/WinTypes.h"

class CProgressDlg;
class CProgressJob;
class CMultiProgressJob;

// While set, CProgressJob::Run runs jobs on the calling thread without dialog or worker.
extern std::atomic<bool> g_runJobsInline;

// Shows a progress dialog modally while its job runs; returns the dialog's result.
class IProgressDialogHost {
 public:
  virtual ~IProgressDialogHost() = default;
  virtual int RunModal(CProgressDlg& dlg) = 0;
};
void SetProgressDialogHost(IProgressDialogHost* host);
IProgressDialogHost* GetProgressDialogHost();

class CProgressDlg {
 public:
  static constexpr int kTimerId = 17;
  static constexpr int kTimerPeriodMs = 500;
  static constexpr int kBarRange = 1000;

  explicit CProgressDlg(void* parent = nullptr);
  virtual ~CProgressDlg();
  CProgressDlg(const CProgressDlg&) = delete;
  CProgressDlg& operator=(const CProgressDlg&) = delete;

  // fraction := 0, start tick := now.
  void RestartClock();
  // Status text := string `id`.
  void LoadStatusText(UINT id);
  // One timer tick at the current time.
  virtual void UpdateProgress();
  // One timer tick at `nowTick` (milliseconds of the same clock as TickCount).
  void UpdateProgressAt(uint32_t nowTick);
  // The Cancel button: sets the cancel flag and disables the button; the dialog stays.
  virtual void OnCancel();

  // True while a job's modal loop runs: its workers may hold the document, so what reads a
  // document from the event loop (command state refreshes) waits until it has ended.
  static bool IsModalLoopRunning();

  // What the window shows, as of the last tick.
  int GetBarPosition() const { return m_barPosition.load(); }
  std::string GetElapsedText() const;
  std::string GetRemainingText() const;
  std::string GetTotalText() const;
  std::string GetStatusText() const;
  bool IsCancelEnabled() const { return m_cancelEnabled.load(); }
  // Set by the tick that saw the job finished: the window closes with result 0.
  bool EndRequested() const { return m_endRequested.load(); }
  // The window is shown on the first tick, never before: a job that ends within one timer
  // period never shows it.
  bool HiddenStart() const { return m_hiddenStart.load(); }
  void ClearHiddenStart() { m_hiddenStart = false; }

  double GetFraction() const { return m_fraction.load(); }
  void SetFraction(double f) { m_fraction = f; }
  bool IsFinished() const { return m_finished.load(); }
  bool IsCancelFlagSet() const { return m_cancel.load(); }
  void* GetParent() const { return m_parent; }
  uint32_t GetStartTick() const { return m_startTick.load(); }
  void SetStartTick(uint32_t tick) { m_startTick = tick; }

  // The modal loop without a window: ticks every timer period (and at once when the job
  // finishes) until a tick sees the job finished. Used where no window can be shown.
  int WaitWithoutWindow();

  // Milliseconds of a steady clock.
  static uint32_t TickCount();
  // "%02i:%02i:%02i" of hours, minutes and seconds.
  static std::string FormatDuration(uint32_t seconds);

 protected:
  // Runs the dialog modally until a tick sees the job finished.
  int RunModalLoop();
  // Clears what a previous run left (finished, end requested, window shown) before a run.
  void PrepareRun();
  void MarkFinished();
  void SetStatusText(std::string text);

  std::atomic<double> m_fraction{0.0};
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_cancel{false};
  std::atomic<uint32_t> m_startTick{0};

 private:
  void* m_parent = nullptr;
  std::atomic<bool> m_hiddenStart{true};
  std::atomic<bool> m_cancelEnabled{true};
  std::atomic<bool> m_endRequested{false};
  std::atomic<int> m_barPosition{0};
  mutable std::mutex m_textLock;
  std::string m_elapsed, m_remaining, m_total, m_status;
  std::mutex m_finishLock;
  std::condition_variable m_finishCv;
};

class CMultithreadProgressDlg : public CProgressDlg {
 public:
  explicit CMultithreadProgressDlg(void* parent = nullptr) : CProgressDlg(parent) {}
  void UpdateProgress() override;
  void OnCancel() override;
  void SetProgressSource(CMultiProgressJob* source) { m_source = source; }
  CMultiProgressJob* GetProgressSource() const { return m_source; }

 private:
  CMultiProgressJob* m_source = nullptr;
};

class CProgressJob : public CProgressDlg {
 public:
  using JobFunction = int (*)(CProgressJob*, void*);

  CProgressJob(JobFunction fn, void* argument);
  explicit CProgressJob(std::function<int(CProgressJob&)> job);
  ~CProgressJob() override;

  void Reset();
  void BeginSteps(int n);
  void Step(int k = 1);
  void SetStepIndex(int k);
  // Returns to the range the matching BeginSteps saved; without one it does nothing.
  void EndSteps();
  void SetText(std::string text);
  void SetTextId(UINT id);
  bool IsCancelled() const { return m_cancel.load(); }
  void Cancel() { m_cancel = true; }
  // Runs the job (inline, or on a worker under the dialog) and returns its result.
  int Run();

  double GetPosition() const { return m_position.load(); }
  int GetResult() const { return m_result; }

 private:
  friend class CMultiProgressJob;
  CProgressJob() : CProgressJob(std::function<int(CProgressJob&)>()) {}  // a reporter
  void Refresh();

  struct Range {
    double position, stepSize, base;
    int count, done;
  };
  std::function<int(CProgressJob&)> m_job;
  std::atomic<int> m_result{0};
  std::atomic<double> m_position{0.0};
  double m_stepSize = 1.0;
  double m_base = 0.0;
  int m_count = 1;
  int m_done = 0;
  std::vector<Range> m_ranges;
};

// One job spread over several threads, each reporting through its own reporter.
class CMultiProgressJob : public CMultithreadProgressDlg {
 public:
  using JobFunction = int (*)(CMultiProgressJob*, void*);

  CMultiProgressJob(int threadCount, int totalUnits, JobFunction fn, void* argument);
  CMultiProgressJob(int threadCount, int totalUnits, std::function<int(CMultiProgressJob&)> job);
  ~CMultiProgressJob() override;

  // Runs the job on a worker under the dialog (inline while g_runJobsInline is set).
  int Run();
  // (units finished + every reporter's position) / total units; 0 without units.
  double GetFraction() const;
  void CancelAll();
  // Reset of one thread's reporter; an index outside the threads is ignored.
  void ResetThreadProgress(int index);
  // The reporter of one thread (null outside the threads).
  CProgressJob* GetReporter(int index) const;
  int GetThreadCount() const { return static_cast<int>(m_reporters.size()); }
  void SetTotalUnits(int units) { m_totalUnits = units; }
  int GetTotalUnits() const { return m_totalUnits.load(); }
  // Safe from several job threads at once.
  void AddFinishedUnits(int units) { m_unitsFinished.fetch_add(units); }
  void SetFinishedUnits(int units) { m_unitsFinished = units; }
  int GetFinishedUnits() const { return m_unitsFinished.load(); }
  bool IsCancelled() const { return m_cancel.load(); }
  int GetResult() const { return m_result; }

 private:
  std::atomic<int> m_totalUnits{0};
  std::atomic<int> m_unitsFinished{0};
  std::vector<std::unique_ptr<CProgressJob>> m_reporters;
  std::function<int(CMultiProgressJob&)> m_job;
  std::atomic<int> m_result{0};
};
