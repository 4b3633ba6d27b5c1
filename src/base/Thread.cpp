/*
 * Runs ThreadMain on a POSIX thread that first waits at a gate made of m_released, its mutex and a
 * condition variable. Start sets the gate before creating the thread, and Resume opens it. Join
 * and the destructor open it too, since joining a thread still held there would never return.
 */
#include "base/Thread.h"

#include <limits.h>

#include <thread>

CThread::~CThread() {
  if (m_started && !m_joined) {
    Resume();
    pthread_join(m_thread, nullptr);
  }
}

bool CThread::Start(bool suspended, UINT stackSize) {
  if (m_started) return false;
  {
    std::lock_guard lock(m_gateLock);
    m_released = !suspended;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // pthread_attr_setstacksize rejects sizes below PTHREAD_STACK_MIN, so small requests are raised
  // to it.
  if (stackSize > 0) pthread_attr_setstacksize(&attr, std::max<size_t>(stackSize, PTHREAD_STACK_MIN));
  const int rc = pthread_create(&m_thread, &attr, &CThread::Entry, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  m_started = true;
  m_joined = false;
  return true;
}

void CThread::Resume() {
  {
    std::lock_guard lock(m_gateLock);
    m_released = true;
  }
  m_gate.notify_all();
}

bool CThread::Join() {
  if (!m_started || m_joined) return false;
  Resume();
  pthread_join(m_thread, nullptr);
  m_joined = true;
  return true;
}

void* CThread::Entry(void* self) {
  auto* t = static_cast<CThread*>(self);
  {
    std::unique_lock lock(t->m_gateLock);
    // The predicate covers spurious wakeups and a Resume that came before this wait.
    t->m_gate.wait(lock, [t] { return t->m_released; });
  }
  ThreadProc(t);
  return nullptr;
}

int CThread::ThreadProc(CThread* thread) {
  if (!thread) return 1;
  thread->ThreadMain();
  return 0;
}

int GetProcessorCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}
