#pragma once
// Runs work on the user-interface thread for a worker thread: the worker blocks until the
// work has run and gets its own result. Called on the user-interface thread, the work runs
// at once.
#include <QObject>
#include <QThread>
#include <functional>
#include <type_traits>

namespace cant::desktop {

class CUiThreadService : public QObject {
  Q_OBJECT
 public:
  // Creates the service on the calling thread, which must be the user-interface thread,
  // once the Qt application object exists. Later calls return the same service.
  static CUiThreadService* Install();
  // The installed service, or null.
  static CUiThreadService* Get();
  static void Uninstall();

  bool IsUiThread() const { return QThread::currentThread() == thread(); }

  // Runs fn on the user-interface thread and returns its result. The caller's own stack
  // holds the result, so calls from several workers never share it.
  template <class F>
  auto Run(F&& fn) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
      RunBlocking([&] { fn(); });
    } else {
      R result{};
      RunBlocking([&] { result = fn(); });
      return result;
    }
  }

  void RunBlocking(const std::function<void()>& fn);

 private:
  CUiThreadService() = default;
};

}  // namespace cant::desktop
