/*
 * Shows a running job's progress in a modal window and passes the user's wish to cancel back to
 * it. The progress dialog object holds all the state; the window reads it on each timer tick and
 * never ends the job itself. Run turns a nested event loop until a tick finds that the end was
 * requested. The installed host makes such a window only on the user-interface thread of a widget
 * application and otherwise waits without one.
 */
#include "app/ProgressDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "app/framework/MessageBox.h"

#include <atomic>

namespace {
// Counts the windows shown since the program started; hiding one does not lower it. A job that
// ends before its window appears is not counted.
std::atomic<int> g_shown{0};

QLabel* Label(const QString& text, QWidget* parent, const char* name = nullptr) {
  auto* l = new QLabel(text, parent);
  if (name) l->setObjectName(name);
  return l;
}
}  // namespace

int CProgressWindow::ShownCount() { return g_shown.load(); }

CProgressWindow::CProgressWindow(CProgressDlg& state, QWidget* parent) : QDialog(parent), m_state(state) {
  setObjectName("309");
  setWindowTitle(" Please Wait");
  setWindowModality(Qt::ApplicationModal);
  auto* grid = new QGridLayout(this);
  m_status = Label("Please Wait...", this, "2052");
  m_bar = new QProgressBar(this);
  m_bar->setObjectName("2042");
  m_bar->setRange(0, CProgressDlg::kBarRange);
  m_bar->setValue(0);
  m_elapsed = Label(QString(), this, "2049");
  m_remaining = Label(QString(), this, "2050");
  m_total = Label(QString(), this, "2051");
  m_cancel = new QPushButton("Cancel", this);
  m_cancel->setObjectName("2");
  grid->addWidget(m_status, 0, 0, 1, 2);
  grid->addWidget(m_bar, 1, 0, 1, 2);
  grid->addWidget(Label("Current Time:", this), 2, 0);
  grid->addWidget(m_elapsed, 2, 1);
  grid->addWidget(Label("Remaining time:", this), 3, 0);
  grid->addWidget(m_remaining, 3, 1);
  grid->addWidget(Label("Total time:", this), 4, 0);
  grid->addWidget(m_total, 4, 1);
  grid->addWidget(m_cancel, 5, 1, Qt::AlignRight);
  // A click only passes the request on. The button then follows the state, which decides whether
  // cancelling is still possible.
  connect(m_cancel, &QPushButton::clicked, this, [this] {
    m_state.OnCancel();
    m_cancel->setEnabled(m_state.IsCancelEnabled());
  });
  m_timer = new QTimer(this);
  m_timer->setInterval(CProgressDlg::kTimerPeriodMs);
  connect(m_timer, &QTimer::timeout, this, &CProgressWindow::Tick);
}

void CProgressWindow::ShowTexts() {
  m_bar->setValue(m_state.GetBarPosition());
  m_elapsed->setText(QString::fromStdString(m_state.GetElapsedText()));
  m_remaining->setText(QString::fromStdString(m_state.GetRemainingText()));
  m_total->setText(QString::fromStdString(m_state.GetTotalText()));
  m_status->setText(QString::fromStdString(m_state.GetStatusText()));
  m_cancel->setEnabled(m_state.IsCancelEnabled());
}

void CProgressWindow::Tick() {
  m_state.UpdateProgress();
  ShowTexts();
  // Tested before the window is first shown, so a job that has already ended by the first tick
  // never flashes a window. The texts are refreshed before this, so they hold the final values.
  if (m_state.EndRequested()) {
    m_result = 0;
    m_ended = true;
    m_timer->stop();
    hide();
    return;
  }
  // (Not over a question the job asks meanwhile: the question would be hidden under it.)
  if (m_state.HiddenStart() && cant::fw::OpenMessageBoxCount() == 0) {
    // Cleared so that the window is shown and counted once. While a message box is open the
    // request stays set, and a later tick tries again.
    m_state.ClearHiddenStart();
    g_shown.fetch_add(1);
    show();
  }
}

// The tick timer must run before the loop starts, because only a tick can set the end flag. The
// second timer looks at that flag every 20 ms and leaves the loop, so Run returns shortly after
// the tick that hid the window.
int CProgressWindow::Run() {
  m_timer->start();
  // The modal loop of the dialog, without showing it yet: the first tick shows it.
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(20);
  connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
    if (m_ended) loop.quit();
  });
  poll.start();
  loop.exec(QEventLoop::DialogExec);
  return m_result;
}

// The window's close box and Escape act like Cancel: the job decides when to end.
void CProgressWindow::closeEvent(QCloseEvent* e) {
  if (!m_ended) {
    m_state.OnCancel();
    m_cancel->setEnabled(false);
    // Ignoring the event keeps the window open until a tick sees the job's end.
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

// Does not call the base class, which would hide the dialog while the job is still running.
void CProgressWindow::reject() {
  if (!m_ended) {
    m_state.OnCancel();
    m_cancel->setEnabled(false);
  }
}

int CProgressWindowHost::RunModal(CProgressDlg& dlg) {
  QCoreApplication* app = QCoreApplication::instance();
  // Windows belong to the user-interface thread; elsewhere wait for the job as a tool would.
  if (!qobject_cast<QApplication*>(app) || QThread::currentThread() != app->thread()) return dlg.WaitWithoutWindow();
  CProgressWindow w(dlg, QApplication::activeWindow());
  return w.Run();
}

void InstallProgressWindows() {
  // Static because only its address is handed over, and it must outlive every later progress
  // dialog.
  static CProgressWindowHost host;
  SetProgressDialogHost(&host);
}
