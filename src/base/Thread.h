#pragma once
// The worker-thread base of the recognition threads: a derived class puts its work in
// ThreadMain. The owner joins the thread before destroying it.
#include <pthread.h>

#include <condition_variable>
#include <mutex>

#include "base/WinTypes.h"

class CThread {
 public:
  CThread() = default;
  // Joins a thread still running (a suspended one is released first), so a thread never
  // outlives its object; derived classes join in their own destructor when ThreadMain uses
  // their members.
  virtual ~CThread();
  CThread(const CThread&) = delete;
  CThread& operator=(const CThread&) = delete;

  // Creates the thread; a suspended thread waits for Resume before ThreadMain runs.
  // stackSize 0 takes the default. False when the thread could not be created or was
  // started already.
  bool Start(bool suspended = false, UINT stackSize = 0);
  void Resume();
  // Waits for the thread to end; false when it was never started or was joined already.
  bool Join();
  bool IsStarted() const { return m_started; }

  // The thread procedure: 1 without a thread object, otherwise ThreadMain's thread, 0.
  static int ThreadProc(CThread* thread);

 protected:
  virtual void ThreadMain() = 0;

 private:
  static void* Entry(void* self);

  pthread_t m_thread{};
  bool m_started = false;
  bool m_joined = false;
  std::mutex m_gateLock;
  std::condition_variable m_gate;
  bool m_released = true;
};

// The number of processors the system reports (at least 1).
int GetProcessorCount();
