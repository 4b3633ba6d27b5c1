/*
 * Answers every message-box request through one function, RunBox: an installed hook comes first,
 * otherwise a modal QMessageBox on the user-interface thread. The three Show functions pack their
 * arguments into a MessageBoxRequest, and two of them keep just the button of the answer. The
 * hook, guarded by a mutex, and an atomic count of open boxes are the state shared between
 * threads.
 */
#include "app/framework/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QString>
#include <QThread>
#include <atomic>
#include <mutex>

namespace cant::fw {
namespace {

std::mutex g_hookMutex;
MessageBoxHook g_hook;
// Atomic because a hook runs on whichever thread asked, so several boxes can open and close at
// once.
std::atomic<int> g_openBoxes{0};

// Tied to a scope, so the count falls again on every return path and when a hook throws.
struct OpenBoxCount {
  OpenBoxCount() { ++g_openBoxes; }
  ~OpenBoxCount() { --g_openBoxes; }
};

// Hands out a copy, so the hook runs with the mutex released; a hook that shows a box itself or
// installs another hook would otherwise deadlock.
MessageBoxHook CurrentHook() {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  return g_hook;
}

MessageBoxAnswer RunBox(const MessageBoxRequest& req, QWidget* parent) {
  if (MessageBoxHook hook = CurrentHook()) {
    OpenBoxCount open;
    return hook(req);
  }

  // A box asked for on another thread is shown by the user-interface thread, which owns
  // every window; the caller waits for its answer.
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return MessageBoxAnswer{(req.flags & 0x0F) == MB_OK ? IDOK : IDCANCEL, false};
  if (QThread::currentThread() != app->thread()) {
    MessageBoxAnswer answer;
    // Capturing locals by reference works because the blocking connection holds this call until
    // the lambda has run. Without the thread check above, a call on the application's own thread
    // would wait for itself.
    QMetaObject::invokeMethod(app, [&] { answer = RunBox(req, nullptr); }, Qt::BlockingQueuedConnection);
    return answer;
  }

  OpenBoxCount open;
  // Over the active window, else over the program's main window: never a box that floats
  // free while the main window is on screen.
  if (!parent) parent = QApplication::activeWindow();
  if (!parent)
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->inherits("QMainWindow") && w->isVisible()) {
        parent = w;
        break;
      }
  QMessageBox box(parent);
  // A carriage return alone breaks the line, as in the stored texts.
  QString text = QString::fromStdString(req.text);
  // CR LF pairs go first, else each would become two line breaks: "a\r\nb\rc" turns into
  // "a\nb\nc".
  text.replace("\r\n", "\n").replace('\r', '\n');
  box.setText(text);
  box.setWindowTitle(QString::fromStdString(req.caption.empty() ? std::string("Cantorelle") : req.caption));
  // The icon sits in the high nibble and the buttons in the low one: 0x34 gives the warning icon
  // here and Yes/No below.
  switch (req.flags & 0xF0) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  switch (req.flags & 0x0F) {
    case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MB_YESNOCANCEL: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel); break;
    case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MB_RETRYCANCEL: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
  }
  if (!req.details.empty()) box.setDetailedText(QString::fromStdString(req.details));
  QCheckBox* check = nullptr;
  if (!req.checkText.empty()) {
    check = new QCheckBox(QString::fromStdString(req.checkText));
    box.setCheckBox(check);  // the box owns it
  }
  box.exec();
  MessageBoxAnswer answer;
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes: answer.button = IDYES; break;
    case QMessageBox::No: answer.button = IDNO; break;
    case QMessageBox::Cancel: answer.button = IDCANCEL; break;
    case QMessageBox::Ok: answer.button = IDOK; break;
    case QMessageBox::Retry: answer.button = IDRETRY; break;
    default:  // closed by the window's close button
      answer.answered = false;
      // A Yes/No box has no Cancel to report, so it falls back to No, and a box with a lone OK to
      // OK.
      answer.button = (req.flags & 0x0F) == MB_YESNO ? IDNO : IDCANCEL;
      if ((req.flags & 0x0F) == MB_OK) answer.button = IDOK;
      break;
  }
  answer.checked = check && check->isChecked();
  return answer;
}

}  // namespace

int OpenMessageBoxCount() { return g_openBoxes.load(); }

bool CanAskUser() {
  if (CurrentHook()) return true;
  // The cast gives null for a missing application as well as for one without a GUI.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != "offscreen" && platform != "minimal";
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  MessageBoxHook old = std::move(g_hook);
  g_hook = std::move(hook);
  return old;
}

int ShowMessageBox(const std::string& text, UINT flags, const std::string& caption, QWidget* parent) {
  return RunBox(MessageBoxRequest{text, caption, flags, {}}, parent).button;
}

int ShowDetailedMessageBox(const std::string& text, const std::string& details, UINT flags, const std::string& caption,
                           QWidget* parent) {
  return RunBox(MessageBoxRequest{text, caption, flags, {}, details}, parent).button;
}

MessageBoxAnswer ShowCheckedMessageBox(const std::string& text, const std::string& caption,
                                       const std::string& checkText, UINT flags, QWidget* parent) {
  return RunBox(MessageBoxRequest{text, caption, flags, checkText}, parent);
}

}  // namespace cant::fw
