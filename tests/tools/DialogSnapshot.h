#pragma once
// Waiting in the event loop, and saving a dialog as a PNG in CANT_SCREENSHOT_DIR when that is
// set (held on screen 1.5 s more with CANT_SCREENSHOT_HOLD=1, for a capture of the display).
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QWidget>

namespace tools_test {

inline void Wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

inline void Snapshot(QWidget& widget, const char* name) {
  const QByteArray dir = qgetenv("CANT_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  widget.show();
  widget.raise();
  Wait(300);
  widget.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
  if (qgetenv("CANT_SCREENSHOT_HOLD") == "1") Wait(1500);
}

}  // namespace tools_test
