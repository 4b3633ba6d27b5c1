/*
 * Keeps one QObject per process and uses the thread it was created on to run functions for other
 * threads, so the first Install() must come from the UI thread.
 */
#include "platform/desktop/UiThreadService.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>

namespace cant::desktop {
namespace {
std::atomic<CUiThreadService*> g_service{nullptr};
}

CUiThreadService* CUiThreadService::Install() {
  if (CUiThreadService* s = g_service.load()) return s;
  auto* s = new CUiThreadService();
  if (QCoreApplication* app = QCoreApplication::instance()) {
    // Lives as long as the application object does.
    s->setParent(app);
    QObject::connect(s, &QObject::destroyed, [] { g_service.store(nullptr); });
  }
  g_service.store(s);
  return s;
}

CUiThreadService* CUiThreadService::Get() { return g_service.load(); }

void CUiThreadService::Uninstall() {
  // The pointer is cleared before the delete, so Get() no longer returns the object being
  // destroyed.
  if (CUiThreadService* s = g_service.exchange(nullptr)) delete s;
}

void CUiThreadService::RunBlocking(const std::function<void()>& fn) {
  if (IsUiThread()) {
    fn();
    return;
  }
  // The caller waits until fn has run, so capturing it by reference is enough. On the service's
  // own thread this wait would deadlock, hence the direct call above.
  QMetaObject::invokeMethod(this, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

}  // namespace cant::desktop
