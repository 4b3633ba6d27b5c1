#pragma once
// Threads of a recognition job that have no page of their own at the moment, lent to a page
// for work it can split into a few independent tasks (its run tables' rows and columns). The
// page's thread keeps everything it owns (its table memory above all): a task running on a
// lent thread only fills what the page's thread gave it.
#include <functional>

namespace cant::recog {

class IRecogPageTasks {
 public:
  virtual ~IRecogPageTasks() = default;
  // Whether a lent thread is waiting for work now. A hint only: the thread may have taken
  // other work by the time tasks are posted (the calling thread then runs them all).
  virtual bool HasIdleThread() = 0;
  // Runs task(i, lent) for every i in [0, count) and returns when all have ended; `lent` is
  // true when the task runs on another thread than the caller's. The calling thread takes
  // the tasks in order as long as any is left (task 0 is always its own). A task must not
  // throw.
  virtual void RunPageTasks(int count, const std::function<void(int, bool)>& task) = 0;
};

}  // namespace cant::recog
